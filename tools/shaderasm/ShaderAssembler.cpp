// Assembly text to shader model 2 tokens. A statement is parsed into tokens at
// once; named constants are collected and written as the "CTAB" comment right
// after the version token, where the device and the engine look for it.

#include "tools/shaderasm/ShaderAssembler.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <optional>

#include "tools/shaderasm/AssemblerText.h"
#include "tools/shaderasm/ConstantTableBlock.h"
#include "tools/shaderasm/ShaderTokens.h"

namespace shaderasm {

namespace {

using namespace detail;

// Splits at top-level commas (brackets hold no commas but are skipped anyway).
std::vector<std::string_view> splitOperands(std::string_view text)
{
    // The parts are views into `text`; nothing is copied, so the source text must outlive them.
    std::vector<std::string_view> parts;
    int depth = 0;
    std::size_t start = 0;
    // An unclosed '[' keeps the depth above zero, so later commas do not split. The operand then
    // reaches source whole, which reports the missing bracket.
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '[')
            ++depth;
        else if (text[i] == ']')
            --depth;
        else if (text[i] == ',' && depth == 0) {
            parts.push_back(trimmed(text.substr(start, i - start)));
            start = i + 1;
        }
    }
    // The piece after the last comma is kept even when empty if there were others, so "r0, c1,"
    // fails below as an empty operand. Text with nothing in it gives an empty list instead.
    const std::string_view last = trimmed(text.substr(start));
    if (!last.empty() || !parts.empty())
        parts.push_back(last);
    for (std::string_view part : parts) {
        if (part.empty())
            fail("empty operand");
    }
    return parts;
}

// ---- Masks and swizzles ----

int componentIndex(char c)
{
    // Knows lower-case letters only, so callers lower the character first. The result is the
    // component's bit position in a write mask and its 2-bit value in a swizzle; -1 marks any
    // other character.
    switch (c) {
    case 'x':
    case 'r':
        return 0;
    case 'y':
    case 'g':
        return 1;
    case 'z':
    case 'b':
        return 2;
    case 'w':
    case 'a':
        return 3;
    default:
        return -1;
    }
}

// Builds one bit per component, x lowest: "xz" gives 1 + 4 = 5. Components must rise strictly,
// which refuses both "zx" and a repeated "xx".
std::uint32_t parseWriteMask(std::string_view text)
{
    std::uint32_t mask = 0;
    int last = -1;
    for (char c : lowered(text)) {
        const int i = componentIndex(c);
        if (i < 0 || i <= last)
            fail("bad write mask '." + std::string(text) + "'");
        mask |= 1u << i;
        last = i;
    }
    if (mask == 0)
        fail("empty write mask");
    return mask;
}

// Packs four 2-bit component numbers, the first in the lowest bits. A short swizzle repeats its
// last component, because `component` keeps its value once the text has run out: "xy" is read as
// x, y, y, y and gives 0x54.
std::uint32_t parseSwizzle(std::string_view text)
{
    if (text.empty() || text.size() > 4)
        fail("bad swizzle '." + std::string(text) + "'");
    std::uint32_t swizzle = 0;
    int component = 0;
    for (int k = 0; k < 4; ++k) {
        if (k < static_cast<int>(text.size())) {
            component = componentIndex(static_cast<char>(std::tolower(static_cast<unsigned char>(text[k]))));
            if (component < 0)
                fail("bad swizzle '." + std::string(text) + "'");
        }
        swizzle |= static_cast<std::uint32_t>(component) << (2 * k);
    }
    return swizzle;
}

// ---- Operands ----

struct SourceOperand {
    std::vector<std::uint32_t> tokens; // the parameter token and a relative-address token
};

// One line split up but not yet checked against the instruction table. The operands and the
// predicate are views into the source text, while the mnemonic is a copy with its suffixes still
// attached.
struct Statement {
    std::string mnemonic;
    std::vector<std::string_view> operands;
    // "(p0.x)" or "(!p0)" before the instruction, without brackets.
    std::string_view predicate;
};

// The register type does not fit in one field: its low three bits go to bits 28 to 30 and the rest
// to bit 11 upwards. A type of 18 is thus stored as 2 in both places. Code that reads a type back
// from a token must join the two parts again.
std::uint32_t registerBits(std::uint32_t type, std::uint32_t number)
{
    return ParamBit | (number & 0x7FF) | ((type & 7) << 28) | ((type >> 3) << 11);
}

// A source modifier and the value it takes when the operand also starts with '-'. Equal values
// mean that there is no negated form, and source refuses the '-'.
struct SourceModifier {
    const char* suffix;
    std::uint32_t plain, negated;
};
// The suffixes are compared whole and in lower case, with the underscore. "_db" and "_dw" are two
// spellings of the same modifier.
constexpr SourceModifier SuffixModifiers[] = {
    {"_bias", srcmod::Bias, srcmod::BiasNeg}, {"_bx2", srcmod::Sign, srcmod::SignNeg},
    {"_x2", srcmod::X2, srcmod::X2Neg},       {"_dz", srcmod::Dz, srcmod::Dz},
    {"_db", srcmod::Dw, srcmod::Dw},          {"_dw", srcmod::Dw, srcmod::Dw},
    {"_abs", srcmod::Abs, srcmod::AbsNeg},
};

