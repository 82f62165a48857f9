#pragma once

// State of the three flange envelope group handlers ("allParams" items 68-72, 73-77 and 78-83,
// the note-on packs of curve ramps 03, 08 and 11): one list-scale stage per item (items 68 and
// 73 have none and leave theirs unused) and the two mod-wheel multiplies.

#include "patch/control/GroupOperators.h"
#include "patch/control/ListScale.h"

#include <array>
#include <cstddef>

namespace Runtime
{

struct FlangeEnvelopeGroups
{
    static constexpr size_t firstItem = 68;
    static constexpr size_t numItems = 16;
    // The three groups: first "allParams" item and item count.
    static constexpr size_t firstItemA = 68, numItemsA = 5;     // curveramp_03
    static constexpr size_t firstItemB = 73, numItemsB = 5;     // curveramp_08
    static constexpr size_t firstItemMix = 78, numItemsMix = 6; // curveramp_11

    std::array<ListScale, numItems> stages; // indexed by "allParams" item - 68

    // Stage results times mod-wheel factors (0 until the mod-wheel path writes them).
    Multiply item70ModWheelA; // item 70 x A
    Multiply item76ModWheelB; // item 76 x B
};

} // namespace Runtime
