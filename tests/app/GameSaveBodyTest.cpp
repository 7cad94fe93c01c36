// The saved game's body over the demo game on the null device: saved, restored
// and saved again gives the same bytes, but for the marks a restore sets by
// design and what the end of every restore makes again (the background
// character, its companions and its physics actors, which keep their
// handles); restored and saved once more, the same bytes but for that
// character; the restore leaves the current scene pushed in the still-frame
// camera mode; the check refuses damaged bodies
// (each with the game left as it was), among them a model whose data file the
// packages do not hold, and passes the intact one; the check leaves the data
// repositories as it found them; the save's screenshot leaves the camera
// tracking the game's own camera mode.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "core/DataStream.h"
#include "core/FilePackageSystem.h"
#include "core/GameCore.h"
#include "core/ImageBuffer.h"
#include "core/ObjectRepository.h"
#include "core/Time.h"
#include "input/InputCore.h"
#include "model/ModelDataManager.h"
#include "render/RenderCore.h"
#include "scene/Q7Pose.h"
#include "scene/ParticleData.h"
#include "scene/Scene.h"
#include "scene/SceneDataManager.h"
#include "scene/SkyDataManager.h"
#include "scene/WaypointData.h"
#include "scene/camera/CameraCore.h"
#include "sound/SoundBuffer.h"
#include "sound/SoundCore.h"
#include "story/SaveGame.h"
#include "tests/app/BodyBlocks.h"
#include "tests/app/CounterClocks.h"
#include "tests/app/DemoOnNullDevice.h"
#include "tests/app/RemadeCharacterParts.h"
#include "tests/app/RestoreMarks.h"
#include "tests/support/LogWatch.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes saveBodyOfGame()
{
    MemoryStream stream(true);
    const int written = GameCore::instance().save_all(stream);
    EXPECT_EQ(written, stream.size());
    return Bytes(stream.data(), stream.data() + stream.size());
}

// The restore's result, inside the session's loading state as a restored
// game file reads its body; the body must be used up.
int restored(const Bytes& body)
{
    Bytes copy = body;
    MemoryStream stream(copy.data(), static_cast<int>(copy.size()));
    SaveGame& session = GameCore::instance().saveGame();
    session.setLoading(true);
    const int result = GameCore::instance().load_all(stream);
    session.setLoading(false);
    EXPECT_EQ(stream.tell(), stream.size());
    return result;
}

bool saveBodyChecked(const Bytes& body)
{
    return GameCore::instance().checkSavedGame(body.data(), body.size());
}

void put32(Bytes& bytes, std::size_t at, uint32_t value)
{
    std::memcpy(bytes.data() + at, &value, sizeof value);
}

// Where the object record of that kind, owner, handle and name begins.
std::size_t recordAt(const Bytes& body, int32_t kind, ObjectHandle owner, ObjectHandle handle, const char* name)
{
    Bytes header(17);
    std::memcpy(header.data(), &kind, 4);
    put32(header, 4, owner.value());
    put32(header, 8, handle.value());
    header[16] = static_cast<uint8_t>(std::strlen(name));
    header.insert(header.end(), name, name + std::strlen(name));
    const auto found = std::search(body.begin(), body.end(), header.begin(), header.begin() + 12);
    for (auto at = found; at != body.end(); at = std::search(at + 1, body.end(), header.begin(), header.begin() + 12)) {
        if (std::equal(header.begin() + 16, header.end(), at + 16))
            return static_cast<std::size_t>(at - body.begin());
    }
    return body.size();
}

class GameSaveBody : public apptest::DemoOnNullDevice {
protected:
    void SetUp() override
    {
        startDemo("");
        if (IsSkipped() || HasFatalFailure())
            return;
        // Time stands still unless the test moves it: a restore's progress
        // redraws step the clocks.
        clocks.install();
        // Something in the scene's own record besides what the demo made.
        scene->getOrCreateDynamicWaypoint("aim_door")->matrix.translation() = {1.0f, 0.0f, 2.0f};
        NamedBlenderList blenders;
        blenders.value = 3;
        blenders.records.resize(1);
        blenders.records[0].name = "fade";
        scene->namedBlenders.push_back(blenders);
        GameCore::instance().stateFlags() |= stateflags::Paused;
        ASSERT_TRUE(GameCore::instance().setCameraMask("auto;hall"));
    }

