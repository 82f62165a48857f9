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
//
// With an echo gate set, a value that the gate refuses (a host's echo of one told before the
// last state load) changes nothing, and every value taken is noted with the gate.
class EchoGate
{
public:
    virtual ~EchoGate() = default;
    // Whether the host's write of normalised to the parameter is such an echo. Any thread.
    virtual bool refusesEcho (const juce::AudioProcessorParameter& parameter, float normalised) = 0;
    // The parameter took normalised, which its listeners (the host among them) are told next.
    virtual void noteTaken (const juce::AudioProcessorParameter& parameter, float normalised) = 0;
};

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

    void setEchoGate (EchoGate* echoGate) { gate.store (echoGate); }

    void setValue (float newValue) override
    {
        if (!std::isfinite (newValue))
            return;

        auto* echoGate = gate.load();
        if (echoGate != nullptr && echoGate->refusesEcho (*this, newValue))
            return;

        newValue = juce::jlimit (0.0f, 1.0f, newValue);

        if constexpr (std::is_same_v<Base, juce::AudioParameterBool>)
            value.store (newValue >= 0.5f ? 1.0f : 0.0f);
        else
            value.store (this->convertTo0to1 (this->convertFrom0to1 (newValue)));

        if (echoGate != nullptr)
            echoGate->noteTaken (*this, newValue);
    }

private:
    // NaN until the first setValue: the default value.
    std::atomic<float> value{ std::numeric_limits<float>::quiet_NaN() };
    std::atomic<EchoGate*> gate{ nullptr };
};
