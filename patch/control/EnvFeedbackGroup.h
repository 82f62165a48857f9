#pragma once

// State of the EnvFeedback group ("allParams" items 16 to 23): the segments of the envelope
// that curveramp_12 and curveramp_14 play from every note-on. The values themselves live in the
// note-on pack beside the trigger of the two ramps (trigger_curveramp_12_14).

#include "patch/control/ListScale.h"

#include <array>

namespace Runtime
{

struct EnvFeedbackGroup
{
    static constexpr size_t numItems = 8;
    static constexpr size_t numStages = 7;

    // The stages of items 23 to 17 (group items 7 to 1), in the order of EnvFeedbackGroup.cpp's
    // table.
    std::array<ListScale, numStages> stages;
};

} // namespace Runtime
