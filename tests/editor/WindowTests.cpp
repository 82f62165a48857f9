// The window manager, its modal windows, the preset selector and the preset browser, driven
// through their real components (JUCE mouse and key events) on a temporary preset tree: the
// test main points the data folders at a temporary folder.

#include "editor/support/EditorFixture.h"
#include "processor/PresetFiles.h"
#include "processor/StateIdentifiers.h"

#include <gtest/gtest.h>

#include <set>
#include <stdexcept>
#include <sys/fsuid.h>
#include <sys/stat.h>
#include <typeinfo>
#include <unistd.h>

namespace
{
// Counts state loads: every load replaces the parameter state tree.
struct LoadCounter : juce::ValueTree::Listener
{
    void valueTreeRedirected (juce::ValueTree&) override { ++loads; }
    int loads = 0;
};

juce::String contentOf (const juce::File& file)
{
    juce::MemoryBlock data;
    file.loadFileAsData (data);
    return juce::String::fromUTF8 (static_cast<const char*> (data.getData()), static_cast<int> (data.getSize()));
}

// Every file under the folder, with its content.
std::map<juce::String, juce::String> filesUnder (const juce::File& folder)
{
    std::map<juce::String, juce::String> files;
    for (const auto& f : folder.findChildFiles (juce::File::findFiles, true, "*"))
        files[f.getFullPathName()] = contentOf (f);
    return files;
}

void emptyFolder (const juce::File& folder)
{
    folder.deleteRecursively();
    folder.createDirectory();
}

// Types the text into the label's inline editor, key by key, as a keyboard does.
void typeInto (CommonLabel& label, const juce::String& text)
{
    auto* editor = label.getCurrentTextEditor();
    ASSERT_NE (editor, nullptr);
    for (const auto c : text)
    {
        editor->keyPressed (juce::KeyPress (static_cast<int> (c), juce::ModifierKeys(), c));
        drainMessages(); // the editor reports its change asynchronously
    }
}

// A folder that the test thread cannot write into, also as root: the folder is made
// read-only and, for root, the thread's file-system user becomes "nobody".
struct ReadOnlyFolder
{
    explicit ReadOnlyFolder (const juce::File& f)
        : folder (f)
    {
        chmod (folder.getFullPathName().toRawUTF8(), 0555);
        if (geteuid() == 0)
            previousFsuid = setfsuid (65534);
    }

    ~ReadOnlyFolder()
    {
        if (previousFsuid >= 0)
            setfsuid (static_cast<uid_t> (previousFsuid));
        chmod (folder.getFullPathName().toRawUTF8(), 0755);
    }

    juce::File folder;
    int previousFsuid = -1;
};

class PresetWindows : public ::testing::Test
{
protected:
    PresetWindows()
    {
        // The data root is readable by anyone, so a read-only folder test can drop root.
        for (auto folder : { getUserDataFolder(), getSharedDataFolder() })
            for (; folder.getFileName() != "" && folder != juce::File ("/tmp"); folder = folder.getParentDirectory())
                chmod (folder.getFullPathName().toRawUTF8(), 0755);
        emptyFolder (getUserPresetsFolder());
        emptyFolder (getFactoryPresetsFolder());
        e = std::make_unique<EditorFixture>();
        e->processor->apvts.state.addListener (&counter);
    }

    ~PresetWindows() override
    {
        e->processor->apvts.state.removeListener (&counter);
        e.reset();
        drainMessages();
    }

    AudioPluginAudioProcessor& processor() { return *e->processor; }
    WindowManager& manager() { return (*e)->getWindowManager(); }
    PresetSelector& selector() { return manager().getPresetSelector(); }

    // The open window, which must be a W. When it is not, the test fails here by name and ends
    // (gtest reports the exception that ends it), and the other tests still run.
    template <typename W>
    W& window()
    {
        auto* w = dynamic_cast<W*> (manager().getCurrentWindow());
        if (w == nullptr)
        {
            const auto expected = juce::String (typeid (W).name()).fromFirstOccurrenceOf ("Window", true, false);
            ADD_FAILURE() << "the open window is not the expected " << expected << " (window id "
                          << manager().getCurrentWindowId() << ")";
            throw std::runtime_error ("no " + expected.toStdString() + " open");
        }
        return *w;
    }

    juce::String stateText() { return PluginState::toXmlText (processor().createStateTree()); }

    // A preset file of model k; the processor's own state is set back afterwards.
    juce::File writePreset (const juce::File& folder, const juce::String& name, int model)
    {
        const auto before = processor().createStateTree();
        processor().setModelIndex (model);
        const auto file = folder.getChildFile (name);
        file.getParentDirectory().createDirectory();
        file.replaceWithText (PluginState::toXmlText (processor().createStateTree()));
        processor().loadStateFromTree (before);
        return file;
    }

