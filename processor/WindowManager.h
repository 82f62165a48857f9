#pragma once

// The manager of the editor's modal windows. The processor owns it (one per plug-in
// instance, so it outlives every editor) and hands it to each editor it creates. It holds
// nothing yet: the plug-in shows JUCE's generic editor until the editor is built.
class WindowManager
{
public:
    WindowManager() = default;

    WindowManager (const WindowManager&) = delete;
    WindowManager& operator= (const WindowManager&) = delete;
};
