/*
 * Applies one arithmetic step to a whole block of doubles, one function per step. A function picks
 * a loop by its number of signal inputs and passes a small lambda that calls the element form of
 * the same name, so the formula itself lives in the Element functions and the loops know nothing
 * of it. Scalars travel inside the lambda and stay constant for the block. The loops run inside
 * BlockMath::run; only the arctangent hands its whole block to another BlockMath routine. Nothing
 * is kept between calls, so a caller may order them freely as long as each input is filled first.
 */
#include "patch/signal/SignalArithmetic.h"

#include "patch/signal/BlockMath.h"
#include "patch/signal/SignalArithmeticElements.h"

#include <cstdint>

// Plain index loops without restrict over the element forms: the compiler vectorises them behind
// its own overlap check and keeps element order when the output is an input. Every result is
// the same IEEE operations per element (no contraction, -ffp-contract=off), so every path gives
// the same bits.

namespace Runtime
{

namespace
{
// The shared bodies: out[i] from element i of each input.
template <typename Operation>
inline void mapSignal (const double* x, double* out, uint64_t n, Operation operation)
{
    // The closure copies the pointers, the count and the operation, not the samples, so the arrays
    // must stay valid while it runs.
    BlockMath::run (
        [=]
        {
            // x[i] is read before out[i] is stored, so out == x works. A shifted overlap does not:
            // with out = x + 1, storing out[0] replaces x[1] before the next pass reads it. With n
            // = 0 no pointer is dereferenced.
            for (uint64_t i = 0; i < n; ++i)
                out[i] = operation (x[i]);
        });
}

// The operation receives a's element first and b's second; subtraction, the maximum and the
// triangle depend on that order.
template <typename Operation>
inline void mapSignals (const double* a, const double* b, double* out, uint64_t n, Operation operation)
{
    BlockMath::run (
        [=]
        {
            // Both elements are loaded before the store, so out may be a, b or both at once.
            for (uint64_t i = 0; i < n; ++i)
                out[i] = operation (a[i], b[i]);
        });
}

// All three operands are doubles, so a swapped pair would still compile; callers must pass the
// signals in the order their element form expects.
template <typename Operation>
inline void mapThreeSignals (const double* a, const double* b, const double* c, double* out, uint64_t n,
                             Operation operation)
{
    BlockMath::run (
        [=]
        {
            for (uint64_t i = 0; i < n; ++i)
                out[i] = operation (a[i], b[i], c[i]);
        });
}
} // namespace

void copy_signal (const double* x, double* out, uint64_t n)
{
    mapSignal (x, out, n, [] (double v) { return Element::copy_signal (v); });
}

void add_signals (const double* a, const double* b, double* out, uint64_t n)
{
    mapSignals (a, b, out, n, [] (double x, double y) { return Element::add_signals (x, y); });
}

// The grouping matters to the bits: 1e16, -1e16 and 1 give 1 when the first two are added first,
// but 0 if the last two were.
void add3_signals (const double* a, const double* b, const double* c, double* out, uint64_t n)
{
    mapThreeSignals (a, b, c, out, n, [] (double u, double v, double w) { return Element::add3_signals (u, v, w); });
}

void subtract_signals (const double* a, const double* b, double* out, uint64_t n)
{
    mapSignals (a, b, out, n, [] (double x, double y) { return Element::subtract_signals (x, y); });
}

void multiply_signals (const double* a, const double* b, double* out, uint64_t n)
{
    mapSignals (a, b, out, n, [] (double x, double y) { return Element::multiply_signals (x, y); });
}

// Not symmetric for NaN, so a and b can't be exchanged: NaN in a with 1 in b gives NaN, 1 in a
// with NaN in b gives 1.
void max_signals (const double* a, const double* b, double* out, uint64_t n)
{
    mapSignals (a, b, out, n, [] (double x, double y) { return Element::max_signals (x, y); });
}

// With a = 2 and b = 6, t = 0.25 gives 3 and t = 1.5 gives 8, since t is not clipped here.
void mix_signals (const double* a, const double* b, const double* t, double* out, uint64_t n)
{
    mapThreeSignals (a, b, t, out, n, [] (double u, double v, double w) { return Element::mix_signals (u, v, w); });
}

void mix_toward_signal (double c, const double* a, const double* t, double* out, uint64_t n)
{
    mapSignals (a, t, out, n, [c] (double x, double w) { return Element::mix_toward_signal (c, x, w); });
}

// lo = 20, hi = 100 and x = 0.25 give 40. An x outside 0 to 1 lands outside the range, and lo > hi
// simply reverses the direction.
void map01_signal (double lo, double hi, const double* x, double* out, uint64_t n)
{
    mapSignal (x, out, n, [lo, hi] (double v) { return Element::map01_signal (lo, hi, v); });
}

// The signal to be scaled comes first and the bounds after it, unlike map01_signal, where the
// bounds lead.
void scale01_to_range_signal (const double* x, const double* lo, const double* hi, double* out, uint64_t n)
{
    mapThreeSignals (x, lo, hi, out, n,
                     [] (double u, double v, double w) { return Element::scale01_to_range_signal (u, v, w); });
}

void gain_signal (const double* x, double k, double* out, uint64_t n)
{
    mapSignal (x, out, n, [k] (double v) { return Element::gain_signal (v, k); });
}

void times_0p01_signal (const double* x, double* out, uint64_t n)
{
    mapSignal (x, out, n, [] (double v) { return Element::times_0p01_signal (v); });
}

void times_0p33_signal (const double* x, double* out, uint64_t n)
{
    mapSignal (x, out, n, [] (double v) { return Element::times_0p33_signal (v); });
}

void times_0p35_signal (const double* x, double* out, uint64_t n)
{
    mapSignal (x, out, n, [] (double v) { return Element::times_0p35_signal (v); });
}

void times_0p5_signal (const double* x, double* out, uint64_t n)
{
    mapSignal (x, out, n, [] (double v) { return Element::times_0p5_signal (v); });
}

void times_0p6_signal (const double* x, double* out, uint64_t n)
{
    mapSignal (x, out, n, [] (double v) { return Element::times_0p6_signal (v); });
}

void times_0p75_signal (const double* x, double* out, uint64_t n)
{
    mapSignal (x, out, n, [] (double v) { return Element::times_0p75_signal (v); });
}

void times_0p9_signal (const double* x, double* out, uint64_t n)
{
    mapSignal (x, out, n, [] (double v) { return Element::times_0p9_signal (v); });
}

void times_1p03_signal (const double* x, double* out, uint64_t n)
{
    mapSignal (x, out, n, [] (double v) { return Element::times_1p03_signal (v); });
}

void times_1p08_signal (const double* x, double* out, uint64_t n)
{
    mapSignal (x, out, n, [] (double v) { return Element::times_1p08_signal (v); });
}

void times_3p5_signal (const double* x, double* out, uint64_t n)
{
    mapSignal (x, out, n, [] (double v) { return Element::times_3p5_signal (v); });
}

void times_4_signal (const double* x, double* out, uint64_t n)
{
    mapSignal (x, out, n, [] (double v) { return Element::times_4_signal (v); });
}

void negate_signal (const double* x, double* out, uint64_t n)
{
    mapSignal (x, out, n, [] (double v) { return Element::negate_signal (v); });
}

void plus_0p7_signal (const double* x, double* out, uint64_t n)
{
    mapSignal (x, out, n, [] (double v) { return Element::plus_0p7_signal (v); });
}

void plus_1_signal (const double* x, double* out, uint64_t n)
{
    mapSignal (x, out, n, [] (double v) { return Element::plus_1_signal (v); });
}

void one_minus_signal (const double* x, double* out, uint64_t n)
{
    mapSignal (x, out, n, [] (double v) { return Element::one_minus_signal (v); });
}

void abs_signal (const double* x, double* out, uint64_t n)
{
    mapSignal (x, out, n, [] (double v) { return Element::abs_signal (v); });
}

// The one operation without a per-element lambda: the block goes straight to BlockMath::atan, so
// working in place depends on that routine and not on the loops above.
void atan_signal (const double* x, double* out, uint64_t n)
{
    BlockMath::atan (x, out, n);
}

void reciprocal_signal (const double* x, double* out, uint64_t n)
{
    mapSignal (x, out, n, [] (double v) { return Element::reciprocal_signal (v); });
}

// At a sample rate of 48000, x = 100 gives 480, the period in samples of a 100 Hz signal.
void samplerate_over_signal (const double* x, double sampleRate, double* out, uint64_t n)
{
    mapSignal (x, out, n, [sampleRate] (double v) { return Element::samplerate_over_signal (v, sampleRate); });
}

// 10 ms at 48000 gives 480 samples; the result is not rounded to a whole number.
void ms_to_samples_signal (const double* x, double sampleRate, double* out, uint64_t n)
{
    mapSignal (x, out, n, [sampleRate] (double v) { return Element::ms_to_samples_signal (v, sampleRate); });
}

void ms_to_samples_fill (double x, double sampleRate, double* out, uint64_t n)
{
    // Converted once, ahead of the loop, through the same element form as ms_to_samples_signal, so
    // a constant time gives the same value by either route.
    const double samples = Element::ms_to_samples_signal (x, sampleRate);
    BlockMath::run (
        [=]
        {
            for (uint64_t i = 0; i < n; ++i)
                out[i] = samples;
        });
}

void clear_nonfinite_signal (const double* x, double* out, uint64_t n)
{
    mapSignal (x, out, n, [] (double v) { return Element::clear_nonfinite_signal (v); });
}

void clip_0_1_signal (const double* x, double* out, uint64_t n)
{
    mapSignal (x, out, n, [] (double v) { return Element::clip_0_1_signal (v); });
}

void clip_0_0p99_signal (const double* x, double* out, uint64_t n)
{
    mapSignal (x, out, n, [] (double v) { return Element::clip_0_0p99_signal (v); });
}

void clip_0_1p13_signal (const double* x, double* out, uint64_t n)
{
    mapSignal (x, out, n, [] (double v) { return Element::clip_0_1p13_signal (v); });
}

void clip_0_2_signal (const double* x, double* out, uint64_t n)
{
    mapSignal (x, out, n, [] (double v) { return Element::clip_0_2_signal (v); });
}

void clip_0p001_20000_signal (const double* x, double* out, uint64_t n)
{
    mapSignal (x, out, n, [] (double v) { return Element::clip_0p001_20000_signal (v); });
}

void clip_0p01_19_signal (const double* x, double* out, uint64_t n)
{
    mapSignal (x, out, n, [] (double v) { return Element::clip_0p01_19_signal (v); });
}

void clip_0p1_1_signal (const double* x, double* out, uint64_t n)
{
    mapSignal (x, out, n, [] (double v) { return Element::clip_0p1_1_signal (v); });
}

void clip_0p2_3500_signal (const double* x, double* out, uint64_t n)
{
    mapSignal (x, out, n, [] (double v) { return Element::clip_0p2_3500_signal (v); });
}

void clip_1_20000_signal (const double* x, double* out, uint64_t n)
{
    mapSignal (x, out, n, [] (double v) { return Element::clip_1_20000_signal (v); });
}

void clip_20_13000_signal (const double* x, double* out, uint64_t n)
{
    mapSignal (x, out, n, [] (double v) { return Element::clip_20_13000_signal (v); });
}

void clip_20_20000_signal (const double* x, double* out, uint64_t n)
{
    mapSignal (x, out, n, [] (double v) { return Element::clip_20_20000_signal (v); });
}

void triangle_signal (const double* phase, const double* peak, double* out, uint64_t n)
{
    mapSignals (phase, peak, out, n, [] (double p, double w) { return Element::triangle_signal (p, w); });
}

} // namespace Runtime
