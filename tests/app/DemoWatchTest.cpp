// The demo game on the null device, stepped a tenth of a second a frame on
// counter clocks: held at his post, the watchman keeps it for the seconds of
// the game's script setting, then walks the rounds the story's quest picks by
// his mode: at the east post, at the west post and back at his own, each post
// with its caption from the global variables and how far he stands from the
// hero, the outer ones with the chime; after two rounds he rests. Space
// hurries him on to the next post, and F3 calls him back to his own; while
// he rests Space has him walk the journal of his rounds again, and after that
// one more round.

#include <gtest/gtest.h>

#include <SDL.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "core/GameCore.h"
#include "core/MainWindow.h"
#include "core/TextUtils.h"
#include "core/Time.h"
#include "model/Model.h"
#include "render/RenderCore.h"
#include "scene/Scene.h"
#include "scene/SceneSky.h"
#include "scene/SkyDataManager.h"
#include "script/ScriptVariable.h"
#include "script/VariablesCore.h"
#include "sound/Sound.h"
#include "stillframe/StillFrameData.h"
#include "stillframe/StillFrameScriptDataItem.h"
#include "stillframe/StillFrameSystem.h"
#include "story/QuestLogic.h"
#include "story/SaveGame.h"
#include "tests/app/DemoSteps.h"
#include "tests/app/PlayerInput.h"

namespace {

constexpr int32_t EffectChannel = 0;
const Vector EastPost{4.5f, -1.0f, -1.5f};
const Vector WestPost{0.5f, -1.0f, -2.5f};
const Vector OwnPost{1.5f, -1.0f, -0.5f};

// The posts' captions in the globals' table: its row, the caption and the
// one shown in the rain.
struct PostCaption {
    const char* post;
    int row;
    const char* clear;
    const char* rain;
};
constexpr PostCaption PostCaptions[] = {{"east", 1, "East fence: all quiet", "East fence: wet and quiet"},
                                        {"west", 2, "West field: all quiet", "West field: puddles, all quiet"},
                                        {"post", 3, "Back at the post", "Back under the eaves"}};

std::string at(const char* post)
{
    return std::string("log():Demo watch [watchman] at [") + post + "]: ";
}

class DemoWatch : public apptest::DemoSteps {
protected:
    void SetUp() override
    {
        clocks.install();
        // A pause of a second before each round keeps the test short.
        startDemo("[script]\r\nwatch_pause=1\r\n");
        collect();
    }

    // The window's messages first, as the main loop takes them. A tenth of a
    // second a frame: the rounds take many seconds of game time.
    void step() override
    {
        advanceAfterMessages(0.1);
        ++steps;
        // The chime plays on the sound device in real time and its phrase
        // waits for it: a quick build's frames would outrun its 0.4 s. Each
        // frame it still plays lasts a twentieth of a second, so it ends
        // well within the phrase's twenty frames.
        const Sound* chime = GameCore::instance().findSound("watch.round.chime.3", EffectChannel);
        if (chime && chime->is(Sound::Playing))
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }

    // Frames until a log line after the last one this found begins with
    // `prefix`, at most `limit`; the line.
    std::string runUntilLineStarting(const std::string& prefix, int limit)
    {
        for (int i = 0; i <= limit; ++i) {
            for (; next < lines.size(); ++next) {
                if (lines[next].rfind(prefix, 0) == 0)
                    return lines[next++];
            }
            step();
        }
        return {};
    }
    // The watchman's lines, shown with a failure.
    std::string watchLines() const
    {
        std::string out;
        for (const std::string& line : lines) {
            if (line.find("Demo watch") != std::string::npos)
                out += line + "\n";
        }
        return out;
    }
    // Lets go of the lines seen so far.
    void forget()
    {
        lines.clear();
        next = 0;
    }

    Vector watchmanPlace() const
    {
        Model* watchman = sceneModel("watchman");
        return watchman ? watchman->world.translation() : Vector{1e9f, 1e9f, 1e9f};
    }