    void click (juce::Component& c) { clickAt (c, c.getLocalBounds().getCentre()); }

    // Opens the save window from the selector's save area and types the name.
    void saveAs (const juce::String& name, bool pressEnter)
    {
        click (selector().saveButton);
        auto& save = window<WindowPresetSave>();
        click (save.nameLabel);
        typeInto (save.nameLabel, name);
        if (pressEnter)
            save.nameLabel.getCurrentTextEditor()->keyPressed (juce::KeyPress (juce::KeyPress::returnKey));
        click (save.confirmButton);
    }

    PresetItem* rowOf (size_t column, const juce::File& path)
    {
        auto* browser = selector().getBrowser();
        if (browser == nullptr)
            return nullptr;
        for (auto& item : browser->getViewer (column).items)
            if (item->path == path)
                return item.get();
        return nullptr;
    }

    std::unique_ptr<EditorFixture> e;
    LoadCounter counter;
};
} // namespace

// Every route between windows, through the real buttons and the overlay; one window at a
// time, each a desktop window of its own size centred over the editor.
TEST_F (PresetWindows, RoutesBetweenWindows)
{
    struct Step
    {
        const char* what;
        std::function<void()> action;
        int expected;
        int width, height;
    };
    const Step steps[] = {
        { "settings icon", [&] { click (manager().getSettingsButton()); }, WindowManager::settings, 256, 320 },
        { "credits", [&] { click (window<WindowSettings>().creditsButton); }, WindowManager::credits, 256, 336 },
        { "credits close", [&] { click (window<WindowCredits>().closeButton); }, WindowManager::settings, 256, 320 },
        { "settings close", [&] { click (window<WindowSettings>().closeButton); }, WindowManager::none, 0, 0 },
        { "save area", [&] { click (selector().saveButton); }, WindowManager::presetSave, 256, 160 },
        { "save cancel", [&] { click (window<WindowPresetSave>().cancelButton); }, WindowManager::none, 0, 0 },
        { "name", [&] { click (selector().nameButton); }, WindowManager::presetBrowser, 640, 512 },
        { "overlay",
          [&] {
              clickAt (manager().getOverlay(), { 5, 300 });
          },
          WindowManager::none, 0, 0 },
        { "settings again", [&] { click (manager().getSettingsButton()); }, WindowManager::settings, 256, 320 },
        { "overlay",
          [&] {
              clickAt (manager().getOverlay(), { 700, 600 });
          },
          WindowManager::none, 0, 0 },
    };

    for (const auto& step : steps)
    {
        step.action();
        drainMessages();
        SCOPED_TRACE (step.what);
        EXPECT_EQ (manager().getCurrentWindowId(), step.expected);
        auto* w = manager().getCurrentWindow();
        auto& overlay = manager().getOverlay();

        if (step.expected == WindowManager::none)
        {
            EXPECT_EQ (w, nullptr);
            EXPECT_EQ (overlay.getParentComponent(), nullptr);
            continue;
        }

        ASSERT_NE (w, nullptr);
        EXPECT_TRUE (w->isOnDesktop());
        EXPECT_EQ (w->getWidth(), step.width);
        EXPECT_EQ (w->getHeight(), step.height);
        EXPECT_EQ (w->getScreenBounds().getCentre(), (*e)->getScreenBounds().getCentre());
        // The overlay covers the whole editor, on top of every control.
        EXPECT_EQ (overlay.getParentComponent(), e->editor.get());
        EXPECT_EQ (overlay.getBounds(), (*e)->getLocalBounds());
        EXPECT_EQ ((*e)->getComponentAt (300, 24), &overlay);
    }
}

// A window follows the editor's moves on screen.
TEST_F (PresetWindows, TheOpenWindowMovesWithTheEditor)
{
    click (manager().getSettingsButton());
    auto& window = *manager().getCurrentWindow();

    // The editor's watcher takes its first look on its first tick: nudge the editor until the
    // window follows, and the watcher is known to be looking.
    ASSERT_TRUE (pumpMessagesUntil (
        [&]
        {
            const auto at = window.getScreenPosition();
            (*e)->setTopLeftPosition ((*e)->getX() + 1, (*e)->getY());
            return pumpMessagesUntil ([&] { return window.getScreenPosition() != at; }, 200);
        },
        10000));

    const auto before = window.getScreenPosition();
    (*e)->setTopLeftPosition ((*e)->getX() + 30, (*e)->getY() - 20);
    EXPECT_TRUE (
        pumpMessagesUntil ([&] { return window.getScreenPosition() == before + juce::Point<int> (30, -20); }, 10000))
        << window.getScreenPosition().toString();
}

