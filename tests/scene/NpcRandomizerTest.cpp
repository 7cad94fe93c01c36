// Background characters of "$" poses: the group tables of the script variables,
// the picks by name and by spread, their refusals, the action-trigger rule, and
// the re-creation of the characters out of sight with their handles kept.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "core/ObjectRepository.h"
#include "core/StringHelper.h"
#include "scene/NpcRandomizer.h"
#include "tests/scene/PoseSceneFixture.h"
#include "tests/support/LogWatch.h"

namespace {

using posetest::NpcVariant;
using posetest::addNpcTable;
using posetest::modelPose;
using posetest::placedAt;
using testsupport::LogWatch;

// A scene without a sky keeps the morning's light mode.
constexpr const char* NpcMode = "morning";

// Checks how a "$" group turns into a concrete model with animations, both through direct picks
// and through poses that make characters. A test may first extend the variable tree, then loads it
// with loadGlobals, and only then allocates poses, because a group is resolved from the loaded
// variables when its character is made. Random picks are judged by their share over many draws
// within a tolerance, and single-variant groups serve where a certain result is needed. The later
// tests mark live models, run the scene's randomizer and look the models up again through their
// poses, since a model pointer does not outlive a re-creation.
class NpcRandomizer : public posetest::PoseScene {
protected:
    // Fills the tree but does not load it, so that each test can still add groups of its own
    // before calling loadGlobals, or leave the variables out altogether.
    void SetUp() override
    {
        PoseScene::SetUp();
        // Both variants have frequency 1, so only the models standing nearby can tip the choice
        // between guard and monk.
        addNpcTable(town, "crowd", NpcMode, {{"guard", "walk_g", 0, "face_g", 1}, {"monk", "walk_m", 0, "face_m", 1}});
        // The same group under another light mode holds a model that the morning table lacks. A
        // pick that read the wrong mode would show up as "barrel".
        addNpcTable(town, "crowd", "day", {{"barrel", "roll", 0, "", 1}});
        // A single variant makes the outcome certain, which is why tests that need a known model
        // or animation use this group.
        addNpcTable(town, "solo", NpcMode, {{"guard", "stand_g", 0, "smile_g", 1}});
        // Rows are model, animation, texture set, face animation and frequency. Guard with set 1
        // fits two rows, guard with any other set fits only the -1 row, and monk fits only set 1.
        addNpcTable(town, "named", NpcMode,
                    {{"guard", "first", 1, "f1", 1}, {"guard", "any", -1, "f2", 1}, {"monk", "other", 1, "f3", 1}});
    }

    Matrix43 at(float x, float z = 0.0f)
    {
        Matrix43 m = Matrix43::identity();
        m.translation() = {x, 0.0f, z};
        return m;
    }

    // The share of spread picks at the origin that give the model "guard".
    double guardShare(const char* group)
    {
        // At an even share the standard deviation over 4000 picks is about 0.008, so the callers'
        // tolerance of 0.025 is roughly three deviations. Fewer picks would need a wider
        // tolerance.
        constexpr int Picks = 4000;
        int guards = 0;
        for (int i = 0; i < Picks; ++i) {
            const auto entry = pickNpcRandomizationSpread(group, at(0));
            EXPECT_TRUE(entry.has_value());
            // The conditional takes the whole "entry && ..." as its condition, so an empty pick
            // adds 0 and is not dereferenced. The check above does not stop the loop, as a fatal
            // assertion can't be used in a function that returns a value.
            guards += entry && entry->model == "guard" ? 1 : 0;
        }
        return static_cast<double>(guards) / Picks;
    }