    // The caption strip's text; empty when it is not shown.
    static std::string caption()
    {
        const StillFrameScriptDataItem* item =
            GameCore::instance().render().stillFrames().data().get("watch_caption_text");
        return item ? toNarrow(item->text.wideText()) : std::string();
    }

    // The caption of the post in the row `row` of the globals' table of
    // posts: its text (the rainy one while it rains), the row of the three,
    // and the distance to the hero as the watchman stands now, to a tenth.
    void expectCaption(const std::string& clearText, const std::string& rainText, int row)
    {
        // In the rain the table's rainy caption.
        const bool raining = scene->sky() && scene->sky()->weather() == SkyWeather::Rain;
        const std::string& text = raining ? rainText : clearText;
        ++(raining ? rainyCaptions : clearCaptions);
        const std::string shown = caption();
        const std::string head = text + " (" + std::to_string(row) + "/3), ";
        ASSERT_EQ(shown.rfind(head, 0), 0u) << shown;
        const std::string suffix = " paces from the hero";
        ASSERT_GE(shown.size(), head.size() + suffix.size()) << shown;
        ASSERT_EQ(shown.substr(shown.size() - suffix.size()), suffix) << shown;
        const float paces = std::strtof(shown.c_str() + head.size(), nullptr);
        Model* hero = sceneModel("hero");
        ASSERT_NE(hero, nullptr);
        EXPECT_NEAR(paces, (hero->world.translation() - watchmanPlace()).length(), 0.06f) << shown;
    }

    void expectCaptionAt(const std::string& post)
    {
        for (const PostCaption& caption : PostCaptions) {
            if (caption.post == post)
                return expectCaption(caption.clear, caption.rain, caption.row);
        }
        FAIL() << post;
    }

    // How often Space hurried him on from the post of that row of the table.
    static float hurriedAt(int row)
    {
        ScriptVariable* column = GameCore::instance().variables().globals().root()->find("watch.posts.hurried");
        ScriptVariable* cell = column ? column->childAt(row) : nullptr;
        return cell ? cell->asFloat() : -1.0f;
    }

    static const QuestObjectState* watchmanQuest() { return questObject("watchman"); }
    static const QuestObjectState* questObject(const char* name)
    {
        return GameCore::instance().questLogic().findObjectState("demo", name);
    }

    void press(SDL_Scancode key)
    {
        apptest::pressKey(key, [this] { step(); });
    }
    // Waits for him at the post, then presses Space: he hurries on, and the
    // skipped phrase shows the post's caption once more.
    void hurryAt(const char* post)
    {
        ASSERT_FALSE(runUntilLineStarting(at(post), 60).empty()) << post << "\n" << watchLines();
        expectCaptionAt(post);
        const auto hurries = [this] {
            return std::count(lines.begin(), lines.end(), "log():Demo watch [watchman] hurries on");
        };
        const auto before = hurries();
        press(SDL_SCANCODE_SPACE);
        ASSERT_EQ(hurries(), before + 1) << post;
        ASSERT_FALSE(runUntilLineStarting(at(post), 2).empty()) << post;
    }

