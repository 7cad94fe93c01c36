/*
 * Turns shader-model-2 bytecode into GLSL 3.30 text. translateShader has the code parsed, then an
 * Emitter first gathers declarations and constant definitions and afterwards writes one GLSL
 * statement or block per instruction, collected by function. The result is a body without main();
 * vertexStageSource and pixelStageSource add a main() that calls defineConstants, then shaderMain,
 * then moves the emulated output registers to the GL outputs. Registers are GLSL globals, so
 * subroutines share them without parameters. The two stages meet through the vDiffuse, vSpecular,
 * vStageCoord and vFogDepth varyings, whose names and types must stay equal on both sides.
 */
#include "platform/gfx/gl/ShaderTranslator.h"

#include <bit>
#include <bitset>
#include <cmath>
#include <cstdio>
#include <map>

#include "platform/gfx/gl/FixedFunction.h"

namespace platform::gfx::gl {

namespace {

using bytecode::Instruction;
using bytecode::Operand;
using bytecode::RegisterType;
using bytecode::SamplerType;
namespace op = bytecode::op;
namespace srcmod = bytecode::srcmod;
namespace dstmod = bytecode::dstmod;

constexpr char kComponents[] = "xyzw";

// Nine significant digits are enough to bring any finite float back to the same bits. Infinities
// and NaNs have no GLSL literal, so they go through their bit pattern.
std::string floatLiteral(std::uint32_t bits)
{
    const float value = std::bit_cast<float>(bits);
    char text[48];
    if (!std::isfinite(value)) {
        std::snprintf(text, sizeof text, "uintBitsToFloat(0x%08Xu)", bits);
        return text;
    }
    std::snprintf(text, sizeof text, "%.9g", static_cast<double>(value));
    std::string literal = text;
    // "%.9g" prints 1.0 as "1", which GLSL would read as an integer, so it becomes "1.0". Text
    // such as "1e+10" is already a float literal and stays as it is.
    if (literal.find_first_of(".e") == std::string::npos)
        literal += ".0";
    return literal;
}

// GLSL reads -2147483648 as a minus applied to 2147483648, which does not fit an int, so that one
// value is built from its unsigned form.
std::string intLiteral(std::uint32_t bits)
{
    if (bits == 0x80000000u)
        return "int(0x80000000u)";
    return std::to_string(static_cast<std::int32_t>(bits));
}

// Letters come out in xyzw order whatever the use: mask 0x5 gives "xz". An empty mask gives an
// empty string, so callers that add a dot must rule it out first.
std::string maskLetters(std::uint8_t mask)
{
    std::string letters;
    for (unsigned c = 0; c < 4; ++c)
        if (mask & (1u << c))
            letters += kComponents[c];
    return letters;
}

// Component c is chosen by bits 2c and 2c+1. 0xE4 selects x, y, z, w in place and needs no suffix;
// 0x1B gives ".wzyx". A suffix always has four letters, so the value stays a vec4.
std::string swizzleSuffix(std::uint8_t swizzle)
{
    if (swizzle == 0xE4)
        return {};
    std::string suffix = ".";
    for (unsigned c = 0; c < 4; ++c)
        suffix += kComponents[(swizzle >> (2 * c)) & 3u];
    return suffix;
}

// The component a scalar read takes: the last of the swizzle, which is the
// replicated one under a replicate swizzle and w without a swizzle.
char scalarComponent(std::uint8_t swizzle)
{
    // Bits 6 and 7 hold the last selector: 0x55 gives y, 0xE4 gives w.
    return kComponents[(swizzle >> 6) & 3u];
}

// The codes must keep the same meaning as in vectorComparison. Whatever is not 1 to 5 reads as
// "<=".
const char* comparison(std::uint8_t control)
{
    switch (control) {
    case 1: return ">";
    case 2: return "==";
    case 3: return ">=";
    case 4: return "<";
    case 5: return "!=";
    default: return "<=";
    }
}

// GLSL's relational operators take only scalars, so a comparison of whole registers needs these
// built-in functions, which return a bvec4.
const char* vectorComparison(std::uint8_t control)
{
    switch (control) {
    case 1: return "greaterThan";
    case 2: return "equal";
    case 3: return "greaterThanEqual";
    case 4: return "lessThan";
    case 5: return "notEqual";
    default: return "lessThanEqual";
    }
}

// GLSL leaves log2(0), inversesqrt(0) and division by zero without a dependable result, so each
// helper tests for zero and returns a fixed value. d3dPow works on abs(x) through exp2 and log2,
// because pow is undefined for a negative base; a zero base gives 0, 1 or kInf for a positive,
// zero or negative exponent. kInf has no initialiser here: defineConstants must run before any
// helper is called.
constexpr const char* kHelpers = R"(float kInf;
float d3dRcp(float x) { return x == 0.0 ? kInf : 1.0 / x; }
float d3dRsq(float x) { float a = abs(x); return a == 0.0 ? kInf : inversesqrt(a); }
float d3dLog(float x) { float a = abs(x); return a == 0.0 ? -kInf : log2(a); }
float d3dPow(float x, float y)
{
    float a = abs(x);
    if (a == 0.0) return y > 0.0 ? 0.0 : (y == 0.0 ? 1.0 : kInf);
    return exp2(y * log2(a));
}
vec4 d3dLit(vec4 s)
{
    vec4 r = vec4(1.0, 0.0, 0.0, 1.0);
    if (s.x > 0.0) {
        r.y = s.x;
        if (s.y > 0.0) r.z = d3dPow(s.y, clamp(s.w, -127.9961, 127.9961));
    }
    return r;
}
vec4 d3dNrm(vec4 s) { return s * d3dRsq(dot(s.xyz, s.xyz)); }
)";

// Emits the GLSL of parsed code.
class Emitter {
public:
    // Only references are kept, so the parsed shader, the translation and the error string must
    // outlive the emitter.
    Emitter(const bytecode::ParsedShader& shader, ShaderTranslation& out, std::string& error)
        : shader_(shader), out_(out), error_(error)
    {
    }

