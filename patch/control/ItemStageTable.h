#pragma once

// The stage tables of the group handlers, the one piece every group file uses: which items of a
// group pass through a list-scale stage and with which parameters. Each group file keeps its
// table once, as constexpr data; the group's defaults give its stages their parameters from it
// and the handler finds an item's stage through it. One-item sends go through the patch's own
// working list (VeltroPatch::oneItemList, VeltroPatch::jumpTo), never through a fresh list.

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

// Runs `run` (k, item k) for k from the group's last item down to 0, for the items the list has:
// the order in which every group handler takes its items.
template <typename Run>
void fromLastItem (const listbase<double>& list, size_t numItems, Run&& run)
{
    for (size_t k = size_t (std::min<uint64_t> (list.length, numItems)); k-- > 0;)
        run (k, list.items[k]);
}

} // namespace Runtime
