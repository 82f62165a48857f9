// The patch's block processing through a recording engine: the steps run on every block, both
// channels are written in full, the output stays finite and bounded, and the same events give
// the same samples.

#include "patch/FakeEngine.h"
#include "patch/VeltroPatch.h"
#include "patch/signal/BlockMath.h"
#include "patch/subpatchers/Subpatcher_09.h"
#include "patch/subpatchers/Subpatcher_10.h"
#include "patch/subpatchers/Subpatcher_11.h"
#include "patch/subpatchers/Subpatcher_12.h"
#include "runtime/CountingPlatform.h"
#include "support/Numbers.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

using namespace Runtime;
using VeltroTest::EngineCall;
using VeltroTest::FakeEngine;
using VeltroTest::listOf;

namespace
{

// One patch on its own recording engine, initialised and prepared; the engine's clock follows
// the rendered samples.
struct PatchRun
{
    PatchRun (double rate, Count maxBlock)
        : sampleRate (rate)
    {
        patch = std::make_unique<VeltroPatch>();
        patch->engine = &engine;
        patch->initialize();
        patch->prepareToProcess (rate, maxBlock, false);
        engine.clear();
    }

    // Writes the events that make the patch sound without its control graph, at the start of
    // the next block: the output level envelope and the curve envelope that opens the
    // oscillator feedback into the delay network jump to 1; with `feedbackPaths` the feedback
    // amounts of the two saturating stages and the amplitude envelope open too.
    void drive (bool feedbackPaths)
    {
        patch->updateTime (engine.now);
        patch->lineramp_17_segments_set (listOf ({ 1.0 }));
        patch->curveramp_13_segments_set (listOf ({ 1.0 }));
        if (feedbackPaths)
        {
            patch->curveramp_12_segments_set (listOf ({ 0.5 }));
            patch->curveramp_14_segments_set (listOf ({ 0.6 }));
            patch->scalar_23 = 1.0;
            patch->curveramp_02_segments_set (listOf ({ 1.0 }));
            patch->scalar_02 = 1.0;
            patch->curveramp_10_segments_set (listOf ({ 0.8 }));
        }
    }

    // Renders `total` samples in host blocks of `block` samples (the last may be shorter),
    // appending them to left and right; null channel pointers when `withChannels` is false.
    void render (size_t total, size_t block, bool withChannels = true)
    {
        std::vector<double> l (block), r (block);
        for (size_t done = 0; done < total;)
        {
            const size_t n = std::min (block, total - done);
            std::fill (l.begin(), l.end(), notANumber);
            std::fill (r.begin(), r.end(), notANumber);
            double* outputs[] = { l.data(), r.data() };
            patch->process (nullptr, 0, withChannels ? outputs : nullptr, withChannels ? 2 : 0, n);
            if (withChannels)
            {
                left.insert (left.end(), l.begin(), l.begin() + long (n));
                right.insert (right.end(), r.begin(), r.begin() + long (n));
            }
            rendered += n;
            done += n;
            engine.now = double (rendered) * 1000.0 / sampleRate;
        }
    }