    bool emit();

private:
    // Returning false lets a caller store the reason and leave in one statement.
    bool fail(const std::string& reason)
    {
        error_ = reason;
        return false;
    }
    const char* stage() const { return shader_.vertex ? "v" : "p"; }
    // Text goes to the function opened last. emit() opens shaderMain before the first instruction,
    // so there is an entry to append to.
    std::string& code() { return functions_.back().second; }
    void line(const std::string& text)
    {
        code().append(static_cast<std::size_t>(depth_ + 1) * 4, ' ');
        code() += text;
        code() += '\n';
    }

    void collect();
    bool checkRead(const Operand& o);
    std::string registerValue(const Operand& o, unsigned offset);
    std::string source(const Operand& o, unsigned offset = 0);
    std::string scalar(const Operand& o);
    std::string condition(const Operand& o);
    std::string integer(const Operand& o);
    std::string destName(const Operand& o) const;
    void write(const Instruction& ins, const std::string& value, std::uint8_t allowed = 0xF);
    void writeInteger(const Instruction& ins, const std::string& value, const char* type);
    bool texture(const Instruction& ins);
    bool matrix(const Instruction& ins, unsigned rows, bool four);
    bool instruction(const Instruction& ins);
    std::string declarations() const;

    const bytecode::ParsedShader& shader_;
    ShaderTranslation& out_;
    std::string& error_;
    // Nesting inside the current function. It affects indentation only; the braces themselves are
    // written by the flow-control cases.
    int depth_ = 0;
    // Counts up across rep and loop and is not reset, so nested loops and loops in other functions
    // get distinct variable names.
    unsigned loops_ = 0;
    // Ids of the open loop blocks, innermost last, so that endloop can name the saved aL it has to
    // restore. A rep does not touch aL and is not entered here.
    std::vector<unsigned> openLoops_;
    std::vector<std::pair<std::string, std::string>> functions_;  // signature, body
    // Each temporary marked here gets a global. collect() marks the ones named in operands and
    // matrix() adds the ones a matrix only implies.
    std::bitset<32> temps_;
    std::bitset<16> inputs_;  // declared v registers (t registers of pixel code below)
    std::bitset<8> texCoords_;
    // Keyed by register number. A register found here is read from its definition instead of the
    // uniform block.
    std::map<unsigned, std::array<std::uint32_t, 4>> floatDefs_, intDefs_;
    std::map<unsigned, std::uint32_t> boolDefs_;
    // Set when some operand is indexed through a0 or aL; the cRel function is written only then.
    bool relative_ = false;
};

// A full pass ahead of emission, because checkRead, registerValue, condition and integer all ask
// what the code declares or defines, wherever the declaration stands in the stream.
void Emitter::collect()
{
    for (const Instruction& ins : shader_.instructions) {
        const auto note = [this](const Operand& o) {
            if (o.type == RegisterType::Temp)
                temps_.set(o.index);
            if (o.relative)
                relative_ = true;
        };
        if (ins.hasDest)
            note(ins.dest);
        for (unsigned i = 0; i < ins.sourceCount; ++i)
            note(ins.sources[i]);
        if (ins.opcode == op::Dcl) {
            const Operand& d = ins.dest;
            // The texture type sits in bits 27 to 30 of the usage token: 0x90000000 shifted right
            // by 27 is 18, and the low four bits leave 2, Texture2D.
            if (d.type == RegisterType::Sampler)
                out_.samplers[d.index] = static_cast<SamplerType>((ins.declaration >> 27) & 0xFu);
            else if (d.type == RegisterType::Address)
                texCoords_.set(d.index);
            else if (!inputs_.test(d.index)) {
                // The first declaration of an input register counts and a repeated one is skipped,
                // so a vertex input is not listed twice and its location is declared once.
                inputs_.set(d.index);
                if (shader_.vertex)
                    out_.inputs.push_back({static_cast<std::uint8_t>(d.index),
                                           static_cast<DeclUsage>(ins.declaration & 0x1Fu),
                                           static_cast<std::uint8_t>((ins.declaration >> 16) & 0xFu)});
            }
        } else if (ins.opcode == op::Def) {
            // A later definition of the same register replaces the earlier one.
            floatDefs_[ins.dest.index] = ins.literal;
        } else if (ins.opcode == op::DefI) {
            intDefs_[ins.dest.index] = ins.literal;
        } else if (ins.opcode == op::DefB) {
            boolDefs_[ins.dest.index] = ins.literal[0];
        } else if (ins.hasDest) {
            if (ins.dest.type == RegisterType::DepthOut)
                out_.writesDepth = true;
            // RastOut index 2 is oPts. The flag makes the vertex stage write gl_PointSize.
            if (ins.dest.type == RegisterType::RastOut && ins.dest.index == 2)
                out_.writesPointSize = true;
        }
    }
}

// Undeclared inputs, pixel texture coordinates and samplers have no type or variable behind them
// in the GLSL, so a read of one refuses the shader with a reason. Address is exempt in vertex
// code, where it means a0 and needs no declaration. Other register types pass.
bool Emitter::checkRead(const Operand& o)
{
    const auto missing = [this](const char* name, unsigned index) {
        return fail(std::string(name) + std::to_string(index) + " is read without its declaration");
    };
    if (o.type == RegisterType::Input && !inputs_.test(o.index))
        return missing("v", o.index);
    if (o.type == RegisterType::Address && !shader_.vertex && !texCoords_.test(o.index))
        return missing("t", o.index);
    if (o.type == RegisterType::Sampler && out_.samplers[o.index] == SamplerType::None)
        return missing("s", o.index);
    return true;
}

// The offset steps to the following registers and is nonzero only for matrix rows. The result is a
// vec4 expression without swizzle or modifier.
std::string Emitter::registerValue(const Operand& o, unsigned offset)
{
    const unsigned index = o.index + offset;
    const std::string n = std::to_string(index);
    switch (o.type) {
    case RegisterType::Temp: return "r" + n;
    case RegisterType::Input:
        if (shader_.vertex)
            return "v" + n;
        // Pixel code has two colour inputs, carried by named varyings instead of numbered ones.
        return index == 0 ? "vDiffuse" : "vSpecular";
    case RegisterType::Address: return "vStageCoord[" + n + "]";
    case RegisterType::Const:
        if (o.relative) {
            // A relative read cannot be resolved here, so it becomes a call: c5 indexed by a0.x in
            // vertex code gives "vcRel(a0.x + 5)". That function also looks through the defined
            // constants.
            const std::string base =
                o.relativeType == RegisterType::Loop ? "aL" : std::string("a0.") + kComponents[o.relativeComponent];
            return std::string(stage()) + "cRel(" + base + " + " + n + ")";
        }
        // A defined constant hides the uniform of the same number, so what the application stores
        // in that slot has no effect on this shader.
        if (floatDefs_.contains(index))
            return "d" + n;
        return std::string(stage()) + "c[" + n + "]";
    default: return "vec4(0.0)";
    }
}

// The swizzle is applied first and the modifier last: r1 with swizzle 0x55 and Negate gives
// "(-r1.yyyy)". Negated forms are parenthesised so callers can put operators and component
// selectors next to them.
std::string Emitter::source(const Operand& o, unsigned offset)
{
    const std::string value = registerValue(o, offset) + swizzleSuffix(o.swizzle);
    switch (o.modifier) {
    case srcmod::Negate: return "(-" + value + ")";
    case srcmod::Abs: return "abs(" + value + ")";
    case srcmod::AbsNegate: return "(-abs(" + value + "))";
    default: return value;
    }
}

// The counterpart of source() for operands read as one float; the result is a GLSL float, which
// callers widen with vec4(...) before write().
std::string Emitter::scalar(const Operand& o)
{
    const std::string value = registerValue(o, 0) + "." + scalarComponent(o.swizzle);
    switch (o.modifier) {
    case srcmod::Negate: return "(-" + value + ")";
    case srcmod::Abs: return "abs(" + value + ")";
    case srcmod::AbsNegate: return "(-abs(" + value + "))";
    default: return value;
    }
}

// A boolean constant set by defb is folded to true or false. Otherwise it is read from the x of
// its ivec4 in the uniform block, where any nonzero value counts as true.
std::string Emitter::condition(const Operand& o)
{
    if (o.type == RegisterType::Predicate)
        return std::string(o.modifier == srcmod::Not ? "!" : "") + "p0." + scalarComponent(o.swizzle);
    const auto found = boolDefs_.find(o.index);
    if (found != boolDefs_.end())
        return found->second != 0 ? "true" : "false";
    return "(" + std::string(stage()) + "b[" + std::to_string(o.index) + "].x != 0)";
}

// Yields an ivec4 either way, so callers may append ".x" or assign it to an ivec4 whether or not
// the register is defined in the code.
std::string Emitter::integer(const Operand& o)
{
    const auto found = intDefs_.find(o.index);
    if (found == intDefs_.end())
        return std::string(stage()) + "i[" + std::to_string(o.index) + "]";
    const auto& v = found->second;
    return "ivec4(" + intLiteral(v[0]) + ", " + intLiteral(v[1]) + ", " + intLiteral(v[2]) + ", " + intLiteral(v[3]) +
           ")";
}

std::string Emitter::destName(const Operand& o) const
{
    const std::string n = std::to_string(o.index);
    switch (o.type) {
    case RegisterType::Temp: return "r" + n;
    // The pixel answer serves texkill, which holds the register it tests in the destination slot.
    case RegisterType::Address: return shader_.vertex ? "a0" : "vStageCoord[" + n + "]";
    case RegisterType::RastOut: return o.index == 0 ? "oPos" : o.index == 1 ? "oFog" : "oPts";
    case RegisterType::AttrOut: return "oD" + n;
    case RegisterType::TexCrdOut: return "oT" + n;
    case RegisterType::ColorOut: return "oC" + n;
    case RegisterType::DepthOut: return "oDepth";
    case RegisterType::Predicate: return "p0";
    default: return "r0";
    }
}

// The value must be a vec4 expression, since the mask letters are applied to it as well as to the
// target: add with mask 0x7 gives "r0.xyz = (r1 + r2).xyz;". The allowed bits cut off components
// an instruction does not produce. Everything lands in one assignment, so a source may be the
// destination register: the right side is evaluated before any component changes.
void Emitter::write(const Instruction& ins, const std::string& value, std::uint8_t allowed)
{
    const std::uint8_t mask = ins.dest.mask & allowed;
    // Nothing is left to write, and an empty mask would leave a bare dot in the GLSL.
    if (mask == 0)
        return;
    const std::string v = (ins.dest.modifier & dstmod::Saturate) ? "clamp(" + value + ", 0.0, 1.0)" : value;
    const std::string target = destName(ins.dest);
    if (!ins.predicated && mask == 0xF) {
        line(target + " = " + v + ";");
        return;
    }
    const std::string m = "." + maskLetters(mask);
    if (!ins.predicated) {
        line(target + m + " = (" + v + ")" + m + ";");
        return;
    }
    // mix with a boolean selector picks instead of blending, so components whose predicate is
    // false keep their old value. The predicate is swizzled first and then masked, which lines
    // each of its bits up with the component it guards.
    const Operand& p = ins.predicate;
    std::string predicate = "p0" + swizzleSuffix(p.swizzle);
    if (p.modifier == srcmod::Not)
        predicate = "not(" + predicate + ")";
    line(target + m + " = mix(" + target + m + ", (" + v + ")" + m + ", (" + predicate + ")" + m + ");");
}

// Writes to a0 (rounded to the nearest integer) and p0, component by component.
void Emitter::writeInteger(const Instruction& ins, const std::string& value, const char* type)
{
    // The braces give t and q their own scope, so the names can be used again by the next such
    // write.
    line("{");
    ++depth_;
    line(std::string(type) + " t = " + value + ";");
    std::string predicate;
    if (ins.predicated) {
        predicate = "p0" + swizzleSuffix(ins.predicate.swizzle);
        if (ins.predicate.modifier == srcmod::Not)
            predicate = "not(" + predicate + ")";
        // The predicate is copied before any component is written. A setp that is itself
        // predicated changes p0, and with a swizzled predicate a later component would otherwise
        // test a bit already overwritten.
        line("bvec4 q = " + predicate + ";");
    }
    const std::string target = destName(ins.dest);
    for (unsigned c = 0; c < 4; ++c) {
        if (!(ins.dest.mask & (1u << c)))
            continue;
        const std::string component = target + "." + kComponents[c];
        const std::string from = std::string("t.") + kComponents[c];
        // Selection goes component by component because mix in GLSL 3.30 has no integer or boolean
        // form.
        if (ins.predicated)
            line(component + " = q." + kComponents[c] + " ? " + from + " : " + component + ";");
        else
            line(component + " = " + from + ";");
    }
    --depth_;
    line("}");
}

bool Emitter::texture(const Instruction& ins)
{
    // instruction() has already refused samplers without a declared type, so the type here is 2D,
    // cube or volume, and it decides whether two or three coordinates are passed.
    const Operand& sampler = ins.sources[1];
    const SamplerType type = out_.samplers[sampler.index];
    const std::string s = "s" + std::to_string(sampler.index);
    const std::string c = source(ins.sources[0]);
    const std::string coord = type == SamplerType::Texture2D ? "(" + c + ").xy" : "(" + c + ").xyz";
    std::string fetch;
    if (ins.opcode == op::TexLdd) {
        const std::string part = type == SamplerType::Texture2D ? ").xy" : ").xyz";
        // texldd brings its own gradients in sources 2 and 3, cut to the same number of components
        // as the coordinate.
        fetch = "textureGrad(" + s + ", " + coord + ", (" + source(ins.sources[2]) + part + ", (" +
                source(ins.sources[3]) + part + ")";
    } else if (ins.control == 1) {
        // Kind 1 divides the coordinate by its own w before the lookup; kind 2 passes w as the
        // level-of-detail bias. Both take w after the source swizzle.
        fetch = "texture(" + s + ", " + coord + " / (" + c + ").w)";
    } else if (ins.control == 2) {
        fetch = "texture(" + s + ", " + coord + ", (" + c + ").w)";
    } else {
        fetch = "texture(" + s + ", " + coord + ")";
    }
    // The sampler operand's swizzle rearranges the fetched colour, not the coordinate.
    write(ins, fetch + swizzleSuffix(sampler.swizzle));
    return true;
}

// m4x4 and its kin: a dot product of the first source with consecutive
// registers from the second, over four or three components.
bool Emitter::matrix(const Instruction& ins, unsigned rows, bool four)
{
    const Operand& m = ins.sources[1];
    // The operand names only the first row, which instruction() has checked; the rows after it are
    // implied and are checked here. A matrix at c4 with four rows reads c4 to c7. With relative
    // addressing the register is known only at run time, and cRel answers 0 past the file.
    for (unsigned row = 1; row < rows && !m.relative; ++row) {
        Operand next = m;
        next.index = static_cast<std::uint16_t>(m.index + row);
        if (next.index >= bytecode::registerFileSize(m.type, shader_.vertex, shader_.minor != 0))
            return fail("matrix rows run past the register file");
        if (!checkRead(next))
            return false;
        // collect() saw only the first row's register. Marking the others now still works because
        // declarations() runs after all instructions.
        if (next.type == RegisterType::Temp)
            temps_.set(next.index);
    }
    const std::string a = source(ins.sources[0]);
    std::string value = "vec4(";
    for (unsigned row = 0; row < 4; ++row) {
        if (row != 0)
            value += ", ";
        // Unused rows are filled with 0.0 to complete the vec4; the mask passed to write() keeps
        // them from being stored. Three rows give (1 << 3) - 1 = 7, so w stays untouched.
        if (row >= rows) {
            value += "0.0";
            continue;
        }
        const std::string r = source(m, row);
        value += four ? "dot(" + a + ", " + r + ")" : "dot((" + a + ").xyz, (" + r + ").xyz)";
    }
    write(ins, value + ")", static_cast<std::uint8_t>((1u << rows) - 1u));
    return true;
}

bool Emitter::instruction(const Instruction& ins)
{
    for (unsigned i = 0; i < ins.sourceCount; ++i)
        if (!checkRead(ins.sources[i]))
            return false;
    // texkill reads its destination operand, so it needs the check given to sources.
    if (ins.opcode == op::TexKill && !checkRead(ins.dest))
        return false;
    const auto s = [&](unsigned i) { return source(ins.sources[i]); };
    const auto x = [&](unsigned i) { return scalar(ins.sources[i]); };
    switch (ins.opcode) {
    case op::Nop:
    case op::Dcl:
    case op::Def:
    case op::DefI:
    case op::DefB:
        // collect() has already taken in what these say, so they leave no statement.
        return true;
    case op::Mov: write(ins, s(0)); return true;
    case op::Add: write(ins, s(0) + " + " + s(1)); return true;
    case op::Sub: write(ins, s(0) + " - " + s(1)); return true;
    case op::Mad: write(ins, s(0) + " * " + s(1) + " + " + s(2)); return true;
    case op::Mul: write(ins, s(0) + " * " + s(1)); return true;
    case op::Rcp: write(ins, "vec4(d3dRcp(" + x(0) + "))"); return true;
    case op::Rsq: write(ins, "vec4(d3dRsq(" + x(0) + "))"); return true;
    case op::Dp3: write(ins, "vec4(dot((" + s(0) + ").xyz, (" + s(1) + ").xyz))"); return true;
    case op::Dp4: write(ins, "vec4(dot(" + s(0) + ", " + s(1) + "))"); return true;
    case op::Min: write(ins, "min(" + s(0) + ", " + s(1) + ")"); return true;
    case op::Max: write(ins, "max(" + s(0) + ", " + s(1) + ")"); return true;
    // Converting the bvec4 to vec4 turns true into 1.0 and false into 0.0.
    case op::Slt: write(ins, "vec4(lessThan(" + s(0) + ", " + s(1) + "))"); return true;
    case op::Sge: write(ins, "vec4(greaterThanEqual(" + s(0) + ", " + s(1) + "))"); return true;
    case op::Exp:
    case op::ExpP: write(ins, "vec4(exp2(" + x(0) + "))"); return true;
    case op::Log:
    case op::LogP: write(ins, "vec4(d3dLog(" + x(0) + "))"); return true;
    case op::Lit: write(ins, "d3dLit(" + s(0) + ")"); return true;
    case op::Dst:
        write(ins, "vec4(1.0, (" + s(0) + ").y * (" + s(1) + ").y, (" + s(0) + ").z, (" + s(1) + ").w)");
        return true;
    // The weight is the first source and mix takes the value for weight 0 first, hence the
    // reversed order: a weight of 0.25 gives 0.75 of source 2 plus 0.25 of source 1.
    case op::Lrp: write(ins, "mix(" + s(2) + ", " + s(1) + ", " + s(0) + ")"); return true;
    case op::Frc: write(ins, "fract(" + s(0) + ")"); return true;
    case op::M4x4: return matrix(ins, 4, true);
    case op::M4x3: return matrix(ins, 3, true);
    case op::M3x4: return matrix(ins, 4, false);
    case op::M3x3: return matrix(ins, 3, false);
    case op::M3x2: return matrix(ins, 2, false);
    case op::Pow: write(ins, "vec4(d3dPow(" + x(0) + ", " + x(1) + "))"); return true;
    // The mask 0x7 leaves the destination's w alone; the 0.0 only completes the vec4.
    case op::Crs: write(ins, "vec4(cross((" + s(0) + ").xyz, (" + s(1) + ").xyz), 0.0)", 0x7); return true;
    case op::Sgn: write(ins, "sign(" + s(0) + ")"); return true;
    case op::Abs: write(ins, "abs(" + s(0) + ")"); return true;
    case op::Nrm: write(ins, "d3dNrm(" + s(0) + ")"); return true;
    // Cosine goes to x and sine to y; z and w of the destination are not written.
    case op::SinCos: write(ins, "vec4(cos(" + x(0) + "), sin(" + x(0) + "), 0.0, 0.0)", 0x3); return true;
    // Halves round upward: 2.5 gives 3 and -2.5 gives -2.
    case op::MovA: writeInteger(ins, "ivec4(floor(" + s(0) + " + 0.5))", "ivec4"); return true;
    // Chosen per component: source 1 where source 0 is zero or above, source 2 elsewhere.
    case op::Cmp: write(ins, "mix(" + s(2) + ", " + s(1) + ", greaterThanEqual(" + s(0) + ", vec4(0.0)))"); return true;
    case op::Dp2Add: write(ins, "vec4(dot((" + s(0) + ").xy, (" + s(1) + ").xy) + " + x(2) + ")"); return true;
    case op::Dsx: write(ins, "dFdx(" + s(0) + ")"); return true;
    // The uniform factor lets the direction of the vertical derivative be set without translating
    // the shader again.
    case op::Dsy: write(ins, "(dFdy(" + s(0) + ") * uDsySign)"); return true;
    case op::SetP:
        writeInteger(ins, std::string(vectorComparison(ins.control)) + "(" + s(0) + ", " + s(1) + ")", "bvec4");
        return true;
    case op::TexLd:
    case op::TexLdd: return texture(ins);
    // The pixel is dropped when any component in the mask is negative. Under predication each
    // component's test is joined with its own swizzled predicate bit, so a false bit takes only
    // that component out of the decision.
    case op::TexKill: {
        const std::string target = destName(ins.dest);
        std::string test;
        for (unsigned c = 0; c < 4; ++c) {
            if (!(ins.dest.mask & (1u << c)))
                continue;
            std::string one = target + "." + kComponents[c] + " < 0.0";
            if (ins.predicated)
                one = std::string(ins.predicate.modifier == srcmod::Not ? "!" : "") + "p0." +
                      kComponents[(ins.predicate.swizzle >> (2 * c)) & 3u] + " && " + one;
            test += (test.empty() ? "(" : " || (") + one + ")";
        }
        line("if (" + test + ") discard;");
        return true;
    }
    case op::If: line("if (" + condition(ins.sources[0]) + ") {"); ++depth_; return true;
    case op::IfC:
        line("if (" + x(0) + " " + comparison(ins.control) + " " + x(1) + ") {");
        ++depth_;
        return true;
    case op::Else:
        // The depth drops before the line and rises after it, so the brace stands level with its
        // if.
        --depth_;
        line("} else {");
        ++depth_;
        return true;
    case op::EndIf:
    case op::EndRep:
        --depth_;
        line("}");
        return true;
    case op::Rep: {
        const std::string n = std::to_string(loops_++);
        // The count is the x of the integer register, held to 0 to 255, so a negative count runs
        // the body zero times.
        line("for (int rep" + n + " = 0; rep" + n + " < clamp(" + integer(ins.sources[0]) + ".x, 0, 255); ++rep" + n +
             ") {");
        ++depth_;
        return true;
    }
    case op::Loop: {
        // The integer register, source 1, gives count, start and step in x, y and z: (3, 4, 2)
        // runs the body with aL at 4, 6 and 8. aL is one global, so its old value is saved for the
        // enclosing loop, and the outer braces keep the saved copy in scope until endloop.
        const unsigned id = loops_++;
        const std::string n = std::to_string(id);
        openLoops_.push_back(id);
        line("{");
        ++depth_;
        line("int saved" + n + " = aL;");
        line("ivec4 loop" + n + " = " + integer(ins.sources[1]) + ";");
        line("aL = loop" + n + ".y;");
        line("for (int count" + n + " = 0; count" + n + " < clamp(loop" + n + ".x, 0, 255); ++count" + n +
             ", aL += loop" + n + ".z) {");
        ++depth_;
        return true;
    }
    case op::EndLoop: {
        // Two blocks close here: the for, then the scope holding the saved aL. The restore stands
        // between them, where a break out of the for also arrives. Taking the last id relies on
        // the balanced flow control that parsing checks.
        const std::string n = std::to_string(openLoops_.back());
        openLoops_.pop_back();
        --depth_;
        line("}");
        line("aL = saved" + n + ";");
        --depth_;
        line("}");
        return true;
    }
    case op::Break: line("break;"); return true;
    case op::BreakC: line("if (" + x(0) + " " + comparison(ins.control) + " " + x(1) + ") break;"); return true;
    case op::BreakP: line("if (" + condition(ins.sources[0]) + ") break;"); return true;
    // Registers are globals, so a call needs no arguments; the prototypes written by emit() allow
    // calls to labels defined further on.
    case op::Call: line("l" + std::to_string(ins.sources[0].index) + "();"); return true;
    case op::CallNz:
        line("if (" + condition(ins.sources[1]) + ") l" + std::to_string(ins.sources[0].index) + "();");
        return true;
    // Main code and subroutines are separate GLSL functions, so the same statement ends either.
    case op::Ret: line("return;"); return true;
    case op::Label:
        // From here on line() writes to the new function, until the next label.
        functions_.emplace_back("void l" + std::to_string(ins.sources[0].index) + "()", std::string());
        return true;
    // An opcode that parses but has no case refuses the whole shader instead of being dropped
    // silently.
    default: return fail("opcode " + std::to_string(ins.opcode) + " has no translation");
    }
}

// Must run after the instructions are emitted, since matrix() may still mark temporaries.
std::string Emitter::declarations() const
{
    const std::string st = stage();
    std::string text;
    const unsigned floats = shader_.vertex ? kVertexBlockFloats : kPixelBlockFloats;
    // Under std140 each element takes 16 bytes: the float registers, then 16 integer registers,
    // then 16 booleans held as ivec4. The integers start at floats * 16 bytes and the booleans 256
    // bytes later; the buffer bound to the block must follow this layout.
    text += "layout(std140) uniform " + std::string(shader_.vertex ? "VertexConstants" : "PixelConstants") +
            " {\n    vec4 " + st + "c[" + std::to_string(floats) + "];\n    ivec4 " + st + "i[16];\n    ivec4 " + st +
            "b[16];\n};\n";
    if (shader_.vertex) {
        // The attribute location is the register number itself, so vertex attributes are bound by
        // register.
        for (const ShaderInput& input : out_.inputs)
            text += "layout(location = " + std::to_string(input.reg) + ") in vec4 v" + std::to_string(input.reg) + ";\n";
        text += "uniform vec2 uPixelOffset;\nuniform vec4 uClipPlane;\nuniform bool uFogFromW;\n"
                "out vec4 vDiffuse;\nout vec4 vSpecular;\nout vec4 vStageCoord[8];\nout float vFogDepth;\n"
                "vec4 oPos = vec4(0.0), oFog = vec4(1.0), oPts = vec4(1.0);\n"
                "vec4 oD0 = vec4(0.0), oD1 = vec4(0.0);\n"
                "vec4 oT0 = vec4(0.0), oT1 = vec4(0.0), oT2 = vec4(0.0), oT3 = vec4(0.0);\n"
                "vec4 oT4 = vec4(0.0), oT5 = vec4(0.0), oT6 = vec4(0.0), oT7 = vec4(0.0);\n"
                "ivec4 a0 = ivec4(0);\n";
    } else {
        text += "in vec4 vDiffuse;\nin vec4 vSpecular;\nin vec4 vStageCoord[8];\nin float vFogDepth;\n";
        for (unsigned i = 0; i < kMaxSamplers; ++i) {
            const char* type = nullptr;
            switch (out_.samplers[i]) {
            case SamplerType::Texture2D: type = "sampler2D"; break;
            case SamplerType::Cube: type = "samplerCube"; break;
            case SamplerType::Volume: type = "sampler3D"; break;
            default: break;
            }
            // Samplers the code does not declare get no uniform.
            if (type)
                text += "uniform " + std::string(type) + " s" + std::to_string(i) + ";\n";
        }
        text += "uniform float uDsySign;\nuniform float uAlphaRef;\nuniform vec4 uFogColor;\nuniform vec3 uFogParams;\n"
                "out vec4 fragColor;\n"
                "vec4 oC0 = vec4(0.0), oC1 = vec4(0.0), oC2 = vec4(0.0), oC3 = vec4(0.0), oDepth = vec4(0.0);\n";
    }
    text += "int aL = 0;\nbvec4 p0 = bvec4(false);\n";
    for (unsigned i = 0; i < temps_.size(); ++i)
        if (temps_.test(i))
            text += "vec4 r" + std::to_string(i) + " = vec4(0.0);\n";
    // Declared without a value here and filled in by defineConstants. They must come before cRel,
    // which returns them.
    for (const auto& [index, value] : floatDefs_)
        text += "vec4 d" + std::to_string(index) + ";\n";
    text += kHelpers;
    if (relative_) {
        // Defined constants are part of the file a relative read reaches; past the file reads 0.
        text += "vec4 " + st + "cRel(int i)\n{\n";
        for (const auto& [index, value] : floatDefs_)
            text += "    if (i == " + std::to_string(index) + ") return d" + std::to_string(index) + ";\n";
        // An index outside the file gives zero; the clamp separately keeps the array subscript
        // itself within bounds.
        text += "    return i >= 0 && i < " + std::to_string(floats) + " ? " + st + "c[clamp(i, 0, " +
                std::to_string(floats - 1) + ")] : vec4(0.0);\n}\n";
    }
    return text;
}

bool Emitter::emit()
{
    // The order matters: collect() feeds the checks and names used by instruction(), and the
    // shaderMain entry must exist before any line is written.
    collect();
    functions_.emplace_back("void shaderMain()", std::string());
    for (const Instruction& ins : shader_.instructions)
        if (!instruction(ins))
            return false;
    std::string& body = out_.body;
    // Assembled only now that the instructions have settled which temporaries exist and which
    // functions there are.
    body = declarations();
    // Subroutines follow shaderMain in the text, so each is declared ahead of its first call.
    // Entry 0 is shaderMain, which only the stage's main() calls.
    for (std::size_t i = 1; i < functions_.size(); ++i)
        body += functions_[i].first + ";\n";
    for (const auto& [signature, text] : functions_)
        body += signature + "\n{\n" + text + "}\n";
    // Definitions take their values before the code runs.
    body += "void defineConstants()\n{\n    kInf = uintBitsToFloat(0x7F800000u);\n";
    for (const auto& [index, value] : floatDefs_)
        body += "    d" + std::to_string(index) + " = vec4(" + floatLiteral(value[0]) + ", " + floatLiteral(value[1]) +
                ", " + floatLiteral(value[2]) + ", " + floatLiteral(value[3]) + ");\n";
    body += "}\n";
    return true;
}

}  // namespace

