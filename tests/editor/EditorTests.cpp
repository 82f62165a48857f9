// The editor on a processor: its controls driven by JUCE mouse events on the real
// components, its bindings to the processor, and the faults it must not have.

#include "editor/support/EditorFixture.h"
#include "processor/StateIdentifiers.h"

#include <gtest/gtest.h>

namespace ids = stateIdentifiers;

namespace
{
using Editor = EditorFixture;

juce::Point<int> padPixel (double x, double y)
{
    return { static_cast<int> (x * 576.0), static_cast<int> (y * 575.0) };
}
} // namespace

TEST (EditorPad, OneDragIsOneUndoStepAndTheParametersFollowThePointer)
{
    Editor e;
    auto& x = e.processor.parameter ("MatterX");
    auto& y = e.processor.parameter ("MatterY");
    auto& undo = e.processor->getUndoManager();
    undo.clearUndoHistory();

    dragThrough (e->getXyPad(), { padPixel (0.25, 0.25), { 300, 300 }, { 432, 115 } });
    EXPECT_FLOAT_EQ (x.getValue(), 432.0f / 576.0f);
    EXPECT_FLOAT_EQ (y.getValue(), 115.0f / 575.0f);

    // Outside the pad the point stays on its edge.
    dragThrough (e->getXyPad(), { { 100, 100 }, { -40, 900 } });
    EXPECT_EQ (x.getValue(), 0.0f);
    EXPECT_EQ (y.getValue(), 1.0f);

    clickAt (e->getUndoButton(), { 16, 16 });
    EXPECT_FLOAT_EQ (x.getValue(), 432.0f / 576.0f);
    EXPECT_FLOAT_EQ (y.getValue(), 115.0f / 575.0f);
    clickAt (e->getUndoButton(), { 16, 16 });
    EXPECT_EQ (x.getValue(), 0.5f);
    EXPECT_EQ (y.getValue(), 0.5f);
    clickAt (e->getRedoButton(), { 16, 16 });
    EXPECT_FLOAT_EQ (x.getValue(), 432.0f / 576.0f);

    // A press and release on the point's own position changes nothing and records nothing.
    const int before = undo.getNumActionsInCurrentTransaction() + (undo.canUndo() ? 1 : 0);
    clickAt (e->getXyPad(), { 432, 115 });
    EXPECT_EQ (undo.getNumActionsInCurrentTransaction() + (undo.canUndo() ? 1 : 0), before);
    undo.undo();
    EXPECT_EQ (x.getValue(), 0.5f);
}

TEST (EditorPad, TheVisualiserGetsThePadPositionWhenTheEditorOpens)
{
    TestProcessor processor;
    processor.parameter ("MatterX").setValueNotifyingHost (0.25f);
    processor.parameter ("MatterY").setValueNotifyingHost (0.75f);

    std::unique_ptr<AudioPluginAudioProcessorEditor> editor (
        dynamic_cast<AudioPluginAudioProcessorEditor*> (processor->createEditorIfNeeded()));
    const auto frame = editor->getRenderer().getFrameInputs();
    EXPECT_EQ (frame.padX, 0.25f);
    EXPECT_EQ (frame.padY, 0.75f);

    // Host changes reach the pad and the visualiser through the attachments.
    processor.parameter ("MatterX").setValueNotifyingHost (0.5f);
    EXPECT_TRUE (pumpMessagesUntil ([&] { return editor->getRenderer().getFrameInputs().padX == 0.5f; }, 10000));
    processor->editorBeingDeleted (editor.get());
}

