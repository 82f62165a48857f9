// The memory one block of the patch touches, for valgrind's callgrind with its cache model set to
// caches too large to evict anything within a block:
//   valgrind --tool=callgrind --collect-atstart=no --cache-sim=yes --I1=4194304,16,64
//     --D1=4194304,16,64 --LL=67108864,16,64 build/release/benchmarks/working_set
// (one command line)
// Each block is counted cold: before it, with counting off, the program walks 128 MB, which
// pushes the patch's data out of the modelled caches. The block's data misses (D1mr + D1mw) are
// then the 64-byte lines it reads or writes, each once. (The walk leaves the code in the
// modelled instruction cache: I1mr says nothing here.) Regions, dumped under their names
// (callgrind's "Trigger: Client Request: NAME"):
//   block64, block512  one block at 48 kHz of 64 and of 512 samples, while three or four notes
//                      sound (the patch in the runtime, a note-on every 37 ms before it);
//   plain64            the same block size, the same 1 s of notes, then a block without a note.
// Outside valgrind it runs the same blocks and prints nothing. Not part of the test command.
#include "CallgrindRegions.h"
#include "InstrumentRigs.h"

#include <cstring>
#include <vector>

namespace
{
using InstrumentRigs::PatchRig;

// Written and read back: the modelled caches then hold none of the patch.
void evictCaches()
{
    static std::vector<unsigned char> walk (size_t (128) << 20);
    for (size_t i = 0; i < walk.size(); i += 64)
        walk[i] = static_cast<unsigned char> (walk[i] + 1);
}

// One second of notes (a note-on every 37 ms, held 130 ms), then the counted block: the block
// that starts a note, or a plain one.
void countBlock (int block, const char* name, bool noteInBlock)
{
    PatchRig rig (48000, block);
    const int blocks = 48000 / block, period = std::max (1, 1776 / block), length = std::max (1, 6240 / block);
    const int pitches[] = { 36, 48, 55, 60, 64, 67, 72, 79, 84, 91, 43 };
    for (int b = 0; b < blocks; ++b)
    {
        if (b % period == 0)
            rig.run (pitches[(b / period) % 11], true);
        else if (b % period == length % period && b >= length)
            rig.run (pitches[((b - length) / period) % 11], false);
        else
            rig.run();
    }
    evictCaches();
    CALLGRIND_TOGGLE_COLLECT;
    rig.process (noteInBlock ? 60 : -1, true);
    CALLGRIND_TOGGLE_COLLECT;
    CALLGRIND_DUMP_STATS_AT (name);
    rig.drain();
}
} // namespace

int main()
{
    countBlock (64, "block64", true);
    countBlock (512, "block512", true);
    countBlock (64, "plain64", false);
    return 0;
}
