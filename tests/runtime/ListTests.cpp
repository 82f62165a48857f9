/*
 * Pins down how the growable list manages its storage: when it allocates, how the capacity is
 * rounded, what an access past the end does and what is left after a failed allocation. Most tests
 * run on a fixture whose platform counts allocations, live blocks, raised errors and printed
 * messages, and they compare a counter before and after an operation. Lists are filled with a run
 * of consecutive numbers, so a lost or shifted item shows up when the run is checked. The tag hash
 * tests use no counting platform and compare against fixed numbers, both at run time and at
 * compile time.
 */
#include "CountingPlatform.h"

#include "runtime/List.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

using namespace Runtime;
using RuntimeTest::CountingPlatformTest;
using RuntimeTest::ScopedCountingPlatform;

namespace
{
// Fills by push, so the capacity is the count rounded up to a multiple of eight: 8 items leave a
// capacity of 8, while a copy of that list gets 16. Returning the list must not allocate, as
// callers count allocations exactly.
listbase<double> makeList (uint64_t n, double first = 1.0)
{
    listbase<double> list;
    for (uint64_t i = 0; i < n; ++i)
        list.push (first + double (i));
    return list;
}

void expectItems (const listbase<double>& list, uint64_t n, double first = 1.0)
{
    // A wrong length ends this helper before the loop can read past the storage, but the calling
    // test carries on.
    ASSERT_EQ (list.length, n);
    for (uint64_t i = 0; i < n; ++i)
        EXPECT_EQ (list.items[i], first + double (i)) << "item " << i;
}

// Pairs a number of items with the capacity expected for it. The tables differ: pushing 8 items
// gives 8, while copying, reserving or assigning 8 on an empty list gives 16.
struct CapacityCase
{
    uint64_t count;
    uint64_t capacity;
};
} // namespace

using ListTest = CountingPlatformTest;

TEST_F (ListTest, PushGrowsInStepsOfEightAndKeepsTheItems)
{
    // After n pushes onto an empty list; growth happens when the (n)th item does not fit.
    const CapacityCase cases[] = { { 1, 8 },   { 7, 8 },   { 8, 8 },   { 9, 16 },
                                   { 15, 16 }, { 16, 16 }, { 17, 24 }, { 100, 104 } };
    for (const auto& c : cases)
    {
        const int64_t before = counting().allocations.load();
        {
            listbase<double> list = makeList (c.count);
            EXPECT_EQ (list.capacity, c.capacity) << c.count << " pushes";
            // For 17 pushes the capacity passes through 8, 16 and 24, so 24 / 8 = 3 allocations
            // are expected.
            expectItems (list, c.count);
            // One allocation per capacity step: 8, 16, 24, ...
            EXPECT_EQ (counting().allocations.load() - before, int64_t (c.capacity / 8)) << c.count << " pushes";
        }
        EXPECT_EQ (counting().liveBlocks(), 0);
    }
}

TEST_F (ListTest, CopyAllocatesByTheCapacityRule)
{
    // The capacity is the largest multiple of eight not above count + 8: 7 gives 15 and so 8,
    // while 8 gives 16. An empty source is the exception and allocates nothing.
    const CapacityCase cases[] = { { 0, 0 }, { 1, 8 }, { 7, 8 }, { 8, 16 }, { 15, 16 }, { 16, 24 } };
    for (const auto& c : cases)
    {
        const listbase<double> source = makeList (c.count, 10.0);
        // Taken after the source is built, so that only the copy's allocation is counted.
        const int64_t before = counting().allocations.load();
        const listbase<double> copy (source);
        EXPECT_EQ (copy.capacity, c.capacity) << "copy of " << c.count;
        EXPECT_EQ (counting().allocations.load() - before, c.count > 0 ? 1 : 0);
        EXPECT_EQ (copy.items == nullptr, c.count == 0);
        if (c.count > 0)
        {
            EXPECT_NE (copy.items, source.items);
        }
        expectItems (copy, c.count, 10.0);
    }
    EXPECT_EQ (counting().liveBlocks(), 0);
}

