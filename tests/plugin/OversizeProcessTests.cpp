// A VST3 host that passes process more samples than it prepared the plug-in for (against the
// VST3 rules, but hosts do it): the plug-in renders such a call in pieces of at most the
// prepared size, every sample of the call written and nothing written past what was prepared
// (AddressSanitizer reports a write past the wrapper's scratch channels).

#include "PluginHostSupport.h"

#include <cstdint>
#include <cstring>

using namespace plugintest;

namespace
{
class OversizeProcess : public PluginHostTest
{
};
} // namespace

TEST_P (OversizeProcess, RendersLongerCallsInPiecesOfThePreparedSize)
{
    const auto saved = host ("--save-state start.state");
    ASSERT_EQ (saved.exitCode, 0) << saved.output;

    // Calls of 640 samples to a plug-in prepared for 64 are ten pieces of 64: the same sound,
    // bit for bit, as calls of 64 (up to the note-off, which the host sends at another time).
    const auto reference = host ("--state start.state --render calls64.wav --block-size 64 --blocks 300");
    ASSERT_EQ (reference.exitCode, 0) << reference.output;
    const auto pieces =
        host ("--state start.state --render calls640.wav --block-size 64 --process-samples 640 --blocks 30");
    ASSERT_EQ (pieces.exitCode, 0) << pieces.output.substr (0, 3000);
    EXPECT_EQ (pieces["renderedSamples"], "19200");
    EXPECT_EQ (pieces["finite"], "1");

    const auto expected = samplesOf (readFile (folder.path / "calls64.wav"));
    const auto actual = samplesOf (readFile (folder.path / "calls640.wav"));
    ASSERT_EQ (actual.size(), 2u * 19200u);
    ASSERT_EQ (expected.size(), actual.size());
    const size_t beforeNoteOff = 2u * 640u * 28u;
    size_t firstDifference = beforeNoteOff;
    for (size_t i = 0; i < beforeNoteOff && firstDifference == beforeNoteOff; ++i)
        if (expected[i] != actual[i])
            firstDifference = i;
    EXPECT_EQ (firstDifference, beforeNoteOff) << "frame " << firstDifference / 2;

    // Calls of 1000 samples, the last piece of each one shorter: the same sound again, bit for
    // bit, up to the note-off (sent with the call that starts at frame 18,000): a piece left
    // unrendered would be a silent one.
    const auto uneven =
        host ("--state start.state --render calls1000.wav --block-size 64 --process-samples 1000 --blocks 20");
    ASSERT_EQ (uneven.exitCode, 0) << uneven.output.substr (0, 3000);
    EXPECT_EQ (uneven["finite"], "1");
    const auto unevenSamples = samplesOf (readFile (folder.path / "calls1000.wav"));
    ASSERT_EQ (unevenSamples.size(), 2u * 20000u);
    const size_t beforeUnevenNoteOff = 2u * 18000u;
    firstDifference = beforeUnevenNoteOff;
    for (size_t i = 0; i < beforeUnevenNoteOff && firstDifference == beforeUnevenNoteOff; ++i)
        if (expected[i] != unevenSamples[i])
            firstDifference = i;
    EXPECT_EQ (firstDifference, beforeUnevenNoteOff) << "frame " << firstDifference / 2;
}

INSTANTIATE_TEST_SUITE_P (Vst3, OversizeProcess, ::testing::Values (formats[0]), formatName);
