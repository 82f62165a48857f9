// The named segment inputs of the envelopes: one entry point per envelope, as the control
// graph and the restart triggers call them, each on the body that its family shares.

#include "patch/VeltroPatch.h"

namespace Runtime
{

void VeltroPatch::lineramp_01_segments_set (const listbase<double>& values)
{
    lineSegmentsSet (lineramp_01, values, "lineramp_01_segments_set");
}

void VeltroPatch::lineramp_02_segments_set (const listbase<double>& values)
{
    lineSegmentsSet (lineramp_02, values, "lineramp_02_segments_set");
}

void VeltroPatch::lineramp_03_segments_set (const listbase<double>& values)
{
    lineSegmentsSet (lineramp_03, values, "lineramp_03_segments_set");
}

void VeltroPatch::lineramp_04_segments_set (const listbase<double>& values)
{
    lineSegmentsSet (lineramp_04, values, "lineramp_04_segments_set");
}

void VeltroPatch::lineramp_05_segments_set (const listbase<double>& values)
{
    lineSegmentsSet (lineramp_05, values, "lineramp_05_segments_set");
}

void VeltroPatch::lineramp_06_segments_set (const listbase<double>& values)
{
    lineSegmentsSet (lineramp_06, values, "lineramp_06_segments_set");
}

void VeltroPatch::lineramp_07_segments_set (const listbase<double>& values)
{
    lineSegmentsSet (lineramp_07, values, "lineramp_07_segments_set");
}

void VeltroPatch::lineramp_08_segments_set (const listbase<double>& values)
{
    lineSegmentsSet (lineramp_08, values, "lineramp_08_segments_set");
}

void VeltroPatch::lineramp_09_segments_set (const listbase<double>& values)
{
    lineSegmentsSet (lineramp_09, values, "lineramp_09_segments_set");
}

void VeltroPatch::lineramp_10_segments_set (const listbase<double>& values)
{
    lineSegmentsSet (lineramp_10, values, "lineramp_10_segments_set");
}

void VeltroPatch::lineramp_11_segments_set (const listbase<double>& values)
{
    lineSegmentsSet (lineramp_11, values, "lineramp_11_segments_set");
}

void VeltroPatch::lineramp_12_segments_set (const listbase<double>& values)
{
    lineSegmentsSet (lineramp_12, values, "lineramp_12_segments_set");
}

void VeltroPatch::lineramp_13_segments_set (const listbase<double>& values)
{
    lineSegmentsSet (lineramp_13, values, "lineramp_13_segments_set");
}

void VeltroPatch::lineramp_14_segments_set (const listbase<double>& values)
{
    lineSegmentsSet (lineramp_14, values, "lineramp_14_segments_set");
}

void VeltroPatch::lineramp_15_segments_set (const listbase<double>& values)
{
    lineSegmentsSet (lineramp_15, values, "lineramp_15_segments_set");
}

void VeltroPatch::lineramp_16_segments_set (const listbase<double>& values)
{
    lineSegmentsSet (lineramp_16, values, "lineramp_16_segments_set");
}

void VeltroPatch::lineramp_17_segments_set (const listbase<double>& values)
{
    lineSegmentsSet (lineramp_17, values, "lineramp_17_segments_set");
}

void VeltroPatch::lineramp_18_segments_set (const listbase<double>& values)
{
    lineSegmentsSet (lineramp_18, values, "lineramp_18_segments_set");
}

void VeltroPatch::lineramp_19_segments_set (const listbase<double>& values)
{
    lineSegmentsSet (lineramp_19, values, "lineramp_19_segments_set");
}

void VeltroPatch::lineramp_20_segments_set (const listbase<double>& values)
{
    lineSegmentsSet (lineramp_20, values, "lineramp_20_segments_set");
}

void VeltroPatch::lineramp_21_segments_set (const listbase<double>& values)
{
    lineSegmentsSet (lineramp_21, values, "lineramp_21_segments_set");
}

void VeltroPatch::lineramp_22_segments_set (const listbase<double>& values)
{
    lineSegmentsSet (lineramp_22, values, "lineramp_22_segments_set");
}

void VeltroPatch::lineramp_23_segments_set (const listbase<double>& values)
{
    lineSegmentsSet (lineramp_23, values, "lineramp_23_segments_set");
}

void VeltroPatch::lineramp_24_segments_set (const listbase<double>& values)
{
    lineSegmentsSet (lineramp_24, values, "lineramp_24_segments_set");
}

void VeltroPatch::lineramp_25_segments_set (const listbase<double>& values)
{
    lineSegmentsSet (lineramp_25, values, "lineramp_25_segments_set");
}

void VeltroPatch::lineramp_26_segments_set (const listbase<double>& values)
{
    lineSegmentsSet (lineramp_26, values, "lineramp_26_segments_set");
}

void VeltroPatch::lineramp_27_segments_set (const listbase<double>& values)
{
    lineSegmentsSet (lineramp_27, values, "lineramp_27_segments_set");
}

void VeltroPatch::lineramp_28_segments_set (const listbase<double>& values)
{
    lineSegmentsSet (lineramp_28, values, "lineramp_28_segments_set");
}

void VeltroPatch::lineramp_29_segments_set (const listbase<double>& values)
{
    lineSegmentsSet (lineramp_29, values, "lineramp_29_segments_set");
}

void VeltroPatch::lineramp_30_segments_set (const listbase<double>& values)
{
    lineSegmentsSet (lineramp_30, values, "lineramp_30_segments_set");
}

void VeltroPatch::lineramp_31_segments_set (const listbase<double>& values)
{
    lineSegmentsSet (lineramp_31, values, "lineramp_31_segments_set");
}

void VeltroPatch::lineramp_32_segments_set (const listbase<double>& values)
{
    lineSegmentsSet (lineramp_32, values, "lineramp_32_segments_set");
}

void VeltroPatch::lineramp_33_segments_set (const listbase<double>& values)
{
    lineSegmentsSet (lineramp_33, values, "lineramp_33_segments_set");
}

void VeltroPatch::lineramp_34_segments_set (const listbase<double>& values)
{
    lineSegmentsSet (lineramp_34, values, "lineramp_34_segments_set");
}

void VeltroPatch::lineramp_35_segments_set (const listbase<double>& values)
{
    lineSegmentsSet (lineramp_35, values, "lineramp_35_segments_set");
}

void VeltroPatch::lineramp_36_segments_set (const listbase<double>& values)
{
    lineSegmentsSet (lineramp_36, values, "lineramp_36_segments_set");
}

void VeltroPatch::lineramp_37_segments_set (const listbase<double>& values)
{
    lineSegmentsSet (lineramp_37, values, "lineramp_37_segments_set");
}

void VeltroPatch::lineramp_38_segments_set (const listbase<double>& values)
{
    lineSegmentsSet (lineramp_38, values, "lineramp_38_segments_set");
}

void VeltroPatch::lineramp_39_segments_set (const listbase<double>& values)
{
    lineSegmentsSet (lineramp_39, values, "lineramp_39_segments_set");
}

void VeltroPatch::lineramp_40_segments_set (const listbase<double>& values)
{
    lineSegmentsSet (lineramp_40, values, "lineramp_40_segments_set");
}

void VeltroPatch::lineramp_41_segments_set (const listbase<double>& values)
{
    lineSegmentsSet (lineramp_41, values, "lineramp_41_segments_set");
}

void VeltroPatch::lineramp_42_segments_set (const listbase<double>& values)
{
    lineSegmentsSet (lineramp_42, values, "lineramp_42_segments_set");
}

void VeltroPatch::lineramp_43_segments_set (const listbase<double>& values)
{
    lineSegmentsSet (lineramp_43, values, "lineramp_43_segments_set");
}

void VeltroPatch::curveramp_01_segments_set (const listbase<double>& values)
{
    curveSegmentsSet (curveramp_01, values, "curveramp_01_segments_set");
}

void VeltroPatch::curveramp_02_segments_set (const listbase<double>& values)
{
    curveSegmentsSet (curveramp_02, values, "curveramp_02_segments_set");
}

void VeltroPatch::curveramp_03_segments_set (const listbase<double>& values)
{
    curveSegmentsSet (curveramp_03, values, "curveramp_03_segments_set");
}

void VeltroPatch::curveramp_04_segments_set (const listbase<double>& values)
{
    curveSegmentsSet (curveramp_04, values, "curveramp_04_segments_set");
}

void VeltroPatch::curveramp_05_segments_set (const listbase<double>& values)
{
    curveSegmentsSet (curveramp_05, values, "curveramp_05_segments_set");
}

void VeltroPatch::curveramp_06_segments_set (const listbase<double>& values)
{
    curveSegmentsSet (curveramp_06, values, "curveramp_06_segments_set");
}

void VeltroPatch::curveramp_07_segments_set (const listbase<double>& values)
{
    curveSegmentsSet (curveramp_07, values, "curveramp_07_segments_set");
}

void VeltroPatch::curveramp_08_segments_set (const listbase<double>& values)
{
    curveSegmentsSet (curveramp_08, values, "curveramp_08_segments_set");
}

void VeltroPatch::curveramp_09_segments_set (const listbase<double>& values)
{
    curveSegmentsSet (curveramp_09, values, "curveramp_09_segments_set");
}

void VeltroPatch::curveramp_10_segments_set (const listbase<double>& values)
{
    curveSegmentsSet (curveramp_10, values, "curveramp_10_segments_set");
}

void VeltroPatch::curveramp_11_segments_set (const listbase<double>& values)
{
    curveSegmentsSet (curveramp_11, values, "curveramp_11_segments_set");
}

void VeltroPatch::curveramp_12_segments_set (const listbase<double>& values)
{
    curveSegmentsSet (curveramp_12, values, "curveramp_12_segments_set");
}

void VeltroPatch::curveramp_13_segments_set (const listbase<double>& values)
{
    curveSegmentsSet (curveramp_13, values, "curveramp_13_segments_set");
}

void VeltroPatch::curveramp_14_segments_set (const listbase<double>& values)
{
    curveSegmentsSet (curveramp_14, values, "curveramp_14_segments_set");
}

} // namespace Runtime
