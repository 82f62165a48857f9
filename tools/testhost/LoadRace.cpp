/*
 * Runs rounds of state loads that compete with blocks, parameter writes, saves or other loads, and
 * checks that the plug-in ends in a state that was loaded. Two states are used: the one from the
 * file and the one the instance held before the first round. The form option picks what competes;
 * the round number varies threads, order and random values in a repeatable way. After each round
 * the state is read back and compared byte for byte, and the differences and totals are reported
 * as text lines. Work on other threads runs while the calling thread keeps the message loop going.
 */
#include "LoadRace.h"

#include "Rendering.h"
#include "State.h"

#include <atomic>
#include <functional>
#include <mutex>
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
    // Runs to the longer text's end; an index past the shorter one gives an empty string, so an
    // extra line shows up as a difference from nothing.
    for (int i = 0; i < juce::jmax (linesA.size(), linesB.size()); ++i)
        if (linesA[i] != linesB[i])
            return linesA[i].trim() + " / " + linesB[i].trim();
    // Reached when the bytes differ but the split lines don't, for instance in line endings alone.
    return "same lines";
}

// Runs the message loop until done() holds (the host's timers and the plug-in's run meanwhile),
// at most ten seconds; false when it did not hold by then.
bool runMessagesUntil (const std::function<bool()>& done)
{
    const auto deadline = juce::Time::getMillisecondCounterHiRes() + 10000.0;
    while (!done())
    {
        if (juce::Time::getMillisecondCounterHiRes() > deadline)
            return false;
        // Dispatches for about a millisecond at a time, so done() is asked again often. It has to
        // run on the message thread.
        juce::MessageManager::getInstance()->runDispatchLoopUntil (1);
    }
    return true;
}

// Work on a thread of the host's own while the message loop runs (the hosting classes' state
// calls from another thread wait for the message thread). False when it did not end within
// ten seconds (the thread is then left to end on its own).
bool onHostThread (std::function<void()> work)
{
    // Shared by the thread and this function, because a detached thread may still set the flag
    // after this function has returned.
    auto finished = std::make_shared<std::atomic<bool>> (false);
    std::thread thread (
        [work = std::move (work), finished]
        {
            work();
            finished->store (true);
        });
    const bool ended = runMessagesUntil ([&] { return finished->load(); });
    if (ended)
        thread.join();
    else
        thread.detach();
    return ended;
}

// The host's audio thread: blocks of 64 samples as fast as they come, a note-on in every
// eighth, from start to stop.
class AudioThread
{
public:
    AudioThread (HostSide& hostSide, juce::AudioPluginInstance& instance)
        : side (hostSide)
        , channels (juce::jmax (2, instance.getTotalNumOutputChannels()))
    {
        // Started in the constructor's body, when all the members that run() reads have been
        // initialised.
        thread = std::thread ([this] { run(); });
    }
    ~AudioThread() { stop(); }

    void stop()
    {
        // Can be called twice: after the first join the thread is no longer joinable, so the
        // destructor's call does nothing more.
        running = false;
        if (thread.joinable())
            thread.join();
    }

private:
    void run()
    {
        juce::AudioBuffer<float> block (channels, 64);
        for (int b = 0; running.load(); ++b)
        {
            juce::MidiBuffer midi;
            if (b % 8 == 0)
            {
                // Steps through 24 notes, 48 to 71: block 0 plays 48, block 8 plays 49, block 184
                // plays 71 and block 192 starts again at 48. The note-off at sample 32 falls in
                // the same block, so no note is held over into the next one.
                const int note = 48 + (b / 8) % 24;
                midi.addEvent (juce::MidiMessage::noteOn (1, note, static_cast<juce::uint8> (100)), 0);
                midi.addEvent (juce::MidiMessage::noteOff (1, note), 32);
            }
            block.clear();
            side.process (block, midi);
            std::this_thread::yield();
        }
    }

    HostSide& side;
    const int channels;
    std::atomic<bool> running{ true };
    std::thread thread;
};

