// The watchman's rounds (see DemoWatch.h).

#include "tools/demodata/DemoWatch.h"

#include <string>

#include "tools/demodata/DemoCharacter.h"
#include "tools/demodata/DemoScene.h"
#include "tools/packwriter/DialogWriter.h"

namespace demodata {

namespace {

// The dialog's name for the watchman: watch.lua makes the alias.
constexpr const char* Guard = "guard";
constexpr int32_t AnimCommand = 3;
constexpr int32_t TeleportCommand = 5;
constexpr int32_t ScriptCommand = 8;
constexpr int32_t SoundCommand = 10;

packwriter::PoseSpec standingAt(const char* name, const float (&at)[3])
{
    packwriter::PoseSpec point;
    point.name = name;
    point.matrix = packwriter::identityMatrix();
    point.matrix[9] = at[0];
    point.matrix[10] = at[1];
    point.matrix[11] = at[2];
    return point;
}

// A post of the round: the watchman is set down there, turns about, the
// script shows the post's caption and, at the outer posts, the chime rings. Skipped (Space), the phrase says he hurried.
packwriter::DialogPhraseSpec post(const std::string& name, const char* waypoint, float seconds)
{
    packwriter::DialogPhraseSpec phrase;
    phrase.id = name == "post" ? "#end" : "watchman\\" + name;
    phrase.delay = seconds;
    phrase.commands = {{0.0f, Guard, TeleportCommand, waypoint},
                       {0.0f, Guard, AnimCommand, std::string("[") + HeroTurnClip + "]"},
                       {0.0f, Guard, ScriptCommand, "demo_watch_post " + name}};
    if (name != "post") {
        // The chime rings where he stands, following him, and the phrase
        // waits for it to end.
        phrase.commands.push_back({0.0f, Guard, SoundCommand, "chime"});
        phrase.skipCommands = {{0.0f, Guard, ScriptCommand, "demo_watch_hurried " + name}};
    }
    return phrase;
}

// "watch.dlg": the label "round", the east post, the west post and, as its end
// phrase (which a stop jumps to), back at his own post.
packwriter::Bytes roundDialog()
{
    return packwriter::dialogFile(
        {{"round", {post("east", WatchEast, 2.0f), post("west", WatchWest, 2.0f), post("post", WatchPost, 1.0f)}, {}}});
}

} // namespace

std::vector<packwriter::PoseSpec> watchWaypoints()
{
    return {standingAt(WatchEast, WatchEastPlace), standingAt(WatchWest, WatchWestPlace),
            standingAt(WatchPost, PosedModelPlace)};
}

packwriter::QuestGroupSpec watchQuestGroup()
{
    // Without a mode he sets out on his first round; walking, he goes round
    // again while fewer than two rounds are done, and else rests. A round is
    // walked from its first phrase, of the label "round", with its captions
    // on the screen "watch".
    packwriter::QuestGroupSpec group;
    group.objects = {PosedModel};
    const packwriter::QuestCommandSpec walk{"watch_walk", {"1", "round", "watch"}};
    packwriter::QuestActionSpec first;
    first.key = "round=";
    first.cases = {{"first", {{}}, {{"watch_mode", {"walking", "", ""}}, walk}}};
    packwriter::QuestActionSpec walking;
    walking.key = "round=walking";
    walking.cases = {{"again", {{{"watch_rounds_below", {"2", "", ""}}}}, {walk}},
                     {"done", {{}}, {{"watch_mode", {"resting", "", ""}}, {"watch_rest", {"", "", ""}}}}};
    packwriter::QuestActionSpec resting;
    resting.key = "round";
    resting.cases = {{"rest", {{}}, {{"watch_rest", {"", "", ""}}}}};
    // Keys in byte order, as the game finds them by bisection.
    group.actions = {resting, first, walking};
    return group;
}

std::vector<File> watchFiles()
{
    return {{"watch.dlg", roundDialog()}};
}

} // namespace demodata
