#pragma once

// Running the headless test host (and other programs) on the built plug-in files, and a
// temporary folder for what they write.

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace plugintest
{
// A text in single quotes for the shell (texts here hold no single quote).
inline std::string quoted (const std::string& text)
{
    return "'" + text + "'";
}

struct HostRun
{
    int exitCode = -1;
    std::string output;
    std::multimap<std::string, std::string> values; // "key: value" lines

    std::string operator[] (const std::string& key) const
    {
        const auto it = values.find (key);
        return it == values.end() ? std::string() : it->second;
    }

    std::vector<std::string> all (const std::string& key) const
    {
        std::vector<std::string> result;
        for (auto [it, end] = values.equal_range (key); it != end; ++it)
            result.push_back (it->second);
        return result;
    }
};

// Runs a shell command and collects its output; a crash gives exit code -1.
inline HostRun run (const std::string& command)
{
    HostRun result;
    FILE* pipe = popen ((command + " 2>&1").c_str(), "r");
    if (pipe == nullptr)
        return result;

    std::array<char, 4096> chunk{};
    while (fgets (chunk.data(), static_cast<int> (chunk.size()), pipe) != nullptr)
        result.output += chunk.data();

    const int status = pclose (pipe);
    result.exitCode = WIFEXITED (status) ? WEXITSTATUS (status) : -1;

    std::istringstream lines (result.output);
    std::string line;
    while (std::getline (lines, line))
    {
        const auto colon = line.find (": ");
        if (colon != std::string::npos)
            result.values.emplace (line.substr (0, colon), line.substr (colon + 2));
    }
    return result;
}

struct TempFolder
{
    TempFolder()
    {
        std::string pattern = (fs::temp_directory_path() / "veltro-plugin-test-XXXXXX").string();
        path = mkdtemp (pattern.data());
    }
    ~TempFolder() { fs::remove_all (path); }
    fs::path path;
};

struct Format
{
    const char* name;
    const char* file;
};

inline const Format formats[] = { { "VST3", VELTRO_VST3_BUNDLE }, { "VST", VELTRO_VST2_LIBRARY } };

inline std::string readFile (const fs::path& path)
{
    std::ifstream in (path, std::ios::binary);
    return { std::istreambuf_iterator<char> (in), std::istreambuf_iterator<char>() };
}

inline void writeFile (const fs::path& path, const std::string& content)
{
    std::ofstream (path, std::ios::binary) << content;
}

// The test host on one of the two plug-in files, run in a temporary folder of its own. A host
// that has not finished after five minutes (a hang) is stopped: exit code 124. It runs
// headless: JUCE would otherwise connect to display :0 when there is one, whose server may go
// away under it.
class PluginHostTest : public ::testing::TestWithParam<Format>
{
protected:
    HostRun host (const std::string& arguments)
    {
        return run ("cd " + quoted (folder.path.string()) + " && DISPLAY=:65535 timeout 300 " +
                    quoted (VELTRO_TEST_HOST) + " " + quoted (GetParam().file) + " " + arguments);
    }

    bool isVst3() const { return std::string (GetParam().name) == "VST3"; }

    TempFolder folder;
};

inline std::string formatName (const ::testing::TestParamInfo<Format>& info)
{
    return info.param.name;
}
} // namespace plugintest
