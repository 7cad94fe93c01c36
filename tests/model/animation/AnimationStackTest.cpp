// Animation stacks playing compiled sequences of packaged animations on an
// injected 0.04 s clock: fades and cross-fades, elements one after another and
// by weight, loops, holds, events, root motion, bone blending, and the stack's
// saved record.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <span>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/DataStream.h"
#include "core/Time.h"
#include "model/animation/AnimationDataManager.h"
#include "model/animation/AnimationOwner.h"
#include "model/animation/AnimationStack.h"
#include "model/animation/AnimationTrackerMap.h"
#include "tests/model/animation/AnimationFixture.h"
#include "tests/support/LogWatch.h"

namespace {

using packwriter::AnimationFile;
using testsupport::LogWatch;

// Blend weights for the five levels, all 1, so that a pose read in these tests depends on the
// instances' own weights alone.
constexpr float FullLevels[5] = {1, 1, 1, 1, 1};

// A model with the bones "root" and "arm" that records what playback tells it.
class TestOwner : public AnimationOwner {
public:
    // Keeps a reference, not a copy, so the manager has to outlive the owner and the stack built
    // on it.
    explicit TestOwner(AnimationDataManager& animations) : animations_(animations) {}

    const char* objectName() const override { return "hero"; }
    const char* modelDataName() const override { return "man"; }
    uint32_t& modelFlags() override { return flags; }
    AnimationDataManager& animations() override { return animations_; }
    // Fills boneMap with one track index per entry of bones, -1 where the animation has no track
    // for it. The tests edit bones before they play something, because the mapping is taken from
    // the list as it stands at that moment.
    bool bindBones(const Q7AnimData& data, int32_t level, std::vector<int32_t>& boneMap) override
    {
        return mapAnimationTracks(bones, objectName(), data, map, level, boneMap);
    }
    void onAnimationEvent(AnimationInstance&, const AnimationEvent* event, const CurrentTime&, int32_t phase) override
    {
        // Phase 0 marks the start of an event and is written as "+", another phase as "-". A call
        // without an event is recorded as "release_sounds", so it shows up in the list instead of
        // dereferencing null.
        events.push_back(std::string(event ? event->name : "release_sounds") + (phase == 0 ? "+" : "-"));
    }
    void placeRoot(const Matrix43& root) override { placed.push_back(root); }
    void sequenceEnded() override { ++ended; }
    float trackerResetTime() const override { return resetTime; }
    void requestTrackerReset() override { ++resets; }
    void stopSoundGroup(const AnimationInstance&) override {}

