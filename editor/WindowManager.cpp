/*
 * Shows at most one window at a time over the attached editor, with an overlay beneath it, and
 * connects the preset selector to loading and saving. Changes of window go through openWindow,
 * which retires the open one first; the callbacks of the windows and the selector pick the next
 * window or none. A browse takes a snapshot of the state and path when it starts, which cancelling
 * puts back. Presets picked meanwhile are applied at once through loadPreset.
 */
#include "editor/WindowManager.h"

#include "processor/PresetFiles.h"

WindowManager::WindowManager()
{
    presetSelector.prefix = {};
    // The selector built its name text with the default prefix, so the text is made again after
    // the prefix is cleared.
    presetSelector.updatePresetName();
    settingsButton.onClick = [this] { openWindow (settings); };
}

WindowManager::~WindowManager()
{
    retiredWindows.deleteAll();
    currentWindow.reset();

    // The overlay is a child of the editor but belongs to this object, so it is taken out by hand.
    // The parent is null when no window is open.
    if (auto* parent = overlay.getParentComponent())
        parent->removeChildComponent (&overlay);
}

void WindowManager::attachEditor (juce::Component* newEditor, Listener* newListener)
{
    retiredWindows.retire (std::move (currentWindow));
    editor = newEditor;
    listener = newListener;
    // Takes the overlay out of the editor it was in, found through its parent and not through the
    // new pointer. A null editor detaches: later requests then open nothing.
    openWindow (none);
}

void WindowManager::openWindow (int id)
{
    // The caller may be the open window's own button: it is deleted once the click is over.
    retiredWindows.retire (std::move (currentWindow));
    currentWindowId = id;

    if (id == none || editor == nullptr)
    {
        currentWindowId = editor == nullptr ? none : id;
        if (auto* parent = overlay.getParentComponent())
            parent->removeChildComponent (&overlay);
        return;
    }

    overlay.setVisible (true);
    editor->addChildComponent (overlay);
    // Raised before the new window is added, so that the window lands above it. The false leaves
    // the keyboard focus alone.
    overlay.toFront (false);

    switch (id)
    {
        case presetBrowser:
            currentWindow = std::make_unique<WindowPresetBrowser> (this);
            break;
        case presetSave:
            currentWindow = std::make_unique<WindowPresetSave> (this, this);
            break;
        case presetOverwrite:
            currentWindow = std::make_unique<WindowPresetOverwrite> (this, this);
            break;
        case settings:
            currentWindow = std::make_unique<WindowSettings> (this, this);
            break;
        case credits:
            currentWindow = std::make_unique<WindowCredits> (this, this);
            break;
        default:
            return;
    }

    currentWindow->setVisible (true);
    editor->addChildComponent (*currentWindow);
}

//==============================================================================
void WindowManager::contrastClicked (const juce::MouseEvent&)
{
    // This closes the window without passing through browseCancelled, so a preset picked during
    // the browse stays applied.
    openWindow (none);
}

void WindowManager::browseRequested (PresetSelector* selector, juce::Component* browser)
{
    if (selector != &presetSelector)
        return;

    // The window has to exist first, since the browser becomes its child. The selector still owns
    // the browser.
    openWindow (presetBrowser);

    if (currentWindow != nullptr && browser != nullptr)
    {
        browser->setVisible (true);
        currentWindow->addChildComponent (browser);
        // Leaves 32 pixels free at the top: a window 300 high gives the browser 268, and one lower
        // than 32 gives it 0 instead of a negative height.
        browser->setBounds (0, 32, currentWindow->getWidth(), std::max (currentWindow->getHeight() - 32, 0));
    }

    if (listener != nullptr)
        savedState = listener->getState();
    savedPresetPath = selector->getCurrentPath().getFullPathName();
    // Cleared for each browse; a successful load sets it, and browseConfirmed reads it.
    loadedDuringBrowse = false;
}

void WindowManager::saveRequested (PresetSelector* selector, const juce::File&)
{
    // The suggested folder is not used: saveConfirmed puts presets into the user presets folder.
    if (selector == &presetSelector)
        openWindow (presetSave);
}

void WindowManager::presetSelected (PresetSelector* selector, const juce::File& file)
{
    if (selector == &presetSelector)
        loadPreset (file);
}