// The state of one assembly run. The profile must be set before any method is called, since they
// all pass it on or read it; assemble does this with the first line that has text. Methods append
// to `body` and throw StatementError on bad text.
struct Assembler {
    explicit Assembler(const AssemblyOptions& o) : options(o) {}

    // Held by reference, so the options must outlive the assembler.
    const AssemblyOptions& options;
    const Profile* profile = nullptr;
    // Instruction tokens in source order. The version token, the constant table and the end token
    // are added by assemble.
    std::vector<std::uint32_t> body;
    // Kept in order of declaration; parseConstant searches them for a repeated name.
    std::vector<ConstantDecl> constants;

    // A source: [-|!|1-] register [index] [_mod] [.swizzle] [_mod].
    SourceOperand source(std::string_view text, bool allowNoNumber = false)
    {
        // At most one prefix is taken, as the branches exclude each other. In "--r0" the second
        // '-' is left in front of the register, the name comes out empty and parseRegister refuses
        // it.
        text = trimmed(text);
        bool negate = false, logicalNot = false, complement = false;
        if (text.starts_with("-")) {
            negate = true;
            text = trimmed(text.substr(1));
        } else if (text.starts_with("!")) {
            logicalNot = true;
            text = trimmed(text.substr(1));
        } else if (text.starts_with("1")) {
            // "1-r0" and "1 - r0" are both accepted; a 1 without a following '-' cannot start an
            // operand.
            const std::string_view rest = trimmed(text.substr(1));
            if (!rest.starts_with("-"))
                fail("bad operand '" + std::string(text) + "'");
            complement = true;
            text = trimmed(rest.substr(1));
        }
        std::string_view swizzleText;
        std::uint32_t modifier = srcmod::None;
        bool hasSuffix = false;
        // Register name (letters and digits), then an optional [index].
        std::size_t end = 0;
        // An underscore is not alphanumeric, so "r0_abs" stops after "r0" and leaves "_abs" for
        // the loop below.
        while (end < text.size() && std::isalnum(static_cast<unsigned char>(text[end])))
            ++end;
        const std::string_view regText = text.substr(0, end);
        std::string_view rest = text.substr(end);
        std::optional<Register> relative;
        std::uint32_t relativeComponent = 0;
        // -1 means that no index was written. parseIndex sets it to 0 or more, so "c[0]" can be
        // told from plain "c".
        std::int64_t offset = -1;
        if (rest.starts_with("[")) {
            const std::size_t close = rest.find(']');
            if (close == std::string_view::npos)
                fail("missing ']' in '" + std::string(text) + "'");
            parseIndex(rest.substr(1, close - 1), relative, relativeComponent, offset);
            rest = rest.substr(close + 1);
        }
        // Two rounds allow one swizzle and one modifier in either order, as in "r0_bx2.x" or
        // "r0.x_bx2". A second swizzle or modifier, or anything unknown, stays in `rest` and fails
        // after the loop.
        for (int part = 0; part < 2 && !rest.empty(); ++part) {
            if (rest.starts_with(".") && swizzleText.empty()) {
                std::size_t n = 1;
                while (n < rest.size() && std::isalpha(static_cast<unsigned char>(rest[n])))
                    ++n;
                swizzleText = rest.substr(1, n - 1);
                rest = rest.substr(n);
                continue;
            }
            if (rest.starts_with("_") && !hasSuffix) {
                std::size_t n = 1;
                while (n < rest.size() && std::isalnum(static_cast<unsigned char>(rest[n])))
                    ++n;
                const std::string suffix = lowered(rest.substr(0, n));
                const auto* found = std::find_if(std::begin(SuffixModifiers), std::end(SuffixModifiers),
                                                 [&](const SourceModifier& m) { return suffix == m.suffix; });
                if (found == std::end(SuffixModifiers))
                    fail("unknown source modifier '" + suffix + "'");
                // The minus sign has no field of its own in the token; it is merged into the
                // modifier value. "-r0_bx2" therefore takes the negated value from the table.
                if (negate && found->plain == found->negated)
                    fail("modifier '" + suffix + "' cannot be negated");
                modifier = negate ? found->negated : found->plain;
                hasSuffix = true;
                rest = rest.substr(n);
                continue;
            }
            break;
        }
        if (!trimmed(rest).empty())
            fail("bad operand '" + std::string(text) + "'");

        // The number may be left out when an index supplies it, as in "c[4]".
        Register reg = parseRegister(regText, *profile, options.checkRegisterLimits, allowNoNumber || offset >= 0);
        if (offset >= 0) {
            if (reg.type != regtype::Const)
                fail("only constants take an index: '" + std::string(text) + "'");
            // The index is added to the written number, so c4[2] is c6. With an address register
            // only this fixed part can be checked here: c4[a0.x + 2] is tested as 6, whatever a0
            // holds when the shader runs.
            offset += reg.number;
            const int limit = profile->vertex ? 256 : 32;
            if (options.checkRegisterLimits && offset >= limit)
                fail("register " + std::string(text) + " is past its file (" + std::to_string(limit) + " registers)");
            if (offset > 2047)
                fail("constant index of '" + std::string(text) + "' is too large");
            reg.number = static_cast<std::uint32_t>(offset);
        }
        // A '-' with a suffix was already merged in the loop, so only the plain case is left.
        if (!hasSuffix && negate)
            modifier = srcmod::Neg;
        if (complement) {
            if (hasSuffix)
                fail("'1-' takes no other modifier");
            modifier = srcmod::Comp;
        }
        // '!' and '-' cannot both be present, so the only clash to test for is a suffix modifier.
        if (logicalNot) {
            if (hasSuffix || (reg.type != regtype::ConstBool && reg.type != regtype::Predicate))
                fail("'!' applies to b and p registers only");
            modifier = srcmod::Not;
        }
        const std::uint32_t swizzle = swizzleText.empty() ? SwizzleIdentity : parseSwizzle(swizzleText);
        SourceOperand out;
        // The swizzle sits at bit 16 and the modifier at bit 24. RelativeBit announces that a
        // second token with the address register follows.
        out.tokens.push_back(registerBits(reg.type, reg.number) | (swizzle << 16) | (modifier << 24) |
                             (relative ? RelativeBit : 0));
        // Multiplying by 0x55 copies the 2-bit component into all four swizzle fields: y, which is
        // 1, gives 0x55 and w, which is 3, gives 0xFF.
        if (relative)
            out.tokens.push_back(registerBits(relative->type, relative->number) | (relativeComponent * 0x55u) << 16);
        return out;
    }