    // Handed out by reference through modelFlags, so playback sets bits here directly and a test
    // can set some before playing.
    uint32_t flags = 0;
    // The order gives the bone indices passed to blendBone: root is 0 and arm is 1. The packaged
    // tracks run the other way, arm 0 and root 1, so a mix-up of bone and track index shows as a
    // wrong pose.
    std::vector<std::string_view> bones = {"root", "arm"};
    // Stays empty in this fixture. A bone the map does not name is not masked, which is why arm
    // follows its track at level 0.
    AnimationMapData map;
    std::vector<std::string> events;
    std::vector<Matrix43> placed;
    int ended = 0;
    int resets = 0;
    float resetTime = 0.0f;

private:
    AnimationDataManager& animations_;
};

// An animation of `frames` frames whose "arm" moves x by `armStep` units per frame
// and whose "root" moves z by two units per frame.
AnimationFile movingAnimation(uint32_t frames, float armStep = 1.0f)
{
    // The names are given in sorted order, and the track indices used below follow it: track 0 is
    // arm, track 1 is root.
    AnimationFile file = animtest::skeletonAnimation(frames, {"arm", "root"});
    std::vector<float> arm, root;
    for (uint32_t f = 0; f < frames; ++f) {
        arm.push_back(armStep * static_cast<float>(f));
        root.push_back(2.0f * static_cast<float>(f));
    }
    // Arm moves along x and root along z, so each test can tell from the axis which bone it is
    // reading. At frame 5 with the default step, arm is at x 5 and root at z 10.
    file.tracks[0].translation[0] = appendChannel(file, arm);
    file.tracks[1].translation[2] = appendChannel(file, root);
    return file;
}

// One default step is exactly one frame of the packaged animations: 26 frames span 25 intervals of
// 0.04 s, which is 1 s, and the 11 frames of wave span 0.4 s. The step counts in the tests rest on
// this.
CurrentTime frame(double delta = 0.04)
{
    CurrentTime time;
    time.game = time.world = time.real = {0.0, delta, 0.0};
    return time;
}

// Packs seven small animations, then builds the manager, the owner and the stack in that order,
// since each one refers to the one before it.
class AnimationStackTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        AnimationFile loop = movingAnimation(26);
        loop.flags = Q7AnimData::LoopedFlag;
        AnimationFile events = movingAnimation(26);
        // Each event is a name with its start and end frame. The three lie early, in the middle
        // and at the end, so a fade of known length can cut some off and let others through.
        events.events = {{"early", 1, 2}, {"long", 10, 20}, {"late", 24, 25}};
        AnimationFile wrapping = movingAnimation(26);
        wrapping.flags = Q7AnimData::LoopedFlag;
        wrapping.events = {{"wrap", 25, 25}};
        AnimationFile crowded = movingAnimation(26);
        // Seventy events are six more than the 64 that can be tracked for one instance. They share
        // frames 5 and 6, so a short run crosses them together.
        for (int i = 0; i < 70; ++i)
            crowded.events.push_back({"e" + std::to_string(i), 5, 6});
        data.pack({{"walk", animationFile(movingAnimation(26)), std::nullopt, ""},
                   {"loop", animationFile(loop), std::nullopt, ""},
                   {"wave", animationFile(movingAnimation(11, 10.0f)), std::nullopt, ""},
                   {"wrapping", animationFile(wrapping), std::nullopt, ""},
                   {"events", animationFile(events), std::nullopt, ""},
                   {"crowded", animationFile(crowded), std::nullopt, ""},
                   {"one", animationFile(movingAnimation(1)), std::nullopt, ""}});
        manager = std::make_unique<AnimationDataManager>(data.services());
        owner = std::make_unique<TestOwner>(*manager);
        stack = std::make_unique<AnimationStack>(*owner);
    }
    void TearDown() override
    {
        // The stack goes first because its instances hold references to resources of the manager,
        // whose items are destroyed next.
        stack.reset();
        manager->destroyItems();
    }

    // Compiles the text and plays it; false means that either step refused. In the texts, the
    // number before a bracket is the blend period in seconds, "&0.3" adds a partial element of
    // weight 0.3, "-" before a name reverses it, and ",2" after the name doubles the speed. A
    // closing "&" stores the sequence for repeating, and a leading "^" has the owner told when it
    // ends.
    bool play(const char* text, int32_t level = 0, bool forceRepeat = false)
    {
        AnimationSequence sequence;
        return sequence.compile(text, *manager) && stack->play(sequence, level, forceRepeat, false, false);
    }
    // Steps the stack by whole frames, so run(25) is 1 s. With eventsHeld the time still advances
    // but events are not delivered.
    void run(int frames, bool eventsHeld = false)
    {
        for (int i = 0; i < frames; ++i)
            stack->update(frame(), eventsHeld);
    }
    // The blended pose of a bone over the identity.
    BoneTransform pose(int32_t bone)
    {
        // blendBone changes base in place, so each call starts from a fresh identity. The motion
        // is required by the call but dropped here.
        BoneTransform base;
        BoneTransform motion = BoneTransform::zero();
        stack->blendBone(base, motion, BoneTransform::zero(), bone, FullLevels, 0);
        return base;
    }

    animtest::AnimationData data;
    std::unique_ptr<AnimationDataManager> manager;
    std::unique_ptr<TestOwner> owner;
    std::unique_ptr<AnimationStack> stack;
};

TEST_F(AnimationStackTest, AnImmediateFirstElementShowsAtFullWeightInTheFirstFrame)
{
    // A blend period of 0 skips the fade: the weight is 1 after a single step, and that step has
    // already advanced the animation one frame out of 25.
    ASSERT_TRUE(play("0[walk]"));
    run(1);
    ASSERT_EQ(stack->instances.size(), 1u);
    EXPECT_EQ(stack->instances[0]->blender.value, 1.0f);
    EXPECT_NEAR(stack->instances[0]->position, 1.0 / 25.0, 1e-6);
    EXPECT_NEAR(pose(1).translation.x, 1.0f, 1e-5f);
}