TEST_F (ListTest, ReserveAllocatesOnlyWhenTheCapacityIsShort)
{
    const CapacityCase cases[] = { { 0, 0 }, { 1, 8 }, { 7, 8 }, { 8, 16 }, { 10, 16 }, { 16, 24 } };
    for (const auto& c : cases)
    {
        listbase<double> list;
        list.reserve (c.count, false);
        EXPECT_EQ (list.capacity, c.capacity) << "reserve " << c.count;
        EXPECT_EQ (list.length, 0u);
    }

    listbase<double> list = makeList (5);
    const double* storage = list.items;
    const int64_t before = counting().allocations.load();
    // Both requests fit the present capacity of 8. The rounding rule would turn 8 into 16, but it
    // applies only once the capacity is short.
    list.reserve (5, true);
    list.reserve (8, true);
    EXPECT_EQ (list.items, storage);
    EXPECT_EQ (counting().allocations.load(), before);

    // 20 + 8 = 28, rounded down to a multiple of eight, gives 24.
    list.reserve (20, true);
    EXPECT_EQ (list.capacity, 24u);
    expectItems (list, 5); // kept

    // Without keeping the contents, only capacity and length may be relied on, so the items are
    // not checked here.
    list.reserve (30, false);
    EXPECT_EQ (list.capacity, 32u);
    EXPECT_EQ (list.length, 5u); // the caller sets the length
}

TEST_F (ListTest, AssignmentReusesStorageThatIsLargeEnough)
{
    listbase<double> target = makeList (16);
    target.reserve (16, true);
    // Sixteen pushes already gave this capacity, so the reserve above changed nothing; the reuse
    // check below depends on it.
    ASSERT_EQ (target.capacity, 16u);
    const double* storage = target.items;
    const int64_t before = counting().allocations.load();

    const listbase<double> three = makeList (3, 7.0);
    const int64_t afterSource = counting().allocations.load();
    target = three;
    EXPECT_EQ (counting().allocations.load(), afterSource);
    EXPECT_EQ (target.items, storage);
    EXPECT_EQ (target.capacity, 16u);
    expectItems (target, 3, 7.0);
    // The single allocation belongs to the source list of three; the assignment added none.
    EXPECT_EQ (afterSource - before, 1);

    // Growing by assignment follows the capacity rule; the spare slot stays as it was.
    const CapacityCase cases[] = { { 0, 0 }, { 1, 8 }, { 8, 16 }, { 16, 24 } };
    for (const auto& c : cases)
    {
        const listbase<double> source = makeList (c.count, 2.0);
        listbase<double> grown;
        grown.outOfRangeSlot = 42.0;
        grown = source;
        EXPECT_EQ (grown.capacity, c.capacity) << "assign " << c.count;
        EXPECT_EQ (grown.outOfRangeSlot, 42.0);
        expectItems (grown, c.count, 2.0);
    }

    listbase<double> self = makeList (4);
    const double* selfStorage = self.items;
    const listbase<double>& alias = self;
    // Assigning a list to itself must not release the storage before reading from it, or the items
    // would be lost.
    self = alias;
    EXPECT_EQ (self.items, selfStorage);
    expectItems (self, 4);
}

TEST_F (ListTest, ReadPastTheEndGivesZeroAndPrintsOnce)
{
    const listbase<double> five = makeList (5);
    EXPECT_EQ (five[4], 5.0);
    // Index 5 lies inside the capacity of 8 but past the length of 5: the bound is the length.
    EXPECT_EQ (five[5], 0.0);
    EXPECT_EQ (counting().messages(), std::vector<std::string>{ "list index out of range" });
    EXPECT_EQ (counting().errorMessages.load(), 1);

    // Any later out-of-range access, on any list, prints nothing more.
    listbase<double> other;
    EXPECT_EQ (other[0], 0.0);
    EXPECT_EQ (five[uint64_t (-1)], 0.0); // a negative index read as unsigned
    other.itemRef (3) = 1.0;
    EXPECT_EQ (counting().messages().size(), 1u);

    // Clears the print-once mark, so the next bad access prints a second message.
    counting().resetPrintedOnce();
    EXPECT_EQ (five[99], 0.0);
    EXPECT_EQ (counting().messages().size(), 2u);
}

