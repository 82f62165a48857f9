#include "patch/signal/BlockMath.h"

#include "patch/signal/BlockExp.h"
#include "patch/signal/CurveUpdate.h"
#include "patch/signal/VectorMath.h"

#include <algorithm>

namespace Runtime
{
namespace BlockMath
{

namespace
{
#if VELTRO_BLOCK_MATH_AVX2
bool processorHasAvx2()
{
    __builtin_cpu_init();
    return __builtin_cpu_supports ("avx2") != 0;
}
#endif

// -2 pi: the factor of the one-pole's cutoff in its coefficient's exponent.
constexpr double minusTwoPi = -6.283185307179586;

// Samples per pass of the loops around exp: their exponents wait on the stack.
constexpr uint64_t expPass = 64;

// exp of n exponents in passes of expPass: exponentOf (i) gives the i-th exponent, store (i, e)
// takes its exp, each pass's exps computed by one expBlock on `path`.
template <typename Tag, typename ExponentOf, typename Store>
inline void expInPasses (Tag path, uint64_t n, ExponentOf exponentOf, Store store)
{
    for (uint64_t done = 0; done < n; done += expPass)
    {
        const uint64_t count = std::min (expPass, n - done);
        double values[expPass];
        for (uint64_t i = 0; i < count; ++i)
            values[i] = exponentOf (done + i);
        expBlock (path, values, values, count);
        for (uint64_t i = 0; i < count; ++i)
            store (done + i, values[i]);
    }
}
} // namespace

Path Detail::detectPath()
{
#if VELTRO_BLOCK_MATH_AVX2
    return processorHasAvx2() ? Path::avx2 : Path::plain;
#else
    return Path::plain;
#endif
}

ScopedPath::ScopedPath (Path path)
    : previous (fastestPath())
{
    Detail::chosenPath.store (path == Path::avx2 ? Detail::detectPath() : Path::plain, std::memory_order_relaxed);
}

ScopedPath::~ScopedPath()
{
    Detail::chosenPath.store (previous, std::memory_order_relaxed);
}

void atan (const double* x, double* out, uint64_t n)
{
    run (
        [=]
        {
            for (uint64_t i = 0; i < n; ++i)
                out[i] = VectorMath::atan (x[i]);
        });
}

namespace
{
// The exponent of the one-pole coefficient of a cutoff, and the coefficient of its exp: the
// comparisons let a NaN through.
inline double coefficientExponent (double cutoff, double sampleRate)
{
    return (cutoff * minusTwoPi) / sampleRate;
}
inline double clampedCoefficient (double e)
{
    const double raw = 1.0 - e;
    const double lower = raw < 0.00001 ? 0.00001 : raw;
    return lower > 0.99999 ? 0.99999 : lower;
}

// The exponent of a note's frequency, and the frequency of its exp.
inline double noteExponent (double note)
{
    return (note - 69.0) * 0.057762265;
}

template <typename Tag>
void onePoleCoefficientsOn (Tag path, const double* cutoff, double sampleRate, double* out, double* complements,
                            uint64_t n)
{
    if (complements == nullptr)
        expInPasses (
            path, n, [=] (uint64_t i) { return coefficientExponent (cutoff[i], sampleRate); },
            [=] (uint64_t i, double e) { out[i] = clampedCoefficient (e); });
    else
        expInPasses (
            path, n, [=] (uint64_t i) { return coefficientExponent (cutoff[i], sampleRate); },
            [=] (uint64_t i, double e)
            {
                out[i] = clampedCoefficient (e);
                complements[i] = 1.0 - out[i];
            });
}

template <typename Tag>
void noteFrequenciesOn (Tag path, const double* note, double reference, double* out, uint64_t n)
{
    expInPasses (
        path, n, [=] (uint64_t i) { return noteExponent (note[i]); },
        [=] (uint64_t i, double e) { out[i] = e * reference; });
}

#if VELTRO_BLOCK_MATH_AVX2
// The AVX2 forms: the same operations per sample as the forms above, four at a time, in passes
// of expPass samples. Where every exponent of a pass is in exp4InRange's range (a NaN is not),
// the pass runs in two loops, the exps' halves on the stack between them (their chains of
// operations are long: see BlockExp.h); else each group of four goes from its input to its output
// in registers with exp4. The samples after the last group of four one at a time.
struct ExpHalves
{
    alignas (32) double r[expPass];
    alignas (32) double shifted[expPass];
};

// The four exponents of the one-pole coefficients from the cutoff at i.
struct CoefficientExponents
{
    const double* cutoff;
    __m256d factor, rate;
    __attribute__ ((target ("avx2"))) __m256d at (uint64_t i) const
    {
        return _mm256_div_pd (_mm256_mul_pd (_mm256_loadu_pd (cutoff + i), factor), rate);
    }
};

// The four exponents of the note frequencies from the note at i.
struct NoteExponents
{
    const double* note;
    __m256d middleA, factor;
    __attribute__ ((target ("avx2"))) __m256d at (uint64_t i) const
    {
        return _mm256_mul_pd (_mm256_sub_pd (_mm256_loadu_pd (note + i), middleA), factor);
    }
};

// The first halves of the exps of the exponents from start to start + count (count a multiple
// of four) into halves; false (and halves partly written) where one is out of exp4InRange's range.
template <typename Exponents>
__attribute__ ((target ("avx2"))) inline bool firstHalvesInRange (const Exponents& exponents, uint64_t start,
                                                                  uint64_t count, ExpHalves& halves)
{
    const __m256d smallest = _mm256_set1_pd (smallestInRangeExponent);
    const __m256d largest = _mm256_set1_pd (largestInRangeExponent);
    __m256d inRange = _mm256_castsi256_pd (_mm256_set1_epi64x (-1));
    for (uint64_t i = 0; i < count; i += 4)
    {
        const __m256d x = exponents.at (start + i);
        inRange = _mm256_and_pd (
            inRange, _mm256_and_pd (_mm256_cmp_pd (x, smallest, _CMP_GE_OQ), _mm256_cmp_pd (x, largest, _CMP_LE_OQ)));
        __m256d r, shifted;
        expInRangeFirstHalf4 (x, r, shifted);
        _mm256_store_pd (halves.r + i, r);
        _mm256_store_pd (halves.shifted + i, shifted);
    }
    return _mm256_movemask_pd (inRange) == 0xf;
}

__attribute__ ((target ("avx2"))) inline __m256d clampedCoefficients (__m256d e)
{
    const __m256d lowest = _mm256_set1_pd (0.00001), highest = _mm256_set1_pd (0.99999);
    const __m256d raw = _mm256_sub_pd (_mm256_set1_pd (1.0), e);
    const __m256d lower = _mm256_blendv_pd (raw, lowest, _mm256_cmp_pd (raw, lowest, _CMP_LT_OQ));
    return _mm256_blendv_pd (lower, highest, _mm256_cmp_pd (lower, highest, _CMP_GT_OQ));
}

__attribute__ ((target ("avx2"))) void onePoleCoefficientsOn (PathTag<Path::avx2>, const double* cutoff,
                                                              double sampleRate, double* out, double* complements,
                                                              uint64_t n)
{
    const CoefficientExponents exponents{ cutoff, _mm256_set1_pd (minusTwoPi), _mm256_set1_pd (sampleRate) };
    const __m256d one = _mm256_set1_pd (1.0);
    const uint64_t groups = n & ~uint64_t (3);
    for (uint64_t done = 0; done < groups; done += expPass)
    {
        const uint64_t count = std::min (expPass, groups - done);
        ExpHalves halves;
        const bool inRange = firstHalvesInRange (exponents, done, count, halves);
        for (uint64_t i = 0; i < count; i += 4)
        {
            const __m256d e =
                inRange ? expInRangeSecondHalf4 (_mm256_load_pd (halves.r + i), _mm256_load_pd (halves.shifted + i))
                        : exp4 (exponents.at (done + i));
            const __m256d coefficient = clampedCoefficients (e);
            _mm256_storeu_pd (out + done + i, coefficient);
            if (complements != nullptr)
                _mm256_storeu_pd (complements + done + i, _mm256_sub_pd (one, coefficient));
        }
    }
    for (uint64_t i = groups; i < n; ++i)
    {
        out[i] = clampedCoefficient (VectorMath::exp (coefficientExponent (cutoff[i], sampleRate)));
        if (complements != nullptr)
            complements[i] = 1.0 - out[i];
    }
}

__attribute__ ((target ("avx2"))) void noteFrequenciesOn (PathTag<Path::avx2>, const double* note, double reference,
                                                          double* out, uint64_t n)
{
    const NoteExponents exponents{ note, _mm256_set1_pd (69.0), _mm256_set1_pd (0.057762265) };
    const __m256d references = _mm256_set1_pd (reference);
    const uint64_t groups = n & ~uint64_t (3);
    for (uint64_t done = 0; done < groups; done += expPass)
    {
        const uint64_t count = std::min (expPass, groups - done);
        ExpHalves halves;
        const bool inRange = firstHalvesInRange (exponents, done, count, halves);
        for (uint64_t i = 0; i < count; i += 4)
        {
            const __m256d e =
                inRange ? expInRangeSecondHalf4 (_mm256_load_pd (halves.r + i), _mm256_load_pd (halves.shifted + i))
                        : exp4 (exponents.at (done + i));
            _mm256_storeu_pd (out + done + i, _mm256_mul_pd (e, references));
        }
    }
    for (uint64_t i = groups; i < n; ++i)
        out[i] = VectorMath::exp (noteExponent (note[i])) * reference;
}
#endif
} // namespace

void onePoleCoefficients (const double* cutoff, double sampleRate, double* out, uint64_t n, double* complements)
{
    runOnPath ([=] (auto path) { onePoleCoefficientsOn (path, cutoff, sampleRate, out, complements, n); });
}

void exp (double* values, uint64_t n)
{
    runOnPath ([=] (auto path) { expBlock (path, values, values, n); });
}

void noteFrequencies (const double* note, double reference, double* out, uint64_t n)
{
    runOnPath ([=] (auto path) { noteFrequenciesOn (path, note, reference, out, n); });
}

double curvePass (double k, double span, double factor, double normaliser, double a, double v, double* out,
                  uint64_t count)
{
    double last = v;
    runOnPath ([&] (auto path) { last = runCurvePass (path, k, span, factor, normaliser, a, v, out, count); });
    return last;
}

namespace
{
template <typename PathTag>
inline double runCurvePasses (PathTag path, double k, double span, double factor, double normaliser, double a, double v,
                              double* out, uint64_t count)
{
    double last = v;
    double index = k;
    for (uint64_t done = 0; done < count;)
    {
        const uint64_t passCount = std::min (curveUpdateMaxCount, count - done);
        last = runCurvePass (path, index, span, factor, normaliser, a, last, out + done, passCount);
        index = index + double (passCount);
        done += passCount;
    }
    return last;
}

} // namespace

#if VELTRO_BLOCK_MATH_AVX2
VELTRO_AVX2_FUNCTION void fillSignalAvx2 (double* out, uint64_t n, double value)
{
    const __m256d values = _mm256_set1_pd (value);
    uint64_t i = 0;
    for (; i + 16 <= n; i += 16)
    {
        _mm256_storeu_pd (out + i, values);
        _mm256_storeu_pd (out + i + 4, values);
        _mm256_storeu_pd (out + i + 8, values);
        _mm256_storeu_pd (out + i + 12, values);
    }
    for (; i + 4 <= n; i += 4)
        _mm256_storeu_pd (out + i, values);
    for (; i < n; ++i)
        out[i] = value;
}

VELTRO_AVX2_FUNCTION bool allEqualAvx2 (const double* x, uint64_t n, double value)
{
    // Lanes of all ones where a sample is not value (or either is a NaN), gathered by or.
    const __m256d values = _mm256_set1_pd (value);
    __m256d differ = _mm256_setzero_pd();
    uint64_t i = 0;
    for (; i + 16 <= n; i += 16)
    {
        const __m256d a = _mm256_cmp_pd (_mm256_loadu_pd (x + i), values, _CMP_NEQ_UQ);
        const __m256d b = _mm256_cmp_pd (_mm256_loadu_pd (x + i + 4), values, _CMP_NEQ_UQ);
        const __m256d c = _mm256_cmp_pd (_mm256_loadu_pd (x + i + 8), values, _CMP_NEQ_UQ);
        const __m256d d = _mm256_cmp_pd (_mm256_loadu_pd (x + i + 12), values, _CMP_NEQ_UQ);
        differ = _mm256_or_pd (differ, _mm256_or_pd (_mm256_or_pd (a, b), _mm256_or_pd (c, d)));
    }
    for (; i + 4 <= n; i += 4)
        differ = _mm256_or_pd (differ, _mm256_cmp_pd (_mm256_loadu_pd (x + i), values, _CMP_NEQ_UQ));
    bool same = _mm256_movemask_pd (differ) == 0;
    for (; i < n; ++i)
        same = same && x[i] == value;
    return same;
}

VELTRO_AVX2_FUNCTION bool allSameBitsAvx2 (const double* x, uint64_t n, uint64_t firstBits)
{
    // The bits in which any sample differs from the first, gathered by or.
    const __m256i first = _mm256_set1_epi64x (int64_t (firstBits));
    __m256i differ = _mm256_setzero_si256();
    uint64_t i = 0;
    for (; i + 16 <= n; i += 16)
    {
        const __m256i a = _mm256_xor_si256 (_mm256_loadu_si256 (reinterpret_cast<const __m256i*> (x + i)), first);
        const __m256i b = _mm256_xor_si256 (_mm256_loadu_si256 (reinterpret_cast<const __m256i*> (x + i + 4)), first);
        const __m256i c = _mm256_xor_si256 (_mm256_loadu_si256 (reinterpret_cast<const __m256i*> (x + i + 8)), first);
        const __m256i d = _mm256_xor_si256 (_mm256_loadu_si256 (reinterpret_cast<const __m256i*> (x + i + 12)), first);
        differ = _mm256_or_si256 (differ, _mm256_or_si256 (_mm256_or_si256 (a, b), _mm256_or_si256 (c, d)));
    }
    for (; i + 4 <= n; i += 4)
        differ = _mm256_or_si256 (
            differ, _mm256_xor_si256 (_mm256_loadu_si256 (reinterpret_cast<const __m256i*> (x + i)), first));
    bool same = _mm256_testz_si256 (differ, differ) != 0;
    for (; i < n; ++i)
    {
        uint64_t bits;
        std::memcpy (&bits, x + i, sizeof bits);
        same = same && bits == firstBits;
    }
    return same;
}

VELTRO_AVX2_FUNCTION double curvePassesOnAvx2 (double k, double span, double factor, double normaliser, double a,
                                               double v, double* out, uint64_t count)
{
    return runCurvePasses (PathTag<Path::avx2>{}, k, span, factor, normaliser, a, v, out, count);
}
#endif

double curvePassesOnPlain (double k, double span, double factor, double normaliser, double a, double v, double* out,
                           uint64_t count)
{
    return runCurvePasses (PathTag<Path::plain>{}, k, span, factor, normaliser, a, v, out, count);
}

} // namespace BlockMath
} // namespace Runtime
