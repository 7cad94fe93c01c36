// The demo game on the null graphics device, its clocks on the test's counter
// (a twentieth of a second a frame): saved while its speaker says the line
// "demo_hello" and restored from that save, the line goes on where it was, its
// lips move and stop, its voice ends and the story goes on, with no complaint
// about the voice in the log.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "core/GameCore.h"
#include "core/Logger.h"
#include "core/Time.h"
#include "model/Model.h"
#include "model/MorphPlayer.h"
#include "script/ScriptCore.h"
#include "script/ScriptEngine.h"
#include "script/ScriptEvent.h"
#include "sound/Sound.h"
#include "story/SaveGame.h"
#include "tests/app/CounterClocks.h"
#include "tests/app/DemoSteps.h"
#include "tests/app/GameRun.h"

namespace {

constexpr double VoiceFrameSeconds = 0.05;

class DemoVoiceRestore : public apptest::DemoSteps {
protected:
    void SetUp() override
    {
        startDemo("");
        if (IsSkipped() || HasFatalFailure())
            return;
        clocks.install();
    }

    static Model* hero()
    {
        GameObject* found = GameCore::instance().findObject("hero", false).get();
        return found && found->kind() == GameObjectKind::Model ? static_cast<Model*>(found) : nullptr;
    }

    void step() override { advance(VoiceFrameSeconds); }
    // The lines of the log that speak of voices or lip lines.
    std::vector<std::string> voiceLines() const
    {
        std::vector<std::string> found;
        for (const std::string& line : lines)
            if (line.find("orph") != std::string::npos || line.find("oice") != std::string::npos)
                found.push_back(line);
        return found;
    }
};

TEST_F(DemoVoiceRestore, ALineSavedMidwayGoesOnAfterTheRestoreAndEnds)
{
    if (IsSkipped())
        return;
    GameCore& core = GameCore::instance();
    ScriptEngine& engine = core.scripts().engine();
    engine.queueEvent(ScriptEvent("demo_story_trigger"));
    engine.processEvents();
    ASSERT_TRUE(runUntil("log():Demo voice [demo_hello] spoken by [hero]", 100))
        << ::testing::PrintToString(voiceLines());
    // A few frames into the line.
    for (int i = 0; i < 6; ++i)
        step();
    ASSERT_NE(hero(), nullptr);
    MorphPlayer* speaking = hero()->voicePlayer();
    ASSERT_NE(speaking, nullptr);
    ASSERT_TRUE(hero()->isVoicePlaying());
    const double length = speaking->duration();
    const double spoken = core.clocks().game.time - speaking->start;
    ASSERT_GT(spoken, 0.0);
    ASSERT_LT(spoken + 4 * VoiceFrameSeconds, length);

    ASSERT_TRUE(core.saveGame().save("midline", nullptr));
    // Restored as the menu does it: from a queued call, the camera mode put
    // back after the restore's still frame.
    const int32_t camera = core.cameraMode();
    core.saveGame().flags |= SaveGame::QueuedCallBit;
    core.saveGame().restoreGame("midline");
    core.saveGame().flags &= ~SaveGame::QueuedCallBit;
    core.cameraMode() = camera;
    core.applyCameraMode(false, CurrentTime(-1.0));
    collect();
    ASSERT_TRUE(core.saveGame().flags & SaveGame::LoadedBit) << ::testing::PrintToString(lines);
    const uint64_t restoredAt = lines.size();

    // The restored speaker goes on with its line where it was.
    Model* speaker = hero();
    ASSERT_NE(speaker, nullptr);
    ASSERT_TRUE(speaker->isVoicePlaying());
    ASSERT_TRUE(speaker->voicePlayer()->has(MorphPlayer::Pushed));
    step();
    const double resumedAt = core.clocks().game.time;
    EXPECT_NEAR(resumedAt - speaker->voicePlayer()->start, spoken, 2 * VoiceFrameSeconds);
    float widestMouth = 0.0f;
    int frames = 0;
    // The line ends when its voice has stopped on the audio device, which plays
    // in real time: past the lips' frames the steps wait for it, so a quick
    // build does not outrun the voice.
    const auto voiceDeadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (speaker->isVoicePlaying() && (frames < 200 || std::chrono::steady_clock::now() < voiceDeadline)) {
        for (float weight : speaker->animation.skeleton.morphWeights)
            widestMouth = std::max(widestMouth, weight);
        if (frames >= 200)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        step();
        ++frames;
    }
    EXPECT_GT(widestMouth, 0.0f) << "the lips move after the restore";
    ASSERT_FALSE(speaker->isVoicePlaying()) << "the line ends";
    // It ends once what was left of it has been spoken (its voice, on the
    // audio device, may take a little longer than the lips).
    const double ended = core.clocks().game.time;
    EXPECT_GE(ended - resumedAt, length - spoken - 2 * VoiceFrameSeconds);
    for (float weight : speaker->animation.skeleton.morphWeights)
        EXPECT_EQ(weight, 0.0f);
    EXPECT_EQ(core.findSound("hero.morph", MorphPlayer::VoiceChannel), nullptr);
    EXPECT_TRUE(runUntil("log():Demo voice [demo_hello] ended", 20));

    // Nothing complained about the voice, neither the save's check nor the restore.
    for (const std::string& line : voiceLines())
        EXPECT_EQ(line.find("Can't"), std::string::npos) << line;
    EXPECT_GT(lines.size(), restoredAt);
}

} // namespace
