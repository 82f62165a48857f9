/*
 * Runs three threads against one plug-in instance and counts how many saves come back byte for
 * byte as one of two given states. Shutdown passes along a chain: the loader finishes its fixed
 * number of loads and clears loading, the saver then leaves its loop and clears playing, and that
 * ends the audio thread. The calling thread dispatches messages until the thread count reaches
 * zero, and only then joins and reports.
 */
#include "SaveRace.h"

#include "State.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <iostream>
#include <thread>

namespace TestHost
{
bool raceSaves (juce::AudioPluginInstance& instance, HostSide& side, const juce::PluginDescription& description,
                const Options& options)
{
    juce::MemoryBlock states[2];
    for (int i = 0; i < 2; ++i)
        if (!juce::File::getCurrentWorkingDirectory()
                 .getChildFile (options.raceSaveFiles[i])
                 .loadFileAsData (states[i]))
        {
            std::cerr << "cannot read " << options.raceSaveFiles[i] << std::endl;
            return false;
        }

    // Loaded before any thread starts, so that a save made ahead of the loader's first load can
    // already match a file.
    setRawState (instance, description, states[0]);

    std::atomic<bool> loading{ true }, playing{ true };
    std::atomic<int> threadsRunning{ 3 };
    // Plain ints suffice: only the saver writes them, and the calling thread reads them after the
    // join.
    int saves = 0, whole = 0;

    std::thread audio (
        [&]
        {
            juce::AudioBuffer<float> block (juce::jmax (2, instance.getTotalNumOutputChannels()), 64);
            // Each 64-sample block holds one whole note, on at 0 and off at 32, with b % 24
            // stepping the pitch through 48 to 71.
            for (int b = 0; playing.load(); ++b)
            {
                juce::MidiBuffer midi;
                midi.addEvent (juce::MidiMessage::noteOn (1, 48 + b % 24, static_cast<juce::uint8> (100)), 0);
                midi.addEvent (juce::MidiMessage::noteOff (1, 48 + b % 24), 32);
                block.clear();
                side.process (block, midi);
            }
            --threadsRunning;
        });

    std::thread loader (
        [&]
        {
            // Starts with the second state, since the first is already in place; with repeat 3 the
            // order is 1, 0, 1, 0, 1, 0.
            for (int i = 0; i < 2 * options.repeat; ++i)
                setRawState (instance, description, states[(i + 1) % 2]);
            loading = false;
            --threadsRunning;
        });

    // Where a save parts from the state it shares the longest start with, and the text on
    // both sides from a little before that point, to see which value moved.
    const auto differenceFromNearest = [&] (const juce::MemoryBlock& saved)
    {
        size_t best = 0, nearest = 0;
        for (size_t s = 0; s < 2; ++s)
        {
            size_t i = 0;
            while (i < saved.getSize() && i < states[s].getSize() && saved[i] == states[s][i])
                ++i;
            // Strictly greater, so a tie keeps the first state, as does a save that matches
            // neither from byte 0.
            if (i > best)
                best = i, nearest = s;
        }
        const auto around = [&] (const juce::MemoryBlock& block)
        {
            // With best at 100 the excerpt covers bytes 60 to 159, cut short where the block ends.
            const size_t from = best > 40 ? best - 40 : 0;
            const size_t to = std::min (block.getSize(), best + 60);
            std::string text (static_cast<const char*> (block.getData()) + from, to - from);
            for (auto& c : text)
                if (static_cast<unsigned char> (c) < 32 || static_cast<unsigned char> (c) > 126)
                    c = '.';
            return text;
        };
        return ", from byte " + std::to_string (best) + " of state " + std::to_string (nearest + 1) + ": saved \"" +
               around (saved) + "\" where the state has \"" + around (states[nearest]) + "\"";
    };

    // Each save is taken as a host takes it: the chunk the plug-in hands over is copied at
    // once, while the loading thread may be handing it the other state.
    std::thread saver (
        [&]
        {
            // Saves stay at 0 if the loader is done before this first check.
            while (loading.load())
            {
                const auto saved = rawStateOf (instance, description);
                ++saves;
                if (saved == states[0] || saved == states[1])
                    ++whole;
                else if (saves - whole <= 5)
                    std::cout << "saveRaceDifference: save " << saves << " of " << saved.getSize() << " bytes"
                              << differenceFromNearest (saved) << std::endl;
            }
            playing = false;
            --threadsRunning;
        });

    // The host's message loop runs meanwhile: the plug-in's timers and the hosting classes'
    // parameter traffic.
    const auto deadline = juce::Time::getMillisecondCounter() + 60000;
    while (threadsRunning.load() > 0 && juce::Time::getMillisecondCounter() < deadline)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (1);

    if (threadsRunning.load() > 0)
    {
        // A join could block forever here, and returning would destroy joinable threads, which
        // terminates; so the process exits with status 1 without running destructors.
        std::cerr << "the loading, saving and audio threads did not finish within a minute" << std::endl;
        std::_Exit (1);
    }
    audio.join();
    loader.join();
    saver.join();

    say ("saveRaceLoads", juce::String (2 * options.repeat));
    say ("saveRaceSaves", juce::String (saves));
    say ("saveRaceWhole", juce::String (whole));
    return true;
}
} // namespace TestHost
