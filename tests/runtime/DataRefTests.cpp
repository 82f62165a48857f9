/*
 * Exercises how a data reference obtains, grows, moves and gives up memory, and how a typed view
 * lays frames and channels over it. A test puts a requested size on the reference, directly or
 * through a view, and allocateIfNeeded then turns the request into the actual size and pointer.
 * The view holds its own size, channels and frameData, so tests compare view and reference after a
 * change. The fixture's platform supplies the memory, counts live blocks and raised errors, and
 * can be told to fail an allocation.
 */
#include "CountingPlatform.h"

#include "runtime/DataRef.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <utility>

using namespace Runtime;
using DataRefTest = RuntimeTest::CountingPlatformTest;

namespace
{
// Takes the copy from the platform's malloc because the DataRef that gets the pointer gives it
// back to the same platform, which the live block counts in the move assignment test rely on. The
// extra byte holds the terminating zero that strcpy writes.
char* copyText (const char* text)
{
    auto* copy = static_cast<char*> (platformInterface->malloc (std::strlen (text) + 1));
    std::strcpy (copy, text);
    return copy;
}

// Looks at sizeInBytes bytes, so a reference of size 0 passes without its data pointer being read.
// Tests therefore check the size separately.
bool allZero (const DataRef& ref)
{
    const auto* bytes = static_cast<const unsigned char*> (ref.data);
    for (uint64_t i = 0; i < ref.sizeInBytes; ++i)
        if (bytes[i] != 0)
            return false;
    return true;
}
} // namespace

TEST (DataRef, StartsEmpty)
{
    DataRef ref;
    EXPECT_EQ (ref.name, nullptr);
    EXPECT_EQ (ref.file, nullptr);
    EXPECT_EQ (ref.tag, nullptr);
    EXPECT_EQ (ref.sizeInBytes, 0u);
    EXPECT_EQ (ref.requestedSizeInBytes, 0u);
    EXPECT_EQ (ref.data, nullptr);
    EXPECT_FALSE (ref.updated || ref.ownsData || ref.fresh || ref.internal);
    EXPECT_EQ (ref.index, -1);
    EXPECT_EQ (ref.type.kind, DataType::untyped);
}

// Building a view writes a type into a reference that has none: float64Buffer, 0 channels, 44100
// Hz. With no channels there are no frames, so size is 0 and frameData is null.
TEST_F (DataRefTest, ViewOnAnUntypedEmptyReferenceTypesItAndHasNoFrames)
{
    DataRef ref;
    DataViewRef<double, Float64Buffer> view (new Float64Buffer (ref));
    EXPECT_EQ (ref.type.kind, DataType::float64Buffer);
    EXPECT_EQ (ref.type.channels, 0u);
    EXPECT_EQ (ref.type.sampleRate, 44100.0);
    EXPECT_EQ (view->size, 0u);
    EXPECT_EQ (view->channels, 0u);
    EXPECT_EQ (view->frameData, nullptr);
    EXPECT_EQ (view->referenceCount, 1);

    // A typed reference keeps its type.
    ref.type.sampleRate = 48000.0;
    ref.type.channels = 2;
    Float64Buffer second (ref);
    EXPECT_EQ (ref.type.sampleRate, 48000.0);
    EXPECT_EQ (second.channels, 2u);
}

