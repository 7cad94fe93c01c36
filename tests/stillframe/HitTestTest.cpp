// The point test of items: rotated rectangles with pivots, edges, degenerate
// sizes, and the alpha test on the mask pixels of a texture.

#include <cstdint>

#include "render/textures/DXTextureHandler.h"
#include "stillframe/StillFrameData.h"
#include "stillframe/StillFrameSystem.h"
#include "tests/render/TextureFixture.h"
#include "tests/support/ImageFixtures.h"

namespace {

struct Shape {
    float x, y, width, height, angle, rx, ry;
};

struct PointCase {
    const char* what;
    Shape shape;
    int32_t px, py;
    bool inside;
};

// The screen is y down; a positive angle turns x towards y.
const PointCase Points[] = {
    {"centre", {100, 100, 64, 64, 0, 0, 0}, 132, 132, true},
    {"top-left corner is outside", {100, 100, 64, 64, 0, 0, 0}, 100, 100, false},
    {"just inside the far edge", {100, 100, 64, 64, 0, 0, 0}, 163, 163, true},
    {"left of the item", {100, 100, 64, 64, 0, 0, 0}, 99, 132, false},
    {"90 degrees: below the unrotated box, inside the turned one", {100, 100, 100, 50, 90, 0, 0}, 150, 170, true},
    {"90 degrees: inside the unrotated box only", {100, 100, 100, 50, 90, 0, 0}, 190, 125, false},
    {"45 degrees: the diamond's lower tip", {100, 100, 100, 100, 45, 0, 0}, 150, 215, true},
    {"45 degrees: the unrotated corner", {100, 100, 100, 100, 45, 0, 0}, 195, 195, false},
    {"pivot (50, 0), 90 degrees: swung up and right", {100, 100, 100, 50, 90, 50, 0}, 200, 50, true},
    {"pivot (50, 0), 90 degrees: not swung down", {100, 100, 100, 50, 90, 50, 0}, 200, 200, false},
    {"pivot (50, 0), 90 degrees: left of the swung box", {100, 100, 100, 50, 90, 50, 0}, 140, 125, false},
    {"pivot (0, 25), 180 degrees: flipped below", {100, 100, 100, 50, 180, 0, 25}, 150, 190, true},
    {"pivot (0, 25), 180 degrees: the original box", {100, 100, 100, 50, 180, 0, 25}, 150, 110, false},
    {"zero width never hits", {100, 100, 0, 50, 0, 0, 0}, 100, 125, false},
    {"zero height never hits", {100, 100, 50, 0, 30, 0, 0}, 125, 100, false},
};

class HitTest : public texturetest::TextureTest {
protected:
    StillFrameScriptDataItem& make(const Shape& s)
    {
        StillFrameScriptDataItem* made = system.data().create("$auto");
        made->rect = StillFrameRect{s.x, s.y, s.rx, s.ry, s.width, s.height, s.angle};
        return *made;
    }

    StillFrameSystem system;
};

} // namespace

TEST_F(HitTest, PointsInAndOutOfRotatedItems)
{
    for (const PointCase& c : Points)
        EXPECT_EQ(make(c.shape).hitTest(c.px, c.py), c.inside) << c.what;
}

TEST_F(HitTest, AlphaTestReadsTheMaskPixelsThroughTheUvRectangle)
{
    // A 2 x 2 mask: transparent top-left and bottom-right.
    testsupport::PngFixture png{2, 2, 0};
    png.rows = {0, 255, 255, 0};
    packwriter::Package package;
    add(package, ".png", "checker", testsupport::makePng(png));
    usePackage(package);
    DXTextureHandler* checker = textures.lookup("checker", TextureManager::KindImagePair, false);
    ASSERT_NE(checker, nullptr);

    StillFrameScriptDataItem& item = make({0, 0, 100, 100, 0, 0, 0});
    // Without alpha_test, or without a texture, every point of the rectangle hits.
    EXPECT_TRUE(item.hitTest(25, 25));
    item.flags |= StillFrameScriptDataItem::AlphaTest;
    EXPECT_TRUE(item.hitTest(25, 25));
    EXPECT_FALSE(item.hitTest(150, 25));

    item.image.texture.handler = checker;
    struct Case {
        int32_t x, y;
        bool inside;
    };
    for (const Case& c : {Case{25, 25, false}, Case{75, 25, true}, Case{25, 75, true}, Case{75, 75, false}})
        EXPECT_EQ(item.hitTest(c.x, c.y), c.inside) << c.x << "," << c.y;
    // The right half of the texture: the left of the item shows texel column 1.
    item.image.u = 0.5f;
    item.image.du = 0.5f;
    EXPECT_TRUE(item.hitTest(25, 25));
    EXPECT_FALSE(item.hitTest(25, 75));
    // Turned a quarter turn, the texels turn with the item.
    item.image.u = 0.0f;
    item.image.du = 1.0f;
    item.rect.angle = 90.0f;
    EXPECT_TRUE(item.hitTest(25, 25));
    EXPECT_FALSE(item.hitTest(75, 25));
    item.image.texture.handler = nullptr;
}
