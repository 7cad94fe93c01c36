/*
 * Turns the text form of an animation sequence into a list of elements, and writes and reads that
 * list as a stream record. Compiling strips the leading markers, then parses one element at a
 * time; each parse returns the position where the next begins and appends its result to the shared
 * sequence. An element is kept only once its animation data has loaded, because its duration and
 * looping come from that data. Weights are balanced last, since a full element's share depends on
 * the partial ones after it. Reading a record back uses the stored values and loads no animation.
 */
#include "model/animation/AnimationSequence.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "core/DataStream.h"
#include "core/Logger.h"
#include "core/StreamIO.h"
#include "core/TextUtils.h"
#include "model/animation/AnimationDataManager.h"

namespace {

// The caret under a syntax error is placed at most this far in.
constexpr std::size_t MaxCaretColumn = 2047;
// The helpers return positions, which are never negative, so -1 can mark failure. parseElement
// differs: 0 is its error and -1 its normal end.
constexpr int Failed = -1;

// A tab is not white space here, so it becomes part of a name or fails as an unexpected symbol.
bool isSpace(char c) { return c == ' ' || c == '\n' || c == '\r'; }

// The parser of one sequence text; positions count from the text's start.
class SequenceParser {
public:
    SequenceParser(std::string_view text, AnimationSequence& sequence, AnimationDataManager& animations)
        : text_(text), sequence_(sequence), animations_(animations)
    {
    }

    // One element from `position`: the position after its ']', -1 when only white
    // space is left, 0 on an error.
    int parseElement(std::size_t position);

private:
    std::size_t skipSpace(std::size_t position) const
    {
        while (position < text_.size() && isSpace(text_[position]))
            ++position;
        return position;
    }
    bool at(std::size_t position, char c) const { return position < text_.size() && text_[position] == c; }
    bool digitAt(std::size_t position) const { return position < text_.size() && isAsciiDigit(text_[position]); }
    // A number starts here: a digit, or 'x' followed by a digit (or by `alsoAfterX`).
    bool numberAt(std::size_t position, char alsoAfterX = '\0') const
    {
        // The digit after 'x' keeps a name such as xrun from being taken for a number. A name that
        // itself starts with a digit needs a start value before it: [2hand] reads as start 2 and
        // name hand, while [0 2hand] keeps the name whole.
        return digitAt(position) ||
               (at(position, 'x') && (digitAt(position + 1) || (alsoAfterX && at(position + 1, alsoAfterX))));
    }

    // The position of the symbol after white space, or -1 (logged when `report`).
    int expectSymbol(std::size_t position, char symbol, bool report);
    // The name up to a space or ']', and the position after it and its white space.
    int readName(std::size_t position, std::string_view& name);
    // A number with an optional 'x' prefix ("x*" reads as -1), and the position
    // after it and its white space.
    int readNumber(std::size_t position, float& value, bool& xPrefix);
    // Logs the message, the text and a caret under the position; false.
    bool reportSyntaxError(std::size_t position, const std::string& message);

