// The plug-in's own window in our test host, in both formats, on a virtual display of the
// test's own: screenshots with pixel checks, and pointer input through xdotool, with what the
// host then sees of the parameters and of the saved state.

#include "../editor/support/VirtualDisplay.h"
#include "../support/Sanitizers.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace
{
struct EditorRun
{
    int exitCode = -1;
    std::string output;
    std::multimap<std::string, std::string> values;

    std::vector<std::string> all (const std::string& key) const
    {
        std::vector<std::string> result;
        for (auto [it, end] = values.equal_range (key); it != end; ++it)
            result.push_back (it->second);
        return result;
    }

    // The value of the parameter in the n-th "params" report.
    double parameter (const std::string& name, size_t n) const
    {
        size_t seen = 0;
        for (const auto& line : all ("param"))
            if (line.rfind (name + "|", 0) == 0 && seen++ == n)
                return std::stod (line.substr (name.size() + 1));
        return -1.0;
    }

    // A field ("StressOverride=1") of the n-th "state" report.
    std::string stateField (const std::string& field, size_t n) const
    {
        const auto states = all ("state");
        if (n >= states.size())
            return {};
        std::istringstream words (states[n]);
        for (std::string word; words >> word;)
            if (word.rfind (field + "=", 0) == 0)
                return word.substr (field.size() + 1);
        return {};
    }
};

struct EditorFormat
{
    const char* name;
    const char* file;
};

const EditorFormat editorFormats[] = { { "VST3", VELTRO_VST3_BUNDLE }, { "VST", VELTRO_VST2_LIBRARY } };

class EditorHost : public ::testing::TestWithParam<EditorFormat>
{
protected:
    EditorHost()
    {
        std::string pattern = (fs::temp_directory_path() / "veltro-editor-test-XXXXXX").string();
        folder = mkdtemp (pattern.data());
    }

    ~EditorHost() override { fs::remove_all (folder); }

    EditorRun host (const std::string& script)
    {
        std::ofstream (folder / "script.txt") << script;
        // The plug-in's data folders (presets, display settings) and documents folder (the scene
        // file) in the test's folder.
        const auto command = "cd '" + folder.string() + "' && XDG_DATA_HOME='" + (folder / "user").string() +
                             "' XDG_DATA_DIRS='" + (folder / "shared").string() + "' XDG_DOCUMENTS_DIR='" +
                             (folder / "documents").string() + "' '" + std::string (VELTRO_TEST_HOST) + "' '" +
                             GetParam().file + "' --editor script.txt 2>&1";
        EditorRun result;
        FILE* pipe = popen (command.c_str(), "r");
        if (pipe == nullptr)
            return result;

        std::array<char, 4096> chunk{};
        while (fgets (chunk.data(), static_cast<int> (chunk.size()), pipe) != nullptr)
            result.output += chunk.data();
        const int status = pclose (pipe);
        result.exitCode = WIFEXITED (status) ? WEXITSTATUS (status) : -1;

        std::istringstream lines (result.output);
        for (std::string line; std::getline (lines, line);)
            if (const auto colon = line.find (": "); colon != std::string::npos)
                result.values.emplace (line.substr (0, colon), line.substr (colon + 2));
        return result;
    }

    VirtualDisplay display;
    fs::path folder;
};
} // namespace

// Waits until the plug-in's window shows the editor's background body: from then on pointer
// input reaches the editor.
const std::string editorShown = "waitpixel 5 100 E4E7EE 20000\n";

// Editor coordinates of the layout: the background's body and header band, a knob body, and
// the visualiser's area under the pad, which is not uniform once frames are drawn.
TEST_P (EditorHost, ShowsThePluginsOwnWindow)
{
    ASSERT_TRUE (display.isRunning());
    const auto r = host (editorShown + "waitregion 192 49 576 575 100 20000\n"
                                       "screenshot editor.png\npixel 5 100\npixel 180 610\npixel 300 5\npixel 96 272\n"
                                       "region 192 49 576 575\n");
    ASSERT_EQ (r.exitCode, 0) << r.output;
    EXPECT_EQ (r.all ("editor").at (0).substr (r.all ("editor").at (0).find (' ', r.all ("editor")[0].find (' ') + 1)),
               " 768 624");
    EXPECT_EQ (r.all ("pixel"),
               (std::vector<std::string>{ "5,100=E4E7EE", "180,610=E4E7EE", "300,5=D9DDE6", "96,272=3A3E47" }));
    const auto region = r.all ("region").at (0);
    EXPECT_GT (std::stoi (region.substr (region.find ('=') + 1)), 100) << region;
}