    // "a0.x + 4", "4 + a0.x", "a0.x", "aL + 2", "7".
    void parseIndex(std::string_view text, std::optional<Register>& relative, std::uint32_t& component,
                    std::int64_t& offset)
    {
        // Adds up the numeric terms and takes at most one register term, in any order: "a0.x + 4"
        // gives register a0, component 0 and offset 4. Only '+' separates terms and numbers must
        // start with a digit, so the offset is never negative.
        offset = 0;
        std::size_t start = 0;
        const std::string whole(text);
        // Runs one step past the end, so the end of the text closes the last term just as a '+'
        // would. Empty brackets and a trailing '+' both yield an empty term and are refused.
        for (std::size_t i = 0; i <= text.size(); ++i) {
            if (i < text.size() && text[i] != '+')
                continue;
            const std::string_view term = trimmed(text.substr(start, i - start));
            start = i + 1;
            if (term.empty())
                fail("bad index '[" + whole + "]'");
            if (std::isdigit(static_cast<unsigned char>(term[0]))) {
                std::int64_t value = 0;
                const auto [p, ec] = std::from_chars(term.data(), term.data() + term.size(), value);
                if (ec != std::errc() || p != term.data() + term.size() || value > 2047)
                    fail("bad index '[" + whole + "]'");
                offset += value;
                continue;
            }
            if (relative)
                fail("two address registers in '[" + whole + "]'");
            const std::size_t dot = term.find('.');
            const std::string_view name = term.substr(0, dot);
            // aL passes without a number because it is one of the fixed names. In pixel code a0
            // fails here, since that profile has no address registers.
            Register reg = parseRegister(name, *profile, options.checkRegisterLimits, false);
            if (reg.type != regtype::Addr && reg.type != regtype::Loop)
                fail("index register must be a0 or aL: '[" + whole + "]'");
            // An index register without a component means x.
            component = 0;
            if (dot != std::string_view::npos) {
                const std::string_view c = term.substr(dot + 1);
                if (c.size() != 1 || componentIndex(static_cast<char>(std::tolower(c[0]))) < 0)
                    fail("an index register names one component: '[" + whole + "]'");
                component = static_cast<std::uint32_t>(componentIndex(static_cast<char>(std::tolower(c[0]))));
            }
            relative = std::move(reg);
        }
    }

    // A destination: register [.mask]; modifiers come from the instruction.
    std::uint32_t destination(std::string_view text, std::uint32_t modifiers)
    {
        // Everything before the dot is the register name, so an index or a minus sign stays in the
        // name and makes parseRegister fail. Without a dot all four components are written.
        text = trimmed(text);
        const std::size_t dot = text.find('.');
        const Register reg = parseRegister(text.substr(0, dot), *profile, options.checkRegisterLimits, false);
        const std::uint32_t mask = dot == std::string_view::npos ? 0xF : parseWriteMask(text.substr(dot + 1));
        // The mask goes to bit 16 and the modifiers to bit 20. declaration and definition decode
        // this token again to learn the register type.
        return registerBits(reg.type, reg.number) | (mask << 16) | (modifiers << 20);
    }

