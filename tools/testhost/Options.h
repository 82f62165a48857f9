#pragma once

// The test host's command line and the "key: value" lines it reports on stdout.

#include <juce_core/juce_core.h>

namespace TestHost
{
struct Options
{
    juce::String pluginPath;
    bool info = false;
    juce::String startStateFile;
    juce::String startRawStateFile;
    juce::StringPairArray sets;
    juce::String renderFile;
    juce::String saveStateFile;
    juce::String loadStateFile;
    juce::String restoredStateFile;
    juce::String preloadStateFile;
    bool playWhileLoading = false;
    bool settleFirst = false;
    int notesBeforeSettle = 0;
    juce::String saveRawStateFile;
    juce::String loadRawStateFile;
    juce::String editorScript;
    int loadStackKilobytes = 0;
    juce::String raceLoadFile;
    juce::StringArray raceSaveFiles;
    int repeat = 30;
    juce::String raceForm = "requests";
    bool playing = false;
    bool vst3Probe = false;
    int idleMs = 0;
    double rate = 48000.0;
    int blockSize = 512;
    int processSamples = 0;
    int starvedBlockSize = 0;
    juce::String starvedPatch; // "one" or "onward"; empty when not asked for
    int blocks = 200;
    int note = 60;
    int noteAt = 0;
    int velocity = 100;
    bool denseNotes = false;
    bool floatSamples = false;
};

// Writes one "key: value" line to stdout.
void say (const juce::String& key, const juce::String& value);

// One line per option; printed by --help (stdout) and with every command-line error (stderr).
extern const char* const usage;

enum class Parsed
{
    run,
    help,
    error
};

// Reads a file that an option names (relative to the working folder) into bytes; false, with
// the option and the file named on stderr, when it cannot.
bool readInput (const juce::String& option, const juce::String& path, juce::MemoryBlock& bytes);

// Reads the command line into options; an error is written to stderr.
Parsed parse (int argc, char** argv, Options& options);
} // namespace TestHost
