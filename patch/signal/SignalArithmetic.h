#pragma once

// The stateless per-sample operations between the patch's signal objects: sums, products,
// crossfades, gains, clips, shapes and conversions. Audio thread.
//
// Every operation takes its input arrays and scalars first, then the output array, then the
// sample count n, and writes out[0 .. n - 1] from element i of the inputs. The output may be
// one of the inputs (the patch computes several steps in place): each element is read before
// it is written, and nothing depends on another index. n = 0 writes nothing. The scalars stay
// fixed over the block. Nothing allocates, nothing keeps state.

#include <cstdint>

namespace Runtime
{

void copy_signal (const double* x, double* out, uint64_t n);
void add_signals (const double* a, const double* b, double* out, uint64_t n);
// (a + b) + c
void add3_signals (const double* a, const double* b, const double* c, double* out, uint64_t n);
void subtract_signals (const double* a, const double* b, double* out, uint64_t n);
void multiply_signals (const double* a, const double* b, double* out, uint64_t n);
// b where b > a, else a: a NaN in a passes, a NaN in b gives a.
void max_signals (const double* a, const double* b, double* out, uint64_t n);

// (b - a) x t + a: a at t = 0, b at t = 1, extrapolated outside.
void mix_signals (const double* a, const double* b, const double* t, double* out, uint64_t n);
// (a - c) x t + c for a scalar c.
void mix_toward_signal (double c, const double* a, const double* t, double* out, uint64_t n);
// (hi - lo) x x + lo for scalars lo and hi.
void map01_signal (double lo, double hi, const double* x, double* out, uint64_t n);
// (hi - lo) x x + lo with every operand a signal.
void scale01_to_range_signal (const double* x, const double* lo, const double* hi, double* out, uint64_t n);
// k x x
void gain_signal (const double* x, double k, double* out, uint64_t n);

void times_0p01_signal (const double* x, double* out, uint64_t n);
void times_0p33_signal (const double* x, double* out, uint64_t n);
void times_0p35_signal (const double* x, double* out, uint64_t n);
void times_0p5_signal (const double* x, double* out, uint64_t n);
void times_0p6_signal (const double* x, double* out, uint64_t n);
void times_0p75_signal (const double* x, double* out, uint64_t n);
void times_0p9_signal (const double* x, double* out, uint64_t n);
void times_1p03_signal (const double* x, double* out, uint64_t n);
void times_1p08_signal (const double* x, double* out, uint64_t n);
void times_3p5_signal (const double* x, double* out, uint64_t n);
void times_4_signal (const double* x, double* out, uint64_t n);
// x x -1
void negate_signal (const double* x, double* out, uint64_t n);
void plus_0p7_signal (const double* x, double* out, uint64_t n);
void plus_1_signal (const double* x, double* out, uint64_t n);
// 1 - x
void one_minus_signal (const double* x, double* out, uint64_t n);

// x with its sign bit cleared (also for -0 and NaN).
void abs_signal (const double* x, double* out, uint64_t n);
// Radians, -pi/2 to pi/2.
void atan_signal (const double* x, double* out, uint64_t n);
// 1 / x, and 0 for either zero.
void reciprocal_signal (const double* x, double* out, uint64_t n);

// sampleRate / x; x = 0 gives an infinity.
void samplerate_over_signal (const double* x, double sampleRate, double* out, uint64_t n);
// Milliseconds to samples: (x x sampleRate) x 0.001.
void ms_to_samples_signal (const double* x, double sampleRate, double* out, uint64_t n);
// The same conversion of one scalar, written into every element.
void ms_to_samples_fill (double x, double sampleRate, double* out, uint64_t n);

// 0 where the ten highest exponent bits are all set (infinities, NaNs and magnitudes of 2^1023
// or more), else x bit for bit (-0 stays -0).
void clear_nonfinite_signal (const double* x, double* out, uint64_t n);

// Clips: a value below the low bound becomes the low bound, then a value above the high bound
// becomes the high bound; NaN passes unchanged.
void clip_0_1_signal (const double* x, double* out, uint64_t n);
void clip_0_0p99_signal (const double* x, double* out, uint64_t n);
void clip_0_1p13_signal (const double* x, double* out, uint64_t n);
void clip_0_2_signal (const double* x, double* out, uint64_t n);
void clip_0p001_20000_signal (const double* x, double* out, uint64_t n);
void clip_0p01_19_signal (const double* x, double* out, uint64_t n);
void clip_0p1_1_signal (const double* x, double* out, uint64_t n);
void clip_0p2_3500_signal (const double* x, double* out, uint64_t n);
void clip_1_20000_signal (const double* x, double* out, uint64_t n);
void clip_20_13000_signal (const double* x, double* out, uint64_t n);
void clip_20_20000_signal (const double* x, double* out, uint64_t n);

// A triangle over the phase p (cycles), rising from 0 at phase 0 to 1 at the peak position w
// and falling back to 0 at phase 1. p is wrapped into [0, 1) with a 32-bit whole part, w is
// clipped to [0, 1]; w = 0 gives a falling ramp, w = 1 a rising one.
void triangle_signal (const double* phase, const double* peak, double* out, uint64_t n);

} // namespace Runtime