// A name typed and confirmed without Enter is the name saved; the file holds the state's text
// and loads back, under the same or another name, to the same state.
TEST_F (PresetWindows, SaveTakesTheTypedNameAndTheFileLoadsBack)
{
    processor().setModelIndex (6);
    processor().randomize();
    const auto saved = stateText();

    for (const bool enter : { false, true })
    {
        const juce::String name = enter ? "with enter" : "Glass Bell";
        saveAs (name, enter);
        drainMessages();
        const auto file = getUserPresetsFolder().getChildFile (name + ".preset");
        EXPECT_EQ (manager().getCurrentWindowId(), WindowManager::none) << name;
        EXPECT_EQ (contentOf (file), saved) << name;
        EXPECT_FALSE (getUserPresetsFolder().getChildFile ("untitled preset.preset").exists());
    }

    // Saving changes neither the current preset nor its name.
    EXPECT_EQ (selector().getNameText(), "select preset");

    // Renamed on disk, then picked with next: the same state again.
    getUserPresetsFolder()
        .getChildFile ("Glass Bell.preset")
        .moveFileTo (getUserPresetsFolder().getChildFile ("a.preset"));
    processor().setModelIndex (2);
    selector().setCurrentPreset (getUserPresetsFolder(), false);
    click (selector().nextButton);
    EXPECT_EQ (selector().getNameText(), "a");
    EXPECT_EQ (stateText(), saved);
}

// An existing name asks first: cancel leaves the file as it was and gives a fresh save window,
// confirm replaces it.
TEST_F (PresetWindows, OverwriteAsksAndCancelKeepsTheFile)
{
    const auto file = getUserPresetsFolder().getChildFile ("Keep.preset");
    ASSERT_TRUE (file.replaceWithText ("the user's own bytes"));

    saveAs ("Keep", false);
    auto& overwrite = window<WindowPresetOverwrite>();
    EXPECT_EQ (overwrite.getMessage(), "A preset with the name \"Keep\" already exists, would you like to overwrite?");
    click (overwrite.cancelButton);
    EXPECT_EQ (contentOf (file), "the user's own bytes");
    EXPECT_EQ (window<WindowPresetSave>().nameLabel.getText(), "untitled preset");

    click (window<WindowPresetSave>().cancelButton);
    saveAs ("Keep", false);
    click (window<WindowPresetOverwrite>().confirmButton);
    EXPECT_EQ (manager().getCurrentWindowId(), WindowManager::none);
    EXPECT_EQ (contentOf (file), stateText());
}

// Names that are empty, only dots and spaces, lead out of the folder or are too long for a
// file name are refused with a message that says what is wrong; the window stays open and no
// file appears anywhere.
TEST_F (PresetWindows, RefusedNamesCreateNoFile)
{
    const auto dataRoot = getUserDataFolder().getParentDirectory().getParentDirectory().getParentDirectory();
    const auto before = filesUnder (dataRoot);
    const juce::String unusable ("This name cannot be used."), tooLong ("This name is too long.");

    const std::pair<juce::String, juce::String> cases[] = {
        { "", unusable },
        { "   ", unusable },
        { "..", unusable },
        { ". .", unusable },
        { "../escape", unusable },
        { "a/b", unusable },
        { "../../../../tmp/veltro-out", unusable },
        { juce::String::repeatedString ("Night Keys ", 27) + "Pad", tooLong },
    };

    for (const auto& [name, message] : cases)
    {
        click (selector().saveButton);
        auto& save = window<WindowPresetSave>();
        click (save.nameLabel);
        auto* editor = save.nameLabel.getCurrentTextEditor();
        ASSERT_NE (editor, nullptr);
        editor->selectAll();
        editor->keyPressed (juce::KeyPress (juce::KeyPress::deleteKey));
        typeInto (save.nameLabel, name);
        click (save.confirmButton);

        EXPECT_EQ (manager().getCurrentWindowId(), WindowManager::presetSave) << name;
        EXPECT_EQ (window<WindowPresetSave>().getError(), message) << name;
        click (window<WindowPresetSave>().cancelButton);
    }

    EXPECT_EQ (filesUnder (dataRoot), before);
    EXPECT_FALSE (juce::File ("/tmp/veltro-out.preset").exists());
}

// A folder that cannot be written: the old file stays as it was, and the window stays open
// and says why.
TEST_F (PresetWindows, AFailedWriteKeepsTheOldFileAndTheWindow)
{
    const auto folder = getUserPresetsFolder();
    const auto file = folder.getChildFile ("Old.preset");
    ASSERT_TRUE (file.replaceWithText ("the old preset"));
    processor().setModelIndex (3);

    {
        ReadOnlyFolder readOnly (folder);

        saveAs ("Old", false);
        click (window<WindowPresetOverwrite>().confirmButton);
        EXPECT_EQ (manager().getCurrentWindowId(), WindowManager::presetOverwrite);
        EXPECT_TRUE (window<WindowPresetOverwrite>().getMessage().startsWith ("Could not save"))
            << window<WindowPresetOverwrite>().getMessage();
        click (window<WindowPresetOverwrite>().cancelButton);

        click (window<WindowPresetSave>().nameLabel);
        typeInto (window<WindowPresetSave>().nameLabel, "New");
        click (window<WindowPresetSave>().confirmButton);
        EXPECT_EQ (manager().getCurrentWindowId(), WindowManager::presetSave);
        EXPECT_TRUE (window<WindowPresetSave>().getError().startsWith ("Could not save"));
    }

    EXPECT_EQ (contentOf (file), "the old preset");
    EXPECT_FALSE (folder.getChildFile ("New.preset").exists());
    EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 1);
}

