// The check a saved body passes before it is written or restored leaves no
// trace over the demo game: no texture registered, nothing in the log, for an
// intact body and for a damaged one; a restore refused by it logs only its
// verdict; a save with any one of the body's ten blocks damaged is refused
// before the running game is touched: scene, objects, quests, global
// variables, Lua globals and the still-frame screen shown all stay; so is a
// good save whose object needs a data file removed before the game started again.
// A handle of no object in any list of any scene, which the restore takes, is
// dropped by it.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include <lua.hpp>

#include "core/DataStream.h"
#include "core/GameCore.h"
#include "core/Logger.h"
#include "core/ObjectRepository.h"
#include "input/InputCore.h"
#include "model/ModelDataManager.h"
#include "render/RenderCore.h"
#include "render/textures/DXCompressedPackedTextureHandler.h"
#include "render/textures/DXFileTextureHandler.h"
#include "script/ScriptCore.h"
#include "script/ScriptEngine.h"
#include "stillframe/StillFrameData.h"
#include "stillframe/StillFrameSystem.h"
#include "story/SaveFile.h"
#include "story/SaveGame.h"
#include "tests/app/BodyBlocks.h"
#include "tests/app/DemoOnNullDevice.h"
#include "tests/app/GameRun.h"
#include "tests/support/LogWatch.h"
#include "tools/packwriter/SaveWriter.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes savedBody()
{
    MemoryStream stream(true);
    EXPECT_GT(GameCore::instance().save_all(stream), 0);
    return Bytes(stream.data(), stream.data() + stream.size());
}

bool checked(const Bytes& body)
{
    return GameCore::instance().checkSavedGame(body.data(), body.size());
}

std::vector<std::string> textureNames()
{
    TextureManager& textures = GameCore::instance().render().textures();
    std::vector<std::string> names;
    for (int32_t i = 0; i < textures.count(); ++i)
        names.emplace_back(textures.handler(i).name());
    return names;
}

// Every live object: its handle, address, kind and name. A restore that
// reset the game would make new objects, even under the same handles.
std::vector<std::string> liveObjects()
{
    const ObjectRepository& objects = GameCore::instance().objects();
    std::vector<std::string> live;
    for (int32_t index = 1; index <= objects.count(); ++index) {
        const ObjectHandle handle(static_cast<uint32_t>(index));
        const GameObject* object = objects.isDead(handle) ? nullptr : objects.slot(handle);
        if (!object)
            continue;
        std::ostringstream line;
        line << handle.value() << " " << object << " " << static_cast<int>(object->kind()) << " "
             << object->nameField();
        live.push_back(line.str());
    }
    return live;
}

// The still-frame items shown: address, name, visibility, rectangle, order.
std::vector<std::string> stillFrameItems()
{
    std::vector<std::string> shown;
    for (const auto& item : GameCore::instance().render().stillFrames().data().items()) {
        std::ostringstream line;
        line << item.get() << " " << item->name() << " " << item->visible() << " " << item->rect.x << " "
             << item->rect.y << " " << item->rect.width << " " << item->rect.height << " " << item->order;
        shown.push_back(line.str());
    }
    return shown;
}

bool runLua(const char* code)
{
    lua_State* L = GameCore::instance().scripts().engine().state();
    return luaL_loadstring(L, code) == 0 && lua_pcall(L, 0, 0, 0) == 0;
}

std::string luaGlobalText(const char* name)
{
    lua_State* L = GameCore::instance().scripts().engine().state();
    lua_getglobal(L, name);
    const char* text = lua_tostring(L, -1);
    std::string value = text ? text : "";
    lua_pop(L, 1);
    return value;
}

// Restores the save `name` as the game runs a queued call, with `alsoSet`
// among the session's flags.
void restoreQueued(SaveGame& session, const char* name, uint32_t alsoSet = 0)
{
    session.flags |= SaveGame::QueuedCallBit | alsoSet;
    session.restoreGame(name);
    session.flags &= ~SaveGame::QueuedCallBit;
}

// The line a restore logs for a handle of no object dropped from a scene's list.
std::string droppedHandleLine(const std::string& scene, const std::string& kind, int32_t handle)
{
    char text[16];
    std::snprintf(text, sizeof text, "%08X", static_cast<unsigned>(handle));
    return "Scene [" + scene + "] drops " + kind + " handle [" + text + "]: its object is gone";
}

