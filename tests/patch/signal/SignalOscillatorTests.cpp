// Table oscillators, phasors and note-to-frequency converters: the per-block kernels against
// hand-computed values, closed forms (cos(2 pi x), 440 x 2^((n - 69) / 12)) and invariants.

#include "patch/PatchFixture.h"
#include "patch/VeltroPatch.h"
#include "patch/signal/BlockMath.h"
#include "patch/signal/PatchObjects.h"
#include "patch/signal/SignalArithmetic.h"
#include "support/Bits.h"
#include "support/Numbers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

using namespace Runtime;

namespace
{

// ---------------------------------------------------------------------------------------------
// Table oscillators, on the patch's own cosine table

class TableOscillator : public VeltroTest::PatchTest
{
protected:
    void SetUp() override { initializeAndPrepare (48000.0, 512); }

    const double* table() const { return patch->sineosc_01.view->frameData; }

    // One sample through sineosc_01: (out, phase out).
    std::pair<double, double> read (double phase)
    {
        double out = 0.0;
        double phaseOut = 0.0;
        patch->sineosc_01.perform (&phase, &out, &phaseOut, 1);
        return { out, phaseOut };
    }
};

TEST_F (TableOscillator, HandComputedPhases)
{
    struct Case
    {
        double phase;
        double out;      // exact
        double phaseOut; // exact
    };
    const double quarter = table()[4096]; // cos(pi / 2), about 6.1e-17
    const Case cases[] = {
        { 0.0, 1.0, 0.0 },          { 0.25, quarter, 0.25 },
        { 1.25, quarter, 0.25 },  // whole cycles drop out
        { -0.75, quarter, 0.25 }, // negative phases wrap the same way
        { 0.5, -1.0, 0.5 },         { -0.5, -1.0, 0.5 },
        { 2147483648.0, 1.0, 0.0 }, // 2^31: the product reaches 2^63
        { 1.0e30, 1.0, 0.0 },       { -1.0e30, 1.0, 0.0 },
        { notANumber, 1.0, 0.0 },   { infinity, 1.0, 0.0 },
        { -infinity, 1.0, 0.0 },    { 1024.75, table()[12288], 0.75 }, // still inside the 64-bit range
    };
    for (const auto& test : cases)
    {
        const auto [out, phaseOut] = read (test.phase);
        EXPECT_EQ (out, test.out) << "phase " << test.phase;
        EXPECT_EQ (phaseOut, test.phaseOut) << "phase " << test.phase;
    }
    EXPECT_LT (std::fabs (quarter), 1e-16);
}

TEST_F (TableOscillator, FullFractionReachesTheNextTableItem)
{
    // u = index x 2^18 + 0x3ffff: the fraction is 1 (to one rounding), the read the next item.
    for (uint32_t index : { 0u, 100u, 4095u, 16383u })
    {
        const double phase = double ((uint64_t (index) << 18) + 0x3ffff) / 4294967296.0;
        const double next = table()[(index + 1) & 16383u];
        EXPECT_NEAR (read (phase).first, next, 1e-15) << "index " << index;
    }
}

TEST_F (TableOscillator, MatchesTheCosineAndWrapsThePhase)
{
    // Linear interpolation over 16384 points: within (2 pi / 16384)^2 / 8 of cos(2 pi x), plus the
    // 1 / 262143 fraction scale and the 2^-32 phase truncation.
    const size_t n = 10000;
    std::vector<double> phase (n);
    for (size_t i = 0; i < n; ++i)
        phase[i] = -7.3 + double (i) * 0.0013791;
    std::vector<double> out (n), phaseOut (n);
    patch->sineosc_02.perform (phase.data(), out.data(), phaseOut.data(), n);
    for (size_t i = 0; i < n; ++i)
    {
        ASSERT_NEAR (out[i], std::cos (6.283185307179586 * phase[i]), 2.5e-8) << "phase " << phase[i];
        ASSERT_GE (phaseOut[i], 0.0);
        ASSERT_LT (phaseOut[i], 1.0);
        ASSERT_NEAR (phaseOut[i], phase[i] - std::floor (phase[i]), 1e-9);
    }

    // In place, and in the subpatchers' form without a phase output: the same cosines.
    std::vector<double> shared = phase;
    readCosineTable (patch->sineosc_02.view.get(), 0, shared.data(), shared.data(), nullptr, n);
    for (size_t i = 0; i < n; ++i)
        ASSERT_EQ (std::memcmp (&shared[i], &out[i], sizeof (double)), 0) << i;
}

TEST_F (TableOscillator, EveryPathGivesTheBitsOfTheSampleBySampleRead)
{
    // The AVX2 form (phases first, then the table) against the plain read, over phases of every
    // size: around the 2^31-cycle limit where the product leaves the int64 range, far beyond it,
    // negative, subnormal, infinite and NaN, with and without the phase output, in place, from
    // an own phase that wraps.
    const double edges[] = { 0.0,
                             -0.0,
                             0.5,
                             -0.25,
                             1.0e-310,
                             0.99999999999,
                             524287.99999999994,
                             524288.0,
                             -524288.0,
                             -524287.99999999994,
                             524288.5,
                             2147483647.5,
                             2147483647.99999,
                             2147483648.0,
                             -2147483648.0,
                             -2147483647.9,
                             4294967296.5,
                             1.0e15,
                             -1.0e15,
                             1.0e300,
                             std::numeric_limits<double>::infinity(),
                             -std::numeric_limits<double>::infinity(),
                             std::numeric_limits<double>::quiet_NaN() };
    std::vector<double> phase (517);
    for (size_t i = 0; i < phase.size(); ++i)
        phase[i] = i % 5 == 0 ? edges[(i / 5) % std::size (edges)] : -3.7 + double (i) * 0.0191;
    const Float64Buffer* table = patch->sineosc_01.view.get();
    for (uint32_t ownPhase : { 0u, 0x40000000u, 0xfffffff0u })
        for (bool withPhaseOut : { false, true })
            for (bool inPlace : { false, true })
            {
                const auto readOn = [&] (BlockMath::Path path)
                {
                    const BlockMath::ScopedPath scopedPath (path);
                    std::vector<double> out (phase), phaseOut (phase.size(), -1.0);
                    readCosineTable (table, ownPhase, inPlace ? out.data() : phase.data(), out.data(),
                                     withPhaseOut ? phaseOut.data() : nullptr, phase.size());
                    out.insert (out.end(), phaseOut.begin(), phaseOut.end());
                    return out;
                };
                const std::vector<double> plain = readOn (BlockMath::Path::plain);
                const std::vector<double> fastest = readOn (BlockMath::Path::avx2);
                for (size_t i = 0; i < plain.size(); ++i)
                    ASSERT_EQ (std::memcmp (&plain[i], &fastest[i], sizeof (double)), 0)
                        << "item " << i << " (phase " << phase[i % phase.size()] << "), own phase " << ownPhase;
            }
    if (BlockMath::fastestPath() != BlockMath::Path::avx2)
        GTEST_SKIP() << "no AVX2 on this processor: both reads took the plain path";
}

TEST_F (TableOscillator, LastItemInterpolatesTowardTheFirstInEveryLane)
{
    // The last table step runs from the last item to item 0, never to the item after the last:
    // on each path, for every mix of lanes at that step in a group of four (the other lanes in
    // the middle of the table), on a table of distinct items that ends right after its last item
    // and on one whose next item (outside the cosine) is far off.
    for (uint64_t items : { cosineTableSize, cosineTableSize + 1 })
    {
        DataRef ref;
        Float64Buffer view (ref);
        view.requestSize (items * sizeof (double), 1);
        view.allocateIfNeeded();
        ASSERT_EQ (view.size, items);
        for (uint64_t i = 0; i < items; ++i)
            view.frameData[i] = i < cosineTableSize ? 0.5 + double (i) * 1.0e-3 : 1.0e6;
        const double first = view.frameData[0], last = view.frameData[cosineTableSize - 1];

        // Group g has lane k at the last step when bit k of g is set; u = 2^32 - 4096 there
        // (fraction 1 - 2^-6 of the step), 2^31 (item 8192 exactly) elsewhere.
        const size_t n = 64;
        std::vector<double> phase (n);
        for (size_t i = 0; i < n; ++i)
            phase[i] = ((i / 4) >> (i % 4)) & 1 ? (4294967296.0 - 4096.0) / 4294967296.0 : 0.5;
        const double fraction = double (0x3ffffu - 4095u) * 3.81471181759574e-6;
        const double atLast = (first - last) * fraction + last;
        for (BlockMath::Path path : { BlockMath::Path::plain, BlockMath::Path::avx2 })
        {
            const BlockMath::ScopedPath scopedPath (path);
            std::vector<double> out (n, 7.0);
            readCosineTable (&view, 0, phase.data(), out.data(), nullptr, n);
            for (size_t i = 0; i < n; ++i)
            {
                const double expected = phase[i] == 0.5 ? view.frameData[8192] : atLast;
                ASSERT_EQ (valueBits (out[i]), valueBits (expected))
                    << "sample " << i << ", " << items << " items"
                    << (path == BlockMath::Path::avx2 ? ", AVX2" : ", plain");
            }
        }
    }
}

TEST_F (TableOscillator, OffsetReadGivesTheBitsOfTheReadOfTheSum)
{
    // The subpatchers' oscillators read their phase plus the modulation in one pass: on each path,
    // into a third array or over either input, the bits of add_signals and then the plain read,
    // for sums of every size (around 2^19 cycles the AVX2 form changes how it takes the phase's
    // bits), lengths that end inside a group of four, and silence without a table.
    const double phases[] = { 0.3, -0.0, 524287.9999999999, -524288.0, 1.0e12, infinity, notANumber, -7.25 };
    const double offsets[] = { 0.2, -0.0, 1.0e-10, 0.0, 0.5, -infinity, 1.0, 3.0e9 };
    const size_t n = 203;
    std::vector<double> phase (n), offset (n);
    for (size_t i = 0; i < n; ++i)
    {
        phase[i] = i % 3 == 0 ? phases[(i / 3) % std::size (phases)] : -1.9 + double (i) * 0.0283;
        offset[i] = i % 4 == 1 ? offsets[(i / 4) % std::size (offsets)] : 0.37 * std::sin (0.1 * double (i));
    }
    std::vector<double> sum (n);
    add_signals (phase.data(), offset.data(), sum.data(), n);
    const Float64Buffer* table = patch->sineosc_01.view.get();
    enum class Into
    {
        apart,
        phaseInput,
        offsetInput
    };
    for (BlockMath::Path path : { BlockMath::Path::plain, BlockMath::Path::avx2 })
        for (Into into : { Into::apart, Into::phaseInput, Into::offsetInput })
            for (size_t length : { size_t (1), size_t (6), size_t (203) })
                for (uint32_t ownPhase : { 0u, 0xfffffff0u })
                {
                    std::vector<double> expected (n, 7.0);
                    {
                        const BlockMath::ScopedPath plainPath (BlockMath::Path::plain);
                        readCosineTable (table, ownPhase, sum.data(), expected.data(), nullptr, length);
                    }
                    const BlockMath::ScopedPath scopedPath (path);
                    std::vector<double> a (phase), b (offset), out (n, 7.0);
                    double* const target = into == Into::phaseInput    ? a.data()
                                           : into == Into::offsetInput ? b.data()
                                                                       : out.data();
                    readCosineTableWithOffset (table, ownPhase, a.data(), b.data(), target, length);
                    const std::vector<double>& written = into == Into::phaseInput    ? a
                                                         : into == Into::offsetInput ? b
                                                                                     : out;
                    for (size_t i = 0; i < length; ++i)
                        ASSERT_EQ (valueBits (written[i]), valueBits (expected[i]))
                            << "sample " << i << " of " << length << ", own phase " << ownPhase
                            << (path == BlockMath::Path::avx2 ? ", AVX2" : ", plain");
                    if (into == Into::apart && length < n)
                    {
                        ASSERT_EQ (out[length], 7.0) << "written past the block";
                    }
                }
    std::vector<double> silent (n, 7.0);
    readCosineTableWithOffset (nullptr, 0, phase.data(), offset.data(), silent.data(), n);
    for (double y : silent)
        ASSERT_EQ (valueBits (y), valueBits (0.0));
}

TEST_F (TableOscillator, ReadWithoutPhaseOutputGivesTheSameSamples)
{
    // On each path, for lengths that end inside and at the ends of the vector widths and of the
    // 64-sample passes: the read without a phase output gives the bits of the read with one, and
    // writes nothing past the block.
    std::vector<double> phase (300);
    for (size_t i = 0; i < phase.size(); ++i)
        phase[i] =
            i % 7 == 0 ? (i % 2 == 0 ? -0.0 : std::numeric_limits<double>::quiet_NaN()) : -2.9 + double (i) * 0.0377;
    phase[40] = 2147483648.0;
    phase[41] = std::numeric_limits<double>::infinity();
    const Float64Buffer* table = patch->sineosc_02.view.get();
    for (BlockMath::Path path : { BlockMath::Path::plain, BlockMath::Path::avx2 })
    {
        const BlockMath::ScopedPath scopedPath (path);
        for (size_t length : { size_t (1), size_t (3), size_t (4), size_t (5), size_t (63), size_t (64), size_t (65),
                               size_t (129), size_t (300) })
            for (uint32_t ownPhase : { 0u, 0xfffffff0u })
            {
                std::vector<double> withPhase (length + 1, 7.0), phaseOut (length, -1.0), without (length + 1, 7.0);
                readCosineTable (table, ownPhase, phase.data(), withPhase.data(), phaseOut.data(), length);
                readCosineTable (table, ownPhase, phase.data(), without.data(), nullptr, length);
                for (size_t i = 0; i <= length; ++i)
                    ASSERT_EQ (std::memcmp (&withPhase[i], &without[i], sizeof (double)), 0)
                        << "sample " << i << " of " << length << ", own phase " << ownPhase
                        << (path == BlockMath::Path::avx2 ? ", AVX2" : ", plain");
            }
    }
    if (BlockMath::fastestPath() != BlockMath::Path::avx2)
        GTEST_SKIP() << "no AVX2 on this processor: both reads took the plain path";
}

TEST_F (TableOscillator, OwnPhaseOffsetsTheRead)
{
    // The oscillator's 32-bit phase adds to the input: a quarter cycle plus an eighth.
    const double phase = 0.125;
    double out = 0.0;
    double phaseOut = 0.0;
    readCosineTable (patch->sineosc_01.view.get(), 0x40000000u, &phase, &out, &phaseOut, 1);
    EXPECT_EQ (phaseOut, 0.375);
    EXPECT_NEAR (out, std::cos (6.283185307179586 * 0.375), 2e-8);
    EXPECT_EQ (patch->sineosc_01.phase, 0u); // set-up clears it; nothing advances it
}

TEST (TableOscillatorWithoutTable, WritesSilenceAndStillWrapsThePhase)
{
    const std::vector<double> phase = { 0.0, 0.3, -0.25, 7.5 };
    std::vector<double> out (4, 9.0), phaseOut (4, 9.0);
    SineOsc oscillator; // no view
    oscillator.perform (phase.data(), out.data(), phaseOut.data(), 4);
    EXPECT_EQ (out, std::vector<double> (4, 0.0));
    EXPECT_EQ (phaseOut[2], 0.75);
    EXPECT_EQ (phaseOut[3], 0.5);
}

// ---------------------------------------------------------------------------------------------
// Phasors

class PhasorRate : public ::testing::TestWithParam<double>
{
};

TEST_P (PhasorRate, QuarterRateStepsByQuarters)
{
    // Only values above 1 wrap: 1.0 itself is output.
    const double rate = GetParam();
    Phasor phasor;
    phasor.setUp (rate);
    const size_t n = 9;
    std::vector<double> resets (n, -1.0);
    phasor.resetBuffer = resets.data();
    std::vector<double> out (n);
    phasor.perform (std::vector<double> (n, 0.25 * rate).data(), out.data(), n);
    const std::vector<double> expected = { 0.0, 0.25, 0.5, 0.75, 1.0, 0.25, 0.5, 0.75, 1.0 };
    EXPECT_EQ (out, expected);
}

INSTANTIATE_TEST_SUITE_P (Rates, PhasorRate, ::testing::Values (44100.0, 48000.0, 96000.0));

TEST (PhasorKernel, ResetAtASampleAndConsumedAfterwards)
{
    const double rate = 48000.0;
    const size_t n = 32;
    Phasor phasor;
    phasor.setUp (rate);
    std::vector<double> resets (n, -1.0);
    resets[10] = 0.5;
    phasor.resetBuffer = resets.data();
    std::vector<double> out (n);
    const double f = 480.0; // 0.01 cycle per sample
    phasor.perform (std::vector<double> (n, f).data(), out.data(), n);

    double expected = 0.0;
    for (size_t i = 0; i < n; ++i)
    {
        if (i == 10)
            expected = 0.5;
        ASSERT_NEAR (out[i], expected, 1e-12) << i;
        expected += f / rate;
    }
    EXPECT_EQ (out[10], 0.5);
    EXPECT_EQ (resets, std::vector<double> (n, -1.0)); // every request consumed
}

TEST (PhasorKernel, NegativeFrequencyFallsAndIsLiftedByOne)
{
    Phasor phasor;
    phasor.setUp (1000.0);
    std::vector<double> resets (6, -1.0);
    phasor.resetBuffer = resets.data();
    std::vector<double> out (6);
    phasor.perform (std::vector<double> (6, -250.0).data(), out.data(), 6);
    const std::vector<double> expected = { 0.0, 0.75, 0.5, 0.25, 0.0, 0.75 };
    EXPECT_EQ (out, expected);
}

TEST (PhasorKernel, OneWrapPerSample)
{
    // Three cycles per sample: the phase leaves [0, 1] and only one cycle is taken off.
    Phasor phasor;
    phasor.setUp (100.0);
    std::vector<double> out (3);
    std::vector<double> resets (3, -1.0);
    phasor.resetBuffer = resets.data();
    phasor.perform (std::vector<double> (3, 300.0).data(), out.data(), 3);
    EXPECT_EQ (out[0], 0.0);
    EXPECT_EQ (out[1], 2.0);
    EXPECT_EQ (out[2], 4.0);
}

TEST (PhasorKernel, TicksSplitBlocksAndInPlaceAgree)
{
    const double rate = 44100.0;
    const size_t n = 700;
    std::vector<double> f (n);
    for (size_t i = 0; i < n; ++i)
        f[i] = 30.0 + 5000.0 * std::sin (0.01 * double (i));
    std::vector<double> resetsA (n, -1.0), resetsB (n, -1.0);
    for (size_t i : { 5u, 333u, 512u })
        resetsA[i] = resetsB[i] = 0.125 * double (i % 7);

    Phasor byTick;
    byTick.setUp (rate);
    std::vector<double> ticks (n);
    for (size_t i = 0; i < n; ++i)
        ticks[i] = byTick.tick (f[i], resetsA[i]);

    Phasor byBlock;
    byBlock.setUp (rate);
    std::vector<double> shared = f;
    for (size_t start = 0; start < n; start += 64)
    {
        const size_t count = std::min<size_t> (64, n - start);
        byBlock.resetBuffer = resetsB.data() + start;
        byBlock.perform (shared.data() + start, shared.data() + start, count);
    }
    for (size_t i = 0; i < n; ++i)
        ASSERT_EQ (std::memcmp (&ticks[i], &shared[i], sizeof (double)), 0) << i;
}

class PhasorInstances : public VeltroTest::PatchTest
{
};

// The reset buffers hold -1 (no reset) from their allocation on, also where a later preparation
// enlarges them: the phasors run from the first block, and on through a longer block.
TEST_F (PhasorInstances, RunFromTheFirstBlockAfterAllocationAndAfterEnlarging)
{
    initializeAndPrepare (48000.0, 64);
    const double step = 100.0 * (1.0 / 48000.0); // 100 Hz: no wrap within these 192 samples
    const std::vector<double> frequency (128, 100.0);
    for (Phasor* phasor : { &patch->phasor_01, &patch->phasor_04 })
    {
        EXPECT_EQ (std::vector<double> (phasor->resetBuffer, phasor->resetBuffer + 64), std::vector<double> (64, -1.0));
        std::vector<double> out (64, 9.0);
        phasor->perform (frequency.data(), out.data(), 64);
        EXPECT_EQ (out[0], 0.0);
        EXPECT_EQ (out[1], step);
        EXPECT_NEAR (out[63], 63.0 * step, 1e-12);
    }

    patch->prepareToProcess (48000.0, 128, false);
    for (Phasor* phasor : { &patch->phasor_01, &patch->phasor_04 })
    {
        EXPECT_EQ (std::vector<double> (phasor->resetBuffer, phasor->resetBuffer + 128),
                   std::vector<double> (128, -1.0));
        std::vector<double> out (128, 9.0);
        phasor->perform (frequency.data(), out.data(), 128);
        EXPECT_NEAR (out[0], 64.0 * step, 1e-12);
        EXPECT_NEAR (out[127], 191.0 * step, 1e-12); // no sample of the new tail reset it
    }
}

// ---------------------------------------------------------------------------------------------
// Note-to-frequency converters

TEST (NoteToFrequencyKernel, KnownNotes)
{
    struct Case
    {
        double note;
        double hz;
        double tolerance;
    };
    const Case
        cases
            [] = {
                { 69.0, 440.0, 0.0 },    { 81.0, 879.9999995, 1e-6 }, { 60.0, 261.6255654, 1e-6 },
                { 57.0, 220.0, 1e-4 },   { 0.0, 8.1757989, 1e-6 },    { 69.5, 452.8929841, 1e-6 },
                { -1000.0, 0.0, 1e-20 }, // far below: exp underflows towards 0
            };
    for (const auto& test : cases)
    {
        Mtof converter;
        converter.assignDefaults();
        double out = 0.0;
        converter.perform (&test.note, &out, 1);
        EXPECT_NEAR (out, test.hz, test.tolerance) << "note " << test.note;
        EXPECT_NEAR (out, 440.0 * std::pow (2.0, (test.note - 69.0) / 12.0), 1e-6 * std::max (1.0, out));
    }
}

TEST (NoteToFrequencyKernel, CachesUntilNoteOrReferenceChanges)
{
    Mtof converter;
    converter.assignDefaults();
    const size_t n = 8;
    std::vector<double> out (n);
    converter.perform (std::vector<double> (n, 72.0).data(), out.data(), n);
    const double c72 = std::exp ((72.0 - 69.0) * 0.057762265) * 440.0;
    EXPECT_EQ (out, std::vector<double> (n, c72));

    // A held note is not recomputed: a planted cache value shows through.
    converter.cachedFrequency = 1234.5;
    converter.perform (std::vector<double> (n, 72.0).data(), out.data(), n);
    EXPECT_EQ (out, std::vector<double> (n, 1234.5));

    // A new reference counts as a change even with the same note.
    converter.referenceFrequency = 432.0;
    converter.perform (std::vector<double> (n, 72.0).data(), out.data(), n);
    EXPECT_EQ (out[0], std::exp ((72.0 - 69.0) * 0.057762265) * 432.0);
    EXPECT_EQ (converter.lastReference, 432.0);

    // A NaN note is always a change; a number after it is converted again.
    std::vector<double> notes = { notANumber, notANumber, 69.0 };
    converter.referenceFrequency = 440.0;
    converter.perform (notes.data(), out.data(), 3);
    EXPECT_TRUE (std::isnan (out[0]));
    EXPECT_TRUE (std::isnan (out[1]));
    EXPECT_EQ (out[2], 440.0);
}

TEST (NoteToFrequencyKernel, InPlaceAndSplitBlocksAgree)
{
    const size_t n = 300;
    std::vector<double> notes (n);
    for (size_t i = 0; i < n; ++i)
        notes[i] = 40.0 + double (i / 25) * 3.5;
    Mtof whole;
    whole.assignDefaults();
    std::vector<double> out (n);
    whole.perform (notes.data(), out.data(), n);

    Mtof pieces;
    pieces.assignDefaults();
    std::vector<double> shared = notes;
    for (size_t start = 0; start < n; start += 17)
        pieces.perform (shared.data() + start, shared.data() + start, std::min<size_t> (17, n - start));
    for (size_t i = 0; i < n; ++i)
        ASSERT_EQ (std::memcmp (&out[i], &shared[i], sizeof (double)), 0) << i;
}

} // namespace
