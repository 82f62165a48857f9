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

using ControlOps::clip;

double cutoff (ListScale& stage, double x)
{
    return clip (stage.receiveValue (x), 4.0, 19000.0);
}
} // namespace

void VeltroPatch::group000_assignDefaults()
{
    assignItemStageParameters (group000.stages, onePolesStages, OnePolesGroup::firstItem);
    group000.item4ModWheelA = { 0.0, 0.0 };
    // The velocity-1 ends before the first list (the stages' other parameters are the MIDI
    // path's).
    stageV2.outLow = 0.4;
    stageV4.outLow = 0.0;
}

void VeltroPatch::group000_modWheelA (double w3)
{
    group000.item4ModWheelA.factor = w3;
}

void VeltroPatch::allparams_group000_receive (const listbase<double>& list)
{
    auto& g = group000;
    forItemsFromLast<OnePolesGroup::numItems> (
        list,
        [&] (auto index)
        {
            constexpr size_t k = decltype (index)::value;
            const double x = list.items[k];
            ListScale& stage = g.stages[k];
            switch (OnePolesGroup::firstItem + k)
            {
                case 7:
                    stageV4.outLow = clip (stage.receiveValue (x), -22.0, -6.0) * 0.5;
                    break;
                case 6:
                    stageV2.outLow = clip (x + 0.3, 0.2, 1.0);
                    break;
                case 5:
                    jumpTo (&VeltroPatch::lineramp_10, cutoff (stage, x));
                    break;
                case 4:
                    // The clip acts before the factor, so the product may leave the cutoff range.
                    g.item4ModWheelA.value = cutoff (stage, x);
                    jumpTo (&VeltroPatch::lineramp_30, g.item4ModWheelA.product());
                    break;
                case 3:
                    jumpTo (&VeltroPatch::lineramp_28, cutoff (stage, x));
                    break;
                case 2:
                    jumpTo (&VeltroPatch::lineramp_36, cutoff (stage, x));
                    break;
                case 1:
                    jumpTo (&VeltroPatch::lineramp_37, cutoff (stage, x));
                    break;
                default:
                    jumpTo (&VeltroPatch::lineramp_35, cutoff (stage, x));
                    break;
            }
        });
}

} // namespace Runtime
