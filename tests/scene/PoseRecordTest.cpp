// Poses: the factory, the stored record of every kind against the writer's bytes,
// damaged records, and the kinds' setters and copies.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/DataStream.h"
#include "scene/Q7Pose.h"
#include "tests/scene/StreamBytes.h"
#include "tests/support/LogWatch.h"
#include "tools/packwriter/PoseWriter.h"

namespace {

using packwriter::Bytes;
using packwriter::PoseSpec;
using testsupport::LogWatch;

using scenetest::bytesOf;
using scenetest::streamOf;

Vector vectorOf(const packwriter::Floats3& v)
{
    return {v[0], v[1], v[2]};
}

// Copies sizeof(Matrix43) bytes straight from the twelve floats, so the two must share one layout:
// three rows of three, then the position in floats 9 to 11.
Matrix43 matrixOf(const packwriter::Floats12& m)
{
    Matrix43 out;
    std::memcpy(&out, m.data(), sizeof(out));
    return out;
}

packwriter::Floats12 placed(float x, float y, float z)
{
    auto m = packwriter::identityMatrix();
    m[9] = x;
    m[10] = y;
    m[11] = z;
    return m;
}

// One pose of every kind, every field set.
std::vector<PoseSpec> everyKind()
{
    // A pose's index in the returned list equals its type number. The damaged-record test relies
    // on this when it takes kinds[0], [2], [4] and [6] and edits them.
    PoseSpec point{.type = 0, .name = "start", .matrix = placed(1, 2, 3)};
    PoseSpec trigger{.type = 1, .name = "gate", .matrix = placed(-4, 0, 2.5f), .size = {0.5f, 2, 1.25f}};
    PoseSpec model{.type = 2, .name = "guard#1", .matrix = placed(7, 0, -7), .size = {1, 1.5f, 1},
                   .textureSet = 3, .model = "chr_guard", .animation = "guard.stay", .faceAnimation = "guard.blink",
                   .points = {{0, 0, 0}, {1, 0, 2}, {3, 0.5f, 4}}};
    PoseSpec camera{.type = 3, .name = "cam_hall", .matrix = placed(0, 10, 0)};
    // Fills the four limits, nine floats apiece, with distinct values from -3.0 to 14.5. Steps of
    // 0.5 are exact in a float, so the comparison by bytes holds, and a swapped or shifted limit
    // shows.
    for (int i = 0; i < 36; ++i)
        camera.limits[static_cast<std::size_t>(i)] = static_cast<float>(i) * 0.5f - 3.0f;
    camera.minRange = 2.0f;
    camera.maxRange = 55.5f;
    camera.pose2 = placed(5, 6, 7);
    PoseSpec particle{.type = 4, .name = "smoke", .matrix = placed(1, 1, 1), .size = {2, 2, 2}, .resource = "fx_smoke"};
    PoseSpec light{.type = 5, .name = "torch", .matrix = placed(0, 3, 0), .size = {4, 4, 4}, .resource = "inn.lamp"};
    PoseSpec volume{.type = 6, .name = "yard", .points = {{0, 0, 0}, {10, 0, 0}, {10, 0, 10}, {0, 0, 10}}};
    return {point, trigger, model, camera, particle, light, volume};
}

// What a pose read from the spec must hold.
void expectFields(const Q7Pose& pose, const PoseSpec& spec)
{
    EXPECT_EQ(static_cast<uint32_t>(pose.getType()), spec.type);
    EXPECT_STREQ(pose.name, spec.name.c_str());
    EXPECT_EQ(pose.matrix, matrixOf(spec.matrix));
    // getSize answers false for a kind without a size, such as the volume, and the comparison is
    // then left out.
    Vector size;
    if (pose.getSize(size))
        EXPECT_EQ(size, vectorOf(spec.size));
    // The casts pick the checks by the pose's real class. A failed ASSERT returns from this helper
    // alone, so the calling test goes on to write the pose back.
    if (const auto* model = dynamic_cast<const Q7Pose_Model*>(&pose)) {
        EXPECT_EQ(model->textureSet, spec.textureSet);
        EXPECT_STREQ(model->modelName, spec.model.c_str());
        EXPECT_STREQ(model->animation, spec.animation.c_str());
        EXPECT_STREQ(model->faceAnimation, spec.faceAnimation.c_str());
        // The lengths must agree before the loop, which indexes the pose's points by the spec's
        // count and would otherwise run past a shorter list.
        ASSERT_EQ(model->trajectory.items.size(), spec.points.size());
        for (std::size_t i = 0; i < spec.points.size(); ++i)
            EXPECT_EQ(model->trajectory.items[i], vectorOf(spec.points[i]));
    }
    if (const auto* camera = dynamic_cast<const Q7Pose_Camera*>(&pose)) {
        EXPECT_EQ(std::memcmp(camera->limits, spec.limits.data(), sizeof(camera->limits)), 0);
        EXPECT_EQ(camera->minRange, spec.minRange);
        EXPECT_EQ(camera->maxRange, spec.maxRange);
        EXPECT_EQ(camera->pose2, matrixOf(spec.pose2));
    }
    if (spec.type == 4 || spec.type == 5)
        EXPECT_STREQ(pose.getObjectName(), spec.resource.c_str());
    if (const auto* volume = dynamic_cast<const Q7Pose_Volume*>(&pose)) {
        ASSERT_EQ(volume->polygon.items.size(), spec.points.size());
        for (std::size_t i = 0; i < spec.points.size(); ++i)
            EXPECT_EQ(volume->polygon.items[i], vectorOf(spec.points[i]));
    }
}

TEST(PoseFactory, MakesEachKindWithItsConstructionValuesAndRefusesType7)
{
    auto point = createPose(0);
    ASSERT_TRUE(point);
    EXPECT_EQ(point->getType(), Q7PoseType::Point);
    EXPECT_STREQ(point->name, "");
    EXPECT_EQ(point->matrix, Matrix43::identity());

    auto trigger = createPose(1);
    Vector size;
    ASSERT_TRUE(trigger->getSize(size));
    EXPECT_EQ(size, (Vector{0.5f, 0.35f, 0.5f}));

    auto model = createPose(2);
    ASSERT_TRUE(model->getSize(size));
    EXPECT_EQ(size, (Vector{1, 1, 1}));
    // The placement of a new model is a default Matrix43; reading a record then sets it to the
    // pose's matrix, as a later test checks.
    EXPECT_EQ(static_cast<Q7Pose_Model&>(*model).placement, Matrix43{});

    auto camera = createPose(3);
    EXPECT_EQ(static_cast<Q7Pose_Camera&>(*camera).minRange, 1.0f);
    EXPECT_EQ(static_cast<Q7Pose_Camera&>(*camera).maxRange, 100.0f);
    EXPECT_FALSE(createPose(6)->getSize(size));

    LogWatch log;
    // Type 7 has a name, "((ANY))", but the factory makes no pose for it: it logs an error and
    // returns null. The name table ends there, so 8 gives a null name.
    EXPECT_EQ(createPose(7), nullptr);
    EXPECT_TRUE(log.asError("Can't create Q7Pose: invalid type requested: 0x00000007"));
    EXPECT_EQ(createPose(0xFFFFFFFFu), nullptr);
    EXPECT_STREQ(poseTypeName(7), "((ANY))");
    EXPECT_EQ(poseTypeName(8), nullptr);
}

TEST(PoseRecord, EveryKindReadsTheWritersBytesAndWritesThemBackIdentically)
{
    for (const PoseSpec& spec : everyKind()) {
        SCOPED_TRACE(spec.name);
        // The bytes come from the writer, not from writePoseRecord, so a mistake made alike in the
        // reading and the writing code cannot cancel itself out.
        const Bytes bytes = packwriter::poseRecord(spec);
        auto stream = streamOf(bytes);
        std::unique_ptr<Q7Pose> pose;
        // The result of a good read is the number of bytes consumed, here the whole record.
        ASSERT_EQ(readPoseRecord(*stream, pose), static_cast<int>(bytes.size()));
        ASSERT_TRUE(pose);
        expectFields(*pose, spec);

        MemoryStream out;
        EXPECT_EQ(writePoseRecord(out, *pose), static_cast<int>(bytes.size()));
        EXPECT_EQ(bytesOf(out), bytes);
    }
}

TEST(PoseRecord, ReadingFixesSizesNamesAndTheModelPlacement)
{
    // 127 is the longest name a record may carry, and the negative sizes test that reading drops
    // the sign: (-1, 2, -3) becomes (1, 2, 3).
    PoseSpec model{.type = 2, .name = std::string(127, 'n'), .matrix = placed(3, 4, 5), .size = {-1, 2, -3}};
    const Bytes bytes = packwriter::poseRecord(model);
    auto stream = streamOf(bytes);
    std::unique_ptr<Q7Pose> pose;
    ASSERT_GT(readPoseRecord(*stream, pose), 0);
    auto& read = static_cast<Q7Pose_Model&>(*pose);
    EXPECT_EQ(read.size, (Vector{1, 2, 3}));
    EXPECT_EQ(std::string(read.name), std::string(127, 'n'));
    EXPECT_EQ(read.placement, read.matrix);

    // An empty model name is a zero length and no bytes.
    MemoryStream out;
    ASSERT_GT(writePoseRecord(out, read), 0);
    const Bytes written = bytesOf(out);
    // Adds up to 204, the offset of the model name's length: 9 bytes before the name, 127 of name,
    // 48 of matrix and 20 for the fields between, among them the 12-byte size. A change to the
    // record's layout must be followed here.
    const std::size_t modelLength = 4 + 4 + 1 + 127 + 48 + 4 + 12 + 4;
    EXPECT_EQ(written[modelLength], 0);
    EXPECT_EQ(written[modelLength + 1], 0);

    // Setters keep the first 127 characters.
    read.setName(std::string(200, 'x'));
    // A setter cuts a long name, 200 down to 127, where reading a record with such a name fails
    // instead.
    EXPECT_EQ(std::string(read.name), std::string(127, 'x'));
    read.setObjectName(std::string(300, 'm'), false);
    EXPECT_EQ(std::string(read.modelName), std::string(127, 'm'));
}

TEST(PoseRecord, DamagedRecordsFailWithoutOverrunningTheirFields)
{
    const std::vector<PoseSpec> kinds = everyKind();
    struct Case {
        const char* what;
        Bytes bytes;
    };
    PoseSpec longName = kinds[0];
    longName.name = std::string(128, 'a');
    PoseSpec longModel = kinds[2];
    longModel.model = std::string(200, 'm');
    PoseSpec longResource = kinds[4];
    longResource.resource = std::string(130, 'r');
    PoseSpec type7 = kinds[0];
    type7.type = 7;
    // The count lies 61 bytes in: 9 before the name, 4 for "yard" and 48 of matrix. It was 4,
    // stored as 04 00 00 00; with the low byte FF and the high byte 7F it becomes 0x7F0000FF, or
    // 2130706687. That is positive even as a signed int, so a check for negatives does not catch
    // it, and the reader has to fail because the points are not there.
    Bytes hugeCount = packwriter::poseRecord(kinds[6]);
    hugeCount[4 + 4 + 1 + 4 + 48] = 0xFF;  // the outline count's low byte ...
    hugeCount[4 + 4 + 1 + 4 + 48 + 3] = 0x7F;  // ... and its high byte
    const std::vector<Case> cases = {
        {"wrong tag", packwriter::poseRecord(kinds[0], 0x3261AEFF)},
        {"type 7", packwriter::poseRecord(type7)},
        {"name of 128", packwriter::poseRecord(longName)},
        {"model name of 200", packwriter::poseRecord(longModel)},
        {"resource name of 130", packwriter::poseRecord(longResource)},
        {"huge outline count", hugeCount},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto stream = streamOf(c.bytes);
        std::unique_ptr<Q7Pose> pose;
        EXPECT_LT(readPoseRecord(*stream, pose), 0);
    }

    // Every cut of every kind fails.
    for (const PoseSpec& spec : kinds) {
        const Bytes whole = packwriter::poseRecord(spec);
        // Runs from an empty stream to one byte short of the whole record. No field at the end of
        // a record may therefore be left out, unlike a text record, where some lines are optional.
        for (std::size_t cut = 0; cut < whole.size(); ++cut) {
            SCOPED_TRACE(spec.name + " cut at " + std::to_string(cut));
            auto stream = streamOf(Bytes(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(cut)));
            std::unique_ptr<Q7Pose> pose;
            EXPECT_LT(readPoseRecord(*stream, pose), 0);
        }
    }
}

TEST(PoseRecord, ANameOver127IsLogged)
{
    PoseSpec spec{.type = 0, .name = std::string(128, 'a')};
    auto stream = streamOf(packwriter::poseRecord(spec));
    std::unique_ptr<Q7Pose> pose;
    LogWatch log;
    EXPECT_EQ(readPoseRecord(*stream, pose), -1);
    EXPECT_TRUE(log.asResourceError("Can't read pose name: length 128 is over 127"));
}

// Matrices a camera cannot take as its view: a camera pose with one is refused
// with a message, in both forms; a point pose keeps it.
std::vector<std::pair<const char*, packwriter::Floats12>> viewlessMatrices()
{
    auto zeroRow = placed(1, 2, 3);
    zeroRow[3] = zeroRow[4] = zeroRow[5] = 0.0f;
    auto flat = placed(1, 2, 3);
    // Makes the third row (1, 1, 0), the sum of the first two, (1, 0, 0) and (0, 1, 0). No row is
    // zero, yet the determinant is 0.
    flat[6] = 1.0f;
    flat[7] = 1.0f;
    flat[8] = 0.0f;
    auto notANumber = placed(1, 2, 3);
    // Equality with NaN is false, so a test that asks whether the determinant equals zero would
    // let this one through.
    notANumber[0] = std::nanf("");
    return {{"a zero row", zeroRow},
            {"rows in one plane", flat},
            {"not a number", notANumber},
            {"all zeros", packwriter::Floats12{}}};
}

TEST(PoseRecord, ACameraPoseWhoseMatrixHasNoInverseIsRefused)
{
    for (const auto& [what, matrix] : viewlessMatrices()) {
        SCOPED_TRACE(what);
        PoseSpec camera{.type = 3, .name = "cam", .matrix = matrix};
        auto stream = streamOf(packwriter::poseRecord(camera));
        std::unique_ptr<Q7Pose> pose;
        LogWatch log;
        // The record is read whole, so that a list of them goes on after it.
        EXPECT_EQ(readPoseRecord(*stream, pose), static_cast<int>(packwriter::poseRecord(camera).size()));
        // A refused camera still returns the full byte count, so a caller must test the pose
        // pointer and not just the sign of the result.
        EXPECT_FALSE(pose);
        EXPECT_TRUE(log.asResourceError("Can't read camera pose [cam]: its matrix has no inverse"));

        // The same matrix in a point pose is accepted. The pose pointer is still null from the
        // camera read, which makes the later ASSERT_TRUE prove that this read filled it.
        PoseSpec point{.type = 0, .name = "spot", .matrix = matrix};
        const Bytes bytes = packwriter::poseRecord(point);
        auto pointStream = streamOf(bytes);
        EXPECT_EQ(readPoseRecord(*pointStream, pose), static_cast<int>(bytes.size()));
        ASSERT_TRUE(pose);
    }
}

TEST(PoseKinds, SetMatrixIsIgnoredByModelAndVolume)
{
    Matrix43 moved = Matrix43::identity();
    moved.translation() = {9, 9, 9};
    for (uint32_t type = 0; type < 7; ++type) {
        auto pose = createPose(type);
        pose->setMatrix(moved, 0);
        const bool ignores = type == 2 || type == 6;
        EXPECT_EQ(pose->matrix, ignores ? Matrix43::identity() : moved) << type;
    }
}

TEST(PoseKinds, CopiesTakeTheFieldsOfTheirKind)
{
    Q7Pose_Model source;
    source.size = {2, 3, 4};
    source.handle = ObjectHandle(5);
    source.textureSet = 2;
    source.setObjectName("barrel", false);
    source.setAnimation("roll", false);
    source.setFaceAnimation("grin", false);
    source.trajectory.items = {{1, 2, 3}};
    Q7Pose_Model target;
    // Set beforehand because copyTo leaves the face animation alone: the target must still have
    // "frown" and not the source's "grin".
    target.setFaceAnimation("frown", false);
    source.copyTo(target);
    EXPECT_EQ(target.size, source.size);
    EXPECT_EQ(target.handle, source.handle);
    EXPECT_EQ(target.textureSet, 2);
    EXPECT_STREQ(target.modelName, "barrel");
    EXPECT_STREQ(target.animation, "roll");
    EXPECT_STREQ(target.faceAnimation, "frown");
    EXPECT_EQ(target.trajectory.items, source.trajectory.items);
    // After the copy both models hold handle 5. Both have to forget it before going out of scope,
    // or their destructors log the missing release call.
    target.forgetObject();
    source.forgetObject();

    Q7Pose_Trigger box;
    box.size = {7, 7, 7};
    Q7Pose_Trigger other;
    other.handle = ObjectHandle(3);
    box.copyTo(other);
    EXPECT_EQ(other.size, box.size);
    EXPECT_TRUE(other.handle.empty());

    Q7Pose_Light lamp;
    lamp.handle = ObjectHandle(8);
    Q7Pose_Light taker;
    // Taking moves the handle: taker gets 8 and lamp is left empty, so a single pose answers for
    // the object's release.
    taker.takeObjectFrom(lamp);
    EXPECT_EQ(taker.handle, ObjectHandle(8));
    EXPECT_TRUE(lamp.handle.empty());
    taker.takeObjectFrom(box);  // another kind: ignored
    EXPECT_EQ(taker.handle, ObjectHandle(8));
    taker.pop();
    EXPECT_FALSE(taker.hasObject());
}

TEST(PoseKinds, ModelGroupsMatchByTheNameUpToItsHash)
{
    struct Case {
        const char* own;
        const char* other;
        uint32_t otherType;
        bool matches;
    };
    // The compared part runs up to and including the first hash: "guard#1" gives "guard#", which
    // "guard#2" starts with and "guards" does not, and "a#b#c" gives "a#". A name without a hash
    // belongs to no group, so "guard" does not match even itself. The other pose must be a model
    // too, which is why type 0 fails on a fitting name.
    const Case cases[] = {
        {"guard#1", "guard#2", 2, true},   {"guard#1", "guard#", 2, true},  {"guard#1", "guards", 2, false},
        {"guard", "guard", 2, false},      {"guard#1", "guard#2", 0, false}, {"#", "#anything", 2, true},
        {"a#b#c", "a#zzz", 2, true},
    };
    for (const Case& c : cases) {
        Q7Pose_Model own;
        own.setName(c.own);
        auto other = createPose(c.otherType);
        other->setName(c.other);
        EXPECT_EQ(own.matchesGroup(*other), c.matches) << c.own << " / " << c.other;
    }
}

TEST(PoseKinds, SettersAnswerByKind)
{
    for (uint32_t type = 0; type < 7; ++type) {
        auto pose = createPose(type);
        // A setter returns whether the kind has such a field. Four kinds take a size, three an
        // object name, and the model alone an animation and a texture set.
        const bool sized = type == 1 || type == 2 || type == 4 || type == 5;
        EXPECT_EQ(pose->setSize({3, 3, 3}), sized) << type;
        EXPECT_EQ(pose->setObjectName("thing", true), type == 2 || type == 4 || type == 5) << type;
        EXPECT_EQ(pose->setAnimation("walk", true), type == 2) << type;
        EXPECT_EQ(pose->setTextureSet(4, true), type == 2) << type;
        EXPECT_EQ(pose->getTextureSet(), type == 2 ? 4 : 0) << type;
        EXPECT_EQ(pose->hasTrajectory(), false);
    }
}

TEST(PoseKinds, DeletingAPoseThatHoldsAnObjectReportsIt)
{
    struct Case {
        uint32_t type;
        const char* message;
    };
    const Case cases[] = {
        {2, "Expected waypoint [w] model [thing] release call before delete"},
        {4, "Expected waypoint [w] particle [thing] release call before delete"},
        {5, "Expected waypoint [w] light [thing] release call before delete"},
    };
    for (const Case& c : cases) {
        // A stored handle of 12 makes the pose hold an object as soon as it is read. Model and
        // resource both get "thing", so one spec fits all three kinds, whichever field the kind
        // stores.
        PoseSpec held{.type = c.type, .name = "w", .handle = 12, .model = "thing", .resource = "thing"};
        auto stream = streamOf(packwriter::poseRecord(held));
        std::unique_ptr<Q7Pose> pose;
        ASSERT_GT(readPoseRecord(*stream, pose), 0);
        EXPECT_TRUE(pose->hasObject());
        LogWatch log;
        pose.reset();
        EXPECT_TRUE(log.asError(c.message)) << c.type;

        // A pose whose object was let go goes quietly.
        auto quiet = streamOf(packwriter::poseRecord(held));
        ASSERT_GT(readPoseRecord(*quiet, pose), 0);
        pose->forgetObject();
        LogWatch none;
        pose.reset();
        EXPECT_TRUE(none.texts().empty());
    }
}

} // namespace
