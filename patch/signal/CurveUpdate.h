#pragma once

// The curve envelope's update over a run of samples, v = v + (term + (a - v)) for each term,
// without waiting on a chain of three dependent additions per sample.

#include <cstdint>
#include <cstring>

namespace Runtime
{

// The most samples one call of runCurveUpdate takes: its working arrays live on the stack.
constexpr uint64_t curveUpdateMaxCount = 64;

// Runs v = v + (terms[j] + (a - v)) for j = 0 .. count - 1 (count <= curveUpdateMaxCount),
// writing each new v to out[j]; returns the last v (the given v when count is 0). The bits are
// those of the plain loop.
//
// In exact arithmetic each new v is a + terms[j], and in floating point it nearly always rounds
// to that too. So every sample is first computed from that guess for the sample before it, in a
// loop without a chain that the compiler vectorises; where the guess for the sample before
// turns out not to be the true value bit for bit (a rounding the other way, a sign of zero, a
// NaN), that one sample is computed again from the true value. out may be terms.
inline double runCurveUpdate (const double* terms, double a, double v, double* out, uint64_t count)
{
    if (count == 0)
        return v;
    double guesses[curveUpdateMaxCount];
    double values[curveUpdateMaxCount];
    for (uint64_t j = 0; j < count; ++j)
        guesses[j] = a + terms[j];
    values[0] = v + (terms[0] + (a - v));
    for (uint64_t j = 1; j < count; ++j)
        values[j] = guesses[j - 1] + (terms[j] + (a - guesses[j - 1]));
    for (uint64_t j = 0; j + 1 < count; ++j)
    {
        uint64_t valueBits, guessBits;
        std::memcpy (&valueBits, &values[j], sizeof valueBits);
        std::memcpy (&guessBits, &guesses[j], sizeof guessBits);
        if (valueBits != guessBits) // values[j] is true: values[j + 1] is true once taken from it
            values[j + 1] = values[j] + (terms[j + 1] + (a - values[j]));
    }
    for (uint64_t j = 0; j < count; ++j)
        out[j] = values[j];
    return values[count - 1];
}

} // namespace Runtime
