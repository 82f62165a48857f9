// The built plug-in files in hosts: our headless test host (JUCE's hosting classes) and
// Ardour's plug-in scanners (suites ending in "External": programs that are not ours, run
// in the Release build only).

#include "PluginHostSupport.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <regex>
#include <string>
#include <vector>

using namespace plugintest;

namespace
{
class PluginHost : public PluginHostTest
{
};
} // namespace

TEST_P (PluginHost, LoadsWithTheIdentityAndNineParameters)
{
    const auto r = host ("--info");
    ASSERT_EQ (r.exitCode, 0) << r.output;
    EXPECT_EQ (r["format"], GetParam().name);
    EXPECT_EQ (r["name"], "VELTRO");
    EXPECT_EQ (r["vendor"], "QUILLHARBOR");
    EXPECT_EQ (r["version"].rfind ("1.1.1", 0), 0u) << r["version"];
    EXPECT_EQ (r["isInstrument"], "1");
    EXPECT_EQ (r["inputs"], "0");
    EXPECT_EQ (r["outputs"], "2");
    // One stereo bus (a VST2 host learns it from the output pins' stereo flags).
    EXPECT_EQ (r["outputBuses"], "1");
    EXPECT_EQ (r["mainOutputChannels"], "2");
    EXPECT_EQ (r["acceptsMidi"], "1");
    EXPECT_EQ (r["producesMidi"], "0");
    // A program without a name fails strict validators. (JUCE's VST3 hosting classes list
    // programs only for plug-ins with a program-change parameter, which one program does
    // not need.)
    if (!isVst3())
    {
        EXPECT_EQ (r["programs"], "1");
        EXPECT_EQ (r["programName"], "VELTRO");
    }

    if (std::string (GetParam().name) == "VST3")
        EXPECT_EQ (r["category"], "Instrument|Synth");
    else
        EXPECT_EQ (r["uid"], "5a6b7063"); // the plug-in code "Zkpc"

    const auto parameters = r.all ("parameter");
    const char* ids[] = { "Fluid", "Stress", "Bleed", "Spike", "Bend", "MatterX", "MatterY", "Instability", "Random" };
    ASSERT_EQ (parameters.size(), 9u) << r.output;
    for (size_t i = 0; i < 9; ++i)
        EXPECT_EQ (parameters[i].substr (0, parameters[i].find ('|')), ids[i]);
}

TEST_P (PluginHost, RendersMidiToAWaveFile)
{
    const auto r = host ("--set MatterX=0.25 --render out.wav --blocks 40 --block-size 256 --rate 44100");
    ASSERT_EQ (r.exitCode, 0) << r.output;
    EXPECT_EQ (r["renderedSamples"], "10240");
    EXPECT_EQ (r["finite"], "1");
    // The note sounds (the instance's random biases decide how loud): clearly above silence,
    // below clipping.
    EXPECT_GT (std::stod (r["rms"]), 0.001) << r.output;
    EXPECT_GT (std::stod (r["peak"]), 0.02) << r.output;
    EXPECT_LT (std::stod (r["peak"]), 1.0) << r.output;

    // The WAV file's data chunk holds 10240 frames of 2 x 24 bits.
    std::ifstream wav (folder.path / "out.wav", std::ios::binary);
    const std::string bytes{ std::istreambuf_iterator<char> (wav), std::istreambuf_iterator<char>() };
    ASSERT_EQ (bytes.rfind ("RIFF", 0), 0u);
    const auto data = bytes.find ("data");
    ASSERT_NE (data, std::string::npos);
    uint32_t dataSize = 0;
    for (int i = 3; i >= 0; --i)
        dataSize = (dataSize << 8) | static_cast<uint8_t> (bytes[data + 4 + static_cast<size_t> (i)]);
    EXPECT_EQ (dataSize, 10240u * 6u);
}

// Loaded and left alone, the plug-in lets its process sleep: its threads wake for work (its
// timers, the messages they post: some 400 sleeps a second for a 60 Hz timer), not every
// millisecond to look for some (a thousand more). A count of sleeps, not a time: a busy machine
// delays wakes, it does not add any.
TEST_P (PluginHost, LeftAloneItLetsItsProcessSleep)
{
    const auto r = host ("--idle 2000");
    ASSERT_EQ (r.exitCode, 0) << r.output;
    ASSERT_FALSE (r["idleWakeups"].empty()) << r.output;
    const double wakeups = std::stod (r["idleWakeups"]), ms = std::stod (r["idleMs"]);
    ASSERT_GE (ms, 2000.0) << r.output;
    EXPECT_LT (wakeups * 1000.0 / ms, 700.0) << r.output;
}

