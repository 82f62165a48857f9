#pragma once

#include "editor/PresetSelector.h"
#include "editor/Windows.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>
#include <optional>

// Runs the plug-in's modal windows: the preset browser, save and overwrite, settings and
// credits. At most one is open; while one is, a transparent overlay over the whole editor
// turns a click anywhere on the editor into closing the window. It owns the two editor
// controls that open windows, the preset selector and the settings button.
//
// The processor owns one per plug-in instance, so it outlives every editor: each editor
// attaches itself, shows the selector and the button, and closes any window when it goes.
// The processor's state is reached only through Listener, which the editor implements.
// Message thread only.
class WindowManager
    : public WindowContrast::Listener
    , public PresetSelector::Listener
    , public WindowPresetSave::Listener
    , public WindowPresetOverwrite::Listener
    , public WindowSettings::Listener
    , public WindowCredits::Listener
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

    enum WindowId
    {
        none = 0,
        presetBrowser = 1,
        presetSave = 2,
        presetOverwrite = 3,
        settings = 4,
        credits = 5
    };

    WindowManager();
    virtual ~WindowManager();
    WindowManager (const WindowManager&) = delete;
    WindowManager& operator= (const WindowManager&) = delete;

    // Deletes the open window, stores the editor and its listener (both null when the editor
    // goes away) and shows no window.
    void attachEditor (juce::Component* newEditor, Listener* newListener);

    PresetSelector& getPresetSelector() { return presetSelector; }
    CommonButtonTransparent& getSettingsButton() { return settingsButton; }

    // The open window, or null.
    Window* getCurrentWindow() const { return currentWindow.get(); }
    int getCurrentWindowId() const { return currentWindowId; }
    WindowContrast& getOverlay() { return overlay; }

    // Closes the open window (retired: it may be the caller) and opens the window of the id,
    // a fresh one, with the overlay over the editor; id 0 opens none and removes the overlay.
    void openWindow (int id);

    void contrastClicked (const juce::MouseEvent& event) override;

    void browseRequested (PresetSelector* selector, juce::Component* browser) override;
    void saveRequested (PresetSelector* selector, const juce::File& folder) override;
    void presetSelected (PresetSelector* selector, const juce::File& file) override;
    void browseCancelled (PresetSelector* selector, bool& handled) override;
    void browseConfirmed (PresetSelector* selector, bool& handled) override;

    void saveConfirmed (const juce::String& name) override;
    void saveCancelled() override;
    void overwriteConfirmed (const juce::File& target) override;
    void overwriteCancelled() override;
    void creditsRequested() override;
    void settingsClosed() override;
    void creditsClosed() override;

    // The attached editor's listener, for the windows (the settings window's slider).
    Listener* getListener() const { return listener; }

private:
    // Loads the preset file through the listener. A file that cannot be read or holds no
    // state changes nothing; the selector then says it could not be loaded. True when loaded.
    bool loadPreset (const juce::File& file);
    // Writes the current state to the file through a temporary file moved onto it; the
    // existing file is replaced in one step or left as it was. Empty on success, else why not.
    juce::String writePreset (const juce::File& target);

    int currentWindowId = none;
    Listener* listener = nullptr;
    WindowContrast overlay{ this };
    std::unique_ptr<Window> currentWindow;
    PresetSelector presetSelector{ this, { ".preset" } };
    CommonButtonTransparent settingsButton;
    juce::Component* editor = nullptr;
    std::optional<juce::ValueTree> savedState;
    juce::String savedPresetPath;
    // Whether a preset was loaded since the browser opened: confirm then loads nothing more.
    bool loadedDuringBrowse = false;
    RetiredComponents retiredWindows;
};
