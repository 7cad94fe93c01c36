// The camera command parser and the stack's stored form.

#include "scene/camera/CameraStack.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include "core/CoreServices.h"
#include "core/Logger.h"
#include "core/StreamIO.h"
#include "core/TextUtils.h"

namespace {

using cameracommand::DegreeToRadian;
using cameracommand::Hundredth;

constexpr int CommandNameLimit = 127;

// Zeroes all 128 bytes before copying: the last byte is never written afterwards, so the name
// always ends in zero. No old bytes remain behind a short name either, which matters because
// records are saved verbatim. A longer name is cut to its first 127 characters without an error.
void copyField(char (&field)[128], std::string_view text)
{
    std::memset(field, 0, sizeof(field));
    std::memcpy(field, text.data(), std::min<std::size_t>(text.size(), CommandNameLimit));
}

// One command text under parse. Every failure logs its message with a caret line
// under the place and answers -1.
class CommandParser {
public:
    // Keeps only a view, so the caller's text must outlive the parser. The length is held as an
    // int because positions are ints, with -1 left free to mean failure.
    explicit CommandParser(std::string_view text) : text_(text), length_(static_cast<int>(text.size())) {}

    int length() const { return length_; }
    // The command from `position`; the position after it, or -1.
    int parseCommand(int position, CameraCommand& command);

private:
    // A tab is not a blank here. Between modifiers it is below '$' and ends in "Unexpected
    // symbol".
    static bool blank(char c) { return c == ' ' || c == '\r' || c == '\n'; }
    static bool digit(char c) { return c >= '0' && c <= '9'; }

    bool atEnd(int position) const { return position >= length_; }
    char at(int position) const { return text_[static_cast<std::size_t>(position)]; }
    int skipBlanks(int position) const
    {
        while (!atEnd(position) && blank(at(position)))
            ++position;
        return position;
    }
    // Tells whether an optional number is present without consuming it. "7" and "-7" qualify,
    // while "-x" and ".5" do not; a leading dot has to stay available as the mark in front of a
    // position word.
    bool startsNumber(int position) const
    {
        if (atEnd(position))
            return false;
        if (digit(at(position)))
            return true;
        return at(position) == '-' && !atEnd(position + 1) && digit(at(position + 1));
    }

    // Logs the message, then the text with a caret under `position` (-1: under
    // its last character).
    int fail(int position, const char* format, ...) __attribute__((format(printf, 3, 4)));

    // These helpers share one convention: each takes the position to read from and returns the
    // position after what it read, or -1 once the error is logged. Callers test for a negative
    // result before using the position again.
    int number(int position, float& out);
    int word(int position, std::string_view& out);
    int modifier(int position, CameraCommand& command);
    int shake(int position, CameraCommand& command);
    int pair(int position, float (&out)[2], float scale);
    int link(int position, CameraLink& out, bool objectRequired);

