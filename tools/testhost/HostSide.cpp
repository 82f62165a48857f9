#include "HostSide.h"
#include "Vst3CallObjects.h"

#include <pluginterfaces/vst/ivstcomponent.h>
#include <pluginterfaces/vst/ivstevents.h>
#include <pluginterfaces/vst/ivstparameterchanges.h>

#include <vector>

namespace TestHost
{

HostSide::HostSide (juce::AudioPluginInstance& instanceToPlay, const juce::PluginDescription& description)
    : instance (instanceToPlay)
{
    if (description.pluginFormatName == "VST3")
    {
        struct Finder : juce::ExtensionsVisitor
        {
            void visitVST3Client (const VST3Client& client) override { component = client.getIComponentPtr(); }
            Steinberg::Vst::IComponent* component = nullptr;
        } finder;
        instance.getExtensions (finder);

        void* found = nullptr;
        if (finder.component != nullptr &&
            finder.component->queryInterface (Steinberg::Vst::IAudioProcessor::iid, &found) == Steinberg::kResultOk)
            processor = static_cast<Steinberg::Vst::IAudioProcessor*> (found);
    }

    for (auto* parameter : instance.getParameters())
    {
        if (auto* hosted = dynamic_cast<juce::HostedAudioProcessorParameter*> (parameter))
        {
            const auto id = static_cast<Steinberg::Vst::ParamID> (hosted->getParameterID().getLargeIntValue());
            indexOfId[id] = parameter->getParameterIndex();
            idOfIndex[parameter->getParameterIndex()] = id;
        }
        view[parameter->getParameterIndex()] = parameter->getValue();
        parameter->addListener (this);
    }
}

HostSide::~HostSide()
{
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
        for (const auto& [index, value] : hostChanges)
            if (auto* parameter = instance.getParameters()[index])
                parameter->setValue (value);
        instance.processBlock (block, midi);
        return;
    }

    ParameterChanges inputs;
    for (const auto& [index, value] : hostChanges)
    {
        const auto id = idOfIndex.find (index);
        Steinberg::int32 at = 0;
        if (id != idOfIndex.end())
            inputs.addParameterData (id->second, at)->addPoint (0, static_cast<double> (value), at);
    }

    Events events;
    for (const auto metadata : midi)
    {
        const auto message = metadata.getMessage();
        if (!message.isNoteOnOrOff())
            continue;

        Steinberg::Vst::Event event{};
        event.sampleOffset = metadata.samplePosition;
        if (message.isNoteOn())
        {
            event.type = Steinberg::Vst::Event::kNoteOnEvent;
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

    ParameterChanges changes;
    Steinberg::Vst::ProcessData data;
    data.processMode = Steinberg::Vst::kRealtime;
    data.symbolicSampleSize = Steinberg::Vst::kSample32;
    data.numSamples = block.getNumSamples();
    data.numOutputs = 1;
    data.outputs = &outputs;
    data.inputEvents = &events;
    data.inputParameterChanges = &inputs;
    data.outputParameterChanges = &changes;
    processor->process (data);

    const std::lock_guard<std::mutex> guard (lock);
    for (const auto& queue : changes.queues)
    {
        const auto index = indexOfId.find (queue->id);
        if (index != indexOfId.end() && !queue->points.empty())
            view[index->second] = static_cast<float> (queue->points.back().second);
    }
}

float HostSide::valueOf (const juce::AudioProcessorParameter& parameter)
{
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
