#include "EditorScript.h"

#include "Plugin.h"
#include "State.h"

#include <algorithm>
#include <atomic>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#if JUCE_LINUX
    #include <fcntl.h>
    #include <signal.h>
    #include <spawn.h>
    #include <sys/wait.h>
    #include <unistd.h>
#endif

// Under AddressSanitizer the leak check at exit is off once an editor has been opened: Mesa's
// software OpenGL unloads its driver before the check runs, and what the driver keeps for the
// process's life is then reported with stacks that no suppression can name. Runs without an
// editor keep the check; memory errors are reported in every run.
static std::atomic<bool> editorOpened{ false };

extern "C" int __lsan_is_turned_off()
{
    return editorOpened.load() ? 1 : 0;
}

namespace TestHost
{
namespace
{
// Runs the message loop for about ms milliseconds.
void pump (int ms)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (ms);
}

// The host's audio thread while an editor session plays notes: blocks of the session's size,
// a note-on every fourth block and its note-off two blocks later.
class AudioThread : public juce::Thread
{
public:
    AudioThread (juce::AudioPluginInstance& p, const Options& o)
        : juce::Thread ("audio")
        , instance (p)
        , options (o)
    {
    }

    ~AudioThread() override { stopThread (5000); }

    void run() override
    {
        juce::AudioBuffer<float> block (juce::jmax (2, instance.getTotalNumOutputChannels()), options.blockSize);

        for (int b = 0; !threadShouldExit(); ++b)
        {
            juce::MidiBuffer midi;
            const int note = 48 + (b / 4) % 24;
            if (b % 4 == 0)
                midi.addEvent (juce::MidiMessage::noteOn (1, note, static_cast<juce::uint8> (100)), 0);
            if (b % 4 == 2)
                midi.addEvent (juce::MidiMessage::noteOff (1, note), 0);

            block.clear();
            instance.processBlock (block, midi);
            notesPlayed.store (b / 4 + 1);
            wait (2);
        }
    }

    std::atomic<int> notesPlayed{ 0 };

private:
    juce::AudioPluginInstance& instance;
    const Options& options;
};

// Counts the edits (gestures: begin ... end) that the plug-in reports on its parameters, and
// those still open. Until its window opens, a VST2 plug-in on Linux runs its message loop on a
// thread of its own, so an edit it announces there can be under way while the counter starts
// listening: an end whose begin came before counts as an ended edit and closes nothing.
struct EditCounter : juce::AudioProcessorParameter::Listener
{
    explicit EditCounter (juce::AudioPluginInstance& instanceToWatch)
        : instance (instanceToWatch)
    {
        for (auto* parameter : instance.getParameters())
            if (!isWrapperParameter (instance, *parameter))
                parameter->addListener (this);
    }

    ~EditCounter() override
    {
        for (auto* parameter : instance.getParameters())
            parameter->removeListener (this);
    }

    void parameterValueChanged (int, float) override {}

    void parameterGestureChanged (int index, bool starting) override
    {
        const std::lock_guard<std::mutex> guard (lock);
        int& openOnIt = open[index];
        if (starting)
        {
            ++openOnIt;
            return;
        }
        openOnIt = std::max (0, openOnIt - 1);
        ended.fetch_add (1);
    }

    bool anyOpen() const
    {
        const std::lock_guard<std::mutex> guard (lock);
        return std::any_of (open.begin(), open.end(), [] (const auto& entry) { return entry.second > 0; });
    }

