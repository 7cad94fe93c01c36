/*
 * Checks that the Lua global "intersect" works on the fixture's C++ helper itself and not on a
 * copy. Values written on one side are read on the other, in both directions. Scripts may change
 * the fields of the two box records, but cannot exchange the records, and a failed setup leaves
 * its record as it was.
 */
#include <gtest/gtest.h>

#include <string>

#include "tests/script/ValueBindFixture.h"

namespace {

using IntersectionBind = valuebindtest::ValueBindTest;

TEST_F(IntersectionBind, TheGlobalIsTheEnginesHelper)
{
    EXPECT_EQ(eval("intersect:classof()"), "IntersectionHelper");
    EXPECT_EQ(eval("intersect.box1:classof()"), "IntersectionHelperData2D");
    EXPECT_EQ(eval("intersect.box2:classof()"), "IntersectionHelperData2D");

    // Written in C++ after the global was bound, so the script can see 42 only through a live
    // reference.
    helper.box2.width = 42;
    EXPECT_EQ(eval("intersect.box2.width"), "42");
}

TEST_F(IntersectionBind, ScriptsFillTheRecordsInPlace)
{
    // The local b refers to the record inside the helper, so its assignments land in helper.box1.
    ASSERT_EQ(run("local b = intersect.box1; b.x = 1; b.y = 2; b.width = 3; b.height = 4; b.angle = 5\n"
                  "intersect.box2.x = 10; intersect.box2.angle = -30"),
              "");
    EXPECT_FLOAT_EQ(helper.box1.x, 1);
    EXPECT_FLOAT_EQ(helper.box1.y, 2);
    EXPECT_FLOAT_EQ(helper.box1.width, 3);
    EXPECT_FLOAT_EQ(helper.box1.height, 4);
    EXPECT_FLOAT_EQ(helper.box1.angle, 5);
    EXPECT_FLOAT_EQ(helper.box2.x, 10);
    EXPECT_FLOAT_EQ(helper.box2.angle, -30);
    EXPECT_FLOAT_EQ(static_cast<float>(number("intersect.box1.height")), 4);
}

TEST_F(IntersectionBind, TheRecordsCannotBeReplaced)
{
    // The last two assignments raise no script error, as the empty result shows, but have no
    // effect. Had box2 been copied into box1, box1.x would now be 9 instead of 7.
    ASSERT_EQ(run("intersect.box1.x = 7; intersect.box2.x = 9; intersect.box1 = intersect.box2; intersect.box2 = 5"), "");
    EXPECT_FLOAT_EQ(helper.box1.x, 7);
    EXPECT_FLOAT_EQ(helper.box2.x, 9);
    EXPECT_EQ(eval("intersect.box1.x"), "7");
    EXPECT_EQ(eval("intersect.box2:classof()"), "IntersectionHelperData2D");
}

TEST_F(IntersectionBind, TestBox2BoxOnScriptRecords)
{
    struct Case {
        const char* name;
        // Pasted as text into the call to fill, so the order has to match its parameters after the
        // record.
        const char* box1;  // x, y, width, height, angle
        const char* box2;
        bool expected;
    };
    // Two boxes of width 100 meet up to 200 apart, so 160 hits and 210 misses. A bar turned by 90
    // degrees reaches 100 towards the other one, which covers the distance of 90.
    const Case cases[] = {
        {"equal records", "10, 20, 30, 40, 15", "10, 20, 30, 40, 15", true},
        {"gap smaller than the width", "0, 0, 100, 50, 0", "160, 0, 100, 50, 0", true},
        {"gap larger than the width", "0, 0, 100, 50, 0", "210, 0, 100, 50, 0", false},
        {"parallel bars", "0, 0, 100, 2, 0", "0, 90, 100, 2, 0", false},
        {"bar turned upright", "0, 0, 100, 2, 0", "0, 90, 100, 2, 90", true},
    };
    // Defined once as a global, so it remains available to every case in the loop.
    ASSERT_EQ(run("function fill(b, x, y, w, h, a) b.x = x; b.y = y; b.width = w; b.height = h; b.angle = a end"),
              "");
    for (const Case& c : cases) {
        ASSERT_EQ(run(std::string("fill(intersect.box1, ") + c.box1 + "); fill(intersect.box2, " + c.box2 + ")"), "");
        EXPECT_EQ(eval("intersect:testBox2Box()"), c.expected ? "true" : "false") << c.name;
        // Both sides work on the same records, so the script's answer must equal a direct C++
        // call.
        EXPECT_EQ(eval("intersect:testBox2Box()"), helper.testBox2Box() ? "true" : "false") << c.name;
    }
}

TEST_F(IntersectionBind, SetupWithoutAnItemFailsAndKeepsTheRecord)
{
    helper.box1 = {1, 2, 3, 4, 5};
    // Covers nil, an undefined global, which is also nil in Lua, a plain table with fitting fields
    // and an engine object of another type. Each must give false and a log entry, not a script
    // error.
    for (const char* item : {"nil", "missing_item", "{x = 1, y = 2}", "intersect.box2"}) {
        testsupport::LogWatch watch;
        EXPECT_EQ(eval(std::string("intersect.box1:setup(") + item + ", 5, 3)"), "false") << item;
        EXPECT_TRUE(watch.asError("Can't setup intersection helper: object pointer nul or invalid")) << item;
        // With a valid item the margins 5 and 3 would have changed these fields.
        EXPECT_FLOAT_EQ(helper.box1.x, 1) << item;
        EXPECT_FLOAT_EQ(helper.box1.width, 3) << item;
        EXPECT_FLOAT_EQ(helper.box1.angle, 5) << item;
    }
}

} // namespace
