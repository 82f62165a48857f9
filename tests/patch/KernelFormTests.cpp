// The faster forms of the signal kernels against their plain per-sample evaluation, bit for bit
// (any NaN counting as one), over tables of inputs that include the edge values (signed zeros,
// infinities, NaN, huge and subnormal values, values far apart in magnitude).

#include "patch/PatchObjects.h"
#include "patch/signal/CurveUpdate.h"
#include "patch/signal/VectorMath.h"
#include "support/Bits.h"
#include "support/Numbers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

using namespace Runtime;

namespace
{
const double inf = std::numeric_limits<double>::infinity();

// The bits of x, with every NaN as one: which NaN an operation on NaNs gives depends on the
// order in which the compiler happens to place its operands, not on the code's arithmetic.
uint64_t valueBits (double x)
{
    return std::isnan (x) ? bitsOf (std::numeric_limits<double>::quiet_NaN()) : bitsOf (x);
}

const double edgeValues[] = { 0.0,    -0.0, 1.0,  -1.0,       0.5,    1.0e-300, -1.0e-300, 4.9e-324, 1.0e300,
                              -1e300, inf,  -inf, notANumber, 1.0e16, -1.0e16,  3.0e-17,   0.1,      2.0 };

// The update as the envelope defines it: one sample after the other.
double plainCurveUpdate (const double* terms, double a, double v, double* out, uint64_t count)
{
    for (uint64_t j = 0; j < count; ++j)
    {
        v = v + (terms[j] + (a - v));
        out[j] = v;
    }
    return v;
}

void expectCurveUpdateAsPlain (const std::vector<double>& terms, double a, double v)
{
    std::vector<double> fast (terms.size()), plain (terms.size());
    const double fastLast = runCurveUpdate (terms.data(), a, v, fast.data(), terms.size());
    const double plainLast = plainCurveUpdate (terms.data(), a, v, plain.data(), terms.size());
    ASSERT_EQ (valueBits (fastLast), valueBits (plainLast)) << "a " << a << ", v " << v;
    for (size_t j = 0; j < terms.size(); ++j)
        ASSERT_EQ (valueBits (fast[j]), valueBits (plain[j])) << "sample " << j << ", a " << a << ", v " << v;
}
} // namespace

TEST (CurveUpdate, CurvesFromEveryStartAndValueGiveThePlainBits)
{
    // Terms as the envelope makes them, span x (exp(factor x k) - 1) x normaliser, for rising and
    // falling, nearly straight and sharply bent segments, from start values that are exact
    // (0), small, large and of either sign, and a current value that is not the start value.
    const double starts[] = { 0.0, -0.0, 1.0, -1.0, 0.25, 1.0e-8, 440.0, -20000.0, 1.0e300 };
    const double targets[] = { 0.0, 1.0, -1.0, 0.75, 1.0e-3, 20000.0 };
    const double factors[] = { 0.0, 1.0 / 50.0, -1.0 / 3.0, 1.0e-4, 2.0 };
    const double normalisers[] = { 0.0, 1.0 / 4.6, -1.0, 1.0e-7 };
    for (double a : starts)
        for (double target : targets)
            for (double factor : factors)
                for (double normaliser : normalisers)
                    for (double v : { a, target, 0.3 })
                        for (uint64_t count :
                             { uint64_t (0), uint64_t (1), uint64_t (2), uint64_t (37), curveUpdateMaxCount })
                        {
                            std::vector<double> terms (count);
                            for (uint64_t k = 0; k < count; ++k)
                                terms[k] = (target - a) * ((std::exp (factor * double (k + 3)) - 1.0) * normaliser);
                            expectCurveUpdateAsPlain (terms, a, v);
                        }
}

TEST (CurveUpdate, EdgeValuesAnywhereGiveThePlainBits)
{
    // Every edge value as the start value, the current value and one term in the middle of a
    // run of ordinary terms; the NaN and infinite ones carry on as the plain loop carries them.
    std::mt19937_64 random (7);
    std::uniform_real_distribution<double> unit (-1.0, 1.0);
    for (double a : edgeValues)
        for (double v : edgeValues)
            for (double odd : edgeValues)
            {
                std::vector<double> terms (curveUpdateMaxCount);
                for (double& term : terms)
                    term = unit (random);
                terms[17] = odd;
                terms[18] = odd;
                expectCurveUpdateAsPlain (terms, a, v);
            }
}

