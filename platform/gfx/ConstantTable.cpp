/*
 * Reads the constant table out of compiled shader code and turns floats, vectors and matrices into
 * register writes on a device. Parsing runs from findCtab, which locates the tagged comment among
 * the code's words, through a Block over its bytes, to parse, which copies what it keeps, so the
 * table does not need the code to stay alive. Each setter describes its input as a function from
 * (element, row, column) to a float, and writeConstant does the layout, clipping, conversion and
 * choice of device call. The table's version decides between vertex and pixel registers, so a
 * constant must be written through the table it came from.
 */
#include "platform/gfx/ConstantTable.h"

#include <algorithm>
#include <cmath>

namespace platform::gfx {

namespace {

constexpr std::uint32_t kCommentToken = 0xFFFE;
constexpr std::uint32_t kEndToken = 0x0000FFFF;
constexpr std::uint32_t kCtabTag = 0x42415443;  // "CTAB"
// Record sizes in bytes. All offsets stored in the block count from the byte after the tag.
constexpr std::size_t kHeaderSize = 28;
constexpr std::size_t kConstantInfoSize = 20;
constexpr std::size_t kTypeInfoSize = 16;

// The bytes of the CTAB block (after its tag), read with bounds checks.
class Block {
public:
    explicit Block(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

    // Subtracting only after the first test keeps large offsets from wrapping, which offset + size
    // could do. With 100 bytes, has(96, 8) fails because only 4 remain.
    bool has(std::size_t offset, std::size_t size) const {
        return offset <= bytes_.size() && size <= bytes_.size() - offset;
    }
    // Low byte first: 34 12 reads as 0x1234. Nothing is checked here, so the caller must have
    // called has() for the range; reading bytewise also needs no alignment.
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
    // A view, not a copy, and unchecked like the integer reads.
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
    // Only comments directly after the version token are searched; the first other token ends the
    // search.
    while (i < code.size()) {
        const std::uint32_t token = code[i];
        if (token == kEndToken || (token & 0xFFFF) != kCommentToken) return std::nullopt;
        // The length counts the words after the token. Token 0x0003FFFE at index 1 has length 3:
        // the tag at index 2, two words (8 bytes) of block, and the next token at index 5.
        const std::size_t length = (token >> 16) & 0x7FFF;
        if (length > code.size() - i - 1) return std::nullopt;
        // An empty comment has no word to compare, so the length is tested before the tag is read.
        if (length >= 1 && code[i + 1] == kCtabTag) {
            const auto words = code.subspan(i + 2, length - 1);
            return std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(words.data()),
                                                 words.size() * 4);
        }
        i += length + 1;
    }
    return std::nullopt;
}

// The most registers one write can reach.
constexpr std::size_t kMaxRegisters = kMaxFloatConstants;

// Lays `elements` elements of the constant out in four-component registers,
// component (row, column) of element e read from fetch(e, row, column), cut to
// the constant's register count, and writes them into the constant's register set.
template <class Fetch>
Result writeConstant(Device& device, bool vertex, const ShaderConstant& c, std::size_t elements, Fetch fetch) {
    const unsigned rows = std::max<unsigned>(c.rows, 1);
    const unsigned columns = std::max<unsigned>(c.columns, 1);
    // Registers one element takes. A matrix of 4 rows and 3 columns takes 4 registers by rows but
    // 3 by columns.
    unsigned perElement = 1;
    switch (c.parameterClass) {
    case ParameterClass::SCALAR:
    case ParameterClass::VECTOR:
        break;
    case ParameterClass::MATRIX_ROWS:
        perElement = rows;
        break;
    case ParameterClass::MATRIX_COLUMNS:
        perElement = columns;
        break;
    // parse does not range-check the class, so unknown numbers end here along with objects and
    // structs.
    default:
        return Result::InvalidCall;
    }
    if (c.registerSet == RegisterSet::SAMPLER) return Result::InvalidCall;
    // Registers past the constant's own may belong to other constants, so the surplus is dropped:
    // two 4-row elements need 8 registers, but with a register count of 6 the second keeps only
    // its first two rows. The last limit keeps the fixed arrays below in bounds.
    const std::size_t count =
        std::min({elements * perElement, static_cast<std::size_t>(c.registerCount), kMaxRegisters});
    // No values or no registers is a success that never reaches the device.
    if (count == 0) return Result::Ok;

    std::array<float, kMaxRegisters * 4> values;
    for (std::size_t reg = 0; reg < count; ++reg) {
        const std::size_t element = reg / perElement;
        const unsigned line = static_cast<unsigned>(reg % perElement);
        float* out = values.data() + reg * 4;
        for (unsigned k = 0; k < 4; ++k) {
            switch (c.parameterClass) {
            case ParameterClass::MATRIX_COLUMNS:  // register `line` holds column `line`
                // Components beyond the constant's shape are padded with 0, so fetch is asked only
                // for rows and columns inside it.
                out[k] = k < rows ? fetch(element, k, line) : 0.0f;
                break;
            case ParameterClass::MATRIX_ROWS:
                out[k] = k < columns ? fetch(element, line, k) : 0.0f;
                break;
            default:
                out[k] = k < columns ? fetch(element, 0u, k) : 0.0f;
                break;
            }
        }
    }

    const std::span<const float> floats(values.data(), count * 4);
    switch (c.registerSet) {
    case RegisterSet::FLOAT4:
        return vertex ? device.setVertexShaderConstantF(c.registerIndex, floats)
                      : device.setPixelShaderConstantF(c.registerIndex, floats);
    case RegisterSet::INT4: {
        std::array<std::int32_t, kMaxRegisters * 4> ints;
        // Rounds to nearest, halves away from zero: 2.5 becomes 3 and -2.5 becomes -3.
        for (std::size_t i = 0; i < floats.size(); ++i) ints[i] = static_cast<std::int32_t>(std::lround(floats[i]));
        const std::span<const std::int32_t> list(ints.data(), floats.size());
        return vertex ? device.setVertexShaderConstantI(c.registerIndex, list)
                      : device.setPixelShaderConstantI(c.registerIndex, list);
    }
    case RegisterSet::BOOL: {
        // One bool register per register of the layout, from its first component.
        std::array<std::int32_t, kMaxRegisters> bools;
        // The other three components of each register are ignored; any nonzero value counts as
        // true.
        for (std::size_t reg = 0; reg < count; ++reg) bools[reg] = floats[reg * 4] != 0.0f ? 1 : 0;
        const std::span<const std::int32_t> list(bools.data(), count);
        return vertex ? device.setVertexShaderConstantB(c.registerIndex, list)
                      : device.setPixelShaderConstantB(c.registerIndex, list);
    }
    default:
        return Result::InvalidCall;
    }
}

}  // namespace

// Only the first component gets the value; the rest of the first element becomes 0, so a
// four-component vector receives (value, 0, 0, 0). Later elements of an array keep their
// registers.
Result ConstantTable::setFloat(Device& device, const ShaderConstant& constant, float value) const {
    return writeConstant(device, forVertexShader(), constant, 1, [&](std::size_t, unsigned row, unsigned column) {
        return row == 0 && column == 0 ? value : 0.0f;
    });
}

Result ConstantTable::setFloatArray(Device& device, const ShaderConstant& constant,
                                    std::span<const float> values) const {
    // Zero dimensions count as 1, matching writeConstant and keeping the division below from
    // dividing by zero.
    const std::size_t columns = std::max<std::size_t>(constant.columns, 1);
    const std::size_t perElement = std::max<std::size_t>(constant.rows, 1) * columns;
    // Rounds up so a partial last element is still written. Seven values for three-component
    // vectors give (7 + 2) / 3 = 3 elements, the last holding value 6 and two zeros. The input is
    // packed, without padding to four.
    const std::size_t elements = (values.size() + perElement - 1) / perElement;
    return writeConstant(device, forVertexShader(), constant, elements,
                         [&](std::size_t element, unsigned row, unsigned column) {
                             // Input is read row by row whatever the constant's class;
                             // writeConstant alone turns it into columns where needed.
                             const std::size_t at = element * perElement + row * columns + column;
                             return at < values.size() ? values[at] : 0.0f;
                         });
}

// On a matrix constant this fills row 0 of the first element and clears its other rows.
Result ConstantTable::setVector(Device& device, const ShaderConstant& constant, const Vector4& value) const {
    return setVectorArray(device, constant, std::span<const Vector4>(&value, 1));
}

Result ConstantTable::setVectorArray(Device& device, const ShaderConstant& constant,
                                     std::span<const Vector4> values) const {
    const std::size_t rows = std::max<std::size_t>(constant.rows, 1);
    // Five vectors for 4-row matrices give (5 + 3) / 4 = 2 elements; rows 1 to 3 of the second
    // become 0.
    const std::size_t elements = (values.size() + rows - 1) / rows;
    return writeConstant(device, forVertexShader(), constant, elements,
                         [&](std::size_t element, unsigned row, unsigned column) {
                             const std::size_t at = element * rows + row;
                             return at < values.size() && column < 4 ? values[at][column] : 0.0f;
                         });
}

Result ConstantTable::setMatrix(Device& device, const ShaderConstant& constant, const Matrix& value) const {
    return setMatrixArray(device, constant, std::span<const Matrix>(&value, 1));
}

// Swaps the indices of the source and leaves the layout to the constant's class. For a
// column-major constant the two swaps cancel, so register r holds row r of the value.
Result ConstantTable::setMatrixTranspose(Device& device, const ShaderConstant& constant, const Matrix& value) const {
    return writeConstant(device, forVertexShader(), constant, 1, [&](std::size_t, unsigned row, unsigned column) {
        return row < 4 && column < 4 ? value.at(static_cast<int>(column), static_cast<int>(row)) : 0.0f;
    });
}

Result ConstantTable::setMatrixArray(Device& device, const ShaderConstant& constant,
                                     std::span<const Matrix> values) const {
    return writeConstant(device, forVertexShader(), constant, values.size(),
                         [&](std::size_t element, unsigned row, unsigned column) {
                             // The bounds test comes first because a constant may declare more
                             // than four rows or columns.
                             return row < 4 && column < 4
                                        ? values[element].at(static_cast<int>(row), static_cast<int>(column))
                                        : 0.0f;
                         });
}

// Exact, case-sensitive match; the first of any duplicates wins. The pointer refers into constants
// and is invalid once that vector reallocates or the table is destroyed.
const ShaderConstant* ConstantTable::find(std::string_view name) const {
    for (const auto& c : constants)
        if (c.name == name) return &c;
    return nullptr;
}

// All or nothing: one bad string, offset or register set rejects the whole table.
std::optional<ConstantTable> ConstantTable::parse(std::span<const std::uint32_t> code) {
    const auto bytes = findCtab(code);
    if (!bytes) return std::nullopt;
    const Block block(*bytes);
    // The size test must come first, as it covers every fixed header read below.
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
    // The division bounds count before it is multiplied: a 100-byte block can hold at most 5
    // records. With no constants the record offset is not checked, since it is never used.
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
        // Checked before the cast so the enum holds only its named values.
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
        // Offset 0 means no default value.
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