TEST_F (ListTest, WritePastTheEndLandsInTheSpareSlot)
{
    listbase<double> two = makeList (2);
    // The write neither grows the list nor changes its length, and the value goes into the spare
    // slot instead of an item.
    two.itemRef (10) = 3.5;
    expectItems (two, 2);
    EXPECT_EQ (two.capacity, 8u);
    EXPECT_EQ (two.itemRef (2), 0.0); // the next such access reads 0 again

    two.itemRef (1) = 9.0;
    EXPECT_EQ (two[1], 9.0);
    // Indexes 10 and 2 were both out of range, yet they share one message.
    EXPECT_EQ (counting().messages().size(), 1u);
}

TEST_F (ListTest, HeapListsAreFreedThroughThePlatform)
{
    {
        UniqueListPtr owned = std::make_unique<listbase<double>>();
        owned->push (1.0);
        SharedListPtr shared (std::make_unique<listbase<double>> (makeList (9)));
        SharedListPtr second = shared;
        // One block of items for each of the two lists; the second owner shares its list and adds
        // none.
        EXPECT_EQ (counting().liveBlocks(), 2);
    }
    EXPECT_EQ (counting().liveBlocks(), 0);
}

TEST_F (ListTest, MoveTakesTheStorageOver)
{
    listbase<double> source = makeList (3);
    const double* storage = source.items;
    const int64_t before = counting().allocations.load();
    listbase<double> moved (std::move (source));
    EXPECT_EQ (moved.items, storage);
    EXPECT_EQ (source.items, nullptr);
    EXPECT_EQ (source.length, 0u);
    EXPECT_EQ (source.capacity, 0u);

    listbase<double> target = makeList (2);
    target = std::move (moved);
    EXPECT_EQ (target.items, storage);
    expectItems (target, 3);
    EXPECT_EQ (counting().allocations.load() - before, 1); // only target's own list
    // The move assignment released target's old storage, and source and moved hold none, so one
    // block is left.
    EXPECT_EQ (counting().liveBlocks(), 1);
}

TEST_F (ListTest, FailedGrowthRaisesAndLeavesTheListAsItWas)
{
    // Eight items fill the capacity exactly, so the next push has to allocate.
    listbase<double> list = makeList (8);
    const double* storage = list.items;

    counting().failAllocations (1);
    EXPECT_THROW (list.push (9.0), std::runtime_error);
    EXPECT_EQ (list.items, storage);
    EXPECT_EQ (list.capacity, 8u);
    expectItems (list, 8);

    counting().failAllocations (1);
    EXPECT_THROW (list.reserve (100, true), std::runtime_error);
    EXPECT_EQ (list.capacity, 8u);

    listbase<double> target = makeList (2, 5.0);
    const listbase<double> big = makeList (20);
    // Armed only after both lists are built, or the failure would hit their construction instead
    // of the assignment.
    counting().failAllocations (1);
    EXPECT_THROW (target = big, std::runtime_error);
    expectItems (target, 2, 5.0);

    counting().failAllocations (1);
    EXPECT_THROW (listbase<double> copy (big), std::runtime_error);

    counting().failAllocations (1);
    // The front part needs storage of its own; when that fails, no item may have been moved out of
    // the list yet.
    EXPECT_THROW (list.takeFront (3), std::runtime_error);
    expectItems (list, 8);

    // A caller that can do without the room is told, and nothing is raised.
    const int64_t raised = counting().raisedErrors.load();
    counting().failAllocations (1);
    EXPECT_FALSE (list.reserveIfPossible (100, true));
    EXPECT_EQ (list.items, storage);
    EXPECT_EQ (list.capacity, 8u);
    expectItems (list, 8);
    EXPECT_EQ (counting().raisedErrors.load(), raised);
    EXPECT_TRUE (list.reserveIfPossible (100, true));
    EXPECT_GE (list.capacity, 100u);
    expectItems (list, 8);

    EXPECT_EQ (counting().liveBlocks(), 3); // list, target and big: nothing leaked
}

