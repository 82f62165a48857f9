#pragma once

// State of the flangeEnvelopeGroups handlers: stages, operator inputs and factor copies.

#include "patch/control/ListScale.h"

namespace Runtime
{

struct FlangeEnvelopeGroups
{
};

} // namespace Runtime