// A drag on a macro control lights its switch and sets its flag as the drag starts; the slot
// then follows the control, normalised by the parameter's range. The Fluid ring lights the
// Bleed switch.
TEST (EditorMacros, ADragEngagesTheOverrideAndWritesTheSlot)
{
    struct Case
    {
        const char* parameterId;
        int slot;
        const char* led;
        std::atomic<bool> AudioPluginAudioProcessor::*flag;
    };
    const Case cases[] = {
        { "Stress", 183, "stress", &AudioPluginAudioProcessor::stressOverride },
        { "Spike", 185, "spike", &AudioPluginAudioProcessor::spikeOverride },
        { "Bleed", 182, "bleed", &AudioPluginAudioProcessor::bleedOverride },
        { "Fluid", 184, "bleed", &AudioPluginAudioProcessor::bleedOverride },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.parameterId);
        Editor e;
        juce::Slider* control = nullptr;
        juce::Point<int> from, to;
        const juce::String id (c.parameterId);

        if (id == "Stress")
            control = &e->getStressKnob();
        else if (id == "Spike")
            control = &e->getSpikeKnob();
        else if (id == "Bleed")
            control = &e->getBleedKnob();
        else
            control = &e->getFluidRing();

        // Knobs drag upwards anywhere; the ring only on its right strip.
        if (id == "Fluid")
        {
            from = { 120, 110 };
            to = { 120, 40 };
        }
        else
        {
            from = { 32, 40 };
            to = { 32, 10 };
        }

        const auto& led = id == "Stress" ? e->getStressLed() : id == "Spike" ? e->getSpikeLed() : e->getBleedLed();
        ASSERT_FALSE ((*e.processor).*(c.flag));
        ASSERT_FALSE (led.toggleState);
        const auto valueBefore = control->getValue();

        dragThrough (*control, { from, { from.x, from.y - 5 }, to });

        EXPECT_TRUE ((*e.processor).*(c.flag));
        EXPECT_TRUE (led.toggleState);
        EXPECT_GT (control->getValue(), valueBefore);

        auto& parameter = e.processor.parameter (id);
        const auto expected = parameter.getNormalisableRange().convertTo0to1 (static_cast<float> (control->getValue()));
        EXPECT_FLOAT_EQ (e.processor->getOutputValues()[c.slot], expected);
        EXPECT_FLOAT_EQ (parameter.getValue(), expected);
    }
}

