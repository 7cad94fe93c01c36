// The cursor within its limits and the pointer motion collected for the views.

#include <gtest/gtest.h>

#include <ostream>

#include "input/InputVirtualPointer.h"
#include "input/InputSetup.h"

namespace {

// The limits to set, the position held before that and the position expected afterwards.
struct CursorCase {
    const char* what;
    float minX, minY, maxX, maxY;
    float x, y;
    float expectedX, expectedY;
};

// GoogleTest finds this by the argument's type, so it has to stay in the same namespace as
// CursorCase; failures then name the case instead of dumping its bytes.
void PrintTo(const CursorCase& c, std::ostream* os)
{
    *os << c.what;
}

class CursorLimits : public testing::TestWithParam<CursorCase> {};

TEST_P(CursorLimits, SetLimitsClampsThePosition)
{
    const CursorCase& c = GetParam();
    InputSetup setup;
    InputVirtualPointer cursor(setup);
    // The position is set first, so setLimits itself has to bring it inside.
    cursor.set(c.x, c.y);
    cursor.setLimits(c.minX, c.minY, c.maxX, c.maxY);
    EXPECT_FLOAT_EQ(cursor.x, c.expectedX) << c.what;
    EXPECT_FLOAT_EQ(cursor.y, c.expectedY) << c.what;
    EXPECT_LE(cursor.x, cursor.maxX) << c.what;
    EXPECT_LE(cursor.y, cursor.maxY) << c.what;
}

// The lower bound is applied before the upper one: with inverted limits 300 is raised to 500 and
// then cut to 100. A negative limit is replaced by the current position on that axis, so four of
// them leave the cursor no room.
INSTANTIATE_TEST_SUITE_P(
    Cases, CursorLimits,
    testing::Values(CursorCase{"inside stays", 0, 0, 640, 480, 300, 200, 300, 200},
                    CursorCase{"beyond the upper limits", 0, 0, 640, 480, 900, 700, 640, 480},
                    CursorCase{"below the lower limits", 50, 60, 640, 480, 10, 20, 50, 60},
                    CursorCase{"all negative pins the cursor", -1, -1, -1, -1, 300, 200, 300, 200},
                    CursorCase{"negative minimum takes the position", -5, 0, 640, 480, 300, 200, 300, 200},
                    CursorCase{"inverted limits end on the upper bound", 500, 400, 100, 50, 300, 200, 100, 50}));

TEST(Cursor, StartsAtItsDefaultPlaceAndLimits)
{
    InputSetup setup;
    InputVirtualPointer cursor(setup);
    EXPECT_FALSE(cursor.active);
    EXPECT_FLOAT_EQ(cursor.x, 100.0f);
    EXPECT_FLOAT_EQ(cursor.y, 100.0f);
    EXPECT_FLOAT_EQ(cursor.maxX, 1024.0f);
    EXPECT_FLOAT_EQ(cursor.maxY, 768.0f);
}

TEST(Cursor, NegativeLimitsPinTheCursorAgainstMotion)
{
    InputSetup setup;
    InputVirtualPointer cursor(setup);
    // Needed for the test to mean anything, since an inactive cursor ignores motion even without
    // pinning.
    cursor.active = true;
    cursor.set(321.0f, 123.0f);
    cursor.setLimits(-1.0f, -1.0f, -1.0f, -1.0f);
    cursor.move(500.0f, -500.0f);
    EXPECT_FLOAT_EQ(cursor.x, 321.0f);
    EXPECT_FLOAT_EQ(cursor.y, 123.0f);
}

// From 100, x moves by 40 * 0.5 and y by 10 * 2, so both reach 120; with invertY applied, y would
// be 80. The last move overshoots and stops at the limits.
TEST(Cursor, MovesByTheCursorSpeedsOnlyWhileActive)
{
    InputSetup setup;
    setup.cursorSpeedX = 0.5f;
    setup.cursorSpeedY = 2.0f;
    setup.invertY = true;
    InputVirtualPointer cursor(setup);
    cursor.move(40.0f, 10.0f);
    EXPECT_FLOAT_EQ(cursor.x, 100.0f);
    cursor.active = true;
    cursor.move(40.0f, 10.0f);
    EXPECT_FLOAT_EQ(cursor.x, 120.0f);
    // The cursor never inverts.
    EXPECT_FLOAT_EQ(cursor.y, 120.0f);
    cursor.move(-10000.0f, 10000.0f);
    EXPECT_FLOAT_EQ(cursor.x, 0.0f);
    EXPECT_FLOAT_EQ(cursor.y, 768.0f);
}

TEST(Cursor, ResetLimitRestoresTheScreenAndClamps)
{
    InputSetup setup;
    InputVirtualPointer cursor(setup);
    // Widened first, so that the position set next lies inside the limits and outside the default
    // screen.
    cursor.setLimits(0.0f, 0.0f, 5000.0f, 5000.0f);
    cursor.set(3000.0f, 2000.0f);
    cursor.resetLimit();
    EXPECT_FLOAT_EQ(cursor.x, 1024.0f);
    EXPECT_FLOAT_EQ(cursor.y, 768.0f);
    EXPECT_FLOAT_EQ(cursor.maxX, 1024.0f);
}

// Motion before activation is dropped, not saved up. After it the sums are (10 + 2) * 0.5 = 6, (8
// + 4) * 0.25 = 3 and 30 * 0.1 = 3.
TEST(PointerMotionTest, CollectsScaledMotionWhileActive)
{
    InputSetup setup;
    setup.lookSpeedX = 0.5f;
    setup.lookSpeedY = 0.25f;
    setup.wheelSpeed = 0.1f;
    PointerMotion motion(setup);
    motion.move(10.0f, 8.0f);
    motion.wheel(30.0f);
    EXPECT_EQ(motion.dx, 0.0f);
    EXPECT_EQ(motion.dz, 0.0f);

    motion.active = true;
    motion.move(10.0f, 8.0f);
    motion.move(2.0f, 4.0f);
    motion.wheel(30.0f);
    EXPECT_FLOAT_EQ(motion.dx, 6.0f);
    EXPECT_FLOAT_EQ(motion.dy, 3.0f);
    EXPECT_FLOAT_EQ(motion.dz, 3.0f);

    // Takes effect on the next move without building a new object. Only new motion is inverted:
    // the 3 already collected stays, and 8 * 0.25 = 2 is taken off it.
    setup.invertY = true;
    motion.move(0.0f, 8.0f);
    EXPECT_FLOAT_EQ(motion.dy, 1.0f);
}

} // namespace