class GameSaveCheck : public apptest::DemoOnNullDevice {
protected:
    // What a reset would lose: a screen of the menu shown, a Lua global, the
    // live objects and the body a save would write.
    struct Untouched {
        std::vector<std::string> shown;
        std::vector<std::string> objects;
        Bytes body;
    };

    void SetUp() override { startDemo(""); }

    void keep(Untouched& kept)
    {
        ASSERT_TRUE(runLua("demo_menu_show('menu') restore_probe = 'kept'"));
        kept.shown = stillFrameItems();
        ASSERT_FALSE(kept.shown.empty());
        kept.objects = liveObjects();
        kept.body = savedBody();
    }

    // A refused restore left the game as it was: the scene current and pushed,
    // every object, the body, the Lua global and the screens, the load closed.
    void expectUntouched(const Untouched& kept)
    {
        GameCore& core = GameCore::instance();
        SaveGame& session = core.saveGame();
        EXPECT_EQ(session.flags & SaveGame::LoadedBit, 0u);
        // A reset game has no scene to compare any more.
        ASSERT_EQ(session.currentScene(), scene);
        EXPECT_NE(scene->flags & Scene::PushedBit, 0u);
        EXPECT_EQ(liveObjects(), kept.objects);
        EXPECT_EQ(savedBody(), kept.body);
        EXPECT_EQ(luaGlobalText("restore_probe"), "kept");
        EXPECT_EQ(stillFrameItems(), kept.shown);
        EXPECT_FALSE(session.loading());
        EXPECT_FALSE(core.scripts().eventsBlocked());
    }
};

TEST_F(GameSaveCheck, TheCheckRegistersNoTextureAndLogsNothing)
{
    if (IsSkipped())
        return;
    GameCore& core = GameCore::instance();
    const Bytes body = savedBody();
    // Everything the body names is new: no object holds a texture, and the
    // textures nothing holds are gone.
    ASSERT_TRUE(core.saveGame().reset());
    modelDataManager(core.render())->releaseUnreferenced();
    // Back to a mark without the packaged pictures: those nothing holds go,
    // the procedural textures and render targets stay.
    TextureManager& textures = core.render().textures();
    TextureManager::Mark procedural;
    for (int32_t i = 0; i < textures.count(); ++i) {
        const DXTextureHandler& handler = textures.handler(i);
        if (!dynamic_cast<const DXPackedTextureHandler*>(&handler) &&
            !dynamic_cast<const DXCompressedPackedTextureHandler*>(&handler))
            procedural.handlers.emplace_back(handler.name(), handler.hasTexture());
    }
    textures.restoreMark(procedural);
    const std::vector<std::string> before = textureNames();

    const Bytes cut(body.begin(), body.begin() + static_cast<std::ptrdiff_t>(body.size() - body.size() / 4));
    for (const Bytes* tried : {&body, &cut}) {
        testsupport::LogWatch log;
        EXPECT_EQ(checked(*tried), tried == &body);
        EXPECT_EQ(log.texts(), std::vector<std::string>{});
        EXPECT_EQ(textureNames(), before);
    }
    // The restore after the check still makes all it needs.
    MemoryStream stream(const_cast<uint8_t*>(body.data()), static_cast<int>(body.size()));
    EXPECT_GT(core.load_all(stream), 0);
    EXPECT_NE(core.saveGame().currentScene(), nullptr);
    // It registers the pictures the check made and let go of.
    EXPECT_GT(textureNames().size(), before.size());
}

TEST_F(GameSaveCheck, ARestoreRefusedByTheCheckLogsOnlyItsVerdict)
{
    if (IsSkipped())
        return;
    GameCore& core = GameCore::instance();
    SaveGame& session = core.saveGame();
    // A save whose body lost its last quarter, written past the check.
    SaveGame::SaveSteps steps;
    steps.writeBody = [&core](DataStream& out) {
        MemoryStream whole(true);
        const int written = core.save_all(whole);
        const int kept = written - written / 4;
        return out.write(whole.data(), kept) == kept ? kept : -1;
    };
    steps.check = [](MemoryStream&) { return true; };
    session.setSaveSteps(steps);
    ASSERT_TRUE(session.save("damaged", nullptr));
    session.setSaveSteps({});
    std::string path;
    ASSERT_TRUE(savePathOf(session.saveFolder(), "damaged", path));
    Scene* scene = session.currentScene();

    testsupport::LogWatch log;
    restoreQueued(session, "damaged");
    EXPECT_FALSE(session.flags & SaveGame::LoadedBit);
    // Besides the demo script's own lines, from the events run before the restore.
    std::vector<std::string> texts;
    for (const std::string& text : log.texts())
        if (text.rfind("log():", 0) != 0)
            texts.push_back(text);
    EXPECT_EQ(texts, std::vector<std::string>{"Fail to load game from file [" + path + "]"});
    EXPECT_EQ(session.currentScene(), scene);
}

