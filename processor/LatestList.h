#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>

// A mailbox of one list of N floats: writers leave the latest list, the audio thread takes it.
// A burst of writes between two takes costs the taker one list, the last one written; memory
// is the three lists inside, whatever the rate.
//
// Threads: put and discard by one writer at a time (the caller serialises them; they never
// wait on the taker); take on one thread (the audio thread), without a lock or allocation.
// Three buffers: the writer fills its own, then swaps it with the middle one and marks it
// fresh; the taker swaps its own with the middle one only when that is fresh.
template <std::size_t N>
class LatestList
{
public:
    LatestList() = default;
    LatestList (const LatestList&) = delete;
    LatestList& operator= (const LatestList&) = delete;

    // Writer: values (N of them) become the latest list, replacing any not yet taken.
    void put (const float* values)
    {
        auto& slot = buffers[writerIndex];
        for (std::size_t i = 0; i < N; ++i)
            slot[i] = values[i];
        // Release: the taker that sees the fresh mark sees the values.
        writerIndex = middle.exchange (writerIndex | freshMark, std::memory_order_acq_rel) & indexMask;
    }

    // Writer: a list not yet taken is dropped (something newer went the patch's way by another
    // path). True when there was one.
    bool discard() { return (middle.fetch_and (indexMask, std::memory_order_acq_rel) & freshMark) != 0; }

    // Taker: the latest list not taken yet (N values, valid until the next take), or null.
    const float* take()
    {
        auto seen = middle.load (std::memory_order_relaxed);
        do
        {
            if ((seen & freshMark) == 0)
                return nullptr;
        } while (
            !middle.compare_exchange_weak (seen, takerIndex, std::memory_order_acq_rel, std::memory_order_relaxed));
        takerIndex = seen & indexMask;
        return buffers[takerIndex].data();
    }

private:
    static constexpr uint32_t indexMask = 3, freshMark = 4;

    std::array<std::array<float, N>, 3> buffers{};
    uint32_t writerIndex = 0;          // writer's
    std::atomic<uint32_t> middle{ 1 }; // index, with freshMark while not taken
    uint32_t takerIndex = 2;           // taker's
};
