#pragma once

// State of the two FM amount group handlers ("allParams" items 108-116 and 117-125: the
// envelope packs of curve ramps 05 and 09 with their note-on values): one list-scale stage per
// item and the multiplies whose factors the Stress and mod-wheel paths write.

#include "patch/control/GroupOperators.h"
#include "patch/control/ListScale.h"

#include <array>
#include <cstddef>

namespace Runtime
{

struct FmAmountGroups
{
    static constexpr size_t firstItem = 108;
    static constexpr size_t numItems = 18;
    static constexpr size_t itemsPerGroup = 9;
    static constexpr size_t firstItemA = 108; // curveramp_05
    static constexpr size_t firstItemB = 117; // curveramp_09

    std::array<ListScale, numItems> stages; // indexed by "allParams" item - 108

    // curveramp_05
    Multiply item115Stress;    // third time, x s
    Multiply item112Stress;    // second time, x 0.6 s
    Multiply item111ModWheelA; // second target
    Multiply item108ModWheelA; // note-on value (never re-sent)
    // curveramp_09
    Multiply item124Stress; // third time, x s
    Multiply item121Stress; // second time, x (0.64 s + 0.12)
};

} // namespace Runtime
