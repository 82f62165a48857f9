// A small headless plug-in host for tests: loads a VST3 bundle or a VST2 library with
// JUCE's hosting classes, as a host would, and reports what it finds on stdout as
// "key: value" lines.
//
//   veltro_test_host PLUGIN [options]
//     --info                  identity, buses and parameters (the MIDI-CC and bypass
//                             parameters that JUCE's VST3 wrapper adds are skipped)
//     --state FILE            gives the instance this state first (before the sets), so
//                             that a render does not depend on the instance's own start
//     --set ID=VALUE          sets a parameter (normalised 0..1) before rendering
//     --render FILE.wav       renders --blocks blocks of --block-size samples at --rate Hz
//                             with a note (--note, --velocity) from the first block to the
//                             last but one, and writes the stereo output as a WAV file
//     --save-state FILE       writes the plug-in's state after the other steps
//     --load-state FILE       applies a state to a fresh instance, reports its parameter
//                             values then, whether the state it gives back is identical to
//                             the file and whether it is still the state it had before
//     --write-restored FILE   writes the state that the instance of --load-state gives back
//     --preload-state FILE    has the instance of --load-state load this state first
//     --play-while-loading    has an audio thread play a note-on in every block while the
//                             instance of --load-state loads its states
//     --notes N               after the sets, reports the parameter values the host sees,
//                             then plays N blocks with a note-on each (the message loop runs
//                             between them)
//     --settle                after the sets (and notes), lets the message loop run and plays
//                             some blocks, then reports the parameter values the host sees and
//                             how the plug-in's own changes came since loading: inside
//                             gestures or not
//     --load-raw-state FILE   hands the file's bytes to the plug-in as its own state (the
//                             VST3 component's setState, the VST2 chunk), reports its
//                             parameter values then and whether its state is unchanged
//     --save-raw-state FILE   then writes the plug-in's own state bytes, as its format
//                             carries them inside the host's state
//     --editor SCRIPT         opens the plug-in's editor in a window and runs the script's
//                             steps, one a line (coordinates are the editor's own pixels;
//                             pointer input goes through xdotool, screenshots through
//                             ImageMagick's import; needs an X display with a window manager):
//                               wait MS | click X Y | drag X1 Y1 X2 Y2 | screenshot FILE |
//                               pixel X Y | region X Y W H | params | state | notes on|off |
//                               cycle N | close | open | type TEXT | key NAME |
//                               waitpixel X Y RRGGBB MS
//                             (waitpixel waits up to MS milliseconds for the screen to show
//                             that colour at that point, a step that fails otherwise; type sends the rest of the line as key presses to the window
//                             that has the X input focus, key one named key such as Return)
//     --help                  prints the usage, one line per option
// Exit code 0 on success, 1 when the plug-in cannot be loaded or a step fails, 2 for a
// command line that it does not understand (the usage follows the error on stderr).

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_events/juce_events.h>

#include <pluginterfaces/vst/ivstaudioprocessor.h>
#include <pluginterfaces/vst/ivstcomponent.h>
#include <pluginterfaces/vst/ivstevents.h>
#include <pluginterfaces/vst/ivstparameterchanges.h>

#include <algorithm>
#include <atomic>
#include <iostream>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

// Under AddressSanitizer the leak check at exit is off once an editor has been opened: Mesa's
// software OpenGL unloads its driver before the check runs, and what the driver keeps for the
// process's life is then reported with stacks that no suppression can name. Runs without an
// editor keep the check; memory errors are reported in every run.
static std::atomic<bool> editorOpened{ false };

extern "C" int __lsan_is_turned_off()
{
    return editorOpened.load() ? 1 : 0;
}

