#pragma once

// State of the three FM oscillator amplitude group handlers ("allParams" items 84-91, 92-99 and
// 100-107: the envelope packs of curve ramps 02, 10 and 13 and three glide times): one
// list-scale stage per item and the multiplies whose factors the Stress and mod-wheel paths
// write.

#include "patch/control/GroupOperators.h"
#include "patch/control/ListScale.h"

#include <array>
#include <cstddef>

namespace Runtime
{

struct FmAmplitudeGroups
{
    static constexpr size_t firstItem = 84;
    static constexpr size_t numItems = 24;
    static constexpr size_t itemsPerGroup = 8;
    static constexpr size_t firstItemA = 84;  // curveramp_02, smoother_06 rise
    static constexpr size_t firstItemB = 92;  // curveramp_10, smoother_06 fall
    static constexpr size_t firstItemC = 100; // curveramp_13, smoother_07 rise

    std::array<ListScale, numItems> stages; // indexed by "allParams" item - 84

    // curveramp_02
    Multiply item84ModWheelC; // first time
    Multiply item86ModWheelB; // second target
    Multiply item87Stress;    // second time, x 0.6 s
    Multiply item89ModWheelA; // third time, x A ...
    Multiply item89Stress;    // ... x clip(s, 0.1, 17)
    // curveramp_10
    Multiply item92ModWheelC; // first time
    Multiply item94ModWheelB; // second target
    Multiply item95Stress;    // second time, x clip(0.6 s, 0.08, 25)
    Multiply item97Stress;    // third time, x clip(s, 0.06, 16) ...
    Multiply item97ModWheelB; // ... clipped, x B
    // curveramp_13
    Multiply item100Stress;         // first time, x 0.5 s
    Multiply item102ModWheelA;      // second target
    Multiply item103Stress;         // second time, x 0.5 s
    Multiply item105ModWheelB;      // third time, x B ...
    Multiply item105Stress;         // ... x s
    Multiply item107ModWheelOffset; // smoother_07 rise time, x d (never re-sent)
};

} // namespace Runtime
