// Scene data files written by packwriter, loaded through the scene data
// repository of a render core: every field of every block, the lights registered
// as light data, and damaged files refused whole.

#include <gtest/gtest.h>

#include <cstring>
#include <list>
#include <memory>
#include <string>
#include <vector>

#include "core/FilePackageSystem.h"
#include "core/PathTable.h"
#include "core/Time.h"
#include "render/LightDataManager.h"
#include "render/RenderCore.h"
#include "scene/SceneDataManager.h"
#include "stillframe/StillFrameSystem.h"
#include "tests/render/VideoFixture.h"
#include "tests/scene/StreamBytes.h"
#include "tests/support/LogWatch.h"
#include "tests/support/ResourceRoot.h"
#include "tools/packwriter/SceneDataWriter.h"

namespace {

using packwriter::Bytes;
using packwriter::SceneDataSpec;
using testsupport::LogWatch;

// Packs scene files built by packwriter into a temporary resource root and reads them back through
// the scene data repository of a render core on a test video device. A test adds its files first,
// then calls start(), which writes the package out and opens it, and then requests entries by name
// and loads their headers. Lights read from a scene land in the core's light repository, which
// outlives the scene's own data, so tests look there as well as in the loaded instance. The last
// test leaves file contents aside and follows a slot's render entry in and out of the render
// context.
struct SceneDataFixture : ::testing::Test, testsupport::ResourceRoot {
    // The core takes ownership of the repository here; scenes() later fetches it back from the
    // core, so there is no second pointer to keep in step.
    SceneDataFixture() { render.adoptSceneData(std::make_unique<SceneDataManager>(services, render)); }
    // Runs before the members are destroyed, so the core lets go of its resources while the video
    // device, the still frames and the services it was built on still exist.
    ~SceneDataFixture() override { render.release(); }

    // Only fills the package in memory. A file added after start() would miss the package written
    // there.
    void add(const std::string& name, const Bytes& file) { package.add(".ms4", "", name, file, packwriter::BlockMode::Raw); }

    // An ASSERT in here returns from start() alone, so the calling test still runs on after a
    // failed initialize.
    void start()
    {
        // The rules tie the .ms4 extension to scenes and name the package pattern that the next
        // line writes to, so both must use the same path.
        root.writeRules("[pak/s#.pak]\r\n.ms4 >> scenes\r\n");
        root.writePackage("pak/s#.pak", 0, package);
        root.initializePaths(*paths);
        ASSERT_TRUE(packages.initialize());
    }

    SceneDataManager& scenes() { return *sceneDataManager(render); }
    // Passing true makes a request for a missing file log an error at once; tests that want
    // silence call request with false themselves.
    ResourceEntry<Q7SceneDataInstance>& entry(const char* name) { return scenes().request(name, true).entry; }
    LightDataManager& lights() { return *render.lights(); }
    // Compares names exactly and answers from the first match: a slot that exists but has no
    // loaded header counts as no light.
    bool hasLight(const char* name)
    {
        for (const auto& slot : lights().slots()) {
            if (std::strcmp(slot->entry.name, name) == 0)
                return slot->entry.has(ResourceEntryBase::headerLoaded);
        }
        return false;
    }

