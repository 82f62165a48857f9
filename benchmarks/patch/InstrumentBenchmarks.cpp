// The whole instrument rendering: the patch inside the runtime (its control graph fed with one
// "allParams" list and MIDI notes) and the plug-in's processBlock (mapping, runtime, patch).
// Figures to watch: "x_realtime" is seconds of audio rendered per second of time, "ns/sample"
// the time per sample frame (both channels).
//
// Arguments: sample rate in Hz, block size in samples, and whether notes are played (a note-on
// every 250 ms, held for 200 ms, through a cycle of five pitches at velocity 100).

#include "patch/VeltroPatch.h"
#include "processor/PluginProcessor.h"
#include "runtime/CoreObject.h"
#include "runtime/MidiEventList.h"

#include <juce_events/juce_events.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <ctime>
#include <iterator>
#include <memory>
#include <vector>

namespace
{

constexpr int allParamsLength = 186;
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

class QuietHandler final : public Runtime::EventHandler
{
public:
    void onEventsQueued() override {}
};

// The patch in the runtime, as the processor runs it: a CoreObject with the real patch, every
// shaping value at the middle of its range.
void patchRender (benchmark::State& state)
{
    const double rate = double (state.range (0));
    const int block = int (state.range (1));
    const bool playing = state.range (2) != 0;

    QuietHandler handler;
    Runtime::CoreObject core (&handler);
    core.setPatcher (Runtime::UniquePatcherPtr (new Runtime::VeltroPatch()));
    core.prepareToProcess (rate, Runtime::Count (block));

    auto values = std::make_unique<Runtime::listbase<double>>();
    values->reserve (allParamsLength, false);
    for (int i = 0; i < allParamsLength; ++i)
        values->push (0.5);
    core.scheduleListMessage (Runtime::tagHash ("allParams"), std::move (values), 0.0);

    std::vector<double> left (static_cast<size_t> (block)), right (static_cast<size_t> (block));
    double* outputs[] = { left.data(), right.data() };
    Runtime::MidiEventList midi (4);
    NotePlayer player (rate, block);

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
        core.process (nullptr, 0, outputs, 2, Runtime::Count (block), &midi);
        benchmark::DoNotOptimize (left.data());
        benchmark::DoNotOptimize (right.data());
    }
    setCounters (state, rate, block, cpuSeconds() - start);
    handler.linkedInterface->drainEvents();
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

const std::vector<std::vector<int64_t>> cases = { { 44100, 48000, 96000 }, { 64, 512 }, { 0, 1 } };

BENCHMARK (patchRender)->ArgNames ({ "rate", "block", "playing" })->ArgsProduct (cases);
BENCHMARK (pluginProcessBlock)->ArgNames ({ "rate", "block", "playing" })->ArgsProduct (cases);

} // namespace
