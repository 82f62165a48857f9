#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <cstdint>
#include <functional>
#include <vector>

// Sets a host parameter to a normalised value as one edit that a host can record (gesture
// begin, value, gesture end). An unchanged value sends nothing.
void setParameterAsOneEdit (juce::RangedAudioParameter& parameter, float normalisedValue);

// One gesture, as the undo manager keeps it: each value it changed, before and after, and how
// to set it. The step can outlive the editor that recorded it (the processor owns the undo
// manager), so each `apply` must reach only what the processor owns: its parameters and
// members.
class ValueStep : public juce::UndoableAction
{
public:
    struct Change
    {
        std::function<void (double)> apply;
        double from, to;
    };

    // gesture: the recorder's number of the gesture this step belongs to; a later step of the
    // same gesture performed in the same transaction merges into this one.
    ValueStep (std::vector<Change> changes, std::uint64_t gesture);

    bool perform() override;
    bool undo() override;
    juce::UndoableAction* createCoalescedAction (juce::UndoableAction* next) override;

    std::uint64_t getGesture() const { return gesture; }

private:
    std::vector<Change> changes;
    std::uint64_t gesture;
};

// Makes each gesture on a slider one step of the undo manager, recorded when its drag ends
// and only when something it records moved. A gesture is a press with its drag (the second
// press of a double-click and the double-click's reset to the default belong to the first
// press's gesture), or a run of mouse-wheel notches less than wheelGestureGapMs apart. A
// gesture that the slider reports as several drags is one step as long as nothing else was
// recorded in between. Nothing but a drag records anything: host automation, the mapping's
// write-backs and undo and redo themselves change the value outside any drag (the parameter
// tree has no undo manager, as it would record those too). Message thread.
//
// The slider's class tells it of presses and wheel notches before the slider handles them
// (pressStarted, wheelTurned): the slider reports its drags from inside those handlers.
class SliderGestureUndo : private juce::Slider::Listener
{
public:
    static constexpr int wheelGestureGapMs = 500;

    // read: the value to record, now; apply: sets it (kept by the steps, see ValueStep).
    SliderGestureUndo (juce::Slider& slider, juce::UndoManager& undoManager, std::function<double()> read,
                       std::function<void (double)> apply);
    ~SliderGestureUndo() override;

    SliderGestureUndo (const SliderGestureUndo&) = delete;
    SliderGestureUndo& operator= (const SliderGestureUndo&) = delete;

    // For a slider on a host parameter: records and sets the parameter's normalised value.
    static std::unique_ptr<SliderGestureUndo> forParameter (juce::Slider& slider, juce::UndoManager& undoManager,
                                                            juce::RangedAudioParameter& parameter);

    // One more value that a gesture on the slider may change (the override switch that a drag
    // on a macro turns on), recorded and put back with the slider's own value. Read at the
    // start of a drag before the slider's onDragStart runs.
    void alsoRecord (std::function<double()> read, std::function<void (double)> apply);

    void pressStarted (const juce::MouseEvent& event);
    void wheelTurned (const juce::MouseEvent& event);

private:
    struct Recorded
    {
        std::function<double()> read;
        std::function<void (double)> apply;
        double atDragStart = 0.0;
    };

    void sliderValueChanged (juce::Slider*) override {}
    void sliderDragStarted (juce::Slider*) override;
    void sliderDragEnded (juce::Slider*) override;

    bool lastStepIsOpenAndOf (std::uint64_t gesture) const;
    static std::uint64_t newGesture();

    juce::Slider& slider;
    juce::UndoManager& undoManager;
    std::vector<Recorded> recorded;
    // 0: no gesture known; such a drag is a step of its own.
    std::uint64_t gesture = 0;
    juce::Time lastWheelNotch;
    bool wheelGestureOpen = false;
};
