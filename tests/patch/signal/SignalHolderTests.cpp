// Event-to-signal holders: a value set during event dispatch reaches the signal at the sample
// of its event; the samples before it keep the old value.

#include "patch/PatchFixture.h"
#include "patch/signal/PatchObjects.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <limits>
#include <utility>
#include <vector>

using namespace Runtime;

namespace
{
// A holder on a buffer of `capacity` samples with a guard sample on each side.
struct HolderOnBuffer
{
    explicit HolderOnBuffer (double hold, int64_t capacity = 8)
        : storage (size_t (capacity) + 2, guard)
    {
        holder.holdValue = hold;
        holder.buffer = storage.data() + 1;
        holder.setUp();
    }

    std::vector<double> perform (uint64_t n)
    {
        std::vector<double> out (n, -999.0);
        holder.perform (out.data(), n);
        return out;
    }

    bool guardsIntact() const { return storage.front() == guard && storage.back() == guard; }

    static constexpr double guard = -12345.0;
    EventSignal holder;
    std::vector<double> storage;
};
} // namespace

TEST (EventSignal, ValuesTakeEffectAtTheirEventsSample)
{
    // Hold 0 at the start of a block of 8; (offset, value) changes in dispatch order.
    const struct
    {
        const char* name;
        std::vector<std::pair<int64_t, double>> changes;
        std::vector<double> expected;
    } cases[] = {
        { "no event", {}, std::vector<double> (8, 0.0) },
        { "one change", { { 3, 5.0 } }, { 0, 0, 0, 5, 5, 5, 5, 5 } },
        { "two changes", { { 2, 1.0 }, { 5, 2.0 } }, { 0, 0, 1, 1, 1, 2, 2, 2 } },
        { "two at one offset: the last wins", { { 4, 1.0 }, { 4, 2.0 } }, { 0, 0, 0, 0, 2, 2, 2, 2 } },
        { "at offset 0 the whole block", { { 0, 7.0 } }, std::vector<double> (8, 7.0) },
        { "at the last sample", { { 7, 3.0 } }, { 0, 0, 0, 0, 0, 0, 0, 3 } },
        { "beyond the block: the last sample", { { 20, 3.0 } }, { 0, 0, 0, 0, 0, 0, 0, 3 } },
        { "an earlier offset after a later one", { { 5, 1.0 }, { 2, 2.0 } }, { 0, 0, 2, 2, 2, 2, 2, 2 } },
    };
    for (const auto& c : cases)
    {
        HolderOnBuffer h (0.0);
        for (const auto& change : c.changes)
            h.holder.set (change.second, change.first, 8);
        EXPECT_EQ (h.perform (8), c.expected) << c.name;
        EXPECT_EQ (h.holder.filledCount, 0) << c.name;
        // The next block has the last value throughout.
        const double last = c.changes.empty() ? 0.0 : c.changes.back().second;
        EXPECT_EQ (h.perform (8), std::vector<double> (8, last)) << c.name;
        EXPECT_TRUE (h.guardsIntact()) << c.name;
    }
}

TEST (EventSignal, ShorterBlockThanTheFilledCount)
{
    // Filled up to 6 against the previous block's length, then a block of 4 is rendered.
    HolderOnBuffer h (1.0);
    h.holder.set (2.0, 6, 8);
    EXPECT_EQ (h.perform (4), std::vector<double> (4, 1.0));
    EXPECT_EQ (h.perform (4), std::vector<double> (4, 2.0));
}

TEST (EventSignal, PendingOnesComeFirst)
{
    HolderOnBuffer h (0.0);
    h.holder.pendingOnes = 2;
    h.holder.set (4.0, 5, 8);
    EXPECT_EQ (h.perform (6), (std::vector<double>{ 1, 1, 0, 0, 0, 4 }));
    EXPECT_EQ (h.holder.pendingOnes, 0);
}

TEST (EventSignal, WithoutABufferOnlyTheValueChanges)
{
    EventSignal holder;
    holder.set (5.0, 3, 8);
    EXPECT_EQ (holder.filledCount, 0);
    EXPECT_EQ (holder.holdValue, 5.0);
    std::vector<double> out (4, -1.0);
    holder.perform (out.data(), 4);
    EXPECT_EQ (out, std::vector<double> (4, 5.0));
}

TEST (EventSignal, BlockSizeZeroWritesNothingOutsideTheBuffer)
{
    HolderOnBuffer h (0.0);
    h.holder.set (1.0, 0, 0); // a filled count of -1
    h.holder.set (2.0, 3, 8); // must start at sample 0, not before the buffer
    EXPECT_TRUE (h.guardsIntact());
    EXPECT_EQ (h.perform (5), (std::vector<double>{ 1, 1, 1, 2, 2 }));
    std::vector<double> none;
    h.holder.perform (none.data(), 0);
    EXPECT_EQ (h.holder.filledCount, 0);
}

