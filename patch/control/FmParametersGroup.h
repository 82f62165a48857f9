#pragma once

// State of the FM parameters group (items 126 to 134): the stages, the value inputs of the three
// Fluid multiply operators and the copies of the factors that the Fluid and velocity paths write.

#include "patch/control/ListScale.h"

#include <array>

namespace Runtime
{

struct FmParametersGroup
{
    static constexpr size_t numItems = 9;

    // Stage of group item k; item 5 (131) has a second stage for its time-factor chain.
    std::array<ListScale, numItems> stages;
    ListScale stage131TimeFactor;

    // Value inputs of the Fluid multiply operators: the last stage results of items 132 (curve
    // ramp 11), 131 (curve ramp 08) and 130 (curve ramp 03). 0 until the first list.
    double fluidOperand11 = 0.0;
    double fluidOperand08 = 0.0;
    double fluidOperand03 = 0.0;

    // clip(Fluid x 0.01, 0.13, 7), shared by the three multiply operators.
    double fluidFactor = 1.0;
    // Velocity factors A (stage V3) and B (stage V2) of the ratio converters of patcher_obj-511 and
    // patcher_obj-521; 0 until the first note-on, and read only when those chains next run.
    double velocityFactorA = 0.0;
    double velocityFactorB = 0.0;
};

} // namespace Runtime