namespace
{
struct Options
{
    juce::String pluginPath;
    bool info = false;
    juce::String startStateFile;
    juce::StringPairArray sets;
    juce::String renderFile;
    juce::String saveStateFile;
    juce::String loadStateFile;
    juce::String restoredStateFile;
    juce::String preloadStateFile;
    bool playWhileLoading = false;
    bool settleFirst = false;
    int notesBeforeSettle = 0;
    juce::String saveRawStateFile;
    juce::String loadRawStateFile;
    juce::String editorScript;
    double rate = 48000.0;
    int blockSize = 512;
    int blocks = 200;
    int note = 60;
    int velocity = 100;
};

void say (const juce::String& key, const juce::String& value)
{
    std::cout << key << ": " << value << std::endl;
}

// One line per option; printed by --help (stdout) and with every command-line error (stderr).
const char* const usage =
    "usage: veltro_test_host PLUGIN [options]\n"
    "       veltro_test_host --help\n"
    "  PLUGIN                  a VST3 bundle (.vst3) or a VST2 library (.so)\n"
    "  --info                  identity, buses and parameters\n"
    "  --state FILE            gives the instance this state before the sets and the render\n"
    "  --set ID=VALUE          sets a parameter (normalised 0..1) before rendering; repeatable\n"
    "  --render FILE.wav       renders the note to a stereo WAV file\n"
    "  --save-state FILE       writes the plug-in's state after the other steps\n"
    "  --load-state FILE       applies a state to a fresh instance and reports on it\n"
    "  --write-restored FILE   writes the state that the instance of --load-state gives back\n"
    "  --preload-state FILE    has the instance of --load-state load this state first\n"
    "  --play-while-loading    plays a note-on in every block while --load-state loads\n"
    "  --notes N               reports the host's view, then plays N blocks with a note-on each\n"
    "  --settle                runs the message loop and some blocks, then reports the host's view\n"
    "  --load-raw-state FILE   hands the file's bytes to the plug-in as its own state\n"
    "  --save-raw-state FILE   writes the plug-in's own state bytes\n"
    "  --editor SCRIPT         opens the editor in a window and runs the script's steps\n"
    "  --rate HZ               sample rate of --render (48000)\n"
    "  --block-size N          samples per block of --render (512)\n"
    "  --blocks N              blocks of --render, at least 2 (200)\n"
    "  --note N                MIDI note of --render (60)\n"
    "  --velocity N            velocity of the note (100)\n"
    "  --help                  prints this text and exits with 0\n";

enum class Parsed
{
    run,
    help,
    error
};

Parsed parse (int argc, char** argv, Options& options)
{
    for (int i = 1; i < argc; ++i)
        if (juce::String (argv[i]) == "--help" || juce::String (argv[i]) == "-h")
            return Parsed::help;

    if (argc < 2 || juce::String (argv[1]).startsWith ("-"))
    {
        std::cerr << (argc < 2 ? juce::String ("no plug-in given")
                               : "the plug-in comes first, not " + juce::String (argv[1]))
                  << std::endl;
        return Parsed::error;
    }

    options.pluginPath = argv[1];

    for (int i = 2; i < argc; ++i)
    {
        const juce::String arg (argv[i]);
        bool missing = false;
        const auto next = [&]() -> juce::String
        {
            if (i + 1 < argc)
                return juce::String (argv[++i]);
            missing = true;
            return {};
        };

        if (arg == "--info")
            options.info = true;
        else if (arg == "--set")
        {
            const auto pair = next();
            options.sets.set (pair.upToFirstOccurrenceOf ("=", false, false),
                              pair.fromFirstOccurrenceOf ("=", false, false));
        }
        else if (arg == "--state")
            options.startStateFile = next();
        else if (arg == "--render")
            options.renderFile = next();
        else if (arg == "--save-state")
            options.saveStateFile = next();
        else if (arg == "--load-state")
            options.loadStateFile = next();
        else if (arg == "--play-while-loading")
            options.playWhileLoading = true;
        else if (arg == "--settle")
            options.settleFirst = true;
        else if (arg == "--notes")
            options.notesBeforeSettle = next().getIntValue();
        else if (arg == "--preload-state")
            options.preloadStateFile = next();
        else if (arg == "--write-restored")
            options.restoredStateFile = next();
        else if (arg == "--save-raw-state")
            options.saveRawStateFile = next();
        else if (arg == "--load-raw-state")
            options.loadRawStateFile = next();
        else if (arg == "--editor")
            options.editorScript = next();
        else if (arg == "--rate")
            options.rate = next().getDoubleValue();
        else if (arg == "--block-size")
            options.blockSize = next().getIntValue();
        else if (arg == "--blocks")
            options.blocks = next().getIntValue();
        else if (arg == "--note")
            options.note = next().getIntValue();
        else if (arg == "--velocity")
            options.velocity = next().getIntValue();
        else
        {
            std::cerr << "unknown option " << arg << std::endl;
            return Parsed::error;
        }

        if (missing)
        {
            std::cerr << arg << " needs a value" << std::endl;
            return Parsed::error;
        }
    }

    if (!(options.rate > 0.0 && options.blockSize > 0 && options.blocks > 1))
    {
        std::cerr << "--rate and --block-size must be positive and --blocks at least 2" << std::endl;
        return Parsed::error;
    }
    if (options.notesBeforeSettle < 0)
    {
        std::cerr << "--notes must not be negative" << std::endl;
        return Parsed::error;
    }
    return Parsed::run;
}

// JUCE's VST3 wrapper adds parameters of its own: the MIDI controllers, named
// "MIDI CC <channel>|<cc>", through which hosts send pitch bend and controllers, and a bypass
// switch. They are not the plug-in's parameters.
bool isWrapperParameter (juce::AudioPluginInstance& instance, juce::AudioProcessorParameter& parameter)
{
    return parameter.getName (64).startsWith ("MIDI CC ") || &parameter == instance.getBypassParameter();
}

juce::AudioProcessorParameter* findParameter (juce::AudioPluginInstance& instance, const juce::String& id)
{
    for (auto* parameter : instance.getParameters())
        if (parameter->getName (64) == id)
            return parameter;

    return nullptr;
}

std::unique_ptr<juce::AudioPluginInstance> load (juce::AudioPluginFormatManager& formats, const Options& options,
                                                 juce::PluginDescription& description)
{
    for (auto* format : formats.getFormats())
    {
        if (!format->fileMightContainThisPluginType (options.pluginPath))
            continue;

        juce::OwnedArray<juce::PluginDescription> found;
        format->findAllTypesForFile (found, options.pluginPath);

        if (found.isEmpty())
            continue;

        description = *found.getFirst();
        juce::String error;
        auto instance = formats.createPluginInstance (description, options.rate, options.blockSize, error);

        if (instance == nullptr)
            std::cerr << "cannot create an instance: " << error << std::endl;

        return instance;
    }

    std::cerr << "no plug-in found in " << options.pluginPath << std::endl;
    return nullptr;
}

void prepare (juce::AudioPluginInstance& instance, const Options& options)
{
    instance.enableAllBuses();
    instance.setRateAndBufferSizeDetails (options.rate, options.blockSize);
    instance.prepareToPlay (options.rate, options.blockSize);
}

void reportInfo (juce::AudioPluginInstance& instance, const juce::PluginDescription& description)
{
    say ("format", description.pluginFormatName);
    say ("name", description.name);
    say ("vendor", description.manufacturerName);
    say ("version", description.version);
    say ("category", description.category);
    say ("isInstrument", description.isInstrument ? "1" : "0");
    say ("uid", juce::String::toHexString (description.uniqueId));
    say ("inputs", juce::String (instance.getTotalNumInputChannels()));
    say ("outputs", juce::String (instance.getTotalNumOutputChannels()));
    say ("outputBuses", juce::String (instance.getBusCount (false)));
    say ("mainOutputChannels", juce::String (instance.getChannelCountOfBus (false, 0)));
    say ("acceptsMidi", instance.acceptsMidi() ? "1" : "0");
    say ("producesMidi", instance.producesMidi() ? "1" : "0");
    say ("programs", juce::String (instance.getNumPrograms()));
    say ("programName", instance.getProgramName (0));

    int count = 0;
    for (auto* parameter : instance.getParameters())
    {
        if (isWrapperParameter (instance, *parameter))
            continue;

        ++count;
        say ("parameter", parameter->getName (64) + "|" + juce::String (parameter->getDefaultValue(), 6) + "|" +
                              juce::String (parameter->getNumSteps()) + "|" + juce::String (parameter->getValue(), 6));
    }
    say ("parameters", juce::String (count));
}

// One "key: name|value" line per parameter of the plug-in (normalised values).
void reportValues (juce::AudioPluginInstance& instance, const juce::String& key)
{
    for (auto* parameter : instance.getParameters())
        if (!isWrapperParameter (instance, *parameter))
            say (key, parameter->getName (64) + "|" + juce::String (parameter->getValue(), 6));
}

// The host's side of one instance: it plays blocks into the instance and keeps what the host
// knows of each parameter's value. A VST3 processor reports the changes it makes itself as the
// output parameter changes of a process call; JUCE 7.0.5's hosting classes hand those to the
// plug-in's controller only, never to their own parameters, where a host shows and records
// them. So for VST3 this class makes the process calls itself, through the component's
// IAudioProcessor after the hosting classes have set the instance up, and takes each call's
// output changes into its view, as such a host does. The view also takes every change that the
// hosting classes' parameters hear: the host's own sets, the controller's edits, the values
// read back after a state load, and for VST2 the plug-in's automation calls (a VST2
// instance's blocks go through the hosting classes).
class HostSide : juce::AudioProcessorParameter::Listener
{
public:
    HostSide (juce::AudioPluginInstance& instanceToPlay, const juce::PluginDescription& description)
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
                indexOfId[static_cast<Steinberg::Vst::ParamID> (hosted->getParameterID().getLargeIntValue())] =
                    parameter->getParameterIndex();
            view[parameter->getParameterIndex()] = parameter->getValue();
            parameter->addListener (this);
        }
    }

    ~HostSide() override
    {
        for (auto* parameter : instance.getParameters())
            parameter->removeListener (this);
        if (processor != nullptr)
            processor->release();
    }

    // The host's audio thread: one block with the buffer's MIDI.
    void process (juce::AudioBuffer<float>& block, juce::MidiBuffer& midi)
    {
        if (processor == nullptr)
        {
            instance.processBlock (block, midi);
            return;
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

    // What the host knows of the parameter's normalised value.
    float valueOf (const juce::AudioProcessorParameter& parameter)
    {
        const std::lock_guard<std::mutex> guard (lock);
        return view[parameter.getParameterIndex()];
    }

    juce::AudioPluginInstance& instance;

private:
    void parameterValueChanged (int index, float value) override
    {
        const std::lock_guard<std::mutex> guard (lock);
        view[index] = value;
    }

    void parameterGestureChanged (int, bool) override {}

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
        Steinberg::int32 PLUGIN_API getParameterCount() override
        {
            return static_cast<Steinberg::int32> (queues.size());
        }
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

    Steinberg::Vst::IAudioProcessor* processor = nullptr;
    std::map<Steinberg::Vst::ParamID, int> indexOfId;
    std::mutex lock;
    std::map<int, float> view;
};

// One "key: name|value" line per parameter of the plug-in: the normalised values the host
// knows.
void reportValues (HostSide& side, const juce::String& key)
{
    for (auto* parameter : side.instance.getParameters())
        if (!isWrapperParameter (side.instance, *parameter))
            say (key, parameter->getName (64) + "|" + juce::String (side.valueOf (*parameter), 6));
}

bool applySets (juce::AudioPluginInstance& instance, const Options& options)
{
    for (const auto& key : options.sets.getAllKeys())
    {
        auto* parameter = findParameter (instance, key);

        if (parameter == nullptr)
        {
            std::cerr << "no parameter " << key << std::endl;
            return false;
        }

        parameter->setValueNotifyingHost (options.sets[key].getFloatValue());
    }

    return true;
}

bool render (juce::AudioPluginInstance& instance, const Options& options)
{
    const int channels = juce::jmax (2, instance.getTotalNumOutputChannels());
    juce::AudioBuffer<float> block (channels, options.blockSize);
    juce::AudioBuffer<float> output (2, options.blockSize * options.blocks);
    double sumSquares = 0.0;
    float peak = 0.0f;
    bool finite = true;

    for (int b = 0; b < options.blocks; ++b)
    {
        juce::MidiBuffer midi;
        if (b == 0)
            midi.addEvent (juce::MidiMessage::noteOn (1, options.note, static_cast<juce::uint8> (options.velocity)), 0);
        if (b == options.blocks - 2)
            midi.addEvent (juce::MidiMessage::noteOff (1, options.note), 0);

        block.clear();
        instance.processBlock (block, midi);

        for (int c = 0; c < 2; ++c)
        {
            const float* samples = block.getReadPointer (juce::jmin (c, block.getNumChannels() - 1));
            output.copyFrom (c, b * options.blockSize, samples, options.blockSize);

            for (int i = 0; i < options.blockSize; ++i)
            {
                finite = finite && std::isfinite (samples[i]);
                sumSquares += static_cast<double> (samples[i]) * samples[i];
                peak = juce::jmax (peak, std::abs (samples[i]));
            }
        }

        // Lets the plug-in's message-thread work (parameter and event drains) run as in a host.
        juce::MessageManager::getInstance()->runDispatchLoopUntil (1);
    }

    const double rms = std::sqrt (sumSquares / (2.0 * output.getNumSamples()));
    say ("renderedSamples", juce::String (output.getNumSamples()));
    say ("rms", juce::String (rms, 9));
    say ("peak", juce::String (peak, 9));
    say ("finite", finite ? "1" : "0");

    const juce::File file (juce::File::getCurrentWorkingDirectory().getChildFile (options.renderFile));
    file.deleteFile();
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (
        wav.createWriterFor (new juce::FileOutputStream (file), options.rate, 2, 24, {}, 0));

    if (writer == nullptr || !writer->writeFromAudioSampleBuffer (output, 0, output.getNumSamples()))
    {
        std::cerr << "cannot write " << file.getFullPathName() << std::endl;
        return false;
    }

    say ("wav", file.getFullPathName());
    return finite;
}

// The two formats' host states as JUCE's hosting classes write and read them: VST3, a binary
// XML "VST3PluginState" whose "IComponent" child holds the component's state in base64; VST2,
// a "CcnK"/"FBCh" bank chunk whose header is 160 bytes of big-endian fields.
constexpr size_t vst2ChunkHeaderSize = 160;

juce::MemoryBlock rawStateOf (juce::AudioPluginInstance& instance, const juce::PluginDescription& description)
{
    juce::MemoryBlock state, raw;
    instance.getStateInformation (state);

    if (description.pluginFormatName == "VST3")
    {
        if (const auto xml =
                juce::AudioProcessor::getXmlFromBinary (state.getData(), static_cast<int> (state.getSize())))
            if (const auto* component = xml->getChildByName ("IComponent"))
                raw.fromBase64Encoding (component->getAllSubText());
    }
    else if (state.getSize() >= vst2ChunkHeaderSize)
    {
        const auto* bytes = static_cast<const char*> (state.getData());
        const auto chunkSize = static_cast<size_t> (juce::ByteOrder::bigEndianInt (bytes + vst2ChunkHeaderSize - 4));
        if (vst2ChunkHeaderSize + chunkSize <= state.getSize())
            raw.append (bytes + vst2ChunkHeaderSize, chunkSize);
    }

    return raw;
}

void setRawState (juce::AudioPluginInstance& instance, const juce::PluginDescription& description,
                  const juce::MemoryBlock& raw)
{
    juce::MemoryBlock state;

    if (description.pluginFormatName == "VST3")
    {
        juce::XmlElement xml ("VST3PluginState");
        xml.createNewChildElement ("IComponent")->addTextElement (raw.toBase64Encoding());
        juce::AudioProcessor::copyXmlToBinary (xml, state);
    }
    else
    {
        juce::MemoryOutputStream out (state, false);
        const auto writeInt = [&out] (juce::uint32 value) { out.writeIntBigEndian (static_cast<int> (value)); };
        writeInt (juce::ByteOrder::bigEndianInt ("CcnK"));
        writeInt (static_cast<juce::uint32> (vst2ChunkHeaderSize - 8 + raw.getSize()));
        writeInt (juce::ByteOrder::bigEndianInt ("FBCh"));
        writeInt (1); // version
        writeInt (static_cast<juce::uint32> (description.uniqueId));
        writeInt (1); // the plug-in's version: not looked at
        writeInt (1); // programs
        out.writeRepeatedByte (0, 128);
        writeInt (static_cast<juce::uint32> (raw.getSize()));
        out.write (raw.getData(), raw.getSize());
    }

    instance.setStateInformation (state.getData(), static_cast<int> (state.getSize()));
}

// Counts the value changes that the plug-in reports for its parameters, inside a gesture
// (begin ... end, as a host records an edit) and outside one; the parameters that the host
// sets itself are not watched.
struct GestureWatcher : juce::AudioProcessorParameter::Listener
{
    GestureWatcher (juce::AudioPluginInstance& instanceToWatch, const juce::StringArray& setByHost)
        : instance (instanceToWatch)
    {
        for (auto* parameter : instance.getParameters())
            if (!isWrapperParameter (instance, *parameter) && !setByHost.contains (parameter->getName (64)))
                parameter->addListener (this);
    }

    ~GestureWatcher() override
    {
        for (auto* parameter : instance.getParameters())
            parameter->removeListener (this);
    }

    void parameterValueChanged (int index, float) override
    {
        (inGesture.count (index) > 0 ? inside : outside).fetch_add (1);
    }

    void parameterGestureChanged (int index, bool starting) override
    {
        if (starting)
            inGesture.insert (index);
        else
            inGesture.erase (index);
    }

    juce::AudioPluginInstance& instance;
    std::set<int> inGesture;
    std::atomic<int> inside{ 0 }, outside{ 0 };
};

// What a host does between a state load and the next save: its message loop runs (the
// plug-in's timers, the hosting classes' parameter traffic) and the transport plays blocks.
void settle (HostSide& side, const Options& options)
{
    juce::AudioBuffer<float> block (juce::jmax (2, side.instance.getTotalNumOutputChannels()), options.blockSize);

    for (int b = 0; b < 8; ++b)
    {
        juce::MessageManager::getInstance()->runDispatchLoopUntil (30);
        juce::MidiBuffer midi;
        block.clear();
        side.process (block, midi);
    }

    juce::MessageManager::getInstance()->runDispatchLoopUntil (30);
}

//==============================================================================
// Runs the message loop for about ms milliseconds.
void pump (int ms)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (ms);
}

