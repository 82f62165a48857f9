// Construction, initialisation and start-up, the data references, preparation and the block
// skeleton, against the recording engine.

#include "patch/PatchFixture.h"
#include "patch/VeltroPatchMembers.h"
#include "patch/subpatchers/Subpatcher_09.h"
#include "patch/subpatchers/Subpatcher_10.h"
#include "patch/subpatchers/Subpatcher_11.h"
#include "patch/subpatchers/Subpatcher_12.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <string>
#include <vector>

using namespace Runtime;
using VeltroTest::EngineCall;
using VeltroTest::hashOf;
using VeltroTest::PatchTest;
using VeltroTest::Report;

namespace
{
// The triple has the same layout as the ones InitialisationReportsInOrder builds from the recorded
// calls, so expected and seen reports compare directly.
Report setupOf (const char* id)
{
    return { EngineCall::number, "setup", id };
}

Report listoutOf (const char* id)
{
    return { EngineCall::list, "listout", id };
}

// The size is kept in bytes, so it is divided by eight to count samples: 131072 bytes give 16384
// doubles. The reference must hold doubles; the result is a copy and stays valid if the reference
// changes later.
std::vector<double> dataOf (const DataRef& ref)
{
    const auto* items = static_cast<const double*> (ref.data);
    return std::vector<double> (items, items + ref.sizeInBytes / sizeof (double));
}
} // namespace

TEST (PatchConstruction, ConstantQueriesAndDestructionWithoutInitialisation)
{
    // The counting platform is declared before the patch, so it is in place during construction
    // and outlives the patch's destruction.
    RuntimeTest::ScopedCountingPlatform platform;
    {
        VeltroPatch patch;
        EXPECT_EQ (patch.getNumDataRefs(), 10u);
        EXPECT_EQ (patch.getNumOutputChannels(), 2u);
        EXPECT_EQ (patch.getNumInputChannels(), 0u);
        EXPECT_EQ (patch.getNumMidiInputPorts(), 1u);
        EXPECT_EQ (patch.getNumMidiOutputPorts(), 0u);
        EXPECT_FALSE (patch.hasFixedVectorSize());
        EXPECT_EQ (patch.getNumExtraInputChannels(), 0u);
        EXPECT_EQ (patch.getNumExtraOutputChannels(), 0u);
        // Subpatchers, buffers and views are still null here: the constructor leaves them to
        // initialisation and preparation, and the destructor has to cope with a patch that saw
        // neither.
        EXPECT_EQ (patch.p_obj_1475, nullptr);
        EXPECT_EQ (patch.zeroInputBuffer, nullptr);
        EXPECT_EQ (patch.signalBuffers[123], nullptr);
        EXPECT_EQ (patch.scratchOutputBuffer, nullptr);
        EXPECT_EQ (patch.tempoBuffer, nullptr);
        EXPECT_EQ (patch.eventsig_33.buffer, nullptr);
        EXPECT_EQ (patch.phasor_04.resetBuffer, nullptr);
        EXPECT_EQ (patch.sigbuffer_07.buffer, nullptr);
        EXPECT_FALSE (patch.sineosc_01.view);
        // The references exist after construction but are neither numbered nor named.
        // Initialisation does that, as DataReferencesAfterInitialisation checks.
        EXPECT_EQ (patch.getDataRef (0)->index, -1);
        EXPECT_EQ (patch.getDataRef (0)->name, nullptr);
        EXPECT_EQ (patch.mtof_02.keyboardMapHeaderLength, 7);
        EXPECT_EQ (patch.probe (0, nullptr), 0);
    }
    // This is read after the patch has gone, so it covers both the constructor and the destructor:
    // neither may request memory from the platform.
    EXPECT_EQ (platform->mallocCalls.load() + platform->callocCalls.load(), 0);

    // Through the factory: created with new, destroyed through destroy().
    {
        PatcherInterface* created = getPatcherFactory (Runtime::platformInterface)();
        ASSERT_NE (created, nullptr);
        // The factory returns a raw pointer that the caller must release. The owner takes it at
        // once, and the inner block ends its life before the live blocks are counted.
        UniquePatcherPtr owned (created);
    }
    EXPECT_EQ (platform->liveBlocks(), 0);
}

TEST (PatchConstruction, SampleBufferPointersAreNullOverDirtyMemory)
{
    // Built over memory full of a non-zero pattern, so that a pointer without its null
    // initialiser would show the pattern; destroyed without initialisation, which frees every
    // non-null sample buffer.
    RuntimeTest::ScopedCountingPlatform platform;
    // The storage comes from the aligned form of operator new, since the class may need more than
    // the default alignment. It must be given back through the aligned form of operator delete
    // with the same value.
    void* memory = ::operator new (sizeof (VeltroPatch), std::align_val_t (alignof (VeltroPatch)));
    // The pattern has to be written before the constructor runs. Fresh memory is often zero by
    // chance, which would hide a missing initialiser.
    std::memset (memory, 0xA5, sizeof (VeltroPatch));
    auto* patch = new (memory) VeltroPatch();

    // The pointers are gathered in a fixed order: the plain signal buffers, then phasors, buffer
    // objects, event holders and the four single buffers. The index printed on a failure is a
    // position in that order, so numSignalBuffers + 4 means the first buffer object.
    std::vector<double*> pointers (std::begin (patch->signalBuffers), std::end (patch->signalBuffers));
    for (auto member : VeltroPatchMembers::phasors)
        pointers.push_back ((patch->*member).resetBuffer);
    for (auto member : VeltroPatchMembers::signalBufferObjects)
        pointers.push_back ((patch->*member).buffer);
    for (auto member : VeltroPatchMembers::eventSignals)
        pointers.push_back ((patch->*member).buffer);
    for (double* buffer :
         { patch->tempoBuffer, patch->stateBuffer, patch->zeroInputBuffer, patch->scratchOutputBuffer })
        pointers.push_back (buffer);
    // The sum ties the member lists to the expected numbers of objects: 4 phasors, 7 buffer
    // objects, 33 event holders and 4 single buffers. A list that lost an entry would otherwise
    // pass with one pointer unchecked.
    ASSERT_EQ (pointers.size(), VeltroPatch::numSignalBuffers + 4u + 7u + 33u + 4u);
    for (std::size_t i = 0; i < pointers.size(); ++i)
        EXPECT_EQ (pointers[i], nullptr) << i;
    // The destructor would free the pattern as a pointer.
    ASSERT_EQ (std::count (pointers.begin(), pointers.end(), nullptr), std::ptrdiff_t (pointers.size()));
    EXPECT_EQ (patch->p_obj_1475, nullptr);
    EXPECT_EQ (patch->patcher_obj_163, nullptr);
    EXPECT_EQ (patch->patcher_obj_511, nullptr);
    EXPECT_EQ (patch->patcher_obj_521, nullptr);
    EXPECT_FALSE (patch->sineosc_01.view);
    EXPECT_FALSE (patch->sineosc_02.view);

    // An object built by placement new needs an explicit destructor call. The storage is released
    // separately, and only afterwards, because the destructor still reads the members.
    patch->~VeltroPatch();
    ::operator delete (memory, std::align_val_t (alignof (VeltroPatch)));
    // With every sample buffer null, the destructor has nothing to hand back to the platform.
    EXPECT_EQ (platform->frees.load(), 0);
}

