#pragma once

// State of the FM parameters group (items 126 to 134): the stages and the multiplies whose
// factors the Fluid and velocity paths write.

#include "patch/control/GroupOperators.h"
#include "patch/control/ListScale.h"

#include <array>

namespace Runtime
{

struct FmParametersGroup
{
    static constexpr size_t firstItem = 126;
    static constexpr size_t numItems = 9;

    // Stage of group item k; item 131 has a second stage for its time-factor chain.
    std::array<ListScale, numItems> stages;
    ListScale stage131TimeFactor;

    // The multiplies whose factors other paths write. The Fluid factor, clip(Fluid x 0.01, 0.13,
    // 7), is shared by the time factors of curve ramps 11 (item 132), 08 (item 131's second
    // stage) and 03 (item 130), and sends them again; the velocity factors A (stage V3) and B
    // (stage V2) of the ratios of patcher_obj-511 and patcher_obj-521 wait for the next ratio.
    Multiply item132Fluid;
    Multiply item131Fluid;
    Multiply item130Fluid;
    Multiply item127VelocityA;
    Multiply item128VelocityB;
};

} // namespace Runtime