    // Members are built in this order and destroyed in reverse. The services come before the core,
    // as do the video device and the still frames, because the core's constructor takes all three.
    ResourceServices services{packages, clocks, progress};
    packwriter::Package package;
    videotest::VideoFixture video;
    StillFrameSystem stillFrames;
    RenderCore render{video.video, stillFrames, services};
};

// Elements 9 to 11 of the twelve floats hold the translation and the rest stays identity:
// placedMatrix(1, 0, 2) reads back as translation (1, 0, 2).
packwriter::Floats12 placedMatrix(float x, float y, float z)
{
    auto m = packwriter::identityMatrix();
    m[9] = x;
    m[10] = y;
    m[11] = z;
    return m;
}

// Every block: two model placements (one with rules), a sprite, a point and a
// direct light, a pose of every kind, two areas and a portal.
SceneDataSpec fullScene()
{
    SceneDataSpec scene;
    scene.name = "inn";
    packwriter::ModelPlacementSpec table{.instance = "table01", .model = "table", .world = placedMatrix(1, 0, 2)};
    table.properties.textureSet = 3;
    // The empty second rule must keep its place: the reading test expects "dusk" at index 2, which
    // would shift to 1 if empty names were dropped.
    table.properties.lightRules = {"dawn", "", "dusk", "night"};
    table.properties.rules = {{"idle", {{"stand", 0x1, 1.5f}}}};
    scene.models = {table, {.instance = "door", .model = "door_wood", .world = placedMatrix(5, 0, 0)}};
    scene.sprites = {{.instance = "inn", .sprite = "inn_sprite", .world = placedMatrix(0, 1, 0)}};
    // The kind stays at its default, which the reading test expects to come back as 0; the sun
    // below sets 1.
    packwriter::LightRecord lamp;
    lamp.name = "lamp";
    lamp.radius = 4.0f;
    lamp.world = placedMatrix(0, 3, 0);
    packwriter::LightRecord sun;
    sun.kind = 1;
    sun.name = "sun";
    sun.radius = 10.0f;
    sun.distance = 20.0f;
    scene.lights = {lamp, sun};
    // Index and type agree for all seven poses, so a test can pick a kind by index, as the camera
    // pose test does with poses[3].
    for (uint32_t type = 0; type < 7; ++type)
        scene.poses.push_back({.type = type, .name = "pose" + std::to_string(type), .matrix = placedMatrix(1, 2, 3),
                               .model = "chr_guard", .points = {{1, 0, 1}}, .resource = "fx"});
    // Both areas list portal 0, and the portal joins areas 0 and 1. These are the highest valid
    // indexes here, so the damaged cases need only go one further, to side 2 or portal 1.
    scene.areas.areas = {{.name = "hall", .boxes = {packwriter::pvsBox({0, 0, 0}, {5, 5, 5})}, .portals = {0}},
                         {.name = "yard", .boxes = {packwriter::pvsBox({20, 0, 0}, {5, 5, 5})}, .portals = {0}}};
    scene.areas.portals = {{.name = "door", .box = packwriter::pvsBox({10, 0, 0}, {1, 3, 3}), .side0 = 0,
                            .side1 = 1, .linkedName = "door"}};
    return scene;
}

TEST_F(SceneDataFixture, AnEmptySceneLoadsEmpty)
{
    add("empty", packwriter::sceneDataFile({.name = "empty"}));
    start();
    auto& e = entry("empty");
    // An ASSERT rather than an EXPECT, because a failed load leaves data null and the next line
    // dereferences it.
    ASSERT_TRUE(e.loadHeader());
    const Q7SceneDataInstance& scene = *e.data;
    EXPECT_STREQ(scene.name, "empty");
    EXPECT_TRUE(scene.models.empty() && scene.sprites.empty() && scene.lights.empty() && scene.poses.empty());
    EXPECT_TRUE(scene.areas.areas.empty() && scene.areas.portals.empty());
}

TEST_F(SceneDataFixture, EveryBlockReadsFieldByField)
{
    const SceneDataSpec spec = fullScene();
    add("inn", packwriter::sceneDataFile(spec));
    start();
    auto& e = entry("inn");
    ASSERT_TRUE(e.loadHeader());
    const Q7SceneDataInstance& scene = *e.data;
    // The sizes are asserted before indexing, so a short list ends the test instead of reading
    // past its end.
    ASSERT_EQ(scene.models.size(), 2u);
    EXPECT_STREQ(scene.models[0].instanceName, "table01");
    EXPECT_STREQ(scene.models[0].modelName, "table");
    EXPECT_EQ(scene.models[0].world.translation(), (Vector{1, 0, 2}));
    EXPECT_EQ(scene.models[0].properties.textureSet, 3);
    EXPECT_STREQ(scene.models[0].properties.lightRules[2].data(), "dusk");
    ASSERT_EQ(scene.models[0].properties.rules.size(), 1u);
    EXPECT_STREQ(scene.models[0].properties.rules[0].animations[0].name, "stand");
    EXPECT_STREQ(scene.models[1].modelName, "door_wood");
    ASSERT_EQ(scene.sprites.size(), 1u);
    EXPECT_STREQ(scene.sprites[0].spriteName, "inn_sprite");
    EXPECT_EQ(scene.sprites[0].world.translation(), (Vector{0, 1, 0}));
    ASSERT_EQ(scene.lights.size(), 2u);
    EXPECT_EQ(scene.lights[0]->kind(), 0u);
    EXPECT_EQ(scene.lights[1]->kind(), 1u);
    EXPECT_EQ(scene.lights[1]->distance(), 20.0f);
    ASSERT_EQ(scene.poses.size(), 7u);
    for (uint32_t type = 0; type < 7; ++type) {
        EXPECT_EQ(static_cast<uint32_t>(scene.poses[type]->getType()), type);
        // Poses are checked by writing each one back and comparing with the bytes packwriter makes
        // from the same spec. The stream is new for each pose, so it holds one record alone.
        MemoryStream out;
        ASSERT_GT(writePoseRecord(out, *scene.poses[type]), 0);
        EXPECT_EQ(scenetest::bytesOf(out), packwriter::poseRecord(spec.poses[type]));
    }
    // The same round trip covers all areas and portals at once, including fields not compared by
    // name here.
    MemoryStream areas;
    ASSERT_GT(scene.areas.writeAreas(areas), 0);
    EXPECT_EQ(scenetest::bytesOf(areas), packwriter::pvsAreaData(spec.areas));
    // Lights are registered under the scene name, a dot and the light name, so equal light names
    // in different scenes stay apart.
    EXPECT_TRUE(hasLight("inn.lamp"));
    EXPECT_TRUE(hasLight("inn.sun"));
}

// A camera pose whose matrix has no inverse is left out alone: the poses after
// it and the visibility areas behind them are read.
TEST_F(SceneDataFixture, ACameraPoseWithoutAnInverseIsLeftOut)
{
    SceneDataSpec spec = fullScene();
    // Sets all twelve floats to zero, which gives a determinant of 0 and so no inverse. Pose 3 is
    // the camera kind.
    spec.poses[3].matrix = {};
    add("inn", packwriter::sceneDataFile(spec));
    start();
    LogWatch log;
    auto& e = entry("inn");
    ASSERT_TRUE(e.loadHeader());
    EXPECT_TRUE(log.asResourceError("Can't read camera pose [pose3]: its matrix has no inverse"));
    const Q7SceneDataInstance& scene = *e.data;
    std::vector<std::string> names;
    for (const auto& pose : scene.poses)
        names.emplace_back(pose->name);
    // The order is compared too: after the gap pose4 moves up to index 3, so index and type no
    // longer agree in the loaded list.
    EXPECT_EQ(names, (std::vector<std::string>{"pose0", "pose1", "pose2", "pose4", "pose5", "pose6"}));
    // The areas follow the poses in the file, so finding both shows that the reader consumed the
    // whole record of the pose it dropped.
    EXPECT_EQ(scene.areas.areas.size(), 2u);
}

TEST_F(SceneDataFixture, LightsStayRegisteredAfterReleaseAndReload)
{
    add("inn", packwriter::sceneDataFile(fullScene()));
    start();
    auto& e = entry("inn");
    ASSERT_TRUE(e.loadHeader());
    // A borrowed pointer, used only to compare identity after the reload; the light repository
    // keeps the ownership.
    const Q7Light* registered = nullptr;
    for (const auto& slot : lights().slots()) {
        if (std::strcmp(slot->entry.name, "inn.lamp") == 0)
            registered = slot->entry.data.get();
    }
    ASSERT_NE(registered, nullptr);
    // Drops the scene's data but not the registered light. The reload then meets a name that is
    // already taken.
    e.releaseData();
    EXPECT_TRUE(hasLight("inn.lamp"));
    ASSERT_TRUE(e.loadHeader());
    for (const auto& slot : lights().slots()) {
        if (std::strcmp(slot->entry.name, "inn.lamp") == 0)
            EXPECT_EQ(slot->entry.data.get(), registered) << "the first registration is kept";
    }
}

TEST_F(SceneDataFixture, ACombinedLightNameOver127IsRefused)
{
    SceneDataSpec spec{.name = "s"};
    packwriter::LightRecord light;
    light.name = std::string(120, 'l');
    spec.lights = {light};
    // The file name differs from the name "s" stored inside it. Joined to the file name the light
    // has 10 + 1 + 120 = 131 characters, over the limit; with the stored name it would be 122 and
    // fit.
    const std::string sceneName(10, 's');
    add(sceneName, packwriter::sceneDataFile(spec));
    start();
    LogWatch log;
    auto& e = entry(sceneName.c_str());
    EXPECT_TRUE(e.loadHeader()) << "the scene loads without the light";
    const std::string combined = sceneName + "." + light.name;
    EXPECT_TRUE(log.asError("Can't load scene [" + combined + "] light [0:" + light.name + "]"));
    // The light is refused outright, not registered under a shortened name.
    EXPECT_EQ(lights().count(), 0);
}

TEST_F(SceneDataFixture, DamagedFilesFailTheirHeader)
{
    struct Case {
        const char* what;
        Bytes bytes;
    };
    std::vector<Case> cases;
    // Each case starts from a new full scene and changes one thing, so a refusal can be traced to
    // that change.
    auto with = [&cases](const char* what, auto change) {
        SceneDataSpec spec = fullScene();
        change(spec);
        cases.push_back({what, packwriter::sceneDataFile(spec)});
    };
    with("wrong magic", [](SceneDataSpec& s) { s.magic = 0x9A70DE17; });
    with("a scene name of 128", [](SceneDataSpec& s) { s.name = std::string(128, 'n'); });
    with("a model name of 200", [](SceneDataSpec& s) { s.models[0].model = std::string(200, 'm'); });
    with("a sprite name of 128", [](SceneDataSpec& s) { s.sprites[0].instance = std::string(128, 'x'); });
    // Types 0 to 6 are valid, so 7 is the first bad one. It sits in the first pose, while the next
    // case puts its bad type in the last.
    with("pose type 7", [](SceneDataSpec& s) { s.poses[0].type = 7; });
    with("pose type 9", [](SceneDataSpec& s) { s.poses.back().type = 9; });
    with("light kind 2", [](SceneDataSpec& s) { s.lights[0].kind = 2; });
    with("a wrong properties tag", [](SceneDataSpec& s) { s.models[1].properties.magic = 1; });
    with("a portal side outside the areas", [](SceneDataSpec& s) { s.areas.portals[0].side1 = 2; });
    with("an area portal outside the portals", [](SceneDataSpec& s) { s.areas.areas[0].portals = {1}; });
    const Bytes whole = packwriter::sceneDataFile(fullScene());
    Bytes hugeModels = packwriter::sceneDataFile({.name = "h"});
    // Index 9 lies past the four-byte tag, two bytes for the one-letter name and the count's three
    // low bytes. A count of 0 becomes 0x7F000000, over two billion models in a file that holds
    // none.
    hugeModels[4 + 1 + 1 + 3] = 0x7F;  // the model count's high byte
    cases.push_back({"a huge model count", hugeModels});
    // The cuts at 0 and 3 end before or inside the tag. With the name "inn", 4 + 1 + 3 = 8 bytes
    // precede the model count, so 9 leaves one byte of it; the last cut lacks a single byte.
    for (std::size_t cut : {std::size_t{0}, std::size_t{3}, std::size_t{9}, whole.size() / 4, whole.size() / 2,
                            whole.size() - 1})
        cases.push_back({"cut", Bytes(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(cut))});
    // All files go into the package before the one start() call, named bad0, bad1 and so on, so
    // the index leads back to the case.
    for (std::size_t i = 0; i < cases.size(); ++i)
        add("bad" + std::to_string(i), cases[i].bytes);
    start();
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const std::string name = "bad" + std::to_string(i);
        // A new watch for each case, so a message logged for an earlier file cannot satisfy this
        // one.
        LogWatch log;
        auto& e = entry(name.c_str());
        EXPECT_FALSE(e.loadHeader()) << cases[i].what;
        // A failed read must not leave a partly filled instance behind.
        EXPECT_EQ(e.data, nullptr);
        EXPECT_TRUE(log.saw("Fail read scene data [" + name + "] header")) << cases[i].what;
    }