TEST_F (PatchTest, InitialisationReportsInOrder)
{
    initialize();
    // The expected sequence is ten set-ups, one list, thirteen set-ups and a second list, 25
    // reports in total. Comparing whole vectors makes a missing, repeated or swapped report fail.
    std::vector<Report> expected;
    for (const char* id :
         { "number_obj-343", "number_obj-342", "number~_obj-388", "number~_obj-25", "number~_obj-24", "number~_obj-384",
           "number~_obj-371", "number~_obj-136", "number~_obj-167", "number~_obj-285" })
        expected.push_back (setupOf (id));
    expected.push_back (listoutOf ("message_obj-1557"));
    for (const char* id : { "number_obj-273", "number_obj-407", "number_obj-408", "number_obj-409", "number_obj-168",
                            "number~_obj-1089", "number_obj-257", "number_obj-347", "number_obj-349", "number_obj-345",
                            "number_obj-348", "number_obj-410", "number_obj-129" })
        expected.push_back (setupOf (id));
    expected.push_back (listoutOf ("message_obj-1440"));

    std::vector<Report> seen;
    // The engine records clocks, queued parameters and data-reference updates in the same
    // sequence. Those are skipped here, and the relative order of the number and list reports
    // survives.
    for (const auto& call : engine.calls)
        if (call.kind == EngineCall::number || call.kind == EngineCall::list)
        {
            // Calls carry hashed tags. Resolving them through the patch checks that it knows the
            // names behind them, and makes a failure readable.
            seen.push_back ({ call.kind, patch->resolveTag (call.tag), patch->resolveTag (call.objectId) });
            EXPECT_EQ (call.time, 0.0);
            if (call.kind == EngineCall::number)
            {
                EXPECT_EQ (call.value, 1.0);
            }
        }
    EXPECT_EQ (seen, expected);

    const auto lists = engine.callsOf (EngineCall::list);
    // This is an assertion and not an expectation because the next lines index both lists.
    ASSERT_EQ (lists.size(), 2u);
    // The order checked above puts message_obj-1557 first, so these six values are its content and
    // the twenty-item list belongs to message_obj-1440.
    EXPECT_EQ (lists[0].items, (std::vector<double>{ 0, 10.42, -0.12798, 0.845995, 982.466, -0.32074 }));
    EXPECT_EQ (lists[1].items.size(), 20u);
    EXPECT_EQ (lists[1].items[19], 0.024);
}

TEST_F (PatchTest, StartupSchedulesEightClocksThenFiveParameters)
{
    // A start time other than zero separates absolute times from relative ones: the clocks must
    // carry 250, while the queued parameters carry a delay of 0.
    engine.now = 250.0; // installed into an engine that has already run
    initialize();
    const auto clocks = engine.callsOf (EngineCall::clock);
    ASSERT_EQ (clocks.size(), 8u);
    for (size_t i = 0; i < 8; ++i)
    {
        EXPECT_EQ (clocks[i].index, veltroStartupClocks[i]);
        EXPECT_EQ (clocks[i].time, 250.0);
    }
    const auto queued = engine.callsOf (EngineCall::parameterQueued);
    ASSERT_EQ (queued.size(), 5u);
    // These are the starting values of parameters 0 to 4, the same that PatchLevelInitialValues
    // reads back through getParameterValue.
    const double values[] = { 100, 100, 100, 100, 7 };
    for (size_t i = 0; i < 5; ++i)
    {
        EXPECT_EQ (queued[i].index, int64_t (i));
        EXPECT_EQ (queued[i].value, values[i]);
        EXPECT_EQ (queued[i].time, 0.0); // no delay
    }
    // Clocks come before the parameters.
    size_t lastClock = 0, firstParameter = engine.calls.size();
    // One pass finds the last clock and the first queued parameter. If the former precedes the
    // latter, each of the eight clocks precedes each of the five parameters, whatever other calls
    // lie in between.
    for (size_t i = 0; i < engine.calls.size(); ++i)
    {
        if (engine.calls[i].kind == EngineCall::clock)
            lastClock = i;
        if (engine.calls[i].kind == EngineCall::parameterQueued && i < firstParameter)
            firstParameter = i;
    }
    EXPECT_LT (lastClock, firstParameter);
}

