// Ports, tag resolution, number, list and bang messages, the "allParams" unpacker and MIDI entry.

#include "patch/PatchFixture.h"
#include "patch/PatchTables.h"
#include "patch/subpatchers/Subpatcher_09.h"
#include "patch/subpatchers/Subpatcher_10.h"
#include "patch/subpatchers/Subpatcher_11.h"

#include <functional>
#include <set>
#include <string>
#include <vector>

using namespace Runtime;
using VeltroTest::EngineCall;
using VeltroTest::hashOf;
using VeltroTest::PatchTest;
using VeltroTest::Report;

// Runs on a patch that is built but not initialised, so the port table must answer straight after
// construction. The order is part of the contract: outports take indexes 0 to 6 and the single
// inport takes 7. Index 8 is one past the end and must give an empty tag and type none, not a null
// pointer.
TEST_F (PatchTest, MessagePortTable)
{
    EXPECT_EQ (patch->getNumMessages(), 8u);
    const char* outports[] = { "hfRms", "lfRms", "feedbackA", "feedbackB", "note", "velocity", "modWheel" };
    for (Count i = 0; i < 7; ++i)
    {
        EXPECT_STREQ (patch->getMessageInfo (i).tag, outports[i]);
        EXPECT_EQ (patch->getMessageInfo (i).type, MessageInfo::outport);
    }
    EXPECT_STREQ (patch->getMessageInfo (7).tag, "allParams");
    EXPECT_EQ (patch->getMessageInfo (7).type, MessageInfo::inport);
    EXPECT_STREQ (patch->getMessageInfo (8).tag, "");
    EXPECT_EQ (patch->getMessageInfo (8).type, MessageInfo::none);
}

TEST_F (PatchTest, EveryTagResolvesUnderADistinctNonZeroHash)
{
    // The patch is initialised before the lookups start; the later checks depend on that state.
    initialize();
    // The texts as the patch names them, written out here: a mistyped entry of the patch's
    // table would resolve under the wrong hash.
    const std::vector<std::string> texts = {
        // port tags
        "hfRms", "lfRms", "feedbackA", "feedbackB", "note", "velocity", "modWheel", "allParams",
        // message selectors
        "assign", "mode", "setup", "valin", "valout", "format", "sig", "listin", "listout", "monitor", "bangin",
        "bangout", "startupbang",
        // scope monitor ids
        "scope~_obj-37", "scope~_obj-94", "scope~_obj-105", "scope~_obj-133", "scope~_obj-173", "scope~_obj-244",
        "scope~_obj-255", "scope~_obj-256", "scope~_obj-287", "scope~_obj-310", "scope~_obj-311", "scope~_obj-312",
        "scope~_obj-313", "scope~_obj-375", "scope~_obj-734", "scope~_obj-777", "scope~_obj-832", "scope~_obj-1040",
        "scope~_obj-1090", "scope~_obj-1205", "scope~_obj-1325", "scope~_obj-1926",
        // signal number display ids
        "number~_obj-24", "number~_obj-25", "number~_obj-136", "number~_obj-167", "number~_obj-285", "number~_obj-371",
        "number~_obj-384", "number~_obj-388", "number~_obj-1089",
        // number box ids
        "number_obj-129", "number_obj-168", "number_obj-257", "number_obj-273", "number_obj-342", "number_obj-343",
        "number_obj-345", "number_obj-347", "number_obj-348", "number_obj-349", "number_obj-407", "number_obj-408",
        "number_obj-409", "number_obj-410",
        // button ids
        "button_obj-289", "button_obj-684", "button_obj-851", "button_obj-1027", "button_obj-1192",
        // message box ids, loadmess id
        "message_obj-1440", "message_obj-1557", "loadmess_obj-396"
    };
    // Guards the list itself against a lost or doubled line: 8 ports, 13 selectors, 22 scopes, 9
    // signal displays, 14 number boxes, 5 buttons and 3 others make 74. A new tag in the patch's
    // table needs a new text here and a higher count.
    ASSERT_EQ (texts.size(), 74u);
    std::set<TagHash> seen;
    for (const std::string& text : texts)
    {
        // Zero is kept free because other calls in these tests pass 0 as the object id when no
        // object is meant. The set's insert returns false in its second field when the hash is
        // already present, so two texts that collide fail at the later one.
        const TagHash hash = hashOf (text.c_str());
        EXPECT_NE (hash, 0u) << text;
        EXPECT_TRUE (seen.insert (hash).second) << text;
        EXPECT_EQ (patch->resolveTag (hash), text);
    }
    // The patch's table holds these texts and no others.
    EXPECT_EQ (std::set<std::string> (veltroTagTexts.begin(), veltroTagTexts.end()),
               std::set<std::string> (texts.begin(), texts.end()));
    EXPECT_STREQ (patch->resolveTag (0), "");
    // The set comparison above shows that this path is not in the patch's own table, yet it still
    // resolves, prefix included. So a lookup can succeed through more than that table.
    EXPECT_STREQ (patch->resolveTag (hashOf ("patcher_obj-511/scope~_obj-9")), "patcher_obj-511/scope~_obj-9");
    // A hash that nothing knows gives an empty string, never null in this case, which is why the
    // fixture can build std::string objects straight from the result.
    EXPECT_STREQ (patch->resolveTag (hashOf ("no such tag")), "");
    // The checks above hash the text with the same function they test, so a changed hash function
    // could pass them unnoticed. This fixed number ties "allParams" to one exact hash.
    EXPECT_EQ (hashOf ("allParams"), 0xB4FCECA7u);
}