    // A view of the caller's text, which must outlive the parser; parsed names point into it until
    // the element's set copies them.
    std::string_view text_;
    AnimationSequence& sequence_;
    AnimationDataManager& animations_;
};

bool SequenceParser::reportSyntaxError(std::size_t position, const std::string& message)
{
    engineLog().systemError("%s", message.c_str());
    // The length is passed explicitly because a string view need not end in a null character.
    engineLog().info("%.*s", static_cast<int>(text_.size()), text_.data());
    const std::string caret = std::string(std::min(position, MaxCaretColumn), ' ') + '^';
    engineLog().info("%s", caret.c_str());
    return false;
}

int SequenceParser::expectSymbol(std::size_t position, char symbol, bool report)
{
    position = skipSpace(position);
    if (position >= text_.size())
        return Failed;
    if (text_[position] == symbol)
        return static_cast<int>(position);
    if (report)
        reportSyntaxError(position, std::string("Expected symbol '") + symbol + "'");
    return Failed;
}

int SequenceParser::readName(std::size_t position, std::string_view& name)
{
    position = skipSpace(position);
    // The comma operator logs first and then yields Failed; returning the reporter's false
    // directly would read as the valid position 0.
    if (position >= text_.size())
        return reportSyntaxError(position, "Unexpected EOL at: Await for text"), Failed;
    const std::size_t begin = position;
    // A comma does not end a name, so a speed given without a length needs a space before it: [run
    // ,1.5].
    while (position < text_.size() && text_[position] != ' ' && text_[position] != ']')
        ++position;
    if (position >= text_.size())
        return reportSyntaxError(position, "Unexpected EOL : Await for text end"), Failed;
    name = text_.substr(begin, position - begin);
    position = skipSpace(position);
    if (position >= text_.size())
        return reportSyntaxError(position, "Unexpected EOL"), Failed;
    return static_cast<int>(position);
}

int SequenceParser::readNumber(std::size_t position, float& value, bool& xPrefix)
{
    position = skipSpace(position);
    if (position >= text_.size())
        return reportSyntaxError(position, "Unexpected EOL: Await for float"), Failed;
    xPrefix = text_[position] == 'x';
    if (xPrefix)
        ++position;
    // A minus sign is not accepted in a number, so -1 cannot be written out and can stand for '*'.
    if (at(position, '*')) {
        value = -1.0f;
        ++position;
    } else {
        const std::size_t begin = position;
        while (position < text_.size() && (isAsciiDigit(text_[position]) || text_[position] == '.'))
            ++position;
        // A number is always followed by a bracket, a name or a comma, so reaching the end of the
        // text inside one is an error.
        if (position >= text_.size())
            return reportSyntaxError(position, "Unexpected EOL: Await for float end"), Failed;
        value = stringToFloat(std::string(text_.substr(begin, position - begin)).c_str());
    }
    position = skipSpace(position);
    if (position >= text_.size())
        return reportSyntaxError(position, "Unexpected EOL"), Failed;
    return static_cast<int>(position);
}

// The parts come in a fixed order, all optional but the brackets and the name. For example,
// 0.5[x0.25 run x2,1.5] has blend period 0.5, starts at fraction 0.25 and plays run for 2
// repetitions at speed 1.5. The element is appended only after its ']' was found, but a Repeat
// flag is set as soon as it is met.
int SequenceParser::parseElement(std::size_t position)
{
    position = skipSpace(position);
    if (position >= text_.size())
        return -1;
    // A '&' followed by a space or the end of the text marks the whole sequence as repeating.
    // Directly before a number, as in &0.3[run], it is left for the weight check below.
    if (at(position, '&') && (position + 1 == text_.size() || text_[position + 1] == ' ')) {
        sequence_.flags |= AnimationSequence::Repeat;
        position = skipSpace(position + 1);
        if (position >= text_.size())
            return -1;
    }

    AnimationSequenceElement::Values values;
    float blend = -1.0f;
    float weight = 1.0f;
    if (at(position, '#')) {
        values.flags |= AnimationSequenceElement::PlaceRoot;
        blend = 0.0f;
        position = skipSpace(position + 1);
    }
    if (at(position, '&')) {
        weight = 0.0f;
        position = skipSpace(position + 1);
    }
    bool xPrefix = false;
    if (numberAt(position)) {
        const int next = readNumber(position, blend, xPrefix);
        if (next < 0)
            return 0;
        if (xPrefix)
            return reportSyntaxError(position, "[x] prefix not supported for blending period"), 0;
        position = static_cast<std::size_t>(next);
    }
    // Only '&' brings the weight below 1 here. The number read as a blend period is then really
    // the weight: &0.3[run] gets weight 0.3 and blend period 0, which balanceWeights may replace.
    if (weight < 1.0f) {
        weight = blend;
        blend = 0.0f;
    }

    const int open = expectSymbol(position, '[', true);
    if (open < 0)
        return 0;
    position = skipSpace(static_cast<std::size_t>(open) + 1);

    float start = 0.0f;
    // The extra '*' admits x*, which reads as -1 and which the element's set turns into a random
    // start.
    if (numberAt(position, '*')) {
        const int next = readNumber(position, start, xPrefix);
        if (next < 0)
            return 0;
        if (xPrefix)
            values.flags |= AnimationSequenceElement::StartIsFraction;
        position = static_cast<std::size_t>(next);
    }
    const int afterName = readName(position, values.name);
    if (afterName < 0)
        return 0;
    position = static_cast<std::size_t>(afterName);

    float length = 1.0f;
    if (numberAt(position)) {
        const int next = readNumber(position, length, xPrefix);
        if (next < 0)
            return 0;
        if (xPrefix)
            values.flags |= AnimationSequenceElement::LengthIsRepetitions;
        position = static_cast<std::size_t>(next);
    } else {
        // Without a length the animation plays for one repetition, the same as writing x1.
        values.flags |= AnimationSequenceElement::LengthIsRepetitions;
    }

    float speed = 1.0f;
    // The speed is optional, so a missing comma is not logged and the position stays put for the
    // ']' check.
    const int comma = expectSymbol(position, ',', false);
    if (comma >= 0) {
        const std::size_t numberStart = static_cast<std::size_t>(comma) + 1;
        const int next = readNumber(numberStart, speed, xPrefix);
        if (next < 0)
            return 0;
        if (xPrefix)
            return reportSyntaxError(numberStart, "[x] prefix not supported for animation speed"), 0;
        if (speed <= 0.0f)
            return reportSyntaxError(static_cast<std::size_t>(next), "speed value must be more than 0"), 0;
        position = static_cast<std::size_t>(next);
    }
    const int close = expectSymbol(position, ']', true);
    if (close < 0)
        return 0;

    // A leading '-' asks for reverse play and is removed so that the lookup uses the bare
    // animation name.
    if (!values.name.empty() && values.name.front() == '-') {
        values.name.remove_prefix(1);
        values.flags |= AnimationSequenceElement::Reverse;
    }
    // The blend is still negative only when neither a number nor '#' was given: [run] gets 1.0,
    // #[run] gets 0 and #0.5[run] gets 0.5.
    values.blendPeriod = blend < 0.0f ? 1.0 : blend;
    values.speed = speed;
    values.playLength = length;
    values.start = start;
    values.weight = weight;
    sequence_.elements.emplace_back();
    // The element is filled in place, so one that is refused has to be taken off the list again.
    if (!sequence_.elements.back().set(values, animations_)) {
        sequence_.elements.pop_back();
        return 0;
    }
    return close + 1;
}

// Gives full elements followed by partial ones the weight the partial ones leave,
// and the partial ones their blend period; false when partial weights pass 1.
bool balanceWeights(AnimationSequence& sequence)
{
    auto& elements = sequence.elements;
    double sum = 0.0;
    // Walking backwards means the sum of a partial run is known on reaching the full element
    // before it. In 0.5[walk] &0.25[run] &0.25[limp] the sum is 0.5, so walk gets weight 0.5 and
    // the other two take its blend period 0.5. Partial elements with no full one before them stay
    // unchanged.
    for (std::size_t i = elements.size(); i-- > 0;) {
        AnimationSequenceElement& element = elements[i];
        if (element.flags & AnimationSequenceElement::PartialWeight) {
            sum += element.weight;
            continue;
        }
        if (sum == 0.0)
            continue;
        if (sum > 1.0) {
            // The name is copied because clearing the list destroys the element it belongs to.
            const std::string name = element.name;
            elements.clear();
            return engineLog().systemError("Invalid blending weights SUM for animation [%s], now=%f", name.c_str(),
                                           sum);
        }
        element.weight = 1.0 - sum;
        sum = 0.0;
        for (std::size_t j = i + 1;
             j < elements.size() && (elements[j].flags & AnimationSequenceElement::PartialWeight) != 0; ++j)
            elements[j].blendPeriod = element.blendPeriod;
    }
    return true;
}

} // namespace

