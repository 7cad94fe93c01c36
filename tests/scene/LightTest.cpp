// Scene lights made from descriptions that packwriter wrote: construction,
// the bits taken from the description, the bounds and projection of both
// kinds, push and pop through the light data entry, renaming, hiding, links,
// light sets, the saved record with its damaged forms, the scene's light list
// and the script class.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/DataStream.h"
#include "core/GameCore.h"
#include "render/Q7Light.h"
#include "render/RenderCore.h"
#include "scene/Light.h"
#include "scene/LightSetLibrary.h"
#include "script/Intersection.h"
#include "script/bind/Bind.h"
#include "story/SaveGame.h"
#include "tests/scene/LightFixture.h"
#include "tests/scene/SceneFixture.h"
#include "tests/support/LogWatch.h"
#include "tools/packwriter/LightSaveWriter.h"

extern "C" {
#include <lauxlib.h>
#include <lua.h>
}

namespace {

using lighttest::describedEntry;
using lighttest::directRecord;
using lighttest::pointRecord;
using packwriter::Bytes;
using testsupport::LogWatch;

// Bits 8 to 29 hold what the first recompute takes from the description.
constexpr uint32_t DescriptionBits = 0x3FFFFF00u;

// A failed write is reported but doesn't stop the test: whatever reached the stream is still
// returned, so a byte comparison that follows shows the difference too.
Bytes lightBytes(Light& light)
{
    MemoryStream stream;
    EXPECT_GT(light.write(stream), 0);
    return Bytes(stream.data(), stream.data() + stream.size());
}

// Passes on the result of read: the tests expect the number of bytes consumed for a good record
// and a negative value for a refused one.
int restoreLight(Light& light, const Bytes& bytes)
{
    MemoryStream stream;
    if (!bytes.empty())
        stream.write(bytes.data(), static_cast<int>(bytes.size()));
    // Writing leaves the position behind the last byte, so without the rewind the light would read
    // from the end of the stream.
    stream.setPosition(0);
    return light.read(stream);
}

// Builds an unrotated transform whose axis lengths carry the scale. The scale touches the axes
// alone, so x, y and z are the final world position whatever the scale is.
Matrix43 lightAt(float x, float y, float z, std::array<float, 3> scale = {1.0f, 1.0f, 1.0f})
{
    Matrix43 m = Matrix43::identity();
    for (int i = 0; i < 3; ++i)
        m.axis(i) *= scale[static_cast<std::size_t>(i)];
    m.translation() = Vector{x, y, z};
    return m;
}

::testing::AssertionResult lightNear(const Vector& actual, const Vector& expected)
{
    const Vector d = actual - expected;
    // The tolerance applies to each component by itself. A NaN fails every comparison, so a broken
    // position ends in the failure message instead of passing.
    if (std::fabs(d.x) < 1e-4f && std::fabs(d.y) < 1e-4f && std::fabs(d.z) < 1e-4f)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "(" << actual.x << ", " << actual.y << ", " << actual.z << ") against ("
                                         << expected.x << ", " << expected.y << ", " << expected.z << ")";
}

// Lights made by add belong to the scene and those made by make belong to loose. The order of the
// teardown depends on this split: lights first, then the data entries they refer to.
class LightTest : public scenetest::SceneTest {
protected:
    void SetUp() override
    {
        SceneTest::SetUp();
        GameCore::instance().lightSets().reset();
        // The point lights' reach is process-wide; a render core started at details 0
        // by an earlier test leaves the fixed pipeline's. These lights are measured at
        // the shader path's.
        Q7Light::radiusSettings() = LightRadiusSettings{};
    }

    void TearDown() override
    {
        // The save game would otherwise keep a pointer to this test's scene after the scene is
        // gone.
        GameCore::instance().saveGame().setCurrentScene(nullptr);
        // Loose lights were created against the scene and may still stand in a data entry's
        // referrer list, so they go before the scene is torn down and before the entries are
        // released.
        loose.clear();
        SceneTest::TearDown();
        lights().releaseAll();
        GameCore::instance().lightSets().release();
    }

    static LightDataManager& lights() { return *GameCore::instance().render().lights(); }

    // A light of the scene's list made from the record, stored as "town.<name>".
    Light& add(const std::string& name, const packwriter::LightRecord& record, const Matrix43* transform = nullptr)
    {
        const std::string entry = "town." + name;
        describedEntry(lights(), entry, record);
        // The entry has to be described before this call, because the light is looked up by the
        // entry's name and takes its place and visibility as it is constructed. The final false
        // lets a scene that is already pushed push the new light at once; true leaves it unpushed.
        Light* light = scene->addLight(name.c_str(), entry.c_str(), transform, false);
        EXPECT_NE(light, nullptr);
        return *light;
    }

    // A light outside the scene's list, kept until the end of the test.
    Light& make(LightDataManager::Slot& entry, const char* name)
    {
        // The reference handed out points at the light itself, not at the vector's element, so it
        // stays valid when later calls make the vector grow.
        loose.push_back(Light::create(false, entry, *scene, name));
        EXPECT_NE(loose.back(), nullptr);
        return *loose.back();
    }

