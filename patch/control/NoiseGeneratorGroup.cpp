// The NoiseGenerator group: levels and rates of the noise corner of the signal graph. Every
// value that reaches a line ramp is a one-item list: the ramps' default time is 0, so they jump.

#include "patch/VeltroPatch.h"
#include "patch/control/GroupOperators.h"
#include "patch/control/ItemStageTable.h"

namespace Runtime
{

namespace
{
// inLow, inHigh, outLow, outHigh, power
constexpr ItemStage noiseGeneratorStages[] = {
    { 67, { 0.0, 1.0, -1.0, 1.0, 1.5 } },  { 65, { 0.0, 1.0, -1.8, 3.0, 1.9 } },
    { 64, { 0.0, 1.0, -2.0, 2.0, 1.5 } },  { 63, { 0.0, 1.0, 0.01, 5.0, 2.5 } },
    { 62, { 0.0, 1.0, 0.01, 6.0, 2.5 } },  { 61, { 0.0, 1.0, 0.01, 130.0, 4.4 } },
    { 60, { 0.0, 1.0, 0.01, 30.0, 3.5 } }, { 59, { 0.0, 1.0, 0.2, 823.0, 3.0 } },
    { 56, { 0.0, 1.0, -0.66, 1.0, 1.0 } }, { 54, { 0.0, 1.0, 0.33, 28.0, 2.0 } },
};

using ControlOps::clip;
} // namespace

void VeltroPatch::group052_assignDefaults()
{
    auto& g = group052;
    assignItemStageParameters (g.stages, noiseGeneratorStages, NoiseGeneratorGroup::firstItem);
    for (Multiply* m : { &g.item60Velocity, &g.item57Velocity })
        *m = { 0.0, 0.0 };
    phaseReset_phasor_01 = 0.0;
    phaseReset_phasor_02 = 0.0;
}

void VeltroPatch::allparams_group052_receive (const listbase<double>& list)
{
    auto& g = group052;
    forItemsFromLast<NoiseGeneratorGroup::numItems> (
        list,
        [&] (auto index)
        {
            constexpr size_t k = decltype (index)::value;
            const double x = list.items[k];
            ListScale& stage = g.stages[k];
            switch (NoiseGeneratorGroup::firstItem + k)
            {
                case 67:
                    jumpTo (&VeltroPatch::lineramp_11, clip (stage.receiveValue (x), 0.0, 12.0));
                    break;
                case 66:
                    scalar_10 = x; // low end of the map read by the signal graph
                    break;
                case 65:
                    jumpTo (&VeltroPatch::lineramp_09, clip (stage.receiveValue (x), 0.0, 12.0));
                    break;
                case 64:
                    jumpTo (&VeltroPatch::lineramp_07, clip (stage.receiveValue (x), 0.0, 2.0));
                    break;
                case 63:
                    jumpTo (&VeltroPatch::lineramp_08, stage.receiveValue (x));
                    break;
                case 62:
                    scalar_13 = stage.receiveValue (x); // constant end of the crossfade towards lineramp_08
                    break;
                case 61:
                    jumpTo (&VeltroPatch::lineramp_05, stage.receiveValue (x));
                    break;
                case 60:
                    g.item60Velocity.value = stage.receiveValue (x);
                    jumpTo (&VeltroPatch::lineramp_04, g.item60Velocity.product());
                    break;
                case 59:
                    jumpTo (&VeltroPatch::lineramp_01, stage.receiveValue (x));
                    break;
                case 58:
                    eventsig_29_set (x + 0.5);
                    break;
                case 57:
                    g.item57Velocity.value = x + 0.35;
                    jumpTo (&VeltroPatch::lineramp_39, g.item57Velocity.product());
                    break;
                case 56:
                    jumpTo (&VeltroPatch::lineramp_32, clip (stage.receiveValue (x), 0.0, 1.0));
                    eventsig_31_set (x); // the raw item, not the stage's result
                    break;
                case 55:
                    jumpTo (&VeltroPatch::lineramp_40, x);
                    break;
                case 54:
                    jumpTo (&VeltroPatch::lineramp_03, stage.receiveValue (x));
                    break;
                case 53:
                    phaseReset_phasor_02 = x; // written into the reset buffer by "button_obj-851"
                    break;
                case 52:
                    phaseReset_phasor_01 = x;
                    break;
                default:
                    break;
            }
        });
}

// Both multiplies keep the new factor; only item 57's product is sent again.
void VeltroPatch::group052_velocityA (double v3)
{
    auto& g = group052;
    g.item60Velocity.factor = v3;
    g.item57Velocity.factor = v3;
    jumpTo (&VeltroPatch::lineramp_39, g.item57Velocity.product());
}

} // namespace Runtime
