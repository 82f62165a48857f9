// The peak limiter kernel: fade-in from a fresh patch, peaks held at the threshold, release,
// NaN input, bypass, the DC blocker, and block splitting.

#include "patch/signal/PatchObjects.h"
#include "support/Numbers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

using Runtime::Limiter;

namespace
{
constexpr double limiterRate = 48000.0;

// A limiter as the patch starts it: defaults, then the set-up of the first preparation.
Limiter freshLimiter()
{
    Limiter limiter;
    limiter.assignDefaults();
    limiter.setUp (limiterRate);
    return limiter;
}

// A limiter whose gain has already risen to 1.
Limiter openLimiter (double preGain = 1.0, double postGain = 1.0)
{
    Limiter limiter = freshLimiter();
    limiter.gain = 1.0;
    limiter.preGain = preGain;
    limiter.postGain = postGain;
    return limiter;
}

std::vector<double> run (Limiter& limiter, const std::vector<double>& input)
{
    std::vector<double> out (input.size(), -7.0);
    limiter.perform (input.data(), out.data(), input.size());
    return out;
}

// A test signal with peaks of up to 2.5 and quiet stretches, so that the gain keeps falling
// and rising.
std::vector<double> burstySignal (size_t n)
{
    std::vector<double> x (n);
    for (size_t i = 0; i < n; ++i)
        x[i] = std::sin (double (i) * 0.05) * (1.0 + 1.5 * std::sin (double (i) * 0.003));
    return x;
}
} // namespace

TEST (SignalLimiter, ReleaseCoefficientFollowsTheRate)
{
    const Limiter limiter = freshLimiter();
    // (1000 / (1000 ms x 48000)) x 0.707
    EXPECT_EQ (limiter.releaseCoefficient, 1000.0 / (1000.0 * 48000.0) * 0.707);
    EXPECT_EQ (limiter.gain, 0.0);
}

TEST (SignalLimiter, FreshLimiterFadesIn)
{
    Limiter limiter = freshLimiter();
    const double c = limiter.releaseCoefficient;
    const std::vector<double> out = run (limiter, std::vector<double> (48000, 0.5));

    // The gain rises by c per sample up to 0.01, then by the factor (1 + c); 0.5 x g never
    // exceeds the threshold, so nothing is limited.
    double g = 0.0;
    int samplesToOnePercent = -1;
    for (size_t i = 0; i < out.size(); ++i)
    {
        g = g > 0.01 ? g + g * c : g + c;
        g = std::min (g, 1.0);
        ASSERT_EQ (out[i], 0.5 * g) << i;
        if (samplesToOnePercent < 0 && g > 0.01)
            samplesToOnePercent = int (i) + 1;
    }
    // About 0.01 / c = 679 samples to reach -40 dB at 48 kHz.
    EXPECT_NEAR (samplesToOnePercent, 0.01 / c, 2.0);
    EXPECT_EQ (limiter.gain, g);
    EXPECT_LT (limiter.gain, 0.1); // still far from 1 after a second
    EXPECT_EQ (limiter.position, 48000 % 100);
}

TEST (SignalLimiter, GainReachesOneInAboutSixAndAHalfSeconds)
{
    Limiter limiter = freshLimiter();
    std::vector<double> quiet (4800, 0.001);
    int blocks = 0;
    while (limiter.gain < 1.0 && blocks < 200)
    {
        run (limiter, quiet);
        ++blocks;
    }
    // 0.01 / c samples to 0.01, then ln(100) / ln(1 + c) samples to 1.
    const double c = limiter.releaseCoefficient;
    const double expectedSeconds = (0.01 / c + std::log (100.0) / std::log1p (c)) / limiterRate;
    EXPECT_NEAR (blocks * 0.1, expectedSeconds, 0.11);
    EXPECT_NEAR (expectedSeconds, 6.5, 0.1);
}

struct PeakCase
{
    const char* name;
    double preGain;
    double postGain;
    std::vector<double> input;
    std::vector<double> expected; // with c the release coefficient: see the table
    bool exact;
};

TEST (SignalLimiter, PeaksAreHeldAtTheThresholdAndReleased)
{
    const double c = freshLimiter().releaseCoefficient;
    const double sixDb = std::pow (10.0, 6.0 * 0.05);
    const PeakCase cases[] = {
        // Held at 1, held again (the risen gain x 2 exceeds 1), then 0.5 x 0.5 x (1 + c).
        { "unit gains", 1.0, 1.0, { 2.0, 2.0, 0.5 }, { 1.0, 1.0, 0.5 * 0.5 * (1.0 + c) }, false },
        { "negative peak", 1.0, 1.0, { -4.0, 0.1 }, { -1.0, 0.1 * 0.25 * (1.0 + c) }, false },
        // The post-gain scales the held level.
        { "post-gain", 1.0, 0.5, { 2.0, 0.5 }, { 0.5, 0.25 * 0.5 * (1.0 + c) }, false },
        // 6 dB of pre-gain limits anything above about 0.501.
        { "pre-gain 6 dB", sixDb, 1.0, { 0.5, 0.502, 0.6 }, { 0.5 * sixDb, 1.0, 1.0 }, false },
        // At the threshold exactly nothing is limited.
        { "at the threshold", 1.0, 1.0, { 1.0, -1.0, 0.25 }, { 1.0, -1.0, 0.25 }, true },
    };
    for (const PeakCase& test : cases)
    {
        Limiter limiter = openLimiter (test.preGain, test.postGain);
        const std::vector<double> out = run (limiter, test.input);
        for (size_t i = 0; i < out.size(); ++i)
        {
            if (test.exact)
                EXPECT_EQ (out[i], test.expected[i]) << test.name << " sample " << i;
            else
                EXPECT_DOUBLE_EQ (out[i], test.expected[i]) << test.name << " sample " << i;
        }
    }
}