    packwriter::VariableNode town{"town"};
};

// The guard made by the pose stands 10 units from the origin and weighs 10 * 10 = 100, against
// 2500 for the monk, which no model uses. The monk's expected share is therefore 2500 / 2600,
// about 0.96, where frequencies alone would give 0.5.
TEST_F(NpcRandomizer, AVariantUsedTenUnitsAwayIsChosenWithTheShareOfItsSquaredDistance)
{
    loadGlobals(town);
    auto& poses = loadPoses({modelPose("near", "$solo", placedAt(10, 0, 0))});
    ASSERT_TRUE(poses.allocate());
    // The distance rule can only be measured if the pose really produced a guard, so the model is
    // checked before any pick is counted.
    const Model* guard = modelOf(pose<Q7Pose_Model>("near"));
    ASSERT_NE(guard, nullptr);
    ASSERT_EQ(dataOf(*guard), "guard");

    int monks = 0;
    constexpr int Picks = 10000;
    for (int i = 0; i < Picks; ++i) {
        const auto entry = pickNpcRandomizationSpread("crowd", at(0));
        ASSERT_TRUE(entry.has_value());
        monks += entry->model == "monk" ? 1 : 0;
    }
    EXPECT_NEAR(static_cast<double>(monks) / Picks, 2500.0 / 2600.0, 0.01);
}

// No model is placed, so the distances favour neither variant and the share is first / (first + 1)
// after the correction. A frequency of 3 gives 3 / 4 = 0.75. A frequency of 0.5 counts as 1 and
// gives 0.5, where the raw value would give a third.
TEST_F(NpcRandomizer, FrequenciesWeighTheVariantsAndOnesBelowOneOrNotANumberCountAsOne)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float infinity = std::numeric_limits<float>::infinity();
    struct Case {
        const char* group;
        float first;
        double share;
    } cases[] = {
        {"zero", 0.0f, 0.5}, {"nan", nan, 0.5}, {"inf", infinity, 0.5}, {"three", 3.0f, 0.75}, {"half", 0.5f, 0.5},
    };
    for (const Case& c : cases)
        addNpcTable(town, c.group, NpcMode, {{"guard", "a", 0, "", c.first}, {"monk", "b", 0, "", 1.0f}});
    loadGlobals(town);
    for (const Case& c : cases)
        EXPECT_NEAR(guardShare(c.group), c.share, 0.025) << c.group;
}

// Each group has one variant, so the character made and the sets accepted by name depend on the
// texture text alone. "-1" and "-inf" accept every set tried, while "nan", "inf" and "1e20" accept
// none, although a character is still made from them with set 0.
TEST_F(NpcRandomizer, TextInTheTextureColumnReadsAsTheVariablesNumberAndNeverAsAnySetItDoesNotName)
{
    // One variant per group, its texture set given as text.
    struct Case {
        const char* group;
        const char* texture;
        int32_t made;                  // the texture set of the character made for the group's pose
        std::vector<int32_t> accepted;  // of the sets 0, 2 and 7, those a pick by name accepts
    };
    const Case cases[] = {
        {"two", "2", 2, {2}},
        {"garbage", "abc", 0, {0}},
        {"blank", "", 0, {0}},
        {"leading", "2abc", 2, {2}},
        {"any", "-1", 0, {0, 2, 7}},
        {"minusinf", "-inf", 0, {0, 2, 7}},
        {"nan", "nan", 0, {}},
        {"inf", "inf", 0, {}},
        {"huge", "1e20", 0, {}},
    };
    std::vector<posetest::PoseSpec> spots;
    float x = 0.0f;
    for (const Case& c : cases) {
        // The columns are written by hand as text instead of through addNpcTable, which takes
        // numbers. Entries at the same position in the four columns form one variant.
        auto& table = town.array(c.group).table(NpcMode);
        table.array("anim").text("guard", "walk");
        table.array("texture").text("t", c.texture);
        table.array("face-anim").text("f", "smile");
        table.array("frequency").text("w", "1");
        spots.push_back(modelPose(std::string("spot_") + c.group, std::string("$") + c.group, placedAt(x, 0, 0)));
        x += 100.0f;
    }
    loadGlobals(town);
    auto& poses = loadPoses(spots);
    ASSERT_TRUE(poses.allocate());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.group);
        const Model* made = modelOf(pose<Q7Pose_Model>((std::string("spot_") + c.group).c_str()));
        ASSERT_NE(made, nullptr);
        EXPECT_EQ(dataOf(*made), "guard");
        EXPECT_EQ(made->getTexture(), c.made);
        std::vector<int32_t> accepted;
        // Set 0 is what unreadable text gives, 2 is the set some groups name, and 7 is named by no
        // group, so accepting 7 shows that the variant fits any set.
        for (int32_t set : {0, 2, 7}) {
            // With one variant in the table, first-only and random choice have the same
            // candidates, so both must agree on whether there is a match.
            const auto first = pickNpcRandomization(c.group, "guard", set, true);
            EXPECT_EQ(pickNpcRandomization(c.group, "guard", set, false).has_value(), first.has_value()) << set;
            if (first)
                accepted.push_back(set);
        }
        EXPECT_EQ(accepted, c.accepted);
    }
    poses.deallocate();
}

