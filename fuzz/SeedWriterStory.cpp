// The seeds of the story formats: quests, dialogs, screen actions, their saved
// states, save files and session records.

#include "fuzz/SeedWriter.h"


#include "core/DataStream.h"
#include "core/GameCore.h"
#include "core/ImageBuffer.h"
#include "fuzz/FuzzSupport.h"
#include "fuzz/SaveGameWorld.h"
#include "scene/Scene.h"
#include "story/QuestLogic.h"
#include "story/SaveFile.h"
#include "story/ScreenActionsState.h"
#include "tools/packwriter/ActionsWriter.h"
#include "tools/packwriter/DialogWriter.h"
#include "tools/packwriter/QuestWriter.h"
#include "tools/packwriter/SaveWriter.h"
#include "tools/packwriter/SessionWriter.h"

namespace fuzzseeds {

// Goes from an empty quest file to a filled one and then to one whose entries need sorting, so
// that a reader meets each stage on its own.
void questSeeds(SeedFolder& seeds)
{
    using namespace packwriter;
    seeds.add(questFile({}));
    // One case with a single test and a single action, shared by the two filled files below; a
    // change here alters both seeds.
    QuestCaseSpec item{"case", {{}, {{"test", {"a", "", ""}}}}, {{"go", {"1", "2", "3"}}}};
    seeds.add(questFile({{"shared", {{"start", {{"first", {}}}}}, {}},
                         {"main", {}, {{{"door", "lamp"}, {{"open", {item}}, {"open=locked", {}}}}}}}));
    // Objects and actions out of byte order, sorted as they are read.
    seeds.add(questFile({{"main", {}, {{{"lamp", "door"}, {{"open=locked", {}}, {"open", {item}}, {"look", {}}}}}}}));
}

// Dialog files and saved dialog records are separate formats, so each goes to its own folder, and
// each starts with an empty example.
void dialogSeeds(SeedFolder& files, SeedFolder& records)
{
    using namespace packwriter;
    files.add(dialogFile({}));
    DialogPhraseSpec line{"bob\\hello", 0.5f, {{0.0f, "bob", 2, ""}, {1.0f, "", 8, "greet bob"}},
                          {{0.0f, "bob", 6, "hat"}}, {}, {}};
    DialogPhraseSpec last{"#end", 0.0f, {{0.0f, "", 1, "cam"}}, {}, {}, {}};
    // "Start" plays both phrases in order, while "empty" has a name but no phrases.
    files.add(dialogFile({{"Start", {line, last}, {}}, {"empty", {}, {}}}));
    records.add(dialogRecord({}));
    DialogRecordSpec record;
    record.phrase = 2;
    record.flags = 0x8401;
    record.aliases = {{"alice", "alice_model", "", 7, 1}, {"bob", "bob", "alice", 9, 2}};
    // The speaker values repeat numbers from the alias list: 9 stands in bob's entry and 7 in
    // alice's. Change them together, or the record names speakers that no alias has.
    record.speaker = 9;
    record.previousSpeaker = 7;
    // Handlers are told apart by position, so the empty strings hold the places of unset ones.
    record.handlers = {"started", "", "phrase", "", "subtitle", "done"};
    records.add(dialogRecord(record));
}

// Writes an empty file, then one where "hall" has a single action and "yard" has none.
void actionsSeeds(SeedFolder& seeds)
{
    using namespace packwriter;
    seeds.add(actionsFile({}));
    seeds.add(actionsFile({{"hall", {{"a", 1, 2, 3, {0.5f, 0.25f, 1.0f}, {{0, 0}, {255, 191}}, 1, {}}}, {}},
                           {"yard", {}, {}}}));
}

// Works on the quest logic owned by the GameCore singleton, not on a local object. The first seed
// is the state as found, so it must be written before the changes below.
void questBlockSeeds(SeedFolder& seeds)
{
    QuestLogic& logic = GameCore::instance().questLogic();
    seeds.add(fuzzsupport::written([&](DataStream& s) { return logic.write(s); }));
    logic.setFlag(QuestLogic::Debug | QuestLogic::Global, true);
    logic.objectState("main", "door").mode = "locked";
    logic.setNumber("main", "door", 2, 1.5f);
    logic.objectState("shared", "lamp:wick").action = 3;
    logic.pushCommand("open", "door", "", 0);
    logic.pushCommand("say", "", "hello", 1);
    logic.stack().popFunction("saved");
    logic.pushCommand("call", "", "", 2);
    logic.stack().setCounter(2);
    // current() returns a reference, so this assignment replaces the current stack entry in place,
    // after the pushes and the pop have shaped the stack.
    logic.stack().current() = QuestStackEntry{3, "check", {"a", "", "c"}, "door", "open=locked"};
    seeds.add(fuzzsupport::written([&](DataStream& s) { return logic.write(s); }));
    // The logic outlives this function; without the release, later seeds would start from the
    // state set up here.
    logic.release();
}

// The scene builds its screen actions through the callback passed to it. The state is a reference
// into that scene, and the cast throws std::bad_cast if the object is of another type.
void actionsStateSeeds(SeedFolder& seeds)
{
    Scene scene("seed", [](Scene& owner) { return GameCore::instance().createScreenActions(owner); });
    auto& state = dynamic_cast<ScreenActionsState&>(*scene.screenActions());
    seeds.add(fuzzsupport::written([&](DataStream& s) { return state.write(s); }));
    state.flags = ScreenActionsState::OverlayVisible | ScreenActionsState::Drawing;
    state.cursor = -7;
    state.first = 12;
    seeds.add(fuzzsupport::written([&](DataStream& s) { return state.write(s); }));
}

// Save files from the tools' writer (both block modes, no title magic, a
// title over 511 units) and from the engine's own writer.
void saveFileSeeds(SeedFolder& seeds)
{
    packwriter::SaveFile save;
    save.jpeg = packwriter::gradientJpeg();
    save.storedValue = 3.5;
    // A body zlib cannot shrink keeps the files over their 1024-byte minimum.
    uint32_t noise = 0x12345678u;
    for (int i = 0; i < 1500; ++i) {
        // Unsigned arithmetic wraps at 32 bits, and the fixed start gives the same bytes on each
        // run. The top byte is taken because the low bits of such a generator repeat quickly. The
        // first step gives 1967335287, whose top byte is 117.
        noise = noise * 1664525u + 1013904223u;
        save.body.push_back(static_cast<uint8_t>(noise >> 24));
    }
    save.title = u"Saved";
    seeds.add(packwriter::buildSaveFile(save));
    save.mode = BlockMode::Stored;
    seeds.add(packwriter::buildSaveFile(save));
    // A copy, so that clearing the title and its magic does not carry over to the long-title seed.
    // Both use the Stored mode set above.
    packwriter::SaveFile untitled = save;
    untitled.title.clear();
    untitled.titleMagic = 0;
    seeds.add(packwriter::buildSaveFile(untitled));
    save.title = std::u16string(600, u'w');
    seeds.add(packwriter::buildSaveFile(save));
    SaveHeader header;
    header.title = u"Engine";
    // The engine's writer takes a decoded image, not JPEG bytes, so the picture is loaded first. A
    // failure raises the shared flag and the function carries on.
    if (!ImageBuffer::loadFromMemory(static_cast<int>(save.jpeg.size()), header.screenshot, save.jpeg.data(), false))
        SeedFolder::failed = true;
    Bytes file;
    // Unqualified, this is the engine's writer; the tools' one is always called with its
    // namespace. The empty argument passes no body check, as the noise is not a game's body.
    if (!buildSaveFile("seed.jpg", header, save.body, {}, file))
        SeedFolder::failed = true;
    seeds.add(file);

    // A small game's own save, written by the tools (both block modes) and by
    // the engine: these restore.
    fuzzsupport::SaveGameWorld& world = fuzzsupport::SaveGameWorld::instance();
    packwriter::SaveFile game;
    game.jpeg = save.jpeg;
    game.storedValue = 1.5;
    game.body = fuzzsupport::SaveGameWorld::body();
    game.title = u"Inn";
    seeds.add(packwriter::buildSaveFile(game));
    game.mode = BlockMode::Stored;
    seeds.add(packwriter::buildSaveFile(game));
    header.title = u"Inn";
    // Hands the body to the small game's own check as a pointer and a length, without copying it
    // here.
    const SaveBodyCheck check = [](MemoryStream& body) {
        return fuzzsupport::SaveGameWorld::checked({body.data(), static_cast<std::size_t>(body.size())});
    };
    if (!buildSaveFile("inn.jpg", header, game.body, check, file))
        SeedFolder::failed = true;
    seeds.add(file);
    world.release();
}

// Session records: none current, a current scene among several, long handler names.
void sessionRecordSeeds(SeedFolder& seeds)
{
    packwriter::SessionSpec spec;
    seeds.add(packwriter::sessionRecord(spec));
    spec.storedValue = 1.5;
    spec.current = 1;
    spec.scene = "inn";
    spec.onProgress = "loading_bar";
    spec.onFinishProgress = "loading_done";
    spec.scenes = {3, 9, 12};
    seeds.add(packwriter::sessionRecord(spec));
    // Only this handler changes; the scenes and the other handlers stay as in the record before.
    spec.onStartProgress.assign(2047, 'h');
    seeds.add(packwriter::sessionRecord(spec));
}

} // namespace fuzzseeds
