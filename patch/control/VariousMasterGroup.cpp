// The VariousMaster group (items 156 to 175): glide crossfades of the three pitch paths, the
// bounds of the output-section mapping, frequency factors, crossfade ends held by event signals,
// triangle peak positions and the output range of the mod-wheel stage MW3.

#include "patch/VeltroPatch.h"
#include "patch/control/ItemStageTable.h"

namespace Runtime
{

namespace
{
struct VariousMasterItem
{
    bool staged;
    StageParameters parameters; // the ListScale defaults for an item without a stage
    double clipLow;
    double clipHigh;
    double factor; // multiply behind the clip (items 172, 173) or behind the raw value (item 160)
};

constexpr double none = 0.0;

// By group item k (allParams item 156 + k).
constexpr std::array<VariousMasterItem, VariousMasterGroup::numItems> variousMasterItems = { {
    { true, { 0.0, 1.0, -0.9, 0.6, 1.2 }, 0.0, 0.6, none },          // 156: lineramp_42, squared
    { false, {}, 0.05, 1.0, none },                                  // 157: minus 0.5, lineramp_41, squared
    { true, { 1.0, 0.0, -0.7, 78.0, 1.25 }, 0.05, 0.6, none },       // 158: lineramp_43, squared
    { false, {}, none, none, none },                                 // 159: mapping's lower bound
    { false, {}, none, none, 0.8 },                                  // 160: mapping's upper bound
    { true, { 0.0, 1.0, -10.0, 60.0, 1.0 }, 2.0, 68.0, none },       // 161: first factor of the mtof_01 path
    { true, { 0.0, 1.0, -10.0, 60.0, 1.0 }, 1.0, 60.0, none },       // 162: second factor of the mtof_01 path
    { true, { 0.0, 1.0, -10.0, 39.0, 1.55 }, 1.0, 44.0, none },      // 163: eventsig_28
    { true, { 0.0, 1.0, -8.0, 28.0, 1.33 }, 2.0, 24.0, none },       // 164: eventsig_30
    { true, { 0.0, 1.0, 0.125, 16.0, 2.2 }, 0.1, 16.0, none },       // 165: factor of the mtof_03 path
    { true, { 0.0, 1.0, 0.3, 1.56, 1.0 }, 0.5, 1.0, none },          // 166: lineramp_22
    { true, { 0.0, 1.0, 0.2, 1.66, 1.0 }, 0.5, 1.0, none },          // 167: lineramp_29
    { true, { 0.0, 1.0, 40.0, 12000.0, 3.0 }, 20.0, 14000.0, none }, // 168: eventsig_20
    { true, { 0.0, 1.0, 30.0, 7000.0, 3.0 }, 20.0, 14000.0, none },  // 169: eventsig_21
    { true, { 0.0, 1.0, 0.1, 0.8, 1.0 }, none, none, none },         // 170: lineramp_20
    { true, { 0.0, 1.0, 0.1, 0.8, 1.0 }, none, none, none },         // 171: lineramp_23
    { true, { 0.0, 1.0, -10.0, 39.0, 1.55 }, 1.0, 44.0, 0.001 },     // 172: eventsig_26
    { true, { 0.0, 1.0, -8.0, 28.0, 1.33 }, 2.0, 24.0, 0.00891 },    // 173: eventsig_27
    { true, { 0.0, 1.0, 0.2, 0.6, 1.0 }, none, none, none },         // 174: outLow of stage MW3
    { true, { 0.0, 1.0, 0.6, 1.3, 1.0 }, none, none, none },         // 175: outHigh of stage MW3
} };
} // namespace

void VeltroPatch::group156_assignDefaults()
{
    // The stages of the items without one are never run; they keep the ListScale defaults.
    assignStageParameters (group156.stages, variousMasterItems);
}

void VeltroPatch::allparams_group156_receive (const listbase<double>& list)
{
    for (size_t k = itemCount (list, VariousMasterGroup::numItems); k-- > 0;)
    {
        const VariousMasterItem& item = variousMasterItems[k];
        const double u = list.items[k];
        const double y = item.staged ? group156.stages[k].receiveValue (u) : u;
        auto clipped = [&item] (double x) { return ControlOps::clip (x, item.clipLow, item.clipHigh); };
        auto squared = [] (double c) { return c * c; };
        switch (k)
        {
            case 19:
                stageMW3.outHigh = y;
                break;
            case 18:
                stageMW3.outLow = y;
                break;
            case 17:
                eventsig_27_set (clipped (y) * item.factor);
                break;
            case 16:
                eventsig_26_set (clipped (y) * item.factor);
                break;
            case 15:
                lineramp_23_segments_set (oneItemList (y));
                break;
            case 14:
                lineramp_20_segments_set (oneItemList (y));
                break;
            case 13:
                eventsig_21_set (clipped (y));
                break;
            case 12:
                eventsig_20_set (clipped (y));
                break;
            case 11:
                lineramp_29_segments_set (oneItemList (clipped (y)));
                break;
            case 10:
                lineramp_22_segments_set (oneItemList (clipped (y)));
                break;
            case 9:
                scalar_20 = clipped (y);
                break;
            case 8:
                eventsig_30_set (clipped (y));
                break;
            case 7:
                eventsig_28_set (clipped (y));
                break;
            case 6:
                scalar_18 = clipped (y);
                break;
            case 5:
                scalar_17 = clipped (y);
                break;
            case 4:
                scalar_11 = y * item.factor;
                break;
            case 3:
                scalar_10 = y;
                break;
            case 2:
                lineramp_43_segments_set (oneItemList (squared (clipped (y))));
                break;
            case 1:
                lineramp_41_segments_set (oneItemList (squared (clipped (y - 0.5))));
                break;
            default:
                lineramp_42_segments_set (oneItemList (squared (clipped (y))));
                break;
        }
    }
}

} // namespace Runtime
