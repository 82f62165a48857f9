// The FlangerSet group. Items are handled from the last to the first; several chains hold a
// factor that the velocity, mod-wheel, pitch-bend or Fluid path writes, and those paths send
// the chain's stored first input through again where noted.
//
// eventsig_02 has no writer here: it keeps its initial value.

#include "patch/VeltroPatch.h"
#include "patch/control/ItemStageTable.h"

namespace Runtime
{

namespace
{
// inLow, inHigh, outLow, outHigh, power; "allParams" item in the comment.
constexpr ItemStage flangerSetStages[] = {
    { 27, { 0.0, 1.0, 0.3, 0.9, 1.0 } },        // 51: outHigh of the note stage
    { 26, { 0.0, 1.0, 0.2, 6.0, 1.0 } },        // 50: gain on curveramp_13's crossfade
    { 25, { 0.0, 1.0, 244.0, 19400.0, 1.3 } },  // 49: lineramp_15
    { 24, { 0.0, 1.0, 144.0, 19400.0, 1.25 } }, // 48: lineramp_13
    { 23, { 0.0, 1.0, 444.0, 19400.0, 0.8 } },  // 47: eventsig_03
    { 20, { 0.0, 1.0, 200.0, 15000.0, 2.4 } },  // 44: lineramp_38
    { 19, { 0.0, 1.0, 200.0, 18000.0, 0.7 } },  // 43: eventsig_23
    { 18, { 0.0, 1.0, 0.2, 1.0, 0.8 } },        // 42: eventsig_24
    { 17, { 0.0, 1.0, 0.1, 1.0, 0.85 } },       // 41: eventsig_25
    { 16, { 0.0, 1.0, 0.0, 1.745, 1.4 } },      // 40: eventsig_01
    { 15, { 0.0, 1.0, 44.0, 686.0, 1.8 } },     // 39: eventsig_17
    { 10, { 0.0, 1.0, -5.0, -1.0, 1.0 } },      // 34: limiters' post-gain, dB
    { 9, { 0.0, 1.0, 6.0, 34.0, 1.0 } },        // 33: limiters' pre-gain, dB
    { 6, { 0.0, 1.0, 0.2, 45.0, 1.5 } },        // 30: eventsig_16
    { 5, { 0.0, 1.0, 0.01, 15.0, 1.0 } },       // 29: eventsig_15
    { 4, { 0.0, 1.0, 1.0, 27.0, 1.0 } },        // 28: eventsig_11
    { 3, { 0.0, 1.0, 0.01, 8.0, 1.0 } },        // 27: eventsig_07
    { 2, { 0.0, 1.0, 0.005, 0.4, 2.2 } },       // 26: phasor_03 and phasor_04 rates, Hz
    { 0, { 0.0, 1.0, -1000.0, 2000.0, 1.2 } },  // 24: smoother_08 fall time, ms
};
static_assert (std::size (flangerSetStages) == FlangerSetGroup::numStages, "one stage per table row");
constexpr auto stageSlots = stageSlotsOf<FlangerSetGroup::numItems> (flangerSetStages);

ListScale& stageOf (FlangerSetGroup& group, size_t item)
{
    return group.stages[stageSlots[item]];
}

using ControlOps::clip;

// The chains that other paths run again, each from its stored first input.

void item46Send (VeltroPatch& patch)
{
    patch.trigger_curveramp_12_14.secondTimeFactor = patch.group024.input46 * patch.group024.fluid;
}

void item45Send (VeltroPatch& patch)
{
    const FlangerSetGroup& group = patch.group024;
    patch.trigger_curveramp_12_14.timeFactor = group.input45 * group.velocityA * clip (group.fluid, 0.1, 3.0);
}

void item44Send (VeltroPatch& patch)
{
    FlangerSetGroup& group = patch.group024;
    const double r = stageOf (group, 20).receiveValue (group.input44 * group.modWheelA);
    patch.jumpTo (&VeltroPatch::lineramp_38_segments_set, clip (r, 20.0, 19732.0) * group.velocityB);
}

void item43Send (VeltroPatch& patch)
{
    FlangerSetGroup& group = patch.group024;
    const double r = stageOf (group, 19).receiveValue (group.input43 * group.velocityA);
    patch.eventsig_23_set (clip (r, 20.0, 20000.0));
}

void item39Send (VeltroPatch& patch)
{
    patch.eventsig_17_set (patch.group024.input39 * patch.group024.modWheelOffset);
}

void item26BendSend (VeltroPatch& patch)
{
    patch.eventsig_05_set (patch.group024.input26 * patch.group024.bend);
}

void item26ModWheelSend (VeltroPatch& patch)
{
    patch.eventsig_19_set (patch.group024.input26 * patch.group024.modWheelA);
}
} // namespace

void VeltroPatch::group024_assignDefaults()
{
    FlangerSetGroup& group = group024;
    assignStageParameters (group.stages, flangerSetStages);
    group.velocityB = 0.0;
    group.velocityBHalf = 0.0;
    group.preGainFactor = 0.0;
    group.velocityA = 0.0;
    group.modWheelA = 0.0;
    group.modWheelOffset = 0.0;
    // P as the core's bend stage gives it for a centred wheel (stage B of 0), so that item 26's
    // first path sends its rate unscaled until the first pitch-bend message.
    group.bend = 1.0;
    group.fluid = 1.0;
    group.input43 = 0.0;
    group.input44 = 0.0;
    group.input45 = 0.0;
    group.input46 = 0.0;
    group.input39 = 0.0;
    group.input26 = 0.0;
    // Destinations before the first list that no shell default covers.
    stageN.outHigh = 0.55;
    phaseReset_phasor_03 = 0.0;
    phaseReset_phasor_04 = 0.0;
}

void VeltroPatch::group024_fluid (double f)
{
    group024.fluid = f;
    item46Send (*this);
    item45Send (*this);
}

void VeltroPatch::group024_modWheelOffset (double d)
{
    // Item 24's second path keeps the new factor for its next value.
    group024.modWheelOffset = d;
    item39Send (*this);
}

void VeltroPatch::group024_modWheelA (double w3)
{
    group024.modWheelA = w3;
    item44Send (*this);
    item26ModWheelSend (*this);
}

void VeltroPatch::group024_velocityB (double v2)
{
    // Stored only: items 31 to 33, 44, 48 and 49 use it from their next value.
    group024.velocityB = v2;
    group024.velocityBHalf = v2 * 0.5 + 0.5;
    group024.preGainFactor = v2;
}

void VeltroPatch::group024_velocityA (double v3)
{
    group024.velocityA = v3;
    item45Send (*this);
    item43Send (*this);
}

void VeltroPatch::group024_bend (double p)
{
    group024.bend = p;
    item26BendSend (*this);
}

void VeltroPatch::limiter_postgain_set (const listbase<double>& list)
{
    const double gain = ControlOps::dbToAmplitude (stageOf (group024, 10).receive (list));
    limiter_01.postGain = gain;
    limiter_02.postGain = gain;
}

void VeltroPatch::limiter_pregain_set (const listbase<double>& list)
{
    ListScale& stage = stageOf (group024, 9);
    const double a = stage.receive (list);
    // A second item, scaled like the first, replaces the factor.
    if (stage.output.length > 1)
        group024.preGainFactor = stage.output.items[1];
    const double gain = ControlOps::dbToAmplitude (a * group024.preGainFactor);
    limiter_01.preGain = gain;
    limiter_02.preGain = gain;
}

void VeltroPatch::allparams_group024_receive (const listbase<double>& list)
{
    FlangerSetGroup& group = group024;
    for (size_t k = FlangerSetGroup::numItems; k-- > 0;)
    {
        if (k >= list.length)
            continue;
        const double u = list.items[k];
        switch (k + 24) // the "allParams" item
        {
            case 51:
                stageN.outHigh = stageOf (group, k).receiveValue (u);
                break;
            case 50:
                scalar_22 = stageOf (group, k).receiveValue (u);
                break;
            case 49:
                lineramp_15_segments_set (oneItemList (stageOf (group, k).receiveValue (u) * group.velocityBHalf));
                break;
            case 48:
                lineramp_13_segments_set (oneItemList (stageOf (group, k).receiveValue (u) * group.velocityB));
                break;
            case 47:
                eventsig_03_set (clip (stageOf (group, k).receiveValue (u), 20.0, 20000.0));
                break;
            case 46:
                group.input46 = u + 0.4;
                item46Send (*this);
                break;
            case 45:
                group.input45 = u * 1.4 + 0.2;
                item45Send (*this);
                break;
            case 44:
                group.input44 = u;
                item44Send (*this);
                break;
            case 43:
                group.input43 = u;
                item43Send (*this);
                break;
            case 42:
                eventsig_24_set (stageOf (group, k).receiveValue (u));
                break;
            case 41:
                eventsig_25_set (stageOf (group, k).receiveValue (u));
                break;
            case 40:
            {
                const double r = stageOf (group, k).receiveValue (u);
                eventsig_01_set (r);
                number_obj_129_value_set (r);
                break;
            }
            case 39:
                group.input39 = stageOf (group, k).receiveValue (u);
                item39Send (*this);
                break;
            case 38:
                eventsig_22_set (u);
                break;
            case 37:
                eventsig_14_set (u);
                break;
            case 36:
                eventsig_13_set (u + 0.5);
                break;
            case 35:
                eventsig_06_set (u + 0.5);
                break;
            case 34:
                limiter_postgain_set (oneItemList (u));
                break;
            case 33:
                limiter_pregain_set (oneItemList (u));
                break;
            case 32:
                scalar_04 = u * 2.9 * group.velocityB;
                break;
            case 31:
                scalar_03 = u * 3.9 * group.velocityB;
                break;
            case 30:
                eventsig_16_set (clip (stageOf (group, k).receiveValue (u), 0.01, 30.0));
                break;
            case 29:
                eventsig_15_set (stageOf (group, k).receiveValue (u));
                break;
            case 28:
                eventsig_11_set (clip (stageOf (group, k).receiveValue (u), 0.01, 27.0));
                break;
            case 27:
                eventsig_07_set (clip (stageOf (group, k).receiveValue (u), 0.01, 16.0));
                break;
            case 26:
                group.input26 = clip (stageOf (group, k).receiveValue (u), 0.001, 0.4);
                item26BendSend (*this);
                item26ModWheelSend (*this);
                break;
            case 25:
                phaseReset_phasor_03 = u;
                break;
            default: // 24: the restart phase as it arrives, then the fall time in ms
                phaseReset_phasor_04 = u;
                scalar_19 = clip (stageOf (group, k).receiveValue (u), 66.0, 2000.0) * group.modWheelOffset;
                break;
        }
    }
}

} // namespace Runtime