// Right after initialize (start-up's events not yet dispatched, not prepared): every
// patch-level member and every control-graph value that the initialisation sets.
TEST_F (PatchTest, PatchLevelInitialValues)
{
    engine.now = 40.0; // start-up moves the current time to the engine's; nothing else may
    initialize();
    VeltroPatch& p = *patch;
    // Integers and flags such as the status byte are converted to double so that one table can
    // hold them; values this small convert exactly. A sample rate of 44100 is already in place
    // before preparation, while both block sizes are still 0.
    const struct
    {
        const char* member;
        double actual, expected;
    } numbers[] = {
        { "Fluid", p.getParameterValue (0), 100 },
        { "Stress", p.getParameterValue (1), 100 },
        { "Bleed", p.getParameterValue (2), 100 },
        { "Spike", p.getParameterValue (3), 100 },
        { "Bend", p.getParameterValue (4), 7 },
        { "last marked Fluid", p.parameterState[0].lastMarked, 0 },
        { "last marked Stress", p.parameterState[1].lastMarked, 0 },
        { "last marked Bleed", p.parameterState[2].lastMarked, 0 },
        { "last marked Spike", p.parameterState[3].lastMarked, 0 },
        { "last marked Bend", p.parameterState[4].lastMarked, 0 },
        { "current time", p.currentTime, 40 },
        { "sample offset", double (p.sampleOffset), 0 },
        { "sampleCounter", double (p.sampleCounter), 0 },
        { "blockSize", double (p.blockSize), 0 },
        { "maxBlockSize", double (p.getMaxBlockSize()), 0 },
        { "sampleRate", p.getSampleRate(), 44100 },
        { "inverseSampleRate", p.inverseSampleRate, 2.267573696e-05 }, // ten digits, not 1 / 44100
        { "held tempo", p.heldTempo, 120 },
        { "held state", p.heldState, 0 },
        { "Fluid product factor", p.fluidProductFactor, 0.01 },
        { "Stress product factor", p.stressProductFactor, 0.028 },
        { "Bleed product factor", p.bleedProductFactor, 0.014 },
        { "note clip low", p.noteClipLow, 20 },
        { "note clip high", p.noteClipHigh, 88 },
        { "velocity divisor", p.velocityDivisor, 127 },
        { "note divisor", p.noteDivisor, 127 },
        { "mod-wheel divisor", p.modWheelDivisor, 127 },
        { "gate controller", p.gateControllerNumber, 120 },
        { "gate target", p.gateList[0], 0 },
        { "gate list length", double (p.gateList.length), 2 },
        { "gate time", p.gateList[1], 5 },
        { "mod-wheel controller", p.modWheelControllerNumber, 1 },
        { "routed mod-wheel value", p.modWheelRoutedValue, 0 },
        { "MIDI status", double (p.midiStatus), -1 },
        { "MIDI pending byte", double (p.midiPendingByte), -1 },
        { "bend range", p.bendRange, 12 },
    };
    // The comparison is exact on purpose: these are assigned constants, not results of a
    // calculation, so no tolerance is needed.
    for (const auto& c : numbers)
        EXPECT_EQ (c.actual, c.expected) << c.member;
    // This shows that the inverse sample rate's row can tell the short constant from the computed
    // quotient. The quotient comes in with preparation, where 1.0 / 48000.0 is expected exactly.
    EXPECT_NE (1.0 / 44100.0, 2.267573696e-05);

    // Pointers are reduced to whether they are non-null, so flags and buffers fit one table.
    // Preparation is what allocates the buffers, so none may exist yet.
    const struct
    {
        const char* member;
        bool actual;
    } cleared[] = {
        { "signalsAllocated", p.signalsAllocated },
        { "tempo changed", p.tempoChanged },
        { "state changed", p.stateChanged },
        { "transport initialised", p.transportInitialised },
        { "tempo buffer", p.tempoBuffer != nullptr },
        { "state buffer", p.stateBuffer != nullptr },
        { "zero input", p.zeroInputBuffer != nullptr },
        { "scratch output", p.scratchOutputBuffer != nullptr },
        { "signal buffer 0", p.signalBuffers[0] != nullptr },
    };
    for (const auto& c : cleared)
        EXPECT_FALSE (c.actual) << c.member;

    auto items = [] (const listbase<double>& list)
    { return std::vector<double> (list.items, list.items + list.length); };
    EXPECT_EQ (items (p.beatPoints), (std::vector<double>{ 0, 0 }));
    EXPECT_EQ (items (p.signaturePoints), (std::vector<double>{ 4, 4, 0 }));
    // The triggers are reached through pointers to members, so one loop covers them all. Their
    // stored list has the same content as the makeList6 case in the helper tests.
    for (auto trigger : VeltroPatchMembers::curveTriggers)
    {
        EXPECT_EQ (items ((p.*trigger).storedList), (std::vector<double>{ 1, 1, 0, 0, 22, 0 }));
        EXPECT_EQ ((p.*trigger).timeFactor, 1.1);
    }
    // Only this check looks at a second time factor, so it stands outside the loop that the
    // triggers share.
    EXPECT_EQ (p.trigger_curveramp_12_14.secondTimeFactor, 0.5);
    for (auto converter : VeltroPatchMembers::mtofs)
    {
        EXPECT_EQ (items ((p.*converter).mapList), (std::vector<double>{ 0, 0, 0, 60, 69, 440 }));
        EXPECT_EQ ((p.*converter).keyboardMapHeaderLength, 7);
    }
    // Format 6 is the one under which a box stores a fraction unrounded; the next test sends 3.7
    // to one of the boxes to confirm that.
    for (auto box : VeltroPatchMembers::numberBoxes)
        EXPECT_EQ ((p.*box).format, 6) << (p.*box).id;
}

