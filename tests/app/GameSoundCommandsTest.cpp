// The game's effect and event sounds on real sound objects over the null audio
// backend, with the sound core's millisecond clock in the test's hand: an effect
// repeated within 100 ms is dropped, one 100 ms or more later plays; an effect
// fades in, ends and leaves the global list; an event sound is placed, attenuated
// by distance or kept silent when its value comes to exactly 0.

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "app/GameSoundCommands.h"
#include "core/IniFile.h"
#include "core/Vector.h"
#include "sound/Sound.h"
#include "sound/SoundVoice.h"
#include "tests/sound/SoundFixture.h"
#include "tests/support/LogWatch.h"

namespace gamesoundcommands {

using namespace soundtest;
using testsupport::LogWatch;

class GameSoundCommandsTest : public SoundTest {
protected:
    void SetUp() override
    {
        usePackage({{"effect", "shot", monoTone()},
                    {"effect", "long", longTone()},
                    {"voice", "line", monoTone()},
                    {"ambient", "wind", monoTone()}});
        openDevice();
        fullVolumes();
    }

    // The "sound" settings of the configuration, read by the core.
    void configure(const std::vector<std::pair<const char*, const char*>>& keys)
    {
        IniFile config;
        for (const auto& [key, value] : keys)
            config.category("sound").variable(key, false).setText(value);
        core->readSettings(config);
    }

    // One frame: time passes on the device and the world clock, the streaming
    // pass runs, then the core's update.
    void frame(double seconds)
    {
        services.control->advanceMs(static_cast<uint64_t>(seconds * 1000.0 + 0.5));
        services.world += seconds;
        pass();
        CurrentTime time;
        time.game = {services.world, seconds, 0.0};
        time.world = {services.world, seconds, 0.0};
        time.real = {services.world, seconds, 0.0};
        core->update(time, true);
    }

    const std::vector<std::unique_ptr<Sound>>& listed(int channel) const { return core->globalSounds(channel); }

    int32_t level(Sound& sound)
    {
        int32_t out = 1;
        EXPECT_NE(sound.thread(), nullptr);
        if (sound.thread())
            sound.thread()->voice().buffer()->getVolume(out);
        return out;
    }

    GameSoundCommands commands{*core};
};

TEST_F(GameSoundCommandsTest, AnEffectRepeatedWithinOneHundredMillisecondsIsDropped)
{
    struct Case {
        const char* first;
        const char* second;
        // The clock's step between the two, in ms (negative: it went back).
        int64_t gap;
        bool secondPlays;
    };
    const Case cases[] = {
        {"shot", "shot", 0, false},
        {"shot", "shot", 99, false},
        {"shot", "shot", 100, true},
        {"shot", "shot", 101, true},
        // Another effect within the window plays.
        {"shot", "long", 1, true},
        // A clock behind the last effect's time does not suppress.
        {"shot", "shot", -1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.first) + " then " + c.second + " after " + std::to_string(c.gap) + " ms");
        // Every case starts well after the one before.
        services.clockMs += 10'000;
        const std::size_t before = listed(Effect).size();
        ASSERT_TRUE(commands.playEffectSound(c.first, 0.1f));
        services.clockMs = static_cast<uint64_t>(static_cast<int64_t>(services.clockMs) + c.gap);
        EXPECT_EQ(commands.playEffectSound(c.second, 0.1f), c.secondPlays);
        EXPECT_EQ(listed(Effect).size(), before + (c.secondPlays ? 2u : 1u));
    }
}