// Next and previous walk the sorted preset files of the current top folder (case ignored,
// other endings and folders left out), wrap at both ends, load each file once, and do
// nothing when there is no file.
TEST_F (PresetWindows, NextAndPreviousWrapAndDoNothingOnAnEmptyList)
{
    const auto factory = getFactoryPresetsFolder();
    const auto user = getUserPresetsFolder();

    // With no file at all: nothing changes.
    const auto empty = stateText();
    click (selector().nextButton);
    click (selector().previousButton);
    EXPECT_EQ (selector().getCurrentPath(), factory);
    EXPECT_EQ (selector().getNameText(), "select preset");
    EXPECT_EQ (stateText(), empty);
    EXPECT_EQ (counter.loads, 0);

    writePreset (factory, "a.preset", 1);
    writePreset (factory, "B.preset", 2);
    writePreset (factory.getChildFile ("sub"), "c.preset", 3);
    writePreset (factory, "x.PRESET", 9);
    factory.getChildFile ("y.preset").createDirectory();
    writePreset (user, "u.preset", 11);

    const struct
    {
        bool next;
        const char* name;
        int model;
    } walk[] = {
        { true, "a", 1 },  { true, "B", 2 },  { true, "c", 3 },  { true, "a", 1 },
        { false, "c", 3 }, { false, "B", 2 }, { false, "a", 1 },
    };

    for (const auto& step : walk)
    {
        const int loadsBefore = counter.loads;
        click (step.next ? selector().nextButton : selector().previousButton);
        EXPECT_EQ (selector().getNameText(), step.name);
        EXPECT_EQ (processor().getModelIndex(), step.model);
        EXPECT_EQ (counter.loads, loadsBefore + 1) << step.name;
    }

    // From the top folder itself, previous gives the last file.
    selector().setCurrentPreset (factory, false);
    click (selector().previousButton);
    EXPECT_EQ (selector().getNameText(), "c");

    // Never across to the other top folder.
    selector().setCurrentPreset (user, false);
    click (selector().nextButton);
    click (selector().nextButton);
    EXPECT_EQ (selector().getNameText(), "u");

    // The file list, independently ordered: case ignored, sub-folders in path order.
    const auto list = listPresetFiles (factory, { ".preset" });
    ASSERT_EQ (list.size(), 3);
    EXPECT_EQ (list[0].getFileName(), "a.preset");
    EXPECT_EQ (list[1].getFileName(), "B.preset");
    EXPECT_EQ (list[2].getFileName(), "c.preset");
}

// Browse, pick, cancel: the state from before the browse, exactly, and the preset path from
// before; browse, pick, confirm: the pick loaded once.
TEST_F (PresetWindows, BrowseCancelRestoresTheExactStateAndConfirmLoadsOnce)
{
    const auto factory = getFactoryPresetsFolder();
    const auto a = writePreset (factory, "a.preset", 1);
    const auto b = writePreset (factory, "b.preset", 2);

    selector().setCurrentPreset (b, false);
    ASSERT_EQ (processor().getModelIndex(), 2);
    processor().randomize(); // the state now differs from b's file
    const auto before = stateText();

    click (selector().nameButton);
    ASSERT_NE (rowOf (1, a), nullptr);
    click (*rowOf (1, a));
    EXPECT_EQ (processor().getModelIndex(), 1);
    click (selector().getBrowser()->cancelButton);

    EXPECT_EQ (manager().getCurrentWindowId(), WindowManager::none);
    EXPECT_EQ (selector().getCurrentPath(), b);
    EXPECT_EQ (selector().getNameText(), "b");
    EXPECT_EQ (stateText(), before);

    click (selector().nameButton);
    const int loadsBefore = counter.loads;
    click (*rowOf (1, a));
    EXPECT_EQ (counter.loads, loadsBefore + 1);
    click (selector().getBrowser()->confirmButton);
    EXPECT_EQ (counter.loads, loadsBefore + 1);
    EXPECT_EQ (manager().getCurrentWindowId(), WindowManager::none);
    EXPECT_EQ (selector().getNameText(), "a");
    EXPECT_EQ (processor().getModelIndex(), 1);

    // Next while a browser closed by a click outside still exists: one load, not two.
    click (selector().nameButton);
    clickAt (manager().getOverlay(), { 5, 300 });
    const int loadsThen = counter.loads;
    click (selector().nextButton);
    EXPECT_EQ (selector().getNameText(), "b");
    EXPECT_EQ (counter.loads, loadsThen + 1);
}

