// A scene's sounds through the game core and "soundManager" from real Lua, on
// the game's own sound core over OpenAL's null output: with and without a
// current scene, names and refusals, volumes reaching scene sounds, the scene's
// deletion of finished sounds, its saved lists, and the restart after a read.

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "core/DataStream.h"
#include "core/GameCore.h"
#include "core/Time.h"
#include "scene/Scene.h"
#include "script/ScriptEngine.h"
#include "sound/ScriptSoundManager.h"
#include "sound/Sound.h"
#include "sound/SoundVoice.h"
#include "story/SaveGame.h"
#include "tests/script/ScriptFixture.h"
#include "tests/sound/SoundFixture.h"
#include "tests/support/FullVolume.h"

using namespace soundtest;
using testsupport::LogWatch;

namespace {

// Runs sounds through the shared GameCore, with a small package of ogg tones on disk and a Lua
// engine whose soundManager calls reach the same sound core. SetUp writes the package, points the
// core at it, starts the sound core and then the scripts. A case normally calls makeScene first,
// which makes the scene current, and then works through Lua or on the Scene directly. GameCore is
// one instance for the whole process, so TearDown has to detach and release the scenes, release
// the sound core and put the saved volumes back, or the next case would begin with leftovers.
class SceneSoundTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        root.writeRules("[pak/s#.pak]\r\n.ogg >> sounds\r\n");
        packwriter::Package package;
        package.add(".ogg", "effect", "shot", monoTone(), packwriter::BlockMode::Raw);
        package.add(".ogg", "effect", "long", longTone(), packwriter::BlockMode::Raw);
        package.add(".ogg", "music", "theme", stereoTone(), packwriter::BlockMode::Raw);
        package.add(".ogg", "ambient", "drone", longTone(), packwriter::BlockMode::Raw);
        root.writePackage("pak/s#.pak", 0, package);
        // The paths and packages belong to the shared GameCore, so they are pointed at this case's
        // own temporary root. The rules and the package have to be on disk before initialize()
        // reads them.
        root.initializePaths(GameCore::instance().paths());
        ASSERT_TRUE(GameCore::instance().packages().initialize());
        // Also takes saved, which TearDown assigns back to the core's volumes.
        ASSERT_TRUE(testsupport::startAtFullVolume(sound(), saved));
        // The game's core drops a repeat of the resource it created last within
        // 100 ms of its clock: no test starts inside an earlier one's window.
        std::this_thread::sleep_for(std::chrono::milliseconds(SoundCore::DuplicateWindowMs));
        // Registered before the scripts start, so that soundManager exists when a case runs its
        // first Lua line.
        scripts.core.engine().addBindings(ScriptEngine::SoundBindings,
                                          [this](lua_State* L) { registerSoundScript(L, manager); });
        scripts.start({{"sounds", "", ""}});
    }

    void TearDown() override
    {
        // Detach before destroying: the save game and the sound core both hold a plain pointer to
        // the scene.
        setScene(nullptr);
        // A case without a scene leaves this empty, and only the saved-lists case fills other, so
        // both need the null check.
        if (scene)
            scene->release();
        scene.reset();
        if (other)
            other->release();
        other.reset();
        // The scenes go first, so their sounds are released while the sound core is still up.
        sound().release();
        sound().volumes() = saved;
    }

    static SoundCore& sound() { return GameCore::instance().sound(); }

    // The current scene is kept in two places, and both must change together or the game core and
    // the sound core would disagree about which scene is current.
    void setScene(Scene* current)
    {
        GameCore::instance().saveGame().setCurrentScene(current);
        sound().setScene(current);
    }

    // Call it once per case: a second call would destroy the first scene while it is still the
    // current one. The name "hall" is part of the log messages expected below.
    Scene& makeScene()
    {
        scene = std::make_unique<Scene>("hall");
        setScene(scene.get());
        return *scene;
    }

    // Gives an empty string when the Lua code ran, and a non-empty one when it raised an error;
    // the cases below test for both.
    std::string run(const std::string& code) { return scripts.run(code); }
    std::string eval(const std::string& expression) { return scripts.eval(expression); }

    // Needs makeScene first, as scene is used without a check.
    Sound* soundAt(int channel, int index) { return scene->getSound(channel, index); }

    // dir is declared before root because root is built on it.
    testsupport::TempDir dir;
    testsupport::DataRoot root{dir};
    SoundVolumes saved;
    std::unique_ptr<Scene> scene;
    std::unique_ptr<Scene> other;
    // Declared before scripts, so it is destroyed after them: the registered bindings refer to it.
    ScriptSoundManager manager{sound()};
    scripttest::ScriptData scripts;
};

