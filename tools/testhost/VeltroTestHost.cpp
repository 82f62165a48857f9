// A small headless plug-in host for tests: loads a VST3 bundle or a VST2 library with
// JUCE's hosting classes, as a host would, and reports what it finds on stdout as
// "key: value" lines.
//
//   veltro_test_host PLUGIN [options]
//     --info                  identity, buses and parameters (the MIDI-CC and bypass
//                             parameters that JUCE's VST3 wrapper adds are skipped)
//     --state FILE            gives the instance this state first (before the sets), so
//                             that a render does not depend on the instance's own start: the
//                             host's state as --save-state writes it (the plug-in's own bytes
//                             are for --load-raw-state); one that is not, or that the plug-in
//                             refuses, stops the run
//     --raw-state FILE        hands the file's bytes to the plug-in as its own state first
//                             (after --state, before the sets): a state of the plug-in's
//                             own, as it writes it, for either format
//     --set ID=VALUE          sets a parameter (normalised 0..1) before rendering
//     --render FILE.wav       renders --blocks blocks of --block-size samples at --rate Hz
//                             with a note (--note, --velocity) from the first block to the
//                             last but one, and writes the stereo output as a WAV file
//     --dense-notes           --render plays dense, overlapping notes instead: a note-on
//                             every 37 ms, each held 130 ms, at its own sample inside the
//                             blocks, pitches and velocities in cycles of co-prime lengths
//     --save-state FILE       writes the plug-in's state after the other steps
//     --load-state FILE       applies a state to a fresh instance, reports its parameter
//                             values then, whether the state it gives back is identical to
//                             the file and whether it is still the state it had before
//     --write-restored FILE   writes the state that the instance of --load-state gives back
//     --preload-state FILE    has the instance of --load-state load this state first
//     --play-while-loading    has an audio thread play a note-on in every block while the
//                             instance of --load-state loads its states
//     --notes N               after the sets, reports the parameter values the host sees,
//                             then plays N blocks with a note-on each (the message loop runs
//                             between them)
//     --settle                after the sets (and notes), lets the message loop run and plays
//                             some blocks, then reports the parameter values the host sees and
//                             how the plug-in's own changes came since loading: inside
//                             gestures or not
//     --load-raw-state FILE   hands the file's bytes to the plug-in as its own state (the
//                             VST3 component's setState, the VST2 chunk), reports its
//                             parameter values then and whether its state is unchanged
//     --save-raw-state FILE   then writes the plug-in's own state bytes, as its format
//                             carries them inside the host's state
//     --editor SCRIPT         opens the plug-in's editor in a window and runs the script's
//                             steps, one a line (coordinates are the editor's own pixels;
//                             pointer input goes through xdotool, screenshots through
//                             ImageMagick's import; needs an X display with a window manager):
//                               wait MS | click X Y | drag X1 Y1 X2 Y2 | screenshot FILE |
//                               pixel X Y | region X Y W H | params | state | notes on|off |
//                               cycle N | close | open | type TEXT | key NAME |
//                               waitpixel X Y [!]RRGGBB MS | waitregion X Y W H N MS |
//                               waitedit MS | statechange MS | waitfile PATH MS
//                             (the wait steps wait up to MS milliseconds for their condition
//                             and fail without it: waitpixel for the screen to show that
//                             colour at that point, or with ! any other; waitregion for the
//                             rectangle to show more than N colours; waitedit for the plug-in
//                             to end an edit of its parameters since the last pointer or key
//                             step began, with none left open; statechange for the plug-in's
//                             state to differ from the last one reported, which it then
//                             reports; waitfile for a file to exist, its path relative to the
//                             working folder; type sends the rest of the line as key presses
//                             to the window that has the X input focus, key one named key
//                             such as Return; positions are taken from the X server)
//     --load-stack KB         --load-raw-state loads on a thread with a stack of KB kilobytes
//                             and reports the time the load took (rawLoadMs)
//     --race-load FILE        a load of the file's bytes as the plug-in's own state against
//                             what a host does around it, --repeat N times (30): by
//                             --race-form, a host thread's parameter changes and Random press
//                             (requests), two loads in a row, two loads at once, writes from
//                             three threads, or saves during the loads; --playing sets the
//                             transport playing; reports how many rounds ended right
//                             (LoadRace.h)
//     --race-save FILE1 FILE2 loads the two files' bytes as the plug-in's own state in turn,
//                             --repeat N times each, on one thread while another saves the
//                             state over and over and the audio thread plays; reports how
//                             many saves were one of the two files, whole (SaveRace.h)
//     --starved-prepare N     instead of all else: rounds of prepares for blocks of N samples and
//                             more, each refused the memory for its block-sized allocations from
//                             one further on (StarvedPrepare.h; Linux only)
//     --starved-patch MODE    instead of all else: rounds of a fresh instance's first prepare
//                             (for --block-size at --rate), each refused the allocations that
//                             the patch makes in it from one further on: only that one (one) or
//                             every one from it on (onward); then a note, a prepare with memory
//                             and a note (StarvedPrepare.h; Linux only)
//     --vst3-probe            instead of all else: a VST3 component and controller of the
//                             probe's own, asked at their edges (Vst3Probe.h)
//     --idle MS               once loaded and prepared, leaves the plug-in alone for a second
//                             and then MS milliseconds more (the host's own thread sleeps, its
//                             message loop does not run), and reports how many times the
//                             process's threads went to sleep in those MS milliseconds
//                             (idleWakeups; the plug-in's own threads, mostly; not on Windows)
//                             and the time they took (idleMs)
//     --process-samples N     --render hands the plug-in N samples per process call while it
//                             stays prepared for --block-size (hosts that pass more than they
//                             prepared for)
//     --help                  prints the usage, one line per option
// Exit code 0 on success, 1 when the plug-in cannot be loaded or a step did not do what it was
// asked (a file that cannot be read or written, a state for --state or --preload-state that is
// not the format's host state or that the plug-in refused, an editor script step that failed;
// the reason on stderr), 2 for a command line that it does not understand (the usage follows
// the error on stderr).

