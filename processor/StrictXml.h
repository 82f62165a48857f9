#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>
#include <memory>

// The one reader of XML that comes from outside the process: host states, preset files and
// settings files. It is expat, which refuses whatever is not well-formed (invalid or overlong
// UTF-8 among it) and keeps its own stack, so nesting never recurses on the caller's. On top
// of that it refuses any document type declaration (and with it every entity but XML's five
// and character references), and it counts the bounds below while it builds the tree, in the
// same callbacks: what is counted is exactly what is built.
//
// The tree it gives is the one JUCE's own parser gives for the same well-formed text:
// elements with their attributes in the order of the text, and text runs that hold anything
// but white space as text elements (comments, processing instructions and white space
// between elements are dropped). JUCE's XmlDocument never sees outside bytes.
namespace StrictXml
{
struct Bounds
{
    size_t maxBytes;             // the whole text, in bytes
    int maxDepth;                // element nesting; the root is at depth 1
    int maxElements;             // elements in the whole document
    int maxAttributesPerElement; // attributes on any one element
};

struct Result
{
    std::unique_ptr<juce::XmlElement> root; // null when the text was refused
    juce::String error;                     // why it was refused, for a message or a log
};

// Reads numBytes of UTF-8 text (whatever encoding its declaration names). Zero bytes at the
// end are taken as padding, as some hosts hand over a text with its terminator.
Result read (const void* data, size_t numBytes, const Bounds& bounds);
} // namespace StrictXml
