#pragma once

#include <juce_core/juce_core.h>

// A built-in model: the parsed model file and the name the model selector shows.
struct MappingPreset
{
    MappingPreset (juce::var parsedModel, juce::String displayName);

    juce::var model;
    juce::String name;
};

// The 16 built-in models in selector order: "mapping1.json" to "mapping16.json" from the
// embedded resources (the embedded "mapping17.json" to "mapping20.json" are not loaded).
void loadMappingPresets (juce::OwnedArray<MappingPreset>& presets);

// The number of built-in models.
constexpr int numMappingPresets = 16;
