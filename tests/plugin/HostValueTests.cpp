// What a host hands the built plug-ins that does not fit: parameter values that are not finite
// or out of range, a load right after its own requests, fractions for the two-state Random,
// and (VST3) the wrapper's edges, asked of a component and controller of the probe's own.

#include "../support/Sanitizers.h"
#include "PluginHostSupport.h"

#include <cmath>
#include <cstdlib>
#include <regex>
#include <tuple>

using namespace plugintest;

namespace
{
class HostValue : public PluginHostTest
{
protected:
    std::string stateWithOverridesOn()
    {
        return rawStateWithOverridesOn ("--set MatterX=0.3 --set Bend=0.41666666 --set Instability=0.37");
    }
};

const char* const hostParameterIds[] = { "Fluid",   "Stress",  "Bleed",       "Spike", "Bend",
                                         "MatterX", "MatterY", "Instability", "Random" };

struct ParameterRange
{
    double low, high;
};
const std::map<std::string, ParameterRange> parameterRanges = { { "Fluid", { 0, 500 } }, { "Stress", { 0, 500 } },
                                                                { "Bleed", { 0, 100 } }, { "Spike", { 0, 200 } },
                                                                { "Bend", { 0, 12 } },   { "MatterX", { 0, 1 } },
                                                                { "MatterY", { 0, 1 } }, { "Instability", { 0, 100 } },
                                                                { "Random", { 0, 1 } } };

// Every PARAM value of a state text is a finite number within its parameter's range.
void expectStateValuesInRange (const std::string& text)
{
    const std::regex param (R"re(<PARAM id="([A-Za-z]+)" value="([^"]*)"/>)re");
    int count = 0;
    for (std::sregex_iterator it (text.begin(), text.end(), param), end; it != end; ++it, ++count)
    {
        const auto id = (*it)[1].str();
        const auto value = (*it)[2].str();
        char* rest = nullptr;
        const double number = std::strtod (value.c_str(), &rest);
        EXPECT_TRUE (*rest == 0 && std::isfinite (number)) << id << "=" << value;
        EXPECT_TRUE (number >= parameterRanges.at (id).low && number <= parameterRanges.at (id).high)
            << id << "=" << value;
    }
    EXPECT_EQ (count, 9) << text.substr (0, 600);
}

// The PARAM values of a state text, by id, as the text has them.
std::map<std::string, std::string> stateParameters (const std::string& text)
{
    const std::regex param (R"re(<PARAM id="([A-Za-z]+)" value="([^"]*)"/>)re");
    std::map<std::string, std::string> values;
    for (std::sregex_iterator it (text.begin(), text.end(), param), end; it != end; ++it)
        values[(*it)[1].str()] = (*it)[2].str();
    return values;
}
} // namespace

// All nine parameters given NaN, infinities and values far out of range: a value that is not
// finite changes nothing, the others are clamped; the plug-in reads every one back within
// 0..1 (VST2 asks the plug-in; the VST3 side is the probe below), its state holds finite
// values within each range only, and it renders finite sound.
TEST_P (HostValue, ValuesThatDoNotFitLeaveItPlaying)
{
    for (const char* value : { "nan", "inf", "-inf", "-1", "2", "1e30", "-1e30" })
    {
        SCOPED_TRACE (value);
        std::string sets;
        for (const char* id : hostParameterIds)
            sets += std::string (" --set ") + id + "=" + value;
        const auto r = host (sets + " --render out.wav --blocks 40 --block-size 256 --save-raw-state after.bin");
        ASSERT_EQ (r.exitCode, 0) << r.output.substr (0, 3000);
        EXPECT_EQ (r["finite"], "1");
        EXPECT_GT (std::stod (r["rms"]), 1e-4);
        expectStateValuesInRange (readFile (folder.path / "after.bin"));

        if (!isVst3())
        {
            for (const auto& line : r.all ("afterSetsParameter"))
            {
                const double read = std::stod (line.substr (line.find ('|') + 1));
                EXPECT_TRUE (read >= 0.0 && read <= 1.0) << line;
            }
        }
    }
}

// A value that is not a finite number changes nothing: each parameter keeps, in the plug-in's
// own state, the value it has when the host sets nothing (taken at an edge, an infinity would
// land as 0 or 1).
TEST_P (HostValue, NonFiniteValuesLeaveEveryParameterUnchanged)
{
    const auto start = host ("--set MatterX=0.3 --set Bend=0.41666666 --set Instability=0.37 --save-state start.state");
    ASSERT_EQ (start.exitCode, 0) << start.output;
    const auto unset = host ("--state start.state --settle --save-raw-state unset.bin");
    ASSERT_EQ (unset.exitCode, 0) << unset.output;
    const auto expected = stateParameters (readFile (folder.path / "unset.bin"));
    ASSERT_EQ (expected.size(), 9u);

    for (const char* value : { "nan", "inf", "-inf" })
    {
        SCOPED_TRACE (value);
        std::string sets;
        for (const char* id : hostParameterIds)
            sets += std::string (" --set ") + id + "=" + value;
        const auto r = host ("--state start.state" + sets + " --settle --save-raw-state after.bin");
        ASSERT_EQ (r.exitCode, 0) << r.output.substr (0, 3000);
        EXPECT_EQ (stateParameters (readFile (folder.path / "after.bin")), expected);
    }
}

// A host thread's parameter changes and Random press, then a load at once, on the message
// thread or on the host thread: the state the plug-in gives back afterwards is the loaded one.
// Under VST2 on Linux the plug-in's message thread is one of the wrapper's own, so its drains
// and announcements run while the host's thread loads.
TEST_P (HostValue, ALoadWinsOverWhatWasAskedBeforeIt)
{
    writeFile (folder.path / "loaded.bin", stateWithOverridesOn());
    const auto r = host ("--race-load loaded.bin --repeat 30");
    ASSERT_EQ (r.exitCode, 0) << r.output.substr (0, 3000);
    EXPECT_EQ (r["raceRounds"], "30");
    EXPECT_EQ (r["raceIdentical"], "30") << r.output.substr (0, 3000);
}

// Random has two states: a host that wrote a fraction to it and then restores a state hears
// the state's value (0), not its own fraction back.
TEST_P (HostValue, RandomFractionDoesNotOutliveALoad)
{
    writeFile (folder.path / "loaded.bin", stateWithOverridesOn());
    const auto r = host ("--set Random=0.3 --load-raw-state loaded.bin");
    ASSERT_EQ (r.exitCode, 0) << r.output;
    bool found = false;
    for (const auto& line : r.all ("loadedParameter"))
        if (line.rfind ("Random|", 0) == 0)
        {
            found = true;
            EXPECT_EQ (line, "Random|0.000000");
        }
    EXPECT_TRUE (found);
}

INSTANTIATE_TEST_SUITE_P (Formats, HostValue, ::testing::ValuesIn (formats), formatName);

// The races of a load against what hosts do around it, each with the transport stopped and
// playing: two loads in a row (the second on the message thread or on another), writes from
// three threads and then a load, two loads at once from two threads, and saves while loading.
// Under VST3 the host hands the blocks' output changes to the plug-in's controller, which sets
// the processor's parameters while the transport is stopped: a value told before a load comes
// back after it. Every round ends with the loaded state whole (with either of the two that
// raced, for loads at once), and every save made meanwhile is one of the two states whole.
struct RaceForm
{
    const char* form;
    bool playing;
};

class LoadRace : public ::testing::TestWithParam<std::tuple<Format, RaceForm>>
{
};

TEST_P (LoadRace, EndsWithOneWholeState)
{
    const auto& [format, race] = GetParam();
    TempFolder folder;
    const auto hostRun = [&] (const std::string& arguments)
    {
        return run ("cd " + quoted (folder.path.string()) + " && DISPLAY=:65535 timeout 500 " +
                    quoted (VELTRO_TEST_HOST) + " " + quoted (format.file) + " " + arguments);
    };
    const auto saved =
        hostRun ("--set MatterX=0.3 --set Bend=0.41666666 --set Instability=0.37 --save-raw-state s.bin");
    ASSERT_EQ (saved.exitCode, 0) << saved.output;
    auto text = readFile (folder.path / "s.bin");
    const std::string off = "BleedOverride=\"0\" SpikeOverride=\"0\" StressOverride=\"0\"";
    const auto at = text.find (off);
    ASSERT_NE (at, std::string::npos);
    writeFile (folder.path / "loaded.bin",
               text.replace (at, off.size(), "BleedOverride=\"1\" SpikeOverride=\"1\" StressOverride=\"1\""));

    // Under a sanitizer a round costs several times as much; the Release build keeps the full
    // count, which is what finds the rare interleavings.
#ifdef VELTRO_TESTS_UNDER_SANITIZER
    constexpr int rounds = 40;
#else
    constexpr int rounds = 100;
#endif
    const auto r = hostRun (std::string ("--race-load loaded.bin --race-form ") + race.form +
                            (race.playing ? " --playing" : "") + " --repeat " + std::to_string (rounds));
    ASSERT_EQ (r.exitCode, 0) << r.output.substr (0, 3000);
    EXPECT_EQ (r["raceRounds"], std::to_string (rounds));
    EXPECT_EQ (r["raceIdentical"], std::to_string (rounds)) << r.output.substr (0, 3000);
}

const RaceForm raceForms[] = { { "two-loads", false },         { "two-loads", true },
                               { "writes-then-load", false },  { "writes-then-load", true },
                               { "loads-at-once", false },     { "loads-at-once", true },
                               { "saves-during-load", false }, { "saves-during-load", true } };

INSTANTIATE_TEST_SUITE_P (FormsAndTransports, LoadRace,
                          ::testing::Combine (::testing::ValuesIn (formats), ::testing::ValuesIn (raceForms)),
                          [] (const ::testing::TestParamInfo<std::tuple<Format, RaceForm>>& param)
                          {
                              std::string name = std::string (std::get<0> (param.param).name) + "_" +
                                                 std::get<1> (param.param).form +
                                                 (std::get<1> (param.param).playing ? "_playing" : "_stopped");
                              for (auto& c : name)
                                  if (c == '-')
                                      c = '_';
                              return name;
                          });

// The VST3 wrapper's edges, asked of a component and controller that the probe makes itself.
TEST (Vst3Edges, WrapperChecksWhatTheHostHandsIt)
{
    TempFolder folder;
    const auto r = run ("cd " + quoted (folder.path.string()) + " && DISPLAY=:65535 timeout 300 " +
                        quoted (VELTRO_TEST_HOST) + " " + quoted (VELTRO_VST3_BUNDLE) + " --vst3-probe");
    ASSERT_EQ (r.exitCode, 0) << r.output.substr (0, 3000);

    // The MIDI controller table: one event bus, 16 channels, controllers 0 to 129.
    const std::map<std::string, std::string> mapping = {
        { "0,0,0", "1" },  { "0,15,129", "1" },  { "1,0,0", "0" },   { "-1,0,0", "0" }, { "0,16,0", "0" },
        { "0,-1,0", "0" }, { "0,10000,0", "0" }, { "0,0,130", "0" }, { "0,0,-1", "0" }, { "0,0,32767", "0" },
    };
    const auto answers = r.all ("midiMapping");
    ASSERT_EQ (answers.size(), mapping.size());
    for (const auto& answer : answers)
    {
        const auto edge = answer.substr (0, answer.find ('='));
        EXPECT_EQ (answer.substr (answer.find ('=') + 1), mapping.at (edge)) << edge;
    }

    // The output bus is active by default: rendered into without activateBus.
    EXPECT_EQ (r["sentinelsLeft"], "0");
    EXPECT_GT (std::stod (r["renderedPeak"]), 0.001);

    // setState tells what it took; what it refused leaves the state and bypass as they were.
    const std::map<std::string, std::string> taken = { { "junk", "0" },
                                                       { "half", "0" },
                                                       { "privateSizeOneShort", "0" },
                                                       { "foreignPrivateBlock", "1" },
                                                       { "valid", "1" } };
    // Both ways a host hands the state: a stream that tells its size (the one hosts use) and
    // one that does not.
    for (const std::string suffix : { "", "Sizeable" })
    {
        SCOPED_TRACE ("setState" + suffix);
        ASSERT_EQ (r.all ("setState" + suffix).size(), taken.size());
        for (const auto& line : r.all ("setState" + suffix))
        {
            const auto name = line.substr (0, line.find ('='));
            EXPECT_EQ (line.substr (line.find ('=') + 1), taken.at (name)) << name;
        }
        for (const auto& line : r.all ("stateKept" + suffix))
        {
            const auto name = line.substr (0, line.find ('='));
            if (name != "valid" && name != "foreignPrivateBlock")
            {
                EXPECT_EQ (line.substr (line.find ('=') + 1), "1") << line;
            }
        }
    }
    // The wrapper's private block: a size field past its start, or a block that is not one of
    // the two the wrapper writes, never switches bypass on.
    for (const auto& line : r.all ("bypass"))
        EXPECT_EQ (line.substr (line.find ('=') + 1), "0") << line;

    // Values that do not fit, through setParamNormalized and as input changes: what the
    // controller reads back is within 0..1; NaN and the infinities change nothing.
    const auto values = r.all ("value");
    EXPECT_EQ (values.size(), 9u * 7u);
    for (const auto& line : values)
    {
        std::vector<std::string> fields;
        std::stringstream parts (line);
        for (std::string field; std::getline (parts, field, '|');)
            fields.push_back (field);
        ASSERT_EQ (fields.size(), 4u) << line;
        for (size_t i = 2; i < 4; ++i)
        {
            const double read = std::stod (fields[i]);
            EXPECT_TRUE (read >= 0.0 && read <= 1.0) << line;
        }
        const double given = std::strtod (fields[1].c_str(), nullptr);
        if (std::isfinite (given))
        {
            EXPECT_EQ (std::stod (fields[3]), given < 0.0 ? 0.0 : 1.0) << line;
        }
    }
    std::string stateParams;
    for (const auto& line : r.all ("stateParam"))
        stateParams += "<PARAM id=\"" + line.substr (0, line.find ('=')) + "\" value=\"" +
                       line.substr (line.find ('=') + 1) + "\"/>";
    expectStateValuesInRange (stateParams);
    for (const auto& finite : r.all ("probeFinite"))
        EXPECT_EQ (finite, "1");
    EXPECT_GT (std::stod (r["soundAfterGoodState"]), 0.001);
}
