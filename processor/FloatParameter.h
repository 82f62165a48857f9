#pragma once

#include "runtime/Types.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>

class AudioPluginAudioProcessor;
namespace Runtime
{
class CoreObject;
}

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
    // Ignored while the runtime does not exist yet or has no parameter of this id, and for a
    // value that is not a finite number; one outside 0..1 is taken at the nearer edge.
    void setValue (float newValue) override;
    // setValue, not counted as an input of the patch besides the mapping (the mapping's own
    // macro write-back, see AudioPluginAudioProcessor::patchInputChanged). False when ignored.
    bool setValueUncounted (float newValue);
    // Whether the runtime holds exactly the value that setValue (newValue) would give it.
    bool runtimeHolds (float newValue) const;

    const juce::String& getPatchParamId() const { return paramId; }

    // The patch in the runtime was replaced: the id's index is looked up again at the next
    // read or write.
    void forgetPatchIndex() { patchIndex.store (unresolved); }

private:
    AudioPluginAudioProcessor* processor;
    juce::String paramId;
    // The runtime's index of paramId, looked up by name at the first read or write with the
    // runtime's patch and kept (a write-back on the audio thread then searches no names).
    Runtime::ParamIndex indexIn (Runtime::CoreObject& runtime) const;
    // newValue (normalised) as the real value the runtime is given (real), with the runtime and the
    // parameter's index in it; false without a runtime, without the parameter in its patch or
    // for a value that is not finite.
    bool realValueFor (float newValue, Runtime::CoreObject*& runtime, Runtime::ParamIndex& index, float& real) const;
    static constexpr Runtime::ParamIndex unresolved = Runtime::noParameter - 1;
    mutable std::atomic<Runtime::ParamIndex> patchIndex{ unresolved };
};