// A preset picked in the browser that is gone or damaged leaves the state as it was, and the
// user is told.
TEST_F (PresetWindows, AMissingOrDamagedPresetLeavesTheState)
{
    const auto factory = getFactoryPresetsFolder();
    const auto gone = writePreset (factory, "gone.preset", 4);
    const auto damaged = writePreset (factory, "damaged.preset", 5);
    processor().setModelIndex (7);
    processor().randomize();
    const auto before = stateText();
    const int loadsBefore = counter.loads;

    click (selector().nameButton);
    gone.deleteFile();
    damaged.replaceWithText ("<?xml version=\"1.0\"?>\n<ZIVEK_VELTRO");

    for (const auto& file : { gone, damaged })
    {
        auto* row = rowOf (1, file);
        ASSERT_NE (row, nullptr) << file.getFileName();
        click (*row);
        EXPECT_EQ (stateText(), before) << file.getFileName();
        EXPECT_EQ (counter.loads, loadsBefore);
        EXPECT_EQ (selector().getNameText(), file.getFileNameWithoutExtension() + " (not loaded)");
        const auto& path = selector().getBrowser()->pathDisplay;
        EXPECT_EQ (path.getText(), "could not load " + file.getFullPathName());
        EXPECT_TRUE (path.getShownText().startsWith ("could not load ")) << path.getShownText();
        EXPECT_TRUE (path.getShownText().endsWith (file.getFileName())) << path.getShownText();
    }

    click (selector().getBrowser()->confirmButton);
    EXPECT_EQ (stateText(), before);
}

// A name too long for the preset strip loses its end to an ellipsis, and a preset that was not
// loaded keeps its mark whole after it; a short name shows as it is.
TEST_F (PresetWindows, TheStripKeepsTheNotLoadedMarkOfALongName)
{
    const juce::String longName = "Slow Evening Strings Through The Broken Radio Of Tomorrow";
    const auto factory = getFactoryPresetsFolder();
    for (const auto& name : { longName, juce::String ("short") })
    {
        SCOPED_TRACE (name);
        const auto file = factory.getChildFile (name + ".preset");
        file.replaceWithText ("<?xml version=\"1.0\"?>\n<ZIVEK_VELTRO");
        selector().setCurrentPreset (file, false);
        drainMessages();

        auto& strip = selector().nameButton;
        ASSERT_EQ (selector().getNameText(), name + " (not loaded)");
        const juce::Font font;
        const auto shown = strip.getShownText (font);
        EXPECT_TRUE (shown.endsWith (" (not loaded)")) << shown;
        EXPECT_LE (font.getStringWidthFloat (shown), static_cast<float> (strip.getWidth())) << shown;
        if (name == longName)
        {
            EXPECT_TRUE (shown.startsWith ("Slow")) << shown;
            EXPECT_TRUE (shown.contains ("... (not loaded)")) << shown;
        }
        else
        {
            EXPECT_EQ (shown, "short (not loaded)");
        }
    }

    // A loaded long name is cut at its end, as any text.
    const auto good = writePreset (factory, longName + " 2.preset", 3);
    selector().setCurrentPreset (good, false);
    drainMessages();
    EXPECT_EQ (selector().getNameText(), longName + " 2");
    EXPECT_EQ (selector().nameButton.getShownText (juce::Font()), longName + " 2");
}

// The browser's columns: the top folders on the left with the current one selected, the
// current folder on the right; folders with " / ", other endings left out; "up" stops at a
// top folder; an empty folder says so.
TEST_F (PresetWindows, TheBrowserListsFoldersAndPresets)
{
    const auto factory = getFactoryPresetsFolder();
    const auto user = getUserPresetsFolder();
    writePreset (factory, "b.preset", 1);
    writePreset (factory, "A.preset", 2);
    writePreset (factory, "z.PRESET", 3);
    factory.getChildFile ("notes.txt").replaceWithText ("x");
    const auto sub = factory.getChildFile ("Keys");
    writePreset (sub, "k.preset", 4);

    click (selector().nameButton);
    auto& browser = *selector().getBrowser();
    EXPECT_EQ (browser.getParentComponent(), manager().getCurrentWindow());
    EXPECT_EQ (browser.getBounds(), juce::Rectangle<int> (0, 32, 640, 480));

    const auto paths = [&] (size_t column)
    {
        std::vector<juce::String> names;
        for (auto& item : browser.getViewer (column).items)
            names.push_back (item->path.getFileName() + (item->selected ? "*" : ""));
        return names;
    };
    EXPECT_EQ (paths (0), (std::vector<juce::String>{ "Factory Presets*", "User Presets" }));
    EXPECT_EQ (paths (1), (std::vector<juce::String>{ "A.preset", "b.preset", "Keys" }));

    click (*rowOf (1, sub));
    EXPECT_EQ (paths (0), (std::vector<juce::String>{ "A.preset", "b.preset", "Keys*" }));
    EXPECT_EQ (paths (1), (std::vector<juce::String>{ "k.preset" }));
    EXPECT_EQ (selector().getNameText(), "select preset");

    click (browser.upButton);
    EXPECT_EQ (paths (0), (std::vector<juce::String>{ "Factory Presets", "User Presets" }));
    EXPECT_EQ (browser.getCurrentPath(), factory);
    click (browser.upButton);
    EXPECT_EQ (browser.getCurrentPath(), factory);

    click (*rowOf (0, user));
    EXPECT_TRUE (browser.getViewer (1).items.empty());
    EXPECT_EQ (browser.getViewer (0).getBounds(), juce::Rectangle<int> (16, 56, 288, 368));
    EXPECT_EQ (browser.getViewer (1).getBounds(), juce::Rectangle<int> (336, 56, 288, 368));
}

