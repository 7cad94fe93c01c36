// Sequence texts compiled against packaged animations: the elements and flags of
// a table of texts, the weights rule, syntax errors with their caret lines, and
// the stored record read from packwriter's bytes and written back.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/DataStream.h"
#include "model/animation/AnimationDataManager.h"
#include "model/animation/AnimationSequence.h"
#include "tests/model/animation/AnimationFixture.h"
#include "tests/support/LogWatch.h"

namespace {

using Element = AnimationSequenceElement;
using testsupport::LogWatch;

// Shared by most expected elements: unless the text gives a plain number after the name, the play
// length counts repetitions.
constexpr uint32_t Reps = Element::LengthIsRepetitions;

class SequenceFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The frame counts differ so that durations can be told apart. The looped flag in the file
        // of "run" is what makes its elements carry Looped, with nothing in the text asking for
        // it.
        packwriter::AnimationFile run = animtest::skeletonAnimation(11, {"root"});
        run.flags = 1;  // looped
        data.pack({{"walk", animationFile(animtest::skeletonAnimation(26, {"root"})), std::nullopt, ""},
                   {"run", animationFile(run), std::nullopt, ""},
                   {"wave", animationFile(animtest::skeletonAnimation(6, {"root"})), std::nullopt, ""},
                   {"one", animationFile(animtest::skeletonAnimation(1, {"root"})), std::nullopt, ""}});
        manager = std::make_unique<AnimationDataManager>(data.services());
    }
    // The slots are removed while the fixture's package data still exists. The manager is also
    // declared after data, so it is destroyed first.
    void TearDown() override { manager->destroyItems(); }

    animtest::AnimationData data;
    std::unique_ptr<AnimationDataManager> manager;
};

// What one compiled element must hold.
struct Expected {
    const char* name;
    // The flags are compared as a whole, so an unexpected extra bit fails a case just as a missing
    // one does.
    uint32_t flags;
    // For "[walk 2.5 ,0.5]" these are blend period 1, start 0, play length 2.5, speed 0.5 and
    // weight 1. With "x2" in place of 2.5 the length would be 2 and counted in repetitions.
    double blendPeriod, start, playLength, speed, weight;
};

struct CompileCase {
    const char* text;
    uint32_t sequenceFlags;
    // A partial weight is taken from the full element before it. In "[walk] &0.25[wave] &0.25[run]
    // [wave]" walk keeps 1 - 0.25 - 0.25 = 0.5, and the last wave starts afresh at 1. Partial
    // elements also take over the blend period, so in "0.5[walk] &0.3[wave]" both have 0.5.
    std::vector<Expected> elements;
};

class CompileTest : public SequenceFixture, public ::testing::WithParamInterface<CompileCase> {};

TEST_P(CompileTest, GivesTheElementsOfTheText)
{
    AnimationSequence sequence;
    ASSERT_TRUE(sequence.compile(GetParam().text, *manager));
    EXPECT_EQ(sequence.flags, GetParam().sequenceFlags);
    // Must stop the test on a mismatch, because the loop indexes the expected list by the compiled
    // one's size.
    ASSERT_EQ(sequence.elements.size(), GetParam().elements.size());
    for (std::size_t i = 0; i < sequence.elements.size(); ++i) {
        const Element& got = sequence.elements[i];
        const Expected& want = GetParam().elements[i];
        SCOPED_TRACE(i);
        EXPECT_STREQ(got.name, want.name);
        EXPECT_EQ(got.flags, want.flags);
        EXPECT_DOUBLE_EQ(got.blendPeriod, want.blendPeriod);
        // A tolerance is used because decimals in the texts, such as 0.3, have no exact binary
        // form.
        EXPECT_NEAR(got.start, want.start, 1e-6);
        EXPECT_NEAR(got.playLength, want.playLength, 1e-6);
        EXPECT_NEAR(got.speed, want.speed, 1e-6);
        EXPECT_NEAR(got.weight, want.weight, 1e-6);
    }
}