TEST_F(AnimationStackTest, ANewSequenceCrossFadesOverItsBlendPeriod)
{
    ASSERT_TRUE(play("0[loop]"));
    run(5);
    ASSERT_TRUE(play("1[walk]"));
    // The old instance stays in front of the new one while both fade, so index 0 is loop until it
    // is removed and walk moves up to its place.
    ASSERT_EQ(stack->instances.size(), 2u);
    run(13);  // 0.52 s
    EXPECT_NEAR(stack->instances[0]->blender.value, 0.48f, 1e-4f);
    EXPECT_NEAR(stack->instances[1]->blender.value, 0.52f, 1e-4f);
    // The 26 steps make 1.04 s, just past the 1 s period. The faded-out loop is then dropped and
    // the survivor has exactly 1, not a rounded sum of steps.
    run(13);
    EXPECT_EQ(stack->instances.size(), 1u);
    EXPECT_STREQ(stack->instances[0]->name(), "walk");
    EXPECT_EQ(stack->instances[0]->blender.value, 1.0f);
}

TEST_F(AnimationStackTest, TheNextElementStartsWhenTheFirstBeginsToFadeOut)
{
    // walk plays 1 s, then wave fades in over 0.5 s while walk fades out.
    ASSERT_TRUE(play("0[walk] 0.5[wave]"));
    // Both elements get their instance at once, although wave has to wait; its weight and position
    // stay at 0 until the fade begins. The references below remain good because 30 steps end
    // inside the fade, before walk could be removed.
    ASSERT_EQ(stack->instances.size(), 2u);
    AnimationInstance& walk = *stack->instances[0];
    AnimationInstance& wave = *stack->instances[1];
    run(25);
    EXPECT_NEAR(walk.blender.value, 1.0f, 1e-4f);
    EXPECT_NEAR(wave.blender.value, 0.0f, 1e-4f);
    EXPECT_NEAR(wave.position, 0.0, 1e-5);
    run(5);  // 0.2 s into the fade
    EXPECT_NEAR(walk.blender.value, 0.6f, 1e-4f);
    EXPECT_NEAR(wave.blender.value, 0.4f, 1e-4f);
    // The wave moves only for the time its fade has run: 0.2 s of 0.4 s.
    EXPECT_NEAR(wave.position, 0.5, 1e-5);
}

TEST_F(AnimationStackTest, APartialElementPlaysTogetherWithItsFullElement)
{
    ASSERT_TRUE(play("0[walk] &0.3[wave]"));
    ASSERT_EQ(stack->instances.size(), 2u);
    // A full element keeps what its partial elements leave over, here 1 - 0.3 = 0.7. This weight
    // is separate from the blender value, which reaches 1 for both.
    EXPECT_FLOAT_EQ(stack->instances[0]->weight, 0.7f);
    EXPECT_FLOAT_EQ(stack->instances[1]->weight, 0.3f);
    run(5);
    EXPECT_EQ(stack->instances[0]->blender.value, 1.0f);
    EXPECT_EQ(stack->instances[1]->blender.value, 1.0f);
    // frame 5 of each: arm 0.7 x 5 + 0.3 x 50 (wave: 10 frames in 0.4 s, 0.2 s = frame 5).
    EXPECT_NEAR(pose(1).translation.x, 18.5f, 1e-4f);
}

TEST_F(AnimationStackTest, ALoopAdvancesAFramePerStepAndWrapsPastItsEnd)
{
    ASSERT_TRUE(play("0[loop]"));
    AnimationInstance& loop = *stack->instances[0];
    run(1);
    EXPECT_NEAR(loop.position, 1.0 / 25.0, 1e-6);
    // That makes 27 steps on a length of 25 intervals, so the position is 27 - 25 = 2 frames.
    // Frame 25 counts as the end of the loop, not as an additional step before the wrap.
    run(26);
    EXPECT_NEAR(loop.position, 2.0 / 25.0, 1e-5);
    EXPECT_NEAR(pose(1).translation.x, 2.0f, 1e-3f);
}

TEST_F(AnimationStackTest, AnAnimationWithoutLoopHoldsItsLastFrame)
{
    ASSERT_TRUE(play("0[walk]"));
    // The 40 steps last 1.6 s, well past the 1 s length. The position is compared exactly because
    // it is clamped to the end, and the instance remains to hold the pose. The owner hears
    // nothing, since the sequence has no "^".
    run(40);
    ASSERT_EQ(stack->instances.size(), 1u);
    EXPECT_EQ(stack->instances[0]->position, 1.0);
    EXPECT_NEAR(pose(1).translation.x, 25.0f, 1e-4f);
    EXPECT_EQ(owner->ended, 0);
}

