/*
 * Connects a host parameter to the runtime parameter with the same id. Reads fetch the runtime's
 * real value and normalise it; writes go through realValueFor, which clamps and snaps, before the
 * runtime gets them. Both find the runtime parameter through an index cached by indexIn. The
 * processor is told of a host write only once the runtime has been given it.
 */
#include "processor/FloatParameter.h"

#include "processor/PluginProcessor.h"

#include <cmath>

FloatParameter::FloatParameter (AudioPluginAudioProcessor& owner, const juce::String& patchParamId,
                                const juce::String& parameterName, juce::NormalisableRange<float> parameterRange,
                                float defaultValue, const juce::AudioParameterFloatAttributes& attributes)
    : juce::AudioParameterFloat (juce::ParameterID{ patchParamId, 1 }, parameterName, parameterRange, defaultValue,
                                 attributes)
    , processor (&owner)
    , paramId (patchParamId)
{
}

Runtime::ParamIndex FloatParameter::indexIn (Runtime::CoreObject& runtime) const
{
    auto index = patchIndex.load (std::memory_order_relaxed);
    // A failed lookup is cached too: noParameter differs from unresolved, so a missing id is not
    // searched again until forgetPatchIndex.
    if (index == unresolved)
    {
        index = runtime.getParameterIndex (paramId.toRawUTF8());
        patchIndex.store (index, std::memory_order_relaxed);
    }
    return index;
}

float FloatParameter::getValue() const
{
    auto* runtime = processor->getCoreObject();

    if (runtime == nullptr)
        return 0.0f;

    const auto index = indexIn (*runtime);

    if (index == Runtime::noParameter)
        return 0.0f;

    const auto v = static_cast<float> (runtime->getParameterValue (index));
    const auto& r = getNormalisableRange();
    // Snapping first pulls a value outside the range back to its edge: in a linear range of 0 to
    // 10, 12 reads as 1.
    return r.convertTo0to1 (r.snapToLegalValue (v));
}

void FloatParameter::setValue (float newValue)
{
    // A host's echo of a value told before the last load began changes nothing.
    if (processor->refusesEcho (*this, newValue))
        return;

    // Counted after the write is queued: a mapping that compares after this sees it.
    if (setValueUncounted (newValue))
    {
        processor->noteTaken (*this, newValue);
        processor->patchInputChanged();
    }
}

bool FloatParameter::realValueFor (float newValue, Runtime::CoreObject*& runtime, Runtime::ParamIndex& index,
                                   float& real) const
{
    runtime = processor->getCoreObject();

    // Checked before the clamp below, which would let a NaN through.
    if (runtime == nullptr || !std::isfinite (newValue))
        return false;

    index = indexIn (*runtime);

    if (index == Runtime::noParameter)
        return false;

    const auto& r = getNormalisableRange();
    // In a linear range of 0 to 10 with step 1, 0.52 becomes 5.2 and then 5, while 1.3 is clamped
    // to 1 and gives 10.
    real = r.snapToLegalValue (r.convertFrom0to1 (juce::jlimit (0.0f, 1.0f, newValue)));
    return true;
}

bool FloatParameter::setValueUncounted (float newValue)
{
    Runtime::CoreObject* runtime;
    Runtime::ParamIndex index;
    float v;

    if (!realValueFor (newValue, runtime, index, v))
        return false;

    runtime->setParameterValue (index, static_cast<double> (v), 0.0);
    return true;
}

bool FloatParameter::runtimeHolds (float newValue) const
{
    Runtime::CoreObject* runtime;
    Runtime::ParamIndex index;
    float v;
    // The order matters: index and v may be unset when realValueFor fails. The comparison is
    // exact, so the expected value is passed through the runtime's own constraint first.
    return realValueFor (newValue, runtime, index, v) &&
           runtime->getParameterValue (index) == runtime->constrainParameterValue (index, static_cast<double> (v));
}
