/*
 * Builds the token stream of a small shader in memory. A profile name becomes a version token, the
 * constants become a byte block of fixed-size records followed by strings, and shaderCode() wraps
 * that block in a comment between the version and end tokens. Offsets inside the block count from
 * its first byte, not from the tag in front of it.
 */
#include "tests/support/ShaderCodeWriter.h"

#include <algorithm>
#include <cstring>

namespace testsupport {

namespace {

constexpr uint32_t CommentToken = 0xFFFE;
constexpr uint32_t EndToken = 0x0000FFFF;
constexpr uint32_t CtabTag = 0x42415443; // "CTAB"
constexpr std::size_t HeaderSize = 28;
constexpr std::size_t ConstantInfoSize = 20;
constexpr std::size_t TypeInfoSize = 16;

} // namespace

void CtabWriter::u16(std::size_t at, uint16_t v)
{
    // The buffer grows but does not shrink, and skipped bytes become zero, so fields may be
    // written in any order. memcpy permits unaligned offsets and writes the host's byte order.
    bytes.resize(std::max(bytes.size(), at + 2));
    std::memcpy(bytes.data() + at, &v, 2);
}

void CtabWriter::u32(std::size_t at, uint32_t v)
{
    bytes.resize(std::max(bytes.size(), at + 4));
    std::memcpy(bytes.data() + at, &v, 4);
}

void CtabWriter::text(std::size_t at, const char* s)
{
    const std::size_t n = std::strlen(s) + 1;
    bytes.resize(std::max(bytes.size(), at + n));
    std::memcpy(bytes.data() + at, s, n);
}

CtabConstant vectorConstant(std::string name, uint16_t reg, uint16_t elements)
{
    return {std::move(name), 2, reg, elements, 1, 3, 1, 4, elements};
}

CtabConstant matrixConstant(std::string name, uint16_t reg, uint16_t elements)
{
    // A matrix takes four registers per element, so an array of 3 claims 12.
    return {std::move(name), 2, reg, static_cast<uint16_t>(4 * elements), 3, 3, 4, 4, elements};
}

CtabConstant scalarConstant(std::string name, uint16_t reg, uint16_t elements)
{
    return {std::move(name), 2, reg, elements, 0, 3, 1, 1, elements};
}

CtabConstant samplerConstant(std::string name, uint16_t stage)
{
    return {std::move(name), 3, stage, 1, 4, 12, 1, 1, 1};
}

CtabConstant textureConstant(std::string name, uint16_t type)
{
    return {std::move(name), 3, 0, 1, 4, type, 1, 1, 1};
}

uint32_t versionToken(std::string_view profile)
{
    // "ps_2_a" gives 0xFFFF0201 and "vs_2_0" gives 0xFFFE0200. A name too short to hold a digit
    // falls back to major 2 or minor 0.
    const uint32_t kind = profile.substr(0, 2) == "vs" ? 0xFFFE0000u : 0xFFFF0000u;
    const uint32_t major = profile.size() > 3 ? static_cast<uint32_t>(profile[3] - '0') : 2;
    const char minor = profile.size() > 5 ? profile[5] : '0';
    return kind | (major << 8) | (minor == '0' ? 0u : 1u);
}

std::vector<uint8_t> ctabBlock(std::string_view target, uint32_t version, const std::vector<CtabConstant>& constants)
{
    CtabWriter w;
    const std::size_t count = constants.size();
    // Record positions follow from the count alone, so strings can be appended while records are
    // filled in. Two constants put the types at 28 + 40 = 68 and the strings at 68 + 32 = 100.
    const std::size_t typesAt = HeaderSize + count * ConstantInfoSize;
    std::size_t stringsAt = typesAt + count * TypeInfoSize;
    // Returns the string's offset and moves the end past its terminator. The copy into std::string
    // supplies the terminating null, which a string_view need not have.
    const auto addString = [&](std::string_view s) {
        const std::size_t at = stringsAt;
        w.text(at, std::string(s).c_str());
        stringsAt += s.size() + 1;
        return static_cast<uint32_t>(at);
    };

    w.u32(0, HeaderSize);
    w.u32(4, addString("test shader compiler"));
    w.u32(8, version);
    w.u32(12, static_cast<uint32_t>(count));
    w.u32(16, HeaderSize);
    w.u32(20, 0);
    w.u32(24, addString(target));
    for (std::size_t i = 0; i < count; ++i) {
        const CtabConstant& c = constants[i];
        const std::size_t info = HeaderSize + i * ConstantInfoSize;
        const std::size_t type = typesAt + i * TypeInfoSize;
        w.u32(info, addString(c.name));
        w.u16(info + 4, c.registerSet);
        w.u16(info + 6, c.registerIndex);
        w.u16(info + 8, c.registerCount);
        w.u16(info + 10, 0);
        w.u32(info + 12, static_cast<uint32_t>(type));
        w.u32(info + 16, 0);
        w.u16(type, c.parameterClass);
        w.u16(type + 2, c.parameterType);
        w.u16(type + 4, c.rows);
        w.u16(type + 6, c.columns);
        w.u16(type + 8, c.elements);
        w.u16(type + 10, 0);
        w.u32(type + 12, 0);
    }
    return w.bytes;
}

std::vector<uint32_t> shaderCode(uint32_t version, const std::vector<uint8_t>& block)
{
    std::vector<uint8_t> padded = block;
    // The size rounds up to whole tokens, and the comment's length also counts the tag: 5 bytes
    // pad to 8, giving 2 + 1 = 3 words and the token 0x0003FFFE.
    padded.resize((padded.size() + 3) / 4 * 4);
    const uint32_t words = static_cast<uint32_t>(padded.size() / 4) + 1;
    std::vector<uint32_t> code = {version, (words << 16) | CommentToken, CtabTag};
    for (std::size_t i = 0; i < padded.size(); i += 4) {
        uint32_t word;
        std::memcpy(&word, padded.data() + i, 4);
        code.push_back(word);
    }
    code.push_back(EndToken);
    return code;
}

std::vector<uint32_t> shaderCode(std::string_view profile, const std::vector<CtabConstant>& constants)
{
    const uint32_t version = versionToken(profile);
    return shaderCode(version, ctabBlock(profile, version, constants));
}

std::vector<uint8_t> codeBytes(const std::vector<uint32_t>& code)
{
    std::vector<uint8_t> bytes(code.size() * 4);
    // An empty vector may return a null data pointer, which memcpy must not be given.
    if (!code.empty())
        std::memcpy(bytes.data(), code.data(), bytes.size());
    return bytes;
}

} // namespace testsupport
