/*
 * Answers a patcher's calls with empty results: zero counts, empty text, null or zero values, and
 * events dropped as they arrive. The exceptions are the two output channels it reports and the
 * audio path, where process overwrites the caller's output buffers with silence. prepareToProcess
 * records the rate and block size for the two getters, and process needs neither, so it also works
 * before any prepare call.
 */
#include "runtime/NullPatcher.h"

namespace Runtime
{

namespace
{
const char emptyText[] = "";
// Static because getMessageInfo returns a reference, which must stay valid after the call.
const MessageInfo noMessage{ "", MessageInfo::none };
} // namespace

ParamIndex NullPatcher::getNumParameters()
{
    return 0;
}

const char* NullPatcher::getParameterName (ParamIndex)
{
    return emptyText;
}

const char* NullPatcher::getParameterId (ParamIndex)
{
    return emptyText;
}

// The caller's info is left untouched, so it holds afterwards whatever it held before.
void NullPatcher::getParameterInfo (ParamIndex, ParameterInfo*) {}

double NullPatcher::getParameterValue (ParamIndex)
{
    return 0.0;
}

void NullPatcher::setParameterValue (ParamIndex, double, TimeMs) {}

// With the inverse below also giving 0.0, a round trip loses the value: 0.7 becomes 0.0 and comes
// back as 0.0.
double NullPatcher::convertToNormalizedParameterValue (ParamIndex, double)
{
    return 0.0;
}

double NullPatcher::convertFromNormalizedParameterValue (ParamIndex, double)
{
    return 0.0;
}

void NullPatcher::initialize() {}

Count NullPatcher::getNumMidiInputPorts()
{
    return 0;
}

Count NullPatcher::getNumMidiOutputPorts()
{
    return 0;
}

Count NullPatcher::getNumInputChannels()
{
    return 0;
}

// process does not rely on this number: it clears as many channels as its caller passes.
Count NullPatcher::getNumOutputChannels()
{
    return 2;
}

// Plain assignments without allocation; a repeated call simply replaces both values, whatever the
// force flag says.
void NullPatcher::prepareToProcess (double newSampleRate, Count newMaxBlockSize, bool)
{
    sampleRate = newSampleRate;
    maxBlockSize = newMaxBlockSize;
}

void NullPatcher::process (const Sample* const*, Count, Sample* const* outputs, Count numOutputs, Count sampleFrames)
{
    if (outputs == nullptr)
        return;
    for (Count channel = 0; channel < numOutputs; ++channel)
    {
        Sample* output = outputs[channel];
        // One null channel does not end the loop: with three outputs and the second null, channels
        // 0 and 2 are still cleared.
        if (output == nullptr)
            continue;
        // Without this the channel would keep whatever samples its buffer held before the call.
        for (Count i = 0; i < sampleFrames; ++i)
            output[i] = 0.0;
    }
}

void NullPatcher::getPreset (PatcherStateInterface&) {}

void NullPatcher::setPreset (TimeMs, PatcherStateInterface&) {}

Count NullPatcher::getNumDataRefs()
{
    return 0;
}

// Null for any index, in keeping with the count of 0, so a caller that skips the count has to test
// the pointer.
DataRef* NullPatcher::getDataRef (Count)
{
    return nullptr;
}

Count NullPatcher::getNumExtraInputChannels()
{
    return 0;
}

Count NullPatcher::getNumExtraOutputChannels()
{
    return 0;
}

const char* NullPatcher::resolveTag (TagHash)
{
    return emptyText;
}

Count NullPatcher::getNumMessages()
{
    return 0;
}

const MessageInfo& NullPatcher::getMessageInfo (Count)
{
    return noMessage;
}

Count NullPatcher::getMaxBlockSize()
{
    return maxBlockSize;
}

double NullPatcher::getSampleRate()
{
    return sampleRate;
}

bool NullPatcher::hasFixedVectorSize()
{
    return false;
}

void NullPatcher::sendParameter (ParamIndex, bool) {}

void NullPatcher::processMidiEvent (TimeMs, MidiPort, const uint8_t*, int64_t) {}

void NullPatcher::processClockEvent (TimeMs, ClockIndex, bool, double) {}

void NullPatcher::processNormalizedParameterEvent (ParamIndex, double, TimeMs) {}

void NullPatcher::processParameterEvent (ParamIndex, double, TimeMs) {}

void NullPatcher::processOutletEvent (EngineLink*, OutletIndex, double, TimeMs) {}

void NullPatcher::processOutletAtCurrentTime (EngineLink*, OutletIndex, double) {}

void NullPatcher::processDataRefUpdate (int64_t, TimeMs) {}

void NullPatcher::processNumberMessage (TagHash, TagHash, TimeMs, double) {}

void NullPatcher::processListMessage (TagHash, TagHash, TimeMs, const listbase<double>&) {}

void NullPatcher::processBangMessage (TagHash, TagHash, TimeMs) {}

void NullPatcher::processTempoEvent (TimeMs, double) {}

void NullPatcher::processTransportEvent (TimeMs, int32_t) {}

void NullPatcher::processBeatTimeEvent (TimeMs, double) {}

void NullPatcher::processTimeSignatureEvent (TimeMs, int32_t, int32_t) {}

int64_t NullPatcher::probe (int32_t, void*)
{
    return 0;
}

} // namespace Runtime