    // The one place where instruction tokens are added to `body`. The length at bit 24 counts
    // operand tokens, not operands and not the opcode token: "add r0, r1, c2" stores 3, and an
    // address register on c2 makes it 4. The longest case is a destination, a predicate and four
    // sources of two tokens each, which is 10.
    void emitInstruction(std::uint32_t opcode, std::uint32_t control, bool predicated,
                         const std::vector<std::uint32_t>& operands)
    {
        body.push_back(opcode | (control << 16) | (static_cast<std::uint32_t>(operands.size()) << 24) |
                       (predicated ? PredicatedBit : 0));
        body.insert(body.end(), operands.begin(), operands.end());
    }

    // Takes each line that is neither the profile nor a named constant, and passes dcl and the def
    // forms on to the two methods below.
    void statement(const Statement& s);
    // `parts` is the lower-cased mnemonic split at underscores, with "dcl" first; `s` supplies the
    // operand and the spelling for messages.
    void declaration(const std::vector<std::string>& parts, const Statement& s);
    // `opcode` must be Def, DefI or DefB. It selects the operand count, the register type and the
    // way the values are read.
    void definition(std::uint32_t opcode, const Statement& s);
};

// ---- Instructions ----

enum class Layout {
    Plain,   // dst (when dsts) and sources
    Kill,    // one destination-style operand
    Compare, // control from a _gt.._le suffix
    Texture, // texld, texldp, texldb
};

// One row per instruction name. `dsts` is 0 or 1, and dsts + srcs is the exact operand count that
// statement demands. `control` is read for the Texture layout only.
struct OpInfo {
    const char* name;
    std::uint32_t opcode;
    int dsts;
    int srcs;
    bool vertex, pixel;
    Layout layout = Layout::Plain;
    std::uint32_t control = 0;
};

// Names are lower case. texld, texldp and texldb share an opcode and differ only in the control
// value. The ifc and breakc rows are found under names that statement builds from "if_gt" or
// "break_gt".
constexpr OpInfo Ops[] = {
    {"nop", op::Nop, 0, 0, true, true},
    {"mov", op::Mov, 1, 1, true, true},
    {"add", op::Add, 1, 2, true, true},
    {"sub", op::Sub, 1, 2, true, true},
    {"mad", op::Mad, 1, 3, true, true},
    {"mul", op::Mul, 1, 2, true, true},
    {"rcp", op::Rcp, 1, 1, true, true},
    {"rsq", op::Rsq, 1, 1, true, true},
    {"dp3", op::Dp3, 1, 2, true, true},
    {"dp4", op::Dp4, 1, 2, true, true},
    {"min", op::Min, 1, 2, true, true},
    {"max", op::Max, 1, 2, true, true},
    {"slt", op::Slt, 1, 2, true, false},
    {"sge", op::Sge, 1, 2, true, false},
    {"exp", op::Exp, 1, 1, true, true},
    {"log", op::Log, 1, 1, true, true},
    {"lit", op::Lit, 1, 1, true, false},
    {"dst", op::Dst, 1, 2, true, false},
    {"lrp", op::Lrp, 1, 3, true, true},
    {"frc", op::Frc, 1, 1, true, true},
    {"m4x4", op::M4x4, 1, 2, true, true},
    {"m4x3", op::M4x3, 1, 2, true, true},
    {"m3x4", op::M3x4, 1, 2, true, true},
    {"m3x3", op::M3x3, 1, 2, true, true},
    {"m3x2", op::M3x2, 1, 2, true, true},
    {"call", op::Call, 0, 1, true, true},
    {"callnz", op::CallNz, 0, 2, true, true},
    {"loop", op::Loop, 0, 2, true, false},
    {"ret", op::Ret, 0, 0, true, true},
    {"endloop", op::EndLoop, 0, 0, true, false},
    {"label", op::Label, 0, 1, true, true},
    {"pow", op::Pow, 1, 2, true, true},
    {"crs", op::Crs, 1, 2, true, true},
    {"sgn", op::Sgn, 1, 3, true, false},
    {"abs", op::Abs, 1, 1, true, true},
    {"nrm", op::Nrm, 1, 1, true, true},
    {"sincos", op::SinCos, 1, 3, true, true},
    {"rep", op::Rep, 0, 1, true, true},
    {"endrep", op::EndRep, 0, 0, true, true},
    {"if", op::If, 0, 1, true, true},
    {"else", op::Else, 0, 0, true, true},
    {"endif", op::EndIf, 0, 0, true, true},
    {"break", op::Break, 0, 0, true, true},
    {"mova", op::MovA, 1, 1, true, false},
    {"texkill", op::TexKill, 1, 0, false, true, Layout::Kill},
    {"texld", op::TexLd, 1, 2, false, true, Layout::Texture, 0},
    {"texldp", op::TexLd, 1, 2, false, true, Layout::Texture, 1},
    {"texldb", op::TexLd, 1, 2, false, true, Layout::Texture, 2},
    {"expp", op::ExpP, 1, 1, true, false},
    {"logp", op::LogP, 1, 1, true, false},
    {"cmp", op::Cmp, 1, 3, false, true},
    {"dp2add", op::Dp2Add, 1, 3, false, true},
    {"dsx", op::Dsx, 1, 1, false, true},
    {"dsy", op::Dsy, 1, 1, false, true},
    {"texldd", op::TexLdd, 1, 4, false, true},
    {"texldl", op::TexLdl, 1, 2, true, true},
    {"breakp", op::BreakP, 0, 1, true, true},
    // With a comparison suffix: if_gt, break_gt, setp_gt.
    {"ifc", op::IfC, 0, 2, true, true, Layout::Compare},
    {"breakc", op::BreakC, 0, 2, true, true, Layout::Compare},
    {"setp", op::SetP, 1, 2, true, true, Layout::Compare},
};

