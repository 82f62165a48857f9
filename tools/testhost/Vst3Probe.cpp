/*
 * Drives a VST3 plug-in through its raw interfaces and reports how it answers odd controller
 * numbers, damaged states and parameter values out of range. One object loads the module, brings
 * component and controller up to processing, and takes them down in its destructor. The run then
 * renders blocks, feeds it states and sends it values, all on that same instance, so each step
 * starts from what the one before left. A flag for finite samples gathers over every block
 * rendered, and the last step loads the state saved earlier to see whether sound still comes.
 */
#include "Vst3Probe.h"
#include "State.h"
#include "Vst3CallObjects.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <pluginterfaces/base/ipluginbase.h>
#include <pluginterfaces/vst/ivstaudioprocessor.h>
#include <pluginterfaces/vst/ivstcomponent.h>
#include <pluginterfaces/vst/ivsteditcontroller.h>
#include <pluginterfaces/vst/ivstevents.h>
#include <pluginterfaces/vst/ivstmessage.h>
#include <pluginterfaces/vst/ivstmidicontrollers.h>
#include <pluginterfaces/vst/ivstparameterchanges.h>
#include <public.sdk/source/common/memorystream.h>

#include <array>
#include <cmath>
#include <cstring>
#include <iostream>
#include <limits>
#include <memory>
#include <vector>

namespace TestHost
{
namespace
{
namespace Vst = Steinberg::Vst;

// The SDK's memory stream, telling its size through ISizeableStream when tellsSize is set. On
// the stack only: its reference count is never what ends it. (The SDK's interfaces have no
// virtual destructor: an object is ended through release, never deleted through one.)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
struct SizeableStream
    : Steinberg::MemoryStream
    , Steinberg::ISizeableStream
{
    Steinberg::tresult PLUGIN_API queryInterface (const Steinberg::TUID iid, void** object) override
    {
        // With tellsSize off the query falls through to the base stream, so the plug-in sees a
        // stream without a size and has to take its other reading path.
        if (tellsSize && Steinberg::FUnknownPrivate::iidEqual (iid, Steinberg::ISizeableStream::iid))
        {
            // A successful query hands out a reference, which the receiver releases. The cast
            // matters too: the second base lies at another address than the object's start, and a
            // void pointer would not correct that later.
            addRef();
            *object = static_cast<Steinberg::ISizeableStream*> (this);
            return Steinberg::kResultOk;
        }
        return Steinberg::MemoryStream::queryInterface (iid, object);
    }
    // Both bases declare the counting methods. These overrides send calls through either interface
    // to the one counter in the memory stream.
    Steinberg::uint32 PLUGIN_API addRef() override { return Steinberg::MemoryStream::addRef(); }
    Steinberg::uint32 PLUGIN_API release() override { return Steinberg::MemoryStream::release(); }

    Steinberg::tresult PLUGIN_API getStreamSize (Steinberg::int64& bytes) override
    {
        bytes = getSize();
        return Steinberg::kResultOk;
    }
    Steinberg::tresult PLUGIN_API setStreamSize (Steinberg::int64 bytes) override
    {
        setSize (bytes);
        return Steinberg::kResultOk;
    }

    bool tellsSize = false;
};
#pragma GCC diagnostic pop
using Steinberg::kResultOk;
using Steinberg::kResultTrue;

// Asks an object for another of its interfaces; null when there is no object or it refuses. A
// pointer found carries a reference that the caller must release, as the destructor of Probe does.
template <typename Interface>
Interface* queried (Steinberg::FUnknown* object)
{
    void* found = nullptr;
    if (object == nullptr || object->queryInterface (Interface::iid, &found) != kResultOk)
        return nullptr;
    return static_cast<Interface*> (found);
}

// One component and its controller, made from the bundle's factory and connected.
struct Probe
{
    // Undoes open in roughly the reverse order. Each pointer is tested because open can return
    // early at many points, leaving the later ones null.
    ~Probe()
    {
        if (audio != nullptr)
        {
            // Processing stops before the component is made inactive, the mirror of the order in
            // which open started them.
            audio->setProcessing (false);
            audio->release();
        }
        if (component != nullptr)
            component->setActive (false);
        // The two sides let go of each other while both are still initialised; terminate comes
        // only after this.
        if (componentPoint != nullptr && controllerPoint != nullptr)
        {
            componentPoint->disconnect (controllerPoint);
            controllerPoint->disconnect (componentPoint);
        }
        for (auto* point : { componentPoint, controllerPoint })
            if (point != nullptr)
                point->release();
        if (mapping != nullptr)
            mapping->release();
        if (controller != nullptr)
        {
            controller->terminate();
            controller->release();
        }
        if (component != nullptr)
        {
            component->terminate();
            component->release();
        }
        if (factory != nullptr)
            factory->release();
        // The module's exit function runs only if its entry function succeeded, and after the
        // factory and all objects made from it have been released.
        if (entered)
            if (auto exit = reinterpret_cast<bool (*)()> (library.getFunction (moduleExit)))
                exit();
        // The library stays loaded until the process ends, as hosts keep a module: unloaded
        // here, what JUCE's module leaves behind until exit points into unmapped code.
    }

