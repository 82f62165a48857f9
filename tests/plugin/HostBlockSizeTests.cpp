// The built plug-in in a host, at several block sizes: it reports the same latency at each,
// renders the same samples at each, and a note starts at its own sample.

#include "PluginHostSupport.h"

#include <cstdint>
#include <string>
#include <vector>

using namespace plugintest;

namespace
{
class HostBlockSize : public PluginHostTest
{
};

// One internal block less one sample.
constexpr int reportedLatency = 63;
} // namespace

TEST_P (HostBlockSize, ReportsTheSameLatencyAtEveryBlockSize)
{
    for (const char* block : { "1", "64", "512", "4096" })
    {
        SCOPED_TRACE (block);
        const auto r = host (std::string ("--info --block-size ") + block);
        ASSERT_EQ (r.exitCode, 0) << r.output;
        EXPECT_EQ (r["latencySamples"], std::to_string (reportedLatency));
    }
}

// One second of dense notes (a note every 37 ms, at samples that fall anywhere in the host's
// blocks) from one state, in blocks of 64, 480, 1000 and 4000 samples: the same samples.
TEST_P (HostBlockSize, RendersTheSameSamplesAtEveryBlockSize)
{
    ASSERT_EQ (host ("--save-raw-state own.xml").exitCode, 0);

    std::vector<int32_t> reference;
    for (const int block : { 64, 480, 1000, 4000 })
    {
        SCOPED_TRACE (block);
        const auto name = "blocks" + std::to_string (block) + ".wav";
        const auto r = host ("--raw-state own.xml --dense-notes --block-size " + std::to_string (block) + " --blocks " +
                             std::to_string (48000 / block) + " --render " + name);
        ASSERT_EQ (r.exitCode, 0) << r.output;
        EXPECT_EQ (r["finite"], "1");
        const auto samples = samplesOf (readFile (folder.path / name));
        ASSERT_EQ (samples.size(), 2u * 48000u);
        if (reference.empty())
            reference = samples;
        size_t firstDifference = 0;
        while (firstDifference < samples.size() && samples[firstDifference] == reference[firstDifference])
            ++firstDifference;
        EXPECT_EQ (firstDifference, samples.size()) << "frame " << firstDifference / 2;
    }
    int32_t peak = 0;
    for (const auto sample : reference)
        peak = std::max (peak, std::abs (sample));
    EXPECT_GT (peak, (1 << 23) / 100); // above -40 dB of full scale
}

// A note at sample 1000 changes the output from frame 1000 + latency + 1 on (the one sample is
// the patch's own answer to a note) whatever the block size; the reference plays the note's
// message at velocity 0, which is no note.
TEST_P (HostBlockSize, ANoteStartsAtItsOwnSample)
{
    ASSERT_EQ (host ("--save-raw-state own.xml").exitCode, 0);
    constexpr size_t noteAt = 1000;
    for (const int block : { 64, 512, 1024 })
    {
        SCOPED_TRACE (block);
        std::vector<int32_t> renders[2];
        for (const int velocity : { 0, 100 })
        {
            const auto name = "note" + std::to_string (velocity) + ".wav";
            const auto r = host ("--raw-state own.xml --note-at " + std::to_string (noteAt) + " --velocity " +
                                 std::to_string (velocity) + " --block-size " + std::to_string (block) + " --blocks " +
                                 std::to_string (8192 / block) + " --render " + name);
            ASSERT_EQ (r.exitCode, 0) << r.output;
            renders[velocity == 0 ? 0 : 1] = samplesOf (readFile (folder.path / name));
            ASSERT_EQ (renders[velocity == 0 ? 0 : 1].size(), 2u * 8192u);
        }
        size_t firstDifference = 0;
        while (firstDifference < renders[0].size() && renders[0][firstDifference] == renders[1][firstDifference])
            ++firstDifference;
        EXPECT_EQ (firstDifference / 2, noteAt + reportedLatency + 1);
    }
}

INSTANTIATE_TEST_SUITE_P (Formats, HostBlockSize, ::testing::ValuesIn (formats), formatName);