// Every knob and ring: one drag is one undo step, which the undo and redo buttons take back
// and set again, also after the editor that recorded it has gone. Changes that come from
// elsewhere (the host, the mapping's write-backs, the processor's own amount) record nothing.
TEST (EditorMacros, EachKnobAndRingDragIsOneUndoStep)
{
    struct Case
    {
        const char* name;
        juce::Slider& (*control) (AudioPluginAudioProcessorEditor&);
        juce::Point<int> from, to;
    };
    // Knobs drag upwards anywhere; the right-hand rings on their right strip; the amount ring,
    // which starts at its top, downwards on its left strip.
    const Case cases[] = {
        { "Stress",
          [] (AudioPluginAudioProcessorEditor& e) -> juce::Slider& { return e.getStressKnob(); },
          { 32, 40 },
          { 32, 10 } },
        { "Spike",
          [] (AudioPluginAudioProcessorEditor& e) -> juce::Slider& { return e.getSpikeKnob(); },
          { 32, 40 },
          { 32, 10 } },
        { "Bleed",
          [] (AudioPluginAudioProcessorEditor& e) -> juce::Slider& { return e.getBleedKnob(); },
          { 32, 40 },
          { 32, 10 } },
        { "Fluid",
          [] (AudioPluginAudioProcessorEditor& e) -> juce::Slider& { return e.getFluidRing(); },
          { 120, 110 },
          { 120, 40 } },
        { "Instability",
          [] (AudioPluginAudioProcessorEditor& e) -> juce::Slider& { return e.getInstabilityRing(); },
          { 120, 110 },
          { 120, 40 } },
        { "amount",
          [] (AudioPluginAudioProcessorEditor& e) -> juce::Slider& { return e.getAmountRing(); },
          { 10, 30 },
          { 10, 100 } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Editor e;
        auto& undo = e.processor->getUndoManager();
        const juce::String id (c.name);
        const bool isAmount = id == "amount";
        const auto value = [&]
        {
            return isAmount ? static_cast<double> (e.processor->randomAmount.getValue())
                            : static_cast<double> (e.processor.parameter (id).getValue());
        };

        undo.clearUndoHistory();
        const auto before = value();
        dragThrough (c.control (*e), { c.from, { c.from.x, (c.from.y * 3 + c.to.y) / 4 }, c.to });
        const auto after = value();
        ASSERT_NE (after, before);
        ASSERT_TRUE (undo.canUndo());

        clickAt (e->getUndoButton(), { 16, 16 });
        EXPECT_EQ (value(), before);
        EXPECT_EQ (c.control (*e).getValue(),
                   isAmount ? before : e.processor.parameter (id).convertFrom0to1 (static_cast<float> (before)));
        // The drag was one step: nothing older is left to undo.
        EXPECT_FALSE (undo.canUndo());

        clickAt (e->getRedoButton(), { 16, 16 });
        EXPECT_EQ (value(), after);
        EXPECT_FALSE (undo.canRedo());

        // The step outlives the editor: a new one undoes it and shows the result.
        e.close();
        e.open();
        clickAt (e->getUndoButton(), { 16, 16 });
        EXPECT_EQ (value(), before);
        EXPECT_EQ (static_cast<float> (c.control (*e).getValue()),
                   static_cast<float> (
                       isAmount ? before : e.processor.parameter (id).convertFrom0to1 (static_cast<float> (before))));

        // Writes from anywhere but a drag record nothing.
        undo.clearUndoHistory();
        if (isAmount)
            e.processor->randomAmount.setValue (0.5);
        else
            e.processor.parameter (id).setValueNotifyingHost (0.3f);
        e.processor.block (midiOf ({ juce::MidiMessage::noteOn (1, 60, static_cast<juce::uint8> (100)) }));
        e.processor.parameter ("MatterX").setValueNotifyingHost (0.8f);
        // The mapping's write-backs, announced from the message thread.
        e.processor->handleAsyncUpdate();
        EXPECT_FALSE (undo.canUndo());
    }
}

// The undo step of a macro drag puts back the override switch that the drag turned on, and
// its redo turns it on again; with the switch back off, the pad moves the macro as it did
// before the drag.
TEST (EditorMacros, UndoOfAMacroDragPutsBackItsSwitch)
{
    struct Case
    {
        const char* parameterId;
        std::atomic<bool> AudioPluginAudioProcessor::*flag;
        ButtonLed& (AudioPluginAudioProcessorEditor::*led)();
        juce::Point<int> from, to;
    };
    const Case cases[] = {
        { "Stress",
          &AudioPluginAudioProcessor::stressOverride,
          &AudioPluginAudioProcessorEditor::getStressLed,
          { 32, 40 },
          { 32, 10 } },
        { "Spike",
          &AudioPluginAudioProcessor::spikeOverride,
          &AudioPluginAudioProcessorEditor::getSpikeLed,
          { 32, 40 },
          { 32, 10 } },
        { "Bleed",
          &AudioPluginAudioProcessor::bleedOverride,
          &AudioPluginAudioProcessorEditor::getBleedLed,
          { 32, 40 },
          { 32, 10 } },
        { "Fluid",
          &AudioPluginAudioProcessor::bleedOverride,
          &AudioPluginAudioProcessorEditor::getBleedLed,
          { 120, 110 },
          { 120, 40 } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.parameterId);
        Editor e;
        const juce::String id (c.parameterId);
        juce::Slider& control = id == "Stress"  ? static_cast<juce::Slider&> (e->getStressKnob())
                                : id == "Spike" ? static_cast<juce::Slider&> (e->getSpikeKnob())
                                : id == "Bleed" ? static_cast<juce::Slider&> (e->getBleedKnob())
                                                : static_cast<juce::Slider&> (e->getFluidRing());
        auto& flag = (*e.processor).*(c.flag);
        auto& led = ((*e).*(c.led))();
        auto& parameter = e.processor.parameter (id);
        auto& matterX = e.processor.parameter ("MatterX");

        // Where the pad puts the macro with the switch off.
        matterX.setValueNotifyingHost (0.9f);
        e.processor->handleAsyncUpdate();
        const auto mappedAtPoint9 = parameter.getValue();
        matterX.setValueNotifyingHost (0.1f);
        e.processor->handleAsyncUpdate();
        ASSERT_NE (parameter.getValue(), mappedAtPoint9) << "the pad does not move this macro";

        ASSERT_FALSE (flag.load());
        const auto before = parameter.getValue();
        dragThrough (control, { c.from, { c.from.x, c.from.y - 5 }, c.to });
        ASSERT_TRUE (flag.load());
        ASSERT_NE (parameter.getValue(), before);

        clickAt (e->getUndoButton(), { 16, 16 });
        EXPECT_EQ (parameter.getValue(), before);
        EXPECT_FALSE (flag.load());
        EXPECT_FALSE (led.toggleState);

        clickAt (e->getRedoButton(), { 16, 16 });
        EXPECT_NE (parameter.getValue(), before);
        EXPECT_TRUE (flag.load());
        EXPECT_TRUE (led.toggleState);

        clickAt (e->getUndoButton(), { 16, 16 });
        matterX.setValueNotifyingHost (0.9f);
        e.processor->handleAsyncUpdate();
        EXPECT_EQ (parameter.getValue(), mappedAtPoint9);
    }
}

namespace
{
juce::MouseEvent eventAt (juce::Component& component, juce::Point<int> position, bool buttonDown, int clicks,
                          juce::Time time)
{
    return juce::MouseEvent (
        juce::Desktop::getInstance().getMainMouseSource(), position.toFloat(),
        buttonDown ? juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier) : juce::ModifierKeys(), 1.0f, 0.0f,
        0.0f, 0.0f, 0.0f, &component, &component, time, position.toFloat(), time, clicks, false);
}

// One notch of a mouse wheel turned upwards over the component, at the given time.
void wheelNotch (juce::Component& component, juce::Point<int> position, juce::Time time)
{
    juce::MouseWheelDetails wheel{};
    wheel.deltaY = 1.0f / 8.0f;
    component.mouseWheelMove (eventAt (component, position, false, 1, time), wheel);
}

// A double-click as JUCE delivers it: press, release, press (counted as the second click),
// release, then the double-click.
void doubleClick (juce::Component& component, juce::Point<int> position)
{
    const auto now = juce::Time::getCurrentTime();
    for (int clicks : { 1, 2 })
    {
        component.mouseDown (eventAt (component, position, true, clicks, now));
        component.mouseUp (eventAt (component, position, false, clicks, now));
    }
    component.mouseDoubleClick (eventAt (component, position, false, 2, now));
}

struct UndoableControl
{
    const char* name;
    juce::Slider& (*control) (AudioPluginAudioProcessorEditor&);
    // A point on the part of the control that takes the pointer.
    juce::Point<int> grip;
};

const UndoableControl undoableControls[] = {
    { "Stress", [] (AudioPluginAudioProcessorEditor& e) -> juce::Slider& { return e.getStressKnob(); }, { 32, 32 } },
    { "Fluid", [] (AudioPluginAudioProcessorEditor& e) -> juce::Slider& { return e.getFluidRing(); }, { 120, 68 } },
    { "Instability",
      [] (AudioPluginAudioProcessorEditor& e) -> juce::Slider& { return e.getInstabilityRing(); },
      { 120, 68 } },
    { "amount", [] (AudioPluginAudioProcessorEditor& e) -> juce::Slider& { return e.getAmountRing(); }, { 10, 68 } },
};

double valueOf (EditorFixture& e, const juce::String& name)
{
    return name == "amount" ? static_cast<double> (e.processor->randomAmount.getValue())
                            : static_cast<double> (e.processor.parameter (name).getValue());
}
} // namespace

