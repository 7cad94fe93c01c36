// The demo's background character walking its trajectory, with the game
// started inside the test program on the null graphics device and its clocks
// stepping a twentieth of a second a frame: under [debug]
// character_animator_log its animator logs the states of its walk, its rules
// play the walk clip while it walks, and it walks off from its pose, its left
// foot coming down once a walk cycle.

#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <string>
#include <vector>

#include "character/Character.h"
#include "character/CharacterAnimator.h"
#include "core/GameCore.h"
#include "core/Time.h"
#include "model/Model.h"
#include "model/animation/AnimationInstance.h"
#include "scene/Q7Pose.h"
#include "scene/Scene.h"
#include "tests/app/DemoSteps.h"
#include "tests/app/GameRun.h"

namespace {

constexpr const char* VillagerPrefix = "Character [villager] animator :  ";

class DemoCrowdWalkLog : public apptest::DemoSteps {
protected:
    void SetUp() override
    {
        clocks.install();
        startDemo("[debug]\r\ncharacter_animator_log=true\r\n");
        collect();
    }

    Model* villager()
    {
        auto* pose = dynamic_cast<Q7Pose_Model*>(scene->findWaypoint("villager", false));
        GameObject* object = pose && !pose->handle.empty() ? pose->handle.get() : nullptr;
        return object && object->kind() == GameObjectKind::Model ? static_cast<Model*>(object) : nullptr;
    }
    // One frame a twentieth of a second long; it notes what the villager's body
    // plays in its animator's state.
    void step() override
    {
        Model* npc = villager();
        auto* character = npc ? dynamic_cast<Character*>(npc->controller()) : nullptr;
        const int32_t state = character ? character->animator.state : -1;
        advance(0.05);
        if (!npc || npc != villager())
            return;
        for (const auto& instance : npc->animation.body.instances)
            clipsInState.insert(std::string(CharacterAnimator::stateName(state)) + ":" + instance->name());
    }
    // Steps up to `frames` frames until the villager stands `distance` from
    // where it stood; how far it got.
    float walkOff(float distance, int frames)
    {
        Model* npc = villager();
        if (!npc) {
            ADD_FAILURE() << "no villager";
            return 0.0f;
        }
        const Vector start = npc->world.translation();
        float walked = 0.0f;
        for (int i = 0; i < frames && walked < distance; ++i) {
            step();
            collect();
            npc = villager();
            if (!npc) {
                ADD_FAILURE() << "the villager is gone at frame " << i;
                return walked;
            }
            const Vector at = npc->world.translation();
            walked = std::hypot(at.x - start.x, at.z - start.z);
        }
        return walked;
    }
    std::vector<std::string> stateChanges() const
    {
        std::vector<std::string> changes;
        for (const std::string& line : lines)
            if (line.rfind(VillagerPrefix, 0) == 0)
                changes.push_back(line.substr(std::string(VillagerPrefix).size()));
        return changes;
    }

    std::set<std::string> clipsInState;
};

TEST_F(DemoCrowdWalkLog, TheVillagersAnimatorLogsItsWalkAndItsRulesPlayTheWalkClip)
{
    if (IsSkipped())
        return;
    ASSERT_NE(villager(), nullptr);
    EXPECT_GE(walkOff(3.0f, 240), 3.0f) << "it walks off from its pose";
    Model* npc = villager();
    ASSERT_NE(npc, nullptr);
    auto* character = dynamic_cast<Character*>(npc->controller());
    ASSERT_NE(character, nullptr);
    EXPECT_EQ(character->animator.state, CharacterAnimator::WalkFar);

    // Sent along its trajectory, it turns toward the way and walks far.
    EXPECT_TRUE(saw("Controller[villager]: go to [villager]"));
    const std::vector<std::string> changes = stateChanges();
    apptest::expectInOrder(changes,
                           {"(Disabled)->(Begin walking)", "(Begin walking)->(Rotate 2 aim)", "(Rotate 2 aim)->(Walk far)"});
    ASSERT_FALSE(changes.empty());
    EXPECT_EQ(changes.back(), "(Rotate 2 aim)->(Walk far)") << ::testing::PrintToString(changes);
    // Its rules chose the clips: the turn while turning, the walk while walking far.
    EXPECT_TRUE(clipsInState.count("Rotate 2 aim:hero_turn")) << ::testing::PrintToString(clipsInState);
    EXPECT_TRUE(clipsInState.count("Walk far:hero_walk")) << ::testing::PrintToString(clipsInState);
    EXPECT_FALSE(clipsInState.count("Walk far:hero_stand"));
}

// The villager's footsteps under [debug] sound_log: the sound core logs each
// footstep sound it makes ("PUSH sound [AUTO] in [fs_default(male)l_01]"), or
// why it made none ("... not created: [fs_default(male)l_01] was created ..."
// for the same sound within a tenth of a second).
class DemoCrowdFootsteps : public DemoCrowdWalkLog {
protected:
    void SetUp() override
    {
        clocks.install();
        // The watchman keeps his post: when he sets out, the hero's companion
        // walks off, and her steps sound as the villager's do.
        startDemo("[debug]\r\ncharacter_animator_log=true\r\nsound_log=true\r\n[script]\r\nwatch_pause=600\r\n");
        collect();
    }