#include "EditorScript.h"
#include "HostSide.h"
#include "LoadRace.h"
#include "Options.h"
#include "Plugin.h"
#include "Rendering.h"
#include "SaveRace.h"
#include "StarvedPrepare.h"
#include "State.h"
#include "Vst3Probe.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_events/juce_events.h>

#include <iostream>
#include <memory>

#if !JUCE_WINDOWS
    #include <sys/resource.h>
#endif

namespace TestHost
{
namespace
{
// (Windows keeps no count of a process's sleeps that the host could read: there it reports
// the time alone.)
void reportIdleWakeups (int ms)
{
    // What the plug-in does once, just after loading, is not counted.
    juce::Thread::sleep (1000);
#if !JUCE_WINDOWS
    rusage before{}, after{};
    getrusage (RUSAGE_SELF, &before);
#endif
    const auto start = juce::Time::getMillisecondCounterHiRes();
    juce::Thread::sleep (ms);
    const auto took = juce::Time::getMillisecondCounterHiRes() - start;
#if !JUCE_WINDOWS
    getrusage (RUSAGE_SELF, &after);
    // Voluntary switches: a thread that waits or sleeps gives up its processor once a wake.
    say ("idleWakeups", juce::String (after.ru_nvcsw - before.ru_nvcsw));
#endif
    say ("idleMs", juce::String (juce::roundToInt (took)));
}

int run (const Options& options)
{
    juce::AudioPluginFormatManager formats;
    formats.addDefaultFormats();

    if (options.starvedBlockSize > 0)
        return starvePrepares (formats, options) ? 0 : 1;
    if (options.starvedPatch.isNotEmpty())
        return starvePatchPrepares (formats, options) ? 0 : 1;

    juce::PluginDescription description;
    auto instance = load (formats, options, description);

    if (instance == nullptr)
        return 1;

    prepare (*instance, options);
    auto side = std::make_unique<HostSide> (*instance, description);
    say ("loaded", description.pluginFormatName);

    if (options.idleMs > 0)
        reportIdleWakeups (options.idleMs);

    if (options.info)
        reportInfo (*instance, description);

    std::unique_ptr<GestureWatcher> watcher;
    if (options.settleFirst)
        watcher = std::make_unique<GestureWatcher> (*instance, options.sets.getAllKeys());

    if (options.startStateFile.isNotEmpty() && !giveStartState (*instance, description, options))
        return 1;

    if (options.startRawStateFile.isNotEmpty() && !giveStartRawState (*instance, description, options))
        return 1;

    if (!applySets (*instance, options))
        return 1;

    // A host's message loop runs between a parameter change and anything it reads back: the
    // VST3 hosting classes hand the sets to the plug-in's controller from a timer, and the
    // plug-in answers with follow-up parameter changes from its own timers.
    if (!options.sets.getAllKeys().isEmpty())
        juce::MessageManager::getInstance()->runDispatchLoopUntil (250);

    if (options.notesBeforeSettle > 0)
    {
        reportValues (*side, "beforeNotesParameter");
        juce::AudioBuffer<float> block (juce::jmax (2, instance->getTotalNumOutputChannels()), options.blockSize);
        for (int b = 0; b < options.notesBeforeSettle; ++b)
        {
            juce::MidiBuffer midi;
            midi.addEvent (juce::MidiMessage::noteOn (1, 48 + b % 24, static_cast<juce::uint8> (100)), 0);
            midi.addEvent (juce::MidiMessage::noteOff (1, 48 + b % 24), options.blockSize / 2);
            block.clear();
            side->process (block, midi);
            juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
        }
    }

    if (watcher != nullptr)
    {
        settle (*side, options);
        reportValues (*side, "settledParameter");
        watcher->finish();
        say ("editsInsideGestures", juce::String (watcher->inside.load()));
        say ("editsOutsideGestures", juce::String (watcher->outside.load()));
        say ("valueRereads", juce::String (watcher->rereads.load()));
        watcher.reset();
    }

    if (options.renderFile.isNotEmpty() && !render (*instance, options))
        return 1;

    if (options.editorScript.isNotEmpty() && !runEditor (*instance, options))
        return 1;

    if (options.saveStateFile.isNotEmpty() && !saveState (*instance, *side, options))
        return 1;

    if (options.loadStateFile.isNotEmpty() &&
        !loadStateIntoFreshInstance (formats, options, description, instance, side))
        return 1;

    if (options.loadRawStateFile.isNotEmpty() && !loadRawState (*instance, *side, description, options))
        return 1;

    if (options.raceLoadFile.isNotEmpty() && !raceLoads (*instance, *side, description, options))
        return 1;

    if (!options.raceSaveFiles.isEmpty() && !raceSaves (*instance, *side, description, options))
        return 1;

    if (options.saveRawStateFile.isNotEmpty() && !saveRawState (*instance, description, options))
        return 1;

    side.reset();
    instance->releaseResources();
    instance.reset();
    return 0;
}
} // namespace
} // namespace TestHost

int main (int argc, char** argv)
{
    TestHost::Options options;

    switch (TestHost::parse (argc, argv, options))
    {
        case TestHost::Parsed::help:
            std::cout << TestHost::usage;
            return 0;
        case TestHost::Parsed::error:
            std::cerr << TestHost::usage;
            return 2;
        case TestHost::Parsed::run:
            break;
    }

    juce::ScopedJuceInitialiser_GUI juce;
    return options.vst3Probe ? TestHost::runVst3Probe (options) : TestHost::run (options);
}
