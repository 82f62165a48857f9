#include "editor/GestureUndo.h"

void setParameterAsOneEdit (juce::RangedAudioParameter& parameter, float normalisedValue)
{
    if (parameter.getValue() == normalisedValue)
        return;

    parameter.beginChangeGesture();
    parameter.setValueNotifyingHost (normalisedValue);
    parameter.endChangeGesture();
}

//==============================================================================
ValueStep::ValueStep (std::function<void (double)> applyValue, double fromValue, double toValue)
    : apply (std::move (applyValue))
    , from (fromValue)
    , to (toValue)
{
}

bool ValueStep::perform()
{
    apply (to);
    return true;
}

bool ValueStep::undo()
{
    apply (from);
    return true;
}

//==============================================================================
SliderGestureUndo::SliderGestureUndo (juce::Slider& s, juce::UndoManager& undo, std::function<double()> readValue,
                                      std::function<void (double)> applyValue)
    : slider (s)
    , undoManager (undo)
    , read (std::move (readValue))
    , apply (std::move (applyValue))
{
    slider.addListener (this);
}

SliderGestureUndo::~SliderGestureUndo()
{
    slider.removeListener (this);
}

std::unique_ptr<SliderGestureUndo> SliderGestureUndo::forParameter (juce::Slider& slider,
                                                                    juce::UndoManager& undoManager,
                                                                    juce::RangedAudioParameter& parameter)
{
    return std::make_unique<SliderGestureUndo> (
        slider, undoManager, [&parameter] { return static_cast<double> (parameter.getValue()); },
        [&parameter] (double value) { setParameterAsOneEdit (parameter, static_cast<float> (value)); });
}

void SliderGestureUndo::sliderDragStarted (juce::Slider*)
{
    valueAtDragStart = read();
}

void SliderGestureUndo::sliderDragEnded (juce::Slider*)
{
    const auto valueNow = read();
    if (valueNow == valueAtDragStart)
        return;

    // The value is already where the drag left it: performing the step sets nothing.
    undoManager.beginNewTransaction();
    undoManager.perform (new ValueStep (apply, valueAtDragStart, valueNow));
}
