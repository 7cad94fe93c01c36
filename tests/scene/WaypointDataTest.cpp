// Waypoint lists written by packwriter and loaded through the waypoint
// repository: the list's order and searches, the scene's reference and its
// passes, damaged files refused before anything is allocated, and the text
// import, which never touches its destination.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/DataStream.h"
#include "core/Q7ResourceManager.h"
#include "scene/WaypointData.h"
#include "tests/scene/StreamBytes.h"
#include "tests/support/LogWatch.h"
#include "tests/support/ResourceRoot.h"
#include "tools/packwriter/PoseWriter.h"

namespace {

using packwriter::Bytes;
using packwriter::PoseSpec;
using scenetest::bytesOf;
using scenetest::streamOf;
using testsupport::LogWatch;

// Cells 9 to 11 of the matrix are the translation, so x and z land in cells 9 and 11. Everything
// else keeps PoseSpec's defaults, and callers add the fields of their kind afterwards.
PoseSpec posedAt(uint32_t type, std::string name, float x, float z = 0.0f)
{
    PoseSpec pose;
    pose.type = type;
    pose.name = std::move(name);
    pose.matrix[9] = x;
    pose.matrix[11] = z;
    return pose;
}

// One pose of every kind, sorted by name as the import writes them.
std::vector<PoseSpec> everyWaypointKind()
{
    // The x positions 1 to 7 differ from pose to pose, so a test can tell by position alone which
    // pose a look-up has returned.
    PoseSpec trigger = posedAt(1, "box", 1);
    trigger.size = {2.0f, 1.0f, 3.0f};
    PoseSpec model = posedAt(2, "chair", 2);
    model.model = "chair_wood";
    model.animation = "idle";
    model.textureSet = 2;
    model.points = {{0, 0, 0}, {1, 0, 1}};
    PoseSpec camera = posedAt(3, "cam", 3);
    camera.minRange = 2.0f;
    PoseSpec particle = posedAt(4, "fire", 4);
    particle.resource = "smoke";
    PoseSpec light = posedAt(5, "lamp", 5);
    light.resource = "torch";
    PoseSpec volume = posedAt(6, "sound:hall", 6);
    volume.points = {{0, 0, 0}, {4, 0, 0}, {4, 0, 4}};
    // The order is by name, not by type: box, cam, chair, fire, lamp, sound:hall, spawn. A pose
    // added here must go in at its sorted place; otherwise loading would reorder the list and the
    // tests that compare written bytes would fail.
    return {trigger, camera, model, particle, light, volume, posedAt(0, "spawn", 7)};
}

std::vector<std::string> namesOf(const WaypointDataInstance& list)
{
    std::vector<std::string> names;
    for (const auto& pose : list.poses)
        names.emplace_back(pose->name);
    return names;
}

// Inheriting ResourceRoot puts the package tree, its paths and its clocks within reach of every
// test. A test first calls add() for its files, then start(), and only then asks for references.
struct WaypointFixture : ::testing::Test, testsupport::ResourceRoot {
    // Entries are released while the services they were made with are still alive. A test's own
    // references are locals and are already gone by then.
    ~WaypointFixture() override { manager.releaseAll(); }

    void add(const std::string& name, const Bytes& file)
    {
        package.add(".wp", "", name, file, packwriter::BlockMode::Raw);
    }

    // The rules and the package must be on disk before packages.initialize() looks for them. The
    // package is written out here, so a file passed to add() afterwards would not be in it. A
    // failed ASSERT leaves only this function, not the test that called it.
    void start()
    {
        root.writeRules("[pak/w#.pak]\r\n.wp >> waypoints\r\n");
        root.writePackage("pak/w#.pak", 0, package);
        root.initializePaths(*paths);
        ASSERT_TRUE(packages.initialize());
    }

    // The reference is made but not yet counted by its entry: pushWaypoints registers it and
    // popWaypoints takes it back.
    std::unique_ptr<WaypointDataReference> reference(const char* name)
    {
        return manager.createReference(manager.request(name, false), nullptr);
    }

