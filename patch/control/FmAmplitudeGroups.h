#pragma once

// State of the fmAmplitudeGroups handlers: stages, operator inputs and factor copies.

#include "patch/control/ListScale.h"

namespace Runtime
{

struct FmAmplitudeGroups
{
};

} // namespace Runtime