    // Whether the log line tells of a footstep sound of the foot ('l' or 'r').
    static bool footstep(const std::string& line, char foot)
    {
        const std::string sound = std::string("fs_default(male)") + foot + "_01";
        return line == "PUSH sound [AUTO] in [" + sound + "]" ||
               (line.rfind("Sound [] on channel [effect] not created: [" + sound + "]", 0) == 0);
    }
};

// At any frame rate the villager's walk puts each foot down once a walk cycle
// (24 frames of 0.04 s). A walk clip that its rules started again every second
// faded a second instance of the clip in over the first: at some frame rates
// both stepped with the left foot a few frames apart, at others neither did.
TEST_F(DemoCrowdFootsteps, TheVillagerStepsWithEachFootOnceAWalkCycle)
{
    if (IsSkipped())
        return;
    // The hero, whose footsteps sound the same, walks to the gate first.
    ASSERT_TRUE(runUntil("log():Demo walk arrived at [gate]", 200));
    // His companion, who follows him, comes to a stop near him.
    Model* companion = sceneModel("companion");
    ASSERT_NE(companion, nullptr);
    ASSERT_NE(companion->controller(), nullptr);
    const auto moving = [companion] { return std::string(companion->controller()->getState("movement")) != "idle"; };
    for (int i = 0; i < 200 && moving(); ++i)
        step();
    ASSERT_FALSE(moving());
    constexpr double Cycle = 24 * 0.04;
    for (const double frameSeconds : {0.035, 0.045}) {
        SCOPED_TRACE(frameSeconds);
        // The game times of each foot's steps, each with the stretch of
        // walking far it fell in: a turn at a corner starts the walk anew.
        struct Step {
            double time;
            int stretch;
        };
        std::vector<Step> steps[2];
        int stretch = 0;
        bool walking = false;
        for (double walked = 0.0; walked < 4.0; walked += frameSeconds) {
            const std::size_t seen = lines.size();
            advance(frameSeconds);
            Model* npc = villager();
            ASSERT_NE(npc, nullptr);
            auto* character = dynamic_cast<Character*>(npc->controller());
            ASSERT_NE(character, nullptr);
            const bool walkingNow = character->animator.state == CharacterAnimator::WalkFar;
            stretch += walkingNow && !walking ? 1 : 0;
            walking = walkingNow;
            const double now = GameCore::instance().clocks().game.time;
            for (std::size_t i = seen; i < lines.size(); ++i) {
                for (int foot = 0; foot < 2; ++foot) {
                    if (footstep(lines[i], foot == 0 ? 'l' : 'r'))
                        steps[foot].push_back({now, walking ? stretch : -1});
                }
            }
        }
        for (int foot = 0; foot < 2; ++foot) {
            int gaps = 0;
            for (std::size_t i = 1; i < steps[foot].size(); ++i) {
                const Step& step = steps[foot][i];
                if (step.stretch < 0 || step.stretch != steps[foot][i - 1].stretch)
                    continue;
                ++gaps;
                EXPECT_NEAR(step.time - steps[foot][i - 1].time, Cycle, 0.25 * Cycle)
                    << (foot == 0 ? "left" : "right") << " foot at " << step.time;
            }
            EXPECT_GE(gaps, 1) << (foot == 0 ? "left" : "right") << " foot: " << steps[foot].size() << " steps";
        }
    }
}

// Two games one after the other in one program: in the first the hero walks
// its way to the gate; the game ends and a new one starts, its game clock
// going on from the first game's, and its villager walks off from its pose,
// its figure following its physics body.
class DemoCrowdWalkNewGame : public DemoCrowdWalkLog {
protected:
    // Ends the running game as the fixture's end does and starts the written
    // demo again, into its scene.
    void startNewGame()
    {
        apptest::releaseDemoOnNullDevice();
        enterDemo();
        collect();
    }
};

TEST_F(DemoCrowdWalkNewGame, TheVillagerOfAGameStartedAfterAnotherWalks)
{
    if (IsSkipped())
        return;
    ASSERT_TRUE(runUntil("log():Demo walk arrived at [gate]", 200)) << "the first game's hero walks";
    const double firstGameEnded = GameCore::instance().clocks().game.time;
    ASSERT_GT(firstGameEnded, 0.0);

    startNewGame();
    if (HasFatalFailure())
        return;
    Model* npc = villager();
    ASSERT_NE(npc, nullptr);
    ASSERT_NE(npc->controller(), nullptr);
    EXPECT_GE(walkOff(3.0f, 240), 3.0f) << "the villager of the second game walks off from its pose";
    EXPECT_GT(GameCore::instance().clocks().game.time, firstGameEnded);
}

} // namespace
