#pragma once

// The host's side of a loaded instance: the blocks it plays (for VST3 through the component's
// own process calls) and what it knows of the parameters' values.

#include "Plugin.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <pluginterfaces/vst/ivstaudioprocessor.h>
#include <pluginterfaces/vst/ivstcomponent.h>

#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>
#include <set>
#include <utility>
#include <vector>

namespace TestHost
{
// The host's side of one instance: it plays blocks into the instance and keeps what the host
// knows of each parameter's value. For VST3 this class makes the process calls itself, through
// the component's IAudioProcessor after the hosting classes have set the instance up, so that
// a test can give each call its own input changes and transport. The view is what a host built
// on JUCE 7.0.5's hosting classes shows: every change that their parameters' listeners hear
// (the host's own sets, the controller's edits, the values read back after a state load or
// when the controller asks for kParamValuesChanged, and for VST2 the plug-in's automation
// calls; a VST2 instance's blocks go through the hosting classes).
//
// A VST3 processor reports the changes it makes itself as the output parameter changes of a
// process call. As JUCE's hosting classes do with those of their own calls, they are handed to
// the plug-in's controller only, never to the view: at once on the message thread, and from
// any other thread at the next tick of the hosting classes' 60 Hz timer or before their next
// state call (the parameter's setValue takes that same way in). The controller of a JUCE
// plug-in sets the processor's parameter to a value it hears while the transport is stopped:
// a host echoes back what the plug-in told it.
class HostSide : juce::AudioProcessorParameter::Listener
{
public:
    HostSide (juce::AudioPluginInstance& instanceToPlay, const juce::PluginDescription& description);
    ~HostSide() override;

    // The transport that the blocks report (stopped until set): for VST3 in the process
    // context of each call, for VST2 through the instance's play head.
    void setPlaying (bool shouldPlay) { playing.store (shouldPlay); }

    // A host's write of a parameter (normalised) from any thread, as the hosting classes take
    // it: VST2 sets the plug-in's parameter at once; VST3 hands it to the controller (see
    // above) and to the processor as an input change of the next block, and returns once that
    // block has been processed (false when none was within five seconds).
    bool write (int index, float value);

    // VST3: the component's own state calls, made on the calling thread without the hosting
    // classes' lock of the message thread (as a host that loads or saves on a thread of its
    // own does). False for VST2 or when the component refuses.
    bool setComponentState (const juce::MemoryBlock& raw);
    bool getComponentState (juce::MemoryBlock& raw);
    bool isVst3() const { return component != nullptr; }

    // The host's audio thread: one block with the buffer's MIDI, and with the host's own
    // parameter changes (parameter index, normalised value) when given: for VST3 as the
    // block's input parameter changes, for VST2 set just before it from this thread.
    void process (juce::AudioBuffer<float>& block, juce::MidiBuffer& midi,
                  const std::vector<std::pair<int, float>>& hostChanges = {});

    // What the host knows of the parameter's normalised value.
    float valueOf (const juce::AudioProcessorParameter& parameter);

    juce::AudioPluginInstance& instance;

private:
    void parameterValueChanged (int index, float value) override;
    void parameterGestureChanged (int, bool) override {}

    struct PlayHead : juce::AudioPlayHead
    {
        explicit PlayHead (std::atomic<bool>& isPlaying)
            : playing (isPlaying)
        {
        }
        juce::Optional<PositionInfo> getPosition() const override
        {
            PositionInfo info;
            info.setIsPlaying (playing.load());
            return info;
        }
        std::atomic<bool>& playing;
    };

    std::atomic<bool> playing{ false };
    PlayHead playHead{ playing };
    Steinberg::Vst::IComponent* component = nullptr;
    Steinberg::Vst::IAudioProcessor* processor = nullptr;
    Steinberg::int64 samplesPlayed = 0;
    // Writes waiting for the next block (VST3), numbered; the number of the last one that a
    // block took in.
    std::mutex writesLock;
    std::condition_variable writesTaken;
    std::vector<std::pair<int, float>> pendingWrites;
    juce::uint64 writesQueued = 0, writesDone = 0;
    std::map<Steinberg::Vst::ParamID, int> indexOfId;
    std::map<int, Steinberg::Vst::ParamID> idOfIndex;
    std::mutex lock;
    std::map<int, float> view;
};

// One "key: name|value" line per parameter of the plug-in: the normalised values the host
// knows.
void reportValues (HostSide& side, const juce::String& key);

// Counts the value changes that the plug-in reports for its parameters, inside a gesture
// (begin ... end, as a host records an edit) and outside one; the parameters that the host
// sets itself are not watched. A VST3 host built on JUCE's hosting classes reads every
// parameter again when the plug-in's controller asks it to (kParamValuesChanged, or a state
// load) and tells the listeners of each, in index order: such a pass over all of them is the
// host's reading, not an edit of the plug-in, and is counted apart (rereads).
struct GestureWatcher : juce::AudioProcessorParameter::Listener
{
    GestureWatcher (juce::AudioPluginInstance& instanceToWatch, const juce::StringArray& setByHost)
        : instance (instanceToWatch)
    {
        for (auto* parameter : instance.getParameters())
        {
            if (!isWrapperParameter (instance, *parameter) && !setByHost.contains (parameter->getName (64)))
                watched.insert (parameter->getParameterIndex());
            parameter->addListener (this);
        }
    }

    ~GestureWatcher() override
    {
        for (auto* parameter : instance.getParameters())
            parameter->removeListener (this);
    }

    // Counts what an unfinished pass held as edits; the counts are final after it.
    void finish()
    {
        const std::lock_guard<std::mutex> guard (lock);
        endPass();
    }

    void parameterValueChanged (int index, float) override
    {
        const std::lock_guard<std::mutex> guard (lock);
        if (index != nextInPass || index == 0)
            endPass();
        if (index == nextInPass)
        {
            passChanges.emplace_back (index, inGesture.count (index) > 0);
            if (++nextInPass == instance.getParameters().size())
            {
                ++rereads;
                passChanges.clear();
                nextInPass = 0;
            }
            return;
        }
        count (index, inGesture.count (index) > 0);
    }

    void parameterGestureChanged (int index, bool starting) override
    {
        const std::lock_guard<std::mutex> guard (lock);
        if (starting)
            inGesture.insert (index);
        else
            inGesture.erase (index);
    }

    juce::AudioPluginInstance& instance;
    std::set<int> watched;
    std::mutex lock;
    std::set<int> inGesture;
    // The changes of a pass in index order that may still be a rereading: (index, in a gesture).
    std::vector<std::pair<int, bool>> passChanges;
    int nextInPass = 0;
    std::atomic<int> inside{ 0 }, outside{ 0 }, rereads{ 0 };

private:
    void count (int index, bool insideGesture)
    {
        if (watched.count (index) > 0)
            (insideGesture ? inside : outside).fetch_add (1);
    }

    void endPass()
    {
        for (const auto& [index, insideGesture] : passChanges)
            count (index, insideGesture);
        passChanges.clear();
        nextInPass = 0;
    }
};
} // namespace TestHost
