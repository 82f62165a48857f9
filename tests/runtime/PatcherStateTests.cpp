/*
 * Checks a keyed state tree: typed values go in under a text key, come back through getters that
 * insist on the stored kind, and nested nodes are reached by key or by key and index. The fixture
 * supplies a platform that counts its live blocks, so tests can see whether values handed to a
 * tree are released. Two tests run the same checks over a table of getters, once for absent keys
 * and once for wrong kinds. A counter of destroyed patchers does the same for owned objects; tests
 * share it, so each one that reads it sets it to zero first.
 */
#include "CountingPlatform.h"

#include "runtime/NullPatcher.h"
#include "runtime/PatcherState.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <stdexcept>
#include <string>
#include <variant>

using namespace Runtime;
using PatcherStateTest = RuntimeTest::CountingPlatformTest;

namespace
{
// One row of the getter table. The call drops the getter's result, because the loops look only at
// what is thrown and at what the tree holds afterwards.
struct Getter
{
    const char* name;
    // Must equal the number the tree puts after "not" in its wrong-kind message, since the
    // expected text is built from it.
    int kind;
    std::function<void (PatcherState&, const char*)> call;
};

// The numbers are the tree's kinds, not positions in the table, so they have gaps: 5 is followed
// by 7, and 7 by 9.
const Getter getters[] = {
    { "getFloat", 1, [] (PatcherState& s, const char* k) { s.getFloat (k); } },
    { "getValueKind2", 2, [] (PatcherState& s, const char* k) { s.getValueKind2 (k); } },
    { "getValueKind3", 3, [] (PatcherState& s, const char* k) { s.getValueKind3 (k); } },
    { "getBool", 4, [] (PatcherState& s, const char* k) { s.getBool (k); } },
    { "takeOwnedObject", 5, [] (PatcherState& s, const char* k) { s.takeOwnedObject (k); } },
    { "getValueKind7", 7, [] (PatcherState& s, const char* k) { s.getValueKind7 (k); } },
    { "getList", 9, [] (PatcherState& s, const char* k) { s.getList (k); } },
    { "getDataRef", 10, [] (PatcherState& s, const char* k) { s.getDataRef (k); } },
    { "getValueKind11", 11, [] (PatcherState& s, const char* k) { s.getValueKind11 (k); } },
    { "getValueKind12", 12, [] (PatcherState& s, const char* k) { s.getValueKind12 (k); } },
    { "getString", 13, [] (PatcherState& s, const char* k) { s.getString (k); } },
};

int destroyedPatchers = 0;

class CountedPatcher : public NullPatcher
{
public:
    // Counts destruction only, so moving an object from one owner to another, or leaving a null
    // behind, adds nothing.
    ~CountedPatcher() override { ++destroyedPatchers; }
};

// Compares the message exactly, not just the exception type. A call that returns is recorded as a
// failure without ending the calling test; an exception of another type passes through to the
// test.
void expectInvalidKey (const std::function<void()>& call)
{
    try
    {
        call();
        ADD_FAILURE() << "no error";
    }
    catch (const std::out_of_range& error)
    {
        EXPECT_STREQ (error.what(), "invalid unordered_map<K, T> key");
    }
}
} // namespace

TEST_F (PatcherStateTest, AddKeepsTheFirstValueOfAKey)
{
    PatcherState state;
    EXPECT_TRUE (state.isEmpty());
    state.add ("gain", 0.5);
    // The key is present, so 0.75 is dropped without an error and the number of entries stays at
    // 1.
    state.add ("gain", 0.75);
    EXPECT_EQ (state.getFloat ("gain"), 0.5);
    EXPECT_FALSE (state.isEmpty());
    EXPECT_EQ (state.getNumEntries(), 1u);

    state.add ("name", "first");
    state.add ("name", "second");
    EXPECT_STREQ (state.getString ("name"), "first");
}