TEST_F(GameSoundCommandsTest, AnEffectFadesInPlaysOnceAndLeavesTheGlobalListWhenItEnds)
{
    ASSERT_TRUE(commands.playEffectSound("shot", 0.2f));
    ASSERT_EQ(listed(Effect).size(), 1u);
    Sound& sound = *listed(Effect)[0];
    // Kept by the list alone: no object of the game world.
    EXPECT_STREQ(sound.name(), "AUTO");
    EXPECT_TRUE(sound.handle().empty());
    // The fade starts it at the next update, from silence.
    EXPECT_FALSE(sound.is(Sound::Playing));
    EXPECT_TRUE(sound.script().blend.running);
    EXPECT_EQ(sound.script().blend.value, 0.0f);
    frame(0.05);
    ASSERT_TRUE(sound.is(Sound::Playing));
    EXPECT_TRUE(sound.is(Sound::AutoRelease));
    EXPECT_GT(sound.script().blend.value, 0.0f);
    EXPECT_LT(sound.script().blend.value, 1.0f);
    // The half-second tone ends and the sound goes.
    int frames = 1;
    for (; frames < 40 && !listed(Effect).empty(); ++frames)
        frame(0.05);
    EXPECT_TRUE(listed(Effect).empty());
    EXPECT_GE(frames, 10);
    EXPECT_LE(frames, 20);
}

TEST_F(GameSoundCommandsTest, AnEffectThatCannotBeMadeIsRefused)
{
    LogWatch watch;
    EXPECT_FALSE(commands.playEffectSound("", 0.1f));
    EXPECT_FALSE(commands.playEffectSound(nullptr, 0.1f));
    EXPECT_FALSE(commands.playEffectSound("missing", 0.1f));
    EXPECT_TRUE(watch.asError("Sound resource [missing] NOT found: Fail create sounds object [AUTO]"));
    EXPECT_TRUE(listed(Effect).empty());
}

TEST_F(GameSoundCommandsTest, WithoutADeviceNoEffectIsMade)
{
    core->release();
    services.clockMs += 10'000;
    EXPECT_FALSE(commands.playEffectSound("shot", 0.1f));
    EXPECT_TRUE(listed(Effect).empty());
}

