#pragma once

// e^x over a block inside a loop given to BlockMath::runOnPath: on the plain path the loop of
// VectorMath::exp that the compiler vectorises, on the AVX2 path the same operations four at a
// time with the table entries fetched by vector loads (the same entries as one load at a time),
// which the compiler does not do on its own. Both give the bits of VectorMath::exp.

#include "patch/signal/BlockMath.h"
#include "patch/signal/VectorMath.h"

#include <cstdint>

#if VELTRO_BLOCK_MATH_AVX2
    #include <immintrin.h>
#endif

namespace Runtime
{
namespace BlockMath
{

// out[i] = VectorMath::exp (x[i]) for i < n; out may be x.
inline void expBlock (PathTag<Path::plain>, const double* x, double* out, uint64_t n)
{
    for (uint64_t i = 0; i < n; ++i)
        out[i] = VectorMath::exp (x[i]);
}

#if VELTRO_BLOCK_MATH_AVX2
// The table entries of four exp steps, selected by the low six bits of each lane of bits: the
// high values and the low values of the entries, four each. Each (high, low) pair is one 16-byte
// load (gathers are slow on some processors), the loads' offsets taken from a store of the four
// lanes, and the pairs are sorted into the two vectors by unpacking.
__attribute__ ((target ("avx2"))) inline void expTableEntries4 (__m256i bits, __m256d& high, __m256d& low)
{
    static_assert (sizeof (VectorMath::ExpTableEntry) == 16, "an entry is its two doubles");
    alignas (32) uint64_t offsets[4];
    _mm256_store_si256 (reinterpret_cast<__m256i*> (offsets),
                        _mm256_slli_epi64 (_mm256_and_si256 (bits, _mm256_set1_epi64x (63)), 4));
    const char* const table = reinterpret_cast<const char*> (VectorMath::expTable);
    const auto pair = [table] (uint64_t offset)
    { return _mm_load_pd (reinterpret_cast<const double*> (table + offset)); };
    // (high0, low0, high2, low2) and (high1, low1, high3, low3).
    const __m256d even = _mm256_insertf128_pd (_mm256_castpd128_pd256 (pair (offsets[0])), pair (offsets[2]), 1);
    const __m256d odd = _mm256_insertf128_pd (_mm256_castpd128_pd256 (pair (offsets[1])), pair (offsets[3]), 1);
    high = _mm256_unpacklo_pd (even, odd);
    low = _mm256_unpackhi_pd (even, odd);
}

// exp4 of four values from smallestInRangeExponent to largestInRangeExponent, where its result
// is a normal number: the two scalings by powers of two (exact there) are one, and neither
// range check selects anything, so the bits are those of exp4.
//
// In two halves, for loops that run each half over a whole pass before the other: the first
// gives r and the shifted value (whose bits select the table entry and the power of two), the
// second the rest. A group of four waits a long time on its own chain of operations, and a loop
// of whole exps fills the processor's window with waiting operations (most of its cost on the
// processors measured); a loop of halves waits on a part of that chain only.
__attribute__ ((target ("avx2"))) inline void expInRangeFirstHalf4 (__m256d x, __m256d& r, __m256d& shifted)
{
    const __m256d roundingShift = _mm256_set1_pd (6755399441055744.0);
    shifted = _mm256_add_pd (_mm256_mul_pd (x, _mm256_set1_pd (92.33248261689366)), roundingShift);
    const __m256d kd = _mm256_sub_pd (shifted, roundingShift);
    r = _mm256_sub_pd (_mm256_sub_pd (x, _mm256_mul_pd (kd, _mm256_set1_pd (0x1.62e42fee00000p-7))),
                       _mm256_mul_pd (kd, _mm256_set1_pd (0x1.a39ef35793c76p-39)));
}

// The table's part of exp from the reduced argument r and the shifted value: e, to be scaled by
// the power of two that the shifted value's bits give.
__attribute__ ((target ("avx2"))) inline __m256d expTablePart4 (__m256d r, __m256d shifted)
{
    __m256d p = _mm256_set1_pd (1.0 / 720.0);
    p = _mm256_add_pd (_mm256_mul_pd (p, r), _mm256_set1_pd (1.0 / 120.0));
    p = _mm256_add_pd (_mm256_mul_pd (p, r), _mm256_set1_pd (1.0 / 24.0));
    p = _mm256_add_pd (_mm256_mul_pd (p, r), _mm256_set1_pd (1.0 / 6.0));
    p = _mm256_add_pd (_mm256_mul_pd (p, r), _mm256_set1_pd (0.5));
    const __m256d expm1 = _mm256_add_pd (r, _mm256_mul_pd (_mm256_mul_pd (r, r), p));

    __m256d high, low;
    expTableEntries4 (_mm256_castpd_si256 (shifted), high, low);
    return _mm256_add_pd (high, _mm256_add_pd (low, _mm256_mul_pd (high, expm1)));
}

__attribute__ ((target ("avx2"))) inline __m256d expInRangeSecondHalf4 (__m256d r, __m256d shifted)
{
    const __m256i bits = _mm256_castpd_si256 (shifted);
    const __m256d e = expTablePart4 (r, shifted);

    // The low 32 bits of the shifted value hold k (two's complement); 2^m with m = floor(k / 64)
    // (within [-1010, 1009] here) has the exponent field m + 1023: the bits of k from the sixth
    // up, shifted to the field, plus the bias.
    const __m256i field =
        _mm256_and_si256 (_mm256_slli_epi64 (bits, 46), _mm256_set1_epi64x (int64_t (0xfff0000000000000u)));
    const __m256d scale = _mm256_castsi256_pd (_mm256_add_epi64 (field, _mm256_set1_epi64x (int64_t (1023) << 52)));
    return _mm256_mul_pd (e, scale);
}

// VectorMath::exp of four values, step for step.
__attribute__ ((target ("avx2"))) inline __m256d exp4 (__m256d x)
{
    __m256d r, shifted;
    expInRangeFirstHalf4 (x, r, shifted);
    const __m256i bits = _mm256_castpd_si256 (shifted);
    const __m256d e = expTablePart4 (r, shifted);

    const __m256i biased =
        _mm256_xor_si256 (_mm256_and_si256 (bits, _mm256_set1_epi64x (0xffffffff)), _mm256_set1_epi64x (0x80000000));
    const __m256i mBiased = _mm256_srli_epi64 (biased, 6);
    const __m256i halfBiased = _mm256_srli_epi64 (biased, 7);
    const __m256i bias = _mm256_set1_epi64x (1023);
    const __m256d scale1 = _mm256_castsi256_pd (_mm256_slli_epi64 (_mm256_add_epi64 (halfBiased, bias), 52));
    const __m256d scale2 =
        _mm256_castsi256_pd (_mm256_slli_epi64 (_mm256_add_epi64 (_mm256_sub_epi64 (mBiased, halfBiased), bias), 52));
    const __m256d result = _mm256_mul_pd (_mm256_mul_pd (e, scale1), scale2);

    const __m256d above = _mm256_cmp_pd (x, _mm256_set1_pd (710.0), _CMP_GT_OQ); // false for NaN
    const __m256d belowInfinity = _mm256_blendv_pd (result, _mm256_set1_pd (__builtin_inf()), above);
    const __m256d below = _mm256_cmp_pd (x, _mm256_set1_pd (-746.0), _CMP_LT_OQ);
    return _mm256_blendv_pd (belowInfinity, _mm256_setzero_pd(), below);
}

// The smallest and largest exponent that exp4InRange takes.
constexpr double smallestInRangeExponent = -700.0, largestInRangeExponent = 700.0;

__attribute__ ((target ("avx2"))) inline __m256d exp4InRange (__m256d x)
{
    __m256d r, shifted;
    expInRangeFirstHalf4 (x, r, shifted);
    return expInRangeSecondHalf4 (r, shifted);
}

// exp4 of any four values: exp4InRange where all four are in its range (a NaN is not).
__attribute__ ((target ("avx2"))) inline __m256d exp4Checked (__m256d x)
{
    const __m256d inRange = _mm256_and_pd (_mm256_cmp_pd (x, _mm256_set1_pd (smallestInRangeExponent), _CMP_GE_OQ),
                                           _mm256_cmp_pd (x, _mm256_set1_pd (largestInRangeExponent), _CMP_LE_OQ));
    return _mm256_movemask_pd (inRange) == 0xf ? exp4InRange (x) : exp4 (x);
}

// VectorMath::expByPolynomial of four values, step for step.
__attribute__ ((target ("avx2"))) inline __m256d expByPolynomial4 (__m256d x)
{
    const __m256d roundingShift = _mm256_set1_pd (6755399441055744.0);
    const __m256d shifted = _mm256_add_pd (_mm256_mul_pd (x, _mm256_set1_pd (1.4426950408889634)), roundingShift);
    const __m256d kd = _mm256_sub_pd (shifted, roundingShift);
    const __m256d r = _mm256_sub_pd (_mm256_sub_pd (x, _mm256_mul_pd (kd, _mm256_set1_pd (0x1.62e42fee00000p-1))),
                                     _mm256_mul_pd (kd, _mm256_set1_pd (0x1.a39ef35793c76p-33)));

    const __m256d r2 = _mm256_mul_pd (r, r);
    const __m256d r4 = _mm256_mul_pd (r2, r2);
    const __m256d r8 = _mm256_mul_pd (r4, r4);
    const __m256d q0 = _mm256_add_pd (_mm256_set1_pd (0.5), _mm256_mul_pd (_mm256_set1_pd (1.0 / 6.0), r));
    const __m256d q1 = _mm256_add_pd (_mm256_set1_pd (1.0 / 24.0), _mm256_mul_pd (_mm256_set1_pd (1.0 / 120.0), r));
    const __m256d q2 = _mm256_add_pd (_mm256_set1_pd (1.0 / 720.0), _mm256_mul_pd (_mm256_set1_pd (1.0 / 5040.0), r));
    const __m256d q3 =
        _mm256_add_pd (_mm256_set1_pd (1.0 / 40320.0), _mm256_mul_pd (_mm256_set1_pd (1.0 / 362880.0), r));
    const __m256d q4 =
        _mm256_add_pd (_mm256_set1_pd (1.0 / 3628800.0), _mm256_mul_pd (_mm256_set1_pd (1.0 / 39916800.0), r));
    const __m256d s0 = _mm256_add_pd (q0, _mm256_mul_pd (q1, r2));
    const __m256d s1 = _mm256_add_pd (q2, _mm256_mul_pd (q3, r2));
    const __m256d s2 = _mm256_add_pd (q4, _mm256_mul_pd (_mm256_set1_pd (1.0 / 479001600.0), r2));
    const __m256d p = _mm256_add_pd (_mm256_add_pd (s0, _mm256_mul_pd (s1, r4)), _mm256_mul_pd (s2, r8));
    const __m256d e = _mm256_add_pd (_mm256_set1_pd (1.0), _mm256_add_pd (r, _mm256_mul_pd (r2, p)));

    const __m256i scaleBits = _mm256_add_epi64 (_mm256_slli_epi64 (_mm256_castpd_si256 (shifted), 52),
                                                _mm256_set1_epi64x (int64_t (1023) << 52));
    return _mm256_mul_pd (e, _mm256_castsi256_pd (scaleBits));
}

// out[i] = VectorMath::exp (x[i]) for i < n; out may be x.
__attribute__ ((target ("avx2"))) inline void expBlock (PathTag<Path::avx2>, const double* x, double* out, uint64_t n)
{
    uint64_t i = 0;
    for (; i + 4 <= n; i += 4)
        _mm256_storeu_pd (out + i, exp4Checked (_mm256_loadu_pd (x + i)));
    for (; i < n; ++i)
        out[i] = VectorMath::exp (x[i]);
}
#endif

} // namespace BlockMath
} // namespace Runtime
