#include "processor/PresetFiles.h"

#include <mutex>

namespace
{
const char* const companyFolder = "Quillharbor";
const char* const productFolder = "VELTRO";
constexpr juce::int64 maxPresetFileBytes = 16 * 1024 * 1024;

struct FolderBases
{
    std::mutex lock;
    juce::File user, shared;
};

FolderBases& folderBases()
{
    static FolderBases bases;
    return bases;
}

juce::File existingFolder (const juce::File& folder)
{
    if (!folder.isDirectory())
        folder.createDirectory();

    return folder;
}

#if JUCE_WINDOWS
// The user's roaming application-data folder (CSIDL_APPDATA) and the machine's common one
// (CSIDL_COMMON_APPDATA): JUCE asks the shell for exactly these, and gives an empty path when
// the shell cannot say.
juce::File systemUserDataFolder()
{
    return juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory);
}

juce::File systemSharedDataFolder()
{
    return juce::File::getSpecialLocation (juce::File::commonApplicationDataDirectory);
}
#else
// The user's and the machine's data folders, as the XDG base directories name them: the user
// data folder is $XDG_DATA_HOME (~/.local/share when unset), the shared one the first entry
// of $XDG_DATA_DIRS (/usr/local/share when unset). Relative entries are ignored, as the
// XDG rules say.
juce::File systemUserDataFolder()
{
    const auto dataHome = juce::SystemStats::getEnvironmentVariable ("XDG_DATA_HOME", {});
    if (juce::File::isAbsolutePath (dataHome))
        return juce::File (dataHome);
    return juce::File::getSpecialLocation (juce::File::userHomeDirectory)
        .getChildFile (".local")
        .getChildFile ("share");
}

juce::File systemSharedDataFolder()
{
    const auto dataDirs =
        juce::StringArray::fromTokens (juce::SystemStats::getEnvironmentVariable ("XDG_DATA_DIRS", {}), ":", {});
    for (const auto& entry : dataDirs)
        if (juce::File::isAbsolutePath (entry))
            return juce::File (entry);
    return juce::File ("/usr/local/share");
}
#endif

juce::File baseFolder (bool user)
{
    auto& bases = folderBases();
    {
        const std::lock_guard<std::mutex> guard (bases.lock);
        const auto& chosen = user ? bases.user : bases.shared;
        if (chosen != juce::File())
            return chosen;
    }

    return user ? systemUserDataFolder() : systemSharedDataFolder();
}

// Writes the text into the file and checks that every byte reached it. The stream writes
// straight through (no buffer), since JUCE's buffered flush drops a short write unnoticed;
// the size is checked once the file is closed.
bool writeText (const juce::File& file, const juce::String& text)
{
    const auto numBytes = text.getNumBytesAsUTF8();
    {
        juce::FileOutputStream out (file, 0);

        if (!out.openedOk() || !out.setPosition (0) || out.truncate().failed())
            return false;

        if (!out.write (text.toRawUTF8(), numBytes) || out.getStatus().failed())
            return false;
    }

    return file.getSize() == static_cast<juce::int64> (numBytes);
}
} // namespace

void setDataFolderBases (const juce::File& userBase, const juce::File& sharedBase)
{
    auto& bases = folderBases();
    const std::lock_guard<std::mutex> guard (bases.lock);
    bases.user = userBase;
    bases.shared = sharedBase;
}

juce::File getUserDataFolder()
{
    return existingFolder (baseFolder (true).getChildFile (companyFolder).getChildFile (productFolder));
}

juce::File getSharedDataFolder()
{
    return existingFolder (baseFolder (false).getChildFile (companyFolder).getChildFile (productFolder));
}

juce::File getUserPresetsFolder()
{
    return existingFolder (getUserDataFolder().getChildFile ("User Presets"));
}

juce::File getFactoryPresetsFolder()
{
    return existingFolder (getSharedDataFolder().getChildFile ("Factory Presets"));
}

juce::File writeTempPresetFile (const PluginStateTree& tree)
{
    const auto text = PluginState::toXmlText (tree);

    if (text.isEmpty())
        return {};

    const auto file = juce::File::createTempFile (".preset");

    if (!writeText (file, text))
    {
        file.deleteFile();
        return {};
    }

    return file;
}

bool movePresetFileOnto (const juce::File& temporary, const juce::File& target)
{
    if (!temporary.existsAsFile() || target == juce::File() || target.isDirectory() || temporary == target)
        return false;

    // The copy next to the target makes the final step a rename within one folder, which
    // replaces the target in one go (a rename across file systems would copy into it).
    juce::TemporaryFile sibling (target);

    if (!temporary.copyFileTo (sibling.getFile()) || !sibling.overwriteTargetFileWithTemporary())
        return false;

    temporary.deleteFile();
    return true;
}

bool savePresetFile (const PluginStateTree& tree, const juce::File& target)
{
    const auto text = PluginState::toXmlText (tree);

    if (text.isEmpty() || target == juce::File() || target.isDirectory())
        return false;

    juce::TemporaryFile sibling (target);
    return writeText (sibling.getFile(), text) && sibling.overwriteTargetFileWithTemporary();
}

juce::File getPresetFile (const juce::File& folder, const juce::String& presetName)
{
    if (folder == juce::File() || presetName.trim().isEmpty() || presetName.containsOnly (". "))
        return {};

    if (static_cast<int> (presetName.getNumBytesAsUTF8()) > maxPresetNameBytes)
        return {};

    if (presetName.containsAnyOf ("/\\<>:\"|?*"))
        return {};

    for (const auto c : presetName)
        if (c < 0x20 || c == 0x7f)
            return {};

    // Not getChildFile, which reads a name starting with '~' as a path from the home folder.
    const juce::File file (folder.getFullPathName() + juce::File::getSeparatorString() + presetName + ".preset");
    return file.getParentDirectory() == folder ? file : juce::File();
}

PluginStateTree loadPresetFile (const juce::File& file)
{
    if (!file.existsAsFile() || file.getSize() > maxPresetFileBytes)
        return {};

    juce::MemoryBlock data;

    if (!file.loadFileAsData (data))
        return {};

    return PluginState::fromUtf8 (data.getData(), data.getSize());
}
