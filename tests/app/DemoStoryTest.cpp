// The demo game started inside the test program on the null graphics device
// and the OpenAL null driver: its music loops on the Music channel from the
// scene's entry and its quest begins; the trigger's event plays the scene's
// main dialog once, whose speaker says a line with moving lips; the dialog's
// end runs the quest's first step and the line's end its second.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "core/GameCore.h"
#include "core/Logger.h"
#include "model/Model.h"
#include "model/MorphPlayer.h"
#include "script/ScriptCore.h"
#include "script/ScriptEngine.h"
#include "script/ScriptEvent.h"
#include "sound/Sound.h"
#include "sound/SoundCore.h"
#include "story/QuestLogic.h"
#include "tests/app/DemoOnNullDevice.h"
#include "tests/app/GameRun.h"

namespace {

constexpr int MusicChannel = 4;

// The texts of every log record from its making on, gathered at each look so
// that none of them is let go of by the log before the test reads it.
class LogTrail {
public:
    const std::vector<std::string>& look()
    {
        for (const LogRecord& record : engineLog().recordsSince(next_))
            texts_.push_back(record.text);
        next_ = engineLog().recordCount();
        return texts_;
    }
    bool saw(const std::string& text)
    {
        const std::vector<std::string>& texts = look();
        return std::find(texts.begin(), texts.end(), text) != texts.end();
    }

private:
    uint64_t next_ = engineLog().recordCount();
    std::vector<std::string> texts_;
};

// The lines of the story's parts, shown with a failure.
std::string storyLines(const std::vector<std::string>& lines)
{
    std::string out;
    for (const std::string& line : lines) {
        for (const char* part : {"Demo", "ialog", "uest", "oice", "orph"}) {
            if (line.find(part) != std::string::npos) {
                out += line + "\n";
                break;
            }
        }
    }
    return out;
}

class DemoStory : public apptest::DemoOnNullDevice {
protected:
    static Model* hero()
    {
        GameObject* found = GameCore::instance().findObject("hero", false).get();
        return found && found->kind() == GameObjectKind::Model ? static_cast<Model*>(found) : nullptr;
    }

    // The walking character's trigger sends the event; sent twice, the story plays once.
    static void crossTrigger()
    {
        ScriptEngine& engine = GameCore::instance().scripts().engine();
        engine.queueEvent(ScriptEvent("demo_story_trigger"));
        engine.queueEvent(ScriptEvent("demo_story_trigger"));
        engine.processEvents();
    }

    // One pass of the main loop: a frame, then the events queued by then.
    void step()
    {
        frame();
        GameCore::instance().scripts().engine().processEvents();
    }

    LogTrail trail;
};

TEST_F(DemoStory, TheTriggerPlaysTheDialogOnceAndItsLineAndBothQuestStepsRunToLoopingMusic)
{
    startDemo("");
    if (IsSkipped() || HasFatalFailure())
        return;
    GameCore& core = GameCore::instance();
    ASSERT_NE(hero(), nullptr);
    crossTrigger();

    const std::string lastStep = "log():Demo quest [demo] step [2]";
    int framesWithVoice = 0;
    float widestMouth = 0.0f;
    // The line ends once the audio device has played it, in real time: wait
    // for it generously, as a loaded machine may be slow.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(90);
    while (!trail.saw(lastStep) && std::chrono::steady_clock::now() < deadline) {
        step();
        Model* speaker = hero();
        ASSERT_NE(speaker, nullptr);
        Sound* voice = core.findSound("hero.morph", MorphPlayer::VoiceChannel);
        if (voice && voice->is(Sound::Playing)) {
            ++framesWithVoice;
            for (float weight : speaker->animation.skeleton.morphWeights)
                widestMouth = std::max(widestMouth, weight);
        }
    }

    const std::vector<std::string> lines = trail.look();
    SCOPED_TRACE(storyLines(lines));
    apptest::expectInOrder(lines, {"log():Demo music [theme] loops", "log():Demo quest [demo] begun",
                                   "log():Demo dialog [demo.greeting] started",
                                   "log():Demo dialog [demo.greeting] of [demo] greets [crate] at [hero]",
                                   "log():Demo voice [demo_hello] spoken by [hero]",
                                   "log():Demo dialog [demo.greeting] finished", "log():Demo quest [demo] step [1]",
                                   "log():Demo voice [demo_hello] ended", lastStep});
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "log():Demo dialog [demo.greeting] started"), 1);
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "log():Demo quest [demo] step [1]"), 1);

    // The line sounded on the Voice channel and moved the speaker's lips; at
    // its end both are gone. The lips are shut as the line begins, so a
    // machine too loaded to draw a few frames while it plays sees no more.
    EXPECT_GT(framesWithVoice, 0);
    if (framesWithVoice >= 3)
        EXPECT_GT(widestMouth, 0.0f) << framesWithVoice << " frames drawn while the line played";
    EXPECT_FALSE(hero()->isVoicePlaying());
    EXPECT_EQ(core.findSound("hero.morph", MorphPlayer::VoiceChannel), nullptr);

    // Both steps are noted on the quest's object and nothing waits on the stack.
    QuestLogic& quest = core.questLogic();
    EXPECT_EQ(quest.context().name, "demo");
    const QuestObjectState* story = quest.findObjectState("demo", "action.story");
    ASSERT_NE(story, nullptr);
    EXPECT_EQ(story->state, 2);
    EXPECT_TRUE(quest.stack().entries().empty());

    // The music still plays, looping, on the Music channel.
    const int music = core.sound().findGlobalSound(MusicChannel, "theme");
    ASSERT_GE(music, 0);
    const Sound& theme = *core.sound().globalSounds(MusicChannel)[static_cast<std::size_t>(music)];
    EXPECT_TRUE(theme.is(Sound::Playing));
    EXPECT_TRUE(theme.is(Sound::Loop));

    for (const std::string& line : lines) {
        EXPECT_EQ(line.find("QUEST CRITICAL ERROR"), std::string::npos) << line;
        EXPECT_EQ(line.find("DIFFERENT durations"), std::string::npos) << line;
    }
}

} // namespace
