// One-pole filters, two-rate smoothers and resonators: their per-block kernels against closed
// forms (impulse responses), hand-computed values and invariants (block splitting, state carried
// across blocks, set-up).

#include "patch/PatchFixture.h"
#include "patch/VeltroPatch.h"
#include "patch/signal/PatchObjects.h"
#include "patch/signal/VectorMath.h"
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

std::vector<double> impulse (size_t n)
{
    std::vector<double> x (n, 0.0);
    x[0] = 1.0;
    return x;
}

// A deterministic, non-periodic test signal in about [-1, 1].
std::vector<double> testSignal (size_t n)
{
    std::vector<double> x (n);
    for (size_t i = 0; i < n; ++i)
        x[i] = std::sin (0.37 * double (i)) + 0.25 * std::cos (0.071 * double (i) * double (i % 13));
    return x;
}

std::vector<double> constant (size_t n, double value)
{
    return std::vector<double> (n, value);
}

void expectBitEqual (const std::vector<double>& a, const std::vector<double>& b)
{
    ASSERT_EQ (a.size(), b.size());
    for (size_t i = 0; i < a.size(); ++i)
        ASSERT_EQ (std::memcmp (&a[i], &b[i], sizeof (double)), 0) << "sample " << i << ": " << a[i] << " vs " << b[i];
}

// The one-pole coefficient from its definition: 1 - exp(-2 pi f / fs), clamped.
double onePoleCoefficient (double f, double fs)
{
    const double c = 1.0 - std::exp (-twoPi * f / fs);
    return std::min (0.99999, std::max (0.00001, c));
}

// ---------------------------------------------------------------------------------------------
// One-pole filters

struct ImpulseCase
{
    double cutoff;
    double sampleRate;
};

class OnePoleImpulse : public ::testing::TestWithParam<ImpulseCase>
{
};

TEST_P (OnePoleImpulse, FollowsTheClosedForm)
{
    // h[k] = c (1 - c)^k, for the signal-cutoff form and the fixed-cutoff form alike.
    const auto [cutoff, rate] = GetParam();
    const size_t n = 300;
    const double c = onePoleCoefficient (cutoff, rate);
    const auto x = impulse (n);

    OnePole signalCutoff;
    signalCutoff.setUp();
    std::vector<double> out (n);
    signalCutoff.perform (x.data(), constant (n, cutoff).data(), out.data(), n, rate);

    OnePole fixed (cutoff);
    fixed.setUp();
    std::vector<double> outFixed (n);
    fixed.perform (x.data(), outFixed.data(), n, rate);

    for (size_t k = 0; k < n; ++k)
    {
        const double expected = c * std::pow (1.0 - c, double (k));
        ASSERT_NEAR (out[k], expected, 1e-12 * std::max (1.0, expected)) << "k = " << k;
    }
    expectBitEqual (out, outFixed);
}

INSTANTIATE_TEST_SUITE_P (Cutoffs, OnePoleImpulse,
                          ::testing::Values (ImpulseCase{ 200.0, 48000.0 }, ImpulseCase{ 250.0, 48000.0 },
                                             ImpulseCase{ 441.0, 44100.0 }, ImpulseCase{ 5000.0, 96000.0 },
                                             ImpulseCase{ 0.0, 48000.0 },     // clamped to 0.00001
                                             ImpulseCase{ -300.0, 48000.0 },  // likewise
                                             ImpulseCase{ 1.0e7, 44100.0 })); // clamped to 0.99999

TEST (OnePoleKernel, CoefficientsAtTheBoundsAndTheLevelSplitCutoffs)
{
    // The first output sample of a unit step is c itself.
    struct Case
    {
        double cutoff;
        double rate;
        double c;
        double tolerance;
    };
    const Case cases[] = {
        { 200.0, 48000.0, 0.0258402, 5e-8 }, // onepole_09
        { 250.0, 48000.0, 0.0321953, 5e-8 }, // onepole_08
        { 0.0, 48000.0, 0.00001, 0.0 },      // the filter barely moves
        { -1000.0, 44100.0, 0.00001, 0.0 },  // a negative cutoff as well
        { 300000.0, 44100.0, 0.99999, 0.0 }, // far above Nyquist: never 1
        { 1.0e300, 44100.0, 0.99999, 0.0 },  // exp underflows to 0
        { -1.0e300, 44100.0, 0.00001, 0.0 }, // exp overflows to infinity
    };
    for (const auto& test : cases)
    {
        OnePole filter;
        filter.setUp();
        double out = 0.0;
        const double one = 1.0;
        filter.perform (&one, &test.cutoff, &out, 1, test.rate);
        EXPECT_NEAR (out, test.c, test.tolerance) << "cutoff " << test.cutoff;
        EXPECT_EQ (filter.oneMinusC, 1.0 - filter.c);
    }
}

