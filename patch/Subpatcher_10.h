#pragma once

// "patcher_obj-163": two outputs, the ratio-crossfaded oscillator pair and a third oscillator
// at the plain frequency. Oscillators in order: 1, P, Q.

#include "patch/AudioSubpatcher.h"
#include "patch/VeltroPatch.h"

namespace Runtime
{

class VeltroPatch::Subpatcher_10 final : public AudioSubpatcher
{
public:
    Subpatcher_10()
        : AudioSubpatcher (2, 2, 6, 3)
    {
    }
};

} // namespace Runtime