bool WindowManager::loadPreset (const juce::File& file)
{
    // A file that is gone, unreadable or not one of our states gives an invalid tree, which
    // is not applied: the current state stays, and the selector says so.
    const auto tree = loadPresetFile (file);

    if (!tree.isValid() || listener == nullptr)
    {
        presetSelector.showPresetNotLoaded();
        return false;
    }

    listener->loadState (tree);
    // Set after a successful load alone, so confirming tries a failed pick once more.
    loadedDuringBrowse = true;
    return true;
}

void WindowManager::browseCancelled (PresetSelector* selector, bool&)
{
    if (selector != &presetSelector)
        return;

    // The state from before the browse, exactly: the saved path becomes current again without
    // its file being applied over the restored state.
    if (savedState.has_value() && listener != nullptr)
    {
        // The state goes back first, then the path, silently. The selector still has its browser
        // here, because it retires it after this call returns with handled left false.
        listener->loadState (*savedState);
        presetSelector.restoreCurrentPreset (juce::File (savedPresetPath));
    }

    openWindow (none);
}

void WindowManager::browseConfirmed (PresetSelector* selector, bool&)
{
    if (selector != &presetSelector)
        return;

    // A preset picked in the browser was applied then; only a browse that picked none loads
    // the current file again.
    const auto& path = presetSelector.getCurrentPath();
    // Opening the browser and confirming at once loads the current file; picking a preset that
    // loads and then confirming does not load it twice. A current folder loads nothing.
    if (!path.isDirectory() && !loadedDuringBrowse)
        loadPreset (path);

    openWindow (none);
}

//==============================================================================
juce::String WindowManager::writePreset (const juce::File& target)
{
    // An empty result means success; any other text is the message to show.
    if (listener == nullptr)
        return "The preset could not be saved.";

    const auto temporary = writeTempPresetFile (listener->getState());
    if (temporary == juce::File())
        return "The preset could not be written.";

    // The state is written in full to a temporary file before the target is touched, so a failed
    // write leaves an existing preset as it was.
    if (!movePresetFileOnto (temporary, target))
    {
        temporary.deleteFile();
        return "Could not save into " + target.getParentDirectory().getFileName() + ".";
    }

    return {};
}

void WindowManager::saveConfirmed (const juce::String& name)
{
    // The pointer is valid until openWindow retires this window, so errors are shown before any
    // such call.
    auto* saveWindow = dynamic_cast<WindowPresetSave*> (currentWindow.get());
    const auto showError = [saveWindow] (const juce::String& message)
    {
        if (saveWindow != nullptr)
            saveWindow->showError (message);
    };

    // Names that are empty, only dots and spaces, or would lead out of the folder are refused.
    const auto target = getPresetFile (getUserPresetsFolder(), name);
    if (target == juce::File())
    {
        showError ("This name cannot be used.");
        return;
    }

    // Checked apart from the file test below, which is false for a folder and would let the save
    // go on.
    if (target.isDirectory())
    {
        showError ("A folder has this name.");
        return;
    }

    if (target.existsAsFile())
    {
        openWindow (presetOverwrite);
        // The new window is told its target here and hands it back in overwriteConfirmed. The cast
        // gives null if no such window was opened.
        if (auto* overwriteWindow = dynamic_cast<WindowPresetOverwrite*> (currentWindow.get()))
            overwriteWindow->setPresetPath (target);
        return;
    }

    const auto error = writePreset (target);
    if (error.isNotEmpty())
    {
        showError (error);
        return;
    }

    openWindow (none);
}

void WindowManager::saveCancelled()
{
    openWindow (none);
}

void WindowManager::overwriteConfirmed (const juce::File& target)
{
    // Writing comes before the window is replaced, so on an error it is still there to show the
    // message and the user can try again or cancel.
    const auto error = writePreset (target);
    if (error.isNotEmpty())
    {
        if (auto* overwriteWindow = dynamic_cast<WindowPresetOverwrite*> (currentWindow.get()))
            overwriteWindow->showError (error);
        return;
    }

    openWindow (none);
}

void WindowManager::overwriteCancelled()
{
    // Goes back to the save window, where another name can be entered, instead of closing
    // everything.
    openWindow (presetSave);
}

void WindowManager::creditsRequested()
{
    openWindow (credits);
}

void WindowManager::settingsClosed()
{
    openWindow (none);
}

void WindowManager::creditsClosed()
{
    // Returns to a new settings window, since opening the credits retired the window before it.
    openWindow (settings);
}
