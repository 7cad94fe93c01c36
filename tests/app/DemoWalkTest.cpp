// The demo game started inside the test program on the null graphics device,
// its game clock stepping a twentieth of a second a frame: the walk script
// sends the scene's character to its waypoint, the character's rules play its
// clips, the walk clip's root motion carries it over the scene's grid through
// the trigger (whose handler the script logs) onto the waypoint, and the
// animator logs its states under [debug] character_animator_log. A save made
// midway and restored walks on to the waypoint.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "character/Character.h"
#include "character/CharacterAnimator.h"
#include "core/GameCore.h"
#include "core/Logger.h"
#include "core/Time.h"
#include "model/Model.h"
#include "model/animation/AnimationInstance.h"
#include "scene/Scene.h"
#include "script/ScriptCore.h"
#include "script/ScriptEngine.h"
#include "story/SaveGame.h"
#include "tests/app/CounterClocks.h"
#include "tests/app/DemoSteps.h"
#include "tests/app/GameRun.h"

namespace {

constexpr const char* AnimatorPrefix = "Character [hero] animator :  ";
// The waypoint "gate" on the ground, and the walk clip's speed.
constexpr float GateX = 2.5f;
constexpr float GateZ = 2.5f;
constexpr float WalkSpeed = 2.5f;
constexpr double FrameSeconds = 0.05;
// Frames of the walk's fade-in from standing (its rule blends over 0.2 s).
constexpr int FadeInFrames = 5;

class DemoWalk : public apptest::DemoSteps {
protected:
    void SetUp() override
    {
        // The counter clocks run the demo's load too: its loading screen's
        // redraws advance them by nothing.
        clocks.install();
        startDemo("[debug]\r\ncharacter_animator_log=true\r\n");
        collect();
        if (IsSkipped() || HasFatalFailure())
            return;
        GameObject* object = scene->findModel("hero").get();
        ASSERT_NE(object, nullptr);
        ASSERT_EQ(object->kind(), GameObjectKind::Model);
        hero = static_cast<Model*>(object);
        ASSERT_NE(hero->controller(), nullptr) << "the physics model's capsule makes the character";
        ASSERT_EQ(hero->controller()->getType(), ModelController::CharacterType);
    }

    CharacterAnimator& animator() { return static_cast<Character*>(hero->controller())->animator; }
    // The names of the clips the body plays.
    std::vector<std::string> bodyClips() const
    {
        std::vector<std::string> names;
        for (const auto& instance : hero->animation.body.instances)
            names.emplace_back(instance->name());
        return names;
    }
    // One frame a twentieth of a second long; it notes what the body plays in
    // the animator's state, and how far the hero went in "Walk far".
    void step() override
    {
        const int32_t state = animator().state;
        const Vector before = hero->world.translation();
        advance(FrameSeconds);
        for (const std::string& clip : bodyClips())
            clipsInState.insert(std::string(CharacterAnimator::stateName(state)) + ":" + clip);
        if (state == CharacterAnimator::Rotate2Aim)
            turnTime += GameCore::instance().clocks().game.delta;
        // Once the walk has faded in, a whole frame in "Walk far".
        if (state == CharacterAnimator::WalkFar && animator().state == CharacterAnimator::WalkFar &&
            ++walkFarFrames > FadeInFrames) {
            const Vector after = hero->world.translation();
            walkFarDistance += std::hypot(after.x - before.x, after.z - before.z);
            // A frame that loaded a resource restarted the world clock: it took no time.
            walkFarTime += GameCore::instance().clocks().game.delta;
        }
    }
    // The animator's state changes the log holds from its line `from` on.
    std::vector<std::string> stateChanges(std::size_t from = 0) const
    {
        std::vector<std::string> changes;
        for (std::size_t i = from; i < lines.size(); ++i)
            if (lines[i].rfind(AnimatorPrefix, 0) == 0)
                changes.push_back(lines[i].substr(std::string(AnimatorPrefix).size()));
        return changes;
    }

