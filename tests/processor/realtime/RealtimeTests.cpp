// Allocation and lock hooks: this executable replaces malloc, calloc, realloc and the aligned
// allocators aligned_alloc, posix_memalign and memalign (and with them every form of operator
// new, the aligned ones included, and the runtime's platform allocator) and
// pthread_mutex_lock, counting the calls made by a thread while it has counting switched on.
// Built without sanitizers, whose interceptors own these functions. With
// VELTRO_TRACE_ALLOCATIONS set, every counted allocation prints its call stack (symbolise it
// with addr2line) to find where it comes from.

#include "processor/support/ProcessorFixture.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <dlfcn.h>
#include <execinfo.h>
#include <new>
#include <pthread.h>
#include <thread>
#include <unistd.h>

extern "C" void* __libc_malloc (size_t);
extern "C" void* __libc_calloc (size_t, size_t);
extern "C" void* __libc_realloc (void*, size_t);
extern "C" void* __libc_memalign (size_t, size_t);

namespace
{
thread_local bool counting = false;
std::atomic<long> allocations{ 0 };
std::atomic<long> locks{ 0 };
const bool traceAllocations = std::getenv ("VELTRO_TRACE_ALLOCATIONS") != nullptr;

void countAllocation()
{
    if (!counting)
        return;
    allocations.fetch_add (1);
    if (traceAllocations)
    {
        counting = false;
        void* frames[24];
        const int n = backtrace (frames, 24);
        backtrace_symbols_fd (frames, n, STDERR_FILENO);
        ::write (STDERR_FILENO, "----\n", 5);
        counting = true;
    }
}
} // namespace

extern "C" void* malloc (size_t size)
{
    countAllocation();
    return __libc_malloc (size);
}

extern "C" void* calloc (size_t count, size_t size)
{
    countAllocation();
    return __libc_calloc (count, size);
}

extern "C" void* realloc (void* block, size_t size)
{
    countAllocation();
    return __libc_realloc (block, size);
}

extern "C" void* memalign (size_t alignment, size_t size)
{
    countAllocation();
    return __libc_memalign (alignment, size);
}

extern "C" void* aligned_alloc (size_t alignment, size_t size)
{
    countAllocation();
    return __libc_memalign (alignment, size);
}

extern "C" int posix_memalign (void** block, size_t alignment, size_t size)
{
    countAllocation();
    if (alignment % sizeof (void*) != 0 || (alignment & (alignment - 1)) != 0)
        return 22; // EINVAL
    *block = __libc_memalign (alignment, size);
    return *block != nullptr || size == 0 ? 0 : 12; // ENOMEM
}

// The aligned forms of operator new, replaced here as well: the library's own may reach the C
// allocator by a path that the functions above do not see. The plain forms call malloc.
namespace
{
void* alignedBlock (std::size_t size, std::align_val_t alignment) noexcept
{
    countAllocation();
    return __libc_memalign (static_cast<std::size_t> (alignment), size == 0 ? 1 : size);
}

void* alignedOrThrow (std::size_t size, std::align_val_t alignment)
{
    if (void* block = alignedBlock (size, alignment))
        return block;
    throw std::bad_alloc();
}
} // namespace

void* operator new (std::size_t size, std::align_val_t alignment)
{
    return alignedOrThrow (size, alignment);
}

void* operator new[] (std::size_t size, std::align_val_t alignment)
{
    return alignedOrThrow (size, alignment);
}

