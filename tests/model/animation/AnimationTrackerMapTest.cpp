// Tracker maps read from packaged ".amap" files written by packwriter, the
// [tracker] settings, the look noise and hands factor, the trackers of the
// tracked-bone table and the binding of an animation's tracks through a map.

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/IniFile.h"
#include "model/animation/AnimationTrackerMap.h"
#include "model/animation/Q7AnimData.h"
#include "tests/model/animation/AnimationFixture.h"
#include "tests/support/LogWatch.h"

namespace {

using packwriter::AnimMapBone;
using testsupport::LogWatch;

// The manager exists only after pack has run, so each test calls pack first, even if it has no
// maps to offer.
class TrackerMapTest : public ::testing::Test {
protected:
    // Writes the rules and the package before the paths and packages are initialized, so that both
    // are in place when they are looked up. The manager comes last, as it works on these services.
    void pack(const std::vector<std::pair<std::string, packwriter::Bytes>>& maps)
    {
        data.root.writeRules("[pak/a#.pak]\r\n.amap >> maps\r\n");
        packwriter::Package package;
        for (const auto& [name, bytes] : maps)
            package.add(".amap", "", name, bytes);
        data.root.writePackage("pak/a#.pak", 0, package);
        data.root.initializePaths(*data.paths);
        ASSERT_TRUE(data.packages.initialize());
        manager = std::make_unique<AnimationTrackerMapManager>(data.services());
    }
    void TearDown() override
    {
        // The pointer is still null if pack stopped at its assertion, and teardown runs in that
        // case too.
        if (manager)
            manager->releaseAll();
    }

