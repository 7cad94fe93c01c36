// Sound objects: play, stop, connect, push and pop with their refusals; the
// volume model with its mute and unmute and the soft 3D attenuation; fades and
// the life of ambient and music sounds; position, link and teleport; the
// handlers "onPlay" and "onStop".

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>

#include "core/DataStream.h"
#include "core/IniFile.h"
#include "tests/core/GameObjectFixture.h"
#include "tests/sound/SoundObjectFixture.h"

namespace audio = platform::audio;
using namespace soundtest;
using testsupport::LogWatch;

namespace {

// Drives sounds through connect, play, update and stop on the null backend, and reads the outcome
// from their flags, their voice, the log and the device's recorded calls. make() pushes a sound
// and keeps it in `sounds`; advance() moves the device and world clocks, runs a streaming pass and
// returns the time snapshot that update() takes. Fades and endings therefore show only once a test
// has advanced the time and updated the sound. level() reads the voice's volume in hundredths of a
// decibel and needs a connected sound. Table tests drop their sound after each case, so that the
// next one starts fresh.
constexpr int AmbientLoop = static_cast<int>(SOUND_CHANNEL::AmbientLoop);

TEST_F(SoundObjectTest, MessagesOfTheRefusals)
{
    struct Case {
        const char* what;
        // A plain function pointer is enough, because the lambdas capture nothing and receive the
        // sound as their argument.
        bool (*step)(Sound&);
        bool result;
        const char* message;
    };
    // Each step brings the sound into the refusing state and returns the result of the refused
    // call. make() has already pushed the sound, so a single push() is the second one, while the
    // first pop() succeeds.
    const Case cases[] = {
        {"push twice", [](Sound& s) { return s.push(); }, false, "Sound [s] already registered: Cant push twice"},
        {"connect twice",
         [](Sound& s) {
             s.connect(true, 0.0);
             return s.connect(true, 0.0);
         },
         false, "Sound [s] already connected: Try to connect twice"},
        {"stop unplayed",
         [](Sound& s) {
             // Connected first, because stop() on a sound without a voice is refused without this
             // message.
             s.connect(true, 0.0);
             return s.stop(true);
         },
         false, "The sound [s] is not played. Can't stop"},
        {"pop twice",
         [](Sound& s) {
             s.pop(0);
             return s.pop(0);
         },
         false, "Sound [s] not registered: Can't pop"},
        {"auto-release played again",
         [](Sound& s) {
             // The second argument puts the sound into auto-release mode, and from then on another
             // play() is refused.
             s.play(true, true);
             return s.play(true, false);
         },
         false, "Can't play sound [s]: This sound in AUTORELEASE mode"},
        {"disconnect without voice",
         [](Sound& s) {
             // The flag is set by hand to get a sound that claims a connection but has no voice.
             s.flags |= Sound::Connected;
             return s.disconnect();
         },
         false, "Sound [s] not connected: Try to disconnect"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Sound& sound = make(Effect, "shot");
        LogWatch watch;
        EXPECT_EQ(c.step(sound), c.result);
        EXPECT_TRUE(watch.asError(c.message));
        sounds.clear();
    }
}

TEST_F(SoundObjectTest, StopOfASoundWithoutVoiceIsSilentlyRefused)
{
    Sound& sound = make(Effect, "shot");
    LogWatch watch;
    // Unlike a connected sound that is not playing, one that has no voice gets only the false
    // result and no log record.
    EXPECT_FALSE(sound.stop(true));
    EXPECT_TRUE(watch.records().empty());
}

TEST_F(SoundObjectTest, PlayConnectsStartsTheVoiceAndStopGivesItBack)
{
    Sound& sound = make(Effect, "shot");
    ASSERT_TRUE(sound.play(true, false));
    EXPECT_TRUE(sound.is(Sound::Playing));
    EXPECT_TRUE(sound.is(Sound::Connected));
    ASSERT_NE(sound.thread(), nullptr);
    EXPECT_TRUE(sound.thread()->voice().is(SoundVoice::Playing));
    // Sound and channel are both at full volume, and 0 is the unattenuated level.
    EXPECT_EQ(level(sound), 0);

    // play() made the connection itself, and stop() undoes it: the voice goes back and thread() is
    // null again.
    EXPECT_TRUE(sound.stop(false));
    EXPECT_FALSE(sound.is(Sound::Playing));
    EXPECT_FALSE(sound.is(Sound::Connected));
    EXPECT_EQ(sound.thread(), nullptr);
}

TEST_F(SoundObjectTest, OnPlayHandlerThatStopsTheSoundLeavesTheVoiceUnstarted)
{
    // Must come before play(), since it hands the sounds the script engine that calls their
    // handlers.
    startScripts("function stopIt(sound) sound:stop() end\n");
    Sound& sound = make(Effect, "shot");
    ASSERT_TRUE(sound.script().handlers.set(static_cast<int>(S_EVENT::onPlay), "stopIt", sound.name()));
    // Clears the recorded calls, so that the count below covers this play() alone.
    services.control->clearCalls();
    // The handler runs before the voice is started, and play() still reports success although the
    // sound has been stopped by then. InEvent must be cleared again on this path too.
    EXPECT_TRUE(sound.play(true, false));
    EXPECT_FALSE(sound.is(Sound::Playing));
    EXPECT_EQ(sound.thread(), nullptr);
    EXPECT_EQ(services.control->callCount("Play"), 0);
    EXPECT_FALSE(sound.is(Sound::InEvent));
}

TEST_F(SoundObjectTest, SilentChannelMutesAtPlayAndUnmutesWhenRaised)
{
    // Set before play(), so the sound begins muted: it counts as Playing but holds no voice until
    // the volume rises.
    core->volumes().channels[Effect].volume = 0.0f;
    Sound& sound = make(Effect, "shot");
    ASSERT_TRUE(sound.play(true, false));
    EXPECT_TRUE(sound.is(Sound::Muted));
    EXPECT_TRUE(sound.is(Sound::Playing));
    EXPECT_EQ(sound.thread(), nullptr);

    core->volumes().channels[Effect].volume = 0.5f;
    // A global sound list is empty: the core reaches this sound through its own list only.
    EXPECT_TRUE(sound.reapplyVolume());
    EXPECT_FALSE(sound.is(Sound::Muted));
    ASSERT_NE(sound.thread(), nullptr);
    EXPECT_TRUE(sound.thread()->voice().is(SoundVoice::Playing));
    // The channel's 0.5 scales the sound's 100 percent to one half, the same level as a sound at
    // 50 percent on a full channel.
    EXPECT_EQ(level(sound), -1000);
}

TEST_F(SoundObjectTest, MuteThenUnmuteKeepsThe3DRequestAndResumesWhereItWas)
{
    Sound& sound = make(Effect, "long", soundflags::ThreeD);
    ASSERT_TRUE(sound.play(true, false));
    ASSERT_TRUE(sound.thread()->voice().is(SoundVoice::Streaming));
    advance(0.5);
    // Read before muting, because the voice that holds the position is given back by the mute.
    const double position = sound.thread()->voice().timePosition;
    ASSERT_GT(position, 0.0);

    EXPECT_TRUE(sound.setVolume(0.0f));
    EXPECT_TRUE(sound.is(Sound::Muted));
    // Muting copies the voice's position into the sound, where it outlives the voice. The 3D
    // request stays set as well, so that unmuting asks for the same kind of voice.
    EXPECT_DOUBLE_EQ(sound.savedPosition, position);
    EXPECT_TRUE(sound.is(Sound::Request3D));

    services.control->clearCalls();
    EXPECT_TRUE(sound.setVolume(100.0f));
    ASSERT_NE(sound.thread(), nullptr);
    EXPECT_TRUE(sound.thread()->voice().is(SoundVoice::Is3D));
    // The new voice decoded on from the saved position, not from the start.
    EXPECT_GT(sound.thread()->voice().timePosition, position);
}

TEST_F(SoundObjectTest, StoppedSoundPlaysAgainIn3D)
{
    Sound& sound = make(Effect, "shot", soundflags::ThreeD);
    ASSERT_TRUE(sound.play(true, false));
    // stop() gives the 3D voice back but must keep the request for one, or the second play() would
    // get a 2D voice.
    ASSERT_TRUE(sound.stop(false));
    ASSERT_TRUE(sound.play(true, false));
    EXPECT_TRUE(sound.thread()->voice().is(SoundVoice::Is3D));
}

TEST_F(SoundObjectTest, VolumeChangeBelowAThousandthIsIgnored)
{
    Sound& sound = make(Effect, "shot");
    ASSERT_TRUE(sound.play(true, false));
    ASSERT_TRUE(sound.setVolume(50.0f));
    services.control->clearCalls();
    // The change is 0.0005, below the threshold of 0.001. The device gets no call and the stored
    // volume stays at 50, so the ignored value is not remembered either.
    EXPECT_TRUE(sound.setVolume(50.0005f));
    EXPECT_EQ(services.control->callCount("SetVolume"), 0);
    EXPECT_FLOAT_EQ(sound.volume, 50.0f);
}

TEST_F(SoundObjectTest, VolumeLevels)
{
    struct Case {
        float percent;
        int32_t level;
    };
    // The levels follow 1000 × log2(percent / 100): 50 gives -1000 and 25 gives -2000. Zero has no
    // logarithm and takes the floor of -10000.
    const Case cases[] = {{100.0f, 0}, {50.0f, -1000}, {25.0f, -2000}, {0.0f, -10000}};
    Sound& sound = make(Effect, "shot");
    // Connected but not playing: the level reaches the voice without a mute.
    ASSERT_TRUE(sound.connect(true, 0.0));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.percent);
        EXPECT_TRUE(sound.setVolume(c.percent));
        EXPECT_EQ(level(sound), c.level);
    }
}