// Null for an unknown name; otherwise a pointer into the constant table, so it never dangles.
const OpInfo* findOp(std::string_view name)
{
    for (const OpInfo& info : Ops) {
        if (name == info.name)
            return &info;
    }
    return nullptr;
}

// The position in the array is the control value put in the token: gt is 1, ge is 3, le is 6.
constexpr const char* Comparisons[] = {"", "gt", "eq", "ge", "lt", "ne", "le"};

std::uint32_t comparison(std::string_view suffix)
{
    // Starts at 1 because 0 is the answer for "not a comparison", which statement relies on to
    // tell a comparison from a modifier.
    for (std::uint32_t i = 1; i < 7; ++i) {
        if (suffix == Comparisons[i])
            return i;
    }
    return 0;
}

// "setp_gt_sat" becomes "setp", "gt" and "sat". There is at least one part even without an
// underscore, so parts[0] can be read without a test.
std::vector<std::string> splitMnemonic(const std::string& mnemonic)
{
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (;;) {
        const std::size_t at = mnemonic.find('_', start);
        parts.push_back(mnemonic.substr(start, at - start));
        if (at == std::string::npos)
            return parts;
        start = at + 1;
    }
}

// Resolves the mnemonic to a table row, checks it against the profile, collects modifiers and then
// encodes the operands. All checks throw before emitInstruction, so a failed statement leaves
// `body` unchanged.
void Assembler::statement(const Statement& s)
{
    std::vector<std::string> parts = splitMnemonic(lowered(s.mnemonic));
    const std::string& base = parts[0];
    if (base == "dcl") {
        declaration(parts, s);
        return;
    }
    if (base == "def" || base == "defi" || base == "defb") {
        if (parts.size() > 1)
            fail("'" + s.mnemonic + "' takes no modifiers");
        definition(base == "def" ? op::Def : base == "defi" ? op::DefI : op::DefB, s);
        return;
    }

    // The base name, a comparison for if/break/setp, then destination modifiers.
    std::string name = base;
    std::uint32_t control = 0;
    std::size_t next = 1;
    // "if_gt" becomes the row "ifc" with control 1, and the modifier loop starts after the
    // comparison. If the suffix is no comparison, as in "if_foo", the name stays "if" and the
    // suffix is refused later as a modifier.
    if ((base == "if" || base == "break" || base == "setp") && parts.size() > 1 && comparison(parts[1]) != 0) {
        control = comparison(parts[1]);
        name = base == "setp" ? "setp" : base + "c";
        next = 2;
    }
    const OpInfo* info = findOp(name);
    if (!info)
        fail("unknown instruction '" + s.mnemonic + "'");
    // Catches "setp" without a suffix, and also "ifc" or "breakc" written out directly.
    if (info->layout == Layout::Compare && control == 0)
        fail("'" + s.mnemonic + "' needs a comparison (_gt, _eq, _ge, _lt, _ne, _le)");
    if (info->layout == Layout::Texture)
        control = info->control;
    if ((profile->vertex && !info->vertex) || (!profile->vertex && !info->pixel))
        fail("'" + name + "' is not an instruction of " + profile->name + " code");

    // Modifier bits are stored in the destination token, so an instruction without a destination
    // cannot take any. texkill is refused too, although its operand is encoded like a destination.
    std::uint32_t modifiers = 0;
    for (; next < parts.size(); ++next) {
        const std::string& m = parts[next];
        const std::uint32_t bit = m == "sat"        ? dstmod::Saturate
                                  : m == "pp"       ? dstmod::PartialPrecision
                                  : m == "centroid" ? dstmod::Centroid
                                                    : 0;
        if (bit == 0)
            fail("unknown instruction modifier '_" + m + "' in '" + s.mnemonic + "'");
        if (info->dsts == 0 || info->layout == Layout::Kill)
            fail("'" + name + "' takes no modifier '_" + m + "'");
        modifiers |= bit;
    }

    // The count must match exactly: dp2add has one destination and three sources and so takes 4
    // operands.
    const std::size_t wanted = static_cast<std::size_t>(info->dsts + info->srcs);
    if (s.operands.size() != wanted) {
        fail("'" + name + "' takes " + std::to_string(wanted) + " operand" + (wanted == 1 ? "" : "s") + ", not " +
             std::to_string(s.operands.size()));
    }
    // The token order is destination, predicate, sources. The predicate token comes after the
    // destination, and an instruction without one cannot be predicated.
    std::vector<std::uint32_t> operands;
    if (info->dsts == 1)
        operands.push_back(destination(s.operands[0], modifiers));
    if (!s.predicate.empty()) {
        if (info->dsts == 0)
            fail("'" + name + "' cannot be predicated");
        // source also handles the '!' and the component of "!p0.x". In a profile with minor
        // version 0 it throws, because there are no p registers.
        const SourceOperand p = source(s.predicate);
        // Compares both parts of the split register type, as registerBits stored them. One token
        // is enough to copy, since only c registers can have a second one.
        if (((p.tokens[0] >> 28) & 7) != (regtype::Predicate & 7) ||
            ((p.tokens[0] >> 11) & 3) != (regtype::Predicate >> 3))
            fail("an instruction is predicated by p0");
        operands.push_back(p.tokens[0]);
    }
    // Sources start after the destination, if there is one. Each gives one or two tokens.
    for (std::size_t k = static_cast<std::size_t>(info->dsts); k < s.operands.size(); ++k) {
        // Labels and the loop register are named without component selection.
        const SourceOperand src = source(s.operands[k]);
        operands.insert(operands.end(), src.tokens.begin(), src.tokens.end());
    }
    emitInstruction(info->opcode, control, !s.predicate.empty(), operands);
}

