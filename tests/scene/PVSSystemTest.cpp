// Visibility areas: the area data and saved forms against the writer's bytes,
// damaged data, registering models and particle effects, the visibility rule and
// the door portals.

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/DataStream.h"
#include "core/GameCore.h"
#include "model/Model.h"
#include "scene/PVSSystem.h"
#include "scene/Particle.h"
#include "scene/Scene.h"
#include "scene/camera/CameraCore.h"
#include "scene/camera/PVSData.h"
#include "story/SaveGame.h"
#include "tests/core/GameObjectFixture.h"
#include "tests/scene/DoorModel.h"
#include "tests/scene/PvsTown.h"
#include "tests/scene/StreamBytes.h"
#include "tests/support/LogWatch.h"
#include "tools/packwriter/PvsWriter.h"

namespace {

using packwriter::Bytes;
using packwriter::PvsEntrySpec;
using packwriter::PvsSpec;
using testsupport::LogWatch;

using scenetest::bytesOf;
using scenetest::streamOf;
using scenetest::town;

// The placement has no rotation, so the box stays axis-aligned and reaches half to each side of
// its centre: centre x 10 with half 6 spans x 4 to 16.
std::unique_ptr<IntersectionOBBox> boxAt(const Vector& centre, float half)
{
    auto box = std::make_unique<IntersectionOBBox>();
    Matrix43 placement = Matrix43::identity();
    placement.translation() = centre;
    box->setTransformExtents(placement, {half, half, half});
    return box;
}

// Each test gets a new fixture, so it starts with the areas of town() loaded and an empty object
// table. The tests rely on this when they expect the first registration to take slot 0. In the
// loaded data area 0 is the hall, 1 the yard and 2 the cellar.
class PVSTest : public objecttest::ObjectTest {
protected:
    void SetUp() override
    {
        ObjectTest::SetUp();
        auto stream = streamOf(packwriter::pvsAreaData(town()));
        // readAreas returns the number of bytes read, or a negative value on failure. A fatal
        // failure in SetUp keeps gtest from running the test body, so no test indexes into areas
        // that were not loaded.
        ASSERT_GT(pvs.readAreas(*stream), 0);
    }

    void TearDown() override
    {
        // The save game belongs to the shared GameCore instance and outlives the fixture. One test
        // points it at a Scene on its own stack, so the pointer must not survive that test, and
        // neither must the loading flag.
        GameCore::instance().saveGame().setCurrentScene(nullptr);
        GameCore::instance().saveGame().setLoading(false);
        ObjectTest::TearDown();
    }

    // A model with one element per centre, each a cube of the half size.
    std::unique_ptr<Model> model(const char* name, std::vector<Vector> centres, float half = 1.0f)
    {
        // The order of the centres gives the element indices. An empty list makes a model without
        // elements, which still takes a slot when it is registered.
        auto made = std::make_unique<Model>(name);
        for (const Vector& centre : centres)
            made->elementBounds.push_back(boxAt(centre, half));
        return made;
    }

    // Only for occupied slots: at() throws for an index past the table, but a freed slot holds
    // null and is dereferenced here without a check.
    const PVSObjectEntry& entryOf(int32_t index) { return *pvs.objects.at(static_cast<std::size_t>(index)); }

    static std::vector<int32_t> areasOf(const PVSObjectEntry& entry, std::size_t element)
    {
        // The list is returned as a copy in its stored order, so an expected {0, 1} also fixes the
        // order of the areas.
        return entry.elements.at(element).areas.items;
    }

