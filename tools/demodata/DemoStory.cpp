// The demo's story: the scene's main dialog, the quest it advances and the lip
// line its speaker says. The scripts in story.lua play them; the speaker's voice
// itself is made by oggtone at build time (voice/demo_hello.ogg, as long as
// the lip line here).

#include <string>

#include "tools/demodata/DemoCharacter.h"
#include "tools/demodata/DemoData.h"
#include "tools/demodata/DemoWatch.h"
#include "tools/packwriter/DialogWriter.h"
#include "tools/packwriter/LipWriter.h"
#include "tools/packwriter/QuestWriter.h"

namespace demodata {

namespace {

constexpr const char* StoryDialog = "demo";
constexpr const char* StoryQuest = "demo";
constexpr const char* StoryLine = "demo_hello";
// The voice's length in seconds, which app/CMakeLists.txt gives oggtone too.
constexpr double StoryLineSeconds = 1.5;

// "demo.dlg": the label "greeting" (labels are stored lower-case, as requests
// are lower-cased), one phrase whose command calls the script function
// "dlg_demo_hello" on the walking character, who greets the crate and speaks
// the line.
packwriter::Bytes storyDialog()
{
    packwriter::DialogPhraseSpec hello;
    hello.id = "hero\\hello";
    hello.delay = 0.05f;
    hello.commands = {{0.0f, HeroName, 8, "demo_hello crate"}};
    return packwriter::dialogFile({{"greeting", {hello}, {}}});
}

// "demo.quest": the quest "demo" whose event "greeted" pushes its two steps;
// the script runs the first when the dialog has finished and the second when
// the spoken line has ended. The watchman's group decides his rounds.
packwriter::Bytes storyQuest()
{
    packwriter::QuestSpec quest;
    quest.name = StoryQuest;
    quest.events.push_back({"greeted", {{"demo_step", {"1", "", ""}}, {"demo_step", {"2", "", ""}}}});
    quest.groups.push_back(watchQuestGroup());
    return packwriter::questFile({quest});
}

// "demo_hello.lip": the mouth opening and closing twice over the voice's length.
packwriter::Bytes storyLipLine()
{
    std::vector<packwriter::LipKey> keys;
    for (float open : {0.0f, 0.8f, 0.2f, 0.9f, 0.3f, 0.0f}) {
        packwriter::LipKey key{};
        key[0] = open;
        key[1] = open * 0.5f;
        keys.push_back(key);
    }
    return packwriter::lipFile(packwriter::lipLine(StoryLineSeconds, std::move(keys)));
}

} // namespace

std::vector<File> storyFiles()
{
    return {
        {std::string(StoryDialog) + ".dlg", storyDialog()},
        {std::string(StoryQuest) + ".quest", storyQuest()},
        {std::string(StoryLine) + ".lip", storyLipLine()},
    };
}

} // namespace demodata