// The restore's refusals over the demo game: damaged files (cut, too small,
// each magic, the picture, J, n, C, R, mode 2, zlib data), each of the body's
// ten blocks damaged, and damaged object records. Each is refused with its
// message before the running game is reset: the scene stays current and
// pushed, every object the same object, the body the game saves the same
// (quests, scripts, global variables, object states), a Lua global and the
// still-frame screen shown stay. The intact body restores, from a stored block too.
TEST_F(GameSaveCheck, DamagedSavesAreRefusedBeforeTheGameIsTouched)
{
    if (IsSkipped())
        return;
    GameCore& core = GameCore::instance();
    SaveGame& session = core.saveGame();
    const Bytes good = savedBody();
    const apptest::BodyBlocks blocks(good);
    ASSERT_TRUE(blocks.valid()) << blocks.error();
    const auto at = [&](std::string_view name) { return blocks.block(name).offset; };
    const auto end = [&](std::string_view name) { return blocks.block(name).offset + blocks.block(name).size; };
    const auto put32 = [](Bytes& bytes, std::size_t offset, uint32_t value) {
        std::memcpy(bytes.data() + offset, &value, sizeof value);
    };
    const ObjectHandle crate = scene->findModel("crate");
    const apptest::BodyRecord* crateRecord = blocks.record(crate.value());
    ASSERT_NE(crateRecord, nullptr);
    const std::size_t crateAt = crateRecord->offset;
    // The last of the virtual buttons' handler names closes the input block.
    const std::string& lastHandler = core.input().virtualDevices.button.handlers().back();

    const auto saveOf = [](const Bytes& body) {
        packwriter::SaveFile save;
        save.jpeg = packwriter::gradientJpeg();
        save.body = body;
        save.title = u"Saved";
        return save;
    };
    const packwriter::Bytes zlib = packwriter::makeBlock(good, packwriter::BlockMode::Zlib);
    ASSERT_EQ(zlib[0], 1);
    const auto blockWith = [&](uint8_t mode, uint32_t stored, uint32_t raw, bool garbled) {
        packwriter::Bytes block = zlib;
        block[0] = mode;
        put32(block, 1, stored);
        put32(block, 5, raw);
        if (garbled)
            std::fill(block.begin() + 9, block.end(), 0xFF);
        return block;
    };

    enum class Refusal { Header, Data, Body };
    struct Case {
        std::string name;
        packwriter::Bytes file;
        Refusal refusal;
    };
    std::vector<Case> cases;
    const auto fileCase = [&](std::string name, const packwriter::SaveFile& save, Refusal refusal) {
        cases.push_back({std::move(name), packwriter::buildSaveFile(save), refusal});
    };
    const auto bodyCase = [&](std::string name, const std::function<void(Bytes&)>& damage) {
        Bytes body = good;
        damage(body);
        fileCase(std::move(name), saveOf(body), Refusal::Body);
    };

    // The file around the body.
    const packwriter::Bytes intact = packwriter::buildSaveFile(saveOf(good));
    for (std::size_t length :
         {std::size_t{1000}, std::size_t{1023}, intact.size() / 2, intact.size() - 20, intact.size() - 1})
        cases.push_back({"cut at " + std::to_string(length),
                         packwriter::Bytes(intact.begin(), intact.begin() + static_cast<std::ptrdiff_t>(length)),
                         Refusal::Header});
    {
        packwriter::SaveFile save = saveOf(good);
        save.endMagic = 0;
        fileCase("the end magic after the picture", save, Refusal::Header);
        save = saveOf(good);
        save.footerMagic = 0;
        fileCase("the footer's end magic", save, Refusal::Header);
        save = saveOf(good);
        save.lastMagic = 0;
        fileCase("the last end magic", save, Refusal::Header);
        save = saveOf(good);
        std::fill(save.jpeg.begin(), save.jpeg.end(), 0x5A);
        fileCase("a picture that is no JPEG", save, Refusal::Header);
        save = saveOf(good);
        save.jpegSize = 0xFFFFFFF0u;
        fileCase("huge J", save, Refusal::Header);
        save = saveOf(good);
        save.titleUnits = 0x7FFFFFFFu;
        fileCase("huge n", save, Refusal::Header);
        save = saveOf(good);
        save.block = blockWith(1, 0xFFFFFFF0u, static_cast<uint32_t>(good.size()), false);
        fileCase("huge C", save, Refusal::Data);
        save.block = blockWith(1, static_cast<uint32_t>(zlib.size() - 9), 0xFFFFFFF0u, false);
        fileCase("huge R", save, Refusal::Data);
        save.block = blockWith(2, static_cast<uint32_t>(zlib.size() - 9), static_cast<uint32_t>(good.size()), false);
        fileCase("mode 2", save, Refusal::Data);
        save.block = blockWith(1, static_cast<uint32_t>(zlib.size() - 9), static_cast<uint32_t>(good.size()), true);
        fileCase("bad zlib data", save, Refusal::Data);
    }

    // One damage per block of the body, each one its own reader refuses; the
    // body keeps its length but for the flags, whose every value is valid.
    const std::pair<std::string_view, std::function<void(Bytes&)>> blockDamages[] = {
        {"flags", [](Bytes& b) { b.resize(2); }},
        {"camera mask", [&](Bytes& b) { b[at("camera mask")] = 200; }},
        // The current scene's index past the session's scene list.
        {"session", [&](Bytes& b) { put32(b, at("session") + 8, 0x7FFFFFFFu); }},
        // The current quest's name longer than any quest name.
        {"quests", [&](Bytes& b) { b[at("quests") + 4] = 0xFF; }},
        // The scene triggers' enter handler of 4 GiB.
        {"scripts", [&](Bytes& b) { put32(b, at("scripts"), 0xFFFFFFFFu); }},
        {"input", [&](Bytes& b) { put32(b, end("input") - 4 - lastHandler.size(), 0xFFFFFFFFu); }},
        // The game clock's time not a number.
        {"clocks",
         [&](Bytes& b) {
             const double nan = std::numeric_limits<double>::quiet_NaN();
             std::memcpy(b.data() + at("clocks"), &nan, sizeof nan);
         }},
        {"variables", [&](Bytes& b) { put32(b, at("variables"), 0xFFFFFFF0u); }},
        // The snapshot's length N no longer L - 4.
        {"physics",
         [&](Bytes& b) { put32(b, at("physics") + 4, static_cast<uint32_t>(blocks.block("physics").size)); }},
        // The first object record made a movie, which no save holds.
        {"objects", [&](Bytes& b) { put32(b, blocks.records().front().offset, 8); }},
    };
    ASSERT_EQ(std::size(blockDamages), std::size(apptest::BodyBlocks::Names));
    for (std::size_t n = 0; n < std::size(blockDamages); ++n) {
        ASSERT_EQ(blockDamages[n].first, apptest::BodyBlocks::Names[n]);
        bodyCase("the " + std::string(blockDamages[n].first) + " block", blockDamages[n].second);
    }

    // Damaged object records.
    bodyCase("a trigger of type 1", [&](Bytes& b) {
        put32(b, crateAt, 5);
        put32(b, crateAt + 12, 1);
    });
    bodyCase("a handle out of range", [&](Bytes& b) { put32(b, crateAt + 8, 0x00FFFFF0u); });
    bodyCase("a model whose data file is not there", [&](Bytes& b) { b[crateAt + 17 + 3] = 's'; });
    // Made by the game: a scene transform that is not a number, a sound area
    // name over 127 bytes.
    {
        const Matrix43 placement = scene->placement;
        scene->placement.rows[0].x = std::numeric_limits<float>::quiet_NaN();
        fileCase("a transform that is not a number", saveOf(savedBody()), Refusal::Body);
        scene->placement = placement;
        scene->soundArea.assign(200, 'a');
        fileCase("a sound area over 127 bytes", saveOf(savedBody()), Refusal::Body);
        scene->soundArea.clear();
    }
    // Lists the restore's push or the scene's deletion would trip over: each
    // saved from the running scene with one handle added, which then goes again.
    {
        const auto sceneHandle = static_cast<int32_t>(scene->handle().value());
        const auto crateHandle = static_cast<int32_t>(crate.value());
        struct ListDamage {
            const char* name;
            IntArray* list;
            int32_t handle;
        };
        const ListDamage listDamages[] = {
            {"the scene in its own sounds", &scene->sounds[0], sceneHandle},
            {"a crate among the sounds", &scene->sounds[2], crateHandle},
            {"the scene among its triggers", &scene->triggers.handles, sceneHandle},
            {"a crate among the triggers", &scene->triggers.handles, crateHandle},
            {"a crate among the grids", &scene->grids, crateHandle},
            {"a crate listed twice", &scene->list(Scene::List::Models), crateHandle},
            {"a crate listed again by a handle sharing its index", &scene->list(Scene::List::Models),
             crateHandle | 0x01000000},
            {"a model handle whose object is gone", &scene->list(Scene::List::Models), 0x00FFFFF0},
            {"a sound handle whose object is gone", &scene->sounds[1], 0x00FFFFF0},
            {"a trigger handle of no object", &scene->triggers.handles, 0},
        };
        for (const ListDamage& damage : listDamages) {
            damage.list->append(damage.handle);
            fileCase(damage.name, saveOf(savedBody()), Refusal::Body);
            damage.list->removeAt(damage.list->count() - 1);
        }
    }
    // No current scene: the session's index -1, as a session without one saves it.
    bodyCase("no current scene", [&](Bytes& b) { put32(b, at("session") + 8, 0xFFFFFFFFu); });

    const std::string folder = session.saveFolder();
    std::filesystem::create_directories(folder);
    const auto place = [&](const char* name, const packwriter::Bytes& file) {
        std::string path;
        EXPECT_TRUE(savePathOf(folder, name, path));
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
        return path;
    };
    packwriter::SaveFile stored = saveOf(good);
    stored.mode = packwriter::BlockMode::Stored;
    place("stored", packwriter::buildSaveFile(stored));

    Untouched kept;
    ASSERT_NO_FATAL_FAILURE(keep(kept));

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = place("damaged", c.file);
        testsupport::LogWatch log;
        restoreQueued(session, "damaged", SaveGame::LoadedBit);
        switch (c.refusal) {
        case Refusal::Header:
            EXPECT_TRUE(log.saw("Can't load game header [" + path + "]: Save file is broken"));
            break;
        case Refusal::Data:
            EXPECT_TRUE(log.saw("Can't read save data"));
            break;
        case Refusal::Body:
            EXPECT_TRUE(log.saw("Fail to load game from file [" + path + "]"));
            break;
        }
        EXPECT_FALSE(log.saw("----------------------------------- LOAD GAME [damaged] "
                             "---------------------------------------------"));
        ASSERT_NO_FATAL_FAILURE(expectUntouched(kept));
    }

    testsupport::LogWatch log;
    restoreQueued(session, "stored");
    EXPECT_NE(session.flags & SaveGame::LoadedBit, 0u);
    EXPECT_TRUE(log.saw("----------------------------------- SUCCESS LOADED GAME [stored] "
                        "---------------------------------------------"));
}

