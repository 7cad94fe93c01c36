// What rigits make on real Bullet, from one model's data read out of a
// package: actor shapes and bodies by kind and scale, groups, trigger flags,
// cooked meshes with their materials, character controllers, releases and the
// XML dump.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/XmlDocument.h"
#include "physics/PhysicsCore.h"
#include "physics/PhysicsModelDataManager.h"
#include "physics/Q7PhysicsModelData.h"
#include "platform/physics/Actor.h"
#include "platform/physics/Controller.h"
#include "platform/physics/Cooking.h"
#include "tests/physics/PhysicsModelFixture.h"
#include "tests/support/LogWatch.h"

namespace {

using physicstest::ModelFiles;
using physicstest::ModelWorld;
using physicstest::TestOwner;
using testsupport::LogWatch;
namespace layer = platform::physics;
using namespace physicstest::rigitflag;


// The kit: one rigit of each case the tests look at.
ModelFiles kit()
{
    using physicstest::rigit;
    ModelFiles files{"kit", {}, {}};
    // The second argument picks the shape: 0 box, 1 capsule, 2 sphere, 4 triangle mesh. A
    // capsule's size is its height, then its radius. Tests find rigits by name, except the XML
    // test, which takes the first entry as the box, so the box has to stay in front.
    auto& r = files.rigits;
    r.push_back(rigit("box", 0, {0.5f, 1.0f, 0.25f}));
    r.push_back(rigit("capsule", 1, {2.0f, 0.5f}));
    r.push_back(rigit("sphere", 2, {1.0f}));
    r.push_back(rigit("ground", 4, {}, Static));
    physicstest::square(r.back());
    r.back().materials = {"stone", "grass"};
    r.back().collisionGroup = 0;
    // The second triangle names a slot the rigit does not have.
    r.back().triangles[1][3] = 5;
    r.push_back(rigit("wall", 0, {1, 1, 1}, Static));
    r.push_back(rigit("hinge", 0, {1, 1, 1}, Static));
    // Flags and size match the wall's; the bone is the difference that gives this one a kinematic
    // body.
    r.back().bone = "bip01 hand";
    // Has no geometry, and is refused without a message.
    r.push_back(rigit("hull", 3, {}));
    // The same square as the ground but without Static, so it asks for a dynamic triangle mesh,
    // which is refused.
    r.push_back(rigit("rock", 4, {}));
    physicstest::square(r.back());
    r.push_back(rigit("odd", 0, {1, 1, 1}));
    // One past group 7, and rejected as invalid.
    r.back().collisionGroup = 8;
    r.push_back(rigit("sensor", 0, {1, 1, 1}, Static | physicstest::rigitflag::Trigger));
    r.push_back(rigit("heavy", 0, {1, 1, 1}));
    // A stored mass replaces the density that the other dynamic rigits get their mass from.
    r.back().mass = 3.0f;
    r.back().linearDamping = 0.25f;
    r.push_back(rigit("npc", 1, {1.0f, 0.25f}));
    r.back().collisionGroup = 3;
    r.back().rigit2parent[10] = 7.0f; // rigit2parent's height, replaced by the offset
    r.push_back(rigit("linked", 0, {1, 1, 1}, Static | ModelLink));
    r.back().mass = 2.0f;
    return files;
}

class RigitKinds : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(world.packagesReady);
        ASSERT_TRUE(world.initialized);
        // The header has to load before the data. The asserts stop the test at the stage that
        // failed, before data is set.
        PhysicsModel::DataSlot& slot = world.core.modelData().request("kit", false);
        ASSERT_TRUE(slot.entry.loadHeader());
        ASSERT_TRUE(slot.entry.loadData());
        // Borrowed: the slot in world's model data keeps ownership, so the pointer is good only
        // while world lives and the entry stays loaded.
        data = slot.entry.data.get();
    }

    // Throws for an unknown name instead of returning null, so a misspelt name fails the test with
    // a message. Empty entries in the list are skipped.
    const Q7PhysicsRigit& named(const std::string& name) const
    {
        for (const auto& rigit : data->rigits) {
            if (rigit && name == rigit->name.data())
                return *rigit;
        }
        throw std::runtime_error("no rigit " + name);
    }

    // Null means the rigit refused. A returned actor belongs to the caller, who has to release it
    // through the same rigit, as the tests that count actors rely on.
    layer::Actor* make(const std::string& name, Vector scale = {1, 1, 1}, uint32_t link = 0,
                       Matrix43 at = Matrix43::identity())
    {
        return named(name).createActor(link, *world.scene, at, scale, "kit");
    }

    ModelWorld world{{kit()}};
    Q7PhysicsModelData* data = nullptr;
};

