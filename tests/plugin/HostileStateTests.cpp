// States that a damaged or hostile project file hands to the built plug-ins, as the plug-in's
// own bytes (the VST3 component state, the VST2 chunk): each is either loaded or refused with
// the instance left as it was, and never crashes or hangs the host.

#include "PluginHostSupport.h"

#include "../support/Sanitizers.h"

#include <cstdint>

using namespace plugintest;

namespace
{
class HostileState : public PluginHostTest
{
protected:
    // The plug-in's own state bytes of a fresh instance.
    std::string savedRawState()
    {
        const auto r = host ("--save-raw-state saved.bin");
        EXPECT_EQ (r.exitCode, 0) << r.output;
        return readFile (folder.path / "saved.bin");
    }
};

// JUCE's VST3 wrapper ends the plug-in's state with its own block: the block, its size as 8
// little-endian bytes and the text "JUCEPrivateData".
const std::string privateDataMagic = "JUCEPrivateData";

std::string littleEndian64 (uint64_t value)
{
    std::string bytes;
    for (int i = 0; i < 8; ++i)
        bytes += static_cast<char> ((value >> (8 * i)) & 0xff);
    return bytes;
}

std::string nested (int depth)
{
    std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n\r\n<ZIVEK_VELTRO>";
    text.reserve (static_cast<size_t> (depth) * 7 + 64);
    for (int i = 0; i < depth; ++i)
        text += "<a>";
    for (int i = 0; i < depth; ++i)
        text += "</a>";
    return text + "</ZIVEK_VELTRO>\r\n";
}

// The state with text inserted right after the root's name.
std::string withRootExtra (const std::string& state, const std::string& extra)
{
    const std::string root = "<ZIVEK_VELTRO";
    const auto at = state.find (root);
    EXPECT_NE (at, std::string::npos);
    return state.substr (0, at + root.size()) + extra + state.substr (at + root.size());
}

std::string manyAttributes (int count)
{
    std::string text;
    for (int i = 0; i < count; ++i)
        text += " a" + std::to_string (i) + "=\"" + std::to_string (i) + "\"";
    return text;
}
} // namespace

TEST_P (HostileState, IsRefusedAndTheInstanceKept)
{
    const auto saved = savedRawState();
    ASSERT_FALSE (saved.empty());

    const std::pair<const char*, std::string> states[] = {
        // 23 bytes: a private-data size far larger than the state.
        { "private-size-huge", littleEndian64 ((uint64_t{ 1 } << 40) + 100) + privateDataMagic },
        // A whole state whose private-data size is one byte more than the bytes in front of it.
        { "private-size-past-start",
          saved + littleEndian64 (saved.size() + 1) + littleEndian64 (saved.size() + 1) + privateDataMagic },
        // Nesting that the state's format never has, deep enough to overflow the parser's stack.
        { "nested-100000", nested (100000) },
        // An entity that expands to itself a billion times.
        { "entity-expansion",
          "<?xml version=\"1.0\"?><!DOCTYPE ZIVEK_VELTRO [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;&a;&a;"
          "&a;&a;&a;&a;\"><!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;\"><!ENTITY d \"&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;\">"
          "<!ENTITY e \"&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;\"><!ENTITY f \"&e;&e;&e;&e;&e;&e;&e;&e;&e;&e;\"><!ENTITY g "
          "\"&f;&f;&f;&f;&f;&f;&f;&f;&f;&f;\"><!ENTITY h \"&g;&g;&g;&g;&g;&g;&g;&g;&g;&g;\">]><ZIVEK_VELTRO "
          "x=\"&h;\"/>" },
        // Far more than the format holds.
        { "attributes-40000", withRootExtra (saved, manyAttributes (40000)) },
    };

    for (const auto& [name, content] : states)
    {
        writeFile (folder.path / name, content);
        const auto r = host (std::string ("--load-raw-state ") + name + " --save-raw-state after.bin");
        EXPECT_EQ (r.exitCode, 0) << name << "\n" << r.output.substr (0, 2000);
        EXPECT_EQ (r["stateBeforeLoadKept"], "1") << name;
        EXPECT_LT (readFile (folder.path / "after.bin").size(), 2 * saved.size()) << name;
    }
}

// What the format does not have (root attributes, children, attributes of its elements) is
// dropped; the rest loads, and the state given back is the one that was saved.
TEST_P (HostileState, ExtrasAreDroppedAndTheRestLoads)
{
    const auto saved = savedRawState();
    ASSERT_FALSE (saved.empty());

    auto extended = withRootExtra (saved, manyAttributes (20));
    const std::string modelStart = "<modelIndex";
    const auto model = extended.find (modelStart);
    ASSERT_NE (model, std::string::npos);
    extended.insert (model, "<EXTRA note=\"x\"/>\r\n  ");
    extended.insert (model + 21 + modelStart.size(), " colour=\"blue\"");
    writeFile (folder.path / "extended.bin", extended);

    // A fresh instance draws other biases, so taking the state changes it.
    const auto r = host ("--load-raw-state extended.bin --save-raw-state after.bin");
    ASSERT_EQ (r.exitCode, 0) << r.output;
    EXPECT_EQ (r["stateBeforeLoadKept"], "0");
    EXPECT_EQ (readFile (folder.path / "after.bin"), saved);
}

