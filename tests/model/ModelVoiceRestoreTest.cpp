// A model speaking a lip-sync line, saved midway and read back into a model
// pushed again, over the game's sound core on OpenAL's null output and game
// times of the test's: the line resumes at its elapsed time, its voice sound
// "<object>.morph" connects at that position, the lips stop once the time left
// has passed, and a copy of the model read only to check the save never stops
// the live line.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/CoreServices.h"
#include "core/DataStream.h"
#include "core/GameCore.h"
#include "core/Time.h"
#include "model/Model.h"
#include "model/MorphPlayer.h"
#include "scene/Scene.h"
#include "sound/Sound.h"
#include "sound/SoundCore.h"
#include "sound/SoundVoice.h"
#include "story/SaveGame.h"
#include "tests/model/ModelFixture.h"
#include "tests/render/TextureFixture.h"
#include "tests/support/DataRoot.h"
#include "tests/support/LogWatch.h"
#include "tests/support/OggWriter.h"
#include "tests/support/TempDir.h"
#include "tests/support/FullVolume.h"
#include "tools/packwriter/LipWriter.h"

namespace {

using modeltest::ModelFixture;
using packwriter::Bytes;
using packwriter::LipKey;

// Key k of a line weighs k + 1 on every channel: no key is silent.
std::vector<LipKey> countingKeys(int count)
{
    std::vector<LipKey> keys(static_cast<std::size_t>(count));
    for (int k = 0; k < count; ++k)
        keys[static_cast<std::size_t>(k)].fill(static_cast<float>(k + 1));
    return keys;
}

// A line: its name, its length (voice and lips alike) and how far in it is saved.
struct Line {
    const char* name;
    double seconds;
    double spoken;
};
// Longer than the voice channel's one-second ring, the voice streams; shorter,
// it plays from memory.
constexpr Line StreamedLine{"hello", 2.0, 0.6};
constexpr Line MemoryLine{"hi", 0.8, 0.3};
// The voices' bytes a second: 22050 mono 16-bit samples.
constexpr double VoiceBytesPerSecond = 22050.0 * 2.0;
// A streamed voice's ring on the voice channel.
constexpr double VoiceRingSeconds = 1.0;
constexpr double SpokenAt = 10.0;
constexpr double RestoredAt = 50.0;

class ModelVoiceRestore : public ::testing::Test {
protected:
    void SetUp() override
    {
        packwriter::Package voices;
        for (const Line& line : {StreamedLine, MemoryLine}) {
            voices.add(".ogg", "voice", line.name, testsupport::writeOgg({1, 22050, line.seconds}),
                       packwriter::BlockMode::Raw);
            voices.add(".lip", "", line.name, packwriter::lipFile(packwriter::lipLine(line.seconds, countingKeys(100))),
                       packwriter::BlockMode::Raw);
        }
        root.writeRules("[pak/v#.pak]\r\n.ogg >> sounds\r\n.lip >> morphs\r\n");
        root.writePackage("pak/v#.pak", 0, voices);
        root.initializePaths(GameCore::instance().paths());
        ASSERT_TRUE(GameCore::instance().packages().initialize());
        ASSERT_TRUE(testsupport::startAtFullVolume(sound(), savedVolumes));
        // The sound core drops a repeat of the resource it created last within
        // 100 ms of its clock: no test starts inside an earlier one's window.
        std::this_thread::sleep_for(std::chrono::milliseconds(SoundCore::DuplicateWindowMs));
        savedGameTime = engineClocks().game.time;

        models.package.add(".dds", "", "rock",
                           texturetest::solidDds(packwriter::DdsFormat::A8R8G8B8, 4, 4, 0xFF808080u),
                           packwriter::BlockMode::Raw);
        models.add("box", modeltest::oneElementModel(modeltest::simpleMesh()));
        ASSERT_TRUE(models.start());
        hall = std::make_unique<Scene>("hall");
        setScene(hall.get());
    }

    void TearDown() override
    {
        for (std::unique_ptr<Model>* model : {&speaker, &scratch}) {
            if (*model && (*model)->hasFlag(modelflag::Registered))
                (*model)->pop(0);
            if (*model)
                (*model)->release();
            model->reset();
        }
        setScene(nullptr);
        if (hall)
            hall->release();
        hall.reset();
        sound().release();
        sound().volumes() = savedVolumes;
        engineClocks().game.time = savedGameTime;
    }

    static SoundCore& sound() { return GameCore::instance().sound(); }
    static void setScene(Scene* current)
    {
        GameCore::instance().saveGame().setCurrentScene(current);
        sound().setScene(current);
    }

