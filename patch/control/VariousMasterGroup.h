#pragma once

// State of the VariousMaster group (items 156 to 175): one stage per item except 157, 159 and
// 160, which go into their operators as they arrive.

#include "patch/control/ListScale.h"

#include <array>

namespace Runtime
{

struct VariousMasterGroup
{
    static constexpr size_t firstItem = 156;
    static constexpr size_t numItems = 20;

    // Stage of group item k; the slots of items 157, 159 and 160 are not used.
    std::array<ListScale, numItems> stages;
};

} // namespace Runtime
