// The plug-in state tree, its XML text and the host state calls, on the real processor with
// a test patch.

#include "processor/PluginState.h"
#include "processor/StateIdentifiers.h"
#include "processor/support/ProcessorFixture.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>

namespace
{
namespace ids = stateIdentifiers;

juce::MemoryBlock hostState (AudioPluginAudioProcessor& p)
{
    juce::MemoryBlock block;
    p.getStateInformation (block);
    return block;
}

juce::String textOf (const juce::MemoryBlock& block)
{
    return juce::String::fromUTF8 (static_cast<const char*> (block.getData()), static_cast<int> (block.getSize()));
}

void setHostState (AudioPluginAudioProcessor& p, const juce::String& text)
{
    p.setStateInformation (text.toRawUTF8(), static_cast<int> (text.getNumBytesAsUTF8()));
}

float realValue (TestProcessor& p, const char* id)
{
    auto& parameter = p.parameter (id);
    return parameter.convertFrom0to1 (parameter.getValue());
}

// A processor moved away from every default: pad, Instability, Bend, a model, randomised
// biases and one override switch.
void moveAwayFromDefaults (TestProcessor& p)
{
    p.parameter ("MatterX").setValueNotifyingHost (0.3f);
    p.parameter ("MatterY").setValueNotifyingHost (0.8f);
    p.parameter ("Instability").setValueNotifyingHost (0.37f);
    p.parameter ("Bend").setValueNotifyingHost (5.0f / 12.0f);
    p->setModelIndex (3);
    p->randomize();
    p->spikeOverride = true;
    p->stressOverride = true;
    p.parameter ("Stress").setValueNotifyingHost (0.125f);
    p.parameter ("Spike").setValueNotifyingHost (0.75f);
    p->updateMapping();
}

// The state text with one attribute of one element replaced (the first element whose tag
// and, when given, attribute match).
juce::String withAttribute (const juce::String& text, const juce::String& tag, const juce::String& matchName,
                            const juce::String& matchValue, const juce::String& name, const juce::String& value)
{
    auto xml = juce::parseXML (text);
    for (auto* e : xml->getChildWithTagNameIterator (tag))
        if (matchName.isEmpty() || e->getStringAttribute (matchName) == matchValue)
        {
            e->setAttribute (name, value);
            break;
        }
    return xml->toString();
}
} // namespace

TEST (PluginStateText, IsJucesXmlWithCrLfAndNothingAround)
{
    TestProcessor p;
    p->setModelIndex (2); // every bias 0

    const auto block = hostState (*p);
    const auto* bytes = static_cast<const char*> (block.getData());
    const std::string text (bytes, block.getSize());

    const std::string header = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n\r\n<ZIVEK_VELTRO";
    EXPECT_EQ (text.rfind (header, 0), 0u);
    EXPECT_EQ (text.substr (text.size() - 17), "</ZIVEK_VELTRO>\r\n");
    EXPECT_EQ (text.find ('\0'), std::string::npos);

    size_t lines = 0;
    for (size_t i = 0; i < text.size(); ++i)
        if (text[i] == '\n')
        {
            ++lines;
            EXPECT_TRUE (i > 0 && text[i - 1] == '\r') << "bare LF at byte " << i;
        }
    EXPECT_GT (lines, 186u);

    // All 186 biases are written even when they are 0, in index order, after the PARAM
    // children (in the order JUCE's parameter state keeps them: by id) and before modelIndex.
    auto xml = juce::parseXML (juce::String (text));
    ASSERT_NE (xml, nullptr);
    const auto* biasesElement = xml->getChildByName ("RANDOM_BIASES");
    ASSERT_NE (biasesElement, nullptr);
    ASSERT_EQ (biasesElement->getNumChildElements(), 186);
    for (int i = 0; i < 186; ++i)
    {
        EXPECT_EQ (biasesElement->getChildElement (i)->getIntAttribute ("index", -1), i);
        EXPECT_EQ (biasesElement->getChildElement (i)->getDoubleAttribute ("value", -1.0), 0.0);
    }

    std::vector<juce::String> order;
    for (auto* child : xml->getChildIterator())
        order.push_back (child->getTagName() +
                         (child->hasAttribute ("id") ? ":" + child->getStringAttribute ("id") : ""));
    const std::vector<juce::String> expected = { "PARAM:Bend",    "PARAM:Bleed",   "PARAM:Fluid",  "PARAM:Instability",
                                                 "PARAM:MatterX", "PARAM:MatterY", "PARAM:Random", "PARAM:Spike",
                                                 "PARAM:Stress",  "RANDOM_BIASES", "modelIndex" };
    EXPECT_EQ (order, expected);
    EXPECT_EQ (xml->getChildByName ("modelIndex")->getIntAttribute ("value", -1), 2);
}

