// The scene's saved record over a scene of written scene data: written, read
// into a new scene of the same data and written again gives the same bytes
// (cameras, shadows, timers, visibility, sky, dynamic waypoints with their
// names and places, named blender lists, handle lists); damaged records and
// every cut are refused.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "core/DataStream.h"
#include "core/FilePackageSystem.h"
#include "core/GameCore.h"
#include "core/Time.h"
#include "input/InputCore.h"
#include "model/ModelDataManager.h"
#include "render/RenderCore.h"
#include "scene/Q7Pose.h"
#include "scene/Scene.h"
#include "scene/SceneContext.h"
#include "scene/SceneDataManager.h"
#include "scene/SceneSky.h"
#include "scene/SkyDataManager.h"
#include "scene/camera/CameraCore.h"
#include "tests/core/GameObjectFixture.h"
#include "tests/model/ModelFixture.h"
#include "tests/render/TextureFixture.h"
#include "tests/support/DataRoot.h"
#include "tests/support/LogWatch.h"
#include "tests/support/TempDir.h"
#include "tools/packwriter/LightSetWriter.h"
#include "tools/packwriter/PackWriter.h"
#include "tools/packwriter/PoseWriter.h"
#include "tools/packwriter/SceneDataWriter.h"
#include "tools/packwriter/SkyWriter.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Writes the scene into a memory stream and returns a copy of the bytes, since the stream ends
// with this call. The count that write() returns must equal the stream's size: the tests compare
// the result of read() with that same length.
Bytes recordOf(Scene& scene)
{
    MemoryStream stream(true);
    const int written = scene.write(stream);
    EXPECT_EQ(written, stream.size());
    return Bytes(stream.data(), stream.data() + stream.size());
}

// Reads a record from a private copy, because the stream is given a writable pointer and the
// caller's bytes must stay fit for later comparisons. The result is that of Scene::read: the tests
// expect the full record length on success and a negative number on refusal.
int readRecord(Scene& scene, const Bytes& bytes)
{
    Bytes copy = bytes;
    MemoryStream stream(copy.data(), static_cast<int>(copy.size()));
    return scene.read(stream);
}

// The flags are the first four bytes of a record, which is why the tests compare the rest from
// byte 4 on. The record must hold at least those four bytes; nothing here checks it.
uint32_t flagsOf(const Bytes& record)
{
    uint32_t flags = 0;
    std::memcpy(&flags, record.data(), sizeof flags);
    return flags;
}

// Each test fills one scene, hall, writes its record and reads it into scenes from fresh(), which
// are kept in copies. A scene belongs in copies before it is read into, so that TearDown cleans it
// up even when an assertion ends the test early.
class SceneRecord : public objecttest::ObjectTest {
protected:
    void SetUp() override
    {
        ObjectTest::SetUp();
        packwriter::Package package;
        const packwriter::ModelRecord barrel = modeltest::oneElementModel(modeltest::simpleMesh());
        package.add(".mh4", "", "barrel", packwriter::modelHeader(barrel), packwriter::BlockMode::Raw);
        package.add(".mx4", "", "barrel", packwriter::modelData(barrel), packwriter::BlockMode::Raw);
        package.add(".dds", "", "rock", texturetest::solidDds(packwriter::DdsFormat::A8R8G8B8, 4, 4, 0xFF808080u),
                    packwriter::BlockMode::Raw);
        // One placed model, so that the scene data refers to the barrel files packed above.
        packwriter::ModelPlacementSpec crate;
        crate.instance = "crate";
        crate.model = "barrel";
        packwriter::SceneDataSpec spec{.name = "hall", .models = {crate}};
        package.add(".ms4", "", spec.name, packwriter::sceneDataFile(spec));
        package.add(".sky", "", spec.name, packwriter::skyFile(packwriter::SkySpec()));
        package.add(".wp", "", spec.name, packwriter::waypointFile({}), packwriter::BlockMode::Raw);
        // The light set is named after the scene, here "hall_default", and its file in the package
        // takes the same name.
        packwriter::LightSetFileSpec lights;
        lights.set.name = spec.name + "_default";
        package.add(".ls", "", lights.set.name, packwriter::lightSetFile(lights));
        // Each extension added to the package above has its rule here. A new kind of file in the
        // package needs one too.
        root.writeRules("[pak/s#.pak]\r\n.ms4 >> scenes\r\n.sky >> scenes\r\n.wp >> waypoints\r\n.mh4 >> models\r\n"
                        ".mx4 >> models\r\n.ls >> lightsets\r\n.dds >> textures\r\n");
        root.writePackage("pak/s#.pak", 0, package);
        // The paths must point at the test's data root before the package system starts, and the
        // package must already be written there.
        root.initializePaths(GameCore::instance().paths());
        ASSERT_TRUE(GameCore::instance().packages().initialize());
        // The cameras follow the observer view, which other tests step at
        // their own times: it starts afresh, placed as at a device start.
        ObserverView& observer = GameCore::instance().input().observerView;
        observer = ObserverView{};
        observer.place(3.0f, 0.0f, CurrentTime{});
    }