    Model* hero = nullptr;
    std::set<std::string> clipsInState;
    int walkFarFrames = 0;
    float walkFarDistance = 0.0f;
    double walkFarTime = 0.0;
    // Game time spent turning on the spot before the walk.
    double turnTime = 0.0;
};

TEST_F(DemoWalk, TheHeroWalksThroughTheTriggerOntoTheGateTellingTheScript)
{
    if (IsSkipped())
        return;
    // The scene's entry made the hero the main character and sent it off
    // from its start beside the crate.
    EXPECT_TRUE(saw("log():Demo walk started"));
    EXPECT_TRUE(hero->hasFlag(modelflag::MainCharacter));
    EXPECT_TRUE(animator().commandActive());
    const Vector start = hero->world.translation();
    EXPECT_NEAR(start.x, -3.0f, 0.05f);
    EXPECT_NEAR(start.z, 2.5f, 0.05f);

    ASSERT_TRUE(runUntil("log():Demo walk arrived at [gate]", 200));

    const Vector at = hero->world.translation();
    EXPECT_LT(std::hypot(at.x - GateX, at.z - GateZ), 0.2f) << at.x << ", " << at.z;
    // The hero crossed the trigger on its way.
    apptest::expectInOrder(lines, {"log():Demo scene [demo] entered", "log():Demo walk started",
                                   "log():Demo trigger [demo_gate_trigger] entered",
                                   "log():Demo trigger [demo_gate_trigger] left", "log():Demo walk arrived at [gate]"});

    // The typical states of a walk, after the script made the hero the main
    // character (which stops it) and sent it off.
    apptest::expectInOrder(stateChanges(), {"(Disabled)->(Wait command)", "(Wait command)->(Begin walking)",
                                            "(Begin walking)->(Rotate 2 aim)", "(Rotate 2 aim)->(Walk far)",
                                            "(Walk far)->(Walk near)", "(Walk near)->(Walk close)",
                                            "(Walk close)->(Aim position reached)",
                                            "(Aim position reached)->(Rotate dest direction)",
                                            "(Rotate dest direction)->(Execute action)",
                                            "(Execute action)->(update Orientation)",
                                            "(update Orientation)->(Wait command)"});

    // The rules chose the clips: the walk while walking far, standing while it
    // slides onto the spot.
    EXPECT_TRUE(clipsInState.count("Walk far:hero_walk"));
    EXPECT_FALSE(clipsInState.count("Walk far:hero_stand"));
    EXPECT_TRUE(clipsInState.count("Walk close:hero_stand"));
    // Standing across its way, the hero first turns a quarter on the spot with
    // the turn clip, at "angular_stay" (3 radians a second) until within 5 degrees.
    EXPECT_TRUE(clipsInState.count("Rotate 2 aim:hero_turn"));
    EXPECT_GE(turnTime, (90.0 - 5.0) * std::acos(-1.0) / 180.0 / 3.0 - FrameSeconds);
    // Walking far, the walk clip's root motion alone carries the hero: at its speed.
    ASSERT_GT(walkFarTime, 0.5);
    EXPECT_NEAR(walkFarDistance / walkFarTime, WalkSpeed, 0.1);

    // The character's data all reads: its tracker map, its clips on its
    // bones, its picture and normal map, its footsteps' sounds.
    for (const std::string& line : lines) {
        for (const char* fault : {"tracker data for model [hero]", "Can't use animation [hero_",
                                  "Fail to append control animation sequence", "texture [hero_skin",
                                  "Sound resource [fs_", "Invalid animation"})
            EXPECT_EQ(line.find(fault), std::string::npos) << line;
    }
}

// Saved while walking far and restored from that save as the menu does it (from
// a queued call), the hero walks on from where it was: same place, facing,
// state, route and clip, and it reaches the gate, telling the script the
// waypoint it was sent to.
TEST_F(DemoWalk, AWalkSavedMidwayGoesOnFromWhereItWasAfterTheRestore)
{
    if (IsSkipped())
        return;
    GameCore& core = GameCore::instance();
    // Some way into the walk, away from its turns and its end.
    for (int i = 0; i < 200 && walkFarFrames < FadeInFrames + 10; ++i)
        step();
    ASSERT_EQ(animator().state, CharacterAnimator::WalkFar);
    const Matrix43 savedWorld = hero->world;
    ASSERT_EQ(bodyClips(), std::vector<std::string>{"hero_walk"});
    const double savedClipPosition = hero->animation.body.instances.front()->position;
    const double savedStateTime = animator().stateTime;
    ASSERT_TRUE(core.saveGame().save("midwalk", nullptr));

    const int32_t camera = core.cameraMode();
    core.saveGame().flags |= SaveGame::QueuedCallBit;
    core.saveGame().restoreGame("midwalk");
    core.saveGame().flags &= ~SaveGame::QueuedCallBit;
    core.cameraMode() = camera;
    core.applyCameraMode(false, CurrentTime(-1.0));
    collect();
    ASSERT_TRUE(core.saveGame().flags & SaveGame::LoadedBit) << ::testing::PrintToString(lines);
    const std::size_t restoredAt = lines.size();

    scene = core.saveGame().currentScene();
    ASSERT_NE(scene, nullptr);
    GameObject* object = scene->findModel("hero").get();
    ASSERT_NE(object, nullptr);
    hero = static_cast<Model*>(object);
    ASSERT_NE(hero->controller(), nullptr);
    EXPECT_EQ(animator().state, CharacterAnimator::WalkFar);
    EXPECT_EQ(animator().stateTime, savedStateTime);
    EXPECT_TRUE(animator().hasTarget());
    ASSERT_NE(animator().pathGrid(), nullptr) << "the route comes back with the walker";
    // The walk clip comes back where it was. (The restore clears the main
    // character's move inputs, which asks its control for the standing clip
    // until the animator's next frame asks for the walk again.)
    ASSERT_FALSE(bodyClips().empty());
    EXPECT_EQ(bodyClips().front(), "hero_walk");
    EXPECT_EQ(hero->animation.body.instances.front()->position, savedClipPosition);
    for (int row = 0; row < 4; ++row) {
        EXPECT_NEAR(hero->world.axis(row).x, savedWorld.axis(row).x, 1e-4f) << row;
        EXPECT_NEAR(hero->world.axis(row).y, savedWorld.axis(row).y, 1e-4f) << row;
        EXPECT_NEAR(hero->world.axis(row).z, savedWorld.axis(row).z, 1e-4f) << row;
    }

    // The walk goes on at its speed and ends on the gate.
    clipsInState.clear();
    walkFarFrames = FadeInFrames;
    walkFarDistance = 0.0f;
    walkFarTime = 0.0;
    ASSERT_TRUE(runUntil("log():Demo walk arrived at [gate]", 200))
        << ::testing::PrintToString(stateChanges(restoredAt));
    const Vector at = hero->world.translation();
    EXPECT_LT(std::hypot(at.x - GateX, at.z - GateZ), 0.2f) << at.x << ", " << at.z;
    EXPECT_TRUE(clipsInState.count("Walk far:hero_walk"));
    EXPECT_TRUE(clipsInState.count("Walk close:hero_stand"));
    EXPECT_FALSE(clipsInState.count("Rotate 2 aim:hero_turn")) << "the restored walker turns no more";
    ASSERT_GT(walkFarTime, 0.2);
    EXPECT_NEAR(walkFarDistance / walkFarTime, WalkSpeed, 0.1);
    // The restored walk goes on to its end; nothing started it again.
    const std::vector<std::string> changes = stateChanges(restoredAt);
    apptest::expectInOrder(changes, {"(Walk far)->(Walk near)", "(Walk near)->(Walk close)",
                                     "(Walk close)->(Aim position reached)",
                                     "(Execute action)->(update Orientation)",
                                     "(update Orientation)->(Wait command)"});
    EXPECT_EQ(std::count(changes.begin(), changes.end(), "(Wait command)->(Begin walking)"), 0)
        << ::testing::PrintToString(changes);
}

} // namespace
