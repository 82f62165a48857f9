// The whole instrument under load with its editor (tests/support/InstrumentSoak.h): the
// synthesiser patch played on an audio thread, with note-ons in most blocks and automation of
// every parameter, against a message thread that edits and, every few steps, opens or closes
// the editor, as a host does when its user shows and hides the plug-in's window. Run in every
// stage, the sanitizers' among them, which report what goes wrong; the soak itself checks that
// the output and the mapped values stay finite.

#include "editor/PluginEditor.h"
#include "processor/support/ProcessorFixture.h"
#include "support/InstrumentSoak.h"

#include <gtest/gtest.h>

#include <memory>

TEST (EditorSoakThreads, TwentySecondsOfPlayingAgainstEditingWithTheEditorComingAndGoing)
{
    AudioPluginAudioProcessor p;
    p.prepareToPlay (48000.0, 256);
    const juce::TemporaryFile presetFolder;
    ASSERT_TRUE (presetFolder.getFile().createDirectory());

    std::unique_ptr<juce::AudioProcessorEditor> editor;
    long opened = 0;
    // As a host does: the processor is told before its editor goes.
    const auto close = [&]
    {
        if (editor == nullptr)
            return;
        p.editorBeingDeleted (editor.get());
        editor.reset();
    };

    const auto result =
        TestSupport::runInstrumentSoak (p, presetFolder.getFile(), std::chrono::seconds (20), pumpMessages,
                                        [&] (long step)
                                        {
                                            if (step % 6 != 5)
                                                return;
                                            if (editor != nullptr)
                                            {
                                                close();
                                                return;
                                            }
                                            editor.reset (p.createEditorIfNeeded());
                                            editor->setTopLeftPosition (40, 40);
                                            editor->addToDesktop (0);
                                            editor->setVisible (true);
                                            ++opened;
                                            pumpMessages (10); // a few frames
                                        });
    close();

    EXPECT_GT (result.blocks, 0);
    EXPECT_GT (result.notes, 0);
    EXPECT_GT (result.steps, 8);
    EXPECT_GT (opened, 1);
    EXPECT_EQ (result.nonFiniteBlocks, 0);
    EXPECT_EQ (result.nonFiniteMappings, 0);
    EXPECT_EQ (result.failedPresetSaves, 0);
    EXPECT_EQ (p.getActiveEditor(), nullptr);
    presetFolder.getFile().deleteRecursively();
}
