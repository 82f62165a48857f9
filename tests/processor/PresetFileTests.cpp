// The data folders and ".preset" files, in temporary folders only: the folder bases are
// pointed at a temporary folder for every test of this file.

#include "processor/PresetFiles.h"
#include "processor/StateIdentifiers.h"
#include "processor/support/ProcessorFixture.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <unistd.h>

#if JUCE_WINDOWS
    #include <shlobj.h>
#else
    #include <csignal>
    #include <sys/resource.h>
#endif

namespace
{
class PresetFiles : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE (base.createDirectory());
        setDataFolderBases (base.getChildFile ("user"), base.getChildFile ("shared"));
    }

    void TearDown() override
    {
        setDataFolderBases ({}, {});
        base.deleteRecursively();
    }

    // A state whose bytes tell it apart: model 5 and randomised biases.
    PluginStateTree someState()
    {
        processor->setModelIndex (5);
        processor->randomize();
        return processor->createStateTree();
    }

    // ctest runs the tests of this file in parallel processes: the folder name carries the
    // process id and a random part, so no two tests share one.
    juce::File base{ juce::File::getSpecialLocation (juce::File::tempDirectory)
                         .getChildFile ("veltro-preset-test-" + juce::String (getpid()) + "-" +
                                        juce::String::toHexString (juce::Random().nextInt64())) };
    TestProcessor processor;
};

juce::String contentOf (const juce::File& file)
{
    juce::MemoryBlock data;
    file.loadFileAsData (data);
    return juce::String::fromUTF8 (static_cast<const char*> (data.getData()), static_cast<int> (data.getSize()));
}
} // namespace

TEST_F (PresetFiles, FoldersAreMadeUnderTheirBases)
{
    const struct
    {
        juce::File folder;
        juce::File expected;
    } cases[] = {
        { getUserDataFolder(), base.getChildFile ("user/Quillharbor/VELTRO") },
        { getSharedDataFolder(), base.getChildFile ("shared/Quillharbor/VELTRO") },
        { getUserPresetsFolder(), base.getChildFile ("user/Quillharbor/VELTRO/User Presets") },
        { getFactoryPresetsFolder(), base.getChildFile ("shared/Quillharbor/VELTRO/Factory Presets") },
    };

    for (const auto& c : cases)
    {
        EXPECT_EQ (c.folder, c.expected);
        EXPECT_TRUE (c.folder.isDirectory()) << c.folder.getFullPathName();
    }

    // A folder that cannot be made (a file stands in its way) is still returned.
    base.getChildFile ("blocked").create();
    setDataFolderBases (base.getChildFile ("blocked"), base.getChildFile ("shared"));
    const auto blocked = getUserPresetsFolder();
    EXPECT_EQ (blocked, base.getChildFile ("blocked/Quillharbor/VELTRO/User Presets"));
    EXPECT_FALSE (blocked.isDirectory());
}

TEST_F (PresetFiles, TempFileHoldsTheStateText)
{
    const auto tree = someState();
    const auto file = writeTempPresetFile (tree);
    ASSERT_TRUE (file.existsAsFile());
    EXPECT_EQ (file.getParentDirectory(), juce::File::getSpecialLocation (juce::File::tempDirectory));
    EXPECT_TRUE (file.getFileName().startsWith ("temp_")) << file.getFileName();
    EXPECT_EQ (file.getFileExtension(), ".preset");

    juce::MemoryBlock host;
    processor->getStateInformation (host);
    juce::MemoryBlock written;
    file.loadFileAsData (written);
    EXPECT_EQ (written, host); // the same bytes as the host state
    file.deleteFile();

    EXPECT_EQ (writeTempPresetFile ({}), juce::File());
}

TEST_F (PresetFiles, SavedPresetLoadsIntoAnotherInstance)
{
    const auto target = getPresetFile (getUserPresetsFolder(), "Warm Pad");
    ASSERT_EQ (target, getUserPresetsFolder().getChildFile ("Warm Pad.preset"));

    // Once directly, once through a temporary file, each replacing what was there.
    ASSERT_TRUE (target.replaceWithText ("an older preset"));
    ASSERT_TRUE (savePresetFile (someState(), target));
    EXPECT_EQ (contentOf (target), PluginState::toXmlText (processor->createStateTree()));

    const auto second = someState();
    const auto temporary = writeTempPresetFile (second);
    ASSERT_TRUE (movePresetFileOnto (temporary, target));
    EXPECT_FALSE (temporary.exists());
    EXPECT_EQ (contentOf (target), PluginState::toXmlText (second));

    // Nothing else is left in the folder.
    EXPECT_EQ (getUserPresetsFolder().getNumberOfChildFiles (juce::File::findFilesAndDirectories), 1);

    TestProcessor other;
    ASSERT_TRUE (other->loadStateFromTree (loadPresetFile (target)));
    EXPECT_EQ (other->getBiases(), processor->getBiases());
    EXPECT_EQ (other->getModelIndex(), 5);
}

