// Data for joint drives and surfaces that is not a number: the model reader
// refuses a joint whose projection, spring, motor, limit or rope value is NaN
// or infinite (the motor's free-spin word is an integer and passes), and the
// surface readers refuse such frictions, directions and springs.

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>

#include "core/DataStream.h"
#include "physics/Q7PhysicsModelData.h"
#include "physics/SurfaceDataManager.h"
#include "tests/support/LogWatch.h"
#include "tools/packwriter/PhysicsModelWriter.h"
#include "tools/packwriter/SurfaceWriter.h"

namespace {

// Each test builds data with the packwriter, puts it into a MemoryStream and hands it to the
// reader under test: readHeader for joints, readSurface for binary surfaces, parseSurfaceText for
// surface text. The refusal cases spoil a single field of otherwise ordinary data, so a refusal
// can be traced to that field. Readers and writer must agree on the layout, and one joint test
// checks this by reading a valid block back field by field.
constexpr float NotANumber = std::numeric_limits<float>::quiet_NaN();
constexpr float Infinite = std::numeric_limits<float>::infinity();

void loadDriveBytes(MemoryStream& stream, const packwriter::Bytes& bytes)
{
    if (!bytes.empty())
        stream.write(bytes.data(), static_cast<int>(bytes.size()));
    // Writing leaves the position at the end of the data, so without this rewind the reader would
    // find nothing to read.
    stream.setPosition(0);
}

packwriter::PhysicsRigit dynamicBox()
{
    packwriter::PhysicsRigit r;
    r.name = "box";
    r.kindFields = {0.5f, 0.5f, 0.5f};
    r.mass = 1.0f;
    return r;
}

// The kind number and the block must belong together, as nothing here checks them: 0 goes with a
// spherical block, 1 with revolute, 5 with distance and 8 with pulley.
packwriter::PhysicsJoint jointOf(uint32_t kind, std::vector<uint32_t> block)
{
    packwriter::PhysicsJoint j;
    j.kind = kind;
    j.name = "drive";
    j.flags = (1u << 9) | (1u << 1) | (1u << 2);
    // The joint ties rigits 0 and 1, so a header using it needs at least two of them; the tests
    // pass two boxes.
    j.index = {0, 1};
    j.block = std::move(block);
    return j;
}

struct DriveBlockCase {
    const char* name;
    packwriter::PhysicsJoint joint;
    bool accepted;
};

TEST(PhysicsDriveData, NonFiniteKindBlockValuesFailTheHeader)
{
    // These four blocks hold finite values only. Each also runs unchanged as an accepted case,
    // which shows that the refusals beside it come from the spoiled field and not from the base
    // block.
    packwriter::SphericalBlock spherical;
    spherical.projectionDistance = 0.1f;
    spherical.jointSpring = {10.0f, 1.0f, 0.0f};
    packwriter::RevoluteBlock revolute;
    revolute.projectionDistance = 0.1f;
    revolute.projectionAngle = 0.05f;
    revolute.motor = {2.0f, 5.0f, 1};
    packwriter::DistanceBlock distance{3.0f, 0.5f, {40.0f, 4.0f, 1.5f}};
    packwriter::PulleyBlock pulley{{-1, 5, 0}, {1, 5, 0}, 6.0f, 1.0f, 1.0f, {0.5f, 200.0f, 0}};
    // The block is taken by value, so a change stays within its own case and the base block
    // remains good for the next one.
    auto with = [](auto block, auto change) {
        change(block);
        return packwriter::jointBlock(block);
    };
    // The accepted cases also mark the border of the check: 3.4028235e38 is the largest finite
    // float and must pass as a motor target, because only NaN and the infinities are refused.
    const DriveBlockCase cases[] = {
        {"spherical", jointOf(0, packwriter::jointBlock(spherical)), true},
        {"spherical projection NaN", jointOf(0, with(spherical, [](auto& b) { b.projectionDistance = NotANumber; })), false},
        {"spherical joint spring infinite", jointOf(0, with(spherical, [](auto& b) { b.jointSpring.spring = Infinite; })), false},
        {"spherical twist limit NaN", jointOf(0, with(spherical, [](auto& b) { b.twistLow.value = NotANumber; })), false},
        {"revolute", jointOf(1, packwriter::jointBlock(revolute)), true},
        {"revolute unset motor target", jointOf(1, with(revolute, [](auto& b) { b.motor.velTarget = 3.4028235e38f; })), true},
        {"revolute free-spin word of NaN's bits", jointOf(1, with(revolute, [](auto& b) { b.motor.freeSpin = 0xFFFFFFFFu; })), true},
        {"revolute projection angle infinite", jointOf(1, with(revolute, [](auto& b) { b.projectionAngle = -Infinite; })), false},
        {"revolute motor force NaN", jointOf(1, with(revolute, [](auto& b) { b.motor.maxForce = NotANumber; })), false},
        {"distance", jointOf(5, packwriter::jointBlock(distance)), true},
        {"distance spring damper NaN", jointOf(5, with(distance, [](auto& b) { b.spring.damper = NotANumber; })), false},
        {"distance maximum infinite", jointOf(5, with(distance, [](auto& b) { b.maxDistance = Infinite; })), false},
        {"pulley", jointOf(8, packwriter::jointBlock(pulley)), true},
        {"pulley motor target NaN", jointOf(8, with(pulley, [](auto& b) { b.motor.velTarget = NotANumber; })), false},
        {"pulley ratio infinite", jointOf(8, with(pulley, [](auto& b) { b.ratio = Infinite; })), false},
        {"pulley point NaN", jointOf(8, with(pulley, [](auto& b) { b.pulley1[1] = NotANumber; })), false},
    };
    for (const DriveBlockCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Stream and model data are made anew for each case, so nothing read for one joint can
        // influence the next.
        MemoryStream stream;
        loadDriveBytes(stream, packwriter::physicsModelHeader({dynamicBox(), dynamicBox()}, {c.joint}));
        Q7PhysicsModelData data;
        // A refused header fails the model's load as a whole.
        EXPECT_EQ(data.readHeader(stream), c.accepted ? 1 : 0);
    }
}

TEST(PhysicsDriveData, TheTypedBlocksLandInTheirFields)
{
    // Stiffness 0.8, ratio 2.0 and the two motor values all differ, so a reader that swapped two
    // of them would be caught.
    packwriter::PulleyBlock pulley{{-1, 5, 0}, {1, 5, 0}, 6.0f, 0.8f, 2.0f, {0.5f, 200.0f, 1}};
    MemoryStream stream;
    loadDriveBytes(stream, packwriter::physicsModelHeader({dynamicBox(), dynamicBox()}, {jointOf(8, packwriter::jointBlock(pulley))}));
    Q7PhysicsModelData data;
    // This has to stop the test on failure, since the next line reads joints[0], which needs an
    // accepted header.
    ASSERT_EQ(data.readHeader(stream), 1);
    // The static_cast is not checked at run time; it relies on the reader building a pulley joint
    // for kind 8.
    const auto& block = static_cast<const Q7PhysicsDataJoint_PULLEY&>(*data.joints[0]).block;
    EXPECT_FLOAT_EQ(block.pulley[1].y, 5.0f);
    EXPECT_FLOAT_EQ(block.stiffness, 0.8f);
    EXPECT_FLOAT_EQ(block.ratio, 2.0f);
    EXPECT_FLOAT_EQ(block.motor.velTarget, 0.5f);
    EXPECT_FLOAT_EQ(block.motor.maxForce, 200.0f);
    EXPECT_EQ(block.motor.freeSpin, 1u);
}

TEST(PhysicsDriveData, SurfaceFilesWithNonFiniteValuesAreRefused)
{
    // Each entry damages one field, and the trace below prints the entry's index to tell which one
    // failed.
    const std::vector<std::function<void(packwriter::Surface&)>> spoil = {
        [](packwriter::Surface& s) { s.staticFriction = NotANumber; },
        [](packwriter::Surface& s) { s.dynamicFrictionV = Infinite; },
        [](packwriter::Surface& s) { s.staticFrictionV = NotANumber; },
        [](packwriter::Surface& s) { s.dirOfAnisotropy[2] = -Infinite; },
        [](packwriter::Surface& s) { s.spring = NotANumber; },
        [](packwriter::Surface& s) { s.targetValue = Infinite; },
    };
    for (std::size_t i = 0; i < spoil.size(); ++i) {
        SCOPED_TRACE(i);
        packwriter::Surface bad;
        bad.name = "bad";
        // Flags other than 0 are written so that the check for 0 at the end can tell an untouched
        // surface from one that took the file's value.
        bad.flags = 5;
        spoil[i](bad);
        MemoryStream stream;
        loadDriveBytes(stream, packwriter::surfaceMat(bad));
        SurfaceData surface;
        // The name is set before reading and differs from the file's "bad", so a reader that
        // stored the name before refusing the body would be noticed.
        surface.setName("asked");
        // readSurface reports a refusal by a negative result, whereas the text parser further down
        // answers false.
        EXPECT_LT(readSurface(stream, surface), 0);
        // Nothing of the refused body is kept.
        EXPECT_STREQ(surface.name, "asked");
        EXPECT_FLOAT_EQ(surface.material.staticFriction, 1.0f);
        EXPECT_EQ(surface.material.flags, 0u);
    }
}

TEST(PhysicsDriveData, SurfaceTextWithNonFiniteValuesFailsAtItsLine)
{
    struct TextCase {
        const char* field;
        std::function<void(packwriter::Surface&)> spoil;
        const char* message;
    };
    // The message quotes the whole line as written, so the expected texts depend on the writer
    // printing the values as "nan" and "inf". Static friction is named in words without brackets;
    // the other three fields appear by their key in brackets.
    const TextCase cases[] = {
        {"static friction", [](packwriter::Surface& s) { s.staticFriction = NotANumber; }, "Can`t read static friction from line [staticFriction=nan]"},
        {"spring", [](packwriter::Surface& s) { s.spring = Infinite; }, "Can`t read [spring_spring] from line [spring_spring=inf]"},
        {"direction", [](packwriter::Surface& s) { s.dirOfAnisotropy[1] = NotANumber; }, "Can`t read [dirOfAnysotropyY] from line [dirOfAnysotropyY=nan]"},
        {"V friction", [](packwriter::Surface& s) { s.staticFrictionV = Infinite; }, "Can`t read [staticFrictionV] from line [staticFrictionV=inf]"},
    };
    for (const TextCase& c : cases) {
        SCOPED_TRACE(c.field);
        packwriter::Surface bad;
        c.spoil(bad);
        MemoryStream source;
        const std::string text = packwriter::surfaceText(bad, true, true);
        source.write(text.data(), static_cast<int>(text.size()));
        source.setPosition(0);
        SurfaceData parsed;
        // Opened right before parsing, so the message can only come from this case's text.
        testsupport::LogWatch log;
        EXPECT_FALSE(parseSurfaceText(source, "bad.txt", parsed));
        EXPECT_TRUE(log.saw(c.message));
    }
}

} // namespace
