#pragma once

// The stateless per-sample operations of SignalArithmetic.h, one element at a time: the block
// forms there run these over their arrays, and the generated step sequence runs chains of them
// in one loop, so that a value passed along a chain never goes to memory. The same functions,
// so the same bits either way. Audio thread.

#include "patch/PatchHelpers.h"
#include "patch/signal/VectorMath.h"

#include <cmath>
#include <cstdint>
#include <cstring>

namespace Runtime
{
namespace Element
{

// A value below low becomes low, then a value above high becomes high; NaN passes.
inline double clip (double x, double low, double high)
{
    const double raised = x < low ? low : x;
    return raised > high ? high : raised;
}

// The whole part of a phase as the 32-bit integer the wrap works with; beyond the int32 range
// the result saturates (a plain conversion would be undefined there).
inline int32_t truncateToInt32 (double x)
{
    const int64_t whole = truncateToInt64 (x);
    if (whole > INT32_MAX)
        return INT32_MAX;
    if (whole < INT32_MIN)
        return INT32_MIN;
    return int32_t (whole);
}

inline double copy_signal (double v)
{
    return v;
}

inline double times_0p01_signal (double v)
{
    return v * 0.01;
}

inline double times_0p33_signal (double v)
{
    return v * 0.33;
}

inline double times_0p35_signal (double v)
{
    return v * 0.35;
}

inline double times_0p5_signal (double v)
{
    return v * 0.5;
}

inline double times_0p6_signal (double v)
{
    return v * 0.6;
}

inline double times_0p75_signal (double v)
{
    return v * 0.75;
}

inline double times_0p9_signal (double v)
{
    return v * 0.9;
}

inline double times_1p03_signal (double v)
{
    return v * 1.03;
}

inline double times_1p08_signal (double v)
{
    return v * 1.08;
}

inline double times_3p5_signal (double v)
{
    return v * 3.5;
}

inline double times_4_signal (double v)
{
    return v * 4.0;
}

inline double negate_signal (double v)
{
    return v * -1.0;
}

inline double plus_0p7_signal (double v)
{
    return v + 0.7;
}

inline double plus_1_signal (double v)
{
    return v + 1.0;
}

inline double one_minus_signal (double v)
{
    return 1.0 - v;
}

inline double abs_signal (double v)
{
    return std::fabs (v);
}

inline double atan_signal (double v)
{
    return VectorMath::atan (v);
}

inline double reciprocal_signal (double v)
{
    return v == 0.0 ? 0.0 : 1.0 / v;
}

inline double clip_0_1_signal (double v)
{
    return clip (v, 0.0, 1.0);
}

inline double clip_0_0p99_signal (double v)
{
    return clip (v, 0.0, 0.99);
}

inline double clip_0_1p13_signal (double v)
{
    return clip (v, 0.0, 1.13);
}

inline double clip_0_2_signal (double v)
{
    return clip (v, 0.0, 2.0);
}

inline double clip_0p001_20000_signal (double v)
{
    return clip (v, 0.001, 20000.0);
}

inline double clip_0p01_19_signal (double v)
{
    return clip (v, 0.01, 19.0);
}

inline double clip_0p1_1_signal (double v)
{
    return clip (v, 0.1, 1.0);
}

inline double clip_0p2_3500_signal (double v)
{
    return clip (v, 0.2, 3500.0);
}

inline double clip_1_20000_signal (double v)
{
    return clip (v, 1.0, 20000.0);
}

inline double clip_20_13000_signal (double v)
{
    return clip (v, 20.0, 13000.0);
}

inline double clip_20_20000_signal (double v)
{
    return clip (v, 20.0, 20000.0);
}

inline double add_signals (double a, double b)
{
    return a + b;
}

inline double add3_signals (double a, double b, double c)
{
    return (a + b) + c;
}

inline double subtract_signals (double a, double b)
{
    return a - b;
}

inline double multiply_signals (double a, double b)
{
    return a * b;
}

inline double max_signals (double a, double b)
{
    return b > a ? b : a;
}

inline double mix_signals (double a, double b, double t)
{
    return (b - a) * t + a;
}

inline double mix_toward_signal (double c, double a, double t)
{
    return (a - c) * t + c;
}

inline double map01_signal (double lo, double hi, double x)
{
    return (hi - lo) * x + lo;
}

inline double scale01_to_range_signal (double x, double lo, double hi)
{
    return (hi - lo) * x + lo;
}

inline double gain_signal (double x, double k)
{
    return k * x;
}

inline double samplerate_over_signal (double x, double sampleRate)
{
    return sampleRate / x;
}

inline double ms_to_samples_signal (double x, double sampleRate)
{
    return x * sampleRate * 0.001;
}

inline double clear_nonfinite_signal (double x)
{
    // The ten highest of the eleven exponent bits: exponent 0x7fe (2^1023 and up) or 0x7ff.
    constexpr uint64_t highExponentBits = 0x7fe0000000000000ull;
    uint64_t bits;
    std::memcpy (&bits, &x, sizeof bits);
    return (bits & highExponentBits) == highExponentBits ? 0.0 : x;
}

inline double triangle_signal (double phase, double peak)
{
    // Every part is computed and the result selected, without branches, so that a block's loop
    // vectorises; the part selected is the same arithmetic as a branch to it alone. A phase
    // outside [0, 1) loses its whole part: truncated to the int32 range (a NaN phase gives
    // INT32_MIN, as truncateToInt32 does, but keeps its own value), one less below 0.
    const double bounded = phase >= -2147483648.0 ? (phase <= 2147483647.0 ? phase : 2147483647.0) : -2147483648.0;
    const double whole = double (int32_t (bounded)) - (phase < 0.0 ? 1.0 : 0.0);
    const double reduced = phase - whole;
    const double wrapped = reduced >= 1.0 ? reduced - 1.0 : reduced;
    const double p = phase < 0.0 || phase >= 1.0 ? wrapped : phase;
    const double w = clip (peak, 0.0, 1.0);
    const double rising = p / w;
    const double falling = 1.0 - (p - w) / (1.0 - w);
    return w > p ? rising : (w == 1.0 ? p : falling);
}

} // namespace Element
} // namespace Runtime
