// The whole instrument rendering: the patch inside the runtime (its control graph fed with one
// "allParams" list and MIDI notes) and the plug-in's processBlock (mapping, runtime, patch).
// Figures to watch: "x_realtime" is seconds of audio rendered per second of time, "ns/sample"
// the time per sample frame (both channels).
//
// Arguments: sample rate in Hz, block size in samples, and whether notes are played (a note-on
// every 250 ms, held for 200 ms, through a cycle of five pitches at velocity 100).
//
// patchRender runs its blocks back to back, with the patch's code and data warm in the caches.
// patchRenderPaced runs the same blocks one block's duration apart, as a host's audio thread
// does: each block starts after the thread has slept, with whatever of the patch the machine's
// other work left in the caches. Its counters come from the median of the blocks' own wall
// times (the sleeps and their system calls left out). internalBlockRender and
// internalBlockRenderPaced play host blocks of 512 rendered in pieces of the fourth argument's
// size, the candidates for the processor's internal block.
//
// The event blocks, in wall time: how much dearer than a plain block the block of a note-on
// is (patchNoteOnBlock, pluginNoteOnBlock) and the block after a pad move (patchPadMoveBlock,
// pluginPadMoveBlock), each at the rate and block size given. Every iteration plays one cycle:
// a note-on after silence, a pad move (the patch: a new "allParams" list; the plug-in: MatterX
// set as a host or the editor sets it, which maps on the calling thread) 200 blocks into the
// held note, its note-off and silence again. pluginRepeatedNoteOnBlock plays the same cycles
// without the pad move: every note-on has the values and the velocity of the one before it,
// as a sequencer's part of one velocity sends them. patchPadDragBlock and pluginPadDragBlock
// time the same pad move as the last of a drag: ten moves before it, one every sixtieth of a
// second, as the editor's pad sends them. The plain blocks just before the event are the
// reference of the same situation. Each block is timed alone with a steady clock; the time
// the benchmark reports is the event block's. Counters: "plain_us" (the median of the
// references), "extra_us" (the median of event block minus reference), "extra_mean_us",
// "extra_min_us" (the quickest event block minus the quickest plain block); a pad move also
// "next_extra_us" (the block after the event block) and, through the plug-in, "move_us" (the
// mapping of the move itself, outside the audio thread).

#include "InstrumentRigs.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <ctime>
#include <iterator>
#include <memory>
#include <numeric>
#include <thread>
#include <vector>

namespace
{

using InstrumentRigs::allParamsLength;
using InstrumentRigs::QuietHandler;
constexpr double notePeriodSeconds = 0.25;
constexpr double noteLengthSeconds = 0.2;
constexpr int pitches[] = { 48, 55, 60, 64, 67 };

// Which MIDI message, if any, starts the block that begins at `sample`: a note-on at the start
// of every period, its note-off once the note's length has passed.
struct NotePlayer
{
    NotePlayer (double rate, int block)
        : periodBlocks (std::max (1, int (notePeriodSeconds * rate / block)))
        , lengthBlocks (std::max (1, int (noteLengthSeconds * rate / block)))
    {
    }

    // Whether a message starts the next block; when so, its three bytes are filled in.
    bool next (uint8_t bytes[3])
    {
        const int at = blockIndex++ % periodBlocks;
        if (at == 0)
        {
            current = pitches[noteIndex++ % int (std::size (pitches))];
            bytes[0] = 0x90;
            bytes[1] = uint8_t (current);
            bytes[2] = 100;
            return true;
        }
        if (at == lengthBlocks)
        {
            bytes[0] = 0x80;
            bytes[1] = uint8_t (current);
            bytes[2] = 0;
            return true;
        }
        return false;
    }

