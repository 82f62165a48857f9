// The oscillator mix envelope group (items 135 to 140): the two segments of curveramp_01, the
// envelope that crossfades the oscillator pair, stored for the next note-on.

#include "patch/VeltroPatch.h"
#include "patch/control/GroupOperators.h"
#include "patch/control/ItemStageTable.h"

namespace Runtime
{

namespace
{
// inLow, inHigh, outLow, outHigh, power
constexpr ItemStage oscMixStages[] = {
    { 140, { 0.0, 1.0, -0.79, 0.7, 1.0 } },  // second curve
    { 139, { 0.0, 1.0, 46.0, 371.0, 1.0 } }, // second time, ms
    { 138, { 0.0, 1.0, 0.0, 1.0, 0.4 } },    // second target
    { 137, { 0.0, 1.0, -0.79, 0.79, 1.0 } }, // first curve
    { 136, { 0.0, 1.0, 1.0, 10.0, 1.0 } },   // first time, ms
    { 135, { 0.0, 1.0, -0.1, 1.06, 1.3 } },  // first target (note-on value)
};
} // namespace

void SegmentPairEnvelope::receive (const listbase<double>& list, CurveTrigger& trigger)
{
    receiveIntoNoteOnPack<numItems> (list, stages.data(), {}, trigger.packInputs, trigger.noteOnValue);
}

void SegmentPairEnvelope::assignPackDefaults (CurveTrigger& trigger)
{
    trigger.noteOnValue = 0.0;
    trigger.packInputs[1] = 10.0;
    trigger.packInputs[2] = 1.0;
    trigger.packInputs[3] = 0.0;
    trigger.packInputs[4] = 20.0;
    trigger.packInputs[5] = 2.0;
}

void VeltroPatch::group135_assignDefaults()
{
    assignItemStageParameters (group135.envelope.stages, oscMixStages, 135);
    SegmentPairEnvelope::assignPackDefaults (trigger_curveramp_01);
}

void VeltroPatch::allparams_group135_receive (const listbase<double>& list)
{
    group135.envelope.receive (list, trigger_curveramp_01);
}

} // namespace Runtime
