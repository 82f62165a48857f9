// The faster forms of the signal kernels against their plain per-sample evaluation, bit for bit,
// over tables of inputs that include the edge values (signed zeros, infinities, NaN, huge and
// subnormal values, values far apart in magnitude).

#include "patch/PatchObjects.h"
#include "patch/signal/CurveUpdate.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

using namespace Runtime;

namespace
{
const double inf = std::numeric_limits<double>::infinity();
const double notANumber = std::numeric_limits<double>::quiet_NaN();

uint64_t bitsOf (double x)
{
    uint64_t bits;
    std::memcpy (&bits, &x, sizeof bits);
    return bits;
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
    ASSERT_EQ (bitsOf (fastLast), bitsOf (plainLast)) << "a " << a << ", v " << v;
    for (size_t j = 0; j < terms.size(); ++j)
        ASSERT_EQ (bitsOf (fast[j]), bitsOf (plain[j])) << "sample " << j << ", a " << a << ", v " << v;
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
            ASSERT_EQ (bitsOf (out[i]), bitsOf (oneByOne.tick (frequency[i], requests[i]))) << "sample " << i;
        EXPECT_EQ (bitsOf (block.phase), bitsOf (oneByOne.phase));
        EXPECT_EQ (resets, std::vector<double> (n, -1.0));
    }
}