// "-5" lies below one, and "1e39" is beyond the largest float of about 3.4e38. Both count as 1 and
// give an even share, as do "nan", "inf" and text without a number. Only "3" shifts the share, to
// 3 / 4.
TEST_F(NpcRandomizer, TextInTheFrequencyColumnWeighsAsTheVariablesNumberAtLeastOne)
{
    struct Case {
        const char* group;
        const char* frequency;
        double share;
    } cases[] = {
        {"three", "3", 0.75}, {"garbage", "abc", 0.5}, {"blank", "", 0.5},  {"negative", "-5", 0.5},
        {"nan", "nan", 0.5},  {"inf", "inf", 0.5},     {"huge", "1e39", 0.5},
    };
    for (const Case& c : cases) {
        auto& table = town.array(c.group).table(NpcMode);
        table.array("anim").text("guard", "a").text("monk", "b");
        // Two entries go into every column, because the guard's row and the monk's row are matched
        // up by position.
        table.array("texture").text("t", "0").text("t", "0");
        table.array("face-anim").text("f", "").text("f", "");
        table.array("frequency").text("w", c.frequency).text("w", "1");
    }
    loadGlobals(town);
    for (const Case& c : cases)
        EXPECT_NEAR(guardShare(c.group), c.share, 0.025) << c.group;
}

TEST_F(NpcRandomizer, APoseFarOutOrNotANumberIsSpreadAsIfNoModelStoodNearIt)
{
    loadGlobals(town);
    auto& poses = loadPoses({modelPose("near", "$solo", placedAt(10, 0, 0))});
    ASSERT_TRUE(poses.allocate());
    ASSERT_NE(modelOf(pose<Q7Pose_Model>("near")), nullptr);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float infinity = std::numeric_limits<float>::infinity();
    for (const float x : {1e30f, -1e30f, infinity, -infinity, nan}) {
        SCOPED_TRACE(x);
        Matrix43 far = at(0.0f);
        // Both x and z are set, so the squared distance to the guard leaves the float range or is
        // not a number at all: 1e30 squared is already 1e60.
        far.translation() = {x, 0.0f, x};
        // The guard stands near the origin only: both variants weigh alike.
        int guards = 0;
        for (int i = 0; i < 2000; ++i)
            guards += pickNpcRandomizationSpread("crowd", far)->model == "guard" ? 1 : 0;
        // Had the guard still counted as 10 units away, its share would be 100 / 2600, about 0.04,
        // far outside the tolerance around 0.5.
        EXPECT_NEAR(guards / 2000.0, 0.5, 0.04);
    }
    poses.deallocate();
}

