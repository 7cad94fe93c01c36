// The demo game started inside the test program on the null graphics device,
// its game clock stepping a twentieth of a second a frame: the scene's banner
// is a cloth held by its edge at the post's top, made standing out level from
// it. Its free edge falls and swings while the held one stays, the render
// data the cloth writes into follows its particles frame by frame, and the
// frames draw the cloth from device streams filled from that data.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "model/Model.h"
#include "model/ModelElement.h"
#include "physics/ClothRenderData.h"
#include "platform/gfx/Device.h"
#include "platform/physics/Cloth.h"
#include "scene/Scene.h"
#include "tests/app/DemoSteps.h"

namespace {

namespace layer = platform::physics;

// The sheet's particles: five columns along the post's top, four rows out from it.
constexpr std::size_t Columns = 5;
constexpr std::size_t Rows = 4;

class DemoBanner : public apptest::DemoSteps {
protected:
    void SetUp() override
    {
        enterScene();
        if (IsSkipped() || HasFatalFailure())
            return;
        banner = sceneModel("banner");
        ASSERT_NE(banner, nullptr);
        const int32_t index = banner->findElement("flag");
        ASSERT_GE(index, 0);
        render = banner->elements[static_cast<std::size_t>(index)]->lods[0].cloth.get();
        ASSERT_NE(render, nullptr) << "the physics model's cloth rigit made the element's render data";
        ASSERT_NE(render->cloth, nullptr);
        ASSERT_EQ(render->cloth->getNumberOfParticles(), Columns * Rows);
    }

    std::vector<layer::Vec3> particles() const { return render->cloth->getPositions(); }

    Model* banner = nullptr;
    ClothRenderData* render = nullptr;
};

TEST_F(DemoBanner, TheBannerFallsFromItsPostAndItsDrawnMeshFollows)
{
    if (IsSkipped())
        return;
    const std::vector<layer::Vec3> made = particles();
    // The free corner, the last column's bottom row, and the held top corner at the post.
    const std::size_t corner = Rows * Columns - 1;
    const std::size_t held = 0;
    std::vector<float> cornerHeights;
    for (int frame = 0; frame < 40; ++frame) {
        step();
        const std::vector<layer::Vec3> now = particles();
        cornerHeights.push_back(now[corner].y);
        // What the cloth wrote after the frame's steps are its particles now.
        ASSERT_EQ(render->numVertices, Columns * Rows);
        for (std::size_t i = 0; i < now.size(); ++i) {
            EXPECT_NEAR(render->vertices[i].position[0], now[i].x, 1e-4f) << "frame " << frame << " vertex " << i;
            EXPECT_NEAR(render->vertices[i].position[1], now[i].y, 1e-4f) << "frame " << frame << " vertex " << i;
            EXPECT_NEAR(render->vertices[i].position[2], now[i].z, 1e-4f) << "frame " << frame << " vertex " << i;
        }
    }
    // The free edge fell under the cloth's weight and kept moving; the held one stayed.
    EXPECT_LT(cornerHeights.back(), made[corner].y - 0.3f);
    EXPECT_NE(cornerHeights[10], cornerHeights[11]);
    const std::vector<layer::Vec3> now = particles();
    EXPECT_NEAR(now[held].x, made[held].x, 1e-3f);
    EXPECT_NEAR(now[held].y, made[held].y, 1e-3f);
    // The frames drew it from its device streams, holding the mesh of the last step.
    ASSERT_NE(render->vertexStream.buffer, nullptr);
    ASSERT_NE(render->indexStream.buffer, nullptr);
    EXPECT_EQ(render->vertexStream.vertexCount, static_cast<int>(render->numVertices));
    EXPECT_EQ(render->indexStream.indexCount, static_cast<int>(render->numIndices));
    EXPECT_EQ(render->vertexStream.stride, static_cast<int>(sizeof(ClothRenderVertex)));
    void* bytes = nullptr;
    ASSERT_FALSE(platform::gfx::failed(render->vertexStream.buffer->lock(0, 0, bytes, platform::gfx::lock::READONLY)));
    std::vector<ClothRenderVertex> drawn(render->numVertices);
    std::memcpy(drawn.data(), bytes, drawn.size() * sizeof(ClothRenderVertex));
    render->vertexStream.buffer->unlock();
    for (std::size_t i = 0; i < drawn.size(); ++i) {
        for (int axis = 0; axis < 3; ++axis)
            EXPECT_EQ(drawn[i].position[axis], render->vertices[i].position[axis]) << "vertex " << i;
    }
    EXPECT_LT(drawn[corner].position[1], made[corner].y - 0.3f) << "the drawn corner fell with the cloth";
}

} // namespace
