#include "HostSide.h"

#include <pluginterfaces/vst/ivstcomponent.h>
#include <pluginterfaces/vst/ivstevents.h>
#include <pluginterfaces/vst/ivstparameterchanges.h>

#include <vector>

namespace TestHost
{
namespace
{
// The objects below live on the stack of one process call and are never counted. VST3's
// interfaces, COM-style, have no virtual destructor; these classes have one of their own.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
template <typename Interface>
struct Uncounted : Interface
{
    virtual ~Uncounted() = default;
    Steinberg::tresult PLUGIN_API queryInterface (const Steinberg::TUID queried, void** object) override
    {
        if (Steinberg::FUnknownPrivate::iidEqual (queried, Steinberg::FUnknown::iid) ||
            Steinberg::FUnknownPrivate::iidEqual (queried, Interface::iid))
        {
            *object = this;
            return Steinberg::kResultOk;
        }
        *object = nullptr;
        return Steinberg::kNoInterface;
    }
    Steinberg::uint32 PLUGIN_API addRef() override { return 1; }
    Steinberg::uint32 PLUGIN_API release() override { return 1; }
};

struct Events : Uncounted<Steinberg::Vst::IEventList>
{
    Steinberg::int32 PLUGIN_API getEventCount() override { return static_cast<Steinberg::int32> (list.size()); }
    Steinberg::tresult PLUGIN_API getEvent (Steinberg::int32 index, Steinberg::Vst::Event& event) override
    {
        if (index < 0 || index >= getEventCount())
            return Steinberg::kInvalidArgument;
        event = list[static_cast<size_t> (index)];
        return Steinberg::kResultOk;
    }
    Steinberg::tresult PLUGIN_API addEvent (Steinberg::Vst::Event&) override { return Steinberg::kNotImplemented; }
    std::vector<Steinberg::Vst::Event> list;
};

struct Queue : Uncounted<Steinberg::Vst::IParamValueQueue>
{
    explicit Queue (Steinberg::Vst::ParamID paramId)
        : id (paramId)
    {
    }
    Steinberg::Vst::ParamID PLUGIN_API getParameterId() override { return id; }
    Steinberg::int32 PLUGIN_API getPointCount() override { return static_cast<Steinberg::int32> (points.size()); }
    Steinberg::tresult PLUGIN_API getPoint (Steinberg::int32 index, Steinberg::int32& offset,
                                            Steinberg::Vst::ParamValue& value) override
    {
        if (index < 0 || index >= getPointCount())
            return Steinberg::kInvalidArgument;
        offset = points[static_cast<size_t> (index)].first;
        value = points[static_cast<size_t> (index)].second;
        return Steinberg::kResultOk;
    }
    Steinberg::tresult PLUGIN_API addPoint (Steinberg::int32 offset, Steinberg::Vst::ParamValue value,
                                            Steinberg::int32& index) override
    {
        index = getPointCount();
        points.emplace_back (offset, value);
        return Steinberg::kResultOk;
    }
    Steinberg::Vst::ParamID id;
    std::vector<std::pair<Steinberg::int32, Steinberg::Vst::ParamValue>> points;
};

struct OutputChanges : Uncounted<Steinberg::Vst::IParameterChanges>
{
    Steinberg::int32 PLUGIN_API getParameterCount() override { return static_cast<Steinberg::int32> (queues.size()); }
    Steinberg::Vst::IParamValueQueue* PLUGIN_API getParameterData (Steinberg::int32 index) override
    {
        return index >= 0 && index < getParameterCount() ? queues[static_cast<size_t> (index)].get() : nullptr;
    }
    Steinberg::Vst::IParamValueQueue* PLUGIN_API addParameterData (const Steinberg::Vst::ParamID& id,
                                                                   Steinberg::int32& index) override
    {
        for (size_t i = 0; i < queues.size(); ++i)
            if (queues[i]->id == id)
            {
                index = static_cast<Steinberg::int32> (i);
                return queues[i].get();
            }
        index = getParameterCount();
        queues.push_back (std::make_unique<Queue> (id));
        return queues.back().get();
    }
    std::vector<std::unique_ptr<Queue>> queues;
};
#pragma GCC diagnostic pop
} // namespace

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

    OutputChanges inputs;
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

    OutputChanges changes;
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
