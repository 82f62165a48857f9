/*
 * Turns the command line into an Options value, or refuses it with one message on stderr. parse
 * first looks for a help request, then walks the arguments, fetching values through small lambdas
 * that share the position in argv and two error flags. After the walk it checks the result as a
 * whole: options that need another option, then ranges and permitted words. isNumber vets numeric
 * text before JUCE converts it, because that conversion reports no failure. say and readInput are
 * not used by parse; they serve the steps that act on the options, with results on stdout and
 * complaints on stderr.
 */
#include "Options.h"

#include <cstdlib>
#include <iostream>

namespace TestHost
{
// std::endl flushes every line, so what was reported before a plug-in brings the process down has
// already been written.
void say (const juce::String& key, const juce::String& value)
{
    std::cout << key << ": " << value << std::endl;
}

// A const at namespace scope would be private to its source file; the extern declaration in
// Options.h is what lets others link to it. The defaults in parentheses repeat the initial values
// in Options (48000, 512, 200 and so on) by hand, so change both together.
const char* const usage =
    "usage: veltro_test_host PLUGIN [options]\n"
    "       veltro_test_host --help\n"
    "  PLUGIN                  a VST3 bundle (.vst3) or a VST2 library (.so)\n"
    "  --info                  identity, buses and parameters\n"
    "  --state FILE            gives the instance this host state (as --save-state writes it) before the sets\n"
    "  --raw-state FILE        hands the file's bytes to the plug-in as its own state before the sets and the render\n"
    "  --set ID=VALUE          sets a parameter (normalised 0..1; nan, inf, -inf too) before rendering; repeatable\n"
    "  --render FILE.wav       renders the note to a stereo WAV file\n"
    "  --save-state FILE       writes the plug-in's state after the other steps\n"
    "  --load-state FILE       applies a state to a fresh instance and reports on it\n"
    "  --write-restored FILE   writes the state that the instance of --load-state gives back\n"
    "  --preload-state FILE    has the instance of --load-state load this state first\n"
    "  --play-while-loading    plays a note-on in every block while --load-state loads\n"
    "  --notes N               reports the host's view, then plays N blocks with a note-on each\n"
    "  --settle                runs the message loop and some blocks, then reports the host's view\n"
    "  --load-raw-state FILE   hands the file's bytes to the plug-in as its own state\n"
    "  --save-raw-state FILE   writes the plug-in's own state bytes\n"
    "  --load-stack KB         --load-raw-state loads on a thread with a stack of KB kilobytes\n"
    "  --race-load FILE        a host thread's requests, then a load of these own bytes, --repeat times\n"
    "  --repeat N              rounds of --race-load (30); loads of each file of --race-save\n"
    "  --race-form FORM        what --race-load races: requests (a host thread's requests, then the load),\n"
    "                          two-loads (a fresh state, then the file's, in a row), loads-at-once (the two\n"
    "                          from two threads at once), writes-then-load (writes from three threads, then\n"
    "                          the load), saves-during-load (the two loads while another thread saves)\n"
    "  --playing               the host's transport plays during --race-load (it is stopped otherwise)\n"
    "  --race-save FILE1 FILE2 saves while another thread loads these own bytes in turn and a note plays\n"
    "  --starved-prepare N     instead of all else: prepares for N-sample blocks refused their memory in part\n"
    "  --starved-patch MODE    instead of all else: fresh instances' prepares refused the patch's allocations in "
    "turn,\n"
    "                          one at a time (one) or from one on (onward)\n"
    "  --vst3-probe            asks a VST3 component and controller of its own at their edges\n"
    "  --idle MS               counts the process's sleeps over MS ms, a second after loading, the plug-in left alone\n"
    "  --editor SCRIPT         opens the editor in a window and runs the script's steps\n"
    "  --rate HZ               sample rate of --render (48000)\n"
    "  --block-size N          samples per block of --render (512)\n"
    "  --process-samples N     samples per process call of --render, the plug-in prepared for --block-size\n"
    "  --blocks N              blocks of --render, at least 2 (200)\n"
    "  --note N                MIDI note of --render (60)\n"
    "  --note-at N             sample of --render at which the note starts (0)\n"
    "  --velocity N            velocity of the note (100)\n"
    "  --dense-notes           --render plays a note every 37 ms, each held 130 ms, in place of the one note\n"
    "  --float                 --render writes the plug-in's float samples as they are (32-bit float WAV), not 24-bit\n"
    "  --help                  prints this text and exits with 0\n";

namespace
{
// Whether the whole text is a number as the options take them: an integer, or (real) any
// decimal number and nan, inf and -inf. A text that is not would otherwise be read as 0.
bool isNumber (const juce::String& text, bool real)
{
    const auto trimmed = text.trim();
    // strtod also reads hexadecimal, so 0x10 would pass as a real number; refusing any x keeps
    // both kinds of number decimal.
    if (trimmed.isEmpty() || trimmed.containsAnyOf ("xX"))
        return false;
    char* end = nullptr;
    // The pointer refers to the characters of trimmed, which therefore has to stay alive and
    // unchanged until the last comparison.
    const auto* begin = trimmed.toRawUTF8();
    if (real)
        std::strtod (begin, &end);
    else
        std::strtol (begin, &end, 10);
    // Both halves are needed: for "abc" nothing is read and end stays at begin, while for "12ab"
    // end stops at the a. An integer option refuses "3.5" in the same way, since strtol stops at
    // the point.
    return end != begin && *end == 0;
}
} // namespace

bool readInput (const juce::String& option, const juce::String& path, juce::MemoryBlock& bytes)
{
    // getChildFile returns an absolute path as it is, so only relative ones are resolved against
    // the working folder.
    const auto file = juce::File::getCurrentWorkingDirectory().getChildFile (path);
    if (file.existsAsFile() && file.loadFileAsData (bytes))
        return true;
    // A folder fails existsAsFile just as an absent file does; the suffix tells the two apart for
    // the user.
    std::cerr << option << ": cannot read " << path << (file.isDirectory() ? " (a folder)" : "") << std::endl;
    return false;
}

// Only Parsed::run means that options is complete and checked. On an error the fields read so far
// keep their new values, so a caller must not go on with them. The usage text is not printed here,
// whichever result is returned.
Parsed parse (int argc, char** argv, Options& options)
{
    // This pass comes before every other check, so a request for help wins over a missing plug-in
    // or a bad option. It looks at values too: a --help standing where a file name belongs still
    // counts.
    for (int i = 1; i < argc; ++i)
        if (juce::String (argv[i]) == "--help" || juce::String (argv[i]) == "-h")
            return Parsed::help;

    // The plug-in path is taken by position, so an option in first place would otherwise be used
    // as a path.
    if (argc < 2 || juce::String (argv[1]).startsWith ("-"))
    {
        std::cerr << (argc < 2 ? juce::String ("no plug-in given")
                               : "the plug-in comes first, not " + juce::String (argv[1]))
                  << std::endl;
        return Parsed::error;
    }

    options.pluginPath = argv[1];
    // Holds the option names as typed, without their values. The checks after the loop need it
    // because a field cannot show whether its option was given: --repeat 30 leaves the same value
    // as no --repeat.
    juce::StringArray given;

    for (int i = 2; i < argc; ++i)
    {
        const juce::String arg (argv[i]);
        given.add (arg);
        bool missing = false, notANumber = false;
        // Moves i on to the value, so the loop's own ++i then goes to the next option. A value is
        // taken whatever it looks like, which lets negative numbers through to the range checks.
        // At the end of argv it returns an empty string and sets missing, which is dealt with
        // once, after the chain of options.
        const auto next = [&]() -> juce::String
        {
            if (i + 1 < argc)
                return juce::String (argv[++i]);
            missing = true;
            return {};
        };
        // A missing value is not also reported as a bad number. With real set, 44100.5 or nan is
        // accepted; without it, only whole decimal numbers are.
        const auto nextNumber = [&] (bool real) -> juce::String
        {
            const auto text = next();
            notANumber = !missing && !isNumber (text, real);
            return text;
        };
        // Text that is no number may still be stored as some integer here, but the check of
        // notANumber ends the parse before anything uses it.
        const auto nextInt = [&] { return nextNumber (false).getIntValue(); };

        if (arg == "--info")
            options.info = true;
        else if (arg == "--set")
        {
            const auto pair = next();
            // Splits at the first equals sign: cutoff=0.5 passes, =0.5 has no ID, and a=b=0.5
            // fails because b=0.5 is not a number. A missing value skips this test and gets the
            // common message further down.
            if (!missing && (!pair.contains ("=") || pair.startsWith ("=") ||
                             !isNumber (pair.fromFirstOccurrenceOf ("=", false, false), true)))
            {
                std::cerr << "--set needs ID=VALUE with a number for VALUE, not " << pair << std::endl;
                return Parsed::error;
            }
            // The value stays text, so that nan and the infinities reach applySets as written.
            // Giving the same ID again replaces the earlier value rather than adding a second set.
            options.sets.set (pair.upToFirstOccurrenceOf ("=", false, false),
                              pair.fromFirstOccurrenceOf ("=", false, false));
        }
        else if (arg == "--state")
            options.startStateFile = next();
        else if (arg == "--raw-state")
            options.startRawStateFile = next();
        else if (arg == "--render")
            options.renderFile = next();
        else if (arg == "--save-state")
            options.saveStateFile = next();
        else if (arg == "--load-state")
            options.loadStateFile = next();
        else if (arg == "--play-while-loading")
            options.playWhileLoading = true;
        else if (arg == "--settle")
            options.settleFirst = true;
        else if (arg == "--notes")
            options.notesBeforeSettle = nextInt();
        else if (arg == "--preload-state")
            options.preloadStateFile = next();
        else if (arg == "--write-restored")
            options.restoredStateFile = next();
        else if (arg == "--save-raw-state")
            options.saveRawStateFile = next();
        else if (arg == "--load-raw-state")
            options.loadRawStateFile = next();
        else if (arg == "--editor")
            options.editorScript = next();
        else if (arg == "--load-stack")
            options.loadStackKilobytes = nextInt();
        else if (arg == "--race-load")
            options.raceLoadFile = next();
        else if (arg == "--race-form")
            options.raceForm = next();
        else if (arg == "--playing")
            options.playing = true;
        else if (arg == "--repeat")
            options.repeat = nextInt();
        else if (arg == "--race-save")
        {
            // Two separate statements fix the order of the files. If either is absent, missing
            // stays set and the option is refused.
            options.raceSaveFiles.add (next());
            options.raceSaveFiles.add (next());
        }
        else if (arg == "--starved-prepare")
            options.starvedBlockSize = nextInt();
        else if (arg == "--starved-patch")
            options.starvedPatch = next();
        else if (arg == "--vst3-probe")
            options.vst3Probe = true;
        else if (arg == "--idle")
            options.idleMs = nextInt();
        else if (arg == "--rate")
            options.rate = nextNumber (true).getDoubleValue();
        else if (arg == "--block-size")
            options.blockSize = nextInt();
        else if (arg == "--process-samples")
            options.processSamples = nextInt();
        else if (arg == "--blocks")
            options.blocks = nextInt();
        else if (arg == "--note")
            options.note = nextInt();
        else if (arg == "--note-at")
            options.noteAt = nextInt();
        else if (arg == "--velocity")
            options.velocity = nextInt();
        else if (arg == "--dense-notes")
            options.denseNotes = true;
        else if (arg == "--float")
            options.floatSamples = true;
        else
        {
            std::cerr << "unknown option " << arg << std::endl;
            return Parsed::error;
        }

        if (missing)
        {
            std::cerr << arg << " needs a value" << std::endl;
            return Parsed::error;
        }
        // next has already moved i, so argv[i] in this message is the offending value, while arg
        // is still the option.
        if (notANumber)
        {
            std::cerr << arg << " needs a number, not " << argv[i] << std::endl;
            return Parsed::error;
        }
    }

    // Options that only shape another step would otherwise do nothing without it.
    const std::pair<const char*, const char*> needs[] = {
        { "--preload-state", "--load-state" },      { "--write-restored", "--load-state" },
        { "--play-while-loading", "--load-state" }, { "--load-stack", "--load-raw-state" },
        { "--race-form", "--race-load" },           { "--playing", "--race-load" }
    };
    // Each pair is an option and the step it shapes. The order on the command line does not
    // matter, since this runs after all of it has been read; a new option that only modifies one
    // step belongs in the table above.
    for (const auto& [option, step] : needs)
        if (given.contains (option) && !given.contains (step))
        {
            std::cerr << option << " needs " << step << std::endl;
            return Parsed::error;
        }
    if (given.contains ("--float") && !given.contains ("--render"))
    {
        std::cerr << "--float needs --render" << std::endl;
        return Parsed::error;
    }
    // Kept out of the table because either of two steps is enough, while a pair there demands
    // exactly one.
    if (given.contains ("--repeat") && !given.contains ("--race-load") && !given.contains ("--race-save"))
    {
        std::cerr << "--repeat needs --race-load or --race-save" << std::endl;
        return Parsed::error;
    }
    // given also holds --vst3-probe itself, so a size of 1 means that it stands alone.
    if (given.contains ("--vst3-probe") && given.size() > 1)
    {
        std::cerr << "--vst3-probe runs alone: it takes no other options" << std::endl;
        return Parsed::error;
    }

    // Written as a negated conjunction so that a rate of nan, which isNumber lets through, is
    // refused: every comparison with NaN is false. Two blocks are the least because render sends
    // the note-off at the start of the block before the last.
    if (!(options.rate > 0.0 && options.blockSize > 0 && options.blocks > 1))
    {
        std::cerr << "--rate and --block-size must be positive and --blocks at least 2" << std::endl;
        return Parsed::error;
    }
    // Zero has to pass, being the default of all three. For --process-samples it makes render fall
    // back on the block size.
    if (options.processSamples < 0 || options.starvedBlockSize < 0 || options.noteAt < 0)
    {
        std::cerr << "--process-samples, --starved-prepare and --note-at must not be negative" << std::endl;
        return Parsed::error;
    }
    if (options.loadStackKilobytes < 0 || options.repeat < 1 || options.idleMs < 0)
    {
        std::cerr << "--load-stack and --idle must not be negative and --repeat at least 1" << std::endl;
        return Parsed::error;
    }
    // An empty string is the field's default and stands for a step that was not asked for, so it
    // is let through.
    if (options.starvedPatch.isNotEmpty() && options.starvedPatch != "one" && options.starvedPatch != "onward")
    {
        std::cerr << "--starved-patch takes one or onward, not " << options.starvedPatch << std::endl;
        return Parsed::error;
    }
    // Runs without --race-form as well, so the default in Options has to be one of these words. A
    // new form must be added here and to the usage text.
    if (!juce::StringArray ({ "requests", "two-loads", "loads-at-once", "writes-then-load", "saves-during-load" })
             .contains (options.raceForm))
    {
        std::cerr << "no race form " << options.raceForm << std::endl;
        return Parsed::error;
    }
    if (options.notesBeforeSettle < 0)
    {
        std::cerr << "--notes must not be negative" << std::endl;
        return Parsed::error;
    }
    return Parsed::run;
}
} // namespace TestHost