TEST_F (DataRefTest, FirstAllocationIsZeroedAndFreshAndASmallerRequestChangesNothing)
{
    DataRef ref;
    DataViewRef<double, Float64Buffer> view (new Float64Buffer (ref));
    // The size is given in bytes, followed by the channels: 131072 bytes / 8 bytes per double / 1
    // channel gives the 16384 frames checked below.
    view->requestSize (131072, 1);
    view->setSampleRate (48000.0);
    EXPECT_EQ (ref.type.sampleRate, 48000.0);
    // allocateIfNeeded returns the view to go on with. Here it is the same one, so assigning it
    // back to its holder must leave the count at 1.
    view = view->allocateIfNeeded();

    EXPECT_EQ (ref.sizeInBytes, 131072u);
    EXPECT_TRUE (ref.ownsData);
    EXPECT_TRUE (ref.fresh);
    EXPECT_EQ (view->size, 16384u);
    EXPECT_EQ (view->channels, 1u);
    EXPECT_EQ (view->frameData, ref.data);
    EXPECT_TRUE (allZero (ref));
    EXPECT_EQ (view->referenceCount, 1);

    view->frameData[5] = 2.5;
    const void* memory = ref.data;
    const int64_t allocations = counting().allocations.load();
    // A request below the standing one is ignored: 65536 after 131072 leaves the requested size as
    // it was. The next allocateIfNeeded then has nothing to do, so pointer, contents and
    // allocation count stay.
    view->requestSize (65536, 1);
    EXPECT_EQ (ref.requestedSizeInBytes, 131072u);
    view->allocateIfNeeded();
    EXPECT_EQ (ref.data, memory);
    EXPECT_EQ (ref.sizeInBytes, 131072u);
    EXPECT_EQ (view->frameData[5], 2.5);
    EXPECT_EQ (counting().allocations.load(), allocations);
}

TEST_F (DataRefTest, FlatSetSizeKeepsOwnedMemoryWhenShrinking)
{
    DataRef ref;
    Float64Buffer view (ref);
    view.requestSize (131072, 1);
    view.allocateIfNeeded();
    view.frameData[100] = 7.0;
    // Cleared by hand, so that a true value after the resize could come from setSize alone.
    ref.fresh = false;
    const void* memory = ref.data;

    // The qualified call picks the base class's setSize, which counts single elements: 8192 x 8 =
    // 65536 bytes. Unlike requestSize it does lower the requested size; the reported size shrinks
    // while the block stays where it is.
    view.DataView<double, DataRef>::setSize (8192);
    EXPECT_EQ (ref.requestedSizeInBytes, 65536u);
    EXPECT_EQ (ref.sizeInBytes, 65536u);
    EXPECT_EQ (ref.data, memory);
    EXPECT_FALSE (ref.fresh);
    EXPECT_EQ (static_cast<double*> (ref.data)[100], 7.0);
    EXPECT_EQ (view.size, 8192u);
}

TEST_F (DataRefTest, GrowingOwnedMemoryKeepsTheOldBytesAndZeroesTheRest)
{
    DataRef ref;
    ref.requestedSizeInBytes = 16;
    ref.allocateIfNeeded();
    EXPECT_TRUE (ref.fresh);
    std::memset (ref.data, 0xAB, 16);

    // Growing from 16 to 32 bytes must carry bytes 0 to 15 over and clear 16 to 31. The fill of
    // 0xAB tells the two halves apart, and fresh turns false because the block now holds earlier
    // contents.
    ref.requestedSizeInBytes = 32;
    ref.allocateIfNeeded();
    EXPECT_FALSE (ref.fresh);
    EXPECT_EQ (ref.sizeInBytes, 32u);
    const auto* bytes = static_cast<const unsigned char*> (ref.data);
    for (int i = 0; i < 32; ++i)
        EXPECT_EQ (bytes[i], i < 16 ? 0xAB : 0) << "byte " << i;
    EXPECT_EQ (counting().liveBlocks(), 1); // the old block went back to the platform
}

TEST_F (DataRefTest, NothingRequestedMeansNothingAllocated)
{
    DataRef ref;
    ref.allocateIfNeeded();
    EXPECT_EQ (ref.data, nullptr);
    EXPECT_FALSE (ref.ownsData);
    EXPECT_EQ (counting().allocations.load(), 0);

    Float64Buffer view (ref);
    // The view itself comes back even when no memory was made, so a caller can assign the result
    // without testing it for null.
    EXPECT_EQ (view.allocateIfNeeded(), &view); // no channels requested
    EXPECT_EQ (ref.data, nullptr);
}