    PVSSystem pvs;
};

TEST_F(PVSTest, ElementsHoldTheAreasWhoseBoxesTheyTouch)
{
    // With half size 6 the elements span x -6 to 6, 4 to 16 and 94 to 106. The first touches the
    // hall only, the second reaches into both hall and yard, and the third lies outside all areas
    // and gets an empty list.
    auto barrel = model("barrel", {{0, 0, 0}, {10, 0, 0}, {100, 0, 0}}, 6.0f);
    ASSERT_TRUE(pvs.registerObject(*barrel));
    EXPECT_EQ(barrel->pvsIndex, 0);
    const PVSObjectEntry& entry = entryOf(0);
    EXPECT_EQ(entry.handle, barrel->handle());
    ASSERT_EQ(entry.elements.size(), 3u);
    EXPECT_EQ(areasOf(entry, 0), (std::vector<int32_t>{0}));
    EXPECT_EQ(areasOf(entry, 1), (std::vector<int32_t>{0, 1}));
    EXPECT_TRUE(areasOf(entry, 2).empty());

    // Moved into the second yard box and out of the hall.
    static_cast<IntersectionOBBox&>(*barrel->elementBounds[0]).setTransformExtents(
        [] {
            Matrix43 m = Matrix43::identity();
            m.translation() = {30, 0, 0};
            return m;
        }(),
        {1, 1, 1});
    // The update works the areas out again from the moved bounds, now x 29 to 31, so area 0 must
    // drop out of the list as well as area 1 be found. Passing false asks for no visibility
    // refresh, which would need a current camera.
    pvs.updateObject(0, false);
    EXPECT_EQ(areasOf(entryOf(0), 0), (std::vector<int32_t>{1}));
}

TEST_F(PVSTest, ExcludedAndHiddenObjectsGetTheirIndexAndLoseItAgain)
{
    // The filler takes slot 0 so that the statue lands in slot 1; an index of 1 in the exclusion
    // entry can't be mistaken for a zero that was never set.
    auto filler = model("filler", {});
    ASSERT_TRUE(pvs.registerObject(*filler));
    auto statue = model("statue", {{0, -20, 0}});
    ASSERT_TRUE(pvs.registerObject(*statue));
    // Registration fills the statue's slot into the cellar's exclusion entry, and the area test
    // then skips that pair.
    EXPECT_EQ(pvs.areas[2]->excluded[0].objectIndex, 1);
    EXPECT_TRUE(areasOf(entryOf(1), 0).empty()) << "the cellar never tests the statue";

    auto ghost = model("ghost", {{0, 0, 0}});
    ASSERT_TRUE(pvs.registerObject(*ghost));
    EXPECT_EQ(pvs.areas[2]->hidden[0].objectIndex, 2);
    // Hiding is linked both ways: the cellar's hidden entry knows slot 2, and the object's entry
    // lists area 2. The visibility rule reads the second one.
    EXPECT_EQ(entryOf(2).hideAreas.items, (std::vector<int32_t>{2}));

    // The return value is false even when the object was removed, so the effect has to be read
    // from pvsIndex, the exclusion entry and the slot.
    EXPECT_FALSE(pvs.unregisterObject(*statue));
    EXPECT_EQ(statue->pvsIndex, -1);
    EXPECT_EQ(pvs.areas[2]->excluded[0].objectIndex, -1);
    // The slot is set to null and not erased. Erasing would shift the ghost from slot 2 and make
    // its pvsIndex and the cellar's hidden entry wrong.
    EXPECT_EQ(pvs.objects[1], nullptr);

    // Registering again takes the lowest freed slot; the table does not grow.
    EXPECT_FALSE(pvs.unregisterObject(*filler));
    // Slots 0 and 1 are both free now. The statue comes back first and gets 0, not its old 1, so
    // the exclusion entry has to be linked again to the new index.
    ASSERT_TRUE(pvs.registerObject(*statue));
    EXPECT_EQ(statue->pvsIndex, 0);
    ASSERT_TRUE(pvs.registerObject(*filler));
    EXPECT_EQ(filler->pvsIndex, 1);
    EXPECT_EQ(pvs.objects.size(), 3u);
    EXPECT_EQ(pvs.areas[2]->excluded[0].objectIndex, 0);
    EXPECT_TRUE(areasOf(entryOf(0), 0).empty()) << "the reused slot keeps the exclusion";
    auto late = model("late", {{0, 0, 0}});
    ASSERT_TRUE(pvs.registerObject(*late));
    EXPECT_EQ(late->pvsIndex, 3) << "a full table grows at its end";
}

TEST_F(PVSTest, TheVisibilityRule)
{
    // Both objects have one element inside an area, the ghost's in the hall and the barrel's in
    // the yard, and one at x 100 that lies in no area. The second shows what allVisible decides.
    auto ghost = model("ghost", {{0, 0, 0}, {100, 0, 0}});
    auto barrel = model("barrel", {{20, 0, 0}, {100, 0, 0}});
    ASSERT_TRUE(pvs.registerObject(*ghost));
    ASSERT_TRUE(pvs.registerObject(*barrel));
    // The table holds pointers to its entries, so these references stay good as long as the two
    // objects remain registered.
    PVSObjectEntry& ghostEntry = *pvs.objects[0];
    PVSObjectEntry& barrelEntry = *pvs.objects[1];

    struct Case {
        const char* what;
        bool allVisible;
        std::vector<uint8_t> visibleAreas;
        std::vector<int32_t> cameraAreas;
        std::vector<uint8_t> ghost;
        std::vector<uint8_t> barrel;
    };
    // An element inside areas shows when one of them is visible; allVisible does not help it, as
    // the first row shows with all states 0. An element in no area follows allVisible alone. A
    // camera standing in one of the object's hide areas overrides both: in the last row all three
    // areas are visible, yet the ghost gives {0, 0} while the barrel keeps {1, 0}.
    const Case cases[] = {
        {"camera in no area", true, {0, 0, 0}, {}, {0, 1}, {0, 1}},
        {"camera in the hall seeing it", false, {1, 0, 0}, {0}, {1, 0}, {0, 0}},
        {"camera in the hall seeing the yard too", false, {1, 1, 0}, {0}, {1, 0}, {1, 0}},
        {"camera in the cellar hides the ghost", false, {1, 1, 1}, {2}, {0, 0}, {1, 0}},
    };
    for (const Case& c : cases) {
        // A new camera for each row keeps the area states from piling up. The two entries are
        // reused, so each computeVisibility must overwrite the flags of the row before, also back
        // to 0.
        PVSData camera;
        camera.allVisible = c.allVisible ? 1 : 0;
        // The states are pushed in area order, since an area's index is also its place in
        // areaStates.
        for (uint8_t visible : c.visibleAreas)
            camera.areaStates.push_back({visible, {}});
        camera.cameraAreas.items = c.cameraAreas;
        pvs.computeVisibility(ghostEntry, camera);
        pvs.computeVisibility(barrelEntry, camera);
        EXPECT_EQ(ghostEntry.elements[0].visible, c.ghost[0]) << c.what;
        EXPECT_EQ(ghostEntry.elements[1].visible, c.ghost[1]) << c.what;
        EXPECT_EQ(barrelEntry.elements[0].visible, c.barrel[0]) << c.what;
        EXPECT_EQ(barrelEntry.elements[1].visible, c.barrel[1]) << c.what;
    }
}

TEST_F(PVSTest, ADoorPortalPassesOnlyWhileItsModelPlaysAFiniteAnimation)
{
    EXPECT_TRUE(pvs.portalOpen(0)) << "no door registered";
    doortest::DoorFiles doors;
    ASSERT_TRUE(doors.start());
    Matrix43 placement = Matrix43::identity();
    placement.translation() = {10, 0, 0};
    Model& gate = doors.make(nullptr, "gate", placement);
    ASSERT_TRUE(pvs.registerObject(gate));
    // Registering a model called gate links it to portal 0, whose stored linkedName is the same.
    // From here on the portal depends on that model and is closed while no animation plays.
    EXPECT_EQ(pvs.portals[0]->linkedIndex, 0);
    EXPECT_FALSE(pvs.portalOpen(0));
    ASSERT_TRUE(doortest::play(gate, "[door_open]"));
    // After this short run the animation is still under way, which lets the portal pass. The
    // longer run of 40 below takes the second animation to its end, and the portal closes.
    doortest::run(gate, 1);
    EXPECT_TRUE(pvs.portalOpen(0));
    ASSERT_TRUE(doortest::play(gate, "[-door_open]"));
    doortest::run(gate, 40);
    EXPECT_FALSE(pvs.portalOpen(0)) << "closed again";
    pvs.unregisterObject(gate);
    // Dropping the link returns the portal to its state before any door was registered: without a
    // linked model it is open. An index with no portal behind it gets the same answer.
    EXPECT_EQ(pvs.portals[0]->linkedIndex, -1);
    EXPECT_TRUE(pvs.portalOpen(0));
    EXPECT_TRUE(pvs.portalOpen(5)) << "no such portal";
}

TEST_F(PVSTest, ParticleLayersRegisterLikeElements)
{
    Particle smoke("smoke");
    smoke.layerBounds.resize(2);
    // Layer bounds play the part of a model's element bounds. Layer 0 sits at the origin and falls
    // in the hall, layer 1 at x 20 in the yard, and each keeps its own area list.
    smoke.layerBounds[0].setTransformExtents(Matrix43::identity(), {1, 1, 1});
    Matrix43 far = Matrix43::identity();
    far.translation() = {20, 0, 0};
    smoke.layerBounds[1].setTransformExtents(far, {1, 1, 1});
    ASSERT_TRUE(pvs.registerObject(smoke));
    EXPECT_EQ(smoke.pvsIndex, 0);
    EXPECT_EQ(areasOf(entryOf(0), 0), (std::vector<int32_t>{0}));
    EXPECT_EQ(areasOf(entryOf(0), 1), (std::vector<int32_t>{1}));
}

TEST_F(PVSTest, RefusalsAndUnregisteringOutsideTheTable)
{
    auto barrel = model("barrel", {{0, 0, 0}});
    ASSERT_TRUE(pvs.registerObject(*barrel));
    LogWatch log;
    // The refusal must leave the table alone: a second entry for the same model would raise the
    // size to 2.
    EXPECT_FALSE(pvs.registerObject(*barrel));
    EXPECT_TRUE(log.asError("Can't register object [barrel] in PVS: already exist"));
    EXPECT_EQ(pvs.objects.size(), 1u);

    // A sound is neither a model nor a particle effect, so it is refused by kind before it can
    // take a slot. Here the message gives the kind along with the name.
    objecttest::TestObject sound("bell", GameObjectKind::Sound);
    EXPECT_FALSE(pvs.registerObject(sound));
    EXPECT_FALSE(pvs.unregisterObject(sound));
    EXPECT_TRUE(log.asError("Invalid object type for PVS: [sound(bell)]"));
    EXPECT_EQ(pvs.objects.size(), 1u);

    // Cleared meanwhile: the index names no slot, only the field is reset.
    pvs.clear();
    EXPECT_FALSE(pvs.unregisterObject(*barrel));
    EXPECT_EQ(barrel->pvsIndex, -1);
    EXPECT_FALSE(pvs.unregisterObject(*barrel)) << "not registered: nothing to do";
}

TEST_F(PVSTest, UpdatesTakeVisibilityFromTheCurrentCameraUnlessAGameIsRestored)
{
    Scene scene("town");
    scene.cameras.push_back(std::make_unique<CameraCore>(&scene, "default"));
    // The update finds its camera through the save game's current scene and that scene's
    // currentCamera index, so both must be set for a refresh to have an effect.
    scene.currentCamera = 0;
    PVSData& camera = scene.cameras[0]->pvs;
    camera.allVisible = 0;
    // Only the hall is visible and allVisible is off. The barrel at the origin lies in the hall,
    // so a refresh has to turn its flag to 1, and a flag of 0 means that no refresh took place.
    camera.areaStates = {{1, {}}, {0, {}}, {0, {}}};
    camera.cameraAreas.items = {0};
    GameCore::instance().saveGame().setCurrentScene(&scene);

    auto barrel = model("barrel", {{0, 0, 0}});
    ASSERT_TRUE(pvs.registerObject(*barrel));
    // The loading flag wins over the true passed to updateObject. A refresh needs both conditions,
    // so the three calls try each one missing and then both met.
    GameCore::instance().saveGame().setLoading(true);
    pvs.updateObject(0, true);
    EXPECT_EQ(entryOf(0).elements[0].visible, 0) << "restoring: no refresh";
    GameCore::instance().saveGame().setLoading(false);
    pvs.updateObject(0, false);
    EXPECT_EQ(entryOf(0).elements[0].visible, 0) << "no refresh asked";
    pvs.updateObject(0, true);
    EXPECT_EQ(entryOf(0).elements[0].visible, 1);
    pvs.updateObject(7, true);  // no such entry: ignored
    scene.release();
}

TEST_F(PVSTest, TheStoredFormsReadAndWriteBackTheWritersBytes)
{
    const Bytes areaData = packwriter::pvsAreaData(town());
    MemoryStream areasOut;
    // The fixture loaded the same town, so writing it must return the same byte count and give the
    // same bytes.
    EXPECT_EQ(pvs.writeAreas(areasOut), static_cast<int>(areaData.size()));
    EXPECT_EQ(bytesOf(areasOut), areaData);
    EXPECT_STREQ(pvs.portals[0]->linkedName, "gate");
    EXPECT_EQ(pvs.portals[0]->sides[0].values.items, (std::vector<int32_t>{7}));

    // The empty slots, one in the middle and one at the end, must keep their places, because an
    // object's index is its place in the table. Dropping the trailing one would give a size of 3,
    // not 4.
    const std::vector<std::optional<PvsEntrySpec>> objects = {
        PvsEntrySpec{.handle = 4, .elements = {{{0, 1}, 1}, {{}, 0}}, .hideAreas = {2}},
        std::nullopt,
        PvsEntrySpec{.handle = 9, .elements = {}},
        std::nullopt,
    };
    const Bytes saved = packwriter::pvsSaveData(town(), objects);
    PVSSystem restored;
    auto in = streamOf(saved);
    ASSERT_EQ(restored.read(*in), static_cast<int>(saved.size()));
    ASSERT_EQ(restored.objects.size(), 4u);
    EXPECT_EQ(restored.objects[1], nullptr);
    EXPECT_EQ(restored.objects[0]->elements[0].areas.items, (std::vector<int32_t>{0, 1}));
    MemoryStream out;
    EXPECT_EQ(restored.write(out), static_cast<int>(saved.size()));
    EXPECT_EQ(bytesOf(out), saved);

    // Empty data: no areas, no portals, no objects.
    const Bytes empty = packwriter::pvsSaveData({}, {});
    auto none = streamOf(empty);
    // This reads into a system that still holds the town, so it also shows that a read replaces
    // the old areas and does not add to them.
    ASSERT_EQ(restored.read(*none), static_cast<int>(empty.size()));
    EXPECT_TRUE(restored.areas.empty());
}

TEST_F(PVSTest, CopyingTakesAreasAndPortalsButNoObjects)
{
    auto gate = model("gate", {{10, 0, 0}});
    ASSERT_TRUE(pvs.registerObject(*gate));
    PVSSystem copy;
    copy.copyFrom(pvs);
    EXPECT_TRUE(copy.objects.empty());
    EXPECT_EQ(copy.areas[1]->boxes.size(), 2u);
    // The link index is copied as it stands. It names a slot in the source's table, while the
    // copy's own table is empty.
    EXPECT_EQ(copy.portals[0]->linkedIndex, 0);
    MemoryStream a;
    MemoryStream b;
    ASSERT_GT(copy.writeAreas(a), 0);
    ASSERT_GT(pvs.writeAreas(b), 0);
    EXPECT_EQ(bytesOf(a), bytesOf(b));
}

// Who is registered and which slot is free follow every way the table
// changes: registration, a saved table read back, clearing, copying, and
// entries added to the public table by hand.
TEST_F(PVSTest, RegistrationSeesTheTableAfterReadsClearsAndHandEdits)
{
    auto barrel = model("barrel", {{0, 0, 0}});
    auto ghost = model("ghost", {{0, 0, 0}});
    auto cart = model("cart", {{0, 0, 0}});
    auto crate = model("crate", {{0, 0, 0}});
    ASSERT_TRUE(pvs.registerObject(*barrel));
    ASSERT_TRUE(pvs.registerObject(*ghost));
    ASSERT_TRUE(pvs.registerObject(*cart));
    EXPECT_FALSE(pvs.unregisterObject(*barrel));
    MemoryStream saved;
    ASSERT_GT(pvs.write(saved), 0);

    // Read back: the ghost and the cart hold slots 1 and 2, slot 0 is free.
    PVSSystem restored;
    // The stream stands at its end after the write, so it has to be rewound before reading.
    saved.setPosition(0);
    ASSERT_GT(restored.read(saved), 0);
    LogWatch log;
    // This system never registered the ghost itself. It recognises it by the handle stored in the
    // table that was read.
    EXPECT_FALSE(restored.registerObject(*ghost));
    EXPECT_TRUE(log.asError("Can't register object [ghost] in PVS: already exist"));
    EXPECT_FALSE(restored.registerObject(*cart));
    ASSERT_TRUE(restored.registerObject(*crate));
    EXPECT_EQ(crate->pvsIndex, 0) << "the read's empty slot is reused";
    ASSERT_TRUE(restored.registerObject(*barrel));
    EXPECT_EQ(barrel->pvsIndex, 3);

    // Freed out of order: the lowest free slot goes first.
    EXPECT_FALSE(restored.unregisterObject(*barrel));
    EXPECT_FALSE(restored.unregisterObject(*cart));
    EXPECT_FALSE(restored.unregisterObject(*crate));
    // The slots were freed in the order 3, 2, 0 and slot 1 stays with the ghost. Handing them out
    // in the order they were freed would give the crate 3; the lowest first gives 0, 2, 3.
    for (auto [object, slot] : {std::pair{crate.get(), 0}, std::pair{cart.get(), 2}, std::pair{barrel.get(), 3}}) {
        ASSERT_TRUE(restored.registerObject(*object));
        EXPECT_EQ(object->pvsIndex, slot) << object->name();
    }

    // Cleared, then copied: nobody is registered any more.
    restored.clear();
    // The ghost was not unregistered, yet it is accepted: the table decides who is registered, not
    // the object's own pvsIndex.
    ASSERT_TRUE(restored.registerObject(*ghost));
    EXPECT_EQ(ghost->pvsIndex, 0);
    // Copying drops the ghost's entry from this table and takes none from pvs, where the ghost is
    // registered too, so the next registration starts again at slot 0.
    restored.copyFrom(pvs);
    ASSERT_TRUE(restored.registerObject(*ghost));
    EXPECT_EQ(ghost->pvsIndex, 0);

    // An entry added by hand counts as registered; a slot handed to another
    // object by hand no longer holds the one registered there.
    auto entry = std::make_unique<PVSObjectEntry>();
    entry->handle = ObjectHandle(cart->handle().value());
    restored.objects.push_back(std::move(entry));
    EXPECT_FALSE(restored.registerObject(*cart));
    // Slot 0 passes from the ghost to the crate. The ghost then counts as new and gets slot 2,
    // since 0 and 1 are occupied, and the crate is refused without having been registered by call.
    restored.objects[0]->handle = ObjectHandle(crate->handle().value());
    ASSERT_TRUE(restored.registerObject(*ghost));
    EXPECT_EQ(ghost->pvsIndex, 2);
    EXPECT_FALSE(restored.registerObject(*crate));
}

TEST(PVSData, DamagedDataFailsWholeAndLeavesTheSystemEmpty)
{
    struct Case {
        const char* what;
        Bytes bytes;
    };
    std::vector<Case> cases;
    // Each case changes one thing in a valid town, so the failure can be put down to that change.
    // The town has areas 0 to 2 and one portal, which makes area 3 and portal 1 the first indices
    // out of range.
    auto with = [&cases](const char* what, auto change) {
        PvsSpec spec = town();
        change(spec);
        cases.push_back({what, packwriter::pvsAreaData(spec)});
    };
    with("an area's portal beyond the portals", [](PvsSpec& s) { s.areas[0].portals = {1}; });
    with("a negative portal index", [](PvsSpec& s) { s.areas[0].portals = {-1}; });
    with("a side beyond the areas", [](PvsSpec& s) { s.portals[0].side1 = 3; });
    with("a side of -2", [](PvsSpec& s) { s.portals[0].side0 = -2; });
    with("an excluded area beyond the areas", [](PvsSpec& s) { s.portals[0].excludedAreas = {9}; });
    with("an excluded portal beyond the portals", [](PvsSpec& s) { s.portals[0].excludedPortals = {1}; });
    with("a name of 128", [](PvsSpec& s) { s.areas[1].name = std::string(128, 'n'); });
    Bytes huge = packwriter::pvsAreaData(town());
    // Byte 3 is the top byte of the little-endian count, which becomes more than 2 billion but
    // stays positive, so a check for negative counts alone would not stop it.
    huge[3] = 0x7F;  // the area count
    cases.push_back({"a huge area count", huge});
    cases.push_back({"an element area beyond the areas",
                     packwriter::pvsSaveData(town(), {PvsEntrySpec{.elements = {{{3}, 0}}}})});
    cases.push_back({"a hide area beyond the areas", packwriter::pvsSaveData(town(), {PvsEntrySpec{.hideAreas = {5}}})});
    Bytes hugeObjects = packwriter::pvsSaveData(town(), {});
    // No entries follow the count when the object list is empty, so the last byte of the data is
    // the count's top byte.
    hugeObjects.back() = 0x7F;  // the object count
    cases.push_back({"a huge object count", hugeObjects});

    for (const Case& c : cases) {
        PVSSystem pvs;
        auto stream = streamOf(c.bytes);
        EXPECT_LT(pvs.read(*stream), 0) << c.what;
        // What was read before the damage must be dropped too: in the object cases the areas and
        // portals come first and are valid.
        EXPECT_TRUE(pvs.areas.empty() && pvs.portals.empty() && pvs.objects.empty()) << c.what;
    }

    const Bytes whole = packwriter::pvsSaveData(town(), {PvsEntrySpec{.elements = {{{0}, 1}}, .hideAreas = {1}}});
    // Every length short of the whole is tried, from an empty stream to one missing just the last
    // byte, so each single read has to notice the end of the data.
    for (std::size_t cut = 0; cut < whole.size(); ++cut) {
        PVSSystem pvs;
        auto stream = streamOf(Bytes(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(cut)));
        EXPECT_LT(pvs.read(*stream), 0) << "cut at " << cut;
    }
}

} // namespace
