#include "patch/subpatchers/Subpatcher_09.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace Runtime
{

VeltroPatch::Subpatcher_09::~Subpatcher_09()
{
    freeBuffers (signalBuffers.data(), signalBuffers.size());
}

void VeltroPatch::Subpatcher_09::initialize()
{
    // Each group's list gets its storage here, not when the first list arrives on the audio
    // thread: the store of its items, all 0.
    for (size_t group = 0; group < groupLists.size(); ++group)
    {
        listbase<double>& list = groupLists[group];
        list.reserve (allParamsGroups[group].size, false);
        for (uint64_t k = 0; k < std::min<uint64_t> (list.capacity, allParamsGroups[group].size); ++k)
            list.items[k] = 0.0;
    }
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
    updateTimeToEngine();
    sampleCounter += blockSize;
}

namespace
{
// The groups cover the stored items one after the other, from item 0.
constexpr bool groupsFollowEachOther()
{
    size_t next = 0;
    for (const AllParamsGroup& g : allParamsGroups)
    {
        if (g.first != next || g.size == 0)
            return false;
        next += g.size;
    }
    return next == allParamsNumStoredItems;
}
static_assert (groupsFollowEachOther(), "the unpacker stores every item in its group's list");
} // namespace

double VeltroPatch::Subpatcher_09::storedItem (size_t item) const
{
    size_t group = allParamsNumGroups - 1;
    while (group > 0 && allParamsGroups[group].first > item)
        --group;
    const listbase<double>& list = groupLists[group];
    const size_t k = item - allParamsGroups[group].first;
    return item < allParamsNumStoredItems && k < list.capacity ? list.items[k] : 0.0;
}

// Inline: the unpacker's loop runs it for every group without a call.
inline void VeltroPatch::Subpatcher_09::sendGroup (size_t group, double firstValue)
{
    const AllParamsGroup& g = allParamsGroups[group];
    listbase<double>& list = groupLists[group];
    if (list.capacity < g.size)
        return; // the platform could not allocate the store at initialisation
    list.items[0] = firstValue;
    list.length = g.size;

    VeltroPatch* parent = getParentPatcher();
    if (parent == nullptr)
        return;
    // The parent's clock at the sender's time. Every entry of the parent sets it before the
    // unpacker runs: with the same bits it holds the sample offset of this time already.
    if (bitsOfDouble (parent->currentTime) != bitsOfDouble (currentTime))
        parent->updateTime (currentTime);
    if (group == allParamsVariousMasterGroup)
        parent->message_obj_1440_set_list (list);
    parent->allparams_group_receive (group, list);
}

void VeltroPatch::Subpatcher_09::allparams_group_send (size_t group, double firstValue)
{
    sendGroup (group, firstValue);
}

void VeltroPatch::Subpatcher_09::allparams_unpack_list (const listbase<double>& list)
{
    // The items are taken from the last: the groups from the last to the first (their first
    // items ascend from 0), a group's items from its second on stored, then its first item
    // sends the group.
    const size_t available = size_t (std::min<uint64_t> (list.length, allParamsNumStoredItems));
    for (size_t group = allParamsNumGroups; group-- > 0;)
    {
        const size_t first = allParamsGroups[group].first;
        if (first >= available)
            continue;
        listbase<double>& store = groupLists[group];
        const size_t stored =
            std::min (std::min (available - first, size_t (allParamsGroups[group].size)), size_t (store.capacity));
        // Nothing runs between the stores of one group: they go in one copy.
        if (stored > 1)
            std::copy (list.items + first + 1, list.items + first + stored, store.items + 1);
        sendGroup (group, list.items[first]);
    }
}

bool VeltroPatch::Subpatcher_09::holdsList (const listbase<double>& list) const
{
    if (list.length < allParamsNumStoredItems)
        return false;
    for (size_t group = 0; group < allParamsNumGroups; ++group)
    {
        const AllParamsGroup& g = allParamsGroups[group];
        const listbase<double>& store = groupLists[group];
        if (store.length != g.size || std::memcmp (list.items + g.first, store.items, g.size * sizeof (double)) != 0)
            return false;
    }
    return true;
}

void VeltroPatch::Subpatcher_09::allparams_send_velocity_groups()
{
    for (size_t group : allParamsVelocityGroups)
        sendGroup (group, groupLists[group].items[0]);
}

void VeltroPatch::Subpatcher_09::allparams_unpack_bang()
{
    for (size_t group = allParamsNumGroups; group-- > 0;)
    {
        const listbase<double>& store = groupLists[group];
        sendGroup (group, store.capacity > 0 ? store.items[0] : 0.0);
    }
}

} // namespace Runtime