TEST_F (PresetFiles, FailedSavesLeaveTheExistingFile)
{
    const auto folder = getUserPresetsFolder();
    const auto target = folder.getChildFile ("Keep.preset");
    ASSERT_TRUE (target.replaceWithText ("the user's preset"));

    EXPECT_FALSE (savePresetFile ({}, target));
    EXPECT_FALSE (savePresetFile (juce::ValueTree(), target));
    EXPECT_FALSE (movePresetFileOnto (folder.getChildFile ("missing.preset"), target));
    EXPECT_FALSE (savePresetFile (someState(), folder)); // a folder is no preset file
    EXPECT_EQ (contentOf (target), "the user's preset");

#if !JUCE_WINDOWS
    // A write that runs out of space: the file size limit stops the text after 1000 bytes
    // (SIGXFSZ ignored, so the write fails with EFBIG). Run in a child process, whose limit
    // does not reach this one.
    const auto state = someState();
    const auto saveUnderLimit = [&]
    {
        std::signal (SIGXFSZ, SIG_IGN);
        const rlimit limit{ 1000, 1000 };
        setrlimit (RLIMIT_FSIZE, &limit);
        const bool saved = savePresetFile (state, target);
        std::_Exit (!saved && contentOf (target) == "the user's preset" ? 0 : 1);
    };
    EXPECT_EXIT (saveUnderLimit(), ::testing::ExitedWithCode (0), "");
    EXPECT_EQ (contentOf (target), "the user's preset");
    EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 1);
#endif // a file size limit (setrlimit, SIGXFSZ) is POSIX only: no such write on Windows
}

TEST_F (PresetFiles, NamesStayInsideTheFolder)
{
    const auto folder = getUserPresetsFolder();

    const std::pair<juce::String, juce::String> accepted[] = {
        { "Warm Pad", "Warm Pad.preset" },
        { "Wow...", "Wow....preset" },
        { "~tilde", "~tilde.preset" },
        { juce::String::fromUTF8 ("\xc3\x89toile"), juce::String::fromUTF8 ("\xc3\x89toile.preset") },
    };
    for (const auto& [name, fileName] : accepted)
        EXPECT_EQ (getPresetFile (folder, name).getFullPathName(),
                   folder.getFullPathName() + juce::File::getSeparatorString() + fileName)
            << name;

    const juce::String rejected[] = { "",       "   ",   ".",     "..",         "../../evil", "a/b",
                                      "/etc/x", "a\\b",  "..\\x", "C:evil",     "tab\there",  "new\nline",
                                      "a|b",    "what?", "*",     "\"quoted\"", "<x>" };
    for (const auto& name : rejected)
        EXPECT_EQ (getPresetFile (folder, name), juce::File()) << name.toStdString();

    EXPECT_EQ (getPresetFile ({}, "Warm Pad"), juce::File());
}

// The longest name the file system takes together with the copy a save writes next to it:
// 200 bytes of UTF-8 save and load back, one byte more is refused before anything is written.
TEST_F (PresetFiles, LongNamesSaveUpToTheLimit)
{
    const auto folder = getUserPresetsFolder();
    const auto e = juce::String::fromUTF8 ("\xc3\xa9");

    for (const auto& name : { juce::String::repeatedString ("a", 200), juce::String::repeatedString (e, 100) })
    {
        const auto target = getPresetFile (folder, name);
        ASSERT_NE (target, juce::File()) << name.length();
        ASSERT_TRUE (savePresetFile (someState(), target)) << name.length();
        EXPECT_TRUE (loadPresetFile (target).isValid());
        ASSERT_TRUE (movePresetFileOnto (writeTempPresetFile (someState()), target));
        EXPECT_TRUE (loadPresetFile (target).isValid());
        target.deleteFile();
    }

    for (const auto& name : { juce::String::repeatedString ("a", 201), juce::String::repeatedString (e, 100) + "a",
                              juce::String::repeatedString ("a", 300) })
        EXPECT_EQ (getPresetFile (folder, name), juce::File()) << name.length();
}

