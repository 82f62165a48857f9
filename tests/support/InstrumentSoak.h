#pragma once

// The whole instrument under load: an audio thread playing the processor (note-ons in most
// blocks, host automation of every parameter, block sizes changing below the prepared
// maximum) against the message thread, the caller, which moves the pad, randomises, undoes and
// redoes, changes models, loads states, saves presets into a folder and drains the runtime's
// reports, one step after another until the wall time is up. Shared by the processor's soak
// and the editor's, which adds its own steps (opening and closing the editor).
//
// Run under the sanitizers, which report what goes wrong; the result counts what the soak
// itself can see: output samples and mapped values that are not finite.

#include "processor/PluginProcessor.h"
#include "processor/PresetFiles.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <functional>
#include <thread>

namespace TestSupport
{

struct SoakResult
{
    long blocks = 0, notes = 0, nonFiniteBlocks = 0;
    // Message-thread steps, and the steps after which one of the mapped vectors (what
    // "allParams" carries, the biases, the network's output) held a value that is not finite.
    long steps = 0, nonFiniteMappings = 0;
    long failedPresetSaves = 0;
};

inline bool allFinite (const juce::Array<float>& values)
{
    for (float v : values)
        if (!std::isfinite (v))
            return false;
    return true;
}

// Runs the soak on p (prepared by the caller for blocks of up to 256 samples) for wallTime.
// extraStep, when given, is called after every editing step with the step's number, on the
// message thread. pump runs the message loop for about the given milliseconds between steps.
inline SoakResult runInstrumentSoak (AudioPluginAudioProcessor& p, const juce::File& presetFolder,
                                     std::chrono::milliseconds wallTime, std::function<void (int ms)> pump,
                                     std::function<void (long step)> extraStep = {})
{
    SoakResult result;
    std::atomic<bool> done{ false };
    std::atomic<long> blocks{ 0 }, notes{ 0 }, nonFiniteBlocks{ 0 };

    std::thread audio (
        [&]
        {
            juce::AudioBuffer<float> buffer (2, 256);
            auto parameters = p.getParameters();
            auto* randomParameter = p.apvts.getParameter ("Random");
            juce::Random random (1);
            int note = 36;
            for (long b = 0; !done.load(); ++b)
            {
                // Host automation of every parameter but Random, on the audio thread, as a
                // VST3 host delivers it; Random now and then.
                for (auto* parameter : parameters)
                    if (parameter != randomParameter)
                        parameter->setValueNotifyingHost (random.nextFloat());
                if (b % 16 == 0)
                {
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
    const auto end = std::chrono::steady_clock::now() + wallTime;
    while (std::chrono::steady_clock::now() < end)
    {
        const long step = result.steps;
        switch (step % 8)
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
                if (!savePresetFile (p.createStateTree(),
                                     presetFolder.getChildFile ("soak" + juce::String (step % 5) + ".preset")))
                    ++result.failedPresetSaves;
                break;
            default:
                p.handleAsyncUpdate(); // the runtime's reports, the macros, pending randomisations
                break;
        }
        if (extraStep)
            extraStep (step);
        if (!allFinite (p.getOutputValues()) || !allFinite (p.getBiases()) || !allFinite (p.getNetworkOutput()))
            ++result.nonFiniteMappings;
        ++result.steps;
        pump (1);
    }

    done.store (true);
    audio.join();
    p.handleAsyncUpdate();
    if (!allFinite (p.getOutputValues()))
        ++result.nonFiniteMappings;

    result.blocks = blocks.load();
    result.notes = notes.load();
    result.nonFiniteBlocks = nonFiniteBlocks.load();
    return result;
}

} // namespace TestSupport
