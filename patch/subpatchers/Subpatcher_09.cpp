#include "patch/subpatchers/Subpatcher_09.h"

#include <cmath>

namespace Runtime
{

VeltroPatch::Subpatcher_09::~Subpatcher_09()
{
    freeBuffers (signalBuffers.data(), signalBuffers.size());
}

void VeltroPatch::Subpatcher_09::initialize()
{
    unpackStore.fill (0.0);
    packInputs.fill (0.0);
    // Each group's list gets its storage here, not when the first list arrives on the audio thread.
    for (size_t group = 0; group < groupLists.size(); ++group)
        groupLists[group].reserve (allParamsGroups[group].size, false);
    parameterOffset = 0;
    currentTime = 0.0;
    sampleCounter = 0;
    sampleOffset = 0;
    blockSize = 0;
    maxBlockSize = 0;
    sampleRate = 44100.0;
    inverseSampleRate = 1.0 / 44100.0;
}

void VeltroPatch::Subpatcher_09::prepareToProcess (double newSampleRate, Count newMaxBlockSize, bool force)
{
    // Nothing here depends on the rate: whether the call changed anything is not needed.
    prepareBuffersAndRate (newSampleRate, newMaxBlockSize, force, signalBuffers.data(), signalBuffers.size());
}

void VeltroPatch::Subpatcher_09::process (const Sample* const*, Count, Sample* const*, Count, Count sampleCount)
{
    blockSize = int64_t (sampleCount);
    updateTime (engineTime());
    sampleCounter += blockSize;
}

namespace
{
constexpr bool groupsAscend()
{
    for (size_t g = 1; g < allParamsNumGroups; ++g)
        if (allParamsGroups[g].first <= allParamsGroups[g - 1].first)
            return false;
    return true;
}
static_assert (groupsAscend(), "the unpacker tracks an item's group downwards");
} // namespace

void VeltroPatch::Subpatcher_09::allparams_unpack_list (const listbase<double>& list)
{
    // Items from the last to the first. An item belongs to the last group whose first item is
    // not above it (items before the first group count as the first group's); the groups'
    // first items ascend, so the current group is tracked downwards.
    size_t group = allParamsNumGroups - 1;
    for (size_t i = allParamsNumStoredItems; i-- > 0;)
    {
        if (i >= list.length)
            continue;
        const double value = list.items[i];
        unpackStore[i] = value;
        while (group > 0 && allParamsGroups[group].first > i)
            --group;
        if (i == allParamsGroups[group].first)
            allparams_group_send (group, value);
        else
            packInputs[i] = value;
    }
}

void VeltroPatch::Subpatcher_09::allparams_unpack_bang()
{
    for (size_t group = allParamsNumGroups; group-- > 0;)
    {
        const AllParamsGroup& g = allParamsGroups[group];
        for (uint32_t k = 1; k < g.size; ++k)
            packInputs[g.first + k] = unpackStore[g.first + k];
        allparams_group_send (group, unpackStore[g.first]);
    }
}

void VeltroPatch::Subpatcher_09::allparams_group_send (size_t group, double firstValue)
{
    const AllParamsGroup& g = allParamsGroups[group];
    packInputs[g.first] = firstValue;

    listbase<double>& list = groupLists[group];
    list.reserve (g.size, false);
    if (list.capacity < g.size)
        return; // the platform could not allocate
    for (uint32_t k = 0; k < g.size; ++k)
        list.items[k] = packInputs[g.first + k];
    list.length = g.size;

    VeltroPatch* parent = getParentPatcher();
    if (parent == nullptr)
        return;
    parent->updateTime (currentTime);
    if (group == allParamsVariousMasterGroup)
        parent->message_obj_1440_set_list (list);
    parent->allparams_group_receive (group, list);
}

} // namespace Runtime