TEST_F(RigitKinds, ActorsTakeTheirShapesBodiesAndGroupsByKindAndScale)
{
    struct Case {
        const char* rigit;
        Vector scale;
        // Runs while the actor is alive; the loop releases it right afterwards.
        std::function<void(layer::Actor&)> check;
    };
    const Case cases[] = {
        {"box",
         {2, 1, 1},
         [](layer::Actor& actor) {
             EXPECT_EQ(actor.getShape().getType(), layer::ShapeType::Box);
             // Each half size takes its own scale component: 0.5 × 2, 1 × 1 and 0.25 × 1.
             EXPECT_EQ(actor.getShape().getDimensions(), (layer::Vec3{1.0f, 1.0f, 0.25f}));
             EXPECT_TRUE(actor.isDynamic());
             // No mass: the body's mass comes from density 10.
             EXPECT_EQ(actor.saveToDesc().density, 10.0f);
             EXPECT_EQ(actor.getGroup(), 4);
         }},
        {"capsule",
         {2, 3, 1},
         [](layer::Actor& actor) {
             EXPECT_EQ(actor.getShape().getType(), layer::ShapeType::Capsule);
             // The radius does not follow the x scale of 2.
             EXPECT_FLOAT_EQ(actor.getShape().getRadius(), 0.5f);
             // The height follows y: 2 × 3 = 6.
             EXPECT_FLOAT_EQ(actor.getShape().getHeight(), 6.0f);
         }},
        {"sphere",
         {1, 1, 1},
         [](layer::Actor& actor) {
             // The radius takes the length of the scale vector.
             EXPECT_NEAR(actor.getShape().getRadius(), 1.7320508f, 1e-6f);
         }},
        {"wall",
         {1, 1, 1},
         [](layer::Actor& actor) {
             // Static with neither bone nor model link, so it gets no body at all.
             EXPECT_FALSE(actor.isDynamic());
             EXPECT_EQ(actor.getShape().desc().skinWidth, 0.00025f);
         }},
        {"hinge",
         {1, 1, 1},
         [](layer::Actor& actor) {
             EXPECT_TRUE(actor.isDynamic());
             // Being static, it is not driven by forces, but the bone calls for a body, so it is a
             // kinematic one without gravity.
             EXPECT_TRUE(actor.readBodyFlag(layer::bodyflag::Kinematic));
             EXPECT_TRUE(actor.readBodyFlag(layer::bodyflag::DisableGravity));
         }},
        {"ground",
         {1, 1, 1},
         [](layer::Actor& actor) {
             EXPECT_EQ(actor.getShape().getType(), layer::ShapeType::TriangleMesh);
             // Stored with group 0: the unnamed group 7.
             EXPECT_EQ(actor.getGroup(), 7);
             EXPECT_EQ(actor.getShape().getGroup(), 7);
             // Two materials ask for feature indices.
             EXPECT_TRUE(actor.getShape().getFlags() & layer::shapeflag::FeatureIndices);
             const std::vector<layer::Vec3> stored = {{-1, 0, -1}, {1, 0, -1}, {1, 0, 1}, {-1, 0, 1}};
             // At a scale of exactly one the cooked points equal the stored ones, with y still 0.
             EXPECT_EQ(actor.getShape().getTriangleMesh()->points, stored);
         }},
        {"ground",
         {1, 1, 1.0001f},
         [](layer::Actor& actor) {
             // The stored y is 0 and no scale can change that, so the 0.007 is added. A scale of
             // 1.0001 already counts as different from one and brings the lift.
             for (const layer::Vec3& point : actor.getShape().getTriangleMesh()->points)
                 EXPECT_FLOAT_EQ(point.y, 0.007f);
         }},
        {"sensor",
         {1, 1, 1},
         [](layer::Actor& actor) {
             // Of the four bits in the mask, 0x01, 0x02 and 0x40 must be set and 0x20 must be
             // clear.
             EXPECT_EQ(actor.getShape().getFlags() & 0x63u, 0x43u);
             EXPECT_EQ(actor.getFlags() & layer::actorflag::DisableCollision, layer::actorflag::DisableCollision);
         }},
        {"heavy",
         {1, 1, 1},
         [](layer::Actor& actor) {
             EXPECT_FLOAT_EQ(actor.getMass(), 3.0f);
             EXPECT_FLOAT_EQ(actor.getLinearDamping(), 0.25f);
         }},
        {"linked", {1, 1, 1}, [](layer::Actor& actor) { EXPECT_TRUE(actor.readBodyFlag(layer::bodyflag::Kinematic)); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rigit);
        layer::Actor* actor = make(c.rigit, c.scale);
        ASSERT_NE(actor, nullptr);
        c.check(*actor);
        // Releasing inside the loop keeps actors from piling up at the same place, and lets the
        // count after it show that each release really removed one.
        EXPECT_TRUE(named(c.rigit).releaseActor(*actor, world.scene.get()));
    }
    EXPECT_EQ(world.layer().getNbActors(), 0u);
}

TEST_F(RigitKinds, ActorsStandAtRigit2ParentTimesTheWorldAndCarryTheLinkAndItsObjectsName)
{
    TestOwner owner("crate", {1, 1, 1});
    Matrix43 at = Matrix43::identity();
    at.translation() = {3, 4, 5};
    // The shift binds tighter than the or: the object's index fills the low 24 bits and 2 goes
    // into the top eight. The index has to stay below 2^24 or it would run into them.
    const uint32_t link = owner.handle().index() | 2u << 24;
    layer::Actor* actor = make("box", {1, 1, 1}, link, at);
    ASSERT_NE(actor, nullptr);
    EXPECT_EQ(actor->userData, link);
    // The shape carries the link as well, so code that is handed only a shape can find the object.
    EXPECT_EQ(actor->getShape().userData, link);
    // The actor is named after the object its link leads to, while the shape keeps the rigit's own
    // name.
    EXPECT_EQ(actor->getName(), "crate");
    EXPECT_EQ(actor->getShape().getName(), "box");
    // The box's rigit2parent is the identity, so the product is the placement itself.
    EXPECT_EQ(actor->getGlobalPose().t, (layer::Vec3{3, 4, 5}));
    named("box").releaseActor(*actor, world.scene.get());
}

TEST_F(RigitKinds, RefusalsAreLoggedAndMakeNothing)
{
    struct Case {
        const char* rigit;
        const char* message; // null: refused silently
    };
    const Case cases[] = {
        {"hull", nullptr},
        {"odd", "Physic rigit [odd] has INVALID collision group"},
        // Triangle meshes collide only on static or kinematic bodies.
        {"rock", " Cannot create physics actor [rock]. Invalid descriptor"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rigit);
        // A new watch for each case, so a message from an earlier refusal cannot satisfy or spoil
        // this one.
        LogWatch log;
        EXPECT_EQ(make(c.rigit), nullptr);
        if (c.message)
            EXPECT_TRUE(log.saw(c.message));
        else
            EXPECT_TRUE(log.texts().empty());
    }
    EXPECT_EQ(world.layer().getNbActors(), 0u);
    // The dynamic mesh's cooked mesh went with the refusal.
    EXPECT_EQ(world.core.getSDK()->getNbTriangleMeshes(), 0u);
}

TEST_F(RigitKinds, AMeshTriangleWithAMaterialSlotOutOfRangeTakesSlotZerosSurface)
{
    layer::Actor* ground = make("ground");
    ASSERT_NE(ground, nullptr);
    // Each triangle of the square: the first names slot 0, the second slot 5.
    const PhysicsSurfaceEntry* first = world.scene->findSurfaceBelow({0.5f, 0.0f, -0.1f}, 2.0f, 1u << 7);
    // The two points lie on opposite sides of either diagonal of the square, so they hit different
    // triangles. The mask names group 7 because the ground's stored group 0 becomes 7.
    const PhysicsSurfaceEntry* second = world.scene->findSurfaceBelow({-0.5f, 0.0f, 0.1f}, 2.0f, 1u << 7);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_STREQ(first->name, "stone");
    // Slot 5 does not exist among two materials, so the triangle falls back to stone and not to
    // grass.
    EXPECT_STREQ(second->name, "stone");
    // Both names have their entry.
    EXPECT_EQ(world.scene->surfaces().size(), 2u);
    named("ground").releaseActor(*ground, world.scene.get());
}

TEST_F(RigitKinds, ControllersStandAtTheHeightOffsetOrDirectlyAtThePlacement)
{
    TestOwner owner("walker", {1, 1, 1});
    const uint32_t link = owner.handle().index() | 11u << 24;
    Matrix43 at = Matrix43::identity();
    at.translation() = {1, 2, 3};
    struct Case {
        const char* rigit;
        // True puts the controller at the placement itself, without the height offset.
        bool direct;
        double y;
        int32_t group;
    };
    // Offsets: 1 × 0.05 + 0.5 × 1 (box half height 1); 1 × 0.05 + 0.5 × 1 + 0.25 (capsule).
    const Case cases[] = {
        {"box", false, 2.0 + 0.55, 4},
        {"npc", false, 2.0 + 0.8, 3},
        {"npc", true, 2.0, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.rigit) + (c.direct ? " direct" : ""));
        LogWatch log;
        layer::Controller* controller = named(c.rigit).createController(link, *world.scene, at, c.direct, "walker");
        ASSERT_NE(controller, nullptr);
        // Positions are read after a manager update, so the checks see the state the manager
        // leaves.
        world.scene->controllerManager()->updateControllers();
        EXPECT_NEAR(controller->getPosition().x, 1.0, 1e-6);
        // The 7 stored in npc's rigit2parent must not show: its controller stands at 2 + 0.8 =
        // 2.8, not at 9.8.
        EXPECT_NEAR(controller->getPosition().y, c.y, 1e-6);
        EXPECT_NEAR(controller->getPosition().z, 3.0, 1e-6);
        EXPECT_EQ(controller->userData, link);
        layer::Actor* actor = controller->getActor();
        ASSERT_NE(actor, nullptr);
        EXPECT_EQ(actor->userData, link);
        EXPECT_EQ(actor->getName(), "walker");
        EXPECT_EQ(actor->getGroup(), c.group);
        // The actor and its shape each hold a group, and both have to match the rigit's.
        EXPECT_EQ(actor->getShape().getGroup(), c.group);
        const std::vector<LogRecord> records = log.records();
        ASSERT_FALSE(records.empty());
        // The last record is taken, so other messages logged earlier during creation do no harm.
        const std::string& line = records.back().text;
        // rfind with position 0 can match only at the start, which makes it a test for the prefix.
        EXPECT_EQ(line.rfind("Create controller [", 0), 0u) << line;
        char where[64];
        // Starts at the closing bracket, so the text inside the brackets is left unchecked. The
        // height is printed with two decimals, as in 2.55 for the box.
        std::snprintf(where, sizeof where, "] for [walker] at (1.00,%.2f,3.00)", c.y);
        EXPECT_NE(line.find(where), std::string::npos) << line;
        EXPECT_EQ(records.back().level, LogLevel::Info);

        LogWatch released;
        EXPECT_TRUE(named(c.rigit).releaseController(*controller, world.scene.get(), "walker"));
        // Starting its own watch after creation, the release must log exactly one line; the assert
        // also guards the index below.
        ASSERT_EQ(released.texts().size(), 1u);
        EXPECT_EQ(released.texts()[0].rfind("Release controller [", 0), 0u);
    }
    EXPECT_EQ(world.scene->controllerManager()->getNbControllers(), 0u);
}