    // Scenes go before the managers whose data they were made from. Copies are stripped of
    // borrowed handles first, while hall is released with its own. It may be null here, because
    // the damaged record test resets it after each case.
    void TearDown() override
    {
        for (std::unique_ptr<Scene>& scene : copies) {
            forget(*scene);
            scene->release();
        }
        copies.clear();
        if (hall)
            hall->release();
        hall.reset();
        sceneDataManager(GameCore::instance().render())->releaseAll();
        GameCore::instance().skyData().releaseAll();
        GameCore::instance().waypoints().releaseAll();
        modelDataManager(GameCore::instance().render())->releaseAll();
        ObjectTest::TearDown();
    }

    // Makes a scene on the same "hall" data but does not initialise it: records are read into
    // scenes in this state, and only fill() goes on to call initialize().
    std::unique_ptr<Scene> fresh()
    {
        return SceneContext::createScene(sceneDataManager(GameCore::instance().render())->request("hall", true));
    }

    // A scene read from another's record holds that scene's handles: they are
    // not its objects to delete.
    static void forget(Scene& scene)
    {
        for (auto which : {Scene::List::Models, Scene::List::Lights, Scene::List::Particles, Scene::List::Sprites,
                           Scene::List::Dialogs})
            scene.list(which).items.clear();
        for (IntArray& sounds : scene.sounds)
            sounds.items.clear();
        scene.grids.items.clear();
        scene.triggers.handles.items.clear();
        // fill() sets this to a handle of hall's, so after a read the copy names an object that
        // belongs to hall.
        scene.mainCharacterHandle = {};
    }

