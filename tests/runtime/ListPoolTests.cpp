// The pool of list-message lists: lists made ahead, taken without allocating, given back by
// their last owner on any thread.

#include "runtime/Events.h"
#include "runtime/ListPool.h"
#include "tests/runtime/CountingPlatform.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

namespace RuntimeTest
{
namespace
{

using Runtime::ListPool;
using Runtime::SharedListPtr;

TEST (ListPool, ListsAreTakenUntilNoneIsLeftAndComeBackWithTheirStorage)
{
    ScopedCountingPlatform platform;
    ListPool pool (2, 16);
    EXPECT_EQ (platform->mallocCalls.load(), 2); // each list's storage, made ahead

    SharedListPtr first = pool.acquire (16);
    SharedListPtr second = pool.acquire (3);
    ASSERT_NE (first, nullptr);
    ASSERT_NE (second, nullptr);
    EXPECT_EQ (first->length, 16u);
    EXPECT_EQ (second->length, 3u);
    EXPECT_NE (first.get(), second.get());
    EXPECT_EQ (pool.acquire (1), nullptr); // both are out
    EXPECT_EQ (pool.countInUse(), 2u);

    // A copy shares the list: it comes back only when the last owner lets go.
    double* const firstItems = first->items;
    SharedListPtr copy = first;
    first.reset();
    EXPECT_EQ (pool.acquire (1), nullptr);
    copy.reset();
    EXPECT_EQ (pool.countInUse(), 1u);

    const double values[] = { 1.5, -2.0, 3.25, 0.0, 1e300 };
    Runtime::listbase<double> source;
    for (double v : values)
        source.push (v);
    const int64_t beforeReuse = platform->mallocCalls.load();
    SharedListPtr again = pool.acquireCopy (source);
    ASSERT_NE (again, nullptr);
    EXPECT_EQ (again->items, firstItems);
    ASSERT_EQ (again->length, 5u);
    for (uint64_t i = 0; i < 5; ++i)
        EXPECT_EQ ((*again)[i], values[i]);
    EXPECT_EQ (platform->mallocCalls.load(), beforeReuse);
}

TEST (ListPool, ALongerListGrowsItsSlotOnce)
{
    ScopedCountingPlatform platform;
    ListPool pool (1, 8);
    const int64_t before = platform->mallocCalls.load();
    pool.acquire (100).reset();
    EXPECT_EQ (platform->mallocCalls.load(), before + 1);
    SharedListPtr list = pool.acquire (100);
    ASSERT_NE (list, nullptr);
    EXPECT_EQ (list->length, 100u);
    EXPECT_EQ (platform->mallocCalls.load(), before + 1);
}

// A pool taken to its last list and given back, over and over: every slot serves again, and an
// empty pool gives up until a list comes back.
TEST (ListPool, AnEmptiedPoolServesAgainOnceItsListsComeBack)
{
    ListPool pool (3, 4);
    for (int round = 0; round < 4; ++round)
    {
        std::vector<SharedListPtr> taken;
        for (int i = 0; i < 3; ++i)
            taken.push_back (pool.acquire (2));
        for (const SharedListPtr& list : taken)
            ASSERT_NE (list, nullptr) << "round " << round;
        EXPECT_EQ (pool.acquire (1), nullptr) << "round " << round;
        taken.pop_back();
        SharedListPtr again = pool.acquire (1); // the one given back
        ASSERT_NE (again, nullptr) << "round " << round;
        EXPECT_EQ (pool.acquire (1), nullptr) << "round " << round;
        taken.clear();
        again.reset();
        EXPECT_EQ (pool.countInUse(), 0u) << "round " << round;
    }
}

// A list message may still sit in a queue when the engine, and its pool, go.
TEST (ListPool, AListOutlivesItsPool)
{
    SharedListPtr list;
    {
        ListPool pool (4, 8);
        list = pool.acquire (2);
        ASSERT_NE (list, nullptr);
        list->items[0] = 4.0;
        list->items[1] = 5.0;
    }
    EXPECT_EQ ((*list)[0], 4.0);
    EXPECT_EQ ((*list)[1], 5.0);
    list.reset(); // gives the slot back to storage that only the list kept alive
}

TEST (ListPool, AMessageEventTakesThePooledListAsItIs)
{
    ListPool pool (1, 8);
    SharedListPtr list = pool.acquire (1);
    list->items[0] = 9.0;
    Runtime::listbase<double>* const raw = list.get();
    const Runtime::MessageEvent message (7, 0.0, std::move (list), 0, nullptr);
    EXPECT_EQ (message.kind, Runtime::MessageEvent::listKind);
    EXPECT_EQ (message.list.get(), raw);
    EXPECT_EQ ((*message.list)[0], 9.0);
}

// Two threads take lists, fill them and hand them to a third, which reads and drops them:
// every list read holds what its taker wrote, and every list comes back. Each thread gives up
// at a deadline (a pool that never gives a list back, or a list that never arrives), and the
// test then fails by name.
TEST (ListPoolThreads, TakersAndAReaderOnOtherThreads)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (120);
    const auto late = [deadline] { return std::chrono::steady_clock::now() > deadline; };
    std::atomic<bool> takerStalled{ false }, readerStalled{ false };
    ListPool pool (16, 8);
    std::mutex queueMutex;
    std::deque<SharedListPtr> queue;
    std::atomic<int> takersDone{ 0 };
    std::atomic<long> read{ 0 }, mismatches{ 0 };
    constexpr int perTaker = 20000;

    const auto taker = [&] (double tag)
    {
        for (int i = 0; i < perTaker; ++i)
        {
            SharedListPtr list;
            while ((list = pool.acquire (3)) == nullptr)
            {
                if (late())
                {
                    takerStalled = true;
                    takersDone.fetch_add (1);
                    return;
                }
                std::this_thread::yield();
            }
            list->items[0] = tag;
            list->items[1] = double (i);
            list->items[2] = tag + double (i);
            const std::lock_guard<std::mutex> lock (queueMutex);
            queue.push_back (std::move (list));
        }
        takersDone.fetch_add (1);
    };
    std::thread a (taker, 1000000.0), b (taker, 2000000.0);
    std::thread reader (
        [&]
        {
            for (;;)
            {
                SharedListPtr list;
                {
                    const std::lock_guard<std::mutex> lock (queueMutex);
                    if (!queue.empty())
                    {
                        list = std::move (queue.front());
                        queue.pop_front();
                    }
                }
                if (list == nullptr)
                {
                    if (takersDone.load() == 2)
                    {
                        const std::lock_guard<std::mutex> lock (queueMutex);
                        if (queue.empty())
                            return;
                    }
                    if (late())
                    {
                        readerStalled = true;
                        return;
                    }
                    std::this_thread::yield();
                    continue;
                }
                if (list->length != 3 || list->items[0] + list->items[1] != list->items[2])
                    mismatches.fetch_add (1);
                read.fetch_add (1);
            }
        });
    a.join();
    b.join();
    reader.join();
    EXPECT_FALSE (takerStalled.load()) << "a taker found the pool empty until the deadline";
    EXPECT_FALSE (readerStalled.load()) << "the reader waited for lists until the deadline";
    EXPECT_EQ (read.load(), 2L * perTaker);
    EXPECT_EQ (mismatches.load(), 0);
    EXPECT_EQ (pool.countInUse(), 0u);
}

} // namespace
} // namespace RuntimeTest
