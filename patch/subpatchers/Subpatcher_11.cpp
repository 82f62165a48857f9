#include "patch/subpatchers/Subpatcher_11.h"

#include "patch/signal/SignalArithmetic.h"

namespace Runtime
{

void VeltroPatch::Subpatcher_11::initialize()
{
    AudioSubpatcher::initialize();
    for (Scope* scope : { &scope_10, &scope_9, &scope_12 })
        scope->assignDefaults();
}

const char* VeltroPatch::Subpatcher_11::resolveTag (TagHash tag)
{
    static const char* const texts[] = { "setup", "monitor", "patcher_obj-511/scope~_obj-9",
                                         "patcher_obj-511/scope~_obj-10", "patcher_obj-511/scope~_obj-12" };
    for (const char* text : texts)
        if (tagHash (text) == tag)
            return text;
    return nullptr;
}

void VeltroPatch::Subpatcher_11::setUpScope (Scope& scope, bool changed)
{
    if (!scope.setUpDone || changed)
        scope.setUp (getEngine(), currentTime, sampleRate);
}

void VeltroPatch::Subpatcher_11::setUpObjects (bool changed)
{
    // Phasors A, B, C; oscillators Q, P, A; then the scopes around the holder. Only the scopes'
    // "setup" lists are seen outside, in this order.
    setUpPhasor (phasors[oscillatorA], changed);
    setUpPhasor (phasors[oscillatorQ], changed);
    setUpPhasor (phasors[oscillatorP], changed);
    setUpOscillator (oscillators[oscillatorQ], changed);
    setUpOscillator (oscillators[oscillatorP], changed);
    setUpOscillator (oscillators[oscillatorA], changed);
    setUpScope (scope_10, changed);
    setUpHolder (changed);
    setUpScope (scope_9, changed);
    setUpScope (scope_12, changed);
}

bool VeltroPatch::Subpatcher_11::everyObjectSetUp() const
{
    return scope_10.setUpDone && scope_9.setUpDone && scope_12.setUpDone;
}

void VeltroPatch::Subpatcher_11::render (const double* const* in, double* const* out, uint64_t n)
{
    const double* frequency = in[0];
    const double* modulation = in[1];
    const double* blend = in[2];
    double* o = signalBuffers[0];
    double* q = signalBuffers[1];
    double* p = signalBuffers[2];
    double* m = signalBuffers[3];
    double* t = signalBuffers[4];
    EngineInterface* engineInterface = getEngine();

    runScaledPhasors<3> ({ oscillatorA, oscillatorQ, oscillatorP }, { 2.0, ratioQ, ratioP }, { o, q, p }, frequency, n);
    runOscillator (oscillatorQ, q, modulation, q, n);
    runOscillator (oscillatorP, p, modulation, p, n);
    gain_signal (modulation, -0.5, m, n);
    runOscillator (oscillatorA, o, m, o, n);
    scope_10.perform (o, zeroInputBuffer, n, engineInterface, currentTime);
    runCrossfade (t, n);
    mix_signals (p, q, t, q, n);     // the crossfaded pair
    mix_signals (o, q, blend, p, n); // blend 0: oscillator A alone, 1: the pair alone, not clamped
    scope_9.perform (p, zeroInputBuffer, n, engineInterface, currentTime);
    // The blend input's scope runs before the output is written, which may share its buffer.
    scope_12.perform (blend, zeroInputBuffer, n, engineInterface, currentTime);
    copy_signal (p, out[0], n);
}

} // namespace Runtime