void* operator new (std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept
{
    return alignedBlock (size, alignment);
}

void* operator new[] (std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept
{
    return alignedBlock (size, alignment);
}

void operator delete (void* block, std::align_val_t) noexcept
{
    std::free (block);
}

void operator delete[] (void* block, std::align_val_t) noexcept
{
    std::free (block);
}

void operator delete (void* block, std::size_t, std::align_val_t) noexcept
{
    std::free (block);
}

void operator delete[] (void* block, std::size_t, std::align_val_t) noexcept
{
    std::free (block);
}

void operator delete (void* block, std::align_val_t, const std::nothrow_t&) noexcept
{
    std::free (block);
}

void operator delete[] (void* block, std::align_val_t, const std::nothrow_t&) noexcept
{
    std::free (block);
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
    long allocations = 0, locks = 0;
    long listMessages = 0; // lists the block sent, seen by the drain after it
};

// Counts the list messages that reach the message thread, per drain.
struct ListMessageCounter final : AudioPluginAudioProcessor::MessageListener
{
    void handleMessage (const Runtime::MessageEvent& event) override
    {
        if (event.kind == Runtime::MessageEvent::listKind)
            ++lists;
    }
    long lists = 0;
};

// The block's MIDI as the playing tests send it: a note-on in every fourth block, a note-off
// in each, the note moving on by a fifth; true when the block holds a note-on.
bool fillPlayingBlock (juce::MidiBuffer& midi, long block, int& note)
{
    midi.clear();
    const bool noteOn = block % 4 == 0;
    if (noteOn)
        midi.addEvent (juce::MidiMessage::noteOn (1, note, (juce::uint8) 100), 0);
    midi.addEvent (juce::MidiMessage::noteOff (1, note), 1);
    note = note < 90 ? note + 7 : 30;
    return noteOn;
}

// Runs blocks without note-ons (a controller, a note-off and pitch bend in each) on one
// audio thread, as a host does, counting only inside processBlock; between blocks the
// message thread drains the runtime's events as the processor's timer would. The first
// warmUp blocks are not counted (queues, buffers and report rows reach their sizes); the
// result has one entry per counted block.
std::vector<Counts> countBlocksWithoutNoteOns (AudioPluginAudioProcessor& p, int blocks, int warmUp = 20)
{
    ListMessageCounter listMessages;
    p.addMessageListener (&listMessages);

    juce::AudioBuffer<float> buffer (2, 64);
    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::controllerEvent (1, 1, 64), 0);
    midi.addEvent (juce::MidiMessage::noteOff (1, 60), 10);
    midi.addEvent (juce::MidiMessage::pitchWheel (1, 9000), 20);

    std::vector<Counts> perBlock;
    perBlock.reserve (size_t (blocks));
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
        allocations = 0;
        locks = 0;
        requested.store (b + 1);
        while (finished.load() <= b)
            std::this_thread::yield();
        const Counts counts{ allocations.load(), locks.load(), 0 };
        const long listsBefore = listMessages.lists;
        p.handleAsyncUpdate();
        if (b >= warmUp)
            perBlock.push_back ({ counts.allocations, counts.locks, listMessages.lists - listsBefore });
    }

    audio.join();
    p.removeMessageListener (&listMessages);
    return perBlock;
}

Counts total (const std::vector<Counts>& perBlock)
{
    Counts sum;
    for (const auto& c : perBlock)
    {
        sum.allocations += c.allocations;
        sum.locks += c.locks;
    }
    return sum;
}

} // namespace

TEST (AudioThread, HookCountsWhatItShould)
{
    allocations = 0;
    locks = 0;
    counting = true;
    auto* block = static_cast<char*> (std::malloc (16));
    std::mutex m;
    m.lock();
    m.unlock();
    counting = false;
    std::free (block);
    EXPECT_EQ (allocations.exchange (0), 1);
    EXPECT_EQ (locks.exchange (0), 1);

    // Every form of operator new (called as functions: a new-expression may be elided), and the
    // runtime's platform allocator.
    const auto aligned = std::align_val_t (64);
    counting = true;
    void* blocks[] = { ::operator new (16),
                       ::operator new[] (16),
                       ::operator new (64, aligned),
                       ::operator new[] (128, aligned),
                       ::operator new (16, std::nothrow),
                       ::operator new[] (16, std::nothrow),
                       ::operator new (64, aligned, std::nothrow),
                       ::operator new[] (128, aligned, std::nothrow) };
    void* platformBlock = Runtime::platformMalloc (32);
    counting = false;
    EXPECT_EQ (allocations.exchange (0), 9);
    ::operator delete (blocks[0]);
    ::operator delete[] (blocks[1]);
    ::operator delete (blocks[2], aligned);
    ::operator delete[] (blocks[3], aligned);
    ::operator delete (blocks[4]);
    ::operator delete[] (blocks[5]);
    ::operator delete (blocks[6], aligned);
    ::operator delete[] (blocks[7], aligned);
    Runtime::platformInterface->free (platformBlock);
}

