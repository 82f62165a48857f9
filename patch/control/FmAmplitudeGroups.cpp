// The FM oscillator amplitude groups: seven items of each group fill the envelope pack of
// curve ramp 02, 10 or 13 (input 0, the first target, stays 1), the eighth sets a glide time of
// a note smoother. The Stress and mod-wheel paths write the factors of the multiplies and send
// the new products into the same pack inputs at once (all but item 107's); the envelopes take
// them at the next firing of their pack.

#include "patch/VeltroPatch.h"
#include "patch/control/ItemStageTable.h"

#include <algorithm>

namespace Runtime
{

namespace
{
// inLow, inHigh, outLow, outHigh, power
constexpr ItemStage fmAmplitudeStages[] = {
    { 91, { 0.0, 1.0, -1000.0, 2000.0, 1.5 } },  { 90, { 0.0, 1.0, -0.66, 0.66, 1.0 } },
    { 89, { 0.0, 1.0, 39.0, 492.0, 2.0 } },      { 88, { 0.0, 1.0, -0.66, 0.66, 1.0 } },
    { 87, { 0.0, 1.0, 39.0, 179.0, 1.0 } },      { 86, { 0.0, 1.0, 0.1, 0.9, 2.0 } },
    { 85, { 0.0, 1.0, -0.66, 0.66, 1.0 } },      { 84, { 0.0, 1.0, 0.2, 74.0, 3.0 } },

    { 99, { 0.0, 1.0, -1240.0, 1500.0, 1.5 } },  { 98, { 0.0, 1.0, -0.66, 0.66, 1.0 } },
    { 97, { 0.0, 1.0, 33.0, 932.0, 2.2 } },      { 96, { 0.0, 1.0, -0.66, 0.66, 1.0 } },
    { 95, { 0.0, 1.0, 33.0, 122.0, 1.0 } },      { 94, { 0.0, 1.0, 0.1, 0.9, 1.3 } },
    { 93, { 0.0, 1.0, -0.66, 0.66, 1.0 } },      { 92, { 0.0, 1.0, 0.7, 100.0, 3.0 } },

    { 107, { 0.0, 1.0, -1000.0, 2000.0, 1.5 } }, { 106, { 0.0, 1.0, -0.66, 0.3, 1.0 } },
    { 105, { 0.0, 1.0, 33.0, 132.0, 1.6 } },     { 104, { 0.0, 1.0, -0.66, 0.4, 1.0 } },
    { 103, { 0.0, 1.0, 3.0, 77.0, 1.0 } },       { 102, { 0.0, 1.0, 0.1, 0.9, 2.0 } },
    { 101, { 0.0, 1.0, -0.66, 0.66, 1.0 } },     { 100, { 0.0, 1.0, 0.2, 94.0, 2.7 } },
};

using ControlOps::clip;

// The Stress factors of these chains, from s = Stress x 0.028.
double timeThreeFactor02 (double s)
{
    // Example: s = 0.05 gives 0.1, so low Stress still keeps a tenth of item 89's time ahead of
    // the clip on the product.
    return clip (s, 0.1, 17.0);
}
double timeThreeFactor10 (double s)
{
    // Item 97's lower bound is 0.06, so its shortest stage result, 33, becomes 1.98 here and is
    // then raised to 30 by the clip that follows its multiply.
    return clip (s, 0.06, 16.0);
}
double timeTwoFactor10 (double s)
{
    // The 0.6 is applied before the clip, so the bounds hold for the factor itself: s below about
    // 0.133 gives 0.08, and s = 2 gives 1.2.
    return clip (s * 0.6, 0.08, 25.0);
}
} // namespace

// The multiplies also start with value 0, so a Stress or mod-wheel write that comes before the
// first list sends products of 0. Where a clip follows, its lower bound goes to the pack instead,
// for example 20 for the third time of curveramp_02.
void VeltroPatch::fmAmplitudes_assignDefaults()
{
    auto& g = fmAmplitudes;
    // The three groups share one stage array, indexed from item 84. Item 92 therefore uses stage 8
    // and item 107 uses stage 23.
    assignItemStageParameters (g.stages, fmAmplitudeStages, FmAmplitudeGroups::firstItem);
    // Until their paths first write them the factors are 1, except B, item 102's A and d.
    for (Multiply* m : { &g.item84ModWheelC, &g.item87Stress, &g.item89ModWheelA, &g.item89Stress, &g.item92ModWheelC,
                         &g.item95Stress, &g.item97Stress, &g.item100Stress, &g.item103Stress, &g.item105Stress })
        *m = { 0.0, 1.0 };
    // With factor 0 the second targets of all three packs stay 0 until the mod wheel writes. Item
    // 97's time is 0 as well, while item 105's is lifted to 24 by its later clip.
    for (Multiply* m : { &g.item86ModWheelB, &g.item94ModWheelB, &g.item97ModWheelB, &g.item102ModWheelA,
                         &g.item105ModWheelB, &g.item107ModWheelOffset })
        *m = { 0.0, 0.0 };
    for (EnvelopePack* pack : { &curveramp_02_pack, &curveramp_10_pack, &curveramp_13_pack })
        *pack = EnvelopePack{};
}

// Each item runs through its own stage, then through its clip or multiply, into one pack input or
// a glide time. Nothing here fires the pack. The result of a multiplied item is stored as the
// multiply's value, so that a later factor change can send it again without a new list.
void VeltroPatch::allparams_group084_receive (const listbase<double>& list)
{
    auto& g = fmAmplitudes;
    auto& pack = curveramp_02_pack.inputs;
    // Items run from 91 down to 84. A shorter list leaves out the high ones: five items handle 88
    // to 84, and the inputs of 89 to 91 keep their values.
    forItemsFromLast<FmAmplitudeGroups::itemsPerGroup> (
        list,
        [&] (auto index)
        {
            constexpr size_t k = decltype (index)::value;
            const double x = list.items[k];
            const size_t item = FmAmplitudeGroups::firstItemA + k;
            const double y = g.stages[item - FmAmplitudeGroups::firstItem].receiveValue (x);
            switch (item)
            {
                case 91:
                    // The stage goes down to -1000, so the lower part of its travel gives 0: x =
                    // 0.25 yields 0.125 x 3000 - 1000 = -625, clipped to 0. The time starts to
                    // rise near x = 0.48.
                    scalar_05 = clip (y, 0.0, 2000.0); // smoother_06 rise time, ms
                    break;
                case 90:
                    pack[8] = y;
                    break;
                case 89:
                    button_obj_289_time3_stage_set (y);
                    break;
                case 88:
                    pack[5] = y;
                    break;
                case 87:
                    g.item87Stress.value = y;
                    pack[4] = clip (g.item87Stress.product(), 20.0, 6000.0);
                    break;
                case 86:
                    g.item86ModWheelB.value = y;
                    pack[3] = g.item86ModWheelB.product();
                    break;
                case 85:
                    pack[2] = y;
                    break;
                case 84:
                    g.item84ModWheelC.value = y;
                    pack[1] = g.item84ModWheelC.product();
                    break;
                default:
                    break;
            }
        });
}

// Same shape as the group 084 handler, but item 97 meets Stress before the mod wheel, and items 97
// and 95 also send values to number objects.
void VeltroPatch::allparams_group092_receive (const listbase<double>& list)
{
    auto& g = fmAmplitudes;
    auto& pack = curveramp_10_pack.inputs;
    forItemsFromLast<FmAmplitudeGroups::itemsPerGroup> (
        list,
        [&] (auto index)
        {
            constexpr size_t k = decltype (index)::value;
            const double x = list.items[k];
            const size_t item = FmAmplitudeGroups::firstItemB + k;
            const double y = g.stages[item - FmAmplitudeGroups::firstItem].receiveValue (x);
            switch (item)
            {
                case 99:
                    // The stage result stays below 20 until x is about 0.6, so the fall time holds
                    // at 20 ms over that range.
                    scalar_06 = clip (y, 20.0, 2000.0); // smoother_06 fall time, ms
                    break;
                case 98:
                    pack[8] = y;
                    break;
                case 97:
                    button_obj_684_time3_stage_set (y);
                    // Input 6 is reset with each new item 97. The handlers of the other two groups
                    // leave theirs as it is.
                    pack[6] = 0.0;
                    break;
                case 96:
                    pack[5] = y;
                    break;
                case 95:
                    number_obj_349_value_set (y);
                    g.item95Stress.value = y;
                    number_obj_347_value_set (g.item95Stress.product());
                    // No clip follows this product. Its floor comes from the stage and the Stress
                    // factor: once Stress has written, at least 33 x 0.08 = 2.64.
                    pack[4] = g.item95Stress.product();
                    break;
                case 94:
                    g.item94ModWheelB.value = y;
                    pack[3] = g.item94ModWheelB.product();
                    break;
                case 93:
                    pack[2] = y;
                    break;
                case 92:
                    g.item92ModWheelC.value = y;
                    // The stage starts at 0.7, so with factor 1 the lowest setting is raised to
                    // 0.9. The mod-wheel path repeats this clip, and both must keep the same
                    // bounds.
                    pack[1] = clip (g.item92ModWheelC.product(), 0.9, 333.0);
                    break;
                default:
                    break;
            }
        });
}

void VeltroPatch::allparams_group100_receive (const listbase<double>& list)
{
    auto& g = fmAmplitudes;
    auto& pack = curveramp_13_pack.inputs;
    forItemsFromLast<FmAmplitudeGroups::itemsPerGroup> (
        list,
        [&] (auto index)
        {
            constexpr size_t k = decltype (index)::value;
            const double x = list.items[k];
            const size_t item = FmAmplitudeGroups::firstItemC + k;
            const double y = g.stages[item - FmAmplitudeGroups::firstItem].receiveValue (x);
            switch (item)
            {
                case 107:
                    // The clip stands before the multiply, so a negative stage result counts as 0
                    // whatever d is, and the product itself is not limited again.
                    g.item107ModWheelOffset.value = clip (y, 0.0, 2000.0);
                    scalar_07 = g.item107ModWheelOffset.product(); // smoother_07 rise time, ms
                    break;
                case 106:
                    pack[8] = y;
                    break;
                case 105:
                    note_envelope_13_time3_stage_set (y);
                    break;
                case 104:
                    pack[5] = y;
                    break;
                case 103:
                    g.item103Stress.value = y;
                    pack[4] = clip (g.item103Stress.product(), 24.0, 3333.0);
                    break;
                case 102:
                    g.item102ModWheelA.value = y;
                    pack[3] = g.item102ModWheelA.product();
                    break;
                case 101:
                    pack[2] = y;
                    break;
                case 100:
                    g.item100Stress.value = y;
                    pack[1] = g.item100Stress.product();
                    break;
                default:
                    break;
            }
        });
}

// Two multiplies in series: x times A is stored as the second one's value, then Stress scales it.
// With x = 100, A = 0.5 and a Stress factor of 2, 50 is stored and 100 sent.
void VeltroPatch::button_obj_289_time3_stage_set (double x)
{
    auto& g = fmAmplitudes;
    g.item89ModWheelA.value = x;
    g.item89Stress.value = g.item89ModWheelA.product();
    curveramp_02_pack.inputs[7] = clip (g.item89Stress.product(), 20.0, 20000.0);
}

// Here Stress comes first, and its clipped product is what B multiplies. With x = 33, a Stress
// factor of 0.06 and B = 2, 1.98 is raised to 30 and 60 is sent; the result after B is not
// clipped.
void VeltroPatch::button_obj_684_time3_stage_set (double x)
{
    auto& g = fmAmplitudes;
    g.item97Stress.value = x;
    g.item97ModWheelB.value = clip (g.item97Stress.product(), 30.0, 5000.0);
    const double time = g.item97ModWheelB.product();
    number_obj_348_value_set (time);
    curveramp_10_pack.inputs[7] = time;
}

// The mod wheel comes first and Stress second, so the clip acts on the final time.
void VeltroPatch::note_envelope_13_time3_stage_set (double x)
{
    auto& g = fmAmplitudes;
    g.item105ModWheelB.value = x;
    g.item105Stress.value = g.item105ModWheelB.product();
    curveramp_13_pack.inputs[7] = clip (g.item105Stress.product(), 24.0, 3333.0);
}

// ---- the Stress path: every product is sent again ----

void VeltroPatch::group084_stress (double s)
{
    auto& g = fmAmplitudes;
    g.item89Stress.factor = timeThreeFactor02 (s);
    // The second multiply already holds item 89's value times A, so its product is enough and the
    // first multiply need not run again.
    curveramp_02_pack.inputs[7] = clip (g.item89Stress.product(), 20.0, 20000.0);
    // This factor is not clipped, so at s = 0 the product is 0 and the clip sends 20.
    g.item87Stress.factor = s * 0.6;
    curveramp_02_pack.inputs[4] = clip (g.item87Stress.product(), 20.0, 6000.0);
}

void VeltroPatch::group092_stress (double s)
{
    auto& g = fmAmplitudes;
    g.item97Stress.factor = timeThreeFactor10 (s);
    // The stored value goes back through the whole chain, because the clip between the two
    // multiplies has to be redone. Otherwise the next mod-wheel move would scale a time made with
    // the old Stress.
    button_obj_684_time3_stage_set (g.item97Stress.value);
    const double t4 = timeTwoFactor10 (s);
    number_obj_345_value_set (t4);
    g.item95Stress.factor = t4;
    number_obj_347_value_set (g.item95Stress.product());
    curveramp_10_pack.inputs[4] = g.item95Stress.product();
}

void VeltroPatch::group100_stress (double s)
{
    auto& g = fmAmplitudes;
    // s is used without a clip here. At s = 0 the two clipped times fall to 24 and the first time,
    // which has no clip, to 0.
    g.item105Stress.factor = s;
    curveramp_13_pack.inputs[7] = clip (g.item105Stress.product(), 24.0, 3333.0);
    const double t5 = s * 0.5;
    g.item103Stress.factor = t5;
    curveramp_13_pack.inputs[4] = clip (g.item103Stress.product(), 24.0, 3333.0);
    g.item100Stress.factor = t5;
    curveramp_13_pack.inputs[1] = g.item100Stress.product();
}

// ---- the mod-wheel path ----

void VeltroPatch::group084_modWheelC (double w2)
{
    auto& g = fmAmplitudes;
    g.item84ModWheelC.factor = w2;
    curveramp_02_pack.inputs[1] = g.item84ModWheelC.product();
}

void VeltroPatch::group092_modWheelC (double w2)
{
    auto& g = fmAmplitudes;
    g.item92ModWheelC.factor = w2;
    curveramp_10_pack.inputs[1] = clip (g.item92ModWheelC.product(), 0.9, 333.0);
}

void VeltroPatch::group084_modWheelA (double w3)
{
    auto& g = fmAmplitudes;
    g.item89ModWheelA.factor = w3;
    // Going through the setter refreshes the value that Stress multiplies. Sending a product alone
    // would leave the old A in the next Stress update.
    button_obj_289_time3_stage_set (g.item89ModWheelA.value);
}

void VeltroPatch::group100_modWheelA (double w3)
{
    auto& g = fmAmplitudes;
    g.item102ModWheelA.factor = w3;
    curveramp_13_pack.inputs[3] = g.item102ModWheelA.product();
}

void VeltroPatch::group084_modWheelB (double w4)
{
    auto& g = fmAmplitudes;
    g.item86ModWheelB.factor = w4;
    curveramp_02_pack.inputs[3] = g.item86ModWheelB.product();
}

void VeltroPatch::group092_modWheelB (double w4)
{
    auto& g = fmAmplitudes;
    // The third time (shown by "number_obj-348") first, then the second target.
    g.item97ModWheelB.factor = w4;
    // The multiply's value is the time after Stress and its clip, so B can be applied without
    // repeating that stage.
    const double time = g.item97ModWheelB.product();
    number_obj_348_value_set (time);
    curveramp_10_pack.inputs[7] = time;
    g.item94ModWheelB.factor = w4;
    curveramp_10_pack.inputs[3] = g.item94ModWheelB.product();
}

void VeltroPatch::group100_modWheelB (double w4)
{
    auto& g = fmAmplitudes;
    g.item105ModWheelB.factor = w4;
    // Item 105 needs the full chain for the same reason as item 89: its Stress multiply stores the
    // product with B.
    note_envelope_13_time3_stage_set (g.item105ModWheelB.value);
}

// The rise time changes with the next group 100 list that has all eight items, since item 107 is
// the last of them.
void VeltroPatch::group100_modWheelOffset (double d)
{
    fmAmplitudes.item107ModWheelOffset.factor = d; // stored only: item 107 takes it with its next value
}

} // namespace Runtime