// A usage name and its number, which goes into the low bits of the declaration's first token.
struct Usage {
    const char* name;
    std::uint32_t value;
};
// Names are listed without an index; declaration strips the digits before it searches, so
// "texcoord3" is found as "texcoord".
constexpr Usage Usages[] = {
    {"position", 0}, {"blendweight", 1}, {"blendindices", 2}, {"normal", 3},     {"psize", 4},
    {"texcoord", 5}, {"tangent", 6},     {"binormal", 7},     {"tessfactor", 8}, {"positiont", 9},
    {"color", 10},   {"fog", 11},        {"depth", 12},       {"sample", 13},
};

// Builds two tokens, one for the usage or sampler type and one for the register. The suffixes are
// read first without regard to the register, and then the register's type decides which of them
// were required or forbidden.
void Assembler::declaration(const std::vector<std::string>& parts, const Statement& s)
{
    if (s.operands.size() != 1)
        fail("dcl takes 1 operand, not " + std::to_string(s.operands.size()));
    if (!s.predicate.empty())
        fail("dcl cannot be predicated");
    // A plain pixel dcl leaves this token as it is, with no usage and no sampler type.
    std::uint32_t usageToken = ParamBit;
    std::uint32_t modifiers = 0;
    bool usageNamed = false, samplerNamed = false;
    for (std::size_t k = 1; k < parts.size(); ++k) {
        const std::string& p = parts[k];
        if (p == "centroid") {
            modifiers |= dstmod::Centroid;
            continue;
        }
        if (p == "pp") {
            modifiers |= dstmod::PartialPrecision;
            continue;
        }
        // Centroid and pp may stand anywhere, but only one usage or sampler type is allowed, so
        // "dcl_2d_cube" fails here.
        if (usageNamed || samplerNamed)
            fail("bad declaration '" + s.mnemonic + "'");
        // The sampler kind is stored from bit 27 as 2, 3 or 4. These names are tested before the
        // usage search, which does not know them.
        if (p == "2d" || p == "cube" || p == "volume") {
            usageToken |= (p == "2d" ? 2u : p == "cube" ? 3u : 4u) << 27;
            samplerNamed = true;
            continue;
        }
        std::size_t digits = p.size();
        while (digits > 0 && std::isdigit(static_cast<unsigned char>(p[digits - 1])))
            --digits;
        const std::string usageName = p.substr(0, digits);
        const auto* found =
            std::find_if(std::begin(Usages), std::end(Usages), [&](const Usage& u) { return usageName == u.name; });
        if (found == std::end(Usages))
            fail("unknown declaration '" + s.mnemonic + "'");
        // Reading at most three digits keeps stoi in range, and a name without digits means index
        // 0.
        const int index = digits < p.size() ? std::stoi(p.substr(digits, 3)) : 0;
        if (index > 15)
            fail("usage index of '" + s.mnemonic + "' is past 15");
        // dcl_texcoord3 adds usage 5 and index 3 at bit 16, which is 0x30005.
        usageToken |= found->value | (static_cast<std::uint32_t>(index) << 16);
        usageNamed = true;
    }
    const std::uint32_t dst = destination(s.operands[0], modifiers);
    // Puts the register type back together from the two fields that registerBits filled.
    const std::uint32_t type = ((dst >> 28) & 7) | (((dst >> 11) & 3) << 3);
    if (type == regtype::Sampler) {
        if (!samplerNamed)
            fail("a sampler declaration names its type: dcl_2d, dcl_cube or dcl_volume");
        if (modifiers != 0)
            fail("a sampler declaration takes no modifier");
    } else if (type == regtype::Input && profile->vertex) {
        if (!usageNamed)
            fail("a vertex input declaration names its usage: dcl_position, dcl_texcoord1...");
        if (modifiers != 0)
            fail("a vertex input declaration takes no modifier");
    } else if ((type == regtype::Input || type == regtype::Texture) && !profile->vertex) {
        if (usageNamed || samplerNamed)
            fail("pixel inputs are declared with plain dcl");
    } else {
        // Other registers, such as temporaries, constants and outputs, cannot be declared.
        fail("cannot declare " + std::string(trimmed(s.operands[0])));
    }
    // The usage token goes before the register token.
    emitInstruction(op::Dcl, 0, false, {usageToken, dst});
}

