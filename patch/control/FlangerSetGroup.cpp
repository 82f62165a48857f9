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
// inLow, inHigh, outLow, outHigh, power
constexpr ItemStage flangerSetStages[] = {
    { 51, { 0.0, 1.0, 0.3, 0.9, 1.0 } },        // outHigh of the note stage
    { 50, { 0.0, 1.0, 0.2, 6.0, 1.0 } },        // gain on curveramp_13's crossfade
    { 49, { 0.0, 1.0, 244.0, 19400.0, 1.3 } },  // lineramp_15
    { 48, { 0.0, 1.0, 144.0, 19400.0, 1.25 } }, // lineramp_13
    { 47, { 0.0, 1.0, 444.0, 19400.0, 0.8 } },  // eventsig_03
    { 44, { 0.0, 1.0, 200.0, 15000.0, 2.4 } },  // lineramp_38
    { 43, { 0.0, 1.0, 200.0, 18000.0, 0.7 } },  // eventsig_23
    { 42, { 0.0, 1.0, 0.2, 1.0, 0.8 } },        // eventsig_24
    { 41, { 0.0, 1.0, 0.1, 1.0, 0.85 } },       // eventsig_25
    { 40, { 0.0, 1.0, 0.0, 1.745, 1.4 } },      // eventsig_01
    { 39, { 0.0, 1.0, 44.0, 686.0, 1.8 } },     // eventsig_17
    { 34, { 0.0, 1.0, -5.0, -1.0, 1.0 } },      // limiters' post-gain, dB
    { 33, { 0.0, 1.0, 6.0, 34.0, 1.0 } },       // limiters' pre-gain, dB
    { 30, { 0.0, 1.0, 0.2, 45.0, 1.5 } },       // eventsig_16
    { 29, { 0.0, 1.0, 0.01, 15.0, 1.0 } },      // eventsig_15
    { 28, { 0.0, 1.0, 1.0, 27.0, 1.0 } },       // eventsig_11
    { 27, { 0.0, 1.0, 0.01, 8.0, 1.0 } },       // eventsig_07
    { 26, { 0.0, 1.0, 0.005, 0.4, 2.2 } },      // phasor_03 and phasor_04 rates, Hz
    { 24, { 0.0, 1.0, -1000.0, 2000.0, 1.2 } }, // smoother_08 fall time, ms
};

using ControlOps::clip;

// The chains that other paths run again, each from its stored first input.

void item45Send (VeltroPatch& patch)
{
    FlangerSetGroup& g = patch.group024;
    g.item45Fluid.value = g.item45Velocity.product();
    patch.trigger_curveramp_12_14.timeFactor = g.item45Fluid.product();
}

void item44Send (VeltroPatch& patch)
{
    FlangerSetGroup& g = patch.group024;
    const double r = g.stages[44 - FlangerSetGroup::firstItem].receiveValue (g.item44ModWheelA.product());
    g.item44Velocity.value = clip (r, 20.0, 19732.0);
    patch.jumpTo (&VeltroPatch::lineramp_38, g.item44Velocity.product());
}

void item43Send (VeltroPatch& patch)
{
    FlangerSetGroup& g = patch.group024;
    const double r = g.stages[43 - FlangerSetGroup::firstItem].receiveValue (g.item43Velocity.product());
    patch.eventsig_23_set (clip (r, 20.0, 20000.0));
}
} // namespace

void VeltroPatch::group024_assignDefaults()
{
    FlangerSetGroup& g = group024;
    assignItemStageParameters (g.stages, flangerSetStages, FlangerSetGroup::firstItem);
    for (Multiply* m : { &g.item31Velocity, &g.item32Velocity, &g.item33Velocity, &g.item48Velocity, &g.item49Velocity,
                         &g.item43Velocity, &g.item45Velocity, &g.item44ModWheelA, &g.item44Velocity,
                         &g.item26ModWheelA, &g.item39ModWheelOffset, &g.item24ModWheelOffset })
        *m = { 0.0, 0.0 };
    // F is 1 until the Fluid path first writes it, and P is the core's bend stage's for a centred
    // wheel (stage B of 0), so that item 26's first path sends its rate unscaled until the first
    // pitch-bend message.
    for (Multiply* m : { &g.item45Fluid, &g.item46Fluid, &g.item26Bend })
        *m = { 0.0, 1.0 };
    // Destinations before the first list that no shell default covers.
    stageN.outHigh = 0.55;
    phaseReset_phasor_03 = 0.0;
    phaseReset_phasor_04 = 0.0;
}

void VeltroPatch::group024_fluid (double f)
{
    FlangerSetGroup& g = group024;
    g.item46Fluid.factor = f;
    trigger_curveramp_12_14.secondTimeFactor = g.item46Fluid.product();
    g.item45Fluid.factor = clip (f, 0.1, 3.0);
    item45Send (*this);
}

void VeltroPatch::group024_modWheelOffset (double d)
{
    FlangerSetGroup& g = group024;
    g.item39ModWheelOffset.factor = d;
    g.item24ModWheelOffset.factor = d; // item 24's second path takes it with its next value
    eventsig_17_set (g.item39ModWheelOffset.product());
}

void VeltroPatch::group024_modWheelA (double w3)
{
    FlangerSetGroup& g = group024;
    g.item44ModWheelA.factor = w3;
    item44Send (*this);
    g.item26ModWheelA.factor = w3;
    eventsig_19_set (g.item26ModWheelA.product());
}