TEST (SignalLimiter, NaNInputPassesAndDoesNotLowerTheGain)
{
    Limiter limiter = openLimiter();
    limiter.gain = 0.5;
    const double c = limiter.releaseCoefficient;
    const std::vector<double> out = run (limiter, { notANumber, 0.5 });
    EXPECT_TRUE (std::isnan (out[0]));
    // The gain rose on the NaN sample as on any other, and once more on the next.
    const double afterNaN = 0.5 + 0.5 * c;
    EXPECT_EQ (out[1], 0.5 * (afterNaN + afterNaN * c));
    EXPECT_EQ (limiter.gain, afterNaN + afterNaN * c);
}

TEST (SignalLimiter, BypassAndEmptyBlocksLeaveTheStateAlone)
{
    Limiter limiter = openLimiter();
    limiter.gain = 0.25;
    limiter.position = 42;
    const std::vector<double> input = { 3.0, -5.0, notANumber, 0.1 };

    limiter.bypass = 1.0;
    const std::vector<double> out = run (limiter, input);
    for (size_t i = 0; i < input.size(); ++i)
        EXPECT_TRUE (out[i] == input[i] || (std::isnan (out[i]) && std::isnan (input[i]))) << i;
    EXPECT_EQ (limiter.gain, 0.25);
    EXPECT_EQ (limiter.position, 42);

    limiter.bypass = 0.0;
    limiter.perform (input.data(), nullptr, 0);
    EXPECT_EQ (limiter.gain, 0.25);
    EXPECT_EQ (limiter.position, 42);
}

TEST (SignalLimiter, SetUpKeepsTheGainAndClearsTheDcBlocker)
{
    Limiter limiter = openLimiter();
    limiter.gain = 0.3;
    limiter.position = 17;
    limiter.dcInput = 0.4;
    limiter.dcOutput = -0.2;
    limiter.setUp (96000.0);
    EXPECT_EQ (limiter.gain, 0.3);
    EXPECT_EQ (limiter.position, 17);
    EXPECT_EQ (limiter.dcInput, 0.0);
    EXPECT_EQ (limiter.dcOutput, 0.0);
    EXPECT_EQ (limiter.releaseCoefficient, 1000.0 / (1000.0 * 96000.0) * 0.707);
}

TEST (SignalLimiter, DcBlockerRemovesAStep)
{
    Limiter limiter = openLimiter();
    limiter.dcBlock = 1.0;
    const std::vector<double> out = run (limiter, std::vector<double> (2000, 0.8));
    // A step of 0.8 through y = (x - x1) + 0.9997 y1 decays as 0.8 x 0.9997^k.
    for (size_t k = 0; k < out.size(); k += 97)
        EXPECT_NEAR (out[k], 0.8 * std::pow (0.9997, double (k)), 1e-12) << k;
    EXPECT_EQ (limiter.dcInput, 0.8);
    EXPECT_EQ (limiter.dcOutput, out.back());
}

TEST (SignalLimiter, PositionCyclesThroughTheLookAhead)
{
    Limiter limiter = openLimiter();
    run (limiter, std::vector<double> (250, 0.1));
    EXPECT_EQ (limiter.position, 50);
    limiter.lookAhead = 100000.0; // beyond the rings: held to their size
    run (limiter, std::vector<double> (1000, 0.1));
    EXPECT_EQ (limiter.position, (50 + 1000) % Limiter::ringSize);
}

TEST (SignalLimiter, SplittingTheBlockChangesNothing)
{
    const std::vector<double> input = burstySignal (3000);
    Limiter whole = freshLimiter();
    whole.gain = 0.9;
    Limiter reference = whole;
    const std::vector<double> expected = run (whole, input);

    for (size_t piece : { size_t (1), size_t (7), size_t (64), size_t (100), size_t (512), size_t (2999) })
    {
        Limiter split = reference;
        std::vector<double> out (input.size());
        for (size_t start = 0; start < input.size(); start += piece)
        {
            const size_t n = std::min (piece, input.size() - start);
            split.perform (input.data() + start, out.data() + start, n);
        }
        for (size_t i = 0; i < out.size(); ++i)
            ASSERT_EQ (out[i], expected[i]) << "pieces of " << piece << ", sample " << i;
        EXPECT_EQ (split.gain, whole.gain);
        EXPECT_EQ (split.position, whole.position);
    }

    // In place gives the same samples.
    Limiter inPlace = reference;
    std::vector<double> buffer = input;
    inPlace.perform (buffer.data(), buffer.data(), buffer.size());
    EXPECT_EQ (buffer, expected);

    // Bounded by the threshold once limiting has started, and always finite.
    for (double y : expected)
    {
        EXPECT_TRUE (std::isfinite (y));
        EXPECT_LE (std::fabs (y), 1.0 + 1e-12);
    }
}