TEST_F(RigitKinds, ControllersResizeWithTheScaleAndOtherKindsRefuseThem)
{
    layer::Controller* box = named("box").createController(0, *world.scene, Matrix43::identity(), true, "m");
    layer::Controller* capsule = named("capsule").createController(0, *world.scene, Matrix43::identity(), true, "m");
    ASSERT_NE(box, nullptr);
    ASSERT_NE(capsule, nullptr);
    EXPECT_TRUE(named("box").scaleController({2, 3, 4}, *box));
    // The stored half sizes 0.5, 1 and 0.25 times 2, 3 and 4.
    EXPECT_EQ(box->getExtents(), (layer::Vec3{1.0f, 3.0f, 1.0f}));
    EXPECT_TRUE(named("capsule").scaleController({3, 2, 0.5f}, *capsule));
    // 0.5 × 0.5: the x scale of 3 has no effect on the radius.
    EXPECT_FLOAT_EQ(capsule->getRadius(), 0.25f);
    // The stored height 2 times the y scale of 2.
    EXPECT_FLOAT_EQ(capsule->getHeight(), 4.0f);
    // The resized actor keeps its group.
    EXPECT_EQ(box->getActor()->getShape().getGroup(), 4);

    LogWatch log;
    // Controllers are made from boxes and capsules here; a sphere gives null and a message naming
    // the rigit, its shape and the model.
    EXPECT_EQ(named("sphere").createController(0, *world.scene, Matrix43::identity(), true, "m"), nullptr);
    EXPECT_TRUE(log.saw(" Rigit [sphere] (sphere) is not supported by character controller [m]"));
    EXPECT_EQ(named("box").createCloth(0, nullptr, *world.scene, Matrix43::identity(), {1, 1, 1}, "m"), nullptr);
    EXPECT_TRUE(log.saw(" Rigit [box] (box) is not supported cloth creation"));
    // Each controller goes back through the rigit that made it, while the scene is still there.
    named("box").releaseController(*box, world.scene.get(), "m");
    named("capsule").releaseController(*capsule, world.scene.get(), "m");
}