// On failure the result is empty and the reason, from parsing or from emission, is in error. The
// first token is kept as the version, and reading it is valid because parsing has succeeded by
// then.
std::optional<ShaderTranslation> translateShader(std::span<const std::uint32_t> code, std::string& error)
{
    const auto parsed = bytecode::parse(code, error);
    if (!parsed)
        return std::nullopt;
    ShaderTranslation translation;
    translation.vertex = parsed->vertex;
    translation.version = code[0];
    if (!Emitter(*parsed, translation, error).emit())
        return std::nullopt;
    return translation;
}

// fogFromDepth selects what vFogDepth carries: w or z/w of the position, chosen by a uniform at
// draw time, or the shader's own oFog.x, which stays 1 if not written. Clip distance and fog use
// oPos, so the pixel offset added afterwards does not move them.
std::string vertexStageSource(const ShaderTranslation& shader, bool fogFromDepth)
{
    std::string text = "#version 330 core\n" + shader.body;
    text += "void main()\n{\n    defineConstants();\n    shaderMain();\n"
            "    gl_Position = oPos;\n"
            // Clip plane 0 is given in clip space under a vertex shader.
            "    gl_ClipDistance[0] = dot(uClipPlane, oPos);\n";
    text += fogFromDepth ? "    vFogDepth = uFogFromW ? oPos.w : oPos.z / oPos.w;\n" : "    vFogDepth = oFog.x;\n";
    // Multiplying by w cancels the later perspective divide: an offset of 0.001 at w = 10 adds
    // 0.01, which divides back to 0.001, the same shift at every depth.
    text += "    gl_Position.xy += uPixelOffset * gl_Position.w;\n"
            "    vDiffuse = clamp(oD0, 0.0, 1.0);\n    vSpecular = clamp(oD1, 0.0, 1.0);\n";
    // All eight are written whether or not the shader set them; untouched ones carry the zero they
    // started with.
    for (unsigned i = 0; i < 8; ++i)
        text += "    vStageCoord[" + std::to_string(i) + "] = oT" + std::to_string(i) + ";\n";
    if (shader.writesPointSize)
        text += "    gl_PointSize = clamp(oPts.x, 1.0, 64.0);\n";
    text += "}\n";
    return text;
}