// The host's audio thread while an editor session plays notes: blocks of the session's size,
// a note-on every fourth block and its note-off two blocks later.
class AudioThread : public juce::Thread
{
public:
    AudioThread (juce::AudioPluginInstance& p, const Options& o)
        : juce::Thread ("audio")
        , instance (p)
        , options (o)
    {
    }

    ~AudioThread() override { stopThread (5000); }

    void run() override
    {
        juce::AudioBuffer<float> block (juce::jmax (2, instance.getTotalNumOutputChannels()), options.blockSize);

        for (int b = 0; !threadShouldExit(); ++b)
        {
            juce::MidiBuffer midi;
            const int note = 48 + (b / 4) % 24;
            if (b % 4 == 0)
                midi.addEvent (juce::MidiMessage::noteOn (1, note, static_cast<juce::uint8> (100)), 0);
            if (b % 4 == 2)
                midi.addEvent (juce::MidiMessage::noteOff (1, note), 0);

            block.clear();
            instance.processBlock (block, midi);
            notesPlayed.store (b / 4 + 1);
            wait (2);
        }
    }

    std::atomic<int> notesPlayed{ 0 };

private:
    juce::AudioPluginInstance& instance;
    const Options& options;
};

// The plug-in's own state inside what the host saves: JUCE's VST3 hosting wraps the
// component's bytes as base-64 text in XML of its own, and both wrappers may append data of
// their own after the plug-in's text.
std::unique_ptr<juce::XmlElement> pluginStateOf (juce::AudioPluginInstance& instance)
{
    juce::MemoryBlock state;
    instance.getStateInformation (state);

    if (auto wrapper = juce::AudioProcessor::getXmlFromBinary (state.getData(), static_cast<int> (state.getSize())))
        if (auto* component = wrapper->getChildByName ("IComponent"))
        {
            juce::MemoryBlock bytes;
            bytes.fromBase64Encoding (component->getAllSubText());
            state = bytes;
        }

    const auto* begin = static_cast<const char*> (state.getData());
    const auto* finish = begin + state.getSize();
    const std::string open ("<ZIVEK_VELTRO"), close ("</ZIVEK_VELTRO>");
    const auto* start = std::search (begin, finish, open.begin(), open.end());
    const auto* end = std::search (start, finish, close.begin(), close.end());

    if (start == finish || end == finish)
        return nullptr;

    return juce::parseXML (juce::String::fromUTF8 (start, static_cast<int> (end - start + close.size())));
}

