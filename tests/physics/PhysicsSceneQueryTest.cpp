// The physics scene's queries on a floor mesh of two surfaces, a box of the
// Dynamic group and a trigger box, and the game's ray and overlap questions
// answered through the current scene.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>

#include "app/ScenePhysics.h"
#include "physics/PhysicsCore.h"
#include "platform/physics/Cooking.h"
#include "platform/physics/Sdk.h"
#include "scene/Scene.h"
#include "script/Intersection.h"
#include "story/SaveGame.h"
#include "tests/physics/PhysicsSceneFixture.h"
#include "tests/support/LogWatch.h"

namespace {

using physicstest::SceneHolder;
using physicstest::TestTriggerSource;
using testsupport::LogWatch;
namespace layer = platform::physics;

constexpr float NaN = std::numeric_limits<float>::quiet_NaN();
constexpr float Inf = std::numeric_limits<float>::infinity();
// The low eight bits, so the mask admits groups 0 to 7. A group's bit is 1 shifted left by its
// number, as in the masks below.
constexpr uint32_t AllGroups = 0xFF;
constexpr uint32_t StaticGroup = 1u << PhysicsCollisionGroup::Static;
constexpr uint32_t DynamicGroup = 1u << PhysicsCollisionGroup::Dynamic;
constexpr uint32_t TriggerGroup = 1u << PhysicsCollisionGroup::Trigger;

// A floor at y = 0 from -5 to 5: "stone" where x < 0, "grass" where x > 0; a
// kinematic box of the Dynamic group on it at x = 3 (top at 1.5) and a
// trigger box at x = -3.
struct World {
    // Both shapes float half a metre clear of the floor: centre y = 1 with half extents 0.5 spans
    // 0.5 to 1.5. The cases below depend on these numbers, so moving a shape means working out
    // their distances again.
    World() : pit("pit", {-3, 1, 0}, {0.5f, 0.5f, 0.5f})
    {
        PhysicsScene& scene = *holder.scene;
        stone = scene.materialIndex("stone", "floor", "hall");
        grass = scene.materialIndex("grass", "floor", "hall");
        auto mesh = std::make_shared<layer::TriangleMesh>();
        mesh->points = {{-5, 0, -5}, {0, 0, -5}, {5, 0, -5}, {-5, 0, 5}, {0, 0, 5}, {5, 0, 5}};
        // Four triangles, two on each side of x = 0, wound so that their normals point up: for 0,
        // 3, 1 the edges (0, 0, 10) and (5, 0, 0) cross to +y. The ray test expects that (0, 1,
        // 0).
        mesh->indices = {0, 3, 1, 1, 3, 4, 1, 4, 2, 2, 4, 5};
        // One material per triangle, in the order of the index triples: the first two cover x < 0,
        // the last two x > 0.
        mesh->materials = {stone, stone, grass, grass};
        layer::ActorDesc floor;
        floor.shape.type = layer::ShapeType::TriangleMesh;
        // The SDK pointer is used unchecked, so the holder must have created the SDK by now.
        floor.shape.meshData = holder.core().sdkIfCreated()->adoptTriangleMesh(mesh);
        floor.shape.group = PhysicsCollisionGroup::Static;
        floor.group = PhysicsCollisionGroup::Static;
        // EXPECT rather than ASSERT, because a fatal assertion returns from the function and
        // cannot be used in a constructor.
        EXPECT_NE(holder.layerScene().createActor(floor), nullptr);
        EXPECT_NE(holder.box({3, 1, 0}, {0.5f, 0.5f, 0.5f}, PhysicsCollisionGroup::Dynamic,
                             SceneHolder::Body::Kinematic),
                  nullptr);
        PhysicsTrigger* trigger = scene.createTrigger("pit", pit);
        EXPECT_TRUE(trigger && trigger->activate());
    }

