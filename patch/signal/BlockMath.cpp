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

// Samples per pass of expLoop: its arguments wait on the stack.
constexpr uint64_t expPass = 64;

// finish (i, e^argumentAt (i)) for i = 0 .. n - 1, in passes: every argument of a pass first, and
// when all lie in VectorMath's normal range (nearly always), the exp that needs no care for the
// ends of its range; else exp itself. The same bits either way.
template <typename ArgumentAt, typename Finish>
inline void expLoop (uint64_t n, ArgumentAt argumentAt, Finish finish)
{
    for (uint64_t done = 0; done < n; done += expPass)
    {
        const uint64_t count = n - done < expPass ? n - done : expPass;
        double arguments[expPass];
        bool inRange = true;
        for (uint64_t i = 0; i < count; ++i)
        {
            const double a = argumentAt (done + i);
            arguments[i] = a;
            inRange = inRange & (a >= VectorMath::normalRangeLow) & (a <= VectorMath::normalRangeHigh);
        }
        if (inRange)
        {
            for (uint64_t i = 0; i < count; ++i)
                finish (done + i, VectorMath::expInNormalRange (arguments[i]));
        }
        else
        {
            for (uint64_t i = 0; i < count; ++i)
                finish (done + i, VectorMath::exp (arguments[i]));
        }
    }
}
} // namespace

void exp (const double* x, double* out, uint64_t n)
{
    run (
        [=]
        {
            expLoop (
                n, [x] (uint64_t i) { return x[i]; }, [out] (uint64_t i, double e) { out[i] = e; });
        });
}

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
            expLoop (
                n, [=] (uint64_t i) { return (cutoff[i] * minusTwoPi) / sampleRate; },
                [=] (uint64_t i, double e)
                {
                    // The comparisons let a NaN through.
                    const double raw = 1.0 - e;
                    const double lower = raw < 0.00001 ? 0.00001 : raw;
                    out[i] = lower > 0.99999 ? 0.99999 : lower;
                });
        });
}

void curveTerms (double* terms, uint64_t n, double span, double factor, double normaliser)
{
    run (
        [=]
        {
            expLoop (
                n, [=] (uint64_t j) { return factor * terms[j]; },
                [=] (uint64_t j, double e) { terms[j] = span * ((e - 1.0) * normaliser); });
        });
}

} // namespace BlockMath
} // namespace Runtime
