#include "visualiser/AppSettings.h"

#include "processor/PresetFiles.h"
#include "processor/StrictXml.h"
#include "visualiser/ShaderSet.h"

namespace
{
// The file holds one element with a property or two; these leave room for settings to come,
// and refuse what no writer of ours makes.
constexpr StrictXml::Bounds fileBounds{ 256 * 1024, 8, 1024, 256 };
} // namespace

const juce::Identifier AppSettings::settingsType ("SETTINGS");
const juce::Identifier AppSettings::showCrosshair ("showCrosshair");

juce::ValueTree AppSettings::createDefaultSettingsTree()
{
    juce::ValueTree tree (settingsType);
    tree.setProperty (showCrosshair, true, nullptr);
    return tree;
}

juce::File AppSettings::getSettingsFile()
{
    return getUserDataFolder().getChildFile ("settings.xml");
}

AppSettings::AppSettings()
{
    const auto file = getSettingsFile();

    // Any valid tree is taken as it is, whatever its type; no file, an unreadable one, one
    // that is not well-formed XML or one far larger than the settings gives the defaults.
    juce::MemoryBlock bytes;
    if (file.existsAsFile() && file.getSize() <= static_cast<juce::int64> (fileBounds.maxBytes) &&
        file.loadFileAsData (bytes))
    {
        const auto read = StrictXml::read (bytes.getData(), bytes.getSize(), fileBounds);
        if (read.root != nullptr)
            settings = juce::ValueTree::fromXml (*read.root);
        else
            juce::Logger::writeToLog ("Display settings not read (" + read.error + "): " + file.getFullPathName());
    }

    if (!settings.isValid())
        settings = createDefaultSettingsTree();
}

// Every change has been written when it was made.
AppSettings::~AppSettings() = default;

double AppSettings::getShowCrosshair() const
{
    const std::lock_guard<std::mutex> guard (lock);
    return static_cast<double> (settings.getProperty (showCrosshair));
}

void AppSettings::setShowCrosshair (bool show)
{
    setProperty (showCrosshair, show);
}

juce::var AppSettings::getProperty (const juce::Identifier& name) const
{
    const std::lock_guard<std::mutex> guard (lock);
    return settings.getProperty (name);
}

void AppSettings::setProperty (const juce::Identifier& name, const juce::var& value)
{
    {
        const std::lock_guard<std::mutex> guard (lock);
        if (settings.hasProperty (name) && settings.getProperty (name) == value)
            return;
        settings.setProperty (name, value, nullptr);
    }
    save();
}

bool AppSettings::save()
{
    juce::String text;
    {
        const std::lock_guard<std::mutex> guard (lock);
        text = toXmlText (settings);
    }
    const auto result = replaceFileAtomically (getSettingsFile(), text);
    if (result.failed())
        juce::Logger::writeToLog ("Display settings not saved: " + result.getErrorMessage());
    return result.wasOk();
}