// A column with more rows than fit: the scroll bar shows and one wheel notch moves one row.
TEST_F (PresetWindows, ALongColumnScrollsOneRowPerNotch)
{
    const auto factory = getFactoryPresetsFolder();
    for (int i = 0; i < 20; ++i)
        writePreset (factory, juce::String::formatted ("p%02d.preset", i), 0);

    click (selector().nameButton);
    auto& column = selector().getBrowser()->getViewer (1);
    EXPECT_TRUE (column.scroller.isVisible());
    EXPECT_EQ (column.container.getWidth(), 288 - 10);
    EXPECT_EQ (column.container.getHeight(), 20 * 32);

    juce::MouseWheelDetails wheel{};
    wheel.deltaY = -0.3f;
    const auto event = mouseEventAt (column, { 50, 50 }, false, { 50, 50 });
    column.mouseWheelMove (event, wheel);
    EXPECT_EQ (column.container.getY(), -32);
    for (int i = 0; i < 40; ++i)
        column.mouseWheelMove (event, wheel);
    EXPECT_EQ (column.container.getY(), 368 - 640); // the last row at the bottom
    wheel.deltaY = 1.0f;
    column.mouseWheelMove (event, wheel);
    EXPECT_EQ (column.container.getY(), 368 - 640 + 32);
}

// A window or browser whose own button closed it is deleted only once the click is over.
TEST_F (PresetWindows, AWindowClosedByItsOwnButtonOutlivesTheClick)
{
    click (manager().getSettingsButton());
    juce::Component::SafePointer<juce::Component> settings (manager().getCurrentWindow());
    click (dynamic_cast<WindowSettings&> (*settings).closeButton);
    ASSERT_NE (settings.getComponent(), nullptr);
    EXPECT_FALSE (settings->isVisible());
    EXPECT_FALSE (settings->isOnDesktop());

    click (selector().nameButton);
    juce::Component::SafePointer<juce::Component> browser (selector().getBrowser());
    click (selector().getBrowser()->cancelButton);
    EXPECT_EQ (selector().getBrowser(), nullptr);
    ASSERT_NE (browser.getComponent(), nullptr);

    // Each is deleted once its click is over.
    EXPECT_TRUE (pumpMessagesUntil ([&] { return settings == nullptr && browser == nullptr; }, 10000));
}

// The settings window: the crosshair switch shows and flips the shared display setting, which
// the next opening reads again; the pitch-bend slider moves Bend.
TEST_F (PresetWindows, SettingsSwitchTheCrosshairAndSetTheBendRange)
{
    AppSettings::getSettingsFile().deleteFile();
    click (manager().getSettingsButton());
    EXPECT_EQ (window<WindowSettings>().crosshairToggle.getText(), "on");
    click (window<WindowSettings>().crosshairToggle);
    EXPECT_EQ (window<WindowSettings>().crosshairToggle.getText(), "off");
    EXPECT_EQ (acquireAppSettings()->getShowCrosshair(), 0.0);

    window<WindowSettings>().pitchbendSlider.setValue (7.0);
    EXPECT_FLOAT_EQ (processor().apvts.getRawParameterValue ("Bend")->load(), 7.0f);

    click (window<WindowSettings>().closeButton);
    click (manager().getSettingsButton());
    EXPECT_EQ (window<WindowSettings>().crosshairToggle.getText(), "off");
    EXPECT_FALSE (window<WindowSettings>().crosshairToggle.toggleState);
    EXPECT_EQ (window<WindowSettings>().pitchbendSlider.getValue(), 7.0);
    EXPECT_EQ (window<WindowSettings>().pitchbendSlider.getTextFromValue (7.0), "7 st");
    click (window<WindowSettings>().crosshairToggle);
    EXPECT_EQ (acquireAppSettings()->getShowCrosshair(), 1.0);
}