TEST_P (PluginHost, StateSavedByOneInstanceIsTakenUpByAnother)
{
    const auto r = host ("--set MatterX=0.25 --set MatterY=0.625 --set Instability=0.37 --set Bend=0.25 "
                         "--save-state state.bin --load-state state.bin");
    ASSERT_EQ (r.exitCode, 0) << r.output;
    EXPECT_EQ (r["savedStateBytes"], r["loadedStateBytes"]);
    EXPECT_EQ (r["stateRoundTrip"], "identical");
    // The state a fresh instance gives back is made from its live biases, model and switches;
    // its own first biases were drawn at random, so an identical state means they were replaced.
    EXPECT_EQ (r["stateBeforeLoadKept"], "0");

    // The restored instance holds the saved values of the parameters, the sets among them, as
    // the host sees them. The pad sets remap the macros from inside the host's parameter
    // callback, where JUCE's VST3 wrapper passes no change on to the host; the plug-in announces
    // them afterwards from the message thread, which this VST3 host (no run loop attached) does
    // not have, so the saving VST3 host's view of the macros is not compared (the loading host's
    // is, against the plug-in's own values, in HostView's tests; the state itself round-trips).
    const auto saved = r.all ("savedParameter");
    const auto loaded = r.all ("loadedParameter");
    ASSERT_EQ (saved.size(), 9u) << r.output;
    ASSERT_EQ (loaded.size(), 9u) << r.output;
    for (size_t i = 0; i < 9; ++i)
    {
        const bool macro = std::regex_match (saved[i], std::regex ("(Fluid|Stress|Bleed|Spike)\\|.*"));
        if (!(isVst3() && macro))
        {
            EXPECT_EQ (loaded[i], saved[i]) << r.output;
        }
    }
    for (const char* expected : { "Bend|0.250000", "MatterX|0.250000", "MatterY|0.625000", "Instability|0.370000" })
        EXPECT_NE (std::find (loaded.begin(), loaded.end(), expected), loaded.end()) << expected << "\n" << r.output;
}

