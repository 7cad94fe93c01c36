// The demo game started inside the test program on the null graphics device,
// its game clock stepping a twentieth of a second a frame: on timers of its
// scene the demo script hides the crate and shows it again through the class
// "Object" and moves the fire onto the waypoint "start" through the class
// "Particle"; once its walk is over the character plays the sequence
// "[hero_turn]" through the class "Object".

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "core/GameCore.h"
#include "core/Logger.h"
#include "core/Time.h"
#include "model/Model.h"
#include "model/animation/AnimationInstance.h"
#include "scene/Particle.h"
#include "script/ScriptCore.h"
#include "script/ScriptEngine.h"
#include "tests/app/CounterClocks.h"
#include "tests/app/DemoSteps.h"
#include "tests/app/GameRun.h"

namespace {

// The waypoint the fire goes to.
constexpr float FireGoalX = 0.0f;
constexpr float FireGoalY = 0.0f;
constexpr float FireGoalZ = 4.0f;

class DemoObjectSteps : public apptest::DemoSteps {
protected:
    void SetUp() override
    {
        startDemo("");
        collect();
        if (IsSkipped() || HasFatalFailure())
            return;
        clocks.install();
    }

    static Model* model(const char* name)
    {
        GameObject* found = GameCore::instance().findObject(name, false).get();
        return found && found->kind() == GameObjectKind::Model ? static_cast<Model*>(found) : nullptr;
    }
    static Particle* particle(const char* name)
    {
        GameObject* found = GameCore::instance().findParticle(name, false).get();
        return found && found->kind() == GameObjectKind::Particle ? static_cast<Particle*>(found) : nullptr;
    }

    // The script's own lines, for a failure's message.
    std::string scriptLines() const
    {
        std::string out;
        for (const std::string& line : lines)
            if (line.rfind("log():", 0) == 0 || line.find("rror") != std::string::npos)
                out += line + "\n";
        return out;
    }
};

TEST_F(DemoObjectSteps, TheCrateHidesAndShowsAndTheFireMovesToAWaypoint)
{
    if (IsSkipped())
        return;
    Model* crate = model("crate");
    ASSERT_NE(crate, nullptr);
    EXPECT_TRUE(crate->hasFlag(modelflag::Shown));

    ASSERT_TRUE(runUntil("log():Demo object [crate] hidden", 40)) << scriptLines();
    EXPECT_FALSE(crate->hasFlag(modelflag::Shown));
    EXPECT_TRUE(saw("Hide object crate"));

    ASSERT_TRUE(runUntil("log():Demo fire [campfire] teleported to [start]", 40));
    Particle* fire = particle("campfire");
    ASSERT_NE(fire, nullptr);
    const Vector at = fire->matrix.translation();
    EXPECT_FLOAT_EQ(at.x, FireGoalX);
    EXPECT_FLOAT_EQ(at.y, FireGoalY);
    EXPECT_FLOAT_EQ(at.z, FireGoalZ);

    ASSERT_TRUE(runUntil("log():Demo object [crate] shown", 60));
    EXPECT_TRUE(crate->hasFlag(modelflag::Shown));
    EXPECT_TRUE(saw("Show object crate"));

    apptest::expectInOrder(lines, {"log():Demo scene [demo] entered", "log():Demo object [crate] hidden",
                                   "log():Demo fire [campfire] teleported to [start]", "log():Demo object [crate] shown"});
    for (const char* refused : {"log():Demo object [crate] not hidden", "log():Demo object [crate] not shown",
                                "log():Demo fire [campfire] not teleported"})
        EXPECT_FALSE(saw(refused)) << refused;
}

TEST_F(DemoObjectSteps, TheHeroPlaysASequenceOnceItsWalkIsOver)
{
    if (IsSkipped())
        return;
    Model* hero = model("hero");
    ASSERT_NE(hero, nullptr);
    ASSERT_TRUE(runUntil("log():Demo sequence [hero_turn] played on [hero]", 300)) << scriptLines();
    apptest::expectInOrder(lines,
                           {"log():Demo walk arrived at [gate]", "log():Demo sequence [hero_turn] played on [hero]"});
    EXPECT_FALSE(saw("Fail to play animation sequence for object [hero]"));
    EXPECT_FALSE(saw("log():Demo sequence [hero_turn] not played on [hero]"));
    // The turn clip is on the body stack.
    bool turning = false;
    for (const auto& instance : hero->animation.body.instances)
        turning = turning || std::string(instance->name()) == "hero_turn";
    EXPECT_TRUE(turning);
    EXPECT_TRUE(hero->animation.isPlaying());
}

} // namespace
