// The OnePoles group: items 0 to 5 set the cutoffs (Hz) of six one-pole low-passes through line
// ramps that jump to the new value; items 6 and 7 set the velocity-1 ends of the second and
// fourth velocity stages, which take effect from the next note-on.

#include "patch/VeltroPatch.h"
#include "patch/control/ItemStageTable.h"

namespace Runtime
{

namespace
{
// inLow, inHigh, outLow, outHigh, power
constexpr ItemStage onePolesStages[] = {
    { 7, { 0.0, 1.0, -24.0, 0.0, 1.0 } },     // velocity-1 level, dB
    { 5, { 0.0, 1.0, 10.0, 18000.0, 2.0 } },  // lineramp_10
    { 4, { 0.0, 1.0, 70.0, 18000.0, 0.8 } },  // lineramp_30
    { 3, { 0.0, 1.0, 70.0, 18000.0, 0.74 } }, // lineramp_28
    { 2, { 0.0, 1.0, 10.0, 18000.0, 2.0 } },  // lineramp_36
    { 1, { 0.0, 1.0, 10.0, 18000.0, 2.0 } },  // lineramp_37
    { 0, { 0.0, 1.0, 10.0, 18000.0, 2.0 } },  // lineramp_35
};
static_assert (std::size (onePolesStages) == OnePolesGroup::numStages, "one stage per table row");
constexpr auto stageSlots = stageSlotsOf<OnePolesGroup::numItems> (onePolesStages);

constexpr double cutoffLow = 4.0;
constexpr double cutoffHigh = 19000.0;
} // namespace

void VeltroPatch::group000_assignDefaults()
{
    assignStageParameters (group000.stages, onePolesStages);
    group000.modWheelFactor = 0.0;
    // The velocity-1 ends before the first list (the stages' other parameters are the MIDI
    // path's).
    stageV2.outLow = 0.4;
    stageV4.outLow = 0.0;
}

void VeltroPatch::group000_modWheelA (double w3)
{
    group000.modWheelFactor = w3;
}

void VeltroPatch::allparams_group000_receive (const listbase<double>& list)
{
    using ControlOps::clip;
    for (size_t k = OnePolesGroup::numItems; k-- > 0;)
    {
        if (k >= list.length)
            continue;
        const double u = list.items[k];
        if (k == 6)
        {
            stageV2.outLow = clip (u + 0.3, 0.2, 1.0);
            continue;
        }
        const double r = group000.stages[stageSlots[k]].receiveValue (u);
        switch (k)
        {
            case 7:
                stageV4.outLow = clip (r, -22.0, -6.0) * 0.5;
                break;
            case 5:
                lineramp_10_segments_set (oneItemList (clip (r, cutoffLow, cutoffHigh)));
                break;
            case 4:
                // The clip acts before the factor, so the product may leave the cutoff range.
                lineramp_30_segments_set (oneItemList (clip (r, cutoffLow, cutoffHigh) * group000.modWheelFactor));
                break;
            case 3:
                lineramp_28_segments_set (oneItemList (clip (r, cutoffLow, cutoffHigh)));
                break;
            case 2:
                lineramp_36_segments_set (oneItemList (clip (r, cutoffLow, cutoffHigh)));
                break;
            case 1:
                lineramp_37_segments_set (oneItemList (clip (r, cutoffLow, cutoffHigh)));
                break;
            default:
                lineramp_35_segments_set (oneItemList (clip (r, cutoffLow, cutoffHigh)));
                break;
        }
    }
}

} // namespace Runtime
