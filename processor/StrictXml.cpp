#include "processor/StrictXml.h"

#include <expat.h>

#include <climits>
#include <string>
#include <vector>

namespace
{
// Builds the tree from expat's callbacks and counts the bounds as it goes. A refusal stops
// the parser at once; nothing more is built after it.
class TreeBuilder
{
public:
    TreeBuilder (XML_Parser parserToStop, const StrictXml::Bounds& limits)
        : parser (parserToStop)
        , bounds (limits)
    {
    }

    void refuse (const juce::String& why)
    {
        if (error.isEmpty())
            error = why;
        XML_StopParser (parser, XML_FALSE);
    }

    bool refused() const { return error.isNotEmpty(); }

    void startElement (const XML_Char* name, const XML_Char** attributes)
    {
        if (refused())
            return;

        if (static_cast<int> (open.size()) >= bounds.maxDepth)
            return refuse ("elements nest deeper than " + juce::String (bounds.maxDepth) + " levels");
        if (++elements > bounds.maxElements)
            return refuse ("more than " + juce::String (bounds.maxElements) + " elements");

        int numAttributes = 0;
        for (auto** attribute = attributes; *attribute != nullptr; attribute += 2)
            ++numAttributes;
        if (numAttributes > bounds.maxAttributesPerElement)
            return refuse ("an element with more than " + juce::String (bounds.maxAttributesPerElement) +
                           " attributes");

        flushText();

        auto element = std::make_unique<juce::XmlElement> (juce::String::fromUTF8 (name));
        // expat has refused a document with an attribute given twice, so each one is new.
        for (auto** attribute = attributes; *attribute != nullptr; attribute += 2)
            element->setAttribute (juce::Identifier (juce::String::fromUTF8 (attribute[0])),
                                   juce::String::fromUTF8 (attribute[1]));

        auto* added = element.get();
        if (open.empty())
            root = std::move (element);
        else
            open.back()->addChildElement (element.release());
        open.push_back (added);
    }

    void endElement()
    {
        if (refused())
            return;
        flushText();
        open.pop_back();
    }

    void characters (const XML_Char* text, int length)
    {
        if (!refused() && !open.empty())
            pendingText.append (text, static_cast<size_t> (length));
    }

    std::unique_ptr<juce::XmlElement> root;
    juce::String error;

private:
    // A run of text between two tags becomes one text element, unless it is only white space.
    void flushText()
    {
        if (pendingText.empty())
            return;

        const auto text = juce::String::fromUTF8 (pendingText.data(), static_cast<int> (pendingText.size()));
        pendingText.clear();
        if (!open.empty() && text.containsNonWhitespaceChars())
            open.back()->addChildElement (juce::XmlElement::createTextElement (text));
    }

    XML_Parser parser;
    const StrictXml::Bounds& bounds;
    std::vector<juce::XmlElement*> open; // the elements not closed yet, the innermost last
    std::string pendingText;
    int elements = 0;
};

TreeBuilder& builderOf (void* userData)
{
    return *static_cast<TreeBuilder*> (userData);
}

struct ParserDeleter
{
    void operator() (XML_Parser parser) const { XML_ParserFree (parser); }
};
} // namespace

namespace StrictXml
{
Result read (const void* data, size_t numBytes, const Bounds& bounds)
{
    Result result;
    const auto refused = [&result] (const juce::String& why)
    {
        result.root.reset();
        result.error = why;
        return std::move (result);
    };

    if (data == nullptr || numBytes == 0)
        return refused ("no text");
    if (numBytes > bounds.maxBytes || numBytes > static_cast<size_t> (INT_MAX))
        return refused ("longer than " + juce::String (static_cast<juce::int64> (bounds.maxBytes)) + " bytes");

    const auto* bytes = static_cast<const char*> (data);
    while (numBytes > 0 && bytes[numBytes - 1] == 0)
        --numBytes;
    if (numBytes == 0)
        return refused ("no text");

    // The encoding given here overrides the document's declaration: the text is UTF-8, as
    // every writer of ours writes it, and bytes that are not are refused by the parser.
    const std::unique_ptr<XML_ParserStruct, ParserDeleter> parser (XML_ParserCreate ("UTF-8"));
    if (parser == nullptr)
        return refused ("no memory to read the text");

    TreeBuilder builder (parser.get(), bounds);
    XML_SetUserData (parser.get(), &builder);
    XML_SetParamEntityParsing (parser.get(), XML_PARAM_ENTITY_PARSING_NEVER);
    XML_SetElementHandler (
        parser.get(),
        [] (void* user, const XML_Char* name, const XML_Char** attributes)
        { builderOf (user).startElement (name, attributes); },
        [] (void* user, const XML_Char*) { builderOf (user).endElement(); });
    XML_SetCharacterDataHandler (parser.get(), [] (void* user, const XML_Char* text, int length)
                                 { builderOf (user).characters (text, length); });
    // A document type declaration is where entities are declared, and with them the
    // expansions that cost memory and time out of all proportion to the text: none is read.
    XML_SetStartDoctypeDeclHandler (
        parser.get(), [] (void* user, const XML_Char*, const XML_Char*, const XML_Char*, int)
        { builderOf (user).refuse ("a document type declaration, which no file of ours has"); });

    const auto status = XML_Parse (parser.get(), bytes, static_cast<int> (numBytes), XML_TRUE);

    if (builder.refused())
        return refused (builder.error);
    if (status != XML_STATUS_OK || builder.root == nullptr)
        return refused ("not well-formed XML at line " +
                        juce::String (static_cast<juce::int64> (XML_GetCurrentLineNumber (parser.get()))) + ": " +
                        juce::String (XML_ErrorString (XML_GetErrorCode (parser.get()))));

    result.root = std::move (builder.root);
    return result;
}
} // namespace StrictXml
