// Where the parameter setters and the MIDI paths hand a new value to the group chains that keep
// a copy of it. Each group's handler file implements what its chains do with the value (store
// the operator input, re-send where the group re-sends); this file only calls them, in group
// order. Also the start-up defaults of the group states and the dispatch of the 19 groups.

#include "patch/VeltroPatch.h"

namespace Runtime
{

void VeltroPatch::stressChanged (double s)
{
    group084_stress (s);
    group092_stress (s);
    group100_stress (s);
    group108_stress (s);
    group117_stress (s);
}

void VeltroPatch::fluidChanged (double f)
{
    group126_fluid (f);
    group024_fluid (f);
}

void VeltroPatch::modWheelOffsetChanged (double d)
{
    group024_modWheelOffset (d);
    group100_modWheelOffset (d);
}

void VeltroPatch::modWheelCChanged (double w2)
{
    group084_modWheelC (w2);
    group092_modWheelC (w2);
}

void VeltroPatch::modWheelAChanged (double w3)
{
    group000_modWheelA (w3);
    group024_modWheelA (w3);
    group068_modWheelA (w3);
    group084_modWheelA (w3);
    group100_modWheelA (w3);
    group108_modWheelA (w3);
}

void VeltroPatch::modWheelBChanged (double w4)
{
    group073_modWheelB (w4);
    group084_modWheelB (w4);
    group092_modWheelB (w4);
    group100_modWheelB (w4);
}

void VeltroPatch::velocityBChanged (double v2)
{
    group024_velocityB (v2);
    group126_velocityB (v2);
}

void VeltroPatch::velocityAChanged (double v3)
{
    group024_velocityA (v3);
    group052_velocityA (v3);
    group126_velocityA (v3);
}

void VeltroPatch::velocityAmplitudeChanged (double factor)
{
    group008_velocityAmplitude (factor);
}

void VeltroPatch::bendChanged (double p)
{
    group024_bend (p);
}

void VeltroPatch::assignGroupDefaults()
{
    group000_assignDefaults();
    group008_assignDefaults();
    group016_assignDefaults();
    group024_assignDefaults();
    group052_assignDefaults();
    flangeEnvelopes_assignDefaults();
    fmAmplitudes_assignDefaults();
    fmAmounts_assignDefaults();
    group126_assignDefaults();
    group135_assignDefaults();
    group141_assignDefaults();
    group150_176_assignDefaults();
    group156_assignDefaults();
}

void VeltroPatch::allparams_group_receive (size_t group, const listbase<double>& list)
{
    using Handler = void (VeltroPatch::*) (const listbase<double>&);
    static constexpr Handler handlers[allParamsNumGroups] = {
        &VeltroPatch::allparams_group000_receive, &VeltroPatch::allparams_group008_receive,
        &VeltroPatch::allparams_group016_receive, &VeltroPatch::allparams_group024_receive,
        &VeltroPatch::allparams_group052_receive, &VeltroPatch::allparams_group068_receive,
        &VeltroPatch::allparams_group073_receive, &VeltroPatch::allparams_group078_receive,
        &VeltroPatch::allparams_group084_receive, &VeltroPatch::allparams_group092_receive,
        &VeltroPatch::allparams_group100_receive, &VeltroPatch::allparams_group108_receive,
        &VeltroPatch::allparams_group117_receive, &VeltroPatch::allparams_group126_receive,
        &VeltroPatch::allparams_group135_receive, &VeltroPatch::allparams_group141_receive,
        &VeltroPatch::allparams_group150_receive, &VeltroPatch::allparams_group156_receive,
        &VeltroPatch::allparams_group176_receive,
    };
    if (group < allParamsNumGroups)
        (this->*handlers[group]) (list);
}

} // namespace Runtime
