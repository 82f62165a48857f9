#include "patch/signal/BlockMath.h"

#include "patch/signal/VectorMath.h"

// The loops are written once, as inline functions; each entry point below instantiates them in
// a plain function and in one compiled for AVX2 (flatten: everything inlined, so the vectoriser
// sees the whole loop with the wider registers). GCC and clang on x86-64 only; elsewhere the
// plain form alone, and on Windows, where GCC cannot keep the stack aligned for AVX registers.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(_WIN32)
    #define VELTRO_BLOCK_MATH_AVX2 1
    #define VELTRO_AVX2_FUNCTION __attribute__ ((target ("avx2"), flatten))
#else
    #define VELTRO_BLOCK_MATH_AVX2 0
#endif

namespace Runtime
{
namespace BlockMath
{

namespace
{
// -2 pi: the factor of the one-pole's cutoff in its coefficient's exponent.
constexpr double minusTwoPi = -6.283185307179586;

inline void atanLoop (const double* x, double* out, uint64_t n)
{
    for (uint64_t i = 0; i < n; ++i)
        out[i] = VectorMath::atan (x[i]);
}

// The comparisons let a NaN through.
inline void onePoleCoefficientLoop (const double* cutoff, double sampleRate, double* out, uint64_t n)
{
    for (uint64_t i = 0; i < n; ++i)
    {
        const double raw = 1.0 - VectorMath::exp ((cutoff[i] * minusTwoPi) / sampleRate);
        const double lower = raw < 0.00001 ? 0.00001 : raw;
        out[i] = lower > 0.99999 ? 0.99999 : lower;
    }
}

inline void curveTermLoop (double* terms, uint64_t n, double span, double factor, double normaliser)
{
    for (uint64_t j = 0; j < n; ++j)
        terms[j] = span * ((VectorMath::exp (factor * terms[j]) - 1.0) * normaliser);
}

void atanPlain (const double* x, double* out, uint64_t n)
{
    atanLoop (x, out, n);
}

void onePoleCoefficientsPlain (const double* cutoff, double sampleRate, double* out, uint64_t n)
{
    onePoleCoefficientLoop (cutoff, sampleRate, out, n);
}

void curveTermsPlain (double* terms, uint64_t n, double span, double factor, double normaliser)
{
    curveTermLoop (terms, n, span, factor, normaliser);
}

#if VELTRO_BLOCK_MATH_AVX2
VELTRO_AVX2_FUNCTION void atanAvx2 (const double* x, double* out, uint64_t n)
{
    atanLoop (x, out, n);
}

VELTRO_AVX2_FUNCTION void onePoleCoefficientsAvx2 (const double* cutoff, double sampleRate, double* out, uint64_t n)
{
    onePoleCoefficientLoop (cutoff, sampleRate, out, n);
}

VELTRO_AVX2_FUNCTION void curveTermsAvx2 (double* terms, uint64_t n, double span, double factor, double normaliser)
{
    curveTermLoop (terms, n, span, factor, normaliser);
}

bool processorHasAvx2()
{
    __builtin_cpu_init();
    return __builtin_cpu_supports ("avx2") != 0;
}
#endif

// Asked once, before the audio thread's first block (the patch's libraries are loaded first).
const Path bestPath =
#if VELTRO_BLOCK_MATH_AVX2
    processorHasAvx2() ? Path::avx2 : Path::plain;
#else
    Path::plain;
#endif

} // namespace

Path fastestPath()
{
    return bestPath;
}

void atan (const double* x, double* out, uint64_t n, Path path)
{
#if VELTRO_BLOCK_MATH_AVX2
    if (path == Path::avx2 && bestPath == Path::avx2)
        return atanAvx2 (x, out, n);
#endif
    (void) path;
    atanPlain (x, out, n);
}

void onePoleCoefficients (const double* cutoff, double sampleRate, double* out, uint64_t n, Path path)
{
#if VELTRO_BLOCK_MATH_AVX2
    if (path == Path::avx2 && bestPath == Path::avx2)
        return onePoleCoefficientsAvx2 (cutoff, sampleRate, out, n);
#endif
    (void) path;
    onePoleCoefficientsPlain (cutoff, sampleRate, out, n);
}

void curveTerms (double* terms, uint64_t n, double span, double factor, double normaliser, Path path)
{
#if VELTRO_BLOCK_MATH_AVX2
    if (path == Path::avx2 && bestPath == Path::avx2)
        return curveTermsAvx2 (terms, n, span, factor, normaliser);
#endif
    (void) path;
    curveTermsPlain (terms, n, span, factor, normaliser);
}

} // namespace BlockMath
} // namespace Runtime
