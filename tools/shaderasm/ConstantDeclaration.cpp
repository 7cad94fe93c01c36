// The named-constant statement: a constant's name, register, packing, type and
// element count, as the constant table records them.

#include <algorithm>
#include <cctype>
#include <charconv>

#include "tools/shaderasm/AssemblerText.h"
#include "tools/shaderasm/ShaderTokens.h"

namespace shaderasm::detail {

// Splits the line into words and fills a ConstantDecl from them. The register is parsed before the
// type is examined, because the type decides which registers are allowed and the register decides
// the set that is recorded. A bad part throws through fail, so the caller gets a complete record
// or none.
ConstantDecl parseConstant(std::string_view text, const Profile& profile, bool checkLimits,
                           const std::vector<ConstantDecl>& declared)
{
    std::vector<std::string> words;
    std::size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i])))
            ++i;
        const std::size_t start = i;
        while (i < text.size() && !std::isspace(static_cast<unsigned char>(text[i])))
            ++i;
        if (i > start)
            words.emplace_back(text.substr(start, i - start));
    }
    // Words are split at white space only, so "float4 [8]" is two words. After a name and a
    // register that makes four, and "float4" is then refused as a packing.
    if (words.size() < 3 || words.size() > 4)
        fail("a constant is 'constant NAME REGISTER [row_major] TYPE'");
    ConstantDecl c;
    c.name = words[0];
    // Names are compared with their case kept, so "Fog" and "fog" are two constants.
    for (const ConstantDecl& other : declared) {
        if (other.name == c.name)
            fail("constant '" + c.name + "' is declared twice");
    }
    bool rowMajor = false;
    std::string type = words.back();
    if (words.size() == 4) {
        const std::string packing = lowered(words[2]);
        if (packing != "row_major" && packing != "column_major")
            fail("'" + words[2] + "' is not row_major or column_major");
        rowMajor = packing == "row_major";
    }
    // Element count.
    c.elements = 1;
    // In "float4[8]" the bracket is at 6 of 9 characters, so the count is the 9 - 6 - 2 = 1
    // character "8", and the type is cut to "float4". The upper limit is what the 16-bit elements
    // field holds.
    if (const std::size_t bracket = type.find('['); bracket != std::string::npos) {
        if (type.back() != ']')
            fail("bad array type '" + type + "'");
        const std::string count = type.substr(bracket + 1, type.size() - bracket - 2);
        int n = 0;
        const auto [p, ec] = std::from_chars(count.data(), count.data() + count.size(), n);
        if (ec != std::errc() || p != count.data() + count.size() || n < 1 || n > 65535)
            fail("bad array type '" + type + "'");
        c.elements = static_cast<std::uint16_t>(n);
        type.resize(bracket);
    }
    const Register reg = parseRegister(words[1], profile, checkLimits, false);
    c.registerIndex = static_cast<std::uint16_t>(reg.number);

    const std::string t = lowered(type);
    // Reads what follows the base type name: nothing is a scalar, "3" is 1 row of 3 columns, "4x3"
    // is 4 rows of 3 columns. The returned 0, 1 or 2 picks the class below.
    const auto dims = [&](std::string_view rest, std::uint16_t& rows, std::uint16_t& columns) {
        rows = columns = 1;
        if (rest.empty())
            return 0; // scalar
        if (rest.size() == 1 && rest[0] >= '1' && rest[0] <= '4') {
            columns = static_cast<std::uint16_t>(rest[0] - '0');
            return 1; // vector
        }
        if (rest.size() == 3 && rest[0] >= '1' && rest[0] <= '4' && rest[1] == 'x' && rest[2] >= '1' &&
            rest[2] <= '4') {
            rows = static_cast<std::uint16_t>(rest[0] - '0');
            columns = static_cast<std::uint16_t>(rest[2] - '0');
            return 2; // matrix
        }
        fail("unknown constant type '" + type + "'");
    };
    struct Sampler {
        const char* name;
        std::uint16_t type;
    };
    static constexpr Sampler Samplers[] = {
        {"sampler", ctab::Sampler},     {"sampler1d", ctab::Sampler1D},     {"sampler2d", ctab::Sampler2D},
        {"sampler3d", ctab::Sampler3D}, {"samplercube", ctab::SamplerCube},
    };
    const auto* sampler =
        std::find_if(std::begin(Samplers), std::end(Samplers), [&](const Sampler& s) { return t == s.name; });
    std::uint16_t perElement = 1;
    if (sampler != std::end(Samplers)) {
        // An s register takes sampler types only; a numeric type there ends in the default case of
        // the switch below.
        if (reg.type != regtype::Sampler)
            fail("a sampler constant lies in an s register");
        if (words.size() == 4)
            fail("a sampler has no packing");
        c.registerSet = ctab::SetSampler;
        c.parameterClass = ctab::ClassObject;
        c.parameterType = sampler->type;
    } else {
        // half is recorded as float. No base name is the start of another, so the order of the
        // tests does not matter.
        std::string_view rest;
        if (t.starts_with("float"))
            c.parameterType = ctab::TypeFloat, rest = std::string_view(t).substr(5);
        else if (t.starts_with("half"))
            c.parameterType = ctab::TypeFloat, rest = std::string_view(t).substr(4);
        else if (t.starts_with("int"))
            c.parameterType = ctab::TypeInt, rest = std::string_view(t).substr(3);
        else if (t.starts_with("bool"))
            c.parameterType = ctab::TypeBool, rest = std::string_view(t).substr(4);
        else
            fail("unknown constant type '" + type + "'");
        const int shape = dims(rest, c.rows, c.columns);
        if (shape != 2 && words.size() == 4)
            fail("only a matrix has a packing");
        c.parameterClass = shape == 0   ? ctab::ClassScalar
                           : shape == 1 ? ctab::ClassVector
                           : rowMajor   ? ctab::ClassMatrixRows
                                        : ctab::ClassMatrixColumns;
        // A matrix takes one register per row when row_major and one per column otherwise, so
        // float4x3 takes 4 or 3.
        if (shape == 2)
            perElement = rowMajor ? c.rows : c.columns;
        // The set follows the register, not the written type: an int constant in c5 is recorded in
        // the float4 set.
        switch (reg.type) {
        case regtype::Const:
            c.registerSet = ctab::SetFloat4;
            break;
        case regtype::ConstInt:
            c.registerSet = ctab::SetInt4;
            break;
        case regtype::ConstBool:
            c.registerSet = ctab::SetBool;
            break;
        default:
            fail("a constant lies in a c, i, b or s register");
        }
    }
    // At most 4 * 65535, which fits 32 bits, so the product is exact when it is tested against the
    // 16-bit field.
    const std::uint32_t count = static_cast<std::uint32_t>(perElement) * c.elements;
    if (count > 0xFFFF)
        fail("constant '" + c.name + "' is too large");
    c.registerCount = static_cast<std::uint16_t>(count);
    if (checkLimits) {
        // Only c, i, b and s registers get this far, so the first letter is the whole prefix. In a
        // vertex profile, float4[8] at c250 would need 258 registers of 256 and is refused.
        const RegisterFile file = registerFile(std::string(1, static_cast<char>(std::tolower(words[1][0]))), profile);
        if (c.registerIndex + count > static_cast<std::uint32_t>(file.count))
            fail("constant '" + c.name + "' runs past its register file");
    }
    return c;
}

} // namespace shaderasm::detail
