#pragma once
// The interpreter's decoded program: instructions with their operands and the
// matching ends of every flow construct, the declarations and the def values.
// Shared by the decoder and the executor of ShaderInterpreter only.

#include <array>
#include <cstdint>
#include <map>
#include <vector>

#include "tests/support/ShaderInterpreter.h"

namespace testsupport::shaderinterp {

// Register types of the token layout.
namespace reg {
constexpr std::uint32_t Temp = 0, Input = 1, Const = 2, AddrOrTexture = 3, RastOut = 4, AttrOut = 5, TexCrdOut = 6,
                        ConstInt = 7, ColorOut = 8, DepthOut = 9, Sampler = 10, ConstBool = 14, Loop = 15, Label = 18,
                        Predicate = 19;
} // namespace reg

// Opcodes of the token layout.
namespace opc {
constexpr std::uint32_t Nop = 0, Mov = 1, Add = 2, Sub = 3, Mad = 4, Mul = 5, Rcp = 6, Rsq = 7, Dp3 = 8, Dp4 = 9,
                        Min = 10, Max = 11, Slt = 12, Sge = 13, Exp = 14, Log = 15, Lit = 16, Dst = 17, Lrp = 18,
                        Frc = 19, M4x4 = 20, M4x3 = 21, M3x4 = 22, M3x3 = 23, M3x2 = 24, Call = 25, CallNz = 26,
                        Loop = 27, Ret = 28, EndLoop = 29, Label = 30, Dcl = 31, Pow = 32, Crs = 33, Sgn = 34, Abs = 35,
                        Nrm = 36, SinCos = 37, Rep = 38, EndRep = 39, If = 40, IfC = 41, Else = 42, EndIf = 43,
                        Break = 44, BreakC = 45, MovA = 46, DefB = 47, DefI = 48, TexKill = 65, TexLd = 66, ExpP = 78,
                        LogP = 79, Def = 81, Cmp = 88, Dp2Add = 90, Dsx = 91, Dsy = 92, TexLdd = 93, SetP = 94,
                        TexLdl = 95, BreakP = 96;
} // namespace opc

struct Param {
    std::uint32_t type = 0;
    std::uint32_t number = 0;
    std::uint32_t swizzle = 0xE4; // sources: two bits a component
    std::uint32_t mask = 0xF;     // destinations: write mask
    std::uint32_t modifier = 0;   // sources: 0 to 13; destinations: 1 saturate, 2 partial, 4 centroid
    bool relative = false;
    std::uint32_t relativeType = 0;
    std::uint32_t relativeComponent = 0;
};

struct Instruction {
    std::uint32_t opcode = 0;
    std::uint32_t control = 0;
    bool hasDestination = false;
    Param destination;
    bool predicated = false;
    Param predicate;
    std::array<Param, 4> source{};
    int sourceCount = 0;
    // if/ifc: its else or endif; else: its endif; rep/loop: its end; endrep/endloop:
    // its start; break, breakc, breakp: the end of the loop they leave; call and
    // callnz: the label's instruction.
    int match = -1;
};

struct VertexInputSlot {
    bool declared = false;
    VertexUsage usage = VertexUsage::Position;
    int index = 0;
};

// Register file sizes the code was checked against.
constexpr int MaxTemps = 32;
constexpr int MaxFloatConsts = 256;

} // namespace testsupport::shaderinterp

namespace testsupport {

struct ShaderInterpreter::Program {
    std::vector<shaderinterp::Instruction> code;
    std::array<shaderinterp::VertexInputSlot, 16> inputs{};
    std::array<int, 16> samplerTypes{};
    // def, defi and defb values, which win over the set constants.
    std::map<int, ShaderVec4> definedFloats;
    std::map<int, std::array<int, 4>> definedInts;
    std::map<int, bool> definedBools;
};

} // namespace testsupport
