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
    static constexpr size_t firstItem = 16;
    static constexpr size_t numItems = 8;

    std::array<ListScale, numItems> stages; // of group item k; item 16 has none
};

} // namespace Runtime
