// The shared display settings file's bytes, read as the first plug-in instance of a process
// reads them. Whatever the bytes, the reading returns with a valid tree.

#include "fuzz/FuzzSupport.h"

#include "processor/PresetFiles.h"
#include "visualiser/AppSettings.h"

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    static const juce::TemporaryFile folder;
    static const bool folderMade = [&]
    {
        folder.getFile().createDirectory();
        setDataFolderBases (folder.getFile(), folder.getFile());
        return true;
    }();
    fuzzsupport::check (folderMade, "no folder");

    if (!AppSettings::getSettingsFile().replaceWithData (data, size))
        return 0;

    const AppSettings settings;
    const auto value = settings.getShowCrosshair();
    fuzzsupport::check (value == value, "the setting is not a number");
    return 0;
}