    // The hall initialised with something in every part of its record.
    void fill()
    {
        // A failed ASSERT in this function returns only from fill(), not from the test that called
        // it, so the test would go on with a null or half-filled hall.
        hall = fresh();
        ASSERT_NE(hall, nullptr);
        ASSERT_TRUE(hall->initialize(Matrix43::identity()));
        // These numbers are exact in binary floating point, so the tests can compare them with
        // plain equality after reading.
        hall->placement.translation() = {1.5f, -2.0f, 3.25f};
        // A camera's record holds what its first update computes.
        hall->cameras.push_back(std::make_unique<CameraCore>(hall.get(), "overview"));
        // The initialised hall already has one camera, so the added one has index 1, the last
        // valid value. The damaged record test uses 2 as the first index past the list.
        hall->currentCamera = 1;
        CurrentTime frame;
        frame.game = {1.0, 1.0 / 30.0, 0.0};
        for (const std::unique_ptr<CameraCore>& camera : hall->cameras)
            camera->update(frame);
        // Borrows the handle of the physics model, so that the record carries a main character
        // without one being created.
        hall->mainCharacterHandle = hall->physicsModel;
        ASSERT_NE(hall->timers()->create("bell", 2.5f, "ring"), nullptr);
        ASSERT_TRUE(hall->applyWeather(2));
        hall->soundArea = "cellar";
        // Created out of name order on purpose: the round trip expects "aim_a" first. The fifth
        // letter gives each point its own x, for example 'b' is 98, so a place restored under the
        // wrong name shows up.
        for (const char* name : {"aim_b", "aim_a", "aim_c"}) {
            Q7Pose_Point* point = hall->getOrCreateDynamicWaypoint(name);
            point->matrix.translation() = {static_cast<float>(name[4]), 0.5f, -1.0f};
        }
        NamedBlenderList blenders;
        blenders.flags = 2;
        blenders.value = 7;
        NamedBlender record;
        record.value = 9;
        record.blender.low = 0.25f;
        record.blender.high = 0.75f;
        record.blender.running = true;
        record.name = "door_fade";
        // Two records that differ only in name, so a restored list shows whether each name stayed
        // with its own record.
        blenders.records = {record, record};
        blenders.records[1].name = "light_fade";
        hall->namedBlenders.push_back(blenders);
        // A list without records covers the count of zero, and being last it also ends the whole
        // record.
        hall->namedBlenders.push_back(NamedBlenderList{});
    }

    std::unique_ptr<Scene> hall;
    std::vector<std::unique_ptr<Scene>> copies;
    testsupport::TempDir dir;
    testsupport::DataRoot root{dir};
};

TEST_F(SceneRecord, WrittenReadAndWrittenAgainGivesTheSameBytes)
{
    fill();
    const Bytes first = recordOf(*hall);
    EXPECT_NE(flagsOf(first) & Scene::NamedBlendersBit, 0u);

    copies.push_back(fresh());
    Scene& copy = *copies.back();
    // A result equal to the full size shows that read() consumed the record to its last byte.
    ASSERT_EQ(readRecord(copy, first), static_cast<int>(first.size()));
    const Bytes second = recordOf(copy);
    // Read leaves the scene popped, its grid to reload and every object to update.
    EXPECT_EQ(flagsOf(second), (flagsOf(first) & ~Scene::PushedBit) | Scene::ReloadGridBit | Scene::UpdateAllBit);
    EXPECT_EQ(Bytes(second.begin() + 4, second.end()), Bytes(first.begin() + 4, first.end()));

    copies.push_back(fresh());
    // The flags that read() changes were already changed in the second record, so another round
    // trip must give the same bytes with the flags included.
    ASSERT_EQ(readRecord(*copies.back(), second), static_cast<int>(second.size()));
    EXPECT_EQ(recordOf(*copies.back()), second);

    EXPECT_EQ(copy.placement.translation(), (Vector{1.5f, -2.0f, 3.25f}));
    ASSERT_EQ(copy.cameras.size(), 2u);
    EXPECT_EQ(copy.currentCamera, 1);
    EXPECT_NE(copy.timers()->find("bell"), nullptr);
    ASSERT_NE(copy.sky(), nullptr);
    EXPECT_EQ(static_cast<int>(copy.sky()->weather()), 2);
    EXPECT_EQ(copy.soundArea, "cellar");
    // Handles are restored as plain numbers, so the copy lists the very handles of hall. TearDown
    // has to forget them before it releases the copy.
    EXPECT_EQ(copy.list(Scene::List::Models).items, hall->list(Scene::List::Models).items);
    // Dynamic waypoints come back by name, in name order, where they stood.
    ASSERT_EQ(copy.dynamicWaypoints.size(), 3u);
    EXPECT_STREQ(copy.dynamicWaypoints[0]->name, "aim_a");
    Q7Pose* found = copy.findWaypoint("aim_c", false);
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->matrix.translation(), (Vector{static_cast<float>('c'), 0.5f, -1.0f}));
    ASSERT_EQ(copy.namedBlenders.size(), 2u);
    EXPECT_EQ(copy.namedBlenders[0].value, 7u);
    ASSERT_EQ(copy.namedBlenders[0].records.size(), 2u);
    EXPECT_EQ(copy.namedBlenders[0].records[1].name, "light_fade");
    EXPECT_EQ(copy.namedBlenders[0].records[0].blender.high, 0.75f);
    EXPECT_TRUE(copy.namedBlenders[1].records.empty());
}

