#include "processor/PluginProcessor.h"

#include "processor/StateIdentifiers.h"

#include <algorithm>

namespace
{
const Runtime::TagHash allParamsTag = 0xB4FCECA7; // tagHash ("allParams")
} // namespace

void addAndReflect (const juce::Array<float>& a, juce::Array<float>& out, const juce::Array<float>& b)
{
    const int n = a.size();

    if (out.size() < n)
        out.insertMultiple (-1, 0.0f, n - out.size());

    for (int i = 0; i < n; ++i)
    {
        float v = a.getUnchecked (i) + (i < b.size() ? b.getUnchecked (i) : 0.0f);

        if (v < 0.0f)
            v = -v;
        else if (v > 1.0f)
            v = 2.0f - v;

        out.setUnchecked (i, v);
    }
}

int getListLength (const juce::Identifier& name)
{
    namespace ids = stateIdentifiers;
    static const std::pair<const juce::Identifier*, int> lengths[] = {
        { &ids::allParams, 186 },
        { &ids::OnePoles, 8 },
        { &ids::GainOsc, 8 },
        { &ids::EnvFeedback, 8 },
        { &ids::FlangerSet, 28 },
        { &ids::NoiseGenerator, 16 },
        { &ids::EnvOneSegmentFlangeA, 5 },
        { &ids::EnvOneSegmentFlangeB, 5 },
        { &ids::EnvOneSegmentFlangeMix, 6 },
        { &ids::FmSynth_OSCA_Amp, 8 },
        { &ids::FmSynth_OSCB_Amp, 8 },
        { &ids::FmSynth_OSCC_Amp, 8 },
        { &ids::FmSynth_FmAmountA, 9 },
        { &ids::FmSynth_FmAmountB, 9 },
        { &ids::FmSynth_Params, 9 },
        { &ids::EnvOneSegmentOscABMix, 6 },
        { &ids::FmSynth_PitchEnv, 9 },
        { &ids::EnvOneSegmentMultiPurpose, 6 },
        { &ids::VariousMaster, 20 },
        { &ids::EnvOneSegmentMultiPurposeB, 6 },
    };

    for (const auto& entry : lengths)
        if (*entry.first == name)
            return entry.second;

    return 0;
}

//==============================================================================
void AudioPluginAudioProcessor::updateMapping()
{
    const std::lock_guard<std::mutex> guard (mappingLock);
    updateMappingLocked();
}

// With mappingLock held. The list is sent and the macros are written back inside the guard,
// so the patch and the macros always end with the values of the last mapping computed,
// whichever threads map at once. The write-back only stores the values (see writeMacro); the
// host and the parameters' listeners hear of them from announceMacros on the message thread.
void AudioPluginAudioProcessor::updateMappingLocked()
{
    network.forward (static_cast<double> (matterX->getValue()), static_cast<double> (matterY->getValue()), nnOutput);
    addAndReflect (nnOutput, biasedValues, biases);
    addAndReflect (biasedValues, outputValues, jitter);

    const int n = outputValues.size();
    bool written = false;

    const auto settle = [&] (int slot, bool overridden, juce::RangedAudioParameter* parameter)
    {
        if (slot < 0 || slot >= n || parameter == nullptr)
            return;

        if (overridden)
        {
            outputValues.setUnchecked (slot, parameter->getValue());
        }
        else
        {
            writeMacro (*parameter, outputValues.getUnchecked (slot));
            written = true;
        }
    };

    settle (n - 3, stressOverride.load(), stressParameter);
    settle (n - 1, spikeOverride.load(), spikeParameter);
    // One switch covers Bleed and Fluid.
    const bool bleedOn = bleedOverride.load();
    settle (n - 4, bleedOn, bleedParameter);
    settle (n - 2, bleedOn, fluidParameter);

    if (written)
        macrosToAnnounce.store (true, std::memory_order_release);

    sendListToPatcher (allParamsTag, outputValues.getRawDataPointer(), n);
}

// Any thread, with mappingLock held: the macro's value goes to the runtime, and the parameter
// state's copy of it is kept equal (JUCE's parameter state skips a loaded value that equals its
// copy). Nobody is told: the listeners and the host would be called on the audio thread, and a
// host that hears a value there echoes it back later, after newer ones (a state load's).
void AudioPluginAudioProcessor::writeMacro (juce::RangedAudioParameter& parameter, float normalised)
{
    parameter.setValue (normalised);
    const float value = parameter.getValue();

    if (auto* copy = apvts.getRawParameterValue (parameter.getParameterID()))
        copy->store (parameter.convertFrom0to1 (value));

    const auto i = macroIndexOf (&parameter);
    if (i < setMacroValues.size())
        setMacroValues[i].store (value);
}

