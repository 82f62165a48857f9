// The FM amount groups: the nine items of each group are a whole three-segment envelope, item 0
// its first target (the note-on value given to the pack when it fires), items 1 to 8 pack
// inputs 1 to 8. The Stress path and the mod-wheel path write the factors of the multiplies and
// send the new products into the same pack inputs at once, except item 108's note-on value.

#include "patch/VeltroPatch.h"
#include "patch/control/GroupOperators.h"
#include "patch/control/ItemStageTable.h"

namespace Runtime
{

namespace
{
// inLow, inHigh, outLow, outHigh, power
constexpr ItemStage fmAmountStages[] = {
    { 116, { 0.0, 1.0, -0.69, 0.6, 1.0 } },   { 115, { 0.0, 1.0, 33.0, 632.0, 1.0 } },
    { 114, { 0.0, 1.0, 0.0, 0.7, 2.0 } },     { 113, { 0.0, 1.0, -0.66, 0.66, 1.0 } },
    { 112, { 0.0, 1.0, 33.0, 422.0, 1.0 } },  { 111, { 0.0, 1.0, 0.0, 1.0, 2.0 } },
    { 110, { 0.0, 1.0, -0.66, 0.66, 1.0 } },  { 109, { 0.0, 1.0, 0.2, 84.0, 2.0 } },
    { 108, { 0.0, 1.0, 0.0, 1.0, 2.0 } },

    { 125, { 0.0, 1.0, -0.66, 0.66, 1.0 } },  { 124, { 0.0, 1.0, 33.0, 532.0, 1.0 } },
    { 123, { 0.0, 1.0, 0.0, 0.7, 2.0 } },     { 122, { 0.0, 1.0, -0.66, 0.66, 1.0 } },
    { 121, { 0.0, 1.0, 33.0, 1222.0, 2.0 } }, { 120, { 0.0, 1.0, 0.1, 1.0, 2.0 } },
    { 119, { 0.0, 1.0, -0.66, 0.66, 1.0 } },  { 118, { 0.0, 1.0, 0.2, 84.0, 1.66 } },
    { 117, { 0.0, 1.0, 0.0, 1.0, 1.66 } },
};

} // namespace

void VeltroPatch::fmAmounts_assignDefaults()
{
    auto& g = fmAmounts;
    assignItemStageParameters (g.stages, fmAmountStages, FmAmountGroups::firstItem);
    // Until their paths first write them the Stress factors are 1 and both copies of A are 0.
    for (Multiply* m : { &g.item115Stress, &g.item112Stress, &g.item124Stress, &g.item121Stress })
        *m = { 0.0, 1.0 };
    for (Multiply* m : { &g.item111ModWheelA, &g.item108ModWheelA })
        *m = { 0.0, 0.0 };
    for (EnvelopePack* pack : { &curveramp_05_pack, &curveramp_09_pack })
        *pack = EnvelopePack{};
}

// Items 108, 111, 112 and 115 pass through multiplies (pack inputs 0, 3, 4 and 7).
void VeltroPatch::allparams_group108_receive (const listbase<double>& list)
{
    auto& g = fmAmounts;
    receiveIntoNoteOnPack<FmAmountGroups::itemsPerGroup> (
        list, &g.stages[FmAmountGroups::firstItemA - FmAmountGroups::firstItem],
        { &g.item108ModWheelA, nullptr, nullptr, &g.item111ModWheelA, &g.item112Stress, nullptr, nullptr,
          &g.item115Stress, nullptr },
        curveramp_05_pack.inputs, curveramp_05_pack.noteOnValue);
}

// Items 121 and 124 pass through multiplies (pack inputs 4 and 7).
void VeltroPatch::allparams_group117_receive (const listbase<double>& list)
{
    auto& g = fmAmounts;
    receiveIntoNoteOnPack<FmAmountGroups::itemsPerGroup> (
        list, &g.stages[FmAmountGroups::firstItemB - FmAmountGroups::firstItem],
        { nullptr, nullptr, nullptr, nullptr, &g.item121Stress, nullptr, nullptr, &g.item124Stress, nullptr },
        curveramp_09_pack.inputs, curveramp_09_pack.noteOnValue);
}

void VeltroPatch::group108_stress (double s)
{
    auto& g = fmAmounts;
    g.item112Stress.factor = s * 0.6;
    curveramp_05_pack.inputs[4] = g.item112Stress.product();
    g.item115Stress.factor = s;
    curveramp_05_pack.inputs[7] = g.item115Stress.product();
}

void VeltroPatch::group117_stress (double s)
{
    auto& g = fmAmounts;
    g.item124Stress.factor = s;
    curveramp_09_pack.inputs[7] = g.item124Stress.product();
    g.item121Stress.factor = s * 0.64 + 0.12;
    curveramp_09_pack.inputs[4] = g.item121Stress.product();
}

void VeltroPatch::group108_modWheelA (double w3)
{
    auto& g = fmAmounts;
    g.item111ModWheelA.factor = w3;
    curveramp_05_pack.inputs[3] = g.item111ModWheelA.product();
    g.item108ModWheelA.factor = w3; // stored only: the note-on value changes with the next list
}

} // namespace Runtime
