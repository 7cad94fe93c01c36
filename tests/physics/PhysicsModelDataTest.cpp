// Physics model data read from header and data files written by packwriter:
// every rigit and joint kind field by field, the edge cases of the format and
// damaged files.

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "core/DataStream.h"
#include "core/FilePackageSystem.h"
#include "core/PathTable.h"
#include "core/Time.h"
#include "physics/PhysicsCore.h"
#include "physics/PhysicsModelDataManager.h"
#include "physics/Q7PhysicsModelData.h"
#include "story/SaveGame.h"
#include "tests/support/DataRoot.h"
#include "tests/support/LogWatch.h"
#include "tests/support/RecordingProgress.h"
#include "tests/support/TempDir.h"
#include "tools/packwriter/PhysicsModelWriter.h"

namespace {

using packwriter::Bytes;
using testsupport::LogWatch;

// Rewinds after writing, because the reader has to start at the first byte. The stream is not
// emptied first, so each call gets a new one.
void fill(MemoryStream& stream, const Bytes& bytes)
{
    // An empty vector may have a null data pointer; the "no count" case and the cuts at 0 come
    // through here.
    if (!bytes.empty())
        stream.write(bytes.data(), static_cast<int>(bytes.size()));
    stream.setPosition(0);
}

// Copying the bytes gives the float's bit pattern without the undefined behaviour of a pointer
// cast.
uint32_t bitsOf(float value)
{
    uint32_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

// One rigit of each kind, at the index equal to its kind, which the tests rely on. Names, masses,
// offsets and groups vary with the kind, so a reader that slips into a neighbouring record finds
// wrong values.
std::vector<packwriter::PhysicsRigit> sixRigits()
{
    std::vector<packwriter::PhysicsRigit> rigits(6);
    // Box half extents, capsule height and radius, then the sphere's radius; kinds 3 to 5 have no
    // sizes.
    const std::vector<std::vector<float>> kindFields = {{0.5f, 1.5f, 2.5f}, {1.8f, 0.3f}, {0.7f}, {}, {}, {}};
    for (uint32_t kind = 0; kind < 6; ++kind) {
        packwriter::PhysicsRigit& r = rigits[kind];
        r.kind = kind;
        r.flags = kind == 5 ? (1u << 8) : kind;
        r.name = "rigit" + std::to_string(kind);
        r.bone = kind == 0 ? "" : "bone" + std::to_string(kind);
        // The last name has 127 characters, one fewer than the rigit name that HeaderEdgeCases
        // expects to be refused.
        r.materials = {"wood", "", std::string(127, 'm')};
        // A frame is twelve floats, three axes and then the offset, so entry 9 is the offset's x
        // and entry 11 its z.
        r.rigit2parent[9] = static_cast<float>(kind);
        r.parent2rigit[11] = -static_cast<float>(kind);
        r.collisionGroup = kind;
        r.mass = 2.0f * static_cast<float>(kind);
        r.linearDamping = 0.1f;
        r.angularDamping = 0.2f;
        r.maxAngularVelocity = 7.0f;
        r.kindFields = kindFields[kind];
        r.vertices = {{0, 0, 0}, {1, 0, 0}, {0, 1, static_cast<float>(kind)}};
        r.triangles = {{0, 1, 2, 1, 99}};
        if (kind == 5) {
            std::array<uint8_t, 48> vertex{};
            // Byte 40 is the lowest byte of the cloth vertex's flags, so they read back as 3.
            vertex[40] = 3;
            r.clothVertices = {vertex, vertex, vertex};
            r.clothTriangles = {{2, 1, 0}};
        }
    }
    return rigits;
}

// One joint of each kind, at the index equal to the kind. The second side is rigit 5 throughout,
// so joint 5 names the same rigit twice; reading accepts that, although no joint can be made from
// such a pair.
std::vector<packwriter::PhysicsJoint> nineJoints()
{
    std::vector<packwriter::PhysicsJoint> joints(9);
    for (uint32_t kind = 0; kind < 9; ++kind) {
        packwriter::PhysicsJoint& j = joints[kind];
        j.kind = kind;
        j.name = "joint" + std::to_string(kind);
        j.flags = 1u << kind;
        j.index = {static_cast<int32_t>(kind % 6), 5};
        // Each side has nine floats, from the anchor's x at entry 0 to the axis's z at entry 8.
        j.frames[0][0] = 1.5f;
        j.frames[1][8] = -2.0f;
        j.maxForce = 100.0f;
        j.maxTorque = 50.0f;
        // The block counts 1, 2, 3 and so on, one float per four-byte word, so a field's value
        // tells its place: the one that reads 7 is the seventh word, at byte 24.
        for (uint32_t word = 0; word < packwriter::jointBlockSize(kind) / 4; ++word)
            j.block.push_back(bitsOf(static_cast<float>(word + 1)));
    }
    return joints;
}

// The header has to be read first, because it creates the rigits that the data file then fills
// with geometry. Success is status 0 from createFromHeader, whereas readHeader returns 1.
TEST(PhysicsModelData, EveryRigitAndJointKindReadsBackFieldByField)
{
    const auto rigits = sixRigits();
    const auto joints = nineJoints();
    MemoryStream header;
    fill(header, packwriter::physicsModelHeader(rigits, joints));
    int status = 0;
    auto data = Q7PhysicsModelData::createFromHeader(header, "crate", status);
    ASSERT_EQ(status, 0);
    ASSERT_EQ(data->rigits.size(), 6u);
    ASSERT_EQ(data->joints.size(), 9u);

    MemoryStream geometry;
    fill(geometry, packwriter::physicsModelData(rigits));
    // The result is the number of bytes used, so equality means that the reader stopped exactly at
    // the end.
    EXPECT_EQ(data->readData(geometry), geometry.size());

    for (uint32_t kind = 0; kind < 6; ++kind) {
        SCOPED_TRACE(kind);
        const Q7PhysicsRigit& r = *data->rigits[kind];
        const packwriter::PhysicsRigit& w = rigits[kind];
        EXPECT_EQ(r.kind(), static_cast<Q7PhysicsRigit::Kind>(kind));
        EXPECT_EQ(r.flags, w.flags);
        EXPECT_STREQ(r.name.data(), w.name.c_str());
        EXPECT_STREQ(r.bone.data(), w.bone.c_str());
        ASSERT_EQ(r.materials.size(), 3u);
        EXPECT_STREQ(r.materials[0].data(), "wood");
        EXPECT_STREQ(r.materials[1].data(), "");
        EXPECT_EQ(std::string(r.materials[2].data()), std::string(127, 'm'));
        EXPECT_FLOAT_EQ(r.rigit2parent.translation().x, static_cast<float>(kind));
        EXPECT_FLOAT_EQ(r.parent2rigit.translation().z, -static_cast<float>(kind));
        EXPECT_FLOAT_EQ(r.rigit2parent.axis(1).y, 1.0f);
        EXPECT_EQ(r.collisionGroup, static_cast<int32_t>(kind));
        EXPECT_FLOAT_EQ(r.mass, w.mass);
        EXPECT_FLOAT_EQ(r.linearDamping, 0.1f);
        EXPECT_FLOAT_EQ(r.angularDamping, 0.2f);
        EXPECT_FLOAT_EQ(r.maxAngularVelocity, 7.0f);
        ASSERT_EQ(r.vertices.size(), 3u);
        EXPECT_FLOAT_EQ(r.vertices[2].z, static_cast<float>(kind));
        ASSERT_EQ(r.triangles.size(), 1u);
        EXPECT_EQ(r.triangles[0].index[2], 2u);
        EXPECT_EQ(r.triangles[0].material, 1u);
        // Only the cloth rigit has cloth geometry; the others are followed directly by the next rigit.
        EXPECT_EQ(r.clothVertices.size(), kind == 5 ? 3u : 0u);
        EXPECT_EQ(r.clothTriangles.size(), kind == 5 ? 1u : 0u);
    }
    EXPECT_EQ(data->rigits[5]->clothVertices[1].flags, 3u);
    EXPECT_EQ(data->rigits[5]->clothTriangles[0][0], 2u);
    // The loop above compared the kinds, and the kind decides the class, so these casts fit their
    // objects.
    const auto& box = static_cast<const Q7PhysicsRigit_BOX&>(*data->rigits[0]);
    EXPECT_FLOAT_EQ(box.halfExtents.z, 2.5f);
    const auto& capsule = static_cast<const Q7PhysicsRigit_CAPSULE&>(*data->rigits[1]);
    EXPECT_FLOAT_EQ(capsule.height, 1.8f);
    EXPECT_FLOAT_EQ(capsule.radius, 0.3f);
    EXPECT_FLOAT_EQ(static_cast<const Q7PhysicsRigit_SPHERE&>(*data->rigits[2]).radius, 0.7f);

    for (uint32_t kind = 0; kind < 9; ++kind) {
        SCOPED_TRACE(kind);
        const Q7PhysicsDataJoint& j = *data->joints[kind];
        EXPECT_EQ(j.kind(), static_cast<Q7PhysicsDataJoint::Kind>(kind));
        EXPECT_STREQ(j.name.data(), joints[kind].name.c_str());
        EXPECT_EQ(j.flags, 1u << kind);
        EXPECT_EQ(j.actors[0].index, static_cast<int32_t>(kind % 6));
        EXPECT_EQ(j.actors[1].index, 5);
        EXPECT_FLOAT_EQ(j.actors[0].anchor.x, 1.5f);
        EXPECT_FLOAT_EQ(j.actors[1].axis.z, -2.0f);
        EXPECT_FLOAT_EQ(j.maxForce, 100.0f);
        EXPECT_FLOAT_EQ(j.maxTorque, 50.0f);
    }
    // The expected numbers are word positions in the blocks from nineJoints: the swing axis opens
    // the spherical block, and the spring's target is its word 22.
    const auto& spherical = static_cast<const Q7PhysicsDataJoint_SPHERICAL&>(*data->joints[0]);
    EXPECT_FLOAT_EQ(spherical.block.swingAxis.x, 1.0f);
    EXPECT_FLOAT_EQ(spherical.block.jointSpring.targetValue, 22.0f);
    const auto& revolute = static_cast<const Q7PhysicsDataJoint_REVOLUTE&>(*data->joints[1]);
    // Two limits of three words come first, so the motor starts at word 7. The angle is word 14,
    // and 14 words make the 56 bytes that HeaderEdgeCases cuts off.
    EXPECT_FLOAT_EQ(revolute.block.motor.velTarget, 7.0f);
    EXPECT_FLOAT_EQ(revolute.block.projectionAngle, 14.0f);
    const auto& distance = static_cast<const Q7PhysicsDataJoint_DISTANCE&>(*data->joints[5]);
    EXPECT_FLOAT_EQ(distance.block.minDistance, 2.0f);
    EXPECT_FLOAT_EQ(distance.block.spring.targetValue, 5.0f);
    const auto& pulley = static_cast<const Q7PhysicsDataJoint_PULLEY&>(*data->joints[8]);
    EXPECT_FLOAT_EQ(pulley.block.pulley[1].z, 6.0f);
    EXPECT_FLOAT_EQ(pulley.block.ratio, 9.0f);
    data->release("crate");
}

// A new block is not all zeros: hardness starts at 1 and the motor's target at the largest finite
// float, while the spring starts at 0. For an unknown kind both factories log a message and return
// null.
TEST(PhysicsModelData, TheFactoriesGiveTheirDefaultsAndRefuseUnknownKinds)
{
    auto revolute = Q7PhysicsDataJoint::create(Q7PhysicsDataJoint::Revolute);
    const auto& block = static_cast<const Q7PhysicsDataJoint_REVOLUTE&>(*revolute).block;
    EXPECT_FLOAT_EQ(block.limitLow.hardness, 1.0f);
    EXPECT_FLOAT_EQ(block.limitHigh.hardness, 1.0f);
    EXPECT_FLOAT_EQ(block.motor.velTarget, 3.4028235e38f);
    EXPECT_FLOAT_EQ(block.spring.spring, 0.0f);
    auto spherical = Q7PhysicsDataJoint::create(Q7PhysicsDataJoint::Spherical);
    EXPECT_FLOAT_EQ(static_cast<const Q7PhysicsDataJoint_SPHERICAL&>(*spherical).block.swingLimit.hardness, 1.0f);
    auto pulley = Q7PhysicsDataJoint::create(Q7PhysicsDataJoint::Pulley);
    EXPECT_FLOAT_EQ(static_cast<const Q7PhysicsDataJoint_PULLEY&>(*pulley).block.motor.velTarget, 3.4028235e38f);
    EXPECT_EQ(Q7PhysicsRigit::create(Q7PhysicsRigit::Mesh)->collisionGroup, 4);

    LogWatch log;
    // Rigit kinds run from 0 to 5 and joint kinds from 0 to 8, so 6 and 9 are the first values
    // past the end.
    EXPECT_EQ(Q7PhysicsRigit::create(6), nullptr);
    EXPECT_EQ(Q7PhysicsDataJoint::create(9), nullptr);
    EXPECT_TRUE(log.saw(" Invalid physics rigit type 6."));
    EXPECT_TRUE(log.saw(" Invalid physics joint type 9."));
}

// When readHeader fails, it leaves what it has already read in place. A wrong magic in rigit 1
// leaves one rigit, and kind 6 in rigit 2 leaves two. The long name is in rigit 0 and still leaves
// one, so a rigit takes its slot before its name has been read.
TEST(PhysicsModelData, HeaderEdgeCases)
{
    auto rigits = sixRigits();
    auto joints = nineJoints();
    auto wrongMagic = rigits;
    wrongMagic[1].magic = 0xF07729AA;
    auto kindSix = rigits;
    kindSix[2].kind = 6;
    auto longName = rigits;
    longName[0].name = std::string(128, 'n');
    // The joint's block is the last thing in this header, so bytes cut from the end come out of
    // the block.
    const Bytes revolute = packwriter::physicsModelHeader({rigits[0]}, {joints[1]});
    Bytes noJointCount = packwriter::physicsModelHeader({rigits[0]}, {});
    // With no joints the header ends in their four-byte count, and just that is removed.
    noJointCount.resize(noJointCount.size() - 4);

    struct Case {
        const char* name;
        Bytes bytes;
        int result;
        std::size_t rigitsRead;  // non-null slots
        // Slots in the joint list, including one whose joint failed to read: the cut of 56 bytes
        // gives result 0 and still expects 1.
        std::size_t jointCount;
        const char* message;
    };
    // Cutting 56 bytes takes the whole revolute block and fails the read; cutting 20 leaves 36
    // bytes of it, and that read is expected to succeed. The huge count is 0x0fffffff with the
    // lowest byte first, 268435455 rigits claimed by eight bytes.
    const Case cases[] = {
        {"empty model", packwriter::physicsModelHeader({}, {}), 1, 0, 0, nullptr},
        {"wrong magic", packwriter::physicsModelHeader(wrongMagic, joints), 0, 1, 0, nullptr},
        {"kind 6", packwriter::physicsModelHeader(kindSix, joints), 0, 2, 0, " Invalid physics rigit type 6."},
        {"long name", packwriter::physicsModelHeader(longName, joints), 0, 1, 0, nullptr},
        {"no count", Bytes{}, 0, 0, 0, " Cant read actor count for physic model"},
        {"no joint count", noJointCount, 0, 1, 0, " Cant read joints count for physic model"},
        {"revolute cut before its block", Bytes(revolute.begin(), revolute.end() - 56), 0, 1, 1, nullptr},
        {"revolute cut inside its block", Bytes(revolute.begin(), revolute.end() - 20), 1, 1, 1, nullptr},
        {"huge rigit count", Bytes{0xff, 0xff, 0xff, 0x0f, 0, 0, 0, 0}, 0, 0, 0, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MemoryStream stream;
        fill(stream, c.bytes);
        Q7PhysicsModelData data;
        LogWatch log;
        EXPECT_EQ(data.readHeader(stream), c.result);
        std::size_t read = 0;
        for (const auto& rigit : data.rigits)
            read += rigit ? 1 : 0;
        EXPECT_EQ(read, c.rigitsRead);
        EXPECT_EQ(data.joints.size(), c.jointCount);
        // A null message means there is no text to look for, not that the log must stay silent.
        if (c.message) {
            EXPECT_TRUE(log.saw(c.message));
        }
    }
}

// Rigit 3 has a bad magic, so just slots 0 to 2 are filled. The status is negative, yet the partly
// read model is still returned. Reading data and releasing both log the null slots and carry on,
// and the release empties the list.
TEST(PhysicsModelData, AFailedHeaderFailsTheLoadAndNullRigitsAreReported)
{
    auto rigits = sixRigits();
    rigits[3].magic = 0;
    MemoryStream header;
    fill(header, packwriter::physicsModelHeader(rigits, {}));
    int status = 0;
    auto data = Q7PhysicsModelData::createFromHeader(header, "broken", status);
    EXPECT_LT(status, 0);

    LogWatch log;
    MemoryStream geometry;
    fill(geometry, packwriter::physicsModelData({rigits[0], rigits[1], rigits[2]}));
    EXPECT_GT(data->readData(geometry), 0);
    EXPECT_TRUE(log.saw(" Cannot load physic actor data: Initialization expected"));
    LogWatch unload;
    data->releaseHeader("broken");
    EXPECT_TRUE(unload.saw(" Cannot unload physic actor data: Initialization expected"));
    EXPECT_TRUE(data->rigits.empty());
}

// The results of the cut reads are not compared, because a cut can be accepted, as HeaderEdgeCases
// shows for one inside the last block. What counts is that each read returns.
TEST(PhysicsModelData, DamagedFilesAreRefusedCleanly)
{
    const auto rigits = sixRigits();
    const Bytes header = packwriter::physicsModelHeader(rigits, nineJoints());
    const Bytes geometry = packwriter::physicsModelData(rigits);
    // Neither 7 nor the 5 used below shares a factor with 4, so the cuts fall at all four
    // positions within a four-byte value, not just between values.
    for (std::size_t cut = 0; cut < header.size(); cut += 7) {
        MemoryStream stream;
        fill(stream, Bytes(header.begin(), header.begin() + static_cast<std::ptrdiff_t>(cut)));
        Q7PhysicsModelData data;
        data.readHeader(stream);
    }
    MemoryStream full;
    fill(full, header);
    Q7PhysicsModelData data;
    ASSERT_EQ(data.readHeader(full), 1);
    // These reads share one model, so a read can start on rigits that an earlier one filled in
    // part.
    for (std::size_t cut = 0; cut < geometry.size(); cut += 5) {
        MemoryStream stream;
        fill(stream, Bytes(geometry.begin(), geometry.begin() + static_cast<std::ptrdiff_t>(cut)));
        data.readData(stream);
    }
    // A vertex count beyond the bytes left fails the read.
    Bytes huge = geometry;
    // The data starts with the first rigit's vertex count, 3, lowest byte first; two bytes of 0xff
    // make it 65535.
    huge[0] = 0xff;
    huge[1] = 0xff;
    MemoryStream stream;
    fill(stream, huge);
    EXPECT_LT(data.readData(stream), 0);
}

// Each case changes one rigit of a valid set, so that rigit decides the result. Axes need a length
// near 1 and right angles: 1.004 and 0.996 pass, 2 does not. Offsets are taken up to 1000 in
// either direction, sizes from 0 to 1000.
TEST(PhysicsModelData, RigitFramesMustBeRigidAndSizesWithinTheWorld)
{
    constexpr float nan = std::numeric_limits<float>::quiet_NaN();
    constexpr float inf = std::numeric_limits<float>::infinity();
    constexpr float root = 0.70710678f;
    struct Case {
        const char* what;
        uint32_t kind;
        std::vector<float> kindFields;
        std::array<float, 12> rigit2parent;
        std::array<float, 12> parent2rigit;
        bool taken;
    };
    const std::array<float, 12> identity{1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0};
    // Changes one entry of an unturned frame: 0, 4 and 8 are the diagonal, 9 to 11 the offset.
    auto with = [&](std::size_t at, float value) {
        std::array<float, 12> frame = identity;
        frame[at] = value;
        return frame;
    };
    // The axis of 1.2e24 squares to 1.44e48, which overflows a float to infinity and must still be
    // refused. NaN makes ordered comparisons false, so a test for "too large" alone would let it
    // through. The axes not at right angles both have length 1, but their dot product is about
    // 0.707.
    const Case cases[] = {
        {"a frame turned about y", 0, {0.5f, 0.5f, 0.5f}, {0, 0, -1, 0, 1, 0, 1, 0, 0, 5, 0, 0}, identity, true},
        {"a frame turned by 45 degrees", 0, {0.5f, 0.5f, 0.5f}, {root, root, 0, -root, root, 0, 0, 0, 1, 0, 0, 0},
         identity, true},
        {"an axis rounded by its exporter", 0, {0.5f, 0.5f, 0.5f}, with(0, 1.004f), with(4, 0.996f), true},
        {"offsets at the world's edge", 0, {0.5f, 0.5f, 0.5f}, with(9, 1000), with(11, -1000), true},
        {"sizes at the world's edge", 0, {1000, 0, 1000}, identity, identity, true},
        {"a stretched axis", 0, {0.5f, 0.5f, 0.5f}, with(0, 2), identity, false},
        {"a huge axis", 2, {0.7f}, with(0, 1.2e24f), identity, false},
        {"axes not at right angles", 0, {0.5f, 0.5f, 0.5f}, {1, 0, 0, root, root, 0, 0, 0, 1, 0, 0, 0}, identity,
         false},
        {"a flattened frame", 0, {0.5f, 0.5f, 0.5f}, identity, with(8, 0), false},
        {"a NaN axis", 0, {0.5f, 0.5f, 0.5f}, identity, with(4, nan), false},
        {"an offset past the world", 0, {0.5f, 0.5f, 0.5f}, with(10, 1001), identity, false},
        {"an infinite offset", 0, {0.5f, 0.5f, 0.5f}, identity, with(9, inf), false},
        {"a box wider than the world", 0, {0.5f, 2000, 0.5f}, identity, identity, false},
        {"a negative half extent", 0, {0.5f, -1, 0.5f}, identity, identity, false},
        {"a capsule radius that is no number", 1, {1.8f, nan}, identity, identity, false},
        {"a capsule taller than the world", 1, {1e30f, 0.3f}, identity, identity, false},
        {"a sphere past the world", 2, {1e30f}, identity, identity, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto rigits = sixRigits();
        packwriter::PhysicsRigit& changed = rigits[c.kind];
        changed.kindFields = c.kindFields;
        changed.rigit2parent = c.rigit2parent;
        changed.parent2rigit = c.parent2rigit;
        MemoryStream stream;
        fill(stream, packwriter::physicsModelHeader(rigits, {}));
        Q7PhysicsModelData data;
        EXPECT_EQ(data.readHeader(stream), c.taken ? 1 : 0);
    }
}

// A data root whose package holds the model "crate" (every rigit and joint kind)
// and "cracked" (a rigit with a wrong magic), ready to be read.
struct ModelPackages {
    // The rules and the package are written before the paths are set up. The package system is
    // left for each test to initialize.
    ModelPackages()
    {
        root.writeRules("[pak/a#.pak]\r\n.fh4 >> physics\r\n.fx4 >> physics\r\n");
        const auto rigits = sixRigits();
        // Only the header of "cracked" is damaged, in rigit 4; its geometry comes from the intact
        // rigits.
        auto broken = rigits;
        broken[4].magic = 0;
        packwriter::Package package;
        package.add(".fh4", "", "crate", packwriter::physicsModelHeader(rigits, nineJoints()));
        package.add(".fx4", "", "crate", packwriter::physicsModelData(rigits));
        package.add(".fh4", "", "cracked", packwriter::physicsModelHeader(broken, {}));
        package.add(".fx4", "", "cracked", packwriter::physicsModelData(rigits));
        root.writePackage("pak/a#.pak", 0, package);
        root.initializePaths(*paths);
    }

    // The order of the members matters: root is built on dir, and packages on the table that paths
    // owns.
    testsupport::TempDir dir;
    testsupport::DataRoot root{dir};
    std::unique_ptr<PathTable> paths = std::make_unique<PathTable>();
    FilePackageSystem packages{*paths};
    ClockSet clocks;
};

// The header is loaded before the data, which needs its rigits. After a broken header the entry
// has no model at all, unlike createFromHeader, which returns the partly read one.
TEST(PhysicsModelDataManager, LoadsHeaderAndDataFromThePackagesAndRefusesABrokenHeader)
{
    ModelPackages data;
    ASSERT_TRUE(data.packages.initialize());
    testsupport::RecordingProgress progress;
    PhysicsModelDataManager manager{ResourceServices{data.packages, data.clocks, progress}};

    auto& crate = manager.request("crate", true);
    ASSERT_TRUE(crate.entry.loadHeader());
    ASSERT_TRUE(crate.entry.loadData());
    ASSERT_EQ(crate.entry.data->rigits.size(), 6u);
    EXPECT_EQ(crate.entry.data->rigits[5]->clothVertices.size(), 3u);

    LogWatch log;
    auto& cracked = manager.request("cracked", true);
    EXPECT_FALSE(cracked.entry.loadHeader());
    EXPECT_TRUE(log.saw("Fail read physic model [cracked] header"));
    EXPECT_EQ(cracked.entry.data, nullptr);
    manager.releaseAll();
}

// The session is the core's progress service and also gets a pointer back to the core through
// setPhysics, which lets its reset reach the physics.
TEST(PhysicsCore, TheGameResetClearsTheModelDataThenReleasesTheSdk)
{
    ModelPackages data;
    ASSERT_TRUE(data.packages.initialize());
    SaveGame session;
    PhysicsCore core{ResourceServices{data.packages, data.clocks, session}};
    session.setPhysics(&core);

    auto& crate = core.modelData().request("crate", true);
    ASSERT_TRUE(crate.entry.loadHeader());
    ASSERT_TRUE(crate.entry.loadData());
    // getSDK creates the SDK on demand, so this call gives the reset something to release.
    ASSERT_NE(core.getSDK(), nullptr);
    EXPECT_TRUE(session.reset());
    // The reset has emptied the manager, so the crate reference from above is not used past this
    // point.
    EXPECT_EQ(core.modelData().count(), 0);
    // sdkIfCreated only looks, whereas getSDK would create a new SDK here and hide the release.
    EXPECT_EQ(core.sdkIfCreated(), nullptr);
    EXPECT_EQ(core.allocator(), nullptr);

    // The next user finds the data again and a new SDK.
    EXPECT_TRUE(core.modelData().request("crate", true).entry.loadHeader());
    EXPECT_NE(core.getSDK(), nullptr);
    // Model data goes first and the SDK after it, the same order as in the reset.
    core.clearModelData();
    core.release();
}

} // namespace