TEST_F (PatchTest, FormatAndModeMessages)
{
    initializeAndPrepare();
    // The sent value is held to 0..6 and loses its fraction: 7.9 ends at 6, -2 at 0, 3.7 at 3 and
    // 0.2 at 0. The cases run in sequence on the same box, so each one also replaces what the last
    // one stored.
    const struct
    {
        double value;
        int64_t format;
    } formats[] = { { 7.9, 6 }, { -2, 0 }, { 3.7, 3 }, { 6, 6 }, { 0.2, 0 } };
    for (const auto& c : formats)
    {
        patch->processNumberMessage (hashOf ("format"), hashOf ("number_obj-409"), 0.0, c.value);
        EXPECT_EQ (patch->number_obj_409.format, c.format) << c.value;
    }
    EXPECT_EQ (patch->number_obj_410.format, 6); // only the addressed box

    // The message counts modes from 1 while the field counts from 0, and the result is held to
    // 0..1. So 1.5 gives 0, 2.0 gives 1 and 3.0 still gives 1. The closing 1.0 shows that the mode
    // can return to 0 after it has been 1.
    const struct
    {
        double value;
        int64_t mode;
    } modes[] = { { 1.0, 0 }, { 1.5, 0 }, { 2.0, 1 }, { 3.0, 1 }, { 1.0, 0 } };
    for (const auto& c : modes)
    {
        patch->processNumberMessage (hashOf ("mode"), hashOf ("number~_obj-136"), 0.0, c.value);
        EXPECT_EQ (patch->numbertilde_obj_136.mode, c.mode) << c.value;
    }
    // The last message left display 136 at mode 0, so a 1 here shows that display 24 was not
    // touched by messages addressed to its neighbour.
    EXPECT_EQ (patch->numbertilde_obj_24.mode, 1);
}

TEST_F (PatchTest, ValinReportsThroughTheNumberBox)
{
    initializeAndPrepare();
    // The order matters: the first value passes while the box still has its initial format, then
    // the format drops to 0, then the second value passes under the new format. Swapping the first
    // two calls would cut 3.7 down to 3.
    patch->processNumberMessage (hashOf ("valin"), hashOf ("number_obj-343"), 0.0, 3.7);
    patch->processNumberMessage (hashOf ("format"), hashOf ("number_obj-343"), 0.0, 0.0);
    patch->processNumberMessage (hashOf ("valin"), hashOf ("number_obj-343"), 0.0, -2.7);
    // No box has this id, so the value is dropped. Together with the format message, which reports
    // nothing either, this leaves two number calls for the size check below.
    patch->processNumberMessage (hashOf ("valin"), hashOf ("number_obj-999"), 0.0, 1.0);
    const auto numbers = engine.callsOf (EngineCall::number);
    ASSERT_EQ (numbers.size(), 2u);
    EXPECT_EQ (numbers[0].tag, hashOf ("valout"));
    EXPECT_EQ (numbers[0].objectId, hashOf ("number_obj-343"));
    EXPECT_EQ (numbers[0].value, 3.7); // format 6 keeps fractions
    // Format 0 cuts towards zero: -2.7 becomes -2, where rounding down would have given -3.
    EXPECT_EQ (numbers[1].value, -2.0);
}