// A buffer that only its holder writes keeps a held value from block to block; anything else
// must write the value again. Each step poisons the buffer first: the poison stays only where the
// buffer already held the value (the buffer's other writers are ruled out by the step sequence).
TEST (HeldOutput, WritesAgainUnlessTheBufferHoldsTheValue)
{
    constexpr double poison = -7.0;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Step
    {
        const char* name;
        bool claim;
        int buffer; // 0 or 1
        uint64_t start, n;
        double value;
        bool written;
    };
    const Step steps[] = {
        { "not claimed: every block", false, 0, 0, 8, 1.0, true },
        { "not claimed, again", false, 0, 0, 8, 1.0, true },
        { "claimed: the first block", true, 0, 0, 8, 1.0, true },
        { "the same value and length", false, 0, 0, 8, 1.0, false },
        { "a shorter block", false, 0, 0, 4, 1.0, false },
        { "a longer block than the last fill", false, 0, 0, 16, 1.0, true },
        { "another value", false, 0, 0, 16, 2.0, true },
        { "another buffer", false, 1, 0, 16, 2.0, true },
        { "a fill from a later sample", false, 1, 5, 16, 2.0, true },
        { "a whole block after it", false, 1, 0, 16, 2.0, true },
        { "-0.0 after +0.0: other bits", false, 1, 0, 16, 0.0, true },
        { "", false, 1, 0, 16, -0.0, true },
        { "NaN, the same bits twice", false, 1, 0, 16, nan, true },
        { "", false, 1, 0, 16, nan, false },
        { "a claim forgets", true, 1, 0, 16, nan, true },
    };
    std::vector<double> buffers[2] = { std::vector<double> (16), std::vector<double> (16) };
    HeldOutput output;
    bool claimed = false;
    for (const auto& step : steps)
    {
        if (step.claim)
            output.claim();
        auto& buffer = buffers[step.buffer];
        std::fill (buffer.begin(), buffer.end(), poison);
        output.hold (buffer.data(), step.start, step.n, step.value);
        // Whether the buffer holds the value over the block: every whole-block fill once claimed.
        claimed = claimed || step.claim;
        const bool whole = claimed && step.start == 0;
        EXPECT_EQ (output.holds (buffer.data(), step.n), whole) << step.name;
        EXPECT_FALSE (output.holds (buffers[1 - step.buffer].data(), step.n)) << step.name;
        EXPECT_FALSE (output.holds (buffer.data(), 17)) << step.name; // longer than any fill
        if (whole)
        {
            EXPECT_EQ (bitsOfDouble (output.heldValue), bitsOfDouble (step.value)) << step.name;
        }
        for (uint64_t i = 0; i < 16; ++i)
        {
            const bool expectValue = step.written && i >= step.start && i < step.n;
            if (expectValue && std::isnan (step.value))
                EXPECT_TRUE (std::isnan (buffer[i])) << step.name << " sample " << i;
            else if (expectValue)
                EXPECT_TRUE (buffer[i] == step.value && std::signbit (buffer[i]) == std::signbit (step.value))
                    << step.name << " sample " << i;
            else
                EXPECT_EQ (buffer[i], poison) << step.name << " sample " << i;
        }
    }

    // Another writer of the buffer forgets the held value: the same value is written again.
    auto& buffer = buffers[1];
    output.hold (buffer.data(), 0, 16, 3.0);
    ASSERT_TRUE (output.holds (buffer.data(), 16));
    std::fill (buffer.begin(), buffer.end(), poison);
    output.forget();
    EXPECT_FALSE (output.holds (buffer.data(), 16));
    output.hold (buffer.data(), 0, 16, 3.0);
    EXPECT_EQ (buffer, std::vector<double> (16, 3.0));
    EXPECT_TRUE (output.holds (buffer.data(), 16));
}

// ---- through the patch ----

using HolderThroughPatch = VeltroTest::PatchTest;

TEST_F (HolderThroughPatch, HoldersWithoutWritersKeepTheirStartingValues)
{
    initializeAndPrepare (44100.0, 32);
    const std::pair<EventSignal VeltroPatch::*, double> constants[] = {
        { &VeltroPatch::eventsig_04, 17.0 }, { &VeltroPatch::eventsig_08, 4.0 },   { &VeltroPatch::eventsig_09, 2.5 },
        { &VeltroPatch::eventsig_10, 6.0 },  { &VeltroPatch::eventsig_12, 122.0 }, { &VeltroPatch::eventsig_18, 17.0 },
    };
    // Each into a buffer of its own, as in the step sequence, which claims them.
    std::vector<std::vector<double>> outs (std::size (constants), std::vector<double> (32, 0.0));
    for (int block = 0; block < 3; ++block)
        for (size_t k = 0; k < std::size (constants); ++k)
        {
            (patch.get()->*constants[k].first).perform (outs[k].data(), 32);
            EXPECT_EQ (outs[k], std::vector<double> (32, constants[k].second)) << constants[k].second;
        }
}

TEST_F (HolderThroughPatch, NamedSetterUsesTheEventsSampleOffset)
{
    initializeAndPrepare (48000.0, 16);
    patch->updateTime (5.0 * 1000.0 / 48000.0);
    ASSERT_EQ (patch->sampleOffset, 5);
    patch->eventsig_20_set (0.75);
    patch->updateTime (9.0 * 1000.0 / 48000.0);
    patch->eventsig_20_set (-0.25);
    std::vector<double> out (16);
    patch->eventsig_20.perform (out.data(), 16);
    EXPECT_EQ (out, (std::vector<double>{ 0, 0, 0, 0, 0, 0.75, 0.75, 0.75, 0.75, -0.25, -0.25, -0.25, -0.25, -0.25,
                                          -0.25, -0.25 }));
}
