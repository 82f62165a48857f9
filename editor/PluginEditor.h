#pragma once

#include "editor/Buttons.h"
#include "editor/ComboSelector.h"
#include "editor/ComponentMovementWatcher.h"
#include "editor/GestureUndo.h"
#include "editor/ParameterSliders.h"
#include "editor/WindowManager.h"
#include "editor/XyPad.h"
#include "processor/PluginProcessor.h"
#include "visualiser/OglRenderer.h"

// The plug-in window: a fixed 768 x 624 editor that paints the background picture and lays
// its controls over it (the controls draw only what moves). The visualiser fills the area
// right of x 192 below the header with the transparent XY pad over it; the left column holds
// randomize with its two quarter rings, undo and redo, and the three macro knobs with their
// override switches; the header holds the preset selector, the settings icon and the model
// selector.
//
// Host parameters are bound through attachments, the processor's own members through
// callbacks. Everything that must outlive a window lives in the processor, so editors may
// come and go during its life. Message thread, except handleNoteOn (audio thread).
class AudioPluginAudioProcessorEditor
    : public juce::AudioProcessorEditor
    , public juce::ValueTree::Listener
    , public WindowManager::Listener
    , public OglRenderer::Listener
    , public ButtonRandomize::Listener
    , public AudioPluginAudioProcessor::NoteOnListener
    , public AudioPluginAudioProcessor::StateLoadListener
{
public:
    AudioPluginAudioProcessorEditor (AudioPluginAudioProcessor& processor, WindowManager& windowManager);
    ~AudioPluginAudioProcessorEditor() override;

    void paint (juce::Graphics& g) override;
    void resized() override {}

    // Audio thread: hands Instability's normalised value to the randomize glyph's shake.
    void handleNoteOn (const juce::MidiMessage& message) override;

    float getRmsLevel() override;
    float getRandomizeAmount() override;
    void randomizeStarted() override;

    juce::AudioProcessorValueTreeState& getValueTreeState() override;
    void loadState (const juce::ValueTree& state) override;
    juce::ValueTree getState() override;

    // The processor replaced its state tree: the model selector shows the processor's model.
    void valueTreeRedirected (juce::ValueTree& newTree) override;
    // After a state load: the switches show the loaded flags, the model selector the
    // processor's model and, when the state named a model, the visualiser takes its set.
    void stateLoaded (bool modelLoaded) override;

    // The controls, for tests that drive the real components.
    OglRenderer& getRenderer() { return renderer; }
    ParameterXyPad& getXyPad() { return xyPad; }
    ButtonRandomize& getRandomizeButton() { return randomizeButton; }
    ButtonLed& getStressLed() { return stressLed; }
    ButtonLed& getSpikeLed() { return spikeLed; }
    ButtonLed& getBleedLed() { return bleedLed; }
    Rotary1& getStressKnob() { return stressKnob; }
    Rotary1& getSpikeKnob() { return spikeKnob; }
    Rotary1& getBleedKnob() { return bleedKnob; }
    SliderParameter1& getFluidRing() { return fluidRing; }
    SliderParameter1& getInstabilityRing() { return instabilityRing; }
    Slider1& getAmountRing() { return amountRing; }
    ButtonUndoRedo& getUndoButton() { return undoButton; }
    ButtonUndoRedo& getRedoButton() { return redoButton; }
    ComboSelector& getModelSelector() { return modelSelector; }
    WindowManager& getWindowManager() { return windowManager; }
    const juce::Image& getBackgroundImage() const { return backgroundImage; }

private:
    // One macro: its knob or ring, its switch, its flag and its slot of outputValues.
    struct Macro
    {
        ParameterSlider& control;
        juce::String parameterId;
        ButtonLed& led;
        std::atomic<bool>& flag;
        int slot;
    };

    void padMoved();
    void undoClicked();
    void redoClicked();
    // The three switches show the processor's flags.
    void showOverrideSwitches();
    void toggleOverride (ButtonLed& led, std::atomic<bool>& flag);
    void engageOverride (ButtonLed& led, std::atomic<bool>& flag);
    void writeOverrideSlot (juce::Slider& control, const juce::String& parameterId, int slot);
    void modelSelected (int index);
    void moveModalWindow (juce::Point<int> movement);
    void addWithBounds (juce::Component& child, int x, int y, int w, int h);

    OglRenderer renderer;
    ParameterXyPad xyPad;
    ButtonLed bleedLed, spikeLed, stressLed;
    AudioPluginAudioProcessor& processor;
    // Instability, found once: handleNoteOn reads it on the audio thread.
    juce::RangedAudioParameter* const instabilityParameter;
    const int editorWidth = 768;
    const int editorHeight = 624;
    juce::Image backgroundImage;
    ButtonRandomize randomizeButton;
    Rotary1 stressKnob;
    SliderParameter1 fluidRing;
    Rotary1 bleedKnob;
    Rotary1 spikeKnob;
    Slider1 amountRing;
    // The amount is the processor's, not a host parameter: its drags are recorded here.
    SliderGestureUndo amountUndo;
    SliderParameter1 instabilityRing;
    WindowManager& windowManager;
    ButtonUndoRedo undoButton;
    ButtonUndoRedo redoButton;
    ComboSelector modelSelector;
    util::ComponentMovementWatcher movementWatcher;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AudioPluginAudioProcessorEditor)
};
