// Character controllers: steps, slopes, walls, the ground flag, the group
// mask, hit callbacks pushing a crate, triggers, published positions, resizing.

#include <cmath>

#include "platform/physics/Controller.h"
#include "tests/platform/PhysicsFixture.h"

namespace physicstest {
namespace {

constexpr std::uint32_t Mask157 = 157;  // groups 0, 2, 3, 4, 7
constexpr float Radius = 0.3f;
constexpr float Height = 1.0f;
constexpr float Skin = 0.05f;
// Works out to 0.5 + 0.3 + 0.05 = 0.85. The skin is part of it because the capsule comes to rest
// with that gap under it.
constexpr float Stand = Height * 0.5f + Radius + Skin;  // centre height above the ground

// Pushes loose bodies as the engine's report does: horizontal hits only, capped impulse.
struct Pusher final : px::UserControllerHitReport {
    px::ControllerAction onShapeHit(const px::ControllerShapeHit& hit) override
    {
        ++shapeHits;
        px::Actor& actor = hit.shape->getActor();
        // Bodies without dynamics and kinematic ones take no push, nor does a contact whose
        // direction has a y part of about 0.001 or more. Standing on a crate therefore doesn't
        // press it down, though the hit has already been counted.
        if (!actor.isDynamic() || actor.readBodyFlag(px::bodyflag::Kinematic) || hit.dir.y * hit.dir.y >= 1e-6f)
            return px::ControllerAction::None;
        // Hit length counts for at most 0.1, so the crate of mass 0.5 gets no more than 0.5 * 0.1
        // * 5 = 0.25 per hit. The outer cap of 5 matters only for masses above 10.
        float g = std::min(actor.getMass() * std::min(hit.length, 0.1f) * 5.0f, 5.0f);
        actor.addForceAtPos(hit.dir * g, actor.getGlobalPose().t, px::ForceMode::Impulse);
        return px::ControllerAction::None;
    }
    px::ControllerAction onControllerHit(const px::ControllersHit& hit) override
    {
        others.push_back(hit.other);
        return px::ControllerAction::None;
    }
    int shapeHits = 0;
    std::vector<px::Controller*> others;
};

class PhysicsControllerTest : public PhysicsTest {
protected:
    // Takes the point under the capsule and lifts it by Stand, so feet at y = 0 put the centre at
    // 0.85. Controllers made here share one pusher, so its counts and list cover all of them.
    px::Controller* make(px::Vec3 feet)
    {
        px::ControllerDesc desc;
        desc.type = px::ControllerType::Capsule;
        desc.radius = Radius;
        desc.height = Height;
        desc.skinWidth = Skin;
        desc.stepOffset = 0.4f;
        // The limit is a cosine, so steeper means smaller: 85 degrees gives about 0.087.
        desc.slopeLimit = std::cos(85.0f * 0.0174533f);
        desc.position = {feet.x, feet.y + Stand, feet.z};
        desc.callback = &pusher;
        desc.userData = 0x01000007;
        return manager.createController(*scene, desc);
    }

    // Walks for n sub-steps at the speed given, falling at 9.81 units per second as the engine does.
    std::uint32_t walk(px::Controller& c, px::Vec3 velocity, int n, std::uint32_t mask = Mask157)
    {
        // Starts at 0 for each walk, so bits from an earlier walk can't leak into the result.
        std::uint32_t flags = 0;
        for (int i = 0; i < n; ++i) {
            px::Vec3 d = velocity * Step;
            // A fixed drop of about 0.123 per sub-step, with no build-up of speed. It also presses
            // a walking capsule onto the ground in every move, so the down flag can be tested
            // while it walks.
            d.y -= 9.81f * Step;
            c.move(d, mask, 0.001f, flags);
            step();
            // Moves become visible to getPosition() only here, and at() reads that value, so a
            // walk without this call would seem to go nowhere.
            manager.updateControllers();
        }
        return flags;
    }

    px::Vec3 at(const px::Controller& c) const
    {
        const px::ExtendedVec3& p = c.getPosition();
        return {float(p.x), float(p.y), float(p.z)};
    }

    // Zero mass makes box() leave out the body, so the block stays put and the pusher ignores it.
    px::Actor* block(px::Vec3 centre, px::Vec3 half, px::CollisionGroup group = 0) { return box(centre, half, group, 0.0f); }

    // A ramp rising along +x from x = 1 at the given angle, 6 units wide.
    px::Actor* ramp(float degrees)
    {
        float rise = std::tan(degrees * 0.0174533f) * 4.0f;
        MeshSource source;
        // This corner order gives a normal that points up and towards -x, at a character coming
        // from the origin.
        source.quad({1, 0, -3}, {1, 0, 3}, {5, rise, 3}, {5, rise, -3});
        return staticMesh(source);
    }

