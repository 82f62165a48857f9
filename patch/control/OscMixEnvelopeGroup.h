#pragma once

// State of the oscMixEnvelopeGroup handler: stages, operator inputs and factor copies.

#include "patch/control/ListScale.h"

namespace Runtime
{

struct OscMixEnvelopeGroup
{
};

} // namespace Runtime
