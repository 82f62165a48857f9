// Delay lines: the per-block kernel on the patch's own lines (their data references, set up by
// a real preparation), against hand-computed reads, the crossfade's weights and invariants.

#include "patch/PatchFixture.h"
#include "patch/VeltroPatch.h"
#include "patch/signal/BlockMath.h"
#include "patch/signal/PatchObjects.h"
#include "support/Bits.h"
#include "support/Numbers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

using namespace Runtime;

namespace
{

// x[k] = k + 1: every input sample is distinct and non-zero, and the value read tells its age.
std::vector<double> ramp (size_t n)
{
    std::vector<double> x (n);
    for (size_t k = 0; k < n; ++k)
        x[k] = double (k + 1);
    return x;
}

// What the line holds for input sample k (0 before the first sample).
double inputAt (long k)
{
    return k < 0 ? 0.0 : double (k + 1);
}

class DelayKernel : public VeltroTest::PatchTest
{
protected:
    void SetUp() override { initializeAndPrepare (48000.0, 512); }

    // Runs `line` over the whole of delay and x in blocks of at most `block` samples.
    static std::vector<double> run (DelayLine& line, const std::vector<double>& delay, const std::vector<double>& x,
                                    size_t block = 512)
    {
        std::vector<double> out (x.size());
        for (size_t start = 0; start < x.size(); start += block)
        {
            const size_t count = std::min (block, x.size() - start);
            line.perform (delay.data() + start, x.data() + start, out.data() + start, count);
        }
        return out;
    }
};

TEST_F (DelayKernel, SetUpAt48kHz)
{
    for (DelayLine* line : { &patch->delaytilde_01, &patch->delaytilde_04, &patch->delaytilde_08 })
    {
        EXPECT_EQ (line->maximumDelay, 48000u);
        EXPECT_EQ (line->view->size, 65536u);
        EXPECT_EQ (line->indexMask, 65535);
    }
    EXPECT_EQ (patch->delaytilde_01.crossfadeLength, 48);
    EXPECT_EQ (patch->delaytilde_04.crossfadeLength, 2400);
    EXPECT_EQ (patch->delaytilde_03.crossfadeLength, 14);
}

TEST_F (DelayKernel, ConstantDelaysReadTheInputOfThatManySamplesAgo)
{
    struct Case
    {
        double delay;
        double effective; // after clamping to 1 .. one second
    };
    const Case cases[] = { { 1.0, 1.0 },         { 7.0, 7.0 },  { 100.0, 100.0 },     { 0.0, 1.0 },
                           { -5.0, 1.0 },        { 0.25, 1.0 }, { 48000.0, 48000.0 }, { 100000.0, 48000.0 },
                           { 1.0e300, 48000.0 }, { 2.5, 2.5 },  { 1.5, 1.5 } };
    const size_t n = 49000;
    const auto x = ramp (n);
    for (const auto& test : cases)
    {
        patch->prepareToProcess (48000.0, 512, true); // a fresh line each time
        const auto out = run (patch->delaytilde_02, std::vector<double> (n, test.delay), x);
        // Sample 0 with delay 0 reads the slot about to be written: 0 before the first write.
        for (size_t k = 1; k < n; ++k)
        {
            const double d = test.effective;
            const double whole = std::floor (d);
            const double frac = d - whole;
            // Between the inputs of floor(d) and floor(d) + 1 samples ago.
            const double newer = inputAt (long (k) - long (whole));
            const double older = inputAt (long (k) - long (whole) - 1);
            const double expected = frac == 0.0 ? newer : newer + (older - newer) * frac;
            ASSERT_DOUBLE_EQ (out[k], expected) << "delay " << test.delay << ", sample " << k;
        }
    }
}

TEST_F (DelayKernel, HalfSampleDelayAveragesTwoNeighbours)
{
    const size_t n = 64;
    const auto x = ramp (n);
    const auto out = run (patch->delaytilde_05, std::vector<double> (n, 1.5), x);
    for (size_t k = 2; k < n; ++k)
        EXPECT_EQ (out[k], (x[k - 1] + x[k - 2]) / 2.0) << k;
}

TEST_F (DelayKernel, DelayStepCrossfadesOverItsLength)
{
    // delaytilde_01: 1 ms, 48 samples at 48 kHz. The step sample still reads 100, the next 47
    // samples weigh the old read by 47/48 ... 1/48, then 200 alone.
    const size_t n = 2000;
    const size_t step = 1000;
    const auto x = ramp (n);
    std::vector<double> delay (n, 100.0);
    std::fill (delay.begin() + long (step), delay.end(), 200.0);
    const auto out = run (patch->delaytilde_01, delay, x, 128);

    for (size_t k = 300; k < n; ++k)
    {
        const double old = inputAt (long (k) - 100);
        const double fresh = inputAt (long (k) - 200);
        double expected;
        if (k <= step)
            expected = old;
        else if (k < step + 48)
        {
            const double w = double (48 - (k - step)) / 48.0;
            expected = fresh * (1.0 - w) + old * w;
        }
        else
            expected = fresh;
        ASSERT_EQ (out[k], expected) << "sample " << k;
    }
}

TEST_F (DelayKernel, ChangesDuringACrossfadeWaitForItsEnd)
{
    const size_t n = 1400;
    const auto x = ramp (n);
    std::vector<double> delay (n, 100.0);
    for (size_t k = 1000; k < n; ++k)
        delay[k] = k < 1010 ? 200.0 : 300.0; // a second step 10 samples into the first crossfade
    const auto out = run (patch->delaytilde_01, delay, x);

    // The first crossfade runs unchanged to its end (samples 1001 .. 1047) ...
    for (size_t k = 1001; k < 1048; ++k)
    {
        const double w = double (48 - (k - 1000)) / 48.0;
        ASSERT_EQ (out[k], inputAt (long (k) - 200) * (1.0 - w) + inputAt (long (k) - 100) * w) << k;
    }
    // ... then, since the input still differs, a new one starts from 200 towards 300.
    EXPECT_EQ (out[1048], inputAt (1048 - 200));
    for (size_t k = 1049; k < 1096; ++k)
    {
        const double w = double (48 - (k - 1048)) / 48.0;
        ASSERT_EQ (out[k], inputAt (long (k) - 300) * (1.0 - w) + inputAt (long (k) - 200) * w) << k;
    }
    EXPECT_EQ (out[1096], inputAt (1096 - 300));
}

TEST_F (DelayKernel, SplittingAliasingAndLinesAgree)
{
    // The same signals through two identically set-up lines: one block at a time of 512, or
    // pieces of 37 with the output written over the input.
    const size_t n = 5000;
    std::vector<double> x (n), delay (n);
    for (size_t k = 0; k < n; ++k)
    {
        x[k] = std::sin (0.01 * double (k)) * 0.8;
        delay[k] = 300.0 + 250.0 * std::sin (0.002 * double (k)) + double ((k / 700) * 40); // glides and jumps
    }
    const auto whole = run (patch->delaytilde_01, delay, x, 512);

    std::vector<double> shared = x;
    for (size_t start = 0; start < n; start += 37)
    {
        const size_t count = std::min<size_t> (37, n - start);
        patch->delaytilde_02.perform (delay.data() + start, shared.data() + start, shared.data() + start, count);
    }
    for (size_t k = 0; k < n; ++k)
        ASSERT_EQ (std::memcmp (&whole[k], &shared[k], sizeof (double)), 0) << k;
    for (double y : whole)
        ASSERT_TRUE (std::isfinite (y) && std::fabs (y) <= 0.8);
}

TEST_F (DelayKernel, RingWrapsAndKeepsOneSecond)
{
    // Well past the ring's 65536 samples, a delay of one second still reads exactly.
    const size_t n = 200000;
    const auto x = ramp (n);
    const auto out = run (patch->delaytilde_07, std::vector<double> (n, 48000.0), x);
    for (size_t k = 48000; k < n; k += 997)
        ASSERT_EQ (out[k], inputAt (long (k) - 48000)) << k;
    EXPECT_LT (patch->delaytilde_07.writePosition, 65536u);
}

TEST_F (DelayKernel, NewRateClearsTheLineAndTakesTheDelayWithoutCrossfade)
{
    const size_t n = 1000;
    const auto x = ramp (n);
    run (patch->delaytilde_04, std::vector<double> (n, 10.0), x);

    patch->prepareToProcess (96000.0, 512, false);
    EXPECT_EQ (patch->delaytilde_04.maximumDelay, 96000u);
    EXPECT_EQ (patch->delaytilde_04.view->size, 131072u);
    EXPECT_EQ (patch->delaytilde_04.crossfadeLength, 4800);

    // A different delay than before, and no crossfade: the cleared ring reads 0 until the new
    // input reaches the delay.
    const auto out = run (patch->delaytilde_04, std::vector<double> (n, 50.0), x);
    for (size_t k = 0; k < 50; ++k)
        ASSERT_EQ (out[k], 0.0) << k;
    for (size_t k = 50; k < n; ++k)
        ASSERT_EQ (out[k], inputAt (long (k) - 50)) << k;
}

TEST_F (DelayKernel, NanDelayGivesNanUntilANumberReturnsAndItsCrossfadeEnds)
{
    const size_t n = 600;
    const auto x = ramp (n);
    std::vector<double> delay (n, 20.0);
    for (size_t k = 200; k < 300; ++k)
        delay[k] = notANumber;
    const auto out = run (patch->delaytilde_03, delay, x); // 14-sample crossfade

    EXPECT_EQ (out[199], inputAt (199 - 20));
    EXPECT_EQ (out[200], inputAt (200 - 20)); // the change sample reads the old position
    for (size_t k = 201; k < 300; ++k)
        ASSERT_TRUE (std::isnan (out[k])) << k;
    // At 300 the input is a number again; the fade from NaN keeps the output NaN until its end.
    size_t firstNumber = n;
    for (size_t k = 300; k < n; ++k)
        if (!std::isnan (out[k]))
        {
            firstNumber = k;
            break;
        }
    ASSERT_LT (firstNumber, 330u);
    for (size_t k = firstNumber; k < n; ++k)
        ASSERT_EQ (out[k], inputAt (long (k) - 20)) << k;
}

namespace
{
// The line as it is defined, one sample after the other and with every clamp and choice taken
// anew: a ring of `size` samples (a power of two), one second of `maximumDelay` samples, a
// crossfade of `fadeLength` samples.
struct PlainDelayLine
{
    PlainDelayLine (size_t ringSize, double maximum, double fade)
        : ring (ringSize, 0.0)
        , maximumDelay (maximum)
        , fadeLength (fade)
    {
    }