    int periodBlocks, lengthBlocks;
    int blockIndex = 0, noteIndex = 0, current = 60;
};

// Processor time of the rendering thread's process so far, in seconds (the benchmark's own
// rate counters would print a "/s" unit after a real-time factor).
double cpuSeconds()
{
    return double (std::clock()) / CLOCKS_PER_SEC;
}

void setCounters (benchmark::State& state, double rate, int block, double seconds)
{
    const double samples = double (state.iterations()) * block;
    state.counters["x_realtime"] = samples / rate / seconds;
    state.counters["ns/sample"] = seconds * 1e9 / samples;
}

// The wall time of one call of f, in microseconds.
template <typename Function>
double microseconds (Function&& f)
{
    const auto start = std::chrono::steady_clock::now();
    f();
    const auto end = std::chrono::steady_clock::now();
    return std::chrono::duration<double, std::micro> (end - start).count();
}

double median (std::vector<double> values)
{
    if (values.empty())
        return 0.0;
    const auto middle = values.begin() + std::ptrdiff_t (values.size() / 2);
    std::nth_element (values.begin(), middle, values.end());
    return *middle;
}

double mean (const std::vector<double>& values)
{
    return values.empty() ? 0.0 : std::accumulate (values.begin(), values.end(), 0.0) / double (values.size());
}

// The patch in the runtime, as the processor runs it: a CoreObject with the real patch, every
// shaping value at the middle of its range. Paced: each block waits for its time, a block's
// duration after the one before. Each host block is rendered in pieces of `internal` samples,
// as the processor renders its internal blocks (the whole block when internal is 0).
void renderPatch (benchmark::State& state, bool paced, int internal = 0)
{
    const double rate = double (state.range (0));
    const int block = int (state.range (1));
    const bool playing = state.range (2) != 0;
    const int piece = internal > 0 ? std::min (internal, block) : block;
    const auto period =
        std::chrono::duration_cast<std::chrono::steady_clock::duration> (std::chrono::duration<double> (block / rate));

    QuietHandler handler;
    Runtime::CoreObject core (&handler);
    core.setPatcher (Runtime::UniquePatcherPtr (new Runtime::VeltroPatch()));
    core.prepareToProcess (rate, Runtime::Count (piece));

    auto values = std::make_unique<Runtime::listbase<double>>();
    values->reserve (allParamsLength, false);
    for (int i = 0; i < allParamsLength; ++i)
        values->push (0.5);
    core.scheduleListMessage (Runtime::tagHash ("allParams"), std::move (values), 0.0);

    std::vector<double> left (static_cast<size_t> (block)), right (static_cast<size_t> (block));
    Runtime::MidiEventList midi (4);
    NotePlayer player (rate, block);

    std::vector<double> blockTimes;
    if (paced)
        blockTimes.reserve (size_t (state.max_iterations));
    auto due = std::chrono::steady_clock::now();
    const double start = cpuSeconds();
    for (auto _ : state)
    {
        midi.clear();
        Runtime::MidiEvent event;
        if (playing && player.next (event.data))
        {
            event.time = core.getCurrentTime();
            event.length = 3;
            midi.insert (event);
        }
        auto render = [&]
        {
            for (int done = 0; done < block; done += piece)
            {
                double* pieceOutputs[] = { left.data() + done, right.data() + done };
                core.process (nullptr, 0, pieceOutputs, 2, Runtime::Count (std::min (piece, block - done)),
                              done == 0 ? &midi : nullptr);
            }
            benchmark::DoNotOptimize (left.data());
            benchmark::DoNotOptimize (right.data());
        };
        if (!paced)
        {
            render();
            continue;
        }
        due += period;
        std::this_thread::sleep_until (due);
        blockTimes.push_back (microseconds (render));
    }
    const double seconds = paced ? median (blockTimes) * 1e-6 * double (blockTimes.size()) : cpuSeconds() - start;
    setCounters (state, rate, block, seconds);
    handler.linkedInterface->drainEvents();
}

void patchRender (benchmark::State& state)
{
    renderPatch (state, false);
}

void patchRenderPaced (benchmark::State& state)
{
    renderPatch (state, true);
}

// 512 as the fourth argument is one piece a block, as before internal blocks.
void internalBlockRender (benchmark::State& state)
{
    renderPatch (state, false, int (state.range (3)));
}

void internalBlockRenderPaced (benchmark::State& state)
{
    renderPatch (state, true, int (state.range (3)));
}

// The plug-in's processBlock: model 0 at the pad's centre.
void pluginProcessBlock (benchmark::State& state)
{
    const double rate = double (state.range (0));
    const int block = int (state.range (1));
    const bool playing = state.range (2) != 0;

    juce::ScopedJuceInitialiser_GUI juce;
    AudioPluginAudioProcessor processor;
    processor.prepareToPlay (rate, block);
    processor.setModelIndex (0);

    juce::AudioBuffer<float> buffer (2, block);
    juce::MidiBuffer midi;
    NotePlayer player (rate, block);

    const double start = cpuSeconds();
    for (auto _ : state)
    {
        buffer.clear();
        midi.clear();
        uint8_t bytes[3];
        if (playing && player.next (bytes))
            midi.addEvent (bytes, 3, 0);
        processor.processBlock (buffer, midi);
        benchmark::DoNotOptimize (buffer.getWritePointer (0));
    }
    setCounters (state, rate, block, cpuSeconds() - start);
    // The longest hold of the mapping guard that a note-on's mapping takes on the audio thread.
    state.counters["guard_max_ns"] = double (processor.getLongestMappingGuardHoldNs());
}

enum class Event
{
    noteOn,
    repeatedNoteOn,
    padMove,
    padDrag
};

// One cycle of the event benchmarks in blocks: a note-on, a pad move 200 blocks later, the
// note-off 0.3 s after the note-on, then silence until 0.75 s.
struct EventCycle
{
    EventCycle (double rate, int block)
        : moveAt (200)
        , offAt (std::max (moveAt + 2, int (0.3 * rate / block)))
        , length (std::max (offAt + referenceBlocks + 1, int (0.75 * rate / block)))
    {
    }

