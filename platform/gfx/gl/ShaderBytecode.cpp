/*
 * Decodes a shader model 2 token stream into a list of instructions and rejects code that breaks
 * the rules checked here. The walk starts at the version token, which fixes the stage and minor
 * version that later register and opcode checks depend on, then steps from instruction to
 * instruction by the length in each token. Each instruction is matched against one opcode table,
 * its operands are unpacked and checked by position, and it is stored only when it passes. After
 * the end token, a second pass over the stored list checks block nesting and the call graph. The
 * first failure stops everything, leaving its reason in the caller's string and no shader.
 */
#include "platform/gfx/gl/ShaderBytecode.h"

#include <algorithm>
#include <cstdio>
#include <map>

namespace platform::gfx::gl::bytecode {

namespace {

// Bit 31 is set in operand tokens and clear in instruction tokens, so testing it in both places
// catches a length field that has put the walk out of step.
constexpr std::uint32_t kOperandMarker = 0x80000000u;
constexpr std::uint16_t kCommentOpcode = 0xFFFE;
// Exactly 32 open blocks are accepted; opening a 33rd fails.
constexpr unsigned kMaxFlowDepth = 32;

// What an operand position accepts.
enum class Role : std::uint8_t { Value, Sampler, Label, Condition, Integer, LoopCounter, Predicate };

// These are bit flags, so kBothStages is the other two combined (1 | 2 = 3) and a stage is tested
// with a mask. A value of 0 matches neither stage.
constexpr std::uint8_t kVertexOnly = 1, kPixelOnly = 2, kBothStages = 3;

// One row of the opcode table: the operand shape an instruction must have. roles is indexed by
// source position, so maxSources must not exceed its four entries, and the sources after
// minSources are optional.
struct OpcodeInfo {
    std::uint16_t opcode;
    const char* name;
    bool dest;
    std::uint8_t minSources, maxSources;
    std::array<Role, 4> roles;
    std::uint8_t stages;
    bool extended;  // 2.1 code only
};

constexpr Role V = Role::Value;

// dcl, def, defi and defb show no operands because they have their own readers and never reach the
// generic operand loop. texkill is marked as having a destination because its single register is
// decoded in that position, although checkDest gives it a rule of its own.
constexpr OpcodeInfo kOpcodes[] = {
    {op::Nop, "nop", false, 0, 0, {}, kBothStages, false},
    {op::Mov, "mov", true, 1, 1, {V}, kBothStages, false},
    {op::Add, "add", true, 2, 2, {V, V}, kBothStages, false},
    {op::Sub, "sub", true, 2, 2, {V, V}, kBothStages, false},
    {op::Mad, "mad", true, 3, 3, {V, V, V}, kBothStages, false},
    {op::Mul, "mul", true, 2, 2, {V, V}, kBothStages, false},
    {op::Rcp, "rcp", true, 1, 1, {V}, kBothStages, false},
    {op::Rsq, "rsq", true, 1, 1, {V}, kBothStages, false},
    {op::Dp3, "dp3", true, 2, 2, {V, V}, kBothStages, false},
    {op::Dp4, "dp4", true, 2, 2, {V, V}, kBothStages, false},
    {op::Min, "min", true, 2, 2, {V, V}, kBothStages, false},
    {op::Max, "max", true, 2, 2, {V, V}, kBothStages, false},
    {op::Slt, "slt", true, 2, 2, {V, V}, kBothStages, false},
    {op::Sge, "sge", true, 2, 2, {V, V}, kBothStages, false},
    {op::Exp, "exp", true, 1, 1, {V}, kBothStages, false},
    {op::Log, "log", true, 1, 1, {V}, kBothStages, false},
    {op::Lit, "lit", true, 1, 1, {V}, kBothStages, false},
    {op::Dst, "dst", true, 2, 2, {V, V}, kBothStages, false},
    {op::Lrp, "lrp", true, 3, 3, {V, V, V}, kBothStages, false},
    {op::Frc, "frc", true, 1, 1, {V}, kBothStages, false},
    {op::M4x4, "m4x4", true, 2, 2, {V, V}, kBothStages, false},
    {op::M4x3, "m4x3", true, 2, 2, {V, V}, kBothStages, false},
    {op::M3x4, "m3x4", true, 2, 2, {V, V}, kBothStages, false},
    {op::M3x3, "m3x3", true, 2, 2, {V, V}, kBothStages, false},
    {op::M3x2, "m3x2", true, 2, 2, {V, V}, kBothStages, false},
    {op::Call, "call", false, 1, 1, {Role::Label}, kBothStages, false},
    {op::CallNz, "callnz", false, 2, 2, {Role::Label, Role::Condition}, kBothStages, false},
    {op::Loop, "loop", false, 2, 2, {Role::LoopCounter, Role::Integer}, kBothStages, false},
    {op::Ret, "ret", false, 0, 0, {}, kBothStages, false},
    {op::EndLoop, "endloop", false, 0, 0, {}, kBothStages, false},
    {op::Label, "label", false, 1, 1, {Role::Label}, kBothStages, false},
    {op::Dcl, "dcl", false, 0, 0, {}, kBothStages, false},
    {op::Pow, "pow", true, 2, 2, {V, V}, kBothStages, false},
    {op::Crs, "crs", true, 2, 2, {V, V}, kBothStages, false},
    {op::Sgn, "sgn", true, 1, 3, {V, V, V}, kBothStages, false},
    {op::Abs, "abs", true, 1, 1, {V}, kBothStages, false},
    {op::Nrm, "nrm", true, 1, 1, {V}, kBothStages, false},
    {op::SinCos, "sincos", true, 1, 3, {V, V, V}, kBothStages, false},
    {op::Rep, "rep", false, 1, 1, {Role::Integer}, kBothStages, false},
    {op::EndRep, "endrep", false, 0, 0, {}, kBothStages, false},
    {op::If, "if", false, 1, 1, {Role::Condition}, kBothStages, false},
    {op::IfC, "ifc", false, 2, 2, {V, V}, kBothStages, false},
    {op::Else, "else", false, 0, 0, {}, kBothStages, false},
    {op::EndIf, "endif", false, 0, 0, {}, kBothStages, false},
    {op::Break, "break", false, 0, 0, {}, kBothStages, false},
    {op::BreakC, "breakc", false, 2, 2, {V, V}, kBothStages, false},
    {op::MovA, "mova", true, 1, 1, {V}, kVertexOnly, false},
    {op::DefB, "defb", false, 0, 0, {}, kBothStages, false},
    {op::DefI, "defi", false, 0, 0, {}, kBothStages, false},
    {op::TexKill, "texkill", true, 0, 0, {}, kPixelOnly, false},
    {op::TexLd, "texld", true, 2, 2, {V, Role::Sampler}, kPixelOnly, false},
    {op::ExpP, "expp", true, 1, 1, {V}, kBothStages, false},
    {op::LogP, "logp", true, 1, 1, {V}, kBothStages, false},
    {op::Def, "def", false, 0, 0, {}, kBothStages, false},
    {op::Cmp, "cmp", true, 3, 3, {V, V, V}, kBothStages, false},
    {op::Dp2Add, "dp2add", true, 3, 3, {V, V, V}, kBothStages, false},
    {op::Dsx, "dsx", true, 1, 1, {V}, kPixelOnly, true},
    {op::Dsy, "dsy", true, 1, 1, {V}, kPixelOnly, true},
    {op::TexLdd, "texldd", true, 4, 4, {V, Role::Sampler, V, V}, kPixelOnly, true},
    {op::SetP, "setp", true, 2, 2, {V, V}, kBothStages, true},
    {op::BreakP, "breakp", false, 1, 1, {Role::Predicate}, kBothStages, true},
    // Not in shader model 2: named for the reason only.
    {95, "texldl", false, 0, 0, {}, 0, false},
    {80, "cnd", false, 0, 0, {}, 0, false},
    {64, "texcoord", false, 0, 0, {}, 0, false},
};

// A linear search returning a pointer into the static table, which stays valid for the whole run,
// or null for an opcode with no row.
const OpcodeInfo* opcodeInfo(std::uint16_t opcode)
{
    const auto found = std::find_if(std::begin(kOpcodes), std::end(kOpcodes),
                                    [opcode](const OpcodeInfo& info) { return info.opcode == opcode; });
    return found != std::end(kOpcodes) ? &*found : nullptr;
}

// The five-bit register type is split across the token: bits 28 to 30 hold its low three bits, and
// bits 11 and 12 hold the high two. For 0xA0000800 the first part gives 2 and the second gives 8,
// so the type is 10.
RegisterType registerTypeOf(std::uint32_t token)
{
    return static_cast<RegisterType>(((token >> 28) & 7u) | ((token >> 8) & 0x18u));
}

// The stage matters for one type only: the same type number is the address register in vertex code
// and a texture coordinate in pixel code.
const char* registerPrefix(RegisterType type, bool vertex)
{
    switch (type) {
    case RegisterType::Temp: return "r";
    case RegisterType::Input: return "v";
    case RegisterType::Const: return "c";
    case RegisterType::Address: return vertex ? "a" : "t";
    case RegisterType::RastOut: return "oRast";
    case RegisterType::AttrOut: return "oD";
    case RegisterType::TexCrdOut: return "oT";
    case RegisterType::ConstInt: return "i";
    case RegisterType::ColorOut: return "oC";
    case RegisterType::DepthOut: return "oDepth";
    case RegisterType::Sampler: return "s";
    case RegisterType::ConstBool: return "b";
    case RegisterType::Loop: return "aL";
    case RegisterType::Label: return "l";
    case RegisterType::Predicate: return "p";
    }
    return "register type ";
}

// Reads instructions from the code, keeping the first failure's reason.
class Reader {
public:
    // Both the code and the error string are borrowed, so they must outlive the reader. A reader
    // serves one read, since a successful one moves the parsed shader out.
    Reader(std::span<const std::uint32_t> code, std::string& error) : code_(code), error_(error) {}

