#pragma once

// The curve envelope's pass: its terms and the update v = v + (term + (a - v)) over them,
// without waiting on a chain of three dependent additions per sample. Everything here is meant
// to run inside one compilation per path (BlockMath::curvePasses), so that it holds the
// whole pass.

#include "patch/signal/BlockExp.h"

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
// index k: the terms span x ((e^(factor x (k + j)) - 1) x normaliser), evaluated in that order,
// and the update from the start value a and the current value v over them into out[0 .. count
// - 1]. Returns the last v (the given v when count is 0).
template <typename PathTag>
inline double runCurvePass (PathTag path, double k, double span, double factor, double normaliser, double a, double v,
                            double* out, uint64_t count)
{
    double terms[curveUpdateMaxCount];
    const double* const offsets = CurveDetail::offsets.items;
    for (uint64_t j = 0; j < count; ++j)
        terms[j] = factor * (k + offsets[j]);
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
    bool missed = false;
    double previous = v;
    const uint64_t groups = exponentsInRange
                                ? CurveDetail::runCurveGroupsInRange (k, span, factor, normaliser, a, v, out, exps,
                                                                      shifted, count, missed, previous)
                                : CurveDetail::runCurveGroups<false> (k, span, factor, normaliser, a, v, out, exps,
                                                                      count, missed, previous);
    const auto termOf = [=] (double e) { return span * ((e - 1.0) * normaliser); };
    for (uint64_t j = groups; j < count; ++j)
    {
        exps[j] = VectorMath::exp (factor * (k + offsets[j]));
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
