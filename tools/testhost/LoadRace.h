#pragma once

// --race-load: state loads against what a host does around them.

#include "HostSide.h"
#include "Options.h"

#include <juce_audio_processors/juce_audio_processors.h>

namespace TestHost
{
// --repeat rounds of the race form of --race-form, with the transport playing (--playing) or
// stopped. The other state of a round is the instance's own state before the first round
// (a fresh instance's, or that of --state and the sets).
//
// - requests: a host thread plays blocks with notes, sets every parameter of the plug-in (for
//   VST3 as the blocks' input parameter changes), presses Random (1, then 0), and the file is
//   loaded right after: on the message thread in even rounds, on the host thread in odd ones.
// - two-loads: while the host's audio thread plays, the other state is loaded and then the
//   file, in a row: the second load on the message thread in even rounds, on a thread of the
//   host's in odd ones.
// - loads-at-once: while the audio thread plays, the other state and the file are loaded from
//   two threads at once (VST3 through the component's own state calls).
// - writes-then-load: while the audio thread plays, three threads write every parameter; once
//   their writes have reached the plug-in, the file is loaded on the message thread.
// - saves-during-load: while the audio thread plays and another thread saves the plug-in's
//   state again and again, the other state and then the file are loaded.
//
// Then the message loop runs (the host's timers hand the blocks' output changes to the
// controller) while the audio thread plays on, and the state that the plug-in gives back is
// compared with the file; for loads-at-once with either state, and every save of
// saves-during-load must be one of the two states whole. Reports "raceRounds",
// "raceIdentical" (rounds whose result was right) and, per round that was not, a
// "raceDifference" line.
bool raceLoads (juce::AudioPluginInstance& instance, HostSide& side, const juce::PluginDescription& description,
                const Options& options);
} // namespace TestHost