class OnePoleInstances : public VeltroTest::PatchTest
{
};

TEST_F (OnePoleInstances, FixedCutoffsUseTheirConstants)
{
    // The fixed instances' cutoffs, and -2 pi times each as the exponent's product.
    struct Row
    {
        OnePole VeltroPatch::*filter;
        double product;
    };
    const Row rows[] = {
        { &VeltroPatch::onepole_08, -1570.7963267948965 }, { &VeltroPatch::onepole_09, -1256.6370614359173 },
        { &VeltroPatch::onepole_18, -2770.8847204661975 }, { &VeltroPatch::onepole_27, -4775.220833456486 },
        { &VeltroPatch::onepole_28, -3336.37139811236 },   { &VeltroPatch::onepole_29, -2645.2210143226057 },
        { &VeltroPatch::onepole_30, -3399.203251184156 },  { &VeltroPatch::onepole_31, -2425.3095285713202 },
        { &VeltroPatch::onepole_32, -3141.592653589793 },  { &VeltroPatch::onepole_33, -1696.4600329384882 },
    };
    initializeAndPrepare (48000.0, 64);
    for (const auto& row : rows)
    {
        OnePole& filter = (*patch).*(row.filter);
        const double one = 1.0;
        double out = 0.0;
        filter.perform (&one, &out, 1, patch->sampleRate);
        // The kernels' exponential is within one ulp of the exact one: so is c, in units of e's spacing.
        const double e = std::exp (row.product / 48000.0);
        EXPECT_NEAR (filter.c, 1.0 - e, std::nextafter (e, 1.0) - e) << "cutoff " << filter.fixedCutoff;
        EXPECT_EQ (out, filter.c);
    }
}

TEST (OnePoleKernel, ChangingCutoffRecomputesPerSample)
{
    // A cutoff alternating between two values: each sample uses the coefficient of its own
    // cutoff, y[k] = c_k x[k] + (1 - c_k) y[k - 1].
    const size_t n = 64;
    const double rate = 44100.0;
    const auto x = testSignal (n);
    std::vector<double> cutoff (n);
    for (size_t i = 0; i < n; ++i)
        cutoff[i] = i % 2 == 0 ? 300.0 : 3000.0;

    OnePole filter;
    filter.setUp();
    std::vector<double> out (n);
    filter.perform (x.data(), cutoff.data(), out.data(), n, rate);

    double y = 0.0;
    for (size_t i = 0; i < n; ++i)
    {
        const double c = onePoleCoefficient (cutoff[i], rate);
        y = c * x[i] + (1.0 - c) * y;
        EXPECT_NEAR (out[i], y, 1e-14) << "sample " << i;
    }
    EXPECT_EQ (filter.lastCutoff, 3000.0);
    EXPECT_FALSE (filter.recompute);
}

TEST (OnePoleKernel, SplittingTheBlockChangesNothingAndInPlaceWorks)
{
    const size_t n = 500;
    const double rate = 48000.0;
    const auto x = testSignal (n);
    std::vector<double> cutoff (n);
    for (size_t i = 0; i < n; ++i)
        cutoff[i] = 100.0 + double (i / 50) * 400.0; // steps every 50 samples

    OnePole whole;
    whole.setUp();
    std::vector<double> out (n);
    whole.perform (x.data(), cutoff.data(), out.data(), n, rate);

    OnePole pieces;
    pieces.setUp();
    std::vector<double> inPlace = x; // output written over its input
    for (size_t start = 0; start < n; start += 37)
    {
        const size_t count = std::min<size_t> (37, n - start);
        pieces.perform (inPlace.data() + start, cutoff.data() + start, inPlace.data() + start, count, rate);
    }
    expectBitEqual (out, inPlace);
    EXPECT_EQ (whole.y, pieces.y);
}