// The credits: the same 33 names at each opening, separated by ", ", in a fresh order.
TEST_F (PresetWindows, CreditsShowTheSameNamesShuffled)
{
    const auto expected = []
    {
        std::multiset<juce::String> names;
        juce::StringArray tokens;
        tokens.addTokens (juce::String::fromUTF8 (creditsNames), ",", {});
        for (auto& t : tokens)
            names.insert (t.trim());
        return names;
    }();
    ASSERT_EQ (expected.size(), 33u);

    std::set<juce::String> orders;
    for (int i = 0; i < 6; ++i)
    {
        click (manager().getSettingsButton());
        click (window<WindowSettings>().creditsButton);
        const auto text = window<WindowCredits>().getCreditsText();
        juce::StringArray parts = juce::StringArray::fromTokens (text, ",", {});
        std::multiset<juce::String> names;
        for (auto& p : parts)
            names.insert (p.startsWith (" ") ? p.substring (1) : p);
        EXPECT_EQ (names, expected);
        orders.insert (text);
        clickAt (manager().getOverlay(), { 5, 300 });
    }
    EXPECT_GT (orders.size(), 1u);
}

// The save window's name label: its look (14 pixels, not bold, black, centred), editable on a
// single click, and told of every keystroke with the whole text.
TEST_F (PresetWindows, TheNameLabelEditsInPlace)
{
    click (selector().saveButton);
    auto& label = window<WindowPresetSave>().nameLabel;
    auto& look = dynamic_cast<CommonLabelLook&> (label.getLookAndFeel());
    EXPECT_EQ (look.height, 14.0f);
    EXPECT_FALSE (look.bold);
    EXPECT_EQ (look.colour, juce::Colour (0xff000000));
    EXPECT_EQ (look.justification, juce::Justification::centred);
    EXPECT_EQ (label.getText(), "untitled preset");

    std::vector<juce::String> edits;
    label.onTextEdited = [&] (juce::String text) { edits.push_back (text); };
    click (label);
    ASSERT_TRUE (label.isBeingEdited());
    typeInto (label, "ab");
    EXPECT_EQ (edits, (std::vector<juce::String>{ "a", "ab" }));
}

// Keys through the X server, to whichever window has its input focus, as a keyboard's go.
void keyboard (const std::string& xdotoolArguments)
{
    const auto command = "xdotool " + xdotoolArguments;
    ASSERT_EQ (std::system (command.c_str()), 0) << command;
}

// The save window wants the keyboard: it opens with the focus in its name field, the name
// selected so that typing replaces it; Return saves and Escape closes, also when the field is
// not being edited.
TEST_F (PresetWindows, TheSaveWindowTakesTheKeyboard)
{
    const auto focusedField = [this]
    {
        auto& save = window<WindowPresetSave>();
        auto* field = save.nameLabel.getCurrentTextEditor();
        auto* peer = save.getPeer();
        return field != nullptr && field->hasKeyboardFocus (false) && peer != nullptr && peer->isFocused();
    };

    click (selector().saveButton);
    ASSERT_TRUE (pumpMessagesUntil (focusedField, 10000)) << "the name field has not the focus";
    keyboard ("type --delay 20 'Low Tide'");
    ASSERT_TRUE (pumpMessagesUntil (
        [&] { return window<WindowPresetSave>().nameLabel.getCurrentTextEditor()->getText() == "Low Tide"; }, 10000));
    keyboard ("key Return");
    EXPECT_TRUE (pumpMessagesUntil (
        [&] { return getUserPresetsFolder().getChildFile ("Low Tide.preset").existsAsFile(); }, 10000));
    EXPECT_TRUE (pumpMessagesUntil ([&] { return manager().getCurrentWindowId() == WindowManager::none; }, 10000));

    click (selector().saveButton);
    ASSERT_TRUE (pumpMessagesUntil (focusedField, 10000));
    keyboard ("type --delay 20 Lost");
    ASSERT_TRUE (pumpMessagesUntil (
        [&] { return window<WindowPresetSave>().nameLabel.getCurrentTextEditor()->getText() == "Lost"; }, 10000));
    keyboard ("key Escape");
    EXPECT_TRUE (pumpMessagesUntil ([&] { return manager().getCurrentWindowId() == WindowManager::none; }, 10000));
    drainMessages();
    EXPECT_EQ (filesUnder (getUserPresetsFolder()).size(), 1u);

    // The field committed, the window itself takes the keys.
    for (const char* key : { "Escape", "Return" })
    {
        SCOPED_TRACE (key);
        click (selector().saveButton);
        auto& save = window<WindowPresetSave>();
        ASSERT_TRUE (pumpMessagesUntil (focusedField, 10000));
        save.nameLabel.hideEditor (false);
        save.grabKeyboardFocus();
        ASSERT_TRUE (pumpMessagesUntil ([&] { return save.hasKeyboardFocus (false); }, 10000));
        keyboard (std::string ("key ") + key);
        EXPECT_TRUE (pumpMessagesUntil ([&] { return manager().getCurrentWindowId() == WindowManager::none; }, 10000));
    }
    drainMessages();
    EXPECT_TRUE (getUserPresetsFolder().getChildFile ("untitled preset.preset").existsAsFile());
    EXPECT_EQ (filesUnder (getUserPresetsFolder()).size(), 2u);
}