bool AnimationSequenceElement::set(const Values& values, AnimationDataManager& animations)
{
    // Only the flags a caller may choose are taken over; the random start, partial weight and
    // looped bits are derived from the values and the data.
    flags = values.flags & (StartIsFraction | LengthIsRepetitions | Reverse | PlaceRoot);
    start = values.start;
    if (start < 0.0) {
        flags |= RandomStart;
        start = 0.0;
    }
    std::memset(name, 0, sizeof name);
    copyToField(name, values.name);
    blendPeriod = values.blendPeriod;
    speed = values.speed;
    playLength = values.playLength;
    weight = values.weight;
    if (weight < 1.0)
        flags |= PartialWeight;
    // Reverse play with no start given begins at the end, expressed as fraction 1.0 of the
    // animation.
    if ((flags & Reverse) && start == 0.0) {
        start = 1.0;
        flags |= StartIsFraction;
    }
    if (!measure(animations))
        return false;
    // A single-frame animation has duration 0 and is refused.
    return duration != 0.0;
}

bool AnimationSequenceElement::measure(AnimationDataManager& animations)
{
    const Q7AnimData* data = AnimationDataManager::data(animations.findOrCreate(name, true));
    if (!data)
        return engineLog().systemError("Animation stack compiler: Can't load animation [%s] data", name);
    // Frames are 0.04 apart and n frames span n - 1 gaps, so 26 frames give 1.0.
    duration = (static_cast<double>(data->frameCount) - 1.0) * 0.04;
    // The bit is cleared as well as set, so measuring again follows the current data.
    if (data->looped())
        flags |= Looped;
    else
        flags &= ~Looped;
    return true;
}

