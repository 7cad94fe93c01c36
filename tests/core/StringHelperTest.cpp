/*
 * Checks the filter that picks names containing a pattern, or lacking it when excluding. Matches
 * come out ordered by position, and the sign of the limit chooses the mode: zero takes them all,
 * negative skips names with a separator after the match, positive caps the count.
 */
#include <gtest/gtest.h>

#include <string>

#include "core/StringHelper.h"

namespace {

TEST(StringHelperFilter, OrdersMatchesByPositionAndNeverTakesThePatternItself)
{
    const NameList names = {"big door", "door", "door_1", "window"};
    NameList out = {"stale"};
    EXPECT_FALSE(StringHelper::filter(names, out, "door", false, 0));
    // The stale entry is gone, and position 0 comes before position 4.
    EXPECT_EQ(out, (NameList{"door_1", "big door"}));
}

TEST(StringHelperFilter, NegativeLimitSkipsNamesWithASeparatorAfterTheMatch)
{
    const NameList names = {"door", "door_1", "big door", "door#2", "door~x", "doorway", "red door|a", "door+"};
    NameList out;
    EXPECT_FALSE(StringHelper::filter(names, out, "door", false, -1));
    EXPECT_EQ(out, (NameList{"doorway", "big door"}));
}

TEST(StringHelperFilter, ExcludeKeepsTheNamesWithoutThePattern)
{
    const NameList names = {"door", "wall", "big door", "window", "lamp_on", "wall-e"};
    NameList out;
    EXPECT_FALSE(StringHelper::filter(names, out, "door", true, 0));
    EXPECT_EQ(out, (NameList{"wall", "window", "lamp_on", "wall-e"}));

    // Without a match the position is 0, so the character checked is the one at
    // the pattern's length.
    EXPECT_FALSE(StringHelper::filter(names, out, "lamp", true, -1));
    // wall-e lacks the pattern but has '-' at index 4, so it is skipped.
    EXPECT_EQ(out, (NameList{"door", "wall", "big door", "window"}));
}

TEST(StringHelperFilter, PositiveLimitPrefersEarlierMatches)
{
    const NameList names = {"xxdoor", "door_a", "xdoor", "doorb", "xxxdoor"};
    NameList out;
    // True reports that the limit left matches out; with room for all five the result is false.
    EXPECT_TRUE(StringHelper::filter(names, out, "door", false, 2));
    // xdoor replaces xxdoor, doorb then replaces xdoor; xxxdoor finds nothing later.
    EXPECT_EQ(out, (NameList{"doorb", "door_a"}));

    EXPECT_FALSE(StringHelper::filter(names, out, "door", false, 5));
    EXPECT_EQ(out, (NameList{"door_a", "doorb", "xdoor", "xxdoor", "xxxdoor"}));
}

TEST(StringHelperFilter, LooksOnlyAtTheFirst127Characters)
{
    const std::string lateMatch = std::string(124, 'a') + "door";  // match ends at 128
    const std::string lastFit = std::string(123, 'b') + "door" + std::string(10, 'c');
    NameList out;
    StringHelper::filter({lateMatch, lastFit}, out, "door", false, 0);
    ASSERT_EQ(out.size(), 1u);
    // 123 + 4 characters just fit in 127, and the name returned is cut there too.
    EXPECT_EQ(out[0], lastFit.substr(0, 127));
}

} // namespace
