#pragma once

// The stage tables of the group handlers, the one piece every group file uses: which items of a
// group pass through a list-scale stage and with which parameters. Each group keeps one stage per
// item (an item without a stage leaves its own unused) and its table once, as constexpr data,
// from which its defaults give the stages their parameters. Every handler has the same shape:
//
//     for (size_t k = itemCount (list, numItems); k-- > 0;)
//         switch (firstItem + k) { case item: the item's chain ... }
//
// and where another path writes a factor of a chain, the chain's multiply is a Multiply of the
// group (GroupOperators.h). One-item sends go through the patch's own working list
// (VeltroPatch::oneItemList, VeltroPatch::jumpTo), never through a fresh list.

#include "patch/control/ListScale.h"
#include "runtime/List.h"

#include <algorithm>
#include <array>
#include <cstddef>

namespace Runtime
{

// A row of a group's table: the "allParams" item and the parameters of its stage.
struct ItemStage
{
    size_t item;
    StageParameters parameters;
};

// Stage row.item - firstItem of a group whose first item is firstItem takes the row's
// parameters.
template <size_t numItems, size_t numRows>
void assignItemStageParameters (std::array<ListScale, numItems>& stages, const ItemStage (&table)[numRows],
                                size_t firstItem)
{
    for (const auto& row : table)
        stages[row.item - firstItem].setParameters (row.parameters);
}

// How many of a group's numItems items the list has. Every group handler takes them from the
// last: for (size_t k = itemCount (list, numItems); k-- > 0;).
inline size_t itemCount (const listbase<double>& list, size_t numItems)
{
    return size_t (std::min<uint64_t> (list.length, numItems));
}

} // namespace Runtime
