// The FM amount groups: the nine items of each group are a whole three-segment envelope, item 0
// its first target (the note-on value given to the pack when it fires), items 1 to 8 pack
// inputs 1 to 8. The Stress path and the mod-wheel path write the factors of the multiplies and
// send the new products into the same pack inputs at once, except item 108's note-on value.

#include "patch/VeltroPatch.h"
#include "patch/control/ItemStageTable.h"

#include <algorithm>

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

void FmAmountGroups::assignDefaults()
{
    assignItemStageParameters (stages, fmAmountStages, firstItem);
    // Until their paths first write them the Stress factors are 1 and both copies of A are 0.
    for (Multiply* m : { &item115Stress, &item112Stress, &item124Stress, &item121Stress })
        *m = { 0.0, 1.0 };
    for (Multiply* m : { &item111ModWheelA, &item108ModWheelA })
        *m = { 0.0, 0.0 };
}

void VeltroPatch::fmAmounts_assignDefaults()
{
    fmAmounts.assignDefaults();
    for (EnvelopePack* pack : { &curveramp_05_pack, &curveramp_09_pack })
        *pack = EnvelopePack{};
}

void VeltroPatch::allparams_group108_receive (const listbase<double>& list)
{
    auto& g = fmAmounts;
    auto& pack = curveramp_05_pack;
    fromLastItem (list, FmAmountGroups::itemsPerGroup,
                  [&] (size_t k, double x)
                  {
                      const size_t item = FmAmountGroups::firstItemA + k;
                      const double y = g.stages[item - FmAmountGroups::firstItem].receiveValue (x);
                      switch (item)
                      {
                          case 115:
                              g.item115Stress.value = y;
                              pack.inputs[7] = g.item115Stress.product();
                              break;
                          case 112:
                              g.item112Stress.value = y;
                              pack.inputs[4] = g.item112Stress.product();
                              break;
                          case 111:
                              g.item111ModWheelA.value = y;
                              pack.inputs[3] = g.item111ModWheelA.product();
                              break;
                          case 108:
                              g.item108ModWheelA.value = y;
                              pack.noteOnValue = g.item108ModWheelA.product();
                              break;
                          default:
                              pack.inputs[k] = y; // items 109, 110, 113, 114, 116
                              break;
                      }
                  });
}

void VeltroPatch::allparams_group117_receive (const listbase<double>& list)
{
    auto& g = fmAmounts;
    auto& pack = curveramp_09_pack;
    fromLastItem (list, FmAmountGroups::itemsPerGroup,
                  [&] (size_t k, double x)
                  {
                      const size_t item = FmAmountGroups::firstItemB + k;
                      const double y = g.stages[item - FmAmountGroups::firstItem].receiveValue (x);
                      switch (item)
                      {
                          case 124:
                              g.item124Stress.value = y;
                              pack.inputs[7] = g.item124Stress.product();
                              break;
                          case 121:
                              g.item121Stress.value = y;
                              pack.inputs[4] = g.item121Stress.product();
                              break;
                          case 117:
                              pack.noteOnValue = y;
                              break;
                          default:
                              pack.inputs[k] = y; // items 118-120, 122, 123, 125
                              break;
                      }
                  });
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
