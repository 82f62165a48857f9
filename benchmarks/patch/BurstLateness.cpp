// How late the audio thread's blocks come while other threads send the instrument a burst of
// parameter changes. Not a pass/fail test: figures to watch.
//
// The plug-in (model 0) renders on an audio thread paced as a host's: block k is due one
// block's duration after block k - 1 was (deadline k = start + (k + 1) block lengths) and
// starts when it is due or, when the thread is behind, at once. A note-on comes every 250 ms,
// held for 200 ms, so that notes' mappings and their macro write-back run on the audio thread
// too. Two writer threads each make `pairs` pad moves (MatterX and MatterY, which map on the
// writing thread and write the macros back) and as many host writes of Bend, as a host's
// automation and a second editor or script might.
//
// Printed per run: the blocks rendered during the burst; how late they finished against their
// deadlines (the worst, the 99.9th and 99th percentiles, in ms and in block lengths; a block
// that finishes before its deadline counts as 0 late); the blocks later than their deadline by
// more than one block's length; the longest block's own time; and how much the heap and the
// resident memory grew over the burst, and the longest hold of the mapping guard.
//
// The audio thread asks for real-time scheduling (SCHED_FIFO, priority 70), as hosts give
// their audio threads; where it is refused (no privilege) the run says so, and its blocks are
// then late whenever the machine's other work holds the core, whatever the instrument does.
// The longest block's own time, from its start to its end, is the instrument's part either way.
//
// Arguments: pad moves per writer thread (50000), block size in samples (64), sample rate in
// Hz (48000), runs (3), and "plain" to leave the audio thread's scheduling as it is. Pin it to
// cores of its own and take the least of several runs.
//   taskset -c 4-7 build/release/benchmarks/burst_lateness 50000 64 48000 5

#include "InstrumentRigs.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <thread>
#include <vector>

#if defined(__linux__)
    #include <pthread.h>
    #include <sched.h>
#endif

#if defined(__GLIBC__)
    #include <malloc.h>
#endif

namespace
{
using Clock = std::chrono::steady_clock;

int64_t heapBytes()
{
#if defined(__GLIBC__) && (__GLIBC__ > 2 || __GLIBC_MINOR__ >= 33)
    const struct mallinfo2 info = mallinfo2();
    return static_cast<int64_t> (info.uordblks + info.hblkhd);
#else
    return -1;
#endif
}

// Resident pages of the process, in bytes; -1 where /proc does not tell.
int64_t residentBytes()
{
    std::ifstream statm ("/proc/self/statm");
    int64_t size = 0, resident = 0;
    if (!(statm >> size >> resident))
        return -1;
    return resident * 4096;
}

double percentile (std::vector<double> values, double fraction)
{
    if (values.empty())
        return 0.0;
    const auto n = static_cast<std::size_t> (fraction * static_cast<double> (values.size() - 1));
    std::nth_element (values.begin(), values.begin() + static_cast<std::ptrdiff_t> (n), values.end());
    return values[n];
}

struct RunFigures
{
    long blocks = 0;
    double worstLateMs = 0.0, lateP999Ms = 0.0, lateP99Ms = 0.0;
    long blocksLaterThanTheirLength = 0;
    double longestBlockMs = 0.0, blockP999Ms = 0.0;
    int64_t heapGrowth = 0, residentGrowth = 0;
    double burstSeconds = 0.0;
    bool realTime = false;
    // The longest hold of the mapping guard, which the audio thread shares with the threads
    // that map pad moves: a block that waits for it waits for that thread.
    double longestGuardHoldMs = 0.0;
};

// Whether the calling thread now runs with SCHED_FIFO.
bool askForRealTime()
{
#if defined(__linux__)
    sched_param parameters{};
    parameters.sched_priority = 70;
    return pthread_setschedparam (pthread_self(), SCHED_FIFO, &parameters) == 0;
#else
    return false;
#endif
}

RunFigures runOnce (int pairs, int block, double rate, bool realTime)
{
    InstrumentRigs::PluginRig rig (rate, block, 0);
    auto* x = rig.processor.apvts.getParameter ("MatterX");
    auto* y = rig.processor.apvts.getParameter ("MatterY");
    auto* bend = rig.processor.apvts.getParameter ("Bend");
    for (int i = 0; i < 200; ++i)
        rig.run();

    const auto blockLength = std::chrono::duration<double> (static_cast<double> (block) / rate);
    const double blockMs = 1000.0 * blockLength.count();
    const long blocksPerNote = std::max (1L, static_cast<long> (0.25 * rate) / block);
    const long noteLengthBlocks = std::max (1L, static_cast<long> (0.2 * rate) / block);

    // Room for every block's figure, reserved before the burst: the audio thread allocates
    // nothing of ours.
    std::vector<double> lateMs, ownMs;
    lateMs.reserve (4000000);
    ownMs.reserve (4000000);
    std::atomic<bool> gotRealTime{ false };
    std::atomic<int> writersDone{ 0 };
    std::atomic<bool> go{ false };

    const int64_t heapBefore = heapBytes();
    const int64_t residentBefore = residentBytes();

    std::thread audio (
        [&]
        {
            if (realTime)
                gotRealTime.store (askForRealTime());
            while (!go.load())
                std::this_thread::yield();
            const auto start = Clock::now();
            for (long k = 0; writersDone.load() < 2 && lateMs.size() < lateMs.capacity(); ++k)
            {
                const auto due = start + std::chrono::duration_cast<Clock::duration> (blockLength * double (k));
                std::this_thread::sleep_until (due);
                const auto began = Clock::now();
                const long inNote = k % blocksPerNote;
                if (inNote == 0)
                    rig.run (60, true);
                else if (inNote == noteLengthBlocks)
                    rig.run (60, false);
                else
                    rig.run();
                const auto ended = Clock::now();
                const auto deadline = due + std::chrono::duration_cast<Clock::duration> (blockLength);
                lateMs.push_back (std::max (0.0, std::chrono::duration<double, std::milli> (ended - deadline).count()));
                ownMs.push_back (std::chrono::duration<double, std::milli> (ended - began).count());
            }
        });

    std::vector<std::thread> writers;
    for (int w = 0; w < 2; ++w)
        writers.emplace_back (
            [&, w]
            {
                while (!go.load())
                    std::this_thread::yield();
                for (int i = 0; i < pairs; ++i)
                {
                    const float position = static_cast<float> ((i * 37 + w * 500) % 1000) / 1000.0f;
                    x->setValueNotifyingHost (position);
                    y->setValueNotifyingHost (1.0f - position);
                    bend->setValueNotifyingHost (static_cast<float> ((i + w) % 13) / 12.0f);
                }
                writersDone.fetch_add (1);
            });

    const auto burstStart = Clock::now();
    go.store (true);
    for (auto& writer : writers)
        writer.join();
    const auto burstEnd = Clock::now();
    audio.join();

    RunFigures figures;
    figures.heapGrowth = heapBefore >= 0 ? heapBytes() - heapBefore : -1;
    figures.residentGrowth = residentBefore >= 0 ? residentBytes() - residentBefore : -1;
    figures.burstSeconds = std::chrono::duration<double> (burstEnd - burstStart).count();
    figures.blocks = static_cast<long> (lateMs.size());
    figures.realTime = gotRealTime.load();
    figures.longestGuardHoldMs = static_cast<double> (rig.processor.getLongestMappingGuardHoldNs()) * 1e-6;
    for (const double own : ownMs)
        figures.longestBlockMs = std::max (figures.longestBlockMs, own);
    figures.blockP999Ms = percentile (ownMs, 0.999);
    for (const double late : lateMs)
    {
        figures.worstLateMs = std::max (figures.worstLateMs, late);
        if (late > blockMs)
            ++figures.blocksLaterThanTheirLength;
    }
    figures.lateP999Ms = percentile (lateMs, 0.999);
    figures.lateP99Ms = percentile (lateMs, 0.99);
    return figures;
}
} // namespace

