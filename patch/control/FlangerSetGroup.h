#pragma once

// State of the FlangerSet group ("allParams" items 24 to 51): rates and restart phases of two
// ramp oscillators, filter cutoffs, sixteen event-signal holders, the limiters' gains, the time
// factors of the feedback envelopes, a smoother's fall time and two note- or velocity-dependent
// ranges.

#include "patch/control/ListScale.h"

#include <array>

namespace Runtime
{

struct FlangerSetGroup
{
    static constexpr size_t numItems = 28;
    static constexpr size_t numStages = 19;

    // The stages in the order of FlangerSetGroup.cpp's table (item 24's is its second path).
    std::array<ListScale, numStages> stages;

    // Factors other paths write: the second inputs of this group's multiplies. Only the writers
    // of V3, M, W, P and F send a stored first input through again.
    double velocityB = 0.0;      // V2: items 31, 32, 44, 48
    double velocityBHalf = 0.0;  // V2 x 0.5 + 0.5: item 49
    double preGainFactor = 0.0;  // V2: item 33 (the pre-gain's decibels)
    double velocityA = 0.0;      // V3: items 43, 45
    double modWheelA = 0.0;      // M: items 26 (second path), 44
    double modWheelOffset = 0.0; // W: items 24 (second path), 39
    double bend = 1.0;           // P: item 26 (first path); a centred wheel's until the first bend
    double fluid = 1.0;          // F: items 45, 46

    // The stored first inputs that those writers send again.
    double input43 = 0.0; // the item, times V3 ahead of its stage
    double input44 = 0.0; // the item, times M ahead of its stage
    double input45 = 0.0; // item x 1.4 + 0.2, times V3, times clip(F, 0.1, 3)
    double input46 = 0.0; // item + 0.4, times F
    double input39 = 0.0; // the stage's result, times W
    double input26 = 0.0; // the clipped stage result, times P and times M
};

} // namespace Runtime
