#pragma once

// What the fuzz targets share: JUCE set up once for the process, one processor with the real
// patch, and a check that stops the run with a message (libFuzzer keeps the input).

#include "processor/PluginProcessor.h"

#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>

namespace fuzzsupport
{
inline void check (bool holds, const char* what)
{
    if (!holds)
    {
        std::fprintf (stderr, "fuzz check failed: %s\n", what);
        std::abort();
    }
}

// JUCE, set up on the first input and never torn down: libFuzzer ends the process with exit(),
// and tearing JUCE down from a static destructor there would free its singletons twice.
inline void setUpJuce()
{
    static const auto* juce = new juce::ScopedJuceInitialiser_GUI;
    (void) juce;
}

// Made on the first input and kept for the whole run, as a host keeps an instance; prepared as
// a host prepares it before it hands over a state.
inline AudioPluginAudioProcessor& processor()
{
    setUpJuce();
    static auto* const instance = []
    {
        auto* created = new AudioPluginAudioProcessor;
        created->prepareToPlay (48000.0, 64);
        return created;
    }();
    return *instance;
}
} // namespace fuzzsupport
