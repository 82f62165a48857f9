// The patch's block processing inside the real runtime: output over many blocks at the usual
// rates and the outport snapshots on their 30 ms schedule; and no allocation by the patch on
// the audio thread in steady state. The global operator new of this executable counts the
// allocations of the thread that armed it (as in the runtime's own allocation test).

#include "patch/FakeEngine.h"
#include "patch/RecordingHandler.h"
#include "patch/VeltroPatch.h"
#include "runtime/CoreObject.h"
#include "runtime/CountingPlatform.h"
#include "runtime/ParameterInterfaces.h"

#include "support/AllocationCounter.h"
#include "support/Numbers.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <new>
#include <string>
#include <vector>

using namespace Runtime;
using VeltroTest::listOf;
using VeltroTest::RecordingHandler;

namespace
{

class BlockProcessingRuntime : public ::testing::Test
{
protected:
    ~BlockProcessingRuntime() override
    {
        core.reset();
        handler.messages.clear();
        EXPECT_EQ (platform->liveBlocks(), 0);
    }

    void install (double rate, Count maxBlock)
    {
        patch = new VeltroPatch();
        ASSERT_TRUE (core->setPatcher (UniquePatcherPtr (patch)));
        ASSERT_TRUE (core->prepareToProcess (rate, maxBlock));
    }

    void runBlock (Count frames)
    {
        left.assign (frames, 0.25);
        right.assign (frames, 0.25);
        double* outputs[] = { left.data(), right.data() };
        core->process (nullptr, 0, outputs, 2, frames, nullptr);
    }

    // Between blocks, as an event at the start of the next one would: the output level and
    // the oscillator feedback into the delay network open, and the feedback amount A rises.
    void drive()
    {
        patch->updateTime (core->getCurrentTime());
        patch->lineramp_17_segments_set (listOf ({ 1.0 }));
        patch->curveramp_13_segments_set (listOf ({ 1.0 }));
        patch->curveramp_12_segments_set (listOf ({ 0.5 }));
    }

    RuntimeTest::ScopedCountingPlatform platform;
    RecordingHandler handler;
    std::unique_ptr<CoreObject> core = std::make_unique<CoreObject> (&handler);
    VeltroPatch* patch = nullptr;
    std::vector<double> left, right;
};

class BlockProcessingRuntimeAtRate
    : public BlockProcessingRuntime
    , public ::testing::WithParamInterface<double>
{
};

TEST_P (BlockProcessingRuntimeAtRate, ManyBlocksStayFiniteAndBounded)
{
    const double rate = GetParam();
    install (rate, 512);
    runBlock (512); // start-up events
    drive();
    double energy = 0.0;
    const int blocks = int (4.0 * rate / 512.0);
    for (int b = 0; b < blocks; ++b)
    {
        runBlock (512);
        for (size_t i = 0; i < 512; ++i)
        {
            ASSERT_TRUE (std::isfinite (left[i]) && std::isfinite (right[i])) << b << " " << i;
            ASSERT_LT (std::fabs (left[i]), halfPi);
            ASSERT_LT (std::fabs (right[i]), halfPi);
            energy += left[i] * left[i] + right[i] * right[i];
        }
    }
    EXPECT_GT (energy, 0.0);
    handler.linkedInterface->drainEvents();
}

INSTANTIATE_TEST_SUITE_P (Rates, BlockProcessingRuntimeAtRate, ::testing::Values (44100.0, 48000.0, 96000.0));

TEST_F (BlockProcessingRuntime, LevelSnapshotsReachTheOutportsEvery30ms)
{
    install (48000.0, 480); // 10 ms blocks: every third block end carries a sample
    runBlock (480);
    handler.linkedInterface->drainEvents();
    handler.messages.clear();
    drive();
    for (int b = 0; b < 60; ++b)
        runBlock (480);
    handler.linkedInterface->drainEvents();

    std::map<std::string, std::vector<double>> times, values;
    for (const auto& message : handler.messages)
    {
        if (message.kind != MessageEvent::numberKind)
            continue;
        const char* tag = patch->resolveTag (message.tag);
        if (tag != nullptr)
        {
            times[tag].push_back (message.time);
            values[tag].push_back (message.numberValue);
        }
    }
    // Sent only when the value changed: the two level followers while the sound builds up (they
    // clip at 1), the feedback amount once (it settles at 0.99 within one interval); feedbackB
    // stays at 0 and is never sent.
    const std::map<std::string, size_t> leastCounts = { { "hfRms", 2 }, { "lfRms", 2 }, { "feedbackA", 1 } };
    for (const auto& [outport, leastCount] : leastCounts)
    {
        SCOPED_TRACE (outport);
        const auto& seen = times[outport];
        ASSERT_GE (seen.size(), leastCount) << ::testing::PrintToString (values[outport]);
        for (size_t k = 0; k < seen.size(); ++k)
        {
            // Sampled every 30 ms of rendered samples (from the patch's first sample, 10 ms before
            // the drive), delivered at the start of the next block.
            const double steps = (seen[k] - 10.0) / 30.0;
            EXPECT_NEAR (steps, std::round (steps), 1e-9) << seen[k];
            if (k > 0)
            {
                EXPECT_GT (seen[k], seen[k - 1]);
            }
            EXPECT_GE (values[outport][k], 0.0);
            EXPECT_LE (values[outport][k], 1.0);
        }
    }
    EXPECT_NEAR (values["feedbackA"].back(), 0.99, 1e-12);
    EXPECT_TRUE (times["feedbackB"].empty());
}

// An engine that only counts what the patch sends: it allocates nothing itself, so every
// allocation seen during a block is the patch's own.
class CountingEngine final : public EngineInterface
{
public:
    void scheduleClockEvent (EventTarget*, ClockIndex, TimeMs) override { ++clocks; }
    void scheduleClockEventWithValue (EventTarget*, ClockIndex, TimeMs, double) override { ++clocks; }
    void flushClockEvents (EventTarget*, ClockIndex, bool) override {}
    void flushClockEventsWithValue (EventTarget*, ClockIndex, double, bool) override {}
    void sendMidiEvent (MidiPort, uint8_t, uint8_t, uint8_t) override {}
    void sendMidiEventList (MidiPort, const listbase<double>&) override {}
    void sendOutlet (EngineLink*, OutletIndex, double, int32_t) override {}
    void notifyDataRefUpdated (int64_t) override {}
    void broadcastTempo (double) override {}
    void broadcastTransportState (int32_t) override {}
    void broadcastBeatTime (double) override {}
    void broadcastTimeSignature (int32_t, int32_t) override {}
    void sendNumberMessage (TagHash, TagHash, double, TimeMs) override { ++numbers; }
    void sendListMessage (TagHash, TagHash, const listbase<double>&, TimeMs) override { ++lists; }
    void sendBangMessage (TagHash, TagHash, TimeMs) override {}
    void reportParameterChange (ParamIndex, double, bool) override {}
    void queueParameterChange (ParamIndex, double, TimeMs) override {}
    void retargetEvents (EventTarget*, EventTarget*) override {}
    void requeueEventsOf (EventTarget*) override {}
    TimeMs getCurrentTime() override { return now; }
    void markPresetChanged() override {}