    juce::AudioPluginInstance& instance;
    std::atomic<int> ended{ 0 };

private:
    mutable std::mutex lock;
    std::map<int, int> open; // by parameter index
};

// Runs a program to its end and gives what it wrote to its standard output (its errors are
// dropped); nothing when it cannot start, fails, or still runs after a minute (then it is killed
// and named on the error stream). whileRunning is called every few milliseconds meanwhile.
std::optional<std::string> runToEnd (const juce::StringArray& arguments, const std::function<void()>& whileRunning)
{
    constexpr double deadlineMs = 60000.0;
    const double deadline = juce::Time::getMillisecondCounterHiRes() + deadlineMs;
#if JUCE_LINUX
    // posix_spawn, not JUCE's ChildProcess: that one allocates between fork and exec, which can
    // wait for ever on an allocator lock that another thread of this process held at the fork
    // (the sanitizers' allocator did, with the renderer's threads running).
    std::vector<std::string> words;
    for (const auto& argument : arguments)
        words.push_back (argument.toStdString());
    std::vector<char*> argv;
    for (auto& word : words)
        argv.push_back (word.data());
    argv.push_back (nullptr);
    int output[2];
    if (pipe2 (output, O_CLOEXEC) != 0)
        return {};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init (&actions);
    posix_spawn_file_actions_adddup2 (&actions, output[1], STDOUT_FILENO);
    posix_spawn_file_actions_addopen (&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t child = 0;
    const int started = posix_spawnp (&child, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy (&actions);
    close (output[1]);
    if (started != 0)
    {
        close (output[0]);
        return {};
    }
    fcntl (output[0], F_SETFL, O_NONBLOCK);
    std::string text;
    // Takes what the pipe holds now.
    const auto drain = [&]
    {
        char buffer[4096];
        for (ssize_t n; (n = read (output[0], buffer, sizeof buffer)) > 0;)
            text.append (buffer, size_t (n));
    };
    bool finished = false, succeeded = false;
    while (!finished && juce::Time::getMillisecondCounterHiRes() <= deadline)
    {
        drain();
        int status = 0;
        const pid_t done = waitpid (child, &status, WNOHANG);
        finished = done != 0;
        succeeded = done == child && WIFEXITED (status) && WEXITSTATUS (status) == 0;
        if (!finished)
            whileRunning();
    }
    if (!finished)
    {
        kill (child, SIGKILL);
        waitpid (child, nullptr, 0);
    }
    else // what the program wrote before it ended (a program it left running may hold the pipe)
        drain();
    close (output[0]);
#else
    juce::ChildProcess process;
    if (!process.start (arguments, juce::ChildProcess::wantStdOut))
        return {};
    std::string text;
    while (process.isRunning() && juce::Time::getMillisecondCounterHiRes() <= deadline)
        whileRunning();
    const bool finished = !process.isRunning();
    const bool succeeded = finished && process.getExitCode() == 0;
    if (finished)
        text = process.readAllProcessOutput().toStdString();
    else
        process.kill();
#endif
    if (!finished)
        std::cerr << arguments[0] << " did not finish within " << int (deadlineMs / 1000.0) << " s" << std::endl;
    if (!succeeded)
        return {};
    return text;
}

// Where the X server has a window now, and whether it shows it.
struct WindowOnScreen
{
    juce::Rectangle<int> bounds;
    bool viewable = false;
};

std::optional<WindowOnScreen> windowOnScreen (juce::ComponentPeer& peer)
{
    const auto id =
        juce::String (static_cast<juce::uint64> (reinterpret_cast<juce::pointer_sized_uint> (peer.getNativeHandle())));
    const auto text = runToEnd (juce::StringArray{ "xwininfo", "-id", id }, [] { juce::Thread::sleep (1); });
    if (!text.has_value())
        return {};
    const juce::String output (*text);
    if (!output.contains ("Absolute upper-left X:"))
        return {};

    const auto value = [&output] (const char* key)
    { return output.fromFirstOccurrenceOf (key, false, false).trimStart().getIntValue(); };
    WindowOnScreen window;
    window.bounds = { value ("Absolute upper-left X:"), value ("Absolute upper-left Y:"), value ("Width:"),
                      value ("Height:") };
    window.viewable = output.contains ("IsViewable");
    return window;
}

// Each step as the script writes it: upper-case words stand for numbers, but for FILE and NAME
// (a word) and TEXT and PATH (the rest of the line, spaces allowed). A step with other words
// would click or wait somewhere else than written, so the script is checked before the editor
// opens; a step that is not here is left to the run, which refuses what it does not know.
bool checkScript (const juce::StringArray& lines)
{
    static const char* const steps[] = {
        "wait MS",
        "click X Y",
        "drag X1 Y1 X2 Y2",
        "screenshot FILE",
        "pixel X Y",
        "region X Y W H",
        "params",
        "state",
        "notes on|off",
        "cycle N",
        "close",
        "open",
        "type TEXT",
        "key NAME",
        "waitpixel X Y [!]RRGGBB MS",
        "waitregion X Y W H N MS",
        "waitedit MS",
        "statechange MS",
        "waitfile PATH MS",
    };
    const auto isInteger = [] (const juce::String& word)
    {
        return word.trimCharactersAtStart ("-").isNotEmpty() &&
               word.trimCharactersAtStart ("-").containsOnly ("0123456789");
    };
    const auto isColour = [] (const juce::String& word)
    {
        const auto hex = word.startsWith ("!") ? word.substring (1) : word;
        return hex.length() == 6 && hex.containsOnly ("0123456789abcdefABCDEF");
    };

    for (const auto& line : lines)
    {
        if (line.trim().isEmpty() || line.trim().startsWith ("#"))
            continue;
        const auto words = juce::StringArray::fromTokens (line.trim(), " ", "");
        const auto* const* step =
            std::find_if (std::begin (steps), std::end (steps),
                          [&] (const char* usage)
                          { return juce::String (usage).upToFirstOccurrenceOf (" ", false, false) == words[0]; });
        if (step == std::end (steps))
            continue;

        const auto usage = juce::StringArray::fromTokens (*step, " ", "");
        const bool takesRest = usage.contains ("TEXT") || usage.contains ("PATH");
        const int extra = words.size() - usage.size(); // words beyond one each, for TEXT or PATH
        bool fits = takesRest ? extra >= 0 : extra == 0;
        for (int u = 1, w = 1; fits && u < usage.size(); ++u)
        {
            const auto& kind = usage[u];
            if (kind == "TEXT" || kind == "PATH")
            {
                w += 1 + extra;
                continue;
            }
            const auto& word = words[w++];
            if (kind == "on|off")
                fits = word == "on" || word == "off";
            else if (kind == "[!]RRGGBB")
                fits = isColour (word);
            else if (kind != "FILE" && kind != "NAME")
                fits = isInteger (word);
        }
        if (!fits)
        {
            std::cerr << "--editor: the step \"" << line.trim() << "\" is not " << *step << std::endl;
            return false;
        }
    }
    return true;
}

// The plug-in's editor in a window of the host's, driven by a script.
class EditorSession
{
public:
    EditorSession (juce::AudioPluginInstance& p, const Options& o)
        : instance (p)
        , options (o)
    {
    }

    ~EditorSession()
    {
        audio.reset();
        close();
    }

    // Opens the editor in a window; settle: lets the window come up before going on.
    bool open (bool settle = true)
    {
        close();
        auto* editor = instance.createEditorIfNeeded();

        if (editor == nullptr)
        {
            std::cerr << "the plug-in gives no editor" << std::endl;
            return false;
        }

        window = std::make_unique<juce::DocumentWindow> ("VELTRO", juce::Colours::black, 0, true);
        window->setUsingNativeTitleBar (true);
        window->setContentNonOwned (editor, true);
        window->setTopLeftPosition (40, 40);
        window->setVisible (true);

        if (settle)
        {
            window->toFront (true);
            // A hosted VST2 editor takes the plug-in's size only once its window is attached,
            // which a busy machine can delay by seconds: wait for it, then for the window
            // manager to place the resized window before any pointer input is aimed at it.
            const auto hasItsSize = [editor] { return editor->getWidth() > 128 || editor->getHeight() > 128; };
            for (int i = 0; i < 200 && !hasItsSize(); ++i)
            {
                pump (100);
                takeTheEditorsOwnSize (*editor);
            }

            if (!hasItsSize())
            {
                std::cerr << "the editor did not take its size within 20 seconds (it is " << editor->getWidth() << " x "
                          << editor->getHeight() << ")" << std::endl;
                return false;
            }
            takeTheEditorsOwnSize (*editor);

            if (!waitUntilPlaced (20000))
            {
                std::cerr << "the window manager did not show the editor's window within 20 seconds" << std::endl;
                return false;
            }
            return keepTheEditorsOwnSize();
        }
        return true;
    }

    // Waits until the X server shows the host's window at the editor's size, at the same
    // place on two looks in a row (the window manager may still move it by its frame).
    bool waitUntilPlaced (int ms)
    {
        const auto deadline = juce::Time::getMillisecondCounter() + static_cast<juce::uint32> (ms);
        juce::Rectangle<int> last;
        bool seenBefore = false;
        for (;;)
        {
            auto* peer = window != nullptr ? window->getPeer() : nullptr;
            const auto shown = peer != nullptr ? windowOnScreen (*peer) : std::nullopt;
            if (shown.has_value() && shown->viewable && shown->bounds.getWidth() == window->getWidth() &&
                shown->bounds.getHeight() == window->getHeight())
            {
                if (seenBefore && last == shown->bounds)
                    return true;
                last = shown->bounds;
                seenBefore = true;
            }
            else
            {
                seenBefore = false;
            }

            if (juce::Time::getMillisecondCounter() > deadline)
                return false;
            pump (50);
        }
    }

    // A VST2 editor's window is sized by the host from the size the plug-in reports. JUCE's
    // hosting does that once, when the window attaches; on a busy machine the window manager's
    // reply to the window's first, smaller size can arrive after it and shrink the window
    // again (seen: the plug-in reporting 768 x 624 while its window stayed 128 x 128). Asking
    // again, as a host does when it lays out a plug-in window, puts it right.
    void takeTheEditorsOwnSize (juce::Component& editor)
    {
        if (instance.getPluginDescription().pluginFormatName != "VST" || editor.getPeer() == nullptr)
            return;

        struct Rectangle
        {
            juce::int16 top, left, bottom, right;
        }* size = nullptr;
        constexpr juce::int32 effEditGetRect = 13;
        juce::VSTPluginFormat::dispatcher (&instance, effEditGetRect, 0, 0, &size, 0.0f);
        if (size != nullptr && size->right > size->left && size->bottom > size->top)
            editor.setSize (size->right - size->left, size->bottom - size->top);
    }

    // The window manager's reply to a VST2 editor window's first, small size can come so late
    // on a busy machine that it shrinks the window after open() saw it at its size, and pointer
    // input aimed at the editor's layout then misses the plug-in (seen: a pad drag and the undo
    // click after it landing outside a 128 x 128 window). Before each input the editor is put
    // back to the plug-in's size, and the window placed again, when it has lost it.
    bool keepTheEditorsOwnSize()
    {
        auto* editor = instance.getActiveEditor();
        if (editor == nullptr || window == nullptr)
            return true;

        const auto before = editor->getLocalBounds().getBottomRight();
        takeTheEditorsOwnSize (*editor);
        if (editor->getLocalBounds().getBottomRight() == before)
            return true;

        std::cerr << "the editor's window had shrunk to " << before.x << " x " << before.y
                  << "; it is given the plug-in's size again" << std::endl;
        if (waitUntilPlaced (20000))
            return true;
        std::cerr << "the window manager did not show the editor's window within 20 seconds" << std::endl;
        return false;
    }

    void close()
    {
        if (window == nullptr)
            return;

        auto* editor = instance.getActiveEditor();
        window->clearContentComponent();
        window.reset();
        delete editor;
    }

    bool run (const juce::StringArray& lines)
    {
        for (const auto& line : lines)
        {
            const auto words = juce::StringArray::fromTokens (line.trim(), " ", "");
            if (line.trim().isEmpty() || line.trim().startsWith ("#"))
                continue;

            if (!step (words))
            {
                std::cerr << "step failed: " << line << std::endl;
                return false;
            }
        }
        return true;
    }

    // The editor's top-left corner on the screen as the X server has it now: the absolute
    // place of the host window's client area plus the editor's place inside it. JUCE's own
    // screen position of a window is what the window manager last told it, which can lag a
    // move by the window's frame. (0, 0) when the editor has no window on the screen.
    juce::Point<int> editorOrigin() const
    {
        auto* editor = instance.getActiveEditor();
        auto* peer = editor != nullptr ? editor->getPeer() : nullptr;
        if (peer == nullptr)
            return {};
        const auto shown = windowOnScreen (*peer);
        if (!shown.has_value())
            return {};
        return shown->bounds.getPosition() + peer->getComponent().getLocalPoint (editor, juce::Point<int>());
    }

private:
    // Runs a program to its end while the message loop keeps going.
    static bool runProgram (const juce::StringArray& arguments)
    {
        return runToEnd (arguments, [] { pump (5); }).has_value();
    }

    bool xdotool (const juce::StringArray& arguments)
    {
        juce::StringArray command ("xdotool");
        command.addArray (arguments);
        return runProgram (command);
    }

    bool moveTo (int x, int y)
    {
        const auto p = editorOrigin() + juce::Point<int> (x, y);
        return xdotool ({ "mousemove", "--sync", juce::String (p.x), juce::String (p.y) });
    }

    // A pointer move of one pixel and back. JUCE reads a plug-in window's X events when its
    // connection has news; events that another read already queued wait for the next one, so
    // a release could stay unread until the next click. The move is that news.
    bool nudge()
    {
        return xdotool ({ "mousemove_relative", "1", "0" }) && xdotool ({ "mousemove_relative", "--", "-1", "0" });
    }

    // The plug-in's state as the "state" step reports it, or empty when it gives none.
    juce::String stateSummary()
    {
        const auto xml = pluginStateOf (instance);
        if (xml == nullptr)
            return {};

        juce::String biases;
        if (auto* list = xml->getChildByName ("RANDOM_BIASES"))
            for (auto* bias : list->getChildIterator())
                biases << bias->getStringAttribute ("value") << ";";

        const auto* model = xml->getChildByName ("modelIndex");
        return "BleedOverride=" + xml->getStringAttribute ("BleedOverride") +
               " SpikeOverride=" + xml->getStringAttribute ("SpikeOverride") +
               " StressOverride=" + xml->getStringAttribute ("StressOverride") +
               " modelIndex=" + (model != nullptr ? model->getStringAttribute ("value") : "") +
               " biases=" + juce::String::toHexString (biases.hashCode64());
    }

    // Runs the message loop until the condition holds or ms milliseconds have passed.
    template <typename Condition>
    static bool pumpUntil (Condition condition, int ms)
    {
        const auto deadline = juce::Time::getMillisecondCounter() + static_cast<juce::uint32> (ms);
        while (!condition())
        {
            if (juce::Time::getMillisecondCounter() > deadline)
                return false;
            pump (10);
        }
        return true;
    }

    bool step (const juce::StringArray& w)
    {
        const auto& command = w[0];
        const auto n = [&w] (int i) { return w[i].getIntValue(); };

        // Edits that end from here on answer this step's input (waitedit).
        if (command == "click" || command == "drag" || command == "type" || command == "key")
        {
            if (!keepTheEditorsOwnSize())
                return false;
            editsEndedBeforeInput = edits.ended.load();
        }

        if (command == "wait")
        {
            pump (n (1));
            return true;
        }

        if (command == "click")
        {
            // As a hand does it: the pointer arrives, the button goes down, then up, with time
            // between for the plug-in to take each event (a VST2 plug-in's window takes its
            // events when the host gives it idle time).
            if (!moveTo (n (1), n (2)))
                return false;
            pump (100);
            if (!xdotool ({ "mousedown", "1" }))
                return false;
            pump (150);
            const bool ok = xdotool ({ "mouseup", "1" }) && nudge();
            pump (300);
            return ok;
        }

        if (command == "drag")
        {
            if (!moveTo (n (1), n (2)))
                return false;
            pump (60);
            if (!xdotool ({ "mousedown", "1" }))
                return false;
            pump (60);

            for (int k = 1; k <= 8; ++k)
            {
                if (!moveTo (n (1) + (n (3) - n (1)) * k / 8, n (2) + (n (4) - n (2)) * k / 8))
                    return false;
                pump (20);
            }

            const bool ok = xdotool ({ "mouseup", "1" }) && nudge();
            pump (150);
            return ok;
        }

        if (command == "type" || command == "key")
        {
            // Keys go where the X server's input focus is, as a keyboard's do; pause between
            // keys so that a plug-in window that takes its events at the host's idle time
            // gets each one.
            if (w.size() < 2)
                return false;
            const bool ok = command == "type" ? xdotool ({ "type", "--delay", "40", w.joinIntoString (" ", 1) })
                                              : xdotool ({ "key", "--delay", "40", w[1] });
            pump (200);
            return ok;
        }

        if (command == "screenshot")
        {
            // The window manager may still be placing the window (on a busy machine it can
            // move it by its frame after the editor has shown): a screenshot counts only when
            // the editor stood at the same place before and after it, and its pixels are read
            // at that place.
            const auto file = juce::File::getCurrentWorkingDirectory().getChildFile (w[1]);
            for (int attempt = 0;; ++attempt)
            {
                pump (50);
                const auto before = editorOrigin();
                if (!runProgram ({ "import", "-window", "root", file.getFullPathName() }))
                    return false;
                pump (50);
                screenshotOrigin = editorOrigin();
                if (screenshotOrigin == before || attempt == 20)
                    break;
            }

            screenshot = juce::ImageFileFormat::loadFrom (file);
            say ("screenshot", file.getFullPathName());
            return screenshot.isValid();
        }

        if (command == "pixel")
        {
            const auto p = screenshotOrigin + juce::Point<int> (n (1), n (2));
            if (!screenshot.isValid())
                return false;
            say ("pixel", juce::String (n (1)) + "," + juce::String (n (2)) + "=" +
                              screenshot.getPixelAt (p.x, p.y).toDisplayString (false));
            return true;
        }

        if (command == "waitpixel")
        {
            // For what appears in its own time, such as a pop-up window on a busy machine; a
            // colour written !RRGGBB waits for any other colour (what goes in its own time).
            const auto wanted = w[3].trimCharactersAtStart ("!");
            const bool other = w[3].startsWith ("!");
            const auto matches = [&] (const juce::String& colour)
            { return colour != "none" && colour.equalsIgnoreCase (wanted) != other; };
            const auto file = juce::File::createTempFile (".png");
            const auto deadline = juce::Time::getMillisecondCounter() + static_cast<juce::uint32> (n (4));
            juce::String seen;
            for (;;)
            {
                const auto p = editorOrigin() + juce::Point<int> (n (1), n (2));
                const auto crop = "1x1+" + juce::String (p.x) + "+" + juce::String (p.y);
                if (!runProgram ({ "import", "-window", "root", "-crop", crop, file.getFullPathName() }))
                    break;
                const auto image = juce::ImageFileFormat::loadFrom (file);
                seen = image.isValid() ? image.getPixelAt (0, 0).toDisplayString (false) : juce::String ("none");
                if (matches (seen) || juce::Time::getMillisecondCounter() > deadline)
                    break;
                pump (100);
            }
            file.deleteFile();
            say ("waitpixel", juce::String (n (1)) + "," + juce::String (n (2)) + "=" + seen);
            return matches (seen);
        }

        if (command == "waitregion")
        {
            // Waits until the rectangle shows more than N distinct colours, such as the
            // visualiser once it draws.
            const auto deadline = juce::Time::getMillisecondCounter() + static_cast<juce::uint32> (n (6));
            const auto file = juce::File::createTempFile (".png");
            int seen = 0;
            for (;;)
            {
                const auto p = editorOrigin() + juce::Point<int> (n (1), n (2));
                const auto crop = juce::String (n (3)) + "x" + juce::String (n (4)) + "+" + juce::String (p.x) + "+" +
                                  juce::String (p.y);
                if (!runProgram ({ "import", "-window", "root", "-crop", crop, file.getFullPathName() }))
                    break;
                const auto image = juce::ImageFileFormat::loadFrom (file);
                std::set<juce::uint32> colours;
                for (int y = 0; y < image.getHeight(); ++y)
                    for (int x = 0; x < image.getWidth(); ++x)
                        colours.insert (image.getPixelAt (x, y).getARGB());
                seen = static_cast<int> (colours.size());
                if (seen > n (5) || juce::Time::getMillisecondCounter() > deadline)
                    break;
                pump (100);
            }
            file.deleteFile();
            say ("waitregion", w.joinIntoString (" ", 1, 4) + "=" + juce::String (seen));
            return seen > n (5);
        }

        if (command == "waitedit")
        {
            // Waits until the plug-in has ended an edit since the last input step began and
            // has none open: it has taken that input as a whole (a drag's release among it).
            const bool ended =
                pumpUntil ([this] { return edits.ended.load() > editsEndedBeforeInput && !edits.anyOpen(); }, n (1));
            if (!ended)
                std::cerr << "no edit ended within " << n (1) << " ms" << std::endl;
            return ended;
        }

        if (command == "statechange")
        {
            // Waits until the plug-in's state differs from the last one reported, then
            // reports it as "state" does.
            juce::String summary;
            const bool changed = pumpUntil (
                [&]
                {
                    summary = stateSummary();
                    return summary.isNotEmpty() && summary != lastState;
                },
                n (1));
            if (!changed)
            {
                std::cerr << "the state did not change within " << n (1) << " ms" << std::endl;
                return false;
            }
            lastState = summary;
            say ("state", summary);
            return true;
        }

        if (command == "waitfile")
        {
            // Waits until the file (a path relative to the working folder, spaces allowed)
            // exists.
            if (w.size() < 3)
                return false;
            const auto file =
                juce::File::getCurrentWorkingDirectory().getChildFile (w.joinIntoString (" ", 1, w.size() - 2));
            const bool exists = pumpUntil ([&file] { return file.existsAsFile(); }, w[w.size() - 1].getIntValue());
            say ("waitfile", file.getFileName() + "=" + (exists ? "exists" : "missing"));
            return exists;
        }

        if (command == "region")
        {
            // The number of distinct colours in the rectangle of the last screenshot.
            if (!screenshot.isValid())
                return false;
            const auto origin = screenshotOrigin;
            std::set<juce::uint32> colours;
            for (int y = n (2); y < n (2) + n (4); ++y)
                for (int x = n (1); x < n (1) + n (3); ++x)
                    colours.insert (screenshot.getPixelAt (origin.x + x, origin.y + y).getARGB());
            say ("region", w.joinIntoString (" ", 1) + "=" + juce::String (static_cast<int> (colours.size())));
            return true;
        }

        if (command == "waitfocus")
        {
            // Waits until the X server's input focus is on a window of the given size (a window
            // that the plug-in opened and that asked for the keyboard); keys typed before that
            // would go elsewhere.
            const auto wanted = juce::String (n (1)) + "x" + juce::String (n (2));
            juce::String seen;
            const bool focused = pumpUntil (
                [&]
                {
                    const auto text = runToEnd ({ "xdotool", "getwindowfocus", "getwindowgeometry" }, [] { pump (5); });
                    seen = text.has_value()
                               ? juce::String (*text).fromFirstOccurrenceOf ("Geometry:", false, false).trim()
                               : juce::String();
                    return seen.upToFirstOccurrenceOf ("\n", false, false) == wanted;
                },
                n (3));
            say ("waitfocus", seen.upToFirstOccurrenceOf ("\n", false, false));
            return focused;
        }

        if (command == "movewindow")
        {
            // Moves the host's window by (dx, dy) with the pointer off it (at the screen's
            // corner): no pointer event then tells the plug-in where its window went. Waits
            // until the X server has the editor at its new place.
            if (window == nullptr || !xdotool ({ "mousemove", "1", "1" }) || !xdotool ({ "mousemove", "0", "0" }))
                return false;
            pump (100);
            const auto before = editorOrigin();
            const juce::Point<int> movement (n (1), n (2));
            window->setTopLeftPosition (window->getPosition() + movement);
            const bool moved = pumpUntil ([&] { return editorOrigin() == before + movement; }, 10000);
            say ("movewindow", editorOrigin().toString());
            return moved;
        }

        if (command == "params")
        {
            reportValues (instance, "param");
            return true;
        }

        if (command == "state")
        {
            lastState = stateSummary();
            if (lastState.isEmpty())
                return false;
            say ("state", lastState);
            return true;
        }

        if (command == "notes")
        {
            if (w[1] == "on" && audio == nullptr)
            {
                // Returns once the first note has played.
                audio = std::make_unique<AudioThread> (instance, options);
                audio->startThread();
                if (!pumpUntil ([this] { return audio->notesPlayed.load() > 0; }, 20000))
                    return false;
            }
            else if (w[1] == "off" && audio != nullptr)
            {
                say ("notesPlayed", juce::String (audio->notesPlayed.load()));
                audio.reset();
            }
            return true;
        }

        if (command == "cycle")
        {
            // Closes and opens the editor again, n times.
            for (int k = 0; k < n (1); ++k)
            {
                close();
                pump (5);
                if (!open (false))
                    return false;
                pump (10);
            }
            say ("cycles", juce::String (n (1)));
            return true;
        }

        if (command == "close")
        {
            close();
            pump (50);
            return true;
        }

        if (command == "open")
            return open();

        std::cerr << "unknown step " << command << std::endl;
        return false;
    }

    juce::AudioPluginInstance& instance;
    const Options& options;
    std::unique_ptr<juce::DocumentWindow> window;
    std::unique_ptr<AudioThread> audio;
    juce::Image screenshot;
    juce::Point<int> screenshotOrigin;
    EditCounter edits{ instance };
    int editsEndedBeforeInput = 0;
    juce::String lastState;
};
} // namespace

bool runEditor (juce::AudioPluginInstance& instance, const Options& options)
{
    juce::MemoryBlock script;
    if (!readInput ("--editor", options.editorScript, script))
        return false;
    juce::StringArray lines;
    lines.addLines (script.toString());
    if (!checkScript (lines))
        return false;

    editorOpened.store (true);
    EditorSession session (instance, options);
    if (!session.open())
        return false;

    const auto* editor = instance.getActiveEditor();
    const auto origin = session.editorOrigin();
    say ("editor", juce::String (origin.x) + " " + juce::String (origin.y) + " " + juce::String (editor->getWidth()) +
                       " " + juce::String (editor->getHeight()));
    return session.run (lines);
}
} // namespace TestHost