// For guard with set 5 the row for set 1 is passed over and the -1 row matches. Monk with set 0
// finds nothing, as its only row asks for set 1, and barrel has no row in this group.
TEST_F(NpcRandomizer, PicksByNameMatchTheModelAndATextureSetOfTheVariantOrAnyForMinusOne)
{
    loadGlobals(town);
    struct Case {
        const char* model;
        int32_t texture;
        bool firstOnly;
        const char* animation;  // null: no entry
    } cases[] = {
        {"guard", 1, true, "first"}, {"guard", 5, true, "any"}, {"guard", 5, false, "any"},
        {"monk", 1, true, "other"},  {"monk", 0, true, nullptr}, {"barrel", 1, true, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.model) + " " + std::to_string(c.texture));
        const auto entry = pickNpcRandomization("named", c.model, c.texture, c.firstOnly);
        // Stops the test on a mismatch, because the comparison with the expected animation below
        // would otherwise be handed a null pointer.
        ASSERT_EQ(entry.has_value(), c.animation != nullptr);
        if (entry) {
            EXPECT_EQ(entry->animation, c.animation);
            EXPECT_EQ(entry->model, c.model);
            // A variant for any texture set is given as set 0.
            EXPECT_GE(entry->textureSet, 0.0f);
        }
    }
    // Without first-only both matches come up.
    bool sawFirst = false, sawAny = false;
    // A single draw can't show that both rows are candidates. If the two share the odds evenly,
    // the chance of missing one of them in 200 draws is negligible.
    for (int i = 0; i < 200; ++i) {
        const std::string animation = pickNpcRandomization("named", "guard", 1, false)->animation;
        sawFirst |= animation == "first";
        sawAny |= animation == "any";
    }
    EXPECT_TRUE(sawFirst && sawAny);
}

// Both results are held at once and read only after the second pick. If they shared one buffer,
// the first would by then read "first" instead of "other".
TEST_F(NpcRandomizer, APickReturnsItsOwnCopyThatTheNextPickLeavesAlone)
{
    loadGlobals(town);
    const auto first = pickNpcRandomization("named", "monk", 1, true);
    const auto second = pickNpcRandomization("named", "guard", 1, true);
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->animation, "other");
    EXPECT_EQ(second->animation, "first");
}

TEST_F(NpcRandomizer, BadTablesAreReportedAndMakeNothing)
{
    town.array("text").text(NpcMode, "not a table");
    // The table has its model and texture columns but neither "face-anim" nor "frequency". The
    // report expected below names the face column.
    auto& noFace = town.array("noface").table(NpcMode);
    noFace.array("anim").text("guard", "a");
    noFace.array("texture").number("t", 0);
    town.array("empty").table(NpcMode);
    loadGlobals(town);
    // The path comes to 22 + 120 + 8 = 150 characters, with "npcrandomization.town." in front and
    // ".morning" behind, which is over the limit of 127.
    const std::string longGroup(120, 'g');
    struct Case {
        std::string group;
        const char* message;  // null: silent
    } cases[] = {
        {"text", "Expected NPC randomization array at [npcrandomization.town.text.morning] for group [text]"},
        {"noface", "Expected NPC randomization field [face-anim] at [npcrandomization.town.noface.morning] for "
                   "group [noface]"},
        {"missing", nullptr},
        // No column: no variant, nothing to report.
        {"empty", nullptr},
        {longGroup, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.group);
        // Created anew for each case and before the poses are loaded, so it holds the messages of
        // this group only.
        LogWatch log;
        auto& poses = loadPoses({modelPose("spot", "$" + c.group)});
        ASSERT_TRUE(poses.allocate());
        EXPECT_FALSE(pose<Q7Pose_Model>("spot").hasObject());
        EXPECT_EQ(scene->list(Scene::List::Models).count(), 0);
        // The over-long group is held to neither a message nor silence: its report comes once per
        // process, so whether it appears here depends on what ran before.
        if (c.message)
            EXPECT_TRUE(log.saw(c.message));
        else if (c.group != longGroup)
            EXPECT_TRUE(log.texts().empty());
        // The pick by name follows the log checks, so anything it reports itself can't affect
        // them.
        EXPECT_FALSE(pickNpcRandomization(c.group, "guard", 0, true).has_value());
        poses.deallocate();
    }
}