// A drag is a step of its own: a second drag of the same knob, or a drag after a pad move, is
// undone alone.
TEST (EditorUndo, EachDragIsAStepOfItsOwn)
{
    for (const auto& c : undoableControls)
    {
        SCOPED_TRACE (c.name);
        Editor e;
        auto& undo = e.processor->getUndoManager();
        auto& control = c.control (*e);
        undo.clearUndoHistory();

        // Downwards first (the amount starts at its top), then upwards.
        dragThrough (e->getXyPad(), { padPixel (0.5, 0.5), padPixel (0.2, 0.7) });
        const auto padX = e.processor.parameter ("MatterX").getValue();
        const auto start = valueOf (e, c.name);
        dragThrough (control, { c.grip, c.grip + juce::Point<int> (0, 10), c.grip + juce::Point<int> (0, 30) });
        const auto afterFirst = valueOf (e, c.name);
        ASSERT_NE (afterFirst, start);
        dragThrough (control, { c.grip, c.grip - juce::Point<int> (0, 5), c.grip - juce::Point<int> (0, 10) });
        ASSERT_NE (valueOf (e, c.name), afterFirst);

        clickAt (e->getUndoButton(), { 16, 16 });
        EXPECT_EQ (valueOf (e, c.name), afterFirst);
        clickAt (e->getUndoButton(), { 16, 16 });
        EXPECT_EQ (valueOf (e, c.name), start);
        EXPECT_EQ (e.processor.parameter ("MatterX").getValue(), padX);
        clickAt (e->getUndoButton(), { 16, 16 });
        EXPECT_EQ (e.processor.parameter ("MatterX").getValue(), 0.5f);
        EXPECT_FALSE (undo.canUndo());
    }
}

