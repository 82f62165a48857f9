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
// The AVX2 forms: each group of four from its input to its output in registers, the same
// operations per sample as the forms above; the samples after the last group one at a time.
__attribute__ ((target ("avx2"))) void onePoleCoefficientsOn (PathTag<Path::avx2>, const double* cutoff,
                                                              double sampleRate, double* out, double* complements,
                                                              uint64_t n)
{
    const __m256d factor = _mm256_set1_pd (minusTwoPi), rate = _mm256_set1_pd (sampleRate);
    const __m256d one = _mm256_set1_pd (1.0), lowest = _mm256_set1_pd (0.00001), highest = _mm256_set1_pd (0.99999);
    uint64_t i = 0;
    for (; i + 4 <= n; i += 4)
    {
        const __m256d e = exp4Checked (_mm256_div_pd (_mm256_mul_pd (_mm256_loadu_pd (cutoff + i), factor), rate));
        const __m256d raw = _mm256_sub_pd (one, e);
        const __m256d lower = _mm256_blendv_pd (raw, lowest, _mm256_cmp_pd (raw, lowest, _CMP_LT_OQ));
        const __m256d coefficient = _mm256_blendv_pd (lower, highest, _mm256_cmp_pd (lower, highest, _CMP_GT_OQ));
        _mm256_storeu_pd (out + i, coefficient);
        if (complements != nullptr)
            _mm256_storeu_pd (complements + i, _mm256_sub_pd (one, coefficient));
    }
    for (; i < n; ++i)
    {
        out[i] = clampedCoefficient (VectorMath::exp (coefficientExponent (cutoff[i], sampleRate)));
        if (complements != nullptr)
            complements[i] = 1.0 - out[i];
    }
}

__attribute__ ((target ("avx2"))) void noteFrequenciesOn (PathTag<Path::avx2>, const double* note, double reference,
                                                          double* out, uint64_t n)
{
    const __m256d middleA = _mm256_set1_pd (69.0), factor = _mm256_set1_pd (0.057762265);
    const __m256d references = _mm256_set1_pd (reference);
    uint64_t i = 0;
    for (; i + 4 <= n; i += 4)
    {
        const __m256d e = exp4Checked (_mm256_mul_pd (_mm256_sub_pd (_mm256_loadu_pd (note + i), middleA), factor));
        _mm256_storeu_pd (out + i, _mm256_mul_pd (e, references));
    }
    for (; i < n; ++i)
        out[i] = VectorMath::exp (noteExponent (note[i])) * reference;
}
#endif
} // namespace

void onePoleCoefficients (const double* cutoff, double sampleRate, double* out, uint64_t n, double* complements)
{
    runOnPath ([=] (auto path) { onePoleCoefficientsOn (path, cutoff, sampleRate, out, complements, n); });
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

double curvePasses (double k, double span, double factor, double normaliser, double a, double v, double* out,
                    uint64_t count)
{
    double last = v;
    runOnPath (
        [&] (auto path)
        {
            double index = k;
            for (uint64_t done = 0; done < count;)
            {
                const uint64_t passCount = std::min (curveUpdateMaxCount, count - done);
                last = runCurvePass (path, index, span, factor, normaliser, a, last, out + done, passCount);
                index = index + double (passCount);
                done += passCount;
            }
        });
    return last;
}

} // namespace BlockMath
} // namespace Runtime
