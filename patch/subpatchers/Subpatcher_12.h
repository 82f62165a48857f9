#pragma once

// "patcher_obj-521": the ratio-crossfaded oscillator pair alone. Inputs: frequency in Hz, phase
// modulation in cycles; one output.

#include "patch/VeltroPatch.h"
#include "patch/subpatchers/AudioSubpatcher.h"

namespace Runtime
{

class VeltroPatch::Subpatcher_12 final : public AudioSubpatcher
{
public:
    Subpatcher_12()
        : AudioSubpatcher (2, 1, 4, 2)
    {
    }

    // Oscillator (and phasor) slots.
    static constexpr size_t oscillatorP = 0;
    static constexpr size_t oscillatorQ = 1;

protected:
    void render (const double* const* in, double* const* out, uint64_t n) override;
};

} // namespace Runtime
