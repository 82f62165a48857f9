#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

// The manager of the editor's modal windows. The processor owns it (one per plug-in
// instance, so it outlives every editor) and hands it to each editor it creates; the editor
// attaches itself, shows the manager's preset selector and settings button, and moves the
// open window along with itself. Message thread only.
//
// The windows, the preset selector and the settings button's action are still to come: for
// now the two components are empty places of their final size in the editor and no window
// ever opens.
class WindowManager
{
public:
    // The editor's side: the processor's state, reached only through it.
    class Listener
    {
    public:
        virtual juce::AudioProcessorValueTreeState& getValueTreeState() = 0;
        virtual void loadState (const juce::ValueTree& state) = 0;
        virtual juce::ValueTree getState() = 0;

    protected:
        ~Listener() = default;
    };

    // The windows by id; none = no window open.
    enum WindowId
    {
        none = 0,
        presetBrowser = 1,
        presetSave = 2,
        presetOverwrite = 3,
        settings = 4,
        credits = 5
    };

    WindowManager() = default;
    WindowManager (const WindowManager&) = delete;
    WindowManager& operator= (const WindowManager&) = delete;

    // Closes any open window and stores the editor and its listener (both null when the
    // editor goes away).
    void attachEditor (juce::Component* newEditor, Listener* newListener)
    {
        currentWindow.reset();
        editor = newEditor;
        listener = newListener;
        openWindow (none);
    }

    juce::Component& getPresetSelector() { return presetSelector; }
    juce::Component& getSettingsButton() { return settingsButton; }

    // The open window, or null.
    juce::Component* getCurrentWindow() const { return currentWindow.get(); }
    int getCurrentWindowId() const { return currentWindowId; }
    juce::Component* getEditor() const { return editor; }
    Listener* getListener() const { return listener; }

    // Deletes the open window; opening any other window is still to come.
    void openWindow (int id)
    {
        currentWindow.reset();
        currentWindowId = id;
    }

private:
    int currentWindowId = none;
    Listener* listener = nullptr;
    std::unique_ptr<juce::Component> currentWindow;
    juce::Component presetSelector;
    juce::Component settingsButton;
    juce::Component* editor = nullptr;
};