TEST_F (PatchTest, SigMessagesSetTheDisplayValue)
{
    initializeAndPrepare();
    patch->processNumberMessage (hashOf ("sig"), hashOf ("number~_obj-24"), 0.0, 0.75);
    EXPECT_EQ (patch->numbertilde_obj_24.setValue, 0.75);

    // Puts the platform's printing record back to a known start, so that the comparison below sees
    // the text of the empty list alone.
    platform->resetPrintedOnce();
    platform->clearMessages();
    listbase<double> empty;
    // An empty list is not skipped. Reading its missing first item yields 0 and prints one
    // message, so the display falls from the 0.75 set above to 0.
    patch->processListMessage (hashOf ("sig"), hashOf ("number~_obj-24"), 0.0, empty);
    EXPECT_EQ (patch->numbertilde_obj_24.setValue, 0.0);
    EXPECT_EQ (platform->messages(), std::vector<std::string>{ "list index out of range" });
}

TEST_F (PatchTest, ListinReplacesAndReportsMessageBoxContent)
{
    initializeAndPrepare();
    // A number sent to "listin" is treated as the one-item list [5], so both kinds of message come
    // back as a "listout" list call.
    patch->processNumberMessage (hashOf ("listin"), hashOf ("message_obj-1440"), 0.0, 5.0);
    listbase<double> list;
    list.push (1.0);
    list.push (2.0);
    patch->processListMessage (hashOf ("listin"), hashOf ("message_obj-1557"), 0.0, list);
    const auto lists = engine.callsOf (EngineCall::list);
    ASSERT_EQ (lists.size(), 2u);
    EXPECT_EQ (lists[0].tag, hashOf ("listout"));
    EXPECT_EQ (lists[0].objectId, hashOf ("message_obj-1440"));
    EXPECT_EQ (lists[0].items, std::vector<double>{ 5.0 });
    EXPECT_EQ (lists[1].objectId, hashOf ("message_obj-1557"));
    // The outer parentheses are needed: without them the preprocessor would take the comma inside
    // the braces as a separator between macro arguments.
    EXPECT_EQ (lists[1].items, (std::vector<double>{ 1.0, 2.0 }));
}

TEST_F (PatchTest, BangMessages)
{
    initializeAndPrepare();
    patch->processBangMessage (hashOf ("bangin"), hashOf ("button_obj-851"), 0.0);
    patch->processBangMessage (hashOf ("bangin"), hashOf ("button_obj-684"), 0.0);
    // Neither of these two bangs may produce a report. A button does not take "listin", and
    // "startupbang" has no effect when it names a button, so the expected reports hold just the
    // two "bangin" answers, in the order sent.
    patch->processBangMessage (hashOf ("listin"), hashOf ("button_obj-851"), 0.0);
    patch->processBangMessage (hashOf ("startupbang"), hashOf ("button_obj-851"), 0.0);
    EXPECT_EQ (reports (EngineCall::bang), (std::vector<Report>{ { EngineCall::bang, "bangout", "button_obj-851" },
                                                                 { EngineCall::bang, "bangout", "button_obj-684" } }));
    // 851 starts no envelope; 684 fires the envelope pack of curve ramp 10.
    EXPECT_EQ (patch->curveramp_10.inletList.length, 9u);
    // These ramps must still have empty inlets after both buttons. A length above 0 would mean
    // that a bang had also reached an envelope it is not wired to.
    for (const CurveRamp* ramp : { &patch->curveramp_02, &patch->curveramp_04, &patch->curveramp_05,
                                   &patch->curveramp_09, &patch->curveramp_13 })
        EXPECT_EQ (ramp->inletList.length, 0u);

    // The first number call is examined by position below, so calls left by the buttons have to go
    // first.
    engine.clear();
    patch->processBangMessage (hashOf ("startupbang"), hashOf ("loadmess_obj-396"), 0.0);
    const auto numbers = engine.callsOf (EngineCall::number);
    ASSERT_FALSE (numbers.empty());
    EXPECT_EQ (numbers[0].tag, hashOf ("modWheel"));
    // The wheel value leaves the patch scaled to 0..1, while the value routed inside stays on the
    // MIDI scale: 64 is stored and 64/127 is sent.
    EXPECT_EQ (numbers[0].value, 64.0 / 127.0);
    EXPECT_EQ (patch->modWheelRoutedValue, 64.0);
}

