/*
 * Builds the plug-in window and connects its controls to the processor, the visualiser and the
 * window manager. The constructor does nearly all the wiring: it places the children, gives them
 * their starting values from the processor, and only then sets most callbacks and registers the
 * listeners. From then on a macro drag turns on its override switch and writes a normalised value
 * to its output slot, a model choice goes to the processor and then to the renderer, and pad moves
 * go to the renderer. In the other direction, state loads, undo and redo make the controls read
 * the processor again. The destructor detaches from the processor and the window manager, since
 * both outlive the editor.
 */
#include "editor/PluginEditor.h"

#include "processor/StateIdentifiers.h"
#include "visualiser/ShaderSet.h"

#include <BinaryData.h>

namespace ids = stateIdentifiers;

namespace
{
// The macros' slots of outputValues.
constexpr int bleedSlot = 182;
constexpr int stressSlot = 183;
constexpr int fluidSlot = 184;
constexpr int spikeSlot = 185;

// The id must name a parameter of the tree: the assertion checks this in debug builds only, and
// the result is dereferenced.
juce::RangedAudioParameter& parameterOf (AudioPluginAudioProcessor& processor, const juce::Identifier& id)
{
    auto* parameter = processor.apvts.getParameter (id.toString());
    jassert (parameter != nullptr);
    return *parameter;
}
} // namespace

juce::AudioProcessorEditor* createPluginEditor (AudioPluginAudioProcessor& processor)
{
    // The window manager, kept by the processor: only this function makes its keep.
    struct Keep : AudioPluginAudioProcessor::EditorKeep
    {
        WindowManager windowManager;
    };
    // Made for the first editor and reused by later ones. The cast below relies on nothing else
    // filling editorKeep with another type.
    if (processor.editorKeep == nullptr)
        processor.editorKeep = std::make_unique<Keep>();
    return new AudioPluginAudioProcessorEditor (processor, static_cast<Keep&> (*processor.editorKeep).windowManager);
}

