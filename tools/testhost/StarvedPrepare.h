#pragma once

// --starved-prepare: prepares that get only part of the memory they need.

#include "Options.h"

#include <juce_audio_processors/juce_audio_processors.h>

namespace TestHost
{
// Rounds k = 0, 1, 2...: a fresh instance, prepared for --block-size, is prepared again for
// blocks of N samples in an address space capped at what the process holds plus k sample
// buffers of N doubles and a half: each block-sized allocation of the prepare gets its memory
// in turn, up to the k-th, and the ones after it do not. The prepare goes straight to the
// plug-in (the VST3 component, the VST2 effect), so no allocation of JUCE's hosting classes
// falls under the cap. Then the cap goes, the host plays a note in blocks of --block-size
// ("silent" when every sample was 0), prepares it for --block-size again and plays the note
// again ("rms"). One "starvedRound: k|silent|finite|rms" line a round; the rounds end with the
// first whose prepare got all its memory ("starvedRounds"). False when a prepare throws into
// the host ("starvedPrepareThrew") or after 1000 rounds. Linux only.
bool starvePrepares (juce::AudioPluginFormatManager& formats, const Options& options);
} // namespace TestHost
