// The five parameter setters: clamp, store, report and mark (storeParameter), then the objects
// each parameter drives. Fluid and Stress reach most of their targets through the group
// chains, which keep copies of f and s (fluidChanged, stressChanged).

#include "patch/VeltroPatch.h"

#include <cmath>

namespace Runtime
{

void VeltroPatch::param_fluid_set (double v)
{
    if (!std::isfinite (v))
        return;
    const double f = storeParameter (fluidParameter, v) * fluidProductFactor;
    fluidChanged (f);
    number_obj_343_value_set (f);
}

void VeltroPatch::param_stress_set (double v)
{
    if (!std::isfinite (v))
        return;
    const double s = storeParameter (stressParameter, v) * stressProductFactor;
    stress_stages_set (s);
    number_obj_342_value_set (s);
}

void VeltroPatch::stress_stages_set (double s)
{
    trigger_curveramp_07.timeFactor = s * 0.5 + 0.5;
    trigger_curveramp_01.timeFactor = s;
    trigger_curveramp_06.timeFactor = s * 0.7 + 0.35;
    stressChanged (s);
}

void VeltroPatch::param_bleed_set (double v)
{
    if (!std::isfinite (v))
        return;
    const double b = storeParameter (bleedParameter, v) * bleedProductFactor;
    jumpTo (&VeltroPatch::lineramp_16, b);
}

void VeltroPatch::param_spike_set (double v)
{
    if (!std::isfinite (v))
        return;
    spikeLevel = storeParameter (spikeParameter, v);
    scalar_01 = spikeLevel;
    smoother_05.target = spikeLevel;
}

void VeltroPatch::param_bend_set (double v)
{
    if (!std::isfinite (v))
        return;
    bendRange = storeParameter (bendParameter, v);
}

const listbase<double>& VeltroPatch::oneItemList (double value)
{
    oneItemScratch.length = 0;
    oneItemScratch.push (value);
    return oneItemScratch;
}

void VeltroPatch::jumpTo (LineRamp VeltroPatch::*ramp, double value)
{
    (this->*ramp).jump (value, sampleCounter, sampleOffset, sampleRate);
}

} // namespace Runtime
