/*
 * Applies elementwise arithmetic to blocks of n doubles, keeping no state between calls. Simple
 * one-input and two-input operations pass a small lambda to mapSignal or mapSignals, while those
 * with more inputs or several steps write their own loop for BlockMath::run. The caller provides
 * room for n samples in the output. In the function names, p stands for the decimal point, as in
 * 0p35 for 0.35.
 */
#include "patch/SignalArithmetic.h"

#include "patch/PatchHelpers.h"
#include "patch/signal/BlockMath.h"

#include <cmath>
#include <cstdint>
#include <cstring>

// Plain index loops without restrict: the compiler vectorises them behind its own overlap
// check and keeps element order when the output is an input. Every result is a single IEEE
// operation per element (no contraction, -ffp-contract=off), so both paths give the same bits.

namespace Runtime
{

namespace
{
// The shared body of the one-input operations.
template <typename Operation>
inline void mapSignal (const double* x, double* out, uint64_t n, Operation operation)
{
    // The operation is a template parameter rather than a function pointer, so it can be inlined
    // into the loop and vectorised with it.
    BlockMath::run (
        [=]
        {
            for (uint64_t i = 0; i < n; ++i)
                out[i] = operation (x[i]);
        });
}

// Both inputs are read at i before out[i] is written, so out may be a or b itself. An output
// shifted against an input, such as a + 1, would overwrite samples that are still to be read.
template <typename Operation>
inline void mapSignals (const double* a, const double* b, double* out, uint64_t n, Operation operation)
{
    BlockMath::run (
        [=]
        {
            for (uint64_t i = 0; i < n; ++i)
                out[i] = operation (a[i], b[i]);
        });
}

// Expects low <= high. A NaN fails both comparisons and passes through unchanged, so clipping does
// not remove it.
inline double clip (double x, double low, double high)
{
    const double raised = x < low ? low : x;
    return raised > high ? high : raised;
}

// The whole part of a phase as the 32-bit integer the wrap works with; beyond the int32 range
// the result saturates (a plain conversion would be undefined there).
inline int32_t truncateToInt32 (double x)
{
    // The range is checked in 64 bits, before narrowing: 3e9 becomes 2147483647 instead of
    // wrapping to a negative number.
    const int64_t whole = truncateToInt64 (x);
    if (whole > INT32_MAX)
        return INT32_MAX;
    if (whole < INT32_MIN)
        return INT32_MIN;
    return int32_t (whole);
}
} // namespace

void copy_signal (const double* x, double* out, uint64_t n)
{
    mapSignal (x, out, n, [] (double v) { return v; });
}

void add_signals (const double* a, const double* b, double* out, uint64_t n)
{
    mapSignals (a, b, out, n, [] (double x, double y) { return x + y; });
}

// The brackets fix the order of the additions; grouping b + c first could round differently.
void add3_signals (const double* a, const double* b, const double* c, double* out, uint64_t n)
{
    BlockMath::run (
        [=]
        {
            for (uint64_t i = 0; i < n; ++i)
                out[i] = (a[i] + b[i]) + c[i];
        });
}

void subtract_signals (const double* a, const double* b, double* out, uint64_t n)
{
    mapSignals (a, b, out, n, [] (double x, double y) { return x - y; });
}

void multiply_signals (const double* a, const double* b, double* out, uint64_t n)
{
    mapSignals (a, b, out, n, [] (double x, double y) { return x * y; });
}

// On a tie, or when either input is NaN, the comparison is false and a is the result: a NaN in b
// is dropped, one in a is kept.
void max_signals (const double* a, const double* b, double* out, uint64_t n)
{
    mapSignals (a, b, out, n, [] (double x, double y) { return y > x ? y : x; });
}

// Crossfade from a at t = 0 to b at t = 1: a = 2, b = 6, t = 0.25 gives 3. t is not clipped, so
// values outside 0 to 1 extrapolate.
void mix_signals (const double* a, const double* b, const double* t, double* out, uint64_t n)
{
    BlockMath::run (
        [=]
        {
            for (uint64_t i = 0; i < n; ++i)
                out[i] = (b[i] - a[i]) * t[i] + a[i];
        });
}

// The same crossfade with a constant start: t = 0 gives c and t = 1 gives a, apart from rounding.
void mix_toward_signal (double c, const double* a, const double* t, double* out, uint64_t n)
{
    BlockMath::run (
        [=]
        {
            for (uint64_t i = 0; i < n; ++i)
                out[i] = (a[i] - c) * t[i] + c;
        });
}

// Maps 0 to 1 onto lo to hi: with lo = 20 and hi = 120, 0.5 becomes 70. The range is constant for
// the block, so it is computed once outside the loop.
void map01_signal (double lo, double hi, const double* x, double* out, uint64_t n)
{
    const double range = hi - lo;
    mapSignal (x, out, n, [range, lo] (double v) { return range * v + lo; });
}

// Like map01_signal, but the bounds are signals and may change at every sample. If hi is below lo,
// the mapping runs downwards.
void scale01_to_range_signal (const double* x, const double* lo, const double* hi, double* out, uint64_t n)
{
    BlockMath::run (
        [=]
        {
            for (uint64_t i = 0; i < n; ++i)
                out[i] = (hi[i] - lo[i]) * x[i] + lo[i];
        });
}

void gain_signal (const double* x, double k, double* out, uint64_t n)
{
    mapSignal (x, out, n, [k] (double v) { return k * v; });
}

// Multiplying by 0.01 is not bit-identical to dividing by 100, because 0.01 has no exact double;
// swapping one for the other can change the last bits.
void times_0p01_signal (const double* x, double* out, uint64_t n)
{
    mapSignal (x, out, n, [] (double v) { return v * 0.01; });
}

void times_0p33_signal (const double* x, double* out, uint64_t n)
{
    mapSignal (x, out, n, [] (double v) { return v * 0.33; });
}

void times_0p35_signal (const double* x, double* out, uint64_t n)
{
    mapSignal (x, out, n, [] (double v) { return v * 0.35; });
}

void times_0p5_signal (const double* x, double* out, uint64_t n)
{
    mapSignal (x, out, n, [] (double v) { return v * 0.5; });
}

void times_0p6_signal (const double* x, double* out, uint64_t n)
{
    mapSignal (x, out, n, [] (double v) { return v * 0.6; });
}

void times_0p75_signal (const double* x, double* out, uint64_t n)
{
    mapSignal (x, out, n, [] (double v) { return v * 0.75; });
}

void times_0p9_signal (const double* x, double* out, uint64_t n)
{
    mapSignal (x, out, n, [] (double v) { return v * 0.9; });
}

void times_1p03_signal (const double* x, double* out, uint64_t n)
{
    mapSignal (x, out, n, [] (double v) { return v * 1.03; });
}

void times_1p08_signal (const double* x, double* out, uint64_t n)
{
    mapSignal (x, out, n, [] (double v) { return v * 1.08; });
}

void times_3p5_signal (const double* x, double* out, uint64_t n)
{
    mapSignal (x, out, n, [] (double v) { return v * 3.5; });
}

void times_4_signal (const double* x, double* out, uint64_t n)
{
    mapSignal (x, out, n, [] (double v) { return v * 4.0; });
}

// The multiplication also flips the sign of zero, which 0.0 - v would not do for a positive zero.
void negate_signal (const double* x, double* out, uint64_t n)
{
    mapSignal (x, out, n, [] (double v) { return v * -1.0; });
}

void plus_0p7_signal (const double* x, double* out, uint64_t n)
{
    mapSignal (x, out, n, [] (double v) { return v + 0.7; });
}

void plus_1_signal (const double* x, double* out, uint64_t n)
{
    mapSignal (x, out, n, [] (double v) { return v + 1.0; });
}

void one_minus_signal (const double* x, double* out, uint64_t n)
{
    mapSignal (x, out, n, [] (double v) { return 1.0 - v; });
}

void abs_signal (const double* x, double* out, uint64_t n)
{
    mapSignal (x, out, n, [] (double v) { return std::fabs (v); });
}

void atan_signal (const double* x, double* out, uint64_t n)
{
    BlockMath::atan (x, out, n);
}

// Zero of either sign yields 0 instead of infinity.
void reciprocal_signal (const double* x, double* out, uint64_t n)
{
    mapSignal (x, out, n, [] (double v) { return v == 0.0 ? 0.0 : 1.0 / v; });
}

void samplerate_over_signal (const double* x, double sampleRate, double* out, uint64_t n)
{
    mapSignal (x, out, n, [sampleRate] (double v) { return sampleRate / v; });
}

// The result keeps its fraction: 10 ms at 48000 gives 480, and 0.01 ms gives 0.48.
void ms_to_samples_signal (const double* x, double sampleRate, double* out, uint64_t n)
{
    mapSignal (x, out, n, [sampleRate] (double v) { return v * sampleRate * 0.001; });
}

void ms_to_samples_fill (double x, double sampleRate, double* out, uint64_t n)
{
    // Uses the same order of multiplications as ms_to_samples_signal, so a constant time gives the
    // same bits by either route.
    const double samples = x * sampleRate * 0.001;
    BlockMath::run (
        [=]
        {
            for (uint64_t i = 0; i < n; ++i)
                out[i] = samples;
        });
}

// Replaces infinities and NaNs with 0, and also finite values of magnitude 2^1023 or more, since
// the mask ignores the lowest exponent bit. The sign bit is outside the mask, so both signs are
// treated alike.
void clear_nonfinite_signal (const double* x, double* out, uint64_t n)
{
    // The ten highest of the eleven exponent bits: exponent 0x7fe (2^1023 and up) or 0x7ff.
    constexpr uint64_t highExponentBits = 0x7fe0000000000000ull;
    BlockMath::run (
        [=]
        {
            for (uint64_t i = 0; i < n; ++i)
            {
                uint64_t bits;
                // Copying the bytes is the defined way to read a double's bits; a pointer cast
                // would break the aliasing rules.
                std::memcpy (&bits, &x[i], sizeof bits);
                out[i] = (bits & highExponentBits) == highExponentBits ? 0.0 : x[i];
            }
        });
}

void clip_0_1_signal (const double* x, double* out, uint64_t n)
{
    mapSignal (x, out, n, [] (double v) { return clip (v, 0.0, 1.0); });
}

void clip_0_0p99_signal (const double* x, double* out, uint64_t n)
{
    mapSignal (x, out, n, [] (double v) { return clip (v, 0.0, 0.99); });
}

void clip_0_1p13_signal (const double* x, double* out, uint64_t n)
{
    mapSignal (x, out, n, [] (double v) { return clip (v, 0.0, 1.13); });
}

void clip_0_2_signal (const double* x, double* out, uint64_t n)
{
    mapSignal (x, out, n, [] (double v) { return clip (v, 0.0, 2.0); });
}

// The lower bound is above zero, so any number that comes out can serve as a divisor.
void clip_0p001_20000_signal (const double* x, double* out, uint64_t n)
{
    mapSignal (x, out, n, [] (double v) { return clip (v, 0.001, 20000.0); });
}

void clip_0p01_19_signal (const double* x, double* out, uint64_t n)
{
    mapSignal (x, out, n, [] (double v) { return clip (v, 0.01, 19.0); });
}

void clip_0p1_1_signal (const double* x, double* out, uint64_t n)
{
    mapSignal (x, out, n, [] (double v) { return clip (v, 0.1, 1.0); });
}

void clip_0p2_3500_signal (const double* x, double* out, uint64_t n)
{
    mapSignal (x, out, n, [] (double v) { return clip (v, 0.2, 3500.0); });
}

void clip_1_20000_signal (const double* x, double* out, uint64_t n)
{
    mapSignal (x, out, n, [] (double v) { return clip (v, 1.0, 20000.0); });
}

void clip_20_13000_signal (const double* x, double* out, uint64_t n)
{
    mapSignal (x, out, n, [] (double v) { return clip (v, 20.0, 13000.0); });
}

void clip_20_20000_signal (const double* x, double* out, uint64_t n)
{
    mapSignal (x, out, n, [] (double v) { return clip (v, 20.0, 20000.0); });
}

// Rises from 0 to 1 while the phase runs from 0 to peak, then falls back towards 0 at phase 1.
// With peak 0.25, phase 0.125 gives 0.125 / 0.25 = 0.5, and phase 0.625 gives 1 - 0.375 / 0.75 =
// 0.5.
void triangle_signal (const double* phase, const double* peak, double* out, uint64_t n)
{
    BlockMath::run (
        [=]
        {
            for (uint64_t i = 0; i < n; ++i)
            {
                double p = phase[i];
                if (p < 0.0 || p >= 1.0)
                {
                    // Truncation goes toward zero, so a negative phase needs one more step down:
                    // -0.25 truncates to 0, whole becomes -1 and p ends at 0.75. The subtraction
                    // is done in 64 bits because INT32_MIN - 1 does not fit in 32.
                    const int64_t whole = int64_t (truncateToInt32 (p)) - (p < 0.0 ? 1 : 0);
                    p -= double (whole);
                    // An exact negative whole number lands on 1 and has to go back to 0: -1.0
                    // gives whole = -2 and p = 1. A tiny negative phase can also round up to 1
                    // here.
                    if (p >= 1.0)
                        p -= 1.0;
                }
                // The clipped peak and the branch order keep the divisors from being zero for a
                // wrapped phase. A peak of 0 is never above p, so it skips p / w and gives 1 - p;
                // a peak of 1 never reaches the division by 1 - w.
                const double w = clip (peak[i], 0.0, 1.0);
                double y;
                if (w > p)
                    y = p / w;
                else if (w == 1.0)
                    y = p;
                else
                    y = 1.0 - (p - w) / (1.0 - w);
                out[i] = y;
            }
        });
}

} // namespace Runtime
