// exp and atan of the signal kernels: within one ulp of the exact value (the 80-bit long double
// functions of the C library, rounded to double), the edge values (signed zeros, infinities,
// NaN, huge, subnormal, the overflow and underflow thresholds) as the C library gives them, and
// the vectorised block loops giving the same bits as one call per sample.

#include "patch/signal/BlockExp.h"
#include "patch/signal/SignalArithmetic.h"
#include "patch/signal/VectorMath.h"
#include "support/Bits.h"
#include "support/Numbers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

using namespace Runtime;

namespace
{
const double smallestSubnormal = std::numeric_limits<double>::denorm_min();
const double largest = std::numeric_limits<double>::max();

// |got - exact| in units of the last place of the exact value's double neighbourhood (the
// spacing of doubles at the rounded exact value; the subnormal spacing below the normals).
double ulpError (double got, long double exact)
{
    const double rounded = double (exact);
    if (std::isinf (rounded))
        return got == rounded ? 0.0 : infinity;
    const double magnitude = std::fabs (rounded);
    const double spacing = magnitude < std::numeric_limits<double>::min()
                               ? smallestSubnormal
                               : std::nextafter (magnitude, infinity) - magnitude;
    return double (std::fabs ((long double) got - exact) / spacing);
}

struct Function
{
    const char* name;
    double (*fast) (double);
    long double (*exact) (long double);
    double (*library) (double);
    void (*block) (const double*, double*, uint64_t); // the signal kernel, or null
};

double fastExp (double x)
{
    return VectorMath::exp (x);
}
double fastAtan (double x)
{
    return VectorMath::atan (x);
}
long double exactExp (long double x)
{
    return std::exp (x);
}
long double exactAtan (long double x)
{
    return std::atan (x);
}
double libraryExp (double x)
{
    return std::exp (x);
}
double libraryAtan (double x)
{
    return std::atan (x);
}

// The block form of the kernels on the fastest path (with AVX2, four at a time from gathers).
void expBlock (const double* x, double* out, uint64_t n)
{
    BlockMath::runOnPath ([=] (auto path) { BlockMath::expBlock (path, x, out, n); });
}

const Function functions[] = {
    { "exp", fastExp, exactExp, libraryExp, expBlock },
    { "atan", fastAtan, exactAtan, libraryAtan, atan_signal },
};

// Inputs over the whole useful range of each function: uniform over exp's finite range and
// over [-3, 3], and log-uniform magnitudes from 2^-60 to 2^60 of both signs.
std::vector<double> sweep (uint64_t seed)
{
    std::mt19937_64 random (seed);
    std::uniform_real_distribution<double> wide (-745.2, 709.8), narrow (-3.0, 3.0), unit (-1.0, 1.0);
    std::uniform_int_distribution<int> exponent (-60, 60);
    std::vector<double> x;
    for (int i = 0; i < 200000; ++i)
    {
        x.push_back (wide (random));
        x.push_back (narrow (random));
        x.push_back (std::ldexp (unit (random), exponent (random)));
    }
    return x;
}

#if VELTRO_BLOCK_MATH_AVX2
// BlockMath::expByPolynomial4 over the groups of four of x[0 .. n - 1].
__attribute__ ((target ("avx2"))) void expByPolynomialFours (const double* x, double* out, size_t n)
{
    for (size_t i = 0; i + 4 <= n; i += 4)
        _mm256_storeu_pd (out + i, BlockMath::expByPolynomial4 (_mm256_loadu_pd (x + i)));
}
#endif
} // namespace

class VectorMathFunction : public ::testing::TestWithParam<Function>
{
};

TEST_P (VectorMathFunction, WithinOneUlpOfTheExactValue)
{
    const Function f = GetParam();
    double worst = 0.0, worstAt = 0.0;
    for (double x : sweep (15))
    {
        const double error = ulpError (f.fast (x), f.exact ((long double) x));
        if (error > worst)
        {
            worst = error;
            worstAt = x;
        }
    }
    EXPECT_LE (worst, 1.0) << f.name << " at " << worstAt;
}