TEST_F (ListTest, FailedGrowthNeverWritesThroughANullBlock)
{
    // A platform whose raiseError returns: the list must still not write through null.
    counting().swallowErrors.store (true);
    listbase<double> list = makeList (8);
    // One failure each for the push, the copy and takeFront, which adds up to the three raised
    // errors checked at the end.
    counting().failAllocations (3);
    list.push (9.0); // dropped
    expectItems (list, 8);
    const listbase<double> copied (list); // empty copy
    EXPECT_EQ (copied.length, 0u);
    EXPECT_EQ (copied.items, nullptr);
    listbase<double> taken = list.takeFront (2);
    EXPECT_EQ (taken.length, 0u);
    expectItems (list, 8);
    EXPECT_EQ (counting().raisedErrors.load(), 3);
}

TEST_F (ListTest, AnImpossibleCountRaisesInsteadOfWrappingTheCapacity)
{
    // From 2^64 - 8 up the capacity rule wraps to 0; below that the byte size overflows.
    const uint64_t counts[] = { UINT64_MAX, UINT64_MAX - 7, UINT64_MAX - 8, UINT64_MAX / 8 + 1 };
    listbase<double> list = makeList (3);
    const double* storage = list.items;
    const int64_t mallocsBefore = counting().mallocCalls.load();
    for (uint64_t n : counts)
    {
        for (bool keepContents : { false, true })
        {
            try
            {
                list.reserve (n, keepContents);
                // Reached only if reserve came back without raising.
                ADD_FAILURE() << "reserve " << n << " returned";
            }
            catch (const std::runtime_error& error)
            {
                EXPECT_STREQ (error.what(), "list too large");
            }
            EXPECT_EQ (list.items, storage) << n;
            EXPECT_EQ (list.capacity, 8u) << n;
            expectItems (list, 3);
        }
    }

    // A platform whose raiseError returns: still nothing allocated and nothing changed.
    counting().swallowErrors.store (true);
    for (uint64_t n : counts)
        list.reserve (n, false);
    EXPECT_EQ (list.items, storage);
    EXPECT_EQ (list.capacity, 8u);
    EXPECT_EQ (counting().mallocCalls.load(), mallocsBefore);
    // Four counts with both values of keepContents raised 8 errors, and the four swallowed ones
    // make 12.
    EXPECT_EQ (counting().raisedErrors.load(), 12);
}

TEST_F (ListTest, TakeFrontMovesTheRemainderToTheFront)
{
    listbase<double> seven = makeList (7);
    const double* storage = seven.items;
    // The front gets 1, 2, 3 in new storage, while 4 to 7 move down within the old block, which
    // keeps its capacity.
    listbase<double> front = seven.takeFront (3);
    expectItems (front, 3);
    EXPECT_EQ (front.capacity, 8u);
    expectItems (seven, 4, 4.0);
    EXPECT_EQ (seven.items, storage);
    EXPECT_EQ (seven.capacity, 8u);

    listbase<double> two = makeList (2);
    // Asking for more than there is takes what there is: two items, leaving an empty list that
    // still owns its storage.
    listbase<double> all = two.takeFront (4);
    expectItems (all, 2);
    EXPECT_EQ (two.length, 0u);
    EXPECT_EQ (two.capacity, 8u);

    const int64_t before = counting().allocations.load();
    listbase<double> none = seven.takeFront (0);
    EXPECT_EQ (none.length, 0u);
    EXPECT_EQ (none.capacity, 0u);
    EXPECT_EQ (none.items, nullptr);
    EXPECT_EQ (counting().allocations.load(), before);
}