// Encodes def, defi and defb: the register token followed by raw 32-bit values. The result is an
// ordinary instruction in `body`, at the place where the line stood.
void Assembler::definition(std::uint32_t opcode, const Statement& s)
{
    // def and defi take a register and four values, defb a register and one.
    const std::size_t wanted = opcode == op::DefB ? 2 : 5;
    if (s.operands.size() != wanted)
        fail(s.mnemonic + " takes " + std::to_string(wanted) + " operands, not " + std::to_string(s.operands.size()));
    if (!s.predicate.empty())
        fail(s.mnemonic + " cannot be predicated");
    const std::uint32_t dst = destination(s.operands[0], 0);
    // A missing mask reads as 0xF, so leaving it out passes, and so does a full ".xyzw".
    if (((dst >> 16) & 0xF) != 0xF)
        fail(s.mnemonic + " defines a whole register, without a write mask");
    const std::uint32_t type = ((dst >> 28) & 7) | (((dst >> 11) & 3) << 3);
    const std::uint32_t wantedType = opcode == op::Def    ? regtype::Const
                                     : opcode == op::DefI ? regtype::ConstInt
                                                          : regtype::ConstBool;
    if (type != wantedType)
        fail(s.mnemonic + " defines a " + (opcode == op::Def ? "c" : opcode == op::DefI ? "i" : "b") + " register");
    std::vector<std::uint32_t> operands{dst};
    for (std::size_t k = 1; k < wanted; ++k) {
        const std::string text(trimmed(s.operands[k]));
        if (opcode == op::DefB) {
            const std::string v = lowered(text);
            if (v != "true" && v != "false" && v != "1" && v != "0")
                fail("defb takes true or false, not '" + text + "'");
            operands.push_back(v == "true" || v == "1" ? 1u : 0u);
        } else if (opcode == op::DefI) {
            std::int32_t value = 0;
            // from_chars reports a value outside 32 bits through `ec`, and the end test refuses
            // leftover text such as the ".5" in "3.5".
            const auto [p, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
            if (ec != std::errc() || p != text.data() + text.size())
                fail("'" + text + "' is not an integer");
            // A negative value keeps its two's complement bits: -1 is stored as 0xFFFFFFFF.
            operands.push_back(static_cast<std::uint32_t>(value));
        } else {
            char* end = nullptr;
            // strtof needs a terminating zero, which the operand view does not have; `text` is a
            // std::string for that reason.
            const float value = std::strtof(text.c_str(), &end);
            if (text.empty() || end != text.c_str() + text.size())
                fail("'" + text + "' is not a number");
            // Copies the bit pattern instead of converting the value, so 1.0 is stored as
            // 0x3F800000.
            std::uint32_t bits = 0;
            std::memcpy(&bits, &value, sizeof bits);
            operands.push_back(bits);
        }
    }
    emitInstruction(opcode, 0, false, operands);
}

// ---- Lines ----

// The text before a "//" or ";" comment.
std::string_view withoutComment(std::string_view line)
{
    const std::size_t slashes = line.find("//");
    const std::size_t semicolon = line.find(';');
    // npos is the largest value, so min picks whichever mark comes first, and without either mark
    // the whole line is kept.
    return line.substr(0, std::min(slashes, semicolon));
}

// The text after the word "constant" when the line declares a named constant.
std::optional<std::string_view> constantStatement(std::string_view text)
{
    constexpr std::string_view Word = "constant";
    // White space must follow the word, so a longer name such as "constants" is not taken for it.
    // The word alone is not matched either and goes on to fail as an unknown instruction.
    if (text.size() <= Word.size() || lowered(text.substr(0, Word.size())) != Word ||
        !std::isspace(static_cast<unsigned char>(text[Word.size()])))
        return std::nullopt;
    return trimmed(text.substr(Word.size()));
}

// Splits an already trimmed line into predicate, mnemonic and operands. It checks only the shape
// of the text; names and counts are left to Assembler::statement.
Statement parseStatement(std::string_view text)
{
    Statement s;
    if (text.starts_with("(")) {
        // The first ')' ends the predicate. What lies between the brackets is kept as text and
        // parsed by source later.
        const std::size_t close = text.find(')');
        if (close == std::string_view::npos)
            fail("missing ')' after the predicate");
        s.predicate = trimmed(text.substr(1, close - 1));
        if (s.predicate.empty())
            fail("empty predicate");
        text = trimmed(text.substr(close + 1));
    }
    std::size_t end = 0;
    while (end < text.size() && !std::isspace(static_cast<unsigned char>(text[end])))
        ++end;
    s.mnemonic = std::string(text.substr(0, end));
    // Catches punctuation stuck to the name, such as "add,", before the name is looked up.
    for (char c : s.mnemonic) {
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_')
            fail("bad instruction name '" + s.mnemonic + "'");
    }
    const std::string_view rest = trimmed(text.substr(end));
    if (!rest.empty())
        s.operands = splitOperands(rest);
    return s;
}

} // namespace

