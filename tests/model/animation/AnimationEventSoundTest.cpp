// The sounds an animation's events start on a pushed model: a "sound" event of
// a playing animation plays in the instance's own sound group on the game
// core's sound core (OpenAL's null output, a packed sound file), and the end of
// the animation releases the group's sounds again.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/GameCore.h"
#include "model/Model.h"
#include "model/animation/AnimationInstance.h"
#include "sound/Sound.h"
#include "sound/SoundCore.h"
#include "tests/model/animation/SkeletonFixture.h"
#include "tests/sound/SoundFixture.h"
#include "tests/support/DataRoot.h"
#include "tests/support/TempDir.h"
#include "tests/support/FullVolume.h"

namespace {

using namespace skeletontest;

class AnimationEventSound : public SkeletonTest {
protected:
    void SetUp() override
    {
        SkeletonTest::SetUp();
        GameCore& game = GameCore::instance();
        soundRoot.writeRules("[pak/s#.pak]\r\n.ogg >> sounds\r\n");
        packwriter::Package package;
        package.add(".ogg", "effect", "gong", soundtest::monoTone(), packwriter::BlockMode::Raw);
        soundRoot.writePackage("pak/s#.pak", 0, package);
        soundRoot.initializePaths(game.paths());
        ASSERT_TRUE(game.packages().initialize());
        ASSERT_TRUE(testsupport::startAtFullVolume(game.sound(), savedVolumes));
    }
    void TearDown() override
    {
        SkeletonTest::TearDown();
        GameCore::instance().sound().release();
        GameCore::instance().sound().volumes() = savedVolumes;
    }

    testsupport::TempDir soundDir;
    testsupport::DataRoot soundRoot{soundDir};
    SoundVolumes savedVolumes;
};

TEST_F(AnimationEventSound, AnAnimationsSoundPlaysInItsGroupAndStopsWhenTheAnimationEnds)
{
    addMap("default", {{"bip01 head", {1, 1, 1, 0, 0}}});
    addModel("man", meshOf({bone("bip01 head", word(0, 0))}));
    packwriter::AnimationFile ring = animtest::skeletonAnimation(26, {"bip01 head"});
    ring.events = {{"sound=gong", 2, 3}};
    addAnimation("ring", ring);
    start();
    Model& model = make("man");
    ASSERT_TRUE(play(model, "0[ring]"));

    const auto& sounds = GameCore::instance().sound().globalSounds(0);
    for (int frame = 0; frame < 5 && sounds.empty(); ++frame)
        run(model, 1);
    ASSERT_EQ(sounds.size(), 1u) << "the event's frame starts the sound";
    EXPECT_EQ(sounds[0]->record().name(), "gong");
    ASSERT_FALSE(model.animation.body.instances.empty());
    const AnimationInstance& instance = *model.animation.body.instances.front();
    EXPECT_STREQ(sounds[0]->group.c_str(), instance.soundGroup());
    EXPECT_EQ(std::string(instance.soundGroup()).size(), 8u);
    EXPECT_TRUE(instance.has(AnimationInstance::HasSounds));
    EXPECT_TRUE(sounds[0]->is(Sound::Playing));

    // The last frame releases the instance's sounds.
    run(model, 30);
    ASSERT_EQ(sounds.size(), 1u);
    EXPECT_FALSE(sounds[0]->is(Sound::Playing));
}

} // namespace
