/*
 * Renders a block from two phasors scaled from one frequency, each driving an oscillator with the
 * same modulation, and crossfades the pair into the single output.
 */
#include "patch/subpatchers/Subpatcher_12.h"

#include "patch/signal/SignalArithmetic.h"

namespace Runtime
{

void VeltroPatch::Subpatcher_12::render (const double* const* in, double* const* out, uint64_t n)
{
    const double* frequency = in[0];
    const double* modulation = in[1];
    double* q = signalBuffers[0];
    double* p = signalBuffers[1];
    double* t = signalBuffers[2];

    runScaledPhasors<2> ({ oscillatorQ, oscillatorP }, { ratioQ, ratioP }, { q, p }, frequency, n);
    runOscillator (oscillatorQ, q, modulation, q, n);
    runOscillator (oscillatorP, p, modulation, p, n);
    runCrossfade (t, n);
    // Written last, since the output may share a buffer with an input.
    mix_signals (p, q, t, out[0], n);
}

} // namespace Runtime