// Notches of the mouse wheel in quick succession are one step; a notch after a pause starts
// the next one.
TEST (EditorUndo, OneWheelGestureIsOneStep)
{
    for (const auto& c : undoableControls)
    {
        SCOPED_TRACE (c.name);
        Editor e;
        auto& undo = e.processor->getUndoManager();
        auto& control = c.control (*e);
        undo.clearUndoHistory();

        // The amount starts at its top: it is first brought down, which is its own step.
        if (juce::String (c.name) == "amount")
        {
            dragThrough (control, { c.grip, c.grip + juce::Point<int> (0, 40) });
            undo.clearUndoHistory();
        }

        const auto start = valueOf (e, c.name);
        const auto t0 = juce::Time::getCurrentTime();
        for (int notch = 0; notch < 4; ++notch)
            wheelNotch (control, c.grip, t0 + juce::RelativeTime::milliseconds (60 * notch));
        const auto afterFirstGesture = valueOf (e, c.name);
        ASSERT_NE (afterFirstGesture, start);

        const auto pause = juce::RelativeTime::milliseconds (60 * 3 + SliderGestureUndo::wheelGestureGapMs + 100);
        for (int notch = 0; notch < 2; ++notch)
            wheelNotch (control, c.grip, t0 + pause + juce::RelativeTime::milliseconds (60 * notch));
        ASSERT_NE (valueOf (e, c.name), afterFirstGesture);

        clickAt (e->getUndoButton(), { 16, 16 });
        EXPECT_EQ (valueOf (e, c.name), afterFirstGesture);
        clickAt (e->getUndoButton(), { 16, 16 });
        EXPECT_EQ (valueOf (e, c.name), start);
        EXPECT_FALSE (undo.canUndo());
        clickAt (e->getRedoButton(), { 16, 16 });
        EXPECT_EQ (valueOf (e, c.name), afterFirstGesture);
    }
}

// A double-click on a ring resets its parameter to the default in one step, although the
// first press moved the value to the pointer first; when the first press moved nothing, the
// reset still does not join the step before it.
TEST (EditorUndo, ADoubleClickResetIsOneStep)
{
    for (const char* name : { "Fluid", "Instability" })
    {
        SCOPED_TRACE (name);
        Editor e;
        auto& undo = e.processor->getUndoManager();
        auto& parameter = e.processor.parameter (name);
        auto& ring = juce::String (name) == "Fluid" ? e->getFluidRing() : e->getInstabilityRing();
        parameter.setValueNotifyingHost (0.75f);
        undo.clearUndoHistory();

        doubleClick (ring, { 120, 100 });
        EXPECT_EQ (parameter.getValue(), parameter.getDefaultValue());
        clickAt (e->getUndoButton(), { 16, 16 });
        EXPECT_EQ (parameter.getValue(), 0.75f);
        EXPECT_FALSE (undo.canUndo());
        clickAt (e->getRedoButton(), { 16, 16 });
        EXPECT_EQ (parameter.getValue(), parameter.getDefaultValue());

        // A drag, then a double-click where the pointer finds the value already: two steps.
        dragThrough (ring, { { 120, 68 }, { 120, 50 } });
        const auto dragged = parameter.getValue();
        ASSERT_NE (dragged, parameter.getDefaultValue());
        doubleClick (ring, { 120, 50 });
        EXPECT_EQ (parameter.getValue(), parameter.getDefaultValue());
        clickAt (e->getUndoButton(), { 16, 16 });
        EXPECT_EQ (parameter.getValue(), dragged);
    }
}

