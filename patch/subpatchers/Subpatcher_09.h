#pragma once

// The control subpatcher "p_obj-1475": unpacks the 186-item "allParams" list into its 19
// groups and hands each to the parent's group handler. No audio, no parameters.

#include "patch/PatchTables.h"
#include "patch/VeltroPatch.h"
#include "patch/subpatchers/SubpatcherBase.h"

#include <array>

namespace Runtime
{

class VeltroPatch::Subpatcher_09 final : public SubpatcherBase
{
public:
    Subpatcher_09() = default;
    ~Subpatcher_09() override;

    void initialize() override;
    Count getNumInputChannels() override { return 0; }
    Count getNumOutputChannels() override { return 0; }
    void prepareToProcess (double newSampleRate, Count newMaxBlockSize, bool force) override;
    // Only keeps time: block size, current time from the engine, sample counter.
    void process (const Sample* const* inputs, Count numInputs, Sample* const* outputs, Count numOutputs,
                  Count sampleCount) override;

    // The inport list: items 181 down to 0 are stored; reaching a group's first item sends that
    // group. Items from 182 on are ignored.
    void allparams_unpack_list (const listbase<double>& list);
    // Sends every group again from the stored items, the last group first.
    void allparams_unpack_bang();
    // True when every group has been sent and the list's first allParamsNumStoredItems items
    // are, bit for bit, the items the groups hold.
    bool holdsList (const listbase<double>& list) const;
    // Sends again, from the stored items, the groups that keep a factor of the latest note-on's
    // velocity (allParamsVelocityGroups), the last group first.
    void allparams_send_velocity_groups();

    // The pack stage of group `group` (0 to 18), given the value of its first item: the group's
    // list, with its other items from the store, to the parent's handler.
    void allparams_group_send (size_t group, double firstValue);
    // Its body, inline in the unpacker's loops (Subpatcher_09.cpp).
    void sendGroup (size_t group, double firstValue);

    void allparams_group000_send (double v) { allparams_group_send (0, v); }
    void allparams_group008_send (double v) { allparams_group_send (1, v); }
    void allparams_group016_send (double v) { allparams_group_send (2, v); }
    void allparams_group024_send (double v) { allparams_group_send (3, v); }
    void allparams_group052_send (double v) { allparams_group_send (4, v); }
    void allparams_group068_send (double v) { allparams_group_send (5, v); }
    void allparams_group073_send (double v) { allparams_group_send (6, v); }
    void allparams_group078_send (double v) { allparams_group_send (7, v); }
    void allparams_group084_send (double v) { allparams_group_send (8, v); }
    void allparams_group092_send (double v) { allparams_group_send (9, v); }
    void allparams_group100_send (double v) { allparams_group_send (10, v); }
    void allparams_group108_send (double v) { allparams_group_send (11, v); }
    void allparams_group117_send (double v) { allparams_group_send (12, v); }
    void allparams_group126_send (double v) { allparams_group_send (13, v); }
    void allparams_group135_send (double v) { allparams_group_send (14, v); }
    void allparams_group141_send (double v) { allparams_group_send (15, v); }
    void allparams_group150_send (double v) { allparams_group_send (16, v); }
    void allparams_group156_send (double v) { allparams_group_send (17, v); }
    void allparams_group176_send (double v) { allparams_group_send (18, v); }

    // The last value received for item `item` (0 before any; 0 for an item beyond the store).
    double storedItem (size_t item) const;

    // One list per group, the lists the senders hand to the parent's handlers, and the store of
    // the items: group g's item k is item first(g) + k, kept in its storage (reserved at
    // initialisation) also while the group has not been sent yet and its length is 0.
    std::array<listbase<double>, allParamsNumGroups> groupLists;
    int64_t sampleCounter = 0;
    std::array<double*, 2> signalBuffers{};
};

} // namespace Runtime