    std::size_t next = 0;
    int steps = 0;
    int rainyCaptions = 0;
    int clearCaptions = 0;
};

TEST_F(DemoWatch, HeWalksTwoRoundsOfPostsWithTheirCaptionsAndThenRests)
{
    if (IsSkipped())
        return;
    ASSERT_TRUE(runUntil("log():Demo watch [watchman] keeps his post for 1 s", 200));
    EXPECT_TRUE(saw("log():Demo watchman [watchman] stays at his post"));
    EXPECT_TRUE(caption().empty());

    for (int round = 1; round <= 2; ++round) {
        SCOPED_TRACE(round);
        const std::string started =
            "log():Demo watch [watchman] round [" + std::to_string(round) + "] of [1-3]";
        ASSERT_TRUE(runUntil(started, 30)) << watchLines();
        const QuestObjectState* quest = watchmanQuest();
        ASSERT_NE(quest, nullptr);
        EXPECT_EQ(quest->mode, "walking");
        EXPECT_EQ(quest->numbers[0], static_cast<float>(round));

        // Each post in turn, two seconds at the outer ones.
        ASSERT_FALSE(runUntilLineStarting(at("east"), 10).empty());
        EXPECT_LT((watchmanPlace() - EastPost).length(), 0.01f);
        expectCaption("East fence: all quiet", "East fence: wet and quiet", 1);
        // The chime rings on the effect channel where he stands.
        const Sound* chime = GameCore::instance().findSound("watch.round.chime.3", EffectChannel);
        ASSERT_NE(chime, nullptr);
        const Vector heard{chime->params3D.position.x, chime->params3D.position.y, chime->params3D.position.z};
        EXPECT_LT((heard - EastPost).length(), 0.01f);
        frames(15);
        EXPECT_LT((watchmanPlace() - EastPost).length(), 0.01f) << "he keeps the post while its phrase lasts";
        ASSERT_FALSE(runUntilLineStarting(at("west"), 40).empty());
        EXPECT_LT((watchmanPlace() - WestPost).length(), 0.01f);
        expectCaption("West field: all quiet", "West field: puddles, all quiet", 2);
        ASSERT_FALSE(runUntilLineStarting(at("post"), 50).empty());
        EXPECT_LT((watchmanPlace() - OwnPost).length(), 0.01f);
        expectCaption("Back at the post", "Back under the eaves", 3);
        EXPECT_EQ(GameCore::instance().findSound("watch.round.chime.3", EffectChannel), nullptr)
            << "the phrase that rang it waited for its end";
        ASSERT_TRUE(runUntil("log():Demo watch [watch.round] walked", 20));
        forget();
    }

    // Two rounds done, the quest has him rest: the caption and the round's
    // dialog are gone and his quest object holds his mode, rounds and post,
    // with nothing left on the stack. He was never hurried: no record says so.
    ASSERT_TRUE(runUntil("log():Demo watch [watchman] rests at post [3] after [2] rounds", 30))
        << watchLines();
    EXPECT_TRUE(saw("log():Demo watch [watchman] mode [resting]"));
    EXPECT_TRUE(caption().empty());
    EXPECT_FALSE(scene->findDialog("watch.round").get());
    const QuestObjectState* quest = watchmanQuest();
    ASSERT_NE(quest, nullptr);
    EXPECT_EQ(quest->mode, "resting");
    EXPECT_EQ(quest->state, 2);
    EXPECT_EQ(quest->tag, 3);
    EXPECT_EQ(questObject("action.watch_hurry"), nullptr);
    EXPECT_TRUE(GameCore::instance().questLogic().stack().entries().empty());
    EXPECT_LT((watchmanPlace() - OwnPost).length(), 0.01f);
    frames(20);
    EXPECT_FALSE(saw("log():Demo watch [watchman] round [3] of [1-3]"));

}

TEST_F(DemoWatch, SpaceHurriesHimOnToTheNextPost)
{
    if (IsSkipped())
        return;
    ASSERT_TRUE(runUntil("log():Demo watch [watchman] keeps his post for 1 s", 200));
    ASSERT_FALSE(runUntilLineStarting(at("east"), 30).empty());
    const int atEast = steps;
    press(SDL_SCANCODE_SPACE);
    EXPECT_TRUE(saw("log():Demo watch [watchman] hurries on")) << watchLines();
    const QuestObjectState* hurried = questObject("action.watch_hurry");
    ASSERT_NE(hurried, nullptr);
    EXPECT_EQ(hurried->state, 1);
    // The skipped phrase's own commands show the post's caption once more,
    // with how often he was hurried on from there: the globals' table counts it.
    const std::string again = runUntilLineStarting(at("east"), 0);
    const std::string tail = " paces from the hero, in a hurry (1x here)";
    ASSERT_GT(again.size(), tail.size()) << watchLines();
    EXPECT_EQ(again.substr(again.size() - tail.size()), tail);
    EXPECT_EQ(hurriedAt(1), 1.0f);
    EXPECT_EQ(hurriedAt(2), 0.0f);
    // On at the west post well before the east post's two seconds were out.
    ASSERT_FALSE(runUntilLineStarting(at("west"), 10).empty()) << watchLines();
    EXPECT_LE(steps - atEast, 8);
    EXPECT_LT((watchmanPlace() - WestPost).length(), 0.01f);
    expectCaption("West field: all quiet", "West field: puddles, all quiet", 2);
    ASSERT_TRUE(runUntil("log():Demo watch [watch.round] walked", 40));
    // The round over, Space is no longer his.
    forget();
    press(SDL_SCANCODE_SPACE);
    EXPECT_FALSE(saw("log():Demo watch [watchman] hurries on")) << watchLines();
    // Looked up again: the quest keeps its objects sorted, and one added
    // since (another story's) moves them.
    hurried = questObject("action.watch_hurry");
    ASSERT_NE(hurried, nullptr);
    EXPECT_EQ(hurried->state, 1);
}

// F3 at the east post calls him back: the round stops and its end phrase
// sets him down at his own post with its caption, the west post skipped; the
// quest then sends him on his second round, from the east post.
TEST_F(DemoWatch, KeyF3CallsHimBackToHisPostFromTheRound)
{
    if (IsSkipped())
        return;
    ASSERT_TRUE(runUntil("log():Demo watch [watchman] round [1] of [1-3]", 300)) << watchLines();
    ASSERT_FALSE(runUntilLineStarting(at("east"), 10).empty()) << watchLines();
    expectCaptionAt("east");
    press(SDL_SCANCODE_F3);
    ASSERT_TRUE(saw("log():Demo watch [watchman] called back to his post")) << watchLines();
    ASSERT_FALSE(runUntilLineStarting(at("post"), 5).empty()) << watchLines();
    EXPECT_LT((watchmanPlace() - OwnPost).length(), 0.01f);
    expectCaptionAt("post");
    ASSERT_TRUE(runUntil("log():Demo watch [watch.round] walked", 30)) << watchLines();
    for (const std::string& line : lines)
        EXPECT_NE(line.rfind(at("west"), 0), 0u) << line;
    // Between rounds, while he keeps his post, the key does nothing.
    press(SDL_SCANCODE_F3);
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "log():Demo watch [watchman] called back to his post"), 1);

    ASSERT_TRUE(runUntil("log():Demo watch [watchman] round [2] of [1-3]", 60)) << watchLines();
    ASSERT_FALSE(runUntilLineStarting(at("east"), 10).empty()) << watchLines();
    EXPECT_LT((watchmanPlace() - EastPost).length(), 0.01f);
    expectCaptionAt("east");
}