TEST_F(RigitKinds, ReleasesNeedAUsableScene)
{
    layer::Actor* actor = make("box");
    ASSERT_NE(actor, nullptr);
    LogWatch log;
    // Without a scene the call returns false and leaves the actor untouched, so the count stays at
    // 1 and the same actor can still be released properly below.
    EXPECT_FALSE(named("box").releaseActor(*actor, nullptr));
    EXPECT_TRUE(log.saw(" Can't release physics actor: scene not found"));
    EXPECT_EQ(world.layer().getNbActors(), 1u);
    EXPECT_TRUE(named("box").releaseActor(*actor, world.scene.get()));
}

TEST_F(RigitKinds, TheQueriesFollowTheFlagsAndGroups)
{
    EXPECT_TRUE(named("heavy").hasMass());
    EXPECT_FALSE(named("box").hasMass());
    // Linked queries need ModelLink, and Static decides which of the two answers true.
    EXPECT_TRUE(named("linked").isLinkedStatic());
    EXPECT_FALSE(named("linked").isLinkedDynamic());
    EXPECT_TRUE(named("npc").isNpc());
    EXPECT_EQ(named("npc").getHeight(), 1.0f);
    EXPECT_EQ(named("npc").getRadius(), 0.25f);
    // Returns the height stored in rigit2parent, not the 0.8 computed for placing its controller.
    EXPECT_EQ(named("npc").getHeightOffset(), 7.0f);
    // For a box the height is the y entry of its size, not twice that half size.
    EXPECT_EQ(named("box").getHeight(), 1.0f);
    EXPECT_EQ(named("ground").effectiveGroup(), 7);
}

