// The named segment inputs of the envelopes: one entry point per envelope, as the control
// graph and the restart triggers call them, each on its envelope's own input at the current
// event's sample (sampleCounter + sampleOffset).

#include "patch/VeltroPatch.h"

namespace Runtime
{

// Hands a segment list to one envelope together with the patch's position and sample rate at the
// moment of the call. The same pattern repeats for the other linear envelopes and then for the
// curved ones, which also receive the shared curveShapes. Control code or a restart trigger builds
// the list, the entry point forwards it unchanged, and the envelope's setSegments does the rest.
// The position must already be right for the event, because it is read from the patch and not
// passed in by the caller.
void VeltroPatch::lineramp_01_segments_set (const listbase<double>& values)
{
    // Counter and offset go in as two separate values: with sampleCounter 4800 and sampleOffset
    // 17, the event falls on sample 4817. An offset left over from an earlier event would give the
    // new segments the wrong position.
    lineramp_01.setSegments (values, sampleCounter, sampleOffset, sampleRate);
}

void VeltroPatch::lineramp_02_segments_set (const listbase<double>& values)
{
    lineramp_02.setSegments (values, sampleCounter, sampleOffset, sampleRate);
}

void VeltroPatch::lineramp_03_segments_set (const listbase<double>& values)
{
    lineramp_03.setSegments (values, sampleCounter, sampleOffset, sampleRate);
}

void VeltroPatch::lineramp_04_segments_set (const listbase<double>& values)
{
    lineramp_04.setSegments (values, sampleCounter, sampleOffset, sampleRate);
}

void VeltroPatch::lineramp_05_segments_set (const listbase<double>& values)
{
    lineramp_05.setSegments (values, sampleCounter, sampleOffset, sampleRate);
}

// The number in the method name and the number of the envelope must agree. The envelopes of this
// group take the same arguments, so a mismatched pair would still compile and would drive the
// wrong ramp.
void VeltroPatch::lineramp_06_segments_set (const listbase<double>& values)
{
    lineramp_06.setSegments (values, sampleCounter, sampleOffset, sampleRate);
}

void VeltroPatch::lineramp_07_segments_set (const listbase<double>& values)
{
    lineramp_07.setSegments (values, sampleCounter, sampleOffset, sampleRate);
}

void VeltroPatch::lineramp_08_segments_set (const listbase<double>& values)
{
    lineramp_08.setSegments (values, sampleCounter, sampleOffset, sampleRate);
}

void VeltroPatch::lineramp_09_segments_set (const listbase<double>& values)
{
    lineramp_09.setSegments (values, sampleCounter, sampleOffset, sampleRate);
}

void VeltroPatch::lineramp_10_segments_set (const listbase<double>& values)
{
    lineramp_10.setSegments (values, sampleCounter, sampleOffset, sampleRate);
}

// The list length is not checked here. An empty list, or one whose last group is incomplete,
// reaches setSegments as it was given.
void VeltroPatch::lineramp_11_segments_set (const listbase<double>& values)
{
    lineramp_11.setSegments (values, sampleCounter, sampleOffset, sampleRate);
}

void VeltroPatch::lineramp_12_segments_set (const listbase<double>& values)
{
    lineramp_12.setSegments (values, sampleCounter, sampleOffset, sampleRate);
}

void VeltroPatch::lineramp_13_segments_set (const listbase<double>& values)
{
    lineramp_13.setSegments (values, sampleCounter, sampleOffset, sampleRate);
}

void VeltroPatch::lineramp_14_segments_set (const listbase<double>& values)
{
    lineramp_14.setSegments (values, sampleCounter, sampleOffset, sampleRate);
}

void VeltroPatch::lineramp_15_segments_set (const listbase<double>& values)
{
    lineramp_15.setSegments (values, sampleCounter, sampleOffset, sampleRate);
}

// Values are forwarded without scaling, so a caller that wants a factor applied must do it before
// the call, as the restart triggers do with scaleSegmentTimes.
void VeltroPatch::lineramp_16_segments_set (const listbase<double>& values)
{
    lineramp_16.setSegments (values, sampleCounter, sampleOffset, sampleRate);
}

void VeltroPatch::lineramp_17_segments_set (const listbase<double>& values)
{
    lineramp_17.setSegments (values, sampleCounter, sampleOffset, sampleRate);
}

void VeltroPatch::lineramp_18_segments_set (const listbase<double>& values)
{
    lineramp_18.setSegments (values, sampleCounter, sampleOffset, sampleRate);
}

void VeltroPatch::lineramp_19_segments_set (const listbase<double>& values)
{
    lineramp_19.setSegments (values, sampleCounter, sampleOffset, sampleRate);
}

void VeltroPatch::lineramp_20_segments_set (const listbase<double>& values)
{
    lineramp_20.setSegments (values, sampleCounter, sampleOffset, sampleRate);
}

void VeltroPatch::lineramp_21_segments_set (const listbase<double>& values)
{
    lineramp_21.setSegments (values, sampleCounter, sampleOffset, sampleRate);
}

// One call reaches one envelope. To start several together, call their entry points while
// sampleCounter and sampleOffset stay the same, so that they all receive one event position.
void VeltroPatch::lineramp_22_segments_set (const listbase<double>& values)
{
    lineramp_22.setSegments (values, sampleCounter, sampleOffset, sampleRate);
}

void VeltroPatch::lineramp_23_segments_set (const listbase<double>& values)
{
    lineramp_23.setSegments (values, sampleCounter, sampleOffset, sampleRate);
}

void VeltroPatch::lineramp_24_segments_set (const listbase<double>& values)
{
    lineramp_24.setSegments (values, sampleCounter, sampleOffset, sampleRate);
}

void VeltroPatch::lineramp_25_segments_set (const listbase<double>& values)
{
    lineramp_25.setSegments (values, sampleCounter, sampleOffset, sampleRate);
}

void VeltroPatch::lineramp_26_segments_set (const listbase<double>& values)
{
    lineramp_26.setSegments (values, sampleCounter, sampleOffset, sampleRate);
}

void VeltroPatch::lineramp_27_segments_set (const listbase<double>& values)
{
    lineramp_27.setSegments (values, sampleCounter, sampleOffset, sampleRate);
}

void VeltroPatch::lineramp_28_segments_set (const listbase<double>& values)
{
    lineramp_28.setSegments (values, sampleCounter, sampleOffset, sampleRate);
}

void VeltroPatch::lineramp_29_segments_set (const listbase<double>& values)
{
    lineramp_29.setSegments (values, sampleCounter, sampleOffset, sampleRate);
}

// The sample rate is read afresh on each call, so a list sent after a rate change goes out with
// the new rate. Lists sent earlier are not sent again from here.
void VeltroPatch::lineramp_30_segments_set (const listbase<double>& values)
{
    lineramp_30.setSegments (values, sampleCounter, sampleOffset, sampleRate);
}

void VeltroPatch::lineramp_31_segments_set (const listbase<double>& values)
{
    lineramp_31.setSegments (values, sampleCounter, sampleOffset, sampleRate);
}

void VeltroPatch::lineramp_32_segments_set (const listbase<double>& values)
{
    lineramp_32.setSegments (values, sampleCounter, sampleOffset, sampleRate);
}

void VeltroPatch::lineramp_33_segments_set (const listbase<double>& values)
{
    lineramp_33.setSegments (values, sampleCounter, sampleOffset, sampleRate);
}

void VeltroPatch::lineramp_34_segments_set (const listbase<double>& values)
{
    lineramp_34.setSegments (values, sampleCounter, sampleOffset, sampleRate);
}

void VeltroPatch::lineramp_35_segments_set (const listbase<double>& values)
{
    lineramp_35.setSegments (values, sampleCounter, sampleOffset, sampleRate);
}

void VeltroPatch::lineramp_36_segments_set (const listbase<double>& values)
{
    lineramp_36.setSegments (values, sampleCounter, sampleOffset, sampleRate);
}

// Unlike the parameter setters, this adds no entry to controlCalls, so that record cannot be used
// to confirm that a segment list was sent.
void VeltroPatch::lineramp_37_segments_set (const listbase<double>& values)
{
    lineramp_37.setSegments (values, sampleCounter, sampleOffset, sampleRate);
}

void VeltroPatch::lineramp_38_segments_set (const listbase<double>& values)
{
    lineramp_38.setSegments (values, sampleCounter, sampleOffset, sampleRate);
}

void VeltroPatch::lineramp_39_segments_set (const listbase<double>& values)
{
    lineramp_39.setSegments (values, sampleCounter, sampleOffset, sampleRate);
}

void VeltroPatch::lineramp_40_segments_set (const listbase<double>& values)
{
    lineramp_40.setSegments (values, sampleCounter, sampleOffset, sampleRate);
}

void VeltroPatch::lineramp_41_segments_set (const listbase<double>& values)
{
    lineramp_41.setSegments (values, sampleCounter, sampleOffset, sampleRate);
}

void VeltroPatch::lineramp_42_segments_set (const listbase<double>& values)
{
    lineramp_42.setSegments (values, sampleCounter, sampleOffset, sampleRate);
}

void VeltroPatch::lineramp_43_segments_set (const listbase<double>& values)
{
    lineramp_43.setSegments (values, sampleCounter, sampleOffset, sampleRate);
}

// runCurveTrigger calls its target through a member pointer with a single list argument. An entry
// point used that way must keep its parameter and return types, or it no longer fits the
// SegmentSetter type.
void VeltroPatch::curveramp_01_segments_set (const listbase<double>& values)
{
    // The address is passed, not a copy, so the curved envelopes are all given the same
    // curveShapes object and a change to it is not private to one of them.
    curveramp_01.setSegments (values, sampleCounter, sampleOffset, sampleRate, &curveShapes);
}

void VeltroPatch::curveramp_02_segments_set (const listbase<double>& values)
{
    curveramp_02.setSegments (values, sampleCounter, sampleOffset, sampleRate, &curveShapes);
}

void VeltroPatch::curveramp_03_segments_set (const listbase<double>& values)
{
    curveramp_03.setSegments (values, sampleCounter, sampleOffset, sampleRate, &curveShapes);
}

void VeltroPatch::curveramp_04_segments_set (const listbase<double>& values)
{
    curveramp_04.setSegments (values, sampleCounter, sampleOffset, sampleRate, &curveShapes);
}

void VeltroPatch::curveramp_05_segments_set (const listbase<double>& values)
{
    curveramp_05.setSegments (values, sampleCounter, sampleOffset, sampleRate, &curveShapes);
}

// A list coming from a restart trigger is a local scaled copy that is destroyed when the trigger
// returns, so the reference must not be kept beyond this call.
void VeltroPatch::curveramp_06_segments_set (const listbase<double>& values)
{
    curveramp_06.setSegments (values, sampleCounter, sampleOffset, sampleRate, &curveShapes);
}

void VeltroPatch::curveramp_07_segments_set (const listbase<double>& values)
{
    curveramp_07.setSegments (values, sampleCounter, sampleOffset, sampleRate, &curveShapes);
}

void VeltroPatch::curveramp_08_segments_set (const listbase<double>& values)
{
    curveramp_08.setSegments (values, sampleCounter, sampleOffset, sampleRate, &curveShapes);
}

// In a list scaled by a trigger only the times differ from the stored one: (1, 100, 0.5, 0, 400,
// -0.5) with factor 0.5 arrives as (1, 50, 0.5, 0, 200, -0.5). A list holding just a target
// arrives unscaled, since scaling starts at index 1.
void VeltroPatch::curveramp_09_segments_set (const listbase<double>& values)
{
    curveramp_09.setSegments (values, sampleCounter, sampleOffset, sampleRate, &curveShapes);
}

void VeltroPatch::curveramp_10_segments_set (const listbase<double>& values)
{
    curveramp_10.setSegments (values, sampleCounter, sampleOffset, sampleRate, &curveShapes);
}

void VeltroPatch::curveramp_11_segments_set (const listbase<double>& values)
{
    curveramp_11.setSegments (values, sampleCounter, sampleOffset, sampleRate, &curveShapes);
}

// curveramp_12_14_trigger calls this directly, before curveramp_14, with the stored times
// multiplied by timeFactor.
void VeltroPatch::curveramp_12_segments_set (const listbase<double>& values)
{
    curveramp_12.setSegments (values, sampleCounter, sampleOffset, sampleRate, &curveShapes);
}

void VeltroPatch::curveramp_13_segments_set (const listbase<double>& values)
{
    curveramp_13.setSegments (values, sampleCounter, sampleOffset, sampleRate, &curveShapes);
}

// The joint trigger scales a fresh copy of the stored list by secondTimeFactor for this envelope,
// so the two factors do not compound. A stored time of 100 ms with factors 2 and 3 becomes 200 ms
// for curveramp_12 and 300 ms here, not 600 ms.
void VeltroPatch::curveramp_14_segments_set (const listbase<double>& values)
{
    // The joint trigger does not itself move the counter or the offset between its two calls, so
    // both envelopes are set for the same event even when their times differ.
    curveramp_14.setSegments (values, sampleCounter, sampleOffset, sampleRate, &curveShapes);
}

} // namespace Runtime
