#pragma once

// State of the OnePoles group ("allParams" items 0 to 7): six filter cutoffs and the low ends
// of two velocity stages.

#include "patch/control/ListScale.h"

#include <array>

namespace Runtime
{

struct OnePolesGroup
{
    static constexpr size_t numItems = 8;
    static constexpr size_t numStages = 7;

    // The stages of items 7 and 5 to 0, in the order of the table in OnePolesGroup.cpp.
    std::array<ListScale, numStages> stages;
    // Item 4's multiply: the mod-wheel factor A, written by the mod-wheel path without a re-send.
    double modWheelFactor = 0.0;
};

} // namespace Runtime
