/*
 * Plays the plug-in block by block and reports on the sound. applySets puts the requested values
 * in place, render then plays one note or a dense pattern, measures the output while collecting it
 * and writes it to a WAV file. settle plays silence through HostSide instead, giving pending
 * messages time to arrive. Both loops alternate audio with the message loop on the calling thread,
 * so that has to be the message thread.
 */
#include "Rendering.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>
#include <iostream>
#include <iterator>
#include <limits>
#include <memory>

namespace TestHost
{
namespace
{
// --dense-notes: block b's events of a note-on every 37 ms, each held 130 ms (three or four sound
// at once), pitches and velocities in cycles of co-prime lengths.
void addDenseNotes (juce::MidiBuffer& midi, int block, const Options& options)
{
    constexpr double period = 0.037, length = 0.130;
    constexpr int pitches[] = { 36, 48, 55, 60, 64, 67, 72, 79, 84, 91, 43 };
    constexpr int velocities[] = { 100, 30, 127, 64, 1, 90, 110 };
    const auto sampleOf = [&options] (double seconds)
    { return static_cast<juce::int64> (std::llround (seconds * options.rate)); };
    // The cast comes before the product, so a long render does not overflow int. A block covers
    // start up to but not including end, which puts each event in exactly one block.
    const juce::int64 start = static_cast<juce::int64> (block) * options.blockSize, end = start + options.blockSize;
    // Starts a little before the first note that can still end in this block. At 48000 Hz with 512
    // samples, block 20 starts at 10240, so k runs from 1 to 6; only note 6 falls inside, with its
    // note-on at 10656, offset 416. jmax covers the first blocks, where the estimate is negative.
    for (int k = juce::jmax (0, static_cast<int> ((static_cast<double> (start) / options.rate - length) / period) - 1);
         sampleOf (k * period) < end; ++k)
    {
        // A pitch returns after 11 notes, or 407 ms, well past the 130 ms hold, so a note-off
        // never cuts a later note of the same pitch.
        const int pitch = pitches[static_cast<size_t> (k) % std::size (pitches)];
        const auto on = sampleOf (k * period), off = sampleOf (k * period + length);
        if (off >= start && off < end)
            midi.addEvent (juce::MidiMessage::noteOff (1, pitch), static_cast<int> (off - start));
        if (on >= start && on < end)
            midi.addEvent (
                juce::MidiMessage::noteOn (
                    1, pitch, static_cast<juce::uint8> (velocities[static_cast<size_t> (k) % std::size (velocities)])),
                static_cast<int> (on - start));
    }
}
} // namespace

bool applySets (juce::AudioPluginInstance& instance, const Options& options)
{
    for (const auto& key : options.sets.getAllKeys())
    {
        // An unknown ID stops the run here, with the sets before it already applied.
        auto* parameter = findParameter (instance, key);

        if (parameter == nullptr)
        {
            std::cerr << "no parameter " << key << std::endl;
            return false;
        }

        // What a host may hand a plug-in: "nan", "inf" and "-inf" as well as numbers.
        const auto text = options.sets[key].trim().toLowerCase();
        const float value = text == "nan"    ? std::numeric_limits<float>::quiet_NaN()
                            : text == "inf"  ? std::numeric_limits<float>::infinity()
                            : text == "-inf" ? -std::numeric_limits<float>::infinity()
                                             : text.getFloatValue();
        parameter->setValueNotifyingHost (value);
    }

    // What the plug-in reads back (a VST2 plug-in is asked; JUCE's VST3 hosting classes answer
    // from their own copy of what they set).
    if (!options.sets.getAllKeys().isEmpty())
        reportValues (instance, "afterSetsParameter");

    return true;
}

bool render (juce::AudioPluginInstance& instance, const Options& options)
{
    const int channels = juce::jmax (2, instance.getTotalNumOutputChannels());
    // The instance stays prepared for options.blockSize; --process-samples hands it other calls.
    const int blockSize = options.processSamples > 0 ? options.processSamples : options.blockSize;
    juce::AudioBuffer<float> block (channels, blockSize);
    // Holds the whole render, by default 200 blocks of 512, or 102400 samples per channel, because
    // the file is written only at the end.
    juce::AudioBuffer<float> output (2, blockSize * options.blocks);
    double sumSquares = 0.0;
    float peak = 0.0f;
    bool finite = true;

    for (int b = 0; b < options.blocks; ++b)
    {
        juce::MidiBuffer midi;
        if (options.denseNotes)
            addDenseNotes (midi, b, options);
        else
        {
            // The quotient picks the block and the remainder the offset: sample 1000 with blocks
            // of 512 is block 1, offset 488.
            if (b == options.noteAt / blockSize)
                midi.addEvent (juce::MidiMessage::noteOn (1, options.note, static_cast<juce::uint8> (options.velocity)),
                               options.noteAt % blockSize);
            // Leaves two blocks for the release to be heard in the file.
            if (b == options.blocks - 2)
                midi.addEvent (juce::MidiMessage::noteOff (1, options.note), 0);
        }

        // processBlock works in place, so without this the last output would be handed back as
        // input.
        block.clear();
        instance.processBlock (block, midi);

        for (int c = 0; c < 2; ++c)
        {
            const float* samples = block.getReadPointer (juce::jmin (c, block.getNumChannels() - 1));
            output.copyFrom (c, b * blockSize, samples, blockSize);

            for (int i = 0; i < blockSize; ++i)
            {
                // Once false it stays false. It is needed beside the peak, since jmax keeps the
                // old peak when the sample is NaN.
                finite = finite && std::isfinite (samples[i]);
                sumSquares += static_cast<double> (samples[i]) * samples[i];
                peak = juce::jmax (peak, std::abs (samples[i]));
            }
        }

        // Lets the plug-in's message-thread work (parameter and event drains) run as in a host.
        juce::MessageManager::getInstance()->runDispatchLoopUntil (1);
    }

    // The factor 2 is there because the sum runs over both channels.
    const double rms = std::sqrt (sumSquares / (2.0 * output.getNumSamples()));
    say ("renderedSamples", juce::String (output.getNumSamples()));
    say ("rms", juce::String (rms, 9));
    say ("peak", juce::String (peak, 9));
    say ("finite", finite ? "1" : "0");

    const juce::File file (juce::File::getCurrentWorkingDirectory().getChildFile (options.renderFile));
    // FileOutputStream appends to an existing file, so an old render would otherwise stay in front
    // of the new one.
    file.deleteFile();
    juce::WavAudioFormat wav;
    // 32 bits makes JUCE write float samples, which keep values beyond full scale; 24-bit integers
    // clip them.
    std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (
        new juce::FileOutputStream (file), options.rate, 2, options.floatSamples ? 32 : 24, {}, 0));

    if (writer == nullptr || !writer->writeFromAudioSampleBuffer (output, 0, output.getNumSamples()))
    {
        std::cerr << "cannot write " << file.getFullPathName() << std::endl;
        return false;
    }

    say ("wav", file.getFullPathName());
    // A render with NaN or infinity counts as failed although its file is kept. The writer is
    // destroyed on return, which completes the WAV header.
    return finite;
}

void settle (HostSide& side, const Options& options)
{
    juce::AudioBuffer<float> block (juce::jmax (2, side.instance.getTotalNumOutputChannels()), options.blockSize);

    // Eight rounds of 30 ms give timers several chances to run between blocks.
    for (int b = 0; b < 8; ++b)
    {
        juce::MessageManager::getInstance()->runDispatchLoopUntil (30);
        juce::MidiBuffer midi;
        block.clear();
        side.process (block, midi);
    }

    // Handles what the last block left for the message thread.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (30);
}
} // namespace TestHost
