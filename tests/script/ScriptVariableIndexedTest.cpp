// Field lookup by element index below a node.

#include <gtest/gtest.h>

#include <climits>
#include <string>

#include "script/ScriptVariable.h"
#include "tests/support/LogWatch.h"

namespace {

using testsupport::LogWatch;
using Type = ScriptVariable::Type;

// root { sf { x [ 10, 20 ], single = "s" } }
struct FieldTree {
    FieldTree()
    {
        // Array x has two children and single has none, so an index into x can hit or miss while
        // an index into single can only miss.
        ScriptVariable& x = sf.appendChild("x", Type::Array);
        x.appendChild("a").setNumber(10.0f);
        x.appendChild("b").setNumber(20.0f);
        sf.appendChild("single").setString("s");
    }
    ScriptVariable root{"root", Type::Array};
    // Must stay declared after root, because its initialiser appends to root; the constructor body
    // then fills the tree through this reference.
    ScriptVariable& sf = root.appendChild("sf", Type::Array);
};

TEST(ScriptVariableIndexed, ListAndSingleFormsAndQuietMisses)
{
    struct Case {
        int n;
        const char* path;
        const char* found; // the node's name, or null
    };
    // An index from 0 up picks a child by position, so 1 below x gives b, while -1 gives the node
    // at the path itself. INT_MAX is the edge for the number in the miss message, which is the
    // index plus one and would overflow an int.
    const Case cases[] = {
        {0, "x", "a"},
        {1, "x", "b"},
        {2, "x", nullptr},
        {-1, "x", "x"},
        {-1, "single", "single"},
        {0, "single", nullptr},
        {0, "y", nullptr},
        {-1, "y", nullptr},
        {INT_MAX, "x", nullptr},
    };
    FieldTree tree;
    for (const Case& c : cases) {
        LogWatch log;
        const ScriptVariable* node = ScriptVariable::getIndexed(c.n, &tree.sf, c.path, false);
        EXPECT_EQ(node ? node->name() : std::string("<none>"), c.found ? c.found : "<none>") << c.n << " " << c.path;
        EXPECT_TRUE(log.texts().empty()) << c.n << " " << c.path;
    }
    EXPECT_EQ(ScriptVariable::getIndexed(0, nullptr, "x", false), nullptr);
    EXPECT_EQ(ScriptVariable::getIndexed(0, &tree.sf, nullptr, false), nullptr);
}

TEST(ScriptVariableIndexed, WithoutTheTestAMissIsReported)
{
    FieldTree tree;
    LogWatch log;
    EXPECT_EQ(ScriptVariable::getIndexed(-1, &tree.sf, "y", true), nullptr);
    EXPECT_TRUE(log.saw("Variable path [y] is invalid"));
    LogWatch second;
    // Index 2 is reported as 3, since the message counts children from one.
    EXPECT_EQ(ScriptVariable::getIndexed(2, &tree.sf, "x", true), nullptr);
    EXPECT_TRUE(second.saw("Cannot find variable by index [3]"));
}

} // namespace
