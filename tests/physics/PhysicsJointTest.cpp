// Joints made on real Bullet: each kind's flags and projection, the actor
// checks, a side joined to the world, breaking limits, the collision flag,
// user data, and the XML dump.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/XmlDocument.h"
#include "physics/Q7PhysicsModelData.h"
#include "platform/physics/Joint.h"
#include "tests/physics/PhysicsSceneFixture.h"
#include "tests/support/LogWatch.h"

namespace {

using physicstest::SceneHolder;
using testsupport::LogWatch;
namespace layer = platform::physics;

// Joint records name their sides by index into one actor list: 0 is the dynamic box, 1 the static
// one, 2 the kinematic one and 3 a slot without an actor. A new order in SetUp would change what
// the tests' indices mean.
class Joints : public ::testing::Test {
protected:
    void SetUp() override
    {
        // After a fatal failure in SetUp gtest skips the test body, so no test runs with null
        // boxes.
        ASSERT_TRUE(holder.initialized);
        dynamicBox = holder.box({0, 0, 0}, {0.5f, 0.5f, 0.5f}, 4, SceneHolder::Body::Dynamic);
        staticBox = holder.box({0, 2, 0}, {0.5f, 0.5f, 0.5f}, 0, SceneHolder::Body::None);
        kinematicBox = holder.box({3, 0, 0}, {0.5f, 0.5f, 0.5f}, 4, SceneHolder::Body::Kinematic);
        // Index 3 is therefore valid but leads to a null actor, while index 4 is the first one out
        // of range.
        actors = {dynamicBox, staticBox, kinematicBox, nullptr};
    }

    // A joint of the kind between the rigits at indices a and b.
    static std::unique_ptr<Q7PhysicsDataJoint> joint(uint32_t kind, int32_t a, int32_t b, uint32_t flags = 0)
    {
        // The kind picks the derived class, and that is what makes the tests' downcasts to a
        // kind's own block valid.
        std::unique_ptr<Q7PhysicsDataJoint> made = Q7PhysicsDataJoint::create(kind);
        std::copy_n("hinge", 6, made->name.begin());
        made->flags = flags;
        made->actors[0].index = a;
        made->actors[1].index = b;
        made->actors[0].axis = made->actors[1].axis = {0, 0, 1};
        made->actors[0].normal = made->actors[1].normal = {1, 0, 0};
        made->maxForce = 1e30f;
        made->maxTorque = 1e30f;
        return made;
    }

    // Gives null when createJoint refuses the record. A joint that is made lives in the scene and
    // goes back through releaseJoint; the record is only read and can serve again.
    layer::Joint* make(const Q7PhysicsDataJoint& data, uint32_t userData = 0)
    {
        return data.createJoint(userData, holder.layerScene(), actors);
    }

    SceneHolder holder;
    layer::Actor* dynamicBox = nullptr;
    layer::Actor* staticBox = nullptr;
    layer::Actor* kinematicBox = nullptr;
    std::vector<layer::Actor*> actors;
};

// Makes a joint of each of the nine kinds and reads its descriptor back. The record's single flag
// word is read differently for each kind, and the kind's bits are packed together: for a spherical
// joint 0x008 arrives as 1, and the five bits of 0x27A besides 0x200 arrive as 31.
TEST_F(Joints, EachKindTakesItsLayerTypeKindFlagsAndProjection)
{
    struct Case {
        uint32_t kind;
        uint32_t flags;
        layer::JointType type;
        uint32_t kindFlags;
        uint32_t projection;
    };
    // Bit 0x200 has opposite senses: a revolute joint expects projection 1 with the bit clear, a
    // spherical joint with it set. The pulley's 0x404 packs to 3 and the distance joint's 0xC02 to
    // 7. The prismatic case sets all twelve bits but 0x100 and expects none of them in its kind
    // flags or projection.
    const Case cases[] = {
        {1, 0x200, layer::JointType::Revolute, 0, 0},   {1, 0x000, layer::JointType::Revolute, 0, 1},
        {1, 0x007, layer::JointType::Revolute, 7, 1},   {0, 0x008, layer::JointType::Spherical, 1, 0},
        {0, 0x27A, layer::JointType::Spherical, 31, 1}, {8, 0x404, layer::JointType::Pulley, 3, 0},
        {5, 0xC02, layer::JointType::Distance, 7, 0},   {2, 0xFFF & ~0x100u, layer::JointType::Prismatic, 0, 0},
        {3, 0, layer::JointType::Cylindrical, 0, 0},    {4, 0, layer::JointType::Fixed, 0, 0},
        {6, 0, layer::JointType::PointInPlane, 0, 0},   {7, 0, layer::JointType::PointOnLine, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.kind) + " flags " + std::to_string(c.flags));
        auto data = joint(c.kind, 0, 2, c.flags);
        if (c.kind == Q7PhysicsDataJoint::Distance) {
            auto& block = static_cast<Q7PhysicsDataJoint_DISTANCE&>(*data).block;
            block.maxDistance = 4.0f;
            block.minDistance = 1.0f;
        }
        if (c.kind == Q7PhysicsDataJoint::Pulley) {
            auto& block = static_cast<Q7PhysicsDataJoint_PULLEY&>(*data).block;
            block.distance = 2.0f;
            block.ratio = 1.0f;
            block.stiffness = 1.0f;
        }
        layer::Joint* made = make(*data, 0x2A000007);
        ASSERT_NE(made, nullptr);
        const layer::JointDesc desc = made->saveToDesc();
        EXPECT_EQ(desc.type, c.type);
        EXPECT_EQ(desc.flags, c.kindFlags);
        EXPECT_EQ(desc.projectionMode, c.projection);
        EXPECT_EQ(desc.userData, 0x2A000007u);
        EXPECT_EQ(made->getName(), "hinge");
        // Both sides dynamic (one kinematic): no side is joined to the world.
        EXPECT_EQ(desc.actor[0], dynamicBox);
        EXPECT_EQ(desc.actor[1], kinematicBox);
        // Released in each round, so that no two joints of the loop hold the same pair of boxes at
        // once.
        holder.layerScene().releaseJoint(*made);
    }
}

