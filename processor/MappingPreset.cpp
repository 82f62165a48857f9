/*
 * Builds the built-in mapping models by pairing numbered JSON resources with the display names
 * fixed here.
 */
#include "processor/MappingPreset.h"

#include "processor/EmbeddedResources.h"

MappingPreset::MappingPreset (juce::var parsedModel, juce::String displayName)
    : model (std::move (parsedModel))
    , name (std::move (displayName))
{
}

void loadMappingPresets (juce::OwnedArray<MappingPreset>& presets)
{
    // Position alone ties a name to its resource; raising numMappingPresets without adding names
    // leaves null entries at the end.
    static const char* const names[numMappingPresets] = { "Celestium",  "Prismogen",  "Echolium",  "Xanon",
                                                          "Solanite",   "Quantumite", "Illusium",  "Quixilium",
                                                          "Auranox",    "Quarkite",   "Neptilium", "Valerion",
                                                          "Plasmalith", "Pyronium",   "Xenorium",  "Spectron" };

    for (int i = 0; i < numMappingPresets; ++i)
    {
        // Resources count from 1: i = 0 gives "mapping1_json", shown as Celestium.
        const auto identifier = "mapping" + juce::String (i + 1) + "_json";
        int size = 0;
        const char* data = findEmbeddedResource (identifier.toRawUTF8(), size);
        // The resource is zero-terminated; an absent one parses as an empty model.
        const auto text = data != nullptr ? juce::String::fromUTF8 (data, size) : juce::String();
        // Added even when the text did not parse, so later presets keep their index;
        // NeuralNetwork::loadFromJson returns false for such a model. The array owns the preset.
        presets.add (new MappingPreset (juce::JSON::parse (text), names[i]));
    }
}