TEST (PluginStateRoundTrip, AnotherInstanceTakesUpEverythingSaved)
{
    TestProcessor saved;
    moveAwayFromDefaults (saved);
    const auto state = hostState (*saved);

    TestProcessor restored;
    restored->setStateInformation (state.getData(), static_cast<int> (state.getSize()));

    EXPECT_EQ (restored->getBiases(), saved->getBiases()); // exactly, as floats
    EXPECT_EQ (restored->getModelIndex(), 3);
    EXPECT_TRUE (restored->spikeOverride.load());
    EXPECT_FALSE (restored->bleedOverride.load());
    EXPECT_TRUE (restored->stressOverride.load());
    for (const char* id : { "Fluid", "Stress", "Bleed", "Spike", "Bend", "MatterX", "MatterY", "Instability" })
        EXPECT_FLOAT_EQ (restored.parameter (id).getValue(), saved.parameter (id).getValue()) << id;
    EXPECT_FLOAT_EQ (realValue (restored, "Instability"), 37.0f);
    EXPECT_FLOAT_EQ (realValue (restored, "Bend"), 5.0f);
    EXPECT_FLOAT_EQ (realValue (restored, "Stress"), 62.5f);
    EXPECT_FLOAT_EQ (realValue (restored, "Spike"), 150.0f);

    // No note has played in either, so the jitter is 0 in both and the lists agree.
    EXPECT_EQ (restored->getOutputValues(), saved->getOutputValues());
    restored.block();
    ASSERT_FALSE (restored.patch->lists.empty());
    EXPECT_EQ (restored.patch->lists.back().items.size(), 186u);

    // Saving again gives the same bytes.
    EXPECT_EQ (hostState (*restored), state);
}

TEST (PluginStateLoad, ModelAndBiasChildrenDecideTheBiases)
{
    TestProcessor source;
    moveAwayFromDefaults (source);
    const auto full = textOf (hostState (*source));

    struct Case
    {
        const char* name;
        bool keepBiases, keepModel;
    };
    const Case cases[] = { { "biases and model", true, true },
                           { "model only", false, true },
                           { "biases only", true, false },
                           { "neither", false, false } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto tree = PluginState::fromXmlText (full);
        ASSERT_TRUE (tree.isValid());
        if (!c.keepBiases)
            tree.removeChild (tree.getChildWithName (ids::RANDOM_BIASES), nullptr);
        if (!c.keepModel)
            tree.removeChild (tree.getChildWithName (ids::modelIndex), nullptr);

        TestProcessor p;
        const auto before = p->getBiases();
        ASSERT_TRUE (p->loadStateFromTree (tree));

        if (c.keepBiases)
            EXPECT_EQ (p->getBiases(), source->getBiases());
        else if (c.keepModel)
            EXPECT_EQ (p->getBiases(), juce::Array<float> (std::vector<float> (186, 0.0f).data(), 186));
        else
            EXPECT_EQ (p->getBiases(), before);

        EXPECT_EQ (p->getModelIndex(), c.keepModel ? 3 : 7);
    }
}

TEST (PluginStateLoad, ClearsTheUndoHistoryAndMapsAgain)
{
    TestProcessor source;
    const auto state = hostState (*source);

    TestProcessor p;
    p->randomize();
    ASSERT_TRUE (p->getUndoManager().canUndo());
    p.block();
    const auto listsBefore = p.patch->lists.size();

    setHostState (*p, textOf (state));
    EXPECT_FALSE (p->getUndoManager().canUndo());
    p.block();
    EXPECT_GT (p.patch->lists.size(), listsBefore);
    EXPECT_EQ (p.patch->lists.back().items.size(), 186u);
}