TEST_F(DemoWatch, SpaceWhileHeRestsWalksHisJournaledRoundsAgainAndThenOneMore)
{
    if (IsSkipped())
        return;
    GameCore& core = GameCore::instance();
    ASSERT_TRUE(runUntil("log():Demo watch [watchman] keeps his post for 1 s", 200));
    for (int round = 1; round <= 2; ++round) {
        hurryAt("east");
        hurryAt("west");
    }
    ASSERT_TRUE(runUntil("log():Demo watch [watchman] rests at post [3] after [2] rounds, hurried [4] times", 60))
        << watchLines();
    ASSERT_TRUE(core.questLogic().stack().hasBackup("watch_rounds"));
    EXPECT_EQ(hurriedAt(1), 2.0f);
    EXPECT_EQ(hurriedAt(2), 2.0f);
    EXPECT_EQ(hurriedAt(3), 0.0f);
    EXPECT_EQ(rainyCaptions, 0);
    EXPECT_EQ(clearCaptions, 4);

    // While he rests the rain sets in. The journal replayed: his rounds
    // follow each other without a pause, then he rests again, and the
    // journal is spent.
    // Quarter-second frames while he rests keep the wait short.
    for (int i = 0; i < 120 && !saw("log():Demo weather [2] at time of day [2]"); ++i)
        advance(0.25);
    ASSERT_TRUE(saw("log():Demo weather [2] at time of day [2]"));
    const int clearBefore = clearCaptions;
    forget();
    press(SDL_SCANCODE_SPACE);
    ASSERT_TRUE(saw("log():Demo watch [watchman] walks his rounds again")) << watchLines();
    EXPECT_TRUE(runUntil("log():Demo watch [watchman] mode [walking]", 5));
    EXPECT_TRUE(runUntil("log():Demo watch [watchman] round [3] of [1-3]", 5));
    hurryAt("east");
    hurryAt("west");
    ASSERT_TRUE(runUntil("log():Demo watch [watch.round] walked", 30));
    const int walked = steps;
    ASSERT_TRUE(runUntil("log():Demo watch [watchman] round [4] of [1-3]", 10)) << watchLines();
    EXPECT_LE(steps - walked, 2) << "the replayed round waits for no pause";
    hurryAt("east");
    hurryAt("west");
    ASSERT_TRUE(runUntil("log():Demo watch [watchman] rests at post [3] after [4] rounds, hurried [8] times", 40))
        << watchLines();
    EXPECT_FALSE(core.questLogic().stack().hasBackup("watch_rounds"));
    EXPECT_EQ(watchmanQuest()->mode, "resting");
    EXPECT_EQ(hurriedAt(1), 4.0f);
    EXPECT_EQ(hurriedAt(2), 4.0f);

    // Then Space pushes one more round of his.
    forget();
    press(SDL_SCANCODE_SPACE);
    ASSERT_TRUE(saw("log():Demo watch [watchman] walks one more round")) << watchLines();
    EXPECT_TRUE(runUntil("log():Demo watch [watchman] round [5] of [1-3]", 5));
    ASSERT_FALSE(runUntilLineStarting(at("east"), 20).empty());
    EXPECT_LT((watchmanPlace() - EastPost).length(), 0.01f);
    expectCaptionAt("east");
    EXPECT_EQ(clearCaptions, clearBefore) << "in the rain every caption is the rainy one";
    EXPECT_EQ(rainyCaptions, 5);
}