TEST_F (PatchTest, AllParamsNumberActsLikeAOneItemList)
{
    initializeAndPrepare();
    auto& unpacker = *patch->p_obj_1475;

    // Item i holds i + 1, so a value reveals its own position. A group that starts at item f must
    // begin with f + 1, which is what the loop below compares.
    listbase<double> full;
    for (int i = 0; i < 186; ++i)
        full.push (i + 1.0);
    patch->processListMessage (hashOf ("allParams"), 0, 0.0, full);
    // Every group is cut from the list; group 18 is also shown by "message_obj-1440".
    for (size_t g = 0; g < allParamsNumGroups; ++g)
    {
        // The length is asserted before the first item is read, because a group that was not sent
        // would have no item 0.
        ASSERT_EQ (unpacker.groupLists[g].length, allParamsGroups[g].size) << g;
        EXPECT_EQ (unpacker.groupLists[g].items[0], allParamsGroups[g].first + 1.0) << g;
    }
    const auto lists = engine.callsOf (EngineCall::list);
    ASSERT_EQ (lists.size(), 1u);
    EXPECT_EQ (lists[0].objectId, hashOf ("message_obj-1440"));
    EXPECT_EQ (lists[0].items.size(), 20u);
    // 157 is the value of item 156, so group 18 covers items 156 to 175, twenty in all.
    EXPECT_EQ (lists[0].items.front(), 157.0);

    // A number is the one-item list [x]: only group 1 is sent, its other items from the store.
    engine.clear();
    // The object id is an arbitrary text here, since "allParams" is a port and the message is
    // accepted whatever id comes with it.
    patch->processNumberMessage (hashOf ("allParams"), hashOf ("anything"), 0.0, 0.3);
    EXPECT_EQ (unpacker.storedItem (0), 0.3);
    // Item 1 was not part of the one-item list, so it keeps the 2.0 stored from the full list.
    // Group 1 is therefore sent as 0.3 followed by the stored 2 to 8.
    EXPECT_EQ (unpacker.storedItem (1), 2.0);
    ASSERT_EQ (unpacker.groupLists[0].length, 8u);
    EXPECT_EQ (unpacker.groupLists[0].items[0], 0.3);
    EXPECT_EQ (unpacker.groupLists[0].items[7], 8.0);
    EXPECT_TRUE (engine.callsOf (EngineCall::list).empty()) << "group 18 was not sent";

    // A bang re-sends every group from the store.
    patch->processBangMessage (hashOf ("allParams"), 0, 0.0);
    // The engine was not cleared again, but the check above found no list calls, so the one
    // counted here comes from the bang.
    ASSERT_EQ (engine.callsOf (EngineCall::list).size(), 1u);
    EXPECT_EQ (unpacker.groupLists[0].items[0], 0.3);
}

