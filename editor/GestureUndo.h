#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>

// Sets a host parameter to a normalised value as one edit that a host can record (gesture
// begin, value, gesture end). An unchanged value sends nothing.
void setParameterAsOneEdit (juce::RangedAudioParameter& parameter, float normalisedValue);

// One gesture on one value, as the undo manager keeps it: the value before and after, and how
// to set it. The step can outlive the editor that recorded it (the processor owns the undo
// manager), so `apply` must reach only what the processor owns: its parameters and members.
class ValueStep : public juce::UndoableAction
{
public:
    ValueStep (std::function<void (double)> apply, double from, double to);

    bool perform() override;
    bool undo() override;

private:
    std::function<void (double)> apply;
    double from, to;
};

// Makes each drag of a slider (a mouse-wheel turn is one too) one step of the undo manager,
// recorded when the drag ends and only when the value moved. Nothing else records anything:
// host automation, the mapping's write-backs and undo and redo themselves change the value
// outside any drag (the parameter tree has no undo manager, as it would record those too).
// Message thread.
class SliderGestureUndo : private juce::Slider::Listener
{
public:
    // read: the value to record, now; apply: sets it (kept by the steps, see ValueStep).
    SliderGestureUndo (juce::Slider& slider, juce::UndoManager& undoManager, std::function<double()> read,
                       std::function<void (double)> apply);
    ~SliderGestureUndo() override;

    SliderGestureUndo (const SliderGestureUndo&) = delete;
    SliderGestureUndo& operator= (const SliderGestureUndo&) = delete;

    // For a slider on a host parameter: records and sets the parameter's normalised value.
    static std::unique_ptr<SliderGestureUndo> forParameter (juce::Slider& slider, juce::UndoManager& undoManager,
                                                            juce::RangedAudioParameter& parameter);

private:
    void sliderValueChanged (juce::Slider*) override {}
    void sliderDragStarted (juce::Slider*) override;
    void sliderDragEnded (juce::Slider*) override;

    juce::Slider& slider;
    juce::UndoManager& undoManager;
    std::function<double()> read;
    std::function<void (double)> apply;
    double valueAtDragStart = 0.0;
};
