#pragma once

// The message-rate kinds of the control graph: the list-scale stage and the small operators
// that follow stages in the chains. Everything here runs on the thread that dispatches patch
// events; no locks.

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

// Maps every number of a list from [inLow, inHigh] to [outLow, outHigh] along a power curve
// mirrored through the origin of the normalised value. Keeps the last result list.
struct ListScale
{
    // Room for the lists that the patch's chains send (one or two items), made when the stage
    // gets its parameters (at the patch's initialisation): a stage allocates nothing when it
    // first runs, on the thread that dispatches patch events. Only a longer list makes its
    // lists grow.
    static constexpr uint64_t reservedItems = 8;

    ListScale() = default;
    explicit ListScale (const StageParameters& p) { setParameters (p); }

    void setParameters (const StageParameters& p)
    {
        single.reserve (reservedItems, false);
        result.reserve (reservedItems, false);
        output.reserve (reservedItems, false);
        inLow = p.inLow;
        inHigh = p.inHigh;
        outLow = p.outLow;
        outHigh = p.outHigh;
        power = p.power;
    }

    // One list through the stage: stores the result and returns its first item (0.0 for an
    // empty list), which the caller passes to the next object of its chain.
    double receive (const listbase<double>& list);

    // The one-item list [value] through the stage: the form every chain uses. Inline, with
    // scale's check for a remembered curve value: a list sent again runs every chain's stage
    // on the value it had.
    double receiveValue (double value)
    {
        if (output.capacity < 1)
            return receiveValueIntoNewList (value);
        // receive ([value]) for an output with room, without the loop and without the working
        // lists, which nothing reads after a run.
        const double v = scale (value);
        output.items[0] = v;
        output.length = 1;
        return v;
    }

    // The mapping of one number with the current parameters.
    double scale (double x) const
    {
        // The curve's value depends on x, inLow, inHigh and power alone: the same bits of all
        // four as last time give the value then (a chain often sees one value twice in a row,
        // and a list sent again brings every value of the last one).
        if (curveRemembered && !(power == 1.0) && bitsOfDouble (x) == curveKey[0] &&
            bitsOfDouble (inLow) == curveKey[1] && bitsOfDouble (inHigh) == curveKey[2] &&
            bitsOfDouble (power) == curveKey[3])
            return curveValue * (outHigh - outLow) + outLow;
        return scaleComputed (x);
    }

    // scale without the remembered value: computes it (and remembers a curve value).
    double scaleComputed (double x) const;

    // Working lists of a run: the one-item list of receiveValue's fallback and the result
    // being built. Kept between runs so that a stage allocates only while its lists grow.
    listbase<double> single;
    listbase<double> result;
    double inLow = 0.0;
    double inHigh = 1.0;
    double outLow = 0.0;
    double outHigh = 1.0;
    double power = 1.0;
    listbase<double> output;

    // The last value of the power curve that scale computed and the bits of its x, inLow,
    // inHigh and power.
    mutable bool curveRemembered = false;
    mutable uint64_t curveKey[4] = {};
    mutable double curveValue = 0.0;

private:
    // receiveValue for an output without room yet: through receive.
    double receiveValueIntoNewList (double value);
};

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