TEST_F(SoundObjectTest, InvalidGainsAreRefused)
{
    Sound& sound = make(Effect, "shot");
    ASSERT_TRUE(sound.connect(true, 0.0));
    LogWatch watch;
    EXPECT_FALSE(sound.setVolume(150.0f));
    EXPECT_TRUE(watch.asError("The sound [s] volume is invalid (150.000000) expected in range 0..100%: Can't set "
                              "sound volume"));
    // NaN compares false with both ends of the range, so a check for "below 0 or above 100" alone
    // would let it through.
    EXPECT_FALSE(sound.setVolume(std::numeric_limits<float>::quiet_NaN()));
    // The voice still has the level from before, so neither refused value reached it.
    EXPECT_EQ(level(sound), 0);
}

TEST_F(SoundObjectTest, SoftAttenuationByListenerDistance)
{
    struct Case {
        const char* what;
        const char* settings;  // "key=value;..." of [sound]
        float distance;
        int32_t level;
    };
    // The sound is at 50 percent, so -1000 means no attenuation. At 50 units the factor 0.674
    // leaves 0.337, and 1000 × log2(0.337) is about -1569. At 100 units the factor is held at
    // 0.01, which leaves 0.005 and gives -7643. Equal minimum and maximum distances leave no range
    // to interpolate over, and the sound stays unattenuated.
    const Case cases[] = {
        {"near", "", 10.0f, -1000},
        {"half way", "", 50.0f, -1569},
        {"at the far end the lower clamp", "", 100.0f, -7643},
        {"switched off", "use_soft_3d_attenuation=false", 100.0f, -1000},
        {"inside the minimum distance", "atten_min_sound_distance=5", 2.0f, -1000},
        {"at the minimum distance", "atten_min_sound_distance=5", 5.0f, -1000},
        {"equal distances", "atten_min_sound_distance=20;atten_max_sound_distance=20", 50.0f, -1000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new config for each case, so that keys of an earlier row do not carry over.
        IniFile config;
        std::string text = c.settings;
        while (!text.empty()) {
            const std::size_t end = text.find(';');
            // Without a further ';' the search yields npos: the pair is then the whole rest of the
            // text, and the loop ends after it.
            const std::string pair = text.substr(0, end);
            const std::size_t equals = pair.find('=');
            config.category("sound").variable(pair.substr(0, equals).c_str(), false).setText(
                pair.substr(equals + 1).c_str());
            text = end == std::string::npos ? "" : text.substr(end + 1);
        }
        // The settings and the position have to be in place before setVolume(), which works out
        // the attenuated level from them.
        core->readSettings(config);
        Sound& sound = make(Effect, "shot", soundflags::ThreeD);
        // With the listener at the origin, a position on the x axis has its x as the distance.
        sound.setPosition({c.distance, 0.0f, 0.0f}, false);
        ASSERT_TRUE(sound.connect(true, 0.0));
        EXPECT_TRUE(sound.setVolume(50.0f));
        EXPECT_EQ(level(sound), c.level);
        sounds.clear();
    }
}

// A 3D sound 50 units from the listener at 50 percent plays at 50 × 0.674
// (level -1569). Every way its volume is applied again attenuates the asked-for
// 50 percent once, at the distance of that moment.
TEST_F(SoundObjectTest, VolumeAppliedAgainIsAttenuatedOnce)
{
    struct Case {
        const char* what;
        // Applies the volume again; the sound whose voice then plays.
        std::function<Sound&(Sound&)> again;
        int32_t level;
    };
    const Case cases[] = {
        {"re-applied", [](Sound& s) -> Sound& { EXPECT_TRUE(s.reapplyVolume()); return s; }, -1569},
        {"played again", [](Sound& s) -> Sound& { EXPECT_TRUE(s.play(true, false)); return s; }, -1569},
        {"channel volumes applied again", [this](Sound& s) -> Sound& { EXPECT_TRUE(core->updateVolumes()); return s; },
         -1569},
        {"moved near the listener, then re-applied",
         [](Sound& s) -> Sound& {
             // At 10 units nothing is attenuated, so the level rises to the plain 50 percent once
             // the volume is applied again.
             s.setPosition({10.0f, 0.0f, 0.0f}, false);
             EXPECT_TRUE(s.reapplyVolume());
             return s;
         },
         -1000},
        {"saved and restored",
         [this](Sound& s) -> Sound& {
             MemoryStream stream;
             EXPECT_GT(s.write(stream), 0);
             EXPECT_TRUE(s.stop(false));
             Sound& restored = make(Effect, "long", soundflags::ThreeD, "restored");
             // make() has pushed the sound, so it is popped before its state is read and pushed
             // again afterwards.
             restored.pop(0);
             // Writing left the stream at its end, so it is rewound before reading.
             stream.setPosition(0);
             EXPECT_GT(restored.read(stream), 0);
             EXPECT_TRUE(restored.push());
             // The restored sound gets its voice back through this update, which applies the
             // volume once more.
             EXPECT_TRUE(restored.update(advance(0.02), 0));
             return restored;
         },
         -1569},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A global sound, so that the core's volume update reaches it; a second
        // apart from the last one made of the resource.
        services.clockMs += 1000;
        Sound* sound = core->createGlobalSound(Effect, "g", "long", soundflags::ThreeD);
        ASSERT_NE(sound, nullptr);
        sound->setPosition({50.0f, 0.0f, 0.0f}, false);
        ASSERT_TRUE(sound->play(true, false));
        // The sound keeps the asked-for 50 percent, and only the level sent to the voice carries
        // the attenuation.
        ASSERT_TRUE(sound->setVolume(50.0f));
        ASSERT_EQ(level(*sound), -1569);
        // Attenuating an already attenuated volume would give 0.5 × 0.674 × 0.674 = 0.227, about
        // -2138, so the exact level tells the two apart.
        EXPECT_EQ(level(c.again(*sound)), c.level);
        // This drops only the restored sound. The global one belongs to the core and is deleted by
        // name, which frees "g" for the next case.
        sounds.clear();
        EXPECT_TRUE(core->deleteGlobalSound(Effect, "g", true));
    }
}

TEST_F(SoundObjectTest, SmallMovesAreIgnoredUnlessAChangeIsPending)
{
    Sound& sound = make(Effect, "shot", soundflags::ThreeD);
    // A new sound is at the origin, so this is a move of 0.04 units. It is refused and does not
    // even mark the sound as positioned.
    EXPECT_FALSE(sound.setPosition({0.04f, 0.0f, 0.0f}, true));
    EXPECT_FALSE(sound.is(Sound::Positioned));
    EXPECT_TRUE(sound.setPosition({1.0f, 0.0f, 0.0f}, false));
    EXPECT_TRUE(sound.is(Sound::Positioned | Sound::PositionDirty));
    // Pending: even a small move is taken.
    EXPECT_TRUE(sound.setPosition({1.01f, 0.0f, 0.0f}, false));
    // Playing hands the pending position to the voice, which clears the dirty flag; the device
    // then reports the last position taken.
    ASSERT_TRUE(sound.play(true, false));
    EXPECT_FALSE(sound.is(Sound::PositionDirty));
    EXPECT_EQ(services.control->params3DInForce(*sound.thread()->voice().buffer()).position,
              (audio::Vec3{1.01f, 0.0f, 0.0f}));
    // Nothing is pending any more, so a move of 0.01 units is ignored again.
    EXPECT_FALSE(sound.setPosition({1.02f, 0.0f, 0.0f}, false));
}

TEST_F(SoundObjectTest, TeleportToAWaypoint)
{
    services.waypoints["door"] = {3.0f, 1.0f, -2.0f};
    struct Case {
        const char* waypoint;
        bool result;
        const char* message;
    };
    // An unknown name and a missing one are reported differently, while an empty and a null name
    // share one message.
    const Case cases[] = {
        {"door", true, nullptr},
        {"attic", false, "Required waypoint with name [attic] to execute TELEPORT for Sound object [s]"},
        {"", false, "Fail teleport sound to empty destination: [s]->NULL"},
        {nullptr, false, "Fail teleport sound to empty destination: [s]->NULL"},
    };
    for (const Case& c : cases) {
        // The null row needs a text of its own, since the trace cannot print a null name.
        SCOPED_TRACE(c.waypoint ? c.waypoint : "null");
        Sound& sound = make(Effect, "shot", soundflags::ThreeD);
        LogWatch watch;
        EXPECT_EQ(sound.teleport(c.waypoint), c.result);
        if (c.message)
            EXPECT_TRUE(watch.asError(c.message));
        // A refused teleport leaves the sound where it was, which for a new sound is the origin.
        const audio::Vec3 expected = c.result ? audio::Vec3{3.0f, 1.0f, -2.0f} : audio::Vec3{};
        EXPECT_EQ(sound.params3D.position, expected);
        sounds.clear();
    }
}

TEST_F(SoundObjectTest, LinkedSoundFollowsItsObject)
{
    Sound& sound = make(Effect, "shot", soundflags::ThreeD);
    LogWatch watch;
    EXPECT_FALSE(sound.updateLink());
    EXPECT_TRUE(watch.asError("Can't update sound link [s]: link not initialized"));

    objecttest::TestObject carrier("carrier");
    carrier.world = std::make_unique<Matrix43>(Matrix43::identity());
    carrier.world->translation() = {4.0f, 0.0f, 8.0f};
    // The offset is the identity, so the sound lands exactly on the carrier's translation.
    sound.link.set(&carrier, "", Matrix43::identity());
    EXPECT_TRUE(sound.updateLinkPhase(CurrentTime()));
    EXPECT_EQ(sound.params3D.position, (audio::Vec3{4.0f, 0.0f, 8.0f}));
    EXPECT_TRUE(sound.is(Sound::Positioned));
    // The carrier is destroyed at the end of this body, but the sound lives on until TearDown(),
    // so the link must not outlast it.
    sound.link.clear();
}

// Music lives by its fade: play() alone starts none, so the next update() stops the sound and
// gives its voice back.
TEST_F(SoundObjectTest, MusicPlayedWithoutFadeStopsAtItsNextUpdate)
{
    Sound& sound = make(Music, "theme");
    ASSERT_TRUE(sound.play(true, false));
    EXPECT_TRUE(sound.update(advance(0.02), 0));
    EXPECT_FALSE(sound.is(Sound::Playing));
    EXPECT_EQ(sound.thread(), nullptr);
}

TEST_F(SoundObjectTest, FadedInMusicPlaysUntilItsFadeOutEnds)
{
    Sound& sound = make(Music, "theme");
    // No play() is needed here: the updates start the sound once its fade-in runs. The loop allows
    // up to ten frames for that.
    sound.fadeIn(1.0, 0.0);
    for (int frame = 0; frame < 10 && !sound.is(Sound::Playing); ++frame)
        sound.update(advance(0.1), 0);
    ASSERT_TRUE(sound.is(Sound::Playing));
    // These 2 s go past the 1 s fade-in and also past the 0.5 s clip, so reaching the end of the
    // clip does not stop the music.
    for (int frame = 0; frame < 20; ++frame)
        sound.update(advance(0.1), 0);
    EXPECT_TRUE(sound.is(Sound::Playing));
    EXPECT_GT(level(sound), -10);

    sound.fadeOut(0.5);
    // At 0.3 s of the 0.5 s fade the sound is clearly quieter but still playing.
    sound.update(advance(0.3), 0);
    EXPECT_TRUE(sound.is(Sound::Playing));
    EXPECT_LT(level(sound), -100);
    // Now 0.6 s have passed and the fade is over; one more update leaves room for the stop itself.
    sound.update(advance(0.3), 0);
    sound.update(advance(0.1), 0);
    EXPECT_FALSE(sound.is(Sound::Playing));
    EXPECT_FALSE(sound.script().blend.running);
}

TEST_F(SoundObjectTest, AmbientSoundEndsWithItsFadeOut)
{
    Sound& sound = make(Ambient, "wind", soundflags::Loop);
    // A fade-in of zero length still starts the sound, without a ramp; the two updates below bring
    // it to Playing.
    sound.fadeIn(0.0, 0.0);
    sound.update(advance(0.05), 0);
    sound.update(advance(0.05), 0);
    ASSERT_TRUE(sound.is(Sound::Playing));
    sound.fadeOut(0.2);
    // Three frames make 0.15 s, short of the 0.2 s fade-out. The next three reach 0.3 s, and the
    // sound has to be stopped by then.
    for (int frame = 0; frame < 3; ++frame)
        sound.update(advance(0.05), 0);
    EXPECT_TRUE(sound.is(Sound::Playing));
    for (int frame = 0; frame < 3; ++frame)
        sound.update(advance(0.05), 0);
    EXPECT_FALSE(sound.is(Sound::Playing));
}

TEST_F(SoundObjectTest, FadeOutNeverLengthensAShorterOne)
{
    Sound& sound = make(AmbientLoop, "loop");
    sound.fadeIn(0.0, 0.0);
    for (int frame = 0; frame < 3; ++frame)
        sound.update(advance(0.1), 0);
    ASSERT_TRUE(sound.is(Sound::Playing));
    sound.fadeOut(1.0);
    // Kept in order to show that the longer request below leaves the running fade-out untouched.
    const double end = sound.script().blend.end;
    sound.update(advance(0.2), 0);
    // 0.8 s left: a 2 s fade-out is ignored, a 0.3 s one is taken.
    sound.fadeOut(2.0);
    EXPECT_DOUBLE_EQ(sound.script().blend.end, end);
    sound.fadeOut(0.3);
    EXPECT_GT(sound.script().blend.end, end);
    // The rate is the share of the fade done per second, so its inverse is the length: 0.3 s means
    // a rate of about 3.33.
    EXPECT_NEAR(1.0 / sound.script().blend.fadeOut.rate, 0.3, 1e-6);
}

TEST_F(SoundObjectTest, NonLoopingEffectFadeInFinishesAfterItsDurationAndDelay)
{
    Sound& sound = make(Effect, "shot");
    sound.fadeIn(0.0, 2.0);
    // The fade's end covers the 2 s delay, the clip and another 0.2 s: with a clip of about 0.5 s
    // that is about 2.7 s.
    EXPECT_NEAR(sound.script().blend.end, sound.getDuration() + 2.2, 1e-9);
    EXPECT_GT(sound.getDuration(), 0.4);
    EXPECT_TRUE(sound.script().blend.running);
    // No time has passed since fadeIn(), so the fade is running but its value is still zero.
    EXPECT_EQ(sound.script().blend.value, 0.0f);
}

TEST_F(SoundObjectTest, OneShotThatEndsRaisesOnStop)
{
    // The handler appends the name, so a second onStop for the same ending would show as
    // "bangbang".
    startScripts("stopped = ''\nfunction ended(sound) stopped = stopped .. sound:name() end\n");
    Sound& sound = make(Effect, "shot", 0, "bang");
    ASSERT_TRUE(sound.script().handlers.set(static_cast<int>(S_EVENT::onStop), "ended", sound.name()));
    ASSERT_TRUE(sound.play(true, false));
    // Only 0.2 s of the 0.5 s clip have played, so the handler must not have run yet.
    sound.update(advance(0.2), 0);
    EXPECT_EQ(scripts.eval("stopped"), "");
    // Takes the clock to 0.6 s, past the end of the clip; the update after it notices the finished
    // voice and raises the event.
    advance(0.4);
    sound.update(advance(0.1), 0);
    EXPECT_EQ(scripts.eval("stopped"), "bang");
    EXPECT_FALSE(sound.is(Sound::Playing));
}

TEST_F(SoundObjectTest, AutomaticNamesNeverRepeat)
{
    Sound& first = make(Effect, "shot");
    Sound& second = make(Effect, "shot");
    first.setAutoName();
    second.setAutoName();
    // rfind() from position 0 can match only at the start, which makes it a prefix test.
    EXPECT_EQ(std::string(first.name()).rfind("AUTO-effect-", 0), 0u);
    // The prefix has 12 characters, so 8 are left for the part that differs between names.
    EXPECT_EQ(std::string(first.name()).size(), 20u);
    EXPECT_STRNE(first.name(), second.name());
}

TEST_F(SoundObjectTest, ReleaseOfAConnectedSoundReportsAndDisconnects)
{
    Sound& sound = make(Effect, "shot");
    ASSERT_TRUE(sound.connect(true, 0.0));
    LogWatch watch;
    // Release does not refuse a connected sound: it reports the state, then disconnects and pops
    // the sound itself.
    EXPECT_TRUE(sound.release());
    EXPECT_TRUE(watch.saw("Sound Release: The sound instance [s] is allocated. Deallocate before releasing"));
    EXPECT_FALSE(sound.is(Sound::Connected | Sound::Pushed));
    // The record no longer counts the sound, although the object is still held in `sounds`.
    EXPECT_EQ(record(Effect, "shot").instanceCount(), 0u);
}

} // namespace
