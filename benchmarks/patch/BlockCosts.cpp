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
//                    also refills the jitter and maps, and a pad move maps before the block;
//   plugin_noteon2   200 blocks after the pad move, a note-on whose mapping the patch already
//                    holds (the pad at rest, Instability 0): its list only after the note.
//   plugin_noteon3   200 blocks later, a note-on of the same velocity as that one, nothing in
//                    between: no list at all.
//   plugin_movepad, plugin_after_movepad
//                    200 blocks later: MatterX set as the host or the editor sets it (the
//                    mapping on the calling thread), then the block that takes its list in.
//   plugin_noteon_after_move
//                    200 blocks later, a note-on of the same velocity: its list after the note
//                    only (the patch holds the pad move's list, which followed no note), and
//                    envelopes from the new values.
// Outside valgrind it runs the same blocks and prints nothing. It is not part of the test command.
#include "CallgrindRegions.h"
#include "InstrumentRigs.h"

#include <cstring>

namespace
{
using InstrumentRigs::PatchRig;
using InstrumentRigs::PluginRig;

const int pitches[] = { 48, 55, 60, 64, 67 };

void playing (int block, double seconds, const char* name, bool notes = true)
{
    PatchRig rig (48000, block);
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
    PatchRig rig (48000, 64);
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
    PluginRig rig (48000, 64, 0);
    auto blk = [&] (int note) { rig.run (note); };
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
    rig.processor.updateMapping();
    CALLGRIND_TOGGLE_COLLECT;
    blk (-1);
    CALLGRIND_TOGGLE_COLLECT;
    CALLGRIND_DUMP_STATS_AT ("plugin_padmove");
    for (int i = 0; i < 200; ++i)
        blk (-1);
    CALLGRIND_TOGGLE_COLLECT;
    blk (60);
    CALLGRIND_TOGGLE_COLLECT;
    CALLGRIND_DUMP_STATS_AT ("plugin_noteon2");
    for (int i = 0; i < 200; ++i)
        blk (-1);
    CALLGRIND_TOGGLE_COLLECT;
    blk (60);
    CALLGRIND_TOGGLE_COLLECT;
    CALLGRIND_DUMP_STATS_AT ("plugin_noteon3");
    for (int i = 0; i < 200; ++i)
        blk (-1);
    CALLGRIND_TOGGLE_COLLECT;
    rig.movePad (0.6f);
    CALLGRIND_TOGGLE_COLLECT;
    CALLGRIND_DUMP_STATS_AT ("plugin_movepad");
    CALLGRIND_TOGGLE_COLLECT;
    blk (-1);
    CALLGRIND_TOGGLE_COLLECT;
    CALLGRIND_DUMP_STATS_AT ("plugin_after_movepad");
    for (int i = 0; i < 200; ++i)
        blk (-1);
    CALLGRIND_TOGGLE_COLLECT;
    blk (60);
    CALLGRIND_TOGGLE_COLLECT;
    CALLGRIND_DUMP_STATS_AT ("plugin_noteon_after_move");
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