TEST_F (DataRefTest, BorrowedMemoryIsNeitherCopiedNorFreed)
{
    double outside[4] = { 1.0, 2.0, 3.0, 4.0 };
    {
        DataRef ref;
        ref.data = outside;
        ref.sizeInBytes = sizeof (outside);
        ref.ownsData = false;
        ref.requestedSizeInBytes = 16; // smaller than the borrowed block, which is still not kept
        ref.allocateIfNeeded();
        EXPECT_NE (ref.data, static_cast<void*> (outside));
        EXPECT_TRUE (ref.ownsData);
        EXPECT_TRUE (ref.fresh);
        EXPECT_TRUE (allZero (ref));

        // The lender keeps the default ownsData of false, and that flag is what makes its
        // destructor leave the array alone. The block that ref allocated for itself above is freed
        // at the same brace, hence 0 live blocks.
        DataRef lender;
        lender.data = outside;
        lender.sizeInBytes = sizeof (outside);
    } // the lender must not free the stack array
    EXPECT_EQ (outside[3], 4.0);
    EXPECT_EQ (counting().liveBlocks(), 0);
}

TEST_F (DataRefTest, InterleavedSetSizeCountsFramesTimesChannels)
{
    DataRef ref;
    DataViewRef<double, Float64Buffer> view (new Float64Buffer (ref));
    // 16 frames x 8 bytes x 2 channels = 256 bytes. The view's own setSize below takes frames, so
    // 40 means 40 x 2 x 8 = 640 bytes.
    view->requestSize (16 * 8 * 2, 2);
    view->allocateIfNeeded();
    EXPECT_EQ (view->size, 16u);
    view->setSize (40);
    EXPECT_EQ (ref.requestedSizeInBytes, 40u * 2u * 8u);
    EXPECT_EQ (ref.sizeInBytes, 640u);
    EXPECT_EQ (view->size, 40u);
    // Frame 39, channel 1 sits at 39 x 2 + 1 = 79, the last of the 80 interleaved doubles.
    view->at (39, 1) = 1.0;
    EXPECT_EQ (static_cast<double*> (ref.data)[79], 1.0);
}

TEST_F (DataRefTest, SetChannelsKeepsFramesAndClearsContents)
{
    DataRef ref;
    DataViewRef<double, Float64Buffer> view (new Float64Buffer (ref));
    view->requestSize (100 * 8, 1);
    view->allocateIfNeeded();
    for (uint64_t i = 0; i < 100; ++i)
        view->frameData[i] = 1.0 + double (i);

    // The frame count is kept and the bytes follow: 100 x 2 x 8 = 1600. The values written above
    // start at 1.0, so a sample left over from the one-channel layout would show up in allZero.
    view->setChannels (2);
    EXPECT_EQ (view->size, 100u);
    EXPECT_EQ (view->channels, 2u);
    EXPECT_EQ (ref.type.channels, 2u);
    EXPECT_EQ (ref.sizeInBytes, 1600u);
    EXPECT_TRUE (ref.fresh);
    EXPECT_TRUE (allZero (ref));
    EXPECT_EQ (view->frameData, ref.data);
    EXPECT_EQ (counting().liveBlocks(), 1);

    const void* memory = ref.data;
    view->setChannels (2); // same count: nothing happens
    EXPECT_EQ (ref.data, memory);
}

TEST_F (DataRefTest, ChangingTheRequestedChannelsClearsTheMemory)
{
    DataRef ref;
    Float64Buffer view (ref);
    view.requestSize (64, 1);
    view.allocateIfNeeded();
    std::memset (ref.data, 0x11, 64);
    // The byte size stays 64, so the clearing can come from the channel change alone and not from
    // growth. The same bytes now make 64 / (2 x 8) = 4 frames.
    view.requestSize (64, 2);
    view.allocateIfNeeded();
    EXPECT_EQ (view.channels, 2u);
    EXPECT_EQ (view.size, 4u);
    EXPECT_TRUE (allZero (ref));
}