// A scene that lists a light handle of no object saves and restores, as the
// push only reports such a handle; the restored scene lists none, so an object
// made later at that index is never pushed or deleted as one of its lights.
TEST_F(GameSaveCheck, ALightHandleOfNoObjectIsDroppedByTheRestore)
{
    if (IsSkipped())
        return;
    GameCore& core = GameCore::instance();
    SaveGame& session = core.saveGame();
    IntArray& lights = scene->list(Scene::List::Lights);
    // The index the next object made takes.
    const auto gone = static_cast<int32_t>(core.objects().count() + 1);
    lights.append(gone);
    ASSERT_TRUE(session.save("gone light", nullptr));
    lights.removeAt(lights.count() - 1);

    testsupport::LogWatch log;
    restoreQueued(session, "gone light");
    ASSERT_NE(session.flags & SaveGame::LoadedBit, 0u);
    Scene* restored = session.currentScene();
    ASSERT_NE(restored, nullptr);
    EXPECT_TRUE(log.saw(droppedHandleLine(restored->name(), "light", gone)));
    std::vector<int32_t> seen;
    for (const int32_t item : restored->list(Scene::List::Lights).items) {
        const GameObject* object = ObjectHandle(static_cast<uint32_t>(item)).get();
        ASSERT_NE(object, nullptr) << item;
        EXPECT_EQ(object->kind(), GameObjectKind::Light) << item;
        EXPECT_EQ(std::count(seen.begin(), seen.end(), item), 0) << item;
        seen.push_back(item);
    }
    // The next object made takes that index: the scene must not list it
    // among its lights, or the save check refuses every later save.
    GameObject* probe = restored->createParticle("probe", "crate_fire", {1.0f, 1.0f, 1.0f}, Matrix43::identity());
    ASSERT_NE(probe, nullptr);
    ASSERT_EQ(static_cast<int32_t>(probe->handle().value()), gone);
    EXPECT_TRUE(restored->listsHoldTheirKinds());
    EXPECT_TRUE(checked(savedBody()));
}