TEST (OnePoleKernel, NanCutoffPoisonsTheOutputFromThatSampleOn)
{
    const size_t n = 8;
    const auto x = constant (n, 1.0);
    std::vector<double> cutoff = { 1000.0, 1000.0, notANumber, 1000.0, 1000.0, 1000.0, 1000.0, 1000.0 };
    OnePole filter;
    filter.setUp();
    std::vector<double> out (n);
    filter.perform (x.data(), cutoff.data(), out.data(), n, 48000.0);
    EXPECT_TRUE (std::isfinite (out[0]));
    EXPECT_TRUE (std::isfinite (out[1]));
    for (size_t i = 2; i < n; ++i)
        EXPECT_TRUE (std::isnan (out[i])) << "sample " << i;
}

TEST (OnePoleKernel, SetUpRestartsFromZeroAtTheNewRate)
{
    const size_t n = 16;
    const auto x = constant (n, 1.0);
    OnePole filter (500.0);
    filter.setUp();
    std::vector<double> out (n);
    filter.perform (x.data(), out.data(), n, 48000.0);
    EXPECT_GT (filter.y, 0.0);

    // Without a set-up the cached coefficient stays, whatever rate is passed.
    const double c48 = filter.c;
    filter.perform (x.data(), out.data(), 1, 96000.0);
    EXPECT_EQ (filter.c, c48);

    filter.setUp();
    EXPECT_EQ (filter.y, 0.0);
    filter.perform (x.data(), out.data(), 1, 96000.0);
    EXPECT_EQ (out[0], 1.0 - std::exp (-3141.592653589793 / 96000.0));
}

// ---------------------------------------------------------------------------------------------
// Smoothers

TEST (SmootherKernel, TimesOfOneSampleOrLessCopyTheTarget)
{
    const size_t n = 6;
    const std::vector<double> target = { 3.0, -2.0, 7.5, 7.5, 0.0, -1.0e6 };
    for (double time : { 1.0, 0.0, -0.5, -1.0, 0.25, notANumber })
    {
        Smoother smoother;
        std::vector<double> out (n);
        smoother.perform (target.data(), constant (n, time).data(), constant (n, time).data(), out.data(), n);
        expectBitEqual (out, target);
    }
}

TEST (SmootherKernel, RiseAndFallCloseTheirFractionOfTheGap)
{
    Smoother smoother;
    const size_t n = 6;
    // Rising from 0 to 1 with up = 4 (down = 2 is not used): a quarter of the gap per sample.
    std::vector<double> out (n);
    smoother.perform (constant (n, 1.0).data(), constant (n, 4.0).data(), constant (n, 2.0).data(), out.data(), 3);
    EXPECT_EQ (out[0], 0.25);
    EXPECT_EQ (out[1], 0.4375);
    EXPECT_EQ (out[2], 0.578125);

    // Falling towards -1 with down = -2 (its magnitude counts): half the gap per sample.
    smoother.perform (constant (n, -1.0).data(), constant (n, 4.0).data(), constant (n, -2.0).data(), out.data(), 2);
    EXPECT_EQ (out[0], 0.578125 + 0.5 * (-1.0 - 0.578125));
    EXPECT_EQ (out[1], out[0] + 0.5 * (-1.0 - out[0]));

    // A NaN target takes the fall branch and makes the output NaN.
    const double nanTarget = notANumber;
    const double up = 4.0;
    const double down = 2.0;
    smoother.perform (&nanTarget, &up, &down, out.data(), 1);
    EXPECT_TRUE (std::isnan (out[0]));
}

