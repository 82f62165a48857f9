// The GainOsc group: gains of the three oscillator subpatchers' paths and of a filtered path,
// the times of two delay lines (converted to samples here), the gain on curveramp_02's output
// and the drive ahead of an arctangent, which follows the velocity.

#include "patch/VeltroPatch.h"
#include "patch/control/ItemStageTable.h"

namespace Runtime
{

namespace
{
// inLow, inHigh, outLow, outHigh, power
constexpr ItemStage gainOscStages[] = {
    { 5, { 0.0, 1.0, -19.0, 19.0, 1.0 } }, // lineramp_18, delay of delaytilde_04 in ms
    { 4, { 0.0, 1.0, -18.0, 14.0, 1.0 } }, // lineramp_33, delay of delaytilde_07 in ms
    { 3, { 0.0, 1.0, -0.5, 1.4, 2.6 } },   // lineramp_27
    { 2, { 0.0, 1.0, 0.0, 4.0, 2.6 } },    // lineramp_25
    { 1, { 0.0, 1.0, 0.0, 4.0, 2.0 } },    // lineramp_21
    { 0, { 0.0, 1.0, 0.0, 4.0, 1.4 } },    // lineramp_19
};
static_assert (std::size (gainOscStages) == GainOscGroup::numStages, "one stage per table row");
constexpr auto stageSlots = stageSlotsOf<GainOscGroup::numItems> (gainOscStages);

constexpr double gainHigh = 4.3;
} // namespace

void VeltroPatch::group008_assignDefaults()
{
    assignStageParameters (group008.stages, gainOscStages);
    group008.driveInput = 0.0;
    group008.velocityFactor = 1.0;
}

void VeltroPatch::group008_velocityAmplitude (double factor)
{
    group008.velocityFactor = factor;
    lineramp_14_segments_set (oneItemList (group008.driveInput * group008.velocityFactor));
}

void VeltroPatch::allparams_group008_receive (const listbase<double>& list)
{
    using ControlOps::clip;
    for (size_t k = GainOscGroup::numItems; k-- > 0;)
    {
        if (k >= list.length)
            continue;
        const double u = list.items[k];
        if (k == 7)
        {
            group008.driveInput = u * 4.0;
            lineramp_14_segments_set (oneItemList (group008.driveInput * group008.velocityFactor));
            continue;
        }
        if (k == 6)
        {
            scalar_02 = clip (u, 0.0, 1.0) + 0.8;
            continue;
        }
        const double r = group008.stages[stageSlots[k]].receiveValue (u);
        const double msToSamples = sampleRate * 0.001;
        switch (k)
        {
            case 5:
                // The signal side converts this ramp to samples once more: the delay is
                // time x (fs x 0.001)^2 samples, as the sound was tuned.
                lineramp_18_segments_set (oneItemList (clip (r, 0.0, 18.0) * msToSamples));
                break;
            case 4:
                lineramp_33_segments_set (oneItemList (clip (r, 0.0, 14.0) * msToSamples));
                break;
            case 3:
                lineramp_27_segments_set (oneItemList (clip (r, 0.0, gainHigh)));
                break;
            case 2:
                lineramp_25_segments_set (oneItemList (clip (r, 0.0, gainHigh)));
                break;
            case 1:
                lineramp_21_segments_set (oneItemList (clip (r, 0.0, gainHigh)));
                break;
            default:
                lineramp_19_segments_set (oneItemList (clip (r, 0.0, gainHigh)));
                break;
        }
    }
}

} // namespace Runtime