// A list equal to the one the groups hold, with only notes come in since, goes to the groups
// that keep a velocity factor and to no other (no report of "message_obj-1440", which shows
// group 18); any other input, or other items, send it to every group again.
TEST_F (PatchTest, TheSameAllParamsListAfterOnlyNotesGoesToTheVelocityGroups)
{
    // One row is an action done between two sends of the same list, with the answer expected from
    // the second send. The text names the row in a failure message.
    struct Case
    {
        const char* between;
        std::function<void (Runtime::VeltroPatch&)> act;
        bool everyGroup;
    };
    // The returned function holds its own copy of the bytes, so it can be stored in the table and
    // run later, after the argument is gone. The bytes go in as one event, which lets a row send
    // an incomplete message on purpose.
    const auto midi = [] (std::vector<uint8_t> bytes) {
        return [bytes] (Runtime::VeltroPatch& p) { p.processMidiEvent (0.0, 0, bytes.data(), int64_t (bytes.size())); };
    };
    // The note-on that lacks its third byte counts as other input although its status byte is that
    // of a note. Preparation counts as well, since what the groups worked out before it can't be
    // relied on after it.
    const Case cases[] = {
        { "nothing", [] (Runtime::VeltroPatch&) {}, false },
        { "a note-on", midi ({ 0x90, 60, 100 }), false },
        { "a note-off", midi ({ 0x80, 60, 0 }), false },
        { "a controller", midi ({ 0xB0, 1, 90 }), true },
        { "pitch bend", midi ({ 0xE0, 0, 70 }), true },
        { "channel pressure", midi ({ 0xD0, 20 }), true },
        { "a note-on's first two bytes", midi ({ 0x90, 60 }), true },
        { "a parameter", [] (Runtime::VeltroPatch& p) { p.setParameterValue (1, 0.5, 0.0); }, true },
        { "a number message", [] (Runtime::VeltroPatch& p) { p.processNumberMessage (hashOf ("format"), 0, 0.0, 1.0); },
          true },
        { "a preparation", [] (Runtime::VeltroPatch& p) { p.prepareToProcess (44100.0, 512, false); }, true },
    };

    listbase<double> list;
    for (int i = 0; i < 186; ++i)
        list.push (0.01 * (i % 90));
    // The list call from "message_obj-1440" serves as the sign that group 18, and with it the full
    // set, was sent. The record is cleared first, so an earlier call can't be taken for a new one.
    const auto everyGroupSent = [&]
    {
        engine.clear();
        patch->processListMessage (hashOf ("allParams"), 0, 0.0, list);
        return !engine.callsOf (EngineCall::list).empty();
    };

    initializeAndPrepare();
    EXPECT_TRUE (everyGroupSent()) << "the first list";
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.between);
        c.act (*patch);
        EXPECT_EQ (everyGroupSent(), c.everyGroup);
        // The send just before has brought the groups up to date, so repeating it must take the
        // short way. This also gives the next row a clean start, whatever this row's action did.
        EXPECT_FALSE (everyGroupSent()) << "the same list right after";
    }

    // A controller, then a list that reaches the first groups only: the others have not taken
    // the controller in, so the whole list after it still goes to every group.
    midi ({ 0xB0, 1, 20 }) (*patch);
    // These are the first 100 items of the same list, so the stored values do not change. What
    // differs is which groups have been sent since the controller moved, and comparing values
    // alone would miss that.
    listbase<double> shorter;
    for (int i = 0; i < 100; ++i)
        shorter.push (list.items[i]);
    patch->processListMessage (hashOf ("allParams"), 0, 0.0, shorter);
    EXPECT_TRUE (everyGroupSent()) << "after a shorter list";

    // The list has 186 items but the store ends at item 181. Raising that item from 0.01 to 0.011
    // shows that the comparison reaches the very end and tolerates no small difference.
    list.items[181] += 0.001; // the last stored item
    EXPECT_TRUE (everyGroupSent()) << "another list";
}

