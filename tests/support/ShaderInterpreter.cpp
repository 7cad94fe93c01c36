// Decoding for the reference interpreter: every token is checked against the
// code's length, the opcode's operand layout and the register files before
// anything runs, and flow constructs are matched up front.

#include "tests/support/ShaderInterpreter.h"

#include <cstring>
#include <map>
#include <string>

#include "tests/support/ShaderInterpreterProgram.h"

namespace testsupport {

namespace shaderinterp {

namespace {

// Carries a refusal out of nested decoding steps; load() catches it and turns it into its reason
// text, so it does not reach the caller.
struct DecodeError {
    std::string reason;
};

[[noreturn]] void refuse(std::string reason)
{
    throw DecodeError{std::move(reason)};
}

// Operand layout of an opcode: destination count, source count, and where it may run.
struct OperandLayout {
    int destinations = 0;
    int sources = 0;
    bool vertex = true;
    bool pixel = true;
};

// The counts cover operands, not tokens: a predicate and the address token of a relative source
// come on top. Declarations and definitions are absent because load() handles them before asking
// for a layout.
std::optional<OperandLayout> layoutOf(std::uint32_t opcode)
{
    using namespace opc;
    switch (opcode) {
    case Nop:
    case Ret:
    case EndLoop:
    case EndRep:
    case Else:
    case EndIf:
    case Break:
        return OperandLayout{0, 0};
    case Mov:
    case Rcp:
    case Rsq:
    case Exp:
    case Log:
    case Frc:
    case Abs:
    case Nrm:
        return OperandLayout{1, 1};
    case Add:
    case Sub:
    case Mul:
    case Dp3:
    case Dp4:
    case Min:
    case Max:
    case Pow:
    case Crs:
    case M4x4:
    case M4x3:
    case M3x4:
    case M3x3:
    case M3x2:
        return OperandLayout{1, 2};
    case Slt:
    case Sge:
    case Dst:
        return OperandLayout{1, 2, true, false};
    case Mad:
    case Lrp:
    case SinCos:
        return OperandLayout{1, 3};
    case Lit:
    case MovA:
    case ExpP:
    case LogP:
        return OperandLayout{1, 1, true, false};
    case Sgn:
        return OperandLayout{1, 3, true, false};
    case Call:
    case Label:
    case Rep:
    case If:
    case BreakP:
        return OperandLayout{0, 1};
    case CallNz:
    case IfC:
    case BreakC:
        return OperandLayout{0, 2};
    case Loop:
        return OperandLayout{0, 2, true, false};
    // The register that texkill tests is decoded as a destination, so checkWritable() is what
    // limits its type.
    case TexKill:
        return OperandLayout{1, 0, false, true};
    case TexLd:
        return OperandLayout{1, 2, false, true};
    case TexLdl:
        return OperandLayout{1, 2};
    case Cmp:
    case Dp2Add:
        return OperandLayout{1, 3, false, true};
    case Dsx:
    case Dsy:
        return OperandLayout{1, 1, false, true};
    case TexLdd:
        return OperandLayout{1, 4, false, true};
    case SetP:
        return OperandLayout{1, 2};
    default:
        return std::nullopt;
    }
}

// How many registers of a type the code may name; 0 when the type is not its own.
int fileSize(std::uint32_t type, bool vertex, std::uint32_t minor)
{
    // A size of 0 makes registerOf() refuse the type, so this table also decides which registers
    // each kind of code has. load() has already limited the minor version to 0 or 1.
    switch (type) {
    case reg::Temp:
        return minor == 0 ? 12 : MaxTemps;
    case reg::Input:
        return vertex ? 16 : 2;
    case reg::Const:
        return vertex ? MaxFloatConsts : 32;
    // One type number serves two files: the address register in vertex code, the texture
    // coordinates in pixel code. Checks on this type therefore also need to know the kind of code.
    case reg::AddrOrTexture:
        return vertex ? 1 : 8;
    case reg::RastOut:
        return vertex ? 3 : 0;
    case reg::AttrOut:
        return vertex ? 2 : 0;
    case reg::TexCrdOut:
        return vertex ? 8 : 0;
    case reg::ConstInt:
        return 16;
    case reg::ColorOut:
        return vertex ? 0 : 4;
    case reg::DepthOut:
        return vertex ? 0 : 1;
    case reg::Sampler:
        return vertex ? 0 : 16;
    case reg::ConstBool:
        return 16;
    case reg::Loop:
        return 1;
    // 2048 covers the whole 11-bit number field, so a label number cannot be out of range;
    // matchFlow() finds calls to labels that do not exist.
    case reg::Label:
        return 2048;
    case reg::Predicate:
        // Version 2.0 has no predicate register, so setp and predicated instructions are refused
        // there through their operands rather than their opcode.
        return minor == 0 ? 0 : 1;
    default:
        return 0;
    }
}

// Reads operands from code it does not own. The position travels by reference in `at`, which each
// read advances, while `end` marks the end of the current instruction, so a short operand list
// cannot consume tokens of the next instruction.
class Decoder {
public:
    Decoder(std::span<const std::uint32_t> code, bool vertex, std::uint32_t minor)
        : code_(code), vertex_(vertex), minor_(minor)
    {
    }