TEST (SmootherKernel, TargetMemberGlidesAndStateCarriesAcrossBlocks)
{
    // smoother_05's form: the member target, read once per block. Closed form from y = 0 with a
    // time of T samples: y[k] = target (1 - (1 - 1/T)^(k + 1)).
    const size_t n = 200;
    const double time = 17.0 * 48.0; // 17 ms at 48 kHz
    Smoother whole;
    whole.target = 100.0;
    std::vector<double> out (n);
    whole.performOnTarget (constant (n, time).data(), constant (n, time).data(), out.data(), n);
    for (size_t k = 0; k < n; ++k)
        ASSERT_NEAR (out[k], 100.0 * (1.0 - std::pow (1.0 - 1.0 / time, double (k + 1))), 1e-10) << k;

    Smoother pieces;
    pieces.target = 100.0;
    std::vector<double> split (n);
    for (size_t start = 0; start < n; start += 64)
    {
        const size_t count = std::min<size_t> (64, n - start);
        pieces.performOnTarget (constant (count, time).data(), constant (count, time).data(), split.data() + start,
                                count);
    }
    expectBitEqual (out, split);

    // Before the parameter arrives the target is 0: the smoother stays at 0.
    Smoother idle;
    idle.performOnTarget (constant (n, time).data(), constant (n, time).data(), out.data(), n);
    expectBitEqual (out, constant (n, 0.0));
}

TEST (SmootherKernel, SaysItRestedOnlyWhenTheWholeBlockHoldsOneValue)
{
    // The block's steps read a smoother's "rested" as "the output holds one value": it must
    // never be said of a block that moves, and is said of one at rest on held times.
    const size_t n = 150;
    struct Case
    {
        const char* name;
        double start;
        std::vector<double> target;
        bool timesHeld;
        bool rests;
    };
    std::vector<double> stepped = constant (n, 5.0);
    stepped[149] = 6.0;
    const Case cases[] = {
        { "at its target", 5.0, constant (n, 5.0), true, true },
        { "at its target, times scanned", 5.0, constant (n, 5.0), false, true },
        { "gliding", 0.0, constant (n, 5.0), true, false },
        { "target moving on the last sample", 5.0, stepped, true, false },
        { "target signal", 0.0, testSignal (n), false, false },
    };
    for (const Case& c : cases)
    {
        Smoother smoother;
        smoother.y = c.start;
        std::vector<double> out (n);
        const bool rested = smoother.perform (c.target.data(), constant (n, 40.0).data(), constant (n, 40.0).data(),
                                              out.data(), n, c.timesHeld);
        EXPECT_EQ (rested, c.rests) << c.name;
        if (rested)
            expectBitEqual (out, constant (n, out[0]));
    }
}

TEST (OnePoleKernel, PairSaysWhichFilterRestedOverTheWholeBlock)
{
    // As for the smoother: a filter said to have rested held one value in every sample.
    const size_t n = 150;
    struct Case
    {
        const char* name;
        std::vector<double> firstX, secondX;
        bool series;
        unsigned rested;
    };
    std::vector<double> late = constant (n, 0.0);
    late[140] = 1.0;
    const Case cases[] = {
        { "both silent", constant (n, 0.0), constant (n, 0.0), false, OnePole::restedFirst | OnePole::restedSecond },
        { "first silent", constant (n, 0.0), testSignal (n), false, OnePole::restedFirst },
        { "second silent", testSignal (n), constant (n, 0.0), false, OnePole::restedSecond },
        { "first moves late", late, constant (n, 0.0), false, OnePole::restedSecond },
        { "in series, silent", constant (n, 0.0), {}, true, OnePole::restedFirst | OnePole::restedSecond },
        { "in series, moving", testSignal (n), {}, true, 0 },
    };
    for (const Case& c : cases)
    {
        OnePole first (200.0), second (3000.0);
        std::vector<double> firstOut (n), secondOut (n);
        // A first block computes the coefficients (no filter rests over it); the second runs on them.
        for (int block = 0; block < 2; ++block)
        {
            const double* secondX = c.series ? firstOut.data() : c.secondX.data();
            const unsigned rested = OnePole::performPair (first, c.firstX.data(), nullptr, firstOut.data(), second,
                                                          secondX, nullptr, secondOut.data(), n, 48000.0);
            if (block == 0)
            {
                EXPECT_EQ (rested, 0u) << c.name;
                continue;
            }
            EXPECT_EQ (rested, c.rested) << c.name;
            if ((rested & OnePole::restedFirst) != 0)
                expectBitEqual (firstOut, constant (n, firstOut[0]));
            if ((rested & OnePole::restedSecond) != 0)
                expectBitEqual (secondOut, constant (n, secondOut[0]));
        }
    }
}

