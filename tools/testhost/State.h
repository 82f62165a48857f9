#pragma once

// The plug-in's state: the host's state files, the plug-in's own bytes inside them, and the
// reports on loading them.

#include "HostSide.h"
#include "Options.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

namespace TestHost
{
// XML text as the host reads all XML: with the strict reader, its bounds generous; nullptr, and
// why in why, when it is refused.
std::unique_ptr<juce::XmlElement> strictXml (const void* data, size_t size, juce::String* why = nullptr);

// The plug-in's own state bytes inside the host's state (see State.cpp for the two formats).
juce::MemoryBlock rawStateOf (juce::AudioPluginInstance& instance, const juce::PluginDescription& description);

// Hands raw bytes to the plug-in as its own state, wrapped as its format carries them.
void setRawState (juce::AudioPluginInstance& instance, const juce::PluginDescription& description,
                  const juce::MemoryBlock& raw);

// The plug-in's own state XML inside what the host saves, or nullptr.
std::unique_ptr<juce::XmlElement> pluginStateOf (juce::AudioPluginInstance& instance);

// The host state in the file that an option names, as the format's host writes it (what
// --save-state writes), ready to hand over; false, with a message, when the file cannot be read
// or holds no such state.
bool readHostState (const juce::String& option, const juce::String& path, const juce::PluginDescription& description,
                    juce::MemoryBlock& state);

// Hands a host state to the instance; false, with a message, when the plug-in refused it.
bool handOverHostState (juce::AudioPluginInstance& instance, const juce::MemoryBlock& state, const juce::String& option,
                        const juce::String& path);

// The steps of the command line; each is false, with a message on stderr, when it did not do
// what it was asked: a file cannot be read or written, or a state it must give is refused.
// --state: the instance's state before the sets.
bool giveStartState (juce::AudioPluginInstance& instance, const juce::PluginDescription& description,
                     const Options& options);
// --raw-state: hands the file's bytes to the plug-in as its own state; false, with a message,
// when the file cannot be read or the plug-in refuses it.
bool giveStartRawState (juce::AudioPluginInstance& instance, const juce::PluginDescription& description,
                        const Options& options);
// --save-state
bool saveState (juce::AudioPluginInstance& instance, HostSide& side, const Options& options);
// --load-state (with --preload-state, --play-while-loading, --write-restored): replaces the
// instance and its host side with fresh ones that load the state. Whether the plug-in takes the
// state of --load-state is reported, not an error; a refused --preload-state is one.
bool loadStateIntoFreshInstance (juce::AudioPluginFormatManager& formats, const Options& options,
                                 juce::PluginDescription& description,
                                 std::unique_ptr<juce::AudioPluginInstance>& instance, std::unique_ptr<HostSide>& side);
// --load-raw-state: whether the plug-in takes the bytes is reported, not an error.
bool loadRawState (juce::AudioPluginInstance& instance, HostSide& side, const juce::PluginDescription& description,
                   const Options& options);
// --save-raw-state
bool saveRawState (juce::AudioPluginInstance& instance, const juce::PluginDescription& description,
                   const Options& options);
} // namespace TestHost
