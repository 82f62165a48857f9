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

namespace
{

// The gain that holds a sample of magnitude a at the threshold limit, eased by curve (the
// square of the attack step).
inline double floorGainOf (double limit, double curve, double a)
{
    const double peakGain = limit / a;
    const double span = limit - peakGain;
    return curve * span + peakGain;
}

// One limiter's block, pass by pass: its state, and per pass the values that do not
// wait on the gain, then the gain's recursion over them.
class LimiterRun
{
public:
    explicit LimiterRun (const Limiter& limiter)
        : cycle (limiter.lookAhead > double (Limiter::ringSize) ? double (Limiter::ringSize) : limiter.lookAhead)
        , blockDc (limiter.dcBlock != 0.0)
        , pre (limiter.preGain)
        , post (limiter.postGain)
        , limit (limiter.threshold)
        , release (limiter.releaseCoefficient)
        , stepSquared ((0.0 * limiter.attackStep) * (0.0 * limiter.attackStep))
        , dcIn (limiter.dcInput)
        , dcOut (limiter.dcOutput)
        , g (limiter.gain)
    {
    }

    // Per sample of a pass, what does not wait on the gain: the sample after the DC blocker and
    // the gains (held), its magnitude (a NaN counts as 0 and never lowers the gain) and the gain
    // that holds it at the threshold (floorGain, computed only where a peak may lower the gain).
    // Reads the pass's inputs before any output of it is written (out may be x). Returns whether
    // the gain holds still over the pass: its next value with no peak to hold has the bits of the
    // gain itself, and no sample's peak would lower it; then every sample of the pass has this
    // gain (each step computes the same thing), and the output (the held values times it) is
    // written. Where it does not hold, the floor gains are ready for the gain's recursion.
    bool prepare (const double* inputs, double* out, uint64_t count)
    {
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
        // A gain whose next value with no peak to hold has its own bits may hold over the pass:
        // then its output, and the samples whose magnitude it would lift above the threshold,
        // come in the same loop.
        const double raised = g > 0.01 ? g + g * release : g + release;
        const double next = raised < 1.0 ? raised : 1.0;
        if (bitsOfDouble (next) != bitsOfDouble (g))
        {
            prepareValues<false> (blockDc ? held : inputs, nullptr, count);
            return false;
        }
        if (prepareValues<true> (blockDc ? held : inputs, out, count) == 0)
            return true;
        // Those samples checked against their floor gains: where none lowers the gain, every
        // sample has it (the output is written); else the recursion writes it again.
        prepareFloorGains (count);
        return lowerings (count) == 0;
    }

    // The floor gains of a pass prepared for a gain that may hold.
    void prepareFloorGains (uint64_t count)
    {
        const double* const magnitudeIn = magnitudes;
        double* const floorGainOut = floorGains;
        const double limitOf = limit, curve = stepSquared;
        BlockMath::run (
            [=]
            {
                const double* const m = magnitudeIn;
                double* const f = floorGainOut;
                const uint64_t length = count;
                VELTRO_INDEPENDENT_SAMPLES
                for (uint64_t j = 0; j < length; ++j)
                {
                    f[j] = floorGainOf (limitOf, curve, m[j]);
                }
            });
    }

    // The held values and magnitudes of the pass from the values before the pre-gain, and, for a
    // gain that may hold (heldGain), out[j] = held[j] x g and a count of the samples at which g
    // would lift the magnitude above the threshold (returned), else the floor gains (0 returned).
    // One vectorised loop, the comparisons made at every sample.
    template <bool heldGain>
    int64_t prepareValues (const double* values, double* out, uint64_t count)
    {
        double* const heldOut = held;
        double* const magnitudeOut = magnitudes;
        double* const floorGainOut = floorGains;
        const double preGainOf = pre, postGainOf = post, gain = g, limitOf = limit, curve = stepSquared;
        int64_t lifted = 0;
        BlockMath::run (
            [=, &lifted]
            {
                // In locals: the stores below could reach the lambda's own copies as far as the
                // compiler knows, which would keep the loop from being vectorised.
                const double* const v = values;
                double* const o = out;
                double* const h = heldOut;
                double* const m = magnitudeOut;
                double* const f = floorGainOut;
                const uint64_t length = count;
                int64_t found = 0;
                VELTRO_INDEPENDENT_SAMPLES
                for (uint64_t j = 0; j < length; ++j)
                {
                    const double s = v[j] * preGainOf;
                    const double magnitude = std::fabs (s);
                    const double a = magnitude > 0.0 ? magnitude : 0.0;
                    const double h0 = s * postGainOf;
                    h[j] = h0;
                    m[j] = a;
                    if constexpr (heldGain)
                    {
                        o[j] = h0 * gain;
                        found += int64_t (gain * a > limitOf);
                    }
                    else
                    {
                        f[j] = floorGainOf (limitOf, curve, a);
                    }
                }
                lifted = found;
            });
        return lifted;
    }

