#pragma once

// State of the multiPurposeEnvelopeGroups handlers: stages, operator inputs and factor copies.

#include "patch/control/ListScale.h"

namespace Runtime
{

struct MultiPurposeEnvelopeGroups
{
};

} // namespace Runtime