TEST_F (PatcherStateTest, EveryKindRoundTrips)
{
    PatcherState state;
    listbase<double> list;
    list.push (1.0);
    list.push (2.0);
    DataRef ref;
    ref.requestedSizeInBytes = 8;
    ref.allocateIfNeeded();
    // Noted before the move below empties ref, to show later that the tree holds this very block
    // and not a copy.
    void* refMemory = ref.data;
    // The tree takes this block over with the record and releases it, so the test must not free
    // it.
    void* recordStorage = platformInterface->malloc (16);

    state.add ("f", 1.25);
    state.add ("k2", Kind2Value{ -2 });
    state.add ("k3", Kind3Value{ 3 });
    state.add ("b", true);
    state.add ("o", makeOwnedProcessObject (std::make_unique<NullPatcher>()));
    state.add ("k7", Kind7Value{ 7 });
    state.add ("l", list);
    state.add ("d", std::move (ref));
    state.add ("k11", Kind11Record{ 1, 2, recordStorage, 4 });
    state.add ("k12", Kind12Value{ 12 });
    state.add ("s", "text");

    EXPECT_EQ (state.getFloat ("f"), 1.25);
    EXPECT_EQ (state.getValueKind2 ("k2"), Kind2Value{ -2 });
    EXPECT_EQ (state.getValueKind3 ("k3"), Kind3Value{ 3 });
    EXPECT_TRUE (state.getBool ("b"));
    EXPECT_EQ (state.getValueKind7 ("k7"), Kind7Value{ 7 });
    const listbase<double> copy = state.getList ("l");
    ASSERT_EQ (copy.length, 2u);
    EXPECT_EQ (copy[1], 2.0);
    // Separate storage: the caller's list and the one read back can each be destroyed without
    // touching the other.
    EXPECT_NE (copy.items, list.items);
    EXPECT_EQ (state.getDataRef ("d").data, refMemory);
    EXPECT_EQ (ref.data, nullptr);
    EXPECT_EQ (state.getValueKind11 ("k11").storage, recordStorage);
    EXPECT_EQ (state.getValueKind11 ("k11").word3, 4u);
    EXPECT_EQ (state.getValueKind12 ("k12"), Kind12Value{ 12 });
    EXPECT_STREQ (state.getString ("s"), "text");
    EXPECT_EQ (state.getNumEntries(), 11u);
}

TEST_F (PatcherStateTest, ReadingAnAbsentKeyThrowsAndLeavesTheTreeUnchanged)
{
    PatcherState state;
    state.add ("present", 1.0);
    // One tree serves all rows, so an entry inserted by a failed read would show up in the count.
    for (const auto& getter : getters)
    {
        try
        {
            getter.call (state, "absent");
            ADD_FAILURE() << getter.name << " returned";
        }
        catch (const std::bad_variant_access& error)
        {
            EXPECT_NE (std::string (error.what()).find ("\"absent\""), std::string::npos) << error.what();
        }
        EXPECT_FALSE (state.containsValue ("absent")) << getter.name;
        EXPECT_EQ (state.getNumEntries(), 1u) << getter.name;
    }

    PatcherState empty;
    EXPECT_THROW (empty.getFloat ("x"), PatcherStateAccessError);
    EXPECT_TRUE (empty.isEmpty());
}

TEST_F (PatcherStateTest, ReadingAValueOfAnotherKindThrowsAndKeepsTheValue)
{
    for (const auto& getter : getters)
    {
        PatcherState state;
        // The stored value must differ in kind from what the getter wants: text for each row
        // except getString, which gets a number. For getFloat the message then reads "is of kind
        // 13, not 1", for getString "is of kind 1, not 13".
        if (getter.kind == 13)
            state.add ("key", 2.0);
        else
            state.add ("key", "a text");
        const int stored = getter.kind == 13 ? 1 : 13;
        try
        {
            getter.call (state, "key");
            ADD_FAILURE() << getter.name << " returned";
        }
        catch (const PatcherStateAccessError& error)
        {
            const std::string expected =
                "is of kind " + std::to_string (stored) + ", not " + std::to_string (getter.kind);
            EXPECT_NE (std::string (error.what()).find (expected), std::string::npos) << error.what();
        }
        if (stored == 13)
            EXPECT_STREQ (state.getString ("key"), "a text");
        else
            EXPECT_EQ (state.getFloat ("key"), 2.0);
    }
}

