#include "processor/LatestList.h"
#include "support/Wait.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <thread>

namespace
{
constexpr std::size_t length = 186;

std::array<float, length> listOf (float value)
{
    std::array<float, length> values;
    values.fill (value);
    return values;
}
} // namespace

// What a take gives after each sequence of writes: the latest list put and not dropped, once.
TEST (LatestList, TakeGivesTheLatestListOnce)
{
    struct Case
    {
        const char* name;
        std::vector<float> puts;
        bool discardAfter;
        float expected; // < 0: nothing to take
    };
    const Case cases[] = {
        { "nothing put", {}, false, -1.0f },
        { "one put", { 1.0f }, false, 1.0f },
        { "a burst", { 1.0f, 2.0f, 3.0f, 4.0f, 5.0f }, false, 5.0f },
        { "put, then dropped", { 1.0f, 2.0f }, true, -1.0f },
    };

    for (const auto& c : cases)
    {
        LatestList<length> box;
        for (float v : c.puts)
        {
            const auto values = listOf (v);
            box.put (values.data());
        }
        if (c.discardAfter)
        {
            EXPECT_TRUE (box.discard()) << c.name;
        }
        const float* taken = box.take();
        if (c.expected < 0.0f)
        {
            EXPECT_EQ (taken, nullptr) << c.name;
            continue;
        }
        ASSERT_NE (taken, nullptr) << c.name;
        for (std::size_t i = 0; i < length; ++i)
            ASSERT_EQ (taken[i], c.expected) << c.name << " at " << i;
        EXPECT_EQ (box.take(), nullptr) << c.name << ": taken twice";
        EXPECT_FALSE (box.discard()) << c.name << ": nothing left to drop";
    }
}

// A writer puts lists whose values all equal their sequence number while the taker takes:
// every list taken is whole (one number throughout), the numbers only grow, and the last
// taken is the last put.
TEST (LatestList, ATakerOnAnotherThreadSeesWholeListsInOrder)
{
    LatestList<length> box;
    constexpr int puts = 200000;
    std::atomic<bool> writerDone{ false };
    std::thread writer (
        [&]
        {
            for (int k = 1; k <= puts; ++k)
            {
                const auto values = listOf (static_cast<float> (k));
                box.put (values.data());
            }
            writerDone.store (true);
        });

    float lastTaken = 0.0f;
    long torn = 0, backwards = 0;
    const auto check = [&] (const float* taken)
    {
        for (std::size_t i = 1; i < length; ++i)
            torn += taken[i] != taken[0] ? 1 : 0;
        backwards += taken[0] <= lastTaken ? 1 : 0;
        lastTaken = taken[0];
    };
    const bool finished = waitUntil (
        [&]
        {
            if (const float* taken = box.take())
                check (taken);
            return writerDone.load();
        });
    writer.join();
    ASSERT_TRUE (finished) << "the writer did not finish in time";
    if (const float* taken = box.take())
        check (taken);

    EXPECT_EQ (torn, 0);
    EXPECT_EQ (backwards, 0);
    EXPECT_EQ (lastTaken, static_cast<float> (puts));
}