TEST_F(NpcRandomizer, AnOverLongPathIsReportedOnce)
{
    loadGlobals(town);
    // The report is once per process: every run of the test takes a group of its own.
    static int runs = 0;
    std::string group = "run" + std::to_string(runs++);
    // Pads the group so that the path has 22 + 98 + 8 = 128 characters, the shortest length that
    // is refused. The run number stays at the front and keeps the group unique.
    group.resize(98, 'q');
    const std::string path = "npcrandomization.town." + group + ".morning";
    ASSERT_EQ(path.size(), 128u);
    LogWatch log;
    // Six refusals in all, from both kinds of pick, must leave one message, so the memory of what
    // was reported has to be shared between the two functions.
    for (int i = 0; i < 3; ++i) {
        EXPECT_FALSE(pickNpcRandomizationSpread(group, at(0)).has_value());
        EXPECT_FALSE(pickNpcRandomization(group, "guard", 0, false).has_value());
    }
    const std::string message =
        "NPC randomization path [" + path + "] is over 127 characters: group [" + group + "] refused";
    const auto texts = log.texts();
    EXPECT_EQ(std::count(texts.begin(), texts.end(), message), 1);
}

// loadGlobals is deliberately not called here: the tree built in SetUp exists, but the game's
// variables do not hold it.
TEST_F(NpcRandomizer, WithoutVariablesThePicksReportTheMissingRepository)
{
    LogWatch log;
    EXPECT_FALSE(pickNpcRandomization("crowd", "guard", 0, true).has_value());
    EXPECT_TRUE(log.saw("\n\nCan't find script variable [globals.npcrandomization.town.crowd.morning]"));
}

TEST_F(NpcRandomizer, ThePathNamesTheLightMode)
{
    // The modes 4 and -1 lie outside the four named ones and fall back to "day".
    const char* expected[] = {"morning", "day", "evening", "nighttime", "day", "day"};
    const int32_t modes[] = {0, 1, 2, 3, 4, -1};
    for (std::size_t i = 0; i < std::size(modes); ++i)
        EXPECT_STREQ(npcLightModeName(modes[i]), expected[i]);
    loadGlobals(town);
    // Without a current scene the day's table of an unnamed scene is read.
    GameCore::instance().saveGame().setCurrentScene(nullptr);
    // The group does have a day table, but under "town". Without a scene the path lacks that name,
    // so nothing is found.
    EXPECT_FALSE(pickNpcRandomizationSpread("crowd", at(0)).has_value());
    GameCore::instance().saveGame().setCurrentScene(scene.get());
    // With the scene set again the morning table is read, which shows that the empty result above
    // came from the missing scene and not from the variables.
    EXPECT_EQ(pickNpcRandomizationSpread("solo", at(0))->animation, "stand_g");
}

TEST_F(NpcRandomizer, APoseOfAGroupBecomesAVariantMarkedRandomizedAndUnseenWithItsAnimations)
{
    loadGlobals(town);
    auto& poses = loadPoses({modelPose("spot", "$solo", placedAt(3, 0, 4))});
    ASSERT_TRUE(poses.allocate());
    auto& spot = pose<Q7Pose_Model>("spot");
    const Model* model = modelOf(spot);
    ASSERT_NE(model, nullptr);
    EXPECT_EQ(dataOf(*model), "guard");
    EXPECT_STREQ(model->name(), "spot");
    EXPECT_TRUE(model->hasFlag2(NpcRandomizedFlag));
    EXPECT_TRUE(model->hasFlag2(modelflag2::Unseen));
    EXPECT_STREQ(spot.animation, "stand_g");
    EXPECT_STREQ(spot.faceAnimation, "smile_g");
    // The pose keeps the group's name and not the chosen model's, so a later re-creation can pick
    // from the group again.
    EXPECT_STREQ(spot.modelName, "$solo");
    EXPECT_EQ(model->world.translation(), (Vector{3, 0, 4}));
    poses.deallocate();
}

