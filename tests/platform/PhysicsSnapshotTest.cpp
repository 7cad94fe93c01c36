// Snapshots: a round trip of scenes, actors, joints and cloths through the
// saved form into a fresh SDK, notifications in creation order, and damaged
// data refused without creating anything.

#include <algorithm>

#include "platform/physics/Snapshot.h"
#include "tests/platform/PhysicsFixture.h"

namespace physicstest {
namespace {

// All four notifications write to one list, so the order between kinds can be checked as well as
// the order within each. The scene pointer is borrowed from the SDK and stays null until
// notifyScene runs.
struct Notified final : px::UserNotify {
    void notifyScene(std::uint32_t number, px::Scene& s) override
    {
        order.push_back("scene" + std::to_string(number));
        scene = &s;
    }
    void notifyActor(px::Actor& actor) override { order.push_back("actor:" + actor.getName()); }
    void notifyJoint(px::Joint& joint) override { order.push_back("joint:" + joint.getName()); }
    void notifyCloth(px::Cloth& cloth) override { order.push_back("cloth:" + cloth.getName()); }

    std::vector<std::string> order;
    px::Scene* scene = nullptr;
};

// Tests that need a full world call buildAndSave() on the fixture's own scene, and those that
// restore it call freshSdk() before they instantiate the loaded bytes. The members of saved keep
// what the world looked like at the moment of saving.
class PhysicsSnapshotTest : public PhysicsTest {
protected:
    // A small world with one of everything; returns its saved form.
    std::vector<std::uint8_t> buildAndSave()
    {
        scene->userData = 0x00000011;
        scene->setGroupCollisionFlag(3, 5, false);
        scene->setActorGroupPairFlags(2, 6, 6);
        px::MaterialDesc ice;
        ice.dynamicFriction = 0.05f;
        ice.restitution = 0.3f;
        ice.frictionCombineMode = px::CombineMode::Min;
        scene->createMaterial(ice);   // 1
        scene->createMaterial({});    // 2
        ice.restitution = 0.7f;
        scene->createMaterial(ice);   // 3
        // Releasing the middle material leaves a gap. A restore that packed the materials together
        // would move number 3 to 2, and the ground's right half, which refers to 3, would point at
        // nothing.
        scene->releaseMaterial(2);

        MeshSource source;
        source.quad({-5, 0, -5}, {-5, 0, 5}, {0, 0, 5}, {0, 0, -5}, 1);
        // The ground changes material at x = 0: 1 on the left, 3 on the right. The ray in the
        // round trip comes down at x = 2 to find out whether the restored mesh kept its materials
        // per triangle.
        source.quad({0, 0, -5}, {0, 0, 5}, {5, 0, 5}, {5, 0, -5}, 3);
        // Creation order fixes the actor indices the tests rely on: ground 0, crate 1, sleeper 2,
        // pendulum 3.
        px::Actor* ground = staticMesh(source, 0, true);
        ground->setName("ground");
        px::Actor* crate = box({-2, 3, 0}, {0.3f, 0.3f, 0.3f});
        crate->setName("crate");
        crate->userData = 0x01000004;
        crate->getShape().userData = 0x01000004;
        crate->setLinearVelocity({1, 2, 3});
        crate->setAngularVelocity({0.5f, 0, 0});
        px::Actor* sleeper = box({3, 0.3f, 0}, {0.3f, 0.3f, 0.3f});
        sleeper->setName("sleeper");
        sleeper->putToSleep();
        px::Actor* pendulum = box({0, 2, 2}, {0.2f, 0.2f, 0.2f});
        pendulum->setName("pendulum");
        px::JointDesc joint;
        joint.type = px::JointType::Revolute;
        joint.actor[1] = pendulum;
        joint.name = "hinge";
        joint.userData = 0x02000005;
        joint.flags = px::revoluteflag::LimitEnabled;
        joint.limit.low.value = -0.5f;
        joint.limit.high.value = 0.5f;
        // The anchor is one unit above the pendulum's centre at (0, 2, 2), which makes it (0, 1,
        // 0) in the pendulum's own frame; the round trip checks that point after stepping.
        joint.setGlobalAnchor({0, 3, 2});
        joint.setGlobalAxis({0, 0, 1});
        EXPECT_TRUE(scene->createJoint(joint));

        // Four particles, numbered 0 to 3, so 4 is the first number out of range in the damaged
        // cases.
        std::vector<float> points{0, 0, 0, 1, 0, 0, 0, 0, 1, 1, 0, 1};
        std::vector<std::uint32_t> triangles{0, 2, 1, 1, 2, 3};
        px::ClothMeshDesc meshDesc;
        meshDesc.numVertices = 4;
        meshDesc.numTriangles = 2;
        meshDesc.points = points.data();
        meshDesc.triangles = triangles.data();
        px::MemoryPhysicsStream stream;
        EXPECT_TRUE(cooking->cookClothMesh(meshDesc, stream));
        stream.rewind();
        px::ClothDesc cloth;
        cloth.clothMesh = sdk->createClothMesh(stream);
        cloth.globalPose.t = {0, 5, -2};
        cloth.name = "flag";
        cloth.userData = 0x01000006;
        EXPECT_TRUE(scene->createCloth(cloth));

        // A few steps move the bodies and the cloth off their starting values, so a restore that
        // only replayed the descriptors would not match.
        step(3);
        saved.poses.clear();
        for (std::uint32_t i = 0; i < scene->getNbActors(); ++i) {
            px::Actor& a = *scene->getActor(i);
            saved.poses.push_back(a.getGlobalPose());
            saved.velocities.push_back(a.getLinearVelocity());
            saved.sleeping.push_back(a.isSleeping());
        }
        saved.cloth = scene->getCloth(0)->getPositions();
        auto collection = px::extractCollectionSDK(*sdk, "savefile");
        return px::saveCollection(*collection);
    }

