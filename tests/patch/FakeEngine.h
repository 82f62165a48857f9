/*
 * Turns the calls a patch makes on its engine into EngineCall records, appended to one vector that
 * a test reads afterwards. The overrides schedule, send and call back nothing, so a clock event
 * that the patch asks for never fires by itself. Asking for the time is the one call that leaves
 * no record: it returns now, which stands still until the test moves it. A test usually sets the
 * clock, runs the patch, then picks out one kind of call with callsOf.
 */
#pragma once

// A recording EngineInterface for the patch's unit tests: keeps every call the patch makes, in
// order, and a settable clock.

#include "runtime/Interfaces.h"
#include "runtime/List.h"

#include <initializer_list>
#include <string>
#include <vector>

namespace VeltroTest
{

// A runtime list holding the given values.
inline Runtime::listbase<double> listOf (std::initializer_list<double> values)
{
    Runtime::listbase<double> list;
    for (double v : values)
        list.push (v);
    return list;
}

// A list's items, to compare with a vector.
inline std::vector<double> items (const Runtime::listbase<double>& list)
{
    // The end pointer is one past the last item, so a list of length 0 gives an empty vector.
    return std::vector<double> (list.items, list.items + list.length);
}

// One flat record serves every kind of call, and fields that a kind does not use stay at zero,
// empty or false. The overrides fill it by position, so a field inserted or moved here shifts the
// values in all of those braces; add new ones at the end.
struct EngineCall
{
    enum Kind
    {
        clock,
        clockWithValue,
        dataRefUpdated,
        number,
        list,
        bang,
        parameterReport,
        parameterQueued,
        presetChanged,
        // Calls recorded without their arguments: add ({}) leaves every field at its default, and
        // this is the default kind.
        other
    };

    Kind kind = other;
    int64_t index = 0; // clock index, data-reference index or parameter index
    Runtime::TagHash tag = 0;
    Runtime::TagHash objectId = 0;
    double value = 0.0;
    // For parameterQueued this holds the delay passed in.
    Runtime::TimeMs time = 0.0;
    std::vector<double> items;
    // Holds ignoreSource for parameterReport.
    bool flag = false;
};

class FakeEngine final : public Runtime::EngineInterface
{
public:
    // The target is not kept, so events of two targets with the same clock index look alike in the
    // record.
    void scheduleClockEvent (Runtime::EventTarget*, Runtime::ClockIndex clockIndex, Runtime::TimeMs time) override
    {
        add ({ EngineCall::clock, clockIndex, 0, 0, 0.0, time, {}, false });
    }
    void scheduleClockEventWithValue (Runtime::EventTarget*, Runtime::ClockIndex clockIndex, Runtime::TimeMs time,
                                      double value) override
    {
        add ({ EngineCall::clockWithValue, clockIndex, 0, 0, value, time, {}, false });
    }
    // A flush adds a record of its own and removes none: clock events recorded earlier still show
    // up in callsOf.
    void flushClockEvents (Runtime::EventTarget*, Runtime::ClockIndex, bool) override { add ({}); }
    void flushClockEventsWithValue (Runtime::EventTarget*, Runtime::ClockIndex, double, bool) override { add ({}); }
    void sendMidiEvent (Runtime::MidiPort, uint8_t, uint8_t, uint8_t) override { add ({}); }
    void sendMidiEventList (Runtime::MidiPort, const Runtime::listbase<double>&) override { add ({}); }
    void sendOutlet (Runtime::EngineLink*, Runtime::OutletIndex, double, int32_t) override { add ({}); }
    void notifyDataRefUpdated (int64_t dataRefIndex) override
    {
        add ({ EngineCall::dataRefUpdated, dataRefIndex, 0, 0, 0.0, 0.0, {}, false });
    }
    void broadcastTempo (double) override { add ({}); }
    void broadcastTransportState (int32_t) override { add ({}); }
    void broadcastBeatTime (double) override { add ({}); }
    void broadcastTimeSignature (int32_t, int32_t) override { add ({}); }
    void sendNumberMessage (Runtime::TagHash tag, Runtime::TagHash objectId, double value,
                            Runtime::TimeMs time) override
    {
        add ({ EngineCall::number, 0, tag, objectId, value, time, {}, false });
    }
    void sendListMessage (Runtime::TagHash tag, Runtime::TagHash objectId, const Runtime::listbase<double>& list,
                          Runtime::TimeMs time) override
    {
        EngineCall call{ EngineCall::list, 0, tag, objectId, 0.0, time, {}, false };
        // Copies the items, since the list belongs to the caller and may change or go away after
        // the call.
        for (uint64_t i = 0; i < list.length; ++i)
            call.items.push_back (list.items[i]);
        add (call);
    }
    void sendBangMessage (Runtime::TagHash tag, Runtime::TagHash objectId, Runtime::TimeMs time) override
    {
        add ({ EngineCall::bang, 0, tag, objectId, 0.0, time, {}, false });
    }
    void reportParameterChange (Runtime::ParamIndex index, double value, bool ignoreSource) override
    {
        add ({ EngineCall::parameterReport, int64_t (index), 0, 0, value, 0.0, {}, ignoreSource });
    }
    void queueParameterChange (Runtime::ParamIndex index, double value, Runtime::TimeMs delay) override
    {
        add ({ EngineCall::parameterQueued, int64_t (index), 0, 0, value, delay, {}, false });
    }
    void retargetEvents (Runtime::EventTarget*, Runtime::EventTarget*) override { add ({}); }
    void requeueEventsOf (Runtime::EventTarget*) override { add ({}); }
    Runtime::TimeMs getCurrentTime() override { return now; }
    void markPresetChanged() override { add ({ EngineCall::presetChanged, 0, 0, 0, 0.0, 0.0, {}, false }); }

    // Returns copies in call order, which outlast a later clear(); empty when no call matches.
    std::vector<EngineCall> callsOf (EngineCall::Kind kind) const
    {
        std::vector<EngineCall> found;
        for (const auto& call : calls)
            if (call.kind == kind)
                found.push_back (call);
        return found;
    }

    // Leaves now as it is, so dropping the records of a setup phase does not turn back the clock.
    void clear() { calls.clear(); }

    // In milliseconds: after 24000 samples at 48000 Hz a test sets 24000 * 1000 / 48000 = 500.
    Runtime::TimeMs now = 0.0;
    std::vector<EngineCall> calls;

private:
    void add (EngineCall call) { calls.push_back (std::move (call)); }
};

} // namespace VeltroTest