    std::uint32_t next(std::size_t& at, std::size_t end)
    {
        // load() has checked that `end` lies within the code, so this test also guards the array
        // access.
        if (at >= end)
            refuse("operand tokens cut short at token " + std::to_string(at));
        return code_[at++];
    }

    Param registerOf(std::uint32_t token, std::size_t at)
    {
        if (!(token & 0x80000000u))
            refuse("token " + std::to_string(at) + " is not a parameter token");
        Param p;
        // The five type bits are split: the low three sit in bits 28 to 30, the high two in bits
        // 11 and 12. Token 0xA0000800 gives 2 | (1 << 3) = type 10, register 0.
        p.type = ((token >> 28) & 7) | (((token >> 11) & 3) << 3);
        p.number = token & 0x7FF;
        const int size = fileSize(p.type, vertex_, minor_);
        if (size == 0)
            refuse("register type " + std::to_string(p.type) + " is not in this code (token " + std::to_string(at) +
                   ")");
        if (static_cast<int>(p.number) >= size)
            refuse("register " + std::to_string(p.number) + " of type " + std::to_string(p.type) +
                   " is past its file (token " + std::to_string(at) + ")");
        return p;
    }

    Param destination(std::size_t& at, std::size_t end)
    {
        // Reading the token advances `at`, so its index is kept for the messages.
        const std::size_t where = at;
        const std::uint32_t token = next(at, end);
        Param p = registerOf(token, where);
        if (token & (1u << 13))
            refuse("a destination with relative addressing (token " + std::to_string(where) + ")");
        // One mask bit stands for each component: 0xF writes all four, 0x1 just x.
        p.mask = (token >> 16) & 0xF;
        p.modifier = (token >> 20) & 0xF;
        return p;
    }

    Param source(std::size_t& at, std::size_t end)
    {
        const std::size_t where = at;
        const std::uint32_t token = next(at, end);
        Param p = registerOf(token, where);
        // Two bits select each component, with x lowest, so 0xE4 leaves the order xyzw unchanged.
        p.swizzle = (token >> 16) & 0xFF;
        p.modifier = (token >> 24) & 0xF;
        if (p.modifier > 13)
            refuse("unknown source modifier " + std::to_string(p.modifier) + " (token " + std::to_string(where) + ")");
        // A relative source takes a second token, which names the address register and follows
        // directly. The check in registerOf() covers the base number alone, since the final index
        // depends on a value known when the code runs.
        if (token & (1u << 13)) {
            if (p.type != reg::Const)
                refuse("relative addressing of a register other than c (token " + std::to_string(where) + ")");
            const std::size_t relAt = at;
            const Param address = registerOf(next(at, end), relAt);
            // In pixel code the same type number means a texture coordinate, which leaves aL as
            // the one accepted index register.
            const bool addr = vertex_ && address.type == reg::AddrOrTexture;
            if (!addr && address.type != reg::Loop)
                refuse("relative addressing through a register other than a0 or aL (token " + std::to_string(relAt) +
                       ")");
            p.relative = true;
            p.relativeType = address.type;
            // The index is a single number, so just the first swizzle slot of the address token
            // counts. That token was consumed above and is read again by its saved index.
            p.relativeComponent = (code_[relAt] >> 16) & 3;
        }
        return p;
    }

