// Peak limiter kernel. Audio thread.
//
// The rings are kept as the look-ahead structure would need them, but the output slot is the
// slot just written, so the output is not delayed: only the newest gain entry reaches it (and
// the look-ahead walk over the older entries is left out, see perform).

#include "patch/signal/PatchObjects.h"

#include <cmath>

namespace Runtime
{

void Limiter::perform (const double* x, double* out, uint64_t n)
{
    if (bypass != 0.0)
    {
        for (uint64_t i = 0; i < n; ++i)
            out[i] = x[i];
        return;
    }

    // The ring holds ringSize slots: a longer look-ahead is held to it so that no slot index
    // leaves the ring (a NaN one keeps the position at 0, as the comparison below fails).
    const double cycle = lookAhead > double (ringSize) ? double (ringSize) : lookAhead;

    const bool blockDc = dcBlock != 0.0;
    const double pre = preGain;
    const double post = postGain;
    const double limit = threshold;
    const double release = releaseCoefficient;
    const double attack = attackStep;
    double dcIn = dcInput;
    double dcOut = dcOutput;
    double g = gain;
    int32_t p = position >= 0 && position < ringSize ? position : 0;
    double* samples = sampleRing.data();
    double* gains = gainRing.data();

    for (uint64_t i = 0; i < n; ++i)
    {
        const double input = x[i];
        double v = input;
        if (blockDc)
        {
            v = (v - dcIn) + dcOut * 0.9997;
            dcIn = input;
            dcOut = v;
        }

        // The slot's sample and gain stay in registers for this sample's output and the next
        // sample's gain; the rings get them as they are.
        const double s = v * pre;
        const double held = s * post;
        samples[p] = held;

        const double raised = g > 0.01 ? g + g * release : g + release;
        double slotGain = raised < 1.0 ? raised : 1.0;

        // A NaN magnitude counts as 0 and never lowers the gain.
        const double magnitude = std::fabs (s);
        const double a = magnitude > 0.0 ? magnitude : 0.0;
        if (slotGain * a > limit)
        {
            // The look-ahead walk would go on to lower the gains of the slots before this one
            // (as many as the look-ahead, at least one in all), along step x step x span + held with step = k x attack, for as long
            // as they lie above that curve. Every slot gets a fresh gain on its next turn before
            // anything reads it, and only this slot's gain reaches the output, so the walk stops
            // at its first slot: the output is the same.
            const double peakGain = limit / a;
            const double span = limit - peakGain;
            const double step = 0.0 * attack;
            const double w = step * step * span + peakGain;
            if (slotGain > w)
                slotGain = w;
        }
        gains[p] = slotGain;

        out[i] = held * slotGain;
        g = slotGain;
        p = double (p + 1) < cycle ? p + 1 : 0;
    }

    gain = g;
    position = p;
    dcInput = dcIn;
    dcOutput = dcOut;
}

} // namespace Runtime
