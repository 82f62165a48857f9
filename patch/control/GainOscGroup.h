#pragma once

// State of the GainOsc group ("allParams" items 8 to 15): path gains of the oscillator
// subpatchers and a filtered path, two delay times, a gain on an envelope and a drive factor.

#include "patch/control/GroupOperators.h"
#include "patch/control/ListScale.h"

#include <array>

namespace Runtime
{

struct GainOscGroup
{
    static constexpr size_t firstItem = 8;
    static constexpr size_t numItems = 8;

    std::array<ListScale, numItems> stages; // of group item k; items 14 and 15 have none
    // Item 15 x 4 x the velocity factor, which every note-on writes and then sends again (1 until
    // the first note-on).
    Multiply item15Velocity;
};

} // namespace Runtime
