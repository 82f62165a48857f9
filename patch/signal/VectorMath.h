#pragma once

// exp and atan as plain arithmetic that the compiler can vectorise: every step is one IEEE
// operation in a fixed order (no fused multiply-add in this build), so a loop that runs them
// two or four at a time gives the same bits as one at a time, on any x86-64 machine. Both stay
// within an ulp of the exact value (tests/patch/signal/VectorMathTests.cpp measures them), as the C
// library does, but cost a fraction of a library call and let a whole block go at once.

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

namespace Runtime
{
namespace VectorMath
{

// 2^(j/64) for j = 0 .. 63, each as the double nearest to it and the double nearest to what
// that leaves (computed to 60 digits), so that a table value carries about 106 bits.
struct ExpTableEntry
{
    double high;
    double low;
};

alignas (16) inline constexpr ExpTableEntry expTable[64] = {
    { 0x1.0000000000000p+0, 0x0.0p+0 },               // 2^(0/64)
    { 0x1.02c9a3e778061p+0, -0x1.19083535b085dp-56 }, // 2^(1/64)
    { 0x1.059b0d3158574p+0, 0x1.d73e2a475b465p-55 },  // 2^(2/64)
    { 0x1.0874518759bc8p+0, 0x1.186be4bb284ffp-57 },  // 2^(3/64)
    { 0x1.0b5586cf9890fp+0, 0x1.8a62e4adc610bp-54 },  // 2^(4/64)
    { 0x1.0e3ec32d3d1a2p+0, 0x1.03a1727c57b53p-59 },  // 2^(5/64)
    { 0x1.11301d0125b51p+0, -0x1.6c51039449b3ap-54 }, // 2^(6/64)
    { 0x1.1429aaea92de0p+0, -0x1.32fbf9af1369ep-54 }, // 2^(7/64)
    { 0x1.172b83c7d517bp+0, -0x1.19041b9d78a76p-55 }, // 2^(8/64)
    { 0x1.1a35beb6fcb75p+0, 0x1.e5b4c7b4968e4p-55 },  // 2^(9/64)
    { 0x1.1d4873168b9aap+0, 0x1.e016e00a2643cp-54 },  // 2^(10/64)
    { 0x1.2063b88628cd6p+0, 0x1.dc775814a8495p-55 },  // 2^(11/64)
    { 0x1.2387a6e756238p+0, 0x1.9b07eb6c70573p-54 },  // 2^(12/64)
    { 0x1.26b4565e27cddp+0, 0x1.2bd339940e9d9p-55 },  // 2^(13/64)
    { 0x1.29e9df51fdee1p+0, 0x1.612e8afad1255p-55 },  // 2^(14/64)
    { 0x1.2d285a6e4030bp+0, 0x1.0024754db41d5p-54 },  // 2^(15/64)
    { 0x1.306fe0a31b715p+0, 0x1.6f46ad23182e4p-55 },  // 2^(16/64)
    { 0x1.33c08b26416ffp+0, 0x1.32721843659a6p-54 },  // 2^(17/64)
    { 0x1.371a7373aa9cbp+0, -0x1.63aeabf42eae2p-54 }, // 2^(18/64)
    { 0x1.3a7db34e59ff7p+0, -0x1.5e436d661f5e3p-56 }, // 2^(19/64)
    { 0x1.3dea64c123422p+0, 0x1.ada0911f09ebcp-55 },  // 2^(20/64)
    { 0x1.4160a21f72e2ap+0, -0x1.ef3691c309278p-58 }, // 2^(21/64)
    { 0x1.44e086061892dp+0, 0x1.89b7a04ef80d0p-59 },  // 2^(22/64)
    { 0x1.486a2b5c13cd0p+0, 0x1.3c1a3b69062f0p-56 },  // 2^(23/64)
    { 0x1.4bfdad5362a27p+0, 0x1.d4397afec42e2p-56 },  // 2^(24/64)
    { 0x1.4f9b2769d2ca7p+0, -0x1.4b309d25957e3p-54 }, // 2^(25/64)
    { 0x1.5342b569d4f82p+0, -0x1.07abe1db13cadp-55 }, // 2^(26/64)
    { 0x1.56f4736b527dap+0, 0x1.9bb2c011d93adp-54 },  // 2^(27/64)
    { 0x1.5ab07dd485429p+0, 0x1.6324c054647adp-54 },  // 2^(28/64)
    { 0x1.5e76f15ad2148p+0, 0x1.ba6f93080e65ep-54 },  // 2^(29/64)
    { 0x1.6247eb03a5585p+0, -0x1.383c17e40b497p-54 }, // 2^(30/64)
    { 0x1.6623882552225p+0, -0x1.bb60987591c34p-54 }, // 2^(31/64)
    { 0x1.6a09e667f3bcdp+0, -0x1.bdd3413b26456p-54 }, // 2^(32/64)
    { 0x1.6dfb23c651a2fp+0, -0x1.bbe3a683c88abp-57 }, // 2^(33/64)
    { 0x1.71f75e8ec5f74p+0, -0x1.16e4786887a99p-55 }, // 2^(34/64)
    { 0x1.75feb564267c9p+0, -0x1.0245957316dd3p-54 }, // 2^(35/64)
    { 0x1.7a11473eb0187p+0, -0x1.41577ee04992fp-55 }, // 2^(36/64)
    { 0x1.7e2f336cf4e62p+0, 0x1.05d02ba15797ep-56 },  // 2^(37/64)
    { 0x1.82589994cce13p+0, -0x1.d4c1dd41532d8p-54 }, // 2^(38/64)
    { 0x1.868d99b4492edp+0, -0x1.fc6f89bd4f6bap-54 }, // 2^(39/64)
    { 0x1.8ace5422aa0dbp+0, 0x1.6e9f156864b27p-54 },  // 2^(40/64)
    { 0x1.8f1ae99157736p+0, 0x1.5cc13a2e3976cp-55 },  // 2^(41/64)
    { 0x1.93737b0cdc5e5p+0, -0x1.75fc781b57ebcp-57 }, // 2^(42/64)
    { 0x1.97d829fde4e50p+0, -0x1.d185b7c1b85d1p-54 }, // 2^(43/64)
    { 0x1.9c49182a3f090p+0, 0x1.c7c46b071f2bep-56 },  // 2^(44/64)
    { 0x1.a0c667b5de565p+0, -0x1.359495d1cd533p-54 }, // 2^(45/64)
    { 0x1.a5503b23e255dp+0, -0x1.d2f6edb8d41e1p-54 }, // 2^(46/64)
    { 0x1.a9e6b5579fdbfp+0, 0x1.0fac90ef7fd31p-54 },  // 2^(47/64)
    { 0x1.ae89f995ad3adp+0, 0x1.7a1cd345dcc81p-54 },  // 2^(48/64)
    { 0x1.b33a2b84f15fbp+0, -0x1.2805e3084d708p-57 }, // 2^(49/64)
    { 0x1.b7f76f2fb5e47p+0, -0x1.5584f7e54ac3bp-56 }, // 2^(50/64)
    { 0x1.bcc1e904bc1d2p+0, 0x1.23dd07a2d9e84p-55 },  // 2^(51/64)
    { 0x1.c199bdd85529cp+0, 0x1.11065895048ddp-55 },  // 2^(52/64)
    { 0x1.c67f12e57d14bp+0, 0x1.2884dff483cadp-54 },  // 2^(53/64)
    { 0x1.cb720dcef9069p+0, 0x1.503cbd1e949dbp-56 },  // 2^(54/64)
    { 0x1.d072d4a07897cp+0, -0x1.cbc3743797a9cp-54 }, // 2^(55/64)
    { 0x1.d5818dcfba487p+0, 0x1.2ed02d75b3707p-55 },  // 2^(56/64)
    { 0x1.da9e603db3285p+0, 0x1.c2300696db532p-54 },  // 2^(57/64)
    { 0x1.dfc97337b9b5fp+0, -0x1.1a5cd4f184b5cp-54 }, // 2^(58/64)
    { 0x1.e502ee78b3ff6p+0, 0x1.39e8980a9cc8fp-55 },  // 2^(59/64)
    { 0x1.ea4afa2a490dap+0, -0x1.e9c23179c2893p-54 }, // 2^(60/64)
    { 0x1.efa1bee615a27p+0, 0x1.dc7f486a4b6b0p-54 },  // 2^(61/64)
    { 0x1.f50765b6e4540p+0, 0x1.9d3e12dd8a18bp-54 },  // 2^(62/64)
    { 0x1.fa7c1819e90d8p+0, 0x1.74853f3a5931ep-55 },  // 2^(63/64)
};

// e^x. NaN gives NaN, +inf and anything above ~709.78 give +inf, -inf and anything below
// ~-745.13 give 0; results below the smallest normal are subnormal, rounded once.
inline double exp (double x)
{
    constexpr double sixtyFourOverLn2 = 92.33248261689366;
    constexpr double ln2Over64High = 0x1.62e42fee00000p-7; // ln 2 / 64 in its upper 33 bits
    constexpr double ln2Over64Low = 0x1.a39ef35793c76p-39; // ln 2 / 64 - ln2Over64High
    constexpr double roundingShift = 6755399441055744.0;   // 1.5 * 2^52: adds to round to an integer

    // x = (64 m + j) ln 2 / 64 + r with 64 m + j = round(64 x / ln 2), |r| <= ln 2 / 128; the
    // product of the integer with the upper part is exact. Outside [-746, 710] the steps give
    // nothing of use, and the result is chosen at the end (no branch on x before the table
    // is read, so that the loops around this still vectorise); a NaN stays NaN throughout.
    const double shifted = x * sixtyFourOverLn2 + roundingShift;
    const double kd = shifted - roundingShift;
    const double r = (x - kd * ln2Over64High) - kd * ln2Over64Low;

    // e^r - 1 by its Taylor series to r^6 (the remainder is below 2^-64 for |r| <= ln 2 / 128).
    double p = 1.0 / 720.0;
    p = p * r + 1.0 / 120.0;
    p = p * r + 1.0 / 24.0;
    p = p * r + 1.0 / 6.0;
    p = p * r + 0.5;
    const double expm1 = r + (r * r) * p;

    // 2^(j/64) e^r = high + (low + high (e^r - 1)): the one large addition goes last. The index is
    // masked, so whatever bits a NaN leaves select an entry of the table.
    uint64_t bits;
    std::memcpy (&bits, &shifted, sizeof bits);
    // The integer k held in the low 32 bits (as two's complement), plus 2^31: from 0 to 2^32 - 1,
    // so that the shifts below are logical ones (AVX2 has no arithmetic shift of 64-bit lanes).
    const uint64_t biased = (bits & 0xffffffffu) ^ 0x80000000u;
    const ExpTableEntry entry = expTable[bits & 63];
    const double e = entry.high + (entry.low + entry.high * expm1);

    // 2^m in two halves, each a normal number for m in [-1078, 1025]: the first product is exact,
    // the second rounds once (to a subnormal or to infinity when the result is one). With
    // m = floor(k / 64) and half = floor(m / 2), biased >> 6 is m + 2^25 and biased >> 7 is
    // half + 2^24; shifted left by 52, the multiples of 2^12 in them vanish, leaving the
    // exponent fields of 2^half and 2^(m - half).
    const uint64_t mBiased = biased >> 6;
    const uint64_t halfBiased = biased >> 7;
    const uint64_t scale1Bits = (halfBiased + 1023) << 52;
    const uint64_t scale2Bits = (mBiased - halfBiased + 1023) << 52;
    double scale1, scale2;
    std::memcpy (&scale1, &scale1Bits, sizeof scale1);
    std::memcpy (&scale2, &scale2Bits, sizeof scale2);
    const double result = (e * scale1) * scale2;
    const double belowInfinity = x > 710.0 ? std::numeric_limits<double>::infinity() : result;
    return x < -746.0 ? 0.0 : belowInfinity;
}

// e^x for x from -700 to 700 without a table, for the loops that take exps of a bounded range
// (the one-pole coefficients, the note frequencies): x = k ln 2 + r with k = round(x / ln 2) and
// |r| <= ln 2 / 2,
// e^r by its Taylor series to r^12 (the remainder is below 2e-16 there), then scaled by 2^k
// through the exponent field. Within a few ulps of e^x, not always its nearest double. A NaN
// gives NaN; outside the range the result is meaningless (callers clamp x first).
inline double expByPolynomial (double x)
{
    constexpr double oneOverLn2 = 1.4426950408889634;
    constexpr double ln2High = 0x1.62e42fee00000p-1; // ln 2 in its upper 33 bits: k ln2High is exact
    constexpr double ln2Low = 0x1.a39ef35793c76p-33; // ln 2 - ln2High
    constexpr double roundingShift = 6755399441055744.0;

    const double shifted = x * oneOverLn2 + roundingShift;
    const double kd = shifted - roundingShift;
    const double r = (x - kd * ln2High) - kd * ln2Low;

    // The series' factor after r^2 by Estrin's scheme: pairs, then pairs of pairs by r^2, r^4
    // and r^8, so that its chain of operations is short (in a vectorised loop the processor then
    // overlaps many groups; a chain of twelve steps of Horner's scheme leaves it waiting).
    const double r2 = r * r;
    const double r4 = r2 * r2;
    const double r8 = r4 * r4;
    const double q0 = 0.5 + (1.0 / 6.0) * r;
    const double q1 = 1.0 / 24.0 + (1.0 / 120.0) * r;
    const double q2 = 1.0 / 720.0 + (1.0 / 5040.0) * r;
    const double q3 = 1.0 / 40320.0 + (1.0 / 362880.0) * r;
    const double q4 = 1.0 / 3628800.0 + (1.0 / 39916800.0) * r;
    const double s0 = q0 + q1 * r2;
    const double s1 = q2 + q3 * r2;
    const double s2 = q4 + (1.0 / 479001600.0) * r2;
    const double p = (s0 + s1 * r4) + s2 * r8;
    const double e = 1.0 + (r + r2 * p);

    // The low bits of the shifted value hold k as two's complement: shifted to the exponent
    // field, the bits above it fall off the top, and the bias added gives 2^k (|k| <= 1010 keeps
    // it normal).
    uint64_t bits;
    std::memcpy (&bits, &shifted, sizeof bits);
    const uint64_t scaleBits = (bits << 52) + (uint64_t (1023) << 52);
    double scale;
    std::memcpy (&scale, &scaleBits, sizeof scale);
    return e * scale;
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