TEST_F (PresetFiles, DamagedFilesLoadAsNothing)
{
    const auto folder = getUserPresetsFolder();
    const auto valid = PluginState::toXmlText (someState());

    const std::pair<const char*, juce::String> files[] = {
        { "empty.preset", "" },
        { "truncated.preset", valid.substring (0, valid.length() - 40) },
        { "foreign.preset", "<?xml version=\"1.0\"?>\n<SOMETHING_ELSE/>\n" },
        { "text.preset", "just some words" },
    };
    for (const auto& [name, content] : files)
    {
        const auto file = folder.getChildFile (name);
        ASSERT_TRUE (file.replaceWithText (content));
        EXPECT_FALSE (loadPresetFile (file).isValid()) << name;
    }

    EXPECT_FALSE (loadPresetFile (folder.getChildFile ("missing.preset")).isValid());
    EXPECT_FALSE (loadPresetFile (folder).isValid());

    // Larger than any state could be.
    const auto huge = folder.getChildFile ("huge.preset");
    {
        juce::FileOutputStream out (huge);
        out.writeRepeatedByte (' ', 17 * 1024 * 1024);
    }
    EXPECT_FALSE (loadPresetFile (huge).isValid());

    const auto good = folder.getChildFile ("good.preset");
    ASSERT_TRUE (good.replaceWithText (valid));
    EXPECT_TRUE (loadPresetFile (good).isValid());
}

#if JUCE_WINDOWS
// Without a base set, the folders are under the shell's application-data folders, as the
// shell itself names them.
TEST_F (PresetFiles, DefaultFoldersAreTheShellsApplicationDataFolders)
{
    const auto shellFolder = [] (int csidl)
    {
        WCHAR path[MAX_PATH] = {};
        EXPECT_TRUE (SHGetSpecialFolderPathW (nullptr, path, csidl, FALSE)) << csidl;
        return juce::File (juce::String (path));
    };

    const auto user = shellFolder (CSIDL_APPDATA), shared = shellFolder (CSIDL_COMMON_APPDATA);
    ASSERT_NE (user, shared);
    const auto expectedUser = user.getChildFile ("Quillharbor").getChildFile ("VELTRO");
    const auto expectedShared = shared.getChildFile ("Quillharbor").getChildFile ("VELTRO");
    const bool userExisted = expectedUser.isDirectory(), sharedExisted = expectedShared.isDirectory();

    setDataFolderBases ({}, {});
    EXPECT_EQ (getUserDataFolder(), expectedUser);
    EXPECT_EQ (getSharedDataFolder(), expectedShared);
    EXPECT_TRUE (expectedUser.isDirectory());
    EXPECT_TRUE (expectedUser.getFullPathName().endsWith ("\\Quillharbor\\VELTRO"));

    // A folder that was there before (a user's presets) is left alone.
    if (!userExisted)
        expectedUser.deleteRecursively();
    if (!sharedExisted)
        expectedShared.deleteRecursively();
}
#else
// Without a base set, the folders follow the XDG base directories: $XDG_DATA_HOME for the
// user, the first absolute entry of $XDG_DATA_DIRS for the machine.
TEST_F (PresetFiles, DefaultFoldersFollowTheXdgDataDirectories)
{
    const auto saved = [] (const char* name)
    {
        const char* value = std::getenv (name);
        return value == nullptr ? std::optional<std::string>() : std::optional<std::string> (value);
    };
    const auto dataHome = saved ("XDG_DATA_HOME"), dataDirs = saved ("XDG_DATA_DIRS");

    setDataFolderBases ({}, {});
    setenv ("XDG_DATA_HOME", base.getChildFile ("home-data").getFullPathName().toRawUTF8(), 1);
    const auto machineData = base.getChildFile ("machine-data").getFullPathName();
    setenv ("XDG_DATA_DIRS", ("relative/ignored:" + machineData + ":/usr/share").toRawUTF8(), 1);

    EXPECT_EQ (getUserDataFolder(), base.getChildFile ("home-data/Quillharbor/VELTRO"));
    EXPECT_EQ (getSharedDataFolder(), base.getChildFile ("machine-data/Quillharbor/VELTRO"));

    const auto restore = [] (const char* name, const std::optional<std::string>& value)
    {
        if (value)
            setenv (name, value->c_str(), 1);
        else
            unsetenv (name);
    };
    restore ("XDG_DATA_HOME", dataHome);
    restore ("XDG_DATA_DIRS", dataDirs);
}
#endif