    // Every cut of the whole file fails.
    for (std::size_t cut = 0; cut < whole.size(); ++cut) {
        // Reads straight from memory without package or repository, which makes it practical to
        // try each length from 0 to one byte short of the whole.
        auto stream = scenetest::streamOf(Bytes(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(cut)));
        Q7SceneDataInstance scene;
        // A negative result is the reader's failure; a new instance each time keeps one attempt
        // from affecting the next.
        EXPECT_LT(scene.read(*stream), 0) << "cut at " << cut;
    }
}

TEST_F(SceneDataFixture, TheResourceKindsEdgeCases)
{
    add("inn", packwriter::sceneDataFile(fullScene()));
    start();
    // Compares addresses: asking twice for a name yields the same slot. The next line shows that
    // names differing only in case get separate slots.
    EXPECT_EQ(&scenes().request("inn", true), &scenes().request("inn", true));
    EXPECT_NE(&scenes().request("inn", false), &scenes().request("Inn", false));
    LogWatch log;
    // Even a missing file gets a slot, marked unavailable, so the caller has a valid reference
    // whose load simply returns false.
    auto& missing = scenes().request("cellar", false);
    EXPECT_TRUE(missing.entry.has(ResourceEntryBase::unavailable));
    EXPECT_FALSE(missing.entry.loadHeader());
    // Must stay ahead of the "attic" request, which logs to the same watch.
    EXPECT_TRUE(log.texts().empty());
    // With true the error appears on the request itself, before any attempt to load.
    scenes().request("attic", true);
    EXPECT_TRUE(log.saw("Fail while create scene data [attic]: Resource file [attic.ms4] not found"));
}

