// Instruction counts of the patch in the runtime, region by region, for valgrind's callgrind:
//   valgrind --tool=callgrind --collect-atstart=no build/release/benchmarks/block_costs [all|play|events|plugin]
// Each region is collected alone and dumped under its name (callgrind's "Trigger: Client
// Request: NAME", its "totals" the region's instructions):
//   play64, play512  two seconds playing at 48 kHz (a note every 250 ms, held 200 ms) with
//                    blocks of 64 and of 512 (1,500 blocks of 96,000 samples and 187 blocks of
//                    95,744 samples): solved together, the cost per sample and per block;
//   idle64, idle512  the same without notes;
//   plain, noteon    at 48 kHz / 64 after 1 s of silence: a plain block, then a note-on block;
//   plain2, padmove, after_padmove
//                    200 blocks later: a plain block, the block after a new "allParams" list
//                    (a pad move), and the one after it;
//   plugin_*         the same through the plug-in's processBlock (model 0), where a note-on
//                    also refills the jitter and maps, and a pad move maps before the block.
// Outside valgrind it runs the same blocks and prints nothing. It is not part of the test command.
#include "patch/VeltroPatch.h"
#include "processor/PluginProcessor.h"
#include "runtime/CoreObject.h"
#include "runtime/MidiEventList.h"
#include <cstring>
#include <juce_events/juce_events.h>
#include <memory>
#include <vector>

// valgrind's header (Debian's valgrind package); without it the regions run uncounted.
#if __has_include(<valgrind/callgrind.h>)
    #include <valgrind/callgrind.h>
#else
    #define CALLGRIND_TOGGLE_COLLECT
    #define CALLGRIND_DUMP_STATS_AT(name) static_cast<void> (name)
#endif

namespace
{
class QuietHandler final : public Runtime::EventHandler
{
public:
    void onEventsQueued() override {}
};

struct Rig
{
    QuietHandler handler;
    Runtime::CoreObject core{ &handler };
    int block;
    std::vector<double> left, right;
    Runtime::MidiEventList midi{ 4 };
    Rig (double rate, int b)
        : block (b)
        , left (size_t (b))
        , right (size_t (b))
    {
        core.setPatcher (Runtime::UniquePatcherPtr (new Runtime::VeltroPatch()));
        core.prepareToProcess (rate, Runtime::Count (b));
        sendParams (0.5);
    }
    void sendParams (double v)
    {
        auto values = std::make_unique<Runtime::listbase<double>>();
        values->reserve (186, false);
        for (int i = 0; i < 186; ++i)
            values->push (v + 0.001 * (i % 7));
        core.scheduleListMessage (Runtime::tagHash ("allParams"), std::move (values), core.getCurrentTime());
    }
    void run (int note = -1, bool on = true)
    {
        midi.clear();
        if (note >= 0)
        {
            Runtime::MidiEvent e;
            e.time = core.getCurrentTime();
            e.length = 3;
            e.data[0] = on ? 0x90 : 0x80;
            e.data[1] = uint8_t (note);
            e.data[2] = on ? 100 : 0;
            midi.insert (e);
        }
        double* outs[] = { left.data(), right.data() };
        core.process (nullptr, 0, outs, 2, Runtime::Count (block), &midi);
        if (handler.linkedInterface)
            handler.linkedInterface->drainEvents();
    }
};

const int pitches[] = { 48, 55, 60, 64, 67 };

void playing (int block, double seconds, const char* name, bool notes = true)
{
    Rig rig (48000, block);
    int period = int (0.25 * 48000 / block), len = int (0.2 * 48000 / block);
    int total = int (seconds * 48000 / block), ni = 0, cur = 60;
    auto step = [&] (int i)
    {
        int at = i % period;
        if (!notes)
            rig.run();
        else if (at == 0)
        {
            cur = pitches[ni++ % 5];
            rig.run (cur, true);
        }
        else if (at == len)
            rig.run (cur, false);
        else
            rig.run();
    };
    for (int i = 0; i < total; ++i)
        step (i);
    CALLGRIND_TOGGLE_COLLECT;
    for (int i = total; i < 2 * total; ++i)
        step (i);
    CALLGRIND_TOGGLE_COLLECT;
    CALLGRIND_DUMP_STATS_AT (name);
}

void events()
{
    Rig rig (48000, 64);
    for (int i = 0; i < 750; ++i)
        rig.run();
    CALLGRIND_TOGGLE_COLLECT;
    rig.run();
    CALLGRIND_TOGGLE_COLLECT;
    CALLGRIND_DUMP_STATS_AT ("plain");
    CALLGRIND_TOGGLE_COLLECT;
    rig.run (60, true);
    CALLGRIND_TOGGLE_COLLECT;
    CALLGRIND_DUMP_STATS_AT ("noteon");
    for (int i = 0; i < 200; ++i)
        rig.run();
    CALLGRIND_TOGGLE_COLLECT;
    rig.run();
    CALLGRIND_TOGGLE_COLLECT;
    CALLGRIND_DUMP_STATS_AT ("plain2");
    rig.sendParams (0.6);
    CALLGRIND_TOGGLE_COLLECT;
    rig.run();
    CALLGRIND_TOGGLE_COLLECT;
    CALLGRIND_DUMP_STATS_AT ("padmove");
    CALLGRIND_TOGGLE_COLLECT;
    rig.run();
    CALLGRIND_TOGGLE_COLLECT;
    CALLGRIND_DUMP_STATS_AT ("after_padmove");
}

void pluginEvents()
{
    juce::ScopedJuceInitialiser_GUI juce;
    AudioPluginAudioProcessor processor;
    processor.prepareToPlay (48000, 64);
    processor.setModelIndex (0);
    juce::AudioBuffer<float> buffer (2, 64);
    juce::MidiBuffer midi;
    auto blk = [&] (int note)
    {
        buffer.clear();
        midi.clear();
        if (note >= 0)
        {
            uint8_t b[3] = { 0x90, uint8_t (note), 100 };
            midi.addEvent (b, 3, 0);
        }
        processor.processBlock (buffer, midi);
    };
    for (int i = 0; i < 750; ++i)
        blk (-1);
    CALLGRIND_TOGGLE_COLLECT;
    blk (-1);
    CALLGRIND_TOGGLE_COLLECT;
    CALLGRIND_DUMP_STATS_AT ("plugin_plain");
    CALLGRIND_TOGGLE_COLLECT;
    blk (60);
    CALLGRIND_TOGGLE_COLLECT;
    CALLGRIND_DUMP_STATS_AT ("plugin_noteon");
    for (int i = 0; i < 200; ++i)
        blk (-1);
    CALLGRIND_TOGGLE_COLLECT;
    blk (-1);
    CALLGRIND_TOGGLE_COLLECT;
    CALLGRIND_DUMP_STATS_AT ("plugin_plain2");
    processor.updateMapping();
    CALLGRIND_TOGGLE_COLLECT;
    blk (-1);
    CALLGRIND_TOGGLE_COLLECT;
    CALLGRIND_DUMP_STATS_AT ("plugin_padmove");
}
} // namespace

int main (int argc, char** argv)
{
    const char* what = argc > 1 ? argv[1] : "all";
    if (!strcmp (what, "all") || !strcmp (what, "play"))
    {
        playing (64, 2.0, "play64");
        playing (512, 2.0, "play512");
        playing (64, 2.0, "idle64", false);
        playing (512, 2.0, "idle512", false);
    }
    if (!strcmp (what, "all") || !strcmp (what, "events"))
        events();
    if (!strcmp (what, "all") || !strcmp (what, "plugin"))
        pluginEvents();
    return 0;
}
