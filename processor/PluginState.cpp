#include "processor/PluginState.h"

#include "processor/StateIdentifiers.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

namespace
{
// A walk over an XML text by the rules of JUCE's XmlDocument, which reads the state: it
// accepts only markup that the parser reads the way the walk does, so that the depth it
// counts is the depth the parser recurses to. Whatever the parser would read differently
// from well-formed XML (an attribute value without quotes ends the tag there and turns the
// rest into text and children; a close tag is taken without its name being looked at; a
// reference the parser does not know stands for its own name, markup included) is refused.
class MarkupWalk
{
public:
    MarkupWalk (const char* textToWalk, size_t size)
        : text (textToWalk)
        , numBytes (size)
    {
    }

    bool within (int maxNesting)
    {
        // Before the root: white space, comments and processing instructions (the header).
        if (!skipSpace() || at >= numBytes || text[at] != '<')
            return false;

        std::vector<std::pair<size_t, size_t>> open; // names of the open elements
        for (;;)
        {
            if (startsWith ("</"))
            {
                if (open.empty() || !closeTag (open.back()))
                    return false;
                open.pop_back();
            }
            else if (startsWith ("<![CDATA["))
            {
                if (open.empty() || !skipPast (at + 9, "]]>"))
                    return false;
            }
            else if (at < numBytes && text[at] == '<')
            {
                std::pair<size_t, size_t> name;
                bool closed = false;
                if (static_cast<int> (open.size()) >= maxNesting || !startTag (name, closed))
                    return false;
                if (!closed)
                    open.push_back (name);
            }
            else if (open.empty() || !characters())
                return false;

            if (open.empty())
                break;

            // Comments and processing instructions between children are skipped as the
            // parser skips them.
            if (!skipSpace() || at >= numBytes)
                return false;
        }

        // One document: after the root, nothing but white space, comments and processing
        // instructions (the parser would ignore whatever follows).
        return skipSpace() && at == numBytes;
    }

private:
    bool startsWith (const char* prefix) const
    {
        const auto length = std::strlen (prefix);
        return at + length <= numBytes && std::memcmp (text + at, prefix, length) == 0;
    }

    // Moves past the first end marker at or after from; false when there is none.
    bool skipPast (size_t from, const char* end)
    {
        const auto length = std::strlen (end);
        for (size_t i = from; i + length <= numBytes; ++i)
            if (std::memcmp (text + i, end, length) == 0)
            {
                at = i + length;
                return true;
            }
        return false;
    }

    static bool isSpace (char c) { return c == ' ' || (c >= 9 && c <= 13); }

    // The parser's name characters, ASCII only: a name that goes on in other characters is
    // refused rather than read by a rule that depends on the parser's locale.
    static bool isNameChar (char c)
    {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-' ||
               c == ':' || c == '.';
    }

    // The parser's white space: spaces, comments and processing instructions; false for one
    // that is not closed.
    bool skipSpace()
    {
        for (;;)
        {
            while (at < numBytes && isSpace (text[at]))
                ++at;
            if (startsWith ("<!--"))
            {
                if (!skipPast (at + 4, "-->"))
                    return false;
            }
            else if (startsWith ("<?"))
            {
                if (!skipPast (at + 2, "?>"))
                    return false;
            }
            else
                return true;
        }
    }

    // A name that ends in a character the parser ends it at.
    bool name (std::pair<size_t, size_t>& result)
    {
        const auto start = at;
        while (at < numBytes && isNameChar (text[at]))
            ++at;
        result = { start, at - start };
        return at > start && at < numBytes && static_cast<unsigned char> (text[at]) < 0x80;
    }

    // A reference that the parser reads as one character: &amp; &quot; &apos; &lt; &gt; (in
    // any case, as the parser compares them) or a numeric one of a Unicode character.
    bool reference()
    {
        const auto lower = [] (char c) { return c >= 'A' && c <= 'Z' ? static_cast<char> (c - 'A' + 'a') : c; };
        for (const char* known : { "&amp;", "&quot;", "&apos;", "&lt;", "&gt;" })
        {
            const auto length = std::strlen (known);
            size_t i = 0;
            while (i < length && at + i < numBytes && lower (text[at + i]) == known[i])
                ++i;
            if (i == length)
            {
                at += length;
                return true;
            }
        }

        const bool hex = startsWith ("&#x") || startsWith ("&#X");
        if (!hex && !startsWith ("&#"))
            return false;

        at += hex ? 3 : 2;
        const auto start = at;
        uint32_t code = 0;
        for (; at < numBytes && text[at] != ';'; ++at)
        {
            const auto digit =
                hex ? juce::CharacterFunctions::getHexDigitValue (static_cast<juce::juce_wchar> (text[at]))
                    : (text[at] >= '0' && text[at] <= '9' ? text[at] - '0' : -1);
            if (digit < 0 || at - start >= (hex ? 6u : 7u))
                return false;
            code = code * (hex ? 16u : 10u) + static_cast<uint32_t> (digit);
        }

        if (at >= numBytes || at == start || code == 0 || code > 0x10ffff || (code >= 0xd800 && code <= 0xdfff))
            return false;
        ++at;
        return true;
    }

