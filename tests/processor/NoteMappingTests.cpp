// A note plays the mapping made for it: the "allParams" list that a note-on queues (with its
// new jitter), and every list queued before the block, reach the patch before the note's MIDI
// in the same block, unless the patch holds exactly those values already. The note's list comes
// once more right after the note, at the same sample, and nothing else does.

#include "processor/support/ProcessorFixture.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace
{
std::vector<double> outputValuesOf (AudioPluginAudioProcessor& p)
{
    std::vector<double> values;
    for (float v : p.getOutputValues())
        values.push_back (static_cast<double> (v));
    return values;
}

// The lists of the given block that reached the patch after its last MIDI event.
std::vector<TestPatch::ListRecord> listsAfterTheLastNote (const TestPatch& patch, uint64_t block)
{
    std::vector<TestPatch::ListRecord> after;
    for (const auto& l : patch.listsInBlock (block))
        if (l.arrival > patch.midi.back().arrival)
            after.push_back (l);
    return after;
}

// After the note: its list once more, a quarter of a sample later (the note's own sample).
void expectRepeatedAfterTheNote (const TestPatch& patch, uint64_t block, const std::vector<double>& mapping,
                                 double msPerSample)
{
    const auto after = listsAfterTheLastNote (patch, block);
    ASSERT_EQ (after.size(), 1u);
    EXPECT_EQ (after[0].items, mapping);
    EXPECT_DOUBLE_EQ (after[0].time, patch.midi.back().time + 0.25 * msPerSample);
}

// The last list that reached the patch before its last MIDI event.
const TestPatch::ListRecord* listBeforeTheLastNote (const TestPatch& patch)
{
    const TestPatch::ListRecord* found = nullptr;
    for (const auto& l : patch.lists)
        if (l.arrival < patch.midi.back().arrival)
            found = &l;
    return found;
}
} // namespace

TEST (NoteMapping, ANoteStartsFromTheListItsNoteOnQueued)
{
    TestProcessor p;
    p.parameter ("Instability").setValueNotifyingHost (1.0f);
    p.block();

    std::vector<double> previous;
    for (int note = 0; note < 8; ++note)
    {
        const auto block = p.patch->blocksProcessed;
        p.block (midiOf ({ juce::MidiMessage::noteOn (1, 60 + note, 0.8f) }));
        SCOPED_TRACE (testing::Message() << "note " << note);

        const auto mapping = outputValuesOf (*p);
        const auto* list = listBeforeTheLastNote (*p.patch);
        ASSERT_NE (list, nullptr);
        EXPECT_EQ (list->block, block);
        EXPECT_EQ (list->tag, allParamsTag);
        EXPECT_EQ (list->items, mapping);
        expectRepeatedAfterTheNote (*p.patch, block, mapping, 1000.0 / 48000.0);
        EXPECT_NE (mapping, previous); // its own jitter
        previous = mapping;
    }
}

// The first block after preparation takes in the lists of the constructor and of the note-on
// before the note.
TEST (NoteMapping, TheFirstNoteAfterPreparationPlaysItsOwnMapping)
{
    TestProcessor p;
    p->prepareToPlay (44100.0, 128);
    p.parameter ("Instability").setValueNotifyingHost (0.5f);
    p.block (midiOf ({ juce::MidiMessage::noteOn (1, 60, 0.8f) }), 128);

    ASSERT_EQ (p.patch->midi.size(), 1u);
    const auto* list = listBeforeTheLastNote (*p.patch);
    ASSERT_NE (list, nullptr);
    EXPECT_EQ (list->block, 0u);
    EXPECT_EQ (list->items, outputValuesOf (*p));
    expectRepeatedAfterTheNote (*p.patch, 0, outputValuesOf (*p), 1000.0 / 44100.0);
}

// A pad move on the message thread just before a block: the notes in that block play the new
// position's mapping (they all sound from the block's start).
TEST (NoteMapping, APadMoveBeforeABlockReachesANoteInThatBlock)
{
    TestProcessor p;
    p.block();
    const auto before = outputValuesOf (*p);

    for (const float x : { 0.1f, 0.9f, 0.3f })
    {
        p.parameter ("MatterX").setValueNotifyingHost (x);
        const auto block = p.patch->blocksProcessed;
        p.block (midiOf ({ juce::MidiMessage::noteOn (1, 60, 0.8f), juce::MidiMessage::noteOn (1, 64, 0.8f) }));
        SCOPED_TRACE (testing::Message() << "x " << x);

        const auto mapping = outputValuesOf (*p);
        EXPECT_NE (mapping, before);
        const auto* list = listBeforeTheLastNote (*p.patch);
        ASSERT_NE (list, nullptr);
        EXPECT_EQ (list->block, block);
        EXPECT_EQ (list->items, mapping);
        for (const auto& l : listsAfterTheLastNote (*p.patch, block))
            EXPECT_EQ (l.items, mapping);
    }
}

