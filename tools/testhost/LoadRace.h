#pragma once

// --race-load: a state load against what a host asked for just before it.

#include "HostSide.h"
#include "Options.h"

#include <juce_audio_processors/juce_audio_processors.h>

namespace TestHost
{
// --repeat rounds, each: a host thread plays blocks with notes and sets every parameter of the
// plug-in (for VST3 as the blocks' input parameter changes), presses Random (1, then 0), and
// the plug-in's own bytes of the file are loaded right after: on the message thread in even
// rounds, on the host thread itself in odd ones. After the message loop and some blocks have
// run, the state that the plug-in gives back is compared with the file. Reports
// "raceRounds", "raceIdentical" and, per round that differs, a "raceDifference" line.
bool raceLoads (juce::AudioPluginInstance& instance, HostSide& side, const juce::PluginDescription& description,
                const Options& options);
} // namespace TestHost