TEST_F (DataRefTest, ReleasingTheLastViewReferenceKeepsTheReferenceAndItsMemory)
{
    DataRef ref;
    auto* raw = new Float64Buffer (ref);
    DataViewRef<double, Float64Buffer> first (raw);
    DataViewRef<double, Float64Buffer> second (first);
    EXPECT_EQ (raw->referenceCount, 2);
    first->requestSize (80, 1);
    first = first->allocateIfNeeded(); // the same view: the count stays
    EXPECT_EQ (raw->referenceCount, 2);

    // Holders count the view, not the memory under it. After both releases raw is dangling, so the
    // later checks go through ref, which still owns its 80 bytes.
    first.release();
    EXPECT_FALSE (first);
    EXPECT_EQ (raw->referenceCount, 1);
    static_cast<double*> (ref.data)[9] = 3.0;
    second.release(); // deletes the view (a leak or double delete shows under the sanitizers)
    EXPECT_FALSE (second);
    EXPECT_EQ (ref.sizeInBytes, 80u);
    EXPECT_EQ (static_cast<double*> (ref.data)[9], 3.0);
    EXPECT_EQ (counting().liveBlocks(), 1);

    // Replacing the held view drops the old one.
    DataViewRef<double, Float64Buffer> holder (new Float64Buffer (ref));
    holder = new Float64Buffer (ref);
    EXPECT_EQ (holder->referenceCount, 1);
    // Moving hands the counted reference over: the old holder is left empty and the count stays 1,
    // where a copy would have made it 2.
    DataViewRef<double, Float64Buffer> moved (std::move (holder));
    EXPECT_FALSE (holder);
    EXPECT_EQ (moved->referenceCount, 1);
}

TEST_F (DataRefTest, MoveConstructionTransfersEverythingButFreshness)
{
    DataRef source;
    source.name = copyText ("DefaultSinus");
    source.tag = copyText ("buffer");
    source.requestedSizeInBytes = 64;
    source.allocateIfNeeded();
    source.internal = true;
    source.updated = true;
    source.index = 3;
    source.type = DataType{ DataType::float64Buffer, 1, 48000.0 };
    // Kept before the move because source.data is null afterwards. An equal pointer in the target
    // shows that the block was handed over and not copied.
    void* memory = source.data;

    DataRef moved (std::move (source));
    EXPECT_STREQ (moved.name, "DefaultSinus");
    EXPECT_STREQ (moved.tag, "buffer");
    EXPECT_EQ (moved.data, memory);
    EXPECT_EQ (moved.sizeInBytes, 64u);
    EXPECT_EQ (moved.requestedSizeInBytes, 64u);
    EXPECT_TRUE (moved.ownsData && moved.internal && moved.updated);
    EXPECT_FALSE (moved.fresh);
    EXPECT_EQ (moved.index, 3);
    EXPECT_EQ (moved.type.sampleRate, 48000.0);

    EXPECT_EQ (source.name, nullptr);
    EXPECT_EQ (source.tag, nullptr);
    EXPECT_EQ (source.data, nullptr);
    EXPECT_EQ (source.sizeInBytes, 0u);
    EXPECT_EQ (source.requestedSizeInBytes, 0u);
    EXPECT_FALSE (source.ownsData);
    EXPECT_EQ (source.index, -1);
    EXPECT_TRUE (source.internal); // the other flags and the type stay
    EXPECT_EQ (source.type.kind, DataType::float64Buffer);
}

TEST_F (DataRefTest, MoveAssignmentFreesWhatTheTargetHeld)
{
    {
        DataRef target;
        target.name = copyText ("old");
        target.file = copyText ("old.wav");
        target.tag = copyText ("buffer");
        target.requestedSizeInBytes = 32;
        target.allocateIfNeeded();
        // Three strings and one data block. All four must go back when the target is assigned to.
        ASSERT_EQ (counting().liveBlocks(), 4);

        DataRef source;
        source.name = copyText ("new");
        // The two flags are set to opposite values, so the check below can tell whether the target
        // kept its own.
        source.fresh = true;
        target.fresh = false;
        target = std::move (source);
        EXPECT_EQ (counting().liveBlocks(), 1); // only the new name is left
        EXPECT_STREQ (target.name, "new");
        EXPECT_EQ (target.data, nullptr);
        EXPECT_EQ (target.file, nullptr);
        EXPECT_FALSE (target.fresh); // the target's freshness stays

        // Moving an object onto itself must not free its name before taking it over, or the string
        // would be lost.
        DataRef& alias = target;
        target = std::move (alias);
        EXPECT_STREQ (target.name, "new");
    }
    EXPECT_EQ (counting().liveBlocks(), 0);
}

