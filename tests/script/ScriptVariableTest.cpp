/*
 * Checks a tree of named, typed script values from lookup to conversion. Most tests build a small
 * tree, look a node up by dotted path, child index or value, and compare the result together with
 * the exact log text, because some misses must be reported and others must stay silent. The value
 * tests set a node through one type and read it back through the others, then append to it, copy
 * it and compare it. Nodes are held by reference throughout, so the tests also rely on a node
 * keeping its address while its siblings grow.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "script/ScriptVariable.h"
#include "tests/script/VariablesFixture.h"
#include "tests/support/LogWatch.h"

namespace {

using testsupport::LogWatch;
using variablestest::errorBlock;
using variablestest::joined;
using variablestest::Lines;
using Type = ScriptVariable::Type;

// root { system { title = "Game", speed = 2.5 }, list [ "x", "y", "x" ] }
struct SampleTree {
    // The text "x" stands first and third in the list, so a search by value shows which of two
    // matches it returns and whether it respects its start index.
    SampleTree()
    {
        ScriptVariable& system = root.appendChild("system", Type::Array);
        system.appendChild("title").setString("Game");
        system.appendChild("speed").setNumber(2.5f);
        ScriptVariable& list = root.appendChild("list", Type::Array);
        list.appendChild("1").setString("x");
        list.appendChild("2").setString("y");
        list.appendChild("3").setString("x");
    }
    ScriptVariable root{"root", Type::Array};
};

TEST(ScriptVariablePaths, ADottedPathDescendsOneNameAtATime)
{
    SampleTree tree;
    ScriptVariable* title = tree.root.get("system.title");
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(title->asString(), "Game");
    EXPECT_EQ(tree.root.get("system"), tree.root.find("system"));
    EXPECT_TRUE(tree.root.test("system.speed"));
    // The full path starts with the root's own name and the relative path leaves it out, so the
    // relative path of the root itself is empty.
    EXPECT_EQ(title->fullPath(), "root.system.title");
    EXPECT_EQ(title->relativePath(), "system.title");
    EXPECT_EQ(tree.root.relativePath(), "");
}

TEST(ScriptVariablePaths, NamesMatchWholeAndCaseSensitive)
{
    SampleTree tree;
    // The paths differ from real ones in letter case, by a missing or an extra last letter, by
    // being a mere prefix, or by an empty name at the end, alone or at the start. An empty name
    // matches no child and does not stand for the node itself.
    for (const char* path : {"System.title", "system.titl", "system.title2", "sys", "system.", "", ".system"}) {
        LogWatch log;
        EXPECT_FALSE(tree.root.test(path)) << path;
        EXPECT_TRUE(log.texts().empty()) << path;
        EXPECT_EQ(tree.root.find(path), nullptr) << path;
    }
}

TEST(ScriptVariablePaths, AFailedLookupReportsEveryLevelFromTheFailingOneUp)
{
    SampleTree tree;
    LogWatch log;
    EXPECT_EQ(tree.root.get("system.missing.deeper"), nullptr);
    // The lookup gets as far as system, which fails on the rest of the path and reports first;
    // root then reports the whole path. The order of the two blocks is therefore from the
    // innermost level outwards.
    EXPECT_EQ(log.texts(), joined(errorBlock("root.system", "Variable path [missing.deeper] is invalid"),
                                  errorBlock("root", "Variable path [system.missing.deeper] is invalid")));
    EXPECT_TRUE(log.asError("Variable path [system.missing.deeper] is invalid"));
}

TEST(ScriptVariablePaths, NullPathsAreReported)
{
    SampleTree tree;
    LogWatch log;
    EXPECT_EQ(tree.root.get(nullptr), nullptr);
    // A test for an absent name is silent, but a null pattern is reported even here, with a text
    // different from the one get uses.
    EXPECT_FALSE(tree.root.test(nullptr));
    EXPECT_EQ(log.texts(), joined(errorBlock("root", "Then variable name pattern is NULL"),
                                  errorBlock("root", "Requested TEST pattern has NULL ptr")));
}

TEST(ScriptVariablePaths, TheFirstOfTwoChildrenWithOneNameIsFound)
{
    ScriptVariable root("root", Type::Array);
    root.appendChild("twin").setNumber(1.0f);
    root.appendChild("twin").setNumber(2.0f);
    // Duplicate names are allowed, and the order of insertion decides: the second twin can still
    // be reached by index but not by name.
    EXPECT_EQ(root.get("twin")->asFloat(), 1.0f);
    EXPECT_EQ(root.find("twin"), &root.child(0));
}

TEST(ScriptVariableIndexes, ChildrenAreCountedFromOne)
{
    SampleTree tree;
    ScriptVariable& list = *tree.root.find("list");
    // childAt counts from one and child from zero, so the same node has two numbers; mixing them
    // up shifts a lookup by one.
    EXPECT_EQ(list.childAt(1), &list.child(0));
    EXPECT_EQ(list.childAt(3), &list.child(2));
    // The valid range is 1 to 3, so these are the values just below it, a negative one and the one
    // just above it.
    for (int index : {0, -1, 4}) {
        LogWatch log;
        EXPECT_EQ(list.childAt(index), nullptr);
        EXPECT_EQ(log.texts(), errorBlock("root.list", "Cannot find variable by index [" + std::to_string(index) + "]"));
    }
}

TEST(ScriptVariableIndexes, ChildNamesAndColumnIndexes)
{
    // In a 2D array the direct children are the columns and their children are the rows. The
    // columns have different lengths here, two rows and one, to show which of them the row lookups
    // use.
    ScriptVariable table("table", Type::Array2D);
    ScriptVariable& first = table.appendChild("col1", Type::Array);
    first.appendChild("a");
    first.appendChild("b");
    table.appendChild("col2", Type::Array).appendChild("c");

    std::string name;
    // Column names are fetched by an index from zero, unlike childAt, so 1 is the second column
    // and 2 is already past the end.
    EXPECT_TRUE(table.getChildName(1, name));
    EXPECT_EQ(name, "col2");
    EXPECT_FALSE(table.getChildName(2, name));
    EXPECT_FALSE(table.getChildName(-1, name));
    // Row names are looked up in the first column: b is its row 1, while c exists only in col2 and
    // gives -1.
    EXPECT_EQ(table.getChildIndex("b"), 1);
    EXPECT_EQ(table.getChildIndex("c"), -1);
    EXPECT_EQ(table.getChildIndex(nullptr), -1);
    EXPECT_EQ(ScriptVariable("leaf").getChildIndex("a"), -1);

    EXPECT_EQ(table.width(), 2);
    EXPECT_EQ(table.height(), 2);
    // A plain array counts as one column whose height is its number of children. Types other than
    // the two arrays have no size, even when they hold a child, as the string node below shows.
    EXPECT_EQ(first.width(), 1);
    EXPECT_EQ(first.height(), 2);
    EXPECT_EQ(ScriptVariable("t", Type::Array2D).height(), 0);
    ScriptVariable plain("plain", Type::String);
    plain.appendChild("child");
    EXPECT_EQ(plain.width(), 0);
    EXPECT_EQ(plain.height(), 0);
}

TEST(ScriptVariableIndexes, SearchingByValueFindsTheSmallestIndexInTheRange)
{
    SampleTree tree;
    ScriptVariable& list = *tree.root.find("list");
    LogWatch log;
    // Both ends of the range belong to it and count from one, so 0 is free to mean "not found".
    // From 2 to 3 the third entry matches, from 2 to 2 there is only "y", and a start above the
    // end is an empty range that logs nothing.
    EXPECT_EQ(list.indexOfText("x", 1, list.height()), 1);
    EXPECT_EQ(list.indexOfText("x", 2, 3), 3);
    EXPECT_EQ(list.indexOfText("x", 2, 2), 0);
    EXPECT_EQ(list.indexOfText("z", 1, 3), 0);
    EXPECT_EQ(list.indexOfText("x", 3, 1), 0);
    EXPECT_TRUE(log.texts().empty());

    ScriptVariable& system = *tree.root.find("system");
    EXPECT_EQ(system.indexOfNumber(2.5f, 1, 2), 2);
    // A text search compares converted values, so a number matches by its form with six decimals.
    EXPECT_EQ(system.indexOfText("2.500000", 1, 2), 2);
}

TEST(ScriptVariableIndexes, MissingIndexesInTheRangeAreReportedOnceAtEachEnd)
{
    SampleTree tree;
    ScriptVariable& list = *tree.root.find("list");
    LogWatch log;
    // The start lies six places before the first child, yet only -5 is reported, not each index up
    // to 0. The match at 2 ends the search before the far end, so nothing is logged for that side.
    EXPECT_EQ(list.indexOfText("y", -5, 2000000000), 2);
    EXPECT_EQ(log.texts(), errorBlock("root.list", "Cannot find variable by index [-5]"));
    LogWatch past;
    // With no match, the search reports 0, looks at 1 to 3, reports 4 and stops. The upper bound
    // is the largest int, so a plain loop over the whole range would run for billions of steps and
    // overflow its counter.
    EXPECT_EQ(list.indexOfText("none", 0, 2147483647), 0);
    EXPECT_EQ(past.texts(), joined(errorBlock("root.list", "Cannot find variable by index [0]"),
                                   errorBlock("root.list", "Cannot find variable by index [4]")));
}

struct Conversion {
    const char* label;
    Type type;
    // A plain function pointer is enough because the lambdas in the table capture nothing.
    void (*set)(ScriptVariable&);
    bool asBool;
    float asFloat;
    std::string asString;
};

// Leaves the node as constructed, for rows that check the type passed to the constructor and not a
// value set later.
void keep(ScriptVariable&) {}

TEST(ScriptVariableValues, EveryTypeConvertsToEveryForm)
{
    // Text is false only when it is exactly "false" or "0", so "no", "FALSE" and even empty text
    // are true. Its number is read from the leading part, so "  -2.75px" gives -2.75, and text
    // without one gives 0. The Cyrillic row expects one byte per letter, as in code page 1251.
    const Conversion cases[] = {
        {"empty", Type::Empty, keep, false, 0.0f, ""},
        {"true", Type::Empty, [](ScriptVariable& v) { v.setBool(true); }, true, 1.0f, "true"},
        {"false", Type::Empty, [](ScriptVariable& v) { v.setBool(false); }, false, 0.0f, "false"},
        {"number", Type::Empty, [](ScriptVariable& v) { v.setNumber(2.5f); }, true, 2.5f, "2.500000"},
        {"zero", Type::Empty, [](ScriptVariable& v) { v.setNumber(0.0f); }, false, 0.0f, "0.000000"},
        {"negative", Type::Empty, [](ScriptVariable& v) { v.setNumber(-1234.125f); }, true, -1234.125f,
         "-1234.125000"},
        {"text false", Type::Empty, [](ScriptVariable& v) { v.setString("false"); }, false, 0.0f, "false"},
        {"text 0", Type::Empty, [](ScriptVariable& v) { v.setString("0"); }, false, 0.0f, "0"},
        {"text no", Type::Empty, [](ScriptVariable& v) { v.setString("no"); }, true, 0.0f, "no"},
        {"text FALSE", Type::Empty, [](ScriptVariable& v) { v.setString("FALSE"); }, true, 0.0f, "FALSE"},
        {"text number", Type::Empty, [](ScriptVariable& v) { v.setString("  -2.75px"); }, true, -2.75f, "  -2.75px"},
        {"text plus", Type::Empty, [](ScriptVariable& v) { v.setString("+1e2"); }, true, 100.0f, "+1e2"},
        {"text hex", Type::Empty, [](ScriptVariable& v) { v.setString("0x1A"); }, true, 26.0f, "0x1A"},
        {"text empty", Type::Empty, [](ScriptVariable& v) { v.setString(""); }, true, 0.0f, ""},
        {"wide", Type::Empty, [](ScriptVariable& v) { v.setWideString(u"3px"); }, true, 3.0f, "3px"},
        {"wide false", Type::Empty, [](ScriptVariable& v) { v.setWideString(u"false"); }, false, 0.0f, "false"},
        {"wide cyrillic", Type::Empty, [](ScriptVariable& v) { v.setWideString(u"\u0414\u0430"); }, true, 0.0f,
         "\xC4\xE0"},
        {"invalid", Type::Invalid, keep, false, 0.0f, "invalid"},
        {"array", Type::Array, keep, false, 0.0f, "array"},
        {"2d-array", Type::Array2D, keep, false, 0.0f, "2d-array"},
    };
    for (const Conversion& c : cases) {
        ScriptVariable node("v", c.type);
        c.set(node);
        EXPECT_EQ(node.asBool(), c.asBool) << c.label;
        // Exact comparison is sound because the expected values, such as 2.5 and -1234.125, have
        // exact float forms.
        EXPECT_EQ(node.asFloat(), c.asFloat) << c.label;
        EXPECT_EQ(node.asString(), c.asString) << c.label;
    }
}

TEST(ScriptVariableValues, WideTextComesFromTheNarrowFormOfOtherTypes)
{
    ScriptVariable node("v");
    node.setWideString(u"\u0414x");
    EXPECT_EQ(node.asWideString(), u"\u0414x");
    // The letter y is no hexadecimal digit, so the escape ends before it and the text is two bytes
    // long.
    node.setString("\xC4y");
    EXPECT_EQ(node.asWideString(), u"\u0414y");
    node.setNumber(1.5f);
    EXPECT_EQ(node.asWideString(), u"1.500000");
    EXPECT_EQ(ScriptVariable("e").asWideString(), u"");
}

TEST(ScriptVariableValues, SettersReplaceTypeAndValueButNotTheModifiedFlag)
{
    ScriptVariable node("v");
    // The flag is set before the first setter runs, so the later check shows that text, number and
    // boolean setters all leave it alone.
    node.setModified(true);
    node.setString("text");
    EXPECT_EQ(node.type(), Type::String);
    node.setNumber(3.0f);
    EXPECT_EQ(node.type(), Type::Number);
    EXPECT_EQ(node.asString(), "3.000000");
    node.setBool(true);
    EXPECT_EQ(node.type(), Type::Boolean);
    EXPECT_TRUE(node.modified());
    EXPECT_EQ(node.flags(), ScriptVariable::ModifiedFlag);
    node.setModified(false);
    EXPECT_EQ(node.flags(), 0u);
}

TEST(ScriptVariableValues, ReleasingFreesTextAndChildrenButKeepsTheType)
{
    SampleTree tree;
    ScriptVariable& title = *tree.root.find("system.title");
    // A text node may have children too, which lets one release show that both the text and the
    // child go.
    title.appendChild("note");
    title.releaseTree();
    EXPECT_EQ(title.type(), Type::String);
    EXPECT_EQ(title.asString(), "");
    EXPECT_EQ(title.childCount(), 0u);
    // This frees the node that title refers to, so title must not be used from here on.
    tree.root.releaseTree();
    EXPECT_EQ(tree.root.childCount(), 0u);
    EXPECT_FALSE(tree.root.test("system"));
}

TEST(ScriptVariableValues, NamesAreCutToTheirField)
{
    const std::string longName(100, 'n');
    ScriptVariable node(longName);
    EXPECT_EQ(node.name(), longName.substr(0, 63));
    // A shorter name must leave nothing behind of the 63 characters stored before it.
    node.setName("short");
    EXPECT_EQ(node.name(), "short");
    EXPECT_EQ(node.appendChild(longName).name().size(), 63u);
}

TEST(ScriptVariableValues, NodesStayWhereTheyAreWhenSiblingsAreAdded)
{
    ScriptVariable root("root", Type::Array);
    ScriptVariable& first = root.appendChild("first");
    ScriptVariable* grandchild = &first.appendChild("inner");
    // Grows both levels by 200 nodes. Storage that held nodes by value and moved them on growth
    // would leave first and grandchild dangling, and the writes below would miss the tree.
    for (int n = 0; n < 200; ++n) {
        root.appendChild("sibling" + std::to_string(n));
        first.appendChild("more" + std::to_string(n));
    }
    first.setString("still here");
    grandchild->setNumber(7.0f);
    EXPECT_EQ(root.get("first")->asString(), "still here");
    EXPECT_EQ(root.get("first.inner")->asFloat(), 7.0f);
    EXPECT_EQ(grandchild->parent(), &first);
}

struct Addition {
    const char* label;
    void (*add)(ScriptVariable&);
    std::u16string expected;
};

TEST(ScriptVariableAdd, AdditionsTurnTheNodeIntoWideText)
{
    // With zero or negative digits the number goes through an int: it is cut towards zero, so -2.7
    // gives -2, held to the int limits, so 1e20 gives 2147483647, and NaN gives 0. A node that was
    // empty adds nothing in front, and narrow text is decoded to wide text first.
    const Addition cases[] = {
        {"integer then text", [](ScriptVariable& v) { v.appendInteger(3); v.appendText("px"); }, u"3px"},
        {"digits", [](ScriptVariable& v) { v.appendNumber(1.23456, 2); }, u"1.23"},
        {"no digits cut the number", [](ScriptVariable& v) { v.appendNumber(-2.7, 0); }, u"-2"},
        {"negative digits count as none", [](ScriptVariable& v) { v.appendNumber(9.99, -4); }, u"9"},
        {"out of int range", [](ScriptVariable& v) { v.appendNumber(1e20, 0); }, u"2147483647"},
        {"not a number", [](ScriptVariable& v) { v.appendNumber(std::nan(""), 0); }, u"0"},
        {"null variable", [](ScriptVariable& v) { v.appendVariable(nullptr); }, u" <<NULL>> "},
        {"code page text", [](ScriptVariable& v) { v.appendText("\xC4"); }, u"\u0414"},
    };
    for (const Addition& c : cases) {
        ScriptVariable node("v");
        c.add(node);
        EXPECT_EQ(node.type(), Type::WideString) << c.label;
        EXPECT_EQ(node.asWideString(), c.expected) << c.label;
    }
}

TEST(ScriptVariableAdd, AdditionsFollowTheOldValueAsWideText)
{
    ScriptVariable node("v");
    node.setNumber(1.5f);
    ScriptVariable other("o");
    other.setBool(true);
    node.appendVariable(&other);
    EXPECT_EQ(node.asWideString(), u"1.500000true");
}

TEST(ScriptVariableAdd, ALongNumberIsCutToItsText)
{
    ScriptVariable node("v");
    // The full text would need 31 digits, a point and 100 decimals, 132 characters in all, so it
    // is cut at the end. The digits after the first seventeen are not noise: they are the exact
    // value of the double nearest to 1e30.
    node.appendNumber(1e30, 100);
    EXPECT_EQ(node.asWideString().size(), ScriptVariable::MaxAddText);
    EXPECT_EQ(node.asString().substr(0, 32), "1000000000000000019884624838656.");
    ScriptVariable many("v");
    many.appendNumber(0.5, 1000);
    EXPECT_EQ(many.asWideString().size(), ScriptVariable::MaxAddText);
}

TEST(ScriptVariableCopy, OnlyBooleansTextsAndNumbersCanBeCopied)
{
    ScriptVariable source("source");
    source.setWideString(u"w");
    ScriptVariable target("target");
    target.appendChild("kept");
    // A copy carries type and value; the target keeps its own name and children.
    EXPECT_TRUE(source.copyTo(target));
    EXPECT_EQ(target.type(), Type::WideString);
    EXPECT_EQ(target.asWideString(), u"w");
    EXPECT_EQ(target.name(), "target");
    EXPECT_EQ(target.childCount(), 1u);

    ScriptVariable table("grid", Type::Array2D);
    LogWatch log;
    EXPECT_FALSE(table.copyTo(target));
    EXPECT_EQ(log.texts(), Lines{"Can't copy variable [grid]: Type is invalid (2d-array)"});
    EXPECT_TRUE(log.asError("Can't copy variable [grid]: Type is invalid (2d-array)"));
    // The refused copy must not have touched the target, which still holds the text of the first
    // copy.
    EXPECT_EQ(target.asWideString(), u"w");
}

TEST(ScriptVariableCopy, ValuesCompareByTypeAndValue)
{
    ScriptVariable a("a"), b("b");
    a.setNumber(1.0f);
    b.setNumber(1.0f);
    EXPECT_TRUE(a.sameValue(b));
    // The number 1 converts to this very text, yet the two differ, because the types are compared
    // as well as the values.
    b.setString("1.000000");
    EXPECT_FALSE(a.sameValue(b));
    a.setString("1.000000");
    EXPECT_TRUE(a.sameValue(b));
    ScriptVariable x("x", Type::Array), y("y", Type::Array);
    x.appendChild("child");
    // Arrays compare by type alone: a child in one of them makes no difference.
    EXPECT_TRUE(x.sameValue(y));
    EXPECT_FALSE(x.sameValue(ScriptVariable("z", Type::Array2D)));
}

TEST(ScriptVariableNames, TypeNames)
{
    // Ordered by the numeric value of the types. A new type needs a name at its place here, or the
    // loop reads past the end of the table.
    const char* names[] = {"empty", "boolean", "string", "wstring", "number", "invalid", "array", "2d-array"};
    for (int type = 0; type < ScriptVariable::TypeCount; ++type)
        EXPECT_STREQ(ScriptVariable::typeName(type), names[type]);
    EXPECT_STREQ(ScriptVariable::typeName(8), "invalid");
    EXPECT_STREQ(ScriptVariable::typeName(-1), "invalid");
}

} // namespace
