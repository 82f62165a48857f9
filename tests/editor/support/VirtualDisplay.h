#pragma once

// An X display of the test's own: Xvfb on a free display number (Xvfb picks it), with
// -noreset so that the server outlives its last client, and openbox, whose atoms JUCE's
// windows need. DISPLAY is set for the process and its children while it exists.

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

class VirtualDisplay
{
public:
    VirtualDisplay()
    {
        int fds[2];
        if (pipe (fds) != 0)
            return;

        server = fork();
        if (server == 0)
        {
            close (fds[0]);
            const auto fd = std::to_string (fds[1]);
            execlp ("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-noreset", "-nolisten", "tcp", "-screen", "0",
                    "1280x1024x24", static_cast<char*> (nullptr));
            _exit (127);
        }
        close (fds[1]);

        char text[32] = {};
        ssize_t length = 0;
        for (ssize_t n; length < 31 && (n = read (fds[0], text + length, 1)) > 0 && text[length] != '\n';)
            length += n;
        close (fds[0]);

        if (length <= 0)
            return;

        name = ":" + std::string (text, static_cast<size_t> (length));
        setenv ("DISPLAY", name.c_str(), 1);

        windowManager = fork();
        if (windowManager == 0)
        {
            execlp ("openbox", "openbox", static_cast<char*> (nullptr));
            _exit (127);
        }

        // openbox announces itself on the root window once it manages the screen; without it
        // JUCE's windows miss the atoms they need, so the display does not count as running.
        for (int i = 0; i < 400 && !managed; ++i)
        {
            managed = std::system ("xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'") == 0;
            if (!managed)
                usleep (50000);
        }
    }

    ~VirtualDisplay()
    {
        stop (windowManager);
        stop (server);
    }

    VirtualDisplay (const VirtualDisplay&) = delete;
    VirtualDisplay& operator= (const VirtualDisplay&) = delete;

    // The server runs and the window manager manages its screen.
    bool isRunning() const { return !name.empty() && managed; }
    const std::string& getName() const { return name; }

private:
    static void stop (pid_t pid)
    {
        if (pid <= 0)
            return;
        kill (pid, SIGTERM);
        int status = 0;
        waitpid (pid, &status, 0);
    }

    pid_t server = -1;
    pid_t windowManager = -1;
    std::string name;
    bool managed = false;
};
