#pragma once

// "patcher_obj-511": the ratio-crossfaded oscillator pair blended with a third oscillator at
// twice the frequency, watched by three scopes. Inputs: frequency in Hz, phase modulation in
// cycles, blend position (0: the third oscillator alone, 1: the pair alone); one output.

#include "patch/VeltroPatch.h"
#include "patch/subpatchers/AudioSubpatcher.h"

namespace Runtime
{

class VeltroPatch::Subpatcher_11 final : public AudioSubpatcher
{
public:
    Subpatcher_11()
        : AudioSubpatcher (3, 1, 5, 3)
    {
    }

    void initialize() override;
    // Its own selectors and scope ids; null for any other tag.
    const char* resolveTag (TagHash tag) override;

    // Oscillator (and phasor) slots: A on phasor A, P on phasor C, Q on phasor B.
    static constexpr size_t oscillatorA = 0;
    static constexpr size_t oscillatorP = 1;
    static constexpr size_t oscillatorQ = 2;

    Scope scope_10{ "patcher_obj-511/scope~_obj-10", 256 }; // the third oscillator
    Scope scope_9{ "patcher_obj-511/scope~_obj-9", 256 };   // the output
    Scope scope_12{ "patcher_obj-511/scope~_obj-12", 256 }; // the blend input

protected:
    void render (const double* const* in, double* const* out, uint64_t n) override;
    void setUpObjects (bool changed) override;
    bool everyObjectSetUp() const override;

private:
    void setUpScope (Scope& scope, bool changed);
};

} // namespace Runtime
