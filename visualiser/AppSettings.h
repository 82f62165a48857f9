#pragma once

#include <juce_data_structures/juce_data_structures.h>

#include <mutex>

// The display settings that every plug-in instance in the process shares: a SETTINGS tree
// with one property, showCrosshair, kept in "settings.xml" in the user data folder.
//
// One instance per process, held through juce::SharedResourcePointer (acquireAppSettings):
// the first holder creates it (reading the file), the last one destroys it. A renderer holds
// one for its whole life and the settings window one while it is open.
//
// The file is written only when a setting changes, through a temporary file that replaces it,
// so holders coming and going never touch it and other processes never see a partial file.
//
// Threads: the tree's properties are read and written under the instance's lock, so the
// render threads may read while the message thread writes.
class AppSettings
{
public:
    AppSettings();
    ~AppSettings();

    // showCrosshair read as a number: 1 for true, 0 for false or when absent.
    double getShowCrosshair() const;
    // Sets showCrosshair (as a bool, no undo) and writes the file when the value changed.
    void setShowCrosshair (bool show);

    // Any property of the tree, under the lock; setting one writes the file when it changed.
    juce::var getProperty (const juce::Identifier& name) const;
    void setProperty (const juce::Identifier& name, const juce::var& value);

    // Writes the file now (a temporary file that replaces it); false when that fails, which
    // is also written to JUCE's logger, with the reason.
    bool save();

    // getUserDataFolder() / "settings.xml".
    static juce::File getSettingsFile();

    static const juce::Identifier settingsType;  // SETTINGS
    static const juce::Identifier showCrosshair; // showCrosshair

    // A fresh default tree: SETTINGS with showCrosshair = true.
    static juce::ValueTree createDefaultSettingsTree();

private:
    mutable std::mutex lock;
    juce::ValueTree settings;
};

using AppSettingsHolder = juce::SharedResourcePointer<AppSettings>;

// Takes a reference to the shared instance (creating it when there was none); dropping the
// returned holder releases it (destroying the instance with the last reference).
inline AppSettingsHolder acquireAppSettings()
{
    return {};
}