TEST_F(AnimationStackTest, AReversedElementRunsFromItsEndAndStopsAtZero)
{
    ASSERT_TRUE(play("0[-walk]"));
    // It starts at 1 and loses 1/25 a step: 1 - 5/25 = 0.8. The 30 further steps would lead below
    // zero, where the position is clamped.
    run(5);
    EXPECT_NEAR(stack->instances[0]->position, 0.8, 1e-5);
    run(30);
    EXPECT_EQ(stack->instances[0]->position, 0.0);
}

TEST_F(AnimationStackTest, EventsFireOnlyWhileTheInstanceDominates)
{
    // "events" fades in over 1 s (value 0.04 per step) while walk fades out. An
    // event crossed below 0.7 waits; its end crossed before that cancels it.
    ASSERT_TRUE(play("0[walk]"));
    run(1);
    ASSERT_TRUE(play("1[events]"));
    // With 17 steps the fade stands at 0.68, still under the threshold, while playback has passed
    // the start of "long" at frame 10 and the whole of "early".
    run(17);
    EXPECT_TRUE(owner->events.empty());
    run(1);  // 0.72: "long" (started at frame 10) fires now; "early" ended before
    EXPECT_EQ(owner->events, std::vector<std::string>{"long+"});
    // By step 26 the animation has passed frame 20, which ends "long", and frames 24 and 25, which
    // start and end "late". Each start comes before its own end.
    run(8);
    EXPECT_EQ(owner->events, (std::vector<std::string>{"long+", "long-", "late+", "late-"}));
}

TEST_F(AnimationStackTest, AnEventCrossedByAWrapFires)
{
    // Two frames a step: 24 is followed by 1, passing the event at 25.
    ASSERT_TRUE(play("0[wrapping ,2]"));
    // Nothing is reported up to step 13, and one further update delivers both phases. The event
    // starts and ends on frame 25, so its start and end are crossed together and must still arrive
    // in that order.
    run(13);
    EXPECT_TRUE(owner->events.empty());
    run(1);
    EXPECT_EQ(owner->events, (std::vector<std::string>{"wrap+", "wrap-"}));
}

TEST_F(AnimationStackTest, HeldEventsDoNotFireAndMarkTheBoundsDirty)
{
    ASSERT_TRUE(play("0[events]"));
    // Twenty steps pass the start of "early" and "long" at full weight, so it is the hold that
    // keeps the list empty, not the weight threshold.
    run(20, true);
    EXPECT_TRUE(owner->events.empty());
    EXPECT_NE(owner->flags & AnimationOwner::BoundsDirty, 0u);
}

TEST_F(AnimationStackTest, EventsPastTheSixtyFourthNeverFireAndAreLoggedOnce)
{
    LogWatch log;
    ASSERT_TRUE(play("0[crowded]"));
    run(10);
    EXPECT_EQ(owner->events.size(), 128u);  // 64 starts and 64 ends
    run(30);
    EXPECT_EQ(owner->events.size(), 128u);
    // Events are tracked as bits 0 to 63, so index 64 is the first one out of range. Forty updates
    // must give a single line for it. The count matches this exact text, so lines about other
    // indices would not enter it.
    int logged = 0;
    for (const std::string& text : log.texts())
        logged += text == "Can't set bit 64: out of data range [0..64]" ? 1 : 0;
    EXPECT_EQ(logged, 1);
}

TEST_F(AnimationStackTest, RootMotionOverALoopBoundaryNeverTakesTheJumpBack)
{
    ASSERT_TRUE(play("0[loop]"));
    // Declared outside the loop because it collects the motion of each step, while base is reset
    // every time. A plain difference between the last and first sample would give 10 - 2 = 8,
    // since the loop is back at frame 5 after 30 steps.
    BoneTransform moved = BoneTransform::zero();
    for (int f = 0; f < 30; ++f) {
        stack->update(frame(), false);
        BoneTransform base;
        stack->blendBone(base, moved, BoneTransform::zero(), 0, FullLevels, AnimationInstance::RootMotion);
    }
    // 2 units a frame from the first sample on (29 steps); the wrap adds the end,
    // then from the start.
    EXPECT_NEAR(moved.translation.z, 58.0f, 1e-3f);
}