// Limit, motor and spring are filled by position, with different numbers so that swapped fields
// show. In a limit the first number is the value and the third the hardness; in the motor the
// first is the target velocity and the third the free spin; in the spring the third is the target
// value.
TEST_F(Joints, TheKindBlocksReachTheDescriptor)
{
    auto revolute = joint(1, 0, 2, 0x7);
    auto& r = static_cast<Q7PhysicsDataJoint_REVOLUTE&>(*revolute).block;
    r.limitLow = {-0.5f, 0.1f, 0.9f};
    r.limitHigh = {0.5f, 0.2f, 0.8f};
    r.motor = {2.0f, 10.0f, 1};
    r.spring = {3.0f, 0.5f, 0.25f};
    r.projectionDistance = 0.3f;
    r.projectionAngle = 0.2f;
    layer::Joint* made = make(*revolute);
    ASSERT_NE(made, nullptr);
    const layer::JointDesc desc = made->saveToDesc();
    EXPECT_EQ(desc.limit.low.value, -0.5f);
    EXPECT_EQ(desc.limit.high.hardness, 0.8f);
    EXPECT_EQ(desc.motor.velTarget, 2.0f);
    EXPECT_TRUE(desc.motor.freeSpin);
    EXPECT_EQ(desc.spring.targetValue, 0.25f);
    EXPECT_EQ(desc.projectionDistance, 0.3f);
    EXPECT_EQ(desc.projectionAngle, 0.2f);
}

// The static side comes out with a null actor, which stands for the world, so a point in that
// actor's frame would lose its meaning unless the actor's pose were applied first. The dynamic
// side's anchor follows from this world point, not from the anchor in its own record.
TEST_F(Joints, ASideThatIsNotDynamicIsJoinedToTheWorldAtItsActorsPose)
{
    // The static box stands at (0, 2, 0): its anchor (0, 1, 0) is (0, 3, 0) in the world.
    auto data = joint(0, 0, 1);
    data->actors[1].anchor = {0, 1, 0};
    layer::Joint* made = make(*data);
    ASSERT_NE(made, nullptr);
    const layer::JointDesc desc = made->saveToDesc();
    EXPECT_EQ(desc.actor[0], dynamicBox);
    EXPECT_EQ(desc.actor[1], nullptr);
    EXPECT_EQ(desc.localAnchor[1], (layer::Vec3{0, 3, 0}));
    // The dynamic box at the origin takes the same point in its own frame.
    EXPECT_EQ(desc.localAnchor[0], (layer::Vec3{0, 3, 0}));
}

// With no actor there is no pose to apply, so the record's numbers pass through unchanged. The
// other side is the dynamic box, because a pair without a dynamic actor is refused.
TEST_F(Joints, ASideWithoutActorTakesItsRecordsAnchorAndAxisAsWorldValues)
{
    auto data = joint(1, 3, 0);
    data->actors[0].anchor = {1, 2, 3};
    data->actors[0].axis = {0, 1, 0};
    layer::Joint* made = make(*data);
    ASSERT_NE(made, nullptr);
    const layer::JointDesc desc = made->saveToDesc();
    EXPECT_EQ(desc.actor[0], nullptr);
    EXPECT_EQ(desc.actor[1], dynamicBox);
    EXPECT_EQ(desc.localAnchor[0], (layer::Vec3{1, 2, 3}));
    EXPECT_EQ(desc.localAxis[0], (layer::Vec3{0, 1, 0}));
}

// The flag word is just 0x100, so the force and torque limits have to arrive without any other
// flag. Visualization is expected whether the collision bit is set or clear.
TEST_F(Joints, BreakingLimitsAndTheCollisionFlagAreCopied)
{
    auto data = joint(4, 0, 2, 0x100);
    data->maxForce = 12.5f;
    data->maxTorque = 7.0f;
    layer::Joint* made = make(*data);
    ASSERT_NE(made, nullptr);
    layer::JointDesc desc = made->saveToDesc();
    EXPECT_EQ(desc.maxForce, 12.5f);
    EXPECT_EQ(desc.maxTorque, 7.0f);
    EXPECT_EQ(desc.jointFlags, layer::jointflag::CollisionEnabled | layer::jointflag::Visualization);

    // The same record makes a second joint; the first one stays in the scene, and only the pointer
    // to it is replaced.
    data->flags = 0;
    made = make(*data);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->saveToDesc().jointFlags, layer::jointflag::Visualization);
}