// Markup that is not well-formed XML, or that a lenient parser would read otherwise than its
// text reads (an unquoted value, overlong encodings of markup characters), declarations with
// entities that refer to themselves, loop or multiply, and forms past the format's bounds,
// loaded as a host that restores on a thread with a small stack does: every form is refused or
// taken without a crash, a refused one leaves the state as it was, and none takes long or
// holds much memory.
TEST_P (HostileState, MarkupFormsLoadOnASmallStack)
{
#ifdef VELTRO_TESTS_UNDER_SANITIZER
    const double loadBoundMs = 500.0; // the plug-in and the host instrumented
#else
    const double loadBoundMs = 50.0;
#endif
    const auto repeated = [] (const std::string& text, int times)
    {
        std::string result;
        for (int i = 0; i < times; ++i)
            result += text;
        return result;
    };
    const std::string root = "<ZIVEK_VELTRO>", end = "</ZIVEK_VELTRO>";
    const std::string header = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n\r\n";

    const struct
    {
        const char* name;
        std::string text;
        bool taken;
    } forms[] = {
        { "unquoted-double-closed", root + "<q b=x\"" + repeated ("<c>", 9000) + repeated ("</c>", 9000) + "\"/>" + end,
          false },
        { "unquoted-single-closed", root + "<q b=x'" + repeated ("<c>", 9000) + repeated ("</c>", 9000) + "'/>" + end,
          false },
        { "unquoted-nested-unclosed", root + "<q b=x\"" + repeated ("<c>", 15000) + "\"/>" + end, false },
        { "close-tags-first", root + repeated ("</c>", 5000) + repeated ("<c>", 5000) + end, false },
        { "stray-close-tag", root + "</a>" + end, false },
        { "reference-with-markup", root + "&" + repeated ("<c>", 9000) + ";" + end, false },
        { "second-root", header + root + end + "\r\n" + root + end, false },
        { "sixteen-thousand-elements", root + repeated ("<a/>", 16000) + end, false },
        { "eight-thousand-attributes", "<ZIVEK_VELTRO" + repeated (" a=\"1\"", 8000) + "/>", false },
        { "depth-4", header + root + "<PARAM><a><b/></a></PARAM>" + end, false },
        // Overlong two- and three-byte forms of '>', '"', '<' and '&'.
        { "overlong-greater-than", "<ZIVEK_VELTRO a=\"1\"\xc0\xbe" + repeated ("<c>", 9000) + end, false },
        { "overlong-quote", "<ZIVEK_VELTRO a=\"1\xc0\xa2 b=\"" + repeated ("<c>", 9000) + "\"/>", false },
        { "overlong-less-than", root + "\xc0\xbc" + "PARAM id=\"Bend\" value=\"3\"/>" + end, false },
        { "overlong-ampersand", root + "\xe0\x80\xa6" + "amp;" + end, false },
        // A document type declaration behind comments and a processing instruction, with an
        // internal subset; entities that refer to themselves, loop, or multiply.
        { "hidden-doctype",
          header +
              "<!-- saved -->\r\n<?x y?>\r\n<!DOCTYPE ZIVEK_VELTRO [<!ATTLIST PARAM value "
              "CDATA \"3\">]>\r\n" +
              root + "<PARAM id=\"Bend\"/>" + end,
          false },
        { "self-referencing-entity", "<!DOCTYPE ZIVEK_VELTRO [<!ENTITY a \"x&a;\">]><ZIVEK_VELTRO a=\"&a;\"/>", false },
        { "looping-entities",
          "<!DOCTYPE ZIVEK_VELTRO [<!ENTITY a \"&b;\"><!ENTITY b \"&c;\"><!ENTITY c \"&a;\">]><ZIVEK_VELTRO>&a;" + end,
          false },
        { "entity-amplification",
          "<!DOCTYPE ZIVEK_VELTRO [<!ENTITY a \"" + std::string (1000, 'a') + "\"><!ENTITY b \"" +
              repeated ("&a;", 1000) + "\"><!ENTITY c \"" + repeated ("&b;", 1000) + "\">]><ZIVEK_VELTRO>" +
              repeated ("&c;", 1000) + end,
          false },
        { "depth-3",
          header + "<ZIVEK_VELTRO BleedOverride=\"1\">\r\n  <RANDOM_BIASES>\r\n    <RANDOM_BIAS index=\"0\" "
                   "value=\"0.25\"/>\r\n  </RANDOM_BIASES>\r\n</ZIVEK_VELTRO>\r\n",
          true },
    };

    for (const auto& form : forms)
    {
        SCOPED_TRACE (form.name);
        writeFile (folder.path / form.name, form.text);
        const auto r = host (std::string ("--load-raw-state ") + form.name + " --load-stack 256");
        ASSERT_EQ (r.exitCode, 0) << r.output.substr (0, 2000);
        EXPECT_EQ (r["stateBeforeLoadKept"], form.taken ? "0" : "1");
        // Processor time of the loading thread, which a busy machine does not stretch; the
        // host's own share (for VST3 its state XML and base64) is in it too. The forms that
        // the check let through took seconds.
        const double milliseconds = std::stod (r["rawLoadCpuMs"]);
        const bool loadTookUnderItsBound = milliseconds < loadBoundMs;
        EXPECT_TRUE (loadTookUnderItsBound) << milliseconds << " ms, bound " << loadBoundMs << " ms";
        // The host's own copies of the state are in it too; the forms that a recursive parser
        // expanded took hundreds of megabytes.
        const bool loadHeldUnder16MB = std::stol (r["rawLoadPeakGrowthKB"]) < 16 * 1024;
        EXPECT_TRUE (loadHeldUnder16MB) << r["rawLoadPeakGrowthKB"] << " KB";
    }
}

INSTANTIATE_TEST_SUITE_P (Formats, HostileState, ::testing::ValuesIn (formats), formatName);