TEST (SmootherKernel, OutputMayOverwriteItsTarget)
{
    const size_t n = 100;
    const auto x = testSignal (n);
    std::vector<double> up (n), down (n);
    for (size_t i = 0; i < n; ++i)
    {
        up[i] = 1.0 + double (i % 7);
        down[i] = 3.0 + double (i % 5);
    }
    Smoother separate;
    std::vector<double> out (n);
    separate.perform (x.data(), up.data(), down.data(), out.data(), n);

    Smoother inPlace;
    std::vector<double> shared = x;
    inPlace.perform (shared.data(), up.data(), down.data(), shared.data(), n);
    expectBitEqual (out, shared);
}

// ---------------------------------------------------------------------------------------------
// Resonators

// Impulse response of (1 - r)(1 - r z^-2) / (1 - 2 r cos w z^-1 + r^2 z^-2): with the all-pole
// part a[k] = r^k sin((k + 1) w) / sin w, h[k] = (1 - r)(a[k] - r a[k - 2]).
double resonatorImpulse (size_t k, double r, double w)
{
    auto a = [r, w] (long j)
    { return j < 0 ? 0.0 : std::pow (r, double (j)) * std::sin (double (j + 1) * w) / std::sin (w); };
    return (1.0 - r) * (a (long (k)) - r * a (long (k) - 2));
}

struct ResonatorCase
{
    double frequency;
    double q;
    double rate;
};

class ResonatorImpulse : public ::testing::TestWithParam<ResonatorCase>
{
};

TEST_P (ResonatorImpulse, FollowsTheClosedForm)
{
    const auto [frequency, q, rate] = GetParam();
    const size_t n = 400;
    const double w = twoPi * std::fabs (frequency) / rate;
    const double r = std::exp (-w / q);

    Resonator resonator;
    resonator.setUp();
    std::vector<double> out (n);
    resonator.perform (impulse (n).data(), constant (n, frequency).data(), constant (n, q).data(), out.data(), n, rate);
    for (size_t k = 0; k < n; ++k)
        ASSERT_NEAR (out[k], resonatorImpulse (k, r, w), 1e-12) << "k = " << k;
    EXPECT_EQ (resonator.b2, -(resonator.r * resonator.r));
    EXPECT_EQ (resonator.gain, 1.0 - resonator.r);
}

INSTANTIATE_TEST_SUITE_P (Tunings, ResonatorImpulse,
                          ::testing::Values (ResonatorCase{ 440.0, 5.0, 48000.0 },
                                             ResonatorCase{ 1000.0, 19.0, 44100.0 },
                                             ResonatorCase{ 80.0, 0.5, 96000.0 },
                                             ResonatorCase{ -440.0, 5.0, 48000.0 }, // the sign is ignored
                                             ResonatorCase{ 12000.0, 0.01, 48000.0 }));