    std::string_view text_;
    int length_;
};

// Returns -1 so that a caller can log and leave in one statement. As a failure travels up,
// modifier and parseCommand add their own message, so one mistake can produce several caret lines,
// the innermost first.
int CommandParser::fail(int position, const char* format, ...)
{
    char message[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(message, sizeof(message), format, args);
    va_end(args);
    Logger& log = engineLog();
    log.error("%s", message);
    // The clamp keeps the count of spaces at zero or more when the text is empty.
    const int caret = position < 0 ? std::max(length_ - 1, 0) : position;
    // The length is passed explicitly because a string_view need not end in a zero byte.
    log.info("%.*s", length_, text_.data());
    log.info("%s^", std::string(static_cast<std::size_t>(caret), ' ').c_str());
    return -1;
}

int CommandParser::number(int position, float& out)
{
    if (atEnd(position))
        return fail(-1, "Unexpected EOL: Await for float");
    const int start = position;
    if (at(position) == '-')
        ++position;
    // Takes the longest run of digits and dots after an optional minus sign.
    while (!atEnd(position) && (digit(at(position)) || at(position) == '.'))
        ++position;
    // A number is never the last thing in a valid text, since a bracket must still follow.
    // Reaching the end here therefore means an unfinished command: "2" alone fails, while "2["
    // gets past this point.
    if (atEnd(position))
        return fail(-1, "Unexpected EOL: Await for float end");
    // The digits are copied into a string because the conversion takes a zero-terminated text, and
    // the view goes straight on into the rest of the command.
    out = stringToFloat(std::string(text_.substr(static_cast<std::size_t>(start),
                                                 static_cast<std::size_t>(position - start)))
                            .c_str());
    return position;
}

int CommandParser::word(int position, std::string_view& out)
{
    if (atEnd(position))
        return fail(-1, "Unexpected EOL at %i: Await for text", position);
    const int start = position;
    // Only a space, ':' and ']' end a word. The position stays on that character, so the caller
    // can tell a following bone from the end of the command. A word may come back empty, and each
    // caller decides whether to accept that.
    while (!atEnd(position) && at(position) != ' ' && at(position) != ':' && at(position) != ']')
        ++position;
    if (atEnd(position))
        return fail(-1, "Unexpected EOL : Await for text end");
    out = text_.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(position - start));
    return position;
}

int CommandParser::parseCommand(int position, CameraCommand& command)
{
    command.flags = CameraCommand::Recompute;
    position = skipBlanks(position);
    if (atEnd(position))
        return length_;
    command.coefficient = 1.0f;
    // Everything before the bracket is optional. A command that opens with '[' keeps time 0,
    // coefficient 1 and a clear HasTime flag.
    if (at(position) != '[') {
        if (at(position) == 'b') {
            command.cut = 1;
            position = skipBlanks(position + 1);
        }
        if ((position = number(position, command.time)) < 0)
            return -1;
        position = skipBlanks(position);
        if (!atEnd(position) && at(position) == ':') {
            if ((position = number(skipBlanks(position + 1), command.coefficient)) < 0)
                return -1;
            position = skipBlanks(position);
        }
        command.flags |= CameraCommand::HasTime;
    }
    if (atEnd(position))
        return fail(-1, "Unexpected EOL");
    if (at(position) != '[')
        return fail(position, "Await for '[' symbol");
    position = skipBlanks(position + 1);
    // The hold is recognised by its first character alone, so a position word cannot start with a
    // digit: "[3gate" reads as hold 3 and word "gate". Without a number the hold stays 0.
    if (startsNumber(position)) {
        if ((position = number(position, command.hold)) < 0)
            return -1;
        position = skipBlanks(position);
    }
    std::string_view name;
    if ((position = word(position, name)) < 0)
        return -1;
    // The two marks are tested in this order, so both together must be written "!." before the
    // name. In ".!name" the '!' would stay part of the word.
    if (!name.empty() && name.front() == '!') {
        command.flags |= CameraCommand::Anchor;
        name.remove_prefix(1);
    }
    if (!name.empty() && name.front() == '.') {
        command.flags &= ~CameraCommand::Recompute;
        name.remove_prefix(1);
    }
    copyField(command.word, name);
    for (;;) {
        position = skipBlanks(position);
        if (atEnd(position))
            return fail(-1, "Unexpected EOL");
        // Blanks behind the bracket are skipped as well, so that trailing spaces bring the
        // position up to length(), which is how CameraStack::parse recognises the last command.
        if (at(position) == ']')
            return skipBlanks(position + 1);
        const int next = modifier(position, command);
        if (next < 0)
            return fail(position, "Expected end of camera position word '['");
        position = next;
    }
}

int CommandParser::modifier(int position, CameraCommand& command)
{
    const char symbol = at(position);
    if (symbol < '$' || symbol > 'z')
        return fail(position, "Unexpected symbol");
    // The flag a modifier sets and the message of its repetition.
    struct Kind {
        char symbol;
        uint32_t flag;
        const char* repeated;
    };
    // '$' has neither a flag nor a message because a command may hold several shakes, one for each
    // axis; shake() records them in effectFlags. For the other symbols the flag doubles as the
    // test for repetition.
    static constexpr Kind Kinds[] = {
        {'$', 0, nullptr},
        {'p', CameraCommand::HasPan, "Camera pan already defined"},
        {'f', CameraCommand::HasFov, "Camera fov already defined"},
        {'z', CameraCommand::HasZoom, "Camera zoom  already defined"},
        {'t', CameraCommand::HasTwist, "Camera twist already defined"},
        {'r', CameraCommand::HasRotation, "Camera rotation already defined"},
        {'@', CameraCommand::HasCentre, "Camera rotation center already defined"},
        {'*', CameraCommand::HasTarget, "Camera target already defined"},
    };
    const Kind* kind = std::find_if(std::begin(Kinds), std::end(Kinds), [&](const Kind& k) { return k.symbol == symbol; });
    if (kind == std::end(Kinds))
        return fail(position, "Unexpected symbol");
    if (kind->repeated && (command.flags & kind->flag))
        return fail(position, "%s", kind->repeated);
    // Remembers the symbol's own place, so that the closing message points at the modifier and not
    // at its argument.
    const int start = position;
    position = skipBlanks(position + 1);
    int next = -1;
    switch (symbol) {
    case '$':
        next = shake(position, command);
        break;
    case 'p':
        next = pair(position, command.pan, Hundredth);
        break;
    case 'r':
        next = pair(position, command.rotation, DegreeToRadian);
        break;
    case 'f':
        next = atEnd(position) ? fail(-1, "Unexpected FOV EOL") : number(position, command.fov);
        // The scaling runs before the failure test below. That does no harm, because a failed
        // parse discards every record. "f80" gives 0.8.
        command.fov *= Hundredth;
        break;
    case 'z':
        next = number(position, command.zoom);
        command.zoom *= Hundredth;
        break;
    case 't':
        next = number(position, command.twist);
        command.twist *= DegreeToRadian;
        break;
    case '@':
        next = link(position, command.centre, false);
        break;
    // Only '*' gets here, since the table has already rejected unknown symbols. A new row in the
    // table needs its own case, or it would be read as a target.
    default:
        next = link(position, command.target, true);
        break;
    }
    if (next < 0)
        return fail(start, "Expected for symbol '%c'", symbol);
    // Set only after the argument has been read, so a flag in a finished record means that its
    // value is filled in.
    command.flags |= kind->flag;
    return next;
}

int CommandParser::shake(int position, CameraCommand& command)
{
    if (atEnd(position))
        return fail(-1, "Unexpected EOL");
    CameraShake* axis = nullptr;
    uint32_t flag = 0;
    switch (at(position)) {
    case 'x':
        axis = &command.effectX, flag = CameraCommand::ShakeX;
        break;
    case 'y':
        axis = &command.effectY, flag = CameraCommand::ShakeY;
        break;
    case 'z':
        axis = &command.effectZ, flag = CameraCommand::ShakeZ;
        break;
    default:
        return fail(position, "Unknown effect type");
    }
    // Both numbers are optional: "$x" gives 20 degrees, about 0.349 radians, and "$x,3" keeps that
    // angle and changes only the second value. Naming the same axis again overwrites its earlier
    // shake.
    float angle = 20.0f;
    float second = 1.0f;
    position = skipBlanks(position + 1);
    if (startsNumber(position) && (position = number(position, angle)) < 0)
        return -1;
    position = skipBlanks(position);
    if (!atEnd(position) && at(position) == ',') {
        if ((position = number(skipBlanks(position + 1), second)) < 0)
            return -1;
    }
    axis->angle = angle * DegreeToRadian;
    axis->second = second;
    command.effectFlags |= flag;
    return position;
}

int CommandParser::pair(int position, float (&out)[2], float scale)
{
    // Either half may be left out: "r10" gives 10 and 0, "r,5" gives 0 and 5. The modifier's flag
    // is set even when both stay zero.
    out[0] = out[1] = 0.0f;
    if (startsNumber(position) && (position = number(position, out[0])) < 0)
        return -1;
    position = skipBlanks(position);
    if (!atEnd(position) && at(position) == ',') {
        if ((position = number(skipBlanks(position + 1), out[1])) < 0)
            return -1;
    }
    out[0] *= scale;
    out[1] *= scale;
    return position;
}

// Accepts object, object:bone or object:offset and, where no object is required, an offset alone.
// "@150" leaves both names empty with offset 1.5, and "*hero:150" keeps the object with an empty
// bone and offset 1.5.
int CommandParser::link(int position, CameraLink& out, bool objectRequired)
{
    std::memset(&out, 0, sizeof(out));
    // For a target this test is skipped, so its object name may begin with a digit; for a centre
    // the digit would make it an offset.
    if (!objectRequired && startsNumber(position)) {
        if ((position = number(position, out.offset)) < 0)
            return -1;
        out.offset *= Hundredth;
        return position;
    }
    std::string_view object;
    if ((position = word(position, object)) < 0)
        return -1;
    if (object.empty())
        return fail(position, "Unexpected symbol");
    copyField(out.object, object);
    position = skipBlanks(position);
    // Without a colon the link falls back to the head bone and the offset stays 0.
    if (atEnd(position) || at(position) != ':') {
        copyField(out.bone, cameracommand::HeadBone);
        return position;
    }
    position = skipBlanks(position + 1);
    if (startsNumber(position)) {
        if ((position = number(position, out.offset)) < 0)
            return -1;
        out.offset *= Hundredth;
        return position;
    }
    std::string_view bone;
    if ((position = word(position, bone)) < 0)
        return -1;
    copyField(out.bone, bone);
    // A bone link lifts its point by a trace: the stored offset is never exactly 0.
    out.offset = 1e-8f * Hundredth;
    return position;
}

} // namespace

