// The strict reader of XML from outside: the tree it builds, the bounds it counts, and what it
// refuses, with JUCE's own parser as the oracle for well-formed texts.

#include "processor/StrictXml.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
const StrictXml::Bounds roomy{ 1 << 20, 64, 10000, 100 };

StrictXml::Result readText (const std::string& text, const StrictXml::Bounds& bounds = roomy)
{
    return StrictXml::read (text.data(), text.size(), bounds);
}

std::string repeatedText (const std::string& text, int times)
{
    std::string result;
    for (int i = 0; i < times; ++i)
        result += text;
    return result;
}
} // namespace

// Elements, attributes in their order, text runs (white space between elements dropped, CDATA
// and references taken as their characters): the tree JUCE's parser builds from the same text.
TEST (StrictXml, BuildsTheTreeJucesParserBuilds)
{
    const std::string texts[] = {
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n\r\n<A b=\"1\" a=\"2\">\r\n  <C/>\r\n  <D "
        "x=\"&lt;&amp;&gt;\"/>\r\n</A>\r\n",
        "<A>hello<B/> world &amp; more </A>",
        "<A><![CDATA[<not> & markup]]></A>",
        "<A x=\"&#x20AC;&#8364;\">\xe2\x82\xac</A>",
        "<!-- before --><A><!-- inside --><?pi data?><B><C><D/></C></B></A><!-- after -->",
    };
    for (const auto& text : texts)
    {
        SCOPED_TRACE (text);
        const auto result = readText (text);
        ASSERT_NE (result.root, nullptr) << result.error;
        EXPECT_TRUE (result.error.isEmpty());
        const auto expected = juce::parseXML (juce::String::fromUTF8 (text.data(), static_cast<int> (text.size())));
        ASSERT_NE (expected, nullptr);
        EXPECT_TRUE (result.root->isEquivalentTo (expected.get(), false))
            << result.root->toString().toStdString() << "\n"
            << expected->toString().toStdString();
    }
}

// Each bound holds at its value and refuses one past it, with a reason that names it.
TEST (StrictXml, CountsItsBoundsWhereItBuilds)
{
    const StrictXml::Bounds bounds{ 4096, 3, 10, 4 };
    const struct
    {
        std::string atBound, pastBound, reason;
    } cases[] = {
        { "<a><b><c/></b></a>", "<a><b><c><d/></c></b></a>", "nest deeper than 3" },
        { "<a>" + repeatedText ("<b/>", 9) + "</a>", "<a>" + repeatedText ("<b/>", 10) + "</a>",
          "more than 10 elements" },
        { "<a p=\"1\" q=\"1\" r=\"1\" s=\"1\"/>", "<a p=\"1\" q=\"1\" r=\"1\" s=\"1\" t=\"1\"/>",
          "more than 4 attributes" },
        { "<a x=\"" + std::string (4096 - 9, 'x') + "\"/>", "<a x=\"" + std::string (4096 - 8, 'x') + "\"/>",
          "longer than 4096 bytes" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.reason);
        EXPECT_NE (readText (c.atBound, bounds).root, nullptr) << readText (c.atBound, bounds).error;
        const auto refused = readText (c.pastBound, bounds);
        EXPECT_EQ (refused.root, nullptr);
        EXPECT_TRUE (refused.error.contains (c.reason)) << refused.error;
    }
}

// Zero bytes after the text are padding; anything else about the bytes is the parser's to
// judge, and a refusal says why.
TEST (StrictXml, RefusesWithAReason)
{
    const std::string padded = std::string ("<a/>") + std::string (3, '\0');
    EXPECT_NE (readText (padded).root, nullptr);

    const struct
    {
        std::string text, reason;
    } refused[] = {
        { "", "no text" },
        { std::string (4, '\0'), "no text" },
        { "<!DOCTYPE a><a/>", "document type declaration" },
        { "<a>\n<b></a>", "not well-formed XML at line 2" },
        { "<a b=\"&c;\"/>", "not well-formed XML" },
        { "<a/><a/>", "not well-formed XML" },
        { "<a>\xc0\xbc</a>", "not well-formed XML" },
        { std::string ("<a>") + '\0' + "</a>", "not well-formed XML" },
    };
    for (const auto& c : refused)
    {
        SCOPED_TRACE (c.reason);
        const auto result = readText (c.text);
        EXPECT_EQ (result.root, nullptr);
        EXPECT_TRUE (result.error.contains (c.reason)) << result.error;
    }
    EXPECT_EQ (StrictXml::read (nullptr, 10, roomy).root, nullptr);
}
