// The whole instrument under load for 20 seconds of wall time (tests/support/InstrumentSoak.h):
// the synthesiser patch played on an audio thread against a message thread that edits. Run
// under the sanitizers, which report what goes wrong. The editor is not opened here: its window
// needs a display, which this executable does not have (the editor's own soak runs under one).

#include "processor/support/ProcessorFixture.h"
#include "support/InstrumentSoak.h"

#include <gtest/gtest.h>

TEST (SoakThreads, TwentySecondsOfPlayingAgainstEditing)
{
    AudioPluginAudioProcessor p;
    p.prepareToPlay (48000.0, 256);
    const juce::TemporaryFile presetFolder;
    ASSERT_TRUE (presetFolder.getFile().createDirectory());

    const auto result =
        TestSupport::runInstrumentSoak (p, presetFolder.getFile(), std::chrono::seconds (20), pumpMessages);

    EXPECT_GT (result.blocks, 0);
    EXPECT_GT (result.notes, 0);
    EXPECT_GT (result.steps, 8);
    EXPECT_EQ (result.nonFiniteBlocks, 0);
    EXPECT_EQ (result.nonFiniteMappings, 0);
    EXPECT_EQ (result.failedPresetSaves, 0);
    presetFolder.getFile().deleteRecursively();
}
