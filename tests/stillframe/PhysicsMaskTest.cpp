// Wall actors of still-frame items whose mask is a packaged texture, read
// through a temporary image slot of the item on the null device: a ball falls
// onto the traced line and rests on it; a texture that cannot be found makes
// no actor.

#include <string>
#include <vector>

#include "core/Time.h"
#include "platform/physics/Actor.h"
#include "platform/physics/Scene.h"
#include "platform/physics/Sdk.h"
#include "stillframe/StillFramePhysics.h"
#include "tests/stillframe/ItemRenderFixture.h"
#include "tests/support/LogWatch.h"
#include "tools/packwriter/DdsWriter.h"

namespace {

namespace sfphys = platform::physics;
using testsupport::LogWatch;

// A 16 x 16 32-bit mask whose row 7 is solid: alpha 0 with colour is solid,
// an opaque pixel is empty.
packwriter::Bytes lineMask()
{
    std::vector<uint32_t> pixels(16 * 16, 0xFF000000u);
    for (int x = 0; x < 16; ++x)
        pixels[7 * 16 + x] = 0x00FFFFFFu;
    packwriter::DdsImage image{packwriter::DdsFormat::A8R8G8B8, 16, 16};
    image.levels.push_back(packwriter::ddsLevel(packwriter::DdsFormat::A8R8G8B8, pixels, 16, 16));
    return packwriter::ddsFile(image);
}

class PhysicsMask : public sftest::ItemRenderTest {
protected:
    void SetUp() override
    {
        package.add(".dds", "", "line_mask", lineMask(), packwriter::BlockMode::Raw);
        startItems();
        // Down the screen, as a game configures it.
        StillFrameConfig config;
        config.gravity = Vector{0.0f, 0.0f, -500.0f};
        stillFrames.applyConfig(config);
    }

    StillFrameScriptDataItem* body(const char* name, const char* type, float mass, float x, float y, float w, float h,
                                   const char* picture)
    {
        StillFrameScriptDataItem* made = data().create(name);
        made->rect = StillFrameRect{x, y, 0.0f, 0.0f, w, h, 0.0f};
        EXPECT_TRUE(StillFramePhysics::createActorRecord(*made, type, mass, "", picture));
        return made;
    }

    void frames(int count)
    {
        for (int i = 0; i < count; ++i) {
            now += 1.0 / 60.0;
            CurrentTime time;
            time.world.time = now;
            time.world.delta = 1.0 / 60.0;
            stillFrames.update(time);
        }
    }

    double now = 0.0;
};

// The line lies 4 pixels above the middle of the 64-high item at y 600: screen y 628.
TEST_F(PhysicsMask, ABallFallsOntoTheLineTracedFromThePackagedMask)
{
    StillFrameScriptDataItem* floor = body("floor", "image", 0.0f, 256, 600, 512, 64, "line_mask");
    ASSERT_TRUE(StillFramePhysics::enableActor(*floor, true));
    ASSERT_NE(floor->physics->actor, nullptr);
    EXPECT_TRUE(floor->physics->actor->getShape().getType() == sfphys::ShapeType::TriangleMesh);
    EXPECT_GE(stillFrames.physics().scene()->getPhysicsSDK().getNbTriangleMeshes(), 1u);

    StillFrameScriptDataItem* ball = body("ball", "sphere", 1.0f, 500, 500, 16, 16, "");
    ball->physics->setGravity(true);
    ASSERT_TRUE(StillFramePhysics::enableActor(*ball, true));
    frames(180);
    EXPECT_GT(ball->rect.y, 560.0f) << "the ball fell";
    EXPECT_LT(ball->rect.y + 16.0f, 630.0f) << "and rests on the line";
}

TEST_F(PhysicsMask, AMaskTextureThatCannotBeFoundMakesNoActor)
{
    StillFrameScriptDataItem* wall = body("wall", "image", 0.0f, 0, 0, 64, 64, "no_such_mask");
    LogWatch log;
    EXPECT_FALSE(StillFramePhysics::enableActor(*wall, true));
    EXPECT_TRUE(log.saw("Can't allocate SF physics image [no_such_mask]"));
    EXPECT_EQ(wall->physics->actor, nullptr);
    EXPECT_EQ(wall->image.texture.currentHandler(), nullptr) << "the item's own picture is untouched";
}

} // namespace
