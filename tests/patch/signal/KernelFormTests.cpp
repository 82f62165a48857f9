// The faster forms of the signal kernels against their plain per-sample evaluation, bit for bit
// (any NaN counting as one), over tables of inputs that include the edge values (signed zeros,
// infinities, NaN, huge and subnormal values, values far apart in magnitude).

#include "patch/signal/BlockMath.h"
#include "patch/signal/CurveUpdate.h"
#include "patch/signal/PatchObjects.h"
#include "patch/signal/PortableMath.h"
#include "patch/signal/SignalArithmetic.h"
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

const double edgeValues[] = { 0.0,    -0.0,     1.0,       -1.0,       0.5,    1.0e-300, -1.0e-300, 4.9e-324, 1.0e300,
                              -1e300, infinity, -infinity, notANumber, 1.0e16, -1.0e16,  3.0e-17,   0.1,      2.0 };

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

// Both compilations of the update (as the envelope runs it, through BlockMath::run) against
// the plain loop.
void expectCurveUpdateAsPlain (const std::vector<double>& terms, double a, double v)
{
    std::vector<double> plain (terms.size());
    const double plainLast = plainCurveUpdate (terms.data(), a, v, plain.data(), terms.size());
    for (BlockMath::Path path : { BlockMath::Path::plain, BlockMath::Path::avx2 })
    {
        const BlockMath::ScopedPath scopedPath (path);
        std::vector<double> fast (terms.size());
        double fastLast = 0.0;
        BlockMath::run ([&] { fastLast = runCurveUpdate (terms.data(), a, v, fast.data(), terms.size()); });
        ASSERT_EQ (valueBits (fastLast), valueBits (plainLast)) << "a " << a << ", v " << v;
        for (size_t j = 0; j < terms.size(); ++j)
            ASSERT_EQ (valueBits (fast[j]), valueBits (plain[j])) << "sample " << j << ", a " << a << ", v " << v;
    }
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

// The exp a curve pass takes at sample index m: e^(factor x m), or where the pass goes by
// products, that at the first four indices of every period of 64 and elsewhere the exp of the
// index four before times e^(4 x factor).
double curveExp (double factor, double m, bool products)
{
    if (!products || std::fmod (m, 64.0) < 4.0)
        return VectorMath::exp (factor * m);
    return curveExp (factor, m - 4.0, true) * VectorMath::exp (4.0 * factor);
}

TEST (CurvePass, ProductsStayWithinAFewUlpsOfTheExp)
{
    // Against the C library's exp: the products' rounding adds up over a period's 15 steps, and the
    // exponent factor x m that both round is rounded differently (by an ulp of it, which moves
    // the exp by as much relative to it).
    for (const double factor : { 1.0 / 50.0, -1.0 / 3.0, 1.0e-4, -1.3e-5, 11.0, -10.9, 0.0, 3.7 })
        for (const double k : { 0.0, 37.0, 1.0e6 })
        {
            const double step = CurveDetail::productStep (factor);
            for (double m = k; m < k + 200.0; m += 1.0)
            {
                const double exact = std::exp (factor * m);
                if (!CurveDetail::byProducts (m, 1, factor))
                    continue;
                EXPECT_NEAR (CurveDetail::productExp (factor, m, step) / exact, 1.0,
                             4.0e-15 + std::fabs (factor * m) * std::numeric_limits<double>::epsilon())
                    << "factor " << factor << ", index " << m;
            }
        }
    // Where the products apply: every whole index from 0 while the exponents stay in exp's range.
    EXPECT_TRUE (CurveDetail::byProducts (0.0, 64, 1.0 / 50.0));
    EXPECT_TRUE (CurveDetail::byProducts (1000.0, 64, -1.0 / 3.0));
    EXPECT_FALSE (CurveDetail::byProducts (0.5, 64, 1.0 / 50.0));
    EXPECT_FALSE (CurveDetail::byProducts (9007199254740992.0, 64, 1.0 / 50.0));
    EXPECT_FALSE (CurveDetail::byProducts (100.0, 64, 19.0));
    EXPECT_FALSE (CurveDetail::byProducts (0.0, 64, std::numeric_limits<double>::quiet_NaN()));
}

TEST (CurvePass, GivesTheBitsOfOneSampleAfterTheOther)
{
    // The pass's terms and update (as the envelope runs it) against
    // each sample's term and update in turn, from sample indices of every size, for the shapes
    // a segment takes (a hold: factor and normaliser 0; the curve -1: factor -max, normaliser
    // -1), factors whose exponents leave exp's range, and edge values for span and start; the
    // exps by products where the pass takes them so (from whole indices, exponents in range).
    const double maximum = std::numeric_limits<double>::max();
    const double ks[] = { 0.0, 1.0, 36.0, 37.0, 1.0e6, 4503599627370496.0 };
    // factor x (k + j) crosses exp's overflow and underflow thresholds for some k (19 x 37 ..,
    // -19.5 x 36 ..), and comes close to them within a pass from k = 0 (+-11 x 63).
    const double factors[] = { 0.0,  1.0 / 50.0, -1.0 / 3.0, 1.0e-4, -1.3e-5,  12.0,
                               19.0, -19.5,      11.0,       -11.0,  -maximum, notANumber };
    const double normalisers[] = { 0.0, 1.0 / 4.6, -1.0, 1.0e-7 };
    const double spans[] = { 0.0, -0.0, 1.0, -0.75, 1.0e300, infinity };
    const double starts[] = { 0.0, -0.0, 0.25, -20000.0 };
    for (BlockMath::Path path : { BlockMath::Path::plain, BlockMath::Path::avx2 })
    {
        const BlockMath::ScopedPath scopedPath (path);
        for (double k : ks)
            for (double factor : factors)
                for (double normaliser : normalisers)
                    for (double span : spans)
                        for (double a : starts)
                            for (double v : { a, 0.3, -0.0 })
                                for (uint64_t count :
                                     { uint64_t (0), uint64_t (1), uint64_t (3), uint64_t (4), uint64_t (5),
                                       uint64_t (37), uint64_t (63), curveUpdateMaxCount })
                                {
                                    std::vector<double> out (count);
                                    const double last =
                                        BlockMath::curvePass (k, span, factor, normaliser, a, v, out.data(), count);
                                    const bool products = CurveDetail::byProducts (k, count, factor);
                                    double expected = v;
                                    for (uint64_t j = 0; j < count; ++j)
                                    {
                                        const double term =
                                            span * ((curveExp (factor, k + double (j), products) - 1.0) * normaliser);
                                        expected = expected + (term + (a - expected));
                                        ASSERT_EQ (valueBits (out[j]), valueBits (expected))
                                            << "k " << k << ", factor " << factor << ", normaliser " << normaliser
                                            << ", span " << span << ", a " << a << ", v " << v << ", sample " << j
                                            << (path == BlockMath::Path::avx2 ? ", AVX2" : ", plain");
                                    }
                                    ASSERT_EQ (valueBits (last), valueBits (expected));
                                }
    }
}

TEST (CurvePasses, GiveTheBitsOfOnePassAfterTheOther)
{
    // Runs longer than a pass, from indices where k + 64 is exact and where it rounds (2^53 and
    // beyond), on both paths, against curvePass over each pass in turn.
    const double ks[] = { 0.0, 37.0, 1.0e6, 9007199254740992.0 - 100.0, 9007199254740992.0 };
    const double factors[] = { 1.0 / 50.0, -1.0 / 3.0, 11.0, -std::numeric_limits<double>::max(), notANumber };
    for (BlockMath::Path path : { BlockMath::Path::plain, BlockMath::Path::avx2 })
    {
        const BlockMath::ScopedPath scopedPath (path);
        for (double k : ks)
            for (double factor : factors)
                for (uint64_t count : { uint64_t (65), uint64_t (128), uint64_t (200), uint64_t (512) })
                {
                    std::vector<double> out (count), expected (count);
                    const double last =
                        BlockMath::curvePasses (k, 0.75, factor, 1.0 / 4.6, 0.25, 0.3, out.data(), count);
                    double v = 0.3, index = k;
                    for (uint64_t done = 0; done < count;)
                    {
                        const uint64_t passCount = std::min (curveUpdateMaxCount, count - done);
                        v = BlockMath::curvePass (index, 0.75, factor, 1.0 / 4.6, 0.25, v, expected.data() + done,
                                                  passCount);
                        index = index + double (passCount);
                        done += passCount;
                    }
                    ASSERT_EQ (valueBits (last), valueBits (v)) << "k " << k << ", factor " << factor;
                    for (uint64_t j = 0; j < count; ++j)
                        ASSERT_EQ (valueBits (out[j]), valueBits (expected[j]))
                            << "k " << k << ", factor " << factor << ", sample " << j;
                }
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

TEST (PhasorPair, GivesTheBitsOfTheTwoPhasorsOnTheirOwn)
{
    // Two phasors in one loop over blocks of every size: neither, one or both with reset requests
    // (so that passes with a request run each on its own), on frequencies with the edge values.
    std::mt19937_64 random (5);
    std::uniform_real_distribution<double> unit (-1.0, 1.0);
    const size_t n = 700;
    std::vector<double> frequencies[2] = { std::vector<double> (n), std::vector<double> (n) };
    for (size_t i = 0; i < n; ++i)
    {
        frequencies[0][i] = unit (random) * 3000.0;
        frequencies[1][i] = 200.0 + unit (random) * 20.0;
    }
    for (size_t i = 0; i < std::size (edgeValues); ++i)
        frequencies[0][13 * i + 5] = edgeValues[i];
    std::vector<double> requests (n, -1.0);
    requests[70] = 0.25;
    requests[300] = 0.0;
    requests[301] = notANumber;
    for (bool firstResets : { false, true })
        for (bool secondResets : { false, true })
            for (uint64_t block : { uint64_t (1), uint64_t (63), uint64_t (64), uint64_t (512) })
            {
                Phasor pair[2], alone[2];
                std::vector<double> pairResets[2], aloneResets[2];
                for (size_t k = 0; k < 2; ++k)
                {
                    pair[k].setUp (48000.0);
                    alone[k].setUp (48000.0);
                    pair[k].phase = alone[k].phase = 0.3 * double (k);
                    const bool resets = k == 0 ? firstResets : secondResets;
                    pairResets[k] = aloneResets[k] = requests;
                    if (!resets)
                        pairResets[k] = aloneResets[k] = std::vector<double>();
                }
                for (size_t start = 0; start < n; start += block)
                {
                    const uint64_t count = std::min<uint64_t> (block, n - start);
                    std::vector<double> pairOut[2] = { std::vector<double> (count), std::vector<double> (count) };
                    std::vector<double> aloneOut[2] = { std::vector<double> (count), std::vector<double> (count) };
                    for (size_t k = 0; k < 2; ++k)
                    {
                        pair[k].resetBuffer = pairResets[k].empty() ? nullptr : pairResets[k].data() + start;
                        alone[k].resetBuffer = aloneResets[k].empty() ? nullptr : aloneResets[k].data() + start;
                        alone[k].perform (frequencies[k].data() + start, aloneOut[k].data(), count);
                    }
                    Phasor::performPair (pair[0], frequencies[0].data() + start, pairOut[0].data(), pair[1],
                                         frequencies[1].data() + start, pairOut[1].data(), count);
                    for (size_t k = 0; k < 2; ++k)
                        for (uint64_t i = 0; i < count; ++i)
                            ASSERT_EQ (valueBits (pairOut[k][i]), valueBits (aloneOut[k][i]))
                                << "phasor " << k << ", sample " << start + i << ", blocks of " << block << ", resets "
                                << firstResets << secondResets;
                }
                for (size_t k = 0; k < 2; ++k)
                {
                    EXPECT_EQ (valueBits (pair[k].phase), valueBits (alone[k].phase));
                    EXPECT_EQ (pairResets[k], aloneResets[k]); // consumed alike
                }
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
    for (BlockMath::Path path : { BlockMath::Path::plain, BlockMath::Path::avx2 })
        for (uint64_t block : { uint64_t (1), uint64_t (63), uint64_t (64), uint64_t (65), uint64_t (512) })
        {
            const BlockMath::ScopedPath scopedPath (path);
            Smoother smoother, onTarget, inPlace;
            smoother.y = 0.25;
            inPlace.y = 0.25;
            onTarget.target = 0.75;
            double y = 0.25, yOnTarget = 0.0;
            for (size_t start = 0; start < n; start += block)
            {
                const uint64_t count = std::min<uint64_t> (block, n - start);
                std::vector<double> out (count), outOnTarget (count);
                smoother.perform (x.data() + start, up.data() + start, down.data() + start, out.data(), count);
                onTarget.performOnTarget (up.data() + start, down.data() + start, outOnTarget.data(), count);
                // The output written over the targets.
                std::vector<double> shared (x.begin() + long (start), x.begin() + long (start + count));
                inPlace.perform (shared.data(), up.data() + start, down.data() + start, shared.data(), count);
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
                    yOnTarget =
                        yOnTarget + (0.75 > yOnTarget ? factor (up[at]) : factor (down[at])) * (0.75 - yOnTarget);
                    ASSERT_EQ (valueBits (out[i]), valueBits (y)) << "sample " << at << ", blocks of " << block;
                    ASSERT_EQ (valueBits (shared[i]), valueBits (y))
                        << "sample " << at << ", in place, blocks of " << block;
                    ASSERT_EQ (valueBits (outOnTarget[i]), valueBits (yOnTarget))
                        << "sample " << at << ", blocks of " << block;
                }
            }
        }
}

namespace
{
// The frequency of a note: the polynomial exp in its range, the table exp beyond it and for a
// NaN.
double noteFrequencyOf (double note)
{
    const double x = (note - 69.0) * 0.057762265;
    const bool inRange = x >= -700.0 && x <= 700.0;
    return (inRange ? VectorMath::expByPolynomial (x) : VectorMath::exp (x)) * 440.0;
}
} // namespace

TEST (MtofBlock, GivesTheBitsOfOneConversionPerSample)
{
    // The kernel keeps its last result while the note holds; every sample's frequency must still
    // be the conversion of that sample's note, in blocks of every size, in place too.
    const size_t n = 700;
    const std::vector<double> notes = mixedSignal (n, 100.0, 4);
    for (BlockMath::Path path : { BlockMath::Path::plain, BlockMath::Path::avx2 })
        for (uint64_t block : { uint64_t (1), uint64_t (63), uint64_t (64), uint64_t (65), uint64_t (512) })
            for (bool inPlace : { false, true })
            {
                const BlockMath::ScopedPath scopedPath (path);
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
                        const double expected = noteFrequencyOf (notes[start + i]);
                        ASSERT_EQ (valueBits (out[i]), valueBits (expected))
                            << "note " << notes[start + i] << ", blocks of " << block << (inPlace ? ", in place" : "");
                    }
                }
            }
}

// Times that hold one value over each block, said held, are not scanned: the bits of the scan,
// over held times among which are the edge values (NaN too), in blocks of every size.
TEST (SmootherBlock, HeldTimesGiveTheBitsOfTheScan)
{
    const size_t n = 700;
    const std::vector<double> x = mixedSignal (n, 3.0, 1), up = mixedSignal (n, 400.0, 2),
                              down = mixedSignal (n, 40.0, 3);
    for (uint64_t block : { uint64_t (1), uint64_t (7), uint64_t (64), uint64_t (65), uint64_t (512) })
    {
        Smoother scanned, told, scannedOnTarget, toldOnTarget;
        scanned.y = told.y = 0.25;
        scannedOnTarget.target = toldOnTarget.target = 0.75;
        for (size_t start = 0; start < n; start += block)
        {
            const uint64_t count = std::min<uint64_t> (block, n - start);
            // Each block's times: the values at its start (every sample once with blocks of 1).
            const std::vector<double> upHeld (count, up[start]), downHeld (count, down[start]);
            std::vector<double> a (count), b (count), c (count), d (count);
            scanned.perform (x.data() + start, upHeld.data(), downHeld.data(), a.data(), count);
            told.perform (x.data() + start, upHeld.data(), downHeld.data(), b.data(), count, true);
            scannedOnTarget.performOnTarget (upHeld.data(), downHeld.data(), c.data(), count);
            toldOnTarget.performOnTarget (upHeld.data(), downHeld.data(), d.data(), count, true);
            for (uint64_t i = 0; i < count; ++i)
            {
                ASSERT_EQ (valueBits (b[i]), valueBits (a[i])) << "sample " << start + i << ", blocks of " << block;
                ASSERT_EQ (valueBits (d[i]), valueBits (c[i]))
                    << "sample " << start + i << ", on target, blocks of " << block;
            }
        }
    }
}

TEST (SmootherPair, GivesTheBitsOfTheTwoSmoothersOnTheirOwn)
{
    // Times held over each block (the values at its start) or moving, targets moving, held
    // (where a smoother comes to rest) or written over by the output, with the edge values.
    const size_t n = 700;
    const std::vector<double> x = mixedSignal (n, 3.0, 1), other = mixedSignal (n, 0.5, 4),
                              up = mixedSignal (n, 400.0, 2), down = mixedSignal (n, 40.0, 3), steady (n, 0.125);
    struct Case
    {
        const char* name;
        const std::vector<double>& firstX;
        const std::vector<double>& secondX;
        bool heldTimes;
        bool inPlace;
    };
    const Case cases[] = {
        { "held times", x, other, true, false },
        { "moving times", x, other, false, false },
        { "held times, one at rest", steady, other, true, false },
        { "held times, both at rest", steady, steady, true, false },
        { "held times, outputs over their targets", x, other, true, true },
    };
    for (const Case& test : cases)
        for (uint64_t block : { uint64_t (1), uint64_t (7), uint64_t (64), uint64_t (65), uint64_t (512) })
        {
            Smoother first, second, firstAlone, secondAlone;
            first.y = firstAlone.y = 0.25;
            second.y = secondAlone.y = 0.125; // the steady target's value: at rest from the start
            for (size_t start = 0; start < n; start += block)
            {
                const uint64_t count = std::min<uint64_t> (block, n - start);
                std::vector<double> upTimes (up.begin() + long (start), up.begin() + long (start + count)),
                    downTimes (down.begin() + long (start), down.begin() + long (start + count));
                if (test.heldTimes)
                {
                    upTimes.assign (count, up[start]);
                    downTimes.assign (count, down[start] * 0.5);
                }
                std::vector<double> firstOut (count), secondOut (count), firstAloneOut (count), secondAloneOut (count);
                const std::vector<double> firstTargets (test.firstX.begin() + long (start),
                                                        test.firstX.begin() + long (start + count)),
                    secondTargets (test.secondX.begin() + long (start), test.secondX.begin() + long (start + count));
                if (test.inPlace)
                {
                    firstOut = firstTargets;
                    secondOut = secondTargets;
                }
                Smoother::performPair (first, test.inPlace ? firstOut.data() : firstTargets.data(), upTimes.data(),
                                       downTimes.data(), firstOut.data(), second,
                                       test.inPlace ? secondOut.data() : secondTargets.data(), downTimes.data(),
                                       upTimes.data(), secondOut.data(), count, test.heldTimes, test.heldTimes);
                firstAlone.perform (firstTargets.data(), upTimes.data(), downTimes.data(), firstAloneOut.data(), count,
                                    test.heldTimes);
                secondAlone.perform (secondTargets.data(), downTimes.data(), upTimes.data(), secondAloneOut.data(),
                                     count, test.heldTimes);
                for (uint64_t i = 0; i < count; ++i)
                {
                    ASSERT_EQ (valueBits (firstOut[i]), valueBits (firstAloneOut[i]))
                        << test.name << ", first, sample " << start + i << ", blocks of " << block;
                    ASSERT_EQ (valueBits (secondOut[i]), valueBits (secondAloneOut[i]))
                        << test.name << ", second, sample " << start + i << ", blocks of " << block;
                }
            }
            EXPECT_EQ (valueBits (first.y), valueBits (firstAlone.y)) << test.name;
            EXPECT_EQ (valueBits (second.y), valueBits (secondAlone.y)) << test.name;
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
        bool oneCutoff = false; // both on the first filter's cutoff signal
        bool held = false;      // each block's cutoffs hold one value (two blocks in a row the same), said held
    };
    const Case cases[] = {
        { "two signal cutoffs", false, false, false, true },
        { "two fixed cutoffs", true, true, false, true },
        { "fixed, then signal", true, false, false, true },
        { "in series", false, false, true, true },
        { "fixed ones in series", true, true, true, true },
        { "without a set-up", false, true, false, false },
        { "one cutoff signal", false, false, false, true, true },
        { "one cutoff signal, second mid-way", false, false, false, false, true },
        { "held cutoffs", false, false, false, true, false, true },
        { "held cutoffs in series, without a set-up", false, false, true, false, false, true },
        { "one held cutoff signal", false, false, false, true, true, true },
        { "fixed, then a held cutoff", true, false, false, true, false, true },
    };
    for (const Case& test : cases)
        for (uint64_t block : { uint64_t (1), uint64_t (63), uint64_t (64), uint64_t (65), uint64_t (512) })
            for (double rate : { 44100.0, 96000.0 })
            {
                OnePole first (250.0), second (200.0), firstAlone (250.0), secondAlone (200.0), firstHeldAlone (250.0);
                for (OnePole* filter : { &first, &second, &firstAlone, &secondAlone, &firstHeldAlone })
                {
                    filter->assignDefaults();
                    if (test.setUp)
                        filter->setUp();
                    else
                        filter->y = 0.5;
                }
                if (test.oneCutoff && !test.setUp)
                {
                    // The first recomputes where the second keeps a coefficient of its own.
                    for (OnePole* filter : { &first, &firstAlone, &firstHeldAlone })
                        filter->recompute = true;
                    for (OnePole* filter : { &second, &secondAlone })
                    {
                        filter->lastCutoff = cutoffFirst[0];
                        filter->c = 0.25;
                        filter->oneMinusC = 0.75;
                    }
                }
                for (size_t start = 0; start < n; start += block)
                {
                    const uint64_t count = std::min<uint64_t> (block, n - start);
                    // Held: the value at the start of each pair of blocks (edge values among them).
                    const size_t heldAt = start / block / 2 * 2 * block;
                    const std::vector<double> firstHeld (count, cutoffFirst[heldAt]),
                        secondHeld (count, cutoffSecond[heldAt]);
                    const double* firstCutoff = test.firstFixed ? nullptr
                                                : test.held     ? firstHeld.data()
                                                                : cutoffFirst.data() + start;
                    const double* secondCutoff = test.secondFixed ? nullptr
                                                 : test.oneCutoff ? firstCutoff
                                                 : test.held      ? secondHeld.data()
                                                                  : cutoffSecond.data() + start;
                    std::vector<double> firstOut (count), secondOut (count), firstAloneOut (count),
                        secondAloneOut (count);
                    const double* secondX = test.series ? firstOut.data() : xSecond.data() + start;
                    const double* secondAloneX = test.series ? firstAloneOut.data() : xSecond.data() + start;
                    OnePole::performPair (first, xFirst.data() + start, firstCutoff, firstOut.data(), second, secondX,
                                          secondCutoff, secondOut.data(), count, rate, test.held && !test.firstFixed,
                                          test.held && !test.secondFixed);
                    if (test.held && firstCutoff != nullptr)
                    {
                        // The filter on its own, told that its cutoff holds: the bits of the scan.
                        std::vector<double> heldOut (count);
                        firstHeldAlone.perform (xFirst.data() + start, firstCutoff, heldOut.data(), count, rate, true);
                        firstHeldAlone.perform (xFirst.data() + start, firstCutoff, heldOut.data(), 0, rate, true);
                        firstAlone.perform (xFirst.data() + start, firstCutoff, firstAloneOut.data(), count, rate);
                        for (uint64_t i = 0; i < count; ++i)
                            ASSERT_EQ (valueBits (heldOut[i]), valueBits (firstAloneOut[i]))
                                << test.name << ", alone, sample " << start + i << ", blocks of " << block;
                    }
                    else if (firstCutoff != nullptr)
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
// A signal that holds still for long stretches (so that the recursions come to rest on it) at
// ordinary values, both zeros, a NaN and a subnormal, with a stretch of zeros of alternating sign
// (equal values, different bits), one-sample blips and moving stretches between them.
std::vector<double> restingSignal()
{
    std::vector<double> x;
    const auto hold = [&x] (double value, size_t count) { x.insert (x.end(), count, value); };
    const auto move = [&x] (size_t count, double scale)
    {
        for (size_t i = 0; i < count; ++i)
            x.push_back (scale * std::sin (0.01 * double (x.size())));
    };
    hold (0.5, 1500);
    move (300, 1.0);
    hold (-0.0, 1200);
    for (size_t i = 0; i < 300; ++i)
        x.push_back (i % 2 == 0 ? 0.0 : -0.0);
    hold (-2.0, 1500);
    hold (1.0e-310, 900);
    hold (notANumber, 200);
    move (200, 3.0);
    hold (0.25, 1400);
    // One-sample blips inside held stretches, once the recursions rest there.
    x[1000] = 0.75;
    x[4000] = std::nextafter (-2.0, -3.0);
    x[7000] = std::nextafter (0.25, 1.0);
    return x;
}

// The one-pole coefficient of a cutoff, as the filters compute it.
// The exponent is held to [-12, 0], where the clamp decides the coefficient anyway, with a NaN
// let through.
double coefficientOfCutoff (double cutoff, double rate)
{
    const double x = (cutoff * -6.283185307179586) / rate;
    const double above = -12.0 > x ? -12.0 : x;
    const double limited = 0.0 < above ? 0.0 : above;
    const double raw = 1.0 - VectorMath::expByPolynomial (limited);
    const double lower = raw < 0.00001 ? 0.00001 : raw;
    return lower > 0.99999 ? 0.99999 : lower;
}
} // namespace

TEST (OnePoleLanes, GiveTheBitsOfEachFilterOnItsOwn)
{
    // Up to four filters in one loop: signal and fixed cutoffs, filters in series (one reading an
    // earlier one's output), filters on one cutoff signal, held cutoffs, filters at rest beside
    // running ones, fresh set-ups and filters mid-way, in blocks of every size. Each lane names
    // its cutoff (0, 1: signals; 2: a held signal; -1: fixed) and the lane whose output it
    // reads (-1: its own input).
    const size_t n = 700;
    std::vector<double> inputs[3] = { mixedSignal (n, 1.0, 41), mixedSignal (n, 2.0, 42),
                                      std::vector<double> (n, 0.5) };
    std::vector<double> cutoffs[2] = { mixedSignal (n, 3000.0, 43), mixedSignal (n, 900.0, 44) };
    for (size_t i = 0; i < n; ++i)
        cutoffs[1][i] = (i / 64) % 3 == 1 ? 440.0 : std::fabs (cutoffs[1][i]); // whole passes held
    struct LaneCase
    {
        int cutoff, readsLane, input;
    };
    struct Case
    {
        const char* name;
        std::vector<LaneCase> lanes;
        bool setUp;
    };
    const Case cases[] = {
        { "one", { { 0, -1, 0 } }, true },
        { "two pairs in series", { { 0, -1, 0 }, { 1, 0, 0 }, { 1, -1, 1 }, { 0, 2, 0 } }, true },
        { "fixed ones and signals", { { -1, -1, 0 }, { 0, -1, 1 }, { -1, 1, 0 }, { 2, -1, 1 } }, true },
        { "one cutoff signal in four", { { 0, -1, 0 }, { 0, -1, 1 }, { 0, 0, 0 }, { 0, -1, 2 } }, false },
        { "at rest beside running ones", { { -1, -1, 2 }, { 2, -1, 2 }, { 1, -1, 0 }, { -1, 0, 0 } }, false },
        { "held cutoffs, three", { { 2, -1, 0 }, { 2, 0, 0 }, { -1, -1, 2 } }, true },
        { "three in a chain beside one", { { 0, -1, 0 }, { 1, 0, 0 }, { -1, 1, 0 }, { 2, -1, 1 } }, true },
        { "two reading one", { { 1, -1, 1 }, { 0, 0, 0 }, { -1, 0, 0 } }, false },
        { "more than four", { { 0, -1, 0 }, { 1, -1, 1 }, { -1, 1, 0 }, { 2, -1, 2 }, { 0, 3, 0 } }, true },
    };
    for (const Case& test : cases)
        for (uint64_t block : { uint64_t (1), uint64_t (63), uint64_t (64), uint64_t (65), uint64_t (512) })
        {
            const size_t count = test.lanes.size();
            std::vector<OnePole> lanes, alone;
            for (size_t k = 0; k < count; ++k)
            {
                lanes.emplace_back (200.0 + 50.0 * double (k));
                alone.emplace_back (200.0 + 50.0 * double (k));
            }
            for (std::vector<OnePole>* filters : { &lanes, &alone })
                for (size_t k = 0; k < count; ++k)
                {
                    OnePole& filter = (*filters)[k];
                    filter.assignDefaults();
                    if (test.setUp)
                        filter.setUp();
                    else
                    {
                        // Mid-way: a kept coefficient of its own; the first recomputes.
                        filter.y = 0.5;
                        filter.lastCutoff = k % 2 == 0 ? filter.fixedCutoff : cutoffs[0][0];
                        filter.c = 0.25;
                        filter.oneMinusC = 0.75;
                        filter.recompute = k == 0;
                    }
                }
            for (size_t start = 0; start < n; start += block)
            {
                const uint64_t samples = std::min<uint64_t> (block, n - start);
                // Held: the value at the start of each pair of blocks (edge values among them).
                const std::vector<double> held (samples, cutoffs[0][start / block / 2 * 2 * block]);
                std::vector<std::vector<double>> out (count, std::vector<double> (samples)),
                    aloneOut (count, std::vector<double> (samples));
                std::vector<OnePole::Lane> given;
                for (size_t k = 0; k < count; ++k)
                {
                    const LaneCase& lane = test.lanes[k];
                    const double* const cutoff = lane.cutoff < 0    ? nullptr
                                                 : lane.cutoff == 2 ? held.data()
                                                                    : cutoffs[lane.cutoff].data() + start;
                    const double* const x =
                        lane.readsLane >= 0 ? out[size_t (lane.readsLane)].data() : inputs[lane.input].data() + start;
                    given.push_back ({ lanes[k], x, cutoff, out[k].data(), lane.cutoff == 2 });
                    const double* const aloneX = lane.readsLane >= 0 ? aloneOut[size_t (lane.readsLane)].data()
                                                                     : inputs[lane.input].data() + start;
                    if (cutoff == nullptr)
                        alone[k].perform (aloneX, aloneOut[k].data(), samples, 48000.0);
                    else
                        alone[k].perform (aloneX, cutoff, aloneOut[k].data(), samples, 48000.0, lane.cutoff == 2);
                }
                if (count == 1)
                    OnePole::performLanes ({ given[0] }, samples, 48000.0);
                else
                    OnePole::performLanes (given.data(), given.size(), samples, 48000.0);
                for (size_t k = 0; k < count; ++k)
                    for (uint64_t i = 0; i < samples; ++i)
                        ASSERT_EQ (valueBits (out[k][i]), valueBits (aloneOut[k][i]))
                            << test.name << ", lane " << k << ", sample " << start + i << ", blocks of " << block;
            }
            for (size_t k = 0; k < count; ++k)
            {
                EXPECT_EQ (valueBits (lanes[k].y), valueBits (alone[k].y)) << test.name << ", lane " << k;
                EXPECT_EQ (valueBits (lanes[k].c), valueBits (alone[k].c)) << test.name << ", lane " << k;
                EXPECT_EQ (valueBits (lanes[k].lastCutoff), valueBits (alone[k].lastCutoff)) << test.name;
                EXPECT_EQ (lanes[k].recompute, alone[k].recompute) << test.name << ", lane " << k;
            }
        }
}

TEST (OnePoleWithSmoother, GiveTheBitsOfEachOnItsOwn)
{
    // A filter on its fixed cutoff and a smoother in one loop: the filter fresh from a set-up or
    // on its kept coefficient, resting on a held input or running; the smoother on held or moving
    // times, said held or scanned, resting on a held target or following one; in blocks of every
    // size.
    const size_t n = 700;
    std::vector<double> moving = mixedSignal (n, 1.0, 51), still (n, 0.25);
    std::vector<double> targets = mixedSignal (n, 4.0, 52);
    for (size_t i = 0; i < n; ++i)
        if ((i / 64) % 3 == 2)
            targets[i] = 1.5; // whole passes held: the smoother comes to rest
    std::vector<double> heldUp (n, 30.0), heldDown (n, 300.0), movingUp = mixedSignal (n, 50.0, 53);
    struct Case
    {
        const char* name;
        bool setUp, stillInput, movingTimes, timesHeld;
    };
    const Case cases[] = {
        { "after a set-up", true, false, false, true },
        { "both running, times said held", false, false, false, true },
        { "both running, times scanned", false, false, false, false },
        { "moving times", false, false, true, false },
        { "filter at rest", false, true, false, true },
        { "filter at rest, moving times", false, true, true, false },
    };
    for (const Case& test : cases)
        for (uint64_t block : { uint64_t (1), uint64_t (63), uint64_t (64), uint64_t (65), uint64_t (512) })
        {
            OnePole filter (300.0), filterAlone (300.0);
            Smoother smoother, smootherAlone;
            for (OnePole* f : { &filter, &filterAlone })
            {
                f->assignDefaults();
                f->setUp();
                if (!test.setUp)
                {
                    // On the kept coefficient of its fixed cutoff, at rest on a still input.
                    std::vector<double> warm (64, 0.25), warmOut (64);
                    for (int round = 0; round < 40; ++round)
                        f->perform (warm.data(), warmOut.data(), 64, 48000.0);
                }
            }
            for (Smoother* s : { &smoother, &smootherAlone })
            {
                s->assignDefaults();
                s->y = 0.5;
            }
            const std::vector<double>& x = test.stillInput ? still : moving;
            const std::vector<double>& up = test.movingTimes ? movingUp : heldUp;
            for (size_t start = 0; start < n; start += block)
            {
                const uint64_t count = std::min<uint64_t> (block, n - start);
                std::vector<double> out (count), smoothed (count), outAlone (count), smoothedAlone (count);
                OnePole::performWithSmoother (filter, x.data() + start, out.data(), smoother, targets.data() + start,
                                              up.data() + start, heldDown.data() + start, smoothed.data(), count,
                                              48000.0, test.timesHeld);
                filterAlone.perform (x.data() + start, outAlone.data(), count, 48000.0);
                smootherAlone.perform (targets.data() + start, up.data() + start, heldDown.data() + start,
                                       smoothedAlone.data(), count, test.timesHeld);
                for (uint64_t i = 0; i < count; ++i)
                {
                    ASSERT_EQ (valueBits (out[i]), valueBits (outAlone[i]))
                        << test.name << ", filter, sample " << start + i << ", blocks of " << block;
                    ASSERT_EQ (valueBits (smoothed[i]), valueBits (smoothedAlone[i]))
                        << test.name << ", smoother, sample " << start + i << ", blocks of " << block;
                }
            }
            EXPECT_EQ (valueBits (filter.y), valueBits (filterAlone.y)) << test.name;
            EXPECT_EQ (valueBits (filter.c), valueBits (filterAlone.c)) << test.name;
            EXPECT_EQ (valueBits (smoother.y), valueBits (smootherAlone.y)) << test.name;
        }
}

TEST (OnePoleAtRest, GivesTheBitsOfOneSampleAfterTheOther)
{
    // Held inputs on which a filter comes to rest (a fill instead of the recursion), alone on a
    // cutoff signal and on its fixed cutoff, and as a pair side by side and in series with either
    // filter at rest, against the recursion run one sample at a time.
    const std::vector<double> x = restingSignal();
    const size_t n = x.size();
    std::vector<double> cutoff (n);
    for (size_t i = 0; i < n; ++i)
        cutoff[i] = (i / 700) % 3 == 2 ? 20.0 + double (i % 7) : 20000.0; // mostly held, fast and slow
    std::vector<double> other = x;
    std::reverse (other.begin(), other.end());
    for (BlockMath::Path path : { BlockMath::Path::plain, BlockMath::Path::avx2 })
        for (uint64_t block : { uint64_t (1), uint64_t (63), uint64_t (64), uint64_t (65), uint64_t (512) })
            for (bool series : { false, true })
            {
                const BlockMath::ScopedPath scopedPath (path);
                const double rate = 48000.0;
                OnePole onSignal, onFixed (3000.0), first, second (20000.0);
                for (OnePole* filter : { &onSignal, &onFixed, &first, &second })
                {
                    filter->assignDefaults();
                    filter->setUp();
                }
                double ySignal = 0.0, yFixed = 0.0, yFirst = 0.0, ySecond = 0.0;
                const double cFixed = coefficientOfCutoff (3000.0, rate), cSecond = coefficientOfCutoff (20000.0, rate);
                for (size_t start = 0; start < n; start += block)
                {
                    const uint64_t count = std::min<uint64_t> (block, n - start);
                    std::vector<double> outSignal (count), outFixed (count), outFirst (count), outSecond (count);
                    // In place for the one on the cutoff signal.
                    std::vector<double> inPlace (x.begin() + long (start), x.begin() + long (start + count));
                    onSignal.perform (inPlace.data(), cutoff.data() + start, inPlace.data(), count, rate);
                    onFixed.perform (x.data() + start, outFixed.data(), count, rate);
                    const double* secondX = series ? outFirst.data() : other.data() + start;
                    OnePole::performPair (first, x.data() + start, cutoff.data() + start, outFirst.data(), second,
                                          secondX, nullptr, outSecond.data(), count, rate);
                    for (uint64_t i = 0; i < count; ++i)
                    {
                        const size_t at = start + i;
                        const double c = coefficientOfCutoff (cutoff[at], rate);
                        ySignal = c * x[at] + (1.0 - c) * ySignal;
                        yFixed = cFixed * x[at] + (1.0 - cFixed) * yFixed;
                        yFirst = c * x[at] + (1.0 - c) * yFirst;
                        ySecond = cSecond * (series ? yFirst : other[at]) + (1.0 - cSecond) * ySecond;
                        const char* const where = path == BlockMath::Path::avx2 ? ", AVX2" : ", plain";
                        ASSERT_EQ (valueBits (inPlace[i]), valueBits (ySignal))
                            << "on the signal, sample " << at << ", blocks of " << block << where;
                        ASSERT_EQ (valueBits (outFixed[i]), valueBits (yFixed))
                            << "fixed, sample " << at << ", blocks of " << block << where;
                        ASSERT_EQ (valueBits (outFirst[i]), valueBits (yFirst))
                            << "first of the pair, sample " << at << ", blocks of " << block << where;
                        ASSERT_EQ (valueBits (outSecond[i]), valueBits (ySecond))
                            << "second of the pair" << (series ? " in series" : "") << ", sample " << at
                            << ", blocks of " << block << where;
                    }
                }
            }
}

TEST (SmootherAtRest, GivesTheBitsOfOneSampleAfterTheOther)
{
    // Held targets and times on which the smoother comes to rest (on the target, or an ulp off
    // it where the step rounds away), on a target signal and on its target member.
    const std::vector<double> x = restingSignal();
    const size_t n = x.size();
    const std::vector<double> up (n, 4.0), down (n, 7.0); // quick: at rest early in each stretch
    const auto factor = [] (double time) { return 1.0 / (std::fabs (time) > 1.0 ? std::fabs (time) : 1.0); };
    for (BlockMath::Path path : { BlockMath::Path::plain, BlockMath::Path::avx2 })
        for (uint64_t block : { uint64_t (1), uint64_t (63), uint64_t (64), uint64_t (65), uint64_t (512) })
        {
            const BlockMath::ScopedPath scopedPath (path);
            Smoother onSignal, onTarget;
            onSignal.assignDefaults();
            onTarget.assignDefaults();
            double y = 0.0, yOnTarget = 0.0;
            for (size_t start = 0; start < n; start += block)
            {
                const uint64_t count = std::min<uint64_t> (block, n - start);
                std::vector<double> out (count), outOnTarget (count);
                onSignal.perform (x.data() + start, up.data() + start, down.data() + start, out.data(), count);
                onTarget.target = x[start];
                onTarget.performOnTarget (up.data() + start, down.data() + start, outOnTarget.data(), count);
                for (uint64_t i = 0; i < count; ++i)
                {
                    const size_t at = start + i;
                    y = x[at] > y ? y + factor (up[at]) * (x[at] - y) : y + factor (down[at]) * (x[at] - y);
                    const double t = x[start];
                    yOnTarget = t > yOnTarget ? yOnTarget + factor (up[at]) * (t - yOnTarget)
                                              : yOnTarget + factor (down[at]) * (t - yOnTarget);
                    ASSERT_EQ (valueBits (out[i]), valueBits (y)) << "sample " << at << ", blocks of " << block;
                    ASSERT_EQ (valueBits (outOnTarget[i]), valueBits (yOnTarget))
                        << "on the target member, sample " << at << ", blocks of " << block;
                }
            }
        }
}

namespace
{
// The resonator one sample at a time with every coefficient computed where an input changes:
// the plain evaluation of Resonator::perform, whose passes of held inputs and kept cosine skip
// work.
struct PlainResonator
{
    double tick (double input, double f, double q, double sampleRate)
    {
        const double m = std::fabs (f);
        bool changed = !(m == lastF);
        lastF = m;
        if (!changed)
        {
            changed = !(q == lastQ);
            lastQ = q;
        }
        if (changed)
        {
            const double qq = q < 0.0 ? 0.01 : q;
            const double w = 6.283185307179586 / sampleRate;
            r = VectorMath::exp (-((1.0 / qq) * m * w));
            g = 1.0 - r;
            b1 = PortableMath::cos (w * m) * (r + r);
            b2 = -(r * r);
        }
        const double y = (input - r * x2) * g + b1 * y1 + b2 * y2;
        x2 = x1;
        x1 = input;
        y2 = y1;
        y1 = y;
        return y;
    }

    double r = 0.0, g = 0.0, b1 = 0.0, b2 = 0.0, x1 = 0.0, x2 = 0.0, y1 = 0.0, y2 = 0.0, lastF = 0.0, lastQ = 0.0;
};
} // namespace

TEST (ResonatorBlock, GivesTheBitsOfThePlainResonator)
{
    // Frequency and q signals with whole passes held, stretches where only q moves (the kept
    // cosine), both moving, their edge values (negative and zero q, negative, zero and NaN
    // frequencies), in blocks of every size and with the output written over each input.
    const size_t n = 1400;
    const std::vector<double> x = mixedSignal (n, 1.0, 12);
    std::vector<double> f = mixedSignal (n, 3000.0, 13), q = mixedSignal (n, 8.0, 14);
    for (size_t i = 0; i < n; ++i)
    {
        const size_t stretch = (i / 100) % 4;
        if (stretch == 0)
        {
            f[i] = 440.0; // held, q too
            q[i] = 3.0;
        }
        else if (stretch == 1)
            f[i] = -880.0; // q alone moves
    }
    f[620] = -0.0;
    f[621] = 0.0;
    q[640] = -0.0;
    enum class Shared
    {
        none,
        input,
        frequency,
        quality
    };
    for (BlockMath::Path path : { BlockMath::Path::plain, BlockMath::Path::avx2 })
        for (uint64_t block : { uint64_t (1), uint64_t (63), uint64_t (64), uint64_t (65), uint64_t (512) })
            for (Shared shared : { Shared::none, Shared::input, Shared::frequency, Shared::quality })
                for (double rate : { 44100.0, 96000.0 })
                {
                    const BlockMath::ScopedPath scopedPath (path);
                    Resonator resonator;
                    resonator.setUp();
                    PlainResonator plain;
                    for (size_t start = 0; start < n; start += block)
                    {
                        const uint64_t count = std::min<uint64_t> (block, n - start);
                        std::vector<double> xs (x.begin() + long (start), x.begin() + long (start + count));
                        std::vector<double> fs (f.begin() + long (start), f.begin() + long (start + count));
                        std::vector<double> qs (q.begin() + long (start), q.begin() + long (start + count));
                        std::vector<double> own (count);
                        double* const out = shared == Shared::input       ? xs.data()
                                            : shared == Shared::frequency ? fs.data()
                                            : shared == Shared::quality   ? qs.data()
                                                                          : own.data();
                        resonator.perform (xs.data(), fs.data(), qs.data(), out, count, rate);
                        for (uint64_t i = 0; i < count; ++i)
                        {
                            const size_t at = start + i;
                            ASSERT_EQ (valueBits (out[i]), valueBits (plain.tick (x[at], f[at], q[at], rate)))
                                << "sample " << at << ", blocks of " << block << ", output over input " << int (shared)
                                << (path == BlockMath::Path::avx2 ? ", AVX2" : ", plain");
                        }
                    }
                    EXPECT_EQ (valueBits (resonator.lastQ), valueBits (plain.lastQ));
                    EXPECT_EQ (valueBits (resonator.lastFrequency), valueBits (plain.lastF));
                }
}

TEST (ResonatorPair, GivesTheBitsOfTheTwoResonatorsOnTheirOwn)
{
    // Two resonators whose held stretches fall at different places (passes where both hold,
    // one or neither), in blocks of every size, on both paths.
    const size_t n = 1400;
    const std::vector<double> xs[2] = { mixedSignal (n, 1.0, 21), mixedSignal (n, 0.5, 22) };
    std::vector<double> fs[2] = { mixedSignal (n, 3000.0, 23), mixedSignal (n, 5000.0, 24) };
    std::vector<double> qs[2] = { mixedSignal (n, 8.0, 25), mixedSignal (n, 3.0, 26) };
    for (size_t i = 0; i < n; ++i)
        for (size_t k = 0; k < 2; ++k)
            if ((i / (100 + 60 * k)) % 2 == 0)
            {
                fs[k][i] = 440.0 * double (k + 1);
                qs[k][i] = 3.0;
            }
    for (BlockMath::Path path : { BlockMath::Path::plain, BlockMath::Path::avx2 })
        for (uint64_t block : { uint64_t (1), uint64_t (63), uint64_t (64), uint64_t (65), uint64_t (512) })
        {
            const BlockMath::ScopedPath scopedPath (path);
            Resonator pair[2], alone[2];
            for (size_t k = 0; k < 2; ++k)
            {
                pair[k].setUp();
                alone[k].setUp();
            }
            for (size_t start = 0; start < n; start += block)
            {
                const uint64_t count = std::min<uint64_t> (block, n - start);
                std::vector<double> pairOut[2] = { std::vector<double> (count), std::vector<double> (count) };
                std::vector<double> aloneOut[2] = { std::vector<double> (count), std::vector<double> (count) };
                for (size_t k = 0; k < 2; ++k)
                    alone[k].perform (xs[k].data() + start, fs[k].data() + start, qs[k].data() + start,
                                      aloneOut[k].data(), count, 44100.0);
                Resonator::performPair (pair[0], xs[0].data() + start, fs[0].data() + start, qs[0].data() + start,
                                        pairOut[0].data(), pair[1], xs[1].data() + start, fs[1].data() + start,
                                        qs[1].data() + start, pairOut[1].data(), count, 44100.0);
                for (size_t k = 0; k < 2; ++k)
                    for (uint64_t i = 0; i < count; ++i)
                        ASSERT_EQ (valueBits (pairOut[k][i]), valueBits (aloneOut[k][i]))
                            << "resonator " << k << ", sample " << start + i << ", blocks of " << block
                            << (path == BlockMath::Path::avx2 ? ", AVX2" : ", plain");
            }
            for (size_t k = 0; k < 2; ++k)
            {
                EXPECT_EQ (valueBits (pair[k].lastQ), valueBits (alone[k].lastQ));
                EXPECT_EQ (valueBits (pair[k].y1), valueBits (alone[k].y1));
                EXPECT_EQ (valueBits (pair[k].b1), valueBits (alone[k].b1));
            }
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
        { 100.0, 0.01, 1.0, false },     { 100.0, 0.01, 0.5, true },        { 512.0, 0.002, 0.9, false },
        { 700.0, 0.002, 0.9, false },    { 37.5, 0.05, 1.0, true },         { 0.5, 0.01, 1.0, false },
        { 1.0, 0.01, 1.0, false },       { notANumber, 0.01, 1.0, false },  { 100.0, 0.0, 1.0, false },
        { 100.0, infinity, 1.0, false }, { 100.0, notANumber, 1.0, false }, { 1.5, 0.01, 1.0, false },
        { 2.0, 0.01, 1.0, false },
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
                // The position moves through the look-ahead's slots as the walking one's does.
                ASSERT_EQ (int64_t (limiter.position), walking.p)
                    << "look-ahead " << test.lookAhead << ", after sample " << start + count << ", blocks of " << block;
            }
        }
}

TEST (LimiterPair, GivesTheBitsOfTheTwoLimitersOnTheirOwn)
{
    // Two limiters of different settings in one loop (with and without the DC blocker, one
    // bypassed, a NaN look-ahead), on loud signals, in blocks of every size.
    const size_t n = 1500;
    std::vector<double> xs[2] = { mixedSignal (n, 8.0, 31), mixedSignal (n, 3.0, 32) };
    for (size_t i = 0; i < n; i += 89)
        xs[i % 2][i] = 25.0;
    struct Settings
    {
        double lookAhead, threshold;
        bool dcBlock, bypass;
    };
    const Settings cases[][2] = {
        { { 100.0, 1.0, false, false }, { 100.0, 0.5, true, false } },
        { { 37.5, 0.9, true, false }, { notANumber, 1.0, false, false } },
        { { 100.0, 1.0, false, false }, { 100.0, 1.0, false, true } },
    };
    for (const auto& settings : cases)
        for (uint64_t block : { uint64_t (1), uint64_t (63), uint64_t (64), uint64_t (512) })
        {
            Limiter pair[2], alone[2];
            for (size_t k = 0; k < 2; ++k)
            {
                for (Limiter* limiter : { &pair[k], &alone[k] })
                {
                    limiter->assignDefaults();
                    limiter->lookAhead = settings[k].lookAhead;
                    limiter->threshold = settings[k].threshold;
                    limiter->dcBlock = settings[k].dcBlock ? 1.0 : 0.0;
                    limiter->bypass = settings[k].bypass ? 1.0 : 0.0;
                    limiter->attackStep = 0.01;
                    limiter->preGain = 1.5;
                    limiter->releaseMs = 50.0;
                    limiter->setUp (48000.0);
                }
            }
            for (size_t start = 0; start < n; start += block)
            {
                const uint64_t count = std::min<uint64_t> (block, n - start);
                std::vector<double> pairOut[2] = { std::vector<double> (count), std::vector<double> (count) };
                std::vector<double> aloneOut[2] = { std::vector<double> (count), std::vector<double> (count) };
                for (size_t k = 0; k < 2; ++k)
                    alone[k].perform (xs[k].data() + start, aloneOut[k].data(), count);
                Limiter::performPair (pair[0], xs[0].data() + start, pairOut[0].data(), pair[1], xs[1].data() + start,
                                      pairOut[1].data(), count);
                for (size_t k = 0; k < 2; ++k)
                    for (uint64_t i = 0; i < count; ++i)
                        ASSERT_EQ (valueBits (pairOut[k][i]), valueBits (aloneOut[k][i]))
                            << "limiter " << k << ", sample " << start + i << ", blocks of " << block << ", look-ahead "
                            << settings[k].lookAhead;
            }
            for (size_t k = 0; k < 2; ++k)
            {
                EXPECT_EQ (valueBits (pair[k].gain), valueBits (alone[k].gain));
                EXPECT_EQ (pair[k].position, alone[k].position);
                EXPECT_EQ (valueBits (pair[k].dcOutput), valueBits (alone[k].dcOutput));
            }
        }
}

TEST (LimiterAtRest, PassesOnAHeldGainGiveTheBitsOfTheWalkingLimiter)
{
    // Quiet signals whose gain holds still over most passes (at 1, or below it where the release
    // is too small to move it), with peaks above the threshold now and then in the middle of a
    // pass; one limiter alone and two in a pair (one resting while the other limits), in blocks
    // of every size, against the walking limiter sample by sample.
    const size_t n = 1500;
    const auto quietWithPeaks = [n] (uint64_t seed, size_t peakOffset, bool edges)
    {
        std::mt19937_64 random (seed);
        std::uniform_real_distribution<double> unit (-1.0, 1.0);
        std::vector<double> x (n);
        for (size_t i = 0; i < n; ++i)
            x[i] = (i % 157 == peakOffset ? 6.0 : 0.3) * unit (random);
        if (edges)
            for (size_t i = 0; i < std::size (edgeValues); ++i)
                x[(i * 131 + 900) % n] = edgeValues[i];
        return x;
    };
    struct Case
    {
        double gain, releaseMs, threshold;
        bool dcBlock, edges;
    };
    const Case cases[] = {
        { 1.0, 50.0, 1.0, false, false }, { 1.0, 50.0, 1.0, true, false },         { 0.5, 1e30, 1.0, false, false },
        { 1.0, 50.0, 0.2, false, false }, { 1.0, 50.0, notANumber, false, false }, { 1.0, 50.0, 1.0, false, true },
    };
    const auto settings = [] (const Case& test)
    {
        Limiter limiter;
        limiter.assignDefaults();
        limiter.threshold = test.threshold;
        limiter.dcBlock = test.dcBlock ? 1.0 : 0.0;
        limiter.attackStep = 0.01;
        limiter.releaseMs = test.releaseMs;
        limiter.setUp (48000.0);
        limiter.gain = test.gain;
        return limiter;
    };
    for (BlockMath::Path path : { BlockMath::Path::plain, BlockMath::Path::avx2 })
        for (size_t c = 0; c < std::size (cases); ++c)
            for (uint64_t block : { uint64_t (1), uint64_t (63), uint64_t (64), uint64_t (512) })
            {
                const BlockMath::ScopedPath scopedPath (path);
                const Case& firstCase = cases[c];
                const Case& secondCase = cases[(c + 1) % std::size (cases)];
                const std::vector<double> xs[2] = { quietWithPeaks (40 + c, 100, firstCase.edges),
                                                    quietWithPeaks (50 + c, 20, secondCase.edges) };
                Limiter alone = settings (firstCase);
                Limiter pair[2] = { settings (firstCase), settings (secondCase) };
                WalkingLimiter walking[2] = { WalkingLimiter (pair[0]), WalkingLimiter (pair[1]) };
                WalkingLimiter walkingAlone (alone);
                for (size_t start = 0; start < n; start += block)
                {
                    const uint64_t count = std::min<uint64_t> (block, n - start);
                    std::vector<double> aloneOut (count);
                    std::vector<double> pairOut[2] = { std::vector<double> (count), std::vector<double> (count) };
                    alone.perform (xs[0].data() + start, aloneOut.data(), count);
                    Limiter::performPair (pair[0], xs[0].data() + start, pairOut[0].data(), pair[1],
                                          xs[1].data() + start, pairOut[1].data(), count);
                    for (uint64_t i = 0; i < count; ++i)
                    {
                        ASSERT_EQ (valueBits (aloneOut[i]), valueBits (walkingAlone.tick (xs[0][start + i])))
                            << "case " << c << ", alone, sample " << start + i << ", blocks of " << block << ", path "
                            << int (path);
                        for (size_t k = 0; k < 2; ++k)
                            ASSERT_EQ (valueBits (pairOut[k][i]), valueBits (walking[k].tick (xs[k][start + i])))
                                << "case " << c << ", limiter " << k << " of the pair, sample " << start + i
                                << ", blocks of " << block;
                    }
                }
                EXPECT_EQ (valueBits (alone.gain), valueBits (walkingAlone.limiter.gain));
                for (size_t k = 0; k < 2; ++k)
                    EXPECT_EQ (valueBits (pair[k].gain), valueBits (walking[k].limiter.gain));
            }
}

namespace
{
// Every double class in a block of every length around the vector widths, with the values the
// steps meet (cutoffs up to beyond the rate, curve exponents of both signs far into under- and
// overflow) and the edge values.
std::vector<double> blockMathInputs (double scale, uint64_t seed)
{
    std::vector<double> x = mixedSignal (1031, scale, seed);
    const double wide[] = { 745.2,
                            -745.2,
                            709.8,
                            -708.4,
                            1.0e-310,
                            20.0,
                            20000.0,
                            48000.0,
                            1.0e6,
                            -1.0e6,
                            0.66,
                            0.6600000000000001,
                            2.414213562373095,
                            2.4142135623730954 };
    for (size_t i = 0; i < std::size (wide); ++i)
        x[(i * 53 + 11) % x.size()] = wide[i];
    return x;
}

} // namespace

TEST (BlockMath, EveryPathGivesTheBitsOfOneEvaluationPerSample)
{
    // Each path against the scalar evaluation of the same formula, element by element, for
    // lengths that end inside and at the ends of the vector widths, and in place.
    using BlockMath::Path;
    struct Case
    {
        const char* name;
        double scale;
        double (*expected) (double);
        void (*run) (std::vector<double>& values);
    };
    const Case cases[] = {
        { "atan", 4.0, [] (double v) { return VectorMath::atan (v); },
          [] (std::vector<double>& values) { BlockMath::atan (values.data(), values.data(), values.size()); } },
        { "one-pole coefficient", 30000.0,
          [] (double f)
          {
              // 1 - e^(-2 pi f / fs), clamped to [0.00001, 0.99999]; a NaN passes.
              return coefficientOfCutoff (f, 44100.0);
          },
          [] (std::vector<double>& values)
          { BlockMath::onePoleCoefficients (values.data(), 44100.0, values.data(), values.size()); } },
        { "one-pole complement", 30000.0, [] (double f) { return 1.0 - coefficientOfCutoff (f, 44100.0); },
          [] (std::vector<double>& values)
          {
              std::vector<double> complements (values.size());
              BlockMath::onePoleCoefficients (values.data(), 44100.0, values.data(), values.size(), complements.data());
              values = complements;
          } },
        { "note frequency", 300.0, noteFrequencyOf,
          [] (std::vector<double>& values)
          { BlockMath::noteFrequencies (values.data(), 440.0, values.data(), values.size()); } },
    };
    for (const Case& test : cases)
        for (Path path : { Path::plain, Path::avx2 })
        {
            const BlockMath::ScopedPath scopedPath (path);
            for (size_t length : { size_t (1), size_t (3), size_t (4), size_t (5), size_t (8), size_t (63), size_t (64),
                                   size_t (1031) })
            {
                const std::vector<double> inputs = blockMathInputs (test.scale, 10);
                for (size_t start = 0; start + length <= inputs.size(); start += length)
                {
                    std::vector<double> values (inputs.begin() + long (start), inputs.begin() + long (start + length));
                    test.run (values);
                    for (size_t i = 0; i < length; ++i)
                        ASSERT_EQ (valueBits (values[i]), valueBits (test.expected (inputs[start + i])))
                            << test.name << " of " << inputs[start + i] << (path == Path::avx2 ? ", AVX2" : ", plain")
                            << ", " << length << " samples";
                }
            }
        }
    if (BlockMath::fastestPath() != Path::avx2)
        GTEST_SKIP() << "no AVX2 on this processor: its path ran as the plain one";
}

TEST (BlockMath, FillsAndEqualityChecksAgreeOnEveryPathAndLength)
{
    // The fill writes exactly out[0 .. n - 1]; the check sees a differing sample wherever it
    // lies (the first one, inside the groups of sixteen, in the tail of fours, the last one) and
    // counts NaN as differing and the two zeros as equal, from unaligned starts too.
    using BlockMath::Path;
    const double values[] = { 0.0, -0.0, 1.5, -infinity, notANumber, 4.9e-324 };
    for (Path path : { Path::plain, Path::avx2 })
    {
        const BlockMath::ScopedPath scopedPath (path);
        const char* const pathName = path == Path::avx2 ? "AVX2" : "plain";
        for (uint64_t n : { 0, 1, 3, 4, 5, 15, 16, 17, 20, 31, 35, 64, 515 })
            for (uint64_t start : { 0, 1 })
                for (double value : values)
                {
                    std::vector<double> buffer (n + start + 2, 7.0);
                    double* const x = buffer.data() + start;
                    BlockMath::fillSignal (x, n, value);
                    for (uint64_t i = 0; i < buffer.size(); ++i)
                    {
                        const bool inside = i >= start && i < start + n;
                        ASSERT_EQ (valueBits (buffer[i]), valueBits (inside ? value : 7.0))
                            << pathName << ", " << n << " samples from " << start << ", index " << i;
                    }
                    const bool nan = std::isnan (value);
                    EXPECT_EQ (BlockMath::allEqual (x, n, value), n == 0 || !nan) << pathName << ", " << n;
                    EXPECT_EQ (BlockMath::allEqual (x, n, value == 0.0 ? -value : value), n == 0 || !nan)
                        << pathName << ", " << n << ": the other zero";
                    if (nan)
                        continue;
                    for (uint64_t at : { uint64_t (0), n / 2, n - n % 16, n - n % 4, n - 1 })
                    {
                        if (at >= n)
                            continue;
                        for (double other : { 2.5, notANumber })
                        {
                            x[at] = other;
                            EXPECT_FALSE (BlockMath::allEqual (x, n, value))
                                << pathName << ", " << n << " samples, " << other << " at " << at;
                            x[at] = value;
                        }
                    }
                    EXPECT_EQ (BlockMath::allEqual (x, n, 2.5), n == 0) << pathName << ", " << n;
                    EXPECT_TRUE (BlockMath::allSameBits (x, n)) << pathName << ", " << n;
                    // The other zero, or the same value with its lowest bit flipped.
                    const uint64_t twinBits = value == 0.0 ? bitsOf (-value) : bitsOf (value) ^ 1;
                    double twin;
                    std::memcpy (&twin, &twinBits, sizeof twin);
                    for (uint64_t at : { uint64_t (1), n / 2, n - n % 16, n - n % 4, n - 1 })
                    {
                        if (at >= n || at == 0)
                            continue;
                        x[at] = twin;
                        EXPECT_FALSE (BlockMath::allSameBits (x, n))
                            << pathName << ", " << n << " samples, " << twin << " at " << at;
                        x[at] = value;
                    }
                }
    }
    if (BlockMath::fastestPath() != Path::avx2)
        GTEST_SKIP() << "no AVX2 on this processor: its path ran as the plain one";
}

TEST (SignalArithmeticPaths, AVX2GivesTheBitsOfThePlainLoop)
{
    // Every operation on both compilations of its loop, over signals with the edge values (as
    // phases, peaks and mixing weights too), for lengths around the vector widths, out of place
    // and in place.
    using Operation = void (*) (const double* a, const double* b, const double* c, double* out, uint64_t n);
    struct Case
    {
        const char* name;
        Operation operation;
    };
    const Case cases[] = {
        { "times_0p01_signal", [] (const double* a, const double*, const double*, double* out, uint64_t n)
          { times_0p01_signal (a, out, n); } },
        { "times_0p33_signal", [] (const double* a, const double*, const double*, double* out, uint64_t n)
          { times_0p33_signal (a, out, n); } },
        { "times_0p35_signal", [] (const double* a, const double*, const double*, double* out, uint64_t n)
          { times_0p35_signal (a, out, n); } },
        { "times_0p5_signal", [] (const double* a, const double*, const double*, double* out, uint64_t n)
          { times_0p5_signal (a, out, n); } },
        { "times_0p6_signal", [] (const double* a, const double*, const double*, double* out, uint64_t n)
          { times_0p6_signal (a, out, n); } },
        { "times_0p75_signal", [] (const double* a, const double*, const double*, double* out, uint64_t n)
          { times_0p75_signal (a, out, n); } },
        { "times_0p9_signal", [] (const double* a, const double*, const double*, double* out, uint64_t n)
          { times_0p9_signal (a, out, n); } },
        { "times_1p03_signal", [] (const double* a, const double*, const double*, double* out, uint64_t n)
          { times_1p03_signal (a, out, n); } },
        { "times_1p08_signal", [] (const double* a, const double*, const double*, double* out, uint64_t n)
          { times_1p08_signal (a, out, n); } },
        { "times_3p5_signal", [] (const double* a, const double*, const double*, double* out, uint64_t n)
          { times_3p5_signal (a, out, n); } },
        { "times_4_signal",
          [] (const double* a, const double*, const double*, double* out, uint64_t n) { times_4_signal (a, out, n); } },
        { "negate_signal",
          [] (const double* a, const double*, const double*, double* out, uint64_t n) { negate_signal (a, out, n); } },
        { "plus_0p7_signal", [] (const double* a, const double*, const double*, double* out, uint64_t n)
          { plus_0p7_signal (a, out, n); } },
        { "plus_1_signal",
          [] (const double* a, const double*, const double*, double* out, uint64_t n) { plus_1_signal (a, out, n); } },
        { "one_minus_signal", [] (const double* a, const double*, const double*, double* out, uint64_t n)
          { one_minus_signal (a, out, n); } },
        { "abs_signal",
          [] (const double* a, const double*, const double*, double* out, uint64_t n) { abs_signal (a, out, n); } },
        { "atan_signal",
          [] (const double* a, const double*, const double*, double* out, uint64_t n) { atan_signal (a, out, n); } },
        { "reciprocal_signal", [] (const double* a, const double*, const double*, double* out, uint64_t n)
          { reciprocal_signal (a, out, n); } },
        { "clear_nonfinite_signal", [] (const double* a, const double*, const double*, double* out, uint64_t n)
          { clear_nonfinite_signal (a, out, n); } },
        { "clip_0_1_signal", [] (const double* a, const double*, const double*, double* out, uint64_t n)
          { clip_0_1_signal (a, out, n); } },
        { "clip_0_0p99_signal", [] (const double* a, const double*, const double*, double* out, uint64_t n)
          { clip_0_0p99_signal (a, out, n); } },
        { "clip_0_1p13_signal", [] (const double* a, const double*, const double*, double* out, uint64_t n)
          { clip_0_1p13_signal (a, out, n); } },
        { "clip_0_2_signal", [] (const double* a, const double*, const double*, double* out, uint64_t n)
          { clip_0_2_signal (a, out, n); } },
        { "clip_0p001_20000_signal", [] (const double* a, const double*, const double*, double* out, uint64_t n)
          { clip_0p001_20000_signal (a, out, n); } },
        { "clip_0p01_19_signal", [] (const double* a, const double*, const double*, double* out, uint64_t n)
          { clip_0p01_19_signal (a, out, n); } },
        { "clip_0p1_1_signal", [] (const double* a, const double*, const double*, double* out, uint64_t n)
          { clip_0p1_1_signal (a, out, n); } },
        { "clip_0p2_3500_signal", [] (const double* a, const double*, const double*, double* out, uint64_t n)
          { clip_0p2_3500_signal (a, out, n); } },
        { "clip_1_20000_signal", [] (const double* a, const double*, const double*, double* out, uint64_t n)
          { clip_1_20000_signal (a, out, n); } },
        { "clip_20_13000_signal", [] (const double* a, const double*, const double*, double* out, uint64_t n)
          { clip_20_13000_signal (a, out, n); } },
        { "clip_20_20000_signal", [] (const double* a, const double*, const double*, double* out, uint64_t n)
          { clip_20_20000_signal (a, out, n); } },
        { "copy_signal",
          [] (const double* a, const double*, const double*, double* out, uint64_t n) { copy_signal (a, out, n); } },
        { "add_signals", [] (const double* a, const double* b, const double*, double* out, uint64_t n)
          { add_signals (a, b, out, n); } },
        { "subtract_signals", [] (const double* a, const double* b, const double*, double* out, uint64_t n)
          { subtract_signals (a, b, out, n); } },
        { "multiply_signals", [] (const double* a, const double* b, const double*, double* out, uint64_t n)
          { multiply_signals (a, b, out, n); } },
        { "max_signals", [] (const double* a, const double* b, const double*, double* out, uint64_t n)
          { max_signals (a, b, out, n); } },
        { "triangle_signal", [] (const double* a, const double* b, const double*, double* out, uint64_t n)
          { triangle_signal (a, b, out, n); } },
        { "add3_signals", [] (const double* a, const double* b, const double* c, double* out, uint64_t n)
          { add3_signals (a, b, c, out, n); } },
        { "mix_signals", [] (const double* a, const double* b, const double* c, double* out, uint64_t n)
          { mix_signals (a, b, c, out, n); } },
        { "scale01_to_range_signal", [] (const double* a, const double* b, const double* c, double* out, uint64_t n)
          { scale01_to_range_signal (a, b, c, out, n); } },
        { "gain_signal", [] (const double* a, const double*, const double*, double* out, uint64_t n)
          { gain_signal (a, -0.37, out, n); } },
        { "map01_signal", [] (const double* a, const double*, const double*, double* out, uint64_t n)
          { map01_signal (20.0, 20000.0, a, out, n); } },
        { "mix_toward_signal", [] (const double* a, const double* b, const double*, double* out, uint64_t n)
          { mix_toward_signal (0.25, a, b, out, n); } },
        { "samplerate_over_signal", [] (const double* a, const double*, const double*, double* out, uint64_t n)
          { samplerate_over_signal (a, 44100.0, out, n); } },
        { "ms_to_samples_signal", [] (const double* a, const double*, const double*, double* out, uint64_t n)
          { ms_to_samples_signal (a, 96000.0, out, n); } },
        { "ms_to_samples_fill", [] (const double* a, const double*, const double*, double* out, uint64_t n)
          { ms_to_samples_fill (a[0], 48000.0, out, n); } },
    };
    const std::vector<double> a = blockMathInputs (3.0, 21), b = blockMathInputs (1.5, 22),
                              c = mixedSignal (1031, 1.2, 23);
    const auto runOn = [&] (BlockMath::Path path, const Case& test, size_t length, bool inPlace)
    {
        const BlockMath::ScopedPath scopedPath (path);
        std::vector<double> out (a.begin(), a.end());
        for (size_t start = 0; start < a.size(); start += length)
        {
            const size_t count = std::min (length, a.size() - start);
            test.operation (inPlace ? out.data() + start : a.data() + start, b.data() + start, c.data() + start,
                            out.data() + start, count);
        }
        return out;
    };
    for (const Case& test : cases)
        for (size_t length : { size_t (1), size_t (3), size_t (5), size_t (64), size_t (1031) })
            for (bool inPlace : { false, true })
            {
                const std::vector<double> plain = runOn (BlockMath::Path::plain, test, length, inPlace);
                const std::vector<double> fastest = runOn (BlockMath::Path::avx2, test, length, inPlace);
                for (size_t i = 0; i < a.size(); ++i)
                    ASSERT_EQ (valueBits (fastest[i]), valueBits (plain[i]))
                        << test.name << ", sample " << i << " (" << a[i] << ", " << b[i] << ", " << c[i] << "), "
                        << length << " at a time" << (inPlace ? ", in place" : "");
            }
    if (BlockMath::fastestPath() != BlockMath::Path::avx2)
        GTEST_SKIP() << "no AVX2 on this processor: both runs took the plain path";
}
