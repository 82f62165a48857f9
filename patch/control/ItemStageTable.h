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
#include <iterator>
#include <utility>

namespace Runtime
{

// A row of a table keyed by item: the item (counted from the table's first item) and the
// parameters of its stage.
struct ItemStage
{
    size_t item;
    StageParameters parameters;
};

// The parameters a table row gives its stage: the row itself, or its `parameters` member.
inline const StageParameters& parametersOf (const StageParameters& row)
{
    return row;
}

template <typename Row>
const StageParameters& parametersOf (const Row& row)
{
    return row.parameters;
}

// Stage i takes the parameters of row i (a table with one row per stage, in stage order).
template <size_t numStages, typename Table>
void assignStageParameters (std::array<ListScale, numStages>& stages, const Table& table)
{
    static_assert (sizeof (Table) / sizeof (*std::begin (std::declval<const Table&>())) == numStages,
                   "one table row per stage");
    size_t i = 0;
    for (const auto& row : table)
        stages[i++].setParameters (parametersOf (row));
}

// Stage row.item - firstItem takes the row's parameters (stages kept one per item of the group,
// the table keyed by "allParams" item).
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
