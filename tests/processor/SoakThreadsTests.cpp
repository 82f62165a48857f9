// The whole instrument under load for 20 seconds of wall time: an audio thread playing the
// synthesiser patch with note-ons in most blocks and every parameter automated, against a
// message thread that moves the pad, randomises, undoes and redoes, changes models, loads
// states and saves presets into a temporary folder. Run under the sanitizers, which report
// what goes wrong; the test itself checks that the output and the mapped values stay finite.
// The editor is not opened here: its window needs a display, which this executable does not
// have (the editor's own tests run under one).

#include "processor/PresetFiles.h"
#include "processor/support/ProcessorFixture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>

namespace
{
bool allFinite (const juce::Array<float>& values)
{
    for (float v : values)
        if (!std::isfinite (v))
            return false;
    return true;
}
} // namespace

TEST (SoakThreads, TwentySecondsOfPlayingAgainstEditing)
{
    AudioPluginAudioProcessor p;
    p.prepareToPlay (48000.0, 256);
    const juce::TemporaryFile presetFolder;
    ASSERT_TRUE (presetFolder.getFile().createDirectory());

    std::atomic<bool> done{ false };
    std::atomic<long> blocks{ 0 }, notes{ 0 }, nonFiniteBlocks{ 0 };

    std::thread audio (
        [&]
        {
            juce::AudioBuffer<float> buffer (2, 256);
            auto parameters = p.getParameters();
            juce::Random random (1);
            int note = 36;
            for (long b = 0; !done.load(); ++b)
            {
                // Host automation of every parameter but Random, on the audio thread, as a
                // VST3 host delivers it; Random now and then.
                for (auto* parameter : parameters)
                    if (parameter->getName (32) != "Random")
                        parameter->setValueNotifyingHost (random.nextFloat());
                if (b % 16 == 0)
                {
                    auto* randomParameter = p.apvts.getParameter ("Random");
                    randomParameter->setValueNotifyingHost (1.0f);
                    randomParameter->setValueNotifyingHost (0.0f);
                }

                juce::MidiBuffer midi;
                if (b % 4 != 3)
                {
                    midi.addEvent (juce::MidiMessage::noteOn (1, note, (juce::uint8) (20 + b % 100)), 0);
                    notes.fetch_add (1);
                }
                midi.addEvent (juce::MidiMessage::noteOff (1, note), 100);
                note = note < 84 ? note + 5 : 36;

                const int numSamples = 32 + static_cast<int> ((b * 37) % 225);
                buffer.setSize (2, numSamples, false, false, true);
                p.processBlock (buffer, midi);
                for (int c = 0; c < buffer.getNumChannels(); ++c)
                    for (int i = 0; i < numSamples; ++i)
                        if (!std::isfinite (buffer.getSample (c, i)))
                        {
                            nonFiniteBlocks.fetch_add (1);
                            c = buffer.getNumChannels();
                            break;
                        }
                blocks.fetch_add (1);
            }
        });

    auto& undo = p.getUndoManager();
    juce::Random random (2);
    long steps = 0, nonFiniteMappings = 0;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds (20);
    while (std::chrono::steady_clock::now() < end)
    {
        switch (steps % 8)
        {
            case 0:
                p.apvts.getParameter ("MatterX")->setValueNotifyingHost (random.nextFloat());
                p.apvts.getParameter ("MatterY")->setValueNotifyingHost (random.nextFloat());
                break;
            case 1:
                p.randomize();
                break;
            case 2:
                undo.undo();
                break;
            case 3:
                undo.redo();
                break;
            case 4:
                p.setModelIndex (random.nextInt (16));
                break;
            case 5:
            {
                juce::MemoryBlock state;
                p.getStateInformation (state);
                p.setStateInformation (state.getData(), static_cast<int> (state.getSize()));
                break;
            }
            case 6:
                EXPECT_TRUE (savePresetFile (p.createStateTree(), presetFolder.getFile().getChildFile (
                                                                      "soak" + juce::String (steps % 5) + ".preset")));
                break;
            default:
                p.handleAsyncUpdate(); // the runtime's reports, the macros, pending randomisations
                break;
        }
        if (!allFinite (p.getOutputValues()) || !allFinite (p.getBiases()))
            ++nonFiniteMappings;
        ++steps;
        pumpMessages (1);
    }

    done.store (true);
    audio.join();
    p.handleAsyncUpdate();

    EXPECT_GT (blocks.load(), 0);
    EXPECT_GT (notes.load(), 0);
    EXPECT_GT (steps, 8);
    EXPECT_EQ (nonFiniteBlocks.load(), 0);
    EXPECT_EQ (nonFiniteMappings, 0);
    EXPECT_TRUE (allFinite (p.getOutputValues()));
    presetFolder.getFile().deleteRecursively();
}