// A note whose values the patch already holds (Instability 0, the pad at rest, nothing else
// come in since) gets its list right after the note only; anything that may have changed what
// the same list does in the patch sends it ahead of the note again.
TEST (NoteMapping, TheListAheadOfANoteIsLeftOutOnlyWhenThePatchHoldsItAndNothingCameInSince)
{
    struct Case
    {
        const char* between;
        std::function<void (TestProcessor&)> act;
        size_t listsAhead;
        bool jitterAfter = false; // every later note has new values too
    };
    const auto blockWith = [] (juce::MidiMessage m) { return [m] (TestProcessor& p) { p.block (midiOf ({ m })); }; };
    const Case cases[] = {
        { "nothing", [] (TestProcessor&) {}, 0 },
        { "a note-off", blockWith (juce::MidiMessage::noteOff (1, 60)), 0 },
        { "a note-on of velocity 0", blockWith (juce::MidiMessage::noteOn (1, 60, juce::uint8 (0))), 0 },
        { "a controller", blockWith (juce::MidiMessage::controllerEvent (1, 1, 90)), 1 },
        { "pitch bend", blockWith (juce::MidiMessage::pitchWheel (1, 12000)), 1 },
        { "channel pressure", blockWith (juce::MidiMessage::channelPressureChange (1, 40)), 1 },
        { "a host write of Bend", [] (TestProcessor& p) { p.parameter ("Bend").setValueNotifyingHost (0.25f); }, 1 },
        { "a host write of Stress", [] (TestProcessor& p) { p.parameter ("Stress").setValueNotifyingHost (0.9f); }, 1 },
        { "another list", [] (TestProcessor& p) { p->sendListToPatcher (allParamsTag + 1, nullptr, 0); }, 1 },
        { "a preparation", [] (TestProcessor& p) { p->prepareToPlay (48000.0, 64); }, 1 },
        { "new jitter", [] (TestProcessor& p) { p.parameter ("Instability").setValueNotifyingHost (0.5f); }, 1, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.between);
        TestProcessor p;
        p.block();
        p.block (midiOf ({ juce::MidiMessage::noteOn (1, 60, 0.8f) }));
        p.block (midiOf ({ juce::MidiMessage::noteOff (1, 60) }));
        c.act (p);
        p.block();

        const auto block = p.patch->blocksProcessed;
        p.block (midiOf ({ juce::MidiMessage::noteOn (1, 64, 0.3f) }));
        const auto mapping = outputValuesOf (*p);
        size_t ahead = 0;
        for (const auto& l : p.patch->listsInBlock (block))
            if (l.arrival < p.patch->midi.back().arrival)
            {
                ++ahead;
                EXPECT_EQ (l.items, mapping);
            }
        EXPECT_EQ (ahead, c.listsAhead);
        expectRepeatedAfterTheNote (*p.patch, block, mapping, 1000.0 / 48000.0);

        // Whichever way, the patch has now taken in this note's list: the next note sends its
        // own right after it only.
        p.block();
        const auto next = p.patch->blocksProcessed;
        p.block (midiOf ({ juce::MidiMessage::noteOn (1, 67, 0.6f) }));
        EXPECT_EQ (p.patch->listsInBlock (next).size(), c.jitterAfter ? 2u : 1u);
    }
}

// The list after a note is left out as well when the one ahead of it is and the list the patch
// holds came right after a note of the same velocity: only a new velocity, or a list from
// anything but a note, sends it again.
TEST (NoteMapping, TheListAfterANoteIsLeftOutWhenThePatchHoldsItWithTheSameVelocity)
{
    struct Case
    {
        const char* name;
        std::function<void (TestProcessor&)> between;
        std::vector<juce::MidiMessage> notes;
        size_t lists;
    };
    const auto noteOn = [] (int pitch, int velocity)
    { return juce::MidiMessage::noteOn (1, pitch, juce::uint8 (velocity)); };
    const Case cases[] = {
        { "the same velocity", [] (TestProcessor&) {}, { noteOn (64, 90) }, 0 },
        { "another velocity", [] (TestProcessor&) {}, { noteOn (64, 91) }, 1 },
        { "a chord of the same velocity", [] (TestProcessor&) {}, { noteOn (64, 90), noteOn (67, 90) }, 0 },
        { "a chord of another velocity", [] (TestProcessor&) {}, { noteOn (64, 40), noteOn (67, 40) }, 1 },
        { "a chord of two velocities", [] (TestProcessor&) {}, { noteOn (64, 90), noteOn (67, 40) }, 1 },
        { "a pad move",
          [] (TestProcessor& p) { p.parameter ("MatterX").setValueNotifyingHost (0.8f); },
          { noteOn (64, 90) },
          1 },
        { "a controller",
          [] (TestProcessor& p) { p.block (midiOf ({ juce::MidiMessage::controllerEvent (1, 1, 90) })); },
          { noteOn (64, 90) },
          2 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        TestProcessor p;
        p.block();
        p.block (midiOf ({ noteOn (60, 90) }));
        c.between (p);
        p.block();

        const auto block = p.patch->blocksProcessed;
        juce::MidiBuffer chord; // at one sample
        for (const auto& m : c.notes)
            chord.addEvent (m, 0);
        p.block (chord);
        const auto lists = p.patch->listsInBlock (block);
        EXPECT_EQ (lists.size(), c.lists);
        for (const auto& l : lists)
            EXPECT_EQ (l.items, outputValuesOf (*p));
        if (c.lists == 1)
            expectRepeatedAfterTheNote (*p.patch, block, outputValuesOf (*p), 1000.0 / 48000.0);
    }
}
