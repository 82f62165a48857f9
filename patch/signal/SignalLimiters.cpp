// Peak limiter kernel. Audio thread.
//
// The output is not delayed: each sample's gain is the newest one, raised from the last by the
// release and lowered at once to hold a peak at the threshold. A look-ahead walk over the
// older gains would lower only slots whose gains nothing reads before their next turn gives
// them fresh ones, so neither the walk nor the slots are kept: the position alone moves through
// the look-ahead's cycle as the slots would.

#include "patch/signal/BlockMath.h"
#include "patch/signal/PatchObjects.h"

#include <cmath>

namespace Runtime
{

namespace
{
// Samples per pass of the limiter: its per-sample values wait on the stack.
constexpr uint64_t limiterPass = 64;

// The position after n samples from p, each step p = p + 1 < cycle ? p + 1 : 0 (so a cycle of
// 1 or less, or NaN, keeps it at 0 once it moved).
int32_t positionAfter (int32_t p, double cycle, uint64_t n)
{
    if (n == 0)
        return p;
    if (!(cycle > 1.0))
        return 0;
    // p + 1 < cycle exactly when p + 1 < slots, the whole number of slots (at most ringSize).
    const uint64_t slots = uint64_t (std::ceil (cycle));
    if (uint64_t (p) + 1 >= slots)
        return int32_t ((n - 1) % slots); // to 0 first
    return int32_t ((uint64_t (p) + n) % slots);
}
} // namespace

void Limiter::perform (const double* x, double* out, uint64_t n)
{
    if (bypass != 0.0)
    {
        for (uint64_t i = 0; i < n; ++i)
            out[i] = x[i];
        return;
    }

    // The cycle is held to ringSize slots; a NaN one keeps the position at 0, as the comparison
    // fails.
    const double cycle = lookAhead > double (ringSize) ? double (ringSize) : lookAhead;

    const bool blockDc = dcBlock != 0.0;
    const double pre = preGain;
    const double post = postGain;
    const double limit = threshold;
    const double release = releaseCoefficient;
    // The walk's first slot: its step is 0 x attack (NaN for an attack that is not finite).
    const double step = 0.0 * attackStep;
    const double stepSquared = step * step;
    double dcIn = dcInput;
    double dcOut = dcOutput;
    double g = gain;

    for (uint64_t done = 0; done < n;)
    {
        const uint64_t count = n - done < limiterPass ? n - done : limiterPass;
        // Per sample, what does not wait on the gain: the sample after the DC blocker and the
        // gains (held), its magnitude (a NaN counts as 0 and never lowers the gain) and the gain
        // that holds it at the threshold (floorGain). Read before out, which may be x, is written.
        double held[limiterPass], magnitudes[limiterPass], floorGains[limiterPass];
        const double* const inputs = x + done;
        if (blockDc)
        {
            for (uint64_t j = 0; j < count; ++j)
            {
                const double input = inputs[j];
                const double v = (input - dcIn) + dcOut * 0.9997;
                dcIn = input;
                dcOut = v;
                held[j] = v;
            }
        }
        const double* const values = blockDc ? held : inputs;
        double* const heldOut = held;
        double* const magnitudeOut = magnitudes;
        double* const floorGainOut = floorGains;
        BlockMath::run (
            [=]
            {
                // In locals: the stores below could reach the lambda's own copies as far as the
                // compiler knows, which would keep the loop from being vectorised.
                const double* const v = values;
                double* const h = heldOut;
                double* const m = magnitudeOut;
                double* const f = floorGainOut;
                const double preGainOf = pre, postGainOf = post, limitOf = limit, curve = stepSquared;
                const uint64_t length = count;
                VELTRO_INDEPENDENT_SAMPLES
                for (uint64_t j = 0; j < length; ++j)
                {
                    const double s = v[j] * preGainOf;
                    const double magnitude = std::fabs (s);
                    const double a = magnitude > 0.0 ? magnitude : 0.0;
                    const double peakGain = limitOf / a;
                    const double span = limitOf - peakGain;
                    h[j] = s * postGainOf;
                    m[j] = a;
                    f[j] = curve * span + peakGain;
                }
            });
        double* const pass = out + done;
        for (uint64_t j = 0; j < count; ++j)
        {
            const double raised = g > 0.01 ? g + g * release : g + release;
            double slotGain = raised < 1.0 ? raised : 1.0;
            if (slotGain * magnitudes[j] > limit && slotGain > floorGains[j])
                slotGain = floorGains[j];
            pass[j] = held[j] * slotGain;
            g = slotGain;
        }
        done += count;
    }

    gain = g;
    position = positionAfter (position >= 0 && position < ringSize ? position : 0, cycle, n);
    dcInput = dcIn;
    dcOutput = dcOut;
}

} // namespace Runtime
