#pragma once

// State of the onePolesGroup handler: stages, operator inputs and factor copies.

#include "patch/control/ListScale.h"

namespace Runtime
{

struct OnePolesGroup
{
};

} // namespace Runtime
