// The multi-purpose envelope groups: the two segments of curveramp_07 (items 150 to 155) and of
// curveramp_06 (items 176 to 181), stored for the next note-on.

#include "patch/VeltroPatch.h"
#include "patch/control/ItemStageTable.h"

namespace Runtime
{

namespace
{
// inLow, inHigh, outLow, outHigh, power
constexpr ItemStage group150Stages[] = {
    { 155, { 0.0, 1.0, -0.69, 0.71, 1.0 } }, // second curve
    { 154, { 0.0, 1.0, 66.0, 950.0, 1.5 } }, // second time, ms
    { 153, { 0.0, 1.0, -0.6, 1.6, 1.0 } },   // second target
    { 152, { 0.0, 1.0, -0.79, 0.79, 1.0 } }, // first curve
    { 151, { 0.0, 1.0, 1.0, 110.0, 2.0 } },  // first time, ms
    { 150, { 0.0, 1.0, -0.3, 1.3, 1.0 } },   // first target (note-on value)
};

constexpr ItemStage group176Stages[] = {
    { 181, { 0.0, 1.0, -0.69, 0.71, 1.0 } }, // second curve
    { 180, { 0.0, 1.0, 76.0, 750.0, 1.2 } }, // second time, ms
    { 179, { 0.0, 1.0, -0.6, 1.6, 1.0 } },   // second target
    { 178, { 0.0, 1.0, -0.79, 0.79, 1.0 } }, // first curve
    { 177, { 0.0, 1.0, 1.0, 99.0, 1.4 } },   // first time, ms
    { 176, { 0.0, 1.0, -0.3, 1.3, 1.0 } },   // first target (note-on value)
};
} // namespace

void VeltroPatch::group150_176_assignDefaults()
{
    assignItemStageParameters (multiPurposeEnvelopes.group150.stages, group150Stages, 150);
    assignItemStageParameters (multiPurposeEnvelopes.group176.stages, group176Stages, 176);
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