TEST_F(NpcRandomizer, ACharacterMayWalkATrajectoryAndAnEmptyGroupMakesNothing)
{
    loadGlobals(town);
    auto walker = modelPose("walker", "$solo");
    // Two points give the pose a trajectory, and the test makes sure that this neither stops the
    // character from being made nor logs the refusal named below.
    walker.points = {{0, 0, 0}, {4, 0, 0}};
    LogWatch log;
    auto& poses = loadPoses({walker, modelPose("idle", "$missing")});
    ASSERT_TRUE(poses.allocate());
    EXPECT_NE(modelOf(pose<Q7Pose_Model>("walker")), nullptr);
    EXPECT_FALSE(pose<Q7Pose_Model>("idle").hasObject());
    EXPECT_FALSE(log.saw("Trajectory support only randomized NPC: fix this for [walker]"));
    poses.deallocate();
}

// Four characters of one group and one plain model cover the cases: replaced, hidden, deleted and
// not randomized. The handle stored in the pose must stay the same even where the model behind it
// is a new object, so that whoever holds the handle still reaches the character.
TEST_F(NpcRandomizer, UpdateRecreatesOnlyWhatItMayAndKeepsEveryHandle)
{
    loadGlobals(town);
    auto& poses = loadPoses({modelPose("a", "$crowd", placedAt(0, 0, 0)), modelPose("b", "$crowd", placedAt(5, 0, 0)),
                             modelPose("c", "$crowd", placedAt(9, 0, 0)), modelPose("d", "$crowd", placedAt(20, 0, 0)),
                             modelPose("plain", "barrel", placedAt(30, 0, 0))});
    ASSERT_TRUE(poses.allocate());
    // A marker no new model carries tells a re-created character from a kept one.
    const auto mark = [&](const char* name) {
        Model* model = modelOf(pose<Q7Pose_Model>(name));
        model->walkDistance = 77.0f;
        return model->handle();
    };
    const auto kept = [&](const char* name) { return modelOf(pose<Q7Pose_Model>(name))->walkDistance == 77.0f; };
    const ObjectHandle a = mark("a"), b = mark("b"), c = mark("c");
    mark("d");
    mark("plain");

    // Never drawn since made: (false, false) leaves all of them.
    scene->updateNpcRandomizer(false, false);
    for (const char* name : {"a", "b", "c", "d", "plain"})
        EXPECT_TRUE(kept(name)) << name;

    // A hidden one is skipped even with all; a deleted one is made again.
    modelOf(pose<Q7Pose_Model>("c"))->setVisible(false, 0.0f);
    // Deletes the model behind the pose's back, so the pose is left with a character to make
    // again.
    ASSERT_TRUE(scene->deleteModel(modelOf(pose<Q7Pose_Model>("d"))));
    scene->updateNpcRandomizer(true, true);
    EXPECT_FALSE(kept("a"));
    EXPECT_FALSE(kept("b"));
    EXPECT_TRUE(kept("c"));
    // Its pose names a model directly and not a "$" group, so even a full update leaves it alone.
    EXPECT_TRUE(kept("plain"));
    ASSERT_NE(modelOf(pose<Q7Pose_Model>("d")), nullptr);
    EXPECT_EQ(pose<Q7Pose_Model>("a").handle, a);
    EXPECT_EQ(pose<Q7Pose_Model>("b").handle, b);
    EXPECT_EQ(pose<Q7Pose_Model>("c").handle, c);
    EXPECT_STREQ(modelOf(pose<Q7Pose_Model>("a"))->name(), "a");
    EXPECT_TRUE(modelOf(pose<Q7Pose_Model>("a"))->hasFlag2(NpcRandomizedFlag));
    // The four characters and the plain model make five. A higher count would mean that a replaced
    // model was left in the list beside its successor.
    EXPECT_EQ(scene->list(Scene::List::Models).count(), 5);
    poses.deallocate();
}

