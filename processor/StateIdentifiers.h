#pragma once

#include <juce_core/juce_core.h>

// The identifiers shared by the processor, the editor and the visualiser. Each identifier's
// text is the key, id or name it stands for: keys of the patch description, parameter ids,
// the "allParams" group names, the names of the plug-in state tree and of the display
// settings.
namespace stateIdentifiers
{
// Type of the parameter state tree; root element of the host state and of preset files.
inline const juce::Identifier ZIVEK_VELTRO{ "ZIVEK_VELTRO" };

// Keys of the patch description.
inline const juce::Identifier parameters{ "parameters" };
inline const juce::Identifier paramId{ "paramId" };
inline const juce::Identifier name{ "name" };
inline const juce::Identifier minimum{ "minimum" };
inline const juce::Identifier maximum{ "maximum" };
inline const juce::Identifier steps{ "steps" };
inline const juce::Identifier exponent{ "exponent" };
inline const juce::Identifier initialValue{ "initialValue" };
inline const juce::Identifier unit{ "unit" };

// Parameter ids of the processor's own parameters.
inline const juce::Identifier MatterX{ "MatterX" };
inline const juce::Identifier MatterY{ "MatterY" };
inline const juce::Identifier Deviance{ "Deviance" }; // declared; nothing uses it
inline const juce::Identifier Instability{ "Instability" };
inline const juce::Identifier Random{ "Random" };

// The patch's inport and the names of the 19 groups of its list (not in list order: the
// list's layout is getListLength's table).
inline const juce::Identifier allParams{ "allParams" };
inline const juce::Identifier OnePoles{ "OnePoles" };
inline const juce::Identifier GainOsc{ "GainOsc" };
inline const juce::Identifier EnvFeedback{ "EnvFeedback" };
inline const juce::Identifier FlangerSet{ "FlangerSet" };
inline const juce::Identifier NoiseGenerator{ "NoiseGenerator" };
inline const juce::Identifier EnvOneSegmentFlangeA{ "EnvOneSegmentFlangeA" };
inline const juce::Identifier EnvOneSegmentFlangeB{ "EnvOneSegmentFlangeB" };
inline const juce::Identifier EnvOneSegmentFlangeMix{ "EnvOneSegmentFlangeMix" };
inline const juce::Identifier FmSynth_OSCC_Amp{ "FmSynth_OSCC_Amp" };
inline const juce::Identifier FmSynth_OSCA_Amp{ "FmSynth_OSCA_Amp" };
inline const juce::Identifier FmSynth_FmAmountA{ "FmSynth_FmAmountA" };
inline const juce::Identifier FmSynth_OSCB_Amp{ "FmSynth_OSCB_Amp" };
inline const juce::Identifier FmSynth_Params{ "FmSynth_Params" };
inline const juce::Identifier FmSynth_FmAmountB{ "FmSynth_FmAmountB" };
inline const juce::Identifier EnvOneSegmentOscABMix{ "EnvOneSegmentOscABMix" };
inline const juce::Identifier FmSynth_PitchEnv{ "FmSynth_PitchEnv" };
inline const juce::Identifier EnvOneSegmentMultiPurpose{ "EnvOneSegmentMultiPurpose" };
inline const juce::Identifier VariousMaster{ "VariousMaster" };
inline const juce::Identifier EnvOneSegmentMultiPurposeB{ "EnvOneSegmentMultiPurposeB" };

// Parameter ids of the macros (slots 183, 184, 182, 185 of the list).
inline const juce::Identifier Stress{ "Stress" };
inline const juce::Identifier Fluid{ "Fluid" };
inline const juce::Identifier Bleed{ "Bleed" };
inline const juce::Identifier Spike{ "Spike" };

// Bool properties of the state root: the macro override switches.
inline const juce::Identifier BleedOverride{ "BleedOverride" };
inline const juce::Identifier SpikeOverride{ "SpikeOverride" };
inline const juce::Identifier StressOverride{ "StressOverride" };

// Parameter id of the pitch-bend range in semitones.
inline const juce::Identifier Bend{ "Bend" };

// The state child holding the random biases, and its per-slot children.
inline const juce::Identifier RANDOM_BIASES{ "RANDOM_BIASES" };
inline const juce::Identifier RANDOM_BIAS{ "RANDOM_BIAS" };
inline const juce::Identifier index{ "index" };
inline const juce::Identifier value{ "value" };

// Names the parameter of a parameter child of the state tree.
inline const juce::Identifier id{ "id" };

// The state child holding the selected model.
inline const juce::Identifier modelIndex{ "modelIndex" };

// The display settings tree and its one property.
inline const juce::Identifier SETTINGS{ "SETTINGS" };
inline const juce::Identifier showCrosshair{ "showCrosshair" };
} // namespace stateIdentifiers
