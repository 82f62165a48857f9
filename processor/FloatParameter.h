#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

class AudioPluginAudioProcessor;

// A host parameter whose value lives in the patch runtime: reads and writes go to the
// runtime's parameter of the same id; the value the base class stores is never used.
// Safe on any thread: the runtime's parameter interface keeps atomic shadow values and
// queues the change for the engine's next block.
class FloatParameter : public juce::AudioParameterFloat
{
public:
    FloatParameter (AudioPluginAudioProcessor& owner, const juce::String& patchParamId,
                    const juce::String& parameterName, juce::NormalisableRange<float> parameterRange,
                    float defaultValue, const juce::AudioParameterFloatAttributes& attributes);

    // 0 while the runtime does not exist yet or has no parameter of this id.
    float getValue() const override;
    // Ignored while the runtime does not exist yet or has no parameter of this id.
    void setValue (float newValue) override;

    const juce::String& getPatchParamId() const { return paramId; }

private:
    AudioPluginAudioProcessor* processor;
    juce::String paramId;
};