TEST_F (PatchTest, InitialValuesAndSubpatchers)
{
    initialize();
    // These objects start from values of their own, so the checks would catch initialisation that
    // stops early or sets the wrong member.
    EXPECT_EQ (patch->lineramp_10.currentValue, 11.0);
    EXPECT_EQ (patch->lineramp_26.currentValue, 3.3);
    EXPECT_EQ (patch->eventsig_12.holdValue, 122.0);
    EXPECT_EQ (patch->eventsig_09.holdValue, 2.5);
    EXPECT_EQ (patch->eventsig_33.holdValue, 0.0);
    EXPECT_EQ (patch->delaytilde_01.currentDelay, -1.0);
    EXPECT_EQ (patch->limiter_02.preGain, 1.0);
    EXPECT_EQ (patch->limiter_02.postGain, 1.0);
    EXPECT_EQ (patch->scalar_20, 0.125);
    EXPECT_EQ (patch->scalar_25, 1.0);
    EXPECT_EQ (patch->numbertilde_obj_388.mode, 1);

    // The number box keeps fractions with its starting format.
    patch->processNumberMessage (hashOf ("valin"), hashOf ("number_obj-129"), 0.0, 3.7);
    EXPECT_EQ (patch->number_obj_129.value, 3.7);

    // The four subpatchers have different types, and the common base pointer lets one loop check
    // what they share.
    const std::vector<SubpatcherBase*> subpatchers = { patch->p_obj_1475, patch->patcher_obj_163,
                                                       patch->patcher_obj_511, patch->patcher_obj_521 };
    for (SubpatcherBase* subpatcher : subpatchers)
    {
        ASSERT_NE (subpatcher, nullptr);
        // The main patch owns parameters 0 to 4, so the numbering of a subpatcher begins at 5. The
        // subpatchers have no parameters themselves, so nothing advances the offset and all four
        // start at the same number.
        EXPECT_EQ (subpatcher->parameterOffset, 5);
        EXPECT_EQ (subpatcher->getParentPatcher(), patch.get());
        EXPECT_EQ (subpatcher->getEngine(), &engine);
        EXPECT_EQ (patch->parameterOffsetOf (subpatcher), 5u);
        EXPECT_EQ (subpatcher->getNumParameters(), 0u);
        EXPECT_STREQ (subpatcher->getParameterName (0), "bogus");
        // Normalised values are clamped to 0 to 1 even for an index the subpatcher does not have:
        // 1.5 becomes 1 and -0.5 becomes 0.
        EXPECT_EQ (subpatcher->convertFromNormalizedParameterValue (3, 1.5), 1.0);
        EXPECT_EQ (subpatcher->convertFromNormalizedParameterValue (3, -0.5), 0.0);
    }
    EXPECT_EQ (patch->parameterOffsetOf (patch.get()), 0u);
    // The main patch itself has offset 0. The channel counts differ between subpatchers, so these
    // are checked one by one.
    EXPECT_EQ (patch->patcher_obj_163->getNumOutputChannels(), 2u);
    EXPECT_EQ (patch->patcher_obj_511->getNumInputChannels(), 3u);
    EXPECT_EQ (patch->patcher_obj_521->getNumOutputChannels(), 1u);
}

TEST_F (PatchTest, DataReferencesAfterInitialisation)
{
    initialize();
    // Ten references are numbered 0 to 9, so 10 is the first invalid index and must give null
    // instead of reading past the array.
    EXPECT_EQ (patch->getDataRef (10), nullptr);
    EXPECT_STREQ (patch->getDataRef (9)->name, "DefaultMtofLookupTable256");
    for (Count i = 0; i < 10; ++i)
    {
        const DataRef* ref = patch->getDataRef (i);
        EXPECT_EQ (ref->index, int64_t (i));
        EXPECT_TRUE (ref->internal);
        EXPECT_STREQ (ref->tag, "buffer");
        EXPECT_EQ (ref->file, nullptr);
    }
    EXPECT_STREQ (patch->getDataRef (1)->name, "delaytilde_01_del_bufferobj");
    EXPECT_STREQ (patch->getDataRef (8)->name, "delaytilde_08_del_bufferobj");

    const auto cosine = dataOf (*patch->getDataRef (0));
    // The table holds one full cosine period in 16384 samples. Index 8192 is half a period and
    // gives -1, index 4096 a quarter, and index 2048 an eighth, where the cosine is the square
    // root of one half.
    ASSERT_EQ (cosine.size(), 16384u);
    EXPECT_EQ (cosine[0], 1.0);
    EXPECT_EQ (cosine[8192], -1.0);
    // The double nearest the true cosine of the double nearest pi / 2, not 0, on every platform
    // (MinGW's run-time cos gives one 2e-21 away).
    EXPECT_EQ (cosine[4096], 6.123233995736766e-17);
    EXPECT_NEAR (cosine[2048], std::sqrt (0.5), 1e-15);

    for (Count line = 1; line <= 8; ++line)
    {
        const auto delay = dataOf (*patch->getDataRef (line));
        // At the starting rate of 44100 a delay line asks for 44100 samples, which rounds up to
        // the power of two 65536. Fresh delay memory must be silent, or old data would sound.
        ASSERT_EQ (delay.size(), 65536u) << line;
        for (double sample : delay)
            ASSERT_EQ (sample, 0.0);
        EXPECT_EQ (patch->getDataRef (line)->requestedSizeInBytes, 65536u * 8u);
    }
    EXPECT_EQ (patch->getDataRef (0)->requestedSizeInBytes, 131072u);
    EXPECT_EQ (patch->getDataRef (9)->requestedSizeInBytes, 524288u);
    // Eight samples in one channel are far fewer than the 65536 already requested. Requests keep
    // the maximum, so objects sharing a reference cannot shrink it for one another.
    patch->mtof_01.view->requestSize (8, 1); // a smaller request keeps the larger one
    EXPECT_EQ (patch->getDataRef (9)->requestedSizeInBytes, 524288u);
    EXPECT_EQ (patch->delaytilde_03.maximumDelay, 44100u);
    // The mask is the buffer length less one. For a power of two this makes a bitwise AND wrap the
    // index: 65535 stays, and 65536 becomes 0.
    EXPECT_EQ (patch->delaytilde_03.indexMask, 65535);

    const auto notes = dataOf (*patch->getDataRef (9));
    ASSERT_EQ (notes.size(), 65536u);
    // The exponent runs from -325 to 187 in units of 0.057762265, a span of 512 units. Twelve
    // units multiply the value by about 2, since exp (12 x 0.057762265) is about 2.
    EXPECT_DOUBLE_EQ (notes.front(), std::exp (-325 * 0.057762265));
    EXPECT_DOUBLE_EQ (notes.back(), std::exp (187 * 0.057762265));
    // Strict growth checks the inside of the table, not just its ends: a gap, a repeated entry or
    // a section out of order would break it.
    for (size_t i = 1; i < notes.size(); ++i)
        ASSERT_LT (notes[i - 1], notes[i]) << i;

    // Each reference was announced once, in the order 0, 1 to 8, 9.
    std::vector<int64_t> announced;
    // The indexes are kept in the order of the calls, so the comparison checks the sequence and
    // also that no reference was announced twice.
    for (const auto& call : engine.callsOf (EngineCall::dataRefUpdated))
        announced.push_back (call.index);
    EXPECT_EQ (announced, (std::vector<int64_t>{ 0, 1, 2, 3, 4, 5, 6, 7, 8, 9 }));

    // Views: two sine views and eight audio-subpatcher views on the cosine table.
    EXPECT_EQ (patch->sineosc_01.view->size, 16384u);
    EXPECT_EQ (patch->patcher_obj_163->oscillators[2].view->size, 16384u);
    EXPECT_EQ (patch->patcher_obj_521->oscillators[1].view->size, 16384u);
    // The note converters read a different table from the oscillators, hence the larger view.
    EXPECT_EQ (patch->mtof_03.view->size, 65536u);
}