// The pad covers (192, 49, 576, 575); the undo button lies at (68, 176, 32, 32).
TEST_P (EditorHost, APadDragMovesMatterAndOneUndoRestoresIt)
{
    ASSERT_TRUE (display.isRunning());
    const auto r = host (
        editorShown + "params\ndrag 300 200 600 500\nwaitedit 10000\nparams\nclick 76 192\nwaitedit 10000\nparams\n");
    ASSERT_EQ (r.exitCode, 0) << r.output;
    EXPECT_DOUBLE_EQ (r.parameter ("MatterX", 0), 0.5);
    EXPECT_NEAR (r.parameter ("MatterX", 1), (600.0 - 192.0) / 576.0, 1e-6);
    EXPECT_NEAR (r.parameter ("MatterY", 1), (500.0 - 49.0) / 575.0, 1e-6);
    EXPECT_DOUBLE_EQ (r.parameter ("MatterX", 2), 0.5);
    EXPECT_DOUBLE_EQ (r.parameter ("MatterY", 2), 0.5);
}

// The Stress knob at (64, 240, 64, 64), dragged upwards.
TEST_P (EditorHost, AKnobDragEngagesItsOverrideInTheSavedState)
{
    ASSERT_TRUE (display.isRunning());
    const auto r = host (editorShown + "state\nparams\ndrag 96 290 96 230\nwaitedit 10000\nstate\nparams\n");
    ASSERT_EQ (r.exitCode, 0) << r.output;
    EXPECT_EQ (r.stateField ("StressOverride", 0), "0");
    EXPECT_EQ (r.stateField ("StressOverride", 1), "1");
    EXPECT_EQ (r.stateField ("SpikeOverride", 1), "0");
    EXPECT_EQ (r.stateField ("BleedOverride", 1), "0");
    EXPECT_GT (r.parameter ("Stress", 1), r.parameter ("Stress", 0));
}

// The same drag, then undo (68, 176, 32, 32) and redo (92, 176, 32, 32): one step each way.
TEST_P (EditorHost, AKnobDragIsOneUndoStep)
{
    ASSERT_TRUE (display.isRunning());
    const auto r =
        host (editorShown + "params\ndrag 96 290 96 230\nwaitedit 10000\nparams\nclick 76 192\nwaitedit 10000\n"
                            "params\nclick 116 192\nwaitedit 10000\nparams\n");
    ASSERT_EQ (r.exitCode, 0) << r.output;
    EXPECT_GT (r.parameter ("Stress", 1), r.parameter ("Stress", 0));
    EXPECT_EQ (r.parameter ("Stress", 2), r.parameter ("Stress", 0));
    EXPECT_EQ (r.parameter ("Stress", 3), r.parameter ("Stress", 1));
}

// Randomize at (64, 112, 64, 64), undo and redo under it, the model selector's next arrow and
// its list (rows of 32 pixels from y 36; once the list is open, the background of its row 2
// covers the visualiser at (700, 116)).
TEST_P (EditorHost, RandomizeUndoRedoAndTheModelSelector)
{
    ASSERT_TRUE (display.isRunning());
    const auto r =
        host (editorShown +
              "state\nclick 96 144\nstatechange 10000\nclick 76 192\nstatechange 10000\nclick 116 192\n"
              "statechange 10000\nclick 744 24\nstatechange 10000\nclick 620 24\nwaitpixel 700 116 E4E7EE 10000\n"
              "click 620 116\nstatechange 10000\n");
    ASSERT_EQ (r.exitCode, 0) << r.output;
    const auto biases = [&] (size_t n) { return r.stateField ("biases", n); };
    EXPECT_NE (biases (1), biases (0));
    EXPECT_EQ (biases (2), biases (0));
    EXPECT_EQ (biases (3), biases (1));
    EXPECT_EQ (r.stateField ("modelIndex", 3), "7");
    EXPECT_EQ (r.stateField ("modelIndex", 4), "8");
    EXPECT_EQ (r.stateField ("modelIndex", 5), "2");
}

// When the host moves its window with the pointer elsewhere, an open window and the model
// list follow the editor at once. The save window at (256, 232, 256, 160) has its header at
// (400, 236); left behind, that point would lie in its body. The model list's last row ends at
// (752, 548): left behind, (700, 530) would show the visualiser, not the list's background.
TEST_P (EditorHost, OpenWindowsFollowTheHostWindow)
{
    ASSERT_TRUE (display.isRunning());
    const auto r =
        host (editorShown +
              "click 292 24\nwaitpixel 400 236 D9DDE6 10000\nmovewindow 60 40\n"
              "waitpixel 400 236 D9DDE6 3000\nwaitfocus 256 160 10000\nkey Escape\nwaitpixel 400 236 !D9DDE6 10000\n"
              "click 620 24\nwaitpixel 700 530 E4E7EE 10000\nmovewindow 0 40\n"
              "waitpixel 700 530 E4E7EE 3000\n");
    ASSERT_EQ (r.exitCode, 0) << r.output;
    EXPECT_EQ (r.all ("movewindow").size(), 2u);
}

// Two hundred cycles, forty under the sanitizers (support/Sanitizers.h).
TEST_P (EditorHost, OpensAndClosesTwoHundredTimesWhileNotesPlay)
{
    ASSERT_TRUE (display.isRunning());
    const auto cycles = std::to_string (editorOpenCloseCycles);
    const auto r = host ("notes on\ncycle " + cycles + "\nnotes off\n");
    ASSERT_EQ (r.exitCode, 0) << r.output;
    EXPECT_EQ (r.all ("cycles"), (std::vector<std::string>{ cycles }));
    ASSERT_EQ (r.all ("notesPlayed").size(), 1u);
    EXPECT_GT (std::stoi (r.all ("notesPlayed")[0]), 20);
}