    ResourceServices services{packages, clocks, progress};
    // Must stay below `services`, which it is built from: members are initialised in the order of
    // their declaration.
    WaypointDataManager manager{services};
    packwriter::Package package;
};

TEST_F(WaypointFixture, EveryKindLoadsAndWritesBackTheSameBytes)
{
    const Bytes file = packwriter::waypointFile(everyWaypointKind());
    add("inn", file);
    start();
    auto inn = reference("inn");
    WaypointDataInstance* list = inn->data();
    ASSERT_NE(list, nullptr);
    // The flag is looked up through a second request for the same name, which reaches the entry
    // that the reference has just loaded.
    EXPECT_TRUE(manager.request("inn", false).entry.has(ResourceEntryBase::headerLoaded));
    for (const PoseSpec& spec : everyWaypointKind()) {
        const Q7Pose* pose = findPose(*inn, 7, spec.name, true);
        ASSERT_NE(pose, nullptr) << spec.name;
        EXPECT_EQ(static_cast<uint32_t>(pose->getType()), spec.type);
        EXPECT_EQ(pose->matrix.translation().x, spec.matrix[9]);
    }
    MemoryStream written;
    // Comparing the written bytes covers what the loop above does not look at: sizes, points,
    // resource names and the order of the poses.
    EXPECT_EQ(list->write(written), static_cast<int>(file.size()));
    EXPECT_EQ(bytesOf(written), file);
}

// A camera pose whose matrix has no inverse is refused alone: the file loads with
// every other pose, each found by name, and writes back without it.
TEST_F(WaypointFixture, ACameraPoseWithoutAnInverseIsLeftOutOfItsList)
{
    std::vector<PoseSpec> poses = everyWaypointKind();
    // Inserted at index 2, right after "cam" and before "chair", so the stored file is still in
    // sorted order and the refusal can only come from the matrix.
    PoseSpec flat = posedAt(3, "cam.flat", 9);
    // These three cells are the diagonal of the rotation rows. Zeroing them, with the other cells
    // at their defaults, leaves rows that cannot be inverted.
    flat.matrix[0] = flat.matrix[4] = flat.matrix[8] = 0.0f;
    poses.insert(poses.begin() + 2, flat);
    add("inn", packwriter::waypointFile(poses));
    start();
    LogWatch log;
    auto inn = reference("inn");
    WaypointDataInstance* list = inn->data();
    ASSERT_NE(list, nullptr);
    EXPECT_TRUE(log.asResourceError("Can't read camera pose [cam.flat]: its matrix has no inverse"));
    // The pose's own error is logged, but the load as a whole must not be reported as failed.
    EXPECT_FALSE(log.saw("Fail read waypoints data [inn] header"));
    EXPECT_EQ(findPose(*inn, 7, "cam.flat", false), nullptr);
    for (const PoseSpec& spec : everyWaypointKind())
        EXPECT_NE(findPose(*inn, 7, spec.name, false), nullptr) << spec.name;
    MemoryStream written;
    EXPECT_GT(list->write(written), 0);
    // The file starts with its pose count, so equal bytes also show that the count written is 7,
    // not the 8 that was read.
    EXPECT_EQ(bytesOf(written), packwriter::waypointFile(everyWaypointKind()));
}

TEST(WaypointList, NamesOutOfOrderAreSortedAndLaterDuplicatesDropped)
{
    // `kept` is the list after reading and `dropped` the names reported as duplicates. Names
    // compare as unsigned bytes: "A" comes before "z", and "\xE0" after both, where a signed
    // comparison would put it first. Empty names go last and do not count as duplicates of each
    // other, so {"", ""} keeps both.
    struct Case {
        std::vector<std::string> stored;
        std::vector<std::string> kept;
        std::vector<std::string> dropped;
    };
    const std::vector<Case> cases = {
        {{"c", "a", "b"}, {"a", "b", "c"}, {}},
        {{"b", "", "a"}, {"a", "b", ""}, {}},
        {{"\xE0", "z", "A"}, {"A", "z", "\xE0"}, {}},
        {{"b", "a", "b", "a"}, {"a", "b"}, {"b", "a"}},
        {{"", ""}, {"", ""}, {}},
    };
    for (const Case& test : cases) {
        std::vector<PoseSpec> poses;
        // Each pose's x is its place in the file, which the check below uses to tell two poses of
        // the same name apart.
        for (std::size_t index = 0; index < test.stored.size(); ++index)
            poses.push_back(posedAt(0, test.stored[index], static_cast<float>(index)));
        WaypointDataInstance list;
        LogWatch log;
        auto stream = streamOf(packwriter::waypointFile(poses));
        EXPECT_GT(list.read(*stream), 0);
        EXPECT_EQ(namesOf(list), test.kept);
        for (const std::string& name : test.dropped)
            EXPECT_TRUE(log.saw("Ignore waypoint name duplicate [" + name + "]")) << name;
        // The first of a duplicated name stays: its position is its place in the file.
        for (const auto& pose : list.poses) {
            // An unnamed pose cannot be looked up by its name, so only named ones are checked.
            if (!pose->name[0])
                continue;
            const Q7Pose* found = list.findPose(0, pose->name, false);
            ASSERT_EQ(found, pose.get());
            // Finds the first place of the name in the stored order. For {"b", "a", "b", "a"} the
            // kept "a" must have x = 1 and the kept "b" x = 0, not the 3 and 2 of the later
            // copies.
            for (std::size_t index = 0; index < test.stored.size(); ++index) {
                if (test.stored[index] == pose->name) {
                    EXPECT_EQ(found->matrix.translation().x, static_cast<float>(index));
                    break;
                }
            }
        }
    }
}

TEST(WaypointList, DamagedFilesAreRefusedWhole)
{
    const std::vector<PoseSpec> poses = everyWaypointKind();
    const Bytes good = packwriter::waypointFile(poses);
    std::vector<std::pair<std::string, Bytes>> cases;
    // Every length short of the whole file, from no bytes at all, where even the count is missing,
    // to one byte less than complete.
    for (std::size_t length = 0; length < good.size(); ++length)
        cases.emplace_back("cut at " + std::to_string(length), Bytes(good.begin(), good.begin() + length));
    // The second argument replaces the count in the file: 8 is just one more than the seven poses
    // that follow it.
    cases.emplace_back("count past the data", packwriter::waypointFile(poses, 8));
    cases.emplace_back("huge count", packwriter::waypointFile(poses, 0xFFFFFFFFu));
    // The kinds run from 0 to 6, so 7 is the first unknown one. A good pose stands before it, so
    // the empty list expected below means that poses already read are thrown away too.
    cases.emplace_back("type 7", packwriter::waypointFile({posedAt(0, "a", 0), posedAt(7, "b", 0)}));
    cases.emplace_back("name of 128", packwriter::waypointFile({posedAt(0, std::string(128, 'n'), 0)}));
    // Built by hand as a count of 1 followed by one pose record with a different tag. The lambda
    // is called on the spot, so the case holds the finished bytes.
    cases.emplace_back("wrong tag", [] {
        packwriter::ByteWriter out;
        out.u32(1).bytes(packwriter::poseRecord(posedAt(0, "a", 0), 0x12345678u));
        return out.take();
    }());
    for (const auto& [what, bytes] : cases) {
        WaypointDataInstance list;
        auto stream = streamOf(bytes);
        EXPECT_LT(list.read(*stream), 0) << what;
        EXPECT_TRUE(list.poses.empty()) << what;
    }
    // The longest name fits.
    WaypointDataInstance list;
    // 127 characters load and the 128 above do not, which pins the limit from both sides.
    auto stream = streamOf(packwriter::waypointFile({posedAt(0, std::string(127, 'n'), 0)}));
    EXPECT_GT(list.read(*stream), 0);
}

TEST_F(WaypointFixture, ACountPastTheDataFailsTheLoadBeforeAllocating)
{
    // The count claims 268435456 poses (0x10000000) while the data holds one. It has to be checked
    // against the bytes left before any room is made for that many.
    add("inn", packwriter::waypointFile({posedAt(0, "a", 0)}, 0x10000000u));
    start();
    LogWatch log;
    auto inn = reference("inn");
    EXPECT_EQ(inn->data(), nullptr);
    EXPECT_TRUE(log.saw("Can't read waypoints: 268435456 poses do not fit in the data"));
    EXPECT_TRUE(log.asResourceError("Fail read waypoints data [inn] header"));
    // The entry stays invalid: nothing is found and pushing it is refused.
    EXPECT_EQ(findPose(*inn, 0, "a", false), nullptr);
    // The refusal is reported at three levels, by the entry, by the repository and by the scene's
    // pass, and each of the lines is expected below.
    EXPECT_FALSE(pushWaypoints(*inn));
    EXPECT_TRUE(log.asResourceError("Can't push waypoints data: resourse [inn] is invalid"));
    EXPECT_TRUE(log.saw("Can't push waypoints instance to waypoints data resource repository"));
    EXPECT_TRUE(log.saw("Waypoints PUSH: Can't load WP [inn] data"));
}

TEST_F(WaypointFixture, AMissingListRefusesEveryStepButADebugScenePushes)
{
    // Nothing was added, so the package holds no list at all and every request for "cellar"
    // misses.
    start();
    LogWatch log;
    // A reference comes back even for a missing list; only its data is absent. The calls below can
    // therefore take it and each refuse in its own way: false, null or -1.
    auto cellar = reference("cellar");
    EXPECT_TRUE(log.saw("Can't crate waypoint resources [cellar]"));
    EXPECT_FALSE(initializeWaypoints(*cellar));
    EXPECT_TRUE(log.saw("Waypoints initialize: Can't load WP [cellar] data"));
    EXPECT_EQ(findNearestPose(*cellar, nullptr, {}), nullptr);
    EXPECT_EQ(manager.exportText(*streamOf({}), "cellar"), -1);
    EXPECT_TRUE(log.saw("Can't export to file waypoint resource [cellar]"));

    // A debug scene's reference registers; its list still cannot load.
    manager.request("cellar", false).entry.flags |= WaypointDataManager::DebugSceneFlag;
    // addReference is called directly, since pushWaypoints would also need the list's data. The
    // count rises to 1, and the reference is taken back before the test ends so that none is left
    // on the entry.
    EXPECT_TRUE(manager.addReference(*cellar));
    EXPECT_EQ(manager.request("cellar", false).references(), 1);
    EXPECT_TRUE(manager.removeReference(*cellar));
}

TEST_F(WaypointFixture, TheScenePassesAndTheirRefusals)
{
    add("inn", packwriter::waypointFile({posedAt(0, "a", 0), posedAt(3, "b", 0)}));
    start();
    auto inn = reference("inn");
    auto& slot = manager.request("inn", false);
    struct Step {
        const char* what;
        std::function<bool()> run;
        bool result;
        const char* message;  // logged by the step, or null
    };
    // The steps form one sequence: each starts from the state the one before it left, so their
    // order cannot be changed. Refused steps must leave that state alone, which is why "pop" still
    // succeeds after the refused second push.
    const std::vector<Step> steps = {
        {"pop before push", [&] { return popWaypoints(*inn); }, false, "Can't pop waypoints data [inn]: push first"},
        {"initialise", [&] { return initializeWaypoints(*inn); }, true, nullptr},
        {"initialise again", [&] { return initializeWaypoints(*inn); }, false,
         "Can't allocate waypoints data: Already allocated"},
        {"push", [&] { return pushWaypoints(*inn); }, true, nullptr},
        {"push twice", [&] { return pushWaypoints(*inn); }, false, "Can't push waypoints data [inn] twice"},
        {"pop", [&] { return popWaypoints(*inn); }, true, nullptr},
        {"push again", [&] { return pushWaypoints(*inn); }, true, nullptr},
        {"pop again", [&] { return popWaypoints(*inn); }, true, nullptr},
    };
    for (const Step& step : steps) {
        // A new watch for each step ties the message, or the silence expected of a successful
        // step, to that step alone.
        LogWatch log;
        EXPECT_EQ(step.run(), step.result) << step.what;
        if (step.message)
            EXPECT_TRUE(log.saw(step.message)) << step.what;
        else
            EXPECT_TRUE(log.texts().empty()) << step.what;
    }
    EXPECT_EQ(slot.references(), 0);
    // Pushing and popping only register and unregister the reference. What initializeWaypoints
    // allocated survives both pops and goes only with releaseWaypoints.
    ASSERT_TRUE(inn->data()->allocated);
    releaseWaypoints(*inn);
    EXPECT_FALSE(inn->data()->allocated);
    LogWatch log;
    // The list is no longer allocated, so a second release is refused and reported.
    EXPECT_FALSE(inn->data()->deallocate());
    EXPECT_TRUE(log.saw("Can't deallocate waypoints data: Allocate first"));
}

TEST_F(WaypointFixture, AFailedPoseCreationLeavesTheListUnallocated)
{
    // Without a current scene a trigger pose cannot make its trigger.
    add("inn", packwriter::waypointFile({posedAt(0, "a", 0), posedAt(1, "gate", 0), posedAt(0, "z", 0)}));
    start();
    auto inn = reference("inn");
    LogWatch log;
    // The poses stand as a, gate, z, so the failure comes after "a" has already been passed. The
    // list must still not count as allocated.
    EXPECT_FALSE(initializeWaypoints(*inn));
    EXPECT_TRUE(log.saw("Can't initialize waypoint gate"));
    EXPECT_TRUE(log.saw("Waypoints initialize: Can't load WP [inn] data"));
    EXPECT_FALSE(inn->data()->allocated);
}

TEST_F(WaypointFixture, EntriesDestroyedBeforeTheirReferencesReportThem)
{
    add("inn", packwriter::waypointFile({posedAt(0, "a", 0)}));
    start();
    auto first = reference("inn");
    auto second = reference("inn");
    // Both references lead to the one entry named "inn" and both are registered on it. They are
    // left unpopped on purpose, so that the entry has two references to report when it goes.
    ASSERT_TRUE(pushWaypoints(*first));
    ASSERT_TRUE(pushWaypoints(*second));
    LogWatch log;
    manager.releaseAll();
    EXPECT_TRUE(log.asResourceError("Resource waypoints data [inn] has lost references to waypoints(s):"));
    EXPECT_TRUE(log.saw(" [0]->inn"));
    EXPECT_TRUE(log.saw(" [1]->inn"));
    // The references outlive their entry and hold nothing.
    EXPECT_FALSE(first->registered());
    EXPECT_EQ(findPose(*first, 0, "a", false), nullptr);
    EXPECT_FALSE(popWaypoints(*second));
}

TEST(WaypointList, NearestPoseOfAPrefix)
{
    WaypointDataInstance list;
    // The five poses at x = 0.5 are of kinds that this search passes over; only types 0 and 2 can
    // be its answer. They stand closer to most of the query points than the expected pose, so a
    // missing filter would show.
    auto stream = streamOf(packwriter::waypointFile({
        posedAt(3, "npc_cam", 0.5f),
        posedAt(1, "npc_trigger", 0.5f),
        posedAt(4, "npc_fire", 0.5f),
        posedAt(5, "npc_lamp", 0.5f),
        posedAt(6, "npc_volume", 0.5f),
        posedAt(0, "npc_a", 3.0f),
        posedAt(2, "npc_b", -3.0f),
        posedAt(0, "npc_c", 5.0f),
        posedAt(0, "door", 1.0f),
    }));
    ASSERT_GT(list.read(*stream), 0);
    struct Case {
        const char* prefix;
        Vector position;
        const char* nearest;  // null: none
    };
    // From x = -1, npc_a is 4 away and npc_b 2, so b wins. A null or empty prefix takes every
    // name: from 0.9 the door is 0.1 away. "npc_c" also matches "npc_cam", which is nearer to -10
    // but is a camera, so npc_c is found. "npc_cam" alone leaves no candidate, even at distance 0.
    const std::vector<Case> cases = {
        {"npc_", {0, 0, 0}, "npc_a"},      // a and b tie: a comes first in the list
        {"npc_", {-1, 0, 0}, "npc_b"},
        {"npc_", {4.5f, 0, 0}, "npc_c"},
        {nullptr, {0.9f, 0, 0}, "door"},
        {"", {0.9f, 0, 0}, "door"},
        {"npc_c", {-10, 0, 0}, "npc_c"},
        {"npc_cam", {0.5f, 0, 0}, nullptr},
        {"x", {0, 0, 0}, nullptr},
    };
    for (const Case& test : cases) {
        // The result may be null where a name is expected; the "(none)" below turns that into a
        // failed comparison instead of a crash.
        const Q7Pose* found = list.findNearestPose(test.prefix, test.position);
        if (!test.nearest)
            EXPECT_EQ(found, nullptr) << (test.prefix ? test.prefix : "(null)");
        else
            EXPECT_STREQ(found ? found->name : "(none)", test.nearest) << (test.prefix ? test.prefix : "(null)");
    }
}

TEST(WaypointList, TextImportSortsKeepsTheFirstOfANameAndSkipsStrayLines)
{
    // The two poses named "c" differ in kind as well as position, a plain one at x = 1 and a
    // camera at x = 3. The name alone makes them duplicates, and the first in the text stays.
    std::string text = packwriter::poseText(posedAt(0, "c", 1)) + "stray line\r\n" +
                       packwriter::poseText(posedAt(0, "a", 2)) + packwriter::poseText(posedAt(3, "c", 3)) +
                       packwriter::poseText(posedAt(2, "b", 4));
    MemoryStream stream;
    stream.write(text.data(), static_cast<int>(text.size()));
    // Writing leaves the position at the end, so without this the import would find nothing to
    // read.
    stream.setPosition(0);
    WaypointDataInstance list;
    LogWatch log;
    EXPECT_GT(list.importText(stream, "inn.txt"), 0);
    EXPECT_TRUE(log.saw("Ignore waypoint name duplicate [c]"));
    EXPECT_EQ(namesOf(list), (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_EQ(list.findPose(0, "c", false)->matrix.translation().x, 1.0f);
    // "b" comes after the dropped duplicate in the text, so finding it with its own kind shows
    // that the import went on properly past the skipped pose.
    EXPECT_EQ(list.findPose(0, "b", false)->getType(), Q7PoseType::Model);
}

TEST_F(WaypointFixture, ExportedTextImportsToTheSameList)
{
    const Bytes file = packwriter::waypointFile(everyWaypointKind());
    add("inn", file);
    start();
    MemoryStream text;
    // The way is binary to text to list to binary. Equal bytes at the end mean that the text form
    // loses no field of any kind and no digit of these values.
    EXPECT_GT(manager.exportText(text, "inn"), 0);
    text.setPosition(0);
    WaypointDataInstance list;
    EXPECT_GT(list.importText(text, "inn.txt"), 0);
    MemoryStream written;
    list.write(written);
    EXPECT_EQ(bytesOf(written), file);
}

TEST_F(WaypointFixture, TheImportNeverTouchesItsDestination)
{
    const std::string source =
        dir.write("src/inn.txt", packwriter::poseText(posedAt(0, "b", 0)) + packwriter::poseText(posedAt(0, "a", 0)));
    const std::string existing = dir.write("out/inn.wp", std::string("old waypoints"));
    // Only the path is made; no file is written there, and none may appear.
    const std::string absent = dir.file("out/cellar.wp");
    struct Case {
        std::string source;
        std::string destination;
        bool result;
        std::vector<std::string> messages;
    };
    // A destination that already exists gives two messages, a missing one only the second. The
    // source "inn#01.txt" does not exist either, yet the import succeeds, because a part is
    // skipped before it is opened.
    const std::vector<Case> cases = {
        {source, existing, false,
         {"Stream save not possible in release exe", "Failed while write waypoints to file [" + existing + "]"}},
        {source, absent, false, {"Failed while write waypoints to file [" + absent + "]"}},
        {dir.file("src/none.txt"), existing, false, {"Can't open waypoint source file [" + dir.file("src/none.txt") + "]"}},
        // A part of another source: nothing is read.
        {dir.file("src/inn#01.txt"), existing, true, {}},
    };
    for (const Case& test : cases) {
        LogWatch log;
        EXPECT_EQ(manager.import(test.source.c_str(), test.destination.c_str(), "inn"), test.result) << test.source;
        for (const std::string& message : test.messages)
            EXPECT_TRUE(log.saw(message)) << message;
        // Both destinations are checked after every case, whichever one it names: the old file
        // keeps its text, and the absent one still has size -1, meaning no file.
        EXPECT_EQ(testsupport::readFile(existing), "old waypoints");
        EXPECT_EQ(testsupport::fileSize(absent), -1);
    }
}

} // namespace
