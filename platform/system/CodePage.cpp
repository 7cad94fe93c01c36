/*
 * Converts text between code pages, UTF-8 and UTF-16 by way of iconv. The four public functions
 * all go through convert, which works on plain bytes; the UTF-16 ones also pack and unpack
 * char16_t units as low byte first. Each passes a question mark in the target's encoding and the
 * size of one input unit, so bad input costs a character and not the whole text. An empty result
 * means either empty input or a pair of encodings that iconv does not support.
 */
#include "platform/system/System.h"

#include <cerrno>
#include <iconv.h>

namespace platform::system {

namespace {

// One conversion through iconv. Input that the target cannot hold is replaced
// by `fallback` (one unit) and the input skips one unit of `inputUnit` bytes.
std::string convert(const char* data, std::size_t bytes, const std::string& to, const std::string& from,
                    std::string_view fallback, std::size_t inputUnit)
{
    std::string result;
    if (bytes == 0)
        return result;
    iconv_t cd = iconv_open(to.c_str(), from.c_str());
    if (cd == reinterpret_cast<iconv_t>(-1))
        return result;
    char* in = const_cast<char*>(data);
    std::size_t inLeft = bytes;
    char buffer[1024];
    while (inLeft > 0) {
        char* out = buffer;
        std::size_t outLeft = sizeof buffer;
        // iconv moves the pointers and counts on even when it fails, so what was converted before
        // the stop is kept and the next round resumes there.
        std::size_t done = iconv(cd, &in, &inLeft, &out, &outLeft);
        result.append(buffer, static_cast<std::size_t>(out - buffer));
        if (done == static_cast<std::size_t>(-1)) {
            // The buffer is full and has just been emptied into the result; the same input
            // position goes on.
            if (errno == E2BIG)
                continue;
            // EILSEQ or EINVAL: a unit that cannot be converted.
            result.append(fallback);
            // Limited to what is left, so that inLeft cannot wrap below zero.
            std::size_t skip = inLeft < inputUnit ? inLeft : inputUnit;
            in += skip;
            inLeft -= skip;
            // A euro sign (E2 82 AC) that the target lacks stops at E2; dropping 82 and AC as well
            // yields one question mark instead of three.
            if (from == "UTF-8") {
                // Drop the rest of the multi-byte sequence too.
                while (inLeft > 0 && (static_cast<unsigned char>(*in) & 0xC0) == 0x80) {
                    ++in;
                    --inLeft;
                }
            }
        }
    }
    char* out = buffer;
    std::size_t outLeft = sizeof buffer;
    // A call without input writes the closing shift sequence that stateful encodings need.
    iconv(cd, nullptr, nullptr, &out, &outLeft);
    result.append(buffer, static_cast<std::size_t>(out - buffer));
    iconv_close(cd);
    return result;
}

constexpr char utf16QuestionMark[] = {'?', '\0'};

} // namespace

std::u16string codePageToUtf16(std::string_view text, const std::string& codePage)
{
    std::string bytes = convert(text.data(), text.size(), "UTF-16LE", codePage,
                                std::string_view(utf16QuestionMark, 2), 1);
    // The bytes AC 20 become the unit 0x20AC. Going through unsigned char keeps bytes from 0x80 up
    // from being sign-extended into the other half.
    std::u16string result(bytes.size() / 2, u'\0');
    for (std::size_t i = 0; i < result.size(); ++i)
        result[i] = static_cast<char16_t>(static_cast<unsigned char>(bytes[2 * i]) |
                                          (static_cast<unsigned char>(bytes[2 * i + 1]) << 8));
    return result;
}

std::string utf16ToCodePage(std::u16string_view text, const std::string& codePage)
{
    std::string bytes(text.size() * 2, '\0');
    for (std::size_t i = 0; i < text.size(); ++i) {
        bytes[2 * i] = static_cast<char>(text[i] & 0xFF);
        bytes[2 * i + 1] = static_cast<char>(text[i] >> 8);
    }
    // The input unit is 2 bytes, so a skip stays on a char16_t boundary.
    return convert(bytes.data(), bytes.size(), codePage, "UTF-16LE", "?", 2);
}

std::string codePageToUtf8(std::string_view text, const std::string& codePage)
{
    return convert(text.data(), text.size(), "UTF-8", codePage, "?", 1);
}

std::string utf8ToCodePage(std::string_view text, const std::string& codePage)
{
    return convert(text.data(), text.size(), codePage, "UTF-8", "?", 1);
}

} // namespace platform::system