// Names set by the parser already end in zero, but bytes from a stream need not. Without this,
// code that treats a name as a C string, such as the log messages printing the word, could run
// past the field.
void CameraCommand::terminateNames()
{
    word[CommandNameLimit] = '\0';
    target.object[CommandNameLimit] = target.bone[CommandNameLimit] = '\0';
    centre.object[CommandNameLimit] = centre.bone[CommandNameLimit] = '\0';
}

bool CameraStack::parse(std::string_view text)
{
    if (text.empty())
        return engineLog().error("Expected commands for camera. Found empty string");
    CommandParser parser(text);
    int position = 0;
    for (;;) {
        // The record is appended first and filled in place. The value initialisation gives
        // parseCommand the zeroed record it relies on.
        records.push_back(CameraCommand{});
        position = parser.parseCommand(position, records.back());
        if (position < 0) {
            // This also drops records that were in the stack before the call, so a failed parse
            // leaves it empty, not half extended.
            freeRecords();
            return false;
        }
        if (position == parser.length())
            return true;
    }
}

int CameraStack::write(DataStream& stream) const
{
    int total = 0;
    // The records follow only if the tag went out.
    if (streamio::accumulate(total, streamio::write(stream, Tag)))
        streamio::accumulate(total, streamio::writeCounted(stream, records));
    return total;
}

int CameraStack::read(DataStream& stream)
{
    uint32_t tag = 0;
    // The tag is compared before the records are touched, which is what keeps the stack unchanged
    // when the data is of another kind.
    if (streamio::read(stream, tag) < 0 || tag != Tag)
        return -1;
    int total = static_cast<int>(sizeof(tag));
    if (!streamio::accumulate(total, streamio::readCounted(stream, records)))
        return total;
    // Runs only after a complete read, and before anything else can use the names.
    for (CameraCommand& record : records)
        record.terminateNames();
    return total;
}