TEST_P (VectorMathFunction, EdgeValuesAsTheCLibraryGivesThem)
{
    const Function f = GetParam();
    const double edges[] = { 0.0,
                             -0.0,
                             infinity,
                             -infinity,
                             notANumber,
                             -notANumber,
                             largest,
                             -largest,
                             1.0e300,
                             -1.0e300,
                             smallestSubnormal,
                             -smallestSubnormal,
                             std::numeric_limits<double>::min(),
                             2.41421356237309504880, // atan's reduction boundaries
                             0.66,
                             1.0,
                             -1.0,
                             709.782712893384,    // exp: the largest finite result
                             709.7827128933841,   // and the first infinite one
                             -708.39641853226408, // the smallest normal result
                             -745.1332191019411,  // the smallest subnormal one
                             -745.1332191019412,
                             -746.0,
                             710.0,
                             -1.0e-300 };
    for (double x : edges)
    {
        const double got = f.fast (x);
        const double expected = f.library (x);
        SCOPED_TRACE (testing::Message() << f.name << " of " << x);
        if (std::isnan (expected))
        {
            EXPECT_TRUE (std::isnan (got));
        }
        else if (std::isinf (expected) || expected == 0.0)
        {
            EXPECT_EQ (bitsOf (got), bitsOf (expected)); // infinities and signed zeros
        }
        else
        {
            EXPECT_LE (ulpError (got, f.exact ((long double) x)), 1.0);
        }
    }
}

TEST_P (VectorMathFunction, BlockLoopGivesTheBitsOfOneCallPerSample)
{
    const Function f = GetParam();
    std::vector<double> x = sweep (16);
    // The edges, and the ends of the range where the AVX2 exp scales by one power of two.
    x.insert (x.end(), { 0.0, -0.0, infinity, -infinity, notANumber, largest, smallestSubnormal, -745.5, 709.9, 700.0,
                         -700.0, std::nextafter (700.0, 800.0), std::nextafter (-700.0, -800.0), 699.9, -699.9, 700.0,
                         700.0, -700.0, -700.0 });
    // Every start alignment and a length that is no multiple of any vector width.
    for (size_t offset = 0; offset < 4; ++offset)
    {
        const size_t n = x.size() - offset - 3;
        std::vector<double> out (n);
        f.block (x.data() + offset, out.data(), n);
        double (*volatile one) (double) = f.fast; // called through memory: one sample at a time
        for (size_t i = 0; i < n; ++i)
            ASSERT_EQ (bitsOf (out[i]), bitsOf (one (x[offset + i]))) << f.name << " of " << x[offset + i];
    }
}

INSTANTIATE_TEST_SUITE_P (Functions, VectorMathFunction, ::testing::ValuesIn (functions),
                          [] (const ::testing::TestParamInfo<Function>& param) { return param.param.name; });

TEST (VectorMathExpByPolynomial, CloseToTheExactValueAndFourAtATimeTheSameBits)
{
    // Over its range [-700, 700]: uniform over it and over [-64, 0], log-uniform magnitudes down
    // to 2^-60 of both signs, the ends and the points where the reduction's k changes (odd
    // multiples of ln 2 / 2). Bound: the Taylor
    // remainder (below 2e-16, two ulps where e^r is just above 1/sqrt 2) and a few roundings.
    std::mt19937_64 random (17);
    std::uniform_real_distribution<double> whole (-700.0, 700.0), range (-64.0, 0.0), unit (-1.0, 1.0);
    std::uniform_int_distribution<int> exponent (-60, 5);
    std::vector<double> x = { 0.0, -0.0, -700.0, 700.0, -64.0, -12.0, -1.0e-300, -smallestSubnormal };
    for (int k = -2019; k <= 2019; k += 2)
        for (double nudge : { -1.0e-12, 0.0, 1.0e-12 })
            x.push_back (-0.6931471805599453 / 2.0 * k + nudge);
    for (int i = 0; i < 200000; ++i)
    {
        x.push_back (whole (random));
        x.push_back (range (random));
        x.push_back (std::ldexp (unit (random), exponent (random)));
    }
    double worst = 0.0, worstAt = 0.0;
    for (double v : x)
    {
        const double error = ulpError (VectorMath::expByPolynomial (v), std::exp ((long double) v));
        if (error > worst)
        {
            worst = error;
            worstAt = v;
        }
    }
    EXPECT_LE (worst, 4.0) << "at " << worstAt;
    EXPECT_TRUE (std::isnan (VectorMath::expByPolynomial (notANumber)));

#if VELTRO_BLOCK_MATH_AVX2
    if (BlockMath::fastestPath() != BlockMath::Path::avx2)
        GTEST_SKIP() << "no AVX2 on this processor";
    x.insert (x.begin(), notANumber);
    std::vector<double> out (x.size());
    expByPolynomialFours (x.data(), out.data(), x.size());
    double (*volatile one) (double) = VectorMath::expByPolynomial; // one sample at a time
    for (size_t i = 0; i < (x.size() & ~size_t (3)); ++i)
        ASSERT_EQ (bitsOf (out[i]), bitsOf (one (x[i]))) << "of " << x[i];
#endif
}
