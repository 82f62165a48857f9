#pragma once

// State of the NoiseGenerator group handler ("allParams" items 52 to 67): one list-scale stage
// per group item (the six items without a stage leave theirs unused) and the two multiplies by
// the note-on velocity factor.

#include "patch/control/GroupOperators.h"
#include "patch/control/ListScale.h"

#include <array>
#include <cstddef>

namespace Runtime
{

struct NoiseGeneratorGroup
{
    static constexpr size_t firstItem = 52;
    static constexpr size_t numItems = 16;

    std::array<ListScale, numItems> stages;

    // Item 60: stage result x velocity factor. The factor is only stored by the velocity path.
    Multiply item60Velocity;
    // Item 57: (item + 0.35) x velocity factor. A new factor re-sends the product.
    Multiply item57Velocity;
};

} // namespace Runtime
