#pragma once

// State of the fmParametersGroup handler: stages, operator inputs and factor copies.

#include "patch/control/ListScale.h"

namespace Runtime
{

struct FmParametersGroup
{
};

} // namespace Runtime