    // Takes the plug-in from a bundle path to a running processor. False at the first step that
    // fails; what was made until then stays in the members for the destructor to release.
    bool open (const juce::String& bundle)
    {
        // The bundle's library for this system, and the module's entry for it.
#if JUCE_WINDOWS
        const char *folders = "*-win", *files = "*.vst3";
#else
        const char *folders = "*-linux", *files = "*.so";
#endif
        // When several folders or files match, the last one found is used.
        juce::File binary;
        for (const auto& folder :
             juce::File (bundle).getChildFile ("Contents").findChildFiles (juce::File::findDirectories, false, folders))
            for (const auto& file : folder.findChildFiles (juce::File::findFiles, false, files))
                binary = file;

        if (!library.open (binary.getFullPathName()))
            return false;
#if JUCE_WINDOWS
        auto entry = reinterpret_cast<bool (*)()> (library.getFunction ("InitDll"));
        entered = entry != nullptr && entry();
#else
        auto entry = reinterpret_cast<bool (*) (void*)> (library.getFunction ("ModuleEntry"));
        entered = entry != nullptr && entry (library.getNativeHandle());
#endif
        auto getFactory =
            reinterpret_cast<Steinberg::IPluginFactory* (*) ()> (library.getFunction ("GetPluginFactory"));
        if (!entered || getFactory == nullptr || (factory = getFactory()) == nullptr)
            return false;

        for (Steinberg::int32 i = 0; i < factory->countClasses(); ++i)
        {
            // A factory can list other classes too, such as controllers; the category picks out
            // the audio component.
            Steinberg::PClassInfo info{};
            if (factory->getClassInfo (i, &info) == kResultOk && std::strcmp (info.category, kVstAudioEffectClass) == 0)
                factory->createInstance (info.cid, Vst::IComponent::iid, reinterpret_cast<void**> (&component));
        }
        if (component == nullptr || component->initialize (nullptr) != kResultOk)
            return false;

        // The controller is a class of its own here: the component only names its id, and the
        // factory makes the instance.
        Steinberg::TUID controllerId{};
        if (component->getControllerClassId (controllerId) != kResultOk ||
            factory->createInstance (controllerId, Vst::IEditController::iid, reinterpret_cast<void**> (&controller)) !=
                kResultOk ||
            controller == nullptr || controller->initialize (nullptr) != kResultOk)
            return false;

        // Both sides must offer a connection point. Each is told of the other, since a connection
        // carries messages one way only.
        componentPoint = queried<Vst::IConnectionPoint> (component);
        controllerPoint = queried<Vst::IConnectionPoint> (controller);
        if (componentPoint == nullptr || controllerPoint == nullptr)
            return false;
        componentPoint->connect (controllerPoint);
        controllerPoint->connect (componentPoint);

        // The MIDI mapping may be missing, and the run then reports 0 for its questions. The audio
        // processor may not.
        mapping = queried<Vst::IMidiMapping> (controller);
        audio = queried<Vst::IAudioProcessor> (component);
        if (audio == nullptr)
            return false;

        // The 64 is the largest block announced, and block() renders exactly that many samples.
        // The setup has to come before activation, and activation before processing; the chain
        // below stops at the first refusal.
        Vst::ProcessSetup setup{ Vst::kRealtime, Vst::kSample32, 64, 48000.0 };
        return audio->setupProcessing (setup) == kResultOk && component->setActive (true) == kResultOk &&
               audio->setProcessing (true) == kResultOk;
    }