TEST_F (PatchTest, ShortAllParamsListsSendOnlyTheGroupsTheyReach)
{
    initializeAndPrepare();
    auto& unpacker = *patch->p_obj_1475;
    listbase<double> list;
    // Group 10 covers items 92 to 99, so 100 items fill it exactly and leave nothing for group 11.
    for (int i = 0; i < 100; ++i)
        list.push (1.0);
    patch->processListMessage (hashOf ("allParams"), 0, 0.0, list);
    // Groups 10 down to 1 (first items below 100) are sent; group 11 on are not.
    for (size_t g = 0; g < allParamsNumGroups; ++g)
        EXPECT_EQ (unpacker.groupLists[g].length, g < 10 ? allParamsGroups[g].size : 0u) << g;

    listbase<double> empty;
    engine.clear();
    // An empty list reaches no group, so it causes no engine call of any kind and does not act as
    // a bang would.
    patch->processListMessage (hashOf ("allParams"), 0, 0.0, empty);
    EXPECT_TRUE (engine.calls.empty());
}

TEST_F (PatchTest, MidiBytesGoToTheParserInOrder)
{
    initializeAndPrepare();
    const uint8_t noteOn[] = { 0x90, 60, 100 };
    patch->processMidiEvent (0.0, 0, noteOn, 3);
    // The same buffer with a length of 0 must add nothing. If the length were ignored, a second
    // pair of tags would appear below.
    patch->processMidiEvent (0.0, 0, noteOn, 0);
    // One complete note-on: "velocity" then "note".
    std::vector<Runtime::TagHash> tags;
    // Port messages carry object id 0, while reports from objects carry their own id. The filter
    // keeps the ports, and the comparison then checks their order as well as their tags.
    for (const auto& call : engine.callsOf (EngineCall::number))
        if (call.objectId == 0)
            tags.push_back (call.tag);
    EXPECT_EQ (tags, (std::vector<Runtime::TagHash>{ hashOf ("velocity"), hashOf ("note") }));
}

TEST_F (PatchTest, UnknownTagsAreIgnored)
{
    initializeAndPrepare();
    listbase<double> list;
    list.push (1.0);
    // An unknown tag is dropped even though the box exists. The next two calls use tags the patch
    // does know, but in a kind of message that does not accept them: "valin" as a list, and
    // "valout", which the patch sends out, as a bang.
    patch->processNumberMessage (hashOf ("nothing"), hashOf ("number_obj-343"), 0.0, 1.0);
    patch->processListMessage (hashOf ("valin"), hashOf ("number_obj-343"), 0.0, list);
    patch->processBangMessage (hashOf ("valout"), hashOf ("button_obj-851"), 0.0);
    EXPECT_TRUE (engine.calls.empty());
}

TEST_F (PatchTest, AGroupCutShortTakesItsMissingItemsFromTheStore)
{
    initializeAndPrepare();
    auto& unpacker = *patch->p_obj_1475;
    // Stored items are 1000 and up and the items of the shorter list are negative, so the sign of
    // a value tells which source it came from.
    listbase<double> full;
    for (int i = 0; i < 186; ++i)
        full.push (1000.0 + i);
    patch->processListMessage (hashOf ("allParams"), 0, 0.0, full);
    listbase<double> shorter;
    for (int i = 0; i < 95; ++i)
        shorter.push (-1.0 - i);
    patch->processListMessage (hashOf ("allParams"), 0, 0.0, shorter);
    // Groups are numbered from 1 but indexed from 0, so index 9 is group 10, covering items 92 to
    // 99. The 95-item list ends at item 94, which leaves items 95 to 99 to the store.
    const listbase<double>& group10 = unpacker.groupLists[9];
    ASSERT_EQ (group10.length, 8u);
    EXPECT_EQ (group10.items[0], -93.0);  // item 92 from the list
    EXPECT_EQ (group10.items[2], -95.0);  // item 94 from the list
    EXPECT_EQ (group10.items[3], 1095.0); // item 95 from the store
    EXPECT_EQ (group10.items[7], 1099.0);
    EXPECT_EQ (patch->patcher_obj_511->resolveTag (hashOf ("monitor")), std::string ("monitor"));
    // A subpatcher answers null for a hash it does not know, unlike the patch, which gives an
    // empty string. A caller has to test for null before using the result as text.
    EXPECT_EQ (patch->patcher_obj_511->resolveTag (hashOf ("hfRms")), nullptr);
    EXPECT_EQ (patch->patcher_obj_163->resolveTag (hashOf ("monitor")), nullptr);
}