TEST (AudioThread, BlocksWithoutNoteOnsNeitherAllocateNorLock)
{
    TestProcessor p;
    p.patch->reportEveryBlock = true; // events leave the runtime after every block
    const auto counts = total (countBlocksWithoutNoteOns (*p, 50));
    EXPECT_EQ (counts.allocations, 0);
    EXPECT_EQ (counts.locks, 0);
}

// The synthesiser patch sends monitor lists (scope rows, number displays) through the
// runtime: each goes out in a list of the runtime's report pool, so the blocks that send them
// allocate no more than the quiet ones. The warm-up lets every scope row reach its full
// storage first.
TEST (AudioThread, BlocksWithTheSynthesiserPatchAndItsListMessagesNeitherAllocateNorLock)
{
    AudioPluginAudioProcessor p;
    p.prepareToPlay (48000.0, 64);
    const auto perBlock = countBlocksWithoutNoteOns (p, 400, 2000);

    long quietBlocks = 0, lists = 0;
    for (size_t b = 0; b < perBlock.size(); ++b)
    {
        EXPECT_EQ (perBlock[b].locks, 0) << "block " << b;
        EXPECT_EQ (perBlock[b].allocations, 0) << "block " << b;
        quietBlocks += perBlock[b].listMessages == 0 ? 1 : 0;
        lists += perBlock[b].listMessages;
    }
    EXPECT_GT (quietBlocks, 0);
    EXPECT_GT (lists, 0);
}

// Host automation of Random reaches the processor's parameter listener on the audio thread;
// there it only counts the request (the message thread's timer randomises).
TEST (AudioThread, RandomAutomationNeitherAllocatesNorLocks)
{
    TestProcessor p;
    auto& undo = p->getUndoManager();
    undo.clearUndoHistory();
    const int randomIndex = p.parameter ("Random").getParameterIndex();

    // The counters are shared by the whole executable: what an earlier test's last block left
    // in them is not this test's.
    allocations = 0;
    locks = 0;
    std::thread audio (
        [&]
        {
            counting = true;
            p->parameterValueChanged (randomIndex, 1.0f);
            p->parameterValueChanged (randomIndex, 0.0f);
            p->parameterValueChanged (randomIndex, 1.0f);
            counting = false;
        });
    audio.join();
    EXPECT_EQ (allocations.exchange (0), 0);
    EXPECT_EQ (locks.exchange (0), 0);

    p->handleAsyncUpdate();
    int steps = 0;
    while (undo.undo())
        ++steps;
    EXPECT_EQ (steps, 2);
}

