/*
 * Drives an engine in tests and keeps everything that comes out of it. BlockRunner::run calls the
 * engine's process with scratch outputs; the engine calls the patcher, whose event methods go
 * through record and then the onEvent hook, and whose process notes how many events came before
 * it. RecordingHandler sits at the other end and stores what drainEvents delivers.
 * prepareToProcess has to come before events whose sample offsets matter, because the rate and
 * block size come from there. The recordings are plain vectors without a lock, so read them only
 * while no other thread is running the engine.
 */
#pragma once

// A patcher for tests that records every event it receives (with its time, the engine's time
// at that moment and the sample offset that the patch would derive from them) and every
// process call, and lets a test act from inside those calls through hooks.

#include "runtime/Engine.h"
#include "runtime/Interfaces.h"
#include "runtime/PatcherState.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace RuntimeTest
{

using Runtime::Count;
using Runtime::ParamIndex;
using Runtime::TimeMs;

// A number message (tag 1) at the given time, as host-side code schedules one.
inline Runtime::EventVariant numberAt (TimeMs time, double value)
{
    // Fields not set here keep their defaults. The tag comes back as the id of the RecordedEvent
    // and numberValue as its value.
    Runtime::MessageEvent message;
    message.tag = 1;
    message.time = time;
    message.kind = Runtime::MessageEvent::numberKind;
    message.numberValue = value;
    return Runtime::EventVariant (std::move (message));
}

// record fills this by position, so the order of the members up to target is part of its contract;
// a new member in between shifts the values.
struct RecordedEvent
{
    // outlet is an event with a scheduled time, outletNow one without, which is recorded at the
    // engine's current time.
    enum Kind
    {
        clock,
        midi,
        parameter,
        outlet,
        outletNow,
        dataRef,
        number,
        list,
        bang,
        tempo,
        transport,
        beatTime,
        timeSignature
    };

    Kind kind;
    TimeMs time;       // as dispatched
    TimeMs engineTime; // the engine's current time during the call
    int64_t offset;    // sample offset in the block, as the patch derives it
    int64_t id = 0;    // clock index, parameter index, outlet index, data ref index, tag or port
    // Some kinds spread their data over both fields: a 3/4 time signature has id 3 and value 4.0,
    // while a transport event has its state in id and 0 here.
    double value = 0.0;
    std::vector<double> items;  // list messages
    std::vector<uint8_t> bytes; // MIDI (length bytes)
    Runtime::EventTarget* target = nullptr;
};

// One entry for each process call, taken on entry before the hook runs. If the first call has
// eventsBefore 3 and the second 5, events 3 and 4 were recorded between the starts of the two.
struct ProcessCall
{
    TimeMs engineTime;
    Count numInputs;
    Count numOutputs;
    Count frames;
    std::size_t eventsBefore; // number of events recorded before this call
};

// A test usually keeps a raw pointer to this after handing it to an engine with owned, and reads
// the public vectors through it; that pointer is good only while the engine keeps the patcher.
class RecordingPatcher : public Runtime::PatcherInterfaceImpl
{
public:
    // values and ids get the same length, so an index valid for one is valid for the other; ids
    // run "param0", "param1" and so on.
    explicit RecordingPatcher (Count numParameters = 0, Count outputChannels = 2, Count inputChannels = 0)
        : values (numParameters, 0.0)
        , numOutputs (outputChannels)
        , numInputs (inputChannels)
    {
        for (Count i = 0; i < numParameters; ++i)
            ids.push_back ("param" + std::to_string (i));
    }

    ~RecordingPatcher() override
    {
        // Tells a test when the patcher has gone. The counter belongs to the test and must outlive
        // the patcher; it is atomic, so the destruction may take place on another thread.
        if (destroyed != nullptr)
            destroyed->fetch_add (1);
    }

    // What the tests read.
    std::vector<RecordedEvent> events;
    std::vector<ProcessCall> processCalls;
    std::vector<double> values;
    std::vector<std::string> ids;

    // Settings.
    Count numOutputs;
    Count numInputs;
    bool fixedVectorSize = false;
    bool throwInProcess = false;
    double outputValue = 0.25; // written into every rendered output sample
    std::atomic<int>* destroyed = nullptr;

    // Hooks, called inside the engine's calls.
    std::function<void (RecordingPatcher&, const RecordedEvent&)> onEvent;
    std::function<void (RecordingPatcher&, Count frames)> onProcess;
    std::function<void (RecordingPatcher&)> onInitialize;
    std::function<void (RecordingPatcher&)> onGetState;

    // Needs an engine to be attached, since it dereferences the pointer unchecked; the recording
    // methods can do without one and then use time 0.
    Runtime::EngineInterface& engineInterface() { return *engine; }

    // ParameterInterface: values clamped to [0, 1]; a set reports the change to the engine.
    ParamIndex getNumParameters() override { return values.size(); }
    const char* getParameterName (ParamIndex index) override { return getParameterId (index); }
    // The pointer stays valid as long as ids is not changed; an index out of range gives an empty
    // text.
    const char* getParameterId (ParamIndex index) override { return index < ids.size() ? ids[index].c_str() : ""; }
    void getParameterInfo (ParamIndex, Runtime::ParameterInfo*) override {}
    double getParameterValue (ParamIndex index) override { return index < values.size() ? values[index] : 0.0; }
    void setParameterValue (ParamIndex index, double value, TimeMs time) override
    {
        // Recorded first, with the value as it arrived and even for an unknown index. The onEvent
        // hook therefore runs before the change and still finds the old number in values.
        record (RecordedEvent::parameter, time, static_cast<int64_t> (index), value);
        if (index >= values.size())
            return;
        // Setting 1.5 leaves 1.5 in the recorded event, but 1.0 is stored here and reported to the
        // engine.
        values[index] = constrainParameterValue (index, value);
        if (engine != nullptr)
            engine->reportParameterChange (index, values[index], false);
    }
    // The range is already [0, 1], so plain and normalized values are the same.
    double convertToNormalizedParameterValue (ParamIndex, double value) override { return value; }
    double convertFromNormalizedParameterValue (ParamIndex, double value) override { return value; }
    double constrainParameterValue (ParamIndex, double value) override { return std::clamp (value, 0.0, 1.0); }

    void initialize() override
    {
        // Calling an empty std::function throws, so each hook is tested before use.
        if (onInitialize)
            onInitialize (*this);
    }
    Count getNumMidiInputPorts() override { return 1; }
    Count getNumMidiOutputPorts() override { return 0; }

    Count getNumInputChannels() override { return numInputs; }
    Count getNumOutputChannels() override { return numOutputs; }
    void prepareToProcess (double newSampleRate, Count newMaxBlockSize, bool) override
    {
        sampleRate = newSampleRate;
        maxBlockSize = newMaxBlockSize;
        // Until the first process call, offsets are clamped to the largest block.
        blockSize = newMaxBlockSize;
        ++prepareCalls;
    }
    void process (const Runtime::Sample* const*, Count inputCount, Runtime::Sample* const* outputs, Count outputCount,
                  Count frames) override
    {
        // The entry goes in before anything can throw or call a hook, so a call that fails is
        // still counted.
        processCalls.push_back (
            { engine != nullptr ? engine->getCurrentTime() : 0.0, inputCount, outputCount, frames, events.size() });
        // Events recorded from here on are clamped to this length; those that came before used the
        // size left by the previous process or prepare call.
        blockSize = frames;
        // Thrown after the call is recorded and before the hook and the output, so the channels
        // keep whatever they held.
        if (throwInProcess)
            throw std::runtime_error ("patcher failure");
        // Runs before the output is written, so a hook can change outputValue for this very block.
        if (onProcess)
            onProcess (*this, frames);
        // Fills as many channels as the engine passes, whatever numOutputs says; the inputs are
        // not read.
        for (Count c = 0; c < outputCount; ++c)
            std::fill (outputs[c], outputs[c] + frames, outputValue);
    }

    void getState (Runtime::PatcherStateInterface&) override
    {
        // Adds nothing to the state; a test that needs to act while the state is collected does so
        // in the hook.
        if (onGetState)
            onGetState (*this);
    }
    // Preset: every value under "p<i>".
    void getPreset (Runtime::PatcherStateInterface& preset) override
    {
        for (std::size_t i = 0; i < values.size(); ++i)
            preset.add (("p" + std::to_string (i)).c_str(), values[i]);
    }
    void setPreset (TimeMs time, Runtime::PatcherStateInterface& preset) override
    {
        // Noted for each load, even when the preset has no matching key.
        presetLoadTimes.push_back (time);
        for (std::size_t i = 0; i < values.size(); ++i)
        {
            const std::string key = "p" + std::to_string (i);
            // Goes through the normal setter, so each restored value is recorded as a parameter
            // event, clamped and reported. With only "p1" in the preset, parameter 1 changes and
            // the others keep their values.
            if (preset.containsValue (key.c_str()))
                setParameterValue (i, preset.getFloat (key.c_str()), time);
        }
    }
    Count getNumDataRefs() override { return dataRefs.size(); }
    Runtime::DataRef* getDataRef (Count index) override { return index < dataRefs.size() ? dataRefs[index] : nullptr; }
    Count getNumExtraInputChannels() override { return 0; }
    Count getNumExtraOutputChannels() override { return 0; }
    const char* resolveTag (Runtime::TagHash) override { return ""; }
    Count getNumMessages() override { return 0; }
    const Runtime::MessageInfo& getMessageInfo (Count) override
    {
        // A reference is returned, so the object has to outlive the call; being static, it does.
        static const Runtime::MessageInfo none;
        return none;
    }
    Count getMaxBlockSize() override { return maxBlockSize; }
    double getSampleRate() override { return sampleRate; }
    bool hasFixedVectorSize() override { return fixedVectorSize; }
    void sendParameter (ParamIndex, bool) override {}

    void processMidiEvent (TimeMs time, Runtime::MidiPort port, const uint8_t* data, int64_t length) override
    {
        // The hook is held back because the bytes are not in the event yet; notify follows once
        // they are. The reference points into events and must not be used after that, as the hook
        // may make the vector grow.
        RecordedEvent& event = record (RecordedEvent::midi, time, port, 0.0, false);
        event.bytes.assign (data, data + length);
        notify (event);
    }
    void processClockEvent (TimeMs time, Runtime::ClockIndex clockIndex, bool, double value) override
    {
        record (RecordedEvent::clock, time, clockIndex, value);
    }
    void processNormalizedParameterEvent (ParamIndex index, double normalizedValue, TimeMs time) override
    {
        // Records nothing itself and passes the value to the inherited setter for normalized
        // values.
        setNormalizedParameterValue (index, normalizedValue, time);
    }
    void processParameterEvent (ParamIndex index, double value, TimeMs time) override
    {
        // The setter does the recording; doing it here too would enter the event twice.
        setParameterValue (index, value, time);
    }
    void processOutletEvent (Runtime::EngineLink*, Runtime::OutletIndex outletIndex, double value, TimeMs time) override
    {
        record (RecordedEvent::outlet, time, outletIndex, value);
    }
    void processOutletAtCurrentTime (Runtime::EngineLink*, Runtime::OutletIndex outletIndex, double value) override
    {
        // There is no time argument, so time and engineTime are the same and the offset is 0.
        record (RecordedEvent::outletNow, engine != nullptr ? engine->getCurrentTime() : 0.0, outletIndex, value);
    }
    void processDataRefUpdate (int64_t dataRefIndex, TimeMs time) override
    {
        record (RecordedEvent::dataRef, time, dataRefIndex, 0.0);
    }
    void processNumberMessage (Runtime::TagHash tag, Runtime::TagHash, TimeMs time, double value) override
    {
        record (RecordedEvent::number, time, tag, value);
    }
    void processListMessage (Runtime::TagHash tag, Runtime::TagHash, TimeMs time,
                             const Runtime::listbase<double>& list) override
    {
        // As for MIDI, the items are copied in before the hook sees the event. The copy keeps them
        // readable after the engine's list has gone.
        RecordedEvent& event = record (RecordedEvent::list, time, tag, 0.0, false);
        event.items.assign (list.items, list.items + list.length);
        notify (event);
    }
    void processBangMessage (Runtime::TagHash tag, Runtime::TagHash, TimeMs time) override
    {
        record (RecordedEvent::bang, time, tag, 0.0);
    }
    void processTempoEvent (TimeMs time, double tempo) override { record (RecordedEvent::tempo, time, 0, tempo); }
    void processTransportEvent (TimeMs time, int32_t state) override
    {
        record (RecordedEvent::transport, time, state, 0.0);
    }
    void processBeatTimeEvent (TimeMs time, double beatTime) override
    {
        record (RecordedEvent::beatTime, time, 0, beatTime);
    }
    void processTimeSignatureEvent (TimeMs time, int32_t numerator, int32_t denominator) override
    {
        record (RecordedEvent::timeSignature, time, numerator, denominator);
    }

    int64_t probe (int32_t, void*) override { return 0; }

    // While this is still 0, any finite time difference gives offset 0.
    double sampleRate = 0.0;
    Count maxBlockSize = 0;
    Count blockSize = 0;
    int prepareCalls = 0;
    std::vector<TimeMs> presetLoadTimes;
    std::vector<Runtime::DataRef*> dataRefs; // not owned

    // The sample offset of an event at time in the block that starts at engineTime: rounded
    // half away from zero, clamped to the block (the upper clamp first).
    int64_t offsetOf (TimeMs time, TimeMs engineTime) const
    {
        // Milliseconds times samples per second times 0.001 gives samples: 0.5 ms into the block
        // at 48000 Hz is sample 24.
        const double d = (time - engineTime) * sampleRate * 0.001;
        // Converting NaN to an integer is undefined, so it is dealt with before the cast.
        if (std::isnan (d))
            return 0;
        // Limits of 1e18 keep huge and infinite values inside the range of int64_t, which ends
        // near 9.2e18.
        int64_t offset = static_cast<int64_t> (std::max (-1.0e18, std::min (1.0e18, std::round (d))));
        // In a block of 64, an offset of 64 or more becomes 63. A block size of 0 gives -1 here,
        // which the next step lifts to 0; in the other order -1 would be returned.
        if (offset >= static_cast<int64_t> (blockSize))
            offset = static_cast<int64_t> (blockSize) - 1;
        if (offset < 0)
            offset = 0;
        return offset;
    }

    // The recorded events of one kind.
    std::vector<RecordedEvent> eventsOf (RecordedEvent::Kind kind) const
    {
        // Returns copies in the order of arrival, so the result stays valid while more events are
        // recorded.
        std::vector<RecordedEvent> found;
        for (const RecordedEvent& event : events)
            if (event.kind == kind)
                found.push_back (event);
        return found;
    }

private:
    // Every recorded event passes through here. The returned reference is meant for calls with
    // callHook false, where the caller still has data to add. After a hook, events.back() may be
    // an event that the hook itself recorded, and the next push_back can invalidate the reference.
    RecordedEvent& record (RecordedEvent::Kind kind, TimeMs time, int64_t id, double value, bool callHook = true)
    {
        // Read once, so that engineTime and the offset in the event come from the same moment.
        const TimeMs now = engine != nullptr ? engine->getCurrentTime() : 0.0;
        RecordedEvent event{ kind, time, now, offsetOf (time, now), id, value, {}, {}, nullptr };
        events.push_back (event);
        if (callHook)
            notify (events.back());
        return events.back();
    }

    void notify (const RecordedEvent& event)
    {
        // event usually refers to an element of events, and an event recorded by the hook can
        // reallocate that vector. The hook therefore gets a copy, made only if there is a hook.
        if (onEvent)
        {
            const RecordedEvent copy = event; // the hook may record more events
            onEvent (*this, copy);
        }
    }
};

// An EventHandler that keeps what reaches it.
class RecordingHandler : public Runtime::EventHandler
{
public:
    // Only counts the notice. The events stay queued until the test calls drain, so a test decides
    // when they are delivered.
    void onEventsQueued() override { ++queuedNotices; }
    void onParameterEvent (const Runtime::ParameterEvent& event) override
    {
        // Stored before the hook is called, so the hook finds the event already in parameters and
        // order.
        parameters.push_back (event);
        order.push_back (Runtime::EventVariant::parameter);
        if (onParameter)
            onParameter (event);
    }
    void onMidiEvent (const Runtime::MidiEvent& event) override
    {
        midi.push_back (event);
        order.push_back (Runtime::EventVariant::midi);
    }
    void onMessageEvent (const Runtime::MessageEvent& event) override
    {
        messages.push_back (event);
        order.push_back (Runtime::EventVariant::message);
    }
    void onPresetEvent (const Runtime::PresetEvent& event) override
    {
        presets.push_back (event);
        order.push_back (Runtime::EventVariant::preset);
    }
    void onStartupEvent (const Runtime::StartupEvent& event) override
    {
        startups.push_back (event);
        order.push_back (Runtime::EventVariant::startup);
    }
    void onTempoEvent (const Runtime::TempoEvent& event) override
    {
        tempos.push_back (event);
        order.push_back (Runtime::EventVariant::tempo);
    }

    // Forgets what was received; stays linked.
    void clear()
    {
        // Counts and lists go, but the onParameter hook stays set.
        queuedNotices = 0;
        order.clear();
        parameters.clear();
        midi.clear();
        messages.clear();
        presets.clear();
        startups.clear();
        tempos.clear();
    }

    void drain()
    {
        // Does nothing when no interface is linked. The handlers above are called from inside
        // drainEvents.
        if (linkedInterface != nullptr)
            linkedInterface->drainEvents();
    }

    // Called with each parameter event as it arrives, inside the drain (optional).
    std::function<void (const Runtime::ParameterEvent&)> onParameter;
    int queuedNotices = 0;
    // The vectors below are split by type and lose the sequence between types; this one keeps it,
    // so a test can see that a MIDI event came before a parameter change.
    std::vector<int> order; // the EventVariant type of every event received, in order
    std::vector<Runtime::ParameterEvent> parameters;
    std::vector<Runtime::MidiEvent> midi;
    std::vector<Runtime::MessageEvent> messages;
    std::vector<Runtime::PresetEvent> presets;
    std::vector<Runtime::StartupEvent> startups;
    std::vector<Runtime::TempoEvent> tempos;
};

// Runs blocks of a given size on an engine with scratch output channels.
class BlockRunner
{
public:
    // The pointers lead into storage, so its channels must not be resized afterwards. A copied
    // runner would still point to the buffers of the original, so pass it by reference.
    explicit BlockRunner (Count channels = 2, Count maxFrames = 4096)
        : storage (channels, std::vector<double> (maxFrames, 0.0))
    {
        for (auto& channel : storage)
            pointers.push_back (channel.data());
    }

    void run (Runtime::EngineCore& engine, Count frames, const Runtime::MidiEventList* midi = nullptr,
              Runtime::MidiEventList* midiOut = nullptr)
    {
        // Passes no inputs and every scratch channel. frames must not exceed the maxFrames given
        // to the constructor, 4096 by default, as nothing checks it here.
        engine.process (nullptr, 0, pointers.data(), pointers.size(), frames, midi, midiOut);
    }

    void fill (double value)
    {
        // Covers the whole length of each channel, not just the last block, so a marker value set
        // before a run shows which samples were written.
        for (auto& channel : storage)
            std::fill (channel.begin(), channel.end(), value);
    }

    std::vector<std::vector<double>> storage;
    std::vector<double*> pointers;
};

inline Runtime::UniquePatcherPtr owned (RecordingPatcher* patcher)
{
    // The returned pointer is now the owner, so a patcher may be wrapped only once; the caller may
    // go on reading through the raw pointer until the owner destroys it.
    return Runtime::UniquePatcherPtr (patcher);
}

} // namespace RuntimeTest
