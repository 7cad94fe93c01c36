/*
 * Turns profile and register names into numbers for the statement parsers and gives them one way
 * to stop on bad text. parseRegister tries the fixed names first, then splits off the trailing
 * digits and asks registerFile which type and count the prefix has under the given profile. Errors
 * leave through fail as a StatementError, so the parsers need no error returns. The only shared
 * data is a constant profile table, and findProfile hands out pointers into it that stay valid for
 * the whole run.
 */
#include "tools/shaderasm/AssemblerText.h"

#include <algorithm>
#include <cctype>

#include "tools/shaderasm/ShaderTokens.h"

namespace shaderasm::detail {

[[noreturn]] void fail(std::string reason)
{
    throw StatementError{std::move(reason)};
}

std::string lowered(std::string_view text)
{
    std::string out(text);
    // The cast to unsigned char is needed because tolower is undefined for negative values other
    // than EOF, and a non-ASCII byte is negative where char is signed.
    for (char& c : out)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// The result is a view into the caller's text, so that text must outlive it.
std::string_view trimmed(std::string_view text)
{
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front())))
        text.remove_prefix(1);
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back())))
        text.remove_suffix(1);
    return text;
}

// ---- Profiles and register files ----

namespace {

// Fields are the name, the vertex flag, the minor version and the number of r registers. Two names
// may share a minor version, as vs_2_a and vs_2_x do.
constexpr Profile Profiles[] = {
    {"vs_2_0", true, 0, 12},  {"vs_2_a", true, 1, 13},  {"vs_2_x", true, 1, 32},  {"ps_2_0", false, 0, 12},
    {"ps_2_a", false, 1, 22}, {"ps_2_b", false, 1, 32}, {"ps_2_x", false, 1, 32},
};

} // namespace

const Profile* findProfile(std::string_view name)
{
    const auto* found =
        std::find_if(std::begin(Profiles), std::end(Profiles), [&](const Profile& p) { return name == p.name; });
    return found == std::end(Profiles) ? nullptr : found;
}

RegisterFile registerFile(std::string_view prefix, const Profile& profile)
{
    const bool vs = profile.vertex;
    if (prefix == "r")
        return {regtype::Temp, profile.temps};
    if (prefix == "v")
        return {regtype::Input, vs ? 16 : 2};
    if (prefix == "c")
        return {regtype::Const, vs ? 256 : 32};
    if (prefix == "a")
        return {regtype::Addr, vs ? 1 : 0};
    if (prefix == "t")
        return {regtype::Texture, vs ? 0 : 8};
    if (prefix == "od")
        return {regtype::AttrOut, vs ? 2 : 0};
    if (prefix == "ot")
        return {regtype::TexCrdOut, vs ? 8 : 0};
    if (prefix == "i")
        return {regtype::ConstInt, 16};
    if (prefix == "oc")
        return {regtype::ColorOut, vs ? 0 : 4};
    if (prefix == "s")
        return {regtype::Sampler, vs ? 0 : 16};
    if (prefix == "b")
        return {regtype::ConstBool, 16};
    if (prefix == "l")
        return {regtype::Label, 16};
    if (prefix == "p")
        return {regtype::Predicate, profile.minor > 0 ? 1 : 0};
    return {0, -1};
}

Register parseRegister(std::string_view text, const Profile& profile, bool checkLimits, bool allowNoNumber)
{
    const std::string name = lowered(text);
    Register reg;
    reg.text = std::string(text);
    struct Named {
        const char* name;
        std::uint32_t type, number;
        bool vertex, pixel;
    };
    static constexpr Named NamedRegisters[] = {
        {"opos", regtype::RastOut, 0, true, false}, {"ofog", regtype::RastOut, 1, true, false},
        {"opts", regtype::RastOut, 2, true, false}, {"odepth", regtype::DepthOut, 0, false, true},
        {"al", regtype::Loop, 0, true, true},
    };
    // Fixed names go first because registerFile does not know them as prefixes and would have
    // "oPos" refused.
    for (const Named& n : NamedRegisters) {
        if (name == n.name) {
            if ((profile.vertex && !n.vertex) || (!profile.vertex && !n.pixel))
                fail("register " + reg.text + " is not in " + profile.name + " code");
            reg.type = n.type;
            reg.number = n.number;
            return reg;
        }
    }
    std::size_t digits = name.size();
    while (digits > 0 && std::isdigit(static_cast<unsigned char>(name[digits - 1])))
        --digits;
    const std::string prefix = name.substr(0, digits);
    const RegisterFile file = registerFile(prefix, profile);
    if (file.count < 0 || prefix.empty())
        fail("unknown register '" + reg.text + "'");
    if (file.count == 0)
        fail("register " + reg.text + " is not in " + profile.name + " code");
    // With allowNoNumber, "c" alone gives number 0, to which Assembler::source adds an index such
    // as [4].
    if (digits == name.size()) {
        if (!allowNoNumber)
            fail("register '" + reg.text + "' has no number");
        reg.type = file.type;
        return reg;
    }
    // At most four digits reach stoi, so it cannot overflow; 9999 is the largest value.
    if (name.size() - digits > 4)
        fail("register number of '" + reg.text + "' is too large");
    const int number = std::stoi(name.substr(digits));
    if (checkLimits && number >= file.count)
        fail("register " + reg.text + " is past its file (" + std::to_string(file.count) + " registers)");
    // Applies even with checkLimits off, since registerBits keeps only 11 bits of the number, 0 to
    // 2047.
    if (number > 2047)
        fail("register number of '" + reg.text + "' is too large");
    reg.type = file.type;
    reg.number = static_cast<std::uint32_t>(number);
    return reg;
}

} // namespace shaderasm::detail
