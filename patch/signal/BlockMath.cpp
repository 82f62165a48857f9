#include "patch/signal/BlockMath.h"

#include "patch/signal/VectorMath.h"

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

void onePoleCoefficients (const double* cutoff, double sampleRate, double* out, uint64_t n)
{
    run (
        [=]
        {
            for (uint64_t i = 0; i < n; ++i)
            {
                // The comparisons let a NaN through.
                const double raw = 1.0 - VectorMath::exp ((cutoff[i] * minusTwoPi) / sampleRate);
                const double lower = raw < 0.00001 ? 0.00001 : raw;
                out[i] = lower > 0.99999 ? 0.99999 : lower;
            }
        });
}

} // namespace BlockMath
} // namespace Runtime
