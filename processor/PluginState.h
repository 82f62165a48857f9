#pragma once

#include <juce_data_structures/juce_data_structures.h>

// The plug-in's whole state as one value tree of type ZIVEK_VELTRO: the host parameters as
// PARAM children, the three override switches as root properties, RANDOM_BIASES with 186
// RANDOM_BIAS {index, value} children and modelIndex {value}. Its XML text is both the host
// state and the content of a ".preset" file.
using PluginStateTree = juce::ValueTree;

namespace PluginState
{
// Bounds of what the format holds, counted by the reader as it builds the tree (StrictXml).
// Its own text is about 13 KB and nests three elements deep (ZIVEK_VELTRO, RANDOM_BIASES,
// RANDOM_BIAS), with 198 elements of at most three attributes each: anything larger is not a
// state of ours.
constexpr size_t maxTextBytes = 64 * 1024;
constexpr int maxDepth = 3;
constexpr int maxElements = 1024;
constexpr int maxAttributesPerElement = 32;

// JUCE's default XML text of the tree: the UTF-8 header, an empty line, two-space indents,
// attributes wrapped past 60 columns, CR LF after every line including the last. Empty for
// an invalid tree.
juce::String toXmlText (const PluginStateTree& tree);

// The tree of a state's bytes (host state, preset file), read by the strict reader: invalid
// when they are not well-formed UTF-8 XML, hold a document type declaration, exceed the
// bounds above, or their root is not ZIVEK_VELTRO (a foreign or damaged state is never
// applied). Zero bytes at the end are padding; error, when given, receives the reason.
PluginStateTree fromUtf8 (const void* data, size_t numBytes, juce::String* error = nullptr);

// The same from a text (tests and tools).
PluginStateTree fromXmlText (const juce::String& text);

// Reads a number out of a state property: a numeric var, or a text that is one whole decimal
// number. Anything else (no property, words, "5-", "1e1e1", "nan", "inf", an overflow) gives
// false.
bool readFiniteNumber (const juce::var& value, double& result);
} // namespace PluginState