bool AnimationSequence::compile(std::string_view text, AnimationDataManager& animations)
{
    if (text.empty())
        return engineLog().systemError("Expected animation sequence, but found empty string");
    // Kept for the message at the end, because the markers are stripped from the view.
    const std::string whole(text);
    const auto skipBlanks = [&text]() {
        while (!text.empty() && text.front() == ' ')
            text.remove_prefix(1);
    };
    skipBlanks();
    // The markers have a fixed order: '^' is recognised only before '*'.
    if (!text.empty() && text.front() == '^') {
        flags |= NotifyAtEnd;
        text.remove_prefix(1);
    }
    skipBlanks();
    const bool randomFirst = !text.empty() && text.front() == '*';
    if (randomFirst)
        text.remove_prefix(1);

    SequenceParser parser(text, *this, animations);
    // New elements are appended to those already present, so the random start goes to the first
    // new one, if there is one.
    const std::size_t first = elements.size();
    for (int position = 0;;) {
        position = parser.parseElement(static_cast<std::size_t>(position));
        if (position == 0)
            return false;
        if (position < 0)
            break;
    }
    if (randomFirst && elements.size() > first)
        elements[first].flags |= AnimationSequenceElement::RandomStart;
    if (!balanceWeights(*this))
        return false;
    // Repeating needs more than one element; a single one loses the flag with a logged message,
    // but compiling still succeeds.
    if (elements.size() == 1 && (flags & Repeat)) {
        engineLog().systemError("IDLE NOT VALID FOR SINGLE ANIMATION: {%s}", whole.c_str());
        flags &= ~Repeat;
    }
    return true;
}

void AnimationSequence::clear()
{
    // The sequence flags are left as they are.
    elements.clear();
}

int AnimationSequence::write(DataStream& stream) const
{
    int total = 0;
    if (!streamio::accumulate(total, streamio::write(stream, flags)) ||
        !streamio::accumulate(total, streamio::write(stream, static_cast<int32_t>(elements.size()))))
        return total;
    for (const AnimationSequenceElement& element : elements) {
        if (!streamio::accumulate(total, streamio::write(stream, element)))
            return total;
    }
    return total;
}

int AnimationSequence::read(DataStream& stream)
{
    uint32_t storedFlags = 0;
    int32_t count = 0;
    int total = streamio::readAll(stream, storedFlags, count);
    if (total < 0)
        return total;
    const int left = stream.size() - stream.tell();
    // The count is checked against the bytes left before memory is reserved for it, in 64 bits so
    // that the product cannot overflow. Each record is assumed to be as large as the struct, so
    // changing the struct's size changes the format.
    if (count < 0 || static_cast<int64_t>(count) * static_cast<int64_t>(sizeof(AnimationSequenceElement)) > left)
        return engineLog().resourceError("Invalid animation sequence record: %i elements", count), -1;
    // Elements are read into a separate list, so a failed read leaves the current flags and
    // elements untouched.
    std::vector<AnimationSequenceElement> stored(static_cast<std::size_t>(count));
    for (AnimationSequenceElement& element : stored) {
        if (!streamio::accumulate(total, streamio::read(stream, element)))
            return total;
        // The name is later used as a C string, so it must end within its field.
        if (!std::memchr(element.name, '\0', sizeof element.name))
            return engineLog().resourceError("Invalid animation sequence record: name not terminated"), -1;
    }
    flags = storedFlags;
    elements = std::move(stored);
    return total;
}