// The fog input has to agree with how the vertex stage was built: Factor takes vFogDepth as a
// ready blend factor, while Linear, Exp and Exp2 compute one from it as a depth.
std::string pixelStageSource(const ShaderTranslation& shader, FogInput fog, CmpFunc alphaFunc, bool alphaTarget)
{
    std::string text = "#version 330 core\n" + shader.body;
    text += "void main()\n{\n    defineConstants();\n";
    // Once a shader writes gl_FragDepth on some path it must do so on all. Starting oDepth at the
    // rasterised depth gives paths that skip the write the depth they would have had.
    if (shader.writesDepth)
        text += "    oDepth = vec4(gl_FragCoord.z);\n";
    // The target's format clamps the colour; fog and the alpha test follow.
    text += "    shaderMain();\n    fragColor = clamp(oC0, 0.0, 1.0);\n";
    switch (fog) {
    case FogInput::None: break;
    case FogInput::Factor: text += fogBlendCode("vFogDepth"); break;
    case FogInput::SpecularAlpha: text += fogBlendCode("vSpecular.a"); break;
    case FogInput::Linear: text += fogBlendCode(fogFactorCode(FogMode::LINEAR, "vFogDepth")); break;
    case FogInput::Exp: text += fogBlendCode(fogFactorCode(FogMode::EXP, "vFogDepth")); break;
    case FogInput::Exp2: text += fogBlendCode(fogFactorCode(FogMode::EXP2, "vFogDepth")); break;
    }
    text += alphaTestCode(alphaFunc);
    text += alphaTargetCode(alphaTarget);
    // Written only for shaders that set depth; the others keep the rasterised value without
    // mentioning gl_FragDepth.
    if (shader.writesDepth)
        text += "    gl_FragDepth = clamp(oDepth.x, 0.0, 1.0);\n";
    text += "}\n";
    return text;
}

}  // namespace platform::gfx::gl
