/*
 * Keeps one current path in step between the preset strip, an open browser and the listener. The
 * arrows, the browser's clicks and a restore all end in setCurrentPreset, which shows the name,
 * takes the browser along and reports a file. The browser reports back into that same method, so a
 * flag marks its calls and a counter shows whether a report was already made. Reports can be
 * switched off while a saved path is put back.
 */
#include "editor/PresetSelector.h"

#include "processor/PresetFiles.h"

#include <algorithm>

juce::Array<juce::File> listPresetFiles (const juce::File& root, const std::vector<juce::String>& extensions)
{
    juce::Array<juce::File> list;

    if (!root.isDirectory())
        return list;

    for (const auto& file :
         root.findChildFiles (juce::File::findFiles, true, "*", juce::File::FollowSymlinks::noCycles))
    {
        const auto name = file.getFileName();
        if (extensions.empty() || std::any_of (extensions.begin(), extensions.end(),
                                               [&name] (const juce::String& e) { return name.endsWith (e); }))
            list.add (file);
    }

    // Both sides are upper-cased, so "bass" sorts before "Lead". The step order of the arrows
    // rests on this sort.
    std::sort (list.begin(), list.end(),
               [] (const juce::File& a, const juce::File& b)
               { return a.getFullPathName().toUpperCase().compare (b.getFullPathName().toUpperCase()) < 0; });
    return list;
}

PresetSelector::PresetSelector (Listener* selectorListener, std::vector<juce::String> presetExtensions)
    : extensions (std::move (presetExtensions))
    , listener (selectorListener)
{
    // The factory folder comes first and becomes the current path, so the strip starts without a
    // preset name.
    roots.add (getFactoryPresetsFolder());
    roots.add (getUserPresetsFolder());
    currentPath = roots.getFirst();

    for (auto* button : std::initializer_list<CommonButton*>{ &nameButton, &saveButton, &previousButton, &nextButton })
        addAndMakeVisible (*button);

    nameButton.onClick = [this] { openBrowser(); };
    saveButton.onClick = [this] { requestSave(); };
    previousButton.onClick = [this] { previousPreset(); };
    nextButton.onClick = [this] { nextPreset(); };

    resized();
    updatePresetName();
}

PresetSelector::~PresetSelector()
{
    // Browsers hold a pointer to roots and callbacks into this object, so they go while its
    // members still exist.
    retiredBrowsers.deleteAll();
    browser.reset();
}

void PresetSelector::resized()
{
    saveButton.setBounds (0, 0, 40, 16);
    nameButton.setBounds (48, 0, 132, 16);
    previousButton.setBounds (188, 0, 16, 16);
    nextButton.setBounds (208, 0, 16, 16);
}

// With a browser open, a step runs through here twice: the outer call navigates the browser, whose
// report comes back with fromBrowser true and reaches the listener. That flag also stops the two
// from calling each other without end.
void PresetSelector::setCurrentPreset (const juce::File& path, bool fromBrowser)
{
    if (path == juce::File())
        return;

    currentPath = path;
    updatePresetName();

    if (browser != nullptr && !fromBrowser)
    {
        // The browser reports the path back (marked as its own), which reports a file; it
        // is not reported a second time here.
        const int reportsBefore = reportsMade;
        browser->navigateToFolder (currentPath);
        // A changed count means the nested call has reported the file already.
        if (reportsMade != reportsBefore || !reporting)
            return;
    }

    if (currentPath.isDirectory() || !reporting)
        return;

    ++reportsMade;
    if (listener != nullptr)
        listener->presetSelected (this, currentPath);
}

void PresetSelector::restoreCurrentPreset (const juce::File& path)
{
    // The browser's nested report happens inside this scope too, so it stays silent as well. The
    // old value returns on leaving.
    const juce::ScopedValueSetter<bool> silent (reporting, false);
    setCurrentPreset (path, false);
}

void PresetSelector::updatePresetName()
{
    const bool noName = currentPath == juce::File() || currentPath.isDirectory();
    // Clears the "not loaded" ending of an earlier preset. This runs before the listener is told,
    // so an ending set during the report survives.
    nameButton.keptEnding = {};
    nameButton.setName (prefix + (noName ? juce::String ("select preset") : currentPath.getFileNameWithoutExtension()));
}

void PresetSelector::showPresetNotLoaded()
{
    nameButton.keptEnding = " (not loaded)";
    nameButton.setName (prefix + currentPath.getFileNameWithoutExtension() + nameButton.keptEnding);

    if (browser != nullptr)
        browser->pathDisplay.setText ("could not load " + currentPath.getFullPathName());
}

juce::File PresetSelector::findRootFolder() const
{
    for (const auto& root : roots)
        if (currentPath == root || currentPath.isAChildOf (root))
            return root;
    // A path outside the top folders gives an empty file, which lists nothing, so the arrows then
    // do nothing.
    return {};
}

void PresetSelector::stepPreset (int direction)
{
    const auto list = listPresetFiles (findRootFolder(), extensions);
    const int n = list.size();

    // Nothing to step through: path, preset and browser stay as they are.
    if (n == 0)
        return;

    const int i = list.indexOf (currentPath);
    // Wraps at both ends: of 3 files, next from 2 gives 0 and previous from 0 gives 2. When the
    // current path is a folder, i is -1: next gives 0, and previous needs its own case to give 2
    // instead of 1.
    const int j = direction > 0 ? (i + 1) % n : (i < 0 ? n - 1 : (i - 1 + n) % n);
    setCurrentPreset (list[j], false);

    if (browser != nullptr)
        browser->scrollToItem (currentPath);
}

void PresetSelector::nextPreset()
{
    stepPreset (1);
}

void PresetSelector::previousPreset()
{
    stepPreset (-1);
}

void PresetSelector::openBrowser()
{
    std::unique_ptr<PresetBrowser> old (browser.release());
    browser = std::make_unique<PresetBrowser> (currentPath, &roots, extensions);
    old.reset();

    // Navigating before onPathChanged is set keeps this first report from loading the current
    // preset again.
    browser->navigateToFolder (currentPath);
    browser->onPathChanged = [this] (juce::File path) { setCurrentPreset (path, true); };
    browser->onCancel = [this] { endBrowse (false); };
    browser->onConfirm = [this] { endBrowse (true); };

    if (listener != nullptr)
        listener->browseRequested (this, browser.get());
}

void PresetSelector::endBrowse (bool confirmed)
{
    bool handled = false;

    if (listener != nullptr)
    {
        if (confirmed)
            listener->browseConfirmed (this, handled);
        else
            listener->browseCancelled (this, handled);
    }

    // The browser's own button called this: it is deleted once the click is over.
    if (!handled && browser != nullptr)
        retiredBrowsers.retire (std::move (browser));
}

void PresetSelector::requestSave()
{
    if (listener != nullptr)
        listener->saveRequested (this, currentPath.isDirectory() ? currentPath : currentPath.getParentDirectory());
}