// A missing scene is reported in the log and by a neutral result, not as a Lua error, so a script
// carries on after the call.
TEST_F(SceneSoundTest, WithoutASceneEveryMemberSaysCreateSceneFirst)
{
    struct Case {
        const char* code;
        const char* message;
    };
    const Case cases[] = {
        {"r = soundManager:create(soundManager.Effect, 'door', 'shot')", "Can't create sound [door]: Create scene first"},
        {"r = soundManager:test(soundManager.Effect, 'door')", "Can't search scene sounds: Create scene first"},
        {"r = soundManager:get(soundManager.Effect, 'door')", "Can't search scene sounds: Create scene first"},
        {"r = soundManager:getCount(soundManager.Effect)", "Can't search scene sounds: Create scene first"},
        {"r = soundManager:getByIndex(soundManager.Effect, 0)", "Can't search scene sounds: Create scene first"},
        {"r = soundManager:delete(soundManager.Effect, 'door')", "Can't delete sound [door]: Create scene first"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        LogWatch watch;
        EXPECT_EQ(run(c.code), "");
        const std::string result = eval("r");
        // The neutral value depends on the method: nothing found, false or a zero count. The check
        // accepts any of the three for each call.
        EXPECT_TRUE(result == "nil" || result == "false" || result == "0") << result;
        EXPECT_TRUE(watch.asError(c.message));
    }
    // The direct C++ call is refused as well when no scene is current.
    EXPECT_FALSE(GameCore::instance().playSound(Effect, "door", "shot", 0));
}

TEST_F(SceneSoundTest, CreateFindCountAndDeleteInTheCurrentScene)
{
    makeScene();
    ASSERT_EQ(run("door = soundManager:create(soundManager.Effect, 'door', 'shot')"), "");
    EXPECT_EQ(eval("door:name()"), "door");
    EXPECT_EQ(eval("soundManager:test(soundManager.Effect, 'door')"), "true");
    EXPECT_EQ(eval("soundManager:test(soundManager.Music, 'door')"), "false");
    EXPECT_EQ(eval("soundManager:get(soundManager.Effect, 'door'):name()"), "door");
    EXPECT_EQ(eval("soundManager:getCount(soundManager.Effect)"), "1");
    EXPECT_EQ(eval("soundManager:getByIndex(soundManager.Effect, 0):name()"), "door");
    // A scene's sound is a game object of the repository; a global one is not.
    Sound* door = soundAt(Effect, 0);
    ASSERT_NE(door, nullptr);
    EXPECT_FALSE(door->handle().empty());
    EXPECT_TRUE(door->is(Sound::Pushed));
    // The sound went into the scene's list and not into the core's global one, although both use
    // the Effect channel.
    EXPECT_TRUE(sound().globalSounds(Effect).empty());

    struct Refusal {
        const char* code;
        const char* message;
    };
    // These run while "door" exists, so the first one is a duplicate name even though its resource
    // differs. No create of "bell" succeeds, which is why the later get cannot find it, and index
    // 5 lies past the single sound.
    const Refusal refusals[] = {
        {"r = soundManager:create(soundManager.Effect, 'door', 'long')", "Scene sound [door] already exist in scene [hall]"},
        {"r = soundManager:create(soundManager.Effect, '', 'long')",
         "Can't create sound on channel [effect]: sound object name is EMPTY!!!"},
        {"r = soundManager:create(soundManager.Effect, 'bell', '')",
         "Can't create sound [bell] on channel [effect]: ogg resource name is EMPTY!!!"},
        {"r = soundManager:create(soundManager.Effect, 'bell', 'missing')",
         "Sound resource [missing] NOT found: Fail create sounds object [bell]"},
        {"r = soundManager:get(soundManager.Effect, 'bell')", "Can't get sound with name [bell]: Not Found"},
        {"r = soundManager:getByIndex(soundManager.Effect, 5)", "Can't get sound with index [5]: Not Found"},
    };
    for (const Refusal& c : refusals) {
        SCOPED_TRACE(c.code);
        LogWatch watch;
        EXPECT_EQ(run(c.code), "");
        EXPECT_EQ(eval("r"), "nil");
        EXPECT_TRUE(watch.asError(c.message));
    }

    EXPECT_EQ(run("soundManager:delete(soundManager.Effect, 'door')"), "");
    EXPECT_EQ(eval("soundManager:getCount(soundManager.Effect)"), "0");
    // The Lua variable still refers to the deleted sound, and using it has to raise an error
    // instead of reaching a dead object.
    EXPECT_NE(run("door:name()"), "");
    LogWatch watch;
    // Deleting it again is no Lua error; the failure shows only in the log.
    EXPECT_EQ(run("soundManager:delete(soundManager.Effect, 'door')"), "");
    EXPECT_TRUE(watch.asError("Can't find scene sound [door]: Sound Delete failed"));
}

// With the sound core released, requests in a scene count as done: deleting an unknown name and
// playing a sound both return true, and the delete logs nothing. Without a scene the same play
// call returns false.
TEST_F(SceneSoundTest, DeletingAMissingSoundWithoutOutputIsSilent)
{
    makeScene();
    sound().release();
    LogWatch watch;
    EXPECT_TRUE(GameCore::instance().deleteSound("nothing", Effect));
    EXPECT_TRUE(watch.records().empty());
    EXPECT_TRUE(GameCore::instance().playSound(Effect, "nothing", "shot", 0));
}

// Follows a volume set from Lua down to the playing buffer. The sound must be playing, because the
// level is read from the buffer of its voice.
TEST_F(SceneSoundTest, VolumeChangesReachTheScenesSounds)
{
    makeScene();
    ASSERT_TRUE(GameCore::instance().playSound(Effect, "door", "long", 0));
    Sound* door = soundAt(Effect, 0);
    ASSERT_NE(door, nullptr);
    ASSERT_TRUE(door->is(Sound::Playing));
    EXPECT_EQ(run("soundManager:set_volume(soundManager.Effect, 25)"), "");
    int32_t level = 0;
    door->thread()->voice().buffer()->getVolume(level);
    // 25 of 100 is a quarter, two halvings at -1000 each, so -2000. This holds only because SetUp
    // started with the other volumes full.
    EXPECT_EQ(level, -2000);
}

// The flags are set by hand, so no time has to pass. Marking the first and last of three shows
// that removal skips no entry as the list shrinks: "b" moves from index 1 to 0.
TEST_F(SceneSoundTest, FinishedSoundsLeaveInTheLateSubStep)
{
    Scene& hall = makeScene();
    ASSERT_NE(hall.addSound(0, Effect, "a", "shot"), nullptr);
    ASSERT_NE(hall.addSound(0, Effect, "b", "long"), nullptr);
    ASSERT_NE(hall.addSound(0, Effect, "c", "shot"), nullptr);
    soundAt(Effect, 0)->flags |= Sound::Finished;
    soundAt(Effect, 2)->flags |= Sound::Finished;
    EXPECT_TRUE(hall.updateSubStepLate(CurrentTime(), 0));
    ASSERT_EQ(hall.sounds[Effect].count(), 1);
    EXPECT_STREQ(soundAt(Effect, 0)->name(), "b");
}

TEST_F(SceneSoundTest, SavedListsAndTheRestartAfterARead)
{
    Scene& hall = makeScene();
    Sound* shot = hall.addSound(0, Effect, "shot", "shot");
    // The variable is called theme, but the sound is an effect made from the "long" resource,
    // which gives the case a streaming sound beside the short one.
    Sound* theme = hall.addSound(0, Effect, "long", "long");
    ASSERT_TRUE(shot && theme);
    ASSERT_TRUE(shot->play(false, false));
    ASSERT_TRUE(theme->play(false, false));

    MemoryStream sceneRecord;
    ASSERT_GT(hall.write(sceneRecord), 0);
    other = std::make_unique<Scene>("copy");
    // Writing leaves the position at the end, so the stream is rewound before reading.
    sceneRecord.setPosition(0);
    // The byte count read must equal the size written, or the two sides disagree about the layout
    // of the record.
    ASSERT_EQ(other->read(sceneRecord), sceneRecord.size());
    EXPECT_EQ(other->sounds[Effect].items, hall.sounds[Effect].items);
    // Both scenes now list the same handles. The copy is emptied so that releasing it in TearDown
    // does not touch the sounds of hall.
    other->sounds[Effect].items.clear();

    // Each sound reads back its own record: not connected, restore pending.
    for (Sound* saved : {shot, theme}) {
        MemoryStream record;
        ASSERT_GT(saved->write(record), 0);
        // Stop and pop come before the read, so the sound gives up its voice and its pushed state
        // and the record is read into an idle object.
        saved->stop(false);
        saved->pop(0);
        record.setPosition(0);
        ASSERT_GT(saved->read(record), 0);
        EXPECT_EQ(saved->thread(), nullptr);
    }
    // The sounds were popped one by one, behind the scene's back. Clearing the bit makes push()
    // treat the scene as not pushed and push its sounds again, which the restore needs.
    hall.flags &= ~Scene::PushedBit;
    ASSERT_TRUE(hall.push());
    EXPECT_TRUE(shot->is(Sound::Pushed));

    EXPECT_TRUE(hall.restoreSounds(CurrentTime()));
    // Without a blender, a short sound and a streaming one alike play again at once.
    for (Sound* restored : {shot, theme}) {
        EXPECT_TRUE(restored->is(Sound::Playing)) << restored->name();
        EXPECT_NE(restored->thread(), nullptr) << restored->name();
    }
}

// A streamed one-shot effect playing without a blender, saved midway and read
// back, plays again as soon as the scene restores its sounds, from the start
// of its voice (its record keeps no time position), and plays on through its
// updates: no update would have started it.
TEST_F(SceneSoundTest, AStreamedOneShotWithoutABlenderPlaysAgainAfterARead)
{
    Scene& hall = makeScene();
    Sound* speech = hall.addSound(0, Effect, "speech", "long");
    ASSERT_NE(speech, nullptr);
    ASSERT_TRUE(speech->record().streams());
    ASSERT_TRUE(speech->play(false, false));
    CurrentTime frame;
    // Moves the three clocks together by 0.1 s and keeps the result in frame, so the updates after
    // the restore go on from the moment of saving.
    const auto advance = [&frame] {
        frame.game.time += 0.1;
        frame.world.time += 0.1;
        frame.real.time += 0.1;
        return CurrentTime::withDelta(frame, 0.1);
    };
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(speech->update(advance(), 0));
    ASSERT_TRUE(speech->is(Sound::Playing));
    // With neither a blender nor a loop, nothing but the restore itself can start this sound
    // again.
    ASSERT_FALSE(speech->script().blend.running);
    ASSERT_FALSE(speech->is(Sound::Loop));

    MemoryStream record;
    ASSERT_GT(speech->write(record), 0);
    speech->stop(false);
    speech->pop(0);
    record.setPosition(0);
    ASSERT_GT(speech->read(record), 0);
    ASSERT_EQ(speech->thread(), nullptr);
    hall.flags &= ~Scene::PushedBit;
    ASSERT_TRUE(hall.push());

    LogWatch watch;
    // A zero delta restores at the saved moment, without letting any time pass.
    EXPECT_TRUE(hall.restoreSounds(CurrentTime::withDelta(frame, 0.0)));
    EXPECT_TRUE(watch.records().empty()) << watch.records().front().text;
    EXPECT_TRUE(speech->is(Sound::Playing));
    EXPECT_TRUE(speech->is(Sound::Connected));
    EXPECT_FALSE(speech->is(Sound::RestorePending));
    ASSERT_NE(speech->thread(), nullptr);
    SoundVoice& voice = speech->thread()->voice();
    EXPECT_TRUE(voice.is(SoundVoice::Streaming));
    EXPECT_TRUE(voice.is(SoundVoice::Playing));
    // Its first refill decoded one effect ring from the voice's start.
    EXPECT_GE(voice.timePosition, 1.5 - 0.01);
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(speech->update(advance(), 0));
    EXPECT_TRUE(speech->is(Sound::Playing));
    EXPECT_TRUE(voice.is(SoundVoice::Playing));
}

// A looping streaming sound fading in under its blender, saved while it plays
// and read back, plays again after the restore at the blender's volume and
// goes on looping through its updates.
TEST_F(SceneSoundTest, AStreamingLoopUnderItsFadePlaysAgainAfterARead)
{
    Scene& hall = makeScene();
    // The channel makes this sound loop; its resource has the same tone as "long".
    Sound* drone = hall.addSound(0, static_cast<int>(SOUND_CHANNEL::AmbientLoop), "drone", "drone");
    ASSERT_NE(drone, nullptr);
    ASSERT_TRUE(drone->record().streams());
    // The fade lasts one second, so the five steps of 0.1 s below leave it running and the save
    // falls inside it.
    drone->fadeIn(1.0, 0.0);
    CurrentTime frame;
    for (int i = 0; i < 5; ++i) {
        frame.game.time += 0.1;
        frame.world.time += 0.1;
        frame.real.time += 0.1;
        ASSERT_TRUE(drone->update(CurrentTime::withDelta(frame, 0.1), 0));
    }
    ASSERT_TRUE(drone->is(Sound::Playing));
    ASSERT_TRUE(drone->script().blend.running);
    const float fading = drone->script().blend.value;
    ASSERT_GT(fading, 0.0f);

    MemoryStream record;
    ASSERT_GT(drone->write(record), 0);
    drone->stop(false);
    drone->pop(0);
    record.setPosition(0);
    ASSERT_GT(drone->read(record), 0);
    EXPECT_EQ(drone->thread(), nullptr);
    EXPECT_TRUE(drone->is(Sound::RestorePending));
    hall.flags &= ~Scene::PushedBit;
    ASSERT_TRUE(hall.push());

    EXPECT_TRUE(hall.restoreSounds(CurrentTime::withDelta(frame, 0.0)));
    EXPECT_TRUE(drone->is(Sound::Playing));
    EXPECT_NE(drone->thread(), nullptr);
    // The blender's value runs from 0 to 1 and the volume from 0 to 100, so a value of 0.5 should
    // give a volume near 50.
    EXPECT_NEAR(drone->volume, fading * 100.0f, 0.5f);
    // Ten steps add a full second, more than the rest of the fade, so the volume must end at 100.
    for (int i = 0; i < 10; ++i) {
        frame.game.time += 0.1;
        frame.world.time += 0.1;
        frame.real.time += 0.1;
        ASSERT_TRUE(drone->update(CurrentTime::withDelta(frame, 0.1), 0));
    }
    EXPECT_TRUE(drone->is(Sound::Playing));
    EXPECT_FLOAT_EQ(drone->volume, 100.0f) << "the fade-in ran its course";
}

TEST_F(SceneSoundTest, ADeadHandleStopsTheRestore)
{
    Scene& hall = makeScene();
    // Put straight into the list, bypassing addSound, so there is no sound behind the handle.
    hall.sounds[Music].append(0x00FFFFF0);
    LogWatch watch;
    EXPECT_FALSE(hall.restoreSounds(CurrentTime()));
    EXPECT_TRUE(watch.asError("The [music] sound [0] in scene [hall] has NULL ptr"));
    // The dead entry is taken out again before TearDown releases the scene.
    hall.sounds[Music].items.clear();
}

} // namespace

// A released core started again makes at once a sound of the resource it made
// last before its release: the repeat window belongs to one life of the core.
TEST_F(SceneSoundTest, ACoreStartedAgainForgetsTheResourceItMadeLast)
{
    // A global sound needs no scene, so this case never calls makeScene.
    ASSERT_NE(sound().createGlobalSound(0, "first", "shot", 0), nullptr);
    ASSERT_TRUE(sound().release());
    ASSERT_TRUE(sound().start());
    // There is no wait since the first sound, so this normally falls within the repeat window and
    // succeeds only if release and start cleared the remembered resource.
    EXPECT_NE(sound().createGlobalSound(0, "again", "shot", 0), nullptr);
}