// The character being made again is gone when its replacement is picked: with
// no other model near, both variants weigh alike and the new one keeps the old
// one's variant about half of the times, not never.
TEST_F(NpcRandomizer, AReCreatedCharacterIsPickedWithoutTheOneItReplaces)
{
    loadGlobals(town);
    auto& poses = loadPoses({modelPose("alone", "$crowd", placedAt(0, 0, 0))});
    ASSERT_TRUE(poses.allocate());
    // The standard deviation of the share over 400 remakes is 0.025, so the tolerance of 0.1 is
    // four deviations wide.
    constexpr int Remakes = 400;
    int same = 0;
    for (int i = 0; i < Remakes; ++i) {
        // Copied into a string because the model it is read from is replaced by the update on the
        // next line.
        const std::string before = dataOf(*modelOf(pose<Q7Pose_Model>("alone")));
        scene->updateNpcRandomizer(true, true);
        const Model* made = modelOf(pose<Q7Pose_Model>("alone"));
        ASSERT_NE(made, nullptr);
        same += dataOf(*made) == before ? 1 : 0;
    }
    EXPECT_NEAR(static_cast<double>(same) / Remakes, 0.5, 0.1);
    poses.deallocate();
}

TEST_F(NpcRandomizer, AReCreatedCharacterKeepsTheRangesOfItsFirstActionItem)
{
    loadGlobals(town);
    auto& poses = loadPoses({modelPose("a", "$crowd")});
    ASSERT_TRUE(poses.allocate());
    Model* old = modelOf(pose<Q7Pose_Model>("a"));
    ASSERT_EQ(old->actionItems().items().size(), 1u);
    ModelActionItem& item = old->actionItems().items().front();
    // Every field gets a different value, so ranges copied into the wrong field would be noticed.
    // All of them are exact in binary, which allows the comparisons for equality below.
    item.maxRange3d = 31.0f;
    item.minRange3d = 3.0f;
    item.minRange2d = 0.25f;
    item.maxRange2d = 0.75f;
    item.minSize2d = 0.125f;
    old->walkDistance = 77.0f;
    // From here on "old" and "item" refer to a model that has been replaced and must not be used.
    // The new one is fetched through the pose.
    scene->updateNpcRandomizer(true, true);
    Model* made = modelOf(pose<Q7Pose_Model>("a"));
    ASSERT_NE(made, nullptr);
    // The marker must be gone, or the checks below would only be reading the ranges back from the
    // model they were set on.
    ASSERT_NE(made->walkDistance, 77.0f);
    ASSERT_EQ(made->actionItems().items().size(), 1u);
    const ModelActionItem& kept = made->actionItems().items().front();
    EXPECT_EQ(kept.maxRange3d, 31.0f);
    EXPECT_EQ(kept.minRange3d, 3.0f);
    EXPECT_EQ(kept.minRange2d, 0.25f);
    EXPECT_EQ(kept.maxRange2d, 0.75f);
    EXPECT_EQ(kept.minSize2d, 0.125f);
    poses.deallocate();
}

