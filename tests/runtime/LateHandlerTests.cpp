// A handler's thread that drains late: the engine's thread writes only into the room that the
// queue and the report pool reserved, so what does not fit is dropped and counted (messages)
// or kept back (parameter reports), never stored in memory taken from the heap on that thread.

#include "runtime/CoreObject.h"
#include "runtime/NullPatcher.h"

#include "support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <map>

namespace RuntimeTest
{
namespace
{

// Sends, in every block while it reports: every parameter set to the block's number (a
// report of each), numbersPerBlock number messages and one list message of 128 values.
class ReportingPatcher final : public Runtime::NullPatcher
{
public:
    static constexpr Runtime::ParamIndex numParameters = 4;
    static constexpr int numbersPerBlock = 10;

    ReportingPatcher()
    {
        row.reserve (128, false);
        row.length = 128;
    }

    Runtime::ParamIndex getNumParameters() override { return numParameters; }
    const char* getParameterId (Runtime::ParamIndex index) override { return index < numParameters ? ids[index] : ""; }
    double getParameterValue (Runtime::ParamIndex index) override
    {
        return index < numParameters ? values[index] : 0.0;
    }

    void process (const Runtime::Sample* const* inputs, Runtime::Count numInputs, Runtime::Sample* const* outputs,
                  Runtime::Count numOutputs, Runtime::Count sampleFrames) override
    {
        NullPatcher::process (inputs, numInputs, outputs, numOutputs, sampleFrames);
        if (!reporting)
            return;
        ++block;
        const Runtime::TimeMs now = engine->getCurrentTime();
        for (Runtime::ParamIndex i = 0; i < numParameters; ++i)
        {
            values[i] = double (block) + 0.25 * double (i);
            engine->reportParameterChange (i, values[i], true);
        }
        for (int n = 0; n < numbersPerBlock; ++n)
            engine->sendNumberMessage (1, 0, double (n), now);
        for (uint64_t i = 0; i < row.length; ++i)
            row.items[i] = double (block);
        engine->sendListMessage (2, 0, row, now);
        messagesSent += numbersPerBlock + 1;
    }

    bool reporting = true;
    long block = 0, messagesSent = 0;
    std::array<double, numParameters> values{};

private:
    const char* ids[numParameters] = { "a", "b", "c", "d" };
    Runtime::listbase<double> row;
};

class CountingHandler final : public Runtime::EventHandler
{
public:
    void onEventsQueued() override {}
    void onParameterEvent (const Runtime::ParameterEvent& event) override { lastValues[event.index] = event.value; }
    void onMessageEvent (const Runtime::MessageEvent&) override { ++messages; }

    std::map<Runtime::ParamIndex, double> lastValues;
    long messages = 0;
};

TEST (LateHandler, WhatFindsNoRoomIsCountedAndTheLatestParameterValuesStillArrive)
{
    CountingHandler handler;
    Runtime::CoreObject core (&handler);
    auto* patcher = new ReportingPatcher();
    ASSERT_TRUE (core.setPatcher (Runtime::UniquePatcherPtr (patcher)));
    ASSERT_TRUE (core.prepareToProcess (48000.0, 64));
    std::array<float, 64> left{}, right{};
    float* channels[] = { left.data(), right.data() };
    Runtime::MidiEventList midi (16);

    for (int i = 0; i < 10; ++i) // start-up events, registrations
        core.process (channels, 2, channels, 2, 64, &midi);
    handler.linkedInterface->drainEvents();
    const long sentBefore = patcher->messagesSent;
    handler.messages = 0;

    // Three seconds of audio at 48 kHz without a drain: far more messages than the reserved
    // room holds.
    constexpr int lateBlocks = 2250;
    int64_t allocations = 0;
    {
        TestSupport::AllocationCounter counter;
        for (int i = 0; i < lateBlocks; ++i)
            core.process (channels, 2, channels, 2, 64, &midi);
        allocations = counter.count();
    }
    const auto latest = patcher->values;
    const long sent = patcher->messagesSent - sentBefore;
    ASSERT_GT (std::size_t (sent), Runtime::outgoingEventQueueSize);

    // The reports stop; once the handler drained, a block 15 ms on flushes what was kept back.
    patcher->reporting = false;
    handler.linkedInterface->drainEvents();
    for (int i = 0; i < 20; ++i)
        core.process (channels, 2, channels, 2, 64, &midi);
    handler.linkedInterface->drainEvents();

#ifdef VELTRO_SANITIZER_OWNS_OPERATOR_NEW
    (void) allocations; // the sanitizer runtime's operator new counts nothing
#else
    EXPECT_EQ (allocations, 0);
#endif
    const uint64_t dropped = core.getDroppedEventCount();
    EXPECT_GT (dropped, 0u);
    // Every message either reached the handler or was counted.
    EXPECT_EQ (handler.messages + long (dropped), sent);
    for (Runtime::ParamIndex i = 0; i < ReportingPatcher::numParameters; ++i)
    {
        ASSERT_EQ (handler.lastValues.count (i), 1u) << "parameter " << i;
        EXPECT_EQ (handler.lastValues[i], latest[i]) << "parameter " << i;
        EXPECT_EQ (core.getParameterValue (i), latest[i]) << "parameter " << i;
    }
    EXPECT_EQ (core.getIncomingOverflowCount(), 0u);
}

} // namespace
} // namespace RuntimeTest
