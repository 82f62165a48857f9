// The output high-pass: coefficients and the block kernel. Every formula is evaluated in the
// order written (no fused multiply-adds in this build), so the same inputs give the same bits on
// every platform and path.

#include "patch/signal/PatchObjects.h"

#include <cmath>

namespace Runtime
{

double HighPass::prewarp (double corner, double sampleRate)
{
    constexpr double pi = 3.14159265358979323846;
    if (!(sampleRate > 0.0) || !(corner > 0.0) || !(corner < 0.25 * sampleRate))
        return 0.0;
    // Halve the angle until the series is exact to double precision (|a| <= 1/64: the first
    // term left out is below 1e-19 of the sum), then double back with tan 2a = 2t / (1 - t^2).
    // The angle stays below pi/4, so no doubling reaches the pole.
    double angle = pi * corner / sampleRate;
    int halvings = 0;
    while (angle > 1.0 / 64.0)
    {
        angle = angle * 0.5;
        ++halvings;
    }
    const double a2 = angle * angle;
    // tan a = a + a^3/3 + 2a^5/15 + 17a^7/315 + 62a^9/2835 + ...
    double t = angle * (1.0 + a2 * (1.0 / 3.0 + a2 * (2.0 / 15.0 + a2 * (17.0 / 315.0 + a2 * (62.0 / 2835.0)))));
    for (; halvings > 0; --halvings)
        t = 2.0 * t / (1.0 - t * t);
    return t;
}

void HighPass::setUp (double sampleRate)
{
    const double k = prewarp (cornerHz, sampleRate);
    if (k > 0.0)
    {
        const double root2 = std::sqrt (2.0);
        const double norm = 1.0 / (1.0 + root2 * k + k * k);
        b0 = norm;
        a1 = 2.0 * (k * k - 1.0) * norm;
        a2 = (1.0 - root2 * k + k * k) * norm;
    }
    else
        b0 = a1 = a2 = 0.0; // no rate to filter at: silence, as before any set-up
    clearHistory();
    setUpDone = true;
}

void HighPass::perform (const double* x, double* out, uint64_t n)
{
    double px1 = x1, px2 = x2, py1 = y1, py2 = y2;
    const double c0 = b0, c1 = a1, c2 = a2;
    for (uint64_t i = 0; i < n; ++i)
    {
        const double v = x[i];
        const double y = c0 * ((v - 2.0 * px1) + px2) - c1 * py1 - c2 * py2;
        px2 = px1;
        px1 = v;
        py2 = py1;
        py1 = y;
        out[i] = y;
    }
    x1 = px1;
    x2 = px2;
    y1 = py1;
    y2 = py2;
}

} // namespace Runtime