TEST (CurveUpdate, RandomTermsOfEveryMagnitude)
{
    // Terms and start values spread over many binades, where the guess a + term is often not
    // the value the chain gives.
    std::mt19937_64 random (11);
    std::uniform_real_distribution<double> unit (-1.0, 1.0);
    std::uniform_int_distribution<int> exponent (-60, 60);
    for (int run = 0; run < 2000; ++run)
    {
        std::vector<double> terms (1 + uint64_t (run) % curveUpdateMaxCount);
        for (double& term : terms)
            term = std::ldexp (unit (random), exponent (random) / 4);
        expectCurveUpdateAsPlain (terms, std::ldexp (unit (random), exponent (random)),
                                  std::ldexp (unit (random), exponent (random)));
    }
}

TEST (PhasorBlock, GivesTheBitsOfOneTickPerSample)
{
    // Frequencies and resets with the edge values among ordinary ones; a reset of NaN or below 0
    // is no reset.
    std::mt19937_64 random (3);
    std::uniform_real_distribution<double> unit (-1.0, 1.0);
    const size_t n = 300;
    std::vector<double> frequency (n), requests (n, -1.0);
    for (size_t i = 0; i < n; ++i)
        frequency[i] = unit (random) * 30000.0;
    for (size_t i = 0; i < std::size (edgeValues); ++i)
    {
        frequency[10 * i + 3] = edgeValues[i];
        requests[10 * i + 7] = edgeValues[i];
    }
    requests[250] = 0.25;
    for (double rate : { 44100.0, 96000.0 })
    {
        Phasor block, oneByOne;
        block.setUp (rate);
        oneByOne.setUp (rate);
        std::vector<double> resets = requests;
        block.resetBuffer = resets.data();
        std::vector<double> out (n);
        block.perform (frequency.data(), out.data(), n);
        for (size_t i = 0; i < n; ++i)
            ASSERT_EQ (valueBits (out[i]), valueBits (oneByOne.tick (frequency[i], requests[i]))) << "sample " << i;
        EXPECT_EQ (valueBits (block.phase), valueBits (oneByOne.phase));
        EXPECT_EQ (resets, std::vector<double> (n, -1.0));
    }
}

namespace
{
// A signal of ordinary values with the edge values at scattered places and runs of one value
// (where the kernels keep what they computed), n samples.
std::vector<double> mixedSignal (size_t n, double scale, uint64_t seed)
{
    std::mt19937_64 random (seed);
    std::uniform_real_distribution<double> unit (-1.0, 1.0);
    std::vector<double> x (n);
    for (size_t i = 0; i < n; ++i)
        x[i] = (i / 70) % 2 == 0 ? unit (random) * scale : scale * 0.5;
    for (size_t i = 0; i < std::size (edgeValues); ++i)
        x[(i * 37 + 5) % n] = edgeValues[i];
    return x;
}
} // namespace

TEST (SmootherBlock, GivesTheBitsOfThePlainUpdate)
{
    const size_t n = 700;
    const std::vector<double> x = mixedSignal (n, 3.0, 1), up = mixedSignal (n, 400.0, 2),
                              down = mixedSignal (n, 40.0, 3);
    for (uint64_t block : { uint64_t (1), uint64_t (63), uint64_t (64), uint64_t (65), uint64_t (512) })
    {
        Smoother smoother, onTarget;
        smoother.y = 0.25;
        onTarget.target = 0.75;
        double y = 0.25, yOnTarget = 0.0;
        for (size_t start = 0; start < n; start += block)
        {
            const uint64_t count = std::min<uint64_t> (block, n - start);
            std::vector<double> out (count), outOnTarget (count);
            smoother.perform (x.data() + start, up.data() + start, down.data() + start, out.data(), count);
            onTarget.performOnTarget (up.data() + start, down.data() + start, outOnTarget.data(), count);
            for (uint64_t i = 0; i < count; ++i)
            {
                // y + 1 / max(|time|, 1) x (t - y) with the rising time when t > y, else the falling
                // one; a NaN time counts as 1.
                const auto factor = [] (double time)
                {
                    const double magnitude = std::fabs (time);
                    return 1.0 / (magnitude > 1.0 ? magnitude : 1.0);
                };
                const size_t at = start + i;
                y = y + (x[at] > y ? factor (up[at]) : factor (down[at])) * (x[at] - y);
                yOnTarget = yOnTarget + (0.75 > yOnTarget ? factor (up[at]) : factor (down[at])) * (0.75 - yOnTarget);
                ASSERT_EQ (valueBits (out[i]), valueBits (y)) << "sample " << at << ", blocks of " << block;
                ASSERT_EQ (valueBits (outOnTarget[i]), valueBits (yOnTarget))
                    << "sample " << at << ", blocks of " << block;
            }
        }
    }
}