TEST_F(SceneDataFixture, TheFramesCacheUpdateFreesSceneDataNothingRefersTo)
{
    add("inn", packwriter::sceneDataFile(fullScene()));
    start();
    // A plain reference does not count as a referrer, so the cache walk may free the data; the
    // entry itself stays valid and can be loaded again.
    auto& inn = entry("inn");
    ASSERT_TRUE(inn.loadHeader());
    // Less than a second of real time: no walk yet.
    clocks.real.delta = 0.0;
    render.updateCaches();
    EXPECT_TRUE(inn.has(ResourceEntryBase::headerLoaded));
    // The real time passed now reaches one second, so this update walks the cache.
    clocks.real.delta = 1.0;
    render.updateCaches();
    EXPECT_FALSE(inn.has(ResourceEntryBase::headerLoaded));
    EXPECT_EQ(inn.data, nullptr);
    // Asked for again, it loads anew.
    EXPECT_TRUE(inn.loadHeader());
}

// A scene's object context that tells when it is deleted.
class WatchedContext : public ObjectContext {
public:
    // Keeps a reference to the caller's flag, so the flag must outlive the context. A context
    // still held by a slot at the end of a test would write to a dead local when the fixture
    // releases the core.
    explicit WatchedContext(bool& deleted) : deleted_(deleted) {}
    ~WatchedContext() override { deleted_ = true; }
    int32_t kind() const override { return 0; }
    void update(RenderContext&, const Matrix43&) override {}
    bool isVisible() override { return true; }
    // Draws nothing and just steps to the next index in the given direction.
    int32_t renderItem(const RenderQueueGroup&, int32_t index, int32_t direction) override { return index + direction; }
    void renderDepth() override {}
    void renderTopDown(int32_t, int32_t, int32_t) override {}
    bool canRelease() override { return true; }

private:
    bool& deleted_;
};

