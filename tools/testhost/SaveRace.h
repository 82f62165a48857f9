#pragma once

// --race-save: saves on one thread while another loads, with the audio thread playing.

#include "HostSide.h"
#include "Options.h"

#include <juce_audio_processors/juce_audio_processors.h>

namespace TestHost
{
// Loads the first file's bytes as the plug-in's own state, then, while an audio thread plays
// blocks with notes and a loading thread loads the two files' bytes in turn (--repeat N loads
// of each), a saving thread saves the plug-in's state as a host does, over and over, each
// save copied out at once. Reports "saveRaceLoads", "saveRaceSaves", "saveRaceWhole" (saves
// that are byte for byte one of the two files) and, for the first few that are neither, a
// "saveRaceDifference" line. False when a file cannot be read or the threads do not finish
// within a minute.
bool raceSaves (juce::AudioPluginInstance& instance, HostSide& side, const juce::PluginDescription& description,
                const Options& options);
} // namespace TestHost