// A number before the bracket is the blend period, and one before the name is the start. '&' with
// a number gives a partial weight, but alone it asks for Repeat, which a single element loses.
// "[-walk]" starts at fraction 1 and runs in reverse, and '*' picks a random start. Blanks alone
// compile to no elements, whereas the empty string is an error.
INSTANTIATE_TEST_SUITE_P(
    Texts, CompileTest,
    ::testing::Values(
        CompileCase{"[walk]", 0, {{"walk", Reps, 1.0, 0, 1, 1, 1}}},
        CompileCase{"  0[walk] 2 [ run x2 ]", 0, {{"walk", Reps, 0, 0, 1, 1, 1}, {"run", Reps | Element::Looped, 2, 0, 2, 1, 1}}},
        CompileCase{"#[walk]", 0, {{"walk", Reps | Element::PlaceRoot, 0, 0, 1, 1, 1}}},
        CompileCase{"0.5[walk] &0.3[wave]", 0,
                    {{"walk", Reps, 0.5, 0, 1, 1, 0.7}, {"wave", Reps | Element::PartialWeight, 0.5, 0, 1, 1, 0.3}}},
        CompileCase{"[walk] &0.25[wave] &0.25[run] [wave]", 0,
                    {{"walk", Reps, 1, 0, 1, 1, 0.5},
                     {"wave", Reps | Element::PartialWeight, 1, 0, 1, 1, 0.25},
                     {"run", Reps | Element::PartialWeight | Element::Looped, 1, 0, 1, 1, 0.25},
                     {"wave", Reps, 1, 0, 1, 1, 1}}},
        CompileCase{"&0.4[wave] [walk]", 0,
                    {{"wave", Reps | Element::PartialWeight, 0, 0, 1, 1, 0.4}, {"walk", Reps, 1, 0, 1, 1, 1}}},
        CompileCase{"[-walk]", 0, {{"walk", Reps | Element::Reverse | Element::StartIsFraction, 1, 1, 1, 1, 1}}},
        CompileCase{"[x0.5 walk] [x* wave] [0.2 run 3]", 0,
                    {{"walk", Reps | Element::StartIsFraction, 1, 0.5, 1, 1, 1},
                     {"wave", Reps | Element::StartIsFraction | Element::RandomStart, 1, 0, 1, 1, 1},
                     {"run", Element::Looped, 1, 0.2, 3, 1, 1}}},
        CompileCase{"[walk 2.5 ,0.5]", 0, {{"walk", 0, 1, 0, 2.5, 0.5, 1}}},
        CompileCase{"& [walk]", 0, {{"walk", Reps, 1, 0, 1, 1, 1}}},
        CompileCase{"[walk] [run] &", AnimationSequence::Repeat,
                    {{"walk", Reps, 1, 0, 1, 1, 1}, {"run", Reps | Element::Looped, 1, 0, 1, 1, 1}}},
        CompileCase{" ^ *[walk] [run]", AnimationSequence::NotifyAtEnd,
                    {{"walk", Reps | Element::RandomStart, 1, 0, 1, 1, 1}, {"run", Reps | Element::Looped, 1, 0, 1, 1, 1}}},
        CompileCase{"   ", 0, {}}));

TEST_F(SequenceFixture, ElementsMeasureTheirAnimations)
{
    AnimationSequence sequence;
    ASSERT_TRUE(sequence.compile("[walk] [run]", *manager));
    // 26 frames span 25 intervals and last 1.0, while 11 frames span 10 and last 0.4. Each
    // interval therefore takes 0.04, and the duration counts intervals, not frames.
    EXPECT_NEAR(sequence.elements[0].duration, 1.0, 1e-12);
    EXPECT_NEAR(sequence.elements[1].duration, 0.4, 1e-12);
}

TEST_F(SequenceFixture, ALoneRepeatOnOneElementIsLoggedAndDropped)
{
    LogWatch log;
    AnimationSequence sequence;
    // Dropping the flag is not a failure: compile() still succeeds and keeps the element.
    ASSERT_TRUE(sequence.compile("& [walk]", *manager));
    EXPECT_EQ(sequence.flags & AnimationSequence::Repeat, 0u);
    EXPECT_TRUE(log.saw("IDLE NOT VALID FOR SINGLE ANIMATION: {& [walk]}"));
}