    // A count of the samples of the prepared pass whose peak lowers the gain held at g: g lifts
    // the magnitude above the threshold and lies above the floor gain (the comparisons made at
    // every sample, in a vectorised loop).
    int64_t lowerings (uint64_t count) const
    {
        const double* const magnitudeIn = magnitudes;
        const double* const floorGainIn = floorGains;
        const double gain = g, limitOf = limit;
        int64_t lowering = 0;
        BlockMath::run (
            [&lowering, magnitudeIn, floorGainIn, gain, limitOf, count]
            {
                // In locals, as in prepareValues.
                const double* const m = magnitudeIn;
                const double* const f = floorGainIn;
                const uint64_t length = count;
                int64_t found = 0;
                for (uint64_t j = 0; j < length; ++j)
                    found += int64_t (gain * m[j] > limitOf) & int64_t (gain > f[j]);
                lowering = found;
            });
        return lowering;
    }

    // The prepared pass as the gain's recursion reads it (limitedSample).
    struct Pass
    {
        const double *held, *magnitudes, *floorGains;
        double release, limit;
    };
    Pass pass() const { return { held, magnitudes, floorGains, release, limit }; }

    void finish (Limiter& limiter, uint64_t n) const
    {
        limiter.gain = g;
        const int32_t p = limiter.position;
        limiter.position = positionAfter (p >= 0 && p < Limiter::ringSize ? p : 0, cycle, n);
        limiter.dcInput = dcIn;
        limiter.dcOutput = dcOut;
    }

private:
    // The cycle is held to ringSize slots; a NaN one keeps the position at 0, as the comparison
    // fails.
    const double cycle;
    const bool blockDc;
    const double pre, post, limit, release;
    // The walk's first slot: its step is 0 x attack (NaN for an attack that is not finite).
    const double stepSquared;
    double dcIn, dcOut;

public:
    double g; // the gain, moved on by the caller's loop over the passes

private:
    // The values of the pass: they wait on the stack.
    double held[limiterPass], magnitudes[limiterPass], floorGains[limiterPass];
};

// One sample of a prepared pass at j: the gain g raised by the release and lowered at once to
// hold a peak at the threshold; the sample times that gain.
inline double limitedSample (const LimiterRun::Pass& p, uint64_t j, double& g)
{
    const double raised = g > 0.01 ? g + g * p.release : g + p.release;
    double slotGain = raised < 1.0 ? raised : 1.0;
    if (slotGain * p.magnitudes[j] > p.limit && slotGain > p.floorGains[j])
        slotGain = p.floorGains[j];
    g = slotGain;
    return p.held[j] * slotGain;
}

void copyBypassed (const double* x, double* out, uint64_t n)
{
    for (uint64_t i = 0; i < n; ++i)
        out[i] = x[i];
}

} // namespace

void Limiter::perform (const double* x, double* out, uint64_t n)
{
    if (bypass != 0.0)
    {
        copyBypassed (x, out, n);
        return;
    }
    LimiterRun run (*this);
    for (uint64_t done = 0; done < n;)
    {
        const uint64_t count = n - done < limiterPass ? n - done : limiterPass;
        double* const pass = out + done;
        if (run.prepare (x + done, pass, count))
        {
            done += count; // the gain held: the output is written
            continue;
        }
        const LimiterRun::Pass p = run.pass();
        double g = run.g; // in a local: the stores to out could reach the member
        for (uint64_t j = 0; j < count; ++j)
            pass[j] = limitedSample (p, j, g);
        run.g = g;
        done += count;
    }
    run.finish (*this, n);
}

void Limiter::performPair (Limiter& first, const double* firstX, double* firstOut, Limiter& second,
                           const double* secondX, double* secondOut, uint64_t n)
{
    if (first.bypass != 0.0 || second.bypass != 0.0)
    {
        first.perform (firstX, firstOut, n);
        second.perform (secondX, secondOut, n);
        return;
    }
    LimiterRun run1 (first), run2 (second);
    for (uint64_t done = 0; done < n;)
    {
        const uint64_t count = n - done < limiterPass ? n - done : limiterPass;
        double* const pass1 = firstOut + done;
        double* const pass2 = secondOut + done;
        // A limiter whose gain holds has its output written.
        const bool holds1 = run1.prepare (firstX + done, pass1, count);
        const bool holds2 = run2.prepare (secondX + done, pass2, count);
        const LimiterRun::Pass p1 = run1.pass(), p2 = run2.pass();
        double g1 = run1.g, g2 = run2.g;
        if (!holds1 && !holds2)
        {
            // Both gains' recursions in one loop: each waits only on its own previous sample.
            for (uint64_t j = 0; j < count; ++j)
            {
                pass1[j] = limitedSample (p1, j, g1);
                pass2[j] = limitedSample (p2, j, g2);
            }
        }
        else if (!holds1)
        {
            for (uint64_t j = 0; j < count; ++j)
                pass1[j] = limitedSample (p1, j, g1);
        }
        else if (!holds2)
        {
            for (uint64_t j = 0; j < count; ++j)
                pass2[j] = limitedSample (p2, j, g2);
        }
        run1.g = g1;
        run2.g = g2;
        done += count;
    }
    run1.finish (first, n);
    run2.finish (second, n);
}

} // namespace Runtime