// The rows cover an index below zero, an index equal to the list's size of 4, two sides without a
// dynamic actor, and a pair that passes these checks but gives an invalid descriptor. The static
// box and the empty slot count alike in {1, 3}.
TEST_F(Joints, RefusalsAreLoggedAndMakeNothing)
{
    struct Case {
        int32_t a;
        int32_t b;
        const char* message;
    };
    const Case cases[] = {
        {0, -1, " Invalid joint actor[1] [hinge] index = -1"},
        {4, 0, " Invalid joint actor[0] [hinge] index = 4"},
        {1, 3, " Both actors in joint [hinge] cant be STATIC"},
        {3, 3, " Both actors in joint [hinge] cant be STATIC"},
        // The same actor on both sides.
        {0, 0, " Cannot create joint [hinge]. Invalid descriptor"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        LogWatch log;
        EXPECT_EQ(make(*joint(0, c.a, c.b)), nullptr);
        EXPECT_TRUE(log.saw(c.message));
    }
    // Counted after all cases, so a joint left in the scene in spite of a null result would show.
    EXPECT_EQ(holder.layerScene().getNbJoints(), 0u);
}

// 0x281 is 0x001, 0x080 and 0x200, which give the three flag lines from the lowest bit up. Actors
// are listed in the order of the record's sides, not by index, so the second joint shows 1 before
// 0.
TEST_F(Joints, TheXmlDumpOfAJoint)
{
    auto data = joint(1, 0, 2, 0x281);
    data->actors[0].anchor = {0.5f, 0, 0};
    data->maxForce = 100.0f;
    data->maxTorque = 2.5f;
    XmlNode root("model");
    data->writeXml(root);
    // This record is a temporary, gone before root is written out, so the nodes must not point
    // into it.
    joint(6, 1, 0)->writeXml(root);
    std::string out;
    root.write(out, 0);
    // A line break comes before each element, so the text starts with one and ends without. Vector
    // parts have six decimals. Breaking limits have two and are padded to five characters, hence
    // the blank before 2.50 and none before 100.00.
    const std::string expected = "\r\n<model>"
                                 "\r\n  <joint id='hinge' type='Revolute'>"
                                 "\r\n    <flags>"
                                 "\r\n      <flag>limit enabled</flag>"
                                 "\r\n      <flag>breakable</flag>"
                                 "\r\n      <flag>projection enable</flag>"
                                 "\r\n    </flags>"
                                 "\r\n    <actors>"
                                 "\r\n      <actor index='0'>"
                                 "\r\n        <anchor class='Vector' x='0.500000' y='0.000000' z='0.000000'/>"
                                 "\r\n        <normal class='Vector' x='1.000000' y='0.000000' z='0.000000'/>"
                                 "\r\n        <axis class='Vector' x='0.000000' y='0.000000' z='1.000000'/>"
                                 "\r\n      </actor>"
                                 "\r\n      <actor index='2'>"
                                 "\r\n        <anchor class='Vector' x='0.000000' y='0.000000' z='0.000000'/>"
                                 "\r\n        <normal class='Vector' x='1.000000' y='0.000000' z='0.000000'/>"
                                 "\r\n        <axis class='Vector' x='0.000000' y='0.000000' z='1.000000'/>"
                                 "\r\n      </actor>"
                                 "\r\n    </actors>"
                                 "\r\n    <breakable>"
                                 "\r\n      <maxForce>100.00</maxForce>"
                                 "\r\n      <maxTorque> 2.50</maxTorque>"
                                 "\r\n    </breakable>"
                                 "\r\n  </joint>"
                                 "\r\n  <joint id='hinge' type='Point on plane'>"
                                 "\r\n    <flags/>"
                                 "\r\n    <actors>"
                                 "\r\n      <actor index='1'>"
                                 "\r\n        <anchor class='Vector' x='0.000000' y='0.000000' z='0.000000'/>"
                                 "\r\n        <normal class='Vector' x='1.000000' y='0.000000' z='0.000000'/>"
                                 "\r\n        <axis class='Vector' x='0.000000' y='0.000000' z='1.000000'/>"
                                 "\r\n      </actor>"
                                 "\r\n      <actor index='0'>"
                                 "\r\n        <anchor class='Vector' x='0.000000' y='0.000000' z='0.000000'/>"
                                 "\r\n        <normal class='Vector' x='1.000000' y='0.000000' z='0.000000'/>"
                                 "\r\n        <axis class='Vector' x='0.000000' y='0.000000' z='1.000000'/>"
                                 "\r\n      </actor>"
                                 "\r\n    </actors>"
                                 "\r\n  </joint>"
                                 "\r\n</model>";
    EXPECT_EQ(out, expected);
}

} // namespace
