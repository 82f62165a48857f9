// The FM parameters group (items 126 to 134): glide times of two pitch smoothers, three envelope
// time factors scaled by Fluid, two ramp levels and the ratio pairs of the three FM subpatchers.

#include "patch/VeltroPatch.h"
#include "patch/control/ItemStageTable.h"
#include "patch/subpatchers/Subpatcher_10.h"
#include "patch/subpatchers/Subpatcher_11.h"
#include "patch/subpatchers/Subpatcher_12.h"

#include <algorithm>
#include <cmath>

namespace Runtime
{

namespace
{

struct FmParameterItem
{
    StageParameters parameters;
    double clipLow;
    double clipHigh;
};

// By group item k (allParams item 126 + k). The time-factor chains (k = 4, 5, 6) have a multiply
// by the Fluid factor in place of a clip; their clip bounds are unused.
constexpr std::array<FmParameterItem, FmParametersGroup::numItems> fmParameterItems = { {
    { { 0.0, 1.0, 1.0, 10.0, 2.0 }, 1.0, 33.0 },          // 126: ratio of patcher_obj-163
    { { 0.0, 1.0, 1.0, 24.0, 2.2 }, 1.0, 33.0 },          // 127: ratio of patcher_obj-511
    { { 0.0, 1.0, 1.0, 30.0, 2.5 }, 1.0, 33.0 },          // 128: ratio of patcher_obj-521
    { { 0.0, 1.0, -0.74, 1.2, 1.0 }, 0.002, 1.0 },        // 129: level of lineramp_31
    { { 0.0, 1.0, 0.54, 1.3, 1.0 }, 0.0, 0.0 },           // 130: time factor of curveramp_03
    { { 0.0, 1.0, -0.7, 0.9, 1.0 }, 0.0, 1.0 },           // 131: level of lineramp_34
    { { 0.0, 1.0, 0.35, 1.6, 1.0 }, 0.0, 0.0 },           // 132: time factor of curveramp_11
    { { 0.0, 1.0, -1000.0, 2000.0, 1.5 }, 20.0, 2000.0 }, // 133: rise time of smoother_08, ms
    { { 0.0, 1.0, -1000.0, 3330.0, 1.89 }, 0.0, 3000.0 }, // 134: fall time of smoother_07, ms
} };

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
    assignStageParameters (group126.stages, fmParameterItems);
    group126.stage131TimeFactor.setParameters (stage131TimeFactorParameters);
    group126.fluidOperand11 = 0.0;
    group126.fluidOperand08 = 0.0;
    group126.fluidOperand03 = 0.0;
    group126.fluidFactor = 1.0;
    group126.velocityFactorA = 0.0;
    group126.velocityFactorB = 0.0;
}

void VeltroPatch::allparams_group126_receive (const listbase<double>& list)
{
    const size_t count = std::min<size_t> (size_t (list.length), FmParametersGroup::numItems);
    auto clipped = [this] (size_t k, double u)
    {
        const FmParameterItem& item = fmParameterItems[k];
        return ControlOps::clip (group126.stages[k].receiveValue (u), item.clipLow, item.clipHigh);
    };
    for (size_t k = count; k-- > 0;)
    {
        const double u = list.items[k];
        switch (k)
        {
            case 8:
                scalar_08 = clipped (k, u);
                break;
            case 7:
                scalar_14 = clipped (k, u);
                break;
            case 6:
                group126.fluidOperand11 = group126.stages[k].receiveValue (u);
                group126_curveramp_11_factor_send();
                break;
            case 5:
                lineramp_34_segments_set (oneItemList (clipped (k, u)));
                group126.fluidOperand08 = group126.stage131TimeFactor.receiveValue (u);
                group126_curveramp_08_factor_send();
                break;
            case 4:
                group126.fluidOperand03 = group126.stages[k].receiveValue (u);
                group126_curveramp_03_factor_send();
                break;
            case 3:
                lineramp_31_segments_set (oneItemList (clipped (k, u)));
                break;
            case 2:
                patcher_obj_521_ratio_set (clipped (k, u));
                break;
            case 1:
                patcher_obj_511_ratio_set (clipped (k, u));
                break;
            default:
                patcher_obj_163_ratio_set (clipped (k, u));
                break;
        }
    }
}

void VeltroPatch::group126_curveramp_11_factor_send()
{
    const double p = group126.fluidOperand11 * group126.fluidFactor;
    trigger_curveramp_11.timeFactor = p;
    number_obj_409_value_set (p);
}

void VeltroPatch::group126_curveramp_08_factor_send()
{
    const double p = group126.fluidOperand08 * group126.fluidFactor;
    number_obj_407_value_set (p);
    trigger_curveramp_08.timeFactor = p;
}

void VeltroPatch::group126_curveramp_03_factor_send()
{
    const double p = group126.fluidOperand03 * group126.fluidFactor;
    number_obj_408_value_set (p);
    trigger_curveramp_03.timeFactor = p;
}

void VeltroPatch::patcher_obj_163_ratio_set (double c)
{
    FmRatio::send (patcher_obj_163, c, currentTime);
}

void VeltroPatch::patcher_obj_511_ratio_set (double c)
{
    FmRatio::send (patcher_obj_511, c * group126.velocityFactorA, currentTime);
}

void VeltroPatch::patcher_obj_521_ratio_set (double c)
{
    FmRatio::send (patcher_obj_521, c * group126.velocityFactorB, currentTime);
}

void VeltroPatch::group126_fluid (double f)
{
    // A new Fluid factor re-sends the three products with the stored stage results.
    group126.fluidFactor = ControlOps::clip (f, fluidClipLow, fluidClipHigh);
    group126_curveramp_11_factor_send();
    group126_curveramp_08_factor_send();
    group126_curveramp_03_factor_send();
}

void VeltroPatch::group126_velocityA (double v3)
{
    group126.velocityFactorA = v3;
}

void VeltroPatch::group126_velocityB (double v2)
{
    group126.velocityFactorB = v2;
}

} // namespace Runtime
