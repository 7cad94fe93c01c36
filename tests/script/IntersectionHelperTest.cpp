#include <gtest/gtest.h>

#include "script/IntersectionHelper.h"
#include "tests/support/LogWatch.h"

namespace {

IntersectionHelperData2D rect(float x, float y, float width, float height, float angle = 0.0f)
{
    return {x, y, width, height, angle};
}

} // namespace

TEST(IntersectionHelperTest, RectanglesAgainstEachOther)
{
    struct Case {
        const char* name;
        IntersectionHelperData2D box1;
        IntersectionHelperData2D box2;
        bool expected;
    };
    const Case cases[] = {
        {"equal records", rect(10, 20, 30, 40, 15), rect(10, 20, 30, 40, 15), true},
        // Each box reaches a full width from its center: a gap below the width still meets.
        {"gap smaller than the width", rect(0, 0, 100, 50), rect(160, 0, 100, 50), true},
        {"gap larger than the width", rect(0, 0, 100, 50), rect(210, 0, 100, 50), false},
        // Two thin bars 90 apart: parallel they miss; turned, the second one reaches
        // its full length (100) times the sine of its angle towards the first.
        {"parallel bars", rect(0, 0, 100, 2), rect(0, 90, 100, 2), false},
        {"bar turned upright", rect(0, 0, 100, 2), rect(0, 90, 100, 2, 90), true},
        {"bar turned 45 degrees", rect(0, 0, 100, 2), rect(0, 90, 100, 2, 45), false},
        {"bar turned 45 degrees, nearer", rect(0, 0, 100, 2), rect(0, 60, 100, 2, 45), true},
        // A turned square reaches further along its diagonal.
        {"square side by side", rect(0, 0, 10, 10), rect(22, 0, 10, 10), false},
        {"square turned 45 degrees", rect(0, 0, 10, 10), rect(22, 0, 10, 10, 45), true},
    };
    for (const Case& c : cases) {
        IntersectionHelper helper{c.box1, c.box2};
        EXPECT_EQ(helper.testBox2Box(), c.expected) << c.name;
        std::swap(helper.box1, helper.box2);
        EXPECT_EQ(helper.testBox2Box(), c.expected) << c.name << " (swapped)";
    }
}

TEST(IntersectionHelperTest, SetupGrowsTheItemByItsMargins)
{
    const ItemPlacement item{100, 200, 50, 20, 30};
    IntersectionHelperData2D record;
    EXPECT_TRUE(record.setup(&item, 5, 3));
    EXPECT_FLOAT_EQ(record.x, 95);
    EXPECT_FLOAT_EQ(record.y, 197);
    EXPECT_FLOAT_EQ(record.width, 60);
    EXPECT_FLOAT_EQ(record.height, 26);
    EXPECT_FLOAT_EQ(record.angle, 30);
}

TEST(IntersectionHelperTest, SetupWithoutAnItemFails)
{
    testsupport::LogWatch log;
    IntersectionHelperData2D record = rect(1, 2, 3, 4, 5);
    EXPECT_FALSE(record.setup(nullptr, 5, 3));
    EXPECT_TRUE(log.asError("Can't setup intersection helper: object pointer nul or invalid"));
    EXPECT_FLOAT_EQ(record.x, 1);
    EXPECT_FLOAT_EQ(record.width, 3);
    EXPECT_FLOAT_EQ(record.angle, 5);
}
