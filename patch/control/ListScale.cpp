#include "patch/control/ListScale.h"

#include "patch/PatchHelpers.h"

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

double ListScale::scaleComputed (double x) const
{
    const double d = inHigh - inLow;
    const double s = d == 0.0 ? 0.0 : 1.0 / d; // a NaN difference counts as non-zero
    double v = (x - inLow) * s;
    if (!(power == 1.0))
    {
        if (v > 0.0)
        {
            v = std::pow (v, power);
            if (outOfRange (v))
                v = 0.0;
        }
        else
        {
            const double h = std::pow (-v, power);
            v = outOfRange (h) ? -0.0 : -h;
        }
        curveKey[0] = bitsOfDouble (x);
        curveKey[1] = bitsOfDouble (inLow);
        curveKey[2] = bitsOfDouble (inHigh);
        curveKey[3] = bitsOfDouble (power);
        curveValue = v;
        curveRemembered = true;
    }
    return v * (outHigh - outLow) + outLow;
}

double ListScale::receive (const listbase<double>& list)
{
    const uint64_t n = list.length;
    if (result.capacity >= n && output.capacity >= n && &list != &result && &list != &output)
    {
        // The lists have room (reserved at initialisation): both written in one pass.
        for (uint64_t i = 0; i < n; ++i)
        {
            const double v = scale (list.items[i]);
            result.items[i] = v;
            output.items[i] = v;
        }
        result.length = n;
        output.length = n;
        return n > 0 ? result.items[0] : 0.0;
    }
    result.length = 0;
    for (uint64_t i = 0; i < list.length; ++i)
        result.push (scale (list.items[i]));
    output = result;
    return result.length > 0 ? result.items[0] : 0.0;
}

double ListScale::receiveValueIntoNewList (double value)
{
    single.length = 0;
    single.push (value);
    return receive (single);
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
    return std::pow (10.0, value * 0.05);
}
} // namespace ControlOps

} // namespace Runtime
