#include "LoadRace.h"

#include "Rendering.h"
#include "State.h"

#include <atomic>
#include <thread>
#include <utility>
#include <vector>

namespace TestHost
{
namespace
{
// The first line in which two state texts differ, for the report.
juce::String firstDifference (const juce::MemoryBlock& a, const juce::MemoryBlock& b)
{
    juce::StringArray linesA, linesB;
    linesA.addLines (a.toString());
    linesB.addLines (b.toString());
    for (int i = 0; i < juce::jmax (linesA.size(), linesB.size()); ++i)
        if (linesA[i] != linesB[i])
            return linesA[i].trim() + " / " + linesB[i].trim();
    return "same lines";
}
} // namespace

bool raceLoads (juce::AudioPluginInstance& instance, HostSide& side, const juce::PluginDescription& description,
                const Options& options)
{
    juce::MemoryBlock raw;
    if (!readInput ("--race-load", options.raceLoadFile, raw))
        return false;

    std::vector<int> ordinary;
    int random = -1;
    for (auto* parameter : instance.getParameters())
        if (!isWrapperParameter (instance, *parameter))
        {
            if (parameter->getName (64) == "Random")
                random = parameter->getParameterIndex();
            else
                ordinary.push_back (parameter->getParameterIndex());
        }

    int identical = 0;
    for (int round = 0; round < options.repeat; ++round)
    {
        const bool loadOnHostThread = round % 2 == 1;
        std::atomic<bool> finished{ false };
        std::thread host (
            [&, round]
            {
                juce::Random values (round);
                juce::AudioBuffer<float> block (juce::jmax (2, instance.getTotalNumOutputChannels()), 64);
                for (int b = 0; b < 6; ++b)
                {
                    std::vector<std::pair<int, float>> changes;
                    for (const int index : ordinary)
                        changes.emplace_back (index, values.nextFloat());
                    if (random >= 0 && b >= 4)
                        changes.emplace_back (random, b == 4 ? 1.0f : 0.0f);

                    juce::MidiBuffer midi;
                    midi.addEvent (juce::MidiMessage::noteOn (1, 48 + b, static_cast<juce::uint8> (100)), 0);
                    midi.addEvent (juce::MidiMessage::noteOff (1, 48 + b), 32);
                    block.clear();
                    side.process (block, midi, changes);
                }
                if (loadOnHostThread)
                    setRawState (instance, description, raw);
                finished = true;
            });

        // The load follows the host thread's last request at once; the host's message loop
        // runs meanwhile when the host thread loads.
        if (loadOnHostThread)
            while (!finished.load())
                juce::MessageManager::getInstance()->runDispatchLoopUntil (1);
        host.join();
        if (!loadOnHostThread)
            setRawState (instance, description, raw);

        settle (side, options);
        const auto again = rawStateOf (instance, description);
        if (again == raw)
            ++identical;
        else
            say ("raceDifference", "round " + juce::String (round) + ": " + firstDifference (again, raw));
    }

    say ("raceRounds", juce::String (options.repeat));
    say ("raceIdentical", juce::String (identical));
    return true;
}
} // namespace TestHost
