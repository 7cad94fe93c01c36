#pragma once
// Shader-model-2 code read into instructions: the version token, comment blocks
// (skipped), instruction tokens with their operands, the end token. Reading
// checks everything the translation relies on: every token inside the code,
// known opcodes with their operand counts, registers inside their files,
// modifiers of this model, balanced flow control, calls to defined labels
// without recursion. Refused code gives a reason.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace platform::gfx::gl::bytecode {

constexpr std::uint32_t kEndToken = 0x0000FFFF;

enum class RegisterType : std::uint8_t {
    Temp = 0,
    Input = 1,
    Const = 2,
    Address = 3,  // a0 in vertex code, t in pixel code
    RastOut = 4,  // oPos 0, oFog 1, oPts 2
    AttrOut = 5,  // oD
    TexCrdOut = 6,
    ConstInt = 7,
    ColorOut = 8,
    DepthOut = 9,
    Sampler = 10,
    ConstBool = 14,
    Loop = 15,
    Label = 18,
    Predicate = 19,
};

namespace op {
constexpr std::uint16_t Nop = 0, Mov = 1, Add = 2, Sub = 3, Mad = 4, Mul = 5, Rcp = 6, Rsq = 7, Dp3 = 8, Dp4 = 9,
                        Min = 10, Max = 11, Slt = 12, Sge = 13, Exp = 14, Log = 15, Lit = 16, Dst = 17, Lrp = 18,
                        Frc = 19, M4x4 = 20, M4x3 = 21, M3x4 = 22, M3x3 = 23, M3x2 = 24, Call = 25, CallNz = 26,
                        Loop = 27, Ret = 28, EndLoop = 29, Label = 30, Dcl = 31, Pow = 32, Crs = 33, Sgn = 34,
                        Abs = 35, Nrm = 36, SinCos = 37, Rep = 38, EndRep = 39, If = 40, IfC = 41, Else = 42,
                        EndIf = 43, Break = 44, BreakC = 45, MovA = 46, DefB = 47, DefI = 48, TexKill = 65,
                        TexLd = 66, ExpP = 78, LogP = 79, Def = 81, Cmp = 88, Dp2Add = 90, Dsx = 91, Dsy = 92,
                        TexLdd = 93, SetP = 94, BreakP = 96;
}  // namespace op

// Source modifiers of this model.
namespace srcmod {
constexpr std::uint8_t None = 0, Negate = 1, Abs = 11, AbsNegate = 12, Not = 13;
}

// Destination modifier bits.
namespace dstmod {
constexpr std::uint8_t Saturate = 1, PartialPrecision = 2, Centroid = 4;
}

// Texture types of a sampler declaration.
enum class SamplerType : std::uint8_t { None = 0, Texture2D = 2, Cube = 3, Volume = 4 };

struct Operand {
    RegisterType type = RegisterType::Temp;
    std::uint16_t index = 0;
    std::uint8_t mask = 0xF;       // destination write mask, x = 1 .. w = 8
    std::uint8_t swizzle = 0xE4;   // source swizzle, two bits a component
    std::uint8_t modifier = 0;     // source modifier, or destination modifier bits
    bool relative = false;         // source index + a0 or aL component
    RegisterType relativeType = RegisterType::Address;
    std::uint8_t relativeComponent = 0;
};

struct Instruction {
    std::uint16_t opcode = 0;
    std::uint8_t control = 0;  // texld kind; comparison of ifc, breakc, setp
    bool predicated = false;
    bool hasDest = false;
    Operand dest;
    Operand predicate;
    std::array<Operand, 4> sources{};
    std::uint8_t sourceCount = 0;
    std::uint32_t declaration = 0;          // dcl: the usage token
    std::array<std::uint32_t, 4> literal{};  // def, defi, defb: the values as tokens
};

struct ParsedShader {
    bool vertex = false;
    std::uint8_t major = 0, minor = 0;
    std::vector<Instruction> instructions;
};

// The registers one file holds in code of this kind and version; 0 when the
// code cannot name it.
unsigned registerFileSize(RegisterType type, bool vertex, bool extended);

// The code read; none with the reason in `error`.
std::optional<ParsedShader> parse(std::span<const std::uint32_t> code, std::string& error);

}  // namespace platform::gfx::gl::bytecode
