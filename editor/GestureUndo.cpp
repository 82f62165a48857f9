/*
 * Turns slider drags into undo steps. A press or wheel notch first settles which gesture number
 * applies, then the drag's start stores every recorded value and its end compares them with the
 * values of that moment. If one differs, a ValueStep with all the before and after values goes to
 * the undo manager, which merges it into the previous step when both carry the same non-zero
 * number. Undo and redo run the stored setters, which for a parameter go through
 * setParameterAsOneEdit.
 */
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
ValueStep::ValueStep (std::vector<Change> stepChanges, std::uint64_t gestureNumber)
    : changes (std::move (stepChanges))
    , gesture (gestureNumber)
{
}

bool ValueStep::perform()
{
    // Runs for redo as well as when the step is first recorded.
    for (auto& change : changes)
        change.apply (change.to);
    return true;
}

bool ValueStep::undo()
{
    // Backwards, so the value recorded first, the slider's own, is put back last.
    for (auto change = changes.rbegin(); change != changes.rend(); ++change)
        change->apply (change->from);
    return true;
}

juce::UndoableAction* ValueStep::createCoalescedAction (juce::UndoableAction* next)
{
    auto* later = dynamic_cast<ValueStep*> (next);
    // The sizes must match because the merge pairs the changes by index.
    if (later == nullptr || later->gesture != gesture || gesture == 0 || later->changes.size() != changes.size())
        return nullptr;

    // Keeps the earlier `from` and takes the later `to`: 0.2 to 0.5 followed by 0.5 to 0.8 becomes
    // 0.2 to 0.8.
    auto merged = changes;
    for (size_t i = 0; i < merged.size(); ++i)
        merged[i].to = later->changes[i].to;
    return new ValueStep (std::move (merged), gesture);
}

//==============================================================================
SliderGestureUndo::SliderGestureUndo (juce::Slider& s, juce::UndoManager& undo, std::function<double()> readValue,
                                      std::function<void (double)> applyValue)
    : slider (s)
    , undoManager (undo)
{
    recorded.push_back ({ std::move (readValue), std::move (applyValue) });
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
    // The lambdas hold the parameter by reference and are copied into the steps, so it must
    // outlive the undo history too.
    return std::make_unique<SliderGestureUndo> (
        slider, undoManager, [&parameter] { return static_cast<double> (parameter.getValue()); },
        [&parameter] (double value) { setParameterAsOneEdit (parameter, static_cast<float> (value)); });
}

void SliderGestureUndo::alsoRecord (std::function<double()> read, std::function<void (double)> apply)
{
    recorded.push_back ({ std::move (read), std::move (apply) });
}

std::uint64_t SliderGestureUndo::newGesture()
{
    // Message thread only.
    static std::uint64_t last = 0;
    // Incremented before it is returned, so the first number is 1 and 0 stays free for "no
    // gesture".
    return ++last;
}

void SliderGestureUndo::pressStarted (const juce::MouseEvent& event)
{
    wheelGestureOpen = false;
    if (event.getNumberOfClicks() <= 1 || gesture == 0)
        gesture = newGesture();
}

void SliderGestureUndo::wheelTurned (const juce::MouseEvent& event)
{
    // The gap is counted from the previous notch, not the first: 499 ms continues the run, 500 ms
    // starts a new gesture.
    const bool continues = wheelGestureOpen && event.eventTime >= lastWheelNotch &&
                           (event.eventTime - lastWheelNotch).inMilliseconds() < wheelGestureGapMs;
    if (!continues)
        gesture = newGesture();
    wheelGestureOpen = true;
    lastWheelNotch = event.eventTime;
}

void SliderGestureUndo::sliderDragStarted (juce::Slider*)
{
    for (auto& r : recorded)
        r.atDragStart = r.read();
}

bool SliderGestureUndo::lastStepIsOpenAndOf (std::uint64_t g) const
{
    if (g == 0)
        return false;
    juce::Array<const juce::UndoableAction*> open;
    undoManager.getActionsInCurrentTransaction (open);
    const auto* step = open.isEmpty() ? nullptr : dynamic_cast<const ValueStep*> (open.getLast());
    return step != nullptr && step->getGesture() == g;
}

void SliderGestureUndo::sliderDragEnded (juce::Slider*)
{
    std::vector<ValueStep::Change> changes;
    bool moved = false;
    for (auto& r : recorded)
    {
        const auto now = r.read();
        moved = moved || now != r.atDragStart;
        // `apply` is copied, not moved, as the next drag needs it again.
        changes.push_back ({ r.apply, r.atDragStart, now });
    }
    if (!moved)
        return;

    // A later drag of the same gesture joins its step while that is still the newest one; the
    // undo manager merges the two (ValueStep::createCoalescedAction).
    if (!lastStepIsOpenAndOf (gesture))
        undoManager.beginNewTransaction();
    // The values are already where the drag left them: performing the step sets nothing.
    undoManager.perform (new ValueStep (std::move (changes), gesture));
}
