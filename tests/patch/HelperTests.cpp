// Rounding, sample offsets, sample buffers, list literals, the two-list sort and data-reference
// construction.

#include "patch/PatchHelpers.h"
#include "runtime/CountingPlatform.h"
#include "support/Numbers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

using namespace Runtime;

namespace
{

// The copy covers length items, not capacity, so one comparison with an expected vector checks
// both the item count and the values.
std::vector<double> itemsOf (const listbase<double>& list)
{
    return std::vector<double> (list.items, list.items + list.length);
}
} // namespace

// The ties tell the rounding modes apart: half-to-even would turn 2.5 into 2, and floor (x + 0.5)
// would turn -2.5 into -2. The 1e300 row lies far outside the int64_t range, so a detour through
// an integer type would fail there.
TEST (PatchRounding, HalvesGoAwayFromZero)
{
    const struct
    {
        double x, expected;
    } cases[] = { { 0.5, 1.0 },   { 1.5, 2.0 },   { 2.5, 3.0 }, { 2.4999, 2.0 }, { -0.5, -1.0 },  { -2.5, -3.0 },
                  { -2.6, -3.0 }, { -2.4, -2.0 }, { 0.0, 0.0 }, { 7.0, 7.0 },    { 1e300, 1e300 } };
    for (const auto& c : cases)
        EXPECT_EQ (roundHalfAwayFromZero (c.x), c.expected) << c.x;
    // NaN compares unequal even to itself, so it cannot be a row of the table and needs isnan.
    EXPECT_TRUE (std::isnan (roundHalfAwayFromZero (notANumber)));
}

// In C++ a plain cast is undefined for NaN and for values outside the integer's range. The helper
// must therefore settle those inputs before casting: too large gives the maximum, too small the
// minimum, and NaN also the minimum.
TEST (PatchRounding, TruncationIsDefinedForEveryDouble)
{
    EXPECT_EQ (truncateToInt64 (3.9), 3);
    EXPECT_EQ (truncateToInt64 (-3.9), -3);
    EXPECT_EQ (truncateToInt64 (notANumber), std::numeric_limits<int64_t>::min());
    EXPECT_EQ (truncateToInt64 (1e30), std::numeric_limits<int64_t>::max());
    EXPECT_EQ (truncateToInt64 (-1e30), std::numeric_limits<int64_t>::min());
    EXPECT_EQ (truncateToInt64 (INFINITY), std::numeric_limits<int64_t>::max());
}

TEST (PatchRounding, SampleOffsetInBlock)
{
    // Block at 1000 ms, 48000 Hz, 512 samples: d = (t - 1000) x 48.
    const struct
    {
        TimeMs time;
        TimeMs blockStart;
        int64_t blockSize;
        // The offset stays within 0 to blockSize - 1, and an empty block gives 0. In the tie row
        // 1.5 / 48.0 is 0.03125, a power of two, so the sum is exact and d is exactly 1.5; no
        // representation error decides the result.
        int64_t expected;
    } cases[] = {
        { 1000.0104, 1000.0, 512, 0 },           // d = 0.4992
        { 1000.0105, 1000.0, 512, 1 },           // d = 0.504
        { 999.0, 1000.0, 512, 0 },               // late: first sample
        { 1020.0, 1000.0, 512, 511 },            // beyond the block: last sample
        { 1000.0 + 1.5 / 48.0, 1000.0, 512, 2 }, // half away from zero
        { 1005.0, 1000.0, 0, 0 },                // before the first block
        { notANumber, 1000.0, 512, 0 },
        { 1000.0, notANumber, 512, 0 },
        { 1e300, 0.0, 512, 511 },
        { -1e300, 0.0, 512, 0 },
    };
    for (const auto& c : cases)
        EXPECT_EQ (sampleOffsetInBlock (c.time, c.blockStart, 48000.0, c.blockSize), c.expected) << c.time;
    // The time lies a whole millisecond after the start, so the 0 here comes from the NaN rate and
    // not from a zero distance.
    EXPECT_EQ (sampleOffsetInBlock (1001.0, 1000.0, notANumber, 512), 0);
    // At the block's start: 0 for every rate and block size; an infinite time is no start.
    const struct
    {
        // With equal times and an infinite rate the product is 0 x infinity, which is NaN, and two
        // infinite times subtract to NaN; both must still give 0. In the last row 1e-13 rounds to
        // one step of a double near 1000 (about 1.14e-13), so the start is just after the time and
        // d is a tiny negative number.
        double time, blockStart, sampleRate;
        int64_t blockSize, expected;
    } startCases[] = {
        { 1000.0, 1000.0, 48000.0, 512, 0 },         { -0.0, 0.0, -48000.0, 512, 0 },
        { 1000.0, 1000.0, infinity, 512, 0 },        { 1000.0, 1000.0, notANumber, 0, 0 },
        { infinity, infinity, 48000.0, 512, 0 },     { infinity, 1000.0, 48000.0, 512, 511 },
        { 1000.0, 1000.0 + 1e-13, 48000.0, 512, 0 },
    };
    for (const auto& c : startCases)
        EXPECT_EQ (sampleOffsetInBlock (c.time, c.blockStart, c.sampleRate, c.blockSize), c.expected)
            << c.time << " " << c.blockStart << " " << c.sampleRate;
}

