#pragma once

// What the four subpatchers of VeltroPatch share: no parameters, presets, ports or messages
// of their own, the parent link, and the time and block fields with their update rule.

#include "runtime/Interfaces.h"

namespace Runtime
{

class VeltroPatch;

// "bogus" for any index: the name and id of every subpatcher parameter index.
const char* getParameterNameBogus (int64_t index);

// 0 below 0, else at most 1; the index is not looked at.
double clampNormalizedValue (int64_t index, double value);

class SubpatcherBase : public PatcherInterfaceImpl
{
public:
    // ParameterInterface: a subpatcher declares no parameters.
    ParamIndex getNumParameters() override { return 0; }
    const char* getParameterName (ParamIndex index) override { return getParameterNameBogus (int64_t (index)); }
    const char* getParameterId (ParamIndex index) override { return getParameterNameBogus (int64_t (index)); }
    void getParameterInfo (ParamIndex, ParameterInfo*) override {}
    double getParameterValue (ParamIndex) override { return 0.0; }
    void setParameterValue (ParamIndex, double, TimeMs) override {}
    double convertToNormalizedParameterValue (ParamIndex, double value) override { return value; }
    double convertFromNormalizedParameterValue (ParamIndex index, double normalizedValue) override
    {
        return clampNormalizedValue (int64_t (index), normalizedValue);
    }

    // BaseInterface
    Count getNumMidiInputPorts() override { return 0; }
    Count getNumMidiOutputPorts() override { return 0; }

    // PatcherInterface
    void getPreset (PatcherStateInterface&) override {}
    void setPreset (TimeMs, PatcherStateInterface&) override {}
    Count getNumDataRefs() override { return 0; }
    DataRef* getDataRef (Count) override { return nullptr; }
    Count getNumExtraInputChannels() override { return 0; }
    Count getNumExtraOutputChannels() override { return 0; }
    // Null: the parent asks the next subpatcher.
    const char* resolveTag (TagHash) override { return nullptr; }
    Count getNumMessages() override { return 0; }
    const MessageInfo& getMessageInfo (Count index) override;
    Count getMaxBlockSize() override { return Count (maxBlockSize); }
    double getSampleRate() override { return sampleRate; }
    bool hasFixedVectorSize() override { return false; }
    // Reported through the parent, shifted by this subpatcher's parameter offset.
    void sendParameter (ParamIndex index, bool ignoreValue) override;

    // EventTarget, PatcherEventTarget: the parent calls what a subpatcher acts on directly.
    void processMidiEvent (TimeMs, MidiPort, const uint8_t*, int64_t) override {}
    void processClockEvent (TimeMs, ClockIndex, bool, double) override {}
    void processNormalizedParameterEvent (ParamIndex index, double normalizedValue, TimeMs time) override
    {
        setNormalizedParameterValue (index, normalizedValue, time);
    }
    void processParameterEvent (ParamIndex index, double value, TimeMs time) override
    {
        setParameterValue (index, value, time);
    }
    void processOutletEvent (EngineLink*, OutletIndex, double, TimeMs time) override { updateTime (time); }
    void processOutletAtCurrentTime (EngineLink*, OutletIndex, double) override {}
    void processDataRefUpdate (int64_t, TimeMs) override {}
    void processNumberMessage (TagHash, TagHash, TimeMs, double) override {}
    void processListMessage (TagHash, TagHash, TimeMs, const listbase<double>&) override {}
    void processBangMessage (TagHash, TagHash, TimeMs) override {}
    void processTempoEvent (TimeMs, double) override {}
    void processTransportEvent (TimeMs, int32_t) override {}
    void processBeatTimeEvent (TimeMs, double) override {}
    void processTimeSignatureEvent (TimeMs, int32_t, int32_t) override {}

    // ProbingInterface
    int64_t probe (int32_t, void*) override { return 0; }

    // The parent that createSubpatchers linked, or null.
    VeltroPatch* getParentPatcher() const;

    // Current time and the sample offset of `time` in the current block (VeltroPatch's rule).
    void updateTime (TimeMs time);
    // updateTime to the engine's current time (the start of the block), read once.
    void updateTimeToEngine();

    int64_t parameterOffset = 0;
    TimeMs currentTime = 0.0;
    int64_t sampleOffset = 0;
    int64_t blockSize = 0;
    int64_t maxBlockSize = 0;
    double sampleRate = 44100.0;
    double inverseSampleRate = 2.267573696e-05;
    double* zeroInputBuffer = nullptr;
    double* scratchOutputBuffer = nullptr;
    bool signalsAllocated = false;

protected:
    SubpatcherBase() = default;

    // The block fields part of prepareToProcess: resizes every buffer when the size grows or on
    // the first call, stores rate and size when either changed. Returns whether the call counts
    // as a change (force included).
    bool prepareBuffersAndRate (double newSampleRate, Count newMaxBlockSize, bool force, double** buffers,
                                size_t numBuffers);
    // The most buffers that a subpatcher has.
    static constexpr size_t maxBuffers = 16;

    // Frees every buffer that prepareBuffersAndRate allocated.
    static void freeBuffers (double** buffers, size_t numBuffers);

    TimeMs engineTime();
};

} // namespace Runtime
