#include "runtime/ListPool.h"

#include <new>

namespace Runtime
{

namespace
{
// Room for the control block that std::shared_ptr makes for a pointer with a deleter and an
// allocator (the allocator below holds a shared pointer and a slot pointer).
constexpr std::size_t controlBlockBytes = 128;

struct Slot
{
    listbase<double> list;
    alignas (std::max_align_t) unsigned char controlBlock[controlBlockBytes];
    std::atomic<bool> inUse{ false };
};
} // namespace

struct ListPool::Storage
{
    explicit Storage (std::size_t count)
        : slots (new Slot[count])
        , numSlots (count)
    {
    }

    std::unique_ptr<Slot[]> slots;
    std::size_t numSlots;
    // The slots not in use, as last counted: lowered by each take, raised by each give-back
    // after the slot is free. While it is 0 a take gives up at once instead of trying every slot.
    std::atomic<std::size_t> freeSlots{ numSlots };
};

namespace
{
// The list stays in its slot: the pool owns it.
struct KeepInSlot
{
    void operator() (listbase<double>*) const noexcept {}
};

// Hands out the slot's own control-block room; giving it back frees the slot. Each copy keeps
// the pool's storage alive, so the last owner of a list can give it back after the pool went.
template <typename T>
struct SlotAllocator
{
    using value_type = T;

    SlotAllocator (std::shared_ptr<ListPool::Storage> poolStorage, Slot* poolSlot) noexcept
        : storage (std::move (poolStorage))
        , slot (poolSlot)
    {
    }

    template <typename U>
    SlotAllocator (const SlotAllocator<U>& other) noexcept
        : storage (other.storage)
        , slot (other.slot)
    {
    }

    T* allocate (std::size_t n)
    {
        static_assert (sizeof (T) <= controlBlockBytes, "the slot has no room for this control block");
        static_assert (alignof (T) <= alignof (std::max_align_t), "the slot's room is not aligned for it");
        if (n != 1)
            throw std::bad_alloc();
        return reinterpret_cast<T*> (slot->controlBlock);
    }

    // After the control block is gone: the slot may be taken again. The release pairs with the
    // taker's acquire, so every read of the list by its last owners happens before it is
    // written again.
    void deallocate (T*, std::size_t) noexcept
    {
        slot->inUse.store (false, std::memory_order_release);
        storage->freeSlots.fetch_add (1, std::memory_order_relaxed);
    }

    template <typename U>
    bool operator== (const SlotAllocator<U>& other) const noexcept
    {
        return slot == other.slot;
    }
    template <typename U>
    bool operator!= (const SlotAllocator<U>& other) const noexcept
    {
        return slot != other.slot;
    }

    std::shared_ptr<ListPool::Storage> storage;
    Slot* slot;
};
} // namespace

ListPool::ListPool (std::size_t numLists, uint64_t itemsPerList)
    : storage (std::make_shared<Storage> (numLists))
{
    for (std::size_t i = 0; i < numLists; ++i)
        storage->slots[i].list.reserve (itemsPerList, false);
}

SharedListPtr ListPool::acquire (uint64_t length)
{
    const std::size_t count = storage->numSlots;
    // Every list out (the handlers' threads are late): no slot to try. A give-back racing with
    // this is seen by the next take.
    if (storage->freeSlots.load (std::memory_order_relaxed) == 0)
        return nullptr;
    const std::size_t start = count > 0 ? nextSlot.fetch_add (1, std::memory_order_relaxed) % count : 0;
    for (std::size_t k = 0; k < count; ++k)
    {
        Slot& slot = storage->slots[(start + k) % count];
        // A plain load first: only a slot that looks free is worth the compare-and-swap.
        if (slot.inUse.load (std::memory_order_relaxed))
            continue;
        bool expected = false;
        if (!slot.inUse.compare_exchange_strong (expected, true, std::memory_order_acquire, std::memory_order_relaxed))
            continue;

        slot.list.reserve (length, false);
        if (slot.list.capacity < length)
        {
            slot.inUse.store (false, std::memory_order_release);
            return nullptr; // the platform could not allocate
        }
        storage->freeSlots.fetch_sub (1, std::memory_order_relaxed);
        slot.list.length = length;
        return SharedListPtr (&slot.list, KeepInSlot{}, SlotAllocator<listbase<double>> (storage, &slot));
    }
    return nullptr;
}

SharedListPtr ListPool::acquireCopy (const listbase<double>& source)
{
    SharedListPtr list = acquire (source.length);
    if (list != nullptr)
        for (uint64_t i = 0; i < source.length; ++i)
            list->items[i] = source.items[i];
    return list;
}

std::size_t ListPool::size() const
{
    return storage->numSlots;
}

std::size_t ListPool::countInUse() const
{
    std::size_t n = 0;
    for (std::size_t i = 0; i < storage->numSlots; ++i)
        n += storage->slots[i].inUse.load (std::memory_order_acquire) ? 1 : 0;
    return n;
}

} // namespace Runtime