// A data reference update makes every view of it read the reference again (its memory and
// size), in place: the audio thread dispatches the update, so nothing is allocated.
TEST_F (PatchTest, DataReferenceUpdatesRebuildViews)
{
    initializeAndPrepare();
    DataRef& table = patch->dataRefs[0];
    // The raw pointer is kept to show later that the view of another reference is still the same
    // object after the cosine table's update.
    Float64Buffer* delayBefore = patch->delaytilde_05.view.get();
    double* const tableData = patch->sineosc_01.view->frameData;
    ASSERT_NE (tableData, nullptr);

    // The reference now lends other memory, half the size.
    std::vector<double> lent (8192, 0.25);
    // The table's own pointer and size are saved because they must go back before the test ends.
    // The lent vector dies with the test body, while the patch belongs to the fixture and lives
    // longer.
    void* const ownData = table.data;
    const uint64_t ownSize = table.sizeInBytes;
    table.data = lent.data();
    // The size is in bytes, 8192 x 8 = 65536, and the views have to turn it back into 8192
    // samples.
    table.sizeInBytes = lent.size() * sizeof (double);
    // The counters are read after the lent vector is set up and immediately before the update, so
    // a difference can come only from the update itself.
    const auto allocationsBefore = platform->mallocCalls.load() + platform->callocCalls.load();
    patch->processDataRefUpdate (0, 3.0);
    EXPECT_EQ (platform->mallocCalls.load() + platform->callocCalls.load(), allocationsBefore);
    // The sample of views spans the main patch and two subpatchers, so an update that stopped at
    // the main patch would leave the old pointer in the latter two.
    for (Float64Buffer* view :
         { patch->sineosc_01.view.get(), patch->sineosc_02.view.get(),
           patch->patcher_obj_511->oscillators[0].view.get(), patch->patcher_obj_163->oscillators[2].view.get() })
    {
        EXPECT_EQ (view->frameData, lent.data());
        EXPECT_EQ (view->size, 8192u);
    }
    // The delay line reads another reference, so its view must stay untouched by an update of
    // reference 0.
    EXPECT_EQ (patch->delaytilde_05.view.get(), delayBefore);
    EXPECT_EQ (patch->currentTime, 3.0);

    // Back to its own memory.
    table.data = ownData;
    table.sizeInBytes = ownSize;
    patch->processDataRefUpdate (0, 3.5);
    // The second update follows the reference back, which shows that a view takes whatever memory
    // and size the reference holds at that moment, larger or smaller.
    EXPECT_EQ (patch->sineosc_01.view->frameData, tableData);
    EXPECT_EQ (patch->sineosc_01.view->size, 16384u);
    patch->processDataRefUpdate (42, 4.0); // unknown: time only
    EXPECT_EQ (patch->currentTime, 4.0);
}

