// The readable list of script variables read into a tree: each kind of line
// makes its node, and every bad line is reported by its number while the good
// lines around it still count.

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "tools/packwriter/VariableText.h"

namespace {

using packwriter::VariableNode;

// Returns the first child with that name, looking one level down only, or null. The pointer refers
// into the parent's own list, so the tree must outlive it.
const VariableNode* childNamed(const VariableNode& parent, const std::string& name)
{
    for (const VariableNode& child : parent.children) {
        if (child.name == name)
            return &child;
    }
    return nullptr;
}

TEST(VariableText, EachKindOfLineMakesItsNodeAndBadLinesAreReportedByNumber)
{
    std::istringstream text("# a comment\r\n"
                            "\n"
                            "  sys.title text Hello world\r\n"
                            "sys.speed number 2.5\n"
                            "sys.on flag true\n"
                            "sys.name wide \xC3\xA9t\xC3\xA9\n"
                            "crowd.day table\n"
                            "crowd.day.anim.guard text walk\n"
                            "lonely\n"
                            "sys.count number many\n"
                            "sys.off flag yes\n"
                            ".hidden text a\n"
                            "sys.colour kind red\n"
                            "crowd.night table dark\n"
                            "sys.broken wide \xC3\n");
    VariableNode root("root");
    const std::vector<packwriter::VariableTextError> errors = packwriter::addVariableText(root, text);

    // Errors are expected in line order, one for each bad line.
    const std::vector<std::pair<int, std::string>> expected = {
        {9, "expected PATH TYPE VALUE"},      {10, "bad number [many]"},   {11, "flag must be true or false"},
        {12, "empty name in path [.hidden]"}, {13, "unknown type [kind]"}, {14, "a table takes no value"},
        {15, "value is not UTF-8"},
    };
    // Stops the test on a mismatch, because the loop indexes both lists with the same number.
    ASSERT_EQ(errors.size(), expected.size());
    for (std::size_t i = 0; i < errors.size(); ++i) {
        EXPECT_EQ(errors[i].line, expected[i].first) << i;
        EXPECT_EQ(errors[i].what, expected[i].second) << i;
    }

    const VariableNode* sys = childNamed(root, "sys");
    ASSERT_NE(sys, nullptr);
    // No line declares sys; it comes into being as a plain array because the paths pass through
    // it.
    EXPECT_EQ(sys->type, VariableNode::Array);
    const VariableNode* title = childNamed(*sys, "title");
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(title->type, VariableNode::String);
    // The value is the rest of the line after the type, so the space inside it survives.
    EXPECT_EQ(title->textValue, "Hello world");
    const VariableNode* speed = childNamed(*sys, "speed");
    ASSERT_NE(speed, nullptr);
    EXPECT_EQ(speed->type, VariableNode::Number);
    EXPECT_FLOAT_EQ(speed->numberValue, 2.5f);
    const VariableNode* on = childNamed(*sys, "on");
    ASSERT_NE(on, nullptr);
    EXPECT_EQ(on->type, VariableNode::Boolean);
    EXPECT_TRUE(on->boolValue);
    const VariableNode* name = childNamed(*sys, "name");
    ASSERT_NE(name, nullptr);
    EXPECT_EQ(name->type, VariableNode::WideString);
    // Each two-byte sequence C3 A9 becomes the single UTF-16 unit 00E9, giving three units from
    // five bytes.
    EXPECT_EQ(name->wideValue, u"\u00E9t\u00E9");
    // The bad lines made nothing.
    for (const char* bad : {"count", "off", "colour", "broken"})
        EXPECT_EQ(childNamed(*sys, bad), nullptr) << bad;

    const VariableNode* crowd = childNamed(root, "crowd");
    ASSERT_NE(crowd, nullptr);
    const VariableNode* day = childNamed(*crowd, "day");
    ASSERT_NE(day, nullptr);
    // The table line made this node two-dimensional, and the later path through it did not turn it
    // back into a plain array.
    EXPECT_EQ(day->type, VariableNode::Array2D);
    const VariableNode* anim = childNamed(*day, "anim");
    ASSERT_NE(anim, nullptr);
    // The guard line adds one child to the anim column; the size is asserted before front() is
    // used.
    ASSERT_EQ(anim->children.size(), 1u);
    EXPECT_EQ(anim->children.front().textValue, "walk");
}

} // namespace