// A load of raw state bytes on the calling thread, as the format takes them there: VST3 through
// the component's own call when the thread is not the message thread, the hosting classes
// otherwise.
void loadHere (juce::AudioPluginInstance& instance, HostSide& side, const juce::PluginDescription& description,
               const juce::MemoryBlock& raw, bool direct)
{
    if (direct && side.isVst3())
        side.setComponentState (raw);
    else
        setRawState (instance, description, raw);
}

// The saving counterpart of loadHere. A refused direct save gives an empty block, which the
// comparison at the end of the round then reports as a difference.
juce::MemoryBlock saveHere (juce::AudioPluginInstance& instance, HostSide& side,
                            const juce::PluginDescription& description, bool direct)
{
    juce::MemoryBlock raw;
    if (direct && side.isVst3())
        side.getComponentState (raw);
    else
        raw = rawStateOf (instance, description);
    return raw;
}

// What the forms need of the instance: the indices of its own parameters, with the one named
// "Random" kept apart, or -1 when there is none.
struct Plugin
{
    juce::AudioPluginInstance& instance;
    HostSide& side;
    const juce::PluginDescription& description;
    std::vector<int> ordinary;
    int random = -1;
};

// The requests form: the host thread's changes and Random press, then the load.
bool requestsThenLoad (Plugin& p, const juce::MemoryBlock& raw, int round)
{
    // Odd rounds load on the thread that played the blocks, right after the last one; even rounds
    // load on the calling thread once that thread has ended.
    const bool loadOnHostThread = round % 2 == 1;
    const auto requests = [&p, round]
    {
        // Seeded with the round, so a round that fails gets the same values when run again.
        juce::Random values (round);
        juce::AudioBuffer<float> block (juce::jmax (2, p.instance.getTotalNumOutputChannels()), 64);
        for (int b = 0; b < 6; ++b)
        {
            std::vector<std::pair<int, float>> changes;
            for (const int index : p.ordinary)
                changes.emplace_back (index, values.nextFloat());
            // Blocks 0 to 3 change the ordinary parameters only; block 4 also sets Random to 1 and
            // block 5 sets it back to 0, which makes one press.
            if (p.random >= 0 && b >= 4)
                changes.emplace_back (p.random, b == 4 ? 1.0f : 0.0f);

            juce::MidiBuffer midi;
            midi.addEvent (juce::MidiMessage::noteOn (1, 48 + b, static_cast<juce::uint8> (100)), 0);
            midi.addEvent (juce::MidiMessage::noteOff (1, 48 + b), 32);
            block.clear();
            p.side.process (block, midi, changes);
        }
    };

    if (loadOnHostThread)
        return onHostThread (
            [&]
            {
                requests();
                setRawState (p.instance, p.description, raw);
            });

    if (!onHostThread (requests))
        return false;
    setRawState (p.instance, p.description, raw);
    return true;
}
} // namespace