TEST_F(SequenceFixture, PartialWeightsAboveOneEmptyTheSequence)
{
    LogWatch log;
    AnimationSequence sequence;
    // The partial weights add up to 0.7 + 0.6 = 1.3, which would leave walk with a negative
    // weight. Unlike a missing animation, this discards the elements already compiled.
    EXPECT_FALSE(sequence.compile("[walk] &0.7[wave] &0.6[run]", *manager));
    EXPECT_TRUE(sequence.elements.empty());
    EXPECT_TRUE(log.saw("Invalid blending weights SUM for animation [walk], now=1.300000"));
}

TEST_F(SequenceFixture, AFailingElementKeepsTheOnesBeforeIt)
{
    LogWatch log;
    AnimationSequence sequence;
    // Compilation stops at the element that fails, so walk remains and run is never reached. A
    // caller has to look at the result, since a non-empty list does not mean success.
    EXPECT_FALSE(sequence.compile("[walk] [missing] [run]", *manager));
    ASSERT_EQ(sequence.elements.size(), 1u);
    EXPECT_STREQ(sequence.elements[0].name, "walk");
    EXPECT_TRUE(log.saw("Animation stack compiler: Can't load animation [missing] data"));
}

TEST_F(SequenceFixture, AOneFrameAnimationFailsWithoutAMessage)
{
    AnimationSequence sequence;
    ASSERT_TRUE(sequence.compile("[walk]", *manager));
    // The watch starts after the first compile, so the empty log speaks for the failing call
    // alone.
    LogWatch log;
    EXPECT_FALSE(sequence.compile("[one]", *manager));
    EXPECT_TRUE(log.texts().empty());
    EXPECT_EQ(sequence.elements.size(), 1u);
}

TEST_F(SequenceFixture, ALineBreakBeforeTheBracketBelongsToTheName)
{
    LogWatch log;
    AnimationSequence sequence;
    // The line break is not treated as a blank that ends the name. The lookup therefore asks for
    // "walk\n", which is not packaged.
    EXPECT_FALSE(sequence.compile("[walk\n]", *manager));
    EXPECT_TRUE(log.saw("Animation stack compiler: Can't load animation [walk\n] data"));
}

struct ErrorCase {
    const char* text;
    const char* message;
    // Where a text ends too early, the column equals its length: "[walk" has five characters and
    // its caret stands at 5, just behind the last one.
    int caret;  // column of '^' under the text after its prefix; -1: no caret line
};

class SyntaxErrorTest : public SequenceFixture, public ::testing::WithParamInterface<ErrorCase> {};

TEST_P(SyntaxErrorTest, IsLoggedWithTheTextAndACaret)
{
    LogWatch log;
    AnimationSequence sequence;
    EXPECT_FALSE(sequence.compile(GetParam().text, *manager));
    std::vector<std::string> expected = {GetParam().message};
    if (GetParam().caret >= 0) {
        std::string text = GetParam().text;
        // The leading '^' is missing from the logged text, and the column counts from the
        // shortened one. "^[walk ,0 ]" is echoed as "[walk ,0 ]", where column 9 is the closing
        // bracket.
        if (!text.empty() && text[0] == '^')
            text.erase(0, 1);
        expected.push_back(text);
        expected.push_back(std::string(static_cast<std::size_t>(GetParam().caret), ' ') + "^");
    }
    // Compares the complete log, so the message, the text and the caret line must come in this
    // order with nothing between or after them.
    EXPECT_EQ(log.texts(), expected);
    EXPECT_EQ(log.records().front().level, LogLevel::SysError);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, SyntaxErrorTest,
    ::testing::Values(ErrorCase{"", "Expected animation sequence, but found empty string", -1},
                      ErrorCase{"[walk ,0]", "speed value must be more than 0", 8},
                      ErrorCase{"^[walk ,0 ]", "speed value must be more than 0", 9},
                      ErrorCase{"[walk ,x2]", "[x] prefix not supported for animation speed", 7},
                      ErrorCase{"x1[walk]", "[x] prefix not supported for blending period", 0},
                      ErrorCase{"walk", "Expected symbol '['", 0},
                      ErrorCase{"[walk x2 ,1 run]", "Expected symbol ']'", 12},
                      ErrorCase{"[walk", "Unexpected EOL : Await for text end", 5},
                      ErrorCase{"[", "Unexpected EOL at: Await for text", 1},
                      ErrorCase{"[walk x2", "Unexpected EOL: Await for float end", 8},
                      ErrorCase{"[walk x2  ", "Unexpected EOL", 10},
                      ErrorCase{"[walk ", "Unexpected EOL", 6}));