// A minute of audio (48 kHz, rendered as fast as it goes) through the processor with the
// synthesiser patch, as a host plays it: note-ons in every fourth block, host automation of
// every parameter on the audio thread in every third, block sizes changing below the prepared
// maximum, and the message thread draining the runtime's reports meanwhile, at least once per
// eight blocks, as a host's message thread keeps up with real time (a render faster than real
// time would otherwise let it fall behind without bound, on a loaded machine most of all).
// Every five seconds of audio the message thread is late: it drains nothing for half a second
// of audio, the lateness that the runtime's reserved room is sized for. After the warm-up the
// audio thread allocates in no block and drops nothing. The locks it takes are counted: none
// in a block without note-ons or automation; in the others at most one per note-on (the
// mapping's publication; the note-on listeners take none) and three per automated change (the
// framework's listener locks of the parameter and of the processor, and the mapping's
// publication), locks that other threads hold only for a bounded section (no model, state or
// allocation work happens under them).
TEST (AudioThread, AMinuteOfPlayingAllocatesNeverAndTakesOnlyBoundedLocks)
{
    AudioPluginAudioProcessor p;
    constexpr int maxBlock = 512;
    p.prepareToPlay (48000.0, maxBlock);
    auto parameters = p.getParameters();
    juce::AudioProcessorParameter* randomParameter = p.apvts.getParameter ("Random");

    constexpr long minute = 48000L * 60L;
    constexpr long warmUpSamples = 48000L * 2L;
    constexpr long latePeriod = 48000L * 5L, lateSamples = 48000L / 2L;
    std::atomic<long> rendered{ 0 };
    std::atomic<long> drains{ 0 };
    std::atomic<bool> messageThreadLate{ false };
    long lateStretches = 0;
    long allocatingBlocks = 0, quietBlocksWithLocks = 0, blocksOverLockBound = 0;
    long automatedBlocks = 0, noteOnBlocks = 0, countedBlocks = 0;

    std::thread audio (
        [&]
        {
            juce::AudioBuffer<float> buffer (2, maxBlock);
            juce::MidiBuffer midi;
            midi.ensureSize (1024);
            juce::Random random (3);
            int note = 30;
            long drainsSeen = 0;
            long lateUntil = -1;
            // The output samples at which the internal blocks of the note-ons still waiting are
            // rendered: a note's mapping, and the lock it takes, come with that block. Notes
            // come in every fourth block of at least a sample each, and wait less than an
            // internal block.
            std::array<long, InternalBlocks::blockSize> notesRenderedAt{};
            size_t notesWaiting = 0;
            for (long b = 0; rendered.load() < minute; ++b)
            {
                const long position = rendered.load();
                if (lateUntil < 0 && position >= warmUpSamples && position % latePeriod < lateSamples / 4)
                {
                    lateUntil = position + lateSamples;
                    messageThreadLate.store (true);
                    ++lateStretches;
                }
                else if (lateUntil >= 0 && position >= lateUntil)
                {
                    lateUntil = -1;
                    messageThreadLate.store (false);
                    drainsSeen = drains.load();
                }

                // Not counted: waiting for the message thread's next drain, every eighth block.
                if (b % 8 == 0 && lateUntil < 0)
                {
                    while (drains.load() == drainsSeen)
                        std::this_thread::yield();
                    drainsSeen = drains.load();
                }
                const bool countThis = rendered.load() >= warmUpSamples;

                // The host's own part, not counted: the block's MIDI (in storage reserved
                // once) and the buffer's size.
                const bool noteOn = fillPlayingBlock (midi, b, note);
                const int numSamples = 1 + static_cast<int> ((b * 97) % maxBlock);
                const long start = rendered.load();
                if (noteOn)
                    notesRenderedAt[notesWaiting++] =
                        start - start % InternalBlocks::blockSize + InternalBlocks::latency;
                long notesMapped = 0;
                for (size_t i = 0; i < notesWaiting;)
                    if (notesRenderedAt[i] < start + numSamples)
                    {
                        ++notesMapped;
                        notesRenderedAt[i] = notesRenderedAt[--notesWaiting];
                    }
                    else
                        ++i;
                buffer.setSize (2, numSamples, false, false, true);

                allocations = 0;
                locks = 0;
                counting = countThis;
                const bool automate = b % 3 == 0;
                long changes = 0;
                if (automate)
                    for (auto* parameter : parameters)
                        if (parameter != randomParameter)
                        {
                            parameter->setValueNotifyingHost (random.nextFloat());
                            ++changes;
                        }
                p.processBlock (buffer, midi);
                counting = false;

                if (countThis)
                {
                    allocatingBlocks += allocations.load() > 0 ? 1 : 0;
                    ++countedBlocks;
                    const long bound = notesMapped + 3 * changes;
                    if (notesMapped == 0 && !automate && locks.load() > 0)
                        ++quietBlocksWithLocks;
                    if (locks.load() > bound)
                        ++blocksOverLockBound;
                    automatedBlocks += automate ? 1 : 0;
                    noteOnBlocks += noteOn ? 1 : 0;
                }
                rendered.fetch_add (numSamples);
            }
        });

    // The message thread's part: the runtime's reports, announcements and randomisations.
    while (rendered.load() < minute)
    {
        if (!messageThreadLate.load())
        {
            p.handleAsyncUpdate();
            drains.fetch_add (1);
        }
        std::this_thread::sleep_for (std::chrono::milliseconds (2));
    }
    audio.join();
    p.handleAsyncUpdate();

    EXPECT_EQ (allocatingBlocks, 0);
    EXPECT_EQ (p.getCoreObject()->getDroppedEventCount(), 0u);
    EXPECT_EQ (p.getCoreObject()->getIncomingOverflowCount(), 0u);
    EXPECT_GE (lateStretches, 10);
    EXPECT_EQ (quietBlocksWithLocks, 0);
    EXPECT_EQ (blocksOverLockBound, 0);
    EXPECT_GT (noteOnBlocks, 1000);
    EXPECT_GT (automatedBlocks, 1000);
}

