#pragma once

// --editor: the plug-in's editor in a window of the host's, driven by a script of steps
// (pointer and key input through xdotool, screenshots through ImageMagick's import).

#include "Options.h"

#include <juce_audio_processors/juce_audio_processors.h>

namespace TestHost
{
// Opens the editor and runs the script of options.editorScript; false when a step fails.
bool runEditor (juce::AudioPluginInstance& instance, const Options& options);
} // namespace TestHost
