#pragma once

// Running the headless test host (and other programs) on the built plug-in files, and a
// temporary folder for what they write.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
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

// JUCE's base-64 text of bytes (MemoryBlock::toBase64Encoding, in which the VST3 host keeps the
// component's state): the byte count, a dot, then the bits from the first byte's lowest on, six
// to a character of its own alphabet.
inline std::string juceBase64 (const std::string& bytes)
{
    static const char alphabet[] = ".ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+";
    std::string text = std::to_string (bytes.size()) + ".";
    const size_t bits = bytes.size() * 8;
    for (size_t bit = 0; bit < bits; bit += 6)
    {
        unsigned value = 0;
        for (size_t k = 0; k < 6 && bit + k < bits; ++k)
            value |= ((static_cast<unsigned char> (bytes[(bit + k) / 8]) >> ((bit + k) % 8)) & 1u) << k;
        text += alphabet[value];
    }
    return text;
}

// A host state as the test host saves it (--save-state) with the plug-in's own bytes in it
// replaced: VST3, JUCE's binary XML (a little-endian magic and text length, the text and a
// zero byte) whose IComponent element holds them in base 64; VST2, a bank whose 160-byte
// big-endian header ends with the chunk's size (its own size field is left as JUCE writes it, 0). Empty when the state is not of that shape.
inline std::string withOwnState (const std::string& hostState, const std::string& own, bool vst3)
{
    const auto bigEndian = [] (uint32_t value) {
        return std::string{ char (value >> 24), char (value >> 16), char (value >> 8), char (value) };
    };
    if (!vst3)
    {
        if (hostState.size() < 160)
            return {};
        auto bank = hostState.substr (0, 160) + own;
        bank.replace (156, 4, bigEndian (static_cast<uint32_t> (own.size())));
        return bank;
    }

    const std::string open = "<IComponent>", close = "</IComponent>";
    const auto start = hostState.find (open), end = hostState.find (close);
    if (hostState.size() < 9 || start == std::string::npos || end == std::string::npos || end < start)
        return {};
    auto text = hostState.substr (8, hostState.size() - 9);
    text.replace (start - 8 + open.size(), end - start - open.size(), juceBase64 (own));
    const auto length = static_cast<uint32_t> (text.size());
    std::string littleEndianLength{ char (length), char (length >> 8), char (length >> 16), char (length >> 24) };
    return hostState.substr (0, 4) + littleEndianLength + text + std::string (1, '\0');
}

// The frames of a 24-bit stereo WAV file as the test host writes it, one value per channel.
inline std::vector<int32_t> samplesOf (const std::string& bytes)
{
    std::vector<int32_t> samples;
    const auto data = bytes.find ("data");
    if (data == std::string::npos || data + 8 > bytes.size())
        return samples;
    uint32_t size = 0;
    for (int i = 3; i >= 0; --i)
        size = (size << 8) | static_cast<uint8_t> (bytes[data + 4 + static_cast<size_t> (i)]);
    const auto* begin = reinterpret_cast<const uint8_t*> (bytes.data()) + data + 8;
    const size_t count = std::min<size_t> (size, bytes.size() - data - 8) / 3;
    for (size_t i = 0; i < count; ++i)
    {
        const auto* p = begin + 3 * i;
        const auto value =
            static_cast<uint32_t> (p[0]) | static_cast<uint32_t> (p[1]) << 8 | static_cast<uint32_t> (p[2]) << 16;
        samples.push_back (static_cast<int32_t> (value << 8) >> 8);
    }
    return samples;
}

// The test host on one of the two plug-in files, run in a temporary folder of its own. A host
// that has not finished after five minutes (a hang) is stopped: exit code 124. It runs
// headless: JUCE would otherwise connect to display :0 when there is one, whose server may go
// away under it.
class PluginHostTest : public ::testing::TestWithParam<Format>
{
protected:
    // environment: assignments put before the command (NAME=value ...), or nothing.
    HostRun host (const std::string& arguments, const std::string& environment = {})
    {
        return run ("cd " + quoted (folder.path.string()) + " && " + environment + " DISPLAY=:65535 timeout 300 " +
                    quoted (VELTRO_TEST_HOST) + " " + quoted (GetParam().file) + " " + arguments);
    }

    bool isVst3() const { return std::string (GetParam().name) == "VST3"; }

    // The plug-in's own bytes of a fresh instance given the sets, with every macro override on,
    // so that no note moves a macro and a loaded state saves back byte for byte.
    std::string rawStateWithOverridesOn (const std::string& sets)
    {
        const auto r = host (sets + " --save-raw-state s.bin");
        EXPECT_EQ (r.exitCode, 0) << r.output;
        auto text = readFile (folder.path / "s.bin");
        const std::string off = "BleedOverride=\"0\" SpikeOverride=\"0\" StressOverride=\"0\"";
        const auto at = text.find (off);
        EXPECT_NE (at, std::string::npos);
        if (at != std::string::npos)
            text.replace (at, off.size(), "BleedOverride=\"1\" SpikeOverride=\"1\" StressOverride=\"1\"");
        return text;
    }

    TempFolder folder;
};

inline std::string formatName (const ::testing::TestParamInfo<Format>& info)
{
    return info.param.name;
}
} // namespace plugintest
