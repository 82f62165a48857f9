// The main of the editor tests: a virtual display of their own, then JUCE's message manager
// for the whole run (the test thread is the message thread).

#include "editor/support/VirtualDisplay.h"

#include <juce_events/juce_events.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>

// Under AddressSanitizer the leak check at exit is off for this executable: Mesa's software
// OpenGL unloads its driver before the check runs, and what the driver keeps for the
// process's life is then reported with stacks that no suppression can name. Memory errors are
// still reported as they happen.
extern "C" int __lsan_is_turned_off()
{
    return 1;
}

#if defined(__SANITIZE_THREAD__)
    #define VELTRO_EDITOR_TESTS_UNDER_TSAN 1
#elif defined(__has_feature)
    #if __has_feature(thread_sanitizer)
        #define VELTRO_EDITOR_TESTS_UNDER_TSAN 1
    #endif
#endif

int main (int argc, char** argv)
{
    ::testing::InitGoogleTest (&argc, argv);

    // The data folders (presets, display settings) and the documents folder (the scene file) of a
    // temporary folder, never the user's: the folder code reads them from the XDG variables.
    std::string pattern = (std::filesystem::temp_directory_path() / "veltro-editor-data-XXXXXX").string();
    const std::filesystem::path dataFolder = mkdtemp (pattern.data());
    setenv ("XDG_DATA_HOME", (dataFolder / "user").c_str(), 1);
    setenv ("XDG_DATA_DIRS", (dataFolder / "shared").c_str(), 1);
    setenv ("XDG_DOCUMENTS_DIR", (dataFolder / "documents").c_str(), 1);
    struct RemoveAtExit
    {
        std::filesystem::path folder;
        ~RemoveAtExit()
        {
            std::error_code ignored;
            std::filesystem::remove_all (folder, ignored);
        }
    } removeAtExit{ dataFolder };

#ifdef VELTRO_EDITOR_TESTS_UNDER_TSAN
    // Mesa's software rasteriser (llvmpipe) otherwise hands each frame to worker threads of its
    // own, whose synchronisation, inside the uninstrumented driver, ThreadSanitizer cannot see:
    // it reports the driver's own buffers as raced between those workers and the framework's
    // render thread. With no workers every GL call draws on the thread that makes it, and the
    // threads left are ours and the framework's. Read when the driver loads, so set first.
    setenv ("LP_NUM_THREADS", "0", 1);
#endif

    VirtualDisplay display;

    if (!display.isRunning())
    {
        std::cerr << "no virtual display (Xvfb with openbox)" << std::endl;
        return 1;
    }

    juce::ScopedJuceInitialiser_GUI juce;
    return RUN_ALL_TESTS();
}
