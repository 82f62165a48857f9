#pragma once

#include "editor/CommonLooks.h"
#include "editor/GestureUndo.h"
#include "editor/HandOver.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

class AudioPluginAudioProcessor;

// The value arc beside a knob or ring: a 90-degree arc on one side (left: from -135, right:
// up to 135; degrees clockwise from 12 o'clock). Takes no clicks.
class RotaryFiller : public juce::Component
{
public:
    explicit RotaryFiller (bool leftSide);
    void paint (juce::Graphics& g) override;

    bool side;
    float proportion = 0.0f;

protected:
    void strokeArc (juce::Graphics& g, float fromDegrees, float toDegrees) const;
};

// The 270-degree arc of a knob, from -135.
class RotaryFiller2 : public RotaryFiller
{
public:
    RotaryFiller2();
    void paint (juce::Graphics& g) override;
};

// Follows one parameter of a tree and requests its hand-over after every change, on any
// thread (host automation arrives on the audio thread). A final object of its own that
// registers once it is whole and unregisters before it goes: the audio thread never calls into
// an object whose constructor or destructor is still running, as it would into a slider that
// registered itself while the constructors of its subclasses ran.
class ParameterFollower final : public juce::AudioProcessorValueTreeState::Listener
{
public:
    ParameterFollower (juce::AudioProcessorValueTreeState& tree, const juce::String& parameterId, HandOver& handOver);
    ~ParameterFollower() override;

    void parameterChanged (const juce::String& parameterID, float newValue) override;

private:
    juce::AudioProcessorValueTreeState& state;
    const juce::String paramId;
    HandOver& target;
};

// A slider attached to one host parameter of the processor, which also follows the
// parameter so that subclasses can update their value arc after every change. Each drag is
// one step of the processor's undo manager.
class ParameterSlider : public juce::Slider
{
public:
    ParameterSlider (AudioPluginAudioProcessor& processor, const juce::String& parameterId);
    ~ParameterSlider() override;

    // Message thread, after the bound parameter changed.
    virtual void parameterValueUpdated() {}

    void parentHierarchyChanged() override;
    void mouseDown (const juce::MouseEvent& event) override;
    void mouseWheelMove (const juce::MouseEvent& event, const juce::MouseWheelDetails& wheel) override;

    // Null when no parameter has the id.
    SliderGestureUndo* getGestureUndo() { return gestureUndo.get(); }

protected:
    float normalisedValue() const;

    juce::NormalisableRange<float> range{ 0.0f, 1.0f };
    juce::String paramId;
    AudioPluginAudioProcessor* processor;
    std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment> sliderAttachment;
    std::unique_ptr<SliderGestureUndo> gestureUndo;

private:
    HandOver update{ [this] { parameterValueUpdated(); } };
    // After update, so that it unregisters before update goes.
    std::unique_ptr<ParameterFollower> follower;
};

// A macro knob: draws an 8 x 8 mark circling its centre, and owns its 270-degree arc.
class Rotary1 : public ParameterSlider
{
public:
    Rotary1 (AudioPluginAudioProcessor& processor, const juce::String& parameterId);

    void paint (juce::Graphics& g) override;
    void parameterValueUpdated() override;

    juce::Image dialImage;
    RotaryFiller2 filler;
};

// A quarter ring on a host parameter; takes clicks only on the 32-pixel strip of its side.
class SliderParameter1 : public ParameterSlider
{
public:
    SliderParameter1 (AudioPluginAudioProcessor& processor, const juce::String& parameterId, bool leftSide);

    void paint (juce::Graphics& g) override;
    bool hitTest (int x, int y) override;
    void parameterValueUpdated() override;

    bool side;
    juce::Image dialImage;
    RotaryFiller filler;
};

// A quarter ring bound to no parameter (the randomisation amount). Its value object may refer
// to a value that others set (undo and redo of the amount): the ring shows every change of it,
// not only those made through the slider.
class Slider1 : public CommonSlider
{
public:
    explicit Slider1 (bool leftSide);
    ~Slider1() override;

    void paint (juce::Graphics& g) override;
    bool hitTest (int x, int y) override;
    void valueChanged() override;
    void mouseDown (const juce::MouseEvent& event) override;
    void mouseWheelMove (const juce::MouseEvent& event, const juce::MouseWheelDetails& wheel) override;

    bool side;
    juce::Image dialImage;
    RotaryFiller filler;
    // The recorder of this ring's gestures, told of its presses and wheel notches; none until
    // its owner sets one.
    SliderGestureUndo* gestureUndo = nullptr;

private:
    struct ValueFollower : juce::Value::Listener
    {
        explicit ValueFollower (Slider1& s)
            : slider (s)
        {
        }
        void valueChanged (juce::Value&) override { slider.showValue(); }
        Slider1& slider;
    };

    void showValue();

    ValueFollower follower{ *this };
};
