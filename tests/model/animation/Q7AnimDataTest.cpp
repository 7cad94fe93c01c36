// Animations read from ".ani4" files and ".events" side files written by
// packwriter: the stored layout field by field, event repairs, the side-file
// grammar, the sampler's frames and channels, the root transform and damaged files.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/DataStream.h"
#include "model/animation/Q7AnimData.h"
#include "tests/model/animation/AnimationFixture.h"
#include "tests/support/LogWatch.h"

namespace {

using packwriter::AnimChannel;
using packwriter::AnimationFile;
using packwriter::Bytes;
using testsupport::LogWatch;

// Checks how an animation is read and sampled by building a file description in memory, turning it
// into bytes and passing these to readAnimData. The read returns the number of bytes consumed on
// success and a negative value on failure, and the tests look at that before they look at the
// data. Tracks hold no values themselves: their channels point by first and last index into one
// pool shared by the whole animation, which appendChannel fills in call order. The parameterized
// tests start from a sound file and vary one thing, either the text of the side file or a single
// damaged field.
constexpr const char* DamagedMessage = "Invalid animation file [walk] data format. please re-export this animation";

void fill(MemoryStream& stream, const Bytes& bytes)
{
    // data() of an empty vector may be null, so nothing is written in that case. The position is
    // set back to 0 either way, since a read after the write would otherwise start at the end.
    if (!bytes.empty())
        stream.write(bytes.data(), static_cast<int>(bytes.size()));
    stream.setPosition(0);
}

// Reads the bytes as the animation "walk" without packages.
int readBytes(const Bytes& bytes, std::unique_ptr<Q7AnimData>& out)
{
    MemoryStream stream;
    fill(stream, bytes);
    // Without packages there is no side file to look in, so the events come from the bytes alone.
    // The name "walk" is what the log messages quote.
    return readAnimData(out, "walk", stream, nullptr);
}

TEST(Q7AnimDataTest, ReadsEveryStoredFieldWithRotationBetweenTranslationAndScale)
{
    AnimationFile file = animtest::skeletonAnimation(12, {"arm", "root"});
    // 15 is the highest value accepted; the next test shows 16 refused.
    file.flags = 15;
    packwriter::AnimTrack& arm = file.tracks[0];
    // The three channels enter the pool one after another, with one value each, so their first
    // indices come out as 0, 1 and 2. Mixing up rotation and scale in the stored layout would swap
    // the last two.
    arm.translation[1] = appendChannel(file, {1.5f});
    arm.rotation[3] = appendChannel(file, {0.5f}, 2);
    arm.scale[2] = appendChannel(file, {3.0f});
    arm.rangeValue = 77;
    arm.firstFrame = 1;
    arm.lastFrame = 9;
    // The top bit of this 16-bit value is set, so it would come back negative if it were read as a
    // signed number.
    arm.trackValue = 0xBEEF;
    file.extraRecords = {Bytes(176, 0xA1)};
    // 127 characters is the longest name that fits with its terminator, and 11 is the last frame
    // of a 12-frame animation, so neither may be changed.
    file.events = {{"step", 2, 5}, {std::string(127, 'e'), 0, 11}};
    // A particle record has a fixed size of 444 bytes. Three are given here, and the check of byte
    // 443 below expects zeros after them.
    file.particles = {Bytes{1, 2, 3}};
    file.attachments = {Bytes(444, 0x5A), Bytes{9}};
    const Bytes bytes = animationFile(file);

    std::unique_ptr<Q7AnimData> data;
    // The returned count must equal the file's size, which shows that no field was skipped and
    // nothing was left unread.
    ASSERT_EQ(readBytes(bytes, data), static_cast<int>(bytes.size()));
    EXPECT_EQ(data->frameCount, 12u);
    EXPECT_EQ(data->flags, 15u);
    ASSERT_EQ(data->tracks.size(), 2u);
    const AnimationTrack& track = data->tracks[0];
    EXPECT_STREQ(track.name, "arm");
    EXPECT_EQ(track.translation[1].firstIndex, 0);
    EXPECT_EQ(track.rotation[3].startFrame, 2);
    EXPECT_EQ(track.rotation[3].firstIndex, 1);
    EXPECT_EQ(track.scale[2].firstIndex, 2);
    EXPECT_FALSE(track.translation[0].present());
    EXPECT_EQ(track.rangeValue, 77);
    EXPECT_EQ(track.firstFrame, 1);
    EXPECT_EQ(track.lastFrame, 9);
    EXPECT_EQ(track.trackValue, 0xBEEF);
    EXPECT_EQ(data->values, (std::vector<float>{1.5f, 0.5f, 3.0f}));
    ASSERT_EQ(data->extraRecords.size(), 1u);
    EXPECT_EQ(data->extraRecords[0][175], 0xA1);
    ASSERT_EQ(data->events.size(), 2u);
    EXPECT_STREQ(data->events[0].name, "step");
    EXPECT_EQ(data->events[1].to, 11);
    ASSERT_EQ(data->particles.size(), 1u);
    EXPECT_EQ(data->particles[0][2], 3);
    EXPECT_EQ(data->particles[0][443], 0);
    ASSERT_EQ(data->attachments2.size(), 2u);
    EXPECT_EQ(data->attachments2[0][443], 0x5A);
    EXPECT_TRUE(data->looped());
    EXPECT_EQ(data->findTrack("root"), 1);
    // Track names are compared with case, and a name that is not found gives -1.
    EXPECT_EQ(data->findTrack("Root"), -1);
}

TEST(Q7AnimDataTest, FlagsAboveFifteenAreRefused)
{
    AnimationFile file = animtest::skeletonAnimation(2, {"root"});
    // 16 is the first value with a bit above the lowest four. It is refused with a message of its
    // own, not the general one about the format.
    file.flags = 16;
    LogWatch log;
    std::unique_ptr<Q7AnimData> data;
    EXPECT_EQ(readBytes(animationFile(file), data), -1);
    EXPECT_TRUE(log.saw("Animation flags format invalid. Please re-export this animation"));
}

TEST(Q7AnimDataTest, EventFramesOutsideTheAnimationAreRepairedWithOneMessageEach)
{
    AnimationFile file = animtest::skeletonAnimation(40, {"root"});
    // With 40 frames the valid range is 0 to 39. The first event is wrong at both ends and is
    // clamped at each; the second lies exactly on the limits and must pass unchanged.
    file.events = {{"hit", -5, 45}, {"ok", 0, 39}};
    LogWatch log;
    std::unique_ptr<Q7AnimData> data;
    ASSERT_GT(readBytes(animationFile(file), data), 0);
    EXPECT_EQ(data->events[0].from, 0);
    EXPECT_EQ(data->events[0].to, 39);
    EXPECT_EQ(data->events[1].from, 0);
    EXPECT_EQ(data->events[1].to, 39);
    // The whole log is compared, so a message for the second event or a repeated one would fail
    // the test. A bad range is repaired and the read still succeeds.
    EXPECT_EQ(log.texts(), (std::vector<std::string>{
                               "Invalid animation event range [walk][0:hit] range: from=-5, but must be in range "
                               "[0..39]. Changed to 0",
                               "Invalid animation event range [walk][0:hit] range: to=45, but must be in range "
                               "[0..39]. Changed to 39",
                           }));
}

// The frames are laid out flat, two for each name: event i has its start at 2 * i and its end at 2
// * i + 1. Lines that should be refused appear in the text alone.
struct SideFileCase {
    const char* text;
    std::vector<std::string> names;  // events added, in order
    std::vector<int32_t> frames;     // from, to of each
};

class SideFileTest : public ::testing::TestWithParam<SideFileCase> {};

TEST_P(SideFileTest, LinesThatMatchTheGrammarAddEvents)
{
    animtest::AnimationData packed;
    AnimationFile file = animtest::skeletonAnimation(30, {"root"});
    file.events = {{"stored", 1, 2}};
    packed.pack({{"walk", animationFile(file), std::string(GetParam().text), ""}});

    std::unique_ptr<Q7AnimData> data;
    MemoryStream stream;
    fill(stream, animationFile(file));
    ASSERT_GT(readAnimData(data, "walk", stream, &packed.packages), 0);
    // Events from the side file are added after the stored ones and do not replace them, so
    // "stored" stays at 0 and the expected names start at 1.
    ASSERT_EQ(data->events.size(), 1 + GetParam().names.size());
    EXPECT_STREQ(data->events[0].name, "stored");
    for (std::size_t i = 0; i < GetParam().names.size(); ++i) {
        EXPECT_EQ(std::string(data->events[i + 1].name), GetParam().names[i]);
        EXPECT_EQ(data->events[i + 1].from, GetParam().frames[2 * i]);
        EXPECT_EQ(data->events[i + 1].to, GetParam().frames[2 * i + 1]);
    }
}

// A line needs a number, two dots, a number, one space, a name and a line end. The second case
// fails on one dot, on two spaces and on a missing line end. In the third, 99 is kept although the
// animation has 30 frames, so these events are not clamped as stored ones are. A control character
// ends the name. A minus sign refuses the line, while a number too large becomes 2147483647 and is
// kept even though it lies after the end frame.
INSTANTIATE_TEST_SUITE_P(
    Grammar, SideFileTest,
    ::testing::Values(SideFileCase{"10..20 step\n", {"step"}, {10, 20}},
                      SideFileCase{"10.20 step\n10..20  step\n10..20 step", {}, {}},
                      SideFileCase{"1..2 a b\r\n3...4 x\n..4 x\n5..6\n7..8 \n0..99 fs_left\n", {"a b", "fs_left"},
                                   {1, 2, 0, 99}},
                      SideFileCase{"0..1 x\x01tail\n", {"x"}, {0, 1}},
                      SideFileCase{"-1..2 x\n1..-2 x\n99999999999..50 big\n", {"big"}, {2147483647, 50}}));

TEST(Q7AnimDataTest, SideFileNamesKeepAtMost127Characters)
{
    Q7AnimData data;
    // A side-file name that is too long is cut to 127 characters and the event is kept, whereas a
    // stored name of 128 makes the whole file invalid.
    data.readEvents("0..1 " + std::string(300, 'n') + "\n");
    ASSERT_EQ(data.events.size(), 1u);
    EXPECT_EQ(std::string(data.events[0].name), std::string(127, 'n'));
}

TEST(Q7AnimDataTest, TheSamplerClampsToTheTrackAndTheChannelToItsValues)
{
    AnimationFile file = animtest::skeletonAnimation(40, {"root"});
    // A hundred zeros in front put the channel at pool index 100, so its values equal their own
    // indices and a wrong index shows directly in the result.
    file.values.assign(100, 0.0f);
    packwriter::AnimTrack& track = file.tracks[0];
    track.firstFrame = 5;
    track.lastFrame = 10;
    track.translation[0] = appendChannel(file, {100.0f, 101.0f, 102.0f}, 3);
    std::unique_ptr<Q7AnimData> data;
    ASSERT_GT(readBytes(animationFile(file), data), 0);

    // frame -> local frame -> value: frames before 5 are local 0, after 10 local 5.
    const struct {
        int32_t frame;
        float x;
    } cases[] = {{0, 100}, {2, 100}, {5, 100}, {8, 100}, {9, 101}, {10, 102}, {30, 102}};
    for (const auto& c : cases) {
        BoneTransform pose;
        // The pose is filled beforehand to show what happens to components without a channel:
        // translation and scale keep what they had, while a rotation with no channels is set to
        // the identity.
        pose.translation = {7, 8, 9};
        pose.scale = {4, 5, 6};
        pose.rotation = {1, 1, 1, 1};
        data->sampleTrack(c.frame, 0, pose);
        EXPECT_EQ(pose.translation.x, c.x) << "frame " << c.frame;
        EXPECT_EQ(pose.translation.y, 8.0f);
        EXPECT_EQ(pose.scale, (Vector{4, 5, 6}));
        EXPECT_EQ(pose.rotation, identityQuaternion());
    }
}

TEST(Q7AnimDataTest, EveryChannelGoesToItsComponent)
{
    AnimationFile file = animtest::skeletonAnimation(2, {"root"});
    packwriter::AnimTrack& track = file.tracks[0];
    // Ten channels get the values 1 to 10 in order, so a swapped pair of components cannot go
    // unnoticed. The rotation is expected as 4, 5, 6, 7, which shows that the sampler does not
    // normalize it.
    float next = 1.0f;
    for (AnimChannel& c : track.translation)
        c = appendChannel(file, {next++});
    for (AnimChannel& c : track.rotation)
        c = appendChannel(file, {next++});
    for (AnimChannel& c : track.scale)
        c = appendChannel(file, {next++});
    std::unique_ptr<Q7AnimData> data;
    ASSERT_GT(readBytes(animationFile(file), data), 0);
    BoneTransform pose;
    data->sampleTrack(0, 0, pose);
    EXPECT_EQ(pose.translation, (Vector{1, 2, 3}));
    EXPECT_EQ(pose.rotation, (Quaternion{4, 5, 6, 7}));
    EXPECT_EQ(pose.scale, (Vector{8, 9, 10}));
}

TEST(Q7AnimDataTest, RootTransformScalesRotatesThenMoves)
{
    AnimationFile file = animtest::skeletonAnimation(3, {"arm", "root"});
    // The root is the second track, so it has to be found by its name and not by its place.
    packwriter::AnimTrack& root = file.tracks[1];
    const float half = std::sqrt(0.5f);
    root.rotation[2] = appendChannel(file, {half, 0.0f});  // 90 degrees about z at frame 0
    root.rotation[3] = appendChannel(file, {half, 1.0f});
    root.scale[0] = appendChannel(file, {2.0f});
    root.translation[0] = appendChannel(file, {10.0f});
    root.translation[2] = appendChannel(file, {-3.0f});
    std::unique_ptr<Q7AnimData> data;
    ASSERT_GT(readBytes(animationFile(file), data), 0);

    Matrix43 m;
    ASSERT_TRUE(data->rootTransform(m, true));
    Vector p{1.0f, 0.0f, 0.0f};
    p.transform(m);
    // (1,0,0) scaled to (2,0,0), turned to (0,2,0), moved by (10,0,-3).
    EXPECT_NEAR(p.x, 10.0f, 1e-5f);
    EXPECT_NEAR(p.y, 2.0f, 1e-5f);
    EXPECT_NEAR(p.z, -3.0f, 1e-5f);
    // A second point on the y axis shows that a scale without a channel counts as 1: (0,1,0) keeps
    // its length, is turned to (-1,0,0) and is moved to x = 9.
    Vector q{0.0f, 1.0f, 0.0f};
    q.transform(m);
    EXPECT_NEAR(q.x, 9.0f, 1e-5f);
    EXPECT_NEAR(q.y, 0.0f, 1e-5f);
}

// Both queries fail for lack of a "root" track, and the second argument decides whether that is
// worth a message. Comparing the whole log at the end shows that the optional query added nothing.
TEST(Q7AnimDataTest, WithoutARootTrackOnlyTheRequiredQueryLogs)
{
    std::unique_ptr<Q7AnimData> data;
    ASSERT_GT(readBytes(animationFile(animtest::skeletonAnimation(3, {"arm"})), data), 0);
    Matrix43 m;
    LogWatch log;
    EXPECT_FALSE(data->rootTransform(m, false));
    EXPECT_TRUE(log.texts().empty());
    EXPECT_FALSE(data->rootTransform(m, true));
    EXPECT_EQ(log.texts(), std::vector<std::string>{"Required root bone for animation"});
}

// The damage is done to the description before it becomes bytes. A plain function pointer is
// enough because the lambdas below capture nothing.
struct DamagedCase {
    const char* what;
    void (*damage)(AnimationFile&);
};

class DamagedAnimationTest : public ::testing::TestWithParam<DamagedCase> {};

TEST_P(DamagedAnimationTest, IsRefusedWithTheFormatMessage)
{
    AnimationFile file = animtest::skeletonAnimation(10, {"root"});
    // The pool holds exactly two values, at 0 and 1, so 2 is the first index outside it. The file
    // is valid until damage() runs, which leaves the chosen fault as the one reason for a refusal.
    file.tracks[0].translation[0] = appendChannel(file, {1.0f, 2.0f});
    file.events = {{"e", 1, 2}};
    GetParam().damage(file);
    LogWatch log;
    std::unique_ptr<Q7AnimData> data;
    EXPECT_EQ(readBytes(animationFile(file), data), -1);
    EXPECT_TRUE(log.saw(DamagedMessage));
    // The object exists even after a failed read, so a caller has to judge by the return value and
    // not by the pointer.
    EXPECT_NE(data, nullptr);
}

// The counts claim more than the bytes that follow can hold. The value count is chosen near a
// trap: 0x40000000 floats of 4 bytes are 0x100000000 bytes, which is 0 in 32 bits, so a size check
// done in 32 bits would let it through. A channel is written as start frame, first index, last
// index. A name of 128 characters leaves no room for its terminator.
INSTANTIATE_TEST_SUITE_P(
    Files, DamagedAnimationTest,
    ::testing::Values(
        DamagedCase{"track count past the bytes", [](AnimationFile& f) { f.trackCount = 0x10000000u; }},
        DamagedCase{"value count past the bytes", [](AnimationFile& f) { f.valueCount = 0x40000000u; }},
        DamagedCase{"event count past the bytes", [](AnimationFile& f) { f.eventCount = 3; }},
        DamagedCase{"first index past the pool", [](AnimationFile& f) { f.tracks[0].scale[1] = {0, 2, 2}; }},
        DamagedCase{"last index past the pool", [](AnimationFile& f) { f.tracks[0].translation[0].lastIndex = 2; }},
        DamagedCase{"negative last index", [](AnimationFile& f) { f.tracks[0].rotation[0] = {0, 1, -1}; }},
        DamagedCase{"track name of 128", [](AnimationFile& f) { f.tracks[0].name = std::string(128, 'r'); }},
        DamagedCase{"unterminated event name", [](AnimationFile& f) { f.events[0].name = std::string(128, 'e'); }}),
    [](const ::testing::TestParamInfo<DamagedCase>& info) {
        std::string name = info.param.what;
        // Test names may hold letters, digits and underscores, so the spaces of the description
        // are replaced. The cast is needed because isalnum is undefined for negative char values.
        for (char& c : name)
            c = std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
        return name;
    });

TEST(Q7AnimDataTest, ATrackNameOf127AndAChannelEndingOnThePoolAreTaken)
{
    AnimationFile file = animtest::skeletonAnimation(10, {std::string(127, 'r')});
    // This is the accepted side of the limits tested above: the channel's last index is 1 in a
    // pool of two values, and the name uses all 127 characters.
    file.tracks[0].rotation[1] = appendChannel(file, {1.0f, 2.0f});
    std::unique_ptr<Q7AnimData> data;
    ASSERT_GT(readBytes(animationFile(file), data), 0);
    EXPECT_EQ(std::string(data->tracks[0].name), std::string(127, 'r'));
}

TEST(Q7AnimDataTest, AShortFilePassesTheStreamFailureUpWithoutTheFormatMessage)
{
    Bytes bytes = animationFile(animtest::skeletonAnimation(10, {"root"}));
    // Two bytes are missing at the end, so the stream itself runs out.
    bytes.resize(bytes.size() - 2);
    LogWatch log;
    std::unique_ptr<Q7AnimData> data;
    // The check asks for a negative value and not for -1, because the code comes from the stream.
    // The missing format message separates a file cut short from one whose content is wrong.
    EXPECT_LT(readBytes(bytes, data), 0);
    EXPECT_FALSE(log.saw(DamagedMessage));
}

} // namespace