    // A model "bob" as the scene makes it, pushed when asked.
    std::unique_ptr<Model> makeBob(bool push)
    {
        auto model = std::make_unique<Model>(nullptr, models.slot("box"), "bob");
        EXPECT_TRUE(model->initialize(Matrix43::identity(), 0));
        if (push)
            EXPECT_TRUE(model->push());
        return model;
    }
    // One sub-step of the model at game time `seconds`; its eight face weights.
    static std::array<float, 8> updated(Model& model, double seconds)
    {
        CurrentTime time;
        time.game.time = time.world.time = seconds;
        time.game.delta = time.world.delta = 0.05;
        EXPECT_TRUE(model.updateSubStep(time, 0));
        return model.animation.skeleton.morphWeights;
    }
    // Where the voice sound's voice began, in seconds of its line: a streamed
    // voice's time position less the ring it decoded ahead when it started,
    // or a voice in memory its buffer's play cursor.
    static double voicePosition(Sound& playing)
    {
        SoundVoice& voice = playing.thread()->voice();
        if (voice.is(SoundVoice::Streaming))
            return voice.timePosition - (voice.is(SoundVoice::Playing) ? VoiceRingSeconds : 0.0);
        if (!voice.hasBuffer())
            return voice.timePosition;
        uint32_t play = 0;
        uint32_t write = 0;
        EXPECT_TRUE(platform::audio::succeeded(voice.buffer()->getCurrentPosition(&play, &write)));
        return static_cast<double>(play) / VoiceBytesPerSecond;
    }
    static Sound* voiceSound() { return GameCore::instance().findSound("bob.morph", MorphPlayer::VoiceChannel); }

    // "bob" says the line and is saved `line.spoken` seconds into it: its model
    // record and its voice sound's record.
    void speakAndSave(const Line& line, Bytes& modelRecord, Bytes& soundRecord)
    {
        speaker = makeBob(true);
        ASSERT_DOUBLE_EQ(speaker->voice(line.name), line.seconds);
        updated(*speaker, SpokenAt);
        updated(*speaker, SpokenAt + line.spoken);
        engineClocks().game.time = SpokenAt + line.spoken;
        MemoryStream model;
        ASSERT_GT(speaker->write(model), 0);
        modelRecord = modeltest::bytesOf(model);
        Sound* voice = voiceSound();
        ASSERT_NE(voice, nullptr);
        ASSERT_TRUE(voice->is(Sound::Playing));
        MemoryStream record;
        ASSERT_GT(voice->write(record), 0);
        soundRecord = modeltest::bytesOf(record);
    }

    // A load's steps: the live game goes, the voice sound comes back from its
    // record into the scene's list, the model from its record and is pushed,
    // and the scene restores its sounds.
    void restore(const Line& line, const Bytes& modelRecord, const Bytes& soundRecord)
    {
        speaker->pop(0);
        speaker->release();
        speaker.reset();
        ASSERT_EQ(voiceSound(), nullptr) << "the model took its voice with it";
        // Past the window in which the core drops a repeat of the line's voice.
        std::this_thread::sleep_for(std::chrono::milliseconds(SoundCore::DuplicateWindowMs));
        Sound* voice = hall->addSound(0, MorphPlayer::VoiceChannel, "bob.morph", line.name);
        ASSERT_NE(voice, nullptr);
        ASSERT_TRUE(voice->pop(0));
        MemoryStream record;
        modeltest::fill(record, soundRecord);
        ASSERT_EQ(voice->read(record), static_cast<int>(soundRecord.size()));
        ASSERT_TRUE(voice->push());

        speaker = std::make_unique<Model>(nullptr, models.slot("box"), "bob");
        MemoryStream model;
        modeltest::fill(model, modelRecord);
        ASSERT_EQ(speaker->read(model), static_cast<int>(modelRecord.size()));
        ASSERT_TRUE(speaker->push());
        ASSERT_TRUE(hall->restoreSounds(CurrentTime(-1.0)));
    }

