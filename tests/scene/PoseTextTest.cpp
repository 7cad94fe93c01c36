// Pose text records against the writer's text, their tolerated and refused
// variants, reading many records in a row, and the XML element of a pose.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/DataStream.h"
#include "core/XmlDocument.h"
#include "scene/Q7Pose.h"
#include "tests/support/LogWatch.h"
#include "tools/packwriter/PoseWriter.h"

namespace {

using packwriter::PoseSpec;
using testsupport::LogWatch;

std::unique_ptr<MemoryStream> textStream(const std::string& text)
{
    auto stream = std::make_unique<MemoryStream>();
    if (!text.empty())
        stream->write(text.data(), static_cast<int>(text.size()));
    // Back to the start, since the write left the position at the end and the reader begins where
    // the stream stands.
    stream->setPosition(0);
    return stream;
}

std::string textOf(const MemoryStream& stream)
{
    return std::string(reinterpret_cast<const char*>(stream.data()), static_cast<std::size_t>(stream.size()));
}

std::vector<PoseSpec> everyTextKind()
{
    PoseSpec camera{.type = 3, .name = "cam", .minRange = 0.5f, .maxRange = 42.0f};
    // Values run from -17.25 to 17.75 in steps of 1, exact in a float, so the hex text and the
    // record can be compared for equality.
    for (int i = 0; i < 36; ++i)
        camera.limits[static_cast<std::size_t>(i)] = static_cast<float>(i) - 17.25f;
    camera.pose2 = packwriter::identityMatrix();
    // The order follows the type numbers, and a later test fetches the camera as element 3. The
    // model has texture set -1 and an empty animation, so a negative number and an empty line also
    // make the round trip.
    return {
        PoseSpec{.type = 0, .name = "start"},
        PoseSpec{.type = 1, .name = "gate", .size = {0.5f, 2, 1}},
        PoseSpec{.type = 2, .name = "guard", .size = {1, 2, 1}, .textureSet = -1, .model = "chr_guard",
                 .animation = "", .faceAnimation = "blink", .points = {{1, 2, 3}, {4, 5, 6}}},
        camera,
        PoseSpec{.type = 4, .name = "smoke", .size = {3, 3, 3}, .resource = "fx_smoke"},
        PoseSpec{.type = 5, .name = "torch", .size = {2, 2, 2}, .resource = "inn.lamp"},
        PoseSpec{.type = 6, .name = "yard", .points = {{0, 0, 0}, {9, 0, 0}, {9, 0, 9}}},
    };
}

// Reads one record; the pose, or null with the result in `result`.
std::unique_ptr<Q7Pose> readOne(const std::string& text, int& result)
{
    auto stream = textStream(text);
    std::unique_ptr<Q7Pose> pose;
    // The name given here reappears in the reader's warnings, as in "[test.txt] pose field
    // [min_range]".
    result = readPoseText(*stream, "test.txt", pose);
    return pose;
}

TEST(PoseText, EveryKindReadsTheWritersTextAndWritesItBackIdentically)
{
    for (const PoseSpec& spec : everyTextKind()) {
        SCOPED_TRACE(spec.name);
        const std::string text = packwriter::poseText(spec);
        int result = 0;
        auto pose = readOne(text, result);
        // Success is a result of 0 or more; the byte count is checked for the writer below, not
        // for this read.
        ASSERT_GE(result, 0);
        ASSERT_TRUE(pose);
        EXPECT_EQ(static_cast<uint32_t>(pose->getType()), spec.type);
        EXPECT_STREQ(pose->name, spec.name.c_str());

        MemoryStream out;
        EXPECT_EQ(writePoseText(out, *pose), static_cast<int>(text.size()));
        EXPECT_EQ(textOf(out), text);

        // The record form of what the text gave equals the writer's record.
        PoseSpec stored = spec;
        MemoryStream record;
        // Storing the pose as a binary record checks the fields' values without comparing them one
        // by one: both forms must describe the same pose.
        ASSERT_GT(writePoseRecord(record, *pose), 0);
        const packwriter::Bytes expected = packwriter::poseRecord(stored);
        EXPECT_EQ(packwriter::Bytes(record.data(), record.data() + record.size()), expected);
    }
}

TEST(PoseText, APointRecordIsThreeLinesAfterTwoEmptyOnes)
{
    Q7Pose_Point point;
    point.setName("p");
    point.matrix = Matrix43::identity();
    MemoryStream out;
    ASSERT_GT(writePoseText(out, point), 0);
    // A float is written as its four bytes, low byte first, two digits to a byte: 1.0 is
    // 0x3F800000 and so "0000803F". The ones are floats 0, 4 and 8, and 24 digits, three zero
    // floats, follow each; the last three are the position.
    EXPECT_EQ(textOf(out), "\r\n\r\ntype Point\r\nid p\r\npose 0000803F" + std::string(24, '0') + "0000803F" +
                               std::string(24, '0') + "0000803F" + std::string(24, '0') + "\r\n");
}

TEST(PoseText, LongTrajectoriesAndOutlinesComeBackWhole)
{
    PoseSpec model{.type = 2, .name = "walker", .model = "m"};
    PoseSpec volume{.type = 6, .name = "field"};
    // 200 points of three floats are 2400 bytes, or 4800 hex digits, so a reader with a small
    // fixed line buffer would lose part of them.
    for (int i = 0; i < 200; ++i) {
        model.points.push_back({static_cast<float>(i), 0.25f, static_cast<float>(-i)});
        volume.points.push_back({static_cast<float>(i), 1.0f, 2.0f});
    }
    for (const PoseSpec& spec : {model, volume}) {
        const std::string text = packwriter::poseText(spec);
        int result = 0;
        auto pose = readOne(text, result);
        ASSERT_GE(result, 0) << spec.name;
        MemoryStream out;
        ASSERT_GT(writePoseText(out, *pose), 0);
        EXPECT_EQ(textOf(out), text) << spec.name;
    }
}

TEST(PoseText, FieldsThatMayBeMissingAndThoseThatMustNot)
{
    const std::string pose = "pose " + packwriter::hexText(packwriter::identityMatrix().data(), 48) + "\r\n";
    const std::string size = "size " + packwriter::hexText(std::array<float, 3>{-1, 2, -3}.data(), 12) + "\r\n";
    const std::string zero = "00000000";
    struct Case {
        const char* what;
        std::string text;
        bool accepted;
    };
    // A record may stop early, but not everywhere: a model can end after its size, yet once it has
    // a texture line the count must follow. Lengths are strict: a count of six digits fails where
    // eight are due, and "01000000", which is 1 with the low byte first, fails against an empty
    // trajectory. A volume needs its count, even when that is 0.
    const std::vector<Case> cases = {
        {"point without its pose line", "type Point\r\nid a\r\n", true},
        {"model ending after size", "type Model\r\nid a\r\n" + pose + size, true},
        {"model ending after texture", "type Model\r\nid a\r\n" + pose + size + "model m\r\ntexture " + zero + "\r\n",
         false},
        {"model with a short count",
         "type Model\r\nid a\r\n" + pose + size + "model m\r\ntexture " + zero + "\r\ncount 000000\r\ntrajectory \r\n",
         false},
        {"model whose trajectory is shorter than its count",
         "type Model\r\nid a\r\n" + pose + size + "model m\r\ntexture " + zero + "\r\ncount 01000000\r\ntrajectory \r\n",
         false},
        {"model without animation lines",
         "type Model\r\nid a\r\n" + pose + size + "model m\r\ntexture " + zero + "\r\ncount " + zero + "\r\ntrajectory \r\n",
         true},
        {"trigger without size", "type Trigger\r\nid a\r\n" + pose, true},
        {"trigger with a malformed size", "type Trigger\r\nid a\r\n" + pose + "size 00\r\n", false},
        {"camera without limits", "type Camera\r\nid a\r\n" + pose, true},
        {"camera with a short min_range", "type Camera\r\nid a\r\n" + pose + "min_range 0000\r\n", false},
        {"volume with count 0 and empty items", "type Volume\r\nid a\r\n" + pose + "count " + zero + "\r\nitems \r\n",
         true},
        {"volume without count", "type Volume\r\nid a\r\n" + pose, false},
        {"particle without its name", "type Particle\r\nid a\r\n" + pose + size, true},
        {"a pose line of the wrong length", "type Point\r\nid a\r\npose 00\r\n", false},
        {"an unknown kind", "type Door\r\nid a\r\n", false},
        {"the any kind", "type ((ANY))\r\nid a\r\n", false},
    };
    for (const Case& c : cases) {
        int result = 0;
        auto read = readOne(c.text, result);
        // The result and the pointer must agree: a refused text gives a negative result and no
        // pose.
        EXPECT_EQ(result >= 0, c.accepted) << c.what;
        EXPECT_EQ(read != nullptr, c.accepted) << c.what;
    }
}

TEST(PoseText, ReadRecordsKeepWhatTheirLinesGive)
{
    const std::string pose = "pose " + packwriter::hexText(packwriter::identityMatrix().data(), 48) + "\r\n";
    int result = 0;
    // Ends after the size line: the model name stays empty, and the sizes lose their sign as in
    // the binary record.
    auto model = readOne("type Model\r\nid a\r\n" + pose + "size " +
                             packwriter::hexText(std::array<float, 3>{-1, 2, -3}.data(), 12) + "\r\n",
                         result);
    ASSERT_TRUE(model);
    EXPECT_STREQ(model->getObjectName(), "");
    Vector size;
    model->getSize(size);
    EXPECT_EQ(size, (Vector{1, 2, 3}));

    auto camera = readOne(packwriter::poseText(everyTextKind()[3]), result);
    ASSERT_TRUE(camera);
    // The last of the 36 limits: 3 * 9 + 8 is index 35, written as 35 - 17.25 = 17.75.
    EXPECT_EQ(static_cast<Q7Pose_Camera&>(*camera).limits[3].values[8], 35.0f - 17.25f);
    auto bare = readOne("type Camera\r\nid a\r\n" + pose, result);
    ASSERT_TRUE(bare);
    EXPECT_EQ(static_cast<Q7Pose_Camera&>(*bare).limits[0].values[0], 0.0f);

    auto empty = readOne(packwriter::poseText(PoseSpec{.type = 2, .name = "m", .model = "x"}), result);
    ASSERT_TRUE(empty);
    EXPECT_STREQ(empty->getAnimation(), "");
}

// A camera takes a camera pose's matrix as its view: a text record whose
// matrix has a zero row is refused with a message; a point's is kept. A
// camera record that ends before its pose line keeps the matrix the factory
// gives, the identity, which is a view.
TEST(PoseText, ACameraPoseWhoseMatrixHasNoInverseIsRefused)
{
    // Neither text has a pose line; the second goes straight to a later field, so the reader must
    // not take that line for the matrix.
    for (const char* text : {"type Camera\r\nid cam\r\n", "type Camera\r\nid cam\r\nmin_range 0000803F\r\n"}) {
        int read = 0;
        auto bare = readOne(text, read);
        ASSERT_TRUE(bare) << text;
        EXPECT_EQ(bare->matrix, Matrix43::identity()) << text;
        EXPECT_TRUE(bare->matrix.spansSpace()) << text;
    }

    auto zeroRow = packwriter::identityMatrix();
    // Float 4 is the one non-zero value of the identity's second row, so clearing it leaves a zero
    // row.
    zeroRow[4] = 0.0f;
    int result = 0;
    LogWatch log;
    // A refused camera text gives a negative result, whereas the binary form returns its full
    // length with a null pose.
    EXPECT_FALSE(readOne(packwriter::poseText(PoseSpec{.type = 3, .name = "cam", .matrix = zeroRow}), result));
    EXPECT_LT(result, 0);
    EXPECT_TRUE(log.asResourceError("Can't read camera pose [cam]: its matrix has no inverse"));
    EXPECT_TRUE(readOne(packwriter::poseText(PoseSpec{.type = 0, .name = "spot", .matrix = zeroRow}), result));
}

TEST(PoseText, HexDigitsOfEitherCaseCountByValueAndOthersAsZeroWithAWarning)
{
    struct Case {
        const char* digits;
        float expected;
        bool warns;
    };
    // Digits are read as bytes, low byte first: "0000c0bf" is 0xBFC00000, which is -1.5.
    const Case cases[] = {
        {"0000803F", 1.0f, false},
        {"0000803f", 1.0f, false},
        {"0000c0bf", -1.5f, false},
        {"0000G03F", 0.5f, true},  // "G0" reads as 0x00: 0x3F000000
    };
    const std::string pose = "pose " + packwriter::hexText(packwriter::identityMatrix().data(), 48) + "\r\n";
    for (const Case& c : cases) {
        // A new watch for each case, so a warning from one cannot answer for the next; the cases
        // with good digits must not log this message.
        LogWatch log;
        int result = 0;
        auto camera = readOne("type Camera\r\nid a\r\n" + pose + "min_range " + c.digits + "\r\n", result);
        // A bad digit costs a warning and not the pose, while a field of the wrong length is
        // refused.
        ASSERT_TRUE(camera) << c.digits;
        EXPECT_EQ(static_cast<Q7Pose_Camera&>(*camera).minRange, c.expected) << c.digits;
        EXPECT_EQ(log.saw("[test.txt] pose field [min_range]: characters that are not hex digits read as 0"), c.warns)
            << c.digits;
    }
}

TEST(PoseText, ManyRecordsReadInARowAndAStrayLineIsPassed)
{
    std::string text;
    for (const PoseSpec& spec : everyTextKind())
        text += packwriter::poseText(spec);
    // Stands outside any record: reading it fails once and consumes it, so that the next call
    // finds the record of "last".
    text += "\r\nstray line\r\n";
    text += packwriter::poseText(PoseSpec{.type = 0, .name = "last"});
    auto stream = textStream(text);
    std::vector<std::string> names;
    int failures = 0;
    // Ten calls are expected: seven kinds, the stray line, "last" and the end. The limit of 20
    // stops a reader that fails without moving on.
    for (int guard = 0; guard < 20; ++guard) {
        std::unique_ptr<Q7Pose> pose;
        const int result = readPoseText(*stream, "test.txt", pose);
        // -2 means that no record is left; other negative values mean a failed one, after which
        // reading can go on.
        if (result == -2)
            break;
        if (result < 0) {
            ++failures;
            continue;
        }
        names.push_back(pose->name);
    }
    EXPECT_EQ(names, (std::vector<std::string>{"start", "gate", "guard", "cam", "smoke", "torch", "yard", "last"}));
    EXPECT_EQ(failures, 1);

    std::unique_ptr<Q7Pose> none;
    // Empty lines alone count as the end, not as a damaged record.
    auto empty = textStream("\r\n\r\n");
    EXPECT_EQ(readPoseText(*empty, "test.txt", none), -2);
}

TEST(PoseXml, ModelAndCameraElements)
{
    XmlNode root("poses");
    Q7Pose_Model model;
    model.setName("guard");
    model.matrix = Matrix43::identity();
    model.matrix.translation() = {1, 2, 3};
    // The model name is set first because a "chr_" name can fill an empty animation from the
    // package's names; the explicit "stay" then replaces whatever was chosen.
    model.setObjectName("chr_guard", false);
    model.setAnimation("stay", false);
    model.textureSet = 2;
    // The second argument becomes the No attribute; the camera's -1 leaves it out.
    model.writeXml(root, 4);
    Q7Pose_Camera camera;
    camera.setName("cam");
    // limits[2] comes out as limitLeft: the array's order is not the order of the attributes.
    camera.limits[2].values[0] = 1.5f;
    camera.writeXml(root, -1);
    Q7Pose_Volume volume;
    // A volume adds no element, as the expected text shows.
    volume.writeXml(root, 0);
    std::string xml;
    root.write(xml, 0);
    const std::string vectors =
        "\r\n    <x class='Vector' x='1.000000' y='0.000000' z='0.000000'/>"
        "\r\n    <y class='Vector' x='0.000000' y='1.000000' z='0.000000'/>"
        "\r\n    <z class='Vector' x='0.000000' y='0.000000' z='1.000000'/>";
    const std::string zeros9 = "0.000000 0.000000 0.000000 0.000000 0.000000 0.000000 0.000000 0.000000 0.000000";
    // The model gets its identity axes from the test. The camera, built directly and not by
    // createPose, has a zero matrix, while its ranges are already 1 and 100.
    EXPECT_EQ(xml, "\r\n<poses>"
                   "\r\n  <model No='4' name='guard' model='chr_guard' animation='stay' face-animation='' "
                   "textureSet='2'>" +
                       vectors +
                       "\r\n    <c class='Vector' x='1.000000' y='2.000000' z='3.000000'/>"
                       "\r\n    <size class='Vector' x='1.000000' y='1.000000' z='1.000000'/>"
                       "\r\n  </model>"
                       "\r\n  <camera name='cam' limitLeft='1.500000 0.000000 0.000000 0.000000 0.000000 0.000000 "
                       "0.000000 0.000000 0.000000' limitRight='" +
                       zeros9 + "' limitUp='" + zeros9 + "' limitDown='" + zeros9 +
                       "' min_range='1.000000' max_range='100.000000'>"
                       "\r\n    <x class='Vector' x='0.000000' y='0.000000' z='0.000000'/>"
                       "\r\n    <y class='Vector' x='0.000000' y='0.000000' z='0.000000'/>"
                       "\r\n    <z class='Vector' x='0.000000' y='0.000000' z='0.000000'/>"
                       "\r\n    <c class='Vector' x='0.000000' y='0.000000' z='0.000000'/>"
                       "\r\n  </camera>"
                       "\r\n</poses>");
}

} // namespace