// The plug-in's editor in a window of the host's, driven by a script.
class EditorSession
{
public:
    EditorSession (juce::AudioPluginInstance& p, const Options& o)
        : instance (p)
        , options (o)
    {
    }

    ~EditorSession()
    {
        audio.reset();
        close();
    }

    // Opens the editor in a window; settle: lets the window come up before going on.
    bool open (bool settle = true)
    {
        close();
        auto* editor = instance.createEditorIfNeeded();

        if (editor == nullptr)
        {
            std::cerr << "the plug-in gives no editor" << std::endl;
            return false;
        }

        window = std::make_unique<juce::DocumentWindow> ("VELTRO", juce::Colours::black, 0, true);
        window->setUsingNativeTitleBar (true);
        window->setContentNonOwned (editor, true);
        window->setTopLeftPosition (40, 40);
        window->setVisible (true);

        if (settle)
        {
            window->toFront (true);
            pump (300);
            // A hosted VST2 editor takes the plug-in's size only once its window is attached,
            // which a busy machine can delay by seconds: wait for it, then let the window
            // manager place the resized window before any pointer input is aimed at it.
            const auto hasItsSize = [editor] { return editor->getWidth() > 128 || editor->getHeight() > 128; };
            for (int i = 0; i < 200 && !hasItsSize(); ++i)
            {
                pump (100);
                takeTheEditorsOwnSize (*editor);
            }

            if (!hasItsSize())
            {
                std::cerr << "the editor did not take its size within 20 seconds (it is " << editor->getWidth() << " x "
                          << editor->getHeight() << ")" << std::endl;
                return false;
            }
            pump (300);
            takeTheEditorsOwnSize (*editor);
        }
        return true;
    }