    TimeMs now = 0.0;
    int64_t clocks = 0, numbers = 0, lists = 0;
};

// A host that prepares for a new rate and larger blocks when the machine cannot meet one of
// the prepare's allocations, whichever it is: a sample buffer, a scope's "setup" list, a delay
// line's data reference or the core's conversion buffers, through the platform or the C++
// heap, the main patch's or a subpatcher's. The prepare throws nothing, what follows stays
// finite and bounded, and a later prepare that gets its memory makes the patch sound. Each
// case runs in a child process, so that a write through a missing or short buffer fails that
// case by name instead of ending the test program.
TEST_F (BlockProcessingRuntime, APrepareWithoutAnyOneOfItsAllocationsThrowsNothingAndPlaysAfterALaterOne)
{
    enum class Heap
    {
        runtimePlatform,
        cxx
    };
    constexpr double newRate = 96000.0;
    constexpr Count newBlock = 4096;

    // A patch that plays at 44.1 kHz in blocks of 64.
    const auto playAtTheOldRate = [this]
    {
        core = std::make_unique<CoreObject> (&handler);
        install (44100.0, 64);
        drive();
        for (int b = 0; b < 20; ++b)
            runBlock (64);
    };
    // Prepares it for the new rate and size with allocation `failing` of the heap failing (none
    // when negative); returns how many allocations of that heap the prepare made and whether
    // the failing one was among them.
    const auto prepareFailing = [this] (Heap heap, int64_t failing, bool& failed)
    {
        int64_t made = 0;
        if (heap == Heap::runtimePlatform)
        {
            platform->sizedAllocations = 0;
            platform->failAllocations (failing >= 0 ? 1 : 0, failing, 1);
            core->prepareToProcess (newRate, newBlock);
            platform->failAllocations (0);
            made = platform->sizedAllocations.load();
            failed = failing >= 0 && failing < made;
        }
        else
        {
            TestSupport::FailingAllocation failure (failing);
            core->prepareToProcess (newRate, newBlock);
            made = failure.calls();
            failed = failure.failed();
        }
        return made;
    };

    const auto starveOne = [&] (Heap heap, int64_t failing)
    {
        bool failed = false;
        try
        {
            prepareFailing (heap, failing, failed);
        }
        catch (const std::exception& error)
        {
            std::fprintf (stderr, "the prepare threw: %s\n", error.what());
            std::_Exit (1);
        }
        if (!failed)
        {
            std::fprintf (stderr, "no allocation failed\n");
            std::_Exit (2);
        }
        const auto playsWithin = [this] (Count frames, double& energy)
        {
            runBlock (frames);
            for (Count i = 0; i < frames; ++i)
            {
                if (!(std::fabs (left[i]) < halfPi && std::fabs (right[i]) < halfPi))
                    return false;
                energy += left[i] * left[i];
            }
            return true;
        };
        double energy = 0.0;
        if (!playsWithin (newBlock, energy))
        {
            std::fprintf (stderr, "output not finite or out of bounds after the failed prepare\n");
            std::_Exit (3);
        }
        if (!core->prepareToProcess (newRate, newBlock))
        {
            std::fprintf (stderr, "a prepare with memory refused\n");
            std::_Exit (4);
        }
        drive();
        energy = 0.0;
        for (int b = 0; b < 4; ++b)
            if (!playsWithin (newBlock, energy))
            {
                std::fprintf (stderr, "output not finite or out of bounds after a prepare with memory\n");
                std::_Exit (5);
            }
        if (!(energy > 0.0))
        {
            std::fprintf (stderr, "no sound after a prepare with memory\n");
            std::_Exit (6);
        }
        std::_Exit (0);
    };

    std::vector<Heap> heaps{ Heap::runtimePlatform };
#ifndef VELTRO_SANITIZER_OWNS_OPERATOR_NEW
    heaps.push_back (Heap::cxx);
#endif
    for (const Heap heap : heaps)
    {
        const char* const heapName = heap == Heap::runtimePlatform ? "platform" : "C++ heap";
        bool failed = false;
        playAtTheOldRate();
        const int64_t allocations = prepareFailing (heap, -1, failed);
        // The sample buffers alone make hundreds; the conversion buffers come from the C++ heap.
        ASSERT_GT (allocations, heap == Heap::runtimePlatform ? 250 : 1) << heapName;
        // Each child starts from this patch, as it was before the prepare.
        playAtTheOldRate();
        for (int64_t failing = 0; failing < allocations; ++failing)
            EXPECT_EXIT (starveOne (heap, failing), ::testing::ExitedWithCode (0), "")
                << heapName << " allocation " << failing << " of " << allocations;
    }
}

TEST (BlockProcessingAllocation, NoneOnTheAudioThreadInSteadyState)
{
#ifdef VELTRO_SANITIZER_OWNS_OPERATOR_NEW
    GTEST_SKIP() << "the sanitizer runtime owns operator new";
#else
    RuntimeTest::ScopedCountingPlatform platform;
    CountingEngine engine;
    {
        VeltroPatch patch;
        patch.engine = &engine;
        patch.initialize();
        patch.prepareToProcess (48000.0, 256, false);
        std::vector<double> l (256), r (256);
        double* outputs[] = { l.data(), r.data() };
        const auto runBlock = [&]
        {
            patch.process (nullptr, 0, outputs, 2, 256);
            engine.now = double (patch.sampleCounter) * 1000.0 / 48000.0;
        };

        // Sounding, with every envelope holding its value: no segment left to finish (a
        // finished segment releases one small list).
        patch.updateTime (0.0);
        patch.lineramp_17_segments_set (listOf ({ 1.0 }));
        patch.curveramp_13_segments_set (listOf ({ 1.0 }));
        patch.curveramp_12_segments_set (listOf ({ 0.5 }));
        // Every scope fills its first row of 128 entries (the row's storage grows then only):
        // at most 128 x 619 samples.
        for (int b = 0; b < 320; ++b)
            runBlock();

        // The number displays build their report lists when they report; a block that sends no
        // list allocates nothing, on the C++ heap or through the platform.
        const auto platformCalls = [&platform]
        { return platform->mallocCalls.load() + platform->callocCalls.load() + platform->reallocCalls.load(); };
        int quietBlocks = 0, reportingBlocks = 0;
        int64_t heap = 0;
        const int64_t clocksBefore = engine.clocks;
        for (int b = 0; b < 400; ++b)
        {
            const int64_t listsBefore = engine.lists;
            const int64_t platformBefore = platformCalls();
            {
                TestSupport::AllocationCounter counter;
                runBlock();
                heap += counter.count();
            }
            if (engine.lists != listsBefore)
            {
                ++reportingBlocks;
                continue;
            }
            ++quietBlocks;
            EXPECT_EQ (platformCalls() - platformBefore, 0) << "block " << b;
        }
        EXPECT_EQ (heap, 0);
        EXPECT_GT (quietBlocks, 300);
        EXPECT_GT (reportingBlocks, 0);              // the scopes did report in the window
        EXPECT_GT (engine.clocks - clocksBefore, 0); // and the snapshots were scheduled
    }
    EXPECT_EQ (platform->liveBlocks(), 0);

    // The counter does see allocations: a check that the hook is installed.
    TestSupport::AllocationCounter counter;
    auto* probe = new std::vector<int> (1);
    EXPECT_EQ (counter.count(), 2);
    delete probe;
#endif
}

} // namespace
