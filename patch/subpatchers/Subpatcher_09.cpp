#include "patch/subpatchers/Subpatcher_09.h"

#include <algorithm>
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
    // not above it (items before the first group count as the first group's): a group's items
    // are stored from its last to its second, then its first item sends the group. The groups'
    // first items ascend, so walking the groups downwards keeps that order of the items.
    const size_t available = size_t (std::min<uint64_t> (list.length, allParamsNumStoredItems));
    size_t end = allParamsNumStoredItems;
    for (size_t group = allParamsNumGroups; group-- > 0;)
    {
        const size_t first = allParamsGroups[group].first;
        for (size_t i = std::min (end, available); i-- > first + 1;)
        {
            unpackStore[i] = list.items[i];
            packInputs[i] = list.items[i];
        }
        if (first < available)
        {
            unpackStore[first] = list.items[first];
            allparams_group_send (group, list.items[first]);
        }
        end = first;
    }
    for (size_t i = std::min (end, available); i-- > 0;)
    {
        unpackStore[i] = list.items[i];
        packInputs[i] = list.items[i];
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
