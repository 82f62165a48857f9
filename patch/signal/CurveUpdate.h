#pragma once

// The curve envelope's pass: its terms and the update v = v + (term + (a - v)) over them,
// without waiting on a chain of three dependent additions per sample. Everything here is meant
// to run inside BlockMath::runOnPath (BlockMath::curvePass), so that one compilation holds the
// whole pass.

#include "patch/signal/BlockExp.h"

#include <cstdint>
#include <cstring>

namespace Runtime
{

// The most samples one call of runCurveUpdate or runCurvePass takes: their working arrays live
// on the stack.
constexpr uint64_t curveUpdateMaxCount = 64;

namespace CurveDetail
{
// 0, 1, 2, ...: the offsets of a pass's sample indices, as doubles.
struct Offsets
{
    double items[curveUpdateMaxCount];
    constexpr Offsets()
        : items()
    {
        for (uint64_t j = 0; j < curveUpdateMaxCount; ++j)
            items[j] = double (j);
    }
};
inline constexpr Offsets offsets{};

inline uint64_t bitsOf (double x)
{
    uint64_t bits;
    std::memcpy (&bits, &x, sizeof bits);
    return bits;
}
} // namespace CurveDetail

// Runs v = v + (terms[j] + (a - v)) for j = 0 .. count - 1 (count <= curveUpdateMaxCount),
// writing each new v to out[j]; returns the last v (the given v when count is 0). The bits are
// those of the plain loop. out must not share memory with terms.
//
// In exact arithmetic each new v is a + terms[j], and in floating point it nearly always rounds
// to that too. So every sample is first computed from that guess for the sample before it, in a
// loop without a chain that the compiler vectorises; where the guess for the sample before
// turns out not to be the true value bit for bit (a rounding the other way, a sign of zero, a
// NaN), the samples from there on are taken again from the true values, one after the other.
inline double runCurveUpdate (const double* terms, double a, double v, double* out, uint64_t count)
{
    if (count == 0)
        return v;
    double guesses[curveUpdateMaxCount];
    for (uint64_t j = 0; j < count; ++j)
        guesses[j] = a + terms[j];
    out[0] = v + (terms[0] + (a - v));
    for (uint64_t j = 1; j < count; ++j)
        out[j] = guesses[j - 1] + (terms[j] + (a - guesses[j - 1]));
    // Whether any guess was not the true value, counted in a loop that vectorises too.
    int64_t missed = 0;
    for (uint64_t j = 0; j + 1 < count; ++j)
        missed += int64_t (CurveDetail::bitsOf (out[j]) != CurveDetail::bitsOf (guesses[j]));
    if (missed != 0)
    {
        for (uint64_t j = 0; j + 1 < count; ++j)
            if (CurveDetail::bitsOf (out[j]) != CurveDetail::bitsOf (guesses[j])) // out[j] is true
                out[j + 1] = out[j] + (terms[j + 1] + (a - out[j]));
    }
    return out[count - 1];
}

// One pass of a curve segment over count samples (count <= curveUpdateMaxCount) from the sample
// index k: the terms span x ((e^(factor x (k + j)) - 1) x normaliser), evaluated in that order,
// and the update from the start value a and the current value v over them into out[0 .. count
// - 1]. Returns the last v (the given v when count is 0).
template <typename PathTag>
inline double runCurvePass (PathTag path, double k, double span, double factor, double normaliser, double a, double v,
                            double* out, uint64_t count)
{
    double terms[curveUpdateMaxCount];
    const double* const offsets = CurveDetail::offsets.items;
    for (uint64_t j = 0; j < count; ++j)
        terms[j] = factor * (k + offsets[j]);
    BlockMath::expBlock (path, terms, terms, count);
    for (uint64_t j = 0; j < count; ++j)
        terms[j] = span * ((terms[j] - 1.0) * normaliser);
    return runCurveUpdate (terms, a, v, out, count);
}

} // namespace Runtime