namespace
{
// Stands in for JUCE's VST3 wrapper: a change it hears off the message thread is kept for the
// output parameter changes of the running process call, after it has asked the message manager
// which thread it is on, which takes the manager's lock.
struct Vst3WrapperStandIn final : juce::AudioProcessorListener
{
    void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float value) override
    {
        if (juce::MessageManager::getInstance()->isThisTheMessageThread() || index < 0 ||
            index >= static_cast<int> (kept.size()))
            return;
        kept[static_cast<size_t> (index)].store (value);
        changesKept.fetch_add (1);
    }
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}

    std::array<std::atomic<float>, 64> kept{};
    std::atomic<long> changesKept{ 0 };
};

} // namespace

// A VST3 instance whose message loop runs on the plug-in's own thread tells the host of the
// macros that note-ons move from the audio thread, at the end of the block that moved them.
// Twenty seconds of audio with a note-on (jitter on) in every fourth block: no block allocates;
// a block without a note-on takes no lock; a block with one takes at most the one of the
// note-on (the mapping guard) and three for each of the four macros told (the parameter's listener lock, the
// parameter state's listener lock, the wrapper's question to the message manager). At the
// end, what the wrapper kept of each macro is the value the plug-in holds.
TEST (AudioThread, TellingAVst3HostOfTheMacrosFromTheAudioThreadAllocatesNeverAndTakesOnlyBoundedLocks)
{
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_VST3);
    AudioPluginAudioProcessor p;
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);
    ASSERT_EQ (p.wrapperType, juce::AudioProcessor::wrapperType_VST3);
    p.prepareToPlay (48000.0, 64);
    p.apvts.getParameter ("Instability")->setValueNotifyingHost (1.0f);

    Vst3WrapperStandIn wrapper;
    p.addListener (&wrapper);
    PluginsOwnMessageLoop messageThread (p);
    messageThread.startThread();
    while (messageThread.drains.load() < 2)
        std::this_thread::yield();

    constexpr long blocks = 15000, warmUp = 2000;
    long allocatingBlocks = 0, quietBlocksWithLocks = 0, blocksOverLockBound = 0;
    std::thread audio (
        [&]
        {
            juce::AudioBuffer<float> buffer (2, 64);
            juce::MidiBuffer midi;
            midi.ensureSize (1024);
            int note = 30;
            for (long b = 0; b < blocks; ++b)
            {
                const bool noteOn = fillPlayingBlock (midi, b, note);

                allocations = 0;
                locks = 0;
                counting = b >= warmUp;
                p.processBlock (buffer, midi);
                counting = false;

                if (b >= warmUp)
                {
                    allocatingBlocks += allocations.load() > 0 ? 1 : 0;
                    quietBlocksWithLocks += !noteOn && locks.load() > 0 ? 1 : 0;
                    blocksOverLockBound += locks.load() > (noteOn ? 1 + 3 * 4 : 0) ? 1 : 0;
                }
                if (b % 8 == 0)
                    std::this_thread::sleep_for (std::chrono::microseconds (200));
            }
        });
    audio.join();
    messageThread.stopThread (5000);
    p.removeListener (&wrapper);

    EXPECT_EQ (allocatingBlocks, 0);
    EXPECT_EQ (quietBlocksWithLocks, 0);
    EXPECT_EQ (blocksOverLockBound, 0);
    EXPECT_GT (wrapper.changesKept.load(), blocks / 4);
    for (const auto* id : { "Stress", "Spike", "Bleed", "Fluid" })
    {
        auto* macro = p.apvts.getParameter (id);
        EXPECT_EQ (wrapper.kept[static_cast<size_t> (macro->getParameterIndex())].load(), macro->getValue()) << id;
    }
}

