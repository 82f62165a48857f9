#pragma once

// State of the variousMasterGroup handler: stages, operator inputs and factor copies.

#include "patch/control/ListScale.h"

namespace Runtime
{

struct VariousMasterGroup
{
};

} // namespace Runtime