namespace
{
// The colour that the X server shows at a point of the screen, as a screenshot has it.
juce::Colour screenPixel (juce::Point<int> p)
{
    const auto file = juce::File::createTempFile (".png");
    const auto command = "import -window root -crop 1x1+" + std::to_string (p.x) + "+" + std::to_string (p.y) + " '" +
                         file.getFullPathName().toStdString() + "'";
    const bool taken = std::system (command.c_str()) == 0;
    const auto image = taken ? juce::ImageFileFormat::loadFrom (file) : juce::Image();
    file.deleteFile();
    return image.isValid() ? image.getPixelAt (0, 0) : juce::Colours::transparentBlack;
}
} // namespace

// Undo and redo of an amount drag move the ring's arc on the screen. At the top of its range
// the left ring's arc spans -135 to -45 degrees and passes 9 o'clock, at (48, 144) in the
// editor (the arc's box at (43, 91, 106, 106), radius 48, white); at the bottom it is empty.
TEST (EditorMacros, UndoAndRedoOfAnAmountDragRedrawTheRing)
{
    Editor e;
    auto& undo = e.processor->getUndoManager();
    ASSERT_EQ (static_cast<double> (e.processor->randomAmount.getValue()), 1.0);
    const auto arcPoint = e->getScreenPosition() + juce::Point<int> (48, 144);
    const auto arcShown = [&] { return screenPixel (arcPoint) == juce::Colours::white; };
    ASSERT_TRUE (pumpMessagesUntil (arcShown, 10000)) << screenPixel (arcPoint).toDisplayString (true);

    undo.clearUndoHistory();
    dragThrough (e->getAmountRing(), { { 10, 30 }, { 10, 80 }, { 10, 200 } });
    ASSERT_EQ (static_cast<double> (e.processor->randomAmount.getValue()), 0.1);
    EXPECT_TRUE (pumpMessagesUntil ([&] { return !arcShown(); }, 10000));

    clickAt (e->getUndoButton(), { 16, 16 });
    EXPECT_EQ (static_cast<double> (e.processor->randomAmount.getValue()), 1.0);
    EXPECT_TRUE (pumpMessagesUntil (arcShown, 10000)) << "the undone drag still shows";

    clickAt (e->getRedoButton(), { 16, 16 });
    EXPECT_TRUE (pumpMessagesUntil ([&] { return !arcShown(); }, 10000)) << "the redone drag does not show";
}

TEST (EditorMacros, AClickOnASwitchTogglesItsFlag)
{
    Editor e;
    clickAt (e->getSpikeLed(), { 16, 16 });
    EXPECT_TRUE (e.processor->spikeOverride);
    EXPECT_TRUE (e->getSpikeLed().toggleState);
    clickAt (e->getSpikeLed(), { 16, 16 });
    EXPECT_FALSE (e.processor->spikeOverride);
    EXPECT_FALSE (e->getSpikeLed().toggleState);
}

// The quarter rings share one box: each takes clicks only on its own 32-pixel strip, between
// 16 pixels from the top and 16 from the bottom.
TEST (EditorMacros, QuarterRingsTakeClicksOnlyOnTheirStrip)
{
    Editor e;
    struct Case
    {
        int x, y;
        bool left, right;
    };
    const Case cases[] = {
        { 0, 68, true, false },    { 31, 68, true, false },  { 32, 68, false, false },  { 68, 68, false, false },
        { 103, 68, false, false }, { 104, 68, false, true }, { 135, 68, false, true },  { 10, 15, false, false },
        { 10, 16, true, false },   { 10, 119, true, false }, { 10, 120, false, false }, { 120, 120, false, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.x) + "," + juce::String (c.y));
        EXPECT_EQ (e->getAmountRing().hitTest (c.x, c.y), c.left);
        EXPECT_EQ (e->getInstabilityRing().hitTest (c.x, c.y), c.right);
    }
}

TEST (EditorMacros, TheAmountRingAndTheProcessorShareOneValueAcrossEditors)
{
    Editor e;
    e->getAmountRing().setValue (0.4);
    EXPECT_DOUBLE_EQ (static_cast<double> (e.processor->randomAmount.getValue()), 0.4);
    EXPECT_FLOAT_EQ (e->getAmountRing().filler.proportion, (0.4f - 0.1f) / 0.9f);
    e.close();
    EXPECT_DOUBLE_EQ (static_cast<double> (e.processor->randomAmount.getValue()), 0.4);
    e.open();
    EXPECT_DOUBLE_EQ (e->getAmountRing().getValue(), 0.4);
}