// The preset windows through the pointer and the keyboard: settings and credits, a preset
// saved under a name typed into the save window's field (which has the focus as the window
// opens: keys through the X server go to whichever window has the input focus) and Return,
// the same name again with Confirm asks to overwrite and its Cancel keeps the file, Escape
// closes the save window that follows, and the browser picks the saved preset back after a
// model change. Windows are centred over the editor: settings at
// (256, 152), credits at (256, 144), save at (256, 232) with its name field at (272, 308,
// 224, 24), overwrite at (224, 232), the browser at (64, 56) with its columns 88 pixels
// further down. Each window's screenshot is kept in screenshots/ of the build folder.
TEST_P (EditorHost, PresetWindowsSaveOverwriteAndBrowse)
{
    ASSERT_TRUE (display.isRunning());
    const auto presets = folder / "user" / "Quillharbor" / "VELTRO" / "User Presets";
    const auto r = host (
        editorShown + "click 24 24\nwaitpixel 400 156 D9DDE6 10000\n"
                      "screenshot settings.png\npixel 400 156\npixel 262 300\n"
                      "click 384 272\nwaitpixel 400 148 D9DDE6 10000\nscreenshot credits.png\npixel 400 148\n"
                      "click 448 456\nwaitpixel 400 148 !D9DDE6 10000\nclick 448 448\n"
                      "waitpixel 400 156 !D9DDE6 10000\n"
                      "state\nclick 292 24\nwaitpixel 400 236 D9DDE6 10000\nscreenshot save.png\n"
                      "waitfocus 256 160 10000\ntype Night Keys 2\nkey Return\n"
                      "waitfile user/Quillharbor/VELTRO/User Presets/Night Keys 2.preset 10000\n"
                      "waitpixel 400 236 !D9DDE6 10000\n"
                      "click 292 24\nwaitpixel 400 236 D9DDE6 10000\nwaitfocus 256 160 10000\ntype Night Keys 2\n"
                      "click 448 368\n"
                      "waitpixel 230 240 D9DDE6 10000\nscreenshot overwrite.png\npixel 400 236\n"
                      "click 304 368\nwaitpixel 230 240 !D9DDE6 10000\nwaitpixel 400 236 D9DDE6 10000\n"
                      "waitfocus 256 160 10000\nkey Escape\nwaitpixel 400 236 !D9DDE6 10000\n"
                      "click 744 24\nstatechange 10000\n"
                      "click 386 24\nwaitpixel 400 60 D9DDE6 10000\nclick 130 192\nclick 450 160\nstatechange 10000\n"
                      "screenshot browser.png\npixel 400 60\n"
                      "click 544 544\nwaitpixel 400 60 !D9DDE6 10000\nstate\n");
    ASSERT_EQ (r.exitCode, 0) << r.output;

    // Window headers in the frame colour and bodies in the background colour, over the
    // visualiser's area.
    EXPECT_EQ (r.all ("pixel"), (std::vector<std::string>{ "400,156=D9DDE6", "262,300=E4E7EE", "400,148=D9DDE6",
                                                           "400,236=D9DDE6", "400,60=D9DDE6" }));

    // Saved once under the typed name; the overwrite's Cancel left the file as it was.
    std::vector<std::string> files;
    for (const auto& entry : fs::directory_iterator (presets))
        files.push_back (entry.path().filename().string());
    EXPECT_EQ (files, (std::vector<std::string>{ "Night Keys 2.preset" }));

    // The model changed after saving; picking the preset in the browser brought it back.
    const int savedModel = std::stoi (r.stateField ("modelIndex", 0));
    EXPECT_EQ (r.stateField ("modelIndex", 1), std::to_string ((savedModel + 1) % 16));
    EXPECT_EQ (r.stateField ("modelIndex", 2), std::to_string (savedModel));
    EXPECT_EQ (r.stateField ("biases", 2), r.stateField ("biases", 0));
    // Confirm kept what the browser loaded.
    EXPECT_EQ (r.stateField ("modelIndex", 3), std::to_string (savedModel));

    const auto kept = fs::path (VELTRO_SCREENSHOT_DIR);
    fs::create_directories (kept);
    for (const char* name : { "settings", "credits", "save", "overwrite", "browser" })
        fs::copy_file (folder / (std::string (name) + ".png"),
                       kept / ("windows-" + std::string (GetParam().name) + "-" + name + ".png"),
                       fs::copy_options::overwrite_existing);
}

INSTANTIATE_TEST_SUITE_P (BothFormats, EditorHost, ::testing::ValuesIn (editorFormats),
                          [] (const ::testing::TestParamInfo<EditorFormat>& format)
                          { return std::string (format.param.name); });