namespace
{
// The value attribute of the first element that starts with the given text.
std::string valueOf (const std::string& xml, const std::string& elementStart)
{
    const auto start = xml.find (elementStart);
    if (start == std::string::npos)
        return {};
    const std::regex value (R"re(^[^>]*?\svalue="([^"]*)")re");
    std::smatch match;
    const std::string rest = xml.substr (start);
    return std::regex_search (rest, match, value) ? match[1].str() : std::string();
}

std::string replaced (std::string text, const std::string& from, const std::string& to)
{
    const auto at = text.find (from);
    EXPECT_NE (at, std::string::npos) << from;
    return at == std::string::npos ? text : text.replace (at, from.size(), to);
}
} // namespace

// A benchmark's render: the plug-in's own state handed over first (a chosen model and biases,
// no instability) and dense notes. Two instances give the same samples, the notes sound to the
// end (one held note dies away within a second), and the instance keeps the state's model and
// biases.
TEST_P (PluginHost, RendersDenseNotesFromItsOwnStateTheSameEveryTime)
{
    ASSERT_EQ (host ("--save-raw-state own.xml").exitCode, 0);
    const auto own = readFile (folder.path / "own.xml");
    const auto model = valueOf (own, "<modelIndex"), instability = valueOf (own, "<PARAM id=\"Instability\"");
    ASSERT_FALSE (model.empty()) << own;
    ASSERT_FALSE (instability.empty()) << own;
    const auto bias0 = valueOf (own, "<RANDOM_BIAS index=\"0\"");
    ASSERT_FALSE (bias0.empty()) << own;
    const std::string chosen = model == "5" ? "6" : "5";
    auto edited = replaced (own, "<modelIndex value=\"" + model + "\"", "<modelIndex value=\"" + chosen + "\"");
    edited = replaced (edited, "<PARAM id=\"Instability\" value=\"" + instability + "\"",
                       "<PARAM id=\"Instability\" value=\"0.0\"");
    std::ofstream (folder.path / "chosen.xml", std::ios::binary) << edited;

    std::vector<int32_t> renders[2];
    for (const char* name : { "a", "b" })
    {
        const auto r =
            host (std::string ("--raw-state chosen.xml --dense-notes --blocks 100 --block-size 480 --render ") + name +
                  ".wav --save-raw-state " + name + ".xml");
        ASSERT_EQ (r.exitCode, 0) << r.output;
        EXPECT_EQ (r["finite"], "1");
        const auto kept = readFile (folder.path / (std::string (name) + ".xml"));
        EXPECT_EQ (valueOf (kept, "<modelIndex"), chosen);
        EXPECT_EQ (valueOf (kept, "<RANDOM_BIAS index=\"0\""), bias0);

        // The WAV file's 24-bit samples after its "data" chunk header.
        const auto bytes = readFile (folder.path / (std::string (name) + ".wav"));
        const auto data = bytes.find ("data");
        ASSERT_NE (data, std::string::npos);
        auto& samples = renders[name[0] - 'a'];
        for (size_t at = data + 8; at + 3 <= bytes.size(); at += 3)
            samples.push_back (
                static_cast<int32_t> (static_cast<uint32_t> (static_cast<uint8_t> (bytes[at])) << 8 |
                                      static_cast<uint32_t> (static_cast<uint8_t> (bytes[at + 1])) << 16 |
                                      static_cast<uint32_t> (static_cast<uint8_t> (bytes[at + 2])) << 24) >>
                8);
        ASSERT_EQ (samples.size(), 2u * 100u * 480u);
    }
    EXPECT_TRUE (renders[0] == renders[1]);
    // The last 0.2 s (of 1 s at 48 kHz) still sound: a peak above -40 dB of full scale.
    int32_t lastPeak = 0;
    for (size_t i = renders[0].size() - 2 * 9600; i < renders[0].size(); ++i)
        lastPeak = std::max (lastPeak, std::abs (renders[0][i]));
    EXPECT_GT (lastPeak, (1 << 23) / 100);
}

// A state edited between save and load (another model, one bias, the pad) is what the new
// instance then has: the state it gives back is made from its live model and biases.
// The VST2 host keeps the plug-in's bytes as they are inside its chunk (the VST3 host encodes
// them), so the state is edited in the VST2 build only. Edits keep every length, so the
// chunk's size fields stay right.
class PluginHostVst2 : public PluginHost
{
};

TEST_P (PluginHostVst2, RestoredInstanceHasTheStatesModelAndBiases)
{
    ASSERT_EQ (host ("--save-state state.bin").exitCode, 0);
    const auto saved = readFile (folder.path / "state.bin");
    const auto savedModel = valueOf (saved, "<modelIndex");
    ASSERT_FALSE (savedModel.empty()) << saved;
    const auto savedBias5 = valueOf (saved, "<RANDOM_BIAS index=\"5\"");
    ASSERT_FALSE (savedBias5.empty());

    const auto savedBias0 = valueOf (saved, "<RANDOM_BIAS index=\"0\"");
    const auto savedMatterY = valueOf (saved, "<PARAM id=\"MatterY\"");
    ASSERT_EQ (savedMatterY, "0.5");
    // "0.25" written with as many characters as the value it replaces.
    const auto newBias0 = ("0.25" + std::string (savedBias0.size(), '0')).substr (0, savedBias0.size());
    ASSERT_GE (savedBias0.size(), 4u);

    auto edited = replaced (saved, "<modelIndex value=\"" + savedModel + "\"", "<modelIndex value=\"3\"");
    edited = replaced (edited, "<RANDOM_BIAS index=\"0\" value=\"" + savedBias0 + "\"",
                       "<RANDOM_BIAS index=\"0\" value=\"" + newBias0 + "\"");
    edited = replaced (edited, "<PARAM id=\"MatterY\" value=\"0.5\"", "<PARAM id=\"MatterY\" value=\"0.7\"");
    std::ofstream (folder.path / "edited.bin", std::ios::binary) << edited;

    const auto r = host ("--load-state edited.bin --write-restored restored.bin");
    ASSERT_EQ (r.exitCode, 0) << r.output;
    const auto loaded = r.all ("loadedParameter");
    EXPECT_NE (std::find (loaded.begin(), loaded.end(), "MatterY|0.700000"), loaded.end()) << r.output;

    const auto restored = readFile (folder.path / "restored.bin");
    EXPECT_EQ (valueOf (restored, "<modelIndex"), "3");
    EXPECT_EQ (valueOf (restored, "<RANDOM_BIAS index=\"0\""), "0.25");
    EXPECT_EQ (valueOf (restored, "<RANDOM_BIAS index=\"5\""), savedBias5);
    EXPECT_EQ (valueOf (restored, "<PARAM id=\"MatterY\""), "0.7");
}

INSTANTIATE_TEST_SUITE_P (Formats, PluginHostVst2, ::testing::Values (formats[1]),
                          [] (const auto& testInfo) { return std::string (testInfo.param.name); });

// A project whose state for the plug-in is damaged or foreign, inside an intact host state: it
// reaches the plug-in, which neither crashes the host nor changes the instance. (A file that is
// not a host state at all never reaches the plug-in: the test host refuses it, see
// TestHostUsageTests.cpp.)
TEST_P (PluginHost, DamagedStateLeavesTheInstanceAsItWas)
{
    ASSERT_EQ (host ("--save-state state.bin --save-raw-state own.bin").exitCode, 0);
    const auto saved = readFile (folder.path / "state.bin");
    const auto own = readFile (folder.path / "own.bin");
    ASSERT_FALSE (own.empty());
    // The state rebuilt from its own bytes is the state: the rebuilding is the host's.
    ASSERT_EQ (withOwnState (saved, own, isVst3()), saved);

    static const char garbage[] = "\xff\xfe\x00\x01 not a state at all";
    const std::pair<const char*, std::string> states[] = {
        { "garbage.bin", std::string (garbage, sizeof (garbage) - 1) },
        { "truncated.bin", own.substr (0, own.size() / 3) },
        { "foreign.bin", "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n\r\n<OTHER/>\r\n" },
    };
    for (const auto& [name, content] : states)
    {
        writeFile (folder.path / name, withOwnState (saved, content, isVst3()));
        const auto r = host (std::string ("--load-state ") + name);
        ASSERT_EQ (r.exitCode, 0) << name << "\n" << r.output;
        EXPECT_EQ (r["stateBeforeLoadKept"], "1") << name;
        EXPECT_EQ (r["stateRoundTrip"], "different") << name;
    }
}

INSTANTIATE_TEST_SUITE_P (Formats, PluginHost, ::testing::ValuesIn (formats),
                          [] (const auto& testInfo) { return std::string (testInfo.param.name); });

//==============================================================================
namespace
{
std::map<std::string, std::string> attributesOf (const std::string& xml, const std::string& element)
{
    std::map<std::string, std::string> attributes;
    const auto start = xml.find ("<" + element + " ");
    if (start == std::string::npos)
        return attributes;
    const auto end = xml.find ("/>", start);
    const std::string text = xml.substr (start, end - start);
    const std::regex attribute (R"re(\s([A-Za-z_-]+)="([^"]*)")re");
    for (std::sregex_iterator it (text.begin(), text.end(), attribute), last; it != last; ++it)
        attributes[(*it)[1]] = (*it)[2];
    return attributes;
}

// Runs one of Ardour's scanners on a plug-in file with a cache folder of its own and returns
// the cache file it wrote.
std::string scanWithArdour (const std::string& scanner, const std::string& file, const TempFolder& folder)
{
    const fs::path libraries = "/usr/lib/ardour7";
    if (!fs::exists (libraries / scanner))
        return {};

    const auto r = run ("XDG_CACHE_HOME=" + quoted (folder.path.string()) + " LD_LIBRARY_PATH=" + libraries.string() +
                        " " + quoted ((libraries / scanner).string()) + " -f " + quoted (file));
    EXPECT_EQ (r.exitCode, 0) << r.output;

    for (const auto& entry : fs::recursive_directory_iterator (folder.path))
    {
        const auto extension = entry.path().extension().string();
        if (extension == ".v3i" || extension == ".v2i")
        {
            std::ifstream in (entry.path());
            return { std::istreambuf_iterator<char> (in), std::istreambuf_iterator<char>() };
        }
    }
    ADD_FAILURE() << "no cache file written\n" << r.output;
    return {};
}
} // namespace

TEST (ArdourScannerExternal, LoadsTheVst3AsAnInstrument)
{
    TempFolder folder;
    const auto cache = scanWithArdour ("ardour-vst3-scanner", VELTRO_VST3_BUNDLE, folder);
    ASSERT_FALSE (cache.empty()) << "Debian's ardour package is not installed";

    auto info = attributesOf (cache, "VST3Info");
    EXPECT_EQ (info["name"], "VELTRO");
    EXPECT_EQ (info["vendor"], "QUILLHARBOR");
    EXPECT_EQ (info["category"], "Instrument|Synth");
    EXPECT_EQ (info["version"], "1.1.1");
    EXPECT_EQ (info["n_inputs"], "0");
    EXPECT_EQ (info["n_outputs"], "2");
    EXPECT_EQ (info["n_midi_inputs"], "1");
    EXPECT_EQ (info["n_midi_outputs"], "0");
}

TEST (ArdourScannerExternal, LoadsTheVst2AsAnInstrument)
{
    TempFolder folder;
    const auto cache = scanWithArdour ("ardour-vst-scanner", VELTRO_VST2_LIBRARY, folder);
    ASSERT_FALSE (cache.empty()) << "Debian's ardour package is not installed";

    auto info = attributesOf (cache, "VST2Info");
    EXPECT_EQ (info["id"], std::to_string (0x5A6B7063));
    EXPECT_EQ (info["name"], "VELTRO");
    EXPECT_EQ (info["creator"], "QUILLHARBOR");
    EXPECT_EQ (info["is_instrument"], "1");
    EXPECT_EQ (info["n_inputs"], "0");
    EXPECT_EQ (info["n_outputs"], "2");
    EXPECT_EQ (info["n_midi_inputs"], "1");
    EXPECT_EQ (info["n_midi_outputs"], "0");
}
