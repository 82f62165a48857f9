#pragma once

// State of the two multi-purpose envelope groups: items 150 to 155 (curveramp_07) and items 176
// to 181 (curveramp_06), each six stages of the same two-segment shape; they share nothing.

#include "patch/control/OscMixEnvelopeGroup.h"

namespace Runtime
{

struct MultiPurposeEnvelopeGroups
{
    SegmentPairEnvelope group150; // into trigger_curveramp_07
    SegmentPairEnvelope group176; // into trigger_curveramp_06
};

} // namespace Runtime
