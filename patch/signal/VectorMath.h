#pragma once

// exp and atan as plain arithmetic that the compiler can vectorise: every step is one IEEE
// operation in a fixed order (no fused multiply-add in this build), so a loop that runs them
// two or four at a time gives the same bits as one at a time, on any x86-64 machine. Both stay
// within an ulp of the exact value (tests/patch/VectorMathTests.cpp measures them), as the C
// library does, but cost a fraction of a library call and let a whole block go at once.

#include <cmath>
#include <cstdint>
#include <cstring>

namespace Runtime
{
namespace VectorMath
{

// e^x. NaN gives NaN, +inf and anything above ~709.78 give +inf, -inf and anything below
// ~-745.13 give 0; results below the smallest normal are subnormal, rounded once.
inline double exp (double x)
{
    constexpr double log2e = 1.4426950408889634;
    constexpr double ln2High = 6.93147180369123816490e-01; // ln 2 in its upper 32 bits
    constexpr double ln2Low = 1.90821492927058770002e-10;  // ln 2 - ln2High
    constexpr double roundingShift = 6755399441055744.0;   // 1.5 * 2^52: adds to round to an integer

    // The clamps pass a NaN on; past them the result is 0 or +inf anyway.
    const double low = x < -746.0 ? -746.0 : x;
    const double a = low > 710.0 ? 710.0 : low;

    // a = k ln 2 + r with k = round(a / ln 2), |r| <= ln 2 / 2.
    const double shifted = a * log2e + roundingShift;
    const double kd = shifted - roundingShift;
    const double r = (a - kd * ln2High) - kd * ln2Low;

    // e^r by its Taylor series to r^13 (the remainder is below 2^-60 for |r| <= ln 2 / 2).
    double p = 1.0 / 6227020800.0;
    p = p * r + 1.0 / 479001600.0;
    p = p * r + 1.0 / 39916800.0;
    p = p * r + 1.0 / 3628800.0;
    p = p * r + 1.0 / 362880.0;
    p = p * r + 1.0 / 40320.0;
    p = p * r + 1.0 / 5040.0;
    p = p * r + 1.0 / 720.0;
    p = p * r + 1.0 / 120.0;
    p = p * r + 1.0 / 24.0;
    p = p * r + 1.0 / 6.0;
    p = p * r + 0.5;
    // 1 + r + r^2 p, summed so that the large terms go last.
    const double e = 1.0 + (r + (r * r) * p);

    // 2^k in two halves, each a normal number for k in [-1078, 1025]: the first product is exact,
    // the second rounds once (to a subnormal or to infinity when the result is one).
    int64_t bits;
    std::memcpy (&bits, &shifted, sizeof bits);
    const int64_t k = int64_t (uint64_t (bits) << 32) >> 32; // the integer held in the low bits
    const int64_t half = k >> 1;
    const uint64_t scale1Bits = uint64_t (half + 1023) << 52;
    const uint64_t scale2Bits = uint64_t (k - half + 1023) << 52;
    double scale1, scale2;
    std::memcpy (&scale1, &scale1Bits, sizeof scale1);
    std::memcpy (&scale2, &scale2Bits, sizeof scale2);
    return (e * scale1) * scale2;
}

// atan(x), in radians. NaN gives NaN, +-inf give +-pi/2, the sign of zero is kept.
inline double atan (double x)
{
    constexpr double tan3PiOver8 = 2.41421356237309504880;
    constexpr double piOver2 = 1.57079632679489661923;
    constexpr double piOver4 = 0.78539816339744830962;
    constexpr double piOver2Low = 6.123233995736765886130e-17; // pi/2 - piOver2

    uint64_t signBit;
    std::memcpy (&signBit, &x, sizeof signBit);
    signBit &= uint64_t (1) << 63;
    const double a = std::fabs (x);

    // Reduced to |t| <= tan(pi/8): atan a = base + atan t with t = -1/a above tan(3pi/8) and
    // t = (a - 1)/(a + 1) above 0.66. A NaN takes the last branch and stays NaN. Every choice
    // is a select between values computed anyway, so that the loops around it vectorise.
    const bool above = a > tan3PiOver8;
    const bool middle = a > 0.66;
    const double aMinusOne = a - 1.0;
    const double aPlusOne = a + 1.0;
    const double numerator = above ? -1.0 : (middle ? aMinusOne : a);
    const double denominator = above ? a : (middle ? aPlusOne : 1.0);
    const double t = numerator / denominator;
    const double base = above ? piOver2 : (middle ? piOver4 : 0.0);
    const double baseLow = above ? piOver2Low : (middle ? 0.5 * piOver2Low : 0.0);

    // atan t = t + t z P(z)/Q(z) with z = t^2, a rational fit on the reduced range.
    const double z = t * t;
    double p = -8.750608600031904122785e-01;
    p = p * z + -1.615753718733365076637e+01;
    p = p * z + -7.500855792314704667340e+01;
    p = p * z + -1.228866684490136173410e+02;
    p = p * z + -6.485021904942025371773e+01;
    double q = z + 2.485846490142306297962e+01;
    q = q * z + 1.650270098316988542046e+02;
    q = q * z + 4.328810604912902668951e+02;
    q = q * z + 4.853903996359136964868e+02;
    q = q * z + 1.945506571482613964425e+02;
    const double correction = t * (z * p / q) + t;
    const double magnitude = base + (correction + baseLow);

    uint64_t bits;
    std::memcpy (&bits, &magnitude, sizeof bits);
    bits |= signBit;
    double result;
    std::memcpy (&result, &bits, sizeof result);
    return result;
}

} // namespace VectorMath
} // namespace Runtime