    // <name (attribute="value")* > or />; every value quoted.
    bool startTag (std::pair<size_t, size_t>& tagName, bool& closed)
    {
        if (++elements > PluginState::maxElements)
            return false;

        int attributes = 0;
        ++at;
        // The parser allows space between '<' and the name.
        if (!skipSpace() || !name (tagName))
            return false;

        for (;;)
        {
            if (!skipSpace() || at >= numBytes)
                return false;

            if (startsWith ("/>"))
            {
                at += 2;
                closed = true;
                return true;
            }
            if (text[at] == '>')
            {
                ++at;
                return true;
            }

            std::pair<size_t, size_t> attribute;
            if (++attributes > PluginState::maxAttributesPerElement || !name (attribute) || !skipSpace() ||
                at >= numBytes || text[at] != '=')
                return false;
            ++at;
            if (!skipSpace() || at >= numBytes || (text[at] != '"' && text[at] != '\''))
                return false;

            const char quote = text[at++];
            while (at < numBytes && text[at] != quote)
                if (text[at] != '&')
                    ++at;
                else if (!reference())
                    return false;
            if (at >= numBytes)
                return false;
            ++at;
        }
    }

    // </name> of the innermost open element (the parser takes any text up to '>').
    bool closeTag (std::pair<size_t, size_t> openName)
    {
        at += 2;
        std::pair<size_t, size_t> closeName;
        if (!name (closeName) || closeName.second != openName.second ||
            std::memcmp (text + closeName.first, text + openName.first, openName.second) != 0)
            return false;
        while (at < numBytes && isSpace (text[at]))
            ++at;
        if (at >= numBytes || text[at] != '>')
            return false;
        ++at;
        return true;
    }

    // Text inside an element, up to the next '<'.
    bool characters()
    {
        while (at < numBytes && text[at] != '<')
            if (text[at] != '&')
                ++at;
            else if (!reference())
                return false;
        return at < numBytes;
    }

    const char* text;
    size_t numBytes;
    size_t at = 0;
    int elements = 0;
};
} // namespace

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
    return MarkupWalk (text, numBytes).within (maxNesting);
}

PluginStateTree fromXmlText (const juce::String& text)
{
    const auto numBytes = text.getNumBytesAsUTF8();
    if (numBytes > maxTextBytes || !markupWithin (text.toRawUTF8(), numBytes, maxDepth))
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

    // Zero bytes at the end are taken as padding; one before other bytes would end the text
    // there and hide what follows it.
    while (numBytes > 0 && bytes[numBytes - 1] == 0)
        --numBytes;

    if (numBytes == 0 || std::memchr (bytes, 0, numBytes) != nullptr ||
        !juce::CharPointer_UTF8::isValidString (bytes, static_cast<int> (numBytes)))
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

    // JUCE's own number parsing is locale-independent but reads "abc" as 0 and "5-" as 5: the
    // whole text must be one decimal number, [+-]digits[.digits][e[+-]digits].
    const auto text = value.toString().trim();
    auto p = text.getCharPointer();
    const auto isDigit = [&p] { return *p >= '0' && *p <= '9'; };
    int digits = 0;

    if (*p == '+' || *p == '-')
        ++p;
    for (; isDigit(); ++p)
        ++digits;
    if (*p == '.')
        for (++p; isDigit(); ++p)
            ++digits;
    if (digits == 0)
        return false;
    if (*p == 'e' || *p == 'E')
    {
        ++p;
        if (*p == '+' || *p == '-')
            ++p;
        if (!isDigit())
            return false;
        while (isDigit())
            ++p;
    }
    if (!p.isEmpty())
        return false;

    result = text.getDoubleValue();
    return std::isfinite (result);
}
} // namespace PluginState