void VeltroPatch::group024_velocityB (double v2)
{
    // Stored only: items 31 to 33, 44, 48 and 49 use it from their next value.
    FlangerSetGroup& g = group024;
    for (Multiply* m :
         { &g.item31Velocity, &g.item32Velocity, &g.item33Velocity, &g.item44Velocity, &g.item48Velocity })
        m->factor = v2;
    g.item49Velocity.factor = v2 * 0.5 + 0.5;
}

void VeltroPatch::group024_velocityA (double v3)
{
    FlangerSetGroup& g = group024;
    g.item45Velocity.factor = v3;
    item45Send (*this);
    g.item43Velocity.factor = v3;
    item43Send (*this);
}

void VeltroPatch::group024_bend (double p)
{
    group024.item26Bend.factor = p;
    eventsig_05_set (group024.item26Bend.product());
}

void VeltroPatch::limiter_postgain_set (const listbase<double>& list)
{
    const double gain = ControlOps::dbToAmplitude (group024.stages[34 - FlangerSetGroup::firstItem].receive (list));
    limiter_01.postGain = gain;
    limiter_02.postGain = gain;
}

void VeltroPatch::limiter_pregain_set (const listbase<double>& list)
{
    ListScale& stage = group024.stages[33 - FlangerSetGroup::firstItem];
    Multiply& preGain = group024.item33Velocity;
    preGain.value = stage.receive (list);
    // A second item, scaled like the first, replaces the factor.
    if (list.length > 1)
        preGain.factor = stage.scale (list.items[1]);
    const double gain = ControlOps::dbToAmplitude (preGain.product());
    limiter_01.preGain = gain;
    limiter_02.preGain = gain;
}

void VeltroPatch::allparams_group024_receive (const listbase<double>& list)
{
    FlangerSetGroup& g = group024;
    forItemsFromLast<FlangerSetGroup::numItems> (
        list,
        [&] (auto index)
        {
            constexpr size_t k = decltype (index)::value;
            const double x = list.items[k];
            ListScale& stage = g.stages[k];
            switch (FlangerSetGroup::firstItem + k)
            {
                case 51:
                    stageN.outHigh = stage.receiveValue (x);
                    break;
                case 50:
                    scalar_22 = stage.receiveValue (x);
                    break;
                case 49:
                    g.item49Velocity.value = stage.receiveValue (x);
                    jumpTo (&VeltroPatch::lineramp_15, g.item49Velocity.product());
                    break;
                case 48:
                    g.item48Velocity.value = stage.receiveValue (x);
                    jumpTo (&VeltroPatch::lineramp_13, g.item48Velocity.product());
                    break;
                case 47:
                    eventsig_03_set (clip (stage.receiveValue (x), 20.0, 20000.0));
                    break;
                case 46:
                    g.item46Fluid.value = x + 0.4;
                    trigger_curveramp_12_14.secondTimeFactor = g.item46Fluid.product();
                    break;
                case 45:
                    g.item45Velocity.value = x * 1.4 + 0.2;
                    item45Send (*this);
                    break;
                case 44:
                    g.item44ModWheelA.value = x;
                    item44Send (*this);
                    break;
                case 43:
                    g.item43Velocity.value = x;
                    item43Send (*this);
                    break;
                case 42:
                    eventsig_24_set (stage.receiveValue (x));
                    break;
                case 41:
                    eventsig_25_set (stage.receiveValue (x));
                    break;
                case 40:
                {
                    const double r = stage.receiveValue (x);
                    eventsig_01_set (r);
                    number_obj_129_value_set (r);
                    break;
                }
                case 39:
                    g.item39ModWheelOffset.value = stage.receiveValue (x);
                    eventsig_17_set (g.item39ModWheelOffset.product());
                    break;
                case 38:
                    eventsig_22_set (x);
                    break;
                case 37:
                    eventsig_14_set (x);
                    break;
                case 36:
                    eventsig_13_set (x + 0.5);
                    break;
                case 35:
                    eventsig_06_set (x + 0.5);
                    break;
                case 34:
                    limiter_postgain_set (oneItemList (x));
                    break;
                case 33:
                    limiter_pregain_set (oneItemList (x));
                    break;
                case 32:
                    g.item32Velocity.value = x * 2.9;
                    scalar_04 = g.item32Velocity.product();
                    break;
                case 31:
                    g.item31Velocity.value = x * 3.9;
                    scalar_03 = g.item31Velocity.product();
                    break;
                case 30:
                    eventsig_16_set (clip (stage.receiveValue (x), 0.01, 30.0));
                    break;
                case 29:
                    eventsig_15_set (stage.receiveValue (x));
                    break;
                case 28:
                    eventsig_11_set (clip (stage.receiveValue (x), 0.01, 27.0));
                    break;
                case 27:
                    eventsig_07_set (clip (stage.receiveValue (x), 0.01, 16.0));
                    break;
                case 26:
                    g.item26Bend.value = clip (stage.receiveValue (x), 0.001, 0.4);
                    eventsig_05_set (g.item26Bend.product());
                    g.item26ModWheelA.value = g.item26Bend.value;
                    eventsig_19_set (g.item26ModWheelA.product());
                    break;
                case 25:
                    phaseReset_phasor_03 = x;
                    break;
                default: // 24: the restart phase as it arrives, then the fall time in ms
                    phaseReset_phasor_04 = x;
                    g.item24ModWheelOffset.value = clip (stage.receiveValue (x), 66.0, 2000.0);
                    scalar_19 = g.item24ModWheelOffset.product();
                    break;
            }
        });
}

} // namespace Runtime