// False means only that the state file could not be read. Rounds that end in a wrong state still
// return true and show in the reported lines, where raceIdentical falls short of raceRounds.
bool raceLoads (juce::AudioPluginInstance& instance, HostSide& side, const juce::PluginDescription& description,
                const Options& options)
{
    juce::MemoryBlock raw;
    if (!readInput ("--race-load", options.raceLoadFile, raw))
        return false;

    Plugin p{ instance, side, description, {}, -1 };
    for (auto* parameter : instance.getParameters())
        if (!isWrapperParameter (instance, *parameter))
        {
            if (parameter->getName (64) == "Random")
                p.random = parameter->getParameterIndex();
            else
                p.ordinary.push_back (parameter->getParameterIndex());
        }

    side.setPlaying (options.playing);
    // Taken before any round changes the instance, as the second known state beside the file's.
    const auto other = rawStateOf (instance, description);
    const auto& form = options.raceForm;

    int identical = 0;
    for (int round = 0; round < options.repeat; ++round)
    {
        juce::String wrong;
        std::vector<juce::MemoryBlock> saves;
        bool ran = true;

        // This form processes its blocks itself, so no audio thread is started beside it;
        // process() must not run on two threads at once.
        if (form == "requests")
            ran = requestsThenLoad (p, raw, round);
        else
        {
            // Plays from here on, so that the loads below meet running blocks.
            AudioThread audio (side, instance);

            if (form == "two-loads")
            {
                // Two loads in a row, of which the later one must win. In odd rounds the second
                // comes from another thread.
                setRawState (instance, description, other);
                if (round % 2 == 0)
                    setRawState (instance, description, raw);
                else
                    ran = onHostThread ([&] { setRawState (instance, description, raw); });
            }
            else if (form == "loads-at-once")
            {
                // A meeting point: each thread counts itself in and spins until the count is 2, so
                // that the loads start as close together as possible.
                std::atomic<int> ready{ 0 };
                const auto loadAtOnce = [&] (const juce::MemoryBlock& state)
                {
                    return [&]
                    {
                        ready.fetch_add (1);
                        while (ready.load() < 2)
                            std::this_thread::yield();
                        loadHere (instance, side, description, state, true);
                    };
                };
                // The two states swap threads every round, so neither is tied to the thread
                // started first.
                std::thread first (loadAtOnce (round % 2 == 0 ? other : raw));
                ran = onHostThread (loadAtOnce (round % 2 == 0 ? raw : other));
                first.join();
            }
            else if (form == "writes-then-load")
            {
                std::vector<std::thread> writers;
                std::atomic<bool> allWritten{ true };
                for (int w = 0; w < 3; ++w)
                    writers.emplace_back (
                        [&, w]
                        {
                            // Gives each writer its own seed in every round: round 0 uses 0, 1 and
                            // 2, round 1 uses 3, 4 and 5.
                            juce::Random values (round * 3 + w);
                            for (const int index : p.ordinary)
                                if (!side.write (index, values.nextFloat()))
                                    allWritten = false;
                        });
                for (auto& writer : writers)
                    writer.join();
                ran = allWritten.load();
                setRawState (instance, description, raw);
            }
            else if (form == "saves-during-load")
            {
                std::atomic<bool> saving{ true };
                std::mutex savesLock;
                std::thread saver (
                    [&]
                    {
                        // Saves over and over while the two loads run; each result is kept and
                        // must equal one of the two states whole, not a mix of both.
                        while (saving.load())
                        {
                            auto saved = saveHere (instance, side, description, true);
                            const std::lock_guard<std::mutex> guard (savesLock);
                            saves.push_back (std::move (saved));
                        }
                    });
                setRawState (instance, description, other);
                setRawState (instance, description, raw);
                saving = false;
                // Joined before the saves are read below without the lock.
                saver.join();
            }

            // The host's timers hand the blocks' output changes on while the audio thread plays.
            const auto until = juce::Time::getMillisecondCounterHiRes() + 150.0;
            // The condition here is simply that 150 ms have passed; the message loop runs
            // meanwhile.
            runMessagesUntil ([until] { return juce::Time::getMillisecondCounterHiRes() > until; });
            audio.stop();
        }

        settle (side, options);
        const auto again = rawStateOf (instance, description);

        if (!ran)
            wrong = "a step did not end in time";
        else if (form == "loads-at-once")
        {
            // Either load may have come last, so both states are right here, but a mixture of them
            // is not.
            if (again != raw && again != other)
                wrong = "neither state: " + firstDifference (again, raw) + " | " + firstDifference (again, other);
            else // the next round starts from the file's state
                setRawState (instance, description, raw);
        }
        else if (again != raw)
            wrong = firstDifference (again, raw);

        for (const auto& saved : saves)
            if (wrong.isEmpty() && saved != raw && saved != other)
                wrong = "a save during the loads was neither state: " + firstDifference (saved, raw) + " | " +
                        firstDifference (saved, other);

        if (wrong.isEmpty())
            ++identical;
        else
            say ("raceDifference", "round " + juce::String (round) + ": " + wrong);
    }

    say ("raceRounds", juce::String (options.repeat));
    say ("raceIdentical", juce::String (identical));
    return true;
}
} // namespace TestHost
