// External modules (inert here: no module can be loaded; tests bind entry points through a
// lookup), the functions a module calls back with, and external data lent to data references.

#include "runtime/Engine.h"
#include "runtime/External.h"
#include "tests/runtime/CountingPlatform.h"
#include "tests/runtime/RecordingPatcher.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace RuntimeTest
{
namespace
{

using Runtime::DataRef;
using Runtime::DataType;
using Runtime::Engine;
using Runtime::ExternalDataEvent;
using Runtime::ExternalDataRef;
using Runtime::ExternalLoader;
using Runtime::ExternalModule;

// Copies text into memory from the platform's allocator, with one extra byte for the terminator:
// "table" takes 6. A DataRef given the copy releases it, which the final check for zero live
// blocks depends on.
char* platformText (const char* text)
{
    auto* copy = static_cast<char*> (Runtime::platformInterface->malloc (std::strlen (text) + 1));
    std::strcpy (copy, text);
    return copy;
}

// Removes the test's modules from the process-wide registry when it ends.
struct RegistryCleanup
{
    explicit RegistryCleanup (std::vector<std::string> moduleNames)
        : names (std::move (moduleNames))
    {
    }
    // Tests declare the cleanup first, so it is destroyed last, after the loaders that use the
    // modules. Without the erase, a repeated run would find the old entry, and emplace does not
    // replace an existing key.
    ~RegistryCleanup()
    {
        for (const std::string& name : names)
            Runtime::moduleRegistry().erase (Runtime::String (name.c_str()));
    }
    std::vector<std::string> names;
};

// A module's instance and two of its entry points, bound through a lookup.
struct FakeInstance
{
    int processCalls = 0;
    Runtime::ExternalLoader* initializedWith = nullptr;
};
// Global because entry points are plain function pointers and cannot capture state. The test that
// uses it resets it first.
FakeInstance fakeInstance;

// Hands out the address of a global, so the instance must not be deleted by whoever receives it.
void* fakeCreate()
{
    return &fakeInstance;
}
Runtime::ParamIndex fakeNumParameters (void*)
{
    return 3;
}
void fakeInitialize (void* instance, Runtime::ExternalLoader* loader)
{
    static_cast<FakeInstance*> (instance)->initializedWith = loader;
}
// Only counts the call. The test passes null channel pointers, so nothing here may read them.
void fakeProcess (void* instance, const Runtime::Sample* const*, Count, Runtime::Sample* const*, Count, Count)
{
    ++static_cast<FakeInstance*> (instance)->processCalls;
}

TEST (ExternalLoader, ModuleWithoutEntryPointsForwardsToEmptyFunctions)
{
    RegistryCleanup cleanup ({ "inertModule" });
    ExternalLoader loader ("inertModule", "/modules");
    EXPECT_EQ (loader.getInstance(), nullptr);
    EXPECT_EQ (loader.getNumParameters(), 0u);
    EXPECT_STREQ (loader.getParameterName (0), "");
    // With no entry point bound, the value comes back unchanged instead of becoming zero.
    EXPECT_EQ (loader.convertToNormalizedParameterValue (0, 0.7), 0.7);
    EXPECT_EQ (loader.getNumOutputChannels(), 0u);
    loader.process (nullptr, 0, nullptr, 0, 64);
    EXPECT_STREQ (loader.getModule()->path.c_str(), "/modules/inertModule");

    // The registry keeps the module; a second loader of that name shares it.
    ExternalLoader again ("inertModule", "/elsewhere");
    // The name alone is the key: the second loader's directory is ignored and the first module,
    // with its path, is reused.
    EXPECT_EQ (again.getModule(), loader.getModule());
    EXPECT_EQ (Runtime::moduleRegistry().count (Runtime::String ("inertModule")), 1u);
}

TEST (ExternalLoader, BoundEntryPointsReceiveTheInstance)
{
    RegistryCleanup cleanup ({ "fakeModule" });
    auto lookup = [] (const char* name) -> Runtime::GenericFunction
    {
        const std::string n (name);
        // The cast erases the signature, so the compiler cannot check it. Each function must match
        // exactly the type under which the runtime calls that name.
        if (n == "createExternal")
            return reinterpret_cast<Runtime::GenericFunction> (&fakeCreate);
        if (n == "getNumParameters")
            return reinterpret_cast<Runtime::GenericFunction> (&fakeNumParameters);
        if (n == "initialize")
            return reinterpret_cast<Runtime::GenericFunction> (&fakeInitialize);
        if (n == "process")
            return reinterpret_cast<Runtime::GenericFunction> (&fakeProcess);
        // Null means the module lacks that entry point, and the loader falls back to an empty
        // function.
        return nullptr;
    };
    // Registered before the loader is created, so the loader finds this module by name and the
    // path it is given plays no part.
    Runtime::moduleRegistry().emplace (Runtime::String ("fakeModule"),
                                       std::make_shared<ExternalModule> ("fakeModule", "/modules", lookup));

    fakeInstance = FakeInstance{};
    // The factory returns a raw pointer that the caller owns, hence the unique_ptr.
    std::unique_ptr<ExternalLoader> loader (Runtime::createExternalLoader (nullptr, "fakeModule", "/ignored"));
    EXPECT_EQ (loader->getInstance(), &fakeInstance);
    EXPECT_EQ (loader->getNumParameters(), 3u);
    // The loader passes itself to the module, which is how a module gets the handle it needs for
    // calling back.
    loader->initialize();
    EXPECT_EQ (fakeInstance.initializedWith, loader.get());
    loader->process (nullptr, 0, nullptr, 0, 64);
    EXPECT_EQ (fakeInstance.processCalls, 1);
    EXPECT_EQ (loader->getNumMidiInputPorts(), 0u); // not bound: the empty function
}

// A module that calls back into the runtime as a loaded module would: only through the
// C-callable functions and the loader that its initialize entry point receives.
struct CallbackInstance
{
    Runtime::ExternalLoader* loader = nullptr;
    Runtime::PlatformInterface* platform = nullptr;
    // One received clock, together with the engine's time as the module could read it during the
    // call.
    struct Clock
    {
        TimeMs time;
        Runtime::ClockIndex index;
        bool hasValue;
        double value;
        TimeMs engineTime;
    };
    std::vector<Clock> clocks;
};
CallbackInstance callbackInstance;

void* callbackCreate()
{
    return &callbackInstance;
}

// Queues five clocks and flushes two again, leaving indices 2, 3 and 5. Each flush must follow the
// scheduling it undoes, since it removes what is already queued.
void callbackInitialize (void* instance, Runtime::ExternalLoader* loader)
{
    auto& self = *static_cast<CallbackInstance*> (instance);
    self.loader = loader;
    self.platform = Runtime::externalGetPlatform();
    Runtime::externalLog (Runtime::logWarning, "module up");
    Runtime::externalScheduleClock (loader, 2, 1.0);
    Runtime::externalScheduleClockWithValue (loader, 3, 2.0, 0.5);
    Runtime::externalScheduleClock (loader, 4, 3.0);
    Runtime::externalFlushClockEvents (loader, 4, false); // never runs
    Runtime::externalScheduleClockWithValue (loader, 5, 4.0, 9.0);
    Runtime::externalScheduleClockWithValue (loader, 5, 5.0, 7.0);
    // Matches on value as well as index, so the clock 5 carrying 9.0 survives.
    Runtime::externalFlushClockEventsWithValue (loader, 5, 7.0, false); // only the 7 goes
}

void callbackClock (void* instance, TimeMs time, Runtime::ClockIndex index, bool hasValue, double value)
{
    auto& self = *static_cast<CallbackInstance*> (instance);
    self.clocks.push_back ({ time, index, hasValue, value, Runtime::externalGetCurrentTime (self.loader) });
    // Only clock 2 triggers the replies. Otherwise clocks 3 and 5 would send notes and outlets
    // too, and clock 6 would keep rescheduling itself.
    if (index == 2)
    {
        Runtime::externalSendMidiEvent (self.loader, 0, 0x90, 60, 100);
        Runtime::externalSendOutlet (self.loader, 1, 0.25, 0);
        Runtime::externalScheduleClock (self.loader, 6, time + 30.0); // two blocks later
    }
}

TEST (ExternalLoader, ModuleCallsReachTheEngineWithTheLoaderAsTarget)
{
    RegistryCleanup cleanup ({ "callbackModule" });
    auto lookup = [] (const char* name) -> Runtime::GenericFunction
    {
        const std::string n (name);
        if (n == "createExternal")
            return reinterpret_cast<Runtime::GenericFunction> (&callbackCreate);
        if (n == "initialize")
            return reinterpret_cast<Runtime::GenericFunction> (&callbackInitialize);
        if (n == "processClockEvent")
            return reinterpret_cast<Runtime::GenericFunction> (&callbackClock);
        return nullptr;
    };
    // The entry is made before the counting platform is installed and, because the cleanup was
    // declared first, erased after that platform is gone.
    Runtime::moduleRegistry().emplace (Runtime::String ("callbackModule"),
                                       std::make_shared<ExternalModule> ("callbackModule", "/modules", lookup));
    callbackInstance = CallbackInstance{};

    ScopedCountingPlatform platform;
    Engine engine;
    ASSERT_TRUE (engine.prepareToProcess (48000.0, 512, false));
    // The engine takes ownership; the raw pointer is kept to read the recordings and is valid only
    // while the engine holds this patcher.
    auto* patch = new RecordingPatcher();
    ASSERT_TRUE (engine.setPatcher (owned (patch)));
    BlockRunner runner;
    // Besides start-up, this block moves the time on by 512 / 48000 s, about 10.67 ms, which makes
    // the module's clocks at 1 to 5 ms late.
    runner.run (engine, 512); // start-up

    // Linked as its parent patcher links it: the engine, and the parent as the outlets' target.
    ExternalLoader loader ("callbackModule", "/modules");
    // Both links must be set before initialize, because the module schedules clocks from inside
    // that call. The loader is declared after the engine, so it is destroyed before what it points
    // to.
    loader.engine = &engine;
    loader.patcherEventTarget = patch;
    loader.initialize();
    EXPECT_EQ (callbackInstance.loader, &loader);
    EXPECT_EQ (callbackInstance.platform, Runtime::platformInterface);
    const auto messages = platform->messages();
    // Exactly one message shows that the module was initialized once, by the explicit call and not
    // by the constructor as well.
    ASSERT_EQ (messages.size(), 1u);
    EXPECT_EQ (messages[0], "[WARNING]\tmodule up\n");

    const TimeMs start = engine.getCurrentTime(); // 10.67 ms: every clock above is due
    Runtime::MidiEventList midiOut (4);
    runner.run (engine, 512, nullptr, &midiOut);
    const auto& clocks = callbackInstance.clocks;
    ASSERT_EQ (clocks.size(), 3u);
    // Late clocks share one time but keep the order of their original times: 1, 2 and 4 ms. A
    // clock without a value reports 0.0.
    const struct
    {
        TimeMs time;
        Runtime::ClockIndex index;
        bool hasValue;
        double value;
    } expected[] = { { start, 2, false, 0.0 }, { start, 3, true, 0.5 }, { start, 5, true, 9.0 } };
    for (std::size_t i = 0; i < clocks.size(); ++i)
    {
        SCOPED_TRACE (i);
        EXPECT_EQ (clocks[i].time, expected[i].time); // late clocks arrive at the block's start
        EXPECT_EQ (clocks[i].index, expected[i].index);
        EXPECT_EQ (clocks[i].hasValue, expected[i].hasValue);
        EXPECT_EQ (clocks[i].value, expected[i].value);
        EXPECT_EQ (clocks[i].engineTime, start);
    }

    // The note was sent while the block was running, yet it comes out in that same block, stamped
    // with the block's start.
    ASSERT_EQ (midiOut.size(), 1u);
    const Runtime::MidiEvent& note = midiOut[0];
    EXPECT_EQ (note.time, start);
    EXPECT_EQ (note.length, 3);
    EXPECT_EQ (std::vector<int> ({ note.data[0], note.data[1], note.data[2] }), std::vector<int> ({ 0x90, 60, 100 }));
    const auto outlets = patch->eventsOf (RecordedEvent::outletNow);
    ASSERT_EQ (outlets.size(), 1u);
    EXPECT_EQ (outlets[0].id, 1);
    EXPECT_EQ (outlets[0].value, 0.25);

    // The clock scheduled from inside a clock comes in the block that holds its time.
    runner.run (engine, 512);
    // Clock 6 is due at about 10.67 + 30 = 40.67 ms. This block covers 21.33 to 32 ms, so it must
    // not arrive yet; the next covers 32 to 42.67 ms.
    EXPECT_EQ (callbackInstance.clocks.size(), 3u);
    runner.run (engine, 512);
    ASSERT_EQ (callbackInstance.clocks.size(), 4u);
    EXPECT_EQ (callbackInstance.clocks[3].index, 6);
    EXPECT_EQ (callbackInstance.clocks[3].time, start + 30.0);
    EXPECT_TRUE (patch->eventsOf (RecordedEvent::clock).empty()); // every clock went to the loader

    // Unlinked, the calls reach nothing.
    ExternalLoader unlinked ("callbackModule", "/modules");
    // This loader has no engine and no outlet target, so scheduling and sending are dropped
    // without error and the time reads as 0.
    Runtime::externalScheduleClock (&unlinked, 1, 0.0);
    Runtime::externalSendMidiEvent (&unlinked, 0, 0x90, 1, 1);
    Runtime::externalSendOutlet (&unlinked, 0, 1.0, 0);
    EXPECT_EQ (Runtime::externalGetCurrentTime (&unlinked), 0.0);
    EXPECT_EQ (Runtime::externalGetCurrentTime (nullptr), 0.0);
    runner.run (engine, 512);
    EXPECT_EQ (callbackInstance.clocks.size(), 4u);
    EXPECT_EQ (patch->eventsOf (RecordedEvent::outletNow).size(), 1u);
}

TEST (ExternalLoader, FactoryIsRegisteredAtLoadBeforeTheConsole)
{
    // Positions of the two load-time entries; each is registered exactly once, the loader's
    // factory first.
    std::vector<std::size_t> loader;
    std::vector<std::size_t> console;
    const auto& factories = Runtime::namedFactories();
    for (std::size_t i = 0; i < factories.size(); ++i)
    {
        const std::string name (factories[i].name);
        if (name == "ExternalLoaderFactory")
        {
            loader.push_back (i);
            // The table stores objects and functions alike as void*, so a function's address needs
            // reinterpret_cast, while the logger object's needs only static_cast.
            EXPECT_EQ (factories[i].object, reinterpret_cast<void*> (&Runtime::createExternalLoader));
        }
        else if (name == "console")
        {
            console.push_back (i);
            EXPECT_EQ (factories[i].object, static_cast<void*> (&Runtime::consoleLogger));
        }
    }
    // These must be fatal assertions, because the comparison below reads element 0 of both
    // vectors.
    ASSERT_EQ (loader.size(), 1u);
    ASSERT_EQ (console.size(), 1u);
    // Stricter than coming first: an entry registered between the two would also fail.
    EXPECT_EQ (console[0], loader[0] + 1);
}

class ExternalDataTest : public CountingPlatformTest
{
protected:
    // Both strings come from the platform's allocator because the returned reference owns them.
    // The internal flag decides whether an engine lists the reference as external data.
    static DataRef makeRef (const char* name, bool internal)
    {
        DataRef ref;
        ref.name = platformText (name);
        ref.tag = platformText ("buffer");
        ref.internal = internal;
        return ref;
    }

    // The name is copied into a string, so it stays readable after the callback returns; the data
    // pointer is kept only for comparing addresses.
    struct Release
    {
        std::string name;
        void* data;
    };
    std::vector<Release> releases;
    // The callback captures the fixture, so it must not be called after the test ends.
    Runtime::ExternalDataReleaseCallback recordRelease()
    {
        return [this] (const char* name, void* data) { releases.push_back ({ name, data }); };
    }
};

TEST_F (ExternalDataTest, UpdateLendsMemoryAndReleasesWhatItReplaces)
{
    {
        DataRef ref = makeRef ("table", false);
        ref.requestedSizeInBytes = 64;
        ref.allocateIfNeeded(); // owned memory
        // Counted before the record exists, so the later drop of exactly one also shows that the
        // record adds no platform blocks on balance.
        const int64_t liveWithOwned = counting().liveBlocks();
        ExternalDataRef record (4, &ref);
        EXPECT_STREQ (record.name.c_str(), "table");
        EXPECT_STREQ (record.tag.c_str(), "buffer");
        void* owned = ref.data;
        record.releaseCallback = recordRelease();

        // Eight doubles are 64 bytes, the same as the owned block, so only the pointer and the
        // ownership flag reveal the swap.
        double lent[8] = {};
        record.update (lent, sizeof (lent));
        EXPECT_EQ (ref.data, lent);
        EXPECT_EQ (ref.sizeInBytes, sizeof (lent));
        // This flag keeps the reference from freeing the lent stack array when it is destroyed.
        EXPECT_FALSE (ref.ownsData);
        EXPECT_EQ (record.data, lent);
        EXPECT_EQ (counting().liveBlocks(), liveWithOwned - 1); // the owned memory was freed
        ASSERT_EQ (releases.size(), 1u);
        EXPECT_EQ (releases[0].data, owned);

        record.update (lent, sizeof (lent)); // the same memory: nothing to release
        EXPECT_EQ (releases.size(), 1u);

        record.ref = nullptr;
        EXPECT_THROW (
            {
                try
                {
                    // The inner catch checks the text and throws again, so that EXPECT_THROW still
                    // sees the exception and can check its type.
                    record.update (nullptr, 0);
                }
                catch (const std::runtime_error& error)
                {
                    EXPECT_STREQ (error.what(), "_dataRef must be non null");
                    throw;
                }
            },
            std::runtime_error);
    }
    EXPECT_EQ (counting().liveBlocks(), 0);
}

TEST_F (ExternalDataTest, QueuedEventsLendAndTakeBackBetweenBlocks)
{
    // Both references are declared outside the engine's block so that they outlive the engine that
    // points to them.
    DataRef internal = makeRef ("scratch", true);
    DataRef table = makeRef ("table", false);
    {
        Engine engine;
        ASSERT_TRUE (engine.prepareToProcess (48000.0, 64, false));
        auto* patch = new RecordingPatcher();
        // Filled in before setPatcher, because the engine's list of external references is
        // expected to be ready right after that call.
        patch->dataRefs = { &internal, &table };
        ASSERT_TRUE (engine.setPatcher (owned (patch)));
        ASSERT_EQ (engine.getExternalDataRefs().size(), 1u);
        // The index is the position in the patcher's full list, so skipping the internal reference
        // at 0 still leaves 1 here, not 0.
        EXPECT_EQ (engine.getExternalDataRefs()[0]->index, 1);

        double lent[16] = {};
        ExternalDataEvent set;
        set.name = std::make_shared<Runtime::String> ("table");
        set.data = lent;
        set.sizeInBytes = sizeof (lent);
        set.type.kind = DataType::float64Buffer;
        set.type.channels = 2;
        set.kind = ExternalDataEvent::setData;
        set.releaseCallback = recordRelease();
        ExternalDataEvent unknown = set;
        unknown.name = std::make_shared<Runtime::String> ("nothing");
        // Queueing succeeds even for a name that matches nothing. Placed first, this event also
        // shows that an unmatched name does not hold up the next one.
        ASSERT_TRUE (engine.queueExternalDataEvent (unknown));
        ASSERT_TRUE (engine.queueExternalDataEvent (set));
        BlockRunner runner (2, 64);
        runner.run (engine, 64);
        EXPECT_EQ (table.data, lent);
        EXPECT_EQ (table.type.channels, 2u);
        const auto updates = patch->eventsOf (RecordedEvent::dataRef);
        ASSERT_EQ (updates.size(), 1u);
        EXPECT_EQ (updates[0].id, 1);

        // Carries no callback of its own: the release recorded below goes through the one that
        // came with the lending event.
        ExternalDataEvent release;
        release.name = set.name;
        release.kind = ExternalDataEvent::releaseData;
        engine.queueExternalDataEvent (release);
        runner.run (engine, 64);
        EXPECT_EQ (table.data, nullptr);
        ASSERT_EQ (releases.size(), 1u);
        EXPECT_EQ (releases[0].name, "table");
        EXPECT_EQ (releases[0].data, lent);
        // Taking the memory back notifies the patcher as well, so the count goes from 1 to 2.
        EXPECT_EQ (patch->eventsOf (RecordedEvent::dataRef).size(), 2u);

        // A patcher without the reference: its record goes.
        engine.setPatcher (owned (new RecordingPatcher()));
        EXPECT_TRUE (engine.getExternalDataRefs().empty());
    }
}

// Lends or takes back memory on request. The test raises a flag, the next update acts on it
// through the functions it was handed and lowers it, so each request is served once.
class TestListener final : public Runtime::ExternalDataRefListener
{
public:
    void updateDataRefs (const Runtime::ExternalDataRefList& refs, const SetFunction& set,
                         const ReleaseFunction& release) override
    {
        ++updates;
        if (lend)
        {
            set (0, memory, sizeof (memory), type);
            lend = false;
        }
        if (takeBack)
        {
            release (0);
            takeBack = false;
        }
        seen = refs.size();
    }

    void dataRefsUpdated (const Runtime::ExternalDataRefList& refs) override
    {
        ++reports;
        // Sticky: once a reference was seen flagged during a report, the result stays true for the
        // rest of the test.
        for (const auto& ref : refs)
            flaggedAtReport = flaggedAtReport || ref->ref->updated;
    }

    double memory[4] = {};
    DataType type;
    bool lend = false;
    bool takeBack = false;
    int updates = 0;
    int reports = 0;
    std::size_t seen = 0;
    bool flaggedAtReport = false;
};

TEST_F (ExternalDataTest, ListenerLendsThroughItsFunctionsOnlyForAMatchingType)
{
    DataRef table = makeRef ("table", false);
    table.type.kind = DataType::float64Buffer;
    Engine engine;
    ASSERT_TRUE (engine.prepareToProcess (48000.0, 64, false));
    auto* patch = new RecordingPatcher();
    patch->dataRefs = { &table };
    ASSERT_TRUE (engine.setPatcher (owned (patch)));
    // Declared after the engine, so it is destroyed first; the engine must therefore be detached
    // from it before the test ends.
    TestListener listener;
    engine.setDataRefListener (&listener);
    BlockRunner runner (2, 64);

    listener.type.kind = DataType::float64Buffer;
    listener.lend = true;
    // Flagged by hand in the same block as the loan, yet the patcher gets a single event for both.
    table.updated = true;
    runner.run (engine, 64);
    EXPECT_EQ (table.data, listener.memory);
    EXPECT_EQ (listener.seen, 1u);
    EXPECT_TRUE (listener.flaggedAtReport);
    EXPECT_FALSE (table.updated); // cleared after the report
    EXPECT_EQ (patch->eventsOf (RecordedEvent::dataRef).size(), 1u);

    // Another type kind takes the memory back instead.
    listener.type.kind = 5;
    listener.lend = true;
    runner.run (engine, 64);
    EXPECT_EQ (table.data, nullptr);

    // Nothing is lent any more, but the release still counts as an update and brings the patcher's
    // third event.
    listener.takeBack = true;
    runner.run (engine, 64);
    EXPECT_EQ (table.data, nullptr);
    // Three blocks have run since the listener was attached, with one update and one report for
    // each.
    EXPECT_EQ (listener.updates, 3);
    EXPECT_EQ (listener.reports, 3);
    EXPECT_EQ (patch->eventsOf (RecordedEvent::dataRef).size(), 3u);
    engine.setDataRefListener (nullptr);
}

} // namespace
} // namespace RuntimeTest
