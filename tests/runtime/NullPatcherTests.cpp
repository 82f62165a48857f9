/*
 * Checks that an empty patcher renders silence into exactly the channels and frames it is given,
 * remembers its last preparation and otherwise answers with empty or neutral values. The rendering
 * test surrounds the frames with marker values, so a write outside them is seen as a changed
 * marker. The other tests query a fresh patcher or send it events and states, then confirm that
 * nothing was stored or altered.
 */
#include "runtime/NullPatcher.h"
#include "runtime/PatcherState.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace Runtime;

namespace
{
// Copied but never computed with, so an exact comparison is enough to tell an untouched value.
constexpr double canary = -12345.678;
// Number of marker values on each side of the frames.
constexpr Count guard = 8;

// Channel buffers with canary values before and after the frames a renderer may touch.
struct GuardedChannels
{
    GuardedChannels (Count channels, Count frames)
        : frameCount (frames)
        , storage (channels)
    {
        // With 17 frames a channel holds 17 + 2 * 8 = 33 values, and the frames are indexes 8 to
        // 24. The buffers need their final size before the pointers are taken, as a later
        // reallocation would leave those dangling.
        for (auto& channel : storage)
            channel.assign (frames + 2 * guard, canary);
        for (auto& channel : storage)
            pointers.push_back (channel.data() + guard);
    }

    Count frameCount;
    std::vector<std::vector<double>> storage;
    // These point into storage, so a copy of this struct would still point at the buffers of the
    // original.
    std::vector<double*> pointers;
};
} // namespace

TEST (NullPatcher, RendersExactZerosIntoTheGivenChannelsOnly)
{
    struct Case
    {
        Count allocated; // channels that exist
        Count outputs;   // channels handed to process
        Count frames;
    };
    // Besides plain sizes, the table covers a second channel that exists but is not handed over,
    // no outputs at all, and zero frames, where each marker must survive.
    const Case cases[] = { { 2, 2, 64 }, { 1, 1, 1 }, { 3, 3, 17 }, { 2, 1, 64 }, { 2, 0, 64 }, { 2, 2, 0 } };
    for (const auto& c : cases)
    {
        NullPatcher patcher;
        GuardedChannels channels (c.allocated, c.frames);
        // Inputs are null: reading any of them would crash.
        patcher.process (nullptr, 2, channels.pointers.data(), c.outputs, c.frames);
        for (Count ch = 0; ch < c.allocated; ++ch)
        {
            const auto& buffer = channels.storage[ch];
            for (Count i = 0; i < buffer.size(); ++i)
            {
                const bool rendered = ch < c.outputs && i >= guard && i < guard + c.frames;
                if (rendered)
                {
                    EXPECT_EQ (buffer[i], 0.0);
                    // Needed in addition to the comparison above, since -0.0 == 0.0 is true.
                    EXPECT_FALSE (std::signbit (buffer[i])); // +0.0 exactly
                }
                else
                {
                    EXPECT_EQ (buffer[i], canary) << "channel " << ch << " index " << i;
                }
            }
        }
    }
}

TEST (NullPatcher, RemembersTheLastPreparation)
{
    NullPatcher patcher;
    EXPECT_EQ (patcher.getSampleRate(), 0.0);
    EXPECT_EQ (patcher.getMaxBlockSize(), 0u);
    patcher.prepareToProcess (48000.0, 512, true);
    EXPECT_EQ (patcher.getSampleRate(), 48000.0);
    EXPECT_EQ (patcher.getMaxBlockSize(), 512u);
    // Smaller values must replace the earlier ones; the patcher does not keep the largest block
    // size seen.
    patcher.prepareToProcess (44100.0, 64, false);
    EXPECT_EQ (patcher.getSampleRate(), 44100.0);
    EXPECT_EQ (patcher.getMaxBlockSize(), 64u);
}

TEST (NullPatcher, DeclaresNothingButTwoOutputs)
{
    NullPatcher patcher;
    EXPECT_EQ (patcher.getNumParameters(), 0u);
    EXPECT_EQ (patcher.getNumMidiInputPorts(), 0u);
    EXPECT_EQ (patcher.getNumMidiOutputPorts(), 0u);
    EXPECT_EQ (patcher.getNumInputChannels(), 0u);
    EXPECT_EQ (patcher.getNumOutputChannels(), 2u);
    EXPECT_EQ (patcher.getNumDataRefs(), 0u);
    EXPECT_EQ (patcher.getDataRef (0), nullptr);
    EXPECT_EQ (patcher.getNumExtraInputChannels(), 0u);
    EXPECT_EQ (patcher.getNumExtraOutputChannels(), 0u);
    EXPECT_EQ (patcher.getNumMessages(), 0u);
    EXPECT_FALSE (patcher.hasFixedVectorSize());
    EXPECT_EQ (patcher.probe (1, nullptr), 0);

    // With no parameters declared, even index 0 is out of range, so all three must get the same
    // neutral answers.
    for (ParamIndex index : { ParamIndex (0), ParamIndex (7), noParameter })
    {
        EXPECT_STREQ (patcher.getParameterName (index), "");
        EXPECT_STREQ (patcher.getParameterId (index), "");
        EXPECT_EQ (patcher.getParameterValue (index), 0.0);
        EXPECT_EQ (patcher.convertToNormalizedParameterValue (index, 5.0), 0.0);
        EXPECT_EQ (patcher.convertFromNormalizedParameterValue (index, 0.5), 0.0);
        EXPECT_EQ (patcher.getNormalizedParameterValue (index), 0.0);
        // Unlike the conversions, which give 0, constraining hands the value back as it is.
        EXPECT_EQ (patcher.constrainParameterValue (index, 3.5), 3.5);
        ParameterInfo info;
        // Set beforehand so that a write to this field by the call below would show.
        info.minimum = -3.0;
        patcher.getParameterInfo (index, &info);
        EXPECT_EQ (info.minimum, -3.0); // untouched
    }
    for (TagHash tag : { TagHash (0), tagHash ("allParams") })
        EXPECT_STREQ (patcher.resolveTag (tag), "");
    for (Count index : { Count (0), Count (99) })
    {
        EXPECT_STREQ (patcher.getMessageInfo (index).tag, "");
        EXPECT_EQ (patcher.getMessageInfo (index).type, MessageInfo::none);
    }
}

TEST (NullPatcher, IgnoresEventsStatesAndPresets)
{
    NullPatcher patcher;
    PatcherState state;
    patcher.getState (state);
    patcher.getPreset (state);
    EXPECT_TRUE (state.isEmpty());
    // Added only after the state was found empty; this entry must still be the only one after the
    // calls below.
    state.add ("x", 1.0);
    patcher.setPreset (0.0, state);
    patcher.initializeFromState (state);
    listbase<double> list;
    patcher.processListMessage (1, 2, 0.0, list);
    patcher.processNumberMessage (1, 2, 0.0, 1.0);
    patcher.processParameterEvent (0, 1.0, 0.0);
    patcher.processNormalizedParameterEvent (0, 1.0, 0.0);
    // A MIDI note-on message for note 60 with velocity 100.
    const uint8_t bytes[3] = { 0x90, 60, 100 };
    patcher.processMidiEvent (0.0, 0, bytes, 3);
    patcher.setParameterValueWithContext (nullptr, 0, 1.0, 0.0);
    // The value of 1.0 set just before was not kept.
    EXPECT_EQ (patcher.getParameterValueWithContext (nullptr, 0), 0.0);
    EXPECT_EQ (patcher.getEngine(), nullptr);
    EXPECT_EQ (state.getNumEntries(), 1u);
}
