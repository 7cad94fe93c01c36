// Camera command texts: records parsed from texts, the errors with their caret
// lines, and the stack's stored form with its tag.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "core/DataStream.h"
#include "scene/camera/CameraStack.h"
#include "tests/support/LogWatch.h"

namespace {

using testsupport::LogWatch;
// Feeds command texts to CameraStack::parse and checks the CameraCommand records that come out,
// the log lines left by bad texts, and the bytes written to a stream. Each bracketed command
// becomes one fixed-size record, with time and coefficient read before the bracket and hold, word
// and modifiers inside it. A successful parse appends to the stack, while a failed one empties it.
// The stream stores the records as they lie in memory, so a change to their layout also changes
// the stored form.
constexpr float Deg = cameracommand::DegreeToRadian;

// For texts holding exactly one command. A failed parse is reported and yields a default record,
// so the caller never indexes an empty stack. The record is returned by value because the stack is
// local.
CameraCommand parseOne(const std::string& text)
{
    CameraStack stack;
    EXPECT_TRUE(stack.parse(text)) << text;
    EXPECT_EQ(stack.records.size(), 1u) << text;
    return stack.records.empty() ? CameraCommand{} : stack.records[0];
}

TEST(CameraStackParse, TimeHoldWordAndPrefixes)
{
    // Traced: "b" sets cut, "2:1.5" gives time and coefficient, and "3" inside the bracket is the
    // hold. "!" sets Anchor, and "." clears the Recompute bit that a command otherwise starts
    // with.
    const CameraCommand full = parseOne("b 2:1.5 [3 !.gate_cam]");
    EXPECT_EQ(full.cut, 1u);
    EXPECT_FLOAT_EQ(full.time, 2.0f);
    EXPECT_FLOAT_EQ(full.coefficient, 1.5f);
    EXPECT_FLOAT_EQ(full.hold, 3.0f);
    EXPECT_STREQ(full.word, "gate_cam");
    EXPECT_EQ(full.flags, CameraCommand::Anchor | CameraCommand::HasTime);

    // With no number before the bracket HasTime stays clear, so a time of 0 here means not given.
    // The coefficient defaults to 1, not 0.
    const CameraCommand plain = parseOne("[current]");
    EXPECT_EQ(plain.flags, CameraCommand::Recompute);
    EXPECT_FLOAT_EQ(plain.time, 0.0f);
    EXPECT_FLOAT_EQ(plain.coefficient, 1.0f);
    EXPECT_EQ(plain.cut, 0u);

    // "." then "!" clears only the recompute bit and keeps the "!".
    const CameraCommand swapped = parseOne("[.!cam]");
    EXPECT_EQ(swapped.flags, 0u);
    EXPECT_STREQ(swapped.word, "!cam");
}

TEST(CameraStackParse, ModifiersAndTheirDefaults)
{
    // p, f, z and a numeric @ are written in hundredths, so p10,-20 gives 0.1 and -0.2, z200 gives
    // 2 and @-300 gives -3. The t, r and $ angles are written in degrees and stored in radians.
    const CameraCommand c = parseOne("1[cam p10,-20 f50 z200 t90 r30,45 $y $x10,2 *hero:bip01 @-300]");
    // The mask keeps bits 2 to 9, one for each of the eight flags listed. It leaves out Recompute,
    // which this text does not clear.
    EXPECT_EQ(c.flags & 0x3FCu, CameraCommand::HasPan | CameraCommand::HasFov | CameraCommand::HasZoom |
                                     CameraCommand::HasTwist | CameraCommand::HasRotation | CameraCommand::HasTarget |
                                     CameraCommand::HasCentre | CameraCommand::HasTime);
    EXPECT_FLOAT_EQ(c.pan[0], 0.1f);
    EXPECT_FLOAT_EQ(c.pan[1], -0.2f);
    EXPECT_FLOAT_EQ(c.fov, 0.5f);
    EXPECT_FLOAT_EQ(c.zoom, 2.0f);
    EXPECT_FLOAT_EQ(c.twist, 90.0f * Deg);
    EXPECT_FLOAT_EQ(c.rotation[0], 30.0f * Deg);
    EXPECT_FLOAT_EQ(c.rotation[1], 45.0f * Deg);
    EXPECT_EQ(c.effectFlags, CameraCommand::ShakeX | CameraCommand::ShakeY);
    // "$y" comes without numbers and takes the defaults: an angle of about 0.349 radians, close to
    // 20 degrees, and a second value of 1. "$x10,2" supplies both.
    EXPECT_FLOAT_EQ(c.effectY.angle, 0.34905556f);
    EXPECT_FLOAT_EQ(c.effectY.second, 1.0f);
    EXPECT_FLOAT_EQ(c.effectX.angle, 10.0f * Deg);
    EXPECT_FLOAT_EQ(c.effectX.second, 2.0f);
    EXPECT_STREQ(c.target.object, "hero");
    EXPECT_STREQ(c.target.bone, "bip01");
    // A number straight after "@" is an offset, so no object is named.
    EXPECT_STREQ(c.centre.object, "");
    EXPECT_FLOAT_EQ(c.centre.offset, -3.0f);
}

TEST(CameraStackParse, LinksAndRepeatedEffects)
{
    const CameraCommand bone = parseOne("[cam @hero:spine *door]");
    EXPECT_STREQ(bone.centre.object, "hero");
    EXPECT_STREQ(bone.centre.bone, "spine");
    // A centre given by bone carries this tiny offset, not zero, and the comparison is tight
    // enough that a zero would fail. The target link below has exactly 0.
    EXPECT_FLOAT_EQ(bone.centre.offset, 1e-10f);
    // "*door" names no bone, so the default one is filled in.
    EXPECT_STREQ(bone.target.bone, "bip01 head");
    EXPECT_FLOAT_EQ(bone.target.offset, 0.0f);

    // A number after the colon is read as an offset in hundredths, not as a bone: 150 becomes 1.5
    // and the bone stays empty, without the default name.
    const CameraCommand lifted = parseOne("[cam *%camera%:150 @2]");
    EXPECT_STREQ(lifted.target.object, "%camera%");
    EXPECT_STREQ(lifted.target.bone, "");
    EXPECT_FLOAT_EQ(lifted.target.offset, 1.5f);
    EXPECT_FLOAT_EQ(lifted.centre.offset, 0.02f);

    // A bare "r" is valid. Only the flag tells it from a command with no rotation, as the angles
    // are 0 in both.
    const CameraCommand rotation = parseOne("[cam r]");
    EXPECT_TRUE(rotation.flags & CameraCommand::HasRotation);
    EXPECT_FLOAT_EQ(rotation.rotation[0], 0.0f);
    EXPECT_FLOAT_EQ(rotation.rotation[1], 0.0f);

    // A second effect on one axis replaces the first.
    const CameraCommand shake = parseOne("[cam $z5 $z7,3]");
    EXPECT_FLOAT_EQ(shake.effectZ.angle, 7.0f * Deg);
    EXPECT_FLOAT_EQ(shake.effectZ.second, 3.0f);
}

TEST(CameraStackParse, SeveralCommandsAndBlankTexts)
{
    CameraStack stack;
    // In "3:2[2 b]" the 2 after the colon is the coefficient and the 2 inside the bracket is the
    // hold. Commands may follow each other with or without blanks between them.
    ASSERT_TRUE(stack.parse(" 1[a]\r\n 3:2[2 b] [c]  "));
    ASSERT_EQ(stack.records.size(), 3u);
    EXPECT_STREQ(stack.records[1].word, "b");
    EXPECT_FLOAT_EQ(stack.records[1].coefficient, 2.0f);
    EXPECT_FLOAT_EQ(stack.records[1].hold, 2.0f);
    // Parsing appends.
    ASSERT_TRUE(stack.parse("[d]"));
    EXPECT_EQ(stack.records.size(), 4u);

    CameraStack blanks;
    // Blanks alone give one record with the default flags, whereas a text of no characters at all
    // is refused.
    ASSERT_TRUE(blanks.parse("  \r\n"));
    ASSERT_EQ(blanks.records.size(), 1u);
    EXPECT_EQ(blanks.records[0].flags, CameraCommand::Recompute);
}

// Blanks may stand between any two tokens: each spaced text gives the records of
// its compact form. A word ends at a space only, so the line breaks never follow one.
TEST(CameraStackParse, BlanksBetweenTokensChangeNothing)
{
    const struct {
        const char* compact;
        const char* spaced;
    } cases[] = {
        {"1:0.5[head]", "1 : 0.5[head]"},
        {"1:0.5[head]", " 1\r\n:\n0.5\r\n[ head ] "},
        {"b2:1.5[3 !.gate_cam]", "b 2 : 1.5 [ 3 !.gate_cam ]"},
        {"[cam *obj:bone]", "[cam *obj :bone]"},
        {"[cam *obj:bone]", "[ cam * obj : bone ]"},
        {"[cam *obj:150]", "[ cam * obj : 150 ]"},
        {"[cam @hero:spine]", "[ cam @ hero : spine ]"},
        {"[cam @hero:-20]", "[ cam @ hero :\r\n-20 ]"},
        {"[cam *door]", "[ cam * door ]"},
        {"[cam @2]", "[ cam @ 2 ]"},
        {"[cam p10,-20 r30,45]", "[ cam p 10 , -20 r 30 , 45 ]"},
        {"[cam f50 z200 t90]", "[ cam f\n50 z 200 t\r\n90 ]"},
        {"[cam $x10,2 $y]", "[ cam $ x 10 , 2 $ y ]"},
        {"1[cam p10,-20 f50 z200 t90 r30,45 $y $x10,2 *hero:bip01 @-300]",
         " 1 [ cam p 10 , -20 f 50 z 200 t 90 r 30 , 45 $ y $ x 10 , 2 * hero : bip01 @ -300 ] "},
        {"1:2[a]3[b]", "1 : 2 [ a ]\r\n3 [ b ]"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.spaced);
        CameraStack compact;
        CameraStack spaced;
        ASSERT_TRUE(compact.parse(c.compact));
        ASSERT_TRUE(spaced.parse(c.spaced));
        // Checked first, because the byte comparison below reads as many records from both stacks.
        ASSERT_EQ(spaced.records.size(), compact.records.size());
        // Compares whole records, including the unused tails of the name buffers, so the parser
        // must leave those bytes the same for both spellings.
        EXPECT_EQ(
            std::memcmp(spaced.records.data(), compact.records.data(), compact.records.size() * sizeof(CameraCommand)),
            0);
    }
}

// Malformed texts written with blanks are refused with the message of their fault.
TEST(CameraStackParse, MalformedTextsWithBlanksKeepTheirMessages)
{
    // The spacing and punctuation of the messages differ from case to case and are part of what is
    // checked. In "Unexpected EOL at 13" the number is the length of the text, trailing blank
    // included.
    const struct {
        const char* text;
        const char* message;
    } cases[] = {
        {"1 : 0.5 cam]", "Await for '[' symbol"},
        {"1 : ", "Unexpected EOL: Await for float"},
        {"1 : 0.5 ", "Unexpected EOL"},
        {"[cam * obj : ", "Unexpected EOL at 13: Await for text"},
        {"[cam * obj : bone", "Unexpected EOL : Await for text end"},
        {"[cam * obj ", "Unexpected EOL"},
        {"[cam * obj : bone : 5]", "Unexpected symbol"},
        {"[cam * : bone]", "Unexpected symbol"},
        {"[cam $ q]", "Unknown effect type"},
        {"[cam p 1 p 2]", "Camera pan already defined"},
        {"[cam * a : b * c]", "Camera target already defined"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        CameraStack stack;
        LogWatch log;
        EXPECT_FALSE(stack.parse(c.text));
        EXPECT_TRUE(stack.records.empty());
        // Only the message of the fault itself is checked here; the follow-up messages and the
        // caret are covered by the next test.
        EXPECT_TRUE(log.asError(c.message));
    }
}

TEST(CameraStackParse, ErrorsLogTheirMessageAndACaretAndFreeTheStack)
{
    // The messages start with the fault itself, since the caret check looks up the first one.
    // Those after it come from the enclosing parse steps. The caret column counts from 0.
    struct Case {
        const char* text;
        std::vector<std::string> messages;
        int caret;  // column of the "^"
    };
    // In "[cam p1 p2]" the caret stands at column 8, under the second "p". Where a text ends too
    // soon it stands under the last character: column 3 for "[cam" and 4 for "[cam " with its
    // blank.
    const Case cases[] = {
        {"[cam p1 p2]", {"Camera pan already defined", "Expected end of camera position word '['"}, 8},
        {"[cam $q]", {"Unknown effect type", "Expected for symbol '$'", "Expected end of camera position word '['"}, 6},
        {"[cam #]", {"Unexpected symbol", "Expected end of camera position word '['"}, 5},
        {"[cam x]", {"Unexpected symbol", "Expected end of camera position word '['"}, 5},
        {"2 cam]", {"Await for '[' symbol"}, 2},
        {"[cam", {"Unexpected EOL : Await for text end"}, 3},
        {"[cam ", {"Unexpected EOL"}, 4},
        {"[", {"Unexpected EOL at 1: Await for text"}, 0},
        {"2", {"Unexpected EOL: Await for float end"}, 0},
        {"[cam f", {"Unexpected FOV EOL", "Expected for symbol 'f'"}, 5},
        {"[cam z", {"Unexpected EOL: Await for float", "Expected for symbol 'z'"}, 5},
        {"[cam f1 f2]", {"Camera fov already defined"}, 8},
        {"[cam z1 z2]", {"Camera zoom  already defined"}, 8},
        {"[cam t1 t2]", {"Camera twist already defined"}, 8},
        {"[cam r r]", {"Camera rotation already defined"}, 7},
        {"[cam @1 @2]", {"Camera rotation center already defined"}, 8},
        {"[cam *a *b]", {"Camera target already defined"}, 8},
    };
    for (const Case& c : cases) {
        CameraStack stack;
        // The stack starts with a record, so finding it empty afterwards shows that a failed parse
        // also drops what earlier calls had added.
        ASSERT_TRUE(stack.parse("[kept]"));
        LogWatch log;
        EXPECT_FALSE(stack.parse(c.text)) << c.text;
        EXPECT_TRUE(stack.records.empty()) << c.text;
        const std::vector<std::string> lines = log.texts();
        for (const std::string& message : c.messages)
            EXPECT_TRUE(log.saw(message)) << c.text << ": " << message;
        // The first message is followed by the text and the caret under its place.
        const auto first = std::find(lines.begin(), lines.end(), c.messages.front());
        // At least three lines must remain from the first message on, or the reads at first + 1
        // and first + 2 would run past the end.
        ASSERT_TRUE(first != lines.end() && lines.end() - first >= 3) << c.text;
        EXPECT_TRUE(log.asError(c.messages.front())) << c.text;
        EXPECT_EQ(*(first + 1), c.text);
        // A caret of 8 expects eight spaces and then "^", which lines up with the text logged just
        // above.
        EXPECT_EQ(*(first + 2), std::string(static_cast<std::size_t>(c.caret), ' ') + "^") << c.text;
    }
    LogWatch log;
    CameraStack empty;
    EXPECT_FALSE(empty.parse(""));
    EXPECT_TRUE(log.saw("Expected commands for camera. Found empty string"));
}

TEST(CameraStackStream, RoundTripAndTag)
{
    CameraStack stack;
    ASSERT_TRUE(stack.parse("b1:2[3 cam *hero:spine $x] [.other p5]"));
    MemoryStream stream;
    const int written = stack.write(stream);
    // Four bytes of tag, four of count, then 724 for each record: 8 + 1448 = 1456.
    EXPECT_EQ(written, 8 + 2 * 724);
    ASSERT_EQ(stream.size(), written);
    // The tag comes first, followed by the count 2 with its lowest byte first.
    EXPECT_EQ(std::memcmp(stream.data(), "\x07\x1F\x7B\xA0\x02\x00\x00\x00", 8), 0);
    // The command record is the stream: word at 4, target at 176.
    EXPECT_STREQ(reinterpret_cast<const char*>(stream.data()) + 8 + 4, "cam");
    EXPECT_STREQ(reinterpret_cast<const char*>(stream.data()) + 8 + 176, "hero");

    CameraStack back;
    stream.setPosition(0);
    EXPECT_EQ(back.read(stream), written);
    ASSERT_EQ(back.records.size(), 2u);
    // Equal bytes, not just equal fields: reading must bring back the records exactly as parse
    // left them.
    EXPECT_EQ(std::memcmp(back.records.data(), stack.records.data(), 2 * sizeof(CameraCommand)), 0);

    // Another tag: -1 and the stack unchanged.
    std::vector<uint8_t> bytes(stream.data(), stream.data() + stream.size());
    // One changed byte in the tag is enough for a refusal. `back` still holds its two records, so
    // the size check below shows that the tag is tested before the stack is touched.
    bytes[0] ^= 0xFF;
    MemoryStream wrong(bytes.data(), static_cast<int>(bytes.size()));
    EXPECT_EQ(back.read(wrong), -1);
    EXPECT_EQ(back.records.size(), 2u);
}

TEST(CameraStackStream, DamagedCountsAndNamesAreContained)
{
    // A count past the bytes left fails before anything is allocated.
    const uint8_t huge[] = {0x07, 0x1F, 0x7B, 0xA0, 0xFF, 0xFF, 0xFF, 0x7F};
    // The stream takes a non-const pointer, hence the cast; the bytes are only read here.
    MemoryStream shortStream(const_cast<uint8_t*>(huge), sizeof(huge));
    CameraStack stack;
    EXPECT_LT(stack.read(shortStream), 0);
    EXPECT_TRUE(stack.records.empty());

    // Names without a terminator are cut at 127 characters.
    std::vector<uint8_t> bytes(8 + 724, 'A');
    std::memcpy(bytes.data(), huge, 4);
    const uint32_t one = 1;
    std::memcpy(bytes.data() + 4, &one, 4);
    MemoryStream stream(bytes.data(), static_cast<int>(bytes.size()));
    ASSERT_EQ(stack.read(stream), static_cast<int>(bytes.size()));
    // Reading has to put a terminator after 127 characters; without it strlen would run on into
    // the fields that follow.
    EXPECT_EQ(std::strlen(stack.records[0].word), 127u);
    EXPECT_EQ(std::strlen(stack.records[0].target.bone), 127u);
    EXPECT_EQ(std::strlen(stack.records[0].centre.object), 127u);
}

} // namespace