TEST_F (PatchTest, PreparationAllocatesSetsUpAndReports)
{
    initialize();
    // Clearing the record drops the reports of initialisation, so the counts below belong to
    // preparation alone.
    engine.clear();
    patch->prepareToProcess (48000.0, 512, false);
    EXPECT_TRUE (patch->signalsAllocated);
    EXPECT_EQ (patch->getSampleRate(), 48000.0);
    EXPECT_EQ (patch->getMaxBlockSize(), 512u);
    EXPECT_EQ (patch->blockSize, 512);
    // Preparation replaces the short starting constant with the computed quotient, hence the exact
    // comparison.
    EXPECT_EQ (patch->inverseSampleRate, 1.0 / 48000.0);
    EXPECT_NE (patch->scratchOutputBuffer, nullptr);
    EXPECT_NE (patch->eventsig_17.buffer, nullptr);
    EXPECT_NE (patch->patcher_obj_163->crossfadeHolder.buffer, nullptr);
    // The new rate and block size must reach the subpatchers as well, since they compute their own
    // buffers and coefficients.
    EXPECT_EQ (patch->p_obj_1475->getSampleRate(), 48000.0);
    EXPECT_EQ (patch->patcher_obj_521->getMaxBlockSize(), 512u);

    // Scopes report "setup" in step order, main patch first, then Subpatcher_11's three.
    const char* scopes[] = { "scope~_obj-37",
                             "scope~_obj-105",
                             "scope~_obj-244",
                             "scope~_obj-1205",
                             "scope~_obj-1040",
                             "scope~_obj-1926",
                             "scope~_obj-94",
                             "scope~_obj-734",
                             "scope~_obj-1090",
                             "scope~_obj-832",
                             "scope~_obj-777",
                             "scope~_obj-255",
                             "scope~_obj-313",
                             "scope~_obj-375",
                             "scope~_obj-1325",
                             "scope~_obj-312",
                             "scope~_obj-256",
                             "scope~_obj-133",
                             "scope~_obj-173",
                             "scope~_obj-311",
                             "scope~_obj-310",
                             "scope~_obj-287",
                             "patcher_obj-511/scope~_obj-10",
                             "patcher_obj-511/scope~_obj-9",
                             "patcher_obj-511/scope~_obj-12" };
    const auto lists = engine.callsOf (EngineCall::list);
    // There are 22 scopes in the main patch and three in Subpatcher_11. The assertion protects the
    // loop, which indexes both arrays up to 25.
    ASSERT_EQ (lists.size(), 25u);
    for (size_t i = 0; i < 25; ++i)
    {
        EXPECT_EQ (lists[i].tag, hashOf ("setup"));
        EXPECT_STREQ (patch->resolveTag (lists[i].objectId), scopes[i]);
        // This is the list makeScopeSetupList builds for 48000.0 and 1; the rate is its third
        // item, so a scope set up with the old 44100 would show here.
        EXPECT_EQ (lists[i].items, (std::vector<double>{ 1, 1, 48000, 0, 1, 0, 0, 128, 1 }));
    }

    // Rate-dependent set-ups at 48000 Hz.
    EXPECT_EQ (patch->delaytilde_04.maximumDelay, 48000u);
    // The maximum delay grows from 44100 to 48000 samples, yet the mask stays: 65536 is still the
    // next power of two.
    EXPECT_EQ (patch->delaytilde_04.indexMask, 65535);
    EXPECT_EQ (patch->delaytilde_04.crossfadeLength, 2400);
    // 0.3 ms at 48 samples per millisecond is 14.4, and the fraction is dropped. The line above
    // has 2400 samples, which is 50 ms, so the lines have separate crossfade times.
    EXPECT_EQ (patch->delaytilde_03.crossfadeLength, 14); // 0.3 ms
    EXPECT_EQ (patch->numbertilde_obj_25.interval, 4800);
    // The countdown starts with the full interval, so the first report comes 4800 samples, or 100
    // ms, after preparation and not at once.
    EXPECT_EQ (patch->numbertilde_obj_25.countdown, 4800);
    EXPECT_EQ (patch->scopetilde_obj_375.countdown, 619.0);
    EXPECT_EQ (patch->phasor_02.perSampleFactor, 1.0 / 48000.0);
    // 4294967296 is 2 to the power 32, the phase range of one cycle. At 1 Hz the increments of
    // 48000 samples add up to exactly one such range.
    EXPECT_EQ (patch->sineosc_02.incrementFactor, 4294967296.0 / 48000.0);
    // The expression reduces to 0.707 / 48000, about 1.47e-5. The tolerant comparison allows for
    // rounding that depends on the order of the operations.
    EXPECT_DOUBLE_EQ (patch->limiter_01.releaseCoefficient, 1000.0 / (1000.0 * 48000.0) * 0.707);
    EXPECT_TRUE (patch->onepole_30.recompute);
    // The tempo buffer is filled over the whole block with the held tempo, 120, so that signal
    // code can read it before a tempo change arrives.
    for (uint64_t i = 0; i < 512; ++i)
        ASSERT_EQ (patch->tempoBuffer[i], 120.0);
    // The delay lines are set up, and their buffers announced, in the order the steps run them.
    std::vector<int64_t> announced;
    for (const auto& call : engine.callsOf (EngineCall::dataRefUpdated))
        announced.push_back (call.index);
    // Only the eight delay lines appear: the cosine and note tables, 0 and 9, do not depend on the
    // rate and are not announced again.
    EXPECT_EQ (announced, (std::vector<int64_t>{ 4, 7, 1, 3, 2, 6, 5, 8 }));
}