TEST_F (PatcherStateTest, GetSubStateReplacesAnotherKindAndReturnsTheSameNodeAfterwards)
{
    PatcherState state;
    state.add ("sub", 3.0);
    // Getting a sub-state overwrites: the 3.0 is lost and an empty node takes its place, which is
    // why getFloat throws afterwards.
    PatcherStateInterface& sub = state.getSubState ("sub");
    EXPECT_TRUE (sub.isEmpty());
    EXPECT_THROW (state.getFloat ("sub"), std::bad_variant_access);
    sub.add ("inner", 4.0);
    // The node keeps its address between calls, and its content is not reset by a repeated get.
    EXPECT_EQ (&state.getSubState ("sub"), &sub);
    EXPECT_EQ (&state.findSubState ("sub"), &sub);
    EXPECT_EQ (state.findSubState ("sub").getFloat ("inner"), 4.0);

    PatcherStateInterface& created = state.getSubState ("new");
    EXPECT_TRUE (created.isEmpty());
    EXPECT_TRUE (state.containsValue ("new"));
}

TEST_F (PatcherStateTest, FindSubStateReportsAbsentKeysAndOtherKinds)
{
    PatcherState state;
    // Unlike the get, a find creates nothing: an absent key raises out_of_range, a value of
    // another kind bad_variant_access, and that value survives.
    expectInvalidKey ([&] { state.findSubState ("none"); });
    EXPECT_FALSE (state.containsValue ("none"));
    state.add ("number", 1.0);
    EXPECT_THROW (state.findSubState ("number"), std::bad_variant_access);
    EXPECT_EQ (state.getFloat ("number"), 1.0);
}

TEST_F (PatcherStateTest, SubStateListsCreateElementsOnGetOnly)
{
    PatcherState state;
    // Asking for index 3 creates that element alone; index 2 is still absent below. The whole list
    // counts as one entry of its parent.
    PatcherStateInterface& third = state.getSubStateAt ("voices", 3);
    third.add ("level", 0.5);
    EXPECT_EQ (state.getNumEntries(), 1u);
    expectInvalidKey ([&] { state.findSubStateAt ("voices", 2); });
    expectInvalidKey ([&] { state.findSubStateAt ("other", 0); });
    EXPECT_EQ (&state.findSubStateAt ("voices", 3), &third);
    EXPECT_EQ (&state.getSubStateAt ("voices", 3), &third);
    EXPECT_EQ (state.findSubStateAt ("voices", 3).getFloat ("level"), 0.5);

    // A key of another kind becomes a list; find on it reports the kind.
    state.add ("scalar", 1.0);
    // Has to come before the get on the next line, which replaces the number by a list and so
    // makes the same find succeed.
    EXPECT_THROW (state.findSubStateAt ("scalar", 0), std::bad_variant_access);
    EXPECT_TRUE (state.getSubStateAt ("scalar", 0).isEmpty());
    EXPECT_NO_THROW (state.findSubStateAt ("scalar", 0));
}

TEST_F (PatcherStateTest, TextValuesAreCopies)
{
    PatcherState state;
    {
        std::string text = "patch name";
        state.add ("name", text.c_str());
        // Changes the source after the add, and the scope then destroys it, so a tree that kept
        // only the pointer could not return the old text.
        text.assign ("overwritten and longer than before");
    }
    EXPECT_STREQ (state.getString ("name"), "patch name");
}

TEST_F (PatcherStateTest, ManyKeysStayReachableAndTheTableGrows)
{
    PatcherState state;
    EXPECT_EQ (state.getBucketCount(), 8u);
    for (int i = 0; i < 1000; ++i)
        state.add (("key" + std::to_string (i)).c_str(), double (i));
    EXPECT_EQ (state.getNumEntries(), 1000u);
    EXPECT_GE (state.getBucketCount(), 1000u);
    // A power of two shares no bit with the number below it: 1024 & 1023 is 0. With at least 1000
    // buckets required above, 1024 is the smallest count that passes.
    EXPECT_EQ (state.getBucketCount() & (state.getBucketCount() - 1), 0u); // a power of two
    // Reads only after the last add, so keys stored while the table was small must have survived
    // its growth.
    for (int i = 0; i < 1000; ++i)
        EXPECT_EQ (state.getFloat (("key" + std::to_string (i)).c_str()), double (i));
}