TEST_F(SceneDataFixture, ASlotsRenderEntryIsInTheRenderContextExactlyWhileItHoldsAContext)
{
    add("inn", packwriter::sceneDataFile(fullScene()));
    start();
    RenderContext& context = render.context();
    SceneDataSlot& inn = scenes().request("inn", true);
    EXPECT_EQ(inn.renderEntry.name, "inn");

    bool refusedDeleted = false;
    std::unique_ptr<ObjectContext> refused = std::make_unique<WatchedContext>(refusedDeleted);
    context.setLocked(true);
    LogWatch log;
    // std::move only offers the pointer. A refused call leaves it with the caller, which the check
    // below confirms and the later successful call relies on.
    EXPECT_FALSE(context.createRenderObject(inn.renderEntry, std::move(refused)));
    EXPECT_TRUE(log.saw("Can't create render object [inn]: Render context locked"));
    EXPECT_EQ(inn.renderEntry.context, nullptr);
    EXPECT_TRUE(context.entries().empty());
    EXPECT_NE(refused, nullptr);
    context.setLocked(false);

    bool deleted = false;
    ASSERT_TRUE(context.createRenderObject(inn.renderEntry, std::make_unique<WatchedContext>(deleted)));
    // A second context for the same entry replaces and deletes the first, and the entry still
    // appears only once in the list.
    ASSERT_TRUE(context.createRenderObject(inn.renderEntry, std::move(refused)));
    EXPECT_TRUE(deleted);
    EXPECT_EQ(context.entries(), (std::list<ObjectContextEntry*>{&inn.renderEntry}));
    context.setLocked(true);
    // The lock blocks release as well as creation: the call returns false and the context lives
    // on.
    EXPECT_FALSE(context.releaseRenderObject(&inn.renderEntry));
    EXPECT_TRUE(log.saw("Can't release render object [inn]: Render context locked"));
    EXPECT_FALSE(refusedDeleted);
    context.setLocked(false);
    EXPECT_TRUE(context.releaseRenderObject(&inn.renderEntry));
    EXPECT_TRUE(refusedDeleted);
    EXPECT_EQ(inn.renderEntry.context, nullptr);
    EXPECT_TRUE(context.entries().empty());

    // An entry outside the list loses its context; the list keeps what it holds.
    ObjectContextEntry* other = context.createRenderObject("other", nullptr);
    // There is no file named "yard", but its slot still has a render entry; false keeps the
    // request quiet.
    SceneDataSlot& yard = scenes().request("yard", false);
    bool yardDeleted = false;
    // Set directly on the entry, bypassing createRenderObject, so the entry holds a context
    // without being in the list.
    yard.renderEntry.context = std::make_unique<WatchedContext>(yardDeleted);
    EXPECT_TRUE(context.releaseRenderObject(&yard.renderEntry));
    EXPECT_TRUE(yardDeleted);
    EXPECT_EQ(yard.renderEntry.context, nullptr);
    EXPECT_EQ(context.entries(), (std::list<ObjectContextEntry*>{other}));
    // An entry created without a context can be released like the others.
    EXPECT_TRUE(context.releaseRenderObject(other));
}

} // namespace
