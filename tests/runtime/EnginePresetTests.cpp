// Engine presets: direct loads and reads, preset events, notices and the touched notice.

#include "runtime/Engine.h"
#include "tests/runtime/RecordingPatcher.h"

#include <gtest/gtest.h>

namespace RuntimeTest
{
namespace
{

using Runtime::Engine;
using Runtime::EventVariant;
using Runtime::PatcherState;
using Runtime::PresetEvent;

// The entries p0 and p1 end up in the patch's parameters 0 and 1. The result is handed over by
// unique_ptr, as setPreset and PresetEvent take the preset from the caller.
std::unique_ptr<PatcherState> presetOf (double p0, double p1)
{
    auto preset = std::make_unique<PatcherState>();
    preset->add ("p0", p0);
    preset->add ("p1", p1);
    return preset;
}

// Keeps the order of arrival, so one comparison checks the sequence of notices as well as their
// kinds.
std::vector<int32_t> kindsOf (const std::vector<PresetEvent>& presets)
{
    std::vector<int32_t> kinds;
    for (const PresetEvent& event : presets)
        kinds.push_back (event.kind);
    return kinds;
}

// SetUp prepares the engine and creates the patch but does not install it, so a test can still set
// onInitialize or onEvent before the start-up runs. Members are destroyed in reverse order: the
// interface goes before the handler and the engine it was made with.
class EnginePresetTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A synchronous interface: what the engine sends reaches the handler at once.
        sync = engine.createParameterInterface (2, &handler);
        ASSERT_TRUE (engine.prepareToProcess (48000.0, 512, false));
        patch = new RecordingPatcher (2);
    }

    // Runs one block to get the start-up over, then clears the handler, so that what a test finds
    // there comes from its own actions.
    void installAndStart()
    {
        ASSERT_TRUE (engine.setPatcher (owned (patch)));
        runner.run (engine, 512);
        handler.clear();
    }

    Engine engine;
    RecordingHandler handler;
    std::unique_ptr<Runtime::ParameterEventInterface> sync;
    RecordingPatcher* patch = nullptr;
    BlockRunner runner;
};

TEST_F (EnginePresetTest, DirectLoadIsFramedByNoticesWithReportsInBetween)
{
    installAndStart();
    // A direct load takes no block and the clock moves with blocks, so both notices, the reports
    // and the load itself must carry this one time.
    const TimeMs now = engine.getCurrentTime();
    EXPECT_TRUE (engine.setPreset (presetOf (0.25, 0.75)));

    using Type = EventVariant::Type;
    EXPECT_EQ (handler.order, std::vector<int> ({ Type::preset, Type::parameter, Type::parameter, Type::preset }));
    EXPECT_EQ (kindsOf (handler.presets),
               std::vector<int32_t> ({ PresetEvent::presetAboutToBeSet, PresetEvent::presetWasSet }));
    for (const PresetEvent& notice : handler.presets)
        EXPECT_EQ (notice.time, now);
    ASSERT_EQ (handler.parameters.size(), 2u);
    EXPECT_EQ (handler.parameters[0].value, 0.25);
    EXPECT_EQ (handler.parameters[1].value, 0.75);
    EXPECT_EQ (handler.parameters[1].time, now);
    EXPECT_EQ (patch->presetLoadTimes, std::vector<TimeMs> ({ now }));

    const auto read = engine.getPreset();
    EXPECT_EQ (read->getFloat ("p0"), 0.25);
    EXPECT_EQ (read->getFloat ("p1"), 0.75);
    EXPECT_FALSE (engine.setPreset (nullptr));
}

TEST_F (EnginePresetTest, TouchedNoticeIsSilentDuringStartUp)
{
    // The change is queued while the patch initializes, so its event is handled within the
    // start-up, where markPresetChanged must send nothing.
    patch->onInitialize = [this] (RecordingPatcher&) { engine.queueParameterChange (0, 0.5, 0.0); };
    patch->onEvent = [this] (RecordingPatcher&, const RecordedEvent& event)
    {
        if (event.kind == RecordedEvent::parameter)
            engine.markPresetChanged();
    };
    ASSERT_TRUE (engine.setPatcher (owned (patch)));
    runner.run (engine, 512);
    EXPECT_EQ (patch->eventsOf (RecordedEvent::parameter).size(), 1u);
    EXPECT_TRUE (handler.presets.empty());

    engine.scheduleEvent (Runtime::ParameterEvent{ 0, 0.0, 0.75, nullptr, nullptr });
    // This call, made between blocks, gives the first touched notice. The parameter event
    // scheduled above gives the second when the block dispatches it and onEvent marks the preset
    // again.
    engine.markPresetChanged();
    runner.run (engine, 512);
    EXPECT_EQ (kindsOf (handler.presets),
               std::vector<int32_t> ({ PresetEvent::presetTouched, PresetEvent::presetTouched }));
}

TEST_F (EnginePresetTest, PresetEventLoadsAtItsOwnTime)
{
    installAndStart();
    // A block of 512 samples lasts about 10.67 ms, so 3 ms falls inside the next one. A load
    // stamped with the block's start would fail the checks below.
    const TimeMs at = engine.getCurrentTime() + 3.0;
    engine.scheduleEvent (EventVariant (PresetEvent (at, PresetEvent::setPreset, presetOf (0.1, 0.2), nullptr)));
    runner.run (engine, 512);
    EXPECT_EQ (patch->presetLoadTimes, std::vector<TimeMs> ({ at }));
    EXPECT_EQ (kindsOf (handler.presets),
               std::vector<int32_t> ({ PresetEvent::presetAboutToBeSet, PresetEvent::presetWasSet }));
    EXPECT_EQ (handler.presets[0].time, at);
    EXPECT_EQ (handler.presets[1].time, at);
    EXPECT_EQ (patch->values[1], 0.2);
}

