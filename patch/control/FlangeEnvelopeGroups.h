#pragma once

// State of the three flange envelope group handlers ("allParams" items 68-72, 73-77 and 78-83,
// the note-on packs of curve ramps 03, 08 and 11): one list-scale stage per item (items 68 and
// 73 have none and leave theirs unused) and the inputs of the two mod-wheel multiplies.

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

    // Stage parameters from the groups' table, operator inputs to their start-up values.
    void assignDefaults();

    std::array<ListScale, numItems> stages; // indexed by "allParams" item - 68

    // Item 70: stage result x mod-wheel factor A (0 until the mod-wheel path writes it).
    double item70Value = 0.0;
    double item70ModWheelA = 0.0;
    // Item 76: stage result x mod-wheel factor B (0 until the mod-wheel path writes it).
    double item76Value = 0.0;
    double item76ModWheelB = 0.0;
};

} // namespace Runtime
