/*
 * Finds a plug-in file's format, creates an instance of it, prepares that instance and prints what
 * a host sees of it. load fills the description that reportInfo later prints next to the live
 * instance's own answers. Both reports pass over the parameters that isWrapperParameter
 * recognises, so their lists agree, whereas findParameter searches all of them.
 */
#include "Plugin.h"

#include <iostream>

namespace TestHost
{
bool isWrapperParameter (juce::AudioPluginInstance& instance, juce::AudioProcessorParameter& parameter)
{
    // Without a bypass parameter the pointer is null and equals no parameter's address, so only
    // the name decides.
    return parameter.getName (64).startsWith ("MIDI CC ") || &parameter == instance.getBypassParameter();
}

juce::AudioProcessorParameter* findParameter (juce::AudioPluginInstance& instance, const juce::String& id)
{
    // The match is exact and case-sensitive, and the first parameter of that name wins.
    for (auto* parameter : instance.getParameters())
        if (parameter->getName (64) == id)
            return parameter;

    return nullptr;
}

std::unique_ptr<juce::AudioPluginInstance> load (juce::AudioPluginFormatManager& formats, const Options& options,
                                                 juce::PluginDescription& description)
{
    for (auto* format : formats.getFormats())
    {
        // A cheap look at the path, which spares the formats that cannot apply a scan of the file.
        if (!format->fileMightContainThisPluginType (options.pluginPath))
            continue;

        juce::OwnedArray<juce::PluginDescription> found;
        format->findAllTypesForFile (found, options.pluginPath);

        if (found.isEmpty())
            continue;

        // Filled in before the instance is created, so the caller has the description even when
        // creation fails.
        description = *found.getFirst();
        juce::String error;
        auto instance = formats.createPluginInstance (description, options.rate, options.blockSize, error);

        if (instance == nullptr)
            std::cerr << "cannot create an instance: " << error << std::endl;

        // A failure ends the search too: null goes back with its reason already printed, and no
        // further format is tried. The message after the loop is only for a file in which nothing
        // was found.
        return instance;
    }

    std::cerr << "no plug-in found in " << options.pluginPath << std::endl;
    return nullptr;
}

void prepare (juce::AudioPluginInstance& instance, const Options& options)
{
    // The bus layout has to be settled before prepareToPlay, which readies the plug-in for the
    // channels it will process.
    instance.enableAllBuses();
    // Stores the values that getSampleRate and getBlockSize return; prepareToPlay is merely handed
    // the same two numbers.
    instance.setRateAndBufferSizeDetails (options.rate, options.blockSize);
    instance.prepareToPlay (options.rate, options.blockSize);
}

void reportInfo (juce::AudioPluginInstance& instance, const juce::PluginDescription& description)
{
    say ("format", description.pluginFormatName);
    say ("name", description.name);
    say ("vendor", description.manufacturerName);
    say ("version", description.version);
    say ("category", description.category);
    say ("isInstrument", description.isInstrument ? "1" : "0");
    say ("uid", juce::String::toHexString (description.uniqueId));
    say ("inputs", juce::String (instance.getTotalNumInputChannels()));
    say ("outputs", juce::String (instance.getTotalNumOutputChannels()));
    // false selects the output side, here and in the next call, where bus 0 is the main one.
    say ("outputBuses", juce::String (instance.getBusCount (false)));
    say ("mainOutputChannels", juce::String (instance.getChannelCountOfBus (false, 0)));
    say ("acceptsMidi", instance.acceptsMidi() ? "1" : "0");
    say ("producesMidi", instance.producesMidi() ? "1" : "0");
    say ("latencySamples", juce::String (instance.getLatencySamples()));
    say ("programs", juce::String (instance.getNumPrograms()));
    say ("programName", instance.getProgramName (0));

    int count = 0;
    for (auto* parameter : instance.getParameters())
    {
        if (isWrapperParameter (instance, *parameter))
            continue;

        ++count;
        // The fields are name, default, number of steps and current value, as in
        // Cutoff|0.500000|128|0.250000.
        say ("parameter", parameter->getName (64) + "|" + juce::String (parameter->getDefaultValue(), 6) + "|" +
                              juce::String (parameter->getNumSteps()) + "|" + juce::String (parameter->getValue(), 6));
    }
    say ("parameters", juce::String (count));
}

void reportValues (juce::AudioPluginInstance& instance, const juce::String& key)
{
    for (auto* parameter : instance.getParameters())
        if (!isWrapperParameter (instance, *parameter))
            say (key, parameter->getName (64) + "|" + juce::String (parameter->getValue(), 6));
}
} // namespace TestHost