    std::optional<ParsedShader> read();

private:
    // Always returns false, so a check can record its reason and leave in one statement. Values
    // are passed straight to snprintf, so each must match its format specifier; strings go in as
    // c_str() of temporaries, which live until the call ends. Text beyond 159 characters is cut.
    bool fail(const char* format, auto... values)
    {
        // Without values the text is copied as it stands, so a percent sign in it would not be
        // treated as a format.
        if constexpr (sizeof...(values) == 0) {
            error_ = format;
        } else {
            char text[160];
            std::snprintf(text, sizeof text, format, values...);
            error_ = text;
        }
        return false;
    }
    std::string registerName(RegisterType type, unsigned index) const
    {
        return registerPrefix(type, shader_.vertex) + std::to_string(index);
    }

    bool readInstruction(std::uint32_t token, std::size_t at, std::span<const std::uint32_t> operands);
    bool readDeclaration(Instruction& ins, std::span<const std::uint32_t> operands);
    bool readDefinition(Instruction& ins, std::span<const std::uint32_t> operands);
    bool readDest(std::uint32_t token, Operand& out);
    bool readSource(std::span<const std::uint32_t> operands, std::size_t& cursor, Operand& out);
    bool inFile(RegisterType type, unsigned index);
    bool checkDest(const OpcodeInfo& info, const Operand& dest);
    bool checkSource(Role role, const Operand& source);
    bool checkStructure();

