#pragma once

// log, pow and cos of our own, for every value that reaches the sound. The C library's forms
// differ between platforms in the last bits now and then (glibc's and MinGW-w64's pow, exp and
// cos differ at one argument in a few hundred to a few thousand), and a one-ulp difference in a
// gain or a filter coefficient already changes the samples. These use only +, -, *, / and comparisons,
// evaluated in the order written (no fused multiply-adds, no fast-math in this build), so every
// platform gives the same bits. Each is within a few ulps of the exact value; the special values
// are as the C library's (NaN in, NaN out).

#include "patch/signal/VectorMath.h"

#include <cstdint>
#include <cstring>
#include <limits>

namespace Runtime
{
namespace PortableMath
{

// The natural logarithm: NaN and negative x give NaN, +-0 gives -inf, +inf gives +inf.
inline double log (double x)
{
    if (!(x > 0.0))
        return x == 0.0 ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::quiet_NaN();
    if (x == std::numeric_limits<double>::infinity())
        return x;

    // x = 2^k m with m in [sqrt(1/2), sqrt(2)]; a subnormal x is first scaled into the normals.
    int k = 0;
    if (x < 2.2250738585072014e-308)
    {
        x *= 18014398509481984.0; // 2^54
        k = -54;
    }
    uint64_t bits;
    std::memcpy (&bits, &x, sizeof bits);
    k += int ((bits >> 52) & 0x7ff) - 1023;
    bits = (bits & 0x000fffffffffffffu) | 0x3ff0000000000000u;
    double m;
    std::memcpy (&m, &bits, sizeof m);
    if (m > 1.4142135623730951)
    {
        m *= 0.5;
        ++k;
    }

    // log m = 2 atanh s with s = (m - 1) / (m + 1), |s| <= 0.1716: 2s (1 + z/3 + z^2/5 + ...)
    // with z = s^2 <= 0.0295; the terms to z^11 leave out less than 2^-60 of the sum.
    const double f = m - 1.0; // exact
    const double s = f / (2.0 + f);
    const double z = s * s;
    double p = 1.0 / 23.0;
    p = p * z + 1.0 / 21.0;
    p = p * z + 1.0 / 19.0;
    p = p * z + 1.0 / 17.0;
    p = p * z + 1.0 / 15.0;
    p = p * z + 1.0 / 13.0;
    p = p * z + 1.0 / 11.0;
    p = p * z + 1.0 / 9.0;
    p = p * z + 1.0 / 7.0;
    p = p * z + 1.0 / 5.0;
    p = p * z + 1.0 / 3.0;
    const double twoS = s + s;
    const double logM = twoS + twoS * (z * p);

    // k ln 2 in two parts: the upper one holds 42 bits, so its product with k is exact.
    constexpr double ln2High = 0x1.62e42fefa3800p-1;
    constexpr double ln2Low = 0x1.ef35793c76730p-45;
    const double kd = double (k);
    return kd * ln2High + (kd * ln2Low + logM);
}

// x^y for x >= 0 (the only bases the patch raises), as e^(y log x): y = 0 and x = 1 give 1
// whatever the other is; otherwise 0^y is 0 for y > 0 and +inf for y < 0, inf^y the reverse, and
// a NaN gives NaN. A negative x gives NaN.
inline double pow (double x, double y)
{
    if (y == 0.0 || x == 1.0)
        return 1.0;
    return VectorMath::exp (y * log (x));
}

// 10^(dB / 20): the amplitude of a level in decibels. The product dB ln 10 / 20 is taken with
// its rounding error (Dekker's exact product of two doubles split in halves) and the constant's
// own, which would otherwise cost up to 13 ulps at +-100 dB; beyond +-10^4 dB the result is 0
// or +inf anyway, and the split could overflow.
inline double dbToAmplitude (double dB)
{
    constexpr double ln10Over20 = 0.1151292546497022842008995727342182; // ln 10 / 20, rounded
    constexpr double ln10Over20Tail = 0x1.abeeabde89357p-58;            // ln 10 / 20 - ln10Over20
    constexpr double splitter = 134217729.0;                            // 2^27 + 1
    constexpr double ln10Over20High = splitter * ln10Over20 - (splitter * ln10Over20 - ln10Over20);
    constexpr double ln10Over20Low = ln10Over20 - ln10Over20High;
    const double product = dB * ln10Over20;
    const double e = VectorMath::exp (product);
    if (!(dB > -1.0e4 && dB < 1.0e4))
        return e;
    const double c = splitter * dB;
    const double dBHigh = c - (c - dB);
    const double dBLow = dB - dBHigh;
    const double error = (((dBHigh * ln10Over20High - product) + dBHigh * ln10Over20Low + dBLow * ln10Over20High) +
                          dBLow * ln10Over20Low) +
                         dB * ln10Over20Tail;
    return e + e * error;
}

// cos x, x in radians. NaN and +-inf give NaN. The argument is reduced by multiples of pi/2 in
// three parts, exact for |x| below about 1.6e6 (every use here is a phase or an angular
// frequency far below that); above it the result stays the same on every platform, only less
// accurate.
inline double cos (double x)
{
    constexpr double twoOverPi = 0x1.45f306dc9c883p-1;
    constexpr double roundingShift = 6755399441055744.0; // 1.5 * 2^52: adds to round to an integer
    constexpr double piOver2High = 0x1.921fb54400000p+0; // pi/2's first 33 bits
    constexpr double piOver2Middle = 0x1.0b4611a600000p-34;
    constexpr double piOver2Low = 0x1.3198a2e037073p-69;

    // x = q pi/2 + r, |r| <= pi/4 (a little over at the rounding's edges); q's low two bits
    // choose the quadrant.
    const double shifted = x * twoOverPi + roundingShift;
    const double q = shifted - roundingShift;
    const double r = ((x - q * piOver2High) - q * piOver2Middle) - q * piOver2Low;
    uint64_t bits;
    std::memcpy (&bits, &shifted, sizeof bits);
    const unsigned quadrant = unsigned (bits & 3u);

    // Taylor series to r^20 and r^21: for |r| <= 0.786 what is left out is below 2^-60.
    const double z = r * r;
    double c = 1.0 / 2432902008176640000.0; // 1/20!
    c = c * z - 1.0 / 6402373705728000.0;   // 1/18!
    c = c * z + 1.0 / 20922789888000.0;     // 1/16!
    c = c * z - 1.0 / 87178291200.0;        // 1/14!
    c = c * z + 1.0 / 479001600.0;          // 1/12!
    c = c * z - 1.0 / 3628800.0;            // 1/10!
    c = c * z + 1.0 / 40320.0;              // 1/8!
    c = c * z - 1.0 / 720.0;
    c = c * z + 1.0 / 24.0;
    c = c * z - 0.5;
    const double cosR = 1.0 + z * c;
    double s = 1.0 / 51090942171709440000.0; // 1/21!
    s = s * z - 1.0 / 121645100408832000.0;  // 1/19!
    s = s * z + 1.0 / 355687428096000.0;     // 1/17!
    s = s * z - 1.0 / 1307674368000.0;       // 1/15!
    s = s * z + 1.0 / 6227020800.0;          // 1/13!
    s = s * z - 1.0 / 39916800.0;            // 1/11!
    s = s * z + 1.0 / 362880.0;              // 1/9!
    s = s * z - 1.0 / 5040.0;
    s = s * z + 1.0 / 120.0;
    s = s * z - 1.0 / 6.0;
    const double sinR = r + r * (z * s);

    switch (quadrant)
    {
        case 0:
            return cosR;
        case 1:
            return -sinR;
        case 2:
            return -cosR;
        default:
            return sinR;
    }
}

} // namespace PortableMath
} // namespace Runtime