    // Releases the SDK and makes a fresh one, as a game reset does.
    void freshSdk()
    {
        cooking->closeCooking();
        // The explicit reset is needed: in a plain assignment the new SDK would be created while
        // the old one still lived, and be refused with InUse.
        sdk.reset();
        sdk = px::createPhysicsSDK(px::SdkVersion, &allocator, &output, px::SdkDesc{}, nullptr);
        ASSERT_TRUE(sdk);
        // The scene went with the old SDK, along with its actors, joints and cloths, so pointers
        // taken earlier are dead. Tests get the restored scene from the notification or from
        // getScene().
        scene = nullptr;
    }

    // Entry i of poses, velocities and sleeping belongs to actor i; cloth holds the particle
    // positions of cloth 0.
    struct {
        std::vector<px::Mat34> poses;
        std::vector<px::Vec3> velocities;
        std::vector<bool> sleeping;
        std::vector<px::Vec3> cloth;
    } saved;
};

TEST_F(PhysicsSnapshotTest, RoundTripRestoresTheWorldInCreationOrder)
{
    std::vector<std::uint8_t> bytes = buildAndSave();
    freshSdk();
    auto collection = px::loadCollection(bytes, &output);
    ASSERT_TRUE(collection);
    EXPECT_EQ(collection->id, "savefile");
    Notified notified;
    ASSERT_TRUE(px::instantiateCollection(*collection, *sdk, &notified));
    EXPECT_EQ(notified.order, (std::vector<std::string>{"scene0", "actor:ground", "actor:crate", "actor:sleeper",
                                                         "actor:pendulum", "joint:hinge", "cloth:flag"}));
    px::Scene& s = *notified.scene;
    EXPECT_EQ(s.userData, 0x11u);
    // The flag was set for (3, 5) and is asked for with the groups swapped, so it must hold for
    // both orders. The pair flags below are checked the same way.
    EXPECT_FALSE(s.getGroupCollisionFlag(5, 3));
    EXPECT_TRUE(s.getGroupCollisionFlag(0, 4));
    EXPECT_EQ(s.getActorGroupPairFlags(6, 2), 6u);
    EXPECT_FLOAT_EQ(s.getDesc().maxTimestep, Step);
    ASSERT_TRUE(s.getMaterial(3));
    EXPECT_FLOAT_EQ(s.getMaterial(3)->restitution, 0.7f);
    EXPECT_EQ(s.getMaterial(3)->frictionCombineMode, px::CombineMode::Min);
    EXPECT_EQ(s.getMaterial(2), nullptr);
    ASSERT_EQ(s.getNbActors(), saved.poses.size());
    for (std::uint32_t i = 0; i < s.getNbActors(); ++i) {
        px::Actor& a = *s.getActor(i);
        // Poses and velocities are compared exactly, with no step taken since the restore, so the
        // saved form may not round them.
        EXPECT_EQ(a.getGlobalPose(), saved.poses[i]) << a.getName();
        EXPECT_EQ(a.getLinearVelocity(), saved.velocities[i]) << a.getName();
        EXPECT_EQ(a.isSleeping(), saved.sleeping[i]) << a.getName();
    }
    px::Actor& crate = *s.getActor(1);
    EXPECT_EQ(crate.userData, 0x01000004u);
    EXPECT_EQ(crate.getShape().userData, 0x01000004u);
    // The loop would also pass if both sides were awake; this makes sure that a sleeping body was
    // among those compared.
    EXPECT_TRUE(s.getActor(2)->isSleeping());
    px::RaycastHit hit;
    ASSERT_TRUE(s.raycastClosestShape({{2, 1, 0}, {0, -1, 0}}, px::ShapesType::Static, hit, AllGroups, 10));
    EXPECT_EQ(hit.materialIndex, 3);
    ASSERT_EQ(s.getNbJoints(), 1u);
    EXPECT_EQ(s.getJoint(0)->userData, 0x02000005u);
    EXPECT_EQ(s.getJoint(0)->getType(), px::JointType::Revolute);
    EXPECT_EQ(s.getJoint(0)->getActor(1), s.getActor(3));
    ASSERT_EQ(s.getNbCloths(), 1u);
    EXPECT_EQ(s.getCloth(0)->userData, 0x01000006u);
    EXPECT_EQ(s.getCloth(0)->getPositions(), saved.cloth);
    // The restored world goes on: the hinge holds the pendulum.
    for (int i = 0; i < 80; ++i) {
        s.simulate(Step);
        ASSERT_TRUE(s.fetchResults(true));
    }
    // The pendulum's own point (0, 1, 0), carried into the world, must still lie within 0.02 of
    // the hinge's anchor (0, 3, 2) after a second of stepping. Without a working joint the
    // pendulum would fall away from it.
    EXPECT_LT((s.getActor(3)->getGlobalPose().transform({0, 1, 0}) - px::Vec3{0, 3, 2}).magnitude(), 0.02f);
}

TEST_F(PhysicsSnapshotTest, SavingTwiceGivesTheSameBytes)
{
    std::vector<std::uint8_t> bytes = buildAndSave();
    // Loading takes no SDK and builds only a Collection, so the old world can stay. This covers
    // the byte form alone: a value that loading dropped or altered would show in the second save.
    auto collection = px::loadCollection(bytes, &output);
    ASSERT_TRUE(collection);
    EXPECT_EQ(px::saveCollection(*collection), bytes);
}

TEST_F(PhysicsSnapshotTest, DamagedSnapshotsAreRefusedAndCreateNothing)
{
    std::vector<std::uint8_t> bytes = buildAndSave();
    freshSdk();
    std::vector<std::vector<std::uint8_t>> damaged;
    // Cuts run from empty upwards. Thirteen is one more than a multiple of four, so successive
    // cuts land at different places within four-byte fields.
    for (std::size_t cut = 0; cut < bytes.size(); cut += 13)
        damaged.emplace_back(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(cut));
    damaged.push_back(bytes);
    // One byte too many is refused as well: loading has to end exactly where the data ends.
    damaged.back().push_back(0);
    damaged.push_back(bytes);
    damaged.back()[0] ^= 1;  // magic
    damaged.push_back(bytes);
    damaged.back()[4] ^= 0x40;  // version
    damaged.push_back(bytes);
    // 0x7F in the high byte raises the length past two billion, far more than the data holds.
    damaged.back()[11] = 0x7F;  // the id's length

    auto good = px::loadCollection(bytes, &output);
    ASSERT_TRUE(good);
    // Changes a copy and saves it with the ordinary writer, so the bytes are well formed and only
    // the chosen value is wrong. This relies on saveCollection writing what it is given without
    // judging it; the refusal has to come from loadCollection.
    auto resaved = [&](auto change) {
        px::Collection copy = *good;
        change(copy);
        damaged.push_back(px::saveCollection(copy));
    };
    resaved([](px::Collection& c) { c.scenes[0].joints[0].actorIndex[1] = 9; });
    resaved([](px::Collection& c) { c.scenes[0].actors[1].desc.shape.type = static_cast<px::ShapeType>(9); });
    resaved([](px::Collection& c) { c.scenes[0].actors[0].meshIndex = 4; });
    resaved([](px::Collection& c) { c.scenes[0].actors[1].desc.shape.group = 8; });
    resaved([](px::Collection& c) { c.triangleMeshes[0].indices[0] = 1000; });
    resaved([](px::Collection& c) { c.scenes[0].cloths[0].meshIndex = -1; });
    resaved([](px::Collection& c) { c.scenes[0].cloths[0].tears = {{{0, 4}, false}}; });  // past the particles
    resaved([](px::Collection& c) { c.scenes[0].cloths[0].tears = {{{1, 1}, true}}; });   // a link to itself
    resaved([](px::Collection& c) { c.scenes[0].cloths[0].attachments = {{{.node = 4}, -1}}; });  // past the particles
    resaved([](px::Collection& c) {  // carried by nothing
        // The second member is the actor's index, with -1 for none, which does not go with
        // Carried.
        c.scenes[0].cloths[0].attachments = {{{.node = 0, .hold = px::ClothHold::Carried}, -1}};
    });
    resaved([](px::Collection& c) { c.scenes[0].cloths[0].attachments = {{{.node = 0}, 9}}; });  // no such actor
    resaved([](px::Collection& c) {  // no such hold
        c.scenes[0].cloths[0].attachments = {{{.node = 0, .hold = static_cast<px::ClothHold>(4)}, -1}};
    });
    // Places and poses past the world's reach, where Bullet's cloth collision fails.
    resaved([](px::Collection& c) { c.scenes[0].actors[1].desc.globalPose.M.m[1][1] = -4.95e27f; });
    // This place is refused because the scene holds a cloth; the test of the fallen body loads one
    // that is even farther out from a scene without any.
    resaved([](px::Collection& c) { c.scenes[0].actors[1].desc.globalPose.t.x = 2.0e5f; });
    resaved([](px::Collection& c) { c.scenes[0].cloths[0].positions[2].y = -3.0e9f; });
    resaved([](px::Collection& c) { c.scenes[0].cloths[0].desc.globalPose.M.m[0][2] = 1.0e3f; });
    resaved([](px::Collection& c) { c.triangleMeshes[0].points[1].z = 1.0e30f; });
    resaved([](px::Collection& c) { c.clothMeshes[0].points[0].x = -1.0e6f; });
    resaved([](px::Collection& c) { c.scenes[0].desc.maxTimestep = -1; });
    resaved([](px::Collection& c) { c.scenes[0].desc.maxIter = 0xFFFFFFFFu; });

    for (std::size_t i = 0; i < damaged.size(); ++i) {
        // Each case must produce its own report, so earlier messages are cleared first. The case
        // number counts the cuts first, then the other changes in the order they were added.
        output.messages.clear();
        EXPECT_EQ(px::loadCollection(damaged[i], &output), nullptr) << "case " << i;
        EXPECT_TRUE(output.saw("snapshot is damaged")) << "case " << i;
    }
    // Loading would catch this, so the bad collection goes straight to instantiateCollection,
    // which has to check the joint's actor itself. The scene count shows that it refused without
    // leaving a half-made world.
    px::Collection inconsistent = *good;
    inconsistent.scenes[0].joints[0].actorIndex[1] = 9;
    EXPECT_FALSE(px::instantiateCollection(inconsistent, *sdk, nullptr));
    EXPECT_EQ(sdk->getNbScenes(), 0u);
}

// A body that falls off the world keeps falling; a snapshot taken minutes
// later, with no cloth in its scene, still loads and puts it where it fell.
// In a scene with cloths such a place is refused, as the damaged snapshots show.
TEST_F(PhysicsSnapshotTest, ABodyFallenFarOffTheWorldComesBackWhereItFell)
{
    px::Actor* crate = box({0, 3, 0}, {0.3f, 0.3f, 0.3f});
    crate->setName("crate");
    // Five minutes of free fall with nothing below.
    step(80 * 300);
    const px::Mat34 fallen = crate->getGlobalPose();
    // Without damping, 300 seconds at 9.81 m/s^2 give about 441,000 metres. The check makes sure
    // the body is beyond the 2.0e5 that is refused beside a cloth; otherwise the test would prove
    // little.
    ASSERT_LT(fallen.t.y, -2.0e5f);
    const std::vector<std::uint8_t> bytes = px::saveCollection(*px::extractCollectionSDK(*sdk, "fallen"));
    freshSdk();
    auto collection = px::loadCollection(bytes, &output);
    ASSERT_TRUE(collection);
    Notified notified;
    ASSERT_TRUE(px::instantiateCollection(*collection, *sdk, &notified));
    ASSERT_EQ(notified.scene->getNbActors(), 1u);
    EXPECT_EQ(notified.scene->getActor(0)->getGlobalPose(), fallen);
}

TEST_F(PhysicsSnapshotTest, AnEmptySdkMakesAnEmptyCollection)
{
    // Drops the scene that the fixture made, so there is nothing to extract.
    freshSdk();
    auto collection = px::extractCollectionSDK(*sdk, "savefile");
    auto loaded = px::loadCollection(px::saveCollection(*collection), &output);
    ASSERT_TRUE(loaded);
    EXPECT_TRUE(loaded->scenes.empty());
    EXPECT_TRUE(px::instantiateCollection(*loaded, *sdk, nullptr));
}

// A notification that releases the pendulum as it is made and makes another
// actor in its place, as a controller model built again does.
struct ReleasesPendulum final : px::UserNotify {
    void notifyScene(std::uint32_t, px::Scene&) override {}
    void notifyActor(px::Actor& actor) override
    {
        if (actor.getName() != "pendulum")
            return;
        // Fetched before the release, since the actor can't be asked afterwards.
        px::Scene& scene = actor.getScene();
        px::ActorDesc replacement;
        replacement.shape.dimensions = {0.2f, 0.2f, 0.2f};
        replacement.name = "replacement";
        scene.releaseActor(actor);
        // Making an actor straight after the release gives it a chance to take over the old one's
        // index or address. A restore that went by either of these alone could hang the hinge on
        // the replacement.
        scene.createActor(replacement);
    }
    void notifyJoint(px::Joint& joint) override { joints.push_back(joint.getName()); }
    void notifyCloth(px::Cloth&) override {}

