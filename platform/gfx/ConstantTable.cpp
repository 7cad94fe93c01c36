#include "platform/gfx/ConstantTable.h"

#include <algorithm>

namespace platform::gfx {

namespace {

constexpr std::uint32_t kCommentToken = 0xFFFE;
constexpr std::uint32_t kEndToken = 0x0000FFFF;
constexpr std::uint32_t kCtabTag = 0x42415443;  // "CTAB"
constexpr std::size_t kHeaderSize = 28;
constexpr std::size_t kConstantInfoSize = 20;
constexpr std::size_t kTypeInfoSize = 16;

// The bytes of the CTAB block (after its tag), read with bounds checks.
class Block {
public:
    explicit Block(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

    bool has(std::size_t offset, std::size_t size) const {
        return offset <= bytes_.size() && size <= bytes_.size() - offset;
    }
    std::uint16_t u16(std::size_t offset) const { return bytes_[offset] | (bytes_[offset + 1] << 8); }
    std::uint32_t u32(std::size_t offset) const {
        return u16(offset) | (static_cast<std::uint32_t>(u16(offset + 2)) << 16);
    }
    // A zero-terminated string at the offset; none when it runs past the block.
    std::optional<std::string> text(std::size_t offset) const {
        if (offset >= bytes_.size()) return std::nullopt;
        auto begin = bytes_.begin() + static_cast<std::ptrdiff_t>(offset);
        auto end = std::find(begin, bytes_.end(), std::uint8_t{0});
        if (end == bytes_.end()) return std::nullopt;
        return std::string(begin, end);
    }
    std::span<const std::uint8_t> bytes(std::size_t offset, std::size_t size) const {
        return bytes_.subspan(offset, size);
    }

private:
    std::span<const std::uint8_t> bytes_;
};

// The CTAB comment of the code, without its tag.
std::optional<std::span<const std::uint8_t>> findCtab(std::span<const std::uint32_t> code) {
    if (code.empty()) return std::nullopt;
    std::size_t i = 1;  // past the version token
    while (i < code.size()) {
        const std::uint32_t token = code[i];
        if (token == kEndToken || (token & 0xFFFF) != kCommentToken) return std::nullopt;
        const std::size_t length = (token >> 16) & 0x7FFF;
        if (length > code.size() - i - 1) return std::nullopt;
        if (length >= 1 && code[i + 1] == kCtabTag) {
            const auto words = code.subspan(i + 2, length - 1);
            return std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(words.data()),
                                                 words.size() * 4);
        }
        i += length + 1;
    }
    return std::nullopt;
}

}  // namespace

const ShaderConstant* ConstantTable::find(std::string_view name) const {
    for (const auto& c : constants)
        if (c.name == name) return &c;
    return nullptr;
}

std::optional<ConstantTable> ConstantTable::parse(std::span<const std::uint32_t> code) {
    const auto bytes = findCtab(code);
    if (!bytes) return std::nullopt;
    const Block block(*bytes);
    if (!block.has(0, kHeaderSize) || block.u32(0) != kHeaderSize) return std::nullopt;

    ConstantTable table;
    auto creator = block.text(block.u32(4));
    auto target = block.text(block.u32(24));
    if (!creator || !target) return std::nullopt;
    table.creator = std::move(*creator);
    table.target = std::move(*target);
    table.version = block.u32(8);
    table.flags = block.u32(20);

    const std::uint32_t count = block.u32(12);
    const std::size_t infoOffset = block.u32(16);
    if (count > 0 && (count > bytes->size() / kConstantInfoSize ||
                      !block.has(infoOffset, static_cast<std::size_t>(count) * kConstantInfoSize)))
        return std::nullopt;
    for (std::uint32_t n = 0; n < count; ++n) {
        const std::size_t at = infoOffset + static_cast<std::size_t>(n) * kConstantInfoSize;
        ShaderConstant c;
        auto name = block.text(block.u32(at));
        if (!name) return std::nullopt;
        c.name = std::move(*name);
        const std::uint16_t set = block.u16(at + 4);
        if (set > static_cast<std::uint16_t>(RegisterSet::SAMPLER)) return std::nullopt;
        c.registerSet = static_cast<RegisterSet>(set);
        c.registerIndex = block.u16(at + 6);
        c.registerCount = block.u16(at + 8);
        const std::size_t typeOffset = block.u32(at + 12);
        if (!block.has(typeOffset, kTypeInfoSize)) return std::nullopt;
        c.parameterClass = static_cast<ParameterClass>(block.u16(typeOffset));
        c.parameterType = static_cast<ParameterType>(block.u16(typeOffset + 2));
        c.rows = block.u16(typeOffset + 4);
        c.columns = block.u16(typeOffset + 6);
        c.elements = block.u16(typeOffset + 8);
        c.structMembers = block.u16(typeOffset + 10);
        if (const std::size_t valueOffset = block.u32(at + 16); valueOffset != 0) {
            // The default value holds every element of the type, 32 bits per value.
            const std::size_t size = static_cast<std::size_t>(c.rows) * c.columns *
                                     std::max<std::size_t>(c.elements, 1) * 4;
            if (!block.has(valueOffset, size)) return std::nullopt;
            auto value = block.bytes(valueOffset, size);
            c.defaultValue.assign(value.begin(), value.end());
        }
        table.constants.push_back(std::move(c));
    }
    return table;
}

}  // namespace platform::gfx
