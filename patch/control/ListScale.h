#pragma once

// The message-rate kinds of the control graph: the list-scale stage and the small operators
// that follow stages in the chains. Everything here runs on the thread that dispatches patch
// events; no locks, no allocation.

#include "patch/PatchHelpers.h"
#include "runtime/List.h"

namespace Runtime
{

// The five parameters of a list-scale stage.
struct StageParameters
{
    double inLow = 0.0;
    double inHigh = 1.0;
    double outLow = 0.0;
    double outHigh = 1.0;
    double power = 1.0;
};

// Maps numbers from [inLow, inHigh] to [outLow, outHigh] along a power curve mirrored through
// the origin of the normalised value. The chains pass on the mapping of a list's first item.
// Eight numbers, a cache line's worth per stage: a new "allParams" list runs some two hundred
// stages, whose memory the blocks in between have pushed out of the cache. (Not declared
// aligned to the line: the Windows compiler does not align such objects on the stack. A group
// runs all of its stages in a row, so its array takes one line more at most.)
struct ListScale
{
    ListScale() = default;
    explicit ListScale (const StageParameters& p) { setParameters (p); }

    // All five parameters; the remembered curve value is the one of the new curve.
    void setParameters (const StageParameters& p);
    StageParameters parameters() const { return { inLow, inHigh, outLow, outHigh, power }; }

    // A list through the stage: the mapping of its first item, or 0.0 for an empty list.
    double receive (const listbase<double>& list) { return list.length > 0 ? scale (list.items[0]) : 0.0; }

    // The one-item list [value] through the stage: the form every chain uses.
    double receiveValue (double value) { return scale (value); }

    // The mapping of one number with the current parameters (ListScale.cpp: one copy of the
    // code for every stage, not one per chain).
    double scale (double x) const;

    // The output range, which other paths set between lists.
    double outLow = 0.0;
    double outHigh = 1.0;

private:
    // The normalised curve value of x, pow included.
    double curve (double x) const;
    // scale (x) for a power other than 1 and an x other than the remembered one, which x then
    // becomes (out of line: the mappings that need no pow run without saving a register for it).
    [[gnu::noinline]] double scaleNewCurveInput (double x) const;

    double inLow = 0.0;
    double inHigh = 1.0;
    double inverseWidth = 1.0; // 1 / (inHigh - inLow); 0 for an empty range, NaN for a NaN one
    double power = 1.0;

    // With a power other than 1, the curve value of the input with the bits curveInputBits: a
    // chain often sees one value twice in a row, and a list sent again brings every value of
    // the last one. setParameters fills it in for the input inLow.
    mutable uint64_t curveInputBits = 0;
    mutable double curveValue = 0.0;
};

static_assert (sizeof (ListScale) == 64, "a stage is a cache line's worth");

namespace ControlOps
{
// high when value > high; else low when low > value; else value (NaN passes unchanged).
inline double clip (double value, double low, double high)
{
    if (value > high)
        return high;
    if (low > value)
        return low;
    return value;
}

// Decibels to amplitude: pow(10, value x 0.05).
double dbToAmplitude (double value);
} // namespace ControlOps

// The remainder of a by b with the sign of a (0 when b is 0); whole numbers take an integer
// remainder. The FM ratio converters split a ratio with it. Never converts a
// value that does not fit a 64-bit integer: NaN, infinities and huge values take the
// floating-point path (a non-finite a or a NaN b gives NaN).
double floatModulo (double a, double b);

} // namespace Runtime