TEST (PatchSignalBuffers, NextPowerOfTwo)
{
    const struct
    {
        // A power of two maps to itself and 0 stays 0; 44100 lies between 32768 and 65536 and goes
        // up. The last row needs more than 32 bits, so narrower arithmetic would show.
        int64_t n, expected;
    } cases[] = { { 0, 0 },          { 1, 1 },         { 2, 2 },
                  { 3, 4 },          { 44100, 65536 }, { 48000, 65536 },
                  { 96000, 131072 }, { 65536, 65536 }, { (int64_t (1) << 40) + 1, int64_t (1) << 41 } };
    for (const auto& c : cases)
        EXPECT_EQ (nextPowerOfTwo (c.n), c.expected) << c.n;
}

TEST (PatchSignalBuffers, ResizeKeepsOldItemsAndZeroesOnlyTheNewTail)
{
    RuntimeTest::ScopedCountingPlatform platform;
    double* buffer = nullptr;
    // The arguments are the buffer, its old size and its new size in samples. A null buffer with
    // an old size of 0 is a first allocation, and the whole of it counts as new tail, hence the
    // zeros below.
    ASSERT_TRUE (resizeSignal (buffer, 0, 4));
    ASSERT_NE (buffer, nullptr);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ (buffer[i], 0.0);
    for (int i = 0; i < 4; ++i)
        buffer[i] = i + 1.0;

    EXPECT_TRUE (resizeSignal (buffer, 4, 8));
    EXPECT_EQ (std::vector<double> (buffer, buffer + 8), (std::vector<double>{ 1, 2, 3, 4, 0, 0, 0, 0 }));

    // Memory that cannot be had leaves the buffer as it was.
    const double* const before = buffer;
    // The next allocation is made to fail. The growth must obtain its new block before it gives up
    // the old one, or the pointer and the eight samples checked below would be lost.
    platform->failAllocations (1);
    EXPECT_FALSE (resizeSignal (buffer, 8, 1 << 20));
    EXPECT_EQ (buffer, before);
    EXPECT_EQ (std::vector<double> (buffer, buffer + 8), (std::vector<double>{ 1, 2, 3, 4, 0, 0, 0, 0 }));

    // Keeping the size or asking for less keeps the buffer as it is.
    EXPECT_TRUE (resizeSignal (buffer, 8, 8));
    // Asking for 2 succeeds without shrinking, so reading eight samples afterwards is still within
    // the buffer.
    EXPECT_TRUE (resizeSignal (buffer, 8, 2));
    EXPECT_EQ (std::vector<double> (buffer, buffer + 8), (std::vector<double>{ 1, 2, 3, 4, 0, 0, 0, 0 }));

    // Every buffer starts on a cache line, whatever the platform's alignment.
    for (uint64_t size : { 1, 3, 64, 1000 })
    {
        double* other = nullptr;
        ASSERT_TRUE (resizeSignal (other, 0, size));
        // An address that is a multiple of 64 has remainder 0. The sizes include ones that are no
        // multiple of a cache line, such as 3 samples or 24 bytes.
        EXPECT_EQ (reinterpret_cast<uintptr_t> (other) % 64, 0u) << size;
        freeSignal (other);
    }

    freeSignal (buffer);
    // freeSignal takes the pointer by reference and clears it, so the caller is not left with a
    // dangling address. The count of live blocks also covers the four-sample block that growing to
    // eight replaced.
    EXPECT_EQ (buffer, nullptr);
    EXPECT_EQ (platform->liveBlocks(), 0);
}