// The initialisers use p and not the member processor, because renderer and xyPad are declared
// before that member and are built while it is still unset. amountUndo takes amountRing, so it has
// to stay declared after it.
AudioPluginAudioProcessorEditor::AudioPluginAudioProcessorEditor (AudioPluginAudioProcessor& p, WindowManager& wm)
    : juce::AudioProcessorEditor (p)
    , renderer (p, *this)
    , xyPad (p, ids::MatterX.toString(), ids::MatterY.toString())
    , processor (p)
    , instabilityParameter (p.apvts.getParameter (ids::Instability.toString()))
    , randomizeButton (parameterOf (p, ids::Random), *this)
    , stressKnob (p, ids::Stress.toString())
    , fluidRing (p, ids::Fluid.toString(), false)
    , bleedKnob (p, ids::Bleed.toString())
    , spikeKnob (p, ids::Spike.toString())
    , amountRing (true)
    , amountUndo (
          amountRing, p.getUndoManager(), [&p] { return static_cast<double> (p.randomAmount.getValue()); },
          [&p] (double value) { p.randomAmount.setValue (value); })
    , instabilityRing (p, ids::Instability.toString(), false)
    , windowManager (wm)
    , undoButton (false)
    , redoButton (true)
    , movementWatcher (this, [this] (juce::Point<int> movement) { moveModalWindow (movement); })
{
    windowManager.attachEditor (this, this);
    backgroundImage = juce::ImageCache::getFromMemory (BinaryData::background_png, BinaryData::background_pngSize);

    addWithBounds (renderer, 192, 49, 576, 575);
    // Siblings added later lie over earlier ones, so the pad must follow the renderer, whose
    // rectangle it shares.
    addWithBounds (xyPad, 192, 49, 576, 575);
    xyPad.onValueChange = [this] { padMoved(); };
    addWithBounds (windowManager.getPresetSelector(), 272, 16, 224, 16);
    addWithBounds (windowManager.getSettingsButton(), 0, 0, 48, 48);
    addWithBounds (randomizeButton, 64, 112, 64, 64);
    addWithBounds (stressKnob, 64, 240, 64, 64);
    // Knob and arc share a centre: 64 + 32 and 60 + 36 both give x 96. The same holds for the
    // rings, with 28 + 68 and 43 + 53.
    addWithBounds (stressKnob.filler, 60, 236, 72, 72);
    addWithBounds (fluidRing, 28, 460, 136, 136);
    addWithBounds (fluidRing.filler, 43, 475, 106, 106);
    addWithBounds (bleedKnob, 64, 496, 64, 64);
    addWithBounds (bleedKnob.filler, 60, 492, 72, 72);
    addWithBounds (spikeKnob, 64, 368, 64, 64);
    addWithBounds (spikeKnob.filler, 60, 364, 72, 72);
    addWithBounds (amountRing, 28, 76, 136, 136);
    addWithBounds (amountRing.filler, 43, 91, 106, 106);
    // This ring covers the same square as amountRing and lies above it. Its hitTest accepts only
    // the right strip, so presses on the left strip fall through to amountRing, and the randomize
    // button between the strips stays reachable.
    addWithBounds (instabilityRing, 28, 76, 136, 136);
    addWithBounds (instabilityRing.filler, 43, 91, 106, 106);
    addWithBounds (undoButton, 68, 176, 32, 32);
    addWithBounds (redoButton, 92, 176, 32, 32);
    addWithBounds (modelSelector, 560, 12, 192, 24);

    // The ring and the processor share one value object from here on; it keeps its value in
    // the processor after the editor is gone.
    amountRing.setRange (0.1, 1.0, 0.01);
    // The ring must take the processor's amount before referTo, which makes the processor adopt
    // the ring's value. The range is set first, so the amount is clamped and snapped to it: 0.456
    // becomes 0.46, and 0.05 becomes 0.1.
    amountRing.setValue (static_cast<double> (processor.randomAmount.getValue()), juce::sendNotificationAsync);
    // The notification above arrives later, so the ring and its arc are brought up to date
    // directly.
    amountRing.valueChanged();
    processor.randomAmount.referTo (amountRing.getValueObject());
    amountRing.gestureUndo = &amountUndo;

    undoButton.onClick = [this] { undoClicked(); };
    redoButton.onClick = [this] { redoClicked(); };

    // The first three entries must stay in the order of ledY, which places their switches. Fluid
    // comes last because it has no switch of its own to place: it reuses bleedLed, already set up
    // by the Bleed entry.
    const Macro macros[] = {
        { stressKnob, ids::Stress.toString(), stressLed, processor.stressOverride, stressSlot },
        { spikeKnob, ids::Spike.toString(), spikeLed, processor.spikeOverride, spikeSlot },
        { bleedKnob, ids::Bleed.toString(), bleedLed, processor.bleedOverride, bleedSlot },
        // One switch covers Bleed and Fluid.
        { fluidRing, ids::Fluid.toString(), bleedLed, processor.bleedOverride, fluidSlot },
    };
    // Each switch is centred on its knob: 256 + 16 and 240 + 32 both give 272 for Stress.
    const int ledY[] = { 256, 384, 512 };

    for (size_t i = 0; i < std::size (macros); ++i)
    {
        const auto& m = macros[i];
        auto& led = m.led;
        auto& flag = m.flag;

        if (i < std::size (ledY))
        {
            addAndMakeVisible (led);
            led.toggleState = flag.load();
            led.repaint();
            led.setBounds (24, ledY[i], 32, 32);
            led.onClick = [this, &led, &flag] { toggleOverride (led, flag); };
        }

        // The callbacks outlive the local macros array. The references they capture lead to
        // members of the editor and the processor, while the id and the slot are copied.
        auto& control = m.control;
        const auto parameterId = m.parameterId;
        const int slot = m.slot;
        // This also runs when the host moves the parameter, because the attachment then sets the
        // slider. The slot therefore follows automation, while only a drag turns the switch on.
        control.onValueChange = [this, &control, parameterId, slot] { writeOverrideSlot (control, parameterId, slot); };
        control.onDragStart = [this, &led, &flag] { engageOverride (led, flag); };

        // A drag turns the switch on: its undo step puts the switch back as it found it. The
        // step reaches only the processor's flag; undoClicked and redoClicked show it.
        if (auto* gestureUndo = m.control.getGestureUndo())
            gestureUndo->alsoRecord ([&flag] { return flag.load() ? 1.0 : 0.0; },
                                     [&flag] (double on) { flag.exchange (on != 0.0); });
    }

    for (auto* preset : processor.mappingPresets)
        modelSelector.addItem (preset->name);
    // The items must exist before one is selected, and onChange is set only further down, so
    // showing the current model cannot reach modelSelected.
    modelSelector.setSelectedIndex (processor.getModelIndex());
    modelSelector.repaint();

    renderer.applyShaderSet (loadShaderSet (processor.getModelIndex()));
    modelSelector.onChange = [this] (int index) { modelSelected (index); };

    processor.apvts.state.addListener (this);
    // From here the audio thread may call handleNoteOn, so the randomize button and
    // instabilityParameter must be ready by now.
    processor.addNoteOnListener (this);

    setSize (editorWidth, editorHeight);

    // The visualiser learns the pad's position now, not only at the pad's next change.
    padMoved();
}

AudioPluginAudioProcessorEditor::~AudioPluginAudioProcessorEditor()
{
    // The listeners go before the members do, so that no note or tree change reaches a
    // half-destroyed editor.
    processor.apvts.state.removeListener (this);
    processor.removeNoteOnListener (this);
    // An open window is closed while this editor is still attached.
    windowManager.openWindow (WindowManager::none);
    windowManager.attachEditor (nullptr, nullptr);

    // The preset selector and the settings button belong to the window manager; the next
    // editor shows them again.
    removeChildComponent (&windowManager.getPresetSelector());
    removeChildComponent (&windowManager.getSettingsButton());
}