    std::vector<std::string> joints;
};

TEST_F(PhysicsSnapshotTest, AJointOnAnActorReleasedDuringTheInstantiationIsNotMade)
{
    std::vector<std::uint8_t> bytes = buildAndSave();
    freshSdk();
    auto collection = px::loadCollection(bytes, &output);
    ASSERT_TRUE(collection);
    ReleasesPendulum notify;
    ASSERT_TRUE(px::instantiateCollection(*collection, *sdk, &notify));
    EXPECT_TRUE(notify.joints.empty());
    px::Scene& restored = *sdk->getScene(0);
    EXPECT_EQ(restored.getNbJoints(), 0u);
    EXPECT_EQ(restored.getNbActors(), 4u);
    restored.simulate(Step);
    restored.flushStream();
    restored.fetchResults(true);
}

// A joint of every kind, each with its kind's flags, limits, springs, motor
// and breaking force set, between moving boxes (one sleeping, one kinematic)
// and to the world; beside them a sleeping box woken by a velocity.
// Saved, restored into a fresh SDK and saved again, twice over, the bytes stay
// the same, before and after the world took steps.
TEST_F(PhysicsSnapshotTest, JointsOfEveryKindAndSleepingBodiesSaveTheSameBytesAfterEachRestore)
{
    px::Actor* sleeper = box({-3.0f, 0.3f, 4.0f}, {0.3f, 0.3f, 0.3f});
    sleeper->putToSleep();
    sleeper->setLinearVelocity({0.0f, 4.0f, 0.0f});

    std::vector<px::Actor*> boxes;
    for (int i = 0; i < 10; ++i) {
        boxes.push_back(box({static_cast<float>(i) * 1.5f, 2.0f + 0.1f * static_cast<float>(i), 0.0f},
                            {0.25f, 0.25f, 0.25f}));
        boxes.back()->setName("box" + std::to_string(i));
        boxes.back()->userData = 0x00000100u + static_cast<std::uint32_t>(i);
        boxes.back()->setLinearVelocity({0.5f, 1.0f + static_cast<float>(i), -0.25f});
        boxes.back()->setAngularVelocity({0.0f, 0.3f, 0.1f * static_cast<float>(i)});
    }
    // These come after the loop, since the velocities set there would wake a sleeping box.
    boxes[8]->putToSleep();
    boxes[9]->raiseBodyFlag(px::bodyflag::Kinematic);
    // Fills in the settings of all kinds whatever the type; the flags decide which of the optional
    // ones are switched on. ASSERT_TRUE returns from the lambda only, so the test goes on after a
    // failed creation, and the joint count checked after each restore would then be short.
    const auto joint = [&](px::JointType type, px::Actor* first, px::Actor* second, std::uint32_t flags) {
        px::JointDesc desc;
        desc.type = type;
        desc.actor[0] = first;
        desc.actor[1] = second;
        desc.name = "joint" + std::to_string(static_cast<int>(type));
        desc.userData = 0x00000200u + static_cast<std::uint32_t>(type);
        desc.flags = flags;
        desc.jointFlags = px::jointflag::CollisionEnabled;
        desc.projectionMode = 1;
        desc.projectionDistance = 0.2f;
        desc.maxForce = 1e9f;
        desc.limit = {{-0.4f, 0.1f, 0.9f}, {0.6f, 0.2f, 0.8f}};
        desc.motor = {1.5f, 20.0f, true};
        desc.spring = {30.0f, 2.0f, 0.25f};
        desc.swingAxis = {0.0f, 1.0f, 0.0f};
        desc.twistLimit = {{-0.3f, 0.0f, 1.0f}, {0.3f, 0.0f, 1.0f}};
        desc.swingLimit = {0.5f, 0.1f, 0.7f};
        desc.twistSpring = {10.0f, 1.0f, 0.0f};
        desc.swingSpring = {12.0f, 1.5f, 0.1f};
        desc.jointSpring = {14.0f, 0.5f, 0.0f};
        desc.maxDistance = 2.0f;
        desc.minDistance = 0.5f;
        desc.pulley[0] = {0.0f, 6.0f, 0.0f};
        desc.pulley[1] = {3.0f, 6.0f, 0.0f};
        desc.distance = 9.0f;
        desc.stiffness = 0.8f;
        desc.ratio = 1.5f;
        const px::Vec3 a = first ? first->getGlobalPose().t : px::Vec3{};
        const px::Vec3 b = second ? second->getGlobalPose().t : a;
        // The anchor lies half a unit above the midpoint of the two bodies: boxes 0 and 1 at (0,
        // 2, 0) and (1.5, 2.1, 0) give (0.75, 2.55, 0).
        desc.setGlobalAnchor({(a.x + b.x) / 2.0f, (a.y + b.y) / 2.0f + 0.5f, (a.z + b.z) / 2.0f});
        desc.setGlobalAxis({0.0f, 0.0f, 1.0f});
        ASSERT_TRUE(scene->createJoint(desc)) << desc.name;
    };
    joint(px::JointType::Prismatic, boxes[0], boxes[1], 0);
    joint(px::JointType::Revolute, boxes[1], boxes[2],
          px::revoluteflag::LimitEnabled | px::revoluteflag::MotorEnabled | px::revoluteflag::SpringEnabled);
    joint(px::JointType::Cylindrical, boxes[2], boxes[3], 0);
    joint(px::JointType::Spherical, boxes[3], boxes[4],
          px::sphericalflag::TwistLimitEnabled | px::sphericalflag::SwingLimitEnabled |
              px::sphericalflag::TwistSpringEnabled | px::sphericalflag::SwingSpringEnabled |
              px::sphericalflag::JointSpringEnabled);
    joint(px::JointType::PointOnLine, boxes[4], boxes[5], 0);
    joint(px::JointType::PointInPlane, boxes[5], boxes[6], 0);
    joint(px::JointType::Distance, boxes[6], boxes[7],
          px::distanceflag::MaxDistanceEnabled | px::distanceflag::MinDistanceEnabled |
              px::distanceflag::SpringEnabled);
    joint(px::JointType::Pulley, boxes[7], boxes[8], px::pulleyflag::IsRigid | px::pulleyflag::MotorEnabled);
    joint(px::JointType::Fixed, nullptr, boxes[0], 0);
    joint(px::JointType::Revolute, boxes[9], boxes[8], px::revoluteflag::LimitEnabled);

    // The first pass saves the world as built. The second steps the world restored by the last
    // round of the first, so it also shows that a restored world runs on and can be saved again.
    for (const int steps : {0, 20}) {
        SCOPED_TRACE(steps);
        step(steps);
        std::vector<std::uint8_t> bytes = px::saveCollection(*px::extractCollectionSDK(*sdk, "savefile"));
        for (int round = 0; round < 2; ++round) {
            SCOPED_TRACE(round);
            freshSdk();
            auto collection = px::loadCollection(bytes, &output);
            ASSERT_TRUE(collection);
            ASSERT_TRUE(px::instantiateCollection(*collection, *sdk, nullptr));
            scene = sdk->getScene(0);
            ASSERT_EQ(scene->getNbJoints(), 10u);
            const std::vector<std::uint8_t> again = px::saveCollection(*px::extractCollectionSDK(*sdk, "savefile"));
            // The sizes must agree first, because std::mismatch with three iterators reads bytes
            // as far as again goes.
            ASSERT_EQ(again.size(), bytes.size());
            const auto differs = std::mismatch(again.begin(), again.end(), bytes.begin());
            EXPECT_EQ(differs.first, again.end()) << "first byte that differs: " << (differs.first - again.begin());
        }
    }
}

}  // namespace
}  // namespace physicstest