// Anything that is not a whole ZIVEK_VELTRO state leaves the instance exactly as it was.
TEST (PluginStateLoad, RejectsWhatIsNotAState)
{
    TestProcessor source;
    const auto valid = textOf (hostState (*source));

    const juce::String rejected[] = {
        "",
        "garbage that is not XML",
        valid.substring (0, valid.length() / 2),
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<OTHER_PLUGIN a=\"1\"/>\r\n",
        "<ZIVEK_VELTRO",
        "<ZIVEK_VELTRO BleedOverride=\"1\">\r\n  <PARAM id=\"MatterX\" value=\"0.9\"/>\r\n",
        valid.replace ("ZIVEK_VELTRO", "ZIVEK_VELTRA"),
    };

    TestProcessor p;
    moveAwayFromDefaults (p);
    const auto before = hostState (*p);

    for (const auto& text : rejected)
    {
        SCOPED_TRACE (text.substring (0, 60).toStdString());
        setHostState (*p, text);
        EXPECT_EQ (hostState (*p), before);
        EXPECT_TRUE (p->getUndoManager().canUndo());
        EXPECT_FALSE (p->loadStateFromTree (PluginState::fromXmlText (text)));
    }

    // Bytes that are not UTF-8, a state cut before its end with a zero in it, a null pointer.
    const char notUtf8[] = { '<', 'Z', '\xff', '\xfe', '>', '\x80' };
    p->setStateInformation (notUtf8, static_cast<int> (sizeof (notUtf8)));
    EXPECT_EQ (hostState (*p), before);
    std::string withZero (valid.toRawUTF8(), 40);
    withZero[20] = '\0';
    p->setStateInformation (withZero.data(), static_cast<int> (withZero.size()));
    EXPECT_EQ (hostState (*p), before);
    p->setStateInformation (nullptr, 100);
    p->setStateInformation (valid.toRawUTF8(), 0);
    p->setStateInformation (valid.toRawUTF8(), -5);
    EXPECT_EQ (hostState (*p), before);
    EXPECT_FALSE (p->loadStateFromTree (juce::ValueTree ("ZIVEK_VELTRA")));
    EXPECT_FALSE (p->loadStateFromTree ({}));
    EXPECT_EQ (hostState (*p), before);
}

