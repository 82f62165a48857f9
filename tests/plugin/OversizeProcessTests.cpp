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

    // Calls of 1000 samples, the last piece of each one shorter: every call sounds to its end
    // while the note is held.
    const auto uneven =
        host ("--state start.state --render calls1000.wav --block-size 64 --process-samples 1000 --blocks 20");
    ASSERT_EQ (uneven.exitCode, 0) << uneven.output.substr (0, 3000);
    EXPECT_EQ (uneven["finite"], "1");
    const auto unevenSamples = samplesOf (readFile (folder.path / "calls1000.wav"));
    ASSERT_EQ (unevenSamples.size(), 2u * 20000u);
    // A fresh instance's random patch may die away early: a piece left unrendered is a silent
    // one with sound after it.
    const auto soundsIn = [&unevenSamples] (size_t fromFrame, size_t toFrame)
    {
        for (size_t i = 2 * fromFrame; i < 2 * toFrame; ++i)
            if (unevenSamples[i] != 0)
                return true;
        return false;
    };
    for (size_t call = 1; call < 18; ++call)
    {
        // The last 40 frames: the call's last piece.
        const auto end = call * 1000 + 1000;
        EXPECT_TRUE (soundsIn (end - 40, end) || !soundsIn (end, 20000u)) << "call " << call;
    }
}

INSTANTIATE_TEST_SUITE_P (Vst3, OversizeProcess, ::testing::Values (formats[0]), formatName);