    std::span<const std::uint32_t> code_;
    std::string& error_;
    // The stage and version fields must be filled in before any instruction is read, because
    // register file sizes and opcode checks look them up here.
    ParsedShader shader_;
    // Position quoted in error messages: the index of the current instruction's first token, not
    // of the operand at fault. It counts from the version token at 0.
    std::size_t at_ = 0;
};

// A size of 0 covers both an unknown type and one this stage or version lacks, so it is reported
// by number. Otherwise the index must be below the size: r12 fails in 2.0 code, which has 12
// temporaries, but passes in 2.1, which has 32.
bool Reader::inFile(RegisterType type, unsigned index)
{
    const unsigned size = registerFileSize(type, shader_.vertex, shader_.minor != 0);
    if (size == 0)
        return fail("token %zu: register type %u is not in this code", at_, static_cast<unsigned>(type));
    if (index >= size)
        return fail("token %zu: register %s is past its file of %u", at_, registerName(type, index).c_str(), size);
    return true;
}

// Unpacks a destination token: index in bits 0 to 10, write mask in 16 to 19, modifiers in 20 to
// 23. It checks only what holds for every destination, because declarations and definitions use it
// too; whether an instruction may write the register is left to checkDest.
bool Reader::readDest(std::uint32_t token, Operand& out)
{
    if (!(token & kOperandMarker))
        return fail("token %zu: operand token without its marker", at_);
    out.type = registerTypeOf(token);
    out.index = static_cast<std::uint16_t>(token & 0x7FFu);
    out.mask = static_cast<std::uint8_t>((token >> 16) & 0xFu);
    out.modifier = static_cast<std::uint8_t>((token >> 20) & 0xFu);
    // Bit 13 asks for relative addressing, which in a source means an extra token follows.
    // Refusing it here keeps a destination to exactly one token.
    if (token & (1u << 13))
        return fail("token %zu: a destination cannot be addressed relatively", at_);
    if ((token >> 24) & 0xFu)
        return fail("token %zu: destination shift is not in shader model 2", at_);
    // Modifiers are flags that can be combined, so the test looks for bits outside the known set
    // instead of comparing with single values.
    if (out.modifier & ~(dstmod::Saturate | dstmod::PartialPrecision | dstmod::Centroid))
        return fail("token %zu: unknown destination modifier %u", at_, static_cast<unsigned>(out.modifier));
    return inFile(out.type, out.index);
}

// Unpacks one source and moves the cursor past it, by one token or by two when the source is
// addressed relatively. The caller must make sure a token is left at the cursor. For 0xA0E40005
// the fields are type 2, index 5, swizzle 0xE4 and modifier 0.
bool Reader::readSource(std::span<const std::uint32_t> operands, std::size_t& cursor, Operand& out)
{
    const std::uint32_t token = operands[cursor++];
    if (!(token & kOperandMarker))
        return fail("token %zu: operand token without its marker", at_);
    out.type = registerTypeOf(token);
    out.index = static_cast<std::uint16_t>(token & 0x7FFu);
    out.swizzle = static_cast<std::uint8_t>((token >> 16) & 0xFFu);
    out.modifier = static_cast<std::uint8_t>((token >> 24) & 0xFu);
    if (!inFile(out.type, out.index))
        return false;
    // Bit 13 clear means the source ends here, and the next token belongs to the next operand.
    if (!(token & (1u << 13)))
        return true;
    if (cursor >= operands.size())
        return fail("token %zu: relative address token is missing", at_);
    const std::uint32_t relative = operands[cursor++];
    if (!(relative & kOperandMarker))
        return fail("token %zu: operand token without its marker", at_);
    out.relative = true;
    out.relativeType = registerTypeOf(relative);
    // Only the low two bits of the swizzle are kept, since an address comes from a single
    // component.
    out.relativeComponent = static_cast<std::uint8_t>((relative >> 16) & 3u);
    // The Address type means a0 only in vertex code. In pixel code the same number is a texture
    // coordinate, which cannot serve as an address.
    const bool byAddress = out.relativeType == RegisterType::Address && shader_.vertex && (relative & 0x7FFu) == 0;
    const bool byLoop = out.relativeType == RegisterType::Loop && (relative & 0x7FFu) == 0;
    if (!byAddress && !byLoop)
        return fail("token %zu: relative addressing goes through a0 or aL only", at_);
    if (out.type != RegisterType::Const)
        return fail("token %zu: only constants are addressed relatively", at_);
    return true;
}

// Decides whether this instruction may write the register. The three opcodes with special targets
// are tested first, because the general lists below contain neither the predicate nor the address
// register.
bool Reader::checkDest(const OpcodeInfo& info, const Operand& dest)
{
    const RegisterType t = dest.type;
    bool allowed = false;
    if (info.opcode == op::TexKill)
        allowed = t == RegisterType::Temp || t == RegisterType::Address;
    else if (info.opcode == op::SetP)
        allowed = t == RegisterType::Predicate;
    else if (info.opcode == op::MovA)
        allowed = t == RegisterType::Address;
    else if (shader_.vertex)
        allowed = t == RegisterType::Temp || t == RegisterType::RastOut || t == RegisterType::AttrOut ||
                  t == RegisterType::TexCrdOut;
    else
        allowed = t == RegisterType::Temp || t == RegisterType::ColorOut || t == RegisterType::DepthOut;
    if (!allowed)
        return fail("token %zu: %s cannot write %s", at_, info.name, registerName(t, dest.index).c_str());
    // An empty mask is refused, so a stored instruction that went through this check names at
    // least one component.
    if (dest.mask == 0)
        return fail("token %zu: %s writes no component", at_, info.name);
    return true;
}

bool Reader::checkSource(Role role, const Operand& source)
{
    const RegisterType t = source.type;
    const std::uint8_t m = source.modifier;
    bool allowed = false;
    switch (role) {
    case Role::Value:
        allowed = t == RegisterType::Temp || t == RegisterType::Input || t == RegisterType::Const ||
                  (t == RegisterType::Address && !shader_.vertex);
        if (m != srcmod::None && m != srcmod::Negate && m != srcmod::Abs && m != srcmod::AbsNegate)
            return fail("token %zu: source modifier %u is not in shader model 2", at_, static_cast<unsigned>(m));
        break;
    case Role::Sampler: allowed = t == RegisterType::Sampler && m == srcmod::None; break;
    case Role::Label: allowed = t == RegisterType::Label && m == srcmod::None; break;
    // A condition is either a boolean constant, taken as it is, or the predicate, which may also
    // be negated.
    case Role::Condition:
        allowed = (t == RegisterType::ConstBool && m == srcmod::None) ||
                  (t == RegisterType::Predicate && (m == srcmod::None || m == srcmod::Not));
        break;
    case Role::Integer: allowed = t == RegisterType::ConstInt && m == srcmod::None; break;
    case Role::LoopCounter: allowed = t == RegisterType::Loop && m == srcmod::None; break;
    case Role::Predicate: allowed = t == RegisterType::Predicate && (m == srcmod::None || m == srcmod::Not); break;
    }
    if (!allowed)
        return fail("token %zu: %s cannot be read here", at_, registerName(t, source.index).c_str());
    return true;
}

// Takes a usage token and a register token. What the usage bits mean depends on the stage and
// register: vertex inputs carry a usage number in bits 0 to 4, while pixel samplers carry a
// texture type in bits 27 to 30.
bool Reader::readDeclaration(Instruction& ins, std::span<const std::uint32_t> operands)
{
    if (operands.size() != 2)
        return fail("token %zu: dcl takes 2 operand tokens, not %zu", at_, operands.size());
    ins.declaration = operands[0];
    if (!(ins.declaration & kOperandMarker))
        return fail("token %zu: dcl usage token without its marker", at_);
    if (!readDest(operands[1], ins.dest))
        return false;
    // Set as soon as the register decodes; if a later check fails, the instruction is dropped
    // without being stored.
    ins.hasDest = true;
    const RegisterType t = ins.dest.type;
    if (shader_.vertex) {
        if (t != RegisterType::Input)
            return fail("token %zu: vertex code declares inputs only", at_);
        if ((ins.declaration & 0x1Fu) > 13)
            return fail("token %zu: unknown input usage %u", at_, ins.declaration & 0x1Fu);
        return true;
    }
    if (t == RegisterType::Sampler) {
        const auto type = static_cast<SamplerType>((ins.declaration >> 27) & 0xFu);
        if (type != SamplerType::Texture2D && type != SamplerType::Cube && type != SamplerType::Volume)
            return fail("token %zu: unknown texture type %u of s%u", at_, (ins.declaration >> 27) & 0xFu,
                        static_cast<unsigned>(ins.dest.index));
        return true;
    }
    if (t != RegisterType::Input && t != RegisterType::Address)
        return fail("token %zu: pixel code declares v, t and s registers only", at_);
    return true;
}

// A definition is a register followed by its literal words: one for defb, four for def and defi,
// hence 2 or 5 tokens in all.
bool Reader::readDefinition(Instruction& ins, std::span<const std::uint32_t> operands)
{
    const bool boolean = ins.opcode == op::DefB;
    const std::size_t count = boolean ? 2 : 5;
    if (operands.size() != count)
        return fail("token %zu: a definition takes %zu operand tokens, not %zu", at_, count, operands.size());
    if (!readDest(operands[0], ins.dest))
        return false;
    ins.hasDest = true;
    const RegisterType wanted = ins.opcode == op::Def    ? RegisterType::Const
                                : ins.opcode == op::DefI ? RegisterType::ConstInt
                                                         : RegisterType::ConstBool;
    if (ins.dest.type != wanted)
        return fail("token %zu: a definition names a register of the wrong file", at_);
    // The words are copied as raw bits without conversion, so a reader of the literal must
    // interpret them by opcode. The count check above limits the copy to four words.
    std::copy(operands.begin() + 1, operands.end(), ins.literal.begin());
    return true;
}

// Handles one instruction, given its token, its index and exactly the operand tokens its length
// field covers. It is added to the shader only after all its checks pass, so the list never holds
// a half-read entry.
bool Reader::readInstruction(std::uint32_t token, std::size_t at, std::span<const std::uint32_t> operands)
{
    at_ = at;
    Instruction ins;
    ins.opcode = static_cast<std::uint16_t>(token & 0xFFFFu);
    ins.control = static_cast<std::uint8_t>((token >> 16) & 0xFFu);
    ins.predicated = (token & (1u << 28)) != 0;
    const OpcodeInfo* info = opcodeInfo(ins.opcode);
    if (!info)
        return fail("token %zu: unknown opcode %u", at, static_cast<unsigned>(ins.opcode));
    // This has to come before the stage test: a row with no stages would fail that one as well,
    // and the message would blame the stage instead of the shader model.
    if (info->stages == 0)
        return fail("token %zu: %s is not in shader model 2", at, info->name);
    if (!(info->stages & (shader_.vertex ? kVertexOnly : kPixelOnly)))
        return fail("token %zu: %s is not in %s code", at, info->name, shader_.vertex ? "vertex" : "pixel");
    if ((info->extended || ins.predicated) && shader_.minor == 0)
        return fail("token %zu: %s%s needs 2.x code", at, ins.predicated ? "predicated " : "", info->name);
    // Declarations and definitions leave early because their tokens are not ordinary operands. A
    // literal word can have any bit pattern and would often fail the marker test.
    if (ins.opcode == op::Dcl) {
        if (!readDeclaration(ins, operands))
            return false;
        shader_.instructions.push_back(ins);
        return true;
    }
    if (ins.opcode == op::Def || ins.opcode == op::DefI || ins.opcode == op::DefB) {
        if (!readDefinition(ins, operands))
            return false;
        shader_.instructions.push_back(ins);
        return true;
    }
    // The control byte selects the comparison for these three opcodes, and only 1 to 6 are
    // accepted.
    const bool comparing = ins.opcode == op::IfC || ins.opcode == op::BreakC || ins.opcode == op::SetP;
    if (comparing && (ins.control < 1 || ins.control > 6))
        return fail("token %zu: unknown comparison %u", at, static_cast<unsigned>(ins.control));
    if (ins.opcode == op::TexLd && ins.control > 2)
        return fail("token %zu: unknown texld kind %u", at, static_cast<unsigned>(ins.control));

    // Operands come in a fixed order: destination, then predicate, then sources. The cursor
    // carries the position through all three steps.
    std::size_t cursor = 0;
    if (info->dest) {
        if (operands.empty())
            return fail("token %zu: %s has no destination", at, info->name);
        if (!readDest(operands[cursor++], ins.dest) || !checkDest(*info, ins.dest))
            return false;
        ins.hasDest = true;
    }
    if (ins.predicated) {
        if (cursor >= operands.size() || !readSource(operands, cursor, ins.predicate))
            return error_.empty() ? fail("token %zu: predicate token is missing", at) : false;
        if (!checkSource(Role::Predicate, ins.predicate))
            return false;
    }
    // Sources are counted as they are decoded, not by token length, because a relative one takes
    // two tokens. A mov from a relatively addressed constant has three operand tokens but one
    // source.
    while (cursor < operands.size()) {
        // Checked before the slot is used, which keeps the index inside both the sources and the
        // roles arrays.
        if (ins.sourceCount == info->maxSources)
            return fail("token %zu: %s takes %u sources", at, info->name, static_cast<unsigned>(info->maxSources));
        Operand& source = ins.sources[ins.sourceCount];
        if (!readSource(operands, cursor, source) || !checkSource(info->roles[ins.sourceCount], source))
            return false;
        ++ins.sourceCount;
    }
    if (ins.sourceCount < info->minSources)
        return fail("token %zu: %s takes %u sources, not %u", at, info->name, static_cast<unsigned>(info->minSources),
                    static_cast<unsigned>(ins.sourceCount));
    shader_.instructions.push_back(ins);
    return true;
}

// Checks what no single instruction can show. One pass matches block openings and endings with a
// stack and collects the calls of each function; then labels are resolved and the call graph is
// searched for cycles. It relies on every label and call having a first source, which the operand
// checks guarantee.
bool Reader::checkStructure()
{
    enum class Block : std::uint8_t { If, Else, Loop, Rep };
    std::vector<Block> open;
    std::map<unsigned, std::size_t> functionOf;  // label -> function number (main is 0)
    // Starts with one entry for main, the code before the first label. Each label appends another,
    // so calls.back() is always the function being scanned.
    std::vector<std::vector<unsigned>> calls(1);  // labels each function calls
    for (std::size_t i = 0; i < shader_.instructions.size(); ++i) {
        const Instruction& ins = shader_.instructions[i];
        at_ = i;
        switch (ins.opcode) {
        case op::If:
        case op::IfC:
            open.push_back(Block::If);
            break;
        case op::Loop:
            open.push_back(Block::Loop);
            break;
        case op::Rep:
            open.push_back(Block::Rep);
            break;
        case op::Else:
            if (open.empty() || open.back() != Block::If)
                return fail("instruction %zu: else without its if", i);
            // Replaces the if instead of adding a level, so one endif closes both and a second
            // else is refused.
            open.back() = Block::Else;
            break;
        case op::EndIf:
            if (open.empty() || (open.back() != Block::If && open.back() != Block::Else))
                return fail("instruction %zu: endif without its if", i);
            open.pop_back();
            break;
        case op::EndLoop:
            if (open.empty() || open.back() != Block::Loop)
                return fail("instruction %zu: endloop without its loop", i);
            open.pop_back();
            break;
        case op::EndRep:
            if (open.empty() || open.back() != Block::Rep)
                return fail("instruction %zu: endrep without its rep", i);
            open.pop_back();
            break;
        case op::Break:
        case op::BreakC:
        case op::BreakP:
            // Searches the whole stack rather than its top, because a break usually sits in an if
            // inside the loop.
            if (std::none_of(open.begin(), open.end(), [](Block b) { return b == Block::Loop || b == Block::Rep; }))
                return fail("instruction %zu: break outside a loop", i);
            break;
        case op::Label: {
            // A function must begin with no block open, so blocks cannot span two functions.
            if (!open.empty())
                return fail("instruction %zu: label inside flow control", i);
            const unsigned label = ins.sources[0].index;
            // The size before the append is the new function's number: the first label gets 1, the
            // second 2. The append below must follow for the two to agree.
            if (!functionOf.emplace(label, calls.size()).second)
                return fail("instruction %zu: label l%u defined twice", i, label);
            calls.emplace_back();
            break;
        }
        case op::Call:
        case op::CallNz:
            calls.back().push_back(ins.sources[0].index);
            break;
        default:
            break;
        }
        if (open.size() > kMaxFlowDepth)
            return fail("instruction %zu: flow control nested deeper than %u", i, kMaxFlowDepth);
    }
    if (!open.empty())
        return fail("flow control left open at the end of the code");
    // Every call names a defined label, and no function reaches itself.
    std::vector<std::vector<std::size_t>> edges(calls.size());
    // Labels are resolved only after the whole list is scanned, so a call may come before the
    // label it names.
    for (std::size_t f = 0; f < calls.size(); ++f)
        for (const unsigned label : calls[f]) {
            const auto found = functionOf.find(label);
            if (found == functionOf.end())
                return fail("call of label l%u, which is not defined", label);
            edges[f].push_back(found->second);
        }
    // Marks for a depth-first search: Open means the function is on the current call path, Done
    // that everything it reaches has been checked. Meeting an Open function closes a cycle, while
    // meeting a Done one is just a shared callee.
    enum class Mark : std::uint8_t { New, Open, Done };
    std::vector<Mark> marks(calls.size(), Mark::New);
    std::vector<std::pair<std::size_t, std::size_t>> stack;  // function, next edge
    // Every function is tried as a root, so recursion among functions that main never calls is
    // rejected too. If l0 and l1 call each other, the search from l0 opens l1, whose edge leads
    // back to the open l0.
    for (std::size_t root = 0; root < calls.size(); ++root) {
        if (marks[root] != Mark::New)
            continue;
        stack.push_back({root, 0});
        marks[root] = Mark::Open;
        while (!stack.empty()) {
            // These are references into the stack. The push and the pop below can invalidate them,
            // so neither name may be used after either one.
            auto& [f, next] = stack.back();
            if (next == edges[f].size()) {
                marks[f] = Mark::Done;
                stack.pop_back();
                continue;
            }
            const std::size_t callee = edges[f][next++];
            if (marks[callee] == Mark::Open)
                return fail("recursive call through a label");
            if (marks[callee] == Mark::New) {
                marks[callee] = Mark::Open;
                stack.push_back({callee, 0});
            }
        }
    }
    return true;
}

// Walks the tokens from the version to the end token, then runs the structure check. The string is
// cleared first, so it is empty after success and holds a reason after failure.
std::optional<ParsedShader> Reader::read()
{
    error_.clear();
    // The shortest code that can pass is a version token followed by an end token.
    if (code_.size() < 2) {
        fail("shader code is cut short");
        return std::nullopt;
    }
    const std::uint32_t version = code_[0];
    // The upper half of the version token names the stage, 0xFFFE for vertex and 0xFFFF for pixel;
    // the lower half is major and minor. 0xFFFE0200 is vertex 2.0.
    if ((version >> 16) != 0xFFFEu && (version >> 16) != 0xFFFFu) {
        fail("not shader code: version token 0x%08X", version);
        return std::nullopt;
    }
    shader_.vertex = (version >> 16) == 0xFFFEu;
    shader_.major = static_cast<std::uint8_t>((version >> 8) & 0xFFu);
    shader_.minor = static_cast<std::uint8_t>(version & 0xFFu);
    if (shader_.major != 2 || shader_.minor > 1) {
        fail("version %u.%u is not shader model 2", static_cast<unsigned>(shader_.major),
             static_cast<unsigned>(shader_.minor));
        return std::nullopt;
    }
    std::size_t at = 1;
    while (true) {
        if (at >= code_.size()) {
            fail("shader code has no end token");
            return std::nullopt;
        }
        const std::uint32_t token = code_[at];
        // Compared as a whole token and before the other tests. Whatever follows the end token is
        // not read.
        if (token == kEndToken)
            break;
        // Tokens remaining after this one. It cannot wrap, because at was just found to be below
        // the size.
        const std::size_t left = code_.size() - at - 1;
        // Comments are skipped ahead of the marker test and carry a 15-bit length in the upper
        // half, unlike the 4-bit length of instructions.
        if ((token & 0xFFFFu) == kCommentOpcode) {
            const std::size_t length = (token >> 16) & 0x7FFFu;
            if (length > left) {
                fail("token %zu: comment runs past the end of the code", at);
                return std::nullopt;
            }
            at += 1 + length;
            continue;
        }
        if (token & kOperandMarker) {
            fail("token %zu: operand token where an instruction belongs", at);
            return std::nullopt;
        }
        const std::size_t length = (token >> 24) & 0xFu;
        if (length > left) {
            fail("token %zu: instruction is cut short", at);
            return std::nullopt;
        }
        if (!readInstruction(token, at, code_.subspan(at + 1, length)))
            return std::nullopt;
        // Steps over the instruction token and its operands: a length of 3 moves on by 4. The step
        // is at least 1, so the loop always ends.
        at += 1 + length;
    }
    if (!checkStructure())
        return std::nullopt;
    return std::move(shader_);
}

}  // namespace

// Number of registers of a type for the given stage and version, with 0 meaning there are none.
// Valid indices run from 0 to one below the result. Unknown type numbers also give 0, which is how
// inFile rejects them.
unsigned registerFileSize(RegisterType type, bool vertex, bool extended)
{
    switch (type) {
    case RegisterType::Temp: return extended ? 32 : 12;
    case RegisterType::Input: return vertex ? 16 : 2;
    case RegisterType::Const: return vertex ? 256 : 32;
    case RegisterType::Address: return vertex ? 1 : 8;
    case RegisterType::RastOut: return vertex ? 3 : 0;
    case RegisterType::AttrOut: return vertex ? 2 : 0;
    case RegisterType::TexCrdOut: return vertex ? 8 : 0;
    case RegisterType::ConstInt: return 16;
    case RegisterType::ColorOut: return vertex ? 0 : 4;
    case RegisterType::DepthOut: return vertex ? 0 : 1;
    case RegisterType::Sampler: return vertex ? 0 : 16;
    case RegisterType::ConstBool: return 16;
    case RegisterType::Loop: return 1;
    // An index field has 11 bits, so every value it can hold, 0 to 2047, is a valid label.
    case RegisterType::Label: return 2048;
    case RegisterType::Predicate: return extended ? 1 : 0;
    }
    return 0;
}

// Builds a fresh reader for each call, so no state passes from one shader to the next. The result
// owns its instructions, while the code is only needed during the call.
std::optional<ParsedShader> parse(std::span<const std::uint32_t> code, std::string& error)
{
    return Reader(code, error).read();
}

}  // namespace platform::gfx::gl::bytecode
