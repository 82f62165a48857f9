#pragma once

#include "processor/PluginState.h"

#include <juce_core/juce_core.h>

// The plug-in's data folders and ".preset" files. Message thread.
//
// Folders: the user data folder is the user's application-data folder / "Quillharbor" /
// "VELTRO" and the shared data folder the machine's common application-data folder / the
// same (on Windows the shell's CSIDL_APPDATA and CSIDL_COMMON_APPDATA, on Linux the XDG data
// folders: $XDG_DATA_HOME and the first entry of $XDG_DATA_DIRS); "User Presets" lives in
// the first, "Factory Presets" in the second. Each folder is created, with its parents, when
// it does not exist; it is returned even when that fails.

juce::File getUserDataFolder();
juce::File getSharedDataFolder();
juce::File getUserPresetsFolder();
juce::File getFactoryPresetsFolder();

// Points the two base folders (the ones "Quillharbor/VELTRO" is appended to) somewhere else,
// so tests never touch the real ones. A default File restores the system's folder.
void setDataFolderBases (const juce::File& userBase, const juce::File& sharedBase);

// A new temporary file ("temp_<hex>.preset" in the system's temporary folder) holding the
// tree's XML text; a default File when the tree is invalid or the file cannot be written.
juce::File writeTempPresetFile (const PluginStateTree& tree);

// Moves a written temporary preset onto the target. The target is replaced in one rename
// from a copy next to it, never deleted first or written in place, so a failure leaves the
// existing file as it was. The temporary file is removed on success.
bool movePresetFileOnto (const juce::File& temporary, const juce::File& target);

// Writes the tree's text into a temporary file next to the target and renames it onto the
// target. False (and the target untouched) when the tree is invalid or anything fails.
bool savePresetFile (const PluginStateTree& tree, const juce::File& target);

// The longest preset name, in bytes of UTF-8: file systems take names of up to 255 bytes, and
// a save writes a copy next to the target whose name is the target's with 13 bytes added.
constexpr int maxPresetNameBytes = 200;

// The file "<name>.preset" in the folder, or a default File when the name could lead out of
// the folder or is not a usable file name: empty or only dots and spaces, path separators,
// control characters, any of < > : " | ? *, or longer than maxPresetNameBytes.
juce::File getPresetFile (const juce::File& folder, const juce::String& presetName);

// The state in a preset file: invalid when the file cannot be read, is larger than any
// state (16 MiB), or does not hold a ZIVEK_VELTRO tree.
PluginStateTree loadPresetFile (const juce::File& file);