    // A VST2 editor's window is sized by the host from the size the plug-in reports. JUCE's
    // hosting does that once, when the window attaches; on a busy machine the window manager's
    // reply to the window's first, smaller size can arrive after it and shrink the window
    // again (seen: the plug-in reporting 768 x 624 while its window stayed 128 x 128). Asking
    // again, as a host does when it lays out a plug-in window, puts it right.
    void takeTheEditorsOwnSize (juce::Component& editor)
    {
        if (instance.getPluginDescription().pluginFormatName != "VST" || editor.getPeer() == nullptr)
            return;

        struct Rectangle
        {
            juce::int16 top, left, bottom, right;
        }* size = nullptr;
        constexpr juce::int32 effEditGetRect = 13;
        juce::VSTPluginFormat::dispatcher (&instance, effEditGetRect, 0, 0, &size, 0.0f);
        if (size != nullptr && size->right > size->left && size->bottom > size->top)
            editor.setSize (size->right - size->left, size->bottom - size->top);
    }

    void close()
    {
        if (window == nullptr)
            return;

        auto* editor = instance.getActiveEditor();
        window->clearContentComponent();
        window.reset();
        delete editor;
    }

    bool run (const juce::StringArray& lines)
    {
        for (const auto& line : lines)
        {
            const auto words = juce::StringArray::fromTokens (line.trim(), " ", "");
            if (line.trim().isEmpty() || line.trim().startsWith ("#"))
                continue;

            if (!step (words))
            {
                std::cerr << "step failed: " << line << std::endl;
                return false;
            }
        }
        return true;
    }

private:
    juce::Point<int> editorOrigin() const
    {
        auto* editor = instance.getActiveEditor();
        return editor != nullptr ? editor->getScreenPosition() : juce::Point<int>();
    }