// With mappingLock held; audio thread, on a note-on.
void AudioPluginAudioProcessor::refillJitterLocked()
{
    const float amount = instability->getValue() * 0.2f;
    auto* values = jitter.getRawDataPointer();

    for (int i = 0; i < jitter.size(); ++i)
        values[i] = (random.nextFloat() - 0.5f) * amount;
}

void AudioPluginAudioProcessor::sendListToPatcher (Runtime::TagHash tag, const float* values, int numValues)
{
    auto list = std::make_unique<Runtime::listbase<double>>();
    list->reserve (static_cast<uint64_t> (juce::jmax (0, numValues)), false);

    for (int i = 0; i < numValues; ++i)
        list->push (static_cast<double> (values[i]));

    // Time 0 lies in the past: the patch takes the list in at the start of its next block.
    coreObject->scheduleListMessage (tag, std::move (list), 0.0);
}

//==============================================================================
void AudioPluginAudioProcessor::setModelIndex (int index)
{
    // A state or an editor can hand over any number; only the 16 models exist.
    if (index < 0 || index >= mappingPresets.size())
        return;

    // The new network is built outside the guard and swapped in; the old one is freed after.
    // A model that does not load leaves the selection as it was.
    NeuralNetwork fresh;
    if (!fresh.loadFromJson (mappingPresets.getUnchecked (index)->model))
    {
        jassertfalse;
        return;
    }

    const std::lock_guard<std::mutex> guard (mappingLock);
    std::swap (network, fresh);
    juce::FloatVectorOperations::clear (biases.getRawDataPointer(), biases.size());
    modelIndex.store (index);
    updateMappingLocked();
}

void AudioPluginAudioProcessor::randomize()
{
    undoManager.beginNewTransaction();
    const auto amount = static_cast<float> (static_cast<double> (randomAmount.getValue()));
    undoManager.perform (new RandomizeVector (*this, amount));
}

// All random draws happen here, so a redo re-applies the same biases.
AudioPluginAudioProcessor::RandomizeVector::RandomizeVector (AudioPluginAudioProcessor& owner, float amount)
    : processor (&owner)
{
    const int length = getListLength (stateIdentifiers::allParams);
    const std::lock_guard<std::mutex> guard (owner.mappingLock);
    stateGeneration = owner.stateGeneration;

    previous.assign (owner.biases.begin(), owner.biases.end());
    next.resize (static_cast<size_t> (length));

    for (int i = 0; i < length; ++i)
    {
        const float p = i < static_cast<int> (previous.size()) ? previous[static_cast<size_t> (i)] : 0.0f;
        const float r = owner.random.nextFloat();
        next[static_cast<size_t> (i)] = juce::jlimit (-0.5f, 0.5f, p + (r - 0.5f) * amount);
    }
}

// A step made before the last state load belongs to another state's biases: it is refused,
// and the undo manager then drops its whole history (a load on another thread leaves the
// clearing to the message thread, so such a step can still be in it for a moment).
bool AudioPluginAudioProcessor::RandomizeVector::apply (const std::vector<float>& values)
{
    const std::lock_guard<std::mutex> guard (processor->mappingLock);

    if (stateGeneration != processor->stateGeneration)
        return false;

    processor->biases.clearQuick();
    processor->biases.addArray (values.data(), static_cast<int> (values.size()));
    processor->updateMappingLocked();
    return true;
}

bool AudioPluginAudioProcessor::RandomizeVector::perform()
{
    return apply (next);
}

bool AudioPluginAudioProcessor::RandomizeVector::undo()
{
    return apply (previous);
}

//==============================================================================
namespace
{
juce::Array<float> copyUnder (std::mutex& lock, const juce::Array<float>& source)
{
    const std::lock_guard<std::mutex> guard (lock);
    return source;
}
} // namespace

juce::Array<float> AudioPluginAudioProcessor::getOutputValues() const
{
    return copyUnder (mappingLock, outputValues);
}

int AudioPluginAudioProcessor::copyOutputValues (float* destination, int maxValues) const
{
    const std::lock_guard<std::mutex> guard (mappingLock);
    const int count = juce::jmin (maxValues, outputValues.size());
    std::copy (outputValues.begin(), outputValues.begin() + count, destination);
    return count;
}

juce::Array<float> AudioPluginAudioProcessor::getBiases() const
{
    return copyUnder (mappingLock, biases);
}

juce::Array<float> AudioPluginAudioProcessor::getJitter() const
{
    return copyUnder (mappingLock, jitter);
}

juce::Array<float> AudioPluginAudioProcessor::getNetworkOutput() const
{
    return copyUnder (mappingLock, nnOutput);
}

juce::Array<float> AudioPluginAudioProcessor::getBiasedValues() const
{
    return copyUnder (mappingLock, biasedValues);
}