// The observer stepped with recent input at a later time than the scene's
// (times kept from a later run): the cameras that follow it stay finite and
// the scene reads its own record back.
TEST_F(SceneRecord, CamerasOnAnObserverWhoseClockWentBackAreReadBack)
{
    // The test depends on cameras that follow the observer; in another camera mode the steps below
    // would prove nothing about them.
    ASSERT_EQ(modeSource(GameCore::instance().effectiveCameraMode()), camerasource::Observer);
    ObserverView& observer = GameCore::instance().input().observerView;
    CurrentTime later;
    later.real.time = 50.0;
    // Movement starts at 50.0 and is still on at 50.5, so the observer has recent input at a late
    // time. This must come before fill(), whose camera update uses a frame with its real time left
    // at the default.
    observer.setMoveFlag(ObserverView::MoveForward, true, later);
    Matrix43 view;
    observer.getViewMatrix(later, view);
    later.real.time = 50.5;
    observer.getViewMatrix(later, view);
    observer.setMoveFlag(ObserverView::MoveForward, false, later);

    fill();
    for (const std::unique_ptr<CameraCore>& camera : hall->cameras)
        EXPECT_TRUE(camera->matrix.finite()) << camera->name();
    const Bytes record = recordOf(*hall);
    copies.push_back(fresh());
    ASSERT_EQ(readRecord(*copies.back(), record), static_cast<int>(record.size()));
    const Bytes again = recordOf(*copies.back());
    EXPECT_EQ(Bytes(again.begin() + 4, again.end()), Bytes(record.begin() + 4, record.end()));
}

TEST_F(SceneRecord, WithoutNamedBlenderListsTheRecordEndsWithTheDialogList)
{
    fill();
    // With no lists left the flag bit must be clear and the section absent, which makes the dialog
    // list the last part. The handle 77 is only a recognisable number.
    hall->namedBlenders.clear();
    hall->list(Scene::List::Dialogs).items = {77};
    const Bytes record = recordOf(*hall);
    EXPECT_EQ(flagsOf(record) & Scene::NamedBlendersBit, 0u);
    // The dialog list: a count of one and the handle.
    const Bytes tail(record.end() - 8, record.end());
    // Two little-endian 32-bit numbers, the count 1 and then the handle 77, eight bytes in all.
    EXPECT_EQ(tail, (Bytes{1, 0, 0, 0, 77, 0, 0, 0}));
    copies.push_back(fresh());
    ASSERT_EQ(readRecord(*copies.back(), record), static_cast<int>(record.size()));
    EXPECT_TRUE(copies.back()->namedBlenders.empty());
}

