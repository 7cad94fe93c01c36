/*
 * Converts text between code pages, UTF-8, hex and numbers, and turns streams and files into line
 * lists or strings. The code page conversions share one process-wide game code page, held
 * atomically, which stands in whenever a caller passes the default one, so it should be set before
 * such text is converted. Loading a file as lines runs in a chain: open the stream, read a bounded
 * block, cut it at the first zero byte, split it at line breaks and trim the pieces.
 */
#include "core/TextUtils.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <locale.h>

#include "core/DataStream.h"
#include "platform/system/System.h"

namespace {

constexpr unsigned WindowsCyrillic = 1251;
constexpr int ReadLinesLimit = 1024 * 1024;
constexpr float RefusedNumber = -12345.0f;

std::atomic<unsigned> gameCodePageValue{WindowsCyrillic};

std::string codePageName(unsigned codePage)
{
    return "CP" + std::to_string(codePage == DefaultCodePage ? gameCodePage() : codePage);
}

// Digit values for decoding: only '0'-'9' and 'A'-'F' count, every other byte is 0.
constexpr std::array<uint8_t, 256> hexValues = [] {
    std::array<uint8_t, 256> table{};
    for (int digit = 0; digit < 10; ++digit)
        table['0' + digit] = static_cast<uint8_t>(digit);
    for (int digit = 0; digit < 6; ++digit)
        table['A' + digit] = static_cast<uint8_t>(10 + digit);
    return table;
}();

// The "C" locale, so that '.' is the decimal mark whatever the process locale says.
locale_t classicLocale()
{
    // Created once on first use and kept for the life of the process, so callers must not free it.
    static const locale_t locale = newlocale(LC_NUMERIC_MASK, "C", static_cast<locale_t>(nullptr));
    return locale;
}

} // namespace

void setGameCodePage(unsigned codePage)
{
    // The default marker is never stored, since resolving it would then lead back to itself; it
    // selects 1251 instead.
    gameCodePageValue = codePage == DefaultCodePage ? WindowsCyrillic : codePage;
}

unsigned gameCodePage()
{
    return gameCodePageValue;
}

std::string toNarrow(std::u16string_view text, unsigned codePage)
{
    std::string result = platform::system::utf16ToCodePage(text, codePageName(codePage));
    // One byte per wide character, whatever the conversion made of it.
    result.resize(text.size(), '?');
    return result;
}

std::u16string toWide(std::string_view text, unsigned codePage)
{
    std::u16string result = platform::system::codePageToUtf16(text, codePageName(codePage));
    // Cut or padded to one wide character per input byte, so both texts have the same length.
    result.resize(text.size(), u'?');
    return result;
}

std::string toUtf8(std::string_view text, unsigned codePage)
{
    return platform::system::codePageToUtf8(text, codePageName(codePage));
}

std::string fromUtf8(std::string_view text, unsigned codePage)
{
    return platform::system::utf8ToCodePage(text, codePageName(codePage));
}

std::string hexEncode(const void* bytes, int count)
{
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string text;
    if (!bytes || count <= 0)
        return text;
    const auto* data = static_cast<const uint8_t*>(bytes);
    text.reserve(static_cast<std::size_t>(count) * 2);
    for (int i = 0; i < count; ++i) {
        text += digits[data[i] >> 4];
        text += digits[data[i] & 0x0F];
    }
    return text;
}

bool hexDecode(std::string_view text, int count, void* out)
{
    // The division drops an odd last digit: 5 characters pass for a count of 2 and the fifth is
    // ignored.
    if (count < 0 || text.size() / 2 != static_cast<std::size_t>(count))
        return false;
    auto* data = static_cast<uint8_t*>(out);
    for (int i = 0; i < count; ++i) {
        const auto high = hexValues[static_cast<uint8_t>(text[2 * i])];
        const auto low = hexValues[static_cast<uint8_t>(text[2 * i + 1])];
        // "1F" gives 1 × 16 + 15 = 31, while "1f" gives 16 because lower-case digits count as 0.
        data[i] = static_cast<uint8_t>(high * 16 + low);
    }
    return true;
}

