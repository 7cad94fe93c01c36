// The demo's companion on the null device, its game clock stepping a
// twentieth of a second a frame: from the scene's entry she follows the
// hero by her walk distance, keeping within her follow range while he walks
// to the gate and stopping near him when he stops there. A save made while
// she follows and restored gives her the same follow target back, and she
// follows on. When the watchman sets out on his round she leaves for her
// resting place; its action trigger sends her straight on to it, on through
// a save and restore, and there she bows.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "character/Character.h"
#include "character/CharacterAnimator.h"
#include "character/ControllerTarget.h"
#include "core/DataStream.h"
#include "core/GameCore.h"
#include "core/PathTable.h"
#include "model/Model.h"
#include "model/animation/AnimationInstance.h"
#include "story/SaveFile.h"
#include "story/SaveGame.h"
#include "tests/app/DemoSteps.h"
#include "tests/app/RemadeCharacterParts.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Her follow: near 1, far a quarter of her walk distance of 16; beyond far x
// 1.5 she would run, and a new destination comes only once she is farther
// than (near + far) x 0.6.
constexpr float Near = 1.0f;
constexpr float Far = 4.0f;
constexpr float RunBeyond = Far * 1.5f;
constexpr float CloseEnough = (Near + Far) * 0.6f;
// Her resting place by the campfire, facing it (-z).
constexpr float RestX = -1.5f;
constexpr float RestZ = 6.0f;

float apart(const Model& a, const Model& b)
{
    const Vector gap = a.world.translation() - b.world.translation();
    return std::hypot(gap.x, gap.z);
}

class DemoCompanion : public apptest::DemoSteps {
protected:
    void SetUp() override
    {
        clocks.install();
        // The watchman sets out three seconds after the hero reached the gate.
        startDemo("[script]\r\nwatch_pause=3\r\n");
        collect();
        if (IsSkipped() || HasFatalFailure())
            return;
        findFigures();
    }
    void findFigures()
    {
        hero = sceneModel("hero");
        companion = sceneModel("companion");
        ASSERT_NE(hero, nullptr);
        ASSERT_NE(companion, nullptr);
        ASSERT_NE(companion->controller(), nullptr) << "the figure's capsule makes her a character";
        ASSERT_EQ(companion->controller()->getType(), ModelController::CharacterType);
    }
    CharacterAnimator& animator() { return static_cast<Character*>(companion->controller())->animator; }
    const ControllerTarget* target() { return animator().target.get(); }
    ControllerTargetType targetType() { return target() ? target()->getType() : ControllerTargetType::NONE; }
    // Her follow target, checked to follow the hero at her distances.
    void expectFollowingTheHero()
    {
        ASSERT_EQ(targetType(), ControllerTargetType::FOLLOW);
        const auto& follow = static_cast<const ControllerTarget_FOLLOW&>(*target());
        EXPECT_EQ(follow.object, hero->handle());
        EXPECT_EQ(follow.nearDistance, Near);
        EXPECT_EQ(follow.farDistance, Far);
        EXPECT_TRUE(companion->controller()->isMoving());
    }
    // Saves the game under `name` and restores it as the menu does (from a
    // queued call); written again at once, the game gives the saved body but
    // for the marks the restore sets by design.
    void saveAndRestore(const char* name)
    {
        GameCore& core = GameCore::instance();
        ASSERT_TRUE(core.saveGame().save(name, nullptr));
        const int32_t camera = core.cameraMode();
        core.saveGame().flags |= SaveGame::QueuedCallBit;
        core.saveGame().restoreGame(name);
        core.saveGame().flags &= ~SaveGame::QueuedCallBit;
        core.cameraMode() = camera;
        core.applyCameraMode(false, CurrentTime(-1.0));
        collect();
        ASSERT_TRUE(core.saveGame().flags & SaveGame::LoadedBit) << ::testing::PrintToString(lines);
        scene = core.saveGame().currentScene();
        ASSERT_NE(scene, nullptr);
        findFigures();
        const std::string path = std::string(core.paths()[PathTable::UserSaveFolder]) + "/" + name + ".jpg";
        SaveHeader header;
        MemoryStream body;
        ASSERT_TRUE(loadSaveFile(path, header, body, [](MemoryStream&) { return true; }));
        MemoryStream again(true);
        ASSERT_GT(core.save_all(again), 0);
        EXPECT_EQ(apptest::differencesAfterRestore(Bytes(body.data(), body.data() + body.size()),
                                                   Bytes(again.data(), again.data() + again.size()), *scene),
                  "");
    }
    // Frames while the hero walks: she keeps within her range. False when he
    // stood still a whole frame (or after `limit` frames).
    void followWhileHeWalks(int limit)
    {
        for (int i = 0; i < limit; ++i) {
            const Vector before = hero->world.translation();
            step();
            const Vector after = hero->world.translation();
            if (std::hypot(after.x - before.x, after.z - before.z) < 1e-4f && saw("log():Demo walk arrived at [gate]"))
                return;
            EXPECT_LE(apart(*hero, *companion), RunBeyond) << "frame " << i;
            farthest = std::max(farthest, apart(*hero, *companion));
        }
    }
    std::vector<std::string> bodyClips() const
    {
        std::vector<std::string> names;
        for (const auto& instance : companion->animation.body.instances)
            names.emplace_back(instance->name());
        return names;
    }