TEST_F (PatchTest, PreparingAgainRunsSetUpsOnlyOnAChangeOrWhenForced)
{
    initializeAndPrepare (48000.0, 512);
    double* buffer = patch->signalBuffers[7];

    patch->prepareToProcess (48000.0, 512, false);
    // The same rate and size without force must be a no-op: no scope reports and no delay
    // announcements, so a host may repeat the call without disturbing running sound.
    EXPECT_TRUE (engine.calls.empty());
    EXPECT_EQ (patch->signalBuffers[7], buffer);

    // Recognisable values go into filter memories and into one coefficient, so the forced
    // preparation can be seen to clear the former and keep the latter.
    patch->onepole_05.y = 0.5;
    patch->resonator_01.y1 = 0.5;
    patch->resonator_01.b1 = 0.25;
    patch->prepareToProcess (48000.0, 512, true);
    EXPECT_EQ (engine.callsOf (EngineCall::list).size(), 25u);
    EXPECT_EQ (engine.callsOf (EngineCall::dataRefUpdated).size(), 8u);
    EXPECT_EQ (patch->onepole_05.y, 0.0);
    EXPECT_EQ (patch->resonator_01.y1, 0.0);
    EXPECT_EQ (patch->resonator_01.b1, 0.25); // coefficients stay
    EXPECT_EQ (patch->getMaxBlockSize(), 512u);

    // A smaller size: no reallocation, sizes drop, set-ups run.
    engine.clear();
    // A changed size is enough to run the set-ups without force, although the existing memory
    // suffices and is kept.
    patch->prepareToProcess (48000.0, 256, false);
    EXPECT_EQ (patch->signalBuffers[7], buffer);
    EXPECT_EQ (patch->getMaxBlockSize(), 256u);
    EXPECT_EQ (patch->blockSize, 256);
    EXPECT_EQ (engine.callsOf (EngineCall::list).size(), 25u);

    // A larger one again: only the samples beyond the previous size are cleared.
    for (int i = 0; i < 512; ++i)
        patch->signalBuffers[7][i] = 1.0;
    // The buffer still has room for 512 samples, but the recorded size is 256. Growth therefore
    // keeps samples 0 to 255 and clears from 256 on, including those between 256 and 511 that were
    // set to 1 just before.
    patch->prepareToProcess (48000.0, 1024, false);
    EXPECT_EQ (patch->signalBuffers[7][255], 1.0);
    EXPECT_EQ (patch->signalBuffers[7][256], 0.0);
    EXPECT_EQ (patch->signalBuffers[7][1023], 0.0);

    // 96000 Hz: delay buffers of 131072 samples.
    patch->prepareToProcess (96000.0, 1024, false);
    // 96000 exceeds 65536, so the next power of two is 131072. The byte size and the mask must
    // change together, or masked indexes would miss half the buffer.
    EXPECT_EQ (patch->getDataRef (6)->sizeInBytes, 131072u * 8u);
    EXPECT_EQ (patch->delaytilde_06.indexMask, 131071);
}

TEST_F (PatchTest, BlocksRenderSilenceAndCountSamples)
{
    initializeAndPrepare (48000.0, 512);
    // The outputs start at 0.5, so the zeros checked below must have been written by the patch and
    // cannot be leftovers.
    std::vector<double> left (512, 0.5), right (512, 0.5);
    double* outputs[] = { left.data(), right.data() };
    patch->process (nullptr, 0, outputs, 2, 512);
    EXPECT_EQ (left, std::vector<double> (512, 0.0));
    EXPECT_EQ (right, std::vector<double> (512, 0.0));
    EXPECT_EQ (patch->sampleCounter, 512);
    // The subpatchers keep their own counters and block sizes, which have to move along with the
    // main patch.
    EXPECT_EQ (patch->p_obj_1475->sampleCounter, 512);
    EXPECT_EQ (patch->patcher_obj_511->blockSize, 512);

    // Missing channels go to the scratch buffer; the state still advances.
    patch->process (nullptr, 0, nullptr, 0, 100);
    // The counter goes from 512 to 612 although there was nowhere to deliver the samples.
    EXPECT_EQ (patch->sampleCounter, 612);
    double* onlyLeft[] = { left.data() };
    std::fill (left.begin(), left.end(), 0.5);
    patch->process (nullptr, 0, onlyLeft, 1, 64);
    // With 64 samples requested, index 63 is the last one written; 64 still holds the fill value,
    // so the patch respects the block size and not the prepared maximum.
    EXPECT_EQ (left[63], 0.0);
    EXPECT_EQ (left[64], 0.5);
    EXPECT_EQ (patch->blockSize, 64);

    patch->process (nullptr, 0, outputs, 2, 0);
    // 612 plus the 64 of the previous call is 676; the empty block adds nothing.
    EXPECT_EQ (patch->sampleCounter, 676);

    // A block longer than prepared is rendered in pieces, never past the buffers.
    std::vector<double> longLeft (1300, 0.5), longRight (1300, 0.5);
    double* longOutputs[] = { longLeft.data(), longRight.data() };
    // 1300 samples do not fit into buffers of 512, so at least three pieces are needed. The
    // counter must rise by the full length, 676 + 1300 = 1976.
    patch->process (nullptr, 0, longOutputs, 2, 1300);
    EXPECT_EQ (longLeft, std::vector<double> (1300, 0.0));
    EXPECT_EQ (patch->sampleCounter, 1976);
}

TEST_F (PatchTest, EventHolderFillsTheSamplesBeforeAnEvent)
{
    initializeAndPrepare (48000.0, 512);
    engine.now = 0.0;
    // No block has been processed here, so the block size used for the offset and the fill is set
    // by hand.
    patch->blockSize = 512;
    EventSignal& holder = patch->eventsig_20;
    holder.holdValue = 2.0;
    // The time has to be updated before the holder is set, because this step turns it into
    // sampleOffset: 1 ms x 48 samples per millisecond is 48.
    patch->updateTime (1.0); // sample 48
    holder.set (5.0, patch->sampleOffset, patch->blockSize);
    std::vector<double> out (512);
    // Setting the value wrote the old one, 2, to samples 0 to 47; performing the block fills the
    // rest with the new one, 5.
    holder.perform (out.data(), 512);
    EXPECT_EQ (out[0], 2.0);
    EXPECT_EQ (out[47], 2.0);
    EXPECT_EQ (out[48], 5.0);
    EXPECT_EQ (out[511], 5.0);
    // The count of samples already filled returns to 0, so the next block starts afresh with the
    // new held value.
    EXPECT_EQ (holder.filledCount, 0);
}

TEST_F (PatchTest, AudioSubpatcherListInlet)
{
    initializeAndPrepare (48000.0, 512);
    auto& subpatcher = *patch->patcher_obj_521;
    listbase<double> list;
    list.push (2.0);
    // A list shorter than the inlet's parameters sets what it has: the single item goes to ratioP,
    // and ratioQ keeps its 0.
    patch->patcher_obj_521->setParamList (list);
    EXPECT_EQ (subpatcher.ratioP, 2.0);
    EXPECT_EQ (subpatcher.ratioQ, 0.0);
    list.push (3.0);
    list.push (0.25);
    // The list is now 2, 3, 0.25, 99. The first three items go to the two ratios and the crossfade
    // target, and the fourth has no destination and must be ignored.
    list.push (99.0);
    subpatcher.setParamList (list);
    EXPECT_EQ (subpatcher.ratioQ, 3.0);
    EXPECT_EQ (subpatcher.crossfadeTarget, 0.25);
    // The crossfade value also goes into the event holder, which is what turns it into a signal
    // within the block.
    EXPECT_EQ (subpatcher.crossfadeHolder.holdValue, 0.25);
}

