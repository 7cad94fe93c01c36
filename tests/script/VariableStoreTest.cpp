/*
 * Checks how a ScriptVariable tree is stored as bytes and how one tree is merged into another. The
 * storage tests build a VariableNode tree, let packwriter turn it into bytes and hold
 * ScriptVariable's reading and writing against them, so the expected form comes from a second
 * writer and not from the code under test. Damaged input has to give a negative result and leave
 * the target node untouched. The merge tests start from a fresh MergeTarget and check which nodes
 * are moved, updated, created or left alone, partly through the texts that LogWatch records.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/DataStream.h"
#include "script/ScriptVariable.h"
#include "tests/script/VariablesFixture.h"
#include "tests/support/LogWatch.h"
#include "tools/packwriter/VariableWriter.h"

namespace {

using variablestest::bytesOf;
using variablestest::streamOf;
using packwriter::Bytes;
using packwriter::VariableNode;
using testsupport::LogWatch;
using Type = ScriptVariable::Type;

// Every type, nested arrays and a table, texts with code-page characters.
VariableNode everyType()
{
    // Other tests rely on this shape: values with nine leaves, table with two columns of two rows,
    // and tail as the last node. Adding a node changes the descendant count checked below, and a
    // different last node changes what the truncated case cuts off.
    VariableNode root("root");
    VariableNode& values = root.array("values");
    values.leaf("nothing", VariableNode::Empty)
        .flag("on", true)
        .flag("off", false)
        .text("title", "Game \xC4")
        .text("blank", "")
        .wide("wide", u"\u0414\u0430 w")
        .wide("wideBlank", u"")
        .number("speed", 2.5f)
        .leaf("broken", VariableNode::Invalid);
    VariableNode& table = root.table("table");
    // Rows are children of their column, so the path of a cell names the column first, as in
    // table.col2.r2.
    table.array("col1").text("r1", "a").text("r2", "b");
    table.array("col2").number("r1", 1.0f).number("r2", 2.0f);
    root.text("tail", "last");
    return root;
}

TEST(VariableStoredForm, ATreeReadsWithEveryTypeAndValue)
{
    const Bytes bytes = packwriter::variableTree(everyType());
    ScriptVariable root;
    auto stream = streamOf(bytes);
    // The result is the number of bytes consumed, so equality shows that no part of the block was
    // left unread.
    EXPECT_EQ(root.read(*stream), static_cast<int>(bytes.size()));
    EXPECT_EQ(root.name(), "root");
    EXPECT_EQ(root.type(), Type::Array);

    struct Expected {
        const char* path;
        Type type;
        std::string text;
    };
    // asString gives numbers six decimals, so 2.5 becomes 2.500000. Wide text is converted to the
    // Windows-1251 code page, where U+0414 and U+0430 are the bytes C4 and E0.
    const Expected expected[] = {
        {"values.nothing", Type::Empty, ""},        {"values.on", Type::Boolean, "true"},
        {"values.off", Type::Boolean, "false"},     {"values.title", Type::String, "Game \xC4"},
        {"values.blank", Type::String, ""},         {"values.wide", Type::WideString, "\xC4\xE0 w"},
        {"values.wideBlank", Type::WideString, ""}, {"values.speed", Type::Number, "2.500000"},
        {"values.broken", Type::Invalid, "invalid"}, {"table.col2.r2", Type::Number, "2.000000"},
        {"tail", Type::String, "last"},
    };
    for (const Expected& e : expected) {
        const ScriptVariable* node = root.find(e.path);
        // An ASSERT, because the following checks dereference node.
        ASSERT_NE(node, nullptr) << e.path;
        EXPECT_EQ(node->type(), e.type) << e.path;
        EXPECT_EQ(node->asString(), e.text) << e.path;
        EXPECT_EQ(node->flags(), 0u) << e.path;
    }
    EXPECT_EQ(root.find("values.wide")->asWideString(), u"\u0414\u0430 w");
    EXPECT_EQ(root.find("table")->width(), 2);
    EXPECT_EQ(root.find("table")->height(), 2);
    EXPECT_EQ(root.find("table.col1")->parent(), root.find("table"));
    // The root itself is not counted: values and its 9 leaves make 10, table with 2 columns and 4
    // cells makes 7, and tail brings the sum to 18.
    EXPECT_EQ(root.descendantCount(), 18);
}

TEST(VariableStoredForm, WritingGivesTheBytesThatWereRead)
{
    const Bytes bytes = packwriter::variableTree(everyType());
    ScriptVariable root;
    auto input = streamOf(bytes);
    ASSERT_GT(root.read(*input), 0);
    MemoryStream output;
    EXPECT_EQ(root.write(output), static_cast<int>(bytes.size()));
    EXPECT_EQ(bytesOf(output), bytes);
}

// Traces the stored form by hand: one byte of name length, the name, four bytes of type (2 is
// String), two bytes of text length and four bytes of child count, 12 bytes in total. Numbers are
// little-endian, and the text has no terminator.
TEST(VariableStoredForm, AnEmptyTextIsStoredAsLengthZero)
{
    ScriptVariable node("n");
    node.setString("");
    MemoryStream output;
    node.write(output);
    EXPECT_EQ(bytesOf(output), (Bytes{1, 'n', 2, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
}

struct Damage {
    const char* label;
    Bytes bytes;
    const char* message;  // null: no message of its own
};

// A failed read must not be half applied: the name, type, modified flag and children that the node
// had before are still there, even when the damage comes after nodes that were readable.
TEST(VariableStoredForm, DamagedTreesAreRefusedAndLeaveTheNodeAsItWas)
{
    VariableNode longName("root");
    // The overlong name sits one level down, so the refusal comes after root and ok have already
    // been read.
    longName.array("ok").text(std::string(64, 'n'), "x");
    VariableNode badType("root");
    badType.array("ok").leaf("bad", 8);
    VariableNode negativeType("root");
    // The type field is 32 bits wide and is reported as unsigned, which is why -1 appears as
    // 4294967295 in the message.
    negativeType.leaf("bad", -1);
    Bytes truncated = packwriter::variableTree(everyType());
    // The block ends with the four-byte child count of tail, so dropping 3 bytes leaves one byte
    // of that count.
    truncated.resize(truncated.size() - 3);
    Bytes manyChildren = packwriter::variableTree(VariableNode("root"));
    // A root without children ends with its own child count. Replacing those four bytes by FF
    // claims 4294967295 children with no data behind them.
    manyChildren.resize(manyChildren.size() - 4);
    for (uint8_t b : {0xFF, 0xFF, 0xFF, 0xFF})
        manyChildren.push_back(b);
    VariableNode deep("root");
    VariableNode* level = &deep;
    // The <= builds one level more than is allowed: with a limit of 256 there are 257 arrays below
    // the root.
    for (int n = 0; n <= ScriptVariable::MaxStoredDepth; ++n)
        level = &level->array("d");

    const Damage cases[] = {
        {"name of 64 characters", packwriter::variableTree(longName),
         "Stored script variable name is too long (64 characters)"},
        {"type 8", packwriter::variableTree(badType), "Stored script variable [bad] has the invalid type 8"},
        {"type -1", packwriter::variableTree(negativeType),
         "Stored script variable [bad] has the invalid type 4294967295"},
        {"truncated", truncated, nullptr},
        {"child count past the data", manyChildren, nullptr},
        {"too deep", packwriter::variableTree(deep), "Stored script variable tree is deeper than 256 levels"},
        {"nothing", {}, nullptr},
    };
    for (const Damage& c : cases) {
        // The starting state differs from the stored trees in name, child and flag, so a partly
        // applied read would show in the checks below.
        ScriptVariable node("kept", Type::Array);
        node.appendChild("child").setString("value");
        node.setModified(true);
        LogWatch log;
        auto stream = streamOf(c.bytes);
        EXPECT_LT(node.read(*stream), 0) << c.label;
        if (c.message) {
            EXPECT_TRUE(log.asError(c.message)) << c.label;
        }
        EXPECT_EQ(node.name(), "kept") << c.label;
        EXPECT_EQ(node.type(), Type::Array) << c.label;
        EXPECT_TRUE(node.modified()) << c.label;
        ASSERT_EQ(node.childCount(), 1u) << c.label;
        EXPECT_EQ(node.child(0).asString(), "value") << c.label;
    }
}

// The counterpart of the too deep case: with < in place of <= the chain has exactly MaxStoredDepth
// arrays below the root, so the limit counts levels without the root.
TEST(VariableStoredForm, TheDeepestAllowedTreeReads)
{
    VariableNode deep("root");
    VariableNode* level = &deep;
    for (int n = 0; n < ScriptVariable::MaxStoredDepth; ++n)
        level = &level->array("d");
    ScriptVariable root;
    auto stream = streamOf(packwriter::variableTree(deep));
    EXPECT_GT(root.read(*stream), 0);
    EXPECT_EQ(root.descendantCount(), ScriptVariable::MaxStoredDepth);
}

// A value is the type and its data without name or children. Reading one therefore replaces the
// number in target by a wide text while its name and child stay.
TEST(VariableStoredForm, ValuesAloneRoundTripAndADamagedOneChangesNothing)
{
    ScriptVariable source("s");
    source.setWideString(u"\u0414");
    MemoryStream stream;
    // Four bytes of type, two of length and two for the single UTF-16 unit. The size of 8 shows
    // the text stored as UTF-16.
    EXPECT_EQ(source.writeValue(stream), 4 + 2 + 2);
    stream.setPosition(0);
    ScriptVariable target("t");
    target.setNumber(4.0f);
    target.appendChild("child");
    EXPECT_EQ(target.readValue(stream), 8);
    EXPECT_EQ(target.asWideString(), u"\u0414");
    EXPECT_EQ(target.name(), "t");
    EXPECT_EQ(target.childCount(), 1u);

    packwriter::ByteWriter damaged;
    // Type 2 is String; the length promises ten bytes but just abc follows, so the read runs out
    // of data and the earlier wide text must survive.
    damaged.u32(2).u16(10).bytes("abc");
    auto short_ = streamOf(damaged.data());
    EXPECT_LT(target.readValue(*short_), 0);
    EXPECT_EQ(target.asWideString(), u"\u0414");
}

// The length field has 16 bits, so 70000 characters are cut to 65535. Writing still succeeds, and
// the cut value reads back because length and data agree.
TEST(VariableStoredForm, OverlongTextsAreCutToTheLengthField)
{
    ScriptVariable node("n");
    node.setString(std::string(70000, 'a'));
    MemoryStream stream;
    EXPECT_EQ(node.writeValue(stream), 4 + 2 + 65535);
    stream.setPosition(0);
    ScriptVariable back("b");
    EXPECT_GT(back.readValue(stream), 0);
    EXPECT_EQ(back.asString().size(), 65535u);
}

// root { system { title = "Old", speed = 1 } }
struct MergeTarget {
    MergeTarget()
    {
        ScriptVariable& system = root.appendChild("system", Type::Array);
        system.appendChild("title").setString("Old");
        system.appendChild("speed").setNumber(1.0f);
    }
    // Initialised before the constructor body runs, although declared after it, so the array
    // exists when the children are appended.
    ScriptVariable root{"root", Type::Array};
};

// Nothing exists at extra.more, so extra is created as an array and the source's children move
// under the new node. That node is named after the last part of the path, not after the source,
// and no merge warning is logged.
TEST(VariableMerge, ATreeAtANewPathIsTakenOverWhole)
{
    MergeTarget target;
    ScriptVariable source("anything", Type::Array);
    source.appendChild("a").setString("A");
    source.appendChild("b").appendChild("c").setNumber(3.0f);
    LogWatch log;
    EXPECT_TRUE(target.root.merge(source, "extra.more"));
    EXPECT_TRUE(log.texts().empty());
    ScriptVariable* mounted = target.root.find("extra.more");
    ASSERT_NE(mounted, nullptr);
    EXPECT_EQ(mounted->name(), "more");
    EXPECT_EQ(target.root.find("extra")->type(), Type::Array);
    EXPECT_EQ(target.root.find("extra.more.a")->asString(), "A");
    EXPECT_EQ(target.root.find("extra.more.b.c")->parent()->parent(), mounted);
    // The children were moved, not copied, so the source is left empty.
    EXPECT_EQ(source.childCount(), 0u);
}

// When the path exists, the nodes are merged one by one: title takes the new value, speed keeps 9
// because its modified flag is set, and missing nodes are added.
TEST(VariableMerge, ATreeAtAnExistingPathUpdatesWhatScriptsDidNotChange)
{
    MergeTarget target;
    ScriptVariable* speed = target.root.find("system.speed");
    speed->setNumber(9.0f);
    speed->setModified(true);
    ScriptVariable* title = target.root.find("system.title");

    ScriptVariable source("system", Type::Array);
    source.appendChild("title").setString("New");
    source.appendChild("speed").setNumber(2.0f);
    source.appendChild("added").appendChild("inner").setBool(true);
    LogWatch log;
    EXPECT_TRUE(target.root.merge(source, "system"));
    EXPECT_EQ(log.texts().front(), "Merge variable [system] to [system]");
    EXPECT_EQ(log.records().front().level, LogLevel::Warning);
    EXPECT_TRUE(log.saw("Update variable value [system.title]"));
    EXPECT_TRUE(log.saw("Update variable value [system.added.inner]"));
    EXPECT_FALSE(log.saw("Update variable value [system.speed]"));

    // The existing node object is updated in place, so pointers taken before the merge still refer
    // to the live node.
    EXPECT_EQ(target.root.find("system.title"), title);
    EXPECT_EQ(title->asString(), "New");
    EXPECT_EQ(speed->asFloat(), 9.0f);
    EXPECT_TRUE(target.root.find("system.added.inner")->asBool());
    // Unlike a mount at a new path, this merge leaves the source with its children.
    EXPECT_EQ(source.childCount(), 3u);
}

// An empty path means the target node itself. Its name stays root, and speed, which the source
// does not have, keeps its value.
TEST(VariableMerge, AnEmptyMountPathUpdatesTheNodeItself)
{
    MergeTarget target;
    ScriptVariable source("other", Type::Array);
    source.appendChild("system", Type::Array).appendChild("title").setString("Top");
    EXPECT_TRUE(target.root.merge(source, ""));
    EXPECT_EQ(target.root.name(), "root");
    EXPECT_EQ(target.root.find("system.title")->asString(), "Top");
    EXPECT_EQ(target.root.find("system.speed")->asFloat(), 1.0f);
}

// The second part of the path has 64 characters and is refused. The valid first part, new, must
// not be left behind as an empty array, and the source keeps its child.
TEST(VariableMerge, AMountPathWithAnOverlongNameChangesNothing)
{
    MergeTarget target;
    ScriptVariable source("s", Type::Array);
    source.appendChild("x");
    LogWatch log;
    const std::string mount = "new." + std::string(64, 'm');
    EXPECT_FALSE(target.root.merge(source, mount));
    EXPECT_TRUE(log.asError("Can't find node [" + mount + "]"));
    EXPECT_EQ(target.root.childCount(), 1u);
    EXPECT_EQ(target.root.addPath(mount), nullptr);
    EXPECT_EQ(target.root.childCount(), 1u);
    EXPECT_EQ(source.childCount(), 1u);
}

// Parts of the path that exist are reused with their type, so title stays a String. Just new and
// leaf are created, which makes three children of system.
TEST(VariableMerge, AddingAPathCreatesArraysOnlyWhereMissing)
{
    MergeTarget target;
    ScriptVariable* node = target.root.addPath("system.new.leaf");
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node, target.root.find("system.new.leaf"));
    EXPECT_EQ(node->type(), Type::Array);
    EXPECT_EQ(target.root.find("system")->childCount(), 3u);
    EXPECT_EQ(target.root.addPath("system.title"), target.root.find("system.title"));
    EXPECT_EQ(target.root.find("system.title")->type(), Type::String);
}

} // namespace
