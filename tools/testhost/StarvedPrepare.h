#pragma once

// --starved-prepare: prepares that get only part of the memory they need.

#include "Options.h"

#include <juce_audio_processors/juce_audio_processors.h>

namespace TestHost
{
// One instance, prepared for --block-size, is prepared again for blocks of N samples and more,
// straight through the plug-in's own interface (the VST3 component, the VST2 effect), round
// after round. Round k refuses the prepare's k-th allocation of a block's size (half a block of
// floats or more, on the preparing thread) and every one after it, as a machine that runs out
// of memory there would; the rounds go through every such allocation of a prepare, and the last
// refuses none. After each prepare the host plays a note in blocks of --block-size ("silent"
// when every sample was 0), prepares it for --block-size again and plays the note again
// ("rms"). Reports the count of such allocations ("starvedPrepareAllocations") and one
// "starvedRound: k|silent|finite|rms" line a round. False when a prepare throws into the host
// ("starvedPrepareThrew"). Linux only (StarvedMalloc.c).
bool starvePrepares (juce::AudioPluginFormatManager& formats, const Options& options);
} // namespace TestHost