float stringToFloat(const char* text)
{
    if (!text)
        return 0.0f;
    std::string edited(text);
    int commas = 0;
    int points = 0;
    for (char& c : edited) {
        if ((c >= '0' && c <= '9') || c == '-')
            continue;
        if (c == ',') {
            c = '.';
            ++commas;
        } else if (c == '.') {
            ++points;
        } else {
            return RefusedNumber;
        }
    }
    // One comma and one point together pass: "1.2,3" becomes "1.2.3" and converts to 1.2. An empty
    // text gives 0.
    if (commas > 1 || points > 1)
        return RefusedNumber;
    // Converts as far as the text reads as a number (up to a second separator).
    const double value = strtod_l(edited.c_str(), nullptr, classicLocale());
    // Tested while still a double, because casting a value beyond the float range is undefined.
    if (std::isinf(value) || std::fabs(value) > FLT_MAX)
        return value < 0 ? -INFINITY : INFINITY;
    return static_cast<float>(value);
}

std::string asciiLowerCase(std::string_view text)
{
    std::string result(text);
    for (char& c : result) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    return result;
}

std::string trimBlanks(std::string_view text)
{
    if (text.size() <= 1)
        return std::string(text);
    const std::size_t last = text.size() - 1;
    std::size_t first = 0;
    // Both loops stop with one character left, so a text of blanks only comes back as a single
    // space, not empty.
    while (first < last && text[first] == ' ')
        ++first;
    std::size_t end = last;
    while (end > first && text[end] == ' ')
        --end;
    return std::string(text.substr(first, end - first + 1));
}

void splitLines(std::string_view text, LineList& lines, bool raw)
{
    std::string work(text);
    // The added break ends the last line, so text without a final line break still yields it.
    work += '\r';
    std::size_t position = 0;
    while (true) {
        const std::size_t lineBreak = work.find_first_of("\r\n", position);
        if (lineBreak == std::string::npos)
            break;
        const std::string_view line(work.data() + position, lineBreak - position);
        if (raw) {
            lines.emplace_back(line);
        } else {
            std::string trimmed = trimBlanks(line);
            if (!trimmed.empty())
                lines.push_back(std::move(trimmed));
        }
        position = lineBreak + 1;
        // One break may take a following '\n' and then a '\r', so "\r\n" and "\n\r" each count
        // once, and the '\r' added after a final '\n' makes no extra empty line.
        if (position < work.size() && work[position] == '\n')
            ++position;
        if (position < work.size() && work[position] == '\r')
            ++position;
    }
}

void readLines(DataStream& stream, LineList& lines)
{
    const int start = stream.tell();
    int length = stream.size() - start;
    if (length > ReadLinesLimit)
        length = ReadLinesLimit;
    if (length < 0)
        length = 0;
    std::string text(static_cast<std::size_t>(length), '\0');
    const int got = length > 0 ? stream.read(text.data(), length) : 0;
    text.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
    const std::size_t zero = text.find('\0');
    if (zero != std::string::npos) {
        text.resize(zero);
        // The stream is left just past the zero byte, so the next text can be read from there:
        // start 100 and a zero at 20 give position 121.
        stream.setPosition(start + static_cast<int>(zero) + 1);
    }
    splitLines(text, lines, false);
}

std::string readTextFile(const char* path)
{
    std::string text;
    auto stream = path ? WinFileStream::openRead(path) : nullptr;
    if (!stream)
        return text;
    char block[4096];
    while (true) {
        const int got = stream->read(block, sizeof block);
        if (got <= 0)
            break;
        text.append(block, static_cast<std::size_t>(got));
    }
    return text;
}

bool readTextFileWithTime(const char* path, TextFileRecord& record)
{
    auto stream = path ? WinFileStream::openRead(path) : nullptr;
    if (!stream)
        return false;
    // Cleared only once the file is open, so a failed open keeps the old record.
    record.lines.clear();
    readLines(*stream, record.lines);
    record.writeTime = platform::system::fileWriteTime(path).value_or(0);
    return true;
}

void copyToField(char* field, std::size_t size, std::string_view text)
{
    if (size == 0)
        return;
    // Without a zero byte find returns npos, the largest value, which min then ignores. Size 8 and
    // ten characters copy 7, leaving room for the terminator.
    const std::size_t length = std::min({text.size(), text.find('\0'), size - 1});
    if (length > 0)
        std::memcpy(field, text.data(), length);
    std::memset(field + length, 0, size - length);
}
