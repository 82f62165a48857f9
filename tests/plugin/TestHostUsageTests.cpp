// The test host's command line: --help prints the usage, one line per option, and exits with
// 0; a command line it does not understand is an error followed by the usage.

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
