#pragma once

// State of the FlangerSet group ("allParams" items 24 to 51): rates and restart phases of two
// ramp oscillators, filter cutoffs, sixteen event-signal holders, the limiters' gains, the time
// factors of the feedback envelopes, a smoother's fall time and two note- or velocity-dependent
// ranges.

#include "patch/control/GroupOperators.h"
#include "patch/control/ListScale.h"

#include <array>

namespace Runtime
{

struct FlangerSetGroup
{
    static constexpr size_t firstItem = 24;
    static constexpr size_t numItems = 28;

    std::array<ListScale, numItems> stages; // of group item k; nine items have none

    // The multiplies whose factors other paths write. Only the writers of V3, M, W, P and F send
    // a product again; the V2 factors wait for the item's next value.
    Multiply item31Velocity;       // item x 3.9, x V2
    Multiply item32Velocity;       // item x 2.9, x V2
    Multiply item33Velocity;       // the pre-gain in dB, x V2 (or the list's second item)
    Multiply item48Velocity;       // x V2
    Multiply item49Velocity;       // x (V2 x 0.5 + 0.5)
    Multiply item43Velocity;       // the item x V3, ahead of its stage
    Multiply item45Velocity;       // item x 1.4 + 0.2, x V3 ...
    Multiply item45Fluid;          // ... x clip(F, 0.1, 3)
    Multiply item46Fluid;          // item + 0.4, x F
    Multiply item44ModWheelA;      // the item x M, ahead of its stage ...
    Multiply item44Velocity;       // ... clipped, x V2
    Multiply item26Bend;           // the clipped rate x P (first path)
    Multiply item26ModWheelA;      // the clipped rate x M (second path)
    Multiply item39ModWheelOffset; // x W
    Multiply item24ModWheelOffset; // the clipped fall time x W
};

} // namespace Runtime
