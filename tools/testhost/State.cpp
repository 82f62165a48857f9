#include "State.h"

#include "Rendering.h"

#include "processor/StrictXml.h"

#include <algorithm>
#include <atomic>
#include <ctime>
#include <functional>
#include <iostream>
#include <string>
#include <thread>

#if JUCE_LINUX
    #include <sys/resource.h>
#endif

#if JUCE_WINDOWS
    #include <windows.h>
#endif

namespace TestHost
{
// The two formats' host states as JUCE's hosting classes write and read them: VST3, a binary
// XML "VST3PluginState" whose "IComponent" child holds the component's state in base64; VST2,
// a "CcnK"/"FBCh" bank chunk whose header is 160 bytes of big-endian fields.
constexpr size_t vst2ChunkHeaderSize = 160;

// What the host reads of XML, its own states and the plug-in's, goes through the strict reader,
// so that no bytes from a file reach JUCE's XmlDocument. The bounds are far beyond any state
// the plug-in writes (the host is a tool for tests) and still keep a hostile file small.
std::unique_ptr<juce::XmlElement> strictXml (const void* data, size_t size, juce::String* why)
{
    static const StrictXml::Bounds bounds{ size_t{ 256 } << 20, 256, 1 << 20, 1 << 16 };
    auto read = StrictXml::read (data, size, bounds);
    if (why != nullptr)
        *why = read.error;
    return std::move (read.root);
}

namespace
{
// JUCE's binary XML (AudioProcessor::copyXmlToBinary): a little-endian magic number and text
// length, then the text.
std::unique_ptr<juce::XmlElement> xmlFromBinary (const juce::MemoryBlock& bytes, juce::String* why = nullptr)
{
    constexpr juce::uint32 magicXmlNumber = 0x21324356;
    const auto* data = static_cast<const char*> (bytes.getData());
    if (bytes.getSize() <= 8 || juce::ByteOrder::littleEndianInt (data) != magicXmlNumber)
    {
        if (why != nullptr)
            *why = "no JUCE binary XML";
        return nullptr;
    }
    const auto length = static_cast<size_t> (juce::ByteOrder::littleEndianInt (data + 4));
    auto xml = strictXml (data + 8, std::min (length, bytes.getSize() - 8), why);
    if (xml == nullptr && why != nullptr)
        *why = "its XML is refused: " + *why;
    return xml;
}

// Whether the bytes start as an XML text does (after any byte-order mark and white space), as
// the plug-in's own state does: the likely mix-up of a file for --state.
bool looksLikeXmlText (const juce::MemoryBlock& bytes)
{
    const auto* data = static_cast<const unsigned char*> (bytes.getData());
    size_t i = bytes.getSize() >= 3 && data[0] == 0xef && data[1] == 0xbb && data[2] == 0xbf ? 3 : 0;
    while (i < bytes.getSize() && juce::CharacterFunctions::isWhitespace (static_cast<char> (data[i])))
        ++i;
    return i < bytes.getSize() && data[i] == '<';
}
} // namespace

juce::MemoryBlock rawStateOf (juce::AudioPluginInstance& instance, const juce::PluginDescription& description)
{
    juce::MemoryBlock state, raw;
    instance.getStateInformation (state);

    if (description.pluginFormatName == "VST3")
    {
        if (const auto xml = xmlFromBinary (state))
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

// The plug-in's own state inside what the host saves: JUCE's VST3 hosting wraps the
// component's bytes as base-64 text in XML of its own, and both wrappers may append data of
// their own after the plug-in's text.
std::unique_ptr<juce::XmlElement> pluginStateOf (juce::AudioPluginInstance& instance)
{
    juce::MemoryBlock state;
    instance.getStateInformation (state);

    if (auto wrapper = xmlFromBinary (state))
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

    return strictXml (start, static_cast<size_t> (end - start) + close.size());
}

bool readHostState (const juce::String& option, const juce::String& path, const juce::PluginDescription& description,
                    juce::MemoryBlock& state)
{
    juce::MemoryBlock file;
    if (!readInput (option, path, file))
        return false;

    const bool vst3 = description.pluginFormatName == "VST3";
    juce::String why;
    if (vst3)
    {
        // Handed over as the host writes it again from the tree that the strict reader built.
        const auto xml = xmlFromBinary (file, &why);
        const auto* component = xml != nullptr ? xml->getChildByName ("IComponent") : nullptr;
        juce::MemoryBlock decoded;
        if (xml != nullptr)
        {
            if (!xml->hasTagName ("VST3PluginState"))
                why = "its root is " + xml->getTagName() + ", not VST3PluginState";
            else if (component == nullptr)
                why = "it holds no IComponent state";
            else if (!decoded.fromBase64Encoding (component->getAllSubText()))
                why = "its IComponent state is not base64";
            else
                juce::AudioProcessor::copyXmlToBinary (*xml, state);
        }
    }
    else
    {
        // The checks of JUCE's own reading of the bank, and the header's full size first, which
        // it reads before it checks the chunk's size.
        const auto* bytes = static_cast<const char*> (file.getData());
        if (file.getSize() < vst2ChunkHeaderSize ||
            juce::ByteOrder::bigEndianInt (bytes) != juce::ByteOrder::bigEndianInt ("CcnK") ||
            juce::ByteOrder::bigEndianInt (bytes + 8) != juce::ByteOrder::bigEndianInt ("FBCh"))
            why = "no CcnK/FBCh header";
        else if (juce::ByteOrder::bigEndianInt (bytes + 12) > 1)
            why = "a bank version after 1";
        else if (vst2ChunkHeaderSize + juce::ByteOrder::bigEndianInt (bytes + vst2ChunkHeaderSize - 4) > file.getSize())
            why = "its chunk runs past the end of the file";
        else
            state = file;
    }

    if (why.isEmpty())
        return true;

    const auto format = vst3 ? "a VST3 host state" : "a VST2 host bank";
    if (looksLikeXmlText (file))
        std::cerr << option << ": " << path << " holds XML text, as the plug-in's own state does, not " << format
                  << " as --save-state writes it; --load-raw-state hands the plug-in its own state (it loads after "
                     "--render)";
    else
        std::cerr << option << ": " << path << " is not " << format << " as --save-state writes it (" << why << ")";
    std::cerr << std::endl;
    return false;
}

bool handOverHostState (juce::AudioPluginInstance& instance, const juce::MemoryBlock& state, const juce::String& option,
                        const juce::String& path)
{
    // JUCE's hosting passes on no answer of the plug-in's for either format; a state that the
    // plug-in refused leaves the state it gives back as it was.
    juce::MemoryBlock before, after;
    instance.getStateInformation (before);
    instance.setStateInformation (state.getData(), static_cast<int> (state.getSize()));
    instance.getStateInformation (after);

    if (after != before || state == before)
        return true;

    std::cerr << option << ": the plug-in refused the state in " << path << " and kept the one it had" << std::endl;
    return false;
}

bool giveStartState (juce::AudioPluginInstance& instance, const juce::PluginDescription& description,
                     const Options& options)
{
    juce::MemoryBlock state;
    return readHostState ("--state", options.startStateFile, description, state) &&
           handOverHostState (instance, state, "--state", options.startStateFile);
}

bool giveStartRawState (juce::AudioPluginInstance& instance, const juce::PluginDescription& description,
                        const Options& options)
{
    juce::MemoryBlock raw;
    if (!readInput ("--raw-state", options.startRawStateFile, raw))
        return false;

    juce::MemoryBlock before;
    instance.getStateInformation (before);
    setRawState (instance, description, raw);
    if (rawStateOf (instance, description) == raw)
        return true;

    juce::MemoryBlock after;
    instance.getStateInformation (after);
    if (after != before)
        return true;
    std::cerr << "--raw-state: the plug-in refused the state in " << options.startRawStateFile
              << " and kept the one it had" << std::endl;
    return false;
}

bool saveState (juce::AudioPluginInstance& instance, HostSide& side, const Options& options)
{
    juce::MemoryBlock state;
    instance.getStateInformation (state);
    const juce::File file (juce::File::getCurrentWorkingDirectory().getChildFile (options.saveStateFile));

    if (!file.replaceWithData (state.getData(), state.getSize()))
    {
        std::cerr << "--save-state: cannot write " << options.saveStateFile << std::endl;
        return false;
    }

    say ("savedStateBytes", juce::String (static_cast<juce::int64> (state.getSize())));
    reportValues (side, "savedParameter");
    return true;
}

bool loadStateIntoFreshInstance (juce::AudioPluginFormatManager& formats, const Options& options,
                                 juce::PluginDescription& description,
                                 std::unique_ptr<juce::AudioPluginInstance>& instance, std::unique_ptr<HostSide>& side)
{
    // Both files are read before the fresh instance is made: what cannot be read, or is no host
    // state, is an error. What the plug-in does with the state of --load-state is the report.
    juce::MemoryBlock saved, preload;
    if (!readHostState ("--load-state", options.loadStateFile, description, saved) ||
        (options.preloadStateFile.isNotEmpty() &&
         !readHostState ("--preload-state", options.preloadStateFile, description, preload)))
        return false;

    side.reset();
    instance.reset();
    instance = load (formats, options, description);

    if (instance == nullptr)
        return false;

    prepare (*instance, options);
    side = std::make_unique<HostSide> (*instance, description);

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

    const bool preloaded =
        preload.isEmpty() || handOverHostState (*instance, preload, "--preload-state", options.preloadStateFile);

    juce::MemoryBlock before;
    instance->getStateInformation (before);
    instance->setStateInformation (saved.getData(), static_cast<int> (saved.getSize()));
    playing = false;
    audio.join();
    if (!preloaded)
        return false;
    settle (*side, options);
    juce::MemoryBlock again;
    instance->getStateInformation (again);
    say ("loadedStateBytes", juce::String (static_cast<juce::int64> (saved.getSize())));
    say ("stateRoundTrip", again == saved ? "identical" : "different");
    say ("stateBeforeLoadKept", again == before ? "1" : "0");
    reportValues (*side, "loadedParameter");

    if (options.restoredStateFile.isNotEmpty())
    {
        const juce::File restored (juce::File::getCurrentWorkingDirectory().getChildFile (options.restoredStateFile));

        if (!restored.replaceWithData (again.getData(), again.getSize()))
        {
            std::cerr << "--write-restored: cannot write " << options.restoredStateFile << std::endl;
            return false;
        }
    }
    return true;
}

namespace
{
// The processor time that the calling thread has used so far.
double threadCpuMilliseconds()
{
#if JUCE_WINDOWS
    FILETIME created, exited, kernel, user;
    if (!GetThreadTimes (GetCurrentThread(), &created, &exited, &kernel, &user))
        return 0.0;
    const auto ticks = [] (const FILETIME& t)
    { return (static_cast<juce::uint64> (t.dwHighDateTime) << 32) | t.dwLowDateTime; };
    return static_cast<double> (ticks (kernel) + ticks (user)) / 10000.0; // 100 ns ticks
#else
    timespec now{};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double> (now.tv_sec) * 1000.0 + static_cast<double> (now.tv_nsec) / 1.0e6;
#endif
}

// The process's peak resident memory in kilobytes (0 where the system does not say).
long peakMemoryKilobytes()
{
#if JUCE_LINUX
    rusage usage{};
    return getrusage (RUSAGE_SELF, &usage) == 0 ? usage.ru_maxrss : 0;
#else
    return 0;
#endif
}
} // namespace

bool loadRawState (juce::AudioPluginInstance& instance, HostSide& side, const juce::PluginDescription& description,
                   const Options& options)
{
    juce::MemoryBlock raw;
    if (!readInput ("--load-raw-state", options.loadRawStateFile, raw))
        return false;

    juce::MemoryBlock before;
    instance.getStateInformation (before);

    // As a host that restores its project on a thread of its own, with a small stack
    // (--load-stack), or on the message thread; the time the load took is reported, as time
    // passed and as processor time of the loading thread (which a busy machine does not
    // stretch).
    double milliseconds = 0.0, cpuMilliseconds = 0.0;
    const auto peakBefore = peakMemoryKilobytes();
    const auto timedLoad = [&]
    {
        const auto start = juce::Time::getMillisecondCounterHiRes();
        const auto cpuStart = threadCpuMilliseconds();
        setRawState (instance, description, raw);
        cpuMilliseconds = threadCpuMilliseconds() - cpuStart;
        milliseconds = juce::Time::getMillisecondCounterHiRes() - start;
    };
    if (options.loadStackKilobytes > 0)
    {
        struct Loader final : juce::Thread
        {
            Loader (std::function<void()> work, size_t stackBytes)
                : juce::Thread ("state loader", stackBytes)
                , load (std::move (work))
            {
            }
            void run() override { load(); }
            std::function<void()> load;
        } loader (timedLoad, static_cast<size_t> (options.loadStackKilobytes) * 1024);

        if (!loader.startThread())
        {
            std::cerr << "--load-stack: cannot start a thread with a stack of " << options.loadStackKilobytes << " KB"
                      << std::endl;
            return false;
        }
        while (loader.isThreadRunning())
            juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
    }
    else
        timedLoad();

    juce::MemoryBlock after;
    instance.getStateInformation (after);
    say ("rawLoadMs", juce::String (milliseconds, 3));
    say ("rawLoadCpuMs", juce::String (cpuMilliseconds, 3));
    // How far the load raised the process's peak memory: what it held at once beyond the
    // highest the process had held before, a lower bound of its extra memory.
    say ("rawLoadPeakGrowthKB", juce::String (static_cast<juce::int64> (peakMemoryKilobytes() - peakBefore)));
    if (auto* bypass = instance.getBypassParameter())
        say ("bypass", juce::String (bypass->getValue(), 3));
    say ("loadedRawStateBytes", juce::String (static_cast<juce::int64> (raw.getSize())));
    say ("stateBeforeLoadKept", after == before ? "1" : "0");
    say ("rawStateRoundTrip", rawStateOf (instance, description) == raw ? "identical" : "different");
    reportValues (side, "loadedParameter");
    return true;
}

bool saveRawState (juce::AudioPluginInstance& instance, const juce::PluginDescription& description,
                   const Options& options)
{
    const auto raw = rawStateOf (instance, description);
    const juce::File file (juce::File::getCurrentWorkingDirectory().getChildFile (options.saveRawStateFile));

    if (raw.isEmpty())
    {
        std::cerr << "--save-raw-state: the host's state holds none of the plug-in's own" << std::endl;
        return false;
    }
    if (!file.replaceWithData (raw.getData(), raw.getSize()))
    {
        std::cerr << "--save-raw-state: cannot write " << options.saveRawStateFile << std::endl;
        return false;
    }

    say ("savedRawStateBytes", juce::String (static_cast<juce::int64> (raw.getSize())));
    return true;
}
} // namespace TestHost