TEST_F (EnginePresetTest, NestedLoadGivesBackTheStartUpState)
{
    // A preset event inside the start-up: after it the start-up is still under way, so a
    // touched notice after it stays silent.
    patch->onInitialize = [this] (RecordingPatcher&)
    {
        auto preset = std::make_unique<PatcherState>();
        preset->add ("p0", 0.5);
        engine.scheduleEvent (
            EventVariant (PresetEvent (engine.getCurrentTime(), PresetEvent::setPreset, std::move (preset), nullptr)));
        // The preset names p0 alone, so parameter 1 gets its 0.5 from this change, queued behind
        // the preset event. Its handler marks the preset after the nested load has ended.
        engine.queueParameterChange (1, 0.5, 0.0);
    };
    patch->onEvent = [this] (RecordingPatcher&, const RecordedEvent& event)
    {
        if (event.kind == RecordedEvent::parameter && event.id == 1)
            engine.markPresetChanged();
    };
    ASSERT_TRUE (engine.setPatcher (owned (patch)));
    runner.run (engine, 512);
    EXPECT_EQ (patch->values[0], 0.5);
    EXPECT_EQ (patch->values[1], 0.5);
    EXPECT_EQ (kindsOf (handler.presets),
               std::vector<int32_t> ({ PresetEvent::presetAboutToBeSet, PresetEvent::presetWasSet }));
}

TEST_F (EnginePresetTest, RequestsWithoutPresetOrCallbackAreDropped)
{
    installAndStart();
    engine.scheduleEvent (EventVariant (PresetEvent (0.0, PresetEvent::setPreset, nullptr, nullptr)));
    engine.scheduleEvent (EventVariant (PresetEvent (0.0, PresetEvent::getPreset, nullptr, nullptr)));
    // Kinds that are notices, not requests, change nothing either.
    for (int32_t kind : { PresetEvent::presetTouched, PresetEvent::presetAboutToBeSet, PresetEvent::presetWasSet })
        engine.scheduleEvent (EventVariant (PresetEvent (0.0, kind, presetOf (0.9, 0.9), nullptr)));
    sync->scheduleEvent (EventVariant (PresetEvent (0.0, PresetEvent::getPreset, nullptr, nullptr)));
    runner.run (engine, 512);
    EXPECT_TRUE (patch->presetLoadTimes.empty());
    EXPECT_TRUE (handler.presets.empty());
    EXPECT_EQ (patch->values[0], 0.0);
}

TEST_F (EnginePresetTest, GetPresetRequestIsAnsweredAtOnceOnTheCallingThread)
{
    installAndStart();
    engine.setPreset (presetOf (0.3, 0.6));
    std::shared_ptr<PatcherState> answer;
    // No block runs between this call and the check, so the callback must have been called before
    // scheduleEvent returned, which also keeps the captured local valid.
    sync->scheduleEvent (EventVariant (PresetEvent (
        0.0, PresetEvent::getPreset, nullptr, [&answer] (std::shared_ptr<PatcherState> state) { answer = state; })));
    ASSERT_NE (answer, nullptr);
    EXPECT_EQ (answer->getFloat ("p0"), 0.3);
    EXPECT_EQ (answer->getFloat ("p1"), 0.6);
}

TEST_F (EnginePresetTest, PresetsAndPreparationAreRefusedDuringASwap)
{
    installAndStart();
    const TimeMs clockBefore = engine.getCurrentTime();
    // The starting values are the opposite of what is expected, so the checks also fail if the
    // callback does not run.
    struct DuringSwap
    {
        bool setPresetResult = true;
        bool presetWasEmpty = false;
        bool prepareResult = true;
        double output = 9.0;
        TimeMs clock = -1.0;
    } during;
    // The outgoing patcher hands over its state while the swap holds the engine.
    patch->onGetState = [&] (RecordingPatcher&)
    {
        during.setPresetResult = engine.setPreset (presetOf (0.9, 0.9));
        during.presetWasEmpty = engine.getPreset()->isEmpty();
        during.prepareResult = engine.prepareToProcess (44100.0, 256, false);
        // Filled with 9.0 first, so that a block that leaves the buffers untouched is not mistaken
        // for one that writes silence.
        runner.fill (9.0);
        runner.run (engine, 512);
        during.output = runner.storage[0][0];
        during.clock = engine.getCurrentTime();
    };
    // onGetState belongs to the outgoing patch, so it runs inside this setPatcher call. Afterwards
    // the test goes on with next alone.
    auto* next = new RecordingPatcher (2);
    ASSERT_TRUE (engine.setPatcher (owned (next)));

    EXPECT_FALSE (during.setPresetResult);
    EXPECT_TRUE (during.presetWasEmpty);
    EXPECT_FALSE (during.prepareResult);
    EXPECT_EQ (during.output, 0.0); // a skipped block is silence
    EXPECT_EQ (during.clock, clockBefore);
    // The new patch gets the 48 kHz of SetUp: the refused call at 44100 Hz left no trace in the
    // engine's preparation.
    EXPECT_EQ (next->sampleRate, 48000.0);

    EXPECT_TRUE (engine.setPreset (presetOf (0.9, 0.9)));
    EXPECT_FALSE (engine.getPreset()->isEmpty());
    EXPECT_TRUE (engine.prepareToProcess (44100.0, 256, false));
}

} // namespace
} // namespace RuntimeTest