TEST_F(AnimationStackTest, AMissingBoneKeepsTheBase)
{
    // "tail" has no track, yet the animation is still accepted because the other two bones match.
    // Index 2 then tests a bone without a track, and index 9 one beyond the bone list; both return
    // false, and base must keep its values.
    owner->bones = {"root", "arm", "tail"};
    ASSERT_TRUE(play("0[walk]"));
    run(3);
    BoneTransform base;
    base.translation = {7, 8, 9};
    BoneTransform motion = BoneTransform::zero();
    EXPECT_FALSE(stack->blendBone(base, motion, BoneTransform::zero(), 2, FullLevels, 0));
    EXPECT_EQ(base.translation, (Vector{7, 8, 9}));
    EXPECT_FALSE(stack->blendBone(base, motion, BoneTransform::zero(), 9, FullLevels, 0));
}

TEST_F(AnimationStackTest, TwoBlendedInstancesGiveTheWeightedPose)
{
    ASSERT_TRUE(play("0[walk] &0.25[wave]"));
    run(3);
    // walk at frame 3 (x 3), wave at 0.12 s of 0.4 s = frame 3 (x 30): over a base of
    // x 1 with the offset (0.5, 0, 0): 1 + 0.75 (3.5 - 1) + 0.25 (30.5 - 1).
    BoneTransform base;
    base.translation = {1, 0, 0};
    BoneTransform offset = BoneTransform::zero();
    offset.translation = {0.5f, 0, 0};
    BoneTransform motion = BoneTransform::zero();
    // AddOffset puts the offset on each sample before it is weighted, so walk counts as 3.5 and
    // wave as 30.5. The result is 1 + 1.875 + 7.375 = 10.25.
    ASSERT_TRUE(stack->blendBone(base, motion, offset, 1, FullLevels, AnimationInstance::AddOffset));
    EXPECT_NEAR(base.translation.x, 1.0f + 0.75f * 2.5f + 0.25f * 29.5f, 1e-4f);
    EXPECT_EQ(base.scale, (Vector{1, 1, 1}));
    // A level weight of 0 leaves the pose untouched.
    const float none[5] = {};
    BoneTransform untouched;
    untouched.scale = {2, 2, 2};
    EXPECT_FALSE(stack->blendBone(untouched, motion, offset, 1, none, 0));
    EXPECT_EQ(untouched.scale, (Vector{2, 2, 2}));
}

TEST_F(AnimationStackTest, ARepeatingSequencePlaysAgainAndANotifyingOneTellsTheOwner)
{
    // forceRepeat stores the sequence in repeatSequence even though the text does not ask for it.
    // The 30 steps cover three lengths of wave, and one instance is left without the owner being
    // told of an end.
    ASSERT_TRUE(play("0[wave]", 0, true));
    EXPECT_EQ(stack->repeatSequence.elements.size(), 1u);
    run(30);
    EXPECT_EQ(owner->ended, 0);
    EXPECT_EQ(stack->instances.size(), 1u);

    // Playing a sequence that does not repeat clears the stored one, otherwise it would start
    // again. Wave needs 10 steps, and the eleventh makes sure its end has been reached, which is
    // reported once.
    ASSERT_TRUE(play("^0[wave]"));
    EXPECT_TRUE(stack->repeatSequence.elements.empty());
    run(11);
    EXPECT_EQ(owner->ended, 1);
}

TEST_F(AnimationStackTest, AOneFrameAnimationPlayedDirectlyHoldsItsFrame)
{
    // Filled in by hand instead of compiled from text, so play receives the element directly. One
    // frame has no interval to move across, so the position has to stay at 0 rather than come from
    // a division by a zero length.
    AnimationSequence sequence;
    sequence.elements.emplace_back();
    std::strcpy(sequence.elements[0].name, "one");
    sequence.elements[0].blendPeriod = 0;
    sequence.elements[0].speed = 1;
    sequence.elements[0].weight = 1;
    sequence.elements[0].playLength = 1;
    ASSERT_TRUE(stack->play(sequence, 0, false, false, false));
    run(3);
    ASSERT_EQ(stack->instances.size(), 1u);
    EXPECT_EQ(stack->instances[0]->position, 0.0);
    EXPECT_EQ(stack->instances[0]->frameA, 0);
    EXPECT_NEAR(pose(0).translation.z, 0.0f, 1e-6f);
}