    px::ControllerManager manager;
    Pusher pusher;
};

TEST_F(PhysicsControllerTest, ClimbsAStepLowerThanTheOffset)
{
    ASSERT_TRUE(floor());
    // The top is at 0.3, under the step offset of 0.4, and the near face is at x = 1. The walk of
    // 120 sub-steps at speed 2 asks for 3 units, enough to end on top.
    block({3, 0.15f, 0}, {2, 0.15f, 2});
    px::Controller* c = make({0, 0, 0});
    ASSERT_TRUE(c);
    walk(*c, {0, 0, 0}, 10);
    walk(*c, {2, 0, 0}, 120);
    EXPECT_GT(at(*c).x, 2.0f);
    EXPECT_NEAR(at(*c).y, 0.3f + Stand, 0.03f);
}

TEST_F(PhysicsControllerTest, IsStoppedByAStepHigherThanTheOffset)
{
    ASSERT_TRUE(floor());
    // The top is at 0.5, above the offset of 0.4. The capsule should stop about radius plus skin
    // before the face, near x = 0.65, inside the tested range of 0.6 to 0.7.
    block({3, 0.25f, 0}, {2, 0.25f, 2});
    px::Controller* c = make({0, 0, 0});
    std::uint32_t flags = walk(*c, {2, 0, 0}, 120);
    EXPECT_LT(at(*c).x, 1.0f - Radius);
    EXPECT_GT(at(*c).x, 1.0f - Radius - 0.1f);
    EXPECT_NEAR(at(*c).y, Stand, 0.03f);
    EXPECT_TRUE(flags & px::controllerflag::CollisionSides);
}

TEST_F(PhysicsControllerTest, WalksUpAThirtyDegreeSlope)
{
    ASSERT_TRUE(floor());
    ASSERT_TRUE(ramp(30));
    px::Controller* c = make({0, 0, 0});
    std::uint32_t flags = walk(*c, {2, 0, 0}, 100);
    px::Vec3 p = at(*c);
    ASSERT_GT(p.x, 2.5f);
    // Height of the ramp surface directly below the centre; the ramp starts at x = 1, so x = 3
    // would give about 1.15.
    float ground = std::tan(30 * 0.0174533f) * (p.x - 1.0f);
    // On a slope the capsule's round bottom touches up-slope of its centre.
    EXPECT_GT(p.y, ground + Stand - 0.2f);
    EXPECT_LT(p.y, ground + Stand + 0.2f);
    EXPECT_TRUE(flags & px::controllerflag::CollisionDown);
}

TEST_F(PhysicsControllerTest, DoesNotWalkUpANearlyVerticalSlope)
{
    ASSERT_TRUE(floor());
    // 89 degrees is past the 85 degree limit. The height check still leaves room for a lift by the
    // step offset of 0.4.
    ASSERT_TRUE(ramp(89));
    px::Controller* c = make({0, 0, 0});
    walk(*c, {2, 0, 0}, 120);
    EXPECT_LT(at(*c).x, 1.1f);
    EXPECT_LT(at(*c).y, Stand + 0.45f);
}

TEST_F(PhysicsControllerTest, SlidesAlongAWall)
{
    ASSERT_TRUE(floor());
    block({1.5f, 1, 0}, {0.5f, 1, 10});
    px::Controller* c = make({0, 0, 0});
    // One second of walking, 80 * 0.0125, asks for 2 units on both axes; the wall may take only
    // the x part.
    std::uint32_t flags = walk(*c, {2, 0, 2}, 80);
    EXPECT_LT(at(*c).x, 1.0f - Radius + 0.01f);
    // Along the wall at full speed.
    EXPECT_NEAR(at(*c).z, 2.0f, 0.05f);
    EXPECT_TRUE(flags & px::controllerflag::CollisionSides);
}

TEST_F(PhysicsControllerTest, SetsTheDownFlagOnlyOnTheGround)
{
    ASSERT_TRUE(floor());
    px::Controller* c = make({0, 3, 0});
    EXPECT_FALSE(walk(*c, {0, 0, 0}, 1) & px::controllerflag::CollisionDown);
    // 60 sub-steps cover up to 7.4 units of fall, more than the 3 needed to land.
    walk(*c, {0, 0, 0}, 60);
    EXPECT_TRUE(walk(*c, {0, 0, 0}, 1) & px::controllerflag::CollisionDown);
    EXPECT_NEAR(at(*c).y, Stand, 0.01f);
}

TEST_F(PhysicsControllerTest, TheGroupMaskOfEachMoveDecidesWhatBlocks)
{
    ASSERT_TRUE(floor());
    block({1.5f, 1, 0}, {0.5f, 1, 3}, 1);
    px::Controller* c = make({0, 0, 0});
    // Adds the block's group 1 to the mask, which Mask157 lacks. The next walk drops it again, and
    // the same controller passes through the block.
    walk(*c, {2, 0, 0}, 40, Mask157 | (1u << 1));
    EXPECT_LT(at(*c).x, 1.0f);
    walk(*c, {2, 0, 0}, 80, Mask157);
    EXPECT_GT(at(*c).x, 2.5f);
}

TEST_F(PhysicsControllerTest, PushesACrateThroughTheHitCallback)
{
    ASSERT_TRUE(floor());
    px::Actor* crate = box({1.5f, 0.5f, 0}, {0.5f, 0.5f, 0.5f}, 4, 0.5f);
    px::Controller* c = make({0, 0, 0});
    walk(*c, {2, 0, 0}, 80);
    EXPECT_GT(pusher.shapeHits, 0);
    EXPECT_GT(crate->getGlobalPose().t.x, 2.0f);
}

TEST_F(PhysicsControllerTest, ReportsHittingAnotherController)
{
    ASSERT_TRUE(floor());
    px::Controller* c = make({0, 0, 0});
    px::Controller* other = make({1.5f, 0, 0});
    // Asks for 1 unit, which would end at x = 1 and overlap the other capsule; two radii of
    // clearance keep the centre below 0.9.
    walk(*c, {2, 0, 0}, 40);
    ASSERT_FALSE(pusher.others.empty());
    EXPECT_EQ(pusher.others[0], other);
    EXPECT_LT(at(*c).x, 1.5f - 2 * Radius);
}

TEST_F(PhysicsControllerTest, FiresTriggersWithItsActor)
{
    struct Count final : px::TriggerReport {
        // Every status other than Enter counts as a leave, so an extra kind of event would break
        // the count of one.
        void onTrigger(px::Shape&, px::Shape& other, std::uint32_t status) override
        {
            (status == px::triggerflag::Enter ? enters : leaves)++;
            userData = other.getActor().userData;
        }
        int enters = 0;
        int leaves = 0;
        std::uint32_t userData = 0;
    } count;
    scene->setTriggerReport(&count);
    ASSERT_TRUE(floor());
    ASSERT_TRUE(trigger({2, 1, 0}, {0.5f, 1, 2}));
    px::Controller* c = make({0, 0, 0});
    // Triggers sit in group 6, which the collision table pairs only with groups 2, 3 and 4.
    // Mask157 has no bit for group 6, so the trigger box doesn't block the walk.
    c->getActor()->getShape().setGroup(2);
    walk(*c, {2, 0, 0}, 160);
    EXPECT_GT(at(*c).x, 3.5f);
    EXPECT_EQ(count.enters, 1);
    EXPECT_EQ(count.leaves, 1);
    EXPECT_EQ(count.userData, 0x01000007u);
}

TEST_F(PhysicsControllerTest, PositionIsPublishedByUpdateControllers)
{
    px::Controller* c = make({0, 0, 0});
    std::uint32_t flags = 0;
    c->move({1, 0, 0}, Mask157, 0.001f, flags);
    // The move is already done, as the debug position shows, but the public one waits for
    // updateControllers(). setPosition() below follows the same rule.
    EXPECT_DOUBLE_EQ(c->getPosition().x, 0.0);
    EXPECT_NEAR(c->getDebugPosition().x, 1.0, 1e-5);
    manager.updateControllers();
    EXPECT_NEAR(c->getPosition().x, 1.0, 1e-5);
    ASSERT_TRUE(c->setPosition({5, 5, 5}));
    EXPECT_NEAR(c->getPosition().x, 1.0, 1e-5);
    manager.updateControllers();
    EXPECT_DOUBLE_EQ(c->getPosition().z, 5.0);
    EXPECT_FALSE(c->setPosition({0, std::nan(""), 0}));
}

TEST_F(PhysicsControllerTest, ResizingKeepsTheActorsIdentity)
{
    ASSERT_TRUE(floor());
    px::Controller* c = make({0, 0, 0});
    c->getActor()->getShape().setGroup(3);
    c->getActor()->setName("hero");
    ASSERT_TRUE(c->setHeight(2.0f));
    ASSERT_TRUE(c->setRadius(0.5f));
    EXPECT_FALSE(c->setExtents({1, 1, 1}));
    // Fetched again after the resizing, so the checks don't depend on an actor pointer taken
    // before it.
    px::Actor* actor = c->getActor();
    EXPECT_FLOAT_EQ(actor->getShape().getHeight(), 2.0f);
    EXPECT_FLOAT_EQ(actor->getShape().getRadius(), 0.5f);
    EXPECT_EQ(actor->getShape().getGroup(), 3);
    EXPECT_EQ(actor->getName(), "hero");
    EXPECT_EQ(actor->userData, 0x01000007u);
    EXPECT_EQ(px::ControllerManager::controllerOf(*actor), c);
    // The floor and the controller's own actor: resizing must not leave an extra one behind, and
    // releasing the controller must take its actor along.
    EXPECT_EQ(scene->getNbActors(), 2u);
    manager.releaseController(*c);
    EXPECT_EQ(scene->getNbActors(), 1u);
}

TEST_F(PhysicsControllerTest, InvalidDescriptorsMakeNoController)
{
    px::ControllerDesc desc;
    desc.radius = 0;
    EXPECT_EQ(manager.createController(*scene, desc), nullptr);
    desc.radius = 0.5f;
    // The radius is valid again, so this case tests the slope limit: as a cosine it can't be 2.
    desc.slopeLimit = 2;
    EXPECT_EQ(manager.createController(*scene, desc), nullptr);
    EXPECT_EQ(manager.getNbControllers(), 0u);
}

}  // namespace
}  // namespace physicstest
