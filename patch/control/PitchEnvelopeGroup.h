#pragma once

// State of the pitchEnvelopeGroup handler: stages, operator inputs and factor copies.

#include "patch/control/ListScale.h"

namespace Runtime
{

struct PitchEnvelopeGroup
{
};

} // namespace Runtime
