#include "EditorScript.h"

#include "Plugin.h"
#include "State.h"

#include <atomic>
#include <iostream>
#include <memory>
#include <set>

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
            pump (300);
            // A hosted VST2 editor takes the plug-in's size only once its window is attached,
            // which a busy machine can delay by seconds: wait for it, then let the window
            // manager place the resized window before any pointer input is aimed at it.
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
            pump (300);
            takeTheEditorsOwnSize (*editor);
        }
        return true;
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

private:
    juce::Point<int> editorOrigin() const
    {
        auto* editor = instance.getActiveEditor();
        return editor != nullptr ? editor->getScreenPosition() : juce::Point<int>();
    }

    // Runs a program to its end while the message loop keeps going.
    static bool runProgram (const juce::StringArray& arguments)
    {
        juce::ChildProcess process;
        if (!process.start (arguments, 0))
            return false;

        while (process.isRunning())
            pump (5);

        return process.getExitCode() == 0;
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

    bool step (const juce::StringArray& w)
    {
        const auto& command = w[0];
        const auto n = [&w] (int i) { return w[i].getIntValue(); };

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
            // For what appears in its own time, such as a pop-up window on a busy machine.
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
                if (seen.equalsIgnoreCase (w[3]) || juce::Time::getMillisecondCounter() > deadline)
                    break;
                pump (100);
            }
            file.deleteFile();
            say ("waitpixel", juce::String (n (1)) + "," + juce::String (n (2)) + "=" + seen);
            return seen.equalsIgnoreCase (w[3]);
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

        if (command == "params")
        {
            reportValues (instance, "param");
            return true;
        }

        if (command == "state")
        {
            const auto xml = pluginStateOf (instance);
            if (xml == nullptr)
                return false;

            juce::String biases;
            if (auto* list = xml->getChildByName ("RANDOM_BIASES"))
                for (auto* bias : list->getChildIterator())
                    biases << bias->getStringAttribute ("value") << ";";

            const auto* model = xml->getChildByName ("modelIndex");
            say ("state", "BleedOverride=" + xml->getStringAttribute ("BleedOverride") +
                              " SpikeOverride=" + xml->getStringAttribute ("SpikeOverride") +
                              " StressOverride=" + xml->getStringAttribute ("StressOverride") +
                              " modelIndex=" + (model != nullptr ? model->getStringAttribute ("value") : "") +
                              " biases=" + juce::String::toHexString (biases.hashCode64()));
            return true;
        }

        if (command == "notes")
        {
            if (w[1] == "on" && audio == nullptr)
            {
                audio = std::make_unique<AudioThread> (instance, options);
                audio->startThread();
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
};
} // namespace

bool runEditor (juce::AudioPluginInstance& instance, const Options& options)
{
    editorOpened.store (true);
    const juce::File scriptFile (juce::File::getCurrentWorkingDirectory().getChildFile (options.editorScript));
    juce::StringArray lines;
    scriptFile.readLines (lines);

    EditorSession session (instance, options);
    if (!session.open())
        return false;

    const auto* editor = instance.getActiveEditor();
    const auto origin = editor->getScreenPosition();
    say ("editor", juce::String (origin.x) + " " + juce::String (origin.y) + " " + juce::String (editor->getWidth()) +
                       " " + juce::String (editor->getHeight()));
    return session.run (lines);
}
} // namespace TestHost
