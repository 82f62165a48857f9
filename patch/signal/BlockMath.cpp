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

void onePoleCoefficients (const double* cutoff, double sampleRate, double* out, uint64_t n)
{
    runOnPath (
        [=] (auto path)
        {
            expInPasses (
                path, n, [=] (uint64_t i) { return (cutoff[i] * minusTwoPi) / sampleRate; },
                [=] (uint64_t i, double e)
                {
                    // The comparisons let a NaN through.
                    const double raw = 1.0 - e;
                    const double lower = raw < 0.00001 ? 0.00001 : raw;
                    out[i] = lower > 0.99999 ? 0.99999 : lower;
                });
        });
}

void noteFrequencies (const double* note, double reference, double* out, uint64_t n)
{
    runOnPath (
        [=] (auto path)
        {
            expInPasses (
                path, n, [=] (uint64_t i) { return (note[i] - 69.0) * 0.057762265; },
                [=] (uint64_t i, double e) { out[i] = e * reference; });
        });
}

double curvePass (double k, double span, double factor, double normaliser, double a, double v, double* out,
                  uint64_t count)
{
    double last = v;
    runOnPath ([&] (auto path) { last = runCurvePass (path, k, span, factor, normaliser, a, v, out, count); });
    return last;
}

} // namespace BlockMath
} // namespace Runtime
