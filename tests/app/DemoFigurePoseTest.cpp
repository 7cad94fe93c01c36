// The demo game started inside the test program on the null graphics device
// at details "minimum", where skinned levels are skinned on the CPU, its game
// clock stepping a twentieth of a second a frame. The posed figure "watchman"
// plays each of the figure's clips in view; every frame its skinned vertices
// stay on their bones: nothing rises or sinks by more than the stand's breath,
// and nothing moves further than the walk's stride, while each clip moves some.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <string>
#include <vector>

#include "core/GameCore.h"
#include "core/Matrix43.h"
#include "input/InputCore.h"
#include "model/MeshInstance.h"
#include "model/Model.h"
#include "model/ModelElement.h"
#include "model/Q7ModelDefault.h"
#include "render/VideoDevice.h"
#include "render/VideoSystem.h"
#include "scene/Q7Pose.h"
#include "scene/Scene.h"
#include "tests/app/DemoSteps.h"

namespace {

// The stand's spine rises by a centimetre; rounding on top.
constexpr float MostRise = 0.012f;
// The walk swings each foot 0.2 either way along its facing.
constexpr float MostStride = 0.21f;
constexpr int CycleFrames = 30;

struct ClipCase {
    const char* clip;
    // The least that the vertex moved furthest from its bind place moves at
    // some frame of the clip.
    float leastMove;
};

class DemoFigurePose : public apptest::DemoSteps {
protected:
    void SetUp() override
    {
        startDemo("details=minimum\r\n");
        if (IsSkipped() || HasFatalFailure())
            return;
        clocks.install();
        ASSERT_TRUE(GameCore::instance().video().device().isFixedPipeline());
        auto* pose = dynamic_cast<Q7Pose_Model*>(scene->findWaypoint("watchman", false));
        ASSERT_NE(pose, nullptr);
        GameObject* object = pose->handle.empty() ? nullptr : pose->handle.get();
        ASSERT_TRUE(object && object->kind() == GameObjectKind::Model);
        figure = static_cast<Model*>(object);
        ASSERT_FALSE(figure->elements.empty());
        ASSERT_NE(figure->modelData(), nullptr);
        // Skinned copies follow their bones only in view: the observer looks
        // along +x at the figure standing at (1.5, -1, -0.5).
        Matrix43 view;
        view.axis(0) = {0.0f, 0.0f, -1.0f};
        view.axis(1) = {0.0f, 1.0f, 0.0f};
        view.axis(2) = {-1.0f, 0.0f, 0.0f};
        view.translation() = {-1.5f, 0.0f, -0.5f};
        GameCore::instance().input().observerView.setPose(view);
    }

    // The figure's vertices as its mesh gives them and as skinned this frame.
    void vertices(std::vector<Vector>& bind, std::vector<Vector>& skinned) const
    {
        const ModelElement& element = *figure->elements[0];
        const ModelElementLod& level = element.lods[static_cast<std::size_t>(element.lod)];
        const Q7Mesh& mesh = figure->modelData()->elements[0]->lods[static_cast<std::size_t>(element.lod)];
        ASSERT_NE(level.skinned, nullptr) << "a skinned level has its CPU copy on the fixed pipeline";
        ASSERT_FALSE(mesh.streams.empty());
        ASSERT_FALSE(level.skinned->streams.empty());
        const Q7MeshStream* source = mesh.streams[0].get();
        const Q7MeshStream* target = level.skinned->streams[0].get();
        ASSERT_TRUE(source && target);
        ASSERT_EQ(source->count(), target->count());
        bind.assign(static_cast<std::size_t>(source->count()), Vector{});
        skinned.assign(bind.size(), Vector{});
        for (int i = 0; i < source->count(); ++i) {
            source->getPosition(i, bind[static_cast<std::size_t>(i)]);
            target->getPosition(i, skinned[static_cast<std::size_t>(i)]);
        }
    }

    Model* figure = nullptr;
};

TEST_F(DemoFigurePose, EachClipKeepsTheSkinnedFigureOnItsBonesOnTheGround)
{
    if (IsSkipped())
        return;
    const ClipCase cases[] = {
        {"hero_stand", 0.004f},
        {"hero_walk", 0.15f},
        {"hero_turn", 0.004f},
    };
    for (const ClipCase& c : cases) {
        SCOPED_TRACE(c.clip);
        // Blended in over 0.2 s, then four cycles.
        ASSERT_TRUE(figure->sequence(("0.2[" + std::string(c.clip) + " x4]").c_str()));
        float furthest = 0.0f;
        for (int frame = 0; frame < CycleFrames; ++frame) {
            step();
            std::vector<Vector> bind;
            std::vector<Vector> skinned;
            vertices(bind, skinned);
            if (HasFatalFailure())
                return;
            ASSERT_FALSE(bind.empty());
            for (std::size_t i = 0; i < bind.size(); ++i) {
                const float rise = skinned[i].y - bind[i].y;
                const float across = std::hypot(skinned[i].x - bind[i].x, skinned[i].z - bind[i].z);
                ASSERT_LE(std::abs(rise), MostRise) << "vertex " << i << " at frame " << frame;
                ASSERT_LE(across, MostStride) << "vertex " << i << " at frame " << frame;
                furthest = std::max(furthest, std::hypot(rise, across));
            }
        }
        EXPECT_GE(furthest, c.leastMove);
    }
}

} // namespace