// Coordinates are those of the fixed 768 x 624 editor. resized does nothing, so these bounds are
// final, and the order of calls sets which child lies on top.
void AudioPluginAudioProcessorEditor::addWithBounds (juce::Component& child, int x, int y, int w, int h)
{
    addAndMakeVisible (child);
    child.setBounds (x, y, w, h);
}

void AudioPluginAudioProcessorEditor::paint (juce::Graphics& g)
{
    if (backgroundImage.isValid())
        g.drawImageTransformed (backgroundImage, juce::AffineTransform());
}

//==============================================================================
// Audio thread: the parameter was found once, at construction; no lookup and no allocation here.
void AudioPluginAudioProcessorEditor::handleNoteOn (const juce::MidiMessage&)
{
    if (instabilityParameter != nullptr)
        randomizeButton.shake (instabilityParameter->getValue());
}

float AudioPluginAudioProcessorEditor::getRmsLevel()
{
    return processor.rmsLevel.load();
}

float AudioPluginAudioProcessorEditor::getRandomizeAmount()
{
    return static_cast<float> (static_cast<double> (processor.randomAmount.getValue()));
}

void AudioPluginAudioProcessorEditor::randomizeStarted()
{
    renderer.setRandomEffect (getRandomizeAmount());
}

juce::AudioProcessorValueTreeState& AudioPluginAudioProcessorEditor::getValueTreeState()
{
    return processor.apvts;
}

void AudioPluginAudioProcessorEditor::loadState (const juce::ValueTree& state)
{
    processor.loadStateFromTree (state);
}

juce::ValueTree AudioPluginAudioProcessorEditor::getState()
{
    return processor.createStateTree();
}

void AudioPluginAudioProcessorEditor::valueTreeRedirected (juce::ValueTree&)
{
    // The tree's modelIndex child may be missing, and the processor selects a loaded model
    // only after this: the selector shows the processor's model, and stateLoaded updates it.
    modelSelector.setSelectedIndex (processor.getModelIndex());
}

// Sets toggleState directly instead of going through onClick, so showing a flag never writes it
// back.
void AudioPluginAudioProcessorEditor::showOverrideSwitches()
{
    spikeLed.toggleState = processor.spikeOverride.load();
    spikeLed.repaint();
    bleedLed.toggleState = processor.bleedOverride.load();
    bleedLed.repaint();
    stressLed.toggleState = processor.stressOverride.load();
    stressLed.repaint();
}

void AudioPluginAudioProcessorEditor::stateLoaded (bool modelLoaded)
{
    showOverrideSwitches();

    modelSelector.setSelectedIndex (processor.getModelIndex());

    if (modelLoaded)
        renderer.applyShaderSet (loadShaderSet (processor.getModelIndex()));
}

//==============================================================================
void AudioPluginAudioProcessorEditor::padMoved()
{
    const auto p = xyPad.getNormalisedValue();
    renderer.setPadPosition (static_cast<float> (p.x), static_cast<float> (p.y));
}

// A step may put back an override switch (a macro drag's): the switches show the flags after it.
void AudioPluginAudioProcessorEditor::undoClicked()
{
    processor.getUndoManager().undo();
    showOverrideSwitches();
}

void AudioPluginAudioProcessorEditor::redoClicked()
{
    processor.getUndoManager().redo();
    showOverrideSwitches();
}

void AudioPluginAudioProcessorEditor::toggleOverride (ButtonLed& led, std::atomic<bool>& flag)
{
    // The switch flips what it shows and the flag takes the result, so the processor gets the
    // state the user sees.
    led.toggleState = !led.toggleState;
    led.repaint();
    flag.exchange (led.toggleState);
}

// Does not toggle: a drag on a macro whose switch is already on leaves it on. A drag on the Fluid
// ring turns on the Bleed switch.
void AudioPluginAudioProcessorEditor::engageOverride (ButtonLed& led, std::atomic<bool>& flag)
{
    led.toggleState = true;
    led.repaint();
    flag.exchange (true);
}

void AudioPluginAudioProcessorEditor::writeOverrideSlot (juce::Slider& control, const juce::String& parameterId,
                                                         int slot)
{
    // The slot holds the normalised value, not the slider's own: in a linear range of -1 to 1, a
    // value of 0.5 is written as 0.75. An unknown id writes nothing.
    if (auto* parameter = processor.apvts.getParameter (parameterId))
        processor.setOutputValue (
            slot, parameter->getNormalisableRange().convertTo0to1 (static_cast<float> (control.getValue())));
}

void AudioPluginAudioProcessorEditor::modelSelected (int index)
{
    processor.setModelIndex (index);
    renderer.applyShaderSet (loadShaderSet (index));
}

void AudioPluginAudioProcessorEditor::moveModalWindow (juce::Point<int> movement)
{
    // The window moves by the same distance as the editor and so keeps its place relative to it.
    if (auto* window = windowManager.getCurrentWindow())
        if (window->isVisible())
            window->setTopLeftPosition (window->getPosition() + movement);
}