    // Declared before the trigger source, so it is built first and destroyed last.
    SceneHolder holder;
    TestTriggerSource pit;
    uint16_t stone = 0;
    uint16_t grass = 0;
};

TEST(PhysicsSceneQuery, RaysFindTheClosestShapeOfTheGroupsWithItsNormalAndNeverATrigger)
{
    World world;
    PhysicsScene& scene = *world.holder.scene;
    ASSERT_NE(world.stone, world.grass);
    const Vector down{0, -1, 0};
    // A value no surface here could give as a normal, so a write to the output on a miss shows up.
    const Vector untouched{7, 7, 7};
    struct Case {
        const char* name;
        Vector origin;
        Vector direction;
        float maxDistance;
        uint32_t mask;
        float distance;
        bool hit;
    };
    // Distances run from the origin to the first face: from y = 5 it is 3.5 to the box top at 1.5
    // and 5 to the floor, and from x = 0 it is 2.5 to the box side at x = 2.5. A miss returns the
    // maximum distance as passed in, even when that is infinite, zero or negative.
    const Case cases[] = {
        {"the box on the floor", {3, 5, 0}, down, 50, AllGroups, 3.5f, true},
        {"the floor under the box when only statics count", {3, 5, 0}, down, 50, StaticGroup, 5.0f, true},
        {"the floor through the trigger", {-3, 5, 0}, down, 50, AllGroups, 5.0f, true},
        {"the trigger's own group", {-3, 5, 0}, down, 50, TriggerGroup, 50.0f, false},
        {"the box from the side", {0, 1, 0}, {1, 0, 0}, 50, DynamicGroup, 2.5f, true},
        {"no group", {3, 5, 0}, down, 50, 0, 50.0f, false},
        {"beyond the floor", {0, 5, 20}, down, 50, AllGroups, 50.0f, false},
        {"beyond the maximum distance", {0, 5, 0}, down, 3, AllGroups, 3.0f, false},
        {"a NaN origin", {NaN, 5, 0}, down, 50, AllGroups, 50.0f, false},
        {"a NaN direction", {0, 5, 0}, {0, NaN, 0}, 50, AllGroups, 50.0f, false},
        {"an infinite maximum", {0, 5, 0}, down, Inf, AllGroups, Inf, false},
        {"a zero maximum", {0, 5, 0}, down, 0, AllGroups, 0.0f, false},
        {"a negative maximum", {0, 5, 0}, down, -1, AllGroups, -1.0f, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Vector normal = untouched;
        const float distance = scene.raycast(c.origin, c.direction, c.maxDistance, c.mask, normal);
        if (c.hit) {
            EXPECT_NEAR(distance, c.distance, 1e-3f);
            // Downward rays meet an upward face; the one sideways ray travels along +x and meets
            // the face looking back along -x.
            const Vector expected = c.direction.y != 0 ? Vector{0, 1, 0} : Vector{-1, 0, 0};
            EXPECT_NEAR(normal.x, expected.x, 1e-4f);
            EXPECT_NEAR(normal.y, expected.y, 1e-4f);
            EXPECT_NEAR(normal.z, expected.z, 1e-4f);
        } else {
            // Compared exactly, since a miss hands back the argument itself and not a computed
            // length.
            EXPECT_EQ(distance, c.distance);
            EXPECT_EQ(normal.x, untouched.x);
            EXPECT_EQ(normal.y, untouched.y);
        }
    }
}

TEST(PhysicsSceneQuery, TheOverlapBoxHasItsHeightHalved)
{
    World world;
    PhysicsScene& scene = *world.holder.scene;
    struct Case {
        const char* name;
        Vector centre;
        Vector size;
        uint32_t mask;
        bool overlaps;
    };
    // The y size is halved to give the reach up and down from the centre. At y = 2.8 a size of 2
    // reaches down to 1.8 and clears the box top at 1.5, where the full 2 would have reached 0.8;
    // a size of 4 reaches 0.8 and overlaps. The box inside the trigger stays above the floor, so
    // only the trigger could have answered.
    const Case cases[] = {
        {"on the box", {3, 1, 0}, {0.5f, 0.5f, 0.5f}, DynamicGroup, true},
        {"on the box, other groups", {3, 1, 0}, {0.5f, 0.5f, 0.5f}, StaticGroup, false},
        {"reaching the box only at full height", {3, 2.8f, 0}, {0.5f, 2.0f, 0.5f}, AllGroups, false},
        {"reaching the box at half height", {3, 2.8f, 0}, {0.5f, 4.0f, 0.5f}, AllGroups, true},
        {"inside the trigger", {-3, 1, 0}, {0.4f, 0.4f, 0.4f}, AllGroups, false},
        {"through the floor", {-1, 0, 0}, {0.5f, 1.0f, 0.5f}, StaticGroup, true},
        {"a NaN size", {3, 1, 0}, {NaN, 0.5f, 0.5f}, AllGroups, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Matrix43 frame = Matrix43::identity();
        frame.translation() = c.centre;
        EXPECT_EQ(scene.overlapTest(frame, c.size, c.mask), c.overlaps);
    }
    // The position is checked as well as the size: one NaN coordinate makes the answer false.
    Matrix43 broken = Matrix43::identity();
    broken.translation() = {NaN, 1, 0};
    EXPECT_FALSE(scene.overlapTest(broken, {1, 1, 1}, AllGroups));
}

TEST(PhysicsSceneQuery, TheSurfaceBelowComesFromTheStaticShapesUnderHalfAMetreAbove)
{
    World world;
    PhysicsScene& scene = *world.holder.scene;
    struct Case {
        const char* name;
        Vector position;
        float maxDistance;
        uint32_t mask;
        const char* surface;
    };
    // The search starts 0.5 above the position, and the maximum distance counts from there. From y
    // = -0.3 it starts at 0.2, still above the floor; from y = 0.6 it starts at 1.1, further than
    // the 1 allowed. Over the box it starts at 2.1 and passes through to the grass, although the
    // mask admits the Dynamic group. The mask can still exclude the floor, as the Dynamic-only
    // case shows.
    const Case cases[] = {
        {"on stone", {-2, 0, 0}, 1, StaticGroup, "stone"},
        {"on grass", {2, 0, 0}, 1, StaticGroup, "grass"},
        {"a little below the floor", {2, -0.3f, 0}, 1, StaticGroup, "grass"},
        {"too high for the distance", {2, 0.6f, 0}, 1, StaticGroup, nullptr},
        {"over the box: statics only", {3, 1.6f, 0}, 5, AllGroups, "grass"},
        {"without the floor's group", {2, 0, 0}, 1, DynamicGroup, nullptr},
        {"off the floor", {9, 0, 0}, 1, StaticGroup, nullptr},
        {"a NaN position", {NaN, 0, 0}, 1, StaticGroup, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const PhysicsSurfaceEntry* entry = scene.findSurfaceBelow(c.position, c.maxDistance, c.mask);
        if (!c.surface) {
            EXPECT_EQ(entry, nullptr);
            continue;
        }
        // Fatal, because the next line dereferences the entry.
        ASSERT_NE(entry, nullptr);
        EXPECT_STREQ(entry->name, c.surface);
    }
}

TEST(PhysicsSceneQuery, WithoutALayerSceneEveryQueryMisses)
{
    physicstest::CoreHolder holder;
    // This scene has no layer scene behind it, so each query must give its ordinary miss result:
    // the maximum distance with the normal untouched, false, or null.
    auto scene = holder.core.scenes().Create("bare");
    Vector normal{7, 7, 7};
    EXPECT_EQ(scene->raycast({0, 5, 0}, {0, -1, 0}, 9.0f, AllGroups, normal), 9.0f);
    EXPECT_EQ(normal.x, 7.0f);
    EXPECT_FALSE(scene->overlapTest(Matrix43::identity(), {1, 1, 1}, AllGroups));
    EXPECT_EQ(scene->findSurfaceBelow({0, 0, 0}, 1.0f, AllGroups), nullptr);
}

TEST(PhysicsSceneQuery, TheGamesQuestionsGoToTheCurrentScenesPhysics)
{
    World world;
    SaveGame session;
    ScenePhysics queries(session);
    IntersectionOBBox onTheBox;
    Matrix43 at = Matrix43::identity();
    at.translation() = {3, 1, 0};
    onTheBox.setTransformExtents(at, {0.4f, 0.4f, 0.4f});
    // Has to include the Dynamic group, as the box is what the ray and the overlap find once the
    // physics is attached.
    constexpr uint32_t Mask = 157;

    // No scene: the defaults, and the overlap question reported.
    Vector hit{7, 7, 7};
    EXPECT_EQ(queries.traceRay(hit, {3, 5, 0}, {0, -1, 0}, 50, Mask), 50.0f);
    {
        LogWatch log;
        EXPECT_FALSE(queries.intersectScene(onTheBox, Mask));
        EXPECT_TRUE(log.saw("Can't intersect in scene: Create scene first"));
    }

    // A scene without physics: misses, quietly.
    Scene hall("hall");
    session.setCurrentScene(&hall);
    {
        LogWatch log;
        EXPECT_EQ(queries.traceRay(hit, {3, 5, 0}, {0, -1, 0}, 50, Mask), 50.0f);
        EXPECT_FALSE(queries.intersectScene(onTheBox, Mask));
        EXPECT_TRUE(log.texts().empty());
    }

    // From here the same calls reach the world's shapes: only the scene's handle has changed, not
    // the queries object. The ray again gives 5 - 1.5 = 3.5.
    hall.physicsScene = world.holder.scene->handle();
    EXPECT_NEAR(queries.traceRay(hit, {3, 5, 0}, {0, -1, 0}, 50, Mask), 3.5f, 1e-3f);
    EXPECT_NEAR(hit.y, 1.0f, 1e-4f);
    EXPECT_TRUE(queries.intersectScene(onTheBox, Mask));
    IntersectionSphere aside;
    Matrix43 away = Matrix43::identity();
    // The sphere's lowest point is y = 2.5, above both the floor and the box top, so the miss
    // comes from the shapes and not from a lack of physics.
    away.translation() = {0, 3, 0};
    aside.setTransformRadius(away, 0.5f);
    EXPECT_FALSE(queries.intersectScene(aside, Mask));
    // The local scene is declared after the session and so is destroyed before it; clearing the
    // pointer keeps the session from holding a dead scene.
    session.setCurrentScene(nullptr);
}

} // namespace
