// The demo's whistler on the null device and OpenAL's null output: a looping
// whistle on the ambient loop channel fades in with the scene and silences the
// hum (its voice given back); the evening rain fades the whistle out, and once
// it has stopped the hum plays again at the loops' volume under the rain and
// the whistler is deleted.

#include <gtest/gtest.h>

#include <string>

#include "core/GameCore.h"
#include "platform/audio/Audio.h"
#include "scene/Scene.h"
#include "script/ScriptCore.h"
#include "script/ScriptEngine.h"
#include "sound/Sound.h"
#include "sound/SoundCore.h"
#include "sound/SoundVoice.h"
#include "tests/app/DemoSteps.h"

namespace {

constexpr int Loops = static_cast<int>(SOUND_CHANNEL::AmbientLoop);

class DemoWhistler : public apptest::DemoSteps {
protected:
    void SetUp() override
    {
        clocks.install();
        startDemo("");
        if (IsSkipped() || HasFatalFailure())
            return;
        if (!GameCore::instance().sound().hasOutput())
            GTEST_SKIP() << "no sound output";
    }

    Sound* loop(const char* name) const
    {
        for (int index = 0; Sound* sound = scene->getSound(Loops, index); ++index) {
            if (std::string(sound->name()) == name)
                return sound;
        }
        return nullptr;
    }
    static bool plays(Sound& sound)
    {
        return sound.is(Sound::Playing) && sound.is(Sound::Connected) && sound.thread() != nullptr;
    }
};

TEST_F(DemoWhistler, TheWhistleSilencesTheHumUntilTheRainFadesItOut)
{
    if (IsSkipped())
        return;
    frames(4);
    Sound* whistler = loop("whistler");
    Sound* hum = loop("hum");
    ASSERT_NE(whistler, nullptr);
    ASSERT_NE(hum, nullptr);
    EXPECT_TRUE(plays(*whistler));
    EXPECT_TRUE(whistler->script().blend.running);
    EXPECT_TRUE(saw("log():Demo whistler [whistler] whistles: the hum falls silent"));
    // Muted: still playing for the game, its voice given back.
    EXPECT_TRUE(hum->is(Sound::Playing));
    EXPECT_TRUE(hum->is(Sound::Muted));
    EXPECT_FALSE(hum->is(Sound::Connected));
    EXPECT_EQ(hum->thread(), nullptr);

    // The rain sets in by the scene's timer; its handler runs now. The
    // fade-out lasts a second and a half.
    ASSERT_TRUE(GameCore::instance().scripts().engine().run("demo_rain_starts"));
    collect();
    ASSERT_TRUE(saw("log():Demo whistler [whistler] fades out under the rain"));
    frames(2);
    EXPECT_TRUE(plays(*whistler)) << "fading";
    ASSERT_TRUE(runUntil("log():Demo whistler deleted", 60));
    // Every loop of the scene, the rain's own hum too.
    EXPECT_TRUE(saw("log():Demo whistler [whistler] stopped; loops [hum, auto#amb@snd=hum] at 40%"));
    EXPECT_EQ(loop("whistler"), nullptr);

    // The hum plays again, at the loops' volume under the rain, and keeps looping.
    hum = loop("hum");
    ASSERT_NE(hum, nullptr);
    frames(30);
    EXPECT_TRUE(plays(*hum));
    EXPECT_FALSE(hum->is(Sound::Muted));
    EXPECT_FLOAT_EQ(hum->volume, 40.0f);
    std::int32_t level = 0;
    ASSERT_NE(hum->thread()->voice().buffer(), nullptr);
    ASSERT_EQ(hum->thread()->voice().buffer()->getVolume(level), platform::audio::Ok);
    const float channel = GameCore::instance().sound().channelFactor(Loops);
    EXPECT_EQ(level, SoundCore::volumeToLevel(40.0f * channel));
}

} // namespace