    // Registers an instruction may write, by kind of code.
    void checkWritable(const Instruction& ins) const
    {
        // Constants, inputs and samplers match no case and are refused. An ordinary mov cannot
        // write the address register either: that is left to mova.
        const std::uint32_t t = ins.destination.type;
        bool ok = false;
        switch (ins.opcode) {
        case opc::MovA:
            ok = t == reg::AddrOrTexture;
            break;
        case opc::SetP:
            ok = t == reg::Predicate;
            break;
        case opc::TexKill:
            ok = t == reg::Temp || t == reg::AddrOrTexture;
            break;
        default:
            ok = t == reg::Temp || (vertex_ && (t == reg::RastOut || t == reg::AttrOut || t == reg::TexCrdOut)) ||
                 (!vertex_ && (t == reg::ColorOut || t == reg::DepthOut));
            break;
        }
        if (!ok)
            refuse("opcode " + std::to_string(ins.opcode) + " cannot write register type " + std::to_string(t));
    }

    // Output registers are write-only. Source types are known once all operands are decoded, so
    // load() calls this after its source loop.
    void checkReadable(const Instruction& ins) const
    {
        for (int k = 0; k < ins.sourceCount; ++k) {
            const std::uint32_t t = ins.source[static_cast<std::size_t>(k)].type;
            const bool output = t == reg::RastOut || t == reg::AttrOut || t == reg::TexCrdOut || t == reg::ColorOut ||
                                t == reg::DepthOut;
            if (output)
                refuse("opcode " + std::to_string(ins.opcode) + " reads output register type " + std::to_string(t));
        }
    }

    // The declaration's usage token and register.
    void declaration(ShaderInterpreter::Program& program, std::size_t& at, std::size_t end)
    {
        // The usage token comes before the register, although the register decides how it is read:
        // as a texture type for samplers, as a semantic and its index for vertex inputs.
        const std::uint32_t usage = next(at, end);
        const Param p = destination(at, end);
        if (p.type == reg::Sampler) {
            program.samplerTypes[p.number] = static_cast<int>((usage >> 27) & 0xF);
        } else if (p.type == reg::Input && vertex_) {
            const std::uint32_t kind = usage & 0x1F;
            // The range is checked before the cast, so no value outside 0 to 13 becomes a
            // VertexUsage.
            if (kind > 13)
                refuse("unknown vertex input usage " + std::to_string(kind));
            program.inputs[p.number] = {true, static_cast<VertexUsage>(kind), static_cast<int>((usage >> 16) & 0xF)};
        } else if (!((p.type == reg::Input || p.type == reg::AddrOrTexture) && !vertex_)) {
            // Pixel inputs and texture coordinates do not get here: their declarations are
            // accepted, but nothing is stored for them.
            refuse("declaration of register type " + std::to_string(p.type));
        }
    }

    void definition(ShaderInterpreter::Program& program, std::uint32_t opcode, std::size_t& at, std::size_t end)
    {
        const Param p = destination(at, end);
        const std::uint32_t wanted = opcode == opc::Def    ? reg::Const
                                     : opcode == opc::DefI ? reg::ConstInt
                                                           : reg::ConstBool;
        if (p.type != wanted)
            refuse("definition of register type " + std::to_string(p.type));
        const int n = static_cast<int>(p.number);
        // A bool definition has one value token where the other two have four. Reading four here
        // would run past the instruction's end.
        if (opcode == opc::DefB) {
            program.definedBools[n] = next(at, end) != 0;
            return;
        }
        std::array<std::uint32_t, 4> raw{};
        for (std::uint32_t& v : raw)
            v = next(at, end);
        if (opcode == opc::Def) {
            ShaderVec4 f;
            // Copying the bits keeps the encoded float exact: token 0x3F800000 becomes 1.0, where
            // a numeric conversion would give about 1.07 billion.
            for (std::size_t k = 0; k < 4; ++k)
                std::memcpy(&f[k], &raw[k], 4);
            program.definedFloats[n] = f;
        } else {
            std::array<int, 4> v;
            for (std::size_t k = 0; k < 4; ++k)
                v[k] = static_cast<int>(raw[k]);
            program.definedInts[n] = v;
        }
    }

