#include "processor/PluginState.h"

#include "processor/StateIdentifiers.h"

#include <cmath>
#include <cstring>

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

bool markupWithin (const char* text, size_t numBytes, int maxNesting)
{
    const auto startsWith = [&] (size_t at, const char* prefix)
    {
        const auto length = std::strlen (prefix);
        return at + length <= numBytes && std::memcmp (text + at, prefix, length) == 0;
    };
    // The position after the first end marker at or after from, or numBytes + 1 when none.
    const auto skipPast = [&] (size_t from, const char* end)
    {
        const auto length = std::strlen (end);
        for (size_t at = from; at + length <= numBytes; ++at)
            if (std::memcmp (text + at, end, length) == 0)
                return at + length;
        return numBytes + 1;
    };

    int depth = 0;
    size_t at = 0;

    while (at < numBytes)
    {
        if (text[at] != '<')
            ++at;
        else if (startsWith (at, "<?"))
            at = skipPast (at + 2, "?>");
        else if (startsWith (at, "<!--"))
            at = skipPast (at + 4, "-->");
        else if (startsWith (at, "<![CDATA["))
            at = skipPast (at + 9, "]]>");
        else if (startsWith (at, "<!"))
            return false;
        else if (startsWith (at, "</"))
        {
            --depth;
            at = skipPast (at + 2, ">");
        }
        else
        {
            if (++depth > maxNesting)
                return false;

            // A start tag ends at the first '>' outside its quoted attribute values.
            char quote = 0;
            size_t end = at + 1;
            for (; end < numBytes; ++end)
            {
                const char c = text[end];
                if (quote != 0)
                    quote = c == quote ? 0 : quote;
                else if (c == '"' || c == '\'')
                    quote = c;
                else if (c == '>')
                    break;
            }

            if (end >= numBytes)
                return false;

            if (text[end - 1] == '/')
                --depth;

            at = end + 1;
        }
    }

    return at == numBytes;
}

PluginStateTree fromXmlText (const juce::String& text)
{
    const auto numBytes = text.getNumBytesAsUTF8();
    if (numBytes > maxTextBytes || !markupWithin (text.toRawUTF8(), numBytes, maxDepth))
        return {};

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
    if (data == nullptr || numBytes == 0 || numBytes > maxTextBytes)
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
