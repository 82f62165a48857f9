#pragma once

// "patcher_obj-521": the ratio-crossfaded oscillator pair alone. Oscillators in order: P, Q.

#include "patch/AudioSubpatcher.h"
#include "patch/VeltroPatch.h"

namespace Runtime
{

class VeltroPatch::Subpatcher_12 final : public AudioSubpatcher
{
public:
    Subpatcher_12()
        : AudioSubpatcher (2, 1, 4, 2)
    {
    }
};

} // namespace Runtime
