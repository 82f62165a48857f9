#pragma once

// The plug-in's state: the host's state files, the plug-in's own bytes inside them, and the
// reports on loading them.

#include "HostSide.h"
#include "Options.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

namespace TestHost
{
// The plug-in's own state bytes inside the host's state (see State.cpp for the two formats).
juce::MemoryBlock rawStateOf (juce::AudioPluginInstance& instance, const juce::PluginDescription& description);

// Hands raw bytes to the plug-in as its own state, wrapped as its format carries them.
void setRawState (juce::AudioPluginInstance& instance, const juce::PluginDescription& description,
                  const juce::MemoryBlock& raw);

// The plug-in's own state XML inside what the host saves, or nullptr.
std::unique_ptr<juce::XmlElement> pluginStateOf (juce::AudioPluginInstance& instance);

// The steps of the command line; each is false when a file cannot be read or written.
// --state: the instance's state before the sets.
bool giveStartState (juce::AudioPluginInstance& instance, const Options& options);
// --raw-state: hands the file's bytes to the plug-in as its own state; false when unreadable.
bool giveStartRawState (juce::AudioPluginInstance& instance, const juce::PluginDescription& description,
                        const Options& options);
// --save-state
bool saveState (juce::AudioPluginInstance& instance, HostSide& side, const Options& options);
// --load-state (with --preload-state, --play-while-loading, --write-restored): replaces the
// instance and its host side with fresh ones that load the state.
bool loadStateIntoFreshInstance (juce::AudioPluginFormatManager& formats, const Options& options,
                                 juce::PluginDescription& description,
                                 std::unique_ptr<juce::AudioPluginInstance>& instance, std::unique_ptr<HostSide>& side);
// --load-raw-state
bool loadRawState (juce::AudioPluginInstance& instance, HostSide& side, const juce::PluginDescription& description,
                   const Options& options);
// --save-raw-state
bool saveRawState (juce::AudioPluginInstance& instance, const juce::PluginDescription& description,
                   const Options& options);
} // namespace TestHost