    animtest::AnimationData data;
    std::unique_ptr<AnimationTrackerMapManager> manager;
};

TEST_F(TrackerMapTest, MapsReadWholeAndFindBonesByExactName)
{
    pack({{"hero", packwriter::animationMapFile({{"bip01 head", {0, 0, 0, 1, 1}}, {"root", {1, 1, 1, 0, 0.5f}}})}});
    const AnimationMapData* map = manager->map("hero");
    ASSERT_NE(map, nullptr);
    ASSERT_EQ(map->bones.size(), 2u);
    ASSERT_NE(map->find("root"), nullptr);
    EXPECT_EQ(map->find("root")->weight[4], 0.5f);
    EXPECT_EQ(map->find("bip01 head")->weight[3], 1.0f);
    // Neither a different case nor a prefix of a stored name counts as a match.
    EXPECT_EQ(map->find("Root"), nullptr);
    EXPECT_EQ(map->find("bip01"), nullptr);
    // A second request returns the same object, so the map is kept and not read again.
    EXPECT_EQ(manager->map("hero"), map);
}

TEST_F(TrackerMapTest, BonesInByteOrderReadAndAreEachFound)
{
    // Upper case before lower, a prefix before its longer names, bytes past 127
    // (UTF-8 "\xC3\xA9") after every ASCII letter.
    const std::vector<std::string> names = {"Bip01", "bip01", "bip01 head", "root", "\xC3\xA9paule"};
    // The bones take the order of names unchanged, so the file is already sorted. The \xC3 name
    // comes last only if bytes compare as unsigned; as signed chars it would be negative and sort
    // first.
    std::vector<AnimMapBone> bones;
    for (const std::string& name : names)
        bones.push_back({name, {1, 1, 1, 0, 1}});
    pack({{"ordered", packwriter::animationMapFile(bones)}});
    const AnimationMapData* map = manager->map("ordered");
    ASSERT_NE(map, nullptr);
    for (const std::string& name : names)
        EXPECT_NE(map->find(name), nullptr) << name;
}

TEST_F(TrackerMapTest, DamagedMapsAreLoggedAndHoldNoData)
{
    // Lookups bisect the bones: a map out of byte order (upper case sorts before
    // lower) or naming a bone twice would lose bones it holds.
    pack({{"long", packwriter::animationMapFile({{"root", {}}}, 2)},
          {"negative", packwriter::animationMapFile({}, -1)},
          {"unterminated", packwriter::animationMapFile({{std::string(128, 'b'), {}}})},
          {"unsorted", packwriter::animationMapFile({{"root", {}}, {"bip01 head", {}}, {"eyel", {}}})},
          {"case", packwriter::animationMapFile({{"bip01", {}}, {"Root", {}}})},
          {"twice", packwriter::animationMapFile({{"eyel", {}}, {"root", {}}, {"root", {}}})}});
    for (const char* name : {"long", "negative", "unterminated", "unsorted", "case", "twice"}) {
        // A fresh watch for each name, so a line logged for one map cannot satisfy the check for
        // the next. The six maps fail on a count above the bones present, a negative count, a name
        // of 128 bytes without an end, two wrong orders and a repeated name.
        LogWatch log;
        EXPECT_EQ(manager->map(name), nullptr) << name;
        EXPECT_TRUE(log.saw(std::string("Failed read animation map [") + name + "] data")) << name;
        // Asking again must still give null: the failed map is not handed out later as an empty
        // one.
        EXPECT_EQ(manager->map(name), nullptr);
    }
}

TEST_F(TrackerMapTest, TheDescriptorAndTheRefusedImport)
{
    // Without maps in the package the manager is still created, which is enough for its fixed
    // properties and for the lookup of a missing map.
    pack({});
    EXPECT_STREQ(manager->compiledExtension(), ".amap");
    EXPECT_STREQ(manager->sourceExtension(), ".xls");
    EXPECT_EQ(manager->typeId(), 38);
    EXPECT_STREQ(manager->description(), "Game animation bones map DB");
    EXPECT_EQ(manager->option(), 0);
    LogWatch log;
    EXPECT_FALSE(manager->import("maps/hero.xls"));
    // Compares the whole log, so the import must give exactly these two lines in this order.
    EXPECT_EQ(log.texts(), (std::vector<std::string>{"Animation map compiler not work in game mode",
                                                     "Can't compile animation map file [maps/hero.xls]"}));
    EXPECT_EQ(manager->map("nobody"), nullptr);
    EXPECT_TRUE(log.saw("Fail while create anim map data [nobody]: Resource file [nobody.amap] not found"));
}

TEST(TrackerSettingsTest, KeysReplaceTheirDefaults)
{
    IniFile config;
    IniCategory& section = config.category("tracker");
    // A key can replace one component of a vector: y becomes 0.25 while x and z keep their
    // defaults 0.1 and 0.01. A decimal comma is read like a point.
    section.variable("AmpX.y", false).setText("0,25");
    section.variable("head_PhaseY.z", false).setText("1.5");
    // The trailing letter makes the text no valid number, and it is not cut down to 0.5; the
    // expected value below shows what is stored instead.
    section.variable("angle_limit", false).setText("0.5x");
    section.variable("min_hands_distance", false).setText("");
    section.variable("trace_controller_target", false).setText("Yes");
    TrackerSettings settings;
    // The config has no key for this field. Reading puts the default 0.45 back, so values left
    // from an earlier read do not survive.
    settings.maxHandsDistance = 9.0f;
    readTrackerConfig(config, settings);
    EXPECT_EQ(settings.ampX, (Vector{0.1f, 0.25f, 0.01f}));
    EXPECT_EQ(settings.headPhaseY, (Vector{3.0f, -2.0f, 1.5f}));
    EXPECT_EQ(settings.angleLimit, -12345.0f);
    EXPECT_EQ(settings.minHandsDistance, 0.3f);
    EXPECT_EQ(settings.maxHandsDistance, 0.45f);
    EXPECT_EQ(settings.flickLimY, (Vector{-1.5f, 1.5f, 0.0f}));
    EXPECT_TRUE(settings.traceControllerTarget);
}

TEST(TrackerNoiseTest, FollowsTheSumsOfItsGroup)
{
    TrackerSettings s;
    for (float t : {0.0f, 0.7f, 3.2f}) {
        // The expected sums use the default settings. At t = 0 they give x = -0.05 and y = 0.05 +
        // 0.04 = 0.09.
        const float hx = 0.05f * std::sin(-0.8f * t) - 0.05f * std::cos(-2.0f * t) + 0.04f * std::sin(2.0f * t);
        const float hy = 0.05f * std::cos(3.0f * t) - 0.05f * std::sin(-2.0f * t) + 0.04f * std::cos(2.5f * t);
        const Vector head = trackerNoise(s, 1, t);
        // The offsets are set against a fixed depth of 10, hence the 100 under the root, and the
        // result is scaled to length 1. Small sums therefore turn the look only slightly.
        const float hl = std::sqrt(hx * hx + hy * hy + 100.0f);
        EXPECT_NEAR(head.x, hx / hl, 1e-6f);
        EXPECT_NEAR(head.y, hy / hl, 1e-6f);
        EXPECT_NEAR(head.z, 10.0f / hl, 1e-6f);
        // Groups 1 and 2 share the same noise, and group 3 has none.
        EXPECT_EQ(trackerNoise(s, 2, t), head);
        EXPECT_EQ(trackerNoise(s, 3, t), Vector{});
    }
    // Eyes at t = 0: X = 0.05 (cos term) with no flick (0.5 inside -1..1);
    // Y = 0.5 + 0.05 = 0.55 plus the flick 1.5, as FY = 1 + 1 = 2 > 1.5.
    const Vector eyes = trackerNoise(s, 0, 0.0f);
    const float x = 0.05f, y = 0.55f + 1.5f;
    const float l = std::sqrt(x * x + y * y + 100.0f);
    EXPECT_NEAR(eyes.x, x / l, 1e-6f);
    EXPECT_NEAR(eyes.y, y / l, 1e-6f);
}

TEST(TrackerNoiseTest, HandsTurnTrackingOffUpTo0_3AndFullyOnFrom0_45)
{
    const TrackerSettings s;
    // Between the two limits the factor rises linearly: at 0.375 it is (0.375 - 0.3) / (0.45 -
    // 0.3) = 0.5. Outside them it is clamped to 0 or 1.
    const struct {
        float distance, factor;
    } cases[] = {{0.0f, 0.0f}, {0.3f, 0.0f}, {0.375f, 0.5f}, {0.45f, 1.0f}, {100000.0f, 1.0f}};
    for (const auto& c : cases)
        EXPECT_NEAR(handsFactorFor(s, c.distance), c.factor, 1e-6f) << c.distance;
}

TEST(BoneTrackerTest, OnlyTableBonesWithAWeightInTheMapGetTrackers)
{
    AnimationMapData map;
    // The names are entered in byte order, because find bisects the bones. Only the fifth weight
    // is set, the one setup takes, and the head is left without it.
    map.bones.resize(3);
    std::strcpy(map.bones[0].bone, "bip01 head");
    std::strcpy(map.bones[1].bone, "bip01 spine");
    std::strcpy(map.bones[2].bone, "eyel");
    map.bones[1].weight[4] = 1.0f;
    map.bones[2].weight[4] = 0.5f;

    ASSERT_NE(findTrackedBone("bip01 spine"), nullptr);
    EXPECT_EQ(findTrackedBone("Bip01 Spine"), nullptr);
    EXPECT_EQ(findTrackedBone("bip01 neck"), nullptr);

    BoneTracker spine;
    ASSERT_TRUE(spine.setup(*findTrackedBone("bip01 spine"), map, "bip01 spine"));
    // A map weight of 1 gives the spine 0.1, while the eye keeps its 0.5, so the tracker's weight
    // also depends on the bone's table entry.
    EXPECT_NEAR(spine.weight, 0.1f, 1e-7f);
    EXPECT_EQ(spine.group, 2);
    EXPECT_EQ(spine.rangeFactor, 0.4f);
    EXPECT_EQ(spine.stages, 6);
    EXPECT_EQ(spine.firstStageTime, 1.5f);
    EXPECT_EQ(spine.stageTimeStep, 0.7f);

    BoneTracker eye;
    ASSERT_TRUE(eye.setup(*findTrackedBone("eyel"), map, "eyel"));
    EXPECT_EQ(eye.weight, 0.5f);
    EXPECT_EQ(eye.group, 0);

    BoneTracker head;
    // The head is in both the table and the map but has no weight there. "eyer" is in the table
    // but missing from the map. Both are refused.
    EXPECT_FALSE(head.setup(*findTrackedBone("bip01 head"), map, "bip01 head"));
    BoneTracker missing;
    EXPECT_FALSE(missing.setup(*findTrackedBone("eyer"), map, "eyer"));
}

TEST(MapAnimationTracksTest, LevelsMaskBonesAndObjectTracksDriveTheirObject)
{
    // Track names with a prefix before the colon belong to the object of that name. For "hero",
    // the leg track drives the bone "leg", while the villain's track must leave "tail" alone.
    packwriter::AnimationFile file =
        animtest::skeletonAnimation(2, {"arm", "head", "hero:leg", "root", "villain:tail"});
    MemoryStream stream;
    const packwriter::Bytes bytes = animationFile(file);
    stream.write(bytes.data(), static_cast<int>(bytes.size()));
    stream.setPosition(0);
    std::unique_ptr<Q7AnimData> data;
    ASSERT_GT(readAnimData(data, "anim", stream, nullptr), 0);

    AnimationMapData map;
    map.bones.resize(2);
    std::strcpy(map.bones[0].bone, "arm");
    std::strcpy(map.bones[1].bone, "head");
    // Arm gets a weight at level 1 alone and head at every level, so head missing at level 0
    // cannot be the work of its weight.
    map.bones[0].weight[1] = 1.0f;
    for (float& w : map.bones[1].weight)
        w = 1.0f;

    // Ordered differently from the tracks, so the expected lists hold track numbers, not bone
    // positions. Root and leg are not in the map and are bound at each tested level; foot has no
    // track at all.
    const std::vector<std::string_view> bones = {"root", "arm", "head", "leg", "tail", "foot"};
    // level -> track per bone (tracks: arm 0, head 1, hero:leg 2, root 3, villain:tail 4)
    const struct {
        int32_t level;
        std::vector<int32_t> tracks;
    } cases[] = {
        {0, {3, -1, -1, 2, -1, -1}},  // arm weight 0 at level 0; head is a face bone
        {1, {3, 0, 1, 2, -1, -1}},
        {3, {3, -1, 1, 2, -1, -1}},
    };
    for (const auto& c : cases) {
        std::vector<int32_t> boneMap;
        EXPECT_TRUE(mapAnimationTracks(bones, "hero", *data, map, c.level, boneMap));
        EXPECT_EQ(boneMap, c.tracks) << "level " << c.level;
    }
    std::vector<int32_t> none;
    // When no bone finds a track the call returns false, but the list is still filled with one -1
    // per bone.
    EXPECT_FALSE(mapAnimationTracks(std::vector<std::string_view>{"foot"}, "hero", *data, map, 0, none));
    EXPECT_EQ(none, std::vector<int32_t>{-1});
}

} // namespace