    static constexpr int referenceBlocks = 8;
    static constexpr int note = 60;
    // A drag: ten moves before the timed one, one every sixtieth of a second (a frame of the
    // editor's pad), the last of them more than referenceBlocks before it.
    static constexpr int dragMoves = 10;
    static int dragStep (double rate, int block) { return std::max (referenceBlocks + 1, int (rate / block / 60.0)); }
    int moveAt, offAt, length;
};

// What one iteration measured: the reference (the mean plain block before the event), the
// quickest plain block, the event block and the block after it, in microseconds.
struct EventTimes
{
    void add (double referenceMean, double quickestPlain, double event, double after)
    {
        reference.push_back (referenceMean);
        extra.push_back (event - referenceMean);
        nextExtra.push_back (after - referenceMean);
        minPlain = std::min (minPlain, quickestPlain);
        minEvent = std::min (minEvent, event);
    }

    void report (benchmark::State& state, Event event) const
    {
        state.counters["plain_us"] = median (reference);
        state.counters["extra_us"] = median (extra);
        state.counters["extra_mean_us"] = mean (extra);
        state.counters["extra_min_us"] = minEvent - minPlain;
        if (event == Event::padMove || event == Event::padDrag)
            state.counters["next_extra_us"] = median (nextExtra);
    }

