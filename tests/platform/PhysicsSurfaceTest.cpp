// Surfaces in contact: static friction holds a box at rest on a slope that
// dynamic friction would let it slide down, each combine mode picks its own
// coefficient of the pair, anisotropic friction lets a box slide along its
// direction only, and a spring surface catches a falling box softly.

#include <cmath>

#include "tests/platform/PhysicsFixture.h"

namespace physicstest {
namespace {

constexpr float SlopeAngle = 0.5235988f;  // 30 degrees: tan 0.577

px::Mat33 aboutZ(float angle)
{
    px::Mat33 m;
    m.m[0][0] = std::cos(angle);
    m.m[0][1] = -std::sin(angle);
    m.m[1][0] = std::sin(angle);
    m.m[1][1] = std::cos(angle);
    return m;
}

px::MaterialDesc surface(float staticFriction, float dynamicFriction, px::CombineMode mode = px::CombineMode::Average)
{
    px::MaterialDesc m;
    m.staticFriction = staticFriction;
    m.dynamicFriction = dynamicFriction;
    m.frictionCombineMode = mode;
    return m;
}

class PhysicsSurfaceTest : public PhysicsTest {
protected:
    // A static slab tilted about z and a 1 kg box resting on it; answers the box.
    px::Actor* boxOnSlope(const px::MaterialDesc& boxSurface, const px::MaterialDesc& slopeSurface)
    {
        const px::Mat33 tilt = aboutZ(SlopeAngle);
        px::ActorDesc slab;
        slab.shape.dimensions = {5, 0.5f, 2};
        slab.shape.materialIndex = scene->createMaterial(slopeSurface);
        slab.globalPose.M = tilt;
        EXPECT_TRUE(scene->createActor(slab));
        px::ActorDesc desc;
        desc.shape.dimensions = {0.25f, 0.25f, 0.25f};
        desc.shape.group = 4;
        desc.shape.materialIndex = scene->createMaterial(boxSurface);
        desc.group = 4;
        desc.hasBody = true;
        desc.body.mass = 1.0f;
        desc.globalPose.M = tilt;
        desc.globalPose.t = tilt * px::Vec3{0, 0.75f, 0};
        return scene->createActor(desc);
    }
};

struct SlopeCase {
    const char* name;
    px::MaterialDesc box;
    px::MaterialDesc slope;
    // Distance slid after 80 steps (one second).
    float slid;
    float tolerance;
};

class SlopeTable : public PhysicsSurfaceTest, public ::testing::WithParamInterface<SlopeCase> {};

TEST_P(SlopeTable, RestsOrSlides)
{
    const SlopeCase& c = GetParam();
    px::Actor* box = boxOnSlope(c.box, c.slope);
    ASSERT_TRUE(box);
    const px::Vec3 start = box->getGlobalPose().t;
    step(80);
    EXPECT_NEAR((box->getGlobalPose().t - start).magnitude(), c.slid, c.tolerance);
}

// Sliding from rest: a = g (sin 30 - mu cos 30), s = a / 2 over one second.
float slideOf(float mu) { return 0.5f * 9.81f * (std::sin(SlopeAngle) - mu * std::cos(SlopeAngle)); }

INSTANTIATE_TEST_SUITE_P(
    Frictions, SlopeTable,
    ::testing::Values(
        // Same surface on both sides: static friction decides whether the box starts, dynamic how fast it goes.
        SlopeCase{"static_holds", surface(0.8f, 0.2f), surface(0.8f, 0.2f), 0.0f, 0.01f},
        SlopeCase{"static_gives_dynamic_slides", surface(0.2f, 0.2f), surface(0.2f, 0.2f), slideOf(0.2f), 0.1f},
        SlopeCase{"dynamic_brakes", surface(0.2f, 0.8f), surface(0.2f, 0.8f), 0.0f, 0.1f},
        // Box static 0.4 / dynamic 0.1 against slope 1.0 / 0.3: each mode its own pair of coefficients.
        SlopeCase{"average", surface(0.4f, 0.1f), surface(1.0f, 0.3f), 0.0f, 0.01f},
        SlopeCase{"min", surface(0.4f, 0.1f, px::CombineMode::Min), surface(1.0f, 0.3f), slideOf(0.1f), 0.1f},
        SlopeCase{"multiply", surface(0.4f, 0.1f, px::CombineMode::Multiply), surface(1.0f, 0.3f), slideOf(0.03f), 0.1f},
        SlopeCase{"max", surface(0.4f, 0.1f, px::CombineMode::Max), surface(1.0f, 0.3f), 0.0f, 0.01f},
        // The higher mode of the two sides wins.
        SlopeCase{"higher_mode_wins", surface(0.4f, 0.1f, px::CombineMode::Min), surface(1.0f, 0.3f, px::CombineMode::Max), 0.0f,
                  0.01f}),
    [](const auto& info) { return std::string(info.param.name); });

struct AnisotropyCase {
    const char* name;
    std::uint32_t flags;
    px::Vec3 direction;
    // Distances travelled along x and z in 40 steps from (1, 0, 1) m/s.
    float x;
    float z;
};

class AnisotropyTable : public PhysicsSurfaceTest, public ::testing::WithParamInterface<AnisotropyCase> {};

TEST_P(AnisotropyTable, SlidesAlongItsDirectionOnly)
{
    const AnisotropyCase& c = GetParam();
    px::ActorDesc ground;
    ground.shape.dimensions = {10, 0.5f, 10};
    ground.globalPose.t = {0, -0.5f, 0};
    ground.shape.materialIndex = scene->createMaterial(surface(1.0f, 1.0f));
    ASSERT_TRUE(scene->createActor(ground));
    // Frictionless along the direction, 1.0 across it.
    px::MaterialDesc skid = surface(0.0f, 0.0f, px::CombineMode::Min);
    skid.staticFrictionV = 1.0f;
    skid.dynamicFrictionV = 1.0f;
    skid.flags = c.flags;
    skid.dirOfAnisotropy = c.direction;
    px::ActorDesc desc;
    desc.shape.dimensions = {0.25f, 0.25f, 0.25f};
    desc.shape.group = 4;
    desc.shape.materialIndex = scene->createMaterial(skid);
    desc.group = 4;
    desc.hasBody = true;
    desc.body.mass = 1.0f;
    desc.globalPose.t = {0, 0.25f, 0};
    px::Actor* box = scene->createActor(desc);
    ASSERT_TRUE(box);
    step(4);
    box->setLinearVelocity({1, 0, 1});
    step(40);
    EXPECT_NEAR(box->getGlobalPose().t.x, c.x, 0.05f);
    EXPECT_NEAR(box->getGlobalPose().t.z, c.z, 0.05f);
}

INSTANTIATE_TEST_SUITE_P(Directions, AnisotropyTable,
                         ::testing::Values(
                             // Half a second at 1 m/s along the direction; across it 1 m/s stops within v^2 / 2 g.
                             AnisotropyCase{"along_x", px::materialflag::Anisotropic, {1, 0, 0}, 0.5f, 0.05f},
                             AnisotropyCase{"along_z", px::materialflag::Anisotropic, {0, 0, 1}, 0.05f, 0.5f},
                             // Without the flag the frictions (0 under min) act the same way everywhere.
                             AnisotropyCase{"isotropic", 0, {1, 0, 0}, 0.5f, 0.5f}),
                         [](const auto& info) { return std::string(info.param.name); });

struct SurfaceSpringCase {
    const char* name;
    bool spring;
    float stiffness;
    float damper;
    // Lowest centre height while landing, and where it rests after two seconds.
    float lowestAbove;
    float lowestBelow;
    float rest;
};

class SpringSurfaceTable : public PhysicsSurfaceTest, public ::testing::WithParamInterface<SurfaceSpringCase> {};

TEST_P(SpringSurfaceTable, CatchesAFallingBox)
{
    const SurfaceSpringCase& c = GetParam();
    px::MaterialDesc pad = surface(0.5f, 0.5f);
    if (c.spring) {
        pad.flags = px::materialflag::SpringContact;
        pad.spring = {c.stiffness, c.damper, 0.0f};
    }
    px::ActorDesc ground;
    ground.shape.dimensions = {10, 0.5f, 10};
    ground.globalPose.t = {0, -0.5f, 0};
    ground.shape.materialIndex = scene->createMaterial(pad);
    ASSERT_TRUE(scene->createActor(ground));
    px::Actor* box = this->box({0, 1.25f, 0}, {0.25f, 0.25f, 0.25f});
    float lowest = 10.0f;
    for (int i = 0; i < 160; ++i) {
        step();
        lowest = std::min(lowest, box->getGlobalPose().t.y);
    }
    EXPECT_GT(lowest, c.lowestAbove);
    EXPECT_LT(lowest, c.lowestBelow);
    EXPECT_NEAR(box->getGlobalPose().t.y, c.rest, 0.01f);
}

INSTANTIATE_TEST_SUITE_P(Surfaces, SpringSurfaceTable,
                         ::testing::Values(
                             // A hard surface stops the box within Bullet's contact margin of its face.
                             SurfaceSpringCase{"hard", false, 0.0f, 0.0f, 0.225f, 0.26f, 0.25f},
                             // Spring surfaces let it sink in further the softer they are, then push it back out.
                             SurfaceSpringCase{"spring", true, 2000.0f, 20.0f, 0.2f, 0.225f, 0.25f},
                             SurfaceSpringCase{"softer_spring", true, 500.0f, 10.0f, 0.17f, 0.21f, 0.25f}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(PhysicsMaterialDesc, RefusesNonFiniteAndNegativeFields)
{
    std::vector<std::function<void(px::MaterialDesc&)>> spoil = {
        [](px::MaterialDesc& m) { m.staticFriction = std::nanf(""); },
        [](px::MaterialDesc& m) { m.dynamicFrictionV = -1.0f; },
        [](px::MaterialDesc& m) { m.staticFrictionV = INFINITY; },
        [](px::MaterialDesc& m) { m.dirOfAnisotropy.y = std::nanf(""); },
        [](px::MaterialDesc& m) {
            m.flags = px::materialflag::Anisotropic;
            m.dirOfAnisotropy = {0, 0, 0};
        },
        [](px::MaterialDesc& m) { m.spring.spring = -2.0f; },
        [](px::MaterialDesc& m) { m.spring.targetValue = INFINITY; },
        [](px::MaterialDesc& m) { m.frictionCombineMode = static_cast<px::CombineMode>(4); },
    };
    EXPECT_TRUE(px::MaterialDesc{}.isValid());
    for (const auto& change : spoil) {
        px::MaterialDesc m;
        change(m);
        EXPECT_FALSE(m.isValid());
    }
}

}  // namespace
}  // namespace physicstest
