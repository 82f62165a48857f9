#pragma once

// Loading a plug-in file as a host does, and what the host reports of the instance.

#include "Options.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

namespace TestHost
{
// JUCE's VST3 wrapper adds parameters of its own: the MIDI controllers, named
// "MIDI CC <channel>|<cc>", through which hosts send pitch bend and controllers, and a bypass
// switch. They are not the plug-in's parameters.
bool isWrapperParameter (juce::AudioPluginInstance& instance, juce::AudioProcessorParameter& parameter);

// The plug-in's parameter of that name, or nullptr.
juce::AudioProcessorParameter* findParameter (juce::AudioPluginInstance& instance, const juce::String& id);

// An instance of the first plug-in in options.pluginPath, or nullptr (the reason on stderr).
std::unique_ptr<juce::AudioPluginInstance> load (juce::AudioPluginFormatManager& formats, const Options& options,
                                                 juce::PluginDescription& description);

// All buses on, and the rate and block size of the options.
void prepare (juce::AudioPluginInstance& instance, const Options& options);

// --info: identity, buses and parameters.
void reportInfo (juce::AudioPluginInstance& instance, const juce::PluginDescription& description);

// One "key: name|value" line per parameter of the plug-in (normalised values).
void reportValues (juce::AudioPluginInstance& instance, const juce::String& key);
} // namespace TestHost