TEST_F (PatchTest, DelayBufferRequestsFollowTheSampleRate)
{
    initialize();
    const struct
    {
        double rate;
        // A fractional rate is truncated, 44100.7 to 44100, and the length is the next power of
        // two. The rate 1.5 would truncate to 1 but gives 2, so there is a lower limit of two
        // samples; 65536 is its own power of two.
        uint64_t maximumDelay, length;
    } cases[] = { { 44100, 44100, 65536 },   { 48000, 48000, 65536 }, { 96000, 96000, 131072 },
                  { 44100.7, 44100, 65536 }, { 1.5, 2, 2 },           { 65536, 65536, 65536 } };
    for (const auto& c : cases)
    {
        // The rate is written straight into the member, without preparation, because the request
        // functions read it from there and no memory is to be allocated for these rates.
        patch->sampleRate = c.rate;
        for (auto request : VeltroPatchMembers::delayBufferRequests)
        {
            // The patch is held by a smart pointer, which offers no ->* operator, so the raw
            // pointer is taken first. The outer parentheses are needed because a call binds more
            // tightly than ->*.
            const SizeRequest made = (patch.get()->*request)();
            EXPECT_EQ (made.requestedSize, c.maximumDelay) << c.rate;
            EXPECT_EQ (made.powerOfTwoSize, c.length) << c.rate;
            EXPECT_EQ (made.reserved, 0u);
        }
    }
}

// The entry points that other parts of the patch call by name reach their own object.
TEST_F (PatchTest, NamedEntryPointsReachTheirObjects)
{
    initializeAndPrepare (48000.0, 512);
    listbase<double> segments;
    segments.push (0.5);
    segments.push (10.0);
    auto items = [] (const listbase<double>& list)
    { return std::vector<double> (list.items, list.items + list.length); };

    // Setter and ramp are paired by number, so a setter wired to the wrong object leaves the
    // expected inlet list unequal to the segments. The name identifies the row when that happens.
    const struct
    {
        void (VeltroPatch::*setter) (const listbase<double>&);
        LineRamp VeltroPatch::*ramp;
        const char* name;
    } lineInputs[] = {
        { &VeltroPatch::lineramp_01_segments_set, &VeltroPatch::lineramp_01, "lineramp_01_segments_set" },
        { &VeltroPatch::lineramp_16_segments_set, &VeltroPatch::lineramp_16, "lineramp_16_segments_set" },
        { &VeltroPatch::lineramp_17_segments_set, &VeltroPatch::lineramp_17, "lineramp_17_segments_set" },
        { &VeltroPatch::lineramp_43_segments_set, &VeltroPatch::lineramp_43, "lineramp_43_segments_set" },
    };
    for (const auto& c : lineInputs)
    {
        (patch.get()->*c.setter) (segments);
        // The ramp must hold the list's content in its own inlet after the call; comparing items
        // and length together shows a partial copy too.
        EXPECT_EQ (items ((patch.get()->*c.ramp).inletList), items (segments)) << c.name;
    }

    // The curve ramps have a type of their own, so they need a second table. They receive the same
    // two-item list as the line ramps.
    const struct
    {
        void (VeltroPatch::*setter) (const listbase<double>&);
        CurveRamp VeltroPatch::*ramp;
        const char* name;
    } curveInputs[] = {
        { &VeltroPatch::curveramp_02_segments_set, &VeltroPatch::curveramp_02, "curveramp_02_segments_set" },
        { &VeltroPatch::curveramp_09_segments_set, &VeltroPatch::curveramp_09, "curveramp_09_segments_set" },
        { &VeltroPatch::curveramp_14_segments_set, &VeltroPatch::curveramp_14, "curveramp_14_segments_set" },
    };
    for (const auto& c : curveInputs)
    {
        (patch.get()->*c.setter) (segments);
        EXPECT_EQ (items ((patch.get()->*c.ramp).inletList), items (segments)) << c.name;
    }

    // A holder's value input: the old value up to the event's sample, the new one from there.
    const struct
    {
        void (VeltroPatch::*setter) (double);
        EventSignal VeltroPatch::*holder;
    } holderInputs[] = { { &VeltroPatch::eventsig_05_set, &VeltroPatch::eventsig_05 },
                         { &VeltroPatch::eventsig_32_set, &VeltroPatch::eventsig_32 },
                         { &VeltroPatch::eventsig_33_set, &VeltroPatch::eventsig_33 } };
    engine.now = 0.0;
    for (const auto& c : holderInputs)
    {
        EventSignal& holder = patch.get()->*c.holder;
        // The old value is read before the setter runs, because setting replaces it. The new value
        // is derived from it, so old and new differ whatever the holder started with.
        const double before = holder.holdValue;
        // The setter receives a value but no time, so the patch's current sample offset must be in
        // place first: 0.5 ms x 48 is sample 24.
        patch->updateTime (0.5); // sample 24 at 48000 Hz
        (patch.get()->*c.setter) (before + 3.0);
        std::vector<double> out (512);
        holder.perform (out.data(), 512);
        // Samples 23 and 24 lie on either side of the event, so a step that is one sample early or
        // late fails one of these two checks.
        EXPECT_EQ (out[23], before);
        EXPECT_EQ (out[24], before + 3.0);
        EXPECT_EQ (out[511], before + 3.0);
    }
}