    ObjectHandle modelNamed(const char* name) { return scene->findModel(name); }

    apptest::CounterClocks clocks;
};

TEST_F(GameSaveBody, SavedRestoredAndSavedAgainGivesTheSameBody)
{
    GameCore& core = GameCore::instance();
    const Bytes first = saveBodyOfGame();
    ASSERT_GT(first.size(), 8u);
    EXPECT_TRUE(saveBodyChecked(first));

    core.cameraMode() = 1;
    testsupport::LogWatch watch;
    ASSERT_GT(restored(first), 0);
    // Nothing of the restore's own steps or of the re-creations failed.
    for (const LogRecord& record : watch.records())
        EXPECT_EQ(record.text.find("for loading"), std::string::npos) << record.text;
    EXPECT_FALSE(watch.saw("Fail to push loaded scene"));
    EXPECT_EQ(core.cameraMode(), cameramode::Stillframe);
    EXPECT_NE(core.stateFlags() & stateflags::Paused, 0u);
    EXPECT_EQ(core.cameraMask(), "auto;hall");
    Scene* loaded = core.saveGame().currentScene();
    ASSERT_NE(loaded, nullptr);
    EXPECT_STREQ(loaded->name(), "demo");
    EXPECT_NE(loaded->flags & Scene::PushedBit, 0u);
    Q7Pose* aim = loaded->findWaypoint("aim_door", false);
    ASSERT_NE(aim, nullptr);
    EXPECT_EQ(aim->matrix.translation(), (Vector{1.0f, 0.0f, 2.0f}));
    scene = loaded;

    // Saved right after the restore, the game gives the restored body but
    // for the marks the restore sets by design, which it holds, and the
    // background character the end of the restore makes again under the
    // handles it and its companions had.
    const Bytes second = saveBodyOfGame();
    const apptest::BodyWithoutRemade firstRest = apptest::withoutRemade(first, *scene);
    EXPECT_GE(firstRest.records.size(), 2u) << testing::PrintToString(firstRest.records);
    EXPECT_FALSE(firstRest.actors.empty());
    EXPECT_EQ(apptest::differencesAfterRestore(first, second, *scene), "");
    EXPECT_EQ(apptest::unmetRestoreMarks(apptest::BodyBlocks(second), apptest::remadeHandles(*scene)), "");

    // Restored again, it saves that body byte for byte, but for the
    // background character, made again afresh.
    ASSERT_GT(restored(second), 0);
    scene = core.saveGame().currentScene();
    ASSERT_NE(scene, nullptr);
    const Bytes third = saveBodyOfGame();
    const apptest::BodyWithoutRemade secondRest = apptest::withoutRemade(second, *scene);
    const apptest::BodyWithoutRemade thirdRest = apptest::withoutRemade(third, *scene);
    EXPECT_EQ(thirdRest.records, secondRest.records);
    EXPECT_EQ(thirdRest.actors, secondRest.actors);
    const apptest::BodyBlocks secondBlocks(secondRest.rest);
    const apptest::BodyBlocks thirdBlocks(thirdRest.rest);
    EXPECT_EQ(thirdRest.rest, secondRest.rest)
        << apptest::describe(secondBlocks, thirdBlocks, apptest::bodyDifferences(secondBlocks, thirdBlocks));
}

// The save's screenshot is taken in its own camera mode and switches back:
// the camera then tracks the game's mode again, so the saved body holds the
// source that mode asks for, as a restored game returning to that mode does.
TEST_F(GameSaveBody, TheSaveScreenshotLeavesTheCameraInTheGamesMode)
{
    constexpr int32_t ObserverMode = 0;
    GameCore& core = GameCore::instance();
    CameraCore* camera = scene->camera();
    ASSERT_NE(camera, nullptr);
    ASSERT_TRUE(core.setCameraMode(ObserverMode, CurrentTime(-1.0)));
    const Matrix43 observed = core.input().observerView.pose;
    ImageBuffer picture;
    captureScreenShot(core.render(), picture, false);
    EXPECT_EQ(core.cameraMode(), ObserverMode);
    EXPECT_EQ(camera->source, camerasource::FollowMode);
    EXPECT_EQ(camera->lastModeSource, modeSource(ObserverMode));
    // The observer looks from where it looked before, not from the picture's
    // camera; so it does after a whole save, which resets the views after its picture.
    EXPECT_EQ(core.input().observerView.pose, observed);
    ASSERT_TRUE(core.saveGame().save("observer", nullptr));
    EXPECT_EQ(core.input().observerView.pose, observed);
    EXPECT_EQ(camera->matrix, observed);
}

