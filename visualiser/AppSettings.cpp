#include "visualiser/AppSettings.h"

#include "processor/PresetFiles.h"
#include "visualiser/ShaderSet.h"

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

    // Any valid tree is taken as it is, whatever its type; no file, an unreadable one or one
    // that is not XML gives the defaults.
    if (file.existsAsFile())
        if (auto xml = juce::parseXML (file))
            settings = juce::ValueTree::fromXml (*xml);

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
