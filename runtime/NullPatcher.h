/*
 * Declares a patcher that implements its base's interfaces with nothing behind them, so an engine
 * can call it like one that has a patch. Its whole state is two numbers: prepareToProcess writes
 * them, and getSampleRate and getMaxBlockSize read them back. They are plain members without a
 * lock, so a prepare call must not overlap with those reads on another thread.
 */
#pragma once

#include "runtime/Interfaces.h"

namespace Runtime
{

// The placeholder patcher of an engine without a patch: no parameters, no ports, no data
// references, two silent output channels.
class NullPatcher : public PatcherInterfaceImpl
{
public:
    NullPatcher() = default;
    ~NullPatcher() override = default;

    // ParameterInterface
    ParamIndex getNumParameters() override;
    // Gives empty text, not null, for any index, so the result can be read as a string without a
    // test.
    const char* getParameterName (ParamIndex index) override;
    const char* getParameterId (ParamIndex index) override;
    void getParameterInfo (ParamIndex index, ParameterInfo* info) override;
    // Reads 0.0 even after setParameterValue, which stores nothing.
    double getParameterValue (ParamIndex index) override;
    void setParameterValue (ParamIndex index, double value, TimeMs time) override;
    double convertToNormalizedParameterValue (ParamIndex index, double value) override;
    double convertFromNormalizedParameterValue (ParamIndex index, double normalizedValue) override;

    // BaseInterface
    void initialize() override;
    Count getNumMidiInputPorts() override;
    Count getNumMidiOutputPorts() override;

    // ProcessInterface
    Count getNumInputChannels() override;
    Count getNumOutputChannels() override;
    // force makes no difference here, as there is nothing to rebuild.
    void prepareToProcess (double newSampleRate, Count newMaxBlockSize, bool force) override;
    // Writes sampleFrames zeros into each of the numOutputs channels; reads no input.
    void process (const Sample* const* inputs, Count numInputs, Sample* const* outputs, Count numOutputs,
                  Count sampleFrames) override;

    // PatcherInterface
    void getPreset (PatcherStateInterface& preset) override;
    // Ignores the preset; since getPreset adds nothing to its argument either, saving and loading
    // through this class carries no state.
    void setPreset (TimeMs time, PatcherStateInterface& preset) override;
    Count getNumDataRefs() override;
    // Returns null whatever the index is.
    DataRef* getDataRef (Count index) override;
    Count getNumExtraInputChannels() override;
    Count getNumExtraOutputChannels() override;
    // Gives the same empty text for any tag, so the result cannot tell a caller which tag was
    // asked for.
    const char* resolveTag (TagHash tag) override;
    Count getNumMessages() override;
    // Returns one shared entry of type none for any index, so an index past the count of 0 is
    // harmless.
    const MessageInfo& getMessageInfo (Count index) override;
    Count getMaxBlockSize() override;
    double getSampleRate() override;
    bool hasFixedVectorSize() override;
    // Reports nothing back, as there is no parameter value to send.
    void sendParameter (ParamIndex index, bool ignoreValue) override;

    // EventTarget and PatcherEventTarget: all ignored.
    void processMidiEvent (TimeMs time, MidiPort port, const uint8_t* data, int64_t length) override;
    void processClockEvent (TimeMs time, ClockIndex clockIndex, bool hasValue, double value) override;
    void processNormalizedParameterEvent (ParamIndex index, double normalizedValue, TimeMs time) override;
    void processParameterEvent (ParamIndex index, double value, TimeMs time) override;
    void processOutletEvent (EngineLink* sender, OutletIndex outletIndex, double value, TimeMs time) override;
    void processOutletAtCurrentTime (EngineLink* sender, OutletIndex outletIndex, double value) override;
    void processDataRefUpdate (int64_t dataRefIndex, TimeMs time) override;
    void processNumberMessage (TagHash tag, TagHash objectId, TimeMs time, double value) override;
    // The list is only borrowed for the call: no reference or copy of it is kept.
    void processListMessage (TagHash tag, TagHash objectId, TimeMs time, const listbase<double>& list) override;
    void processBangMessage (TagHash tag, TagHash objectId, TimeMs time) override;
    void processTempoEvent (TimeMs time, double tempo) override;
    void processTransportEvent (TimeMs time, int32_t state) override;
    void processBeatTimeEvent (TimeMs time, double beatTime) override;
    void processTimeSignatureEvent (TimeMs time, int32_t numerator, int32_t denominator) override;

    // ProbingInterface
    int64_t probe (int32_t request, void* argument) override;

private:
    // Stays 0.0 until the first prepareToProcess, so code that divides by getSampleRate has to
    // prepare first.
    double sampleRate = 0.0;
    // Not a limit that process checks: it writes as many frames as it is told to.
    Count maxBlockSize = 0;
};

} // namespace Runtime
