/*
 * Builds XML trees and compares the exact text they produce, first for single nodes written into a
 * string, then for whole documents saved to a temporary folder and read back. Attributes and
 * values are formatted like printf and escaped when they are set, so writing only puts the stored
 * text together with line breaks and indentation. Saving puts the prolog first, then the
 * document's nodes, then an optional extra node.
 */
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "core/FilePath.h"
#include "core/XmlDocument.h"
#include "tests/support/TempDir.h"

namespace {

const std::string Prolog = "<?xml version=\"1.0\" encoding=\"Windows-1251\"?>\r\n";
// Written even when no stylesheet is given, with an empty href.
const std::string NoStylesheet = "<?xml-stylesheet type='text/xsl' href=''?>\r\n";

// The body of a saved document with only `node` in it (prolog stripped).
std::string written(const XmlNode& node)
{
    std::string out;
    // Each element begins with its own line break, and depth 1 indents it by two blanks, which is
    // why the expected texts start that way.
    node.write(out, 1);
    return out;
}

struct EscapeCase {
    std::string text;
    std::string expected;
};

// Found by GoogleTest through the argument's namespace; it prints the input text in place of the
// struct's raw bytes.
void PrintTo(const EscapeCase& c, std::ostream* out)
{
    *out << ::testing::PrintToString(c.text);
}

class XmlEscapeTest : public ::testing::TestWithParam<EscapeCase> {};

TEST_P(XmlEscapeTest, EscapesByte)
{
    EXPECT_EQ(escapeXml(GetParam().text), GetParam().expected);
}

// Bytes from 0x80 up are read as Windows-1251, so 0xC0 becomes U+0410 and 0xB9 becomes U+2116. The
// exclamation mark is escaped as well, while the apostrophe stays as it is.
INSTANTIATE_TEST_SUITE_P(Table, XmlEscapeTest,
                         ::testing::Values(EscapeCase{"a\"b", "a&quot;b"}, EscapeCase{"a&b", "a&amp;b"},
                                           EscapeCase{"<a>", "&lt;a&gt;"}, EscapeCase{"it's", "it's"},
                                           EscapeCase{"hi!", "hi&#x0021;"}, EscapeCase{"\t\r\n", "&#x0009;&#x000D;&#x000A;"},
                                           EscapeCase{"\x01", "&#x0001;"}, EscapeCase{"\x1F", "&#x001F;"},
                                           EscapeCase{"\x7F", "&#x007F;"}, EscapeCase{"\xC0", "&#x0410;"},
                                           EscapeCase{"\xFF", "&#x044F;"}, EscapeCase{"\xB9", "&#x2116;"},
                                           EscapeCase{"x \xC0y", "x &#x0410;y"},
                                           EscapeCase{"plain text 0-9 ~ ' # $", "plain text 0-9 ~ ' # $"}));

TEST(XmlNode, AttributeQuotesFollowApostrophes)
{
    XmlNode node("n");
    node.setAttribute("plain", "%d", 5);
    node.setAttribute("apos", "%s", "it's");
    node.setAttribute("quote", "%s", "say \"hi\"");
    // Only an apostrophe in the value switches the quotes around it. Double quotes inside are
    // already escaped, so they cannot end the attribute early.
    EXPECT_EQ(written(node), "\r\n  <n plain='5' apos=\"it's\" quote='say &quot;hi&quot;'/>");
}

TEST(XmlNode, SettingAnAttributeAgainReplacesItInPlace)
{
    XmlNode node("n");
    node.setAttribute("a", "1");
    node.setAttribute("b", "2");
    node.setAttribute("a", "3");
    node.setAttribute("A", "4");
    // The replaced attribute keeps its first place, and names differ by case.
    EXPECT_EQ(written(node), "\r\n  <n a='3' b='2' A='4'/>");
}

TEST(XmlNode, ValueWithApostropheIsUnchangedAndQuotesEscaped)
{
    XmlNode node("n");
    node.setValue("%s", "it's \"x\" & !");
    // value() returns the escaped text, not what was passed in.
    EXPECT_EQ(node.value(), "it's &quot;x&quot; &amp; &#x0021;");
    EXPECT_EQ(written(node), "\r\n  <n>it's &quot;x&quot; &amp; &#x0021;</n>");
}

TEST(XmlNode, NameBlanksBecomeUnderscoresAndLongNamesAreCut)
{
    EXPECT_EQ(XmlNode("a b\tc\rd\ne").name(), "a_b_c_d_e");
    // Longer names are cut to 126 characters, and a null name gives an empty one.
    EXPECT_EQ(XmlNode(std::string(200, 'n').c_str()).name(), std::string(126, 'n'));
    EXPECT_EQ(XmlNode(nullptr).name(), "");
}

TEST(XmlNode, EmptyValueIsSelfClosing)
{
    XmlNode node("n");
    node.setValue("%s", "x");
    node.setValue("%s", "");
    EXPECT_EQ(written(node), "\r\n  <n/>");
    node.setValue("x");
    // A null format clears the value, just as an empty text does.
    node.setValue(nullptr);
    EXPECT_EQ(written(node), "\r\n  <n/>");
}

TEST(XmlNode, TextChildIsStoredAsFormatted)
{
    XmlNode node("n");
    // Unlike setValue, this escapes nothing: the caller must pass text that is already valid XML.
    node.addTextChild("t", "%s<%d>", "a&b", 1);
    EXPECT_EQ(written(node), "\r\n  <n>\r\n    <t>a&b<1></t>\r\n  </n>");
}

TEST(XmlNode, FormattedTextsAreBounded)
{
    XmlNode node("n");
    const std::string big(5000, 'z');
    // A buffer of 2048 characters, less the terminator.
    EXPECT_EQ(node.addTextChild("t", "%s", big.c_str()).value(), std::string(2047, 'z'));
    node.setAttribute("a", "%s", big.c_str());
    EXPECT_NE(written(node).find(" a='" + std::string(2047, 'z') + "'>"), std::string::npos);
    node.setValue("%s", big.c_str());
    // The two characters of "%s" add 512 to the base of 2048, and the terminator takes one.
    EXPECT_EQ(node.value(), std::string(2048 + 512 - 1, 'z'));
    // The format's own length sizes the buffer: a long format without arguments.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-security"
    node.setValue(big.c_str());
#pragma GCC diagnostic pop
    EXPECT_EQ(node.value(), big);
}

TEST(XmlNode, ReturnedReferencesStayValidAfterMoreAdditions)
{
    XmlNode root("root");
    XmlNode& first = root.addChild("first");
    // Enough additions to make a growing array move its elements, which would leave `first`
    // dangling.
    for (int i = 0; i < 100; ++i)
        root.addChild("more");
    first.setValue("still here");
    EXPECT_EQ(root.children().front().value(), "still here");
}

TEST(XmlDocument, WritesNestedElementsWithIndentation)
{
    testsupport::TempDir temp;
    XmlDocument document;
    XmlNode& root = document.addNode("root");
    root.setAttribute("v", "%d", 1);
    XmlNode& item = root.addChild("item");
    item.setValue("text");
    item.addChild("leaf");
    root.addChild("empty");
    document.addNode("second").setValue("2");
    XmlNode extra("extra");

    // The extra node belongs to the caller and is written after the document's own nodes, at the
    // same depth.
    ASSERT_TRUE(document.save(false, temp.file("doc.xml").c_str(), "", nullptr, &extra));
    EXPECT_EQ(testsupport::readFile(temp.file("doc.xml")),
              Prolog + NoStylesheet +
                  "\r\n  <root v='1'>"
                  "\r\n    <item>text"
                  "\r\n      <leaf/>"
                  "\r\n    </item>"
                  "\r\n    <empty/>"
                  "\r\n  </root>"
                  "\r\n  <second>2</second>"
                  "\r\n  <extra/>");
}

TEST(XmlDocument, PrologWithDoctypeAndStylesheet)
{
    testsupport::TempDir temp;
    XmlDocument document;
    document.addNode("a");
    ASSERT_TRUE(document.save(false, temp.file("d.xml").c_str(), "objects.dtd", "view.xsl"));
    EXPECT_EQ(testsupport::readFile(temp.file("d.xml")),
              Prolog + "<!DOCTYPE objects SYSTEM \"objects.dtd\">\r\n" +
                  "<?xml-stylesheet type='text/xsl' href='view.xsl'?>\r\n" + "\r\n  <a/>");
}

TEST(XmlDocument, SavingReplacesTheExtensionAndCreatesFolders)
{
    testsupport::TempDir temp;
    XmlDocument document;
    document.addNode("a");
    ASSERT_TRUE(document.save(true, temp.file("deep/er/x.txt").c_str(), nullptr, nullptr));
    // The document remembers the path really written, with the new extension, not the one asked
    // for.
    EXPECT_EQ(document.fileName(), temp.file("deep/er/x.xml"));
    EXPECT_TRUE(fileExists(temp.file("deep/er/x.xml").c_str()));
    EXPECT_FALSE(fileExists(temp.file("deep/er/x.txt").c_str()));
    EXPECT_EQ(testsupport::readFile(temp.file("deep/er/x.xml")), Prolog + NoStylesheet + "\r\n  <a/>");
}

TEST(XmlDocument, UnwritablePathIsSkipped)
{
    testsupport::TempDir temp;
    // A plain file where a folder is needed makes the save fail whatever rights the user has.
    temp.write("blocker", "file");
    XmlDocument document;
    document.addNode("a");
    EXPECT_FALSE(document.save(false, temp.file("blocker/x.xml").c_str(), nullptr, nullptr));
    EXPECT_FALSE(document.save(false, nullptr, nullptr, nullptr));
}

TEST(XmlDocument, ClearRemovesEveryNode)
{
    testsupport::TempDir temp;
    XmlDocument document;
    document.addNode("a").addChild("b");
    document.clear();
    EXPECT_TRUE(document.nodes().empty());
    ASSERT_TRUE(document.save(false, temp.file("e.xml").c_str(), nullptr, nullptr));
    // Without nodes a save still succeeds and leaves just the prolog.
    EXPECT_EQ(testsupport::readFile(temp.file("e.xml")), Prolog + NoStylesheet);
}

} // namespace