// The demo with a second scene, "annex", a copy of the demo's scene data: the
// annex is loaded and left for the demo's scene again, so the session lists
// two scenes, the annex not current. A restore drops every handle of no object
// from the lists of either scene: the push of the current one is refused for
// those it walks, and the next object made at such an index would otherwise
// be listed, pushed and deleted as the scene's, and the save check would
// refuse every later save of a scene listing it among objects of another kind.
class GameSaveCheckTwoScenes : public GameSaveCheck {
protected:
    void SetUp() override
    {
        GameSaveCheck::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        apptest::releaseDemoOnNullDevice();
        // The scene's files and those named after it (its light sets, its
        // backdrop), under the annex's name.
        const std::filesystem::path packed = game.dir().file("stage") + "/data/000.pak";
        std::vector<std::filesystem::path> copies;
        for (const auto& entry : std::filesystem::directory_iterator(packed)) {
            const std::string file = entry.path().filename().string();
            if (entry.is_regular_file() && (file.rfind("demo.", 0) == 0 || file.rfind("demo_", 0) == 0))
                copies.push_back(entry.path());
        }
        for (const std::filesystem::path& file : copies)
            std::filesystem::copy_file(file, packed / ("annex" + file.filename().string().substr(4)));
        renameLightPoses(packed / "annex.wp");
        ASSERT_TRUE(apptest::packDemoStage(game));
        enterDemo();
        SaveGame& session = GameCore::instance().saveGame();
        session.flags |= SaveGame::QueuedCallBit;
        ASSERT_NE(session.loadScene("annex"), nullptr);
        ASSERT_NE(session.loadScene("demo"), nullptr);
        session.flags &= ~SaveGame::QueuedCallBit;
        scene = session.currentScene();
        ASSERT_STREQ(scene->name(), "demo");
    }

