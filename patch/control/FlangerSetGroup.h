#pragma once

// State of the flangerSetGroup handler: stages, operator inputs and factor copies.

#include "patch/control/ListScale.h"

namespace Runtime
{

struct FlangerSetGroup
{
};

} // namespace Runtime
