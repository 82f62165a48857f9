#include "patch/subpatchers/Subpatcher_10.h"

#include "patch/signal/SignalArithmetic.h"

namespace Runtime
{

void VeltroPatch::Subpatcher_10::render (const double* const* in, double* const* out, uint64_t n)
{
    const double* frequency = in[0];
    const double* modulation = in[1];
    double* a = signalBuffers[0];
    double* q = signalBuffers[1];
    double* p = signalBuffers[2];
    double* m = signalBuffers[3];
    double* t = signalBuffers[4];

    // Phasor 1 runs on the frequency itself: a ratio of 1 gives its bits.
    runScaledPhasors<3> ({ oscillator1, oscillatorQ, oscillatorP }, { 1.0, ratioQ, ratioP }, { a, q, p }, frequency, n);
    gain_signal (modulation, -0.7, m, n);
    runOscillator (oscillatorQ, q, modulation, q, n);
    runOscillator (oscillatorP, p, modulation, p, n);
    runCrossfade (t, n);

    // The inputs are all read: the outputs may share their buffers.
    runOscillator (oscillator1, a, m, out[1], n);
    mix_signals (p, q, t, out[0], n); // t = 0: P alone, t = 1: Q alone, not clamped
}

} // namespace Runtime
