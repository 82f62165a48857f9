#include "processor/PluginState.h"

#include "processor/StateIdentifiers.h"

#include <cmath>
#include <limits>

namespace PluginState
{
juce::String toXmlText (const PluginStateTree& tree)
{
    if (!tree.isValid())
        return {};

    if (const auto xml = tree.createXml())
        return xml->toString();

    return {};
}

PluginStateTree fromXmlText (const juce::String& text)
{
    // A text cut short inside the root's start tag still parses without error in JUCE (the
    // element ends with the input), so a document must also end with a closed tag.
    if (!text.trimEnd().endsWithChar ('>'))
        return {};

    // Only a document that parses without any error is taken.
    juce::XmlDocument document (text);
    const auto xml = document.getDocumentElement();

    if (xml == nullptr || document.getLastParseError().isNotEmpty() ||
        !xml->hasTagName (stateIdentifiers::ZIVEK_VELTRO.toString()))
        return {};

    auto tree = juce::ValueTree::fromXml (*xml);
    return tree.hasType (stateIdentifiers::ZIVEK_VELTRO) ? tree : PluginStateTree();
}

PluginStateTree fromUtf8 (const void* data, size_t numBytes)
{
    if (data == nullptr || numBytes == 0 || numBytes > static_cast<size_t> (std::numeric_limits<int>::max()))
        return {};

    const auto* bytes = static_cast<const char*> (data);

    if (!juce::CharPointer_UTF8::isValidString (bytes, static_cast<int> (numBytes)))
        return {};

    return fromXmlText (juce::String::fromUTF8 (bytes, static_cast<int> (numBytes)));
}

bool readFiniteNumber (const juce::var& value, double& result)
{
    if (value.isInt() || value.isInt64() || value.isDouble() || value.isBool())
    {
        result = static_cast<double> (value);
        return std::isfinite (result);
    }

    if (!value.isString())
        return false;

    // JUCE's own number parsing is locale-independent but reads "abc" as 0; the text must
    // look like a number first.
    const auto text = value.toString().trim();
    if (text.isEmpty() || !text.containsOnly ("0123456789+-.eE") || !text.containsAnyOf ("0123456789"))
        return false;

    result = text.getDoubleValue();
    return std::isfinite (result);
}
} // namespace PluginState
