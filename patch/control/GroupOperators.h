#pragma once

// Operators that the group handlers share: the multiply in front of a value that another path
// scales (the MIDI path's keyboard multiply is one too), and the filling of a note-on list pack
// whose inputs follow the group's items one to one.

#include "patch/control/ItemStageTable.h"
#include "patch/control/ListScale.h"
#include "runtime/List.h"

#include <array>
#include <cstddef>

namespace Runtime
{

// A multiply operator: its stored first input and the factor as last written. Which of the two
// sends the product on when it changes is each chain's own.
struct Multiply
{
    double value = 0.0;
    double factor = 1.0;
    double product() const { return value * factor; }
};

// Item k of the list, through its stage (stages[k]), becomes input k of a note-on list pack;
// item 0's result is the value the note-on gives input 0 when it fires the pack. Where a multiply
// stands in front of an input (multiplies[k]; nullptr where none does) the result is its first
// input and its product goes to the pack. Items are taken from the last, as every group handler
// takes them.
template <size_t numItems, size_t numInputs>
void receiveIntoNoteOnPack (const listbase<double>& list, ListScale* stages,
                            const std::array<Multiply*, numItems>& multiplies, std::array<double, numInputs>& inputs,
                            double& noteOnValue)
{
    static_assert (numItems <= numInputs, "one pack input per item");
    forItemsFromLast<numItems> (list,
                                [&] (auto index)
                                {
                                    constexpr size_t k = decltype (index)::value;
                                    double y = stages[k].receiveValue (list.items[k]);
                                    if (Multiply* multiply = multiplies[k])
                                    {
                                        multiply->value = y;
                                        y = multiply->product();
                                    }
                                    (k == 0 ? noteOnValue : inputs[k]) = y;
                                });
}

} // namespace Runtime
