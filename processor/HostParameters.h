#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <cmath>
#include <limits>
#include <type_traits>

// One of JUCE's parameter classes as the processor's own parameters use it (MatterX, MatterY:
// float; Instability: int; Random: bool): a value that is not a finite number changes nothing,
// one outside 0..1 is taken at the nearer edge, and the two-state Random keeps 0 or 1 only
// (JUCE's bool parameter would keep a host's 0.3 and give it back), so every value reads back
// within the parameter's range whatever a host, a program file or a state hands it. The value
// is kept here, normalised and snapped as the base class would read it back (JUCE's own
// setValue cannot be reached from a derived class); nothing uses the base class's copy.
template <typename Base>
class HostParameter final : public Base
{
public:
    using Base::Base;

    float getValue() const override
    {
        const float v = value.load();
        return std::isnan (v) ? static_cast<const juce::AudioProcessorParameter&> (*this).getDefaultValue() : v;
    }

    void setValue (float newValue) override
    {
        if (!std::isfinite (newValue))
            return;

        newValue = juce::jlimit (0.0f, 1.0f, newValue);

        if constexpr (std::is_same_v<Base, juce::AudioParameterBool>)
            value.store (newValue >= 0.5f ? 1.0f : 0.0f);
        else
            value.store (this->convertTo0to1 (this->convertFrom0to1 (newValue)));
    }

private:
    // NaN until the first setValue: the default value.
    std::atomic<float> value{ std::numeric_limits<float>::quiet_NaN() };
};
