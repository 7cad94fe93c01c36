// Scenes over Bullet: resting contact on a cooked mesh, the group table,
// sub-stepping, rays, box overlaps, materials, and the contact pools: small
// at first, overflowing into allocations of their own.

#include <cmath>

#include "tests/platform/PhysicsFixture.h"

namespace physicstest {
namespace {

// Builds small scenes, advances them by simulate followed by fetchResults, and compares poses, ray
// hits, overlaps and reported messages with values worked out from the geometry. A box at rest has
// its centre one half-height above the surface, which is where 0.5 comes from for this crate. Most
// tests share the fixture's scene, SDK and recorded output, and clear the messages before looking
// for a new one. Tests of scene limits create scenes of their own, and the last test builds a
// whole SDK to count its memory.
TEST_F(PhysicsTest, BoxComesToRestOnCookedMeshFloor)
{
    ASSERT_TRUE(floor());
    px::Actor* crate = box({0, 2, 0}, {0.5f, 0.5f, 0.5f});
    ASSERT_TRUE(crate);
    step(320);
    px::Mat34 pose = crate->getGlobalPose();
    EXPECT_NEAR(pose.t.y, 0.5f, 0.02f);
    EXPECT_NEAR(pose.t.x, 0.0f, 0.01f);
    EXPECT_LT(crate->getLinearVelocity().magnitude(), 0.05f);
    EXPECT_TRUE(crate->isSleeping());
}

// A velocity given to a body asleep on the floor wakes it: the body moves
// at once, up or turning.
TEST_F(PhysicsTest, AVelocitySetWakesASleepingBody)
{
    ASSERT_TRUE(floor());
    struct Case {
        const char* name;
        // A pointer to the setter lets one loop body run the linear and the angular case alike.
        void (px::Actor::*set)(px::Vec3);
    };
    for (const Case& c :
         {Case{"linear", &px::Actor::setLinearVelocity}, Case{"angular", &px::Actor::setAngularVelocity}}) {
        // The underside sits exactly on the floor at y 0, so the crate does not drop and any
        // movement comes from the velocity.
        px::Actor* crate = box({0, 0.5f, 0}, {0.5f, 0.5f, 0.5f});
        ASSERT_TRUE(crate);
        crate->putToSleep();
        const px::Mat34 before = crate->getGlobalPose();
        (crate->*c.set)({0, 3, 0});
        // Checked before any step, so the setter itself must wake the body.
        EXPECT_FALSE(crate->isSleeping()) << c.name;
        step(8);
        const px::Mat34 after = crate->getGlobalPose();
        // Adds up rise and turn so that one threshold serves both cases. In 8 steps a rise at 3
        // m/s gains about 0.25 after gravity; an unhindered spin of 3 rad/s turns 0.3 rad, which
        // moves the sine entry by about 0.3.
        const float moved = std::abs(after.t.y - before.t.y) + std::abs(after.M.m[0][0] - before.M.m[0][0]) +
                            std::abs(after.M.m[0][2] - before.M.m[0][2]);
        EXPECT_GT(moved, 0.1f) << c.name;
        // The next case puts its crate in the same place, so this one has to go first.
        scene->releaseActor(*crate);
    }
}

struct GroupCase {
    px::CollisionGroup floorGroup;
    px::CollisionGroup boxGroup;
    bool collide;
};

class GroupTable : public PhysicsTest, public ::testing::WithParamInterface<GroupCase> {};

TEST_P(GroupTable, FallingBoxMeetsFloorOnlyWhenTheTableSaysSo)
{
    const GroupCase c = GetParam();
    ASSERT_TRUE(box({0, 0, 0}, {5, 0.1f, 5}, c.floorGroup, 0.0f));
    px::Actor* crate = box({0, 1, 0}, {0.25f, 0.25f, 0.25f}, c.boxGroup);
    step(80);
    // A caught box rests at 0.1 + 0.25 = 0.35, floor half-thickness plus its own. One that passes
    // through falls about 4.9 in the second, from 1 to about -3.9.
    if (c.collide)
        EXPECT_NEAR(crate->getGlobalPose().t.y, 0.35f, 0.03f);
    else
        EXPECT_LT(crate->getGlobalPose().t.y, -1.0f);
}

// The rows include groups that tell the falling groups apart, as 6 meets 4 but not 5, and a group
// that does not meet itself, 0 with 0.
INSTANTIATE_TEST_SUITE_P(EngineGroups, GroupTable,
                         ::testing::Values(GroupCase{0, 4, true}, GroupCase{0, 5, true}, GroupCase{1, 4, false},
                                           GroupCase{1, 5, false}, GroupCase{7, 4, true}, GroupCase{4, 4, true},
                                           GroupCase{6, 4, true}, GroupCase{6, 5, false}, GroupCase{0, 0, false}));

TEST_F(PhysicsTest, KinematicBodyPushesDynamicOnesAndStaticPairsFollowTheTable)
{
    // A kinematic body in group 2 meets a static trigger-less box in group 0 in Bullet's broadphase
    // only through the scene's own filter; here it pushes a crate along.
    px::ActorDesc desc;
    desc.shape.dimensions = {0.5f, 0.5f, 0.5f};
    desc.shape.group = 2;
    desc.hasBody = true;
    desc.body.flags = px::bodyflag::Kinematic;
    desc.globalPose.t = {-2, 0.5f, 0};
    px::Actor* pusher = scene->createActor(desc);
    ASSERT_TRUE(pusher);
    ASSERT_TRUE(floor());
    px::Actor* crate = box({0, 0.5f, 0}, {0.5f, 0.5f, 0.5f});
    step(10);
    // The pusher's front face starts at -1.5 and the crate's near face at -0.5. Eighty moves of
    // 0.02 bring the front to 0.1, so the crate's centre should end near 0.6.
    for (int i = 0; i < 80; ++i) {
        px::Mat34 pose = pusher->getGlobalPose();
        pose.t.x += 0.02f;
        pusher->moveGlobalPose(pose);
        step();
    }
    EXPECT_GT(crate->getGlobalPose().t.x, 0.3f);
}

TEST_F(PhysicsTest, FixedStepsRunInsideFetchUpToTheMaximum)
{
    px::Actor* crate = box({0, 10, 0}, {0.5f, 0.5f, 0.5f});
    // Just short of one fixed step of 1/80 s, or 0.0125, so nothing runs and the crate stays
    // exactly where it was.
    scene->simulate(0.0124f);
    ASSERT_TRUE(scene->fetchResults(true));
    EXPECT_EQ(scene->getLastSubSteps(), 0u);
    EXPECT_FLOAT_EQ(crate->getGlobalPose().t.y, 10.0f);
    // The unused time carries over: 0.0248 in total gives one step and leaves 0.0123, still too
    // little to add a sixth step to the five asked for next.
    scene->simulate(0.0124f);
    ASSERT_TRUE(scene->fetchResults(true));
    EXPECT_EQ(scene->getLastSubSteps(), 1u);
    scene->simulate(5 * Step);
    ASSERT_TRUE(scene->fetchResults(true));
    EXPECT_EQ(scene->getLastSubSteps(), 5u);
    EXPECT_LT(crate->getGlobalPose().t.y, 10.0f);
    scene->simulate(100 * Step);
    ASSERT_TRUE(scene->fetchResults(true));
    // A hundred steps of time are offered, but one fetch stops at the scene's maximum of 32.
    EXPECT_EQ(scene->getLastSubSteps(), 32u);
}

TEST_F(PhysicsTest, FetchReportsAnInjectedErrorStateOnce)
{
    // Armed before the simulate call; the next fetch reports it and clears it.
    scene->injectFetchError(7);
    scene->simulate(Step);
    std::uint32_t error = 0;
    EXPECT_FALSE(scene->fetchResults(true, &error));
    EXPECT_EQ(error, 7u);
    scene->simulate(Step);
    EXPECT_TRUE(scene->fetchResults(true, &error));
    // The variable still holds 7 from the failed fetch, so a successful fetch must write 0 to it.
    EXPECT_EQ(error, 0u);
    // One step and not two: the time given before the failed fetch does not pile up.
    EXPECT_EQ(scene->getLastSubSteps(), 1u);
}

TEST_F(PhysicsTest, RayGivesDistanceNormalAndTriangleMaterial)
{
    MeshSource source;
    // Two halves of a floor meet at x 0, with material 3 on the negative side and 9 on the
    // positive. The corners are ordered so that the normal points up, as the ray expects below.
    source.quad({-5, 0, -5}, {-5, 0, 5}, {0, 0, 5}, {0, 0, -5}, 3);
    source.quad({0, 0, -5}, {0, 0, 5}, {5, 0, 5}, {5, 0, -5}, 9);
    px::Actor* ground = staticMesh(source, 0, true);
    ASSERT_TRUE(ground);
    px::RaycastHit hit;
    px::Shape* shape = scene->raycastClosestShape({{2, 3, 1}, {0, -1, 0}}, px::ShapesType::All, hit, AllGroups, 100);
    // The hit must name the actor's own shape, the same object that getShape returns.
    ASSERT_EQ(shape, &ground->getShape());
    EXPECT_NEAR(hit.distance, 3.0f, 1e-3f);
    EXPECT_NEAR(hit.worldNormal.y, 1.0f, 1e-4f);
    EXPECT_NEAR(hit.worldImpact.x, 2.0f, 1e-4f);
    EXPECT_EQ(hit.materialIndex, 9);
    ASSERT_TRUE(scene->raycastClosestShape({{-2, 3, 1}, {0, -1, 0}}, px::ShapesType::All, hit, AllGroups, 100));
    EXPECT_EQ(hit.materialIndex, 3);
}

TEST_F(PhysicsTest, RaysSkipBodiesWhenStaticOnlyTriggersAlwaysAndGroupsOutsideTheMask)
{
    ASSERT_TRUE(floor());
    ASSERT_TRUE(box({0, 1, 0}, {0.5f, 0.5f, 0.5f}, 4, 0.0f));
    // Nothing is stepped in this test, so the crate keeps hanging at 3 with its top at 3.5, which
    // a ray from y 10 meets at 6.5.
    px::Actor* crate = box({0, 3, 0}, {0.5f, 0.5f, 0.5f}, 4, 2.0f);
    // Its top at 5.25 would give a distance of 4.75, so the 6.5 below also proves that the ray
    // passed through the trigger.
    ASSERT_TRUE(trigger({0, 5, 0}, {1, 0.25f, 1}));
    const px::Ray down{{0, 10, 0}, {0, -1, 0}};
    px::RaycastHit hit;
    ASSERT_EQ(scene->raycastClosestShape(down, px::ShapesType::All, hit, AllGroups, 100), &crate->getShape());
    EXPECT_NEAR(hit.distance, 6.5f, 1e-3f);
    // Static only: the static box below the body.
    ASSERT_TRUE(scene->raycastClosestShape(down, px::ShapesType::Static, hit, AllGroups, 100));
    // The static box spans 0.5 to 1.5, and 10 - 1.5 = 8.5.
    EXPECT_NEAR(hit.distance, 8.5f, 1e-3f);
    // Group 4 out of the mask: the floor.
    ASSERT_TRUE(scene->raycastClosestShape(down, px::ShapesType::All, hit, 1u << 0, 100));
    EXPECT_NEAR(hit.distance, 10.0f, 1e-3f);
    // Too short.
    EXPECT_FALSE(scene->raycastClosestShape(down, px::ShapesType::All, hit, AllGroups, 6.0f));
}

TEST_F(PhysicsTest, OrientedBoxOverlapSeesShapesOfTheMaskOnly)
{
    ASSERT_TRUE(box({0, 0.5f, 0}, {0.5f, 0.5f, 0.5f}, 4, 0.0f));
    // Unturned, the probe spans x from 0.7 to 1.7 and misses the box, which ends at 0.5, by 0.2.
    px::Box probe{{1.2f, 0.5f, 0}, {0.5f, 0.5f, 0.5f}, {}};
    EXPECT_FALSE(scene->checkOverlapOBB(probe, px::ShapesType::All, AllGroups));
    // Turned by 45 degrees about Y, its corner reaches into the box.
    const float c = 0.70710678f;
    // The turned probe reaches half its diagonal, 0.707, towards the box: 1.2 - 0.707 = 0.493,
    // just inside 0.5.
    probe.rot.m[0][0] = c;
    probe.rot.m[0][2] = c;
    probe.rot.m[2][0] = -c;
    probe.rot.m[2][2] = c;
    EXPECT_TRUE(scene->checkOverlapOBB(probe, px::ShapesType::All, AllGroups));
    // Bit n of the mask stands for group n, and the box is in group 4.
    EXPECT_FALSE(scene->checkOverlapOBB(probe, px::ShapesType::All, 1u << 5));
}

TEST_F(PhysicsTest, MaterialsKeepTheirIndicesAndCombineByTheHigherMode)
{
    px::MaterialDesc bouncy;
    bouncy.restitution = 1.0f;
    bouncy.restitutionCombineMode = px::CombineMode::Max;
    std::uint16_t index = scene->createMaterial(bouncy);
    // Index 0 is taken from the start by a material that cannot be released, so the first one
    // created gets 1.
    EXPECT_EQ(index, 1);
    px::MaterialDesc other;
    EXPECT_EQ(scene->createMaterial(other), 2);
    EXPECT_TRUE(scene->releaseMaterial(1));
    EXPECT_EQ(scene->getMaterial(1), nullptr);
    // The freed index is handed out again, while material 2 keeps its own.
    EXPECT_EQ(scene->createMaterial(bouncy), 1);
    EXPECT_FALSE(scene->releaseMaterial(0));

    ASSERT_TRUE(box({0, -0.5f, 0}, {5, 0.5f, 5}, 0, 0.0f));
    px::ActorDesc ball;
    ball.shape.type = px::ShapeType::Sphere;
    ball.shape.radius = 0.25f;
    // The ball alone uses the bouncy material; the floor box keeps its default one. The bounce
    // therefore depends on the ball's Max mode winning for the pair.
    ball.shape.materialIndex = 1;
    ball.shape.group = 4;
    ball.hasBody = true;
    ball.body.mass = 1;
    ball.globalPose.t = {0, 2, 0};
    px::Actor* actor = scene->createActor(ball);
    float highest = 0;
    bool fell = false;
    for (int i = 0; i < 240; ++i) {
        step();
        float y = actor->getGlobalPose().t.y;
        // Heights count only once the ball has come below 0.5; otherwise its starting height of 2
        // would pass the test without a bounce.
        fell = fell || y < 0.5f;
        if (fell)
            highest = std::max(highest, y);
    }
    EXPECT_GT(highest, 1.2f);
}

TEST_F(PhysicsTest, InvalidDescriptorsAreRefusedWithAReport)
{
    px::ActorDesc desc;
    desc.shape.dimensions = {-1, 1, 1};
    EXPECT_EQ(scene->createActor(desc), nullptr);
    desc.shape.dimensions = {1, 0, 2};
    EXPECT_TRUE(scene->createActor(desc)) << "zero is not negative";
    // A shape's local frame turns it; one that stretches, flattens or mirrors it is refused.
    px::ActorDesc turned = desc;
    // A true rotation about z, since 0.6^2 + 0.8^2 = 1, so its axes keep unit length.
    turned.shape.localPose.M.m[0][0] = turned.shape.localPose.M.m[1][1] = 0.6f;
    turned.shape.localPose.M.m[0][1] = 0.8f;
    turned.shape.localPose.M.m[1][0] = -0.8f;
    EXPECT_TRUE(scene->createActor(turned));
    // In order: a stretch, a flattened axis, a mirror image, and a value whose square overflows a
    // float, so the length test must cope with infinity.
    for (const float stretch : {1.25f, 0.0f, -1.0f, -6.6e35f}) {
        px::ActorDesc frame = desc;
        frame.shape.localPose.M.m[2][2] = stretch;
        EXPECT_EQ(scene->createActor(frame), nullptr) << stretch;
    }

    MeshSource source;
    source.floor(1, 0);
    px::ActorDesc mesh;
    mesh.shape.type = px::ShapeType::TriangleMesh;
    mesh.shape.meshData = cook(source);
    mesh.hasBody = true;
    mesh.body.mass = 1;
    output.messages.clear();
    EXPECT_EQ(scene->createActor(mesh), nullptr);
    EXPECT_TRUE(output.saw("triangle mesh shape needs a static or kinematic actor"));
    // The same descriptor passes once the body is kinematic, which shows that the mesh itself was
    // not the reason for the refusal.
    mesh.body.flags = px::bodyflag::Kinematic;
    EXPECT_TRUE(scene->createActor(mesh));

    px::SceneDesc bad;
    // A fixed step of 0 could never use up any time, so the SDK refuses the scene, as it does one
    // asking for more sub-steps than MaxSubSteps.
    bad.maxTimestep = 0;
    EXPECT_EQ(sdk->createScene(bad), nullptr);
    px::SceneDesc endless;
    endless.maxIter = px::SceneDesc::MaxSubSteps + 1;
    EXPECT_EQ(sdk->createScene(endless), nullptr);
}

// Bullet keeps a body of no mass still, as a static one: a dynamic actor
// whose mass, its own or from its density, is not above 0 or not finite is
// refused, and a kinematic one of no mass stays kinematic.
TEST_F(PhysicsTest, ADynamicActorWithoutAUsableMassIsRefused)
{
    struct Case {
        const char* name;
        px::Vec3 half;
        float density;
    };
    // The mass is volume times density: the first two boxes have volume 0, and the third has
    // (2e13)^3 = 8e39, past the largest float of about 3.4e38.
    for (const Case& c : {Case{"box of no size", {0, 0, 0}, 1.0f}, Case{"flat box", {1, 0, 1}, 10.0f},
                          Case{"mass past the float range", {1e13f, 1e13f, 1e13f}, 1.0f}}) {
        px::ActorDesc desc;
        desc.shape.dimensions = c.half;
        desc.hasBody = true;
        desc.density = c.density;
        output.messages.clear();
        EXPECT_EQ(scene->createActor(desc), nullptr) << c.name;
        EXPECT_TRUE(output.saw("createActor: a dynamic actor needs a finite mass above 0")) << c.name;
    }

    px::ActorDesc still;
    still.shape.dimensions = {0, 0, 0};
    still.hasBody = true;
    still.density = 1.0f;
    still.body.flags = px::bodyflag::Kinematic;
    px::Actor* kinematic = scene->createActor(still);
    ASSERT_TRUE(kinematic);
    output.messages.clear();
    // Clearing the flag would turn this into a dynamic body of mass 0, which creation refuses, so
    // the call reports the problem and leaves the flag set.
    kinematic->clearBodyFlag(px::bodyflag::Kinematic);
    EXPECT_TRUE(kinematic->readBodyFlag(px::bodyflag::Kinematic));
    EXPECT_TRUE(output.saw("clearBodyFlag: a body of no mass stays kinematic"));

    px::Actor* crate = box({0, 2, 0}, {0.5f, 0.5f, 0.5f});
    ASSERT_TRUE(crate);
    EXPECT_FLOAT_EQ(crate->getMass(), 1.0f);
}

// More resting pairs than a scene's contact pools hold at first: the pairs
// past them are allocated one by one and rest the same.
TEST_F(PhysicsTest, CratesBeyondTheContactPoolsAllComeToRest)
{
    ASSERT_TRUE(floor());
    std::vector<px::Actor*> crates;
    // Makes 400 crates, 1.5 apart and 1 wide, so neighbours never touch and each one rests on the
    // floor alone. They start 0.1 above it and have 1.5 s to settle.
    for (int x = 0; x < 20; ++x)
        for (int z = 0; z < 20; ++z) {
            crates.push_back(box({x * 1.5f - 15.0f, 0.6f, z * 1.5f - 15.0f}, {0.5f, 0.5f, 0.5f}));
            ASSERT_TRUE(crates.back());
        }
    step(120);
    for (px::Actor* crate : crates)
        EXPECT_NEAR(crate->getGlobalPose().t.y, 0.5f, 0.02f);
}

// A fixed step far shorter than the time given runs the most sub-steps a
// fetch may take, counted before any conversion to an integer.
TEST_F(PhysicsTest, AStepFarShorterThanTheTimeRunsTheMostSubSteps)
{
    px::SceneDesc desc;
    // One second divided by this step is about 1e30, far more than an integer type can hold, so
    // the limit of 6 must be applied while the count is still a float.
    desc.maxTimestep = 1e-30f;
    desc.maxIter = 6;
    px::Scene* tiny = sdk->createScene(desc);
    ASSERT_NE(tiny, nullptr);
    tiny->simulate(1.0f);
    ASSERT_TRUE(tiny->fetchResults(true, nullptr));
    EXPECT_EQ(tiny->getLastSubSteps(), 6u);
}

// Sums the bytes the SDK asks for.
class SizingAllocator final : public px::UserAllocator {
public:
    void* malloc(std::size_t size) override
    {
        bytes += size;
        return std::malloc(size);
    }
    void* realloc(void* memory, std::size_t size) override { return std::realloc(memory, size); }
    void free(void* memory) override { std::free(memory); }

    // A running total of malloc requests, not the memory in use: free takes nothing off and
    // realloc adds nothing.
    std::size_t bytes = 0;
};

TEST(PhysicsSceneMemory, AnEmptySceneTakesWellUnderAMebibyte)
{
    // Declared before the SDK, because locals are destroyed in reverse order and the SDK may still
    // free memory through the allocator while it goes.
    SizingAllocator allocator;
    RecordingOutput output;
    auto sdk = px::createPhysicsSDK(px::SdkVersion, &allocator, &output, px::SdkDesc{}, nullptr);
    ASSERT_TRUE(sdk);
    px::SceneDesc desc;
    desc.gravity = {0, -9.81f, 0};
    desc.maxTimestep = Step;
    ASSERT_TRUE(sdk->createScene(desc));
    // The total covers creating the SDK as well as the scene, and 1 << 20 is 1,048,576 bytes.
    EXPECT_LT(allocator.bytes, std::size_t{1} << 20);
}

}  // namespace
}  // namespace physicstest