TEST_F(GameSaveBody, TheCheckRefusesDamagedBodiesAndChangesNothing)
{
    GameCore& core = GameCore::instance();
    const Bytes good = saveBodyOfGame();
    const ObjectHandle sceneHandle = scene->handle();
    const ObjectHandle crate = modelNamed("crate");
    ASSERT_FALSE(crate.empty());
    const std::size_t sceneRecord = recordAt(good, 3, {}, sceneHandle, "demo");
    const std::size_t crateRecord = recordAt(good, 1, sceneHandle, crate, "crate");
    ASSERT_LT(sceneRecord, good.size());
    ASSERT_LT(crateRecord, good.size());

    struct Case {
        std::string what;
        Bytes body;
    };
    std::vector<Case> cases;
    const auto damaged = [&](std::string what, auto change) {
        Bytes body = good;
        change(body);
        cases.push_back({std::move(what), std::move(body)});
    };
    damaged("a movie record", [&](Bytes& b) { put32(b, crateRecord, 8); });
    damaged("a trigger of type 1", [&](Bytes& b) {
        put32(b, crateRecord, 5);
        put32(b, crateRecord + 12, 1);
    });
    damaged("a handle out of range", [&](Bytes& b) { put32(b, crateRecord + 8, 0x00FFFFF0u); });
    damaged("a parent that is not a scene", [&](Bytes& b) { put32(b, crateRecord + 4, crate.value()); });
    damaged("a camera mask over 127", [&](Bytes& b) { b[4] = 200; });
    damaged("a body with a byte more", [&](Bytes& b) { b.push_back(0); });
    damaged("a model whose data file is not there", [&](Bytes& b) { b[crateRecord + 17 + 3] = 's'; });
    // The scene's transform follows its flags and light sets: made NaN by the game.
    {
        const Matrix43 saved = scene->placement;
        scene->placement.rows[0].x = std::numeric_limits<float>::quiet_NaN();
        cases.push_back({"a transform that is not a number", saveBodyOfGame()});
        scene->placement = saved;
        scene->soundArea.assign(200, 'a');
        cases.push_back({"a sound area over 127 bytes", saveBodyOfGame()});
        scene->soundArea.clear();
    }
    for (std::size_t length : {std::size_t{0}, std::size_t{3}, std::size_t{5}, good.size() / 3, good.size() / 2,
                               sceneRecord + 20, good.size() - 1})
        cases.push_back({"cut at " + std::to_string(length), Bytes(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(length))});

    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_FALSE(saveBodyChecked(c.body));
        EXPECT_EQ(core.saveGame().currentScene(), scene);
        EXPECT_EQ(saveBodyOfGame(), good);
    }
    EXPECT_TRUE(saveBodyChecked(good));
}

