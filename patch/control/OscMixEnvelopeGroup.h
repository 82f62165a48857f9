#pragma once

// State of the oscillator mix envelope group (items 135 to 140): six stages whose results become
// the note-on value and pack inputs 1 to 5 of curveramp_01's trigger. The same two-segment shape
// serves the multi-purpose envelope groups.

#include "patch/control/ListScale.h"
#include "patch/signal/PatchObjects.h"

#include <array>

namespace Runtime
{

// Six items [first target, first time ms, first curve, second target, second time ms, second
// curve] through one stage each: item 0's result is the trigger's note-on value (pack input 0 at
// the next note-on), items 1 to 5 are stored as pack inputs 1 to 5. Nothing else is written.
struct SegmentPairEnvelope
{
    static constexpr size_t numItems = 6;

    // Items k = min(length, 6) - 1 down to 0, each through its stage into its input.
    void receive (const listbase<double>& list, CurveTrigger& trigger);
    // The inputs before the first list: note-on value 0, pack inputs 10, 1, 0, 20, 2.
    static void assignPackDefaults (CurveTrigger& trigger);

    std::array<ListScale, numItems> stages;
};

struct OscMixEnvelopeGroup
{
    SegmentPairEnvelope envelope; // into trigger_curveramp_01
};

} // namespace Runtime