// Values that do not fit are clamped into their range, or ignored when they are no finite
// number; the rest of the state still loads.
TEST (PluginStateLoad, ClampsOrIgnoresValuesThatDoNotFit)
{
    TestProcessor source;
    moveAwayFromDefaults (source);
    const auto valid = textOf (hostState (*source));

    TestProcessor reference;
    setHostState (*reference, valid);

    struct Case
    {
        const char* id;
        const char* text;
        float expectedReal; // NaN: the value the processor had before (reference's value)
    };
    const float unchanged = std::numeric_limits<float>::quiet_NaN();
    const Case cases[] = {
        { "MatterX", "7", 1.0f },
        { "MatterX", "-3", 0.0f },
        { "MatterX", "nan", unchanged },
        { "MatterX", "inf", unchanged },
        { "MatterX", "abc", unchanged },
        { "MatterX", "", unchanged },
        { "Stress", "1e9", 500.0f },
        { "Stress", "-1e300", 0.0f },
        { "Stress", "1e999", unchanged },
        { "Bend", "40", 12.0f },
        { "Instability", "250", 100.0f },
        { "Instability", "-7", 0.0f },
        { "Instability", "nan", unchanged },
        { "Spike", "0x20", unchanged },
        { "Spike", "150", 150.0f },
        // A value is one whole number text, or it is no value.
        { "Bend", "5-", unchanged },
        { "Bend", "1e1e1", unchanged },
        { "Bend", "1.2.3", unchanged },
        { "Bend", "+", unchanged },
        { "Bend", ".", unchanged },
        { "Bend", "1e", unchanged },
        { "Bend", "3 4", unchanged },
        { "Bend", " 4 ", 4.0f },
        { "Bend", "+4.", 4.0f },
        { "Bend", ".5e1", 5.0f },
        { "Instability", "2.5E+1", 25.0f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (std::string (c.id) + "=" + c.text);
        TestProcessor p;
        const float before = realValue (p, c.id);
        setHostState (*p, withAttribute (valid, "PARAM", "id", c.id, "value", c.text));

        const float real = realValue (p, c.id);
        EXPECT_TRUE (std::isfinite (real));
        if (std::isnan (c.expectedReal))
            EXPECT_FLOAT_EQ (real, before);
        else
            EXPECT_FLOAT_EQ (real, c.expectedReal);

        // The rest of the state is taken up as usual.
        EXPECT_EQ (p->getModelIndex(), 3);
        EXPECT_EQ (p->getBiases(), reference->getBiases());
        for (float v : p->getOutputValues())
            EXPECT_TRUE (v >= 0.0f && v <= 1.0f);
    }
}

TEST (PluginStateLoad, IgnoresModelIndexesAndBiasEntriesOutOfRange)
{
    TestProcessor source;
    moveAwayFromDefaults (source);
    const auto valid = textOf (hostState (*source));
    const auto savedBiases = source->getBiases();

    for (const char* model : { "16", "-1", "nan", "1e30", "2.5", "seven", "99999999999999999999" })
    {
        SCOPED_TRACE (model);
        TestProcessor p;
        setHostState (*p, withAttribute (valid, "modelIndex", {}, {}, "value", model));
        EXPECT_EQ (p->getModelIndex(), 7);
        EXPECT_EQ (p->getBiases(), savedBiases);
    }

    struct BiasCase
    {
        const char* index;
        const char* value;
        float expected; // for bias 0
    };
    // The model change that the state makes zeroes every bias first, so an ignored entry
    // leaves its bias at 0.
    const float saved0 = 0.0f;
    const BiasCase biasCases[] = {
        { "186", "0.25", saved0 }, { "-1", "0.25", saved0 }, { "abc", "0.25", saved0 },
        { "0.5", "0.25", saved0 }, { "0", "0.25", 0.25f },   { "0", "7", 0.5f },
        { "0", "-7", -0.5f },      { "0", "nan", saved0 },   { "0", "", saved0 },
    };
    for (const auto& c : biasCases)
    {
        SCOPED_TRACE (std::string (c.index) + " " + c.value);
        // The first RANDOM_BIAS entry (index 0) is rewritten.
        auto xml = juce::parseXML (valid);
        auto* first = xml->getChildByName ("RANDOM_BIASES")->getChildElement (0);
        first->setAttribute ("index", c.index);
        first->setAttribute ("value", c.value);

        TestProcessor p;
        setHostState (*p, xml->toString());
        auto expected = savedBiases;
        expected.set (0, c.expected);
        EXPECT_EQ (p->getBiases(), expected);
    }
}

// The format nests three elements deep and its text is about 13 KB: deeper or larger texts
// are refused before they are parsed, and so are declarations whose entities the parser
// would expand.
TEST (PluginStateLoad, RefusesTextsDeeperOrLargerThanTheFormat)
{
    TestProcessor source;
    const auto valid = textOf (hostState (*source));
    ASSERT_TRUE (PluginState::fromXmlText (valid).isValid());

    const auto nested = [] (int depth)
    {
        return "<ZIVEK_VELTRO>" + juce::String::repeatedString ("<a>", depth - 1) +
               juce::String::repeatedString ("</a>", depth - 1) + "</ZIVEK_VELTRO>";
    };
    EXPECT_TRUE (PluginState::fromXmlText (nested (3)).isValid());
    // A '>' or '/' inside an attribute value does not end or close a tag.
    EXPECT_TRUE (PluginState::fromXmlText ("<ZIVEK_VELTRO a=\"/>\"><b c='x/>'><d/></b></ZIVEK_VELTRO>").isValid());

    const juce::String refused[] = {
        nested (4),
        nested (100000),
        "<ZIVEK_VELTRO a=\"" + juce::String::repeatedString ("x", 70 * 1024) + "\"/>",
        "<!DOCTYPE ZIVEK_VELTRO [<!ENTITY a \"aaaa\">]><ZIVEK_VELTRO x=\"&a;\"/>",
    };
    TestProcessor p;
    moveAwayFromDefaults (p);
    const auto before = hostState (*p);

    for (const auto& text : refused)
    {
        SCOPED_TRACE (text.substring (0, 60).toStdString());
        EXPECT_FALSE (PluginState::fromXmlText (text).isValid());
        setHostState (*p, text);
        EXPECT_EQ (hostState (*p), before);
    }
}

// A state keeps the parameters for which it has no entry (or an entry without a value) at
// their values, and drops what the format does not have.
TEST (PluginStateLoad, ParametersWithoutEntriesKeepTheirValues)
{
    TestProcessor p;
    moveAwayFromDefaults (p);
    const auto bend = realValue (p, "Bend");
    const auto matterX = realValue (p, "MatterX");
    ASSERT_NE (bend, 7.0f);
    ASSERT_NE (matterX, 0.5f);

    ASSERT_TRUE (p->loadStateFromTree (PluginState::fromXmlText (
        "<ZIVEK_VELTRO extra=\"1\"><PARAM id=\"Bend\"/><PARAM id=\"Unknown\" value=\"3\"/><OTHER/></ZIVEK_VELTRO>")));
    EXPECT_EQ (realValue (p, "Bend"), bend);
    EXPECT_EQ (realValue (p, "MatterX"), matterX);
    EXPECT_EQ (realValue (p, "Instability"), 37.0f);

    const auto text = textOf (hostState (*p));
    EXPECT_FALSE (text.contains ("extra")) << text;
    EXPECT_FALSE (text.contains ("Unknown")) << text;
    EXPECT_FALSE (text.contains ("OTHER")) << text;
}

// Random is momentary: a state saved while it was held loads with it at 0, without a new
// randomisation, with the saved biases bit-exact and no undo step.
TEST (PluginStateLoad, RandomHeldAtSaveNeitherRandomisesNorStays)
{
    TestProcessor source;
    source.parameter ("Random").setValueNotifyingHost (1.0f);
    const auto savedBiases = source->getBiases();
    const auto state = textOf (hostState (*source));
    ASSERT_TRUE (state.contains ("<PARAM id=\"Random\" value=\"1")) << state;

    TestProcessor p;
    setHostState (*p, state);
    EXPECT_EQ (p.parameter ("Random").getValue(), 0.0f);
    EXPECT_EQ (p->getBiases(), savedBiases);
    EXPECT_FALSE (p->getUndoManager().canUndo());

    // The next press randomises as any press does.
    p.parameter ("Random").setValueNotifyingHost (1.0f);
    EXPECT_NE (p->getBiases(), savedBiases);
}

namespace
{
juce::String repeated (const char* text, int times)
{
    return juce::String::repeatedString (text, times);
}

// The text as UTF-8 bytes with raw bytes put in where "%" stands.
std::string withBytes (const std::string& text, const std::string& bytes)
{
    const auto at = text.find ('%');
    return text.substr (0, at) + bytes + text.substr (at + 1);
}
} // namespace

// The state is read by a strict reader: a well-formed text within the format's bounds gives
// the tree JUCE's own parser gives (for such texts the two agree); anything that is not
// well-formed, declares a document type, or exceeds the bounds is refused, and the instance
// keeps its state and says it did not take it.
TEST (PluginStateLoad, OnlyWellFormedTextsWithinTheFormatAreTaken)
{
    const juce::String root = "<ZIVEK_VELTRO>", end = "</ZIVEK_VELTRO>";
    const juce::String taken[] = {
        root + "<a><b/></a>" + end,
        "<?xml version=\"1.0\"?>\r\n<!-- c -->\r\n" + root + "<!-- <a><a><a><a> -->" + end + "\r\n<!-- after -->\r\n",
        "<ZIVEK_VELTRO a=\"&lt;b&gt;&amp;&quot;&apos;&#60;&#x3C;\" b='\"'><a c = \"1\" d=\"2\"/></ZIVEK_VELTRO >",
        "<ZIVEK_VELTRO a=\"/>\"><b c='x/>'><d/></b></ZIVEK_VELTRO>",
        root + "<a><![CDATA[<b><b><b><b>]]></a>" + end,
        root + "text &amp; more<a/>" + end,
        root + juce::String::fromUTF8 ("<a b=\"\xc3\xa9\xe2\x82\xac\xf0\x9f\x8e\xb9\"/>") + end,
        "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><ZIVEK_VELTRO/>",
        root + repeated ("<a/>", PluginState::maxElements - 1) + end,
        "<ZIVEK_VELTRO a=\"x&#10;y&#13;&#9;z\"/>",
    };
    for (const auto& text : taken)
    {
        SCOPED_TRACE (text.substring (0, 80).toStdString());
        const auto tree = PluginState::fromXmlText (text);
        ASSERT_TRUE (tree.isValid());
        const auto parsed = juce::parseXML (text);
        ASSERT_NE (parsed, nullptr);
        EXPECT_TRUE (tree.isEquivalentTo (juce::ValueTree::fromXml (*parsed)));
    }
    juce::String attributes;
    for (int i = 0; i < PluginState::maxAttributesPerElement; ++i)
        attributes << " a" << i << "=\"1\"";
    EXPECT_TRUE (PluginState::fromXmlText ("<ZIVEK_VELTRO" + attributes + "/>").isValid());

    const std::string rootBytes = "<ZIVEK_VELTRO>", endBytes = "</ZIVEK_VELTRO>";
    const std::string billionLaughs =
        "<!DOCTYPE ZIVEK_VELTRO [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\">"
        "<!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;\"><!ENTITY d \"&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;\">]>"
        "<ZIVEK_VELTRO x=\"&d;\"/>";
    const std::string refused[] = {
        // Unquoted values, a value without '=', a comment inside a tag, space before a name.
        "<ZIVEK_VELTRO><q b=x\"" + repeated ("<c>", 5000).toStdString() + "\"/>" + endBytes,
        rootBytes + "<q b>" + endBytes,
        "<ZIVEK_VELTRO a=\"1\" <!-- x --> b=\"2\"/>",
        "< ZIVEK_VELTRO/>",
        rootBytes + "<a/ >" + endBytes,
        // Close tags without their open tags, or another element's; unclosed; cut short.
        "</a>" + rootBytes + endBytes,
        rootBytes + "<a></b>" + endBytes,
        rootBytes + "<a><b></a></b>" + endBytes,
        rootBytes + "<a>",
        "<ZIVEK_VELTRO a=\"1",
        rootBytes + "<!-- " + endBytes,
        // Deeper than the format.
        rootBytes + "<a><b><c/></b></a>" + endBytes,
        rootBytes + repeated ("<a>", 20000).toStdString() + endBytes,
        // References other than XML's five and characters, in any case or form.
        rootBytes + "&" + repeated ("<c>", 5000).toStdString() + ";" + endBytes,
        rootBytes + "<a b=\"&x;\"/>" + endBytes,
        rootBytes + "<a b=\"&AMP;\"/>" + endBytes,
        rootBytes + "<a b=\"&#x\"/>" + endBytes,
        rootBytes + "<a b=\"&#0;\"/>" + endBytes,
        rootBytes + "<a b=\"&#xD800;\"/>" + endBytes,
        // Any document type declaration: plain, with an internal subset, behind comments and
        // processing instructions, with self-referencing, looping and amplifying entities.
        "<!DOCTYPE ZIVEK_VELTRO>" + rootBytes + endBytes,
        "<?xml version=\"1.0\"?><!-- x --><?pi x?>\r\n<!DOCTYPE ZIVEK_VELTRO [<!ATTLIST ZIVEK_VELTRO a CDATA "
        "\"1\">]><ZIVEK_VELTRO/>",
        "<!DOCTYPE ZIVEK_VELTRO [<!ENTITY a \"&a;\">]><ZIVEK_VELTRO x=\"&a;\"/>",
        "<!DOCTYPE ZIVEK_VELTRO [<!ENTITY a \"&b;\"><!ENTITY b \"&a;\">]><ZIVEK_VELTRO x=\"&a;\"/>",
        "<!DOCTYPE ZIVEK_VELTRO SYSTEM \"/etc/passwd\"><ZIVEK_VELTRO/>",
        billionLaughs,
        rootBytes + "<!ELEMENT a>" + endBytes,
        "<![CDATA[x]]>" + rootBytes + endBytes,
        // Overlong forms of markup characters ('<' '>' '"' '&' '/'), bytes that are not
        // UTF-8, a surrogate, a zero byte inside.
        withBytes ("<ZIVEK_VELTRO a=\"1\"%<a/></ZIVEK_VELTRO>", "\xc0\xbe"),
        withBytes ("<ZIVEK_VELTRO a=\"1%/>", "\xc0\xa2"),
        withBytes ("<ZIVEK_VELTRO>%a/></ZIVEK_VELTRO>", "\xc0\xbc"),
        withBytes ("<ZIVEK_VELTRO>%amp;</ZIVEK_VELTRO>", "\xe0\x80\xa6"),
        withBytes ("<ZIVEK_VELTRO%></ZIVEK_VELTRO>", "\xf0\x80\x80\xaf"),
        withBytes ("<ZIVEK_VELTRO a=\"%\"/>", "\xff\xfe"),
        withBytes ("<ZIVEK_VELTRO a=\"%\"/>", "\xed\xa0\x80"),
        withBytes ("<ZIVEK_VELTRO a=\"%\"/>", std::string (1, '\0')),
        // More elements, or more attributes on one, than the format by far; a longer text.
        rootBytes + repeated ("<a/>", PluginState::maxElements).toStdString() + endBytes,
        "<ZIVEK_VELTRO" + (attributes + " b=\"1\"").toStdString() + "/>",
        "<ZIVEK_VELTRO a=\"" + std::string (PluginState::maxTextBytes, 'x') + "\"/>",
        // One document only; another root element.
        rootBytes + endBytes + rootBytes + endBytes,
        rootBytes + endBytes + "junk",
        "junk" + rootBytes + endBytes,
        "<OTHER/>",
    };

    TestProcessor p;
    moveAwayFromDefaults (p);
    const auto before = hostState (*p);

    for (const auto& text : refused)
    {
        SCOPED_TRACE (text.substr (0, 80));
        juce::String why;
        EXPECT_FALSE (PluginState::fromUtf8 (text.data(), text.size(), &why).isValid());
        EXPECT_TRUE (why.isNotEmpty());
        p->setStateInformation (text.data(), static_cast<int> (text.size()));
        EXPECT_EQ (hostState (*p), before);
        EXPECT_FALSE (p->wasLastStateTaken());
    }
}

// A state is one document: a second root, a second whole state or anything else after the
// root refuses it; white space, comments and zero bytes of padding after it do not.
TEST (PluginStateLoad, ContentAfterTheRootRefusesTheState)
{
    TestProcessor source;
    moveAwayFromDefaults (source);
    const auto valid = textOf (hostState (*source));

    TestProcessor p;
    const auto before = hostState (*p);
    for (const auto& text : { valid + valid, valid + "<ZIVEK_VELTRO/>", valid + "x", valid + "</ZIVEK_VELTRO>" })
    {
        setHostState (*p, text);
        EXPECT_FALSE (p->wasLastStateTaken());
        EXPECT_EQ (hostState (*p), before);
    }
    std::string withZeroInside = valid.toStdString() + std::string (1, '\0') + "<ZIVEK_VELTRO/>";
    p->setStateInformation (withZeroInside.data(), static_cast<int> (withZeroInside.size()));
    EXPECT_FALSE (p->wasLastStateTaken());
    EXPECT_EQ (hostState (*p), before);

    for (const auto& text : { valid + "\r\n\r\n", valid + "<!-- saved -->\r\n" })
    {
        TestProcessor q;
        setHostState (*q, text);
        EXPECT_TRUE (q->wasLastStateTaken());
        EXPECT_EQ (textOf (hostState (*q)), valid);
    }
    std::string padded = valid.toStdString() + std::string (3, '\0');
    TestProcessor q;
    q->setStateInformation (padded.data(), static_cast<int> (padded.size()));
    EXPECT_TRUE (q->wasLastStateTaken());
    EXPECT_EQ (textOf (hostState (*q)), valid);
}

// A state that the plug-in (1.1.1) wrote before the checks above were made strict loads as it
// did: every value taken up, and saved again to the same bytes.
TEST (PluginStateLoad, AStateSavedByAnEarlierBuildLoadsTheSame)
{
    std::ifstream in (std::string (VELTRO_SOURCE_DIR) + "/tests/processor/data/state-1.1.1.xml", std::ios::binary);
    const std::string bytes{ std::istreambuf_iterator<char> (in), std::istreambuf_iterator<char>() };
    ASSERT_GT (bytes.size(), 10000u);

    TestProcessor p;
    p->setStateInformation (bytes.data(), static_cast<int> (bytes.size()));
    ASSERT_TRUE (p->wasLastStateTaken());
    EXPECT_FLOAT_EQ (realValue (p, "Bend"), 5.0f);
    EXPECT_FLOAT_EQ (realValue (p, "Instability"), 37.0f);
    EXPECT_FLOAT_EQ (realValue (p, "Stress"), 62.5f);
    EXPECT_FLOAT_EQ (realValue (p, "Spike"), 150.0f);
    EXPECT_FLOAT_EQ (realValue (p, "MatterX"), 0.3f);
    EXPECT_FLOAT_EQ (p->getBiases()[0], -0.3555140495300293f);

    const auto again = hostState (*p);
    EXPECT_EQ (std::string (static_cast<const char*> (again.getData()), again.getSize()), bytes);
}
