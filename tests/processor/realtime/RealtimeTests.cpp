// Allocation and lock hooks: this executable replaces malloc, calloc, realloc (and with them
// operator new) and pthread_mutex_lock, counting the calls made by a thread while it has
// counting switched on. Built without sanitizers, whose interceptors own these functions.

#include "processor/support/ProcessorFixture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <dlfcn.h>
#include <pthread.h>
#include <thread>

extern "C" void* __libc_malloc (size_t);
extern "C" void* __libc_calloc (size_t, size_t);
extern "C" void* __libc_realloc (void*, size_t);

namespace
{
thread_local bool counting = false;
std::atomic<long> allocations{ 0 };
std::atomic<long> locks{ 0 };
} // namespace

extern "C" void* malloc (size_t size)
{
    if (counting)
        allocations.fetch_add (1);
    return __libc_malloc (size);
}

extern "C" void* calloc (size_t count, size_t size)
{
    if (counting)
        allocations.fetch_add (1);
    return __libc_calloc (count, size);
}

extern "C" void* realloc (void* block, size_t size)
{
    if (counting)
        allocations.fetch_add (1);
    return __libc_realloc (block, size);
}

extern "C" int pthread_mutex_lock (pthread_mutex_t* mutex)
{
    using Lock = int (*) (pthread_mutex_t*);
    static const Lock real = reinterpret_cast<Lock> (dlsym (RTLD_NEXT, "pthread_mutex_lock"));
    if (counting)
        locks.fetch_add (1);
    return real (mutex);
}

namespace
{
struct Counts
{
    long allocations, locks;
};

// Runs blocks without note-ons (a controller, a note-off and pitch bend in each) on one
// audio thread, as a host does, counting only inside processBlock; between blocks the
// message thread drains the runtime's events as the processor's timer would.
Counts countBlocksWithoutNoteOns (AudioPluginAudioProcessor& p, int blocks)
{
    juce::AudioBuffer<float> buffer (2, 64);
    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::controllerEvent (1, 1, 64), 0);
    midi.addEvent (juce::MidiMessage::noteOff (1, 60), 10);
    midi.addEvent (juce::MidiMessage::pitchWheel (1, 9000), 20);

    constexpr int warmUp = 20; // queues and buffers reach their sizes
    std::atomic<int> requested{ 0 }, finished{ 0 };
    std::thread audio (
        [&]
        {
            for (int b = 0; b < warmUp + blocks; ++b)
            {
                while (requested.load() <= b)
                    std::this_thread::yield();
                counting = b >= warmUp;
                p.processBlock (buffer, midi);
                counting = false;
                finished.store (b + 1);
            }
        });

    for (int b = 0; b < warmUp + blocks; ++b)
    {
        if (b == warmUp)
        {
            allocations = 0;
            locks = 0;
        }
        requested.store (b + 1);
        while (finished.load() <= b)
            std::this_thread::yield();
        p.handleAsyncUpdate();
    }

    audio.join();
    return { allocations.load(), locks.load() };
}
} // namespace

TEST (AudioThread, HookCountsWhatItShould)
{
    counting = true;
    auto* block = static_cast<char*> (std::malloc (16));
    std::mutex m;
    m.lock();
    m.unlock();
    counting = false;
    std::free (block);
    EXPECT_EQ (allocations.exchange (0), 1);
    EXPECT_EQ (locks.exchange (0), 1);
}

TEST (AudioThread, BlocksWithoutNoteOnsNeitherAllocateNorLock)
{
    TestProcessor p;
    p.patch->reportEveryBlock = true; // events leave the runtime after every block
    const auto counts = countBlocksWithoutNoteOns (*p, 50);
    EXPECT_EQ (counts.allocations, 0);
    EXPECT_EQ (counts.locks, 0);
}

TEST (AudioThread, BlocksWithTheSynthesiserPatchNeitherAllocateNorLock)
{
    AudioPluginAudioProcessor p;
    p.prepareToPlay (48000.0, 64);
    const auto counts = countBlocksWithoutNoteOns (p, 50);
    EXPECT_EQ (counts.allocations, 0);
    EXPECT_EQ (counts.locks, 0);
}