    // One block of 64 samples into buffers that hold sentinel, with a note-on when asked and the
    // given input changes; the peak of what the block holds, and whether all of it is finite.
    float block (bool noteOn, float sentinel, std::vector<std::pair<Vst::ParamID, double>> inputs = {},
                 int* sentinelsLeft = nullptr)
    {
        // Fresh buffers for each call, so a sentinel found afterwards was left by this block and
        // not by an earlier one.
        std::vector<float> left (64, sentinel), right (64, sentinel);
        float* channels[] = { left.data(), right.data() };
        Vst::AudioBusBuffers outputs{};
        outputs.numChannels = 2;
        outputs.channelBuffers32 = channels;

        Events events;
        if (noteOn)
        {
            Vst::Event event{};
            event.type = Vst::Event::kNoteOnEvent;
            // Channel 0, key 60, no detuning, velocity 0.8, no length given and no note id (-1).
            // No block ever sends a note-off, so a note started here is not ended by the host.
            event.noteOn = { 0, 60, 0.0f, 0.8f, 0, -1 };
            events.list.push_back (event);
        }
        ParameterChanges changes;
        for (const auto& [id, value] : inputs)
        {
            // The variable first receives the queue's index and then the point's; neither is used.
            // Each value takes effect at sample 0 of the block.
            Steinberg::int32 at = 0;
            changes.addParameterData (id, at)->addPoint (0, value, at);
        }

        // The constructor clears every field, so what is not set below, such as audio inputs,
        // output changes and the process context, is absent for the plug-in.
        Vst::ProcessData data;
        data.processMode = Vst::kRealtime;
        data.symbolicSampleSize = Vst::kSample32;
        data.numSamples = 64;
        data.numOutputs = 1;
        data.outputs = &outputs;
        data.inputEvents = &events;
        data.inputParameterChanges = &changes;
        audio->process (data);

        float peak = 0.0f;
        for (const auto* samples : { &left, &right })
            for (const float s : *samples)
            {
                // Once false it stays false: one NaN or infinity marks the whole run. It is needed
                // beside the peak, because std::max keeps the old peak when the new sample is NaN.
                finite = finite && std::isfinite (s);
                // Exact comparison works because the sentinel is copied, never computed. Samples
                // counted here stay out of the peak, which 1234.5 would otherwise dominate.
                // Without a counter the sentinel does enter the peak, so those callers pass 0.
                if (sentinelsLeft != nullptr && s == sentinel)
                    ++*sentinelsLeft;
                else
                    peak = std::max (peak, std::abs (s));
            }
        return peak;
    }

    juce::MemoryBlock getState()
    {
        Steinberg::MemoryStream stream;
        juce::MemoryBlock result;
        // A component that refuses to give its state yields an empty block, which splitState
        // rejects as too short.
        if (component->getState (&stream) == kResultOk)
            result.append (stream.getData(), static_cast<size_t> (stream.getSize()));
        return result;
    }

    // sizeable: a stream that tells its size, as hosts hand it (the wrapper reads such a stream
    // in one piece); otherwise one that only reads, which it reads in chunks.
    bool setState (const juce::MemoryBlock& bytes, bool sizeable = false)
    {
        SizeableStream stream;
        stream.tellsSize = sizeable;
        Steinberg::int32 written = 0;
        stream.write (const_cast<void*> (bytes.getData()), static_cast<Steinberg::int32> (bytes.getSize()), &written);
        // Writing leaves the position at the end; without going back, the component would find
        // nothing to read.
        stream.seek (0, Steinberg::IBStream::kIBSeekSet, nullptr);
        const bool taken = component->setState (&stream) == kResultTrue;
        // The component has moved the position, so the stream is rewound for the controller to see
        // the same bytes. The controller gets them even when the component refused, and its own
        // answer is not part of the result.
        stream.seek (0, Steinberg::IBStream::kIBSeekSet, nullptr);
        controller->setComponentState (&stream);
        return taken;
    }