    double sampleRate;
    FakeEngine engine;
    std::unique_ptr<VeltroPatch> patch;
    std::vector<double> left, right;
    uint64_t rendered = 0;
};

bool bitIdentical (const std::vector<double>& a, const std::vector<double>& b)
{
    return a.size() == b.size() && std::memcmp (a.data(), b.data(), a.size() * sizeof (double)) == 0;
}

class BlockProcessing : public ::testing::Test
{
protected:
    RuntimeTest::ScopedCountingPlatform platform;
};

class BlockProcessingAtRate
    : public BlockProcessing
    , public ::testing::WithParamInterface<double>
{
};

TEST_P (BlockProcessingAtRate, InitialStateRendersSilenceInEverySample)
{
    // Without the control graph the output level envelope stays at its starting 0, so every
    // sample of both channels is written, and written as 0.
    PatchRun run (GetParam(), 512);
    run.render (size_t (GetParam()), 512);
    ASSERT_EQ (run.left.size(), size_t (GetParam()));
    for (size_t i = 0; i < run.left.size(); ++i)
    {
        ASSERT_EQ (run.left[i], 0.0) << i;
        ASSERT_EQ (run.right[i], 0.0) << i;
    }
    EXPECT_EQ (run.patch->sampleCounter, int64_t (GetParam()));
}

TEST_P (BlockProcessingAtRate, DrivenOutputIsFiniteBoundedAndAudible)
{
    for (bool feedbackPaths : { false, true })
    {
        SCOPED_TRACE (feedbackPaths ? "feedback paths open" : "feedback paths closed");
        PatchRun run (GetParam(), 512);
        run.drive (feedbackPaths);
        run.render (size_t (3.0 * GetParam()), 512); // three seconds
        double energyLeft = 0.0, energyRight = 0.0;
        for (size_t i = 0; i < run.left.size(); ++i)
        {
            ASSERT_TRUE (std::isfinite (run.left[i]) && std::isfinite (run.right[i])) << i;
            // An arctangent times the level envelope, which holds 1.
            ASSERT_LT (std::fabs (run.left[i]), halfPi) << i;
            ASSERT_LT (std::fabs (run.right[i]), halfPi) << i;
            energyLeft += run.left[i] * run.left[i];
            energyRight += run.right[i] * run.right[i];
        }
        EXPECT_GT (energyLeft, 0.0);
        EXPECT_GT (energyRight, 0.0);
    }
}

INSTANTIATE_TEST_SUITE_P (Rates, BlockProcessingAtRate, ::testing::Values (44100.0, 48000.0, 96000.0));

// A host that asks for larger blocks when the memory for them cannot be had: whichever of the
// prepare's sample buffers fails, the main patch's or a subpatcher's, what lacks its memory
// keeps what it had and renders silence (never through a missing or short buffer; without the
// main patch's buffers the whole output is silent), and a later prepare that gets the memory
// makes the patch sound again. Each case runs in a child process, so that a write through a
// missing or short buffer fails that case by name instead of ending the test program.
TEST_F (BlockProcessing, APrepareWithoutMemoryLeavesSilenceUntilOneWithIt)
{
    constexpr Count largerBlock = 4096;
    constexpr uint64_t bufferBytes = largerBlock * sizeof (double);

    // The sample buffers that a prepare for the larger blocks allocates (the allocations of at
    // least one buffer's size): the main patch's, which it tries all before its subpatchers',
    // and then theirs, which it reaches only with all of its own. Counted in this process: a
    // child that runs the test again from its start (as every child does on Windows) counts
    // the same.
    const auto countBuffers = [this] (void (*prepare) (VeltroPatch&))
    {
        PatchRun run (48000.0, 64);
        platform->sizedAllocations = 0;
        platform->failAllocations (0, 0, bufferBytes);
        prepare (*run.patch);
        platform->failAllocations (0);
        return platform->sizedAllocations.load();
    };
    const int64_t buffers =
        countBuffers ([] (VeltroPatch& patch) { patch.prepareToProcess (48000.0, largerBlock, false); });
    const int64_t subpatcherBuffers = countBuffers (
        [] (VeltroPatch& patch)
        {
            for (PatcherInterface* subpatcher : std::array<PatcherInterface*, 4>{
                     patch.p_obj_1475, patch.patcher_obj_163, patch.patcher_obj_511, patch.patcher_obj_521 })
                subpatcher->prepareToProcess (48000.0, largerBlock, false);
        });
    const int64_t mainBuffers = buffers - subpatcherBuffers;
    ASSERT_GT (mainBuffers, 1);
    ASSERT_GT (subpatcherBuffers, 1);

    // Each child starts from this patch, as it was before the prepare.
    PatchRun run (48000.0, 64);
    run.drive (false);
    run.render (4800, 64);
    const auto starveOne = [this, mainBuffers, &run] (int64_t failing)
    {
        const auto buffersBefore = run.patch->signalBuffers;
        platform->failAllocations (1, failing, bufferBytes);
        run.patch->prepareToProcess (48000.0, largerBlock, false);
        platform->failAllocations (0);
        // The main patch gives back what it grew for the prepare it could not finish: the
        // machine's memory is short, and the host needs it.
        if (failing < mainBuffers && run.patch->signalBuffers != buffersBefore)
        {
            std::fprintf (stderr, "the main patch holds other buffers than before the prepare\n");
            std::_Exit (4);
        }
        run.left.clear();
        run.right.clear();
        run.render (largerBlock, largerBlock);
        for (size_t i = 0; i < run.left.size(); ++i)
            if (failing < mainBuffers ? run.left[i] != 0.0 || run.right[i] != 0.0
                                      : !std::isfinite (run.left[i]) || !std::isfinite (run.right[i]))
            {
                std::fprintf (stderr, "sample %zu is not silent or not finite\n", i);
                std::_Exit (1);
            }

        run.patch->prepareToProcess (48000.0, largerBlock, false);
        run.drive (false);
        run.left.clear();
        run.right.clear();
        run.render (4 * largerBlock, largerBlock);
        double energy = 0.0;
        for (size_t i = 0; i < run.left.size(); ++i)
        {
            if (!std::isfinite (run.left[i]) || !std::isfinite (run.right[i]))
            {
                std::fprintf (stderr, "sample %zu is not finite\n", i);
                std::_Exit (2);
            }
            energy += run.left[i] * run.left[i];
        }
        if (!(energy > 0.0))
        {
            std::fprintf (stderr, "no sound after a prepare with memory\n");
            std::_Exit (3);
        }
        std::_Exit (0);
    };

    for (int64_t failing = 0; failing < buffers; ++failing)
        EXPECT_EXIT (starveOne (failing), ::testing::ExitedWithCode (0), "")
            << "buffer " << failing << " of " << buffers << " (" << mainBuffers << " the main patch's)";
}

TEST_F (BlockProcessing, SameEventsTwiceGiveBitIdenticalOutput)
{
    for (size_t block : { size_t (64), size_t (512), size_t (173) })
    {
        SCOPED_TRACE (block);
        PatchRun first (48000.0, 512), second (48000.0, 512);
        first.drive (true);
        second.drive (true);
        first.render (48000, block);
        second.render (48000, block);
        EXPECT_TRUE (bitIdentical (first.left, second.left));
        EXPECT_TRUE (bitIdentical (first.right, second.right));
    }
}

TEST_F (BlockProcessing, EveryVectorPathGivesTheSameBits)
{
    // The kernels' loops compiled for AVX2 against their plain compilation, through the whole
    // step list: envelopes bending over many blocks (their exp terms), cutoffs and delays that
    // move (coefficients, crossfades), the saturating stages loud.
    const auto renderOn = [] (BlockMath::Path path, size_t block)
    {
        const BlockMath::ScopedPath scopedPath (path);
        PatchRun run (48000.0, 512);
        run.drive (true);
        run.patch->curveramp_07_segments_set (listOf ({ 1.0, 150.0, 0.6, 0.2, 400.0, -0.8 }));
        run.patch->curveramp_08_segments_set (listOf ({ 0.9, 80.0, -0.4, 0.0, 600.0, 0.3 }));
        run.patch->curveramp_11_segments_set (listOf ({ 1.0, 300.0, 0.9 }));
        run.patch->lineramp_24_segments_set (listOf ({ 0.8, 250.0 }));
        run.render (24000, block);
        run.patch->curveramp_06_segments_set (listOf ({ 0.7, 200.0, -0.5, 0.1, 500.0, 0.5 }));
        run.render (24000, block);
        run.left.insert (run.left.end(), run.right.begin(), run.right.end());
        return run.left; // then the right channel
    };
    for (size_t block : { size_t (64), size_t (512), size_t (173) })
    {
        SCOPED_TRACE (block);
        const std::vector<double> plain = renderOn (BlockMath::Path::plain, block);
        EXPECT_TRUE (bitIdentical (plain, renderOn (BlockMath::Path::avx2, block)));
    }
    if (BlockMath::fastestPath() != BlockMath::Path::avx2)
        GTEST_SKIP() << "no AVX2 on this processor: both renders took the plain path";
}

TEST_F (BlockProcessing, HostBlockSplitChangesNothingOnTheEnvelopeAndDelayPaths)
{
    // What depends on the host's block length: the one-block feedback buffers (closed here, their
    // amounts at 0) and the phasors' reset buffers, which start at 0 and so reset a running
    // phasor on every sample of the first block, however long that is (no note here, so the
    // phasors do not run). What this checks is the rest: envelopes run in absolute samples, and
    // the oscillator feedback into the delay network runs per sample, through whatever split.
    // The envelopes move during the render (a line ramp in two segments, a curve ramp that bends
    // up and then down), so a split that lost or repeated a sample of their time would show.
    auto bend = [] (PatchRun& run)
    {
        run.patch->updateTime (run.engine.now);
        run.patch->lineramp_17_segments_set (listOf ({ 0.5, 5.0, 1.0, 30.0 }));
        run.patch->curveramp_13_segments_set (listOf ({ 1.0, 60.0, 0.7, 0.3, 80.0, -0.5 }));
    };
    PatchRun whole (48000.0, 512), quarters (48000.0, 512), uneven (48000.0, 512), jumped (48000.0, 512);
    for (PatchRun* run : { &whole, &quarters, &uneven })
        bend (*run);
    jumped.drive (false);
    whole.render (48000, 512);
    quarters.render (48000, 128);
    uneven.render (48000, 301);
    jumped.render (48000, 512);

    // The bending envelopes shape what is heard: not silence, and not the sound of jumps.
    double energy = 0.0;
    for (double v : whole.left)
        energy += v * v;
    EXPECT_GT (energy, 0.0);
    EXPECT_FALSE (bitIdentical (whole.left, jumped.left));
    EXPECT_NE (whole.left[100], whole.left[200]);

    EXPECT_TRUE (bitIdentical (whole.left, quarters.left));
    EXPECT_TRUE (bitIdentical (whole.right, quarters.right));
    EXPECT_TRUE (bitIdentical (whole.left, uneven.left));
    EXPECT_TRUE (bitIdentical (whole.right, uneven.right));
}

TEST_F (BlockProcessing, OpenFeedbackPathsCarryOneHostBlock)
{
    // The saturating stages read the delay groups' mix of the previous block: the host's block
    // length is part of the sound, so splits differ, while equal splits stay identical.
    PatchRun whole (48000.0, 512), quarters (48000.0, 512);
    whole.drive (true);
    quarters.drive (true);
    whole.render (48000, 512);
    quarters.render (48000, 128);
    EXPECT_FALSE (bitIdentical (whole.left, quarters.left));
}

TEST_F (BlockProcessing, BlockLongerThanThePreparedMaximumRendersInPieces)
{
    // 1024 host samples on buffers of 256: the same as four host blocks of 256.
    PatchRun longBlocks (48000.0, 256), pieces (48000.0, 256);
    longBlocks.drive (true);
    pieces.drive (true);
    longBlocks.render (24576, 1024);
    pieces.render (24576, 256);
    EXPECT_TRUE (bitIdentical (longBlocks.left, pieces.left));
    EXPECT_TRUE (bitIdentical (longBlocks.right, pieces.right));
    EXPECT_EQ (longBlocks.patch->sampleCounter, 24576);
    EXPECT_EQ (longBlocks.patch->blockSize, 256);
}

TEST_F (BlockProcessing, MissingChannelsStillAdvanceEveryObject)
{
    // Blocks without host channels go to the scratch buffer; the state advances as with them.
    PatchRun reference (48000.0, 512), blind (48000.0, 512);
    reference.drive (true);
    blind.drive (true);
    reference.render (10 * 512, 512);
    blind.render (5 * 512, 512, false);
    blind.render (5 * 512, 512);
    const std::vector<double> tail (reference.left.end() - 5 * 512, reference.left.end());
    EXPECT_TRUE (bitIdentical (tail, blind.left));

    // One channel only: channel 1 is written, the right channel goes to scratch.
    std::vector<double> only (512, notANumber);
    double* outputs[] = { only.data() };
    reference.patch->process (nullptr, 0, outputs, 1, 512);
    for (double v : only)
        ASSERT_TRUE (std::isfinite (v));
}

TEST_F (BlockProcessing, EmptyBlockRunsTheStepsAndAdvancesNothing)
{
    PatchRun run (48000.0, 512);
    run.drive (true);
    run.render (512, 512);
    const int64_t counter = run.patch->sampleCounter;
    double* outputs[] = { nullptr, nullptr };
    run.patch->process (nullptr, 0, outputs, 2, 0);
    EXPECT_EQ (run.patch->sampleCounter, counter);
    EXPECT_EQ (run.patch->blockSize, 0);
    // The next block carries on as if the empty one had not been.
    PatchRun reference (48000.0, 512);
    reference.drive (true);
    reference.render (1024, 512);
    run.render (512, 512);
    EXPECT_TRUE (bitIdentical (run.left, reference.left));
}

TEST_F (BlockProcessing, UnpreparedPatchRendersSilenceAndKeepsItsTime)
{
    FakeEngine engine;
    auto patch = std::make_unique<VeltroPatch>();
    patch->engine = &engine;
    patch->initialize();
    std::vector<double> l (64, notANumber), r (64, notANumber);
    double* outputs[] = { l.data(), r.data() };
    patch->process (nullptr, 0, outputs, 2, 64);
    for (size_t i = 0; i < 64; ++i)
        ASSERT_TRUE (l[i] == 0.0 && r[i] == 0.0) << i;
    EXPECT_EQ (patch->sampleCounter, 0);
}

TEST_F (BlockProcessing, PhasorResetBuffersHoldMinusOneAfterEveryBlock)
{
    PatchRun run (48000.0, 512);
    run.patch->phasor_01.resetBuffer[17] = 0.25; // a reset at one sample of the next block
    run.render (512, 512);
    for (Phasor* phasor : { &run.patch->phasor_01, &run.patch->phasor_02, &run.patch->phasor_03 })
        for (size_t i = 0; i < 512; ++i)
            ASSERT_EQ (phasor->resetBuffer[i], -1.0) << i;
}

} // namespace
