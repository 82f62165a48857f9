#pragma once

// The stage tables of the group handlers, the one piece every group file uses: which items of a
// group pass through a list-scale stage and with which parameters. Each group keeps one stage per
// item (an item without a stage leaves its own unused) and its table once, as constexpr data,
// from which its defaults give the stages their parameters. Every handler has the same shape:
//
//     forItemsFromLast<numItems> (list, [&] (auto index) {
//         constexpr size_t k = decltype (index)::value;
//         switch (firstItem + k) { case item: the item's chain ... } });
//
// and where another path writes a factor of a chain, the chain's multiply is a Multiply of the
// group (GroupOperators.h). One-item sends go through the patch's own working list
// (VeltroPatch::oneItemList, VeltroPatch::jumpTo), never through a fresh list.

#include "patch/control/ListScale.h"
#include "runtime/List.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <type_traits>
#include <utility>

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

// How many of a group's numItems items the list has.
inline size_t itemCount (const listbase<double>& list, size_t numItems)
{
    return size_t (std::min<uint64_t> (list.length, numItems));
}

namespace Detail
{
template <typename Body, size_t... fromFirst>
inline void forItemsFromLast (size_t count, Body& body, std::index_sequence<fromFirst...>)
{
    constexpr size_t last = sizeof...(fromFirst) - 1;
    // Left to right: k = last, last - 1, ..., 0.
    ((count > last - fromFirst ? body (std::integral_constant<size_t, last - fromFirst>{}) : void()), ...);
}
} // namespace Detail

// body (index) for the items k = itemCount (list, numItems) - 1 down to 0, as every group
// handler takes them, with k = decltype (index)::value a constant of the compiler: the case of
// the handler's switch is chosen at compile time and the items run as one straight sequence.
// A loop around the switch would jump through a table once per item, a jump that a branch
// predictor which has not seen the handler for a while (a new list comes now and then)
// mispredicts item after item.
template <size_t numItems, typename Body>
inline void forItemsFromLast (const listbase<double>& list, Body&& body)
{
    static_assert (numItems > 0, "a group has items");
    Detail::forItemsFromLast (itemCount (list, numItems), body, std::make_index_sequence<numItems>{});
}

} // namespace Runtime
