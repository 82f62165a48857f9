#pragma once

// State of the gainOscGroup handler: stages, operator inputs and factor copies.

#include "patch/control/ListScale.h"

namespace Runtime
{

struct GainOscGroup
{
};

} // namespace Runtime
