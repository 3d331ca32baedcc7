// The plain XML reader gives the framework parser's tree for the element-and-attribute texts it
// reads, and refuses the rest (so its caller can hand that to the framework).
#include "resources/PlainXmlReader.h"
#include "resources/StructureDocument.h"

#include <gtest/gtest.h>

#include <string>

using sorbel::resources::readPlainXml;

namespace
{
// Passing size() as well as data() lets a text carry bytes after an embedded NUL into the reader.
std::unique_ptr<juce::XmlElement> plain (const std::string& text) { return readPlainXml (text.data(), text.size()); }

// Same tags, attributes in the same order with the same values, same children.
void expect_as_framework (const std::string& text, const char* what)
{
    // The framework's tree is the expected value here, so a text it cannot parse fails as a bad
    // case. A failed ASSERT only leaves this helper, so the caller's loop goes on to the next
    // text.
    const auto framework = juce::parseXML (juce::String::fromUTF8 (text.data(), (int) text.size()));
    ASSERT_NE (framework, nullptr) << what;
    const auto ours = plain (text);
    ASSERT_NE (ours, nullptr) << what;
    // The false makes attribute order count; a reader that reordered attributes would fail.
    EXPECT_TRUE (ours->isEquivalentTo (framework.get(), false)) << what;
    EXPECT_EQ (ours->toString(), framework->toString()) << what;
}
}

TEST (PlainXmlReader, ReadsWhatTheFrameworkReads)
{
    struct Case { const char* what; std::string text; };
    // In the last case the length 15 is 10 bytes of the first element, the NUL and 4 bytes of a
    // second element. Without it the string would stop at the NUL and the case would test nothing.
    const Case cases[] = {
        { "declaration, nesting, empty and self-closing elements",
          "<?xml version=\"1.0\" encoding=\"UTF-8\"?> <A x=\"1\" y=\"-1\"><B/><C z=\"\"></C><B q=\"2\"><D/></B></A>" },
        { "white space of every kind between the parts",
          "\r\n<A\tx=\"1\"\n  y=\"2\" ><B />\n\t<C\r\n/>  </A \n>\n" },
        { "values with spaces, markup signs, line breaks and UTF-8",
          "<A t=\"a < b > c\" u=\"line\nbreak\" v=\"caf\xc3\xa9 \xe2\x82\xac\" w=\"'quoted'\"/>" },
        { "names with digits, dots, dashes, colons and underscores",
          "<n.1 a-b=\"1\" c:d=\"2\" _e=\"3\" F9=\"4\"><x_y.z-1/></n.1>" },
        { "equal values on many attributes and elements share nothing visible",
          "<A a=\"-1\" b=\"-1\" c=\"0\"><B a=\"-1\" b=\"0\"/><B a=\"-1\" b=\"a value longer than sixteen bytes\"/></A>" },
        { "the text ends at a NUL", std::string ("<A a=\"1\"/>\0<B/>", 15) },
    };
    for (const auto& c : cases)
        expect_as_framework (c.text, c.what);
}

TEST (PlainXmlReader, RefusesWhatItDoesNotRead)
{
    struct Case { const char* what; std::string text; };
    // The framework may well accept some of these, such as comments or entities; a null result
    // only means the plain reader declines. The nesting case counts from 0 to the limit plus 1
    // inclusive, so it opens and closes the limit plus 2 elements.
    const Case cases[] = {
        { "empty", "" },
        { "text content", "<A>text</A>" },
        { "a comment", "<A><!-- note --></A>" },
        { "CDATA", "<A><![CDATA[x]]></A>" },
        { "an entity in a value", "<A a=\"x &amp; y\"/>" },
        { "a DOCTYPE", "<!DOCTYPE A><A/>" },
        { "single quotes", "<A a='1'/>" },
        { "space around '='", "<A a = \"1\"/>" },
        { "an attribute named twice", "<A a=\"1\" a=\"2\"/>" },
        { "attributes run together", "<A a=\"1\"b=\"2\"/>" },
        { "a closing tag of another name", "<A><B></C></A>" },
        { "an unclosed element", "<A><B/>" },
        { "an unterminated value", "<A a=\"1/>" },
        { "an unterminated declaration", "<?xml version=\"1.0\"<A/>" },
        { "something after the root", "<A/><B/>" },
        { "no UTF-8", "<A a=\"\xff\xfe\"/>" },
        { "a non-ASCII name", "<A \xc3\xa9=\"1\"/>" },
        { "nesting past the limit", [] { std::string s; for (int i = 0; i <= sorbel::resources::kPlainXmlDepth + 1; ++i) s += "<A>"; for (int i = 0; i <= sorbel::resources::kPlainXmlDepth + 1; ++i) s += "</A>"; return s; }() },
    };
    for (const auto& c : cases)
        EXPECT_EQ (plain (c.text), nullptr) << c.what;
    EXPECT_EQ (readPlainXml (nullptr, 10), nullptr);
}

TEST (PlainXmlReader, ReadsTheBuiltInDocumentAsTheFrameworkDoes)
{
    const auto bytes = sorbel::resources::decodeBase64Chunks (sorbel::resources::structureDocumentChunks());
    // This guard must come first: the text is taken 8 bytes in, and the unsigned size minus 9
    // would wrap round for a smaller block. A block of 30 bytes gives a text of 21.
    ASSERT_GT (bytes.getSize(), 8u);
    const auto* text = static_cast<const char*> (bytes.getData()) + 8;
    const auto length = bytes.getSize() - 9; // the binary form ends its text with a NUL
    const auto framework = juce::parseXML (juce::String::fromUTF8 (text, (int) length));
    // Both parsers get the same pointer and length, so any difference between the trees comes from
    // the parsing.
    const auto ours = readPlainXml (text, length);
    ASSERT_NE (framework, nullptr);
    ASSERT_NE (ours, nullptr);
    EXPECT_TRUE (ours->isEquivalentTo (framework.get(), false));
}