// A dynamic waypoint that no search can find is left out of the restored scene
// alone: one made without a name (as an aim command without one makes it), and
// one whose stored name holds a zero byte.
TEST_F(SceneRecord, WaypointsNoSearchFindsAreLeftOut)
{
    fill();
    hall->getOrCreateDynamicWaypoint("");
    hall->getOrCreateDynamicWaypoint("aim_d");
    // The three points from fill() and the two added here.
    ASSERT_EQ(hall->dynamicWaypoints.size(), 5u);
    Bytes record = recordOf(*hall);
    const std::string cut = "aim_d";
    const auto at = std::search(record.begin(), record.end(), cut.begin(), cut.end());
    ASSERT_NE(at, record.end());
    // Overwrites the underscore, so the stored name becomes "aim", a zero byte and "d". Its length
    // is unchanged and the rest of the record stays in place, but read as a C string the name is
    // only "aim", as the message below shows.
    at[3] = '\0';

    copies.push_back(fresh());
    Scene& copy = *copies.back();
    testsupport::LogWatch log;
    ASSERT_EQ(readRecord(copy, record), static_cast<int>(record.size()));
    EXPECT_TRUE(log.asResourceError("Can't restore dynamic waypoint 4 of scene [hall]: its name [] is never found"));
    EXPECT_TRUE(log.asResourceError("Can't restore dynamic waypoint 3 of scene [hall]: its name [aim] is never found"));
    ASSERT_EQ(copy.dynamicWaypoints.size(), 3u);
    for (const auto& point : copy.dynamicWaypoints)
        EXPECT_EQ(copy.findWaypoint(point->name, false), point.get()) << point->name;
    // The rest of the record was read: the scene writes it back without the two.
    copies.push_back(fresh());
    // This record holds only the three remaining points. The sound area and blender lists checked
    // below show that skipping two points did not shift what was read after them.
    const Bytes again = recordOf(copy);
    ASSERT_EQ(readRecord(*copies.back(), again), static_cast<int>(again.size()));
    EXPECT_EQ(copies.back()->soundArea, "cellar");
    EXPECT_EQ(copies.back()->namedBlenders.size(), 2u);
}

TEST_F(SceneRecord, DamagedRecordsAreRefused)
{
    // Each case changes one thing in a filled scene before it is written, so the record is whole
    // in form but holds one bad value. The lambdas capture nothing, which lets them convert to
    // plain function pointers. The names of 128 bytes are the shortest that exceed the limit of
    // 127.
    const struct {
        const char* what;
        void (*damage)(Scene&);
    } cases[] = {
        {"a transform that is not a number", [](Scene& s) { s.placement.rows[1].y = std::numeric_limits<float>::quiet_NaN(); }},
        {"a current camera past the list", [](Scene& s) { s.currentCamera = 2; }},
        {"a current camera below -1", [](Scene& s) { s.currentCamera = -2; }},
        {"a waypoint that is not finite",
         [](Scene& s) { s.dynamicWaypoints[1]->matrix.rows[3].x = std::numeric_limits<float>::infinity(); }},
        {"waypoint names out of order", [](Scene& s) { std::swap(s.dynamicWaypoints[0], s.dynamicWaypoints[2]); }},
        {"a waypoint name repeated", [](Scene& s) { s.dynamicWaypoints[1]->setName("aim_a"); }},
        {"a blender name over 127 bytes", [](Scene& s) { s.namedBlenders[0].records[0].name.assign(128, 'n'); }},
        {"a sound area over 127 bytes", [](Scene& s) { s.soundArea.assign(128, 's'); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Every case starts from a newly filled hall, so damage from one cannot cause the refusal
        // expected in the next.
        fill();
        c.damage(*hall);
        const Bytes record = recordOf(*hall);
        copies.push_back(fresh());
        EXPECT_LT(readRecord(*copies.back(), record), 0);
        // The next fill() replaces hall without releasing it, so it is released here.
        hall->release();
        hall.reset();
    }
}

TEST_F(SceneRecord, EveryCutOfTheRecordIsRefused)
{
    fill();
    const Bytes record = recordOf(*hall);
    copies.push_back(fresh());
    Scene& copy = *copies.back();
    // Tries each length from 0 to one byte short of the full record. The same copy takes all the
    // reads, so a refused read must also leave the scene fit to be read into again.
    for (std::size_t length = 0; length < record.size(); ++length) {
        SCOPED_TRACE(length);
        ASSERT_LT(readRecord(copy, Bytes(record.begin(), record.begin() + static_cast<std::ptrdiff_t>(length))), 0);
    }
    // The uncut record is still accepted by that scene, which shows that the refusals came from
    // the cuts and not from the record or from what earlier attempts left behind.
    ASSERT_EQ(readRecord(copy, record), static_cast<int>(record.size()));
}

} // namespace