TEST (PatchSignalBuffers, FillFrom)
{
    double buffer[4] = { 1, 2, 3, 4 };
    // The last argument is the first index to fill: from 2 in a buffer of 4, samples 2 and 3
    // change.
    fillSignalFrom (buffer, 4, 9.0, 2);
    EXPECT_EQ (std::vector<double> (buffer, buffer + 4), (std::vector<double>{ 1, 2, 9, 9 }));
    // A start at the buffer's size or beyond it writes nothing, so the content stays 1, 2, 9, 9.
    fillSignalFrom (buffer, 4, 5.0, 4);
    fillSignalFrom (buffer, 4, 5.0, 7);
    EXPECT_EQ (std::vector<double> (buffer, buffer + 4), (std::vector<double>{ 1, 2, 9, 9 }));
}

TEST (PatchListBuilders, ItemsAndCapacities)
{
    RuntimeTest::ScopedCountingPlatform platform;
    {
        // The inner block destroys the lists before the live blocks are counted. Capacities exceed
        // the lengths: up to six items take 8, eight or nine take 16, and the scale's 25 take 32.
        // The pointer passed to makeList6 as third argument appears in the list as 0, not as an
        // address.
        const struct
        {
            listbase<double> list;
            std::vector<double> items;
            uint64_t capacity;
        } cases[] = {
            { makeList6 (1, 1, &platform, 0, 22, 0), { 1, 1, 0, 0, 22, 0 }, 8 },
            { makeList6d (0.5, 1, 2, 3, 4, -5), { 0.5, 1, 2, 3, 4, -5 }, 8 },
            { makeList4i (1, -2, 3, 4), { 1, -2, 3, 4 }, 8 },
            { makeList3i (4, 4, 0), { 4, 4, 0 }, 8 },
            { makeList3 (0.25, 1, 2), { 0.25, 1, 2 }, 8 },
            { makeList2 (7, 8), { 7, 8 }, 8 },
            { makeZeroList9(), std::vector<double> (9, 0.0), 16 },
            { makeZeroList8(), std::vector<double> (8, 0.0), 16 },
            { makeZeroList5(), std::vector<double> (5, 0.0), 8 },
            { makeZeroList2(), { 0, 0 }, 8 },
            { makeMinusOneList(), { -1 }, 8 },
            { makeScopeSetupList (48000.0, 1), { 1, 1, 48000, 0, 1, 0, 0, 128, 1 }, 16 },
            { makeDefaultScaleList(),
              { 12, 100, 0, 200, 0, 300, 0, 400, 0, 500, 0, 600, 0, 700, 0, 800, 0, 900, 0, 1000, 0, 1100, 0, 2, 1 },
              32 },
        };
        for (const auto& c : cases)
        {
            EXPECT_EQ (itemsOf (c.list), c.items);
            EXPECT_EQ (c.list.capacity, c.capacity);
        }
    }
    EXPECT_EQ (platform->liveBlocks(), 0);
}

