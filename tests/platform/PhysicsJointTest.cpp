// Joints to the world, one per type: after a second of gravity and a kick,
// each keeps what its type holds and frees what it frees.

#include <functional>

#include "platform/physics/Joint.h"
#include "tests/platform/PhysicsFixture.h"

namespace physicstest {
namespace {

// Hangs bodies from world anchors or from each other, steps the fixture's scene for half a second
// or a second, and reads poses back. The table test builds one descriptor per case and passes the
// final pose to the case's own lambda, which checks the held directions against a small tolerance
// and, for most types, that a free direction really moved. The later tests fill descriptors by
// hand for the pulley, the motor, breaking and refusal. Actors are created before the joint that
// names them, since the descriptor stores pointers to them.
constexpr px::Vec3 Anchor{0, 3, 0};

// One row per joint type. The flags are read according to the type, so a row sets them just where
// its type needs one, as the distance row does.
struct JointCase {
    const char* name;
    px::JointType type;
    px::Vec3 axis;
    std::uint32_t flags;
    // What must hold for the body (centre and pose) after the run.
    std::function<void(const px::Mat34&)> check;
};

float distance(px::Vec3 a, px::Vec3 b) { return (a - b).magnitude(); }

// The body's point that started at the anchor, where it is now.
px::Vec3 anchorPoint(const px::Mat34& pose) { return pose.transform({0, 1, 0}); }

// The diagonal entries are the cosines between the body's axes and the world's, so 0.999 allows a
// tilt of about 0.045 rad, or 2.5 degrees.
bool unrotated(const px::Mat34& pose) { return pose.M.m[0][0] > 0.999f && pose.M.m[1][1] > 0.999f && pose.M.m[2][2] > 0.999f; }

class JointTable : public PhysicsTest, public ::testing::WithParamInterface<JointCase> {};

TEST_P(JointTable, KeepsWhatItsTypeHolds)
{
    const JointCase& c = GetParam();
    px::Actor* body = box({0, 2, 0}, {0.2f, 0.2f, 0.2f}, 4, 1.0f);
    // The kick has both an x and a z part, so a joint that should hold one of them is pushed
    // against it, while one that frees it shows movement.
    body->setLinearVelocity({0.5f, 0, 0.5f});
    px::JointDesc desc;
    desc.type = c.type;
    // The world side owns the axis, the line or the plane; the body's point follows it.
    desc.actor[1] = body;
    desc.flags = c.flags;
    // Set for every row, but only the distance row also raises the flag that enables it. There the
    // anchor point starts at distance 0 and drops until 0.5 stops it.
    desc.maxDistance = 0.5f;
    desc.name = c.name;
    desc.userData = 0x02000003;
    desc.setGlobalAnchor(Anchor);
    desc.setGlobalAxis(c.axis);
    px::Joint* joint = scene->createJoint(desc);
    ASSERT_TRUE(joint);
    EXPECT_EQ(joint->getType(), c.type);
    EXPECT_EQ(joint->userData, 0x02000003u);
    EXPECT_EQ(joint->getName(), c.name);
    // A quarter swing of the pendulums.
    step(40);
    EXPECT_FALSE(joint->isBroken());
    c.check(body->getGlobalPose());
}

INSTANTIATE_TEST_SUITE_P(
    Types, JointTable,
    ::testing::Values(
        JointCase{"spherical", px::JointType::Spherical, {0, 0, 1}, 0,
                  [](const px::Mat34& p) { EXPECT_LT(distance(anchorPoint(p), Anchor), 0.02f); }},
        JointCase{"revolute", px::JointType::Revolute, {0, 0, 1}, 0,
                  [](const px::Mat34& p) {
                      EXPECT_LT(distance(anchorPoint(p), Anchor), 0.02f);
                      // The z part of the kick must be absorbed by the hinge, while the x part
                      // swings the body; without the check on x a rigidly held body would pass
                      // too.
                      EXPECT_NEAR(p.t.z, 0.0f, 0.02f);
                      EXPECT_GT(std::abs(p.t.x), 0.05f);
                  }},
        JointCase{"prismatic", px::JointType::Prismatic, {0, 1, 0}, 0,
                  [](const px::Mat34& p) {
                      // Free fall over 40 steps is about 0.5 * 9.81 * 0.5^2 = 1.23, from 2 down to
                      // 0.77, so the slide along y has to be nearly unhindered.
                      EXPECT_LT(p.t.y, 1.0f);
                      EXPECT_NEAR(p.t.x, 0.0f, 0.02f);
                      EXPECT_NEAR(p.t.z, 0.0f, 0.02f);
                      EXPECT_TRUE(unrotated(p));
                  }},
        JointCase{"cylindrical", px::JointType::Cylindrical, {0, 1, 0}, 0,
                  [](const px::Mat34& p) {
                      // Same slide as the prismatic row, but rotation goes unchecked because a
                      // cylindrical joint also lets the body spin about its axis.
                      EXPECT_LT(p.t.y, 1.0f);
                      EXPECT_NEAR(p.t.x, 0.0f, 0.02f);
                      EXPECT_NEAR(p.t.z, 0.0f, 0.02f);
                  }},
        JointCase{"fixed", px::JointType::Fixed, {0, 0, 1}, 0,
                  [](const px::Mat34& p) {
                      EXPECT_LT(distance(p.t, {0, 2, 0}), 0.02f);
                      EXPECT_TRUE(unrotated(p));
                  }},
        JointCase{"distance", px::JointType::Distance, {0, 0, 1}, px::distanceflag::MaxDistanceEnabled,
                  [](const px::Mat34& p) {
                      // Half a unit of fall takes about a third of a second, so the limit is taut
                      // by the time the pose is read.
                      EXPECT_NEAR(distance(anchorPoint(p), Anchor), 0.5f, 0.05f);
                  }},
        JointCase{"point on line", px::JointType::PointOnLine, {0, 1, 0}, 0,
                  [](const px::Mat34& p) {
                      // The body may turn about the held point, so the line is checked at the
                      // anchor point and not at the centre.
                      EXPECT_LT(p.t.y, 1.0f);
                      EXPECT_NEAR(anchorPoint(p).x, 0.0f, 0.02f);
                      EXPECT_NEAR(anchorPoint(p).z, 0.0f, 0.02f);
                  }},
        JointCase{"point in plane", px::JointType::PointInPlane, {1, 0, 0}, 0,
                  [](const px::Mat34& p) {
                      EXPECT_LT(p.t.y, 1.0f);
                      EXPECT_NEAR(anchorPoint(p).x, 0.0f, 0.02f);
                      // The kick of 0.5 along z for half a second carries the point about 0.25
                      // within the plane.
                      EXPECT_GT(std::abs(anchorPoint(p).z), 0.2f);
                  }}),
    [](const auto& info) {
        std::string name = info.param.name;
        // GoogleTest parameter names may hold only letters, digits and underscores, so the spaces
        // of "point on line" have to go.
        std::replace(name.begin(), name.end(), ' ', '_');
        return name;
    });

TEST_F(PhysicsTest, PulleyLiftsTheLighterBody)
{
    px::Actor* heavy = box({-1, 2, 0}, {0.2f, 0.2f, 0.2f}, 4, 3.0f);
    px::Actor* light = box({1, 2, 0}, {0.2f, 0.2f, 0.2f}, 4, 1.0f);
    px::JointDesc desc;
    desc.type = px::JointType::Pulley;
    desc.actor[0] = heavy;
    desc.actor[1] = light;
    desc.pulley[0] = {-1, 5, 0};
    desc.pulley[1] = {1, 5, 0};
    // Each body hangs 3 below its pulley, so a rope of 6 is taut from the first step. With masses
    // 3 and 1 the pair accelerates at g / 2, about 0.6 in half a second, well past the 0.2 asked
    // for below.
    desc.distance = 6;
    desc.ratio = 1;
    desc.flags = px::pulleyflag::IsRigid;
    ASSERT_TRUE(scene->createJoint(desc));
    step(40);
    EXPECT_LT(heavy->getGlobalPose().t.y, 1.8f);
    EXPECT_GT(light->getGlobalPose().t.y, 2.2f);
    float rope = distance(heavy->getGlobalPose().t, desc.pulley[0]) + distance(light->getGlobalPose().t, desc.pulley[1]);
    EXPECT_NEAR(rope, 6.0f, 0.05f);
}

TEST_F(PhysicsTest, RevoluteLimitAndMotor)
{
    px::Actor* wheel = box({0, 3, 0}, {0.5f, 0.1f, 0.1f}, 4, 1.0f);
    // The hinge runs through the wheel's own centre and gravity is off, so the motor alone sets
    // the spin.
    wheel->raiseBodyFlag(px::bodyflag::DisableGravity);
    px::JointDesc desc;
    desc.type = px::JointType::Revolute;
    desc.actor[0] = wheel;
    desc.flags = px::revoluteflag::MotorEnabled;
    desc.motor.velTarget = 2.0f;
    desc.motor.maxForce = 100.0f;
    desc.setGlobalAnchor({0, 3, 0});
    desc.setGlobalAxis({0, 1, 0});
    ASSERT_TRUE(scene->createJoint(desc));
    step(80);
    // The sign depends on which side of the joint the wheel is, so just the speed is compared.
    EXPECT_NEAR(std::abs(wheel->getAngularVelocity().y), 2.0f, 0.1f);
}

TEST_F(PhysicsTest, JointBreaksUnderMoreThanItsMaximumForce)
{
    px::Actor* body = box({0, 2, 0}, {0.2f, 0.2f, 0.2f}, 4, 10.0f);
    px::JointDesc desc;
    desc.type = px::JointType::Fixed;
    desc.actor[0] = body;
    // The 10 kg body weighs about 98 N, nearly five times this limit, so gravity alone must break
    // the joint.
    desc.maxForce = 20.0f;
    desc.maxTorque = 20.0f;
    desc.setGlobalAnchor({0, 3, 0});
    px::Joint* joint = scene->createJoint(desc);
    ASSERT_TRUE(joint);
    step(40);
    EXPECT_TRUE(joint->isBroken());
    EXPECT_LT(body->getGlobalPose().t.y, 1.5f);
}

TEST_F(PhysicsTest, JointsNeedADynamicSideAndActorsOfTheScene)
{
    px::Actor* wall = box({0, 0, 0}, {1, 1, 1}, 0, 0.0f);
    px::JointDesc desc;
    desc.type = px::JointType::Spherical;
    desc.actor[0] = wall;
    // Emptied first, so that the message found below comes from this call.
    output.messages.clear();
    EXPECT_EQ(scene->createJoint(desc), nullptr);
    EXPECT_TRUE(output.saw("invalid joint descriptor"));
    // With both sides null the joint would tie the world to itself, which is refused like a lone
    // static actor.
    desc.actor[0] = nullptr;
    EXPECT_EQ(scene->createJoint(desc), nullptr);
    desc.actor[0] = box({0, 3, 0}, {0.2f, 0.2f, 0.2f});
    desc.actor[1] = wall;
    px::Joint* joint = scene->createJoint(desc);
    ASSERT_TRUE(joint);
    // Releasing an actor stops its joints acting.
    scene->releaseActor(*desc.actor[0]);
    // The joint pointer stays usable after its actor is released; the steps that follow check that
    // the scene can still run with such a joint in it.
    EXPECT_TRUE(joint->isBroken());
    step(2);
}

}  // namespace
}  // namespace physicstest