// Runs the message loop until the condition holds or about ms milliseconds have passed; says
// whether it holds. A loaded machine can take far longer than usual to map a window or to
// deliver a click, so waits end on what they wait for.
template <typename Condition>
bool pumpUntil (Condition condition, int ms = 10000)
{
    for (int waited = 0; !condition() && waited < ms; waited += 10)
        pumpMessages (10);
    return condition();
}

// Real pointer input on the virtual display: the pointer moves to the screen point and clicks.
void clickOnScreen (juce::Point<int> p)
{
    const auto command = "xdotool mousemove --sync " + std::to_string (p.x) + " " + std::to_string (p.y) + " click 1";
    ASSERT_EQ (std::system (command.c_str()), 0);
    pumpMessages (200);
}

// The child of a component at a point, given the point in the component's coordinates.
void clickChildAt (juce::Component& component, juce::Point<int> p)
{
    auto* child = component.getComponentAt (p);
    ASSERT_NE (child, nullptr);
    clickAt (*child, child->getLocalPoint (&component, p));
}

// Each set's clearOnSwap (the scene files): 0 for sets 6, 7, 8 and 11 (models 5, 6, 7, 10),
// 1 for the others.
TEST (EditorModel, TheSelectorSwitchesModelAndShaderSet)
{
    Editor e;
    auto& selector = e->getModelSelector();
    EXPECT_EQ (selector.getSelectedIndex(), 7);
    EXPECT_FALSE (e->getRenderer().getClearOnSwap());

    std::vector<int> changes;
    const auto connected = selector.onChange;
    selector.onChange = [&] (int index)
    {
        changes.push_back (index);
        connected (index);
    };

    // The next arrow: the last 16 pixels of the strip.
    clickChildAt (selector, { 184, 12 });
    EXPECT_EQ (e.processor->getModelIndex(), 8);
    EXPECT_EQ (selector.getSelectedIndex(), 8);
    EXPECT_TRUE (e->getRenderer().getClearOnSwap());

    // The list opens directly below the strip, one 32-pixel row per model.
    clickAt (selector, { 40, 12 });
    auto& popup = selector.getPopup();
    ASSERT_TRUE (popup.isOpen());
    EXPECT_EQ (popup.getHeight(), 16 * 32);
    EXPECT_EQ (popup.getScreenPosition(), selector.getScreenPosition() + juce::Point<int> (0, 24));

    // A press on the sixth row chooses model 5, once, and closes the list.
    ASSERT_TRUE (pumpUntil ([&] { return isViewable (popup); }));
    clickOnScreen (popup.getScreenPosition() + juce::Point<int> (40, 5 * 32 + 10));
    EXPECT_TRUE (pumpUntil ([&] { return !popup.isOpen(); }));
    EXPECT_EQ (changes, (std::vector<int>{ 8, 5 }));
    EXPECT_EQ (e.processor->getModelIndex(), 5);
    EXPECT_FALSE (e->getRenderer().getClearOnSwap());

    // A press elsewhere closes the list without a choice.
    clickAt (selector, { 40, 12 });
    ASSERT_TRUE (popup.isOpen());
    ASSERT_TRUE (pumpUntil ([&] { return isViewable (popup); }));
    clickOnScreen (e->getScreenPosition() + juce::Point<int> (100, 600));
    EXPECT_TRUE (pumpUntil ([&] { return !popup.isOpen(); }));
    EXPECT_EQ (changes.size(), 2u);

    // A press on the strip while the list is open closes it, and the release opens it again.
    clickAt (selector, { 40, 12 });
    ASSERT_TRUE (pumpUntil ([&] { return isViewable (popup); }));
    clickOnScreen (selector.getScreenPosition() + juce::Point<int> (40, 12));
    EXPECT_TRUE (popup.isOpen());
    ASSERT_TRUE (pumpUntil ([&] { return isViewable (popup); }));
    clickOnScreen (e->getScreenPosition() + juce::Point<int> (100, 600));
    EXPECT_TRUE (pumpUntil ([&] { return !popup.isOpen(); }));
    EXPECT_EQ (changes.size(), 2u);

    // Previous at the first model and next at the last still report the unchanged index.
    selector.setSelectedIndex (0);
    clickChildAt (selector, { 168, 12 });
    selector.setSelectedIndex (15);
    clickChildAt (selector, { 184, 12 });
    EXPECT_EQ (changes, (std::vector<int>{ 8, 5, 0, 15 }));
}