    // A light pose takes over a scene light by its full name, "demo.<light>":
    // in the annex's waypoints it names "annex.<light>", or the annex would
    // not push. Names are stored after their length byte.
    static void renameLightPoses(const std::filesystem::path& waypoints)
    {
        std::ifstream in(waypoints, std::ios::binary);
        const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        std::string renamed;
        std::size_t from = 0;
        for (std::size_t at = bytes.find("demo.", 1); at != std::string::npos; at = bytes.find("demo.", at + 1)) {
            const auto length = static_cast<unsigned char>(bytes[at - 1]);
            if (length < 6 || at + length > bytes.size())
                continue;
            renamed += bytes.substr(from, at - 1 - from);
            renamed += static_cast<char>(length + 1);
            renamed += "annex";
            from = at + 4;
        }
        renamed += bytes.substr(from);
        std::ofstream(waypoints, std::ios::binary | std::ios::trunc) << renamed;
    }

    static Scene* listedScene(const char* name)
    {
        SaveGame& session = GameCore::instance().saveGame();
        const int32_t index = session.findScene(name);
        if (index < 0)
            return nullptr;
        GameObject* object = session.scenes()[static_cast<std::size_t>(index)].get();
        return object && object->kind() == GameObjectKind::Scene ? static_cast<Scene*>(object) : nullptr;
    }
};