namespace
{
// A thread that runs one job at a time for the calling thread and waits for it: the host's
// audio thread, with counting switched on for the job alone.
class CountingAudioThread
{
public:
    CountingAudioThread()
        : thread ([this] { loop(); })
    {
    }
    ~CountingAudioThread()
    {
        run (nullptr);
        thread.join();
    }

    // Runs job on the audio thread, counting; gives its allocations. A null job ends the thread.
    long run (void (*job) (void*), void* argument = nullptr)
    {
        nextJob = job;
        nextArgument = argument;
        jobAllocations = 0;
        jobLocks = 0;
        requested.fetch_add (1);
        while (finished.load() != requested.load())
            std::this_thread::yield();
        return jobAllocations;
    }

private:
    void loop()
    {
        for (long done = 0;;)
        {
            while (requested.load() == done)
                std::this_thread::yield();
            auto* job = nextJob;
            if (job == nullptr)
            {
                finished.store (++done);
                return;
            }
            allocations = 0;
            locks = 0;
            counting = true;
            job (nextArgument);
            counting = false;
            jobAllocations = allocations.load();
            jobLocks = locks.load();
            finished.store (++done);
        }
    }

    void (*nextJob) (void*) = nullptr;
    void* nextArgument = nullptr;
    long jobAllocations = 0;

public:
    long jobLocks = 0; // of the last job

private:
    std::atomic<long> requested{ 0 }, finished{ 0 };
    std::thread thread;
};

struct BlockJob
{
    AudioPluginAudioProcessor* processor;
    juce::AudioBuffer<float>* buffer;
    juce::MidiBuffer* midi;
    static void run (void* self)
    {
        auto& job = *static_cast<BlockJob*> (self);
        job.processor->processBlock (*job.buffer, *job.midi);
    }
};
} // namespace

// From the very first block after each preparation (rates 44.1, 48 and 96 kHz, blocks of 32 to
// 4096 samples) the audio thread allocates nothing: not for the first note (at sample 0 of the
// first block), the first mapping lists, the first mod wheel and pitch bend, the scopes' first
// seconds, nor when two other threads make 10,000 parameter changes between two blocks (a
// burst larger than the engine's room for events, which it then takes in over the next blocks,
// losing nothing: the patch ends with the last value given).
TEST (AudioThread, NothingAllocatesFromTheFirstBlockAfterAnyPreparation)
{
    AudioPluginAudioProcessor p;
    p.apvts.getParameter ("Instability")->setValueNotifyingHost (0.5f);
    const std::vector<juce::AudioProcessorParameter*> padParameters = { p.apvts.getParameter ("MatterX"),
                                                                        p.apvts.getParameter ("MatterY") };
    const std::vector<juce::AudioProcessorParameter*> otherParameters = { p.apvts.getParameter ("Bend"),
                                                                          p.apvts.getParameter ("Instability") };

    CountingAudioThread audio;
    struct Configuration
    {
        double rate;
        int blockSize;
    };
    for (const double rate : { 44100.0, 48000.0, 96000.0 })
        for (const int blockSize : { 32, 64, 512, 1024, 4096 })
        {
            SCOPED_TRACE (testing::Message() << rate << " Hz, blocks of " << blockSize);
            p.prepareToPlay (rate, blockSize);
            // A pad move before the first block: its list is the first the block takes in.
            p.apvts.getParameter ("MatterX")->setValueNotifyingHost (blockSize % 3 == 0 ? 0.2f : 0.7f);

            juce::AudioBuffer<float> buffer (2, blockSize);
            juce::MidiBuffer midi;
            midi.ensureSize (1024);
            BlockJob job{ &p, &buffer, &midi };
            const int blocks = int (2.0 * rate / blockSize) + 4; // past the scopes' first 1.5 s
            const int burstBefore = std::min (3, blocks - 1);
            long allocatingBlocks = 0, firstAllocatingBlock = -1;
            bool checkedFinalValues = false;
            for (int b = 0; b < blocks; ++b)
            {
                midi.clear();
                if (b % 16 == 0)
                    midi.addEvent (juce::MidiMessage::noteOn (1, 48 + b % 24, juce::uint8 (90)), 0);
                if (b == 0 || b == 5)
                {
                    midi.addEvent (juce::MidiMessage::controllerEvent (1, 1, 20 + b), 1);
                    midi.addEvent (juce::MidiMessage::pitchWheel (1, 4000 + 100 * b), 2);
                }
                if (b % 16 == 8)
                    midi.addEvent (juce::MidiMessage::noteOff (1, 48), 0);

                if (b == burstBefore)
                {
                    // Two other threads, 5,000 changes each, between two blocks: one moves the
                    // pad (each move maps and writes the four macros), the other bends and
                    // changes the rest. Each parameter has one writer, so its last value is
                    // defined.
                    std::vector<std::thread> changers;
                    for (int t = 0; t < 2; ++t)
                        changers.emplace_back (
                            [&, t]
                            {
                                juce::Random random (t + 1);
                                const auto& mine = t == 0 ? padParameters : otherParameters;
                                for (int i = 0; i < 5000; ++i)
                                    mine[i % mine.size()]->setValueNotifyingHost (random.nextFloat());
                            });
                    for (auto& changer : changers)
                        changer.join();
                }

                const long counted = audio.run (&BlockJob::run, &job);
                if (b == blocks - 1)
                {
                    // The burst has been taken in over the blocks after it: the patch holds the
                    // last value that the other thread gave Bend (the macros follow the
                    // mapping's write-backs).
                    auto* core = p.getCoreObject();
                    const auto bend = core->getParameterIndex ("Bend");
                    const double expected = core->constrainParameterValue (
                        bend,
                        core->convertFromNormalizedParameterValue (bend, double (otherParameters[0]->getValue())));
                    EXPECT_DOUBLE_EQ (core->getEngine().getPatcher().getParameterValue (bend), expected);
                    checkedFinalValues = true;
                }
                if (counted > 0)
                {
                    ++allocatingBlocks;
                    if (firstAllocatingBlock < 0)
                        firstAllocatingBlock = b;
                }
                if (b % 4 == 3)
                    p.handleAsyncUpdate(); // the message thread drains meanwhile
            }
            EXPECT_EQ (allocatingBlocks, 0) << "first in block " << firstAllocatingBlock;
            EXPECT_TRUE (checkedFinalValues);
        }
}

