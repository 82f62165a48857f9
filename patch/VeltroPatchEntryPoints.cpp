// The named segment inputs of the envelopes: one entry point per envelope, as the control
// graph and the restart triggers call them, each on its envelope's own input at the current
// event's sample (sampleCounter + sampleOffset).

#include "patch/VeltroPatch.h"

namespace Runtime
{

void VeltroPatch::setLineSegments (LineRamp& ramp, const listbase<double>& values)
{
    if (beforeFirstNoteEnds())
        ramp.settle (values);
    ramp.setSegments (values, sampleCounter, sampleOffset, sampleRate);
}

void VeltroPatch::setCurveSegments (CurveRamp& ramp, const listbase<double>& values)
{
    if (beforeFirstNoteEnds())
        ramp.settle (values);
    ramp.setSegments (values, sampleCounter, sampleOffset, sampleRate, &curveShapes);
}

void VeltroPatch::lineramp_01_segments_set (const listbase<double>& values)
{
    setLineSegments (lineramp_01, values);
}

void VeltroPatch::lineramp_02_segments_set (const listbase<double>& values)
{
    setLineSegments (lineramp_02, values);
}

void VeltroPatch::lineramp_03_segments_set (const listbase<double>& values)
{
    setLineSegments (lineramp_03, values);
}

void VeltroPatch::lineramp_04_segments_set (const listbase<double>& values)
{
    setLineSegments (lineramp_04, values);
}

void VeltroPatch::lineramp_05_segments_set (const listbase<double>& values)
{
    setLineSegments (lineramp_05, values);
}

void VeltroPatch::lineramp_06_segments_set (const listbase<double>& values)
{
    setLineSegments (lineramp_06, values);
}

void VeltroPatch::lineramp_07_segments_set (const listbase<double>& values)
{
    setLineSegments (lineramp_07, values);
}

void VeltroPatch::lineramp_08_segments_set (const listbase<double>& values)
{
    setLineSegments (lineramp_08, values);
}

void VeltroPatch::lineramp_09_segments_set (const listbase<double>& values)
{
    setLineSegments (lineramp_09, values);
}

void VeltroPatch::lineramp_10_segments_set (const listbase<double>& values)
{
    setLineSegments (lineramp_10, values);
}

void VeltroPatch::lineramp_11_segments_set (const listbase<double>& values)
{
    setLineSegments (lineramp_11, values);
}

void VeltroPatch::lineramp_12_segments_set (const listbase<double>& values)
{
    setLineSegments (lineramp_12, values);
}

void VeltroPatch::lineramp_13_segments_set (const listbase<double>& values)
{
    setLineSegments (lineramp_13, values);
}

void VeltroPatch::lineramp_14_segments_set (const listbase<double>& values)
{
    setLineSegments (lineramp_14, values);
}

void VeltroPatch::lineramp_15_segments_set (const listbase<double>& values)
{
    setLineSegments (lineramp_15, values);
}

void VeltroPatch::lineramp_16_segments_set (const listbase<double>& values)
{
    setLineSegments (lineramp_16, values);
}

void VeltroPatch::lineramp_17_segments_set (const listbase<double>& values)
{
    setLineSegments (lineramp_17, values);
}

void VeltroPatch::lineramp_18_segments_set (const listbase<double>& values)
{
    setLineSegments (lineramp_18, values);
}

void VeltroPatch::lineramp_19_segments_set (const listbase<double>& values)
{
    setLineSegments (lineramp_19, values);
}

void VeltroPatch::lineramp_20_segments_set (const listbase<double>& values)
{
    setLineSegments (lineramp_20, values);
}

void VeltroPatch::lineramp_21_segments_set (const listbase<double>& values)
{
    setLineSegments (lineramp_21, values);
}

void VeltroPatch::lineramp_22_segments_set (const listbase<double>& values)
{
    setLineSegments (lineramp_22, values);
}

void VeltroPatch::lineramp_23_segments_set (const listbase<double>& values)
{
    setLineSegments (lineramp_23, values);
}

void VeltroPatch::lineramp_24_segments_set (const listbase<double>& values)
{
    setLineSegments (lineramp_24, values);
}

void VeltroPatch::lineramp_25_segments_set (const listbase<double>& values)
{
    setLineSegments (lineramp_25, values);
}

void VeltroPatch::lineramp_26_segments_set (const listbase<double>& values)
{
    setLineSegments (lineramp_26, values);
}

void VeltroPatch::lineramp_27_segments_set (const listbase<double>& values)
{
    setLineSegments (lineramp_27, values);
}

void VeltroPatch::lineramp_28_segments_set (const listbase<double>& values)
{
    setLineSegments (lineramp_28, values);
}

void VeltroPatch::lineramp_29_segments_set (const listbase<double>& values)
{
    setLineSegments (lineramp_29, values);
}

void VeltroPatch::lineramp_30_segments_set (const listbase<double>& values)
{
    setLineSegments (lineramp_30, values);
}

void VeltroPatch::lineramp_31_segments_set (const listbase<double>& values)
{
    setLineSegments (lineramp_31, values);
}

void VeltroPatch::lineramp_32_segments_set (const listbase<double>& values)
{
    setLineSegments (lineramp_32, values);
}

void VeltroPatch::lineramp_33_segments_set (const listbase<double>& values)
{
    setLineSegments (lineramp_33, values);
}

void VeltroPatch::lineramp_34_segments_set (const listbase<double>& values)
{
    setLineSegments (lineramp_34, values);
}

void VeltroPatch::lineramp_35_segments_set (const listbase<double>& values)
{
    setLineSegments (lineramp_35, values);
}

void VeltroPatch::lineramp_36_segments_set (const listbase<double>& values)
{
    setLineSegments (lineramp_36, values);
}

void VeltroPatch::lineramp_37_segments_set (const listbase<double>& values)
{
    setLineSegments (lineramp_37, values);
}

void VeltroPatch::lineramp_38_segments_set (const listbase<double>& values)
{
    setLineSegments (lineramp_38, values);
}

void VeltroPatch::lineramp_39_segments_set (const listbase<double>& values)
{
    setLineSegments (lineramp_39, values);
}

void VeltroPatch::lineramp_40_segments_set (const listbase<double>& values)
{
    setLineSegments (lineramp_40, values);
}

void VeltroPatch::lineramp_41_segments_set (const listbase<double>& values)
{
    setLineSegments (lineramp_41, values);
}

void VeltroPatch::lineramp_42_segments_set (const listbase<double>& values)
{
    setLineSegments (lineramp_42, values);
}

void VeltroPatch::lineramp_43_segments_set (const listbase<double>& values)
{
    setLineSegments (lineramp_43, values);
}

void VeltroPatch::curveramp_01_segments_set (const listbase<double>& values)
{
    setCurveSegments (curveramp_01, values);
}

void VeltroPatch::curveramp_02_segments_set (const listbase<double>& values)
{
    setCurveSegments (curveramp_02, values);
}

void VeltroPatch::curveramp_03_segments_set (const listbase<double>& values)
{
    setCurveSegments (curveramp_03, values);
}

void VeltroPatch::curveramp_04_segments_set (const listbase<double>& values)
{
    setCurveSegments (curveramp_04, values);
}

void VeltroPatch::curveramp_05_segments_set (const listbase<double>& values)
{
    setCurveSegments (curveramp_05, values);
}

void VeltroPatch::curveramp_06_segments_set (const listbase<double>& values)
{
    setCurveSegments (curveramp_06, values);
}

void VeltroPatch::curveramp_07_segments_set (const listbase<double>& values)
{
    setCurveSegments (curveramp_07, values);
}

void VeltroPatch::curveramp_08_segments_set (const listbase<double>& values)
{
    setCurveSegments (curveramp_08, values);
}

void VeltroPatch::curveramp_09_segments_set (const listbase<double>& values)
{
    setCurveSegments (curveramp_09, values);
}

void VeltroPatch::curveramp_10_segments_set (const listbase<double>& values)
{
    setCurveSegments (curveramp_10, values);
}

void VeltroPatch::curveramp_11_segments_set (const listbase<double>& values)
{
    setCurveSegments (curveramp_11, values);
}

void VeltroPatch::curveramp_12_segments_set (const listbase<double>& values)
{
    setCurveSegments (curveramp_12, values);
}

void VeltroPatch::curveramp_13_segments_set (const listbase<double>& values)
{
    setCurveSegments (curveramp_13, values);
}

void VeltroPatch::curveramp_14_segments_set (const listbase<double>& values)
{
    setCurveSegments (curveramp_14, values);
}

} // namespace Runtime