int main (int argc, char** argv)
{
    const int pairs = argc > 1 ? std::atoi (argv[1]) : 50000;
    const int block = argc > 2 ? std::atoi (argv[2]) : 64;
    const double rate = argc > 3 ? std::atof (argv[3]) : 48000.0;
    const int runs = argc > 4 ? std::atoi (argv[4]) : 3;
    const bool realTime = !(argc > 5 && std::strcmp (argv[5], "plain") == 0);
    if (pairs <= 0 || block <= 0 || !(rate > 0.0) || runs <= 0)
    {
        std::fprintf (stderr, "usage: burst_lateness [pairs per writer] [block] [rate] [runs] [plain]\n");
        return 2;
    }
    const double blockMs = 1000.0 * block / rate;
    std::printf ("%d pad moves and %d Bend writes from each of two threads; blocks of %d at %.0f Hz (%.3f ms)\n", pairs,
                 pairs, block, rate, blockMs);
    std::printf ("run  fifo  blocks  burst_s  late_max_ms  (blocks)  late_p99.9_ms  late_p99_ms  later_than_a_block  "
                 "longest_block_ms  block_p99.9_ms  guard_max_ms  heap_grown_B  resident_grown_B\n");
    for (int run = 0; run < runs; ++run)
    {
        const RunFigures f = runOnce (pairs, block, rate, realTime);
        std::printf (
            "%3d  %4s  %6ld  %7.3f  %11.3f  (%6.2f)  %13.3f  %11.3f  %18ld  %16.3f  %14.3f  %12.3f  %12lld  %16lld\n",
            run + 1, f.realTime ? "yes" : "no", f.blocks, f.burstSeconds, f.worstLateMs, f.worstLateMs / blockMs,
            f.lateP999Ms, f.lateP99Ms, f.blocksLaterThanTheirLength, f.longestBlockMs, f.blockP999Ms,
            f.longestGuardHoldMs, static_cast<long long> (f.heapGrowth), static_cast<long long> (f.residentGrowth));
    }
    return 0;
}
