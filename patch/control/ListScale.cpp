#include "patch/control/ListScale.h"

#include <cmath>
#include <cstring>

namespace Runtime
{

namespace
{
// Infinite, NaN or of magnitude 2^1023 or more: the upper ten exponent bits all ones.
bool outOfRange (double x)
{
    uint64_t bits;
    std::memcpy (&bits, &x, sizeof bits);
    return ((bits >> 53) & 0x3FF) == 0x3FF;
}
} // namespace

double ListScale::scale (double x) const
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
    }
    return v * (outHigh - outLow) + outLow;
}

double ListScale::receive (const listbase<double>& list)
{
    input = list;
    result.length = 0;
    for (uint64_t i = 0; i < input.length; ++i)
        result.push (scale (input.items[i]));
    output = result;
    return result.length > 0 ? result.items[0] : 0.0;
}

double ListScale::receiveValue (double value)
{
    single.length = 0;
    single.push (value);
    return receive (single);
}

namespace ControlOps
{
double dbToAmplitude (double value)
{
    return std::pow (10.0, value * 0.05);
}
} // namespace ControlOps

} // namespace Runtime
