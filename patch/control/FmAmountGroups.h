#pragma once

// State of the fmAmountGroups handlers: stages, operator inputs and factor copies.

#include "patch/control/ListScale.h"

namespace Runtime
{

struct FmAmountGroups
{
};

} // namespace Runtime
