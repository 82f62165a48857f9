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
    { 13, { 0.0, 1.0, -19.0, 19.0, 1.0 } }, // lineramp_18, delay of delaytilde_04 in ms
    { 12, { 0.0, 1.0, -18.0, 14.0, 1.0 } }, // lineramp_33, delay of delaytilde_07 in ms
    { 11, { 0.0, 1.0, -0.5, 1.4, 2.6 } },   // lineramp_27
    { 10, { 0.0, 1.0, 0.0, 4.0, 2.6 } },    // lineramp_25
    { 9, { 0.0, 1.0, 0.0, 4.0, 2.0 } },     // lineramp_21
    { 8, { 0.0, 1.0, 0.0, 4.0, 1.4 } },     // lineramp_19
};

using ControlOps::clip;

double gain (ListScale& stage, double x)
{
    return clip (stage.receiveValue (x), 0.0, 4.3);
}
} // namespace

void VeltroPatch::group008_assignDefaults()
{
    assignItemStageParameters (group008.stages, gainOscStages, GainOscGroup::firstItem);
    group008.item15Velocity = { 0.0, 1.0 };
}

void VeltroPatch::group008_velocityAmplitude (double factor)
{
    group008.item15Velocity.factor = factor;
    jumpTo (&VeltroPatch::lineramp_14, group008.item15Velocity.product());
}

void VeltroPatch::allparams_group008_receive (const listbase<double>& list)
{
    auto& g = group008;
    const double msToSamples = sampleRate * 0.001;
    forItemsFromLast<GainOscGroup::numItems> (
        list,
        [&] (auto index)
        {
            constexpr size_t k = decltype (index)::value;
            const double x = list.items[k];
            ListScale& stage = g.stages[k];
            switch (GainOscGroup::firstItem + k)
            {
                case 15:
                    g.item15Velocity.value = x * 4.0;
                    jumpTo (&VeltroPatch::lineramp_14, g.item15Velocity.product());
                    break;
                case 14:
                    scalar_02 = clip (x, 0.0, 1.0) + 0.8;
                    break;
                case 13:
                    // The signal side converts this ramp to samples once more: the delay is
                    // time x (fs x 0.001)^2 samples, as the sound was tuned.
                    jumpTo (&VeltroPatch::lineramp_18, clip (stage.receiveValue (x), 0.0, 18.0) * msToSamples);
                    break;
                case 12:
                    jumpTo (&VeltroPatch::lineramp_33, clip (stage.receiveValue (x), 0.0, 14.0) * msToSamples);
                    break;
                case 11:
                    jumpTo (&VeltroPatch::lineramp_27, gain (stage, x));
                    break;
                case 10:
                    jumpTo (&VeltroPatch::lineramp_25, gain (stage, x));
                    break;
                case 9:
                    jumpTo (&VeltroPatch::lineramp_21, gain (stage, x));
                    break;
                default:
                    jumpTo (&VeltroPatch::lineramp_19, gain (stage, x));
                    break;
            }
        });
}

} // namespace Runtime
