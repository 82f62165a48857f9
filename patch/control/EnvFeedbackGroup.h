#pragma once

// State of the envFeedbackGroup handler: stages, operator inputs and factor copies.

#include "patch/control/ListScale.h"

namespace Runtime
{

struct EnvFeedbackGroup
{
};

} // namespace Runtime
