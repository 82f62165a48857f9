// The "allParams" unpacker: the groups a list of a given length sends, the store and bangs.

#include "patch/PatchFixture.h"
#include "patch/subpatchers/Subpatcher_09.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

using namespace Runtime;
using VeltroTest::EngineCall;
using VeltroTest::hashOf;
using VeltroTest::PatchTest;

namespace
{
class UnpackerTest : public PatchTest
{
protected:
    // Sends a list of the given length (item i holds i; the four macro slots and beyond hold
    // 999) and gives the failures found in what the unpacker stored and sent: groups 1 to
    // groupsSent have their lists, the others none.
    std::vector<std::string> unpackFailures (uint64_t length, size_t groupsSent);
};

std::vector<std::string> UnpackerTest::unpackFailures (uint64_t length, size_t groupsSent)
{
    std::vector<std::string> failures;
    const auto fail = [&] (const std::string& what) { failures.push_back (std::to_string (length) + ": " + what); };
    auto& unpacker = *patch->p_obj_1475;
    listbase<double> list;
    for (uint64_t i = 0; i < length; ++i)
        list.push (i < 182 ? double (i) : 999.0);
    patch->processListMessage (hashOf ("allParams"), 0, 0.0, list);
    for (size_t g = 0; g < allParamsNumGroups; ++g)
    {
        const listbase<double>& sent = unpacker.groupLists[g];
        if (g >= groupsSent)
        {
            if (sent.length != 0)
                fail ("group " + std::to_string (g) + " sent");
            continue;
        }
        if (sent.length != allParamsGroups[g].size)
        {
            fail ("group " + std::to_string (g) + " has " + std::to_string (sent.length) + " items");
            continue;
        }
        for (uint32_t k = 0; k < sent.length; ++k)
        {
            const uint32_t item = allParamsGroups[g].first + k;
            if (sent.items[k] != (item < length ? double (item) : 0.0))
                fail ("item " + std::to_string (item) + " sent as " + std::to_string (sent.items[k]));
        }
    }
    for (size_t i = 0; i < allParamsNumStoredItems + 8; ++i)
        if (unpacker.storedItem (i) != (i < length && i < allParamsNumStoredItems ? double (i) : 0.0))
            fail ("store slot " + std::to_string (i) + " holds " + std::to_string (unpacker.storedItem (i)));
    // Group 18 is shown by "message_obj-1440" whenever it is sent.
    if (engine.callsOf (EngineCall::list).size() != (groupsSent > 17 ? 1u : 0u))
        fail ("message_obj-1440 shown wrongly");
    return failures;
}
} // namespace

TEST_F (UnpackerTest, ListLengthsDecideWhichGroupsAreSent)
{
    const struct
    {
        uint64_t length;
        size_t groupsSent; // groups 1 to groupsSent have their lists
    } cases[] = { { 0, 0 }, { 95, 10 }, { 100, 10 }, { 182, 19 } };
    for (const auto& c : cases)
    {
        patch = std::make_unique<VeltroPatch>();
        patch->engine = &engine;
        initializeAndPrepare();
        EXPECT_EQ (unpackFailures (c.length, c.groupsSent), std::vector<std::string>());
    }
}

// Lists longer than the 182-value store (the whole "allParams" list of 186 among them): the
// items beyond it are ignored. Run in a child process, so that a write past the store, which
// would corrupt the unpacker's neighbours and crash, fails this assertion by name instead of
// ending the test run.
TEST_F (UnpackerTest, ItemsBeyondTheStoreAreIgnoredAndNeverWrittenPastIt)
{
    GTEST_FLAG_SET (death_test_style, "threadsafe");
    for (const uint64_t length : { 183u, 186u, 190u })
    {
        patch = std::make_unique<VeltroPatch>();
        patch->engine = &engine;
        initializeAndPrepare();
        EXPECT_EXIT (
            {
                const auto failures = unpackFailures (length, 19);
                for (const auto& f : failures)
                    std::fprintf (stderr, "%s\n", f.c_str());
                std::exit (failures.empty() ? 0 : 1);
            },
            testing::ExitedWithCode (0), "")
            << length;
    }
}

TEST_F (PatchTest, ABangBeforeAnyListSendsEveryGroupFilledWithZeros)
{
    initializeAndPrepare();
    patch->processBangMessage (hashOf ("allParams"), 0, 0.0);
    for (size_t g = 0; g < allParamsNumGroups; ++g)
    {
        const listbase<double>& sent = patch->p_obj_1475->groupLists[g];
        ASSERT_EQ (sent.length, allParamsGroups[g].size) << g;
        for (uint32_t k = 0; k < sent.length; ++k)
            EXPECT_EQ (sent.items[k], 0.0);
    }
    const auto lists = engine.callsOf (EngineCall::list);
    ASSERT_EQ (lists.size(), 1u);
    EXPECT_EQ (lists[0].items, std::vector<double> (20, 0.0));
}

// Once initialised and prepared, the patch takes no storage for its first "allParams" list,
// number message and bang, its first note-on, mod wheel and pitch bend: all of it happens on
// the audio thread.
TEST_F (UnpackerTest, TheFirstListsNotesAndControllersTakeNoStorage)
{
    initializeAndPrepare();
    const auto allocations = [this]
    { return platform->mallocCalls.load() + platform->callocCalls.load() + platform->reallocCalls.load(); };
    const auto before = allocations();

    listbase<double> full;
    full.reserve (186, false);
    for (int i = 0; i < 186; ++i)
        full.push (0.5);
    const auto afterBuilding = allocations();
    patch->processListMessage (hashOf ("allParams"), 0, 0.0, full);
    patch->processNumberMessage (hashOf ("allParams"), 0, 0.0, 0.25);
    patch->processBangMessage (hashOf ("allParams"), 0, 0.0);
    const uint8_t noteOn[] = { 0x90, 60, 100 }, modWheel[] = { 0xB0, 1, 90 }, bend[] = { 0xE0, 0, 80 };
    for (const uint8_t* message : { noteOn, modWheel, bend, noteOn })
        patch->processMidiEvent (0.0, 0, message, 3);
    EXPECT_EQ (allocations(), afterBuilding);
    EXPECT_EQ (afterBuilding - before, 1); // the test's own list
}