TEST (ResonatorKernel, DegenerateInputsAtAChange)
{
    const size_t n = 32;
    const auto x = testSignal (n);

    // q = 0 with f != 0: 1 / q is infinite, r = 0: the output is the input.
    {
        Resonator resonator;
        std::vector<double> out (n);
        resonator.perform (x.data(), constant (n, 500.0).data(), constant (n, 0.0).data(), out.data(), n, 48000.0);
        expectBitEqual (out, x);
    }
    // A negative q is replaced by 0.01.
    {
        Resonator negative, hundredth;
        std::vector<double> a (n), b (n);
        negative.perform (x.data(), constant (n, 500.0).data(), constant (n, -3.0).data(), a.data(), n, 48000.0);
        hundredth.perform (x.data(), constant (n, 500.0).data(), constant (n, 0.01).data(), b.data(), n, 48000.0);
        expectBitEqual (a, b);
    }
    // f = 0 with q > 0: r = 1, gain 0, b1 = 2, b2 = -1: the input is ignored and the output
    // continues the straight line through its last two values.
    {
        Resonator resonator;
        std::vector<double> out (n);
        resonator.perform (x.data(), constant (n, 700.0).data(), constant (n, 3.0).data(), out.data(), n, 48000.0);
        const double last = out[n - 1];
        const double beforeLast = out[n - 2];
        resonator.perform (x.data(), constant (n, 0.0).data(), constant (n, 3.0).data(), out.data(), 4, 48000.0);
        EXPECT_EQ (resonator.gain, 0.0);
        EXPECT_EQ (resonator.b1, 2.0);
        EXPECT_EQ (resonator.b2, -1.0);
        const double slope = last - beforeLast;
        for (size_t k = 0; k < 4; ++k)
            EXPECT_NEAR (out[k], last + slope * double (k + 1), 1e-12) << k;
    }
    // A NaN frequency: NaN coefficients and NaN output from then on.
    {
        Resonator resonator;
        std::vector<double> f = constant (n, 300.0);
        f[5] = notANumber;
        std::vector<double> out (n);
        resonator.perform (x.data(), f.data(), constant (n, 2.0).data(), out.data(), n, 48000.0);
        EXPECT_TRUE (std::isfinite (out[4]));
        for (size_t k = 5; k < n; ++k)
            EXPECT_TRUE (std::isnan (out[k])) << k;
    }
}

TEST (ResonatorKernel, SplittingInPlaceAndChangingInputsMatchOneBlock)
{
    const size_t n = 600;
    const auto x = testSignal (n);
    std::vector<double> f (n), q (n);
    for (size_t i = 0; i < n; ++i)
    {
        f[i] = 200.0 + double (i / 100) * 150.0;
        q[i] = 1.0 + double ((i / 60) % 5);
    }
    Resonator whole;
    whole.setUp();
    std::vector<double> out (n);
    whole.perform (x.data(), f.data(), q.data(), out.data(), n, 44100.0);

    Resonator pieces;
    pieces.setUp();
    std::vector<double> inPlace = x;
    for (size_t start = 0; start < n; start += 41)
    {
        const size_t count = std::min<size_t> (41, n - start);
        pieces.perform (inPlace.data() + start, f.data() + start, q.data() + start, inPlace.data() + start, count,
                        44100.0);
    }
    expectBitEqual (out, inPlace);
    for (double y : out)
        ASSERT_TRUE (std::isfinite (y) && std::fabs (y) < 10.0);
}

TEST (ResonatorKernel, RemembersQOnlyWhileTheFrequencyHolds)
{
    Resonator resonator;
    const std::vector<double> f = { 100.0, 200.0, 300.0, 300.0 };
    const std::vector<double> q = { 5.0, 5.0, 5.0, 6.0 };
    std::vector<double> out (4);
    resonator.perform (impulse (4).data(), f.data(), q.data(), out.data(), 3, 48000.0);
    EXPECT_EQ (resonator.lastFrequency, 300.0);
    EXPECT_EQ (resonator.lastQ, 0.0); // every sample changed the frequency

    resonator.perform (impulse (4).data() + 3, f.data() + 3, q.data() + 3, out.data(), 1, 48000.0);
    EXPECT_EQ (resonator.lastQ, 6.0);
    EXPECT_EQ (resonator.r, VectorMath::exp (-((1.0 / 6.0) * 300.0 * (twoPi / 48000.0))));
}

TEST (ResonatorKernel, SetUpClearsHistoryButKeepsCoefficients)
{
    const size_t n = 50;
    Resonator resonator;
    std::vector<double> out (n);
    resonator.perform (testSignal (n).data(), constant (n, 900.0).data(), constant (n, 4.0).data(), out.data(), n,
                       48000.0);
    const double r = resonator.r;

    // f and q both exactly 0 after a set-up: no change is seen, the old coefficients filter an
    // impulse from silence.
    resonator.setUp();
    resonator.perform (impulse (n).data(), constant (n, 0.0).data(), constant (n, 0.0).data(), out.data(), n, 48000.0);
    EXPECT_EQ (resonator.r, r);
    const double w = twoPi * 900.0 / 48000.0;
    for (size_t k = 0; k < n; ++k)
        ASSERT_NEAR (out[k], resonatorImpulse (k, r, w), 1e-12) << k;
}

} // namespace