TEST_F (ListTest, IndexListFollowsTheSameCapacityRule)
{
    listbase<uint64_t> indexes;
    for (uint64_t i = 0; i < 9; ++i)
        pushIndexItem (indexes, i * 3);
    EXPECT_EQ (indexes.length, 9u);
    EXPECT_EQ (indexes.capacity, 16u);
    EXPECT_EQ (indexes[8], 24u);
    // Index 9 is within the capacity of 16 but past the length, so it reads 0.
    EXPECT_EQ (indexes[9], 0u);
}

TEST (TagHash, MatchesHandComputedValues)
{
    struct Case
    {
        const char* text;
        uint32_t hash;
    };
    // Each step multiplies the hash by 65599 and adds the next byte, modulo 2^32. For "ab": 97 *
    // 65599 = 6363103, plus 98 is 6363201. The byte 0xE9 counts as -23, which wraps to 0xFFFFFFE9.
    const Case cases[] = {
        { "", 0u },
        { "a", 97u },
        { "ab", 97u * 65599u + 98u }, // 6363201
        { "allParams", 0xB4FCECA7u },
        { "hfRms", 1250678554u },
        { "\xE9", 0xFFFFFFE9u }, // the byte is widened as a signed value
        { "\x80\x01", uint32_t (-128) * 65599u + 1u },
    };
    for (const auto& c : cases)
        EXPECT_EQ (tagHash (c.text), c.hash) << '"' << c.text << '"';

    // The same 32 bits read as signed: 3036474535 - 2^32.
    EXPECT_EQ (int32_t (tagHash ("allParams")), -1258492761);

    // The compile-time hash is the same function: constants made from it match the table.
    static_assert (tagHash ("allParams") == 0xB4FCECA7u, "compile-time hash");
    static_assert (tagHash ("\xE9") == 0xFFFFFFE9u, "compile-time hash of a high byte");
    // With null text the starting value comes back unchanged.
    static_assert (tagHash (nullptr, 7u) == 7u, "no text");
}

TEST (TagHash, FoldingTheFirstCharacterInGivesTheSameValue)
{
    for (const char* text : { "allParams", "hfRms", "number_obj-409", "\xE9t\xE9" })
    {
        // Starting from 0, the first step yields just the first byte, so it can serve as the
        // starting value for the rest. The cast through int8_t keeps the sign even where char is
        // unsigned; 0xE9 would otherwise enter as 233.
        const uint32_t first = uint32_t (int32_t (int8_t (text[0])));
        EXPECT_EQ (tagHash (text + 1, first), tagHash (text, 0)) << text;
    }
    EXPECT_EQ (tagHash ("", 12345u), 12345u);
}

TEST (ListThreads, OutOfRangeMessageIsPrintedOnceAcrossThreads)
{
    ScopedCountingPlatform platform;
    constexpr int threadCount = 8;
    std::atomic<int> ready{ 0 };
    std::vector<std::thread> threads;
    for (int t = 0; t < threadCount; ++t)
    {
        threads.emplace_back (
            [&ready]
            {
                listbase<double> list;
                list.push (1.0);
                ready.fetch_add (1);
                // Holds each thread until all eight are ready, so that their first bad reads
                // compete for the single message.
                while (ready.load() < threadCount)
                    std::this_thread::yield();
                double sum = 0.0;
                for (int i = 0; i < 200; ++i)
                    sum += list[uint64_t (i + 1)];
                EXPECT_EQ (sum, 0.0);
            });
    }
    // Joining comes before the checks: a thread's list frees its block when the lambda ends, and
    // the live count must include that.
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ (platform->messages(), std::vector<std::string>{ "list index out of range" });
    EXPECT_EQ (platform->liveBlocks(), 0);
}