TEST (MtofBlock, GivesTheBitsOfOneConversionPerSample)
{
    // The kernel keeps its last result while the note holds; every sample's frequency must still
    // be the conversion of that sample's note, in blocks of every size, in place too.
    const size_t n = 700;
    const std::vector<double> notes = mixedSignal (n, 100.0, 4);
    for (uint64_t block : { uint64_t (1), uint64_t (63), uint64_t (64), uint64_t (65), uint64_t (512) })
        for (bool inPlace : { false, true })
        {
            Mtof mtof;
            mtof.assignDefaults();
            for (size_t start = 0; start < n; start += block)
            {
                const uint64_t count = std::min<uint64_t> (block, n - start);
                std::vector<double> out (notes.begin() + long (start), notes.begin() + long (start + count));
                if (inPlace)
                    mtof.perform (out.data(), out.data(), count);
                else
                    mtof.perform (notes.data() + start, out.data(), count);
                for (uint64_t i = 0; i < count; ++i)
                {
                    const double expected = VectorMath::exp ((notes[start + i] - 69.0) * 0.057762265) * 440.0;
                    ASSERT_EQ (valueBits (out[i]), valueBits (expected))
                        << "note " << notes[start + i] << ", blocks of " << block << (inPlace ? ", in place" : "");
                }
            }
        }
}

TEST (OnePolePair, GivesTheBitsOfTheTwoFiltersOnTheirOwn)
{
    // Signal and fixed cutoffs, side by side and in series, over signals and cutoffs with the
    // edge values, runs of a held cutoff (the kept coefficient) and changes inside a pass, in
    // blocks of every size, from a fresh set-up and from a filter mid-way.
    const size_t n = 700;
    const std::vector<double> xFirst = mixedSignal (n, 1.0, 5), xSecond = mixedSignal (n, 2.0, 6);
    std::vector<double> cutoffFirst = mixedSignal (n, 3000.0, 7), cutoffSecond = mixedSignal (n, 900.0, 8);
    for (size_t i = 0; i < n; ++i)
        cutoffSecond[i] = (i / 64) % 3 == 1 ? 440.0 : std::fabs (cutoffSecond[i]); // whole passes held
    struct Case
    {
        const char* name;
        bool firstFixed, secondFixed, series, setUp;
    };
    const Case cases[] = {
        { "two signal cutoffs", false, false, false, true }, { "two fixed cutoffs", true, true, false, true },
        { "fixed, then signal", true, false, false, true },  { "in series", false, false, true, true },
        { "fixed ones in series", true, true, true, true },  { "without a set-up", false, true, false, false },
    };
    for (const Case& test : cases)
        for (uint64_t block : { uint64_t (1), uint64_t (63), uint64_t (64), uint64_t (65), uint64_t (512) })
            for (double rate : { 44100.0, 96000.0 })
            {
                OnePole first (250.0), second (200.0), firstAlone (250.0), secondAlone (200.0);
                for (OnePole* filter : { &first, &second, &firstAlone, &secondAlone })
                {
                    filter->assignDefaults();
                    if (test.setUp)
                        filter->setUp();
                    else
                        filter->y = 0.5;
                }
                for (size_t start = 0; start < n; start += block)
                {
                    const uint64_t count = std::min<uint64_t> (block, n - start);
                    const double* firstCutoff = test.firstFixed ? nullptr : cutoffFirst.data() + start;
                    const double* secondCutoff = test.secondFixed ? nullptr : cutoffSecond.data() + start;
                    std::vector<double> firstOut (count), secondOut (count), firstAloneOut (count),
                        secondAloneOut (count);
                    const double* secondX = test.series ? firstOut.data() : xSecond.data() + start;
                    const double* secondAloneX = test.series ? firstAloneOut.data() : xSecond.data() + start;
                    OnePole::performPair (first, xFirst.data() + start, firstCutoff, firstOut.data(), second, secondX,
                                          secondCutoff, secondOut.data(), count, rate);
                    if (firstCutoff != nullptr)
                        firstAlone.perform (xFirst.data() + start, firstCutoff, firstAloneOut.data(), count, rate);
                    else
                        firstAlone.perform (xFirst.data() + start, firstAloneOut.data(), count, rate);
                    if (secondCutoff != nullptr)
                        secondAlone.perform (secondAloneX, secondCutoff, secondAloneOut.data(), count, rate);
                    else
                        secondAlone.perform (secondAloneX, secondAloneOut.data(), count, rate);
                    for (uint64_t i = 0; i < count; ++i)
                    {
                        ASSERT_EQ (valueBits (firstOut[i]), valueBits (firstAloneOut[i]))
                            << test.name << ", sample " << start + i << ", blocks of " << block;
                        ASSERT_EQ (valueBits (secondOut[i]), valueBits (secondAloneOut[i]))
                            << test.name << ", sample " << start + i << ", blocks of " << block;
                    }
                }
                EXPECT_EQ (valueBits (first.c), valueBits (firstAlone.c)) << test.name;
                EXPECT_EQ (valueBits (second.lastCutoff), valueBits (secondAlone.lastCutoff)) << test.name;
                EXPECT_EQ (second.recompute, secondAlone.recompute) << test.name;
            }
}