// Gives an empty string when there was no error.
std::string AssemblyResult::errorText() const
{
    return error ? "line " + std::to_string(error->line) + ": " + error->reason : std::string();
}

// Reads the source line by line and stops at the first error. The first line with text must be the
// profile; each later one is a named constant or an instruction. Constants and instruction tokens
// are collected separately and joined only after the loop, so a constant may be declared after the
// code that uses its register and still appear in the table at the front.
AssemblyResult assemble(std::string_view source, const AssemblyOptions& options)
{
    Assembler assembler{options};
    AssemblyResult result;
    int lineNumber = 0;
    std::size_t start = 0;
    int lastLine = 0;
    // `<=` lets a last line without a newline be read. For a source of one character, end is 1 and
    // start becomes 2, which ends the loop.
    while (start <= source.size()) {
        std::size_t end = source.find('\n', start);
        if (end == std::string_view::npos)
            end = source.size();
        ++lineNumber;
        // The comment goes before trimming, so a line with only a comment counts as empty.
        // Trimming also removes the carriage return of a CRLF line.
        const std::string_view text = trimmed(withoutComment(source.substr(start, end - start)));
        start = end + 1;
        if (text.empty())
            continue;
        // Remembered for errors that are found after the loop and belong to no single line.
        lastLine = lineNumber;
        try {
            if (!assembler.profile) {
                const std::string name = lowered(text);
                const Profile* found = findProfile(name);
                if (!found)
                    fail("the code starts with its profile (vs_2_0, ps_2_0, ps_2_a...), not '" + std::string(text) +
                         "'");
                // Points into the constant table of findProfile, so it stays valid for the rest of
                // the run.
                assembler.profile = found;
                continue;
            }
            if (const auto declaration = constantStatement(text)) {
                assembler.constants.push_back(
                    parseConstant(*declaration, *assembler.profile, options.checkRegisterLimits, assembler.constants));
                continue;
            }
            assembler.statement(parseStatement(text));
        } catch (const StatementError& e) {
            // StatementError does not derive from std::exception and needs its own handler. Only
            // the line number is added here, and result.code is still empty.
            result.error = AssemblyError{lineNumber, e.reason};
            return result;
        } catch (const std::exception&) {
            result.error = AssemblyError{lineNumber, "bad number in '" + std::string(text) + "'"};
            return result;
        }
    }
    if (!assembler.profile) {
        result.error = AssemblyError{std::max(lastLine, 1), "no code: the profile line is missing"};
        return result;
    }
    const Profile& profile = *assembler.profile;
    // The upper half tells vertex from pixel code, then come major version 2 and the minor
    // version: ps_2_b gives 0xFFFF0201.
    const std::uint32_t version = (profile.vertex ? 0xFFFE0000u : 0xFFFF0000u) | (2u << 8) | profile.minor;
    result.code.push_back(version);
    // Written even when no constant is declared; the table then still names the creator and the
    // profile.
    const std::vector<std::uint32_t> table = ctabComment(options.creator, profile.name, version, assembler.constants);
    // The comment token does not count itself, hence the minus one. The test is needed because
    // ctabComment shifts the count into the token without checking it.
    if (table.size() - 1 > MaxCommentTokens) {
        result.error = AssemblyError{lastLine, "the constant table is too large for a comment block"};
        return result;
    }
    // The order is fixed: version token, constant table, instructions, end token.
    result.code.insert(result.code.end(), table.begin(), table.end());
    result.code.insert(result.code.end(), assembler.body.begin(), assembler.body.end());
    result.code.push_back(EndToken);
    return result;
}

// Writes each token with its low byte first, whatever the host's byte order: 0xFFFE0200 becomes 00
// 02 FE FF.
std::vector<std::uint8_t> tokenBytes(std::span<const std::uint32_t> code)
{
    std::vector<std::uint8_t> bytes;
    bytes.reserve(code.size() * 4);
    for (const std::uint32_t token : code) {
        for (int k = 0; k < 4; ++k)
            bytes.push_back(static_cast<std::uint8_t>(token >> (8 * k)));
    }
    return bytes;
}

} // namespace shaderasm