TEST_F(AnimationStackTest, AnInstanceWhoseBonesDoNotMatchIsRejectedOnARegisteredModel)
{
    // Set before playing, because the refusal is expected for a model with this flag. No bone of
    // the list has a track here, unlike the test with a missing "tail", where two others match.
    owner->flags |= AnimationOwner::RenderRegistered;
    owner->bones = {"tail"};
    LogWatch log;
    EXPECT_FALSE(play("0[walk]"));
    EXPECT_TRUE(stack->instances.empty());
    EXPECT_TRUE(log.saw("\r\n\r\nCan't use animation [walk] for model [man] (object [hero]) - bone name's DIFFERENT"));
}

TEST_F(AnimationStackTest, PushingTwiceIsRefused)
{
    ASSERT_TRUE(play("0[walk]"));
    run(1);
    AnimationInstance& walk = *stack->instances[0];
    // The first push succeeds even though the instance is already playing, so play alone does not
    // mark it as pushed.
    ASSERT_TRUE(walk.push());
    LogWatch log;
    EXPECT_FALSE(walk.push());
    EXPECT_TRUE(log.saw("Animation [walk]->[hero] (man): Can't push animation on stack: Already registered"));
    // The refused call must not take another reference, or the animation would be held after its
    // instance is gone.
    EXPECT_EQ(walk.resource().references(), 1);
}

TEST_F(AnimationStackTest, TheRecordReadsBackByteForByte)
{
    ASSERT_TRUE(play("0[walk] &0.3[wave] 0.5[loop] &"));
    // Seven steps bring the instances to positions other than their starting ones, so the
    // comparison covers real playback state.
    run(7);
    MemoryStream first;
    const int written = stack->write(first);
    ASSERT_GT(written, 0);
    EXPECT_EQ(written, first.size());

    AnimationStack copy(*owner);
    first.setPosition(0);
    // read returns the number of bytes it consumed, which has to equal what write reported. The
    // stream is rewound first, as writing left it at its end.
    ASSERT_EQ(copy.read(first), written);
    ASSERT_EQ(copy.instances.size(), 3u);
    // The pushed state is not carried over to the copy, while the sequence stored by the closing
    // "&" is, with its three elements.
    EXPECT_FALSE(copy.instances[0]->has(AnimationInstance::Pushed));
    EXPECT_EQ(copy.repeatSequence.elements.size(), 3u);
    MemoryStream second;
    ASSERT_EQ(copy.write(second), written);
    EXPECT_EQ(0, std::memcmp(first.data(), second.data(), static_cast<std::size_t>(written)));
}

TEST_F(AnimationStackTest, AnInstanceOfAMissingFileIsRestoredByName)
{
    ASSERT_TRUE(play("0[walk] &0.5[wave]"));
    run(2);
    MemoryStream record;
    ASSERT_GT(stack->write(record), 0);
    // The same record naming an animation that is gone: "walk" becomes "gone".
    uint8_t* bytes = record.data();
    // The new name has the same length, so the sizes in the record stay correct. Each occurrence
    // is replaced, and the bound i + 4 keeps the comparison inside the record.
    for (int i = 0; i + 4 <= record.size(); ++i) {
        if (std::memcmp(bytes + i, "walk", 4) == 0)
            std::memcpy(bytes + i, "gone", 4);
    }
    AnimationStack restored(*owner);
    record.setPosition(0);
    LogWatch log;
    // A missing file does not fail the read: the whole record is consumed, the first instance
    // keeps its name with an unavailable resource, and wave after it is still restored in its
    // place.
    ASSERT_EQ(restored.read(record), record.size());
    ASSERT_EQ(restored.instances.size(), 2u);
    EXPECT_STREQ(restored.instances[0]->name(), "gone");
    EXPECT_TRUE(restored.instances[0]->resource().entry.has(ResourceEntryBase::unavailable));
    EXPECT_STREQ(restored.instances[1]->name(), "wave");
    EXPECT_TRUE(log.saw("Fail while create animation data [gone]: Resource file [gone.ani4] not found"));
}

