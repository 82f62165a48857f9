#include "patch/control/ListScale.h"

#include "patch/PatchHelpers.h"
#include "patch/signal/PortableMath.h"

#include <cmath>
#include <cstring>

namespace Runtime
{

namespace
{
// Infinite, NaN or of magnitude 2^1023 or more: the upper ten exponent bits all ones.
bool outOfRange (double x)
{
    return ((bitsOfDouble (x) >> 53) & 0x3FF) == 0x3FF;
}
} // namespace

void ListScale::setParameters (const StageParameters& p)
{
    inLow = p.inLow;
    inHigh = p.inHigh;
    outLow = p.outLow;
    outHigh = p.outHigh;
    power = p.power;
    const double d = inHigh - inLow;
    inverseWidth = d == 0.0 ? 0.0 : 1.0 / d; // a NaN difference counts as non-zero
    if (!(power == 1.0))
    {
        curveInputBits = bitsOfDouble (inLow);
        curveValue = curve (inLow);
    }
}

namespace
{
// The curve of a normalised value v for a power other than 1: mirrored through the origin.
inline double powerCurve (double v, double power)
{
    if (v > 0.0)
    {
        v = PortableMath::pow (v, power);
        return outOfRange (v) ? 0.0 : v;
    }
    const double h = PortableMath::pow (-v, power);
    return outOfRange (h) ? -0.0 : -h;
}
} // namespace

double ListScale::curve (double x) const
{
    const double v = (x - inLow) * inverseWidth;
    return power == 1.0 ? v : powerCurve (v, power);
}

double ListScale::scaleNewCurveInput (double x) const
{
    const double v = powerCurve ((x - inLow) * inverseWidth, power);
    curveInputBits = bitsOfDouble (x);
    curveValue = v;
    return v * (outHigh - outLow) + outLow;
}

double ListScale::scale (double x) const
{
    if (power == 1.0)
        return ((x - inLow) * inverseWidth) * (outHigh - outLow) + outLow;
    if (bitsOfDouble (x) == curveInputBits)
        return curveValue * (outHigh - outLow) + outLow;
    return scaleNewCurveInput (x);
}

namespace
{
// True when x is a whole number that a 64-bit integer holds (|x| < 2^63).
bool isWholeInt64 (double x)
{
    return std::isfinite (x) && std::fabs (x) < 9223372036854775808.0 && x == std::trunc (x);
}
} // namespace

double floatModulo (double a, double b)
{
    if (b == 0.0)
        return 0.0;
    if (isWholeInt64 (a) && isWholeInt64 (b))
    {
        // |a| and |b| are below 2^63, so neither is the most negative integer and the
        // division cannot overflow.
        const auto ia = int64_t (a);
        const auto ib = int64_t (b);
        return double (ia % ib);
    }
    const double m = std::fabs (b);
    if (a >= m)
        return a < 2.0 * m ? a - m : (a / m - std::trunc (a / m)) * m;
    if (a > -m)
        return a;
    return a > -2.0 * m ? a + m : (a / m - std::trunc (a / m)) * m;
}

namespace ControlOps
{
double dbToAmplitude (double value)
{
    return PortableMath::dbToAmplitude (value);
}
} // namespace ControlOps

} // namespace Runtime
