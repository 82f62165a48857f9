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

// The exponent held to [-12, 0], where the clamp of the coefficient decides the result whatever
// the exp gives beyond (below about -11.51 the coefficient is 0.99999, above about -1e-5 it is
// 0.00001): the range of VectorMath::expByPolynomial. The comparisons let a NaN through, in the
// order of the AVX2 max and min, which return their second operand then.
inline double limitedCoefficientExponent (double cutoff, double sampleRate)
{
    const double x = coefficientExponent (cutoff, sampleRate);
    const double above = -12.0 > x ? -12.0 : x;
    return 0.0 < above ? 0.0 : above;
}

inline double onePoleCoefficient (double cutoff, double sampleRate)
{
    return clampedCoefficient (VectorMath::expByPolynomial (limitedCoefficientExponent (cutoff, sampleRate)));
}

template <typename Tag>
void onePoleCoefficientsOn (Tag, const double* cutoff, double sampleRate, double* out, double* complements, uint64_t n)
{
    if (complements == nullptr)
        for (uint64_t i = 0; i < n; ++i)
            out[i] = onePoleCoefficient (cutoff[i], sampleRate);
    else
        for (uint64_t i = 0; i < n; ++i)
        {
            out[i] = onePoleCoefficient (cutoff[i], sampleRate);
            complements[i] = 1.0 - out[i];
        }
}

// The exps of the note frequencies: the polynomial form where the exponent lies in its range,
// the table form beyond (and for a NaN).
constexpr double smallestPolynomialExponent = -700.0, largestPolynomialExponent = 700.0;

inline double noteExp (double x)
{
    return x >= smallestPolynomialExponent && x <= largestPolynomialExponent ? VectorMath::expByPolynomial (x)
                                                                             : VectorMath::exp (x);
}

template <typename Tag>
void noteFrequenciesOn (Tag, const double* note, double reference, double* out, uint64_t n)
{
    for (uint64_t i = 0; i < n; ++i)
        out[i] = noteExp (noteExponent (note[i])) * reference;
}

#if VELTRO_BLOCK_MATH_AVX2
// The AVX2 forms: the same operations per sample as the forms above, four at a time, in passes
// of expPass samples, each pass in two loops with the exponents on the stack between them: an exp
// waits on a long chain of operations after the exponent's own (a division for the one-poles),
// and one loop of both fills the processor's window with waiting operations. The samples after
// the last group of four one at a time.
constexpr uint64_t expPass = 64;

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
    const __m256d factor = _mm256_set1_pd (minusTwoPi), rate = _mm256_set1_pd (sampleRate);
    const __m256d lowest = _mm256_set1_pd (-12.0), highest = _mm256_setzero_pd(), one = _mm256_set1_pd (1.0);
    const uint64_t groups = n & ~uint64_t (3);
    for (uint64_t done = 0; done < groups; done += expPass)
    {
        const uint64_t count = std::min (expPass, groups - done);
        alignas (32) double exponents[expPass];
        for (uint64_t i = 0; i < count; i += 4)
        {
            const __m256d x = _mm256_div_pd (_mm256_mul_pd (_mm256_loadu_pd (cutoff + done + i), factor), rate);
            _mm256_store_pd (exponents + i, _mm256_min_pd (highest, _mm256_max_pd (lowest, x)));
        }
        for (uint64_t i = 0; i < count; i += 4)
        {
            const __m256d coefficient = clampedCoefficients (expByPolynomial4 (_mm256_load_pd (exponents + i)));
            _mm256_storeu_pd (out + done + i, coefficient);
            if (complements != nullptr)
                _mm256_storeu_pd (complements + done + i, _mm256_sub_pd (one, coefficient));
        }
    }
    for (uint64_t i = groups; i < n; ++i)
    {
        out[i] = onePoleCoefficient (cutoff[i], sampleRate);
        if (complements != nullptr)
            complements[i] = 1.0 - out[i];
    }
}

__attribute__ ((target ("avx2"))) void noteFrequenciesOn (PathTag<Path::avx2>, const double* note, double reference,
                                                          double* out, uint64_t n)
{
    const __m256d middleA = _mm256_set1_pd (69.0), factor = _mm256_set1_pd (0.057762265);
    const __m256d smallest = _mm256_set1_pd (smallestPolynomialExponent);
    const __m256d largest = _mm256_set1_pd (largestPolynomialExponent);
    const __m256d references = _mm256_set1_pd (reference);
    const uint64_t groups = n & ~uint64_t (3);
    for (uint64_t done = 0; done < groups; done += expPass)
    {
        const uint64_t count = std::min (expPass, groups - done);
        alignas (32) double exponents[expPass];
        __m256d inRange = _mm256_castsi256_pd (_mm256_set1_epi64x (-1));
        for (uint64_t i = 0; i < count; i += 4)
        {
            const __m256d x = _mm256_mul_pd (_mm256_sub_pd (_mm256_loadu_pd (note + done + i), middleA), factor);
            inRange = _mm256_and_pd (inRange, _mm256_and_pd (_mm256_cmp_pd (x, smallest, _CMP_GE_OQ),
                                                             _mm256_cmp_pd (x, largest, _CMP_LE_OQ)));
            _mm256_store_pd (exponents + i, x);
        }
        const bool allInRange = _mm256_movemask_pd (inRange) == 0xf; // a NaN is not
        for (uint64_t i = 0; i < count; i += 4)
        {
            const __m256d x = _mm256_load_pd (exponents + i);
            const __m256d polynomial = expByPolynomial4 (x);
            const __m256d e = allInRange ? polynomial
                                         : _mm256_blendv_pd (exp4 (x), polynomial,
                                                             _mm256_and_pd (_mm256_cmp_pd (x, smallest, _CMP_GE_OQ),
                                                                            _mm256_cmp_pd (x, largest, _CMP_LE_OQ)));
            _mm256_storeu_pd (out + done + i, _mm256_mul_pd (e, references));
        }
    }
    for (uint64_t i = groups; i < n; ++i)
        out[i] = noteExp (noteExponent (note[i])) * reference;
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