TEST (PatchListBuilders, SizeRequest)
{
    const SizeRequest request = makeSizeRequest (44100.0, 65536);
    EXPECT_EQ (request.requestedSize, 44100u);
    EXPECT_EQ (request.powerOfTwoSize, 65536u);
    EXPECT_EQ (request.reserved, 0u);
    // The size arrives as a double and leaves unsigned, so NaN and negative values become 0 and a
    // value too large for 64 bits becomes the maximum instead of an undefined cast.
    EXPECT_EQ (makeSizeRequest (notANumber, 2).requestedSize, 0u);
    EXPECT_EQ (makeSizeRequest (-3.0, 2).requestedSize, 0u);
    EXPECT_EQ (makeSizeRequest (2.9, 2).requestedSize, 2u); // truncation
    EXPECT_EQ (makeSizeRequest (1e30, 2).requestedSize, UINT64_MAX);
}

TEST (PatchListSort, SortsKeysAndCarriesCompanions)
{
    RuntimeTest::ScopedCountingPlatform platform;
    {
        auto listOf = [] (std::vector<uint64_t> values)
        {
            listbase<uint64_t> list;
            for (uint64_t v : values)
                pushIndexItem (list, v);
            return list;
        };
        auto toVector = [] (const listbase<uint64_t>& list)
        { return std::vector<uint64_t> (list.items, list.items + list.length); };

        auto keys = listOf ({ 3, 1, 2 });
        auto companions = listOf ({ 30, 10, 20 });
        // Both bounds are inclusive: 0 and 2 cover three items. The companions undergo the same
        // moves as the keys, so 30 follows 3 to the end.
        listQuickSort (keys, companions, 0, 2);
        EXPECT_EQ (toVector (keys), (std::vector<uint64_t>{ 1, 2, 3 }));
        EXPECT_EQ (toVector (companions), (std::vector<uint64_t>{ 10, 20, 30 }));

        // Equal keys keep their order, so the start-up reports stay in index order.
        auto zeros = listOf ({ 0, 0, 0, 0, 0 });
        auto indexes = listOf ({ 0, 1, 2, 3, 4 });
        listQuickSort (zeros, indexes, 0, 4);
        EXPECT_EQ (toVector (indexes), (std::vector<uint64_t>{ 0, 1, 2, 3, 4 }));

        auto larger = listOf ({ 9, 4, 7, 1, 8, 2, 2, 6 });
        // The tags are ten times their keys, except that the second 2 carries 21. The result must
        // keep 20 before 21, which checks the order of equal keys among keys that do move.
        auto tags = listOf ({ 90, 40, 70, 10, 80, 20, 21, 60 });
        listQuickSort (larger, tags, 0, 7);
        EXPECT_EQ (toVector (larger), (std::vector<uint64_t>{ 1, 2, 2, 4, 6, 7, 8, 9 }));
        EXPECT_EQ (toVector (tags), (std::vector<uint64_t>{ 10, 20, 21, 40, 60, 70, 80, 90 }));

        // An empty range and a range of one change nothing.
        auto single = listOf ({ 5 });
        auto singleCompanion = listOf ({ 50 });
        listQuickSort (single, singleCompanion, 0, 0);
        // An upper bound of -1 is how an empty range arrives, so the bounds have to be signed;
        // read as unsigned, it would reach far past the list.
        listQuickSort (single, singleCompanion, 0, -1);
        EXPECT_EQ (toVector (single), (std::vector<uint64_t>{ 5 }));
    }
    EXPECT_EQ (platform->liveBlocks(), 0);
}

TEST (PatchDataRefs, MakeDataRefNamesAnInternalBuffer)
{
    RuntimeTest::ScopedCountingPlatform platform;
    {
        DataRef ref;
        // The function fills the reference the caller owns and returns that same pointer. Naming
        // it reserves no sample memory: data stays null, the requested size is 0, and the index is
        // -1 until one is assigned.
        EXPECT_EQ (makeDataRef (&ref, "DefaultSinus"), &ref);
        EXPECT_STREQ (ref.name, "DefaultSinus");
        EXPECT_STREQ (ref.tag, "buffer");
        EXPECT_EQ (ref.file, nullptr);
        EXPECT_TRUE (ref.internal);
        EXPECT_EQ (ref.index, -1);
        EXPECT_EQ (ref.data, nullptr);
        EXPECT_EQ (ref.requestedSizeInBytes, 0u);
    }
    EXPECT_EQ (platform->liveBlocks(), 0);
}