// A scene deletes the objects its lists name before it goes itself: a save
// whose scene does not list a crate made in it would leave the crate pointing
// into the deleted scene, and one whose list names the scene itself or its
// physics scene would have them deleted twice, as would a physics scene linked
// to another object than its scene. The check and the restore refuse each, and
// the game the failed restore left is reset and restored again as any other.
TEST_F(GameSaveBody, ObjectListsThatDoNotMatchTheirObjectsAreRefused)
{
    GameCore& core = GameCore::instance();
    const Bytes good = saveBodyOfGame();
    const ObjectHandle crate = modelNamed("crate");
    ASSERT_FALSE(crate.empty());
    const auto word = [](ObjectHandle handle) { return static_cast<int32_t>(handle.value()); };
    struct Case {
        const char* what;
        Scene::List list;
        std::function<void(std::vector<int32_t>&)> change;
        std::string message;
    };
    const Case cases[] = {
        {"a crate its scene does not list", Scene::List::Models,
         [&](std::vector<int32_t>& items) { std::erase(items, word(crate)); },
         "Can't load model [crate]: its scene [demo] does not list it"},
        {"the scene among its own models", Scene::List::Models,
         [&](std::vector<int32_t>& items) { items.push_back(word(scene->handle())); },
         "Scene [demo] lists scene [demo] among its model objects"},
        {"the physics scene among its lights", Scene::List::Lights,
         [&](std::vector<int32_t>& items) { items.push_back(word(scene->physicsScene)); },
         "Scene [demo] lists physicsScene [demo] among its light objects"},
    };
    std::vector<Bytes> bodies;
    for (const Case& c : cases) {
        IntArray& list = scene->list(c.list);
        const std::vector<int32_t> listed = list.items;
        c.change(list.items);
        bodies.push_back(saveBodyOfGame());
        list.items = listed;
    }
    // The physics scene linked to the crate instead of its scene: the scene
    // would take it over as its own and delete it with another's.
    std::vector<std::string> messages;
    for (const Case& c : cases)
        messages.push_back(c.message);
    {
        const apptest::BodyBlocks blocks(good);
        const apptest::BodyRecord* physics = blocks.record(scene->physicsScene.value());
        ASSERT_NE(physics, nullptr);
        Bytes relinked = good;
        // The physics scene's flags and accumulator come before its link.
        const uint32_t link = crate.value();
        std::memcpy(relinked.data() + physics->offset + physics->headSize() + 12, &link, sizeof link);
        bodies.push_back(relinked);
        messages.push_back("Can't restore scene [demo]: its physics scene is not its own");
    }
    {
        // The scene naming its physics scene by a handle that shares only its index.
        const ObjectHandle physicsScene = scene->physicsScene;
        scene->physicsScene = ObjectHandle(physicsScene.value() | 0x01000000u);
        bodies.push_back(saveBodyOfGame());
        scene->physicsScene = physicsScene;
        messages.push_back("Can't restore scene [demo]: its physics scene is not its own");
    }
    for (std::size_t n = 0; n < bodies.size(); ++n) {
        SCOPED_TRACE(messages[n]);
        EXPECT_FALSE(saveBodyChecked(bodies[n]));
        EXPECT_EQ(saveBodyOfGame(), good);
    }
    for (std::size_t n = 0; n < bodies.size(); ++n) {
        SCOPED_TRACE(messages[n]);
        MemoryStream stream(bodies[n].data(), static_cast<int>(bodies[n].size()));
        testsupport::LogWatch log;
        EXPECT_LT(core.load_all(stream), 0);
        EXPECT_TRUE(log.saw(messages[n]));
        EXPECT_TRUE(core.saveGame().reset());
    }
    ASSERT_GT(restored(good), 0);
    scene = core.saveGame().currentScene();
    ASSERT_NE(scene, nullptr);
    EXPECT_FALSE(modelNamed("crate").empty());
}

TEST_F(GameSaveBody, TheCheckAddsNoDataEntryAndLeavesNoDataInMemory)
{
    GameCore& core = GameCore::instance();
    const Bytes body = saveBodyOfGame();
    ASSERT_TRUE(core.saveGame().reset());
    // Everything the body names is new to these repositories, and the model
    // entries keep their names with nothing in memory.
    RenderCore& render = core.render();
    ModelDataManager& models = *modelDataManager(render);
    models.releaseUnreferenced();
    sceneDataManager(render)->releaseAll();
    particleDataManager(render)->releaseAll();
    core.skyData().releaseAll();
    core.waypoints().releaseAll();
    core.sound().cache().releaseAll();
    const auto held = [&] {
        std::vector<std::string> names;
        for (const auto& slot : models.slots())
            names.push_back(std::string(slot->entry.name) + (slot->entry.has(ResourceEntryBase::headerLoaded) ? "+" : ""));
        const auto count = [&](auto& manager) { return "#" + std::to_string(manager.count()); };
        names.push_back(count(*sceneDataManager(render)));
        names.push_back(count(*particleDataManager(render)));
        names.push_back(count(core.skyData()));
        names.push_back(count(core.waypoints()));
        std::size_t sounds = 0;
        for (int channel = 0; channel < 5; ++channel)
            sounds += core.sound().cache().package(channel).size();
        names.push_back("sounds " + std::to_string(sounds));
        return names;
    };
    const std::vector<std::string> before = held();

    EXPECT_TRUE(saveBodyChecked(body));
    EXPECT_EQ(held(), before);

    // The restore after it still finds and makes all it needs.
    ASSERT_GT(restored(body), 0);
    scene = core.saveGame().currentScene();
    ASSERT_NE(scene, nullptr);
    EXPECT_STREQ(scene->name(), "demo");
    EXPECT_FALSE(modelNamed("crate").empty());
}

} // namespace
