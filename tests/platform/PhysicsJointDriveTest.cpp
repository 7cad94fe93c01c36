// Joints that do more than hold: projection of spherical and revolute joints
// under loads the solver alone lets drift, the distance joint's spring, and
// the pulley's motor and rigid rope; measured after a fixed number of steps.

#include "platform/physics/Joint.h"
#include "tests/platform/PhysicsFixture.h"

namespace physicstest {
namespace {

float gap(px::Vec3 a, px::Vec3 b) { return (a - b).magnitude(); }

// A light link hung from the world with a bob a hundred times heavier at its
// end, swinging: the mass ratio makes Bullet's solver stretch both joints by
// about a quarter metre within the first second.
struct Pendulum {
    px::Actor* link = nullptr;
    px::Actor* bob = nullptr;
    px::Joint* top = nullptr;
    px::Joint* bottom = nullptr;
};

struct ProjectionCase {
    const char* name;
    px::JointType type;
    std::uint32_t projectionMode;
    float projectionDistance;
    bool staysWithin;  // else: drifts past the distance
};

class ProjectionTable : public PhysicsTest, public ::testing::WithParamInterface<ProjectionCase> {
protected:
    Pendulum hang(const ProjectionCase& c)
    {
        Pendulum p;
        p.link = box({0.5f, 3.0f, 0}, {0.5f, 0.05f, 0.05f}, 4, 0.2f);
        p.bob = box({1.5f, 3.0f, 0}, {0.3f, 0.3f, 0.3f}, 4, 20.0f);
        px::JointDesc desc;
        desc.type = c.type;
        desc.projectionMode = c.projectionMode;
        desc.projectionDistance = c.projectionDistance;
        desc.projectionAngle = 0.05f;
        desc.actor[1] = p.link;
        desc.setGlobalAnchor({0, 3, 0});
        desc.setGlobalAxis({0, 0, 1});
        p.top = scene->createJoint(desc);
        desc.actor[0] = p.link;
        desc.actor[1] = p.bob;
        desc.setGlobalAnchor({1, 3, 0});
        desc.setGlobalAxis({0, 0, 1});
        p.bottom = scene->createJoint(desc);
        return p;
    }
};

TEST_P(ProjectionTable, HeavyPendulumKeepsItsJoints)
{
    const ProjectionCase& c = GetParam();
    Pendulum p = hang(c);
    ASSERT_TRUE(p.top && p.bottom);
    EXPECT_EQ(p.top->projects(), c.projectionMode != 0);
    float worst = 0.0f;
    float lowest = 3.0f;
    for (int i = 0; i < 80; ++i) {
        step();
        lowest = std::min(lowest, p.bob->getGlobalPose().t.y);
        const px::Vec3 top = p.link->getGlobalPose().transform({-0.5f, 0, 0});
        const px::Vec3 linkEnd = p.link->getGlobalPose().transform({0.5f, 0, 0});
        const px::Vec3 bobAnchor = p.bob->getGlobalPose().transform({-0.5f, 0, 0});
        worst = std::max({worst, gap(top, {0, 3, 0}), gap(linkEnd, bobAnchor)});
    }
    if (c.staysWithin)
        EXPECT_LE(worst, c.projectionDistance + 1e-3f);
    else
        EXPECT_GT(worst, c.projectionDistance);
    // Projection takes away speed only along the error: the bob still swings down.
    EXPECT_LT(lowest, 1.6f);
}

INSTANTIATE_TEST_SUITE_P(Modes, ProjectionTable,
                         ::testing::Values(ProjectionCase{"spherical_on", px::JointType::Spherical, 1, 0.02f, true},
                                           ProjectionCase{"spherical_off", px::JointType::Spherical, 0, 0.02f, false},
                                           ProjectionCase{"revolute_on", px::JointType::Revolute, 1, 0.02f, true},
                                           ProjectionCase{"revolute_off", px::JointType::Revolute, 0, 0.02f, false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(PhysicsTest, RevoluteProjectionTurnsTheChildBackOntoTheAxis)
{
    px::Actor* door = box({0.5f, 3, 0}, {0.5f, 0.5f, 0.05f}, 4, 1.0f);
    door->raiseBodyFlag(px::bodyflag::DisableGravity);
    px::JointDesc desc;
    desc.type = px::JointType::Revolute;
    desc.projectionMode = 1;
    desc.projectionAngle = 0.05f;
    desc.actor[1] = door;
    desc.setGlobalAnchor({0, 3, 0});
    desc.setGlobalAxis({0, 1, 0});
    ASSERT_TRUE(scene->createJoint(desc));
    // Tilted 0.3 rad off the hinge by hand: one step brings it back within the angle.
    const float c = std::cos(0.3f);
    const float s = std::sin(0.3f);
    px::Mat34 tilted = door->getGlobalPose();
    tilted.M.m[0][0] = c;
    tilted.M.m[0][1] = -s;
    tilted.M.m[1][0] = s;
    tilted.M.m[1][1] = c;
    door->setGlobalPose(tilted);
    step();
    const px::Vec3 up = door->getGlobalPose().M * px::Vec3{0, 1, 0};
    EXPECT_GT(up.y, std::cos(0.05f) - 1e-3f);
}

struct DistanceSpringCase {
    const char* name;
    float spring;
    float damper;
    float start;
    // Distance after 40 and after 400 steps: within the tolerance of the value.
    float after40;
    float after400;
    float tolerance;
    bool overshoots;  // crosses the target on the way
};

class DistanceSpringTable : public PhysicsTest, public ::testing::WithParamInterface<DistanceSpringCase> {};

TEST_P(DistanceSpringTable, PullsTowardsItsTarget)
{
    const DistanceSpringCase& c = GetParam();
    px::Actor* body = box({c.start, 3, 0}, {0.1f, 0.1f, 0.1f}, 4, 1.0f);
    body->raiseBodyFlag(px::bodyflag::DisableGravity);
    px::JointDesc desc;
    desc.type = px::JointType::Distance;
    desc.actor[1] = body;
    desc.flags = px::distanceflag::SpringEnabled | px::distanceflag::MinDistanceEnabled | px::distanceflag::MaxDistanceEnabled;
    desc.minDistance = 0.5f;
    desc.maxDistance = 3.0f;
    desc.spring = {c.spring, c.damper, 1.5f};
    desc.localAnchor[0] = {0, 3, 0};
    ASSERT_TRUE(scene->createJoint(desc));
    float lowest = c.start;
    auto distance = [&] { return gap(body->getGlobalPose().t, {0, 3, 0}); };
    for (int i = 0; i < 40; ++i) {
        step();
        lowest = std::min(lowest, distance());
    }
    EXPECT_NEAR(distance(), c.after40, c.tolerance);
    for (int i = 40; i < 400; ++i) {
        step();
        lowest = std::min(lowest, distance());
    }
    EXPECT_NEAR(distance(), c.after400, c.tolerance);
    EXPECT_EQ(lowest < 1.45f, c.overshoots);
    // The limits hold whatever the spring does.
    EXPECT_GE(lowest, 0.5f - 0.02f);
}

INSTANTIATE_TEST_SUITE_P(Springs, DistanceSpringTable,
                         ::testing::Values(
                             // 1 kg on k 40, c 4: damping ratio 0.32, past the target and back by half a second.
                             DistanceSpringCase{"damped", 40.0f, 4.0f, 2.5f, 1.18f, 1.5f, 0.06f, true},
                             // c 60: the slow root e^(-0.67 t) creeps in without crossing.
                             DistanceSpringCase{"overdamped", 40.0f, 60.0f, 2.5f, 2.21f, 1.53f, 0.05f, false},
                             // Stiff and light damping: the swing reaches the minimum distance, which holds.
                             DistanceSpringCase{"stiff_limited", 400.0f, 1.0f, 2.5f, 1.5f, 1.5f, 1.0f, true}),
                         [](const auto& info) { return std::string(info.param.name); });

struct PulleyCase {
    const char* name;
    float velTarget;
    float maxForce;
    float loadMass;
    float rise;  // expected change of the load's height after 80 steps
    float tolerance;
};

class PulleyMotorTable : public PhysicsTest, public ::testing::WithParamInterface<PulleyCase> {};

TEST_P(PulleyMotorTable, LiftsItsLoadWithinTheForce)
{
    const PulleyCase& c = GetParam();
    px::Actor* weight = box({-1, 2, 0}, {0.2f, 0.2f, 0.2f}, 4, 1.0f);
    px::Actor* load = box({1, 2, 0}, {0.2f, 0.2f, 0.2f}, 4, c.loadMass);
    px::JointDesc desc;
    desc.type = px::JointType::Pulley;
    desc.actor[0] = weight;
    desc.actor[1] = load;
    desc.pulley[0] = {-1, 5, 0};
    desc.pulley[1] = {1, 5, 0};
    desc.distance = 6;
    desc.ratio = 1;
    desc.flags = px::pulleyflag::IsRigid | px::pulleyflag::MotorEnabled;
    desc.motor = {c.velTarget, c.maxForce, false};
    ASSERT_TRUE(scene->createJoint(desc));
    step(80);
    EXPECT_NEAR(load->getGlobalPose().t.y - 2.0f, c.rise, c.tolerance);
    const float rope = gap(weight->getGlobalPose().t, desc.pulley[0]) + gap(load->getGlobalPose().t, desc.pulley[1]);
    EXPECT_NEAR(rope, 6.0f, 0.02f);
}

INSTANTIATE_TEST_SUITE_P(Motors, PulleyMotorTable,
                         ::testing::Values(
                             // One second at 0.5 m/s with ample force.
                             PulleyCase{"lifts", 0.5f, 200.0f, 1.0f, 0.5f, 0.05f},
                             PulleyCase{"lifts_heavier", 0.5f, 30.0f, 2.0f, 0.5f, 0.05f},
                             // The load outweighs the weight by more than the motor's 2 N: it sinks at
                             // (3 g - g - 2) / 4 kg instead of 2 g / 4 kg.
                             PulleyCase{"too_weak", 0.5f, 2.0f, 3.0f, -2.2f, 0.08f},
                             PulleyCase{"no_force", 0.5f, 0.0f, 3.0f, -2.45f, 0.08f}),
                         [](const auto& info) { return std::string(info.param.name); });

struct RopeCase {
    const char* name;
    bool rigid;
    float ratio;
    float expectedRope;  // |a - p0| + ratio |b - p1| after the run
    float tolerance;
};

class PulleyRopeTable : public PhysicsTest, public ::testing::WithParamInterface<RopeCase> {};

TEST_P(PulleyRopeTable, RigidRopeKeepsItsLength)
{
    const RopeCase& c = GetParam();
    // Both ends start with slack; the bodies are pushed upwards.
    px::Actor* a = box({-1, 2, 0}, {0.2f, 0.2f, 0.2f}, 4, 1.0f);
    px::Actor* b = box({1, 2, 0}, {0.2f, 0.2f, 0.2f}, 4, 1.0f);
    px::JointDesc desc;
    desc.type = px::JointType::Pulley;
    desc.actor[0] = a;
    desc.actor[1] = b;
    desc.pulley[0] = {-1, 5, 0};
    desc.pulley[1] = {1, 5, 0};
    desc.ratio = c.ratio;
    desc.distance = 3 + 3 * c.ratio;
    if (c.rigid)
        desc.flags = px::pulleyflag::IsRigid;
    ASSERT_TRUE(scene->createJoint(desc));
    for (px::Actor* body : {a, b}) {
        body->raiseBodyFlag(px::bodyflag::DisableGravity);
        body->setLinearVelocity({0, 2, 0});
    }
    step(40);
    const float rope = gap(a->getGlobalPose().t, desc.pulley[0]) + c.ratio * gap(b->getGlobalPose().t, desc.pulley[1]);
    EXPECT_NEAR(rope, c.expectedRope, c.tolerance);
}

INSTANTIATE_TEST_SUITE_P(Ropes, PulleyRopeTable,
                         ::testing::Values(RopeCase{"rigid", true, 1.0f, 6.0f, 0.02f},
                                           RopeCase{"rigid_ratio_two", true, 2.0f, 9.0f, 0.03f},
                                           RopeCase{"slack", false, 1.0f, 4.0f, 0.05f}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(PhysicsTest, DriveFieldsMustBeFinite)
{
    px::Actor* body = box({0, 2, 0}, {0.2f, 0.2f, 0.2f});
    const float nan = std::nanf("");
    const float inf = INFINITY;
    std::vector<std::function<void(px::JointDesc&)>> spoil = {
        [&](px::JointDesc& d) { d.projectionDistance = nan; },
        [&](px::JointDesc& d) { d.projectionAngle = inf; },
        [&](px::JointDesc& d) { d.spring.spring = nan; },
        [&](px::JointDesc& d) { d.spring.damper = -1.0f; },
        [&](px::JointDesc& d) { d.jointSpring.targetValue = inf; },
        [&](px::JointDesc& d) { d.motor.velTarget = nan; },
        [&](px::JointDesc& d) { d.motor.maxForce = inf; },
        [&](px::JointDesc& d) { d.stiffness = nan; },
        [&](px::JointDesc& d) { d.twistLimit.low.value = nan; },
    };
    for (const auto& change : spoil) {
        px::JointDesc desc;
        desc.type = px::JointType::Spherical;
        desc.actor[0] = body;
        change(desc);
        EXPECT_FALSE(desc.isValid());
        EXPECT_EQ(scene->createJoint(desc), nullptr);
    }
}

}  // namespace
}  // namespace physicstest
