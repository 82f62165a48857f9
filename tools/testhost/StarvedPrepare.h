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
// ("starvedPrepareThrew"). Linux only (StarvedMalloc.cpp).
bool starvePrepares (juce::AudioPluginFormatManager& formats, const Options& options);

// --starved-patch MODE: a fresh instance's first prepare (for --block-size at --rate, through
// the hosting classes as a host makes it), refused the patch's own allocations from each one on
// in turn: those made under the plug-in's runtime entry for a prepare (engine, patch,
// subpatchers, the runtime's conversion buffers), of any size, from the platform or the C++
// heap. The instrument renders in fixed internal blocks, so the patch allocates only at an
// instance's first prepare: each round loads an instance of its own. The wrappers' and the
// processor's own allocations are served (--starved-prepare refuses the wrappers' large ones).
// The first round refuses none and counts them ("starvedPatchAllocations"); round k refuses
// the k-th, and in MODE onward every one after it too (a machine that runs out there), in MODE
// one that one only (the prepare's later allocations get their memory). After each prepare
// the host plays a note in blocks of --block-size, prepares the instance again through its own
// interface and plays the note again. One "starvedPatchRound: k|counted|silent|finite|rms"
// line a round (k is "none" for the first; counted, the allocations that the round's prepare
// made under the entry), and a "starvedPatchThrew: k: what" line for a prepare that threw into
// the host. False when the plug-in's library has no symbol table to find the entry in
// ("starvedPatchEntry: missing"). Linux only (StarvedMalloc.cpp).
bool starvePatchPrepares (juce::AudioPluginFormatManager& formats, const Options& options);
} // namespace TestHost