TEST_F(GameSoundCommandsTest, TheEventSoundValueFollowsTheLogarithmHeldBetweenItsLimits)
{
    SoundSettings settings;  // min distance -2, max 100, values 0.01 .. 1
    struct Case {
        float minDistance;
        float maxDistance;
        float minValue;
        float distance;
        float expected;
    };
    const Case cases[] = {
        {-2.0f, 100.0f, 0.01f, 50.0f, -std::log(52.0f / 102.0f)},
        // Close: above the maximum value, lowered to it.
        {-2.0f, 100.0f, 0.01f, 0.0f, 1.0f},
        // Far: raised to the minimum value.
        {-2.0f, 100.0f, 0.01f, 1000.0f, 0.01f},
        // Exactly at the maximum distance and far beyond it with a minimum of 0.
        {-2.0f, 100.0f, 0.0f, 100.0f, 0.0f},
        {-2.0f, 100.0f, 0.0f, 1000.0f, 0.0f},
        // At or inside the minimum distance there is no logarithm: the maximum.
        {5.0f, 100.0f, 0.0f, 5.0f, 1.0f},
        {5.0f, 100.0f, 0.0f, 3.0f, 1.0f},
        // Both distances equal: no finite value, the maximum.
        {10.0f, 10.0f, 0.0f, 20.0f, 1.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("distance " + std::to_string(c.distance) + " in " + std::to_string(c.minDistance) + ".." +
                     std::to_string(c.maxDistance));
        settings.attenMinDistance = c.minDistance;
        settings.attenMaxDistance = c.maxDistance;
        settings.attenMinValue = c.minValue;
        const float v = GameSoundCommands::eventSoundValue(settings, c.distance);
        EXPECT_TRUE(std::isfinite(v));
        EXPECT_FLOAT_EQ(v, c.expected);
    }
}

TEST_F(GameSoundCommandsTest, AnEventSoundIsPlacedAttenuatedOrKeptSilent)
{
    struct Case {
        const char* soft;
        const char* minValue;
        const char* minDistance;
        float distance;
        bool made;
        // The gain the voice plays at, in percent, when made.
        float percent;
    };
    const Case cases[] = {
        {"yes", "0.01", "-2", 5.0f, true, 100.0f},
        {"yes", "0.01", "-2", 1000.0f, true, 1.0f},
        // Value exactly 0: nothing plays, and that is no failure.
        {"yes", "0", "-2", 100.0f, false, 0.0f},
        {"yes", "0", "-2", 1000.0f, false, 0.0f},
        // Inside the minimum distance: the maximum value.
        {"yes", "0", "5", 3.0f, true, 100.0f},
        // Without soft attenuation a sound far beyond the maximum distance plays
        // at volume factor 1, the device attenuating it by its distance.
        {"no", "0", "-2", 1000.0f, true, 100.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("soft ") + c.soft + ", min value " + c.minValue + ", min distance " +
                     c.minDistance + ", distance " + std::to_string(c.distance));
        configure({{"use_soft_3d_attenuation", c.soft},
                   {"atten_min_sound_value", c.minValue},
                   {"atten_min_sound_distance", c.minDistance}});
        services.clockMs += 10'000;
        const Vector at{0.0f, 0.0f, c.distance};
        EXPECT_TRUE(commands.playEventSound("shot", at, Effect));
        ASSERT_EQ(listed(Effect).size(), c.made ? 1u : 0u);
        if (!c.made)
            continue;
        Sound& sound = *listed(Effect)[0];
        EXPECT_TRUE(sound.is(Sound::Playing));
        EXPECT_TRUE(sound.is(Sound::AutoRelease));
        EXPECT_TRUE(sound.is(Sound::PositionedByGame));
        EXPECT_EQ(sound.is(Sound::SoftAttenuation), std::string(c.soft) == "yes");
        EXPECT_EQ(sound.params3D.position.z, c.distance);
        EXPECT_EQ(level(sound), SoundCore::volumeToLevel(c.percent * core->channelFactor(Effect)));
        ASSERT_TRUE(core->deleteGlobalSound(Effect, sound.name(), true));
    }
}

TEST_F(GameSoundCommandsTest, EventSoundsOnOtherChannelsAndOnesNotMade)
{
    const Vector near{0.0f, 0.0f, 1.0f};
    EXPECT_TRUE(commands.playEventSound("line", near, Voice));
    ASSERT_EQ(listed(Voice).size(), 1u);
    EXPECT_TRUE(listed(Voice)[0]->is(Sound::Playing));
    // A 3D voice above the voice channel is refused by the sound core: the
    // sound is made but does not play, and goes at the next update.
    {
        LogWatch watch;
        EXPECT_TRUE(commands.playEventSound("wind", near, Ambient));
        EXPECT_TRUE(watch.asError("Can't create sound buffer [wind]: Stereo source can't played as 3D"));
    }
    ASSERT_EQ(listed(Ambient).size(), 1u);
    EXPECT_FALSE(listed(Ambient)[0]->is(Sound::Playing));
    frame(0.05);
    EXPECT_TRUE(listed(Ambient).empty());
    services.clockMs += 10'000;
    EXPECT_FALSE(commands.playEventSound("missing", near, Effect));
    EXPECT_FALSE(commands.playEventSound("shot", near, 5));
    EXPECT_TRUE(listed(Effect).empty());
}

TEST_F(GameSoundCommandsTest, ParticlesCuesAreEventSoundsOnTheEffectChannelOrFadedEffects)
{
    ParticleSoundSink& sink = commands;
    sink.playEvent("shot", Vector{0.0f, 0.0f, 2.0f});
    ASSERT_EQ(listed(Effect).size(), 1u);
    EXPECT_TRUE(listed(Effect)[0]->is(Sound::Playing));
    EXPECT_TRUE(listed(Effect)[0]->is(Sound::PositionedByGame));
    EXPECT_EQ(listed(Effect)[0]->params3D.position.z, 2.0f);
    // A still-frame particle's cue fades in from silence over its blend-in.
    sink.playEffect("long", 0.2f);
    ASSERT_EQ(listed(Effect).size(), 2u);
    Sound& effect = *listed(Effect)[1];
    EXPECT_STREQ(effect.name(), "AUTO");
    EXPECT_FALSE(effect.is(Sound::Playing | Sound::PositionedByGame));
    EXPECT_TRUE(effect.script().blend.running);
}

} // namespace gamesoundcommands
