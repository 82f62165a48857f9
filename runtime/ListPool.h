#pragma once

#include "runtime/List.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>

namespace Runtime
{

// Lists for list messages, made ahead so that sending one allocates nothing: a fixed number of
// lists, each with its item storage reserved and with room for the shared pointer's control
// block beside it. A list taken from the pool goes back to it when its last owner lets go, on
// whatever thread that is; the pool's storage lives until the pool and every list it handed
// out are gone.
//
// Threads: acquire on any thread, without a lock (one compare-and-swap per slot that looks free;
// none while every list is out).
class ListPool
{
public:
    ListPool (std::size_t numLists, uint64_t itemsPerList);
    ListPool (const ListPool&) = delete;
    ListPool& operator= (const ListPool&) = delete;

    // A list of length items (their values left to the caller to write before it shares the
    // list), or null when every list is in use. A list longer than the reserved storage grows
    // once and keeps its larger storage.
    SharedListPtr acquire (uint64_t length);
    // A copy of source, as above.
    SharedListPtr acquireCopy (const listbase<double>& source);

    std::size_t size() const;
    // Lists that are out (for tests).
    std::size_t countInUse() const;

    struct Storage;

private:
    std::shared_ptr<Storage> storage;
    std::atomic<std::size_t> nextSlot{ 0 };
};

} // namespace Runtime
