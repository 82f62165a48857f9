#pragma once

// State of the GainOsc group ("allParams" items 8 to 15): path gains of the oscillator
// subpatchers and a filtered path, two delay times, a gain on an envelope and a drive factor.

#include "patch/control/ListScale.h"

#include <array>

namespace Runtime
{

struct GainOscGroup
{
    static constexpr size_t numItems = 8;
    static constexpr size_t numStages = 6;

    // The stages of items 13 to 8 (group items 5 to 0), in the order of GainOscGroup.cpp's table.
    std::array<ListScale, numStages> stages;
    // Item 15's multiply: the first input holds item x 4, the second the velocity factor, which
    // every note-on writes and then re-sends through (1.0 until the first note-on).
    double driveInput = 0.0;
    double velocityFactor = 1.0;
};

} // namespace Runtime