TEST_F(GameSaveCheckTwoScenes, AHandleOfNoObjectIsDroppedFromEveryListOfEitherScene)
{
    if (IsSkipped())
        return;
    // The lists that name the index of no object in the saved body.
    struct Place {
        const char* scene;
        const char* kind;
        std::function<IntArray&(Scene&)> list;
    };
    const Place places[] = {
        {"annex", "model", [](Scene& s) -> IntArray& { return s.list(Scene::List::Models); }},
        {"annex", "sprite", [](Scene& s) -> IntArray& { return s.list(Scene::List::Sprites); }},
        {"annex", "light", [](Scene& s) -> IntArray& { return s.list(Scene::List::Lights); }},
        {"annex", "particle", [](Scene& s) -> IntArray& { return s.list(Scene::List::Particles); }},
        {"annex", "dialog", [](Scene& s) -> IntArray& { return s.list(Scene::List::Dialogs); }},
        {"annex", "grid", [](Scene& s) -> IntArray& { return s.grids; }},
        {"annex", "trigger", [](Scene& s) -> IntArray& { return s.triggers.handles; }},
        {"annex", "sound", [](Scene& s) -> IntArray& { return s.sounds[2]; }},
        // The push of the current scene does not walk its grids.
        {"demo", "grid", [](Scene& s) -> IntArray& { return s.grids; }},
    };
    GameCore& core = GameCore::instance();
    SaveGame& session = core.saveGame();
    // The index the next object made takes.
    const auto gone = static_cast<int32_t>(core.objects().count() + 1);
    for (const Place& place : places) {
        Scene* holder = listedScene(place.scene);
        ASSERT_NE(holder, nullptr);
        place.list(*holder).append(gone);
    }
    ASSERT_TRUE(session.save("gone object", nullptr));
    for (const Place& place : places) {
        IntArray& list = place.list(*listedScene(place.scene));
        list.removeAt(list.count() - 1);
    }

    testsupport::LogWatch log;
    restoreQueued(session, "gone object");
    ASSERT_NE(session.flags & SaveGame::LoadedBit, 0u);
    Scene* current = session.currentScene();
    ASSERT_NE(current, nullptr);
    ASSERT_STREQ(current->name(), "demo");
    for (const Place& place : places) {
        SCOPED_TRACE(std::string(place.scene) + " " + place.kind);
        Scene* restored = listedScene(place.scene);
        ASSERT_NE(restored, nullptr);
        EXPECT_TRUE(log.saw(droppedHandleLine(place.scene, place.kind, gone)));
        EXPECT_EQ(place.list(*restored).indexOf(gone), -1);
    }

    // The next object made takes that index; no scene but its own lists it.
    GameObject* probe = current->createParticle("probe", "crate_fire", {1.0f, 1.0f, 1.0f}, Matrix43::identity());
    ASSERT_NE(probe, nullptr);
    ASSERT_EQ(static_cast<int32_t>(probe->handle().value()), gone);
    for (const Place& place : places) {
        SCOPED_TRACE(std::string(place.scene) + " " + place.kind);
        EXPECT_EQ(place.list(*listedScene(place.scene)).indexOf(gone), -1);
    }
    EXPECT_TRUE(listedScene("annex")->listsHoldTheirKinds());
    EXPECT_TRUE(current->listsHoldTheirKinds());
    EXPECT_TRUE(checked(savedBody()));
}

// A good save of the demo, then the game started again over packages without
// the crate's fire effect, which the saved crate's fire needs: the game runs
// without that fire, and the restore is refused before the game is reset.
TEST_F(GameSaveCheck, ASaveNeedingARemovedDataFileIsRefusedBeforeTheGameIsTouched)
{
    if (IsSkipped())
        return;
    ASSERT_FALSE(scene->findParticleNamed("crate.bg_fire").empty());
    ASSERT_TRUE(checked(savedBody()));
    ASSERT_TRUE(GameCore::instance().saveGame().save("fire", nullptr));
    apptest::releaseDemoOnNullDevice();
    ASSERT_TRUE(std::filesystem::remove(game.dir().file("stage") + "/data/000.pak/crate_fire.effect"));
    ASSERT_TRUE(apptest::packDemoStage(game));
    enterDemo();
    ASSERT_TRUE(scene->findParticleNamed("crate.bg_fire").empty());

    GameCore& core = GameCore::instance();
    SaveGame& session = core.saveGame();
    std::string path;
    ASSERT_TRUE(savePathOf(session.saveFolder(), "fire", path));
    Untouched kept;
    ASSERT_NO_FATAL_FAILURE(keep(kept));

    testsupport::LogWatch log;
    restoreQueued(session, "fire", SaveGame::LoadedBit);
    EXPECT_TRUE(log.saw("Fail to load game from file [" + path + "]"));
    EXPECT_FALSE(log.saw("Can't load game header [" + path + "]: Save file is broken"));
    EXPECT_FALSE(log.saw("Can't read save data"));
    EXPECT_FALSE(log.saw("----------------------------------- LOAD GAME [fire] "
                         "---------------------------------------------"));
    expectUntouched(kept);
}

} // namespace
