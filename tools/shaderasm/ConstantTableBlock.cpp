/*
 * Serialises named constants into the token form of a shader comment. ctabComment sizes a byte
 * block for the header and two arrays of fixed-size records, then appends each string at the end
 * and stores its offset in the field that refers to it. The padded bytes are packed four to a
 * token behind the comment token and the tag. Positions are kept as offsets, not pointers, because
 * the block grows while it is filled.
 */
#include "tools/shaderasm/ConstantTableBlock.h"

#include "tools/shaderasm/ShaderTokens.h"

namespace shaderasm {

namespace {

constexpr std::uint32_t CtabTag = 0x42415443; // "CTAB" read as a little-endian token
constexpr std::size_t HeaderBytes = 28;
constexpr std::size_t ConstantBytes = 20;
constexpr std::size_t TypeBytes = 16;

// Writes the low byte first whatever the host's byte order and drops bits above 16. Both bytes
// must already exist in `out`.
void put16(std::vector<std::uint8_t>& out, std::size_t at, std::uint32_t value)
{
    out[at] = static_cast<std::uint8_t>(value);
    out[at + 1] = static_cast<std::uint8_t>(value >> 8);
}

void put32(std::vector<std::uint8_t>& out, std::size_t at, std::uint32_t value)
{
    put16(out, at, value & 0xFFFF);
    put16(out, at + 2, value >> 16);
}

// Appends a zero-terminated string; its offset.
std::uint32_t appendText(std::vector<std::uint8_t>& out, std::string_view text)
{
    const auto at = static_cast<std::uint32_t>(out.size());
    out.insert(out.end(), text.begin(), text.end());
    out.push_back(0);
    return at;
}

} // namespace

std::vector<std::uint32_t> ctabComment(std::string_view creator, std::string_view target, std::uint32_t version,
                                       const std::vector<ConstantDecl>& constants)
{
    const std::size_t infos = HeaderBytes;
    const std::size_t types = infos + constants.size() * ConstantBytes;
    // With two constants the infos start at 28, the types at 68, and the first string lands at
    // 100. Bytes not written below stay zero.
    std::vector<std::uint8_t> block(types + constants.size() * TypeBytes, 0);

    put32(block, 0, HeaderBytes);
    // appendText finishes before put32 is entered, so the write goes to the block as it is after
    // growing.
    put32(block, 4, appendText(block, creator));
    put32(block, 8, version);
    put32(block, 12, static_cast<std::uint32_t>(constants.size()));
    put32(block, 16, static_cast<std::uint32_t>(infos));
    put32(block, 20, 0);
    put32(block, 24, appendText(block, target));
    for (std::size_t n = 0; n < constants.size(); ++n) {
        const ConstantDecl& c = constants[n];
        const std::size_t info = infos + n * ConstantBytes;
        const std::size_t type = types + n * TypeBytes;
        put32(block, info, appendText(block, c.name));
        put16(block, info + 4, c.registerSet);
        put16(block, info + 6, c.registerIndex);
        put16(block, info + 8, c.registerCount);
        put32(block, info + 12, static_cast<std::uint32_t>(type));
        put32(block, info + 16, 0); // no default value
        put16(block, type, c.parameterClass);
        put16(block, type + 2, c.parameterType);
        put16(block, type + 4, c.rows);
        put16(block, type + 6, c.columns);
        put16(block, type + 8, c.elements);
    }
    // Rounds up to whole tokens: 101 bytes become 104.
    block.resize((block.size() + 3) / 4 * 4, 0);

    // Counts the tag but not the comment token itself. The shift would lose the top of a very
    // large count, so assemble checks the size of the result.
    const std::size_t words = block.size() / 4 + 1;
    std::vector<std::uint32_t> out;
    out.push_back(CommentOpcode | static_cast<std::uint32_t>(words << 16));
    out.push_back(CtabTag);
    for (std::size_t at = 0; at < block.size(); at += 4) {
        out.push_back(static_cast<std::uint32_t>(block[at]) | static_cast<std::uint32_t>(block[at + 1]) << 8 |
                      static_cast<std::uint32_t>(block[at + 2]) << 16 |
                      static_cast<std::uint32_t>(block[at + 3]) << 24);
    }
    return out;
}

} // namespace shaderasm
