#pragma once

// What the host plays into an instance: the parameter sets, the rendered note, and the blocks
// and message-loop time between a state load and the next save.

#include "HostSide.h"
#include "Options.h"

#include <juce_audio_processors/juce_audio_processors.h>

namespace TestHost
{
// --set: sets the parameters (normalised values); false for a name the plug-in does not have.
bool applySets (juce::AudioPluginInstance& instance, const Options& options);

// --render: plays the note (or --dense-notes), reports the level and writes the stereo output as a WAV file
// (24-bit, or with --float the samples as they are); false
// when the output is not finite or the file cannot be written.
bool render (juce::AudioPluginInstance& instance, const Options& options);

// What a host does between a state load and the next save: its message loop runs (the
// plug-in's timers, the hosting classes' parameter traffic) and the transport plays blocks.
void settle (HostSide& side, const Options& options);
} // namespace TestHost
