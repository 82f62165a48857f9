/*
 * Plays blocks into a plug-in instance and keeps the parameter values that a host would show. The
 * constructor looks for the VST3 component and its audio processor; whether the processor was
 * found decides if blocks and writes take the direct VST3 path or the hosting classes' one. On the
 * direct path a write queues its value under a lock and sleeps, the next processed block takes the
 * queue in, and the end of that block wakes the writer. Listener calls fill a separate map of
 * values under a lock of its own.
 */
#include "HostSide.h"
#include "Vst3CallObjects.h"

#include <pluginterfaces/vst/ivstcomponent.h>
#include <pluginterfaces/vst/ivstevents.h>
#include <pluginterfaces/vst/ivstparameterchanges.h>
#include <pluginterfaces/vst/ivstprocesscontext.h>
#include <public.sdk/source/common/memorystream.h>

#include <chrono>

#include <vector>

namespace TestHost
{

HostSide::HostSide (juce::AudioPluginInstance& instanceToPlay, const juce::PluginDescription& description)
    : instance (instanceToPlay)
{
    if (description.pluginFormatName == "VST3")
    {
        // The hosting classes give out the component pointer through a visitor only; for an
        // instance that isn't VST3 both pointers stay null.
        struct Finder : juce::ExtensionsVisitor
        {
            void visitVST3Client (const VST3Client& client) override { component = client.getIComponentPtr(); }
            Steinberg::Vst::IComponent* component = nullptr;
        } finder;
        instance.getExtensions (finder);

        component = finder.component;
        void* found = nullptr;
        // A successful queryInterface adds a reference, which the destructor gives back with
        // release(). The component pointer is only borrowed.
        if (finder.component != nullptr &&
            finder.component->queryInterface (Steinberg::Vst::IAudioProcessor::iid, &found) == Steinberg::kResultOk)
            processor = static_cast<Steinberg::Vst::IAudioProcessor*> (found);
    }

    for (auto* parameter : instance.getParameters())
    {
        if (auto* hosted = dynamic_cast<juce::HostedAudioProcessorParameter*> (parameter))
        {
            // The hosting classes give the VST3 parameter ID as decimal text, so it is parsed back
            // to a number. Both maps are needed: index to ID for input changes, ID to index for
            // output changes.
            const auto id = static_cast<Steinberg::Vst::ParamID> (hosted->getParameterID().getLargeIntValue());
            indexOfId[id] = parameter->getParameterIndex();
            idOfIndex[parameter->getParameterIndex()] = id;
        }
        // Seeds the view, since a listener hears only of later changes.
        view[parameter->getParameterIndex()] = parameter->getValue();
        parameter->addListener (this);
    }
    instance.setPlayHead (&playHead);
}

HostSide::~HostSide()
{
    // The play head is a member of this object while the instance lives on, so it is detached
    // first, as are the listeners.
    instance.setPlayHead (nullptr);
    for (auto* parameter : instance.getParameters())
        parameter->removeListener (this);
    if (processor != nullptr)
        processor->release();
}

void HostSide::process (juce::AudioBuffer<float>& block, juce::MidiBuffer& midi,
                        const std::vector<std::pair<int, float>>& hostChanges)
{
    if (processor == nullptr)
    {
        // Without a VST3 processor nothing is ever queued, because write() sets the value and
        // returns early; only the caller's changes are applied here.
        for (const auto& [index, value] : hostChanges)
            if (auto* parameter = instance.getParameters()[index])
                parameter->setValue (value);
        instance.processBlock (block, midi);
        return;
    }

    std::vector<std::pair<int, float>> writes;
    juce::uint64 writesTakenIn = 0;
    {
        // The queue and its latest number are taken under one lock, so the number covers exactly
        // the writes swapped out. The lock is free again before the plug-in is called, so writers
        // can queue during the block.
        const std::lock_guard<std::mutex> guard (writesLock);
        writes.swap (pendingWrites);
        writesTakenIn = writesQueued;
    }
    writes.insert (writes.end(), hostChanges.begin(), hostChanges.end());

    ParameterChanges inputs;
    for (const auto& [index, value] : writes)
    {
        // An index without a known ID is skipped. Every change lands on sample 0 of the block.
        const auto id = idOfIndex.find (index);
        Steinberg::int32 at = 0;
        if (id != idOfIndex.end())
            inputs.addParameterData (id->second, at)->addPoint (0, static_cast<double> (value), at);
    }

    Events events;
    for (const auto metadata : midi)
    {
        const auto message = metadata.getMessage();
        // Only notes are passed on; other MIDI messages are dropped on this path.
        if (!message.isNoteOnOrOff())
            continue;

        Steinberg::Vst::Event event{};
        event.sampleOffset = metadata.samplePosition;
        if (message.isNoteOn())
        {
            event.type = Steinberg::Vst::Event::kNoteOnEvent;
            // JUCE counts channels from 1 and VST3 from 0, so channel 1 becomes 0. The last field,
            // -1, means that the note has no ID.
            event.noteOn = { static_cast<Steinberg::int16> (message.getChannel() - 1),
                             static_cast<Steinberg::int16> (message.getNoteNumber()),
                             0.0f,
                             message.getFloatVelocity(),
                             0,
                             -1 };
        }
        else
        {
            event.type = Steinberg::Vst::Event::kNoteOffEvent;
            event.noteOff = { static_cast<Steinberg::int16> (message.getChannel() - 1),
                              static_cast<Steinberg::int16> (message.getNoteNumber()), 0.0f, -1, 0.0f };
        }
        events.list.push_back (event);
    }

    Steinberg::Vst::AudioBusBuffers outputs{};
    outputs.numChannels = block.getNumChannels();
    outputs.channelBuffers32 = const_cast<float**> (block.getArrayOfWritePointers());

    Steinberg::Vst::ProcessContext context{};
    context.sampleRate = instance.getSampleRate();
    // The position is that of the block's first sample: with blocks of 64 it reads 0, 64, 128. It
    // advances while the transport is stopped too. Nothing locks it, so blocks must not be
    // processed from two threads at once.
    context.projectTimeSamples = samplesPlayed;
    context.state = playing.load() ? Steinberg::Vst::ProcessContext::kPlaying : 0;
    samplesPlayed += block.getNumSamples();

    ParameterChanges changes;
    Steinberg::Vst::ProcessData data;
    data.processContext = &context;
    data.processMode = Steinberg::Vst::kRealtime;
    data.symbolicSampleSize = Steinberg::Vst::kSample32;
    data.numSamples = block.getNumSamples();
    data.numOutputs = 1;
    data.outputs = &outputs;
    data.inputEvents = &events;
    data.inputParameterChanges = &inputs;
    data.outputParameterChanges = &changes;
    processor->process (data);

    {
        const std::lock_guard<std::mutex> guard (writesLock);
        // Done only after the process call, so a woken writer knows that its value went through a
        // block. With writes 1 to 3 taken in, writesDone becomes 3; a write 4 queued during the
        // call waits for the next block.
        writesDone = juce::jmax (writesDone, writesTakenIn);
    }
    writesTaken.notify_all();

    for (const auto& queue : changes.queues)
    {
        // Only the last point of each queue counts, as the value at the end of the block; unknown
        // IDs and empty queues are passed over.
        const auto index = indexOfId.find (queue->id);
        if (index == indexOfId.end() || queue->points.empty())
            continue;
        // On to the controller only, as the hosting classes pass on their own calls' output
        // changes: the view hears of the value when the plug-in tells the host (an edit, or a
        // request to read every value again).
        if (auto* parameter = instance.getParameters()[index->second])
            parameter->setValue (static_cast<float> (queue->points.back().second));
    }
}

bool HostSide::write (int index, float value)
{
    auto* parameter = instance.getParameters()[index];
    if (parameter == nullptr)
        return false;

    parameter->setValue (value);
    if (processor == nullptr)
        return true;

    // Another thread has to be processing blocks, or this wait runs out. Waiting releases the
    // lock, which lets process() take the queue. The number keeps a wake-up for an earlier block
    // from ending the wait. After a timeout the value stays queued for a later block.
    std::unique_lock<std::mutex> guard (writesLock);
    pendingWrites.emplace_back (index, value);
    const auto number = ++writesQueued;
    return writesTaken.wait_for (guard, std::chrono::seconds (5), [&] { return writesDone >= number; });
}

bool HostSide::setComponentState (const juce::MemoryBlock& raw)
{
    if (component == nullptr)
        return false;
    Steinberg::MemoryStream stream;
    stream.write (const_cast<void*> (raw.getData()), static_cast<Steinberg::int32> (raw.getSize()), nullptr);
    // Writing leaves the stream's position at the end, so it is rewound for the component to read
    // from the start.
    stream.seek (0, Steinberg::IBStream::kIBSeekSet, nullptr);
    return component->setState (&stream) == Steinberg::kResultOk;
}

bool HostSide::getComponentState (juce::MemoryBlock& raw)
{
    if (component == nullptr)
        return false;
    Steinberg::MemoryStream stream;
    // On a refusal the caller's block is left as it was.
    if (component->getState (&stream) != Steinberg::kResultOk)
        return false;
    raw.replaceAll (stream.getData(), static_cast<size_t> (stream.getSize()));
    return true;
}

float HostSide::valueOf (const juce::AudioProcessorParameter& parameter)
{
    // Listener calls can come from other threads than the reader's, hence the lock.
    const std::lock_guard<std::mutex> guard (lock);
    return view[parameter.getParameterIndex()];
}

void HostSide::parameterValueChanged (int index, float value)
{
    const std::lock_guard<std::mutex> guard (lock);
    view[index] = value;
}

void reportValues (HostSide& side, const juce::String& key)
{
    for (auto* parameter : side.instance.getParameters())
        if (!isWrapperParameter (side.instance, *parameter))
            say (key, parameter->getName (64) + "|" + juce::String (side.valueOf (*parameter), 6));
}
} // namespace TestHost