    std::vector<double> reference, extra, nextExtra;
    double minPlain = 1e30, minEvent = 1e30;
};

// Plays cycles on a rig: playBlock (note, on) runs one block (note < 0: none) and gives its
// wall time; movePad (x) moves the pad. Warms up with one second of silence and one untimed
// cycle; each iteration's manual time is its event block.
template <typename PlayBlock, typename MovePad>
void runEventCycles (benchmark::State& state, Event event, PlayBlock&& playBlock, MovePad&& movePad)
{
    const double rate = double (state.range (0));
    const int block = int (state.range (1));
    const EventCycle cycle (rate, block);
    const bool noteOn = event == Event::noteOn || event == Event::repeatedNoteOn;
    const int dragStep = EventCycle::dragStep (rate, block);
    const int eventAt = noteOn ? cycle.length : cycle.moveAt;
    float padX = 0.5f;
    EventTimes times;
    std::vector<double> plain;

    // One cycle, ending with the next note-on; the blocks between eventAt - referenceBlocks
    // and eventAt + 1 are timed.
    auto playCycle = [&] (bool timed)
    {
        plain.clear();
        double eventBlock = 0.0, afterBlock = 0.0;
        for (int i = 1; i <= cycle.length; ++i)
        {
            const int note = i == cycle.length ? cycle.note : (i == cycle.offAt ? cycle.note : -1);
            const bool on = i != cycle.offAt;
            if (i == cycle.moveAt && event != Event::repeatedNoteOn)
            {
                padX = padX == 0.5f ? 0.6f : 0.5f;
                movePad (padX);
            }
            else if (event == Event::padDrag && i < cycle.moveAt && (cycle.moveAt - i) % dragStep == 0 &&
                     (cycle.moveAt - i) / dragStep <= EventCycle::dragMoves)
            {
                // Towards the timed move's position, from the other one.
                const float to = padX == 0.5f ? 0.6f : 0.5f;
                movePad (to - (to - padX) * float ((cycle.moveAt - i) / dragStep) / float (EventCycle::dragMoves + 1));
            }
            const double us = playBlock (note, on);
            if (i >= eventAt - EventCycle::referenceBlocks && i < eventAt)
                plain.push_back (us);
            else if (i == eventAt)
                eventBlock = us;
            else if (i == eventAt + 1)
                afterBlock = us;
        }
        if (noteOn)
            afterBlock = playBlock (-1, true);
        if (timed)
        {
            times.add (mean (plain), *std::min_element (plain.begin(), plain.end()), eventBlock, afterBlock);
            state.SetIterationTime (eventBlock * 1e-6);
        }
    };

    for (int i = 0; i < int (rate / block); ++i)
        playBlock (-1, true);
    playBlock (cycle.note, true);
    playCycle (false);

    for (auto _ : state)
        playCycle (true);
    times.report (state, event);
}

void patchEventBlock (benchmark::State& state, Event event)
{
    InstrumentRigs::PatchRig rig (double (state.range (0)), int (state.range (1)));
    runEventCycles (
        state, event,
        [&rig] (int note, bool on)
        {
            const double us = microseconds ([&] { rig.process (note, on); });
            benchmark::DoNotOptimize (rig.left.data());
            rig.drain();
            return us;
        },
        [&rig] (float x) { rig.sendParams (double (x)); });
}

void pluginEventBlock (benchmark::State& state, Event event)
{
    InstrumentRigs::PluginRig rig (double (state.range (0)), int (state.range (1)), 0);
    std::vector<double> moves;
    moves.reserve (4096);
    runEventCycles (
        state, event,
        [&rig] (int note, bool on)
        {
            const double us = microseconds ([&] { rig.run (note, on); });
            benchmark::DoNotOptimize (rig.buffer.getWritePointer (0));
            return us;
        },
        [&rig, &moves] (float x) { moves.push_back (microseconds ([&] { rig.movePad (x); })); });
    if (event == Event::padMove || event == Event::padDrag)
        state.counters["move_us"] = median (moves);
}

void patchNoteOnBlock (benchmark::State& state)
{
    patchEventBlock (state, Event::noteOn);
}

void patchPadMoveBlock (benchmark::State& state)
{
    patchEventBlock (state, Event::padMove);
}

void patchPadDragBlock (benchmark::State& state)
{
    patchEventBlock (state, Event::padDrag);
}

void pluginNoteOnBlock (benchmark::State& state)
{
    pluginEventBlock (state, Event::noteOn);
}

void pluginRepeatedNoteOnBlock (benchmark::State& state)
{
    pluginEventBlock (state, Event::repeatedNoteOn);
}

void pluginPadMoveBlock (benchmark::State& state)
{
    pluginEventBlock (state, Event::padMove);
}

void pluginPadDragBlock (benchmark::State& state)
{
    pluginEventBlock (state, Event::padDrag);
}

const std::vector<std::vector<int64_t>> cases = { { 44100, 48000, 96000 }, { 64, 512 }, { 0, 1 } };

BENCHMARK (patchRender)->ArgNames ({ "rate", "block", "playing" })->ArgsProduct (cases);
BENCHMARK (pluginProcessBlock)->ArgNames ({ "rate", "block", "playing" })->ArgsProduct (cases);
// Two seconds of audio each, in real time.
BENCHMARK (patchRenderPaced)
    ->ArgNames ({ "rate", "block", "playing" })
    ->ArgsProduct ({ { 48000 }, { 64, 512 }, { 1 } })
    ->UseRealTime()
    ->MinTime (2.0);

BENCHMARK (internalBlockRender)
    ->ArgNames ({ "rate", "block", "playing", "internal" })
    ->ArgsProduct ({ { 48000 }, { 512 }, { 0, 1 }, { 32, 64, 128, 512 } });
BENCHMARK (internalBlockRenderPaced)
    ->ArgNames ({ "rate", "block", "playing", "internal" })
    ->ArgsProduct ({ { 48000 }, { 512 }, { 1 }, { 32, 64, 128, 512 } })
    ->UseRealTime()
    ->MinTime (2.0);

// A cycle is 0.75 s of audio: 96 of them take a second or so. Every event benchmark runs at
// 48 kHz / 64 and reports its event block's time.
void eventBlockSettings (benchmark::internal::Benchmark* b)
{
    constexpr int eventIterations = 96;
    b->ArgNames ({ "rate", "block" })
        ->Args ({ 48000, 64 })
        ->UseManualTime()
        ->Iterations (eventIterations)
        ->Unit (benchmark::kMicrosecond);
}

BENCHMARK (patchNoteOnBlock)->Apply (eventBlockSettings);
BENCHMARK (patchPadMoveBlock)->Apply (eventBlockSettings);
BENCHMARK (patchPadDragBlock)->Apply (eventBlockSettings);
BENCHMARK (pluginNoteOnBlock)->Apply (eventBlockSettings);
BENCHMARK (pluginRepeatedNoteOnBlock)->Apply (eventBlockSettings);
BENCHMARK (pluginPadMoveBlock)->Apply (eventBlockSettings);
BENCHMARK (pluginPadDragBlock)->Apply (eventBlockSettings);

} // namespace