    // Runs a program to its end while the message loop keeps going.
    static bool runProgram (const juce::StringArray& arguments)
    {
        juce::ChildProcess process;
        if (!process.start (arguments, 0))
            return false;

        while (process.isRunning())
            pump (5);

        return process.getExitCode() == 0;
    }

    bool xdotool (const juce::StringArray& arguments)
    {
        juce::StringArray command ("xdotool");
        command.addArray (arguments);
        return runProgram (command);
    }

    bool moveTo (int x, int y)
    {
        const auto p = editorOrigin() + juce::Point<int> (x, y);
        return xdotool ({ "mousemove", "--sync", juce::String (p.x), juce::String (p.y) });
    }

    // A pointer move of one pixel and back. JUCE reads a plug-in window's X events when its
    // connection has news; events that another read already queued wait for the next one, so
    // a release could stay unread until the next click. The move is that news.
    bool nudge()
    {
        return xdotool ({ "mousemove_relative", "1", "0" }) && xdotool ({ "mousemove_relative", "--", "-1", "0" });
    }

    bool step (const juce::StringArray& w)
    {
        const auto& command = w[0];
        const auto n = [&w] (int i) { return w[i].getIntValue(); };

        if (command == "wait")
        {
            pump (n (1));
            return true;
        }

        if (command == "click")
        {
            // As a hand does it: the pointer arrives, the button goes down, then up, with time
            // between for the plug-in to take each event (a VST2 plug-in's window takes its
            // events when the host gives it idle time).
            if (!moveTo (n (1), n (2)))
                return false;
            pump (100);
            if (!xdotool ({ "mousedown", "1" }))
                return false;
            pump (150);
            const bool ok = xdotool ({ "mouseup", "1" }) && nudge();
            pump (300);
            return ok;
        }

        if (command == "drag")
        {
            if (!moveTo (n (1), n (2)))
                return false;
            pump (60);
            if (!xdotool ({ "mousedown", "1" }))
                return false;
            pump (60);

            for (int k = 1; k <= 8; ++k)
            {
                if (!moveTo (n (1) + (n (3) - n (1)) * k / 8, n (2) + (n (4) - n (2)) * k / 8))
                    return false;
                pump (20);
            }

            const bool ok = xdotool ({ "mouseup", "1" }) && nudge();
            pump (150);
            return ok;
        }

        if (command == "type" || command == "key")
        {
            // Keys go where the X server's input focus is, as a keyboard's do; pause between
            // keys so that a plug-in window that takes its events at the host's idle time
            // gets each one.
            if (w.size() < 2)
                return false;
            const bool ok = command == "type" ? xdotool ({ "type", "--delay", "40", w.joinIntoString (" ", 1) })
                                              : xdotool ({ "key", "--delay", "40", w[1] });
            pump (200);
            return ok;
        }

        if (command == "screenshot")
        {
            // The window manager may still be placing the window (on a busy machine it can
            // move it by its frame after the editor has shown): a screenshot counts only when
            // the editor stood at the same place before and after it, and its pixels are read
            // at that place.
            const auto file = juce::File::getCurrentWorkingDirectory().getChildFile (w[1]);
            for (int attempt = 0;; ++attempt)
            {
                pump (50);
                const auto before = editorOrigin();
                if (!runProgram ({ "import", "-window", "root", file.getFullPathName() }))
                    return false;
                pump (50);
                screenshotOrigin = editorOrigin();
                if (screenshotOrigin == before || attempt == 20)
                    break;
            }

            screenshot = juce::ImageFileFormat::loadFrom (file);
            say ("screenshot", file.getFullPathName());
            return screenshot.isValid();
        }

        if (command == "pixel")
        {
            const auto p = screenshotOrigin + juce::Point<int> (n (1), n (2));
            if (!screenshot.isValid())
                return false;
            say ("pixel", juce::String (n (1)) + "," + juce::String (n (2)) + "=" +
                              screenshot.getPixelAt (p.x, p.y).toDisplayString (false));
            return true;
        }

        if (command == "waitpixel")
        {
            // For what appears in its own time, such as a pop-up window on a busy machine.
            const auto file = juce::File::createTempFile (".png");
            const auto deadline = juce::Time::getMillisecondCounter() + static_cast<juce::uint32> (n (4));
            juce::String seen;
            for (;;)
            {
                const auto p = editorOrigin() + juce::Point<int> (n (1), n (2));
                const auto crop = "1x1+" + juce::String (p.x) + "+" + juce::String (p.y);
                if (!runProgram ({ "import", "-window", "root", "-crop", crop, file.getFullPathName() }))
                    break;
                const auto image = juce::ImageFileFormat::loadFrom (file);
                seen = image.isValid() ? image.getPixelAt (0, 0).toDisplayString (false) : juce::String ("none");
                if (seen.equalsIgnoreCase (w[3]) || juce::Time::getMillisecondCounter() > deadline)
                    break;
                pump (100);
            }
            file.deleteFile();
            say ("waitpixel", juce::String (n (1)) + "," + juce::String (n (2)) + "=" + seen);
            return seen.equalsIgnoreCase (w[3]);
        }

        if (command == "region")
        {
            // The number of distinct colours in the rectangle of the last screenshot.
            if (!screenshot.isValid())
                return false;
            const auto origin = screenshotOrigin;
            std::set<juce::uint32> colours;
            for (int y = n (2); y < n (2) + n (4); ++y)
                for (int x = n (1); x < n (1) + n (3); ++x)
                    colours.insert (screenshot.getPixelAt (origin.x + x, origin.y + y).getARGB());
            say ("region", w.joinIntoString (" ", 1) + "=" + juce::String (static_cast<int> (colours.size())));
            return true;
        }

        if (command == "params")
        {
            reportValues (instance, "param");
            return true;
        }

        if (command == "state")
        {
            const auto xml = pluginStateOf (instance);
            if (xml == nullptr)
                return false;

            juce::String biases;
            if (auto* list = xml->getChildByName ("RANDOM_BIASES"))
                for (auto* bias : list->getChildIterator())
                    biases << bias->getStringAttribute ("value") << ";";

            const auto* model = xml->getChildByName ("modelIndex");
            say ("state", "BleedOverride=" + xml->getStringAttribute ("BleedOverride") +
                              " SpikeOverride=" + xml->getStringAttribute ("SpikeOverride") +
                              " StressOverride=" + xml->getStringAttribute ("StressOverride") +
                              " modelIndex=" + (model != nullptr ? model->getStringAttribute ("value") : "") +
                              " biases=" + juce::String::toHexString (biases.hashCode64()));
            return true;
        }

        if (command == "notes")
        {
            if (w[1] == "on" && audio == nullptr)
            {
                audio = std::make_unique<AudioThread> (instance, options);
                audio->startThread();
            }
            else if (w[1] == "off" && audio != nullptr)
            {
                say ("notesPlayed", juce::String (audio->notesPlayed.load()));
                audio.reset();
            }
            return true;
        }

        if (command == "cycle")
        {
            // Closes and opens the editor again, n times.
            for (int k = 0; k < n (1); ++k)
            {
                close();
                pump (5);
                if (!open (false))
                    return false;
                pump (10);
            }
            say ("cycles", juce::String (n (1)));
            return true;
        }

        if (command == "close")
        {
            close();
            pump (50);
            return true;
        }

        if (command == "open")
            return open();

        std::cerr << "unknown step " << command << std::endl;
        return false;
    }

