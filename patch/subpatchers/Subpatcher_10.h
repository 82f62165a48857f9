#pragma once

// "patcher_obj-163": two outputs, the ratio-crossfaded oscillator pair (output 1) and a third
// oscillator at the plain frequency (output 2). Inputs: frequency in Hz, phase modulation in
// cycles.

#include "patch/VeltroPatch.h"
#include "patch/subpatchers/AudioSubpatcher.h"

namespace Runtime
{

class VeltroPatch::Subpatcher_10 final : public AudioSubpatcher
{
public:
    Subpatcher_10()
        : AudioSubpatcher (2, 2, 6, 3)
    {
    }

    // Oscillator (and phasor) slots: oscillator 1 on phasor A, P on phasor C, Q on phasor B.
    static constexpr size_t oscillator1 = 0;
    static constexpr size_t oscillatorP = 1;
    static constexpr size_t oscillatorQ = 2;

protected:
    void render (const double* const* in, double* const* out, uint64_t n) override;
};

} // namespace Runtime