    bool vertex() const { return vertex_; }

private:
    std::span<const std::uint32_t> code_;
    bool vertex_;
    std::uint32_t minor_;
};

// Matches if/else/endif, rep/endrep, loop/endloop, breaks and calls.
void matchFlow(std::vector<Instruction>& code)
{
    // `open` stacks the starts of all unfinished constructs, `loops` just those of rep and loop.
    // The second stack lets a break nested in an if find its enclosing loop.
    std::vector<int> open;
    std::vector<int> loops;
    std::map<std::uint32_t, int> labels;
    for (int i = 0; i < static_cast<int>(code.size()); ++i) {
        Instruction& ins = code[static_cast<std::size_t>(i)];
        switch (ins.opcode) {
        case opc::If:
        case opc::IfC:
            open.push_back(i);
            break;
        case opc::Rep:
        case opc::Loop:
            open.push_back(i);
            loops.push_back(i);
            break;
        case opc::Else: {
            if (open.empty() || (code[static_cast<std::size_t>(open.back())].opcode != opc::If &&
                                 code[static_cast<std::size_t>(open.back())].opcode != opc::IfC))
                refuse("else without if");
            Instruction& start = code[static_cast<std::size_t>(open.back())];
            // A match set this early can only come from an earlier else, since endif removes its
            // if from the stack.
            if (start.match >= 0)
                refuse("two else for one if");
            start.match = i;
            break;
        }
        case opc::EndIf: {
            if (open.empty())
                refuse("endif without if");
            Instruction& start = code[static_cast<std::size_t>(open.back())];
            if (start.opcode != opc::If && start.opcode != opc::IfC)
                refuse("endif closes a loop");
            // The chain runs if to else to endif. With if at 0, else at 2 and endif at 4, the if
            // gets 2 and the else gets 4; without an else, the if gets 4 directly.
            if (start.match >= 0)
                code[static_cast<std::size_t>(start.match)].match = i;
            else
                start.match = i;
            open.pop_back();
            break;
        }
        case opc::EndRep:
        case opc::EndLoop: {
            const std::uint32_t wanted = ins.opcode == opc::EndRep ? opc::Rep : opc::Loop;
            if (open.empty() || code[static_cast<std::size_t>(open.back())].opcode != wanted)
                refuse(ins.opcode == opc::EndRep ? "endrep without rep" : "endloop without loop");
            // Start and end point at each other. The innermost open construct is a loop here, so
            // it is also the top of `loops` and both stacks can be popped together.
            code[static_cast<std::size_t>(open.back())].match = i;
            ins.match = open.back();
            open.pop_back();
            loops.pop_back();
            break;
        }
        case opc::Break:
        case opc::BreakC:
        case opc::BreakP:
            if (loops.empty())
                refuse("break outside a loop");
            ins.match = loops.back(); // the loop start for now; its end is known later
            break;
        case opc::Label:
            // A subroutine has to start outside all constructs. This also catches an if or loop
            // left open in the code before the label.
            if (!open.empty())
                refuse("label inside a flow construct");
            if (!labels.emplace(ins.source[0].number, i).second)
                refuse("label l" + std::to_string(ins.source[0].number) + " defined twice");
            break;
        default:
            break;
        }
    }
    // This has to come before the second pass: once nothing is open, each loop start holds the
    // index of its end, which the breaks read next.
    if (!open.empty())
        refuse("flow construct without its end");
    for (Instruction& ins : code) {
        // A break trades its loop's start for the loop's end: with rep at 3, break at 5 and endrep
        // at 8, its match goes from 3 to 8.
        if (ins.opcode == opc::Break || ins.opcode == opc::BreakC || ins.opcode == opc::BreakP)
            ins.match = code[static_cast<std::size_t>(ins.match)].match;
        // Calls wait for this pass because a label may stand after the code that calls it.
        if (ins.opcode == opc::Call || ins.opcode == opc::CallNz) {
            const auto found = labels.find(ins.source[0].number);
            if (found == labels.end())
                refuse("call of undefined label l" + std::to_string(ins.source[0].number));
            ins.match = found->second;
        }
    }
}

void checkOperandTypes(const Instruction& ins)
{
    // `k` must be below the opcode's source count. The cases below keep to that because load() has
    // filled in as many sources as the layout lists.
    const auto is = [&](int k, std::uint32_t type) { return ins.source[static_cast<std::size_t>(k)].type == type; };
    switch (ins.opcode) {
    case opc::Call:
    case opc::Label:
        if (!is(0, reg::Label))
            refuse("call or label without a label register");
        break;
    case opc::CallNz:
        if (!is(0, reg::Label) || !(is(1, reg::ConstBool) || is(1, reg::Predicate)))
            refuse("callnz takes a label and a b or p register");
        break;
    case opc::If:
        if (!is(0, reg::ConstBool) && !is(0, reg::Predicate))
            refuse("if takes a b or p register");
        break;
    case opc::BreakP:
        if (!is(0, reg::Predicate))
            refuse("breakp takes p0");
        break;
    case opc::Rep:
        if (!is(0, reg::ConstInt))
            refuse("rep takes an i register");
        break;
    case opc::Loop:
        if (!is(0, reg::Loop) || !is(1, reg::ConstInt))
            refuse("loop takes aL and an i register");
        break;
    case opc::TexLd:
    case opc::TexLdl:
    case opc::TexLdd:
        if (!is(1, reg::Sampler))
            refuse("texture instruction without a sampler");
        break;
    case opc::IfC:
    case opc::BreakC:
    case opc::SetP:
        // The comparison comes from the control bits of the instruction token, not from an
        // operand; 0 and values from 7 up are refused.
        if (ins.control < 1 || ins.control > 6)
            refuse("unknown comparison " + std::to_string(ins.control));
        break;
    default:
        break;
    }
    if (ins.opcode != opc::TexLd && ins.opcode != opc::TexLdl && ins.opcode != opc::TexLdd) {
        for (int k = 0; k < ins.sourceCount; ++k) {
            if (is(k, reg::Sampler))
                refuse("a sampler read outside a texture instruction");
        }
    }
}

} // namespace

} // namespace shaderinterp

// The program exists from construction on, so load() can fill it in place. The destructor and
// moves are defaulted here, where Program is a complete type, as deleting it through a
// std::unique_ptr requires.
ShaderInterpreter::ShaderInterpreter() : program_(std::make_unique<Program>())
{
}
ShaderInterpreter::~ShaderInterpreter() = default;
ShaderInterpreter::ShaderInterpreter(ShaderInterpreter&&) noexcept = default;
ShaderInterpreter& ShaderInterpreter::operator=(ShaderInterpreter&&) noexcept = default;

// Checks the version, decodes token by token into the program, then links the flow instructions.
// On failure it returns nullopt and fills `reason` unless that is null; on success `reason` stays
// untouched.
std::optional<ShaderInterpreter> ShaderInterpreter::load(std::span<const std::uint32_t> code, std::string* reason)
{
    using namespace shaderinterp;
    const auto failWith = [&](std::string text) -> std::optional<ShaderInterpreter> {
        if (reason)
            *reason = std::move(text);
        return std::nullopt;
    };
    if (code.empty())
        return failWith("no code");
    const std::uint32_t version = code[0];
    // The upper half tells vertex code (0xFFFE) from pixel code (0xFFFF), the lower two bytes are
    // major and minor: 0xFFFE0201 passes, 0xFFFF0300 does not.
    const std::uint32_t kind = version >> 16;
    if ((kind != 0xFFFE && kind != 0xFFFF) || ((version >> 8) & 0xFF) != 2 || (version & 0xFF) > 1)
        return failWith("version token is not shader model 2.x");

    // Decoding fills a local object, so a refusal halfway discards it and no partly decoded
    // program gets out.
    ShaderInterpreter interpreter;
    interpreter.vertex_ = kind == 0xFFFE;
    interpreter.version_ = version & 0xFFFF;
    Decoder decoder(code, interpreter.vertex_, version & 0xFF);
    Program& program = *interpreter.program_;
    try {
        std::size_t at = 1;
        for (;;) {
            // Running out of tokens is an error, as the code must close with an end token.
            // Whatever follows that token is not looked at.
            if (at >= code.size())
                refuse("no end token");
            const std::uint32_t token = code[at];
            if (token == 0x0000FFFF)
                break;
            const std::uint32_t opcode = token & 0xFFFF;
            if (opcode == 0xFFFE) {
                // A comment has a 15-bit length in bits 16 to 30, while other instructions have 4
                // bits from bit 24, so comments must be recognised first. Comparing with the
                // remaining count avoids adding an unchecked length: with 10 tokens and `at` 6, at
                // most 3 may follow.
                const std::size_t length = (token >> 16) & 0x7FFF;
                if (length > code.size() - at - 1)
                    refuse("comment past the end of the code");
                at += length + 1;
                continue;
            }
            const std::size_t length = (token >> 24) & 0xF;
            if (length > code.size() - at - 1)
                refuse("instruction cut short at token " + std::to_string(at));
            const std::size_t end = at + 1 + length;
            std::size_t cursor = at + 1;
            if (opcode == opc::Dcl) {
                decoder.declaration(program, cursor, end);
            } else if (opcode == opc::Def || opcode == opc::DefI || opcode == opc::DefB) {
                decoder.definition(program, opcode, cursor, end);
            } else {
                const auto layout = layoutOf(opcode);
                if (!layout)
                    refuse("unknown opcode " + std::to_string(opcode) + " at token " + std::to_string(at));
                if ((interpreter.vertex_ && !layout->vertex) || (!interpreter.vertex_ && !layout->pixel))
                    refuse("opcode " + std::to_string(opcode) + " is not for this kind of code");
                Instruction ins;
                ins.opcode = opcode;
                ins.control = (token >> 16) & 0xFF;
                ins.predicated = (token & (1u << 28)) != 0;
                // The order of these steps is the token order: destination, then predicate, then
                // sources. Swapping them would read one operand as another.
                if (layout->destinations == 1) {
                    ins.hasDestination = true;
                    ins.destination = decoder.destination(cursor, end);
                    decoder.checkWritable(ins);
                } else if (ins.predicated) {
                    refuse("predicated instruction without a destination");
                }
                if (ins.predicated) {
                    ins.predicate = decoder.source(cursor, end);
                    if (ins.predicate.type != reg::Predicate)
                        refuse("predicate token is not p0");
                }
                ins.sourceCount = layout->sources;
                for (int k = 0; k < layout->sources; ++k)
                    ins.source[static_cast<std::size_t>(k)] = decoder.source(cursor, end);
                decoder.checkReadable(ins);
                checkOperandTypes(ins);
                program.code.push_back(ins);
            }
            // The operands must use up the stated length exactly. An add of plain registers takes
            // 3 tokens, so a length of 4 is refused unless one of its sources is relative.
            if (cursor != end)
                refuse("instruction at token " + std::to_string(at) + " has " + std::to_string(length) +
                       " operand tokens, its operands take " + std::to_string(cursor - at - 1));
            at = end;
        }
        // Matches are indices into program.code, which holds no comments, declarations or
        // definitions, so they differ from token positions and need the finished list.
        matchFlow(program.code);
    } catch (const DecodeError& e) {
        return failWith(e.reason);
    }
    return interpreter;
}

void ShaderInterpreter::setFloat(int reg, const ShaderVec4& value)
{
    // An index outside the file is ignored without notice. The sign is tested before the cast,
    // which would turn -1 into a huge index. Values from def instructions live in the program and
    // are not changed here.
    if (reg >= 0 && reg < static_cast<int>(floats_.size()))
        floats_[static_cast<std::size_t>(reg)] = value;
}

void ShaderInterpreter::setInt(int reg, const std::array<int, 4>& value)
{
    if (reg >= 0 && reg < static_cast<int>(ints_.size()))
        ints_[static_cast<std::size_t>(reg)] = value;
}

void ShaderInterpreter::setBool(int reg, bool value)
{
    // As with the other setters, an unknown register number changes nothing, so a caller cannot
    // tell from here that its value was dropped.
    if (reg >= 0 && reg < static_cast<int>(bools_.size()))
        bools_[static_cast<std::size_t>(reg)] = value;
}

} // namespace testsupport
