#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>
#include <memory>

class AudioPluginAudioProcessor;

// A component that holds a normalised two-dimensional value (x to the right, y downwards,
// each 0 to 1) and tells its listeners when it changes. It draws nothing.
class XyPad : public juce::Component
{
public:
    class Listener
    {
    public:
        virtual ~Listener() = default;
        virtual void xyPadValueChanged (XyPad* pad) = 0;
        virtual void xyPadDragStarted (XyPad* pad) = 0;
        virtual void xyPadDragEnded (XyPad* pad) = 0;
    };

    XyPad() = default;
    ~XyPad() override;

    void addListener (Listener* listener);
    void removeListener (Listener* listener);

    // Stores a normalised pair; an unchanged pair does nothing.
    void setValue (double newX, double newY, juce::NotificationType notification);
    // Stores a pair given in the axes' real units.
    void setValueFromRange (double realX, double realY, juce::NotificationType notification);
    // The pair in the axes' real units.
    juce::Point<double> getValue() const;
    juce::Point<double> getNormalisedValue() const { return { x, y }; }

    void notifyValueChanged();
    juce::Point<double> positionFromMouse (juce::Point<int> point) const;

    std::function<void()> onValueChange;
    std::function<void()> onDragStart;
    std::function<void()> onDragEnd;

protected:
    friend class XyPadParameterAttachment;
    // Stores p and notifies when it differs from the stored pair.
    void moveTo (juce::Point<double> p);
    void callDragStarted();
    void callDragEnded();

    double x = 0.0, y = 0.0;
    juce::NormalisableRange<double> xRange{ 0.0, 1.0 }, yRange{ 0.0, 1.0 };
    juce::ListenerList<Listener> listeners;

private:
    JUCE_DECLARE_WEAK_REFERENCEABLE (XyPad)
};

// Binds a pad to two host parameters in both directions. The changes of one drag become one
// step of the undo manager: the parameter state keeps no undo history of its own, so the
// drag's start and end values are recorded as one action when the drag ends.
class XyPadParameterAttachment : public XyPad::Listener
{
public:
    XyPadParameterAttachment (juce::RangedAudioParameter& xParameter, juce::RangedAudioParameter& yParameter,
                              XyPad& pad, juce::UndoManager* undoManager);
    ~XyPadParameterAttachment() override;

    void xyPadValueChanged (XyPad* pad) override;
    void xyPadDragStarted (XyPad* pad) override;
    void xyPadDragEnded (XyPad* pad) override;

    static juce::NormalisableRange<double> makeRange (const juce::NormalisableRange<float>& range);

private:
    void setPadFromParameters (double realX, double realY);

    XyPad* pad;
    juce::RangedAudioParameter& xParameter;
    juce::RangedAudioParameter& yParameter;
    juce::UndoManager* undoManager;
    juce::ParameterAttachment xAttachment;
    juce::ParameterAttachment yAttachment;
    bool updating = false;
    // Normalised parameter values when the drag started.
    float dragStartX = 0.0f, dragStartY = 0.0f;
};

// The editor's pad on two parameters of the processor, with mouse handling.
class ParameterXyPad : public XyPad
{
public:
    ParameterXyPad (AudioPluginAudioProcessor& processor, const juce::String& xParameterId,
                    const juce::String& yParameterId);
    ~ParameterXyPad() override;

    void mouseDown (const juce::MouseEvent& event) override;
    void mouseDrag (const juce::MouseEvent& event) override;
    void mouseUp (const juce::MouseEvent& event) override;

private:
    std::unique_ptr<XyPadParameterAttachment> attachment;
};
