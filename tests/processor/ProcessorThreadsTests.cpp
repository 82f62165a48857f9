#include "processor/support/ProcessorFixture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace
{
struct ShakingListener final : AudioPluginAudioProcessor::NoteOnListener
{
    void handleNoteOn (const juce::MidiMessage&) override { calls.fetch_add (1); }
    std::atomic<int> calls{ 0 };
};
} // namespace

// Note-ons and host automation (MatterX, Random) on an audio thread against pad moves,
// randomisation, undo, model changes and listener changes on the message thread. Bounded by
// iteration counts.
TEST (ProcessorThreads, NoteOnsAgainstMessageThreadEditing)
{
    TestProcessor p;
    p.parameter ("Instability").setValueNotifyingHost (1.0f);
    p->prepareToPlay (48000.0, 64);

    std::atomic<bool> done{ false };
    std::atomic<int> blocks{ 0 };
    ShakingListener listener;

    std::thread audio (
        [&]
        {
            juce::AudioBuffer<float> buffer (2, 64);
            auto& automatedX = p.parameter ("MatterX");
            auto& automatedRandom = p.parameter ("Random");
            int note = 40;
            for (int b = 0; !done.load(); ++b)
            {
                if (b % 3 == 0)
                    automatedX.setValueNotifyingHost (static_cast<float> (b % 11) / 10.0f);
                if (b % 7 == 0)
                {
                    automatedRandom.setValueNotifyingHost (1.0f);
                    automatedRandom.setValueNotifyingHost (0.0f);
                }
                juce::MidiBuffer midi;
                midi.addEvent (juce::MidiMessage::noteOn (1, note, 0.7f), 3);
                midi.addEvent (juce::MidiMessage::noteOff (1, note), 20);
                note = note < 80 ? note + 1 : 40;
                buffer.clear();
                p->processBlock (buffer, midi);
                blocks.fetch_add (1);
            }
        });

    while (blocks.load() < 5) // the audio thread is running before the editing starts
        std::this_thread::yield();

    auto& undo = p->getUndoManager();
    for (int i = 0; i < 150; ++i)
    {
        p.parameter ("MatterX").setValueNotifyingHost (static_cast<float> (i % 10) / 10.0f);
        p.parameter ("MatterY").setValueNotifyingHost (static_cast<float> (i % 7) / 7.0f);
        p->randomize();
        if (i % 3 == 0)
            undo.undo();
        if (i % 5 == 0)
            undo.redo();
        if (i % 25 == 0)
            p->setModelIndex (i % 16);
        if (i % 10 == 0)
            p->addNoteOnListener (&listener);
        if (i % 10 == 5)
            p->removeNoteOnListener (&listener);
        (void) p->getOutputValues();
        p->handleAsyncUpdate();
    }

    const int blocksWhileEditing = blocks.load();
    while (blocks.load() < blocksWhileEditing + 5)
        std::this_thread::yield();
    done = true;
    audio.join();
    p->removeNoteOnListener (&listener);

    for (float v : p->getOutputValues())
    {
        EXPECT_GE (v, 0.0f);
        EXPECT_LE (v, 1.0f);
    }
    for (float b : p->getBiases())
    {
        EXPECT_GE (b, -0.5f);
        EXPECT_LE (b, 0.5f);
    }
}