// A stored instance whose playback cannot go on refuses the stack's record: the
// next update would take its numbers into frame indices.
TEST_F(AnimationStackTest, InstanceStatesThatCannotPlayAreRefused)
{
    // The damage functions capture nothing, so they convert to plain function pointers. Each
    // spoils one field of an otherwise good instance, which ties a refusal to that field.
    struct Case {
        const char* what;
        void (*damage)(AnimationInstance&);
    };
    const Case cases[] = {
        {"position not a number", [](AnimationInstance& i) { i.position = std::numeric_limits<double>::quiet_NaN(); }},
        {"position past the end", [](AnimationInstance& i) { i.position = 1.5; }},
        {"previous position before the start", [](AnimationInstance& i) { i.previousPosition = -0.5; }},
        {"no direction", [](AnimationInstance& i) { i.direction = 0.0f; }},
        {"infinite speed", [](AnimationInstance& i) { i.speed = std::numeric_limits<float>::infinity(); }},
        {"frame step past the length", [](AnimationInstance& i) { i.frameStep = 2.0; }},
        {"last frame without a next", [](AnimationInstance& i) { i.lastFrame = std::numeric_limits<int32_t>::max(); }},
        {"fraction not a number", [](AnimationInstance& i) { i.fraction = std::numeric_limits<double>::quiet_NaN(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        stack = std::make_unique<AnimationStack>(*owner);
        ASSERT_TRUE(play("0[loop]"));
        run(2);
        // Applied after the updates and right before writing, so no update works with the bad
        // number. Writing still succeeds; the check belongs to reading, which returns -1.
        c.damage(*stack->instances[0]);
        MemoryStream record;
        ASSERT_GT(stack->write(record), 0);
        record.setPosition(0);
        AnimationStack restored(*owner);
        LogWatch log;
        EXPECT_EQ(restored.read(record), -1);
        EXPECT_TRUE(log.saw("Invalid animation stack record: instance [loop] out of range"));
    }
}

// The largest speed a sequence text gives (the largest float) on a loop over a
// long frame: the step is more lengths than a float holds, and the frame still
// ends with the loop on its length.
TEST_F(AnimationStackTest, TheLargestSpeedKeepsALoopOnItsLength)
{
    ASSERT_TRUE(play("0[loop 1,340000000000000000000000000000000000000]"));
    ASSERT_EQ(stack->instances[0]->speed, 3.4e38f);
    // Two seconds at this speed on a 1 s loop make 6.8e38 lengths, above the float limit of about
    // 3.4e38. As an infinity this would turn into NaN when wrapped, and NaN fails both bounds
    // below.
    stack->update(frame(2.0), false);
    const AnimationInstance& loop = *stack->instances[0];
    EXPECT_GE(loop.position, 0.0);
    EXPECT_LE(loop.position, 1.0);
    EXPECT_GE(loop.frameA, 0);
    EXPECT_LE(loop.frameA, 25);
}

TEST_F(AnimationStackTest, DamagedRecordsAreRefused)
{
    // A default blender written by its own code gives a valid block for the records below, so
    // their refusal does not come from this part.
    MemoryStream blender;
    ASSERT_GT(BlenderHeader{}.write(blender), 0);
    // Builds the start of a stack record in the order it is read, ending with the instance count
    // and the first name. Only these last values vary.
    const auto record = [&](int32_t count, uint16_t nameLength) {
        packwriter::ByteWriter out;
        out.u64(0).bytes(std::span<const uint8_t>(blender.data(), static_cast<std::size_t>(blender.size())));
        out.i32(-1).bytes(packwriter::sequenceRecord(0, {}));
        out.i32(count).u16(nameLength).bytes(std::string(nameLength, 'n'));
        return out.take();
    };
    // The first two pairs damage the count, too large and negative, with a short name. The other
    // two keep a count of 1 and give a name length that is too long.
    for (const auto& [count, length] : {std::pair{1000, 4}, std::pair{-1, 4}, std::pair{1, 128}, std::pair{1, 300}}) {
        const packwriter::Bytes bytes = record(count, static_cast<uint16_t>(length));
        MemoryStream in;
        in.write(bytes.data(), static_cast<int>(bytes.size()));
        in.setPosition(0);
        AnimationStack restored(*owner);
        LogWatch log;
        EXPECT_EQ(restored.read(in), -1) << count << " " << length;
        EXPECT_FALSE(log.texts().empty());
        // A refused record must leave no half-read instances behind.
        EXPECT_TRUE(restored.instances.empty());
    }
}

} // namespace
