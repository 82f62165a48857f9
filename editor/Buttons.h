#pragma once

#include "editor/CommonLooks.h"
#include "editor/HandOver.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>
#include <functional>

// A frame timer: onFrame every 1000 / fps milliseconds while running.
class Animator : public juce::Timer
{
public:
    void start();
    void stop();
    void timerCallback() override;

    bool running = false;
    int fps = 50;
    std::function<void()> onFrame;
};

// The randomize control. Pressing sets the host parameter Random to 1 and releasing sets it
// back to 0; whenever Random becomes 1 the glyph spins by a random amount, and every note-on
// shakes it by an amount that follows Instability. The spin and shake run on the message
// thread: requests from other threads (host automation, note-ons on the audio thread) are
// handed over without a lock or an allocation there.
class ButtonRandomize
    : public CommonButton
    , public juce::AudioProcessorParameter::Listener
{
public:
    class Listener
    {
    public:
        virtual ~Listener() = default;
        // The current randomisation amount, 0.1 to 1.
        virtual float getRandomizeAmount() = 0;
        // A spin has started.
        virtual void randomizeStarted() = 0;
    };

    ButtonRandomize (juce::RangedAudioParameter& randomParameter, Listener& listener);
    ~ButtonRandomize() override;

    void buttonPressed() override;
    void buttonReleased() override;

    // Any thread: a value of exactly 1 spins the glyph.
    void parameterValueChanged (int parameterIndex, float newValue) override;
    void parameterGestureChanged (int, bool) override {}

    // Any thread (the host's audio thread on note-ons): d is Instability's normalised value.
    void shake (float d);

    // Message thread: one animation frame.
    void animate();

    void paint (juce::Graphics& g) override;

    float getAngle() const { return angle; }
    bool isMoving() const { return animator.running; }
    int getCurrentFrame() const { return currentImage; }

private:
    void spin();
    void shakeNow (float d);
    void takeHandOvers();

    Listener* listener;
    float angle = 12.5f;
    float start = 12.5f;
    float target = 12.5f;
    float step = 1.0f;
    float rest = 12.5f;
    Animator animator;
    int currentImage = 0;
    std::array<juce::Image, 4> blurFrames;
    juce::Random random;
    juce::RangedAudioParameter* parameter;

    std::atomic<bool> spinRequested{ false };
    std::atomic<float> shakeRequested{ -1.0f };
    HandOver handOver{ [this] { takeHandOvers(); } };
};

// An override switch: the pressed picture while pressed, a white dot while on.
class ButtonLed : public CommonButton
{
public:
    ButtonLed();
    void paint (juce::Graphics& g) override;

    juce::Image pressedImage;
};

// Undo or redo: its pressed picture, only while pressed.
class ButtonUndoRedo : public CommonButton
{
public:
    explicit ButtonUndoRedo (bool redo);
    void paint (juce::Graphics& g) override;

    juce::Image pressedImage;
};

// The preset name button: its text, centred at the top.
class ButtonBrowse : public CommonButton
{
public:
    explicit ButtonBrowse (const juce::String& buttonText);
    void paint (juce::Graphics& g) override;

    // The text as drawn in the font: when it does not fit, a text ending in keptEnding keeps
    // that ending whole and loses the end of what comes before it to an ellipsis; any other
    // text is cut at its end.
    juce::String getShownText (const juce::Font& font) const;

    // An ending that stays readable however long the text before it is, such as a mark after
    // a name; empty for none.
    juce::String keptEnding;
};
