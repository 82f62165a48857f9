#pragma once

// State of the pitch envelope group (items 141 to 149): nine stages; items 141 to 148 go into
// curveramp_04's envelope pack, item 149 is the depth held by eventsig_33.

#include "patch/control/ListScale.h"

#include <array>

namespace Runtime
{

struct PitchEnvelopeGroup
{
    static constexpr size_t firstItem = 141;
    static constexpr size_t numItems = 9;

    std::array<ListScale, numItems> stages; // of group item k
};

} // namespace Runtime