    juce::AudioPluginInstance& instance;
    const Options& options;
    std::unique_ptr<juce::DocumentWindow> window;
    std::unique_ptr<AudioThread> audio;
    juce::Image screenshot;
    juce::Point<int> screenshotOrigin;
};

bool runEditor (juce::AudioPluginInstance& instance, const Options& options)
{
    editorOpened.store (true);
    const juce::File scriptFile (juce::File::getCurrentWorkingDirectory().getChildFile (options.editorScript));
    juce::StringArray lines;
    scriptFile.readLines (lines);

    EditorSession session (instance, options);
    if (!session.open())
        return false;

    const auto* editor = instance.getActiveEditor();
    const auto origin = editor->getScreenPosition();
    say ("editor", juce::String (origin.x) + " " + juce::String (origin.y) + " " + juce::String (editor->getWidth()) +
                       " " + juce::String (editor->getHeight()));
    return session.run (lines);
}

int run (const Options& options)
{
    juce::AudioPluginFormatManager formats;
    formats.addDefaultFormats();

    juce::PluginDescription description;
    auto instance = load (formats, options, description);

    if (instance == nullptr)
        return 1;

    prepare (*instance, options);
    auto side = std::make_unique<HostSide> (*instance, description);
    say ("loaded", description.pluginFormatName);

    if (options.info)
        reportInfo (*instance, description);

    std::unique_ptr<GestureWatcher> watcher;
    if (options.settleFirst)
        watcher = std::make_unique<GestureWatcher> (*instance, options.sets.getAllKeys());

    if (options.startStateFile.isNotEmpty())
    {
        juce::MemoryBlock state;
        if (!juce::File::getCurrentWorkingDirectory().getChildFile (options.startStateFile).loadFileAsData (state))
        {
            std::cerr << "cannot read " << options.startStateFile << std::endl;
            return 1;
        }
        instance->setStateInformation (state.getData(), static_cast<int> (state.getSize()));
    }

    if (!applySets (*instance, options))
        return 1;

    // A host's message loop runs between a parameter change and anything it reads back: the
    // VST3 hosting classes hand the sets to the plug-in's controller from a timer, and the
    // plug-in answers with follow-up parameter changes from its own timers.
    if (!options.sets.getAllKeys().isEmpty())
        juce::MessageManager::getInstance()->runDispatchLoopUntil (250);

    if (options.notesBeforeSettle > 0)
    {
        reportValues (*side, "beforeNotesParameter");
        juce::AudioBuffer<float> block (juce::jmax (2, instance->getTotalNumOutputChannels()), options.blockSize);
        for (int b = 0; b < options.notesBeforeSettle; ++b)
        {
            juce::MidiBuffer midi;
            midi.addEvent (juce::MidiMessage::noteOn (1, 48 + b % 24, static_cast<juce::uint8> (100)), 0);
            midi.addEvent (juce::MidiMessage::noteOff (1, 48 + b % 24), options.blockSize / 2);
            block.clear();
            side->process (block, midi);
            juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
        }
    }

    if (watcher != nullptr)
    {
        settle (*side, options);
        reportValues (*side, "settledParameter");
        say ("editsInsideGestures", juce::String (watcher->inside.load()));
        say ("editsOutsideGestures", juce::String (watcher->outside.load()));
        watcher.reset();
    }

    if (options.renderFile.isNotEmpty() && !render (*instance, options))
        return 1;

    if (options.editorScript.isNotEmpty() && !runEditor (*instance, options))
        return 1;

    if (options.saveStateFile.isNotEmpty())
    {
        juce::MemoryBlock state;
        instance->getStateInformation (state);
        const juce::File file (juce::File::getCurrentWorkingDirectory().getChildFile (options.saveStateFile));

        if (!file.replaceWithData (state.getData(), state.getSize()))
            return 1;

        say ("savedStateBytes", juce::String (static_cast<juce::int64> (state.getSize())));
        reportValues (*side, "savedParameter");
    }

    if (options.loadStateFile.isNotEmpty())
    {
        juce::MemoryBlock saved;
        const juce::File file (juce::File::getCurrentWorkingDirectory().getChildFile (options.loadStateFile));

        if (!file.loadFileAsData (saved))
            return 1;

        side.reset();
        instance.reset();
        instance = load (formats, options, description);

        if (instance == nullptr)
            return 1;

        prepare (*instance, options);
        side = std::make_unique<HostSide> (*instance, description);

        juce::MemoryBlock preload;
        if (options.preloadStateFile.isNotEmpty() &&
            !juce::File::getCurrentWorkingDirectory().getChildFile (options.preloadStateFile).loadFileAsData (preload))
            return 1;

        // As in a host that plays while the user opens a project: blocks with a note-on each,
        // as fast as they come, on a thread of their own.
        std::atomic<bool> playing{ options.playWhileLoading };
        std::thread audio (
            [&]
            {
                juce::AudioBuffer<float> block (juce::jmax (2, instance->getTotalNumOutputChannels()), 64);
                for (int note = 0; playing.load(); note = (note + 1) % 24)
                {
                    juce::MidiBuffer midi;
                    midi.addEvent (juce::MidiMessage::noteOn (1, 48 + note, static_cast<juce::uint8> (100)), 0);
                    midi.addEvent (juce::MidiMessage::noteOff (1, 48 + note), 32);
                    block.clear();
                    side->process (block, midi);
                }
            });

        if (!preload.isEmpty())
            instance->setStateInformation (preload.getData(), static_cast<int> (preload.getSize()));

        juce::MemoryBlock before;
        instance->getStateInformation (before);
        instance->setStateInformation (saved.getData(), static_cast<int> (saved.getSize()));
        playing = false;
        audio.join();
        settle (*side, options);
        juce::MemoryBlock again;
        instance->getStateInformation (again);
        say ("loadedStateBytes", juce::String (static_cast<juce::int64> (saved.getSize())));
        say ("stateRoundTrip", again == saved ? "identical" : "different");
        say ("stateBeforeLoadKept", again == before ? "1" : "0");
        reportValues (*side, "loadedParameter");

        if (options.restoredStateFile.isNotEmpty())
        {
            const juce::File restored (
                juce::File::getCurrentWorkingDirectory().getChildFile (options.restoredStateFile));

            if (!restored.replaceWithData (again.getData(), again.getSize()))
                return 1;
        }
    }

    if (options.loadRawStateFile.isNotEmpty())
    {
        juce::MemoryBlock raw;
        const juce::File file (juce::File::getCurrentWorkingDirectory().getChildFile (options.loadRawStateFile));

        if (!file.loadFileAsData (raw))
            return 1;

        juce::MemoryBlock before;
        instance->getStateInformation (before);
        setRawState (*instance, description, raw);
        juce::MemoryBlock after;
        instance->getStateInformation (after);
        say ("loadedRawStateBytes", juce::String (static_cast<juce::int64> (raw.getSize())));
        say ("stateBeforeLoadKept", after == before ? "1" : "0");
        say ("rawStateRoundTrip", rawStateOf (*instance, description) == raw ? "identical" : "different");
        reportValues (*side, "loadedParameter");
    }

    if (options.saveRawStateFile.isNotEmpty())
    {
        const auto raw = rawStateOf (*instance, description);
        const juce::File file (juce::File::getCurrentWorkingDirectory().getChildFile (options.saveRawStateFile));

        if (raw.isEmpty() || !file.replaceWithData (raw.getData(), raw.getSize()))
            return 1;

        say ("savedRawStateBytes", juce::String (static_cast<juce::int64> (raw.getSize())));
    }

    side.reset();
    instance->releaseResources();
    instance.reset();
    return 0;
}
} // namespace

int main (int argc, char** argv)
{
    Options options;

    switch (parse (argc, argv, options))
    {
        case Parsed::help:
            std::cout << usage;
            return 0;
        case Parsed::error:
            std::cerr << usage;
            return 2;
        case Parsed::run:
            break;
    }

    juce::ScopedJuceInitialiser_GUI juce;
    return run (options);
}
