#pragma once

// The curve envelope's pass: its terms and the update v = v + (term + (a - v)) over them,
// without waiting on a chain of three dependent additions per sample. Everything here is meant
// to run inside one compilation per path (BlockMath::curvePasses), so that it holds the
// whole pass.

#include "patch/signal/BlockExp.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace Runtime
{

// The most samples one call of runCurveUpdate or runCurvePass takes: their working arrays live
// on the stack.
constexpr uint64_t curveUpdateMaxCount = 64;

namespace CurveDetail
{
// 0, 1, 2, ...: the offsets of a pass's sample indices, as doubles.
struct Offsets
{
    double items[curveUpdateMaxCount];
    constexpr Offsets()
        : items()
    {
        for (uint64_t j = 0; j < curveUpdateMaxCount; ++j)
            items[j] = double (j);
    }
};
inline constexpr Offsets offsets{};

inline uint64_t bitsOf (double x)
{
    uint64_t bits;
    std::memcpy (&bits, &x, sizeof bits);
    return bits;
}

// The exps of a curve by products. Sample index m's exp e_m is e^(factor x m) for the first
// four indices of every period of 64 (from index 0), and e_(m - 4) x e^(4 x factor) for the others:
// one multiplication in place of some thirty operations of an exp. The definition is by sample
// index alone, so a pass gives the same bits wherever the blocks and passes begin. Each product
// adds at most an ulp and a half to the exp's own rounding (and the step's), so over a period (15
// products) e_m stays within some 4e-15 of e^(factor x m) (relative), as near as the rounding of
// the exponent factor x m itself moves the exp wherever that exponent exceeds 18 in magnitude.
constexpr uint64_t productLag = 4;
constexpr double anchorPeriod = 64.0;

// Whether a pass of count samples from the index k takes its exps by products: k a whole number
// from 0 (far enough below 2^53 that every index is exact), every exponent from the period's start
// before k to the pass's end and the step's within exp's range where every value it gives is a
// normal number (a NaN is not in it), so that no product leaves that range.
inline bool byProducts (double k, uint64_t count, double factor)
{
    const auto inRange = [] (double x) { return x >= -700.0 && x <= 700.0; };
    return k >= 0.0 && k < 4503599627370496.0 && k == std::floor (k) &&
           inRange (factor * std::max (0.0, k - anchorPeriod)) && inRange (factor * (k + double (count))) &&
           inRange (double (productLag) * factor);
}

// e^(productLag x factor), the factor from one sample's exp to that productLag samples later.
inline double productStep (double factor)
{
    return VectorMath::exp (double (productLag) * factor);
}

// m's place in its period: 0 to 63.
inline double periodOffset (double m)
{
    return m - anchorPeriod * std::floor (m / anchorPeriod);
}

// e_m from nothing: the exp of the index four times the number of steps before m, then the
// products one after the other.
inline double productExp (double factor, double m, double step)
{
    const double steps = std::floor (periodOffset (m) / double (productLag));
    double e = VectorMath::exp (factor * (m - double (productLag) * steps));
    for (double s = 0.0; s < steps; s += 1.0)
        e = e * step;
    return e;
}

// e_m from e_(m - 4).
inline double productExpAfter (double before, double factor, double m, double step)
{
    return periodOffset (m) < double (productLag) ? VectorMath::exp (factor * m) : before * step;
}
} // namespace CurveDetail

// Runs v = v + (terms[j] + (a - v)) for j = 0 .. count - 1 (count <= curveUpdateMaxCount),
// writing each new v to out[j]; returns the last v (the given v when count is 0). The bits are
// those of the plain loop. out must not share memory with terms.
//
// In exact arithmetic each new v is a + terms[j], and in floating point it nearly always rounds
// to that too. So every sample is first computed from that guess for the sample before it, in a
// loop without a chain that the compiler vectorises; where the guess for the sample before
// turns out not to be the true value bit for bit (a rounding the other way, a sign of zero, a
// NaN), the samples from there on are taken again from the true values, one after the other.
inline double runCurveUpdate (const double* terms, double a, double v, double* out, uint64_t count)
{
    if (count == 0)
        return v;
    double guesses[curveUpdateMaxCount];
    for (uint64_t j = 0; j < count; ++j)
        guesses[j] = a + terms[j];
    out[0] = v + (terms[0] + (a - v));
    for (uint64_t j = 1; j < count; ++j)
        out[j] = guesses[j - 1] + (terms[j] + (a - guesses[j - 1]));
    // Whether any guess was not the true value, counted in a loop that vectorises too.
    int64_t missed = 0;
    for (uint64_t j = 0; j + 1 < count; ++j)
        missed += int64_t (CurveDetail::bitsOf (out[j]) != CurveDetail::bitsOf (guesses[j]));
    if (missed != 0)
    {
        for (uint64_t j = 0; j + 1 < count; ++j)
            if (CurveDetail::bitsOf (out[j]) != CurveDetail::bitsOf (guesses[j])) // out[j] is true
                out[j + 1] = out[j] + (terms[j + 1] + (a - out[j]));
    }
    return out[count - 1];
}

// One pass of a curve segment over count samples (count <= curveUpdateMaxCount) from the sample
// index k: the terms span x ((e_j - 1) x normaliser), evaluated in that order, and the update
// from the start value a and the current value v over them into out[0 .. count - 1]. Returns the
// last v (the given v when count is 0). e_j is e^(factor x (k + j)) by VectorMath::exp, except
// where CurveDetail::byProducts holds: there it is the product form of CurveDetail::productExp.
template <typename PathTag>
inline double runCurvePass (PathTag path, double k, double span, double factor, double normaliser, double a, double v,
                            double* out, uint64_t count)
{
    double terms[curveUpdateMaxCount];
    const double* const offsets = CurveDetail::offsets.items;
    for (uint64_t j = 0; j < count; ++j)
        terms[j] = factor * (k + offsets[j]);
    if (count > 0 && CurveDetail::byProducts (k, count, factor))
    {
        const double step = CurveDetail::productStep (factor);
        for (uint64_t j = 0; j < count; ++j)
            terms[j] = j < CurveDetail::productLag ? CurveDetail::productExp (factor, k + offsets[j], step)
                                                   : CurveDetail::productExpAfter (terms[j - CurveDetail::productLag],
                                                                                   factor, k + offsets[j], step);
    }
    else
        BlockMath::expBlock (path, terms, terms, count);
    for (uint64_t j = 0; j < count; ++j)
        terms[j] = span * ((terms[j] - 1.0) * normaliser);
    return runCurveUpdate (terms, a, v, out, count);
}

#if VELTRO_BLOCK_MATH_AVX2
namespace CurveDetail
{
// A group of four samples from their exps: the terms (as the form above computes them), the
// guesses, and the update from the guesses of the samples before each (lanes (g3, g0, g1, g2) of
// the guesses, lane 0 from before, which then holds the group's). Returns the group's values;
// hits keeps its lanes where a guess was the value its sample gave, bit for bit.
struct CurveGroups
{
    __m256d spans, normalisers, starts, ones;
    __attribute__ ((target ("avx2"))) CurveGroups (double span, double normaliser, double a)
        : spans (_mm256_set1_pd (span))
        , normalisers (_mm256_set1_pd (normaliser))
        , starts (_mm256_set1_pd (a))
        , ones (_mm256_set1_pd (1.0))
    {
    }
    __attribute__ ((target ("avx2"))) __m256d fromExps (__m256d e, __m256d& before, __m256i& hits) const
    {
        const __m256d term = _mm256_mul_pd (spans, _mm256_mul_pd (_mm256_sub_pd (e, ones), normalisers));
        const __m256d guess = _mm256_add_pd (starts, term);
        const __m256d rotated = _mm256_permute4x64_pd (guess, 0x93);
        const __m256d previous = _mm256_blend_pd (rotated, before, 1);
        before = rotated;
        const __m256d value = _mm256_add_pd (previous, _mm256_add_pd (term, _mm256_sub_pd (starts, previous)));
        hits = _mm256_and_si256 (hits, _mm256_cmpeq_epi64 (_mm256_castpd_si256 (value), _mm256_castpd_si256 (guess)));
        return value;
    }
};

// The groups of four samples of an AVX2 pass (the form below) with exp4, in one loop; with keep,
// the exps stored too (for the samples taken again after a guess missed). Returns the number of
// samples done; missed tells whether a guess missed, lastGuess is the guess of the last sample
// done (v when none).
template <bool keep>
__attribute__ ((target ("avx2"))) inline uint64_t
runCurveGroups (double k, double span, double factor, double normaliser, double a, double v, double* out, double* exps,
                uint64_t count, bool& missed, double& lastGuess)
{
    const __m256d ks = _mm256_set1_pd (k);
    const __m256d factors = _mm256_set1_pd (factor);
    const CurveGroups groups (span, normaliser, a);
    // Lane 0: the value before the group's first sample (v, then the last guess of a group).
    __m256d before = _mm256_set1_pd (v);
    // All ones while every guess so far was the value its sample gave, bit for bit.
    __m256i hits = _mm256_set1_epi64x (-1);
    uint64_t j = 0;
    for (; j + 4 <= count; j += 4)
    {
        const __m256d e =
            BlockMath::exp4 (_mm256_mul_pd (factors, _mm256_add_pd (ks, _mm256_loadu_pd (offsets.items + j))));
        _mm256_storeu_pd (out + j, groups.fromExps (e, before, hits));
        if (keep)
            _mm256_store_pd (exps + j, e);
    }
    missed = _mm256_movemask_pd (_mm256_castsi256_pd (hits)) != 0xf;
    lastGuess = _mm256_cvtsd_f64 (before);
    return j;
}

// The same where every exponent of the pass is in exp4InRange's range (the same bits), in three
// loops over the pass, each group's values between them in exps and shifted (32-byte aligned):
// the first halves of the exps, their second halves, and the update from them. Every group
// waits on a long chain of operations; in one loop the processor's window fills with them, split
// in three each loop's chains are short. The exps are kept.
__attribute__ ((target ("avx2"))) inline uint64_t
runCurveGroupsInRange (double k, double span, double factor, double normaliser, double a, double v, double* out,
                       double* exps, double* shifted, uint64_t count, bool& missed, double& lastGuess)
{
    const __m256d ks = _mm256_set1_pd (k);
    const __m256d factors = _mm256_set1_pd (factor);
    const uint64_t end = count & ~uint64_t (3);
    // r in exps.
    for (uint64_t j = 0; j < end; j += 4)
    {
        __m256d r, shiftedValues;
        BlockMath::expInRangeFirstHalf4 (
            _mm256_mul_pd (factors, _mm256_add_pd (ks, _mm256_loadu_pd (offsets.items + j))), r, shiftedValues);
        _mm256_store_pd (exps + j, r);
        _mm256_store_pd (shifted + j, shiftedValues);
    }
    for (uint64_t j = 0; j < end; j += 4)
        _mm256_store_pd (exps + j,
                         BlockMath::expInRangeSecondHalf4 (_mm256_load_pd (exps + j), _mm256_load_pd (shifted + j)));
    const CurveGroups groups (span, normaliser, a);
    __m256d before = _mm256_set1_pd (v);
    __m256i hits = _mm256_set1_epi64x (-1);
    for (uint64_t j = 0; j < end; j += 4)
        _mm256_storeu_pd (out + j, groups.fromExps (_mm256_load_pd (exps + j), before, hits));
    missed = _mm256_movemask_pd (_mm256_castsi256_pd (hits)) != 0xf;
    lastGuess = _mm256_cvtsd_f64 (before);
    return end;
}

// periodOffset of four indices (dividing by 64 is multiplying by 1/64).
__attribute__ ((target ("avx2"))) inline __m256d periodOffsets4 (__m256d m)
{
    const __m256d periods = _mm256_set1_pd (anchorPeriod);
    return _mm256_sub_pd (
        m, _mm256_mul_pd (periods, _mm256_floor_pd (_mm256_mul_pd (m, _mm256_set1_pd (1.0 / anchorPeriod)))));
}

// The same by products (see productExp), the groups of four in one loop: the first group's exps
// from the exps of the indices four steps before each and the products after them, every later
// group's as the group before times the step, with the exp of the lanes that start a period.
// The exps are kept.
__attribute__ ((target ("avx2"))) inline uint64_t runCurveGroupsByProducts (double k, double span, double factor,
                                                                            double normaliser, double a, double v,
                                                                            double* out, double* exps, uint64_t count,
                                                                            bool& missed, double& lastGuess)
{
    static_assert (productLag == 4, "one group of four from the one before");
    const uint64_t end = count & ~uint64_t (3);
    const CurveGroups groups (span, normaliser, a);
    __m256d before = _mm256_set1_pd (v);
    __m256i hits = _mm256_set1_epi64x (-1);
    if (end > 0)
    {
        const __m256d ks = _mm256_set1_pd (k), factors = _mm256_set1_pd (factor);
        const __m256d steps = _mm256_set1_pd (productStep (factor)), fours = _mm256_set1_pd (4.0);
        __m256d m = _mm256_add_pd (ks, _mm256_loadu_pd (offsets.items));
        const __m256d stepCounts = _mm256_floor_pd (_mm256_mul_pd (periodOffsets4 (m), _mm256_set1_pd (0.25)));
        __m256d e =
            BlockMath::exp4InRange (_mm256_mul_pd (factors, _mm256_sub_pd (m, _mm256_mul_pd (fours, stepCounts))));
        for (double s = 0.0; s < anchorPeriod / 4.0 - 1.0; s += 1.0)
            e = _mm256_blendv_pd (e, _mm256_mul_pd (e, steps),
                                  _mm256_cmp_pd (_mm256_set1_pd (s), stepCounts, _CMP_LT_OQ));
        for (uint64_t j = 0; j < end; j += 4)
        {
            if (j > 0)
            {
                m = _mm256_add_pd (ks, _mm256_loadu_pd (offsets.items + j));
                e = _mm256_mul_pd (e, steps);
                const __m256d starts = _mm256_cmp_pd (periodOffsets4 (m), fours, _CMP_LT_OQ);
                if (_mm256_movemask_pd (starts) != 0)
                    e = _mm256_blendv_pd (e, BlockMath::exp4InRange (_mm256_mul_pd (factors, m)), starts);
            }
            _mm256_store_pd (exps + j, e);
            _mm256_storeu_pd (out + j, groups.fromExps (e, before, hits));
        }
    }
    missed = _mm256_movemask_pd (_mm256_castsi256_pd (hits)) != 0xf;
    lastGuess = _mm256_cvtsd_f64 (before);
    return end;
}
} // namespace CurveDetail

// The same pass on the AVX2 path four samples at a time, the operations of every sample those of
// the form above (and of the plain path). The samples after the last group of four go one at a
// time.
__attribute__ ((target ("avx2"))) inline double runCurvePass (BlockMath::PathTag<BlockMath::Path::avx2>, double k,
                                                              double span, double factor, double normaliser, double a,
                                                              double v, double* out, uint64_t count)
{
    if (count == 0)
        return v;
    alignas (32) double exps[curveUpdateMaxCount];
    alignas (32) double shifted[curveUpdateMaxCount];
    const double* const offsets = CurveDetail::offsets.items;
    // factor x (k + j) moves one way over the pass (the sums and the products round
    // monotonically): its ends bound it. A NaN fails the test.
    const double firstExponent = factor * (k + offsets[0]);
    const double lastExponent = factor * (k + offsets[count - 1]);
    const auto inRange = [] (double x)
    { return x >= BlockMath::smallestInRangeExponent && x <= BlockMath::largestInRangeExponent; };
    const bool exponentsInRange = inRange (firstExponent) && inRange (lastExponent);
    const bool byProducts = CurveDetail::byProducts (k, count, factor);
    const double step = byProducts ? CurveDetail::productStep (factor) : 0.0;
    bool missed = false;
    double previous = v;
    const uint64_t groups = byProducts ? CurveDetail::runCurveGroupsByProducts (k, span, factor, normaliser, a, v, out,
                                                                                exps, count, missed, previous)
                            : exponentsInRange
                                ? CurveDetail::runCurveGroupsInRange (k, span, factor, normaliser, a, v, out, exps,
                                                                      shifted, count, missed, previous)
                                : CurveDetail::runCurveGroups<false> (k, span, factor, normaliser, a, v, out, exps,
                                                                      count, missed, previous);
    const auto termOf = [=] (double e) { return span * ((e - 1.0) * normaliser); };
    for (uint64_t j = groups; j < count; ++j)
    {
        exps[j] = !byProducts ? VectorMath::exp (factor * (k + offsets[j]))
                  : j < CurveDetail::productLag
                      ? CurveDetail::productExp (factor, k + offsets[j], step)
                      : CurveDetail::productExpAfter (exps[j - CurveDetail::productLag], factor, k + offsets[j], step);
        const double term = termOf (exps[j]);
        const double guess = a + term;
        out[j] = previous + (term + (a - previous));
        missed = missed || CurveDetail::bitsOf (out[j]) != CurveDetail::bitsOf (guess);
        previous = guess;
    }
    // Where a guess was not its sample's value (the last sample's guess is never used), the
    // samples from there on again from the true values, the terms and guesses again from the
    // exps; the groups of exp4 again first with their exps kept (the same values: a guess misses
    // rarely).
    if (missed)
    {
        if (!exponentsInRange)
        {
            bool again = false;
            double last = v;
            CurveDetail::runCurveGroups<true> (k, span, factor, normaliser, a, v, out, exps, count, again, last);
        }
        for (uint64_t i = 0; i + 1 < count; ++i)
            if (CurveDetail::bitsOf (out[i]) != CurveDetail::bitsOf (a + termOf (exps[i])))
                out[i + 1] = out[i] + (termOf (exps[i + 1]) + (a - out[i]));
    }
    return out[count - 1];
}
#endif

} // namespace Runtime
