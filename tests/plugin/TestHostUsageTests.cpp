// The test host's command line: --help prints the usage, one line per option, and exits with
// 0; a command line it does not understand is an error followed by the usage; a step that did
// not do what it was asked is an error that says why, and no step after it runs.

#include "PluginHostSupport.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace
{
struct Outcome
{
    int exitCode = -1;
    std::string out;
    std::string err;
};

std::string readFile (const std::filesystem::path& path)
{
    std::ifstream in (path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

std::vector<std::string> linesOf (const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in (text);
    for (std::string line; std::getline (in, line);)
        lines.push_back (line);
    return lines;
}

// Runs the test host with the arguments (already quoted for the shell), stdout and stderr apart.
Outcome runHost (const std::string& arguments)
{
    const auto folder =
        std::filesystem::temp_directory_path() / ("veltro-usage-" + std::to_string (::getpid()) + "-" +
                                                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories (folder);
    const auto out = folder / "out.txt", err = folder / "err.txt";
    const std::string command = std::string ("'") + VELTRO_TEST_HOST + "' " + arguments + " >'" + out.string() +
                                "' 2>'" + err.string() + "' </dev/null";
    const int status = std::system (command.c_str());
    Outcome outcome;
    outcome.exitCode = WIFEXITED (status) ? WEXITSTATUS (status) : -1;
    outcome.out = readFile (out);
    // A debug build of JUCE announces its version on stderr when it loads: not the host's text.
    for (const std::string& line : linesOf (readFile (err)))
        if (line.rfind ("JUCE v", 0) != 0)
            outcome.err += line + "\n";
    std::filesystem::remove_all (folder);
    return outcome;
}

// Every option of the host, as a user types it.
const char* const options[] = { "--info",
                                "--set",
                                "--state",
                                "--raw-state",
                                "--dense-notes",
                                "--render",
                                "--save-state",
                                "--load-state",
                                "--write-restored",
                                "--preload-state",
                                "--play-while-loading",
                                "--notes",
                                "--settle",
                                "--load-raw-state",
                                "--save-raw-state",
                                "--editor",
                                "--starved-prepare",
                                "--starved-patch",
                                "--rate",
                                "--block-size",
                                "--blocks",
                                "--note",
                                "--velocity",
                                "--idle",
                                "--help" };

// Each option starts exactly one line of the usage, after its indent.
void expectUsage (const std::string& text)
{
    const auto lines = linesOf (text);
    ASSERT_FALSE (lines.empty());
    EXPECT_EQ (lines[0].rfind ("usage: veltro_test_host PLUGIN", 0), 0u) << text;
    for (const std::string option : options)
    {
        int starting = 0;
        for (const std::string& line : lines)
            if (line.rfind ("  " + option + " ", 0) == 0)
                ++starting;
        EXPECT_EQ (starting, 1) << option << "\n" << text;
    }
}
} // namespace

TEST (TestHostUsage, HelpPrintsTheUsageAndSucceeds)
{
    for (const std::string arguments : { "--help", "-h", "no-such-plugin.vst3 --info --help" })
    {
        SCOPED_TRACE (arguments);
        const Outcome r = runHost (arguments);
        EXPECT_EQ (r.exitCode, 0);
        expectUsage (r.out);
        EXPECT_EQ (r.err, "");
    }
}

TEST (TestHostUsage, CommandLinesItDoesNotUnderstandAreErrorsWithTheUsage)
{
    const struct
    {
        const char* arguments;
        const char* error; // the first line on stderr
    } cases[] = {
        { "", "no plug-in given" },
        { "--bogus", "the plug-in comes first, not --bogus" },
        { "no-such-plugin.vst3 --bogus", "unknown option --bogus" },
        { "no-such-plugin.vst3 --info --render", "--render needs a value" },
        { "no-such-plugin.vst3 --blocks 1", "--rate and --block-size must be positive and --blocks at least 2" },
        { "no-such-plugin.vst3 --notes -1", "--notes must not be negative" },
        { "no-such-plugin.vst3 --idle -1", "--load-stack and --idle must not be negative and --repeat at least 1" },
        // Values that would be read as 0, and options that do nothing without the step they shape.
        { "no-such-plugin.vst3 --set Stress", "--set needs ID=VALUE with a number for VALUE, not Stress" },
        { "no-such-plugin.vst3 --set Stress=loud", "--set needs ID=VALUE with a number for VALUE, not Stress=loud" },
        { "no-such-plugin.vst3 --notes many", "--notes needs a number, not many" },
        { "no-such-plugin.vst3 --rate 48k", "--rate needs a number, not 48k" },
        { "no-such-plugin.vst3 --idle 0.5", "--idle needs a number, not 0.5" },
        { "no-such-plugin.vst3 --preload-state a.bin", "--preload-state needs --load-state" },
        { "no-such-plugin.vst3 --write-restored a.bin", "--write-restored needs --load-state" },
        { "no-such-plugin.vst3 --play-while-loading", "--play-while-loading needs --load-state" },
        { "no-such-plugin.vst3 --load-stack 64", "--load-stack needs --load-raw-state" },
        { "no-such-plugin.vst3 --repeat 3", "--repeat needs --race-load or --race-save" },
        { "no-such-plugin.vst3 --float", "--float needs --render" },
        { "no-such-plugin.vst3 --vst3-probe --render out.wav", "--vst3-probe runs alone: it takes no other options" },
        { "no-such-plugin.vst3 --starved-patch all", "--starved-patch takes one or onward, not all" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.arguments);
        const Outcome r = runHost (c.arguments);
        EXPECT_EQ (r.exitCode, 2);
        EXPECT_EQ (r.out, "");
        const auto lines = linesOf (r.err);
        ASSERT_FALSE (lines.empty());
        EXPECT_EQ (lines[0], c.error);
        expectUsage (r.err.substr (r.err.find ('\n') + 1));
    }
}

//==============================================================================
namespace
{
class TestHostSteps : public plugintest::PluginHostTest
{
};
} // namespace

// Each option that reads or writes a file, or gives the plug-in a state it must take, with a
// file that it cannot use: the host says which option and file and what is wrong, and exits with
// 1; after a state for --state that was not given, the render does not happen (a newcomer's
// wrong file would otherwise give a fresh instance's sound, another on every run). A state that
// the plug-in refuses under an option that reports on the load is that option's report.
TEST_P (TestHostSteps, AStepThatDidNotHappenIsAnErrorThatSaysWhy)
{
    using plugintest::readFile;
    using plugintest::writeFile;
    const auto& dir = folder.path;
    ASSERT_EQ (host ("--save-state state.bin --save-raw-state own.bin").exitCode, 0);
    const auto saved = readFile (dir / "state.bin");
    const auto own = readFile (dir / "own.bin");
    ASSERT_FALSE (own.empty());
    ASSERT_EQ (plugintest::withOwnState (saved, own, isVst3()), saved);

    writeFile (dir / "garbage.bin", std::string ("\xff\xfe\x00\x01 not a state at all", 24));
    writeFile (dir / "truncated.bin", saved.substr (0, saved.size() / 3));
    // An intact host state with bytes in it that the plug-in does not take.
    writeFile (dir / "refused.bin", plugintest::withOwnState (saved, "not the plug-in's state", isVst3()));
    writeFile (dir / "click.txt", "wait 10\nclick 10\n");
    writeFile (dir / "colour.txt", "waitpixel 5 100 grey 1000\n");
    std::filesystem::create_directory (dir / "sub");

    const struct
    {
        const char* arguments;
        int exitCode;
        const char* message; // a fragment of the output; {format} is the format's host state
    } cases[] = {
        { "--state state.bin --render out.wav", 0, "rms: " },
        { "--state own.bin --render out.wav", 1,
          "--state: own.bin holds XML text, as the plug-in's own state does, not a {format} as --save-state writes "
          "it; --load-raw-state hands the plug-in its own state (it loads after --render)" },
        { "--state garbage.bin --render out.wav", 1,
          "--state: garbage.bin is not a {format} as --save-state writes it (" },
        { "--state truncated.bin --render out.wav", 1, "--state: truncated.bin is not a {format}" },
        { "--state refused.bin --render out.wav", 1,
          "--state: the plug-in refused the state in refused.bin and kept the one it had" },
        { "--state missing.bin --render out.wav", 1, "--state: cannot read missing.bin" },
        { "--state sub --render out.wav", 1, "--state: cannot read sub (a folder)" },
        { "--preload-state refused.bin --load-state state.bin", 1,
          "--preload-state: the plug-in refused the state in refused.bin" },
        { "--preload-state own.bin --load-state state.bin", 1, "--preload-state: own.bin holds XML text" },
        { "--load-state garbage.bin", 1, "--load-state: garbage.bin is not a {format}" },
        { "--load-state missing.bin", 1, "--load-state: cannot read missing.bin" },
        { "--load-state refused.bin", 0, "stateBeforeLoadKept: 1" },
        { "--load-raw-state missing.bin", 1, "--load-raw-state: cannot read missing.bin" },
        { "--load-raw-state garbage.bin", 0, "stateBeforeLoadKept: 1" },
        { "--race-load missing.bin --repeat 2", 1, "--race-load: cannot read missing.bin" },
        { "--editor missing.txt", 1, "--editor: cannot read missing.txt" },
        { "--editor click.txt", 1, "--editor: the step \"click 10\" is not click X Y" },
        { "--editor colour.txt", 1,
          "--editor: the step \"waitpixel 5 100 grey 1000\" is not waitpixel X Y [!]RRGGBB MS" },
        { "--save-state garbage.bin/state.bin", 1, "--save-state: cannot write garbage.bin/state.bin" },
        { "--save-raw-state garbage.bin/own.bin", 1, "--save-raw-state: cannot write garbage.bin/own.bin" },
        { "--load-state state.bin --write-restored garbage.bin/restored.bin", 1,
          "--write-restored: cannot write garbage.bin/restored.bin" },
        { "--render garbage.bin/out.wav", 1, "cannot write " },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.arguments);
        std::filesystem::remove (dir / "out.wav");
        const auto r = host (c.arguments);
        EXPECT_EQ (r.exitCode, c.exitCode) << r.output;

        std::string message = c.message;
        const std::string format = isVst3() ? "VST3 host state" : "VST2 host bank";
        if (const auto at = message.find ("{format}"); at != std::string::npos)
            message.replace (at, 8, format);
        EXPECT_NE (r.output.find (message), std::string::npos) << r.output;

        // The render follows the state of --state, and happens only when it was given.
        if (std::string (c.arguments).find ("--render out.wav") != std::string::npos)
        {
            EXPECT_EQ (std::filesystem::exists (dir / "out.wav"), c.exitCode == 0);
        }
    }
}

INSTANTIATE_TEST_SUITE_P (Formats, TestHostSteps, ::testing::ValuesIn (plugintest::formats), plugintest::formatName);
