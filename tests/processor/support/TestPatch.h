/*
 * Incoming lists and MIDI events become entries in two vectors, each stamped with the current
 * blocksProcessed and a number from the shared arrivals counter, so a test can tie an event to its
 * block and order lists against MIDI. Parameter events, plain or normalized, go through
 * setParameterValue, which clamps, snaps and counts the write. Because process advances
 * blocksProcessed as its last step, an event delivered before or during a block carries that
 * block's zero-based index. The parameter values are zero until initialize copies in the initial
 * ones.
 */
#pragma once

// A patch for processor tests: the five parameters of the synthesiser patch with their
// ranges, and a record of every list message and MIDI event it receives, with the index of
// the block that took it in. Its output is the input plus a constant. Touched only by the
// thread that runs the engine (and the installing thread); tests read it between blocks or
// after the audio thread has ended.

#include "runtime/Interfaces.h"
#include "runtime/List.h"

#include <array>
#include <cmath>
#include <string>
#include <vector>

class TestPatch : public Runtime::PatcherInterfaceImpl
{
public:
    using ParamIndex = Runtime::ParamIndex;
    using TimeMs = Runtime::TimeMs;
    using Count = Runtime::Count;

    // Room for the records, so recording MIDI allocates nothing on the audio thread.
    TestPatch()
    {
        // These reserves cover the outer vectors only. A MIDI record holds its bytes inline, so
        // the first 8192 need no allocation, while a list record still allocates for its items.
        lists.reserve (1024);
        midi.reserve (8192);
    }

    struct ParameterSpec
    {
        const char* id;
        double minimum, maximum, initial;
        // Zero means a continuous range. Above 1 it is the number of allowed values with both ends
        // included.
        int steps;
    };

    // The position in this array is the parameter index. The arrays values and writes have the
    // same size of 5 and must grow with it.
    static constexpr std::array<ParameterSpec, 5> specs{ { { "Fluid", 0.0, 500.0, 100.0, 0 },
                                                           { "Stress", 0.0, 500.0, 100.0, 0 },
                                                           { "Bleed", 0.0, 100.0, 100.0, 0 },
                                                           { "Spike", 0.0, 200.0, 100.0, 0 },
                                                           { "Bend", 0.0, 12.0, 7.0, 13 } } };

    struct ListRecord
    {
        Runtime::TagHash tag;
        TimeMs time;
        std::vector<double> items;
        uint64_t block;
        uint64_t arrival; // counts the lists and MIDI events received, in order
    };

    struct MidiRecord
    {
        TimeMs time;
        // The length as delivered, which can be larger than the three bytes kept in data.
        int64_t length;
        std::array<uint8_t, 3> data;
        uint64_t block;
        uint64_t arrival;
    };

    std::vector<ListRecord> lists;
    std::vector<MidiRecord> midi;
    uint64_t blocksProcessed = 0;
    uint64_t arrivals = 0;
    double outputValue = 0.0;      // added to every output sample
    bool reportEveryBlock = false; // sends a number message to the engine in every block
    std::array<double, 5> values{};
    // The parameter changes the patch took in, per parameter.
    std::array<uint64_t, 5> writes{};

    // Returns copies in arrival order, so the result stays valid when lists grows later.
    std::vector<ListRecord> listsInBlock (uint64_t block) const
    {
        std::vector<ListRecord> result;
        for (const auto& l : lists)
            if (l.block == block)
                result.push_back (l);
        return result;
    }

    // ParameterInterface
    ParamIndex getNumParameters() override { return specs.size(); }
    const char* getParameterName (ParamIndex index) override { return getParameterId (index); }
    const char* getParameterId (ParamIndex index) override { return index < specs.size() ? specs[index].id : ""; }
    // An unknown index or a null info leaves the caller's structure untouched.
    void getParameterInfo (ParamIndex index, Runtime::ParameterInfo* info) override
    {
        if (index < specs.size() && info != nullptr)
        {
            info->minimum = specs[index].minimum;
            info->maximum = specs[index].maximum;
            info->initialValue = specs[index].initial;
            info->steps = specs[index].steps;
        }
    }
    double getParameterValue (ParamIndex index) override { return index < specs.size() ? values[index] : 0.0; }
    void setParameterValue (ParamIndex index, double value, TimeMs) override
    {
        if (index < specs.size())
        {
            values[index] = constrainParameterValue (index, value);
            // Counts each accepted write, even one that leaves the value as it was. An index out
            // of range is neither stored nor counted.
            ++writes[index];
        }
    }
    double convertToNormalizedParameterValue (ParamIndex index, double value) override
    {
        if (index >= specs.size())
            return value;
        const auto& s = specs[index];
        // Constraining first keeps the result within 0 to 1: for Bend, 6.6 snaps to 7 and gives
        // 7/12, and 20 clamps to 12 and gives 1. The division needs a maximum above the minimum,
        // which holds for every entry in specs.
        return (constrainParameterValue (index, value) - s.minimum) / (s.maximum - s.minimum);
    }
    double convertFromNormalizedParameterValue (ParamIndex index, double normalized) override
    {
        if (index >= specs.size())
            return normalized;
        const auto& s = specs[index];
        return constrainParameterValue (index, s.minimum + normalized * (s.maximum - s.minimum));
    }
    double constrainParameterValue (ParamIndex index, double value) override
    {
        if (index >= specs.size())
            return value;
        const auto& s = specs[index];
        // fmax returns its other argument when one is NaN, so a NaN value ends up as the minimum
        // instead of reaching values.
        double v = std::fmin (std::fmax (value, s.minimum), s.maximum);
        if (s.steps > 1)
        {
            // Both ends count as steps, hence the minus one: Bend has 13 values over 0 to 12, so
            // the step is 1 and 6.4 becomes 6. The check for more than one step also keeps this
            // divisor from being zero.
            const double step = (s.maximum - s.minimum) / (s.steps - 1);
            v = s.minimum + std::round ((v - s.minimum) / step) * step;
        }
        return v;
    }

