// The control-graph operations that the shell calls. Each does what the shell relies on
// (parameter setters clamp, store, report and mark; reporting objects report; triggers scale
// their segment lists); what they pass further into the control graph is a placeholder that
// records the call in controlCalls until the control graph lands.

#include "patch/VeltroPatch.h"

namespace Runtime
{

// ---- parameter setters ----

void VeltroPatch::param_fluid_set (double v)
{
    const double value = storeParameter (fluidParameter, v);
    // Placeholder: value x fluidFactor feeds the restart-trigger time factors and four number boxes.
    controlCalls.record ("param_fluid_set", value * fluidFactor);
}

void VeltroPatch::param_stress_set (double v)
{
    const double value = storeParameter (stressParameter, v);
    // Placeholder: value x stressFactor feeds "number_obj-342" and a scaling stage.
    controlCalls.record ("param_stress_set", value * stressFactor);
}

void VeltroPatch::param_bleed_set (double v)
{
    const double value = storeParameter (bleedParameter, v);
    // Placeholder: value x bleedMultiplier goes as a one-item list to lineramp_16's segment input.
    controlCalls.record ("param_bleed_set", value * bleedMultiplier);
}

void VeltroPatch::param_spike_set (double v)
{
    const double value = storeParameter (spikeParameter, v);
    scalar_01 = value;
    smoother_05.target = value;
    controlCalls.record ("param_spike_set", value);
}

void VeltroPatch::param_bend_set (double v)
{
    const double value = storeParameter (bendParameter, v);
    pitchBendRange = value;
    controlCalls.record ("param_bend_set", value);
}

// ---- MIDI and load-time message ----

void VeltroPatch::midi_byte_receive (double byte)
{
    // Placeholder for the running-status parser.
    controlCalls.record ("midi_byte_receive", byte);
}

void VeltroPatch::note_number_set (double note)
{
    // Placeholder for the note path (store, "note" report, holder eventsig_32).
    controlCalls.record ("note_number_set", note);
}

void VeltroPatch::modwheel_value_set (double x)
{
    // Placeholder for the mod-wheel path.
    controlCalls.record ("modwheel_value_set", x);
}

void VeltroPatch::loadmess_obj_396_bang()
{
    loadmess_obj_396_value = 64.0;
    modwheel_value_set (loadmess_obj_396_value);
}

// ---- envelope restart triggers ----

namespace
{
// A copy of a (target, time in ms, curve) list with every time multiplied by factor.
listbase<double> scaleSegmentTimes (const listbase<double>& segments, double factor)
{
    listbase<double> scaled = segments;
    for (uint64_t i = 1; i < scaled.length; i += 3)
        scaled.items[i] *= factor;
    return scaled;
}
} // namespace

void VeltroPatch::runCurveTrigger (CurveTrigger& trigger, SegmentSetter setter)
{
    const listbase<double> scaled = scaleSegmentTimes (trigger.storedList, trigger.timeFactor);
    (this->*setter) (scaled);
}

void VeltroPatch::curveramp_12_14_trigger()
{
    CurveTrigger& trigger = trigger_curveramp_12_14;
    const listbase<double> forCurve12 = scaleSegmentTimes (trigger.storedList, trigger.timeFactor);
    curveramp_12_segments_set (forCurve12);
    const listbase<double> forCurve14 = scaleSegmentTimes (trigger.storedList, trigger.secondTimeFactor);
    curveramp_14_segments_set (forCurve14);
}

// ---- buttons, tuning, "allParams" groups ----

void VeltroPatch::bangButton (const char* id, const char* actionName)
{
    if (EngineInterface* engineInterface = getEngine())
        engineInterface->sendBangMessage (tagHash ("bangout"), tagHash (id), currentTime);
    // Placeholder for the button's action.
    controlCalls.record (actionName);
}

void VeltroPatch::mtofScaleSet (Mtof& converter, const listbase<double>& list, const char* name)
{
    // Placeholder: the tuning rebuild belongs to the converter; its output does not depend on it.
    (void) converter;
    controlCalls.record (name, double (list.length));
}

} // namespace Runtime