TEST_F(SequenceFixture, CaretsPastTheLineLimitAreClipped)
{
    LogWatch log;
    AnimationSequence sequence;
    EXPECT_FALSE(sequence.compile("[" + std::string(3000, 'a'), *manager));
    // Guards the index below: message, echoed text and caret line must all be there.
    ASSERT_EQ(log.texts().size(), 3u);
    EXPECT_EQ(log.texts()[2], std::string(2047, ' ') + "^");
}

TEST(AnimationSequenceRecordTest, ReadsTheStoredRecordAndWritesItBackByteForByte)
{
    // Walk's six numbers all differ, so two swapped fields cannot go unnoticed. The second name
    // has 127 characters, the longest accepted, and names no packaged animation: reading a record
    // does not look its names up.
    const packwriter::Bytes bytes = packwriter::sequenceRecord(
        3, {{0x23, "walk", 1.0, 0.5, 0.25, 2.0, 1.5, 0.7}, {0x40, std::string(127, 'n'), 0.4, 0, 0, 1, 1, 1}});
    MemoryStream in;
    in.write(bytes.data(), static_cast<int>(bytes.size()));
    // Writing leaves the position at the end, so it has to go back to 0 before the record can be
    // read.
    in.setPosition(0);
    AnimationSequence sequence;
    ASSERT_EQ(sequence.read(in), static_cast<int>(bytes.size()));
    EXPECT_EQ(sequence.flags, 3u);
    ASSERT_EQ(sequence.elements.size(), 2u);
    const Element& walk = sequence.elements[0];
    EXPECT_EQ(walk.flags, 0x23u);
    EXPECT_STREQ(walk.name, "walk");
    EXPECT_EQ(walk.duration, 1.0);
    EXPECT_EQ(walk.blendPeriod, 0.5);
    EXPECT_EQ(walk.start, 0.25);
    EXPECT_EQ(walk.playLength, 2.0);
    EXPECT_EQ(walk.speed, 1.5);
    // Exact comparison works even for 0.7, because the record keeps the double unrounded.
    EXPECT_EQ(walk.weight, 0.7);

    MemoryStream out;
    ASSERT_EQ(sequence.write(out), static_cast<int>(bytes.size()));
    EXPECT_EQ(packwriter::Bytes(out.data(), out.data() + out.size()), bytes);
}

TEST(AnimationSequenceRecordTest, DamagedRecordsAreRefusedAndChangeNothing)
{
    // The first two records hold one element but are given 2 and -1 as their count. The third has
    // a name one character over the limit of 127.
    const std::vector<packwriter::Bytes> damaged = {
        packwriter::sequenceRecord(0, {{}}, 2),
        packwriter::sequenceRecord(0, {{}}, -1),
        packwriter::sequenceRecord(0, {{0, std::string(128, 'n')}}),
    };
    for (const packwriter::Bytes& bytes : damaged) {
        MemoryStream in;
        in.write(bytes.data(), static_cast<int>(bytes.size()));
        in.setPosition(0);
        AnimationSequence sequence;
        // Flags 9 and three elements differ from a new sequence and from what these records
        // contain, so a partial read or a reset would be visible afterwards.
        sequence.flags = 9;
        sequence.elements.resize(3);
        LogWatch log;
        EXPECT_EQ(sequence.read(in), -1);
        EXPECT_FALSE(log.texts().empty());
        EXPECT_EQ(sequence.flags, 9u);
        EXPECT_EQ(sequence.elements.size(), 3u);
    }
}

} // namespace