// The press that closes the list does only that: on the pad it moves nothing and records
// nothing; the next press on the pad moves it as usual.
TEST (EditorModel, ThePressThatClosesTheListReachesNothingBeneath)
{
    Editor e;
    auto& selector = e->getModelSelector();
    auto& popup = selector.getPopup();
    auto& x = e.processor.parameter ("MatterX");
    auto& y = e.processor.parameter ("MatterY");
    auto& undo = e.processor->getUndoManager();
    undo.clearUndoHistory();

    clickAt (selector, { 40, 12 });
    ASSERT_TRUE (pumpUntil ([&] { return isViewable (popup); }));
    const auto onThePad = e->getScreenPosition() + juce::Point<int> (300, 400);
    clickOnScreen (onThePad);
    EXPECT_TRUE (pumpUntil ([&] { return !popup.isOpen(); }));
    EXPECT_EQ (x.getValue(), 0.5f);
    EXPECT_EQ (y.getValue(), 0.5f);
    EXPECT_FALSE (undo.canUndo());
    EXPECT_EQ (e.processor->getModelIndex(), 7);

    clickOnScreen (onThePad);
    EXPECT_TRUE (pumpUntil ([&] { return x.getValue() != 0.5f; }));
    EXPECT_FLOAT_EQ (x.getValue(), (300.0f - 192.0f) / 576.0f);
}

// The list shows the selected row highlighted and no other.
TEST (EditorModel, OnlyTheSelectedRowIsHighlighted)
{
    Editor e;
    auto& selector = e->getModelSelector();
    clickAt (selector, { 40, 12 });
    auto& popup = selector.getPopup();
    ASSERT_TRUE (popup.isOpen());

    const auto image = popup.createComponentSnapshot (popup.getLocalBounds(), false, 1.0f);
    const auto colourOfRow = [&] (int row) { return image.getPixelAt (popup.getWidth() - 4, row * 32 + 16); };
    EXPECT_EQ (colourOfRow (7), colours::hoverColour);
    for (int row : { 0, 1, 6, 8, 15 })
        EXPECT_EQ (colourOfRow (row), colours::backgroundColour) << row;
    popup.close();
}

// After a state load the selector shows the processor's model (a state without a model keeps
// it) and the switches show the loaded flags.
TEST (EditorState, AStateLoadShowsTheProcessorsModelAndSwitches)
{
    Editor e;
    e.processor->setModelIndex (3);
    auto state = e.processor->createStateTree();
    state.setProperty (ids::StressOverride, true, nullptr);
    state.setProperty (ids::BleedOverride, true, nullptr);

    e.processor->setModelIndex (9);
    e->getModelSelector().setSelectedIndex (9);
    ASSERT_TRUE (e.processor->loadStateFromTree (state));
    EXPECT_EQ (e->getModelSelector().getSelectedIndex(), 3);
    EXPECT_TRUE (e->getStressLed().toggleState);
    EXPECT_TRUE (e->getBleedLed().toggleState);
    EXPECT_FALSE (e->getSpikeLed().toggleState);

    auto withoutModel = state.createCopy();
    withoutModel.removeChild (withoutModel.getChildWithName (ids::modelIndex), nullptr);
    e.processor->setModelIndex (12);
    ASSERT_TRUE (e.processor->loadStateFromTree (withoutModel));
    EXPECT_EQ (e.processor->getModelIndex(), 12);
    EXPECT_EQ (e->getModelSelector().getSelectedIndex(), 12);
}

// A fresh editor shows the current model and switches, whatever happened while none was open.
TEST (EditorState, AFreshEditorShowsTheCurrentModelAndSwitches)
{
    Editor e;
    e.close();
    e.processor->setModelIndex (5);
    e.processor->spikeOverride = true;
    e.open();
    EXPECT_EQ (e->getModelSelector().getSelectedIndex(), 5);
    EXPECT_TRUE (e->getSpikeLed().toggleState);
    EXPECT_FALSE (e->getStressLed().toggleState);
    EXPECT_FALSE (e->getRenderer().getClearOnSwap());
}