// A slow click on the name field still opens it: JUCE marks a press held longer than 300 ms
// as dragged even where the pointer stayed put. A pointer that moved is a drag and opens none.
TEST_F (PresetWindows, TheNameFieldOpensOnASlowClickButNotOnADrag)
{
    struct Case
    {
        int heldMs;
        juce::Point<int> moved;
        bool opens;
    };
    for (const auto& c : { Case{ 100, {}, true }, Case{ 600, {}, true }, Case{ 600, { 30, 0 }, false } })
    {
        click (selector().saveButton);
        auto& label = window<WindowPresetSave>().nameLabel;
        // The field opens by itself with the window: closed again, it shows what a click does.
        label.hideEditor (true);
        ASSERT_FALSE (label.isBeingEdited());
        const auto down = label.getLocalBounds().getCentre();
        const auto up = down + c.moved;
        const auto now = juce::Time::getCurrentTime();
        const bool dragged = c.heldMs > 300 || c.moved != juce::Point<int>();
        label.mouseDown (mouseEventAt (label, down, true, down));
        label.mouseUp (juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), up.toFloat(), {}, 1.0f,
                                         0.0f, 0.0f, 0.0f, 0.0f, &label, &label, now, down.toFloat(),
                                         now - juce::RelativeTime::milliseconds (c.heldMs), 1, dragged));
        EXPECT_EQ (label.isBeingEdited(), c.opens) << c.heldMs << " ms, moved " << c.moved.toString();
        click (window<WindowPresetSave>().cancelButton);
        drainMessages();
    }
}

// Closing the editor with a window open closes it; the next editor shows none, and the
// selector still shows the preset that was current.
TEST_F (PresetWindows, AWindowNeverOutlivesItsEditor)
{
    const auto a = writePreset (getFactoryPresetsFolder(), "a.preset", 1);
    selector().setCurrentPreset (a, false);
    click (manager().getSettingsButton());
    juce::Component::SafePointer<juce::Component> settings (manager().getCurrentWindow());

    e->close();
    EXPECT_TRUE (settings == nullptr || !settings->isOnDesktop());
    e->open();
    EXPECT_EQ (manager().getCurrentWindowId(), WindowManager::none);
    EXPECT_EQ (manager().getCurrentWindow(), nullptr);
    EXPECT_EQ (selector().getNameText(), "a");
    EXPECT_EQ (selector().getParentComponent(), e->editor.get());
    EXPECT_TRUE (pumpMessagesUntil ([&] { return settings == nullptr; }, 10000));
}

// The path bar keeps the start and the file name of a path too long for it and leaves out the
// middle; a name too long on its own keeps its end.
TEST (PresetPath, ALongPathLosesItsMiddleAndKeepsTheFileName)
{
    PresetPath bar;
    bar.setBounds (0, 0, 512, 24);
    const auto fits = [&] (const juce::String& t) { return juce::Font().getStringWidthFloat (t) <= 504.0f; };
    const auto deep = "/home/someone/" + juce::String::repeatedString ("a rather long folder name/", 12);

    bar.setText ("/home/someone/User Presets/Warm Pad.preset");
    EXPECT_EQ (bar.getShownText(), bar.getText());

    bar.setText ("could not load " + deep + "Warm Pad.preset");
    EXPECT_TRUE (bar.getShownText().startsWith ("could not load /home/someone/")) << bar.getShownText();
    EXPECT_TRUE (bar.getShownText().endsWith (".../Warm Pad.preset")) << bar.getShownText();
    EXPECT_TRUE (fits (bar.getShownText()));

    const auto longName = juce::String::repeatedString ("Night Keys ", 4) + "end.preset";
    bar.setText (deep + longName);
    EXPECT_TRUE (bar.getShownText().startsWith ("/home/someone/")) << bar.getShownText();
    EXPECT_TRUE (bar.getShownText().endsWith ("/" + longName)) << bar.getShownText();

    bar.setText (deep + juce::String::repeatedString (longName, 10));
    EXPECT_TRUE (bar.getShownText().startsWith ("...")) << bar.getShownText();
    EXPECT_TRUE (bar.getShownText().endsWith ("end.preset")) << bar.getShownText();
    EXPECT_TRUE (fits (bar.getShownText()));
}