TEST_F(RigitKinds, TheXmlDumpOfARigit)
{
    XmlNode root("model");
    // Edits the loaded data in place. This stays within the test, since each test gets its own
    // fixture and loads the kit again.
    Q7PhysicsRigit& box = *data->rigits[0];
    box.flags = Static | ModelLink;
    box.bone = {};
    // Six characters: the five of the name and the terminating zero.
    std::copy_n("bip01", 6, box.bone.begin());
    box.mass = 1.5f;
    box.writeXml(root);
    named("npc").writeXml(root);
    std::string out;
    root.write(out, 0);
    // The two rigits cover both forms: a box writes its size as a vector, a capsule its radius and
    // height, and a rigit with no flags writes an empty flags element. The mass has four decimals,
    // and npc's 7 shows up as the y of the matrix's last row.
    const std::string expected =
        "\r\n<model>"
        "\r\n  <rigit id='box' type='box' mass='1.5000' bone='bip01' collision group='Dynamic'>"
        "\r\n    <material name='wood'/>"
        "\r\n    <rigit2parent>"
        "\r\n      <v-x class='Vector' x='1.000000' y='0.000000' z='0.000000'/>"
        "\r\n      <v-y class='Vector' x='0.000000' y='1.000000' z='0.000000'/>"
        "\r\n      <v-z class='Vector' x='0.000000' y='0.000000' z='1.000000'/>"
        "\r\n      <c class='Vector' x='0.000000' y='0.000000' z='0.000000'/>"
        "\r\n    </rigit2parent>"
        "\r\n    <flags>"
        "\r\n      <flag>static</flag>"
        "\r\n      <flag>modelLink</flag>"
        "\r\n    </flags>"
        "\r\n    <size class='Vector' x='0.500000' y='1.000000' z='0.250000'/>"
        "\r\n  </rigit>"
        "\r\n  <rigit id='npc' type='capsule' mass='0.0000' bone='' collision group='NPC'>"
        "\r\n    <material name='wood'/>"
        "\r\n    <rigit2parent>"
        "\r\n      <v-x class='Vector' x='1.000000' y='0.000000' z='0.000000'/>"
        "\r\n      <v-y class='Vector' x='0.000000' y='1.000000' z='0.000000'/>"
        "\r\n      <v-z class='Vector' x='0.000000' y='0.000000' z='1.000000'/>"
        "\r\n      <c class='Vector' x='0.000000' y='7.000000' z='0.000000'/>"
        "\r\n    </rigit2parent>"
        "\r\n    <flags/>"
        "\r\n    <radius> 0.25</radius>"
        "\r\n    <height> 1.00</height>"
        "\r\n  </rigit>"
        "\r\n</model>";
    EXPECT_EQ(out, expected);
}

} // namespace