namespace
{
// The limiter with its whole look-ahead walk over the older gain entries, one sample at a time:
// the plain evaluation that Limiter::perform shortens. Its rings are its own.
struct WalkingLimiter
{
    explicit WalkingLimiter (const Limiter& settings)
        : limiter (settings)
    {
    }

    double tick (double input)
    {
        const double cycle =
            limiter.lookAhead > double (Limiter::ringSize) ? double (Limiter::ringSize) : limiter.lookAhead;
        int64_t walkLength = cycle >= 1.0 ? int64_t (cycle) : 1; // a NaN look-ahead walks one slot
        double v = input;
        if (limiter.dcBlock != 0.0)
        {
            v = (v - limiter.dcInput) + limiter.dcOutput * 0.9997;
            limiter.dcInput = input;
            limiter.dcOutput = v;
        }
        const double s = v * limiter.preGain;
        samples[size_t (p)] = s * limiter.postGain;
        const double g = limiter.gain;
        const double raised = g > 0.01 ? g + g * limiter.releaseCoefficient : g + limiter.releaseCoefficient;
        gains[size_t (p)] = raised < 1.0 ? raised : 1.0;
        const double a = std::fabs (s) > 0.0 ? std::fabs (s) : 0.0;
        if (gains[size_t (p)] * a > limiter.threshold)
        {
            const double held = limiter.threshold / a;
            const double span = limiter.threshold - held;
            for (int64_t k = 0; k < walkLength; ++k)
            {
                const int64_t slot = p - k < 0 ? p - k + walkLength : p - k;
                const double step = double (k) * limiter.attackStep;
                const double w = step * step * span + held;
                if (!(gains[size_t (slot)] > w))
                    break;
                gains[size_t (slot)] = w;
            }
        }
        const double out = samples[size_t (p)] * gains[size_t (p)];
        limiter.gain = gains[size_t (p)];
        p = double (p + 1) < cycle ? p + 1 : 0;
        return out;
    }

    Limiter limiter;
    int64_t p = 0;
    std::vector<double> samples = std::vector<double> (Limiter::ringSize, 0.0);
    std::vector<double> gains = std::vector<double> (Limiter::ringSize, 0.0);
};
} // namespace

TEST (LimiterWithoutTheWalk, GivesTheBitsOfTheWalkingLimiter)
{
    // Loud signals (peaks far above the threshold, so that the walk runs long) with the edge
    // values, over look-aheads around and beyond the ring, fractional and NaN, attack steps that
    // make the curve flat, steep or not a number, with and without the DC blocker.
    const size_t n = 2000;
    std::vector<double> x = mixedSignal (n, 8.0, 9);
    for (size_t i = 0; i < n; i += 97)
        x[i] = (i % 2 == 0 ? 1.0 : -1.0) * (20.0 + double (i % 13));
    struct Case
    {
        double lookAhead, attackStep, threshold;
        bool dcBlock;
    };
    const Case cases[] = {
        { 100.0, 0.01, 1.0, false },  { 100.0, 0.01, 0.5, true },        { 512.0, 0.002, 0.9, false },
        { 700.0, 0.002, 0.9, false }, { 37.5, 0.05, 1.0, true },         { 0.5, 0.01, 1.0, false },
        { 1.0, 0.01, 1.0, false },    { notANumber, 0.01, 1.0, false },  { 100.0, 0.0, 1.0, false },
        { 100.0, inf, 1.0, false },   { 100.0, notANumber, 1.0, false },
    };
    for (const Case& test : cases)
        for (uint64_t block : { uint64_t (1), uint64_t (64), uint64_t (512) })
        {
            Limiter limiter;
            limiter.assignDefaults();
            limiter.lookAhead = test.lookAhead;
            limiter.attackStep = test.attackStep;
            limiter.threshold = test.threshold;
            limiter.dcBlock = test.dcBlock ? 1.0 : 0.0;
            limiter.preGain = 1.5;
            limiter.releaseMs = 50.0;
            limiter.setUp (48000.0);
            WalkingLimiter walking (limiter);
            for (size_t start = 0; start < n; start += block)
            {
                const uint64_t count = std::min<uint64_t> (block, n - start);
                std::vector<double> out (count);
                limiter.perform (x.data() + start, out.data(), count);
                for (uint64_t i = 0; i < count; ++i)
                    ASSERT_EQ (valueBits (out[i]), valueBits (walking.tick (x[start + i])))
                        << "look-ahead " << test.lookAhead << ", attack " << test.attackStep << ", sample " << start + i
                        << ", blocks of " << block;
            }
        }
}
