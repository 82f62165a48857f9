#pragma once

// State of the OnePoles group ("allParams" items 0 to 7): six filter cutoffs and the low ends
// of two velocity stages.

#include "patch/control/GroupOperators.h"
#include "patch/control/ListScale.h"

#include <array>

namespace Runtime
{

struct OnePolesGroup
{
    static constexpr size_t firstItem = 0;
    static constexpr size_t numItems = 8;

    std::array<ListScale, numItems> stages; // of group item k; item 6 has none and leaves its own unused
    // Item 4's clipped cutoff x the mod-wheel factor A, which the mod-wheel path only stores.
    Multiply item4ModWheelA;
};

} // namespace Runtime
