// The FM parameters group (items 126 to 134): glide times of two pitch smoothers, three envelope
// time factors scaled by Fluid, two ramp levels and the ratio pairs of the three FM subpatchers.

#include "patch/VeltroPatch.h"
#include "patch/control/ItemStageTable.h"
#include "patch/subpatchers/Subpatcher_10.h"
#include "patch/subpatchers/Subpatcher_11.h"
#include "patch/subpatchers/Subpatcher_12.h"

#include <cmath>

namespace Runtime
{

namespace
{

// inLow, inHigh, outLow, outHigh, power
constexpr ItemStage fmParameterStages[] = {
    { 134, { 0.0, 1.0, -1000.0, 3330.0, 1.89 } }, // fall time of smoother_07, ms
    { 133, { 0.0, 1.0, -1000.0, 2000.0, 1.5 } },  // rise time of smoother_08, ms
    { 132, { 0.0, 1.0, 0.35, 1.6, 1.0 } },        // time factor of curveramp_11
    { 131, { 0.0, 1.0, -0.7, 0.9, 1.0 } },        // level of lineramp_34
    { 130, { 0.0, 1.0, 0.54, 1.3, 1.0 } },        // time factor of curveramp_03
    { 129, { 0.0, 1.0, -0.74, 1.2, 1.0 } },       // level of lineramp_31
    { 128, { 0.0, 1.0, 1.0, 30.0, 2.5 } },        // ratio of patcher_obj-521
    { 127, { 0.0, 1.0, 1.0, 24.0, 2.2 } },        // ratio of patcher_obj-511
    { 126, { 0.0, 1.0, 1.0, 10.0, 2.0 } },        // ratio of patcher_obj-163
};

// Item 131's second chain: time factor of curveramp_08.
constexpr StageParameters stage131TimeFactorParameters{ 0.0, 1.0, 0.4, 1.6, 1.0 };

// The Fluid value's first clip, ahead of the three multiply operators.
constexpr double fluidClipLow = 0.13;
constexpr double fluidClipHigh = 7.0;

namespace FmRatio
{
// x to [first multiplier, second multiplier, crossfade], alternating the pair so that the
// multiplier that changes when x crosses a whole number has weight 0 at that moment; stored as
// the subpatcher's parameter list and sent to its list input at the event's sample offset.
void send (AudioSubpatcher* subpatcher, double x, TimeMs time)
{
    if (subpatcher == nullptr)
        return;
    subpatcher->updateTime (time);
    const double f = floatModulo (x, 1.0);
    const double n = std::trunc (x);
    // Built in the subpatcher's own list, which keeps its storage between sends.
    listbase<double>& list = subpatcher->inletList;
    list.length = 0;
    if (floatModulo (n, 2.0) == 0.0)
    {
        list.push (n);
        list.push (n + 1.0);
        list.push (f);
    }
    else
    {
        list.push (n + 1.0);
        list.push (n);
        list.push (1.0 - f);
    }
    subpatcher->setParamList (list);
}
} // namespace FmRatio

} // namespace

void VeltroPatch::group126_assignDefaults()
{
    assignItemStageParameters (group126.stages, fmParameterStages, FmParametersGroup::firstItem);
    group126.stage131TimeFactor.setParameters (stage131TimeFactorParameters);
    for (Multiply* m : { &group126.item132Fluid, &group126.item131Fluid, &group126.item130Fluid })
        *m = { 0.0, 1.0 };
    for (Multiply* m : { &group126.item127VelocityA, &group126.item128VelocityB })
        *m = { 0.0, 0.0 };
}

void VeltroPatch::allparams_group126_receive (const listbase<double>& list)
{
    using ControlOps::clip;
    auto& g = group126;
    forItemsFromLast<FmParametersGroup::numItems> (
        list,
        [&] (auto index)
        {
            constexpr size_t k = decltype (index)::value;
            const double x = list.items[k];
            ListScale& stage = g.stages[k];
            switch (FmParametersGroup::firstItem + k)
            {
                case 134:
                    scalar_08 = clip (stage.receiveValue (x), 0.0, 3000.0);
                    break;
                case 133:
                    scalar_14 = clip (stage.receiveValue (x), 20.0, 2000.0);
                    break;
                case 132:
                    g.item132Fluid.value = stage.receiveValue (x);
                    group126_curveramp_11_factor_send();
                    break;
                case 131:
                    jumpTo (&VeltroPatch::lineramp_34, clip (stage.receiveValue (x), 0.0, 1.0));
                    g.item131Fluid.value = g.stage131TimeFactor.receiveValue (x);
                    group126_curveramp_08_factor_send();
                    break;
                case 130:
                    g.item130Fluid.value = stage.receiveValue (x);
                    group126_curveramp_03_factor_send();
                    break;
                case 129:
                    jumpTo (&VeltroPatch::lineramp_31, clip (stage.receiveValue (x), 0.002, 1.0));
                    break;
                case 128:
                    patcher_obj_521_ratio_set (clip (stage.receiveValue (x), 1.0, 33.0));
                    break;
                case 127:
                    patcher_obj_511_ratio_set (clip (stage.receiveValue (x), 1.0, 33.0));
                    break;
                default:
                    patcher_obj_163_ratio_set (clip (stage.receiveValue (x), 1.0, 33.0));
                    break;
            }
        });
}

void VeltroPatch::group126_curveramp_11_factor_send()
{
    const double p = group126.item132Fluid.product();
    trigger_curveramp_11.timeFactor = p;
    number_obj_409_value_set (p);
}

void VeltroPatch::group126_curveramp_08_factor_send()
{
    const double p = group126.item131Fluid.product();
    number_obj_407_value_set (p);
    trigger_curveramp_08.timeFactor = p;
}

void VeltroPatch::group126_curveramp_03_factor_send()
{
    const double p = group126.item130Fluid.product();
    number_obj_408_value_set (p);
    trigger_curveramp_03.timeFactor = p;
}

void VeltroPatch::patcher_obj_163_ratio_set (double c)
{
    FmRatio::send (patcher_obj_163, c, currentTime);
}

void VeltroPatch::patcher_obj_511_ratio_set (double c)
{
    group126.item127VelocityA.value = c;
    FmRatio::send (patcher_obj_511, group126.item127VelocityA.product(), currentTime);
}

void VeltroPatch::patcher_obj_521_ratio_set (double c)
{
    group126.item128VelocityB.value = c;
    FmRatio::send (patcher_obj_521, group126.item128VelocityB.product(), currentTime);
}

void VeltroPatch::group126_fluid (double f)
{
    // A new Fluid factor re-sends the three products with the stored stage results.
    const double factor = ControlOps::clip (f, fluidClipLow, fluidClipHigh);
    for (Multiply* m : { &group126.item132Fluid, &group126.item131Fluid, &group126.item130Fluid })
        m->factor = factor;
    group126_curveramp_11_factor_send();
    group126_curveramp_08_factor_send();
    group126_curveramp_03_factor_send();
}

void VeltroPatch::group126_velocityA (double v3)
{
    group126.item127VelocityA.factor = v3;
}

void VeltroPatch::group126_velocityB (double v2)
{
    group126.item128VelocityB.factor = v2;
}

} // namespace Runtime
