#pragma once

#include <juce_data_structures/juce_data_structures.h>

// The plug-in's whole state as one value tree of type ZIVEK_VELTRO: the host parameters as
// PARAM children, the three override switches as root properties, RANDOM_BIASES with 186
// RANDOM_BIAS {index, value} children and modelIndex {value}. Its XML text is both the host
// state and the content of a ".preset" file.
using PluginStateTree = juce::ValueTree;

namespace PluginState
{
// Bounds of what the format holds, checked before a text is parsed. Its own text is about
// 13 KB and nests three elements deep (ZIVEK_VELTRO, RANDOM_BIASES, RANDOM_BIAS); anything
// larger or deeper is not a state of ours, and parsing it could take the host's stack (the
// XML parser recurses per level) or seconds of its main thread.
constexpr size_t maxTextBytes = 64 * 1024;
constexpr int maxDepth = 3;
// Its text has 198 elements with at most three attributes each; JUCE's parser and value tree
// take time that grows faster than the count with thousands of them.
constexpr int maxElements = 1024;
constexpr int maxAttributesPerElement = 32;

// Walks the markup of an XML text by the rules of JUCE's XML parser, without parsing it: true
// when the text is one element (with white space, comments and processing instructions around
// it), no element nests deeper than maxNesting, it has no more than maxElements elements and
// maxAttributesPerElement attributes on any, every tag is closed by its own name, every
// attribute value is quoted and every reference is one of XML's five or a character number.
// Anything the parser would read differently from this walk (an unquoted value, a stray
// close tag, a declaration whose entities it would expand, a second root) gives false, so the
// parser never recurses deeper than the walk counted.
bool markupWithin (const char* text, size_t numBytes, int maxNesting);

// JUCE's default XML text of the tree: the UTF-8 header, an empty line, two-space indents,
// attributes wrapped past 60 columns, CR LF after every line including the last. Empty for
// an invalid tree.
juce::String toXmlText (const PluginStateTree& tree);

// The tree of an XML text, or an invalid tree when the text does not parse, its root is not
// ZIVEK_VELTRO, or it is larger or nests deeper than the format (a foreign or damaged state
// is never applied).
PluginStateTree fromXmlText (const juce::String& text);

// The same from raw bytes (host state, file content); invalid for bytes that are not UTF-8 or
// that hold a zero byte before their end (zero bytes at the end are padding).
PluginStateTree fromUtf8 (const void* data, size_t numBytes);

// Reads a number out of a state property: a numeric var, or a text that is one whole decimal
// number. Anything else (no property, words, "5-", "1e1e1", "nan", "inf", an overflow) gives
// false.
bool readFiniteNumber (const juce::var& value, double& result);
} // namespace PluginState
