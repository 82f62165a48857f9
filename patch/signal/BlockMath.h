#pragma once

// Loops over a block compiled twice: the plain form (two doubles at a time, the baseline
// x86-64 instruction set that the build targets) and, for processors with AVX2, one that runs
// four at a time, chosen once at run time. Both evaluate the same IEEE operations in the same
// order (no fused multiply-add in either: the build contracts nothing, and AVX2 alone brings
// none), so they give the same bits. Also the block forms of the patch's transcendental steps.
// Audio thread; nothing allocates.

#include <atomic>
#include <cstdint>
#include <cstring>

namespace Runtime
{
namespace BlockMath
{

enum class Path
{
    plain,
    avx2
};

namespace Detail
{
// Path::avx2 when this processor (and this build's compiler) can run it, else Path::plain.
Path detectPath();
// The path that fastestPath() gives; set when the library is loaded (plain until then).
inline std::atomic<Path> chosenPath{ detectPath() };
} // namespace Detail

// Path::avx2 when this processor (and this build's compiler) can run it, else Path::plain;
// a ScopedPath in effect lowers it.
inline Path fastestPath()
{
    return Detail::chosenPath.load (std::memory_order_relaxed);
}

// While one exists, fastestPath() gives `path` when the processor can run it (never a path it
// cannot): tests run the same kernels on each path and compare the bits. Not for use while the
// audio thread runs.
class ScopedPath
{
public:
    explicit ScopedPath (Path path);
    ~ScopedPath();
    ScopedPath (const ScopedPath&) = delete;
    ScopedPath& operator= (const ScopedPath&) = delete;

private:
    Path previous;
};

// Before a loop whose samples do not depend on each other (no output overlaps an input): GCC
// then vectorises it without checking the buffers for overlap. Other compilers check.
#if defined(__GNUC__) && !defined(__clang__)
    #define VELTRO_INDEPENDENT_SAMPLES _Pragma ("GCC ivdep")
#else
    #define VELTRO_INDEPENDENT_SAMPLES
#endif

#if defined(__x86_64__) && defined(__GNUC__)
    #define VELTRO_BLOCK_MATH_AVX2 1
    // Everything the function calls is inlined into it, so that the vectoriser sees the whole
    // loop with the wider registers. (On Windows GCC cannot align the stack to the 32 bytes of
    // an AVX register; the build has the assembler encode every aligned vector move as an
    // unaligned one, which takes any address: cmake/VeltroFlags.cmake.)
    #define VELTRO_AVX2_FUNCTION __attribute__ ((target ("avx2"), flatten))
#else
    // Elsewhere the plain form alone.
    #define VELTRO_BLOCK_MATH_AVX2 0
#endif

#if VELTRO_BLOCK_MATH_AVX2
template <typename Loop>
VELTRO_AVX2_FUNCTION void runAvx2 (Loop& loop)
{
    loop();
}
#endif

// Runs loop() (a lambda holding a whole loop over a block) compiled for the fastest path; the
// loop's arithmetic must be free of anything that depends on the vector width.
template <typename Loop>
void run (Loop&& loop)
{
#if VELTRO_BLOCK_MATH_AVX2
    if (fastestPath() == Path::avx2)
        return runAvx2 (loop);
#endif
    loop();
}

// The path a loop given to runOnPath is compiled for, as a type: its code can choose what it
// calls by overload (an AVX2 form of a step written with the processor's own instructions).
template <Path path>
struct PathTag
{
    static constexpr Path value = path;
};

#if VELTRO_BLOCK_MATH_AVX2
template <typename Loop>
VELTRO_AVX2_FUNCTION void runOnAvx2 (Loop& loop)
{
    loop (PathTag<Path::avx2>{});
}
#endif

// As run(), for a loop that takes the path's tag: loop (PathTag<Path::avx2>{}) compiled for
// AVX2, or loop (PathTag<Path::plain>{}).
template <typename Loop>
void runOnPath (Loop&& loop)
{
#if VELTRO_BLOCK_MATH_AVX2
    if (fastestPath() == Path::avx2)
        return runOnAvx2 (loop);
#endif
    loop (PathTag<Path::plain>{});
}

// out[0 .. n - 1] = value: the signal of an envelope or holder that holds still. The AVX2 form
// is out of line with its arguments in registers and stores sixteen samples a round.
#if VELTRO_BLOCK_MATH_AVX2
void fillSignalAvx2 (double* out, uint64_t n, double value);
#endif
inline void fillSignal (double* out, uint64_t n, double value)
{
#if VELTRO_BLOCK_MATH_AVX2
    if (fastestPath() == Path::avx2)
        return fillSignalAvx2 (out, n, value);
#endif
    for (uint64_t i = 0; i < n; ++i)
        out[i] = value;
}

// Whether x[0 .. n - 1] all equal value (a NaN on either side never does): the check of a
// pass's inputs against the value a kernel kept, after the first sample in a vectorised loop
// without an early exit (on AVX2 out of line, sixteen samples a round).
#if VELTRO_BLOCK_MATH_AVX2
bool allEqualAvx2 (const double* x, uint64_t n, double value);
#endif
inline bool allEqual (const double* x, uint64_t n, double value)
{
    // A value that moves mostly differs at once: the first sample alone decides that.
    if (n > 0 && !(x[0] == value))
        return false;
#if VELTRO_BLOCK_MATH_AVX2
    if (fastestPath() == Path::avx2)
        return allEqualAvx2 (x, n, value);
#endif
    int64_t differing = 0;
    run (
        [&differing, x, n, value]
        {
            int64_t count = 0;
            for (uint64_t i = 0; i < n; ++i)
                count += int64_t (!(x[i] == value));
            differing = count;
        });
    return differing == 0;
}

// Whether x[0 .. n - 1] all have the bits of x[0] (true for n below 2): a signal that holds
// still, to the sign of a zero and the payload of a NaN, so that a recursion fed with it sees the
// same input at every sample.
#if VELTRO_BLOCK_MATH_AVX2
bool allSameBitsAvx2 (const double* x, uint64_t n, uint64_t firstBits); // out of line, 16 a round
#endif
inline bool allSameBits (const double* x, uint64_t n)
{
    if (n < 2)
        return true;
    uint64_t first, second;
    std::memcpy (&first, &x[0], sizeof first);
    std::memcpy (&second, &x[1], sizeof second);
    // A moving signal mostly differs at once: the second sample alone decides that.
    if (second != first)
        return false;
#if VELTRO_BLOCK_MATH_AVX2
    if (fastestPath() == Path::avx2)
        return allSameBitsAvx2 (x, n, first);
#endif
    uint64_t differing = 0;
    run (
        [&differing, x, n, first]
        {
            // The bits in which any sample differs from the first, gathered in a vectorised loop.
            uint64_t bitsThatDiffer = 0;
            for (uint64_t i = 0; i < n; ++i)
            {
                uint64_t bits;
                std::memcpy (&bits, &x[i], sizeof bits);
                bitsThatDiffer |= bits ^ first;
            }
            differing = bitsThatDiffer;
        });
    return differing == 0;
}

// The block forms, each through run(). out[i] = VectorMath::atan (x[i]); out may be x.
void atan (const double* x, double* out, uint64_t n);

// values[i] = VectorMath::exp (values[i]) for i < n, in place.
void exp (double* values, uint64_t n);

// The one-pole coefficients of the cutoffs in Hz: 1 - e^(-2 pi f / fs) clamped to
// [0.00001, 0.99999], a NaN cutoff giving NaN. out may be cutoff. With complements, also
// complements[i] = 1 - out[i] (in memory of its own).
void onePoleCoefficients (const double* cutoff, double sampleRate, double* out, uint64_t n,
                          double* complements = nullptr);

// The note-to-frequency conversion: out[i] = e^((note[i] - 69) x 0.057762265) x reference.
// out may be note.
void noteFrequencies (const double* note, double reference, double* out, uint64_t n);

// One pass of a curve segment (runCurvePass in CurveUpdate.h, count <= curveUpdateMaxCount);
// returns the last value.
double curvePass (double k, double span, double factor, double normaliser, double a, double v, double* out,
                  uint64_t count);

// The passes of a curve segment over count samples (any number): curvePass over the first
// curveUpdateMaxCount samples from k, then the next from k + curveUpdateMaxCount, and so on
// (each pass from the last value of the one before), in one call; returns the last value.
// curvePasses chooses the path inline, so that its caller calls the path's form with its
// arguments as they are (one call per segment of a block).
#if VELTRO_BLOCK_MATH_AVX2
double curvePassesOnAvx2 (double k, double span, double factor, double normaliser, double a, double v, double* out,
                          uint64_t count);
#endif
double curvePassesOnPlain (double k, double span, double factor, double normaliser, double a, double v, double* out,
                           uint64_t count);

inline double curvePasses (double k, double span, double factor, double normaliser, double a, double v, double* out,
                           uint64_t count)
{
#if VELTRO_BLOCK_MATH_AVX2
    if (fastestPath() == Path::avx2)
        return curvePassesOnAvx2 (k, span, factor, normaliser, a, v, out, count);
#endif
    return curvePassesOnPlain (k, span, factor, normaliser, a, v, out, count);
}

} // namespace BlockMath
} // namespace Runtime
