#pragma once

// The stage table of a group handler: which items of the group pass through a list-scale stage
// and with which parameters. Each group file keeps its table once, as constexpr data; the
// group's defaults give its stages their parameters from it and the handler finds an item's
// stage through it.

#include "patch/control/ListScale.h"

#include <array>
#include <cstddef>
#include <iterator>

namespace Runtime
{

struct ItemStage
{
    size_t item; // item of the group (0 = the group's first "allParams" item)
    StageParameters parameters;
};

// For every item of a group of numItems items, the index of its stage in the table, or
// numItems for an item without a stage.
template <size_t numItems, size_t numStages>
constexpr std::array<size_t, numItems> stageSlotsOf (const ItemStage (&table)[numStages])
{
    std::array<size_t, numItems> slots{};
    for (size_t k = 0; k < numItems; ++k)
        slots[k] = numItems;
    for (size_t i = 0; i < numStages; ++i)
        slots[table[i].item] = i;
    return slots;
}

template <size_t numStages>
void assignStageParameters (std::array<ListScale, numStages>& stages, const ItemStage (&table)[numStages])
{
    for (size_t i = 0; i < numStages; ++i)
        stages[i].setParameters (table[i].parameters);
}

} // namespace Runtime