    // BaseInterface
    void initialize() override
    {
        // Writes the values directly, so the initial values do not show up in writes.
        for (size_t i = 0; i < specs.size(); ++i)
            values[i] = specs[i].initial;
    }
    Count getNumMidiInputPorts() override { return 1; }
    Count getNumMidiOutputPorts() override { return 0; }

    // ProcessInterface
    Count getNumInputChannels() override { return 0; }
    Count getNumOutputChannels() override { return 2; }
    void prepareToProcess (double newSampleRate, Count newMaxBlockSize, bool) override
    {
        sampleRate = newSampleRate;
        maxBlockSize = newMaxBlockSize;
    }
    void process (const Runtime::Sample* const* inputs, Count numInputs, Runtime::Sample* const* outputs,
                  Count numOutputs, Count frames) override
    {
        // Output channels without a matching input start from 0.0, so inputs is not read at all
        // when numInputs is 0. Each sample is read before the same position is written, which lets
        // a channel be processed in place.
        for (Count c = 0; c < numOutputs; ++c)
            for (Count i = 0; i < frames; ++i)
                outputs[c][i] = (c < numInputs ? inputs[c][i] : 0.0) + outputValue;

        if (reportEveryBlock && engine != nullptr)
            engine->sendNumberMessage (Runtime::tagHash ("hfRms"), 0, 0.5, engine->getCurrentTime());

        ++blocksProcessed;
    }

    // PatcherInterface
    void getPreset (Runtime::PatcherStateInterface&) override {}
    void setPreset (TimeMs, Runtime::PatcherStateInterface&) override {}
    Count getNumDataRefs() override { return 0; }
    Runtime::DataRef* getDataRef (Count) override { return nullptr; }
    Count getNumExtraInputChannels() override { return 0; }
    Count getNumExtraOutputChannels() override { return 0; }
    const char* resolveTag (Runtime::TagHash) override { return ""; }
    Count getNumMessages() override { return 0; }
    // A reference has to be returned even though there are no messages, so it refers to a member
    // that lives as long as the patch.
    const Runtime::MessageInfo& getMessageInfo (Count) override { return messageInfo; }
    Count getMaxBlockSize() override { return maxBlockSize; }
    double getSampleRate() override { return sampleRate; }
    bool hasFixedVectorSize() override { return false; }
    void sendParameter (ParamIndex, bool) override {}

    // Events
    void processMidiEvent (TimeMs time, Runtime::MidiPort, const uint8_t* data, int64_t length) override
    {
        MidiRecord record{ time, length, { 0, 0, 0 }, blocksProcessed, arrivals++ };
        // Stops after three bytes to stay inside data. A five-byte event is recorded with length 5
        // and its first three bytes; a two-byte event keeps a zero in the third.
        for (int64_t i = 0; i < length && i < 3; ++i)
            record.data[static_cast<size_t> (i)] = data[i];
        midi.push_back (record);
    }
    void processClockEvent (TimeMs, Runtime::ClockIndex, bool, double) override {}
    void processNormalizedParameterEvent (ParamIndex index, double normalized, TimeMs time) override
    {
        // The value is constrained here and again in setParameterValue, with the same result: for
        // Bend, 0.55 gives 6.6, which snaps to 7, and 7 stays 7.
        setParameterValue (index, convertFromNormalizedParameterValue (index, normalized), time);
    }
    void processParameterEvent (ParamIndex index, double value, TimeMs time) override
    {
        setParameterValue (index, value, time);
    }
    void processOutletEvent (Runtime::EngineLink*, Runtime::OutletIndex, double, TimeMs) override {}
    void processOutletAtCurrentTime (Runtime::EngineLink*, Runtime::OutletIndex, double) override {}
    void processDataRefUpdate (int64_t, TimeMs) override {}
    void processNumberMessage (Runtime::TagHash, Runtime::TagHash, TimeMs, double) override {}
    void processListMessage (Runtime::TagHash tag, Runtime::TagHash, TimeMs time,
                             const Runtime::listbase<double>& list) override
    {
        ListRecord record{ tag, time, {}, blocksProcessed, arrivals++ };
        // The items are copied one by one because the list is only lent for the call, while tests
        // read the record later.
        for (uint64_t i = 0; i < list.length; ++i)
            record.items.push_back (list[i]);
        lists.push_back (std::move (record));
    }
    void processBangMessage (Runtime::TagHash, Runtime::TagHash, TimeMs) override {}
    void processTempoEvent (TimeMs, double) override {}
    void processTransportEvent (TimeMs, int32_t) override {}
    void processBeatTimeEvent (TimeMs, double) override {}
    void processTimeSignatureEvent (TimeMs, int32_t, int32_t) override {}

    int64_t probe (int32_t, void*) override { return 0; }

private:
    double sampleRate = 44100.0;
    Count maxBlockSize = 0;
    Runtime::MessageInfo messageInfo;
};