TEST_F (DataRefTest, FailedAllocationRaisesAndKeepsTheOldMemory)
{
    DataRef ref;
    ref.requestedSizeInBytes = 16;
    ref.allocateIfNeeded();
    std::memset (ref.data, 0x5A, 16);
    void* memory = ref.data;

    counting().failAllocations (1);
    // The request of 64 stands through the failures below, so the final allocateIfPossible grows
    // the block without a new request.
    ref.requestedSizeInBytes = 64;
    EXPECT_THROW (ref.allocateIfNeeded(), std::runtime_error);
    EXPECT_EQ (ref.data, memory);
    EXPECT_EQ (ref.sizeInBytes, 16u);
    EXPECT_TRUE (ref.ownsData);
    EXPECT_EQ (static_cast<unsigned char*> (ref.data)[15], 0x5A);

    // With a platform whose raiseError returns, the reference still keeps what it had.
    counting().swallowErrors.store (true);
    counting().failAllocations (1);
    ref.allocateIfNeeded();
    EXPECT_EQ (ref.data, memory);
    EXPECT_EQ (ref.sizeInBytes, 16u);

    // A caller that can do without the memory is told, and nothing is raised.
    const int64_t raised = counting().raisedErrors.load();
    counting().failAllocations (1);
    EXPECT_FALSE (ref.allocateIfPossible());
    EXPECT_EQ (ref.data, memory);
    EXPECT_EQ (ref.sizeInBytes, 16u);
    EXPECT_EQ (counting().raisedErrors.load(), raised);
    EXPECT_TRUE (ref.allocateIfPossible());
    EXPECT_EQ (ref.sizeInBytes, 64u);
    EXPECT_EQ (static_cast<unsigned char*> (ref.data)[15], 0x5A);
}

TEST_F (DataRefTest, SizesThatOverflowRaiseAndChangeNothing)
{
    DataRef ref;
    DataViewRef<double, Float64Buffer> view (new Float64Buffer (ref));
    view->requestSize (10 * 2 * 8, 2);
    view->allocateIfNeeded();
    view->at (9, 1) = 6.0;
    const void* memory = ref.data;

    // Runs a change that must throw, then checks that neither the reference nor the view has
    // moved. A change that returns is recorded as a failure and the state is still compared.
    auto expectRefused = [&] (auto&& change, const char* what)
    {
        try
        {
            change();
            ADD_FAILURE() << what << " returned";
        }
        catch (const std::runtime_error& error)
        {
            EXPECT_STREQ (error.what(), "data reference too large") << what;
        }
        EXPECT_EQ (ref.data, memory) << what;
        EXPECT_EQ (ref.sizeInBytes, 160u) << what;
        EXPECT_EQ (ref.requestedSizeInBytes, 160u) << what;
        EXPECT_EQ (ref.type.channels, 2u) << what;
        EXPECT_EQ (view->channels, 2u) << what;
        EXPECT_EQ (view->size, 10u) << what;
        EXPECT_EQ (view->at (9, 1), 6.0) << what;
    };
    // 2^62 frames of 2 channels wrap 2^62 x 2 x 8 to 0 bytes; 2^61 frames wrap 2^61 x 8 to 0.
    expectRefused ([&] { view->setSize (uint64_t (1) << 62); }, "interleaved setSize");
    expectRefused ([&] { view->DataView<double, DataRef>::setSize (uint64_t (1) << 61); }, "flat setSize");
    // With the 10 existing frames the product is 10 x 2^61 x 8 = 10 x 2^64, which also wraps to 0
    // bytes.
    expectRefused ([&] { view->setChannels (uint64_t (1) << 61); }, "setChannels");

    // The largest product that fits passes unchanged; no channels make no bytes.
    uint64_t bytes = 0;
    // (2^60 - 1) x 2 x 8 = 2^64 - 16, which is UINT64_MAX - 15. One more frame would wrap. In the
    // call after it, 0 channels give 0 bytes although UINT64_MAX x 8 alone would overflow.
    EXPECT_TRUE (dataSizeInBytes ((uint64_t (1) << 60) - 1, 2, 8, bytes));
    EXPECT_EQ (bytes, UINT64_MAX - 15);
    EXPECT_TRUE (dataSizeInBytes (UINT64_MAX, 0, 8, bytes));
    EXPECT_EQ (bytes, 0u);
}