TEST_F (PatcherStateTest, OwnedValuesGoBackThroughThePlatform)
{
    destroyedPatchers = 0;
    {
        PatcherState state;
        listbase<double> list;
        list.push (1.0);
        state.add ("list", list);
        DataRef ref;
        ref.requestedSizeInBytes = 32;
        ref.allocateIfNeeded();
        state.add ("ref", std::move (ref));
        state.add ("record", Kind11Record{ 0, 0, platformInterface->malloc (8), 0 });
        state.add ("object", makeOwnedProcessObject (std::make_unique<CountedPatcher>()));
        PatcherStateInterface& sub = state.getSubStateAt ("subs", 1);
        sub.add ("list", list);

        // A second value under a present key is discarded at once.
        DataRef duplicate;
        duplicate.requestedSizeInBytes = 16;
        duplicate.allocateIfNeeded();
        state.add ("ref", std::move (duplicate));
        state.add ("object", makeOwnedProcessObject (std::make_unique<CountedPatcher>()));
        EXPECT_EQ (destroyedPatchers, 1);
        // The 16-byte block is already gone though its variable is still in scope: add consumes
        // its argument even when it stores nothing. The tree's nodes and keys do not appear in
        // this count.
        EXPECT_EQ (counting().liveBlocks(), 5); // list, its two copies, ref, record
    }
    EXPECT_EQ (counting().liveBlocks(), 0);
    // One patcher was discarded as a duplicate, the other died with the tree.
    EXPECT_EQ (destroyedPatchers, 2);
}

TEST_F (PatcherStateTest, TakeOwnedObjectMovesItOut)
{
    destroyedPatchers = 0;
    PatcherState state;
    state.add ("object", makeOwnedProcessObject (std::make_unique<CountedPatcher>()));
    OwnedProcessObject taken = state.takeOwnedObject ("object");
    EXPECT_NE (taken, nullptr);
    // Taking twice is no error, unlike reading an absent key: the entry stays and keeps its kind.
    EXPECT_EQ (state.takeOwnedObject ("object"), nullptr); // the entry keeps a null object
    EXPECT_TRUE (state.containsValue ("object"));
    taken.reset();
    EXPECT_EQ (destroyedPatchers, 1);
}

TEST_F (PatcherStateTest, DummyAcceptsEverythingAndKeepsNothing)
{
    PatcherStateDummy dummy;
    // The dummy answers each nested request with itself, so chained calls need no nodes.
    EXPECT_EQ (&dummy.getSubState ("a"), &dummy);
    EXPECT_EQ (&dummy.getSubState ("a").getSubState ("a"), &dummy);
    EXPECT_EQ (&dummy.findSubState ("b"), &dummy);
    EXPECT_EQ (&dummy.getSubStateAt ("c", 4), &dummy);
    EXPECT_EQ (&dummy.findSubStateAt ("c", 9), &dummy);

    dummy.add ("x", 1.0);
    dummy.add ("y", "text");
    DataRef ref;
    ref.requestedSizeInBytes = 8;
    ref.allocateIfNeeded();
    dummy.add ("r", std::move (ref));
    EXPECT_EQ (counting().liveBlocks(), 0); // the moved-in reference was destroyed

    EXPECT_TRUE (dummy.isEmpty());
    EXPECT_FALSE (dummy.containsValue ("x"));
    // Reads do not throw here as they do on the real tree; they give zero, false, empty or null,
    // even for keys added above.
    EXPECT_EQ (dummy.getFloat ("x"), 0.0);
    EXPECT_FALSE (dummy.getBool ("x"));
    EXPECT_EQ (dummy.getValueKind12 ("x"), Kind12Value{});
    EXPECT_STREQ (dummy.getString ("y"), "");
    EXPECT_EQ (dummy.getList ("l").length, 0u);
    EXPECT_EQ (dummy.getDataRef ("r").data, nullptr);
    EXPECT_EQ (dummy.getValueKind11 ("k").storage, nullptr);
    EXPECT_EQ (dummy.takeOwnedObject ("o"), nullptr);
}
