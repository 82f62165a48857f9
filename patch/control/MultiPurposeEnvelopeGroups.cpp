// The multi-purpose envelope groups: the two segments of curveramp_07 (items 150 to 155) and of
// curveramp_06 (items 176 to 181), stored for the next note-on.

#include "patch/VeltroPatch.h"
#include "patch/control/ItemStageTable.h"

namespace Runtime
{

namespace
{
// By group item k (allParams item 150 + k).
constexpr std::array<StageParameters, SegmentPairEnvelope::numItems> group150Stages = { {
    { 0.0, 1.0, -0.3, 1.3, 1.0 },   // 150: first target (note-on value)
    { 0.0, 1.0, 1.0, 110.0, 2.0 },  // 151: first time, ms
    { 0.0, 1.0, -0.79, 0.79, 1.0 }, // 152: first curve
    { 0.0, 1.0, -0.6, 1.6, 1.0 },   // 153: second target
    { 0.0, 1.0, 66.0, 950.0, 1.5 }, // 154: second time, ms
    { 0.0, 1.0, -0.69, 0.71, 1.0 }, // 155: second curve
} };

// By group item k (allParams item 176 + k).
constexpr std::array<StageParameters, SegmentPairEnvelope::numItems> group176Stages = { {
    { 0.0, 1.0, -0.3, 1.3, 1.0 },   // 176: first target (note-on value)
    { 0.0, 1.0, 1.0, 99.0, 1.4 },   // 177: first time, ms
    { 0.0, 1.0, -0.79, 0.79, 1.0 }, // 178: first curve
    { 0.0, 1.0, -0.6, 1.6, 1.0 },   // 179: second target
    { 0.0, 1.0, 76.0, 750.0, 1.2 }, // 180: second time, ms
    { 0.0, 1.0, -0.69, 0.71, 1.0 }, // 181: second curve
} };
} // namespace

void VeltroPatch::group150_176_assignDefaults()
{
    assignStageParameters (multiPurposeEnvelopes.group150.stages, group150Stages);
    assignStageParameters (multiPurposeEnvelopes.group176.stages, group176Stages);
    SegmentPairEnvelope::assignPackDefaults (trigger_curveramp_07);
    SegmentPairEnvelope::assignPackDefaults (trigger_curveramp_06);
}

void VeltroPatch::allparams_group150_receive (const listbase<double>& list)
{
    multiPurposeEnvelopes.group150.receive (list, trigger_curveramp_07);
}

void VeltroPatch::allparams_group176_receive (const listbase<double>& list)
{
    multiPurposeEnvelopes.group176.receive (list, trigger_curveramp_06);
}

} // namespace Runtime