    Model* hero = nullptr;
    Model* companion = nullptr;
    float farthest = 0.0f;
};

TEST_F(DemoCompanion, SheFollowsTheHeroThroughARestoreStopsWithHimAndGoesStraightToHerRest)
{
    if (IsSkipped())
        return;
    EXPECT_TRUE(saw("log():Demo companion [companion] follows at [16]"));
    EXPECT_EQ(companion->walkDistance, 16.0f);
    step();
    // Her walk distance gave her a follow target at once: the main character, the hero.
    expectFollowingTheHero();
    const Vector start = companion->world.translation();

    // Some way into his walk she walks after him, keeping within her range.
    for (int i = 0; i < 200 && animator().state != CharacterAnimator::WalkFar; ++i)
        followWhileHeWalks(1);
    ASSERT_EQ(animator().state, CharacterAnimator::WalkFar);
    followWhileHeWalks(5);

    // Saved while she walks after him and restored as the menu does it.
    const Matrix43 savedPlace = companion->world;
    saveAndRestore("midfollow");
    if (HasFatalFailure())
        return;
    // Her follow target came back with her, and where she was.
    expectFollowingTheHero();
    EXPECT_EQ(animator().state, CharacterAnimator::WalkFar);
    EXPECT_NEAR(companion->world.translation().x, savedPlace.translation().x, 1e-4f);
    EXPECT_NEAR(companion->world.translation().z, savedPlace.translation().z, 1e-4f);

    // She follows on while he walks on to the gate.
    const Vector restored = companion->world.translation();
    followWhileHeWalks(200);
    ASSERT_TRUE(saw("log():Demo walk arrived at [gate]"));
    EXPECT_GT(companion->world.translation().x - restored.x, 1.0f) << "she walked on after the restore";
    EXPECT_GT(companion->world.translation().x - start.x, 2.0f);
    EXPECT_GT(farthest, CloseEnough) << "she fell behind enough to need a new destination";

    // He stands at the gate: she comes up to him and stops, following still.
    for (int i = 0;
         i < 200 && !(animator().state == CharacterAnimator::SkipWalking && apart(*hero, *companion) <= CloseEnough);
         ++i)
        step();
    const Vector stopped = companion->world.translation();
    frames(6);
    EXPECT_NEAR(companion->world.translation().x, stopped.x, 1e-3f);
    EXPECT_NEAR(companion->world.translation().z, stopped.z, 1e-3f);
    EXPECT_LE(apart(*hero, *companion), CloseEnough);
    EXPECT_GE(apart(*hero, *companion), Near - 0.3f);
    expectFollowingTheHero();

    // The watchman sets out: she stops following and heads for her rest,
    // whose action trigger sends her on straight to it.
    ASSERT_TRUE(runUntil("log():Demo companion [companion] leaves for [[hero_rest]]", 200));
    EXPECT_LT(companion->walkDistance, 0.0f);
    EXPECT_EQ(targetType(), ControllerTargetType::WAYPOINT);
    for (int i = 0; i < 200 && targetType() != ControllerTargetType::DIRECT_WAYPOINT; ++i)
        step();
    ASSERT_EQ(targetType(), ControllerTargetType::DIRECT_WAYPOINT);
    EXPECT_STREQ(target()->getName(), "[hero_rest]");
    // Saved on her way there (her straight way made) and restored, she goes
    // on straight to it.
    step();
    ASSERT_FALSE(target()->isPending());
    ASSERT_TRUE(animator().commandActive());
    saveAndRestore("midrest");
    if (HasFatalFailure())
        return;
    ASSERT_EQ(targetType(), ControllerTargetType::DIRECT_WAYPOINT);
    EXPECT_STREQ(target()->getName(), "[hero_rest]");
    EXPECT_FALSE(target()->isPending()) << "its straight way was made before the save";
    ASSERT_NE(animator().pathGrid(), nullptr) << "and comes back with her";
    EXPECT_TRUE(animator().commandActive());
    const auto bowing = [this] {
        const std::vector<std::string> clips = bodyClips();
        return std::find(clips.begin(), clips.end(), "hero_rest") != clips.end();
    };
    for (int i = 0; i < 200 && !bowing(); ++i)
        step();
    // On her resting place, facing the fire, she bows.
    ASSERT_TRUE(bowing()) << ::testing::PrintToString(bodyClips());
    const Vector at = companion->world.translation();
    EXPECT_LT(std::hypot(at.x - RestX, at.z - RestZ), 0.2f) << at.x << ", " << at.z;
    EXPECT_NEAR(companion->world.axis(0).z, -1.0f, 0.05f);
    for (const std::string& line : lines) {
        for (const char* fault : {"Fail to play animation sequence", "Expected model waypoint destination",
                                  "Trajectory target", "Direct waypoint target"})
            EXPECT_EQ(line.find(fault), std::string::npos) << line;
    }
}

} // namespace