    // This is the step that rebuilds bounds and projection and clears Changed, so tests call it
    // before they look at any of these.
    static void update(Light& light) { light.updateSubStep(at(0.0), 0); }
    // The scene's lighting refresh, then an update.
    static void recomputed(Light& light)
    {
        // The refresh must come first: the update afterwards does the recompute that brings in the
        // description's bits.
        light.setupLighting();
        update(light);
    }

    std::vector<std::unique_ptr<Light>> loose;
};

TEST_F(LightTest, ConstructionTakesPlaceAndVisibilityFromTheDescription)
{
    packwriter::LightRecord shown = pointRecord();
    // Elements 9 to 11 of the record's world matrix are the translation, so this and the next line
    // place the light at (3, 4, 0).
    shown.world[9] = 3.0f;
    shown.world[10] = 4.0f;
    packwriter::LightRecord hidden = shown;
    // The record is copied after the position was set, so the hidden light differs from the shown
    // one by this flag and must still end up at (3, 4, 0).
    hidden.flags = lightflag::StartsHidden;
    struct Case {
        const char* name;
        std::function<LightDataManager::Slot&()> entry;
        uint32_t flags;
        Vector position;
    };
    // Each entry is made by a function so that it is requested when its case runs, not while the
    // table is built.
    const std::vector<Case> cases = {
        {"shown",
         [&]() -> LightDataManager::Slot& { return describedEntry(lights(), "town.shown", shown); },
         lightobject::Active,
         {3.0f, 4.0f, 0.0f}},
        {"hidden",
         [&]() -> LightDataManager::Slot& { return describedEntry(lights(), "town.hidden", hidden); },
         lightobject::Created,
         {3.0f, 4.0f, 0.0f}},
        // An entry the scene data never filled: active and visible, never recomputed.
        {"unfilled",
         [&]() -> LightDataManager::Slot& { return *lights().request("town.unfilled"); },
         lightobject::Active,
         {0.0f, 0.0f, 0.0f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Light& light = make(c.entry(), c.name);
        // The whole flag word is compared, so a stray bit set during construction fails here as
        // well.
        EXPECT_EQ(light.flags, c.flags);
        EXPECT_STREQ(light.name(), c.name);
        EXPECT_EQ(std::string(light.nameField()), std::string("town.") + c.name);
        EXPECT_EQ(light.kind(), GameObjectKind::Light);
        EXPECT_EQ(light.ownerHandle(), scene->handle());
        EXPECT_TRUE(lightNear(light.world.translation(), c.position));
        recomputed(light);
        // The unfilled entry has no description to build a volume from, so its light stays without
        // bounds even after a recompute. Code that reads bounds() has to allow for null.
        EXPECT_EQ(light.bounds() == nullptr, std::string(c.name) == "unfilled");
    }
    LightDataManager::Slot& invalid = *lights().request("town.invalid");
    // An entry marked unavailable gives no light at all: create returns null rather than a light
    // without data.
    invalid.entry.flags |= ResourceEntryBase::unavailable;
    EXPECT_EQ(Light::create(false, invalid, *scene, "invalid"), nullptr);
    // With true as the first argument the given name is dropped, and the light then fails its own
    // validation because a name is required.
    const std::unique_ptr<Light> nameless = Light::create(true, *lights().request("town.shown"), *scene, "ignored");
    LogWatch log;
    EXPECT_STREQ(nameless->name(), "");
    EXPECT_FALSE(nameless->validate());
    EXPECT_TRUE(log.asError("Fail to validate light: Light must have a name"));
}

// Each case edits a fresh point record and states the complete set of bits expected in the mask,
// so a bit that appears without being asked for fails just like a missing one.
TEST_F(LightTest, TheFirstRecomputeTakesTheDescriptionsBits)
{
    namespace lo = lightobject;
    struct Case {
        const char* name;
        std::function<void(packwriter::LightRecord&)> edit;
        uint32_t bits;
    };
    const std::vector<Case> cases = {
        {"point_both", [](auto&) {}, lo::Point | lo::Exterior | lo::Interior},
        {"direct_exterior",
         [](auto& r) {
             // Kind 1 makes the light direct. Material 0 leaves Exterior alone and material 1, in
             // the next case, Interior alone, while the unedited record yields both.
             r.kind = 1;
             r.material = 0;
         },
         lo::Direct | lo::Exterior},
        {"interior", [](auto& r) { r.material = 1; }, lo::Point | lo::Interior},
        {"limited", [](auto& r) { r.flags = lightflag::RangeLimited; },
         lo::Point | lo::Exterior | lo::Interior | lo::RangeLimited},
        {"hollywood", [](auto& r) { r.mode = 1; }, lo::Point | lo::Exterior | lo::Interior | lo::Hollywood},
        {"masked", [](auto& r) { r.textures[0] = packwriter::textureNamed("glow"); },
         lo::Point | lo::Exterior | lo::Interior | lo::FirstTexture},
        {"projected",
         [](auto& r) {
             r.kind = 1;
             r.textures[1] = packwriter::textureNamed("mask");
         },
         lo::Direct | lo::Exterior | lo::Interior | lo::SecondTexture},
        {"shadow_lamp", [](auto&) {}, lo::Point | lo::Exterior | lo::Interior | lo::Shadow},
        {"fill_lamp", [](auto&) {}, lo::Point | lo::Exterior | lo::Interior | lo::Fill},
        {"dark",
         [](auto& r) {
             // This case and the next bracket the limit for Black: values this small still count
             // as black, while 0.01 in blue alone no longer does.
             r.colour = {0.001f, 0.003f, 0.0f};
         },
         lo::Point | lo::Exterior | lo::Interior | lo::Black},
        {"dim",
         [](auto& r) {
             r.colour = {0.0f, 0.0f, 0.01f};
         },
         lo::Point | lo::Exterior | lo::Interior},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        packwriter::LightRecord record = pointRecord();
        // The name is part of the input. shadow_lamp and fill_lamp edit nothing in their records,
        // so their Shadow and Fill bits can come from nowhere but the name.
        record.name = c.name;
        c.edit(record);
        Light& light = add(c.name, record);
        // Construction leaves these bits empty; they arrive with the first recompute. Code that
        // runs between the two can't yet tell a point light from a direct one by its flags.
        EXPECT_EQ(light.flags & DescriptionBits, 0u);
        recomputed(light);
        EXPECT_EQ(light.flags & DescriptionBits, c.bits);
        // FromDescription lies outside the mask, which is why it is checked separately and is
        // missing from the expected bits.
        EXPECT_TRUE(light.hasFlag(lo::FromDescription));
        EXPECT_FALSE(light.hasFlag(lo::Changed));
        // Material flag 0 mirrors the second texture, so it is set for the projected case and for
        // no other; flag 1 stays clear throughout.
        EXPECT_EQ(light.getMaterialFlag(0), (c.bits & lo::SecondTexture) != 0);
        EXPECT_FALSE(light.getMaterialFlag(1));
    }
}

// The box starts at the light and runs along its z axis. For a depth of 10 from z = 3, the half
// extent is 5 and the centre 3 + 5 = 8. A z scale of 3 makes the depth 30, the half extent 15 and
// the centre 18.
TEST_F(LightTest, ADirectLightsBoxLiesAheadOfItAndItsProjectionSpansTheBox)
{
    struct Case {
        std::array<float, 3> scale;
        Vector halfExtents;
        Vector centre;
    };
    for (const Case& c : std::vector<Case>{{{1.0f, 1.0f, 1.0f}, {2.0f, 2.0f, 5.0f}, {1.0f, 2.0f, 8.0f}},
                                           {{2.0f, 1.0f, 3.0f}, {4.0f, 2.0f, 15.0f}, {1.0f, 2.0f, 18.0f}}}) {
        SCOPED_TRACE(c.scale[2]);
        const Matrix43 transform = lightAt(1.0f, 2.0f, 3.0f, c.scale);
        // The z scale goes into the name, giving sun1 and sun3, because the scene refuses a second
        // light with a name already in use.
        Light& light = add("sun" + std::to_string(static_cast<int>(c.scale[2])), directRecord(), &transform);
        EXPECT_FLOAT_EQ(light.scale[0], c.scale[0]);
        EXPECT_FLOAT_EQ(light.scale[2], c.scale[2]);
        // Placing the light splits the transform: the lengths go to scale and the world axes are
        // left at unit length. Anything that needs the scaled size has to multiply by scale
        // itself.
        EXPECT_TRUE(lightNear(light.world.axis(0), {1.0f, 0.0f, 0.0f}));
        update(light);
        ASSERT_NE(light.bounds(), nullptr);
        // The type check is fatal because the cast below is unchecked and would read another
        // bounds type as a box.
        ASSERT_EQ(light.bounds()->type(), IntersectionType::OBBox);
        const auto& box = static_cast<const IntersectionOBBox&>(*light.bounds());
        EXPECT_TRUE(lightNear(box.box.extents, c.halfExtents));
        EXPECT_TRUE(lightNear(box.box.frame.translation(), c.centre));
        // Range and projection are the same in both cases, so they come from the unscaled size
        // although the box is scaled: 1 / 10 for the depth and 1 / (2 * 2) = 0.25 for the width.
        // With the offset of 0.5, x = -2 in the light's space maps to 0 and x = 2 maps to 1.
        EXPECT_FLOAT_EQ(light.inverseRange, 0.1f);
        EXPECT_TRUE(lightNear(light.projection.axis(0), {0.25f, 0.0f, 0.0f}));
        EXPECT_TRUE(lightNear(light.projection.axis(1), {0.0f, 0.25f, 0.0f}));
        EXPECT_TRUE(lightNear(light.projection.axis(2), {0.0f, 0.0f, 0.1f}));
        EXPECT_TRUE(lightNear(light.projection.translation(), {0.5f, 0.5f, 0.0f}));
    }
}

TEST_F(LightTest, APointLightsSphereTakesItsLargestScale)
{
    // The largest scale sits on the y axis on purpose. Radius 4 times 3 gives 12; taking x would
    // give 4 and taking z would give 8.
    const Matrix43 transform = lightAt(5.0f, 0.0f, 0.0f, {1.0f, 3.0f, 2.0f});
    Light& light = add("lamp", pointRecord(4.0f), &transform);
    update(light);
    ASSERT_NE(light.bounds(), nullptr);
    ASSERT_EQ(light.bounds()->type(), IntersectionType::Sphere);
    EXPECT_FLOAT_EQ(light.bounds()->radius(), 12.0f);
    EXPECT_TRUE(lightNear(light.bounds()->matrix().translation(), {5.0f, 0.0f, 0.0f}));
    // Unlike a direct light's, a point light's inverse range follows the scale: it is taken from
    // the scaled radius 12, not from the described 4.
    EXPECT_FLOAT_EQ(light.inverseRange, 1.0f / 12.0f);
    // Its projection is its inverse world matrix: the light sits at the origin.
    const Vector origin = rotated(light.world.translation(), light.projection) + light.projection.translation();
    EXPECT_TRUE(lightNear(origin, {0.0f, 0.0f, 0.0f}));
}

TEST_F(LightTest, PushRegistersTheLightAndAllocatesItsDescription)
{
    Light& light = add("lamp", pointRecord());
    LightDataManager::Slot& entry = *lights().request("town.lamp");
    // Taken before the push, so the comparison after the pop shows that Registered and Pushed are
    // both gone and nothing else was disturbed.
    const uint32_t before = light.flags;
    EXPECT_TRUE(light.push());
    EXPECT_TRUE(light.hasFlag(lightobject::Registered));
    EXPECT_TRUE(light.hasFlag(lightobject::Pushed));
    EXPECT_TRUE(entry.entry.has(ResourceEntryBase::allocated));
    ASSERT_EQ(entry.referrers.size(), 1u);
    EXPECT_EQ(entry.referrers[0], &light);

    LogWatch log;
    // The refused push must not add the light to the referrers again, since one pop has to be
    // enough to empty the list.
    EXPECT_FALSE(light.push());
    EXPECT_TRUE(log.asError("Can't push light [lamp] twice"));
    EXPECT_EQ(entry.referrers.size(), 1u);

    EXPECT_TRUE(light.pop(0));
    // The push asked for a recompute; the pop leaves that.
    EXPECT_EQ(light.flags, before | lightobject::Changed);
    EXPECT_TRUE(entry.referrers.empty());
    // The description stays allocated for the next push.
    EXPECT_TRUE(entry.entry.has(ResourceEntryBase::allocated));
    // A pop without a push is refused before it touches the flags.
    EXPECT_FALSE(light.pop(0));
    EXPECT_TRUE(log.asError("Can't pop light [lamp]: push first"));
    EXPECT_EQ(light.flags, before | lightobject::Changed);
}

// The data entry reports through the resource errors and the light adds its own error on top, so
// the two kinds are checked separately.
TEST_F(LightTest, APushWithoutADescriptionIsRefusedWithItsMessages)
{
    Light& light = make(*lights().request("town.unfilled"), "unfilled");
    const uint32_t before = light.flags;
    LogWatch log;
    EXPECT_FALSE(light.push());
    EXPECT_TRUE(log.asResourceError("Q7Light[town.unfilled]: Can't push: Light resource NOT loaded at this time"));
    EXPECT_TRUE(log.asResourceError("First load async Q7Light [town.unfilled] before loading requirements test"));
    EXPECT_TRUE(log.asError("Can't push light [unfilled]: Load light data first"));
    // A refused push leaves no trace: even Changed, which a successful push sets, is not added.
    EXPECT_EQ(light.flags, before);
    EXPECT_TRUE(lights().request("town.unfilled")->referrers.empty());
}

TEST_F(LightTest, APoppedLightMissingFromTheReferrersStaysRegistered)
{
    Light& light = add("lamp", pointRecord());
    ASSERT_TRUE(light.push());
    LightDataManager::Slot& entry = *lights().request("town.lamp");
    // Emptying the list by hand makes the entry forget the light while the light still believes it
    // is pushed.
    entry.referrers.clear();
    LogWatch log;
    EXPECT_FALSE(light.pop(0));
    EXPECT_TRUE(log.asResourceError("Q7Light[town.lamp]: Can't pop Q7Light [lamp] instance from repository"));
    // The failed pop leaves the two flags apart: Pushed is cleared, but Registered stays because
    // the entry never confirmed the removal.
    EXPECT_TRUE(light.hasFlag(lightobject::Registered));
    EXPECT_FALSE(light.hasFlag(lightobject::Pushed));
    // The light still counts as registered, so it goes back into the list to make both sides agree
    // again before teardown.
    entry.referrers.push_back(&light);
}

TEST_F(LightTest, DestroyingAPushedLightReportsAndPopsIt)
{
    LightDataManager::Slot& entry = describedEntry(lights(), "town.lamp", pointRecord());
    // Held here and not through make, because the test itself has to destroy the light while the
    // entry is still there to be inspected.
    auto light = Light::create(false, entry, *scene, "lamp");
    ASSERT_TRUE(light->push());
    LogWatch log;
    light.reset();
    EXPECT_TRUE(log.asError("Deallocate light [lamp] before destructor call"));
    EXPECT_TRUE(log.asError("Pop light [lamp] before destructor call"));
    // The entry keeps plain pointers to its lights, so a destructor that skipped the pop would
    // leave a dangling one in the list.
    EXPECT_TRUE(entry.referrers.empty());
}

TEST_F(LightTest, RenamingKeepsNamesUniqueInTheScene)
{
    Light& a = add("a", pointRecord());
    Light& b = add("b", pointRecord());
    LogWatch log;
    EXPECT_FALSE(b.rename("a"));
    EXPECT_TRUE(log.asError("Light with name [a] already exist in this scene"));
    EXPECT_STREQ(b.name(), "b");
    EXPECT_TRUE(b.rename("c"));
    // The lookup follows the rename at once: the new name finds the same handle and the old one
    // finds nothing.
    EXPECT_EQ(scene->findLight("c"), b.handle());
    EXPECT_TRUE(scene->findLight("b").empty());
    // An unchanged name is taken at once: the scene's other "a" is not searched for.
    Light& twin = make(*lights().request("town.a"), "a");
    EXPECT_TRUE(twin.rename("a"));
    EXPECT_EQ(scene->findLight("a"), a.handle());
}

TEST_F(LightTest, HidingClearsOnlyVisibilityAndShowingRecomputes)
{
    Light& light = add("lamp", pointRecord());
    recomputed(light);
    const uint32_t shown = light.flags;
    light.hide();
    // The full word is compared, so hiding may not ask for a recompute either. The bounds built
    // earlier stay in place.
    EXPECT_EQ(light.flags, shown & ~lightobject::Visible);
    EXPECT_FALSE(light.isActive());
    EXPECT_NE(light.bounds(), nullptr);
    light.show();
    // Showing also sets Changed, since the light may have missed changes while hidden; the next
    // update does the work and clears it.
    EXPECT_EQ(light.flags, shown | lightobject::Changed);
    update(light);
    EXPECT_EQ(light.flags, shown);
}

TEST_F(LightTest, ALinkedLightFollowsItsTargetEveryUpdate)
{
    Light& light = add("lamp", pointRecord(2.0f));
    objecttest::TestObject cart("cart", GameObjectKind::Sound);
    cart.world = std::make_unique<Matrix43>(lightAt(4.0f, 0.0f, 0.0f));
    // The identity matrix adds no offset, so the light has to land exactly on the cart.
    light.link.set(&cart, "", Matrix43::identity());
    for (const float x : {4.0f, 9.0f}) {
        SCOPED_TRACE(x);
        // The first pass confirms the starting place and the second moves the target between
        // updates. The light is told nothing about the move; it has to pick up the new place by
        // itself.
        cart.world->translation().x = x;
        update(light);
        EXPECT_TRUE(lightNear(light.world.translation(), {x, 0.0f, 0.0f}));
        EXPECT_TRUE(lightNear(light.bounds()->matrix().translation(), {x, 0.0f, 0.0f}));
        EXPECT_FALSE(light.hasFlag(lightobject::Changed));
    }
    // The cart is a local object and is gone before the scene's lights are, so the link must be
    // cut while its target still exists.
    light.link.clear();
}

TEST_F(LightTest, TheLightSetIsTheDescriptionsForTheScenesTimeOfDay)
{
    LightSetLibrary& library = GameCore::instance().lightSets();
    struct Case {
        const char* name;
        const char* morning;
        const char* message;
    };
    const std::vector<Case> cases = {
        {"known", "default", nullptr},
        {"none", "", nullptr},
        {"unknown", "nowhere", "Invalid lightset [nowhere] in light [unknown]"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        packwriter::LightRecord record = pointRecord();
        // The list is indexed by time of day, morning first and day second. The day holds a
        // different valid set, so reading the wrong slot would show up in the known case.
        record.lightSets = {c.morning, "selection_default", "", ""};
        Light& light = add(c.name, record);
        LogWatch log;
        recomputed(light);
        // The scene has no sky: its time of day is the morning.
        EXPECT_EQ(light.lightSet(), c.morning[0] ? library.getLightSet(c.morning, true) : nullptr);
        if (c.message)
            EXPECT_TRUE(log.asError(c.message));
    }
    // Placing a light takes the set of the current scene's time of day, the day without a scene.
    packwriter::LightRecord record = pointRecord();
    // With the morning left empty, a light that took the morning's slot would have no set at all,
    // so the match below proves that the day's was used.
    record.lightSets = {"", "selection_default", "", ""};
    const Matrix43 transform = lightAt(0.0f, 1.0f, 0.0f);
    Light& placed = add("placed", record, &transform);
    EXPECT_EQ(placed.lightSet(), library.getLightSet("selection_default", true));
}

TEST_F(LightTest, TheSavedRecordRoundTripsAndARestoredLightIsUnregistered)
{
    packwriter::LightRecord record = directRecord();
    record.lightSets = {"default", "", "", ""};
    const Matrix43 transform = lightAt(1.0f, 2.0f, 3.0f, {1.0f, 2.0f, 1.0f});
    Light& light = add("sun", record, &transform);
    light.diffuseScale = 0.5f;
    // The push puts Registered into the flags and the update builds the bounds, so the record
    // written next contains both.
    ASSERT_TRUE(light.push());
    update(light);
    const Bytes first = lightBytes(light);

    // The copy shares the data entry but starts under another name, so the name it has after the
    // read must come from the record.
    Light& copy = make(*lights().request("town.sun"), "other");
    EXPECT_EQ(restoreLight(copy, first), static_cast<int>(first.size()));
    EXPECT_STREQ(copy.name(), "sun");
    EXPECT_FALSE(copy.hasFlag(lightobject::Registered));
    EXPECT_EQ(copy.lightSet(), GameCore::instance().lightSets().getLightSet("default", true));
    EXPECT_FLOAT_EQ(copy.diffuseScale, 0.5f);
    Bytes again = lightBytes(copy);
    // Only the registration differs: the copy is in no referrer list.
    again[2] |= static_cast<uint8_t>(lightobject::Registered >> 16);
    EXPECT_EQ(again, first);
    ASSERT_TRUE(light.pop(0));
}

TEST_F(LightTest, WrittenRecordsOfEveryBoundsTypeReadAndWriteBackByteForByte)
{
    using packwriter::LightSaveSpec;
    LightSaveSpec box;
    // 127 characters is the longest name a record may carry; the test of damaged records shows 128
    // being refused.
    box.name = std::string(127, 'b');
    box.bounds = {.type = 0, .extents = {2.0f, 2.0f, 5.0f}, .radius = 6.0f};
    box.lightSet = "default";
    LightSaveSpec sphere;
    // Registered has to be clear in these flags: reading a record drops that bit, and the byte
    // comparison would then fail.
    sphere.flags = 0x40908006;
    sphere.bounds = {.type = 1, .radius = 3.0f};
    sphere.world[9] = 7.0f;
    LightSaveSpec none;
    none.name = "";
    // One light takes all three records in turn, so each must fully replace what the last one
    // left, such as the long name and the light set of the box record.
    Light& light = add("lamp", pointRecord());
    for (const LightSaveSpec& spec : {box, sphere, none}) {
        SCOPED_TRACE(spec.bounds.type);
        const Bytes bytes = packwriter::lightSaveRecord(spec);
        ASSERT_EQ(restoreLight(light, bytes), static_cast<int>(bytes.size()));
        EXPECT_EQ(lightBytes(light), bytes);
    }
}

TEST_F(LightTest, DamagedRecordsAreRefusedAndLeaveTheLightUnchanged)
{
    using namespace packwriter;
    LightSaveSpec good;
    good.bounds = {.type = 1, .radius = 3.0f};
    good.lightSet = "default";
    // Measured from the intact record, so the cuts counted from the end stay in the bounds and the
    // set name while the fields before them may change size.
    const std::size_t size = lightSaveRecord(good).size();
    struct Case {
        const char* name;
        LightSaveSpec spec;
        const char* message;
    };
    const std::vector<Case> cases = {
        {"name of 128", lightSaveWithNameLength(good, 128), nullptr},
        {"frustum bounds", lightSaveWithBoundsType(good, 2), "Can't read light [lamp]: unknown bounds type 2"},
        {"bounds type 7", lightSaveWithBoundsType(good, 7), "Can't read light [lamp]: unknown bounds type 7"},
        {"nan", lightSaveWithNan(good), "Can't read light [lamp]: value out of range"},
        {"cut in the name", lightSaveCut(good, 7), nullptr},
        {"cut in the bounds", lightSaveCut(good, size - 20), nullptr},
        {"cut in the set name", lightSaveCut(good, size - 1), nullptr},
    };
    Light& light = add("lamp", pointRecord());
    recomputed(light);
    // Taken after a recompute so that the light has bounds and description bits to lose. A reader
    // that stored fields before checking the rest of the record would change these bytes.
    const Bytes before = lightBytes(light);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LogWatch log;
        EXPECT_LT(restoreLight(light, lightSaveRecord(c.spec)), 0);
        EXPECT_EQ(lightBytes(light), before);
        // Cases without a message are judged by the negative result and the unchanged light alone.
        if (c.message)
            EXPECT_TRUE(log.asError(c.message));
    }
}

TEST_F(LightTest, TheSceneAddsPushesPopsAndDeletesItsLights)
{
    Light& early = add("early", pointRecord());
    EXPECT_FALSE(early.hasFlag(lightobject::Registered));
    ASSERT_TRUE(scene->push());
    EXPECT_TRUE(early.hasFlag(lightobject::Registered));
    // The scene is already pushed, so a light added now is pushed along with it; quiet, added with
    // true, stays out.
    Light& late = add("late", pointRecord());
    EXPECT_TRUE(late.hasFlag(lightobject::Pushed));
    describedEntry(lights(), "town.quiet", pointRecord());
    Light* quiet = scene->addLight("quiet", "town.quiet", nullptr, true);
    ASSERT_NE(quiet, nullptr);
    EXPECT_FALSE(quiet->hasFlag(lightobject::Registered));

    LogWatch log;
    EXPECT_EQ(scene->addLight("late", "town.late", nullptr, false), nullptr);
    EXPECT_TRUE(log.asError("Can't add light [late] to scene [town]: Name already used"));
    LightDataManager::Slot& invalid = *lights().request("town.invalid");
    invalid.entry.flags |= ResourceEntryBase::unavailable;
    EXPECT_EQ(scene->addLight("invalid", "town.invalid", nullptr, false), nullptr);
    EXPECT_TRUE(log.asError("Can't add light [invalid] to scene [town]"));

    // Popping the scene succeeds although quiet was never pushed, and it also takes out late,
    // which joined after the scene's own push.
    ASSERT_TRUE(scene->pop(0));
    EXPECT_FALSE(early.hasFlag(lightobject::Registered));
    EXPECT_FALSE(late.hasFlag(lightobject::Registered));

    // Pushed again so that late is registered when it is deleted: the deletion then has to remove
    // it from its entry's referrers too. From there on the test reaches it by name alone, since
    // the reference is dead.
    ASSERT_TRUE(scene->push());
    EXPECT_TRUE(scene->deleteLight(&late));
    EXPECT_TRUE(lights().request("town.late")->referrers.empty());
    EXPECT_TRUE(scene->findLight("late").empty());
    EXPECT_FALSE(scene->deleteLight(nullptr));
    EXPECT_TRUE(log.asError("Memory broken in GameObject index access"));
    EXPECT_TRUE(log.asError("Can't delete light [] from scene [town]: Light not found"));
    EXPECT_FALSE(scene->initializeLights());
    EXPECT_TRUE(log.asError("Can't initialize scene [town] lights: Allocate scene data first"));
}

TEST_F(LightTest, LinkedLightsArePushedLightsOfTheKeysSetWhoseVolumeMeetsTheShape)
{
    LightSetLibrary& library = GameCore::instance().lightSets();
    const auto placed = [this](const char* name, const char* set, float x, bool pushed) -> Light& {
        packwriter::LightRecord record = pointRecord(4.0f);
        // The same set for all four times of day keeps the scene's light mode from affecting the
        // outcome.
        record.lightSets = {set, set, set, set};
        const Matrix43 transform = lightAt(x, 0.0f, 0.0f);
        Light& light = add(name, record, &transform);
        if (pushed)
            EXPECT_TRUE(light.push());
        recomputed(light);
        return light;
    };
    // Lights reach 4 and the shape has radius 1 at the origin, so centres nearer than 5 meet it:
    // near at 2 and second at -3 do, far at 50 doesn't. The lights other and unpushed sit right on
    // the shape, so nothing but their set or missing push can exclude them.
    Light& near = placed("near", "default", 2.0f, true);
    placed("other", "selection_default", 0.0f, true);
    placed("unpushed", "default", 0.0f, false);
    placed("far", "default", 50.0f, true);
    Light& second = placed("second", "default", -3.0f, true);

    IntersectionSphere shape;
    shape.setTransformRadius(Matrix43::identity(), 1.0f);
    const auto handleOf = [](const Light& light) { return static_cast<int32_t>(light.handle().value()); };
    IntArray out;
    // A leftover value shows that collecting empties the list first instead of appending to it.
    out.append(12345);
    EXPECT_FALSE(scene->collectLinkedLights(out, &shape, library.getLightSet("default", true)));
    // The handles come in the order the lights were added to the scene, not by distance.
    EXPECT_EQ(out.items, (std::vector<int32_t>{handleOf(near), handleOf(second)}));
    // No key collects nothing, and the list is emptied all the same.
    EXPECT_FALSE(scene->collectLinkedLights(out, &shape, nullptr));
    EXPECT_TRUE(out.empty());

    // A model asks by its set's name.
    ModelScene& asModelScene = *scene;
    std::vector<ObjectHandle> handles;
    asModelScene.collectLinkedLights("default", shape, handles);
    ASSERT_EQ(handles.size(), 2u);
    EXPECT_EQ(handles[0].value(), near.handle().value());
    EXPECT_EQ(handles[1].value(), second.handle().value());
    // The vector still holds the two handles from the call before, so this shows that an empty
    // name clears it as well.
    asModelScene.collectLinkedLights("", shape, handles);
    EXPECT_TRUE(handles.empty());
    for (Light* light : {&near, &second})
        EXPECT_TRUE(light->pop(0));
}

// The count is checked after a light is added, and collecting stops once it exceeds twice the
// limit. Limit 3 stops at 7, the first count above 6, and limit 0 stops at 1. Limit 5 would need
// more than 10, so all ten lights fit and the call returns false.
TEST_F(LightTest, CollectingLinkedLightsStopsPastTwiceTheFirstLodLimit)
{
    LightSetLibrary& library = GameCore::instance().lightSets();
    packwriter::LightRecord record = pointRecord(4.0f);
    record.lightSets = {"default", "default", "default", "default"};
    std::vector<Light*> made;
    for (int i = 0; i < 10; ++i) {
        made.push_back(&add("lamp" + std::to_string(i), record));
        ASSERT_TRUE(made.back()->push());
        recomputed(*made.back());
    }
    IntersectionSphere shape;
    shape.setTransformRadius(Matrix43::identity(), 1.0f);
    struct Case {
        int32_t limit;
        bool stopped;
        std::size_t collected;
    } cases[] = {{3, true, 7}, {0, true, 1}, {5, false, 10}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.limit);
        scene->lodLightsLimits[0] = c.limit;
        IntArray out;
        EXPECT_EQ(scene->collectLinkedLights(out, &shape, library.getLightSet("default", true)), c.stopped);
        EXPECT_EQ(out.items.size(), c.collected);
    }
    for (Light* light : made)
        EXPECT_TRUE(light->pop(0));
}

TEST_F(LightTest, AModelAsksTheSceneForTheNameOfTheLightSetOfItsPlace)
{
    ModelScene& asModelScene = *scene;
    BoundingSphere point;
    buildSphereAt(point, {0.0f, 0.0f, 0.0f}, 1.0f);
    // Nothing resolved yet: no set.
    EXPECT_EQ(asModelScene.selectModelLightSet(point), nullptr);
    // The scene has no sky: its light mode is the morning's.
    ASSERT_TRUE(scene->setDefaultLightSet("selection_default", 0));
    // A different set in the second slot, so that picking the wrong time of day would return the
    // wrong name.
    ASSERT_TRUE(scene->setDefaultLightSet("default", 1));
    const char* chosen = asModelScene.selectModelLightSet(point);
    ASSERT_NE(chosen, nullptr);
    EXPECT_STREQ(chosen, "selection_default");
}

TEST_F(LightTest, APushResolvesEveryLightHandleOnceAndReportsTheDeadOnes)
{
    // Added ahead of the dead light and checked after the push, to show that a dead handle in the
    // list doesn't make the whole push fail.
    Light& kept = add("kept", pointRecord());
    Light& gone = add("gone", pointRecord());
    // Built while the light still exists, because the handle's index can't be read from it
    // afterwards.
    const std::string dead =
        "Try to access to dead object pointer [" + std::to_string(gone.handle().index()) + "]. Redirect to null ptr";
    // Freed behind the list's back: its handle stays in the list, dead.
    std::unique_ptr<Light>(&gone).reset();
    LogWatch log;
    ASSERT_TRUE(scene->push());
    // Reported by the check and again by the light pass, which passes over it.
    const std::vector<std::string> texts = log.texts();
    EXPECT_EQ(std::count(texts.begin(), texts.end(), dead), 2);
    EXPECT_TRUE(kept.hasFlag(lightobject::Registered));
    ASSERT_TRUE(scene->pop(0));
}

TEST_F(LightTest, ScriptsHideAndShowALight)
{
    Light& light = add("lamp", pointRecord());
    recomputed(light);
    bind::State state;
    registerLightScript(state);
    bind::setGlobal(state, "lamp", &light);
    // Runs one piece of script and returns its result as text. One result is always requested, so
    // a call that returns nothing yields nil, which becomes an empty string; load and run errors
    // come back with "error: " in front.
    const auto run = [&state](const char* code) {
        const int top = lua_gettop(state);
        const bool ok = luaL_loadstring(state, code) == 0 && lua_pcall(state, 0, 1, 0) == 0;
        const char* text = lua_tostring(state, -1);
        // The text is copied before the stack is reset, because the pointer from Lua is only good
        // while the value is still on the stack.
        std::string result = ok ? (text ? text : "") : std::string("error: ") + (text ? text : "?");
        lua_settop(state, top);
        return result;
    };
    EXPECT_EQ(run("return lamp:classof()"), "Light");
    EXPECT_EQ(run("lamp:hide()"), "");
    EXPECT_FALSE(light.hasFlag(lightobject::Visible));
    // The recompute at the start cleared Changed, so finding it clear here shows that hiding from
    // a script asks for no recompute, while showing below does.
    EXPECT_FALSE(light.hasFlag(lightobject::Changed));
    EXPECT_EQ(run("lamp:show()"), "");
    EXPECT_TRUE(light.isActive());
    EXPECT_TRUE(light.hasFlag(lightobject::Changed));
}

} // namespace
