// The main of the editor tests: a virtual display of their own, then JUCE's message manager
// for the whole run (the test thread is the message thread).

#include "editor/support/VirtualDisplay.h"

#include <juce_events/juce_events.h>

#include <gtest/gtest.h>

#include <iostream>

// Mesa's software OpenGL, fontconfig and Xlib keep allocations for the process's life.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libGLX\nleak:libGL\nleak:libgallium\nleak:swrast\nleak:libLLVM\nleak:libfontconfig\n"
           "leak:libX11\nleak:libxcb\nleak:libglapi\nleak:libEGL\nleak:libdrm\n";
}

int main (int argc, char** argv)
{
    ::testing::InitGoogleTest (&argc, argv);
    VirtualDisplay display;

    if (!display.isRunning())
    {
        std::cerr << "no virtual display (Xvfb)" << std::endl;
        return 1;
    }

    juce::ScopedJuceInitialiser_GUI juce;
    return RUN_ALL_TESTS();
}
