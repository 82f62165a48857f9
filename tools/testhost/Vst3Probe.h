#pragma once

// --vst3-probe: a VST3 component and controller of the probe's own, asked at their edges.

#include "Options.h"

namespace TestHost
{
// Loads the bundle's library itself (no hosting classes in between), creates a component and
// its controller, connects them and reports, one line each:
//   midiMapping: BUS,CHANNEL,CONTROLLER=0|1  getMidiControllerAssignment's answer
//   sentinelsLeft: N           samples of 40 blocks with a note that still hold what the host
//                              left in its buffers, with the output bus never activated
//   renderedPeak: X
//   setState: NAME=0|1         whether setState took the state (junk, half, valid, and the
//                              private-data forms), then stateKept: NAME=0|1 and
//                              bypass: NAME=0|1 after it
//   value: ID|GIVEN|READ       for every parameter of the plug-in and every value given
//                              through setParamNormalized and then as a process call's input
//                              change: what the controller reads back
//   stateParam: ID=VALUE       the PARAM values of the state the plug-in then gives back
//   probeFinite: 0|1           all blocks rendered meanwhile held finite samples only
//   soundAfterGoodState: PEAK  after a valid state is loaded again
// Returns the exit code.
int runVst3Probe (const Options& options);
} // namespace TestHost
