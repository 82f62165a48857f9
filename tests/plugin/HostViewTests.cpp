// What a host sees of the parameters, against what the plug-in holds (its own state bytes):
// after construction and after state loads, while audio plays.

#include "PluginHostSupport.h"

#include <cmath>
#include <regex>

using namespace plugintest;

namespace
{
// The real range of each parameter (all start at 0): host values are normalised.
const std::map<std::string, double> ranges = {
    { "Fluid", 500.0 }, { "Stress", 500.0 }, { "Bleed", 100.0 },       { "Spike", 200.0 }, { "Bend", 12.0 },
    { "MatterX", 1.0 }, { "MatterY", 1.0 },  { "Instability", 100.0 }, { "Random", 1.0 },
};

// "name|value" lines as the test host writes them.
std::map<std::string, double> valuesOf (const std::vector<std::string>& lines)
{
    std::map<std::string, double> values;
    for (const auto& line : lines)
    {
        const auto bar = line.find ('|');
        values[line.substr (0, bar)] = std::stod (line.substr (bar + 1));
    }
    return values;
}

// The PARAM values of the plug-in's own state text.
std::map<std::string, double> pluginValues (const std::string& state)
{
    std::map<std::string, double> values;
    const std::regex param (R"re(<PARAM id="([A-Za-z]+)" value="([^"]*)")re");
    for (std::sregex_iterator it (state.begin(), state.end(), param), end; it != end; ++it)
        values[(*it)[1]] = std::stod ((*it)[2]);
    return values;
}

// The host prints six decimals of the normalised value.
void expectHostSeesThePlugin (const std::map<std::string, double>& host, const std::map<std::string, double>& plugin)
{
    ASSERT_EQ (host.size(), ranges.size());
    for (const auto& [id, range] : ranges)
    {
        ASSERT_EQ (plugin.count (id), 1u) << id;
        EXPECT_NEAR (host.at (id) * range, plugin.at (id), range * 1.0e-6) << id;
    }
}

class HostView : public PluginHostTest
{
};
} // namespace

// A fresh instance maps its macros at construction, and again when the host moves the pad. A
// host reads what the constructor mapped while it sets the instance up (a VST3 host from the
// component's state, a VST2 host directly), so its view is the plug-in's from the start.
// What the plug-in then changes on its own reaches a VST2 host as whole edits (gesture begin,
// value, gesture end); VST2 hosts take them from any thread. The VST3 component handler takes
// edits on the host's UI thread only, and this host attaches no run loop (no editor is open),
// so JUCE's wrapper runs the plug-in's message loop on a thread of its own: the plug-in makes
// no edit there (JUCE's VST3 host crashed when one landed while it set an instance up) and
// reports its changes as the output parameter changes of its process calls instead, which
// this host takes into its view.
TEST_P (HostView, EqualsThePluginsAfterConstructionAndPadMoves)
{
    const auto fresh = host ("--settle --save-raw-state fresh.bin");
    ASSERT_EQ (fresh.exitCode, 0) << fresh.output;
    const auto constructed = pluginValues (readFile (folder.path / "fresh.bin"));
    EXPECT_NE (constructed.at ("Fluid"), 100.0); // mapped, not the default
    expectHostSeesThePlugin (valuesOf (fresh.all ("settledParameter")), constructed);

    const auto moved = host ("--set MatterX=0.3 --settle --save-raw-state moved.bin");
    ASSERT_EQ (moved.exitCode, 0) << moved.output;
    const auto plugin = pluginValues (readFile (folder.path / "moved.bin"));
    EXPECT_NEAR (plugin.at ("MatterX"), 0.3, 1.0e-6);

    expectHostSeesThePlugin (valuesOf (moved.all ("settledParameter")), plugin);
    if (isVst3())
        EXPECT_EQ (moved["editsInsideGestures"], "0") << moved.output;
    else
        EXPECT_GT (std::stoi (moved["editsInsideGestures"]), 0) << moved.output;
    EXPECT_EQ (moved["editsOutsideGestures"], "0") << moved.output;
}

// Note-ons with Instability up add jitter to the mapping, which moves the macros on the audio
// thread, with no editor open. The host that saw the macros before the notes sees the values
// the plug-in holds after them (its own state bytes). Three runs.
TEST_P (HostView, FollowsTheMacrosThatNotesMove)
{
    for (int run = 0; run < 3; ++run)
    {
        SCOPED_TRACE ("run " + std::to_string (run));
        // Under the address sanitizer, the leak check at this run's exit crashes in the leak
        // checker's own thread walk ("Tracer caught signal 11") in the VST2 case, run from the
        // test but not from a shell; the other host runs keep it.
        const auto r = host ("--set Instability=1 --notes 4 --settle --save-raw-state played.bin",
                             "ASAN_OPTIONS=\"$ASAN_OPTIONS:detect_leaks=0\"");
        ASSERT_EQ (r.exitCode, 0) << r.output;
        const auto plugin = pluginValues (readFile (folder.path / "played.bin"));
        ASSERT_NEAR (plugin.at ("Instability"), 100.0, 1.0e-6);

        // The notes moved the macros away from what the host saw before them.
        const auto before = valuesOf (r.all ("beforeNotesParameter"));
        int moved = 0;
        for (const auto* id : { "Fluid", "Stress", "Bleed", "Spike" })
            moved += std::abs (before.at (id) * ranges.at (id) - plugin.at (id)) > ranges.at (id) * 1.0e-4 ? 1 : 0;
        EXPECT_GT (moved, 0);

        expectHostSeesThePlugin (valuesOf (r.all ("settledParameter")), plugin);
        EXPECT_EQ (r["editsOutsideGestures"], "0") << r.output;
    }
}

// A state loaded into an instance that has just loaded another one (another pad position),
// while an audio thread plays note-ons, leaves exactly the saved values, in the plug-in and in
// the host's view: no write-back of an earlier mapping lands after the load, and nothing the
// plug-in announced of one comes back from the host. Instability is 0, so the notes add no
// jitter. Five runs, for a race.
TEST_P (HostView, AStateLoadedAfterAnotherGivesTheSavedValues)
{
    ASSERT_EQ (host ("--set MatterX=0.2 --set MatterY=0.3 --save-state first.bin").exitCode, 0);
    const auto saving =
        host ("--set MatterX=0.8 --set MatterY=0.7 --save-state second.bin --save-raw-state second.raw");
    ASSERT_EQ (saving.exitCode, 0) << saving.output;
    const auto saved = pluginValues (readFile (folder.path / "second.raw"));
    ASSERT_NEAR (saved.at ("MatterX"), 0.8, 1.0e-6);

    for (int run = 0; run < 5; ++run)
    {
        SCOPED_TRACE ("run " + std::to_string (run));
        const auto r = host ("--preload-state first.bin --play-while-loading --load-state second.bin "
                             "--save-raw-state after.bin");
        ASSERT_EQ (r.exitCode, 0) << r.output;
        EXPECT_EQ (r["stateRoundTrip"], "identical");
        const auto plugin = pluginValues (readFile (folder.path / "after.bin"));
        EXPECT_EQ (plugin, saved);
        expectHostSeesThePlugin (valuesOf (r.all ("loadedParameter")), plugin);
    }
}

INSTANTIATE_TEST_SUITE_P (Formats, HostView, ::testing::ValuesIn (formats), formatName);
