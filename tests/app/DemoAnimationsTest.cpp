// The demo's story on the null device browses the packages' shared animations
// through the script class "Animations": as the story begins, the group of the
// hero's figure names its clip "hero.bow", which the watchman then plays once
// before it turns on as its pose has it.

#include <gtest/gtest.h>

#include <string>

#include "core/GameCore.h"
#include "model/Model.h"
#include "model/animation/AnimationInstance.h"
#include "tests/app/DemoSteps.h"

namespace {

class DemoAnimations : public apptest::DemoSteps {};

TEST_F(DemoAnimations, TheStoryPlaysTheClipOfTheHerosSharedGroupOnTheWatchman)
{
    startDemo("");
    if (IsSkipped() || HasFatalFailure())
        return;
    clocks.install();
    collect();
    EXPECT_TRUE(saw("log():Demo animation [hero.bow] of group [hero.] played on [watchman]"));
    auto* watchman = dynamic_cast<Model*>(GameCore::instance().findObject("watchman", false).get());
    ASSERT_NE(watchman, nullptr);
    step();
    const auto& instances = watchman->animation.body.instances;
    ASSERT_FALSE(instances.empty());
    EXPECT_EQ(std::string(instances.front()->name()), "hero.bow");
    // Its data came from the shared package group.
    EXPECT_TRUE(instances.front()->has(AnimationInstance::Initialised));
    EXPECT_FALSE(instances.front()->has(AnimationInstance::Failed));

    // The bow over, the figure turns on as its pose has it.
    frames(60);
    ASSERT_FALSE(instances.empty());
    EXPECT_EQ(std::string(instances.back()->name()), "hero_turn");
}

} // namespace