// Re-creation keeps a handle by reserving it for the next object. When no object is made, that
// reservation must be withdrawn, or an unrelated object created later would receive the
// character's old handle.
TEST_F(NpcRandomizer, AReCreationThatMakesNothingLeavesNoHandlePromised)
{
    loadGlobals(town);
    auto& poses = loadPoses({modelPose("a", "$solo")});
    ASSERT_TRUE(poses.allocate());
    const ObjectHandle old = pose<Q7Pose_Model>("a").handle;
    // Takes a slot of its own now so that it can be freed after the character's, which makes the
    // slot the next object should get predictable.
    auto spare = std::make_unique<objecttest::TestObject>("spare");
    const ObjectHandle spareHandle = spare->handle();
    // The tables are gone: the re-creation finds no variant and makes nothing.
    GameCore::instance().variables().globals().release();
    LogWatch log;
    scene->updateNpcRandomizer(true, true);
    EXPECT_FALSE(pose<Q7Pose_Model>("a").hasObject());
    EXPECT_TRUE(log.saw("\n\nCan't find script variable [globals.npcrandomization.town.solo.morning]"));
    // The next object takes the slot freed last, not the released character's.
    spare.reset();
    // Getting the spare's handle shows the normal choice of slot at work. A reservation left
    // behind would have given this object the old character's handle.
    objecttest::TestObject other("other");
    EXPECT_EQ(other.handle(), spareHandle);
    EXPECT_NE(other.handle(), old);
    poses.deallocate();
}

// The leading "^" of the pose's model name is gone from the action's model list, while the "$"
// that marks a group stays.
TEST_F(NpcRandomizer, AnActionPoseOfAGroupAcceptsItsVariantsAndTakesTheirAnimations)
{
    loadGlobals(town);
    auto& poses = loadPoses({modelPose("act", "^$named")});
    Model* guard = scene->createModel("guard", "g", Matrix43::identity(), nullptr, 0);
    Model* barrel = scene->createModel("barrel", "b", Matrix43::identity(), nullptr, 0);
    ASSERT_TRUE(guard && barrel);
    ActionPose action;
    ASSERT_TRUE(scene->findActionPose("act", action));
    EXPECT_EQ(action.models, "$named");

    // The guard's texture set 0 fits only the variant for any set.
    EXPECT_TRUE(scene->applyNpcRandomization(*guard, action, false));
    // With the last argument false the call only tells whether the model fits and leaves the
    // pose's animations as they were. With true it also writes the matching variant's animations
    // into the pose.
    EXPECT_STREQ(pose<Q7Pose_Model>("act").animation, "");
    EXPECT_TRUE(scene->applyNpcRandomization(*guard, action, true));
    EXPECT_STREQ(pose<Q7Pose_Model>("act").animation, "any");
    EXPECT_STREQ(pose<Q7Pose_Model>("act").faceAnimation, "f2");
    EXPECT_FALSE(scene->applyNpcRandomization(*barrel, action, true));

    ActionPose plain = action;
    // Without the "$" the name is no group, so there is nothing to apply, even though it is
    // exactly the guard's model name.
    plain.models = "guard";
    EXPECT_FALSE(scene->applyNpcRandomization(*guard, plain, true));
    (void)poses;
}

// The model name and texture set select the variant as in a pick by name, and the two strings
// receive its body and face animations. The monk is refused because this group has no row for it.
TEST_F(NpcRandomizer, AModelAsksItsGroupForTheSequencesOfItsVariant)
{
    loadGlobals(town);
    std::string body, face;
    EXPECT_TRUE(scene->pickNpcSequences("solo", "guard", 0, body, face));
    EXPECT_EQ(body, "stand_g");
    EXPECT_EQ(face, "smile_g");
    EXPECT_FALSE(scene->pickNpcSequences("solo", "monk", 0, body, face));
}

TEST_F(NpcRandomizer, TheGroupsAreListedAmongTheModelNames)
{
    loadGlobals(town);
    NameList names;
    ASSERT_TRUE(StringHelper::listGroup(0, names));
    // The model names come first and the groups follow in the order they were added. "$crowd" is
    // listed once although it has tables for two light modes.
    EXPECT_EQ(names, (NameList{"barrel", "guard", "monk", "$crowd", "$solo", "$named"}));
    std::vector<std::string> groups;
    // The groups belong to the current scene, so without one the list stays empty although the
    // variables are still loaded.
    GameCore::instance().saveGame().setCurrentScene(nullptr);
    listNpcRandomizationGroups(groups);
    EXPECT_TRUE(groups.empty());
}

} // namespace