// Saved at the west post and restored as the menu does it, the round goes on
// from the phrase after the saved one: back at his post, its caption shown
// again; his quest object keeps the rounds walked, so the next is his second.
TEST_F(DemoWatch, ARestoreInTheRoundGoesOnFromTheNextPost)
{
    if (IsSkipped())
        return;
    GameCore& core = GameCore::instance();
    ASSERT_TRUE(runUntil("log():Demo watch [watchman] keeps his post for 1 s", 200));
    ASSERT_FALSE(runUntilLineStarting(at("west"), 60).empty());
    ASSERT_TRUE(core.saveGame().save("watch", nullptr));
    const int32_t camera = core.cameraMode();
    core.saveGame().flags |= SaveGame::QueuedCallBit;
    core.saveGame().restoreGame("watch");
    core.saveGame().flags &= ~SaveGame::QueuedCallBit;
    core.cameraMode() = camera;
    core.applyCameraMode(false, CurrentTime(-1.0));
    ASSERT_TRUE(core.saveGame().flags & SaveGame::LoadedBit);
    scene = core.saveGame().currentScene();
    ASSERT_NE(scene, nullptr);
    collect();

    const QuestObjectState* quest = watchmanQuest();
    ASSERT_NE(quest, nullptr);
    EXPECT_EQ(quest->mode, "walking");
    EXPECT_EQ(quest->numbers[0], 1.0f);
    ASSERT_FALSE(runUntilLineStarting(at("post"), 40).empty()) << watchLines();
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const std::string& line) { return line.rfind(at("west"), 0) == 0; }),
              1)
        << "the west post's phrase is not walked again";
    EXPECT_LT((watchmanPlace() - OwnPost).length(), 0.01f);
    expectCaption("Back at the post", "Back under the eaves", 3);
    ASSERT_TRUE(runUntil("log():Demo watch [watch.round] walked", 20));
    EXPECT_TRUE(runUntil("log():Demo watch [watchman] round [2] of [1-3]", 30)) << watchLines();
}

} // namespace
