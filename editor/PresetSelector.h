#pragma once

#include "editor/Buttons.h"
#include "editor/CommonLooks.h"
#include "editor/PresetBrowser.h"
#include "editor/Windows.h"

#include <memory>
#include <vector>

// Every file under the root, in all its sub-folders, whose name ends with one of the
// extensions (exactly, case counts; any file when there are none), sorted by full path
// ignoring case. An empty list for a root that is no folder.
juce::Array<juce::File> listPresetFiles (const juce::File& root, const std::vector<juce::String>& extensions);

// The preset strip of the editor's header: the save area, the current preset's name (a click
// opens the preset browser) and the previous and next arrows, which step through the preset
// files of the current top folder. Every change of the current path to a file is reported to
// the listener, which loads it. Message thread only.
class PresetSelector : public juce::Component
{
public:
    class Listener
    {
    public:
        virtual void browseRequested (PresetSelector* selector, juce::Component* browser) = 0;
        virtual void saveRequested (PresetSelector* selector, const juce::File& folder) = 0;
        virtual void presetSelected (PresetSelector* selector, const juce::File& file) = 0;
        virtual void browseCancelled (PresetSelector* selector, bool& handled) = 0;
        virtual void browseConfirmed (PresetSelector* selector, bool& handled) = 0;

    protected:
        ~Listener() = default;
    };

    PresetSelector (Listener* selectorListener, std::vector<juce::String> presetExtensions);
    ~PresetSelector() override;

    void resized() override;

    // Makes the path current and shows its name; a browser that exists and did not report the
    // path itself is taken there. A file (or a path that does not exist) is reported to the
    // listener once.
    void setCurrentPreset (const juce::File& path, bool fromBrowser);
    // Makes the path current, as setCurrentPreset does, without reporting it: the state that
    // goes with it is restored by the caller.
    void restoreCurrentPreset (const juce::File& path);
    void updatePresetName();
    // The name shows that the current preset could not be loaded.
    void showPresetNotLoaded();

    void nextPreset();
    void previousPreset();
    juce::File findRootFolder() const;
    void openBrowser();
    void requestSave();

    const juce::File& getCurrentPath() const { return currentPath; }
    PresetBrowser* getBrowser() const { return browser.get(); }
    const juce::Array<juce::File>& getRoots() const { return roots; }
    juce::String getNameText() const { return nameButton.getText(); }

    juce::String prefix{ "prefix : " };

private:
    void stepPreset (int direction);
    void endBrowse (bool confirmed);

    std::vector<juce::String> extensions;
    juce::Array<juce::File> roots;
    juce::File currentPath;
    std::unique_ptr<PresetBrowser> browser;
    Listener* listener;

public:
    ButtonBrowse nameButton{ "select preset" };
    CommonButtonTransparent saveButton, previousButton, nextButton;

private:
    // Off while a restored path is made current: nothing is reported then.
    bool reporting = true;
    // Counts reports, so that a path the browser reported back is not reported again.
    int reportsMade = 0;
    RetiredComponents retiredBrowsers;
};