namespace
{
struct NoteOnCounter final : AudioPluginAudioProcessor::NoteOnListener
{
    void handleNoteOn (const juce::MidiMessage&) override { notes.fetch_add (1); }
    std::atomic<int> notes{ 0 };
};
} // namespace

// A note-on takes one lock on the audio thread, the mapping guard; the note-on listeners are
// told without one, and nothing allocates, from the first block on. Two listeners come and go
// on another thread meanwhile.
TEST (AudioThread, ANoteOnTakesOnlyTheMappingGuard)
{
    AudioPluginAudioProcessor p;
    p.prepareToPlay (48000.0, 64);
    NoteOnCounter first, second;
    ASSERT_TRUE (p.addNoteOnListener (&first));

    CountingAudioThread audio;
    juce::AudioBuffer<float> buffer (2, 64);
    juce::MidiBuffer midi;
    midi.ensureSize (256);
    BlockJob job{ &p, &buffer, &midi };

    std::atomic<bool> stop{ false };
    std::thread comings (
        [&]
        {
            while (!stop.load())
            {
                p.addNoteOnListener (&second);
                p.removeNoteOnListener (&second);
            }
        });
    long overBound = 0, allocating = 0;
    for (int b = 0; b < 400; ++b)
    {
        midi.clear();
        if (b % 2 == 0)
            midi.addEvent (juce::MidiMessage::noteOn (1, 60, juce::uint8 (100)), 0);
        allocating += audio.run (&BlockJob::run, &job) > 0 ? 1 : 0;
        overBound += audio.jobLocks > (b % 2 == 0 ? 1 : 0) ? 1 : 0;
        if (b % 8 == 7)
            p.handleAsyncUpdate();
    }
    stop.store (true);
    comings.join();
    p.removeNoteOnListener (&first);

    EXPECT_EQ (overBound, 0);
    EXPECT_EQ (allocating, 0);
    EXPECT_EQ (first.notes.load(), 200);
    EXPECT_GT (p.getLongestMappingGuardHoldNs(), 0);
}