    double read (double d) const
    {
        const double least = written ? 1.0 : 0.0;
        const double clamped = d > maximumDelay ? maximumDelay : (d < least ? least : d);
        const double p = double (ring.size() + write) - clamped;
        if (std::isnan (p))
            return p;
        const double whole = std::floor (p);
        const size_t i0 = size_t (whole) % ring.size();
        const double s0 = ring[i0];
        const double s1 = ring[(i0 + 1) % ring.size()];
        return (s1 - s0) * (p - whole) + s0;
    }

    double tick (double d, double input)
    {
        if (current == -1.0)
            current = d;
        double y;
        if (remaining > 0.0)
        {
            const double w = remaining / fadeLength;
            y = read (current) * (1.0 - w) + read (previous) * w;
            remaining -= 1.0;
        }
        else if (d == current)
            y = read (d);
        else
        {
            previous = current;
            current = d;
            remaining = fadeLength - 1.0;
            y = read (previous);
        }
        ring[write] = input;
        write = (write + 1) % ring.size();
        written = true;
        return y;
    }

    std::vector<double> ring;
    const double maximumDelay, fadeLength;
    double current = -1.0, previous = 0.0, remaining = 0.0;
    size_t write = 0;
    bool written = false;
};
} // namespace

TEST_F (DelayKernel, RunsGiveTheBitsOfThePlainLine)
{
    // Held delays, jumps inside crossfades and right at their ends, glides that restart the
    // crossfade at every end, and the edge values (-1 takes the next input as the delay, 0 and
    // below clamp to one sample, beyond one second to one second, NaN), in blocks of every size,
    // in place too. Then held delays around what a pass reaches (below two samples a sample
    // reads what the samples before it in the block wrote; 1 + 2^-37 rounds to one sample back
    // at some write positions only) and a glide across them. From the ring's start, and from
    // write positions that pass its end in the glide or among the short delays.
    const double edges[] = { -1.0,    0.0,     -0.0,    0.5,      1.0,       1.5,       47999.5,
                             48000.0, 48000.5, 1.0e300, infinity, -infinity, notANumber };
    const double shortDelays[] = { 1.0, 1.0 + std::ldexp (1.0, -37), 1.5, 1.9999999, 2.0, 2.5, 7.25, 23.7, 64.0, 65.5 };
    const size_t n = 9600;
    std::mt19937_64 random (11);
    std::uniform_real_distribution<double> unit (0.0, 1.0);
    std::vector<double> x (n), delay (n);
    double held = 100.0;
    for (size_t k = 0; k < n; ++k)
    {
        x[k] = unit (random) - 0.5;
        if (k % 23 == 0 || k % 48 == 47)
            held = 2.0 + unit (random) * 400.0;
        const size_t part = (k / 600) % 6;
        if (part == 1)
            delay[k] = 50.0 + double (k % 600) * 0.37; // a glide
        else if (part == 3 && k % 61 < 13)
            delay[k] = edges[(k / 61) % std::size (edges)];
        else if (part == 4)
            delay[k] = shortDelays[(k / 60) % std::size (shortDelays)];
        else if (part == 5)
            delay[k] = 1.5 + 1.2 * std::sin (0.05 * double (k));
        else
            delay[k] = held;
    }
    // On both compilations of the passes.
    for (BlockMath::Path path : { BlockMath::Path::plain, BlockMath::Path::avx2 })
        for (DelayLine* line : { &patch->delaytilde_01, &patch->delaytilde_03 })
            for (uint64_t block : { uint64_t (1), uint64_t (37), uint64_t (64), uint64_t (512) })
                for (bool inPlace : { false, true })
                    for (uint64_t beforeEnd : { uint64_t (0), uint64_t (700), uint64_t (2450) })
                    {
                        const BlockMath::ScopedPath scopedPath (path);
                        line->assignDefaults(); // a set-up alone keeps the write position and a running crossfade
                        patch->prepareToProcess (48000.0, 512, true);
                        PlainDelayLine plain (line->view->size, 48000.0, double (line->crossfadeLength));
                        if (beforeEnd > 0)
                        {
                            // Nothing written yet, from that position on.
                            line->writePosition = line->lastWritePosition = line->view->size - beforeEnd;
                            plain.write = line->view->size - beforeEnd;
                        }
                        for (size_t start = 0; start < n; start += block)
                        {
                            const uint64_t count = std::min<uint64_t> (block, n - start);
                            std::vector<double> out (x.begin() + long (start), x.begin() + long (start + count));
                            if (inPlace)
                                line->perform (delay.data() + start, out.data(), out.data(), count);
                            else
                                line->perform (delay.data() + start, x.data() + start, out.data(), count);
                            for (uint64_t i = 0; i < count; ++i)
                            {
                                const double expected = plain.tick (delay[start + i], x[start + i]);
                                ASSERT_EQ (valueBits (out[i]), valueBits (expected))
                                    << "sample " << start + i << ", delay " << delay[start + i] << ", blocks of "
                                    << block << ", from " << beforeEnd << " before the ring's end"
                                    << (path == BlockMath::Path::avx2 ? ", AVX2" : ", plain");
                            }
                        }
                    }
}

TEST_F (DelayKernel, OneSampleBackStillSeesTheSlotAboutToBeWritten)
{
    // At one sample exactly the read's second slot is the one this sample writes, with a
    // fraction of 0: it adds nothing unless it is not finite. A ring's worth of samples after an
    // infinity went in, that slot gives NaN, as one sample after the other gives it.
    DelayLine& line = patch->delaytilde_01;
    line.assignDefaults();
    patch->prepareToProcess (48000.0, 512, true);
    const size_t n = line.view->size + 300;
    std::vector<double> x (n, 0.25), delay (n, 1.0);
    x[10] = infinity;
    x[150] = -infinity;
    PlainDelayLine plain (line.view->size, 48000.0, double (line.crossfadeLength));
    std::vector<double> out (n);
    for (size_t start = 0; start < n; start += 64)
    {
        const size_t count = std::min<size_t> (64, n - start);
        line.perform (delay.data() + start, x.data() + start, out.data() + start, count);
    }
    for (size_t k = 0; k < n; ++k)
        ASSERT_EQ (valueBits (out[k]), valueBits (plain.tick (delay[k], x[k]))) << "sample " << k;
    EXPECT_TRUE (std::isnan (out[line.view->size + 10]));
}

TEST_F (DelayKernel, ACrossfadeStartingAtTheEndOfOneReadsTheOldShortDelayAlone)
{
    // A crossfade from 1.5 to 1 sample ends inside a block, where the delay moves back to 1.5:
    // that sample reads the delay of 1 alone, and the next crossfade starts. The infinity two
    // samples before it reaches the read at 1.5 (NaN there) but not the one at 1, so the sample
    // is finite only when the old read is not mixed with the new one at all.
    for (BlockMath::Path path : { BlockMath::Path::plain, BlockMath::Path::avx2 })
    {
        const BlockMath::ScopedPath scopedPath (path);
        DelayLine& line = patch->delaytilde_01;
        line.assignDefaults();
        patch->prepareToProcess (48000.0, 512, true);
        const size_t fade = size_t (line.crossfadeLength);
        ASSERT_GE (fade, 2u);
        // The end inside a block of 64, not at its start.
        const size_t jump = (100 + fade) % 64 == 0 ? 101 : 100, end = jump + fade;
        const size_t n = end + 200;
        std::vector<double> x (n), delay (n, 1.5);
        for (size_t k = 0; k < n; ++k)
            x[k] = 0.25 + 0.001 * double (k % 17);
        std::fill (delay.begin() + long (jump), delay.begin() + long (end), 1.0);
        x[end - 2] = infinity;
        PlainDelayLine plain (line.view->size, 48000.0, double (line.crossfadeLength));
        const std::vector<double> out = run (line, delay, x, 64);
        for (size_t k = 0; k < n; ++k)
            ASSERT_EQ (valueBits (out[k]), valueBits (plain.tick (delay[k], x[k])))
                << "sample " << k << (path == BlockMath::Path::avx2 ? ", AVX2" : ", plain");
        EXPECT_TRUE (std::isfinite (out[end]));
    }
}

TEST (DelayKernelWithoutBuffer, ReadsSilenceAndWritesNothing)
{
    // A line that never got a view (or memory): zeros out, no write anywhere.
    DelayLine line (1, 1.0);
    line.assignDefaults();
    line.maximumDelay = 48000;
    line.indexMask = 65535;
    const size_t n = 100;
    std::vector<double> x (n, 1.0), out (n, 5.0);
    line.perform (std::vector<double> (n, 10.0).data(), x.data(), out.data(), n);
    for (double y : out)
        EXPECT_EQ (y, 0.0);
    EXPECT_EQ (line.writePosition, 0u);
}

} // namespace