    testsupport::TempDir dir;
    testsupport::DataRoot root{dir};
    SoundVolumes savedVolumes;
    double savedGameTime = 0.0;
    ModelFixture models;
    std::unique_ptr<Scene> hall;
    std::unique_ptr<Model> speaker;
    std::unique_ptr<Model> scratch;
};

TEST_F(ModelVoiceRestore, ALineSavedMidwayResumesWithItsVoiceWhereItWas)
{
    for (const Line& line : {StreamedLine, MemoryLine}) {
        SCOPED_TRACE(line.name);
        Bytes modelRecord;
        Bytes soundRecord;
        speakAndSave(line, modelRecord, soundRecord);
        const std::array<float, 8> savedWeights = speaker->animation.skeleton.morphWeights;
        ASSERT_GT(savedWeights[0], 0.0f);
        restore(line, modelRecord, soundRecord);
        ASSERT_TRUE(speaker->isVoicePlaying());
        MorphPlayer* player = speaker->voicePlayer();
        ASSERT_NE(player, nullptr);
        EXPECT_TRUE(player->has(MorphPlayer::Pushed));
        // The scene's restore already plays the voice again, from its beginning.
        Sound* voice = voiceSound();
        ASSERT_NE(voice, nullptr);
        ASSERT_TRUE(voice->is(Sound::Playing));
        ASSERT_NE(voice->thread(), nullptr);
        ASSERT_TRUE(voice->thread()->voice().is(SoundVoice::Playing));
        EXPECT_LT(voicePosition(*voice), line.spoken - 0.1);

        // The first update takes the start back by the time already spoken: the
        // lips are where they were, and the playing voice goes on from that
        // position instead of starting again.
        EXPECT_EQ(updated(*speaker, RestoredAt), savedWeights);
        EXPECT_DOUBLE_EQ(player->start, RestoredAt - line.spoken);
        ASSERT_EQ(voiceSound(), voice);
        ASSERT_TRUE(voice->is(Sound::Connected));
        ASSERT_NE(voice->thread(), nullptr);
        EXPECT_TRUE(voice->is(Sound::Playing));
        EXPECT_TRUE(voice->thread()->voice().is(SoundVoice::Playing));
        EXPECT_NEAR(voicePosition(*voice), line.spoken, 0.01);
        // The sound's own update plays it on from there.
        CurrentTime now;
        now.game.time = now.world.time = RestoredAt;
        ASSERT_TRUE(voice->updateSubStep(now, 0));
        EXPECT_TRUE(voice->is(Sound::Playing));
        EXPECT_TRUE(voice->is(Sound::Connected));
        EXPECT_TRUE(voice->thread()->voice().is(SoundVoice::Playing));
        EXPECT_GE(voicePosition(*voice), line.spoken - 0.01);

        // The lips move until the time left has passed, then rest.
        const double left = line.seconds - line.spoken;
        const std::array<float, 8> late = updated(*speaker, RestoredAt + left - 0.01);
        EXPECT_GT(late[0], savedWeights[0]);
        for (const float weight : updated(*speaker, RestoredAt + left + 0.001))
            EXPECT_EQ(weight, 0.0f);

        speaker->releaseVoice();
        EXPECT_EQ(voiceSound(), nullptr);
        speaker->pop(0);
        speaker->release();
        speaker.reset();
    }
}

TEST_F(ModelVoiceRestore, WithoutItsVoiceSoundARestoredLineEndsAfterTheTimeLeft)
{
    Bytes modelRecord;
    Bytes soundRecord;
    speakAndSave(StreamedLine, modelRecord, soundRecord);
    speaker->pop(0);
    speaker->release();
    speaker.reset();
    // The save held no voice sound: the line goes on silently.
    speaker = std::make_unique<Model>(nullptr, models.slot("box"), "bob");
    MemoryStream model;
    modeltest::fill(model, modelRecord);
    ASSERT_EQ(speaker->read(model), static_cast<int>(modelRecord.size()));
    ASSERT_TRUE(speaker->push());
    const double left = StreamedLine.seconds - StreamedLine.spoken;
    updated(*speaker, RestoredAt);
    updated(*speaker, RestoredAt + left - 0.01);
    EXPECT_TRUE(speaker->isVoicePlaying());
    for (const float weight : updated(*speaker, RestoredAt + left + 0.001))
        EXPECT_EQ(weight, 0.0f);
    EXPECT_FALSE(speaker->isVoicePlaying()) << "the line ends with its lips";
}

TEST_F(ModelVoiceRestore, AModelReadOnlyToCheckTheSaveNeverStopsTheLiveLine)
{
    Bytes modelRecord;
    Bytes soundRecord;
    speakAndSave(StreamedLine, modelRecord, soundRecord);
    // The check reads the record into a model of the same name it never pushes.
    scratch = std::make_unique<Model>(nullptr, models.slot("box"), "bob");
    MemoryStream model;
    modeltest::fill(model, modelRecord);
    ASSERT_EQ(scratch->read(model), static_cast<int>(modelRecord.size()));
    ASSERT_NE(scratch->voicePlayer(), nullptr);
    EXPECT_TRUE(scratch->isVoicePlaying());
    EXPECT_FALSE(scratch->voicePlayer()->has(MorphPlayer::Pushed));
    testsupport::LogWatch log;
    EXPECT_TRUE(scratch->releaseVoice());
    scratch->release();
    scratch.reset();
    EXPECT_TRUE(log.records().empty()) << log.records().front().text;

    EXPECT_TRUE(speaker->isVoicePlaying());
    Sound* voice = voiceSound();
    ASSERT_NE(voice, nullptr);
    EXPECT_TRUE(voice->is(Sound::Playing));
    EXPECT_TRUE(voice->is(Sound::Connected));
    ASSERT_NE(voice->thread(), nullptr);
    EXPECT_TRUE(voice->thread()->voice().is(SoundVoice::Playing));
    EXPECT_GT(updated(*speaker, SpokenAt + 1.0)[0], 0.0f);
}

} // namespace