    // Never closed (see the destructor): reachable from here until the process ends.
    static inline juce::DynamicLibrary& library = *new juce::DynamicLibrary();
    bool entered = false;
#if JUCE_WINDOWS
    static constexpr const char* moduleExit = "ExitDll";
#else
    static constexpr const char* moduleExit = "ModuleExit";
#endif
    Steinberg::IPluginFactory* factory = nullptr;
    Vst::IComponent* component = nullptr;
    Vst::IEditController* controller = nullptr;
    Vst::IConnectionPoint* componentPoint = nullptr;
    Vst::IConnectionPoint* controllerPoint = nullptr;
    Vst::IMidiMapping* mapping = nullptr;
    Vst::IAudioProcessor* audio = nullptr;
    bool finite = true;
};

// The wrapper's state: the plug-in's bytes, then 8 zero bytes, the private-data block, its
// size as 8 little-endian bytes and "JUCEPrivateData".
const juce::String privateMagic = "JUCEPrivateData";

// Shifting out one byte at a time gives the same order on any machine: 300 becomes 44, 1 and six
// zeros.
juce::MemoryBlock littleEndian64 (juce::uint64 value)
{
    juce::MemoryBlock bytes;
    for (int i = 0; i < 8; ++i)
        bytes.append (std::array<char, 1>{ static_cast<char> ((value >> (8 * i)) & 0xff) }.data(), 1);
    return bytes;
}

// Builds a private-data block in the binary form that ValueTree::readFromData reads back, with
// whatever properties the caller wants in it.
juce::MemoryBlock privateBlock (std::initializer_list<std::pair<const char*, juce::var>> properties)
{
    juce::ValueTree tree (privateMagic);
    for (const auto& [name, value] : properties)
        tree.setProperty (name, value, nullptr);
    juce::MemoryOutputStream out;
    tree.writeToStream (out);
    return out.getMemoryBlock();
}

// The plug-in's own bytes and the bypass flag of a state the wrapper wrote.
bool splitState (const juce::MemoryBlock& state, juce::MemoryBlock& own, bool& bypass)
{
    // Read from the end backwards. The marker has 15 characters, so the fixed parts take 8 + 8 +
    // 15 = 31 bytes, and anything shorter is refused before an offset is computed. On false, own
    // and bypass keep the caller's values.
    const auto size = state.getSize();
    const auto magicSize = static_cast<size_t> (privateMagic.length());
    if (size < magicSize + 16 || std::memcmp (static_cast<const char*> (state.getData()) + size - magicSize,
                                              privateMagic.toRawUTF8(), magicSize) != 0)
        return false;
    juce::uint64 blockSize = 0;
    // Copied out byte by byte, as the size may lie at an address not aligned for a 64-bit read.
    std::memcpy (&blockSize, static_cast<const char*> (state.getData()) + size - magicSize - 8, 8);
    // Keeps the unsigned subtractions below from wrapping. The privateSizeOneShort state shows the
    // edge: with a block of N bytes it is N + 30 long, the limit is N - 1, and N is refused.
    if (blockSize > size - magicSize - 16)
        return false;
    // With 200 bytes and a block of 40, the block starts at 200 - 15 - 8 - 40 = 137, and the
    // plug-in's own part is the first 129 bytes, in front of the 8 zeros.
    const auto blockStart = size - magicSize - 8 - blockSize;
    own = juce::MemoryBlock (state.getData(), blockStart - 8);
    const auto tree =
        juce::ValueTree::readFromData (static_cast<const char*> (state.getData()) + blockStart, blockSize);
    // A block without the property, or one that gives no valid tree, counts as bypass off.
    bypass = static_cast<bool> (tree.getProperty ("Bypass", false));
    return true;
}

juce::MemoryBlock joined (std::initializer_list<juce::MemoryBlock> parts)
{
    juce::MemoryBlock result;
    for (const auto& part : parts)
        result.append (part.getData(), part.getSize());
    return result;
}
} // namespace

// The exit code tells only whether the probe could do its work: 1 when the plug-in does not open
// or its state has no private data, otherwise 0 whatever the answers were. The findings are in the
// reported lines.
int runVst3Probe (const Options& options)
{
    Probe probe;
    if (!probe.open (options.pluginPath))
    {
        std::cerr << "cannot open a component and controller of " << options.pluginPath << std::endl;
        return 1;
    }

    // The MIDI controller table: the one event bus, 16 channels, the controller numbers.
    const int edges[][3] = {
        { 0, 0, 0 },     { 0, 15, Vst::kCountCtrlNumber - 1 }, { 1, 0, 0 },  { -1, 0, 0 },   { 0, 16, 0 }, { 0, -1, 0 },
        { 0, 10000, 0 }, { 0, 0, Vst::kCountCtrlNumber },      { 0, 0, -1 }, { 0, 0, 32767 }
    };
    for (const auto& edge : edges)
    {
        Vst::ParamID id = 0;
        // Every channel and controller number in the table fits 16 bits, 32767 being the largest
        // possible, so the casts hand them over unchanged. A plug-in without the mapping interface
        // is reported as answering no.
        const bool answer = probe.mapping != nullptr && probe.mapping->getMidiControllerAssignment (
                                                            edge[0], static_cast<Steinberg::int16> (edge[1]),
                                                            static_cast<Vst::CtrlNumber> (edge[2]), id) == kResultTrue;
        say ("midiMapping", juce::String (edge[0]) + "," + juce::String (edge[1]) + "," + juce::String (edge[2]) + "=" +
                                (answer ? "1" : "0"));
    }

    // The output bus as getBusInfo announces it (active by default), never activated.
    int sentinelsLeft = 0;
    float peak = 0.0f;
    // One note in the first block, then 39 blocks without events. The count can reach 40 x 2 x 64
    // = 5120, which would mean that nothing was written at all.
    for (int b = 0; b < 40; ++b)
        peak = std::max (peak, probe.block (b == 0, 1234.5f, {}, &sentinelsLeft));
    say ("sentinelsLeft", juce::String (sentinelsLeft));
    say ("renderedPeak", juce::String (peak, 6));

    // setState: what the plug-in took is reported as taken, and what it refused as refused.
    const auto valid = probe.getState();
    juce::MemoryBlock own;
    bool bypass = true;
    // The plug-in's own bytes are needed below to build a state that differs from a real one only
    // in its private block.
    if (!splitState (valid, own, bypass))
    {
        std::cerr << "the component's state has no private data" << std::endl;
        return 1;
    }
    juce::MemoryBlock junk;
    // A fixed pattern (11, 48, 85 and so on, wrapping at 256) rather than random bytes, so every
    // run offers the same junk.
    for (int i = 0; i < 64; ++i)
        junk.append (std::array<char, 1>{ static_cast<char> (i * 37 + 11) }.data(), 1);
    const auto bypassOn = privateBlock ({ { "Bypass", true } });
    const auto magic = juce::MemoryBlock (privateMagic.toRawUTF8(), privateMagic.getNumBytesAsUTF8());
    const std::pair<const char*, juce::MemoryBlock> states[] = {
        { "junk", junk },
        { "half", juce::MemoryBlock (valid.getData(), valid.getSize() / 2) },
        // The private-data size one byte more than the bytes in front of it allow: without the
        // wrapper's guard, the bypass-on block is read from 7 bytes in, and the size wraps.
        { "privateSizeOneShort",
          joined ({ juce::MemoryBlock (junk.getData(), 7), bypassOn, littleEndian64 (bypassOn.getSize()), magic }) },
        // A private block that is not one of the two the wrapper writes, with bypass on in it.
        { "foreignPrivateBlock",
          [&]
          {
              // The layout around this block is the regular one, with a correct size and marker,
              // so only the extra property sets it apart.
              const auto foreign = privateBlock ({ { "Bypass", true }, { "Extra", 1 } });
              return joined ({ own, littleEndian64 (0), foreign, littleEndian64 (foreign.getSize()), magic });
          }() },
        { "valid", valid },
    };
    // The order counts: each state meets what the one before left behind, and the valid one comes
    // last so that the parameter tests start after it.
    for (const auto& [name, bytes] : states)
    {
        const auto before = probe.getState();
        const bool taken = probe.setState (bytes);
        const auto after = probe.getState();
        juce::MemoryBlock ownAfter;
        // Starts as true so that a 0 is reported only when the state could be split and its bypass
        // was off.
        bool bypassAfter = true;
        splitState (after, ownAfter, bypassAfter);
        say ("setState", juce::String (name) + "=" + (taken ? "1" : "0"));
        // Compares whole states byte for byte. A 1 means nothing changed, which also happens when
        // a state is taken that equals the current one.
        say ("stateKept", juce::String (name) + "=" + (after == before ? "1" : "0"));
        say ("bypass", juce::String (name) + "=" + (bypassAfter ? "1" : "0"));

        // The same state in a stream that tells its size, the one hosts use.
        const bool takenSizeable = probe.setState (bytes, true);
        const auto afterSizeable = probe.getState();
        say ("setStateSizeable", juce::String (name) + "=" + (takenSizeable ? "1" : "0"));
        // Compared with the state after the first attempt, not the one before it: a 1 means both
        // kinds of stream led to the same result.
        say ("stateKeptSizeable", juce::String (name) + "=" + (afterSizeable == after ? "1" : "0"));
    }

    // Host values that do not fit, through the controller and as input changes.
    const double inf = std::numeric_limits<double>::infinity();
    const double given[] = { std::numeric_limits<double>::quiet_NaN(), inf, -inf, -1.0, 2.0, 1e30, -1e30 };
    for (Steinberg::int32 i = 0; i < probe.controller->getParameterCount(); ++i)
    {
        Vst::ParameterInfo info{};
        probe.controller->getParameterInfo (i, info);
        juce::String title;
        // The title is a fixed array of 16-bit characters; it ends at the first zero, or at the
        // array's end when there is none.
        for (const auto c : info.title)
        {
            if (c == 0)
                break;
            title += juce::String::charToString (static_cast<juce::juce_wchar> (c));
        }
        // Leaves out the MIDI controller parameters, the bypass and whatever cannot be automated.
        if (title.startsWith ("MIDI CC") || (info.flags & Vst::ParameterInfo::kIsBypass) != 0 ||
            (info.flags & Vst::ParameterInfo::kCanAutomate) == 0)
            continue;

        for (const double v : given)
        {
            probe.controller->setParamNormalized (info.id, v);
            // Read before the block is rendered, to keep the controller's own handling of the
            // value apart from what the process call does with it. The line reported below holds
            // both readings.
            const auto viaController = probe.controller->getParamNormalized (info.id);
            // The peak is ignored here; the block still feeds the finite flag.
            probe.block (true, 0.0f, { { info.id, v } });
            say ("value", title + "|" + juce::String (v) + "|" + juce::String (viaController, 6) + "|" +
                              juce::String (probe.controller->getParamNormalized (info.id), 6));
        }
    }
    // Notes start in blocks 0, 4, 8, 12 and 16, so a value that did harm inside the plug-in has a
    // chance to show as a sample that is not finite.
    for (int b = 0; b < 20; ++b)
        probe.block (b % 4 == 0, 0.0f);

    juce::MemoryBlock ownNow;
    splitState (probe.getState(), ownNow, bypass);
    if (const auto xml = strictXml (ownNow.getData(), ownNow.getSize()))
        for (auto* param : xml->getChildWithTagNameIterator ("PARAM"))
            say ("stateParam", param->getStringAttribute ("id") + "=" + param->getStringAttribute ("value"));
    // Reported here and again at the end. As the flag is never reset, 1 here and 0 there places
    // the first bad sample after the good state was loaded.
    say ("probeFinite", probe.finite ? "1" : "0");

    probe.setState (valid);
    float soundAfter = 0.0f;
    // The buffers start at 0, so a peak above 0 can come only from samples the plug-in wrote.
    for (int b = 0; b < 40; ++b)
        soundAfter = std::max (soundAfter, probe.block (b == 0, 0.0f));
    say ("soundAfterGoodState", juce::String (soundAfter, 6));
    say ("probeFinite", probe.finite ? "1" : "0");
    return 0;
}
} // namespace TestHost
