#pragma once

// State of the noiseGeneratorGroup handler: stages, operator inputs and factor copies.

#include "patch/control/ListScale.h"

namespace Runtime
{

struct NoiseGeneratorGroup
{
};

} // namespace Runtime
