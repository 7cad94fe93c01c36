/*
 * Holds compile-time constants only; nothing here runs or keeps state. An opcode fills the low 16
 * bits of an instruction token, while register types, swizzles and modifiers go into the parameter
 * tokens after it. The type and modifier values are unshifted, but the single-bit masks are
 * already in position.
 */
#pragma once
// The numbers of shader model 2 tokens the assembler writes: opcodes, register
// types, parameter token bits and modifiers.

#include <cstddef>
#include <cstdint>

namespace shaderasm {

constexpr std::uint32_t ParamBit = 0x80000000u;
constexpr std::uint32_t RelativeBit = 1u << 13;
// Belongs to the instruction token; in a parameter token the same bit is part of the register
// type.
constexpr std::uint32_t PredicatedBit = 1u << 28;
// Two bits per component, x lowest: 0xE4 is 11 10 01 00.
constexpr std::uint32_t SwizzleIdentity = 0xE4; // x y z w
constexpr std::uint32_t EndToken = 0x0000FFFF;
constexpr std::uint32_t CommentOpcode = 0xFFFE;
// A comment's length in tokens takes 15 bits.
constexpr std::size_t MaxCommentTokens = 0x7FFF;

namespace op {
constexpr std::uint32_t Nop = 0, Mov = 1, Add = 2, Sub = 3, Mad = 4, Mul = 5, Rcp = 6, Rsq = 7, Dp3 = 8, Dp4 = 9,
                        Min = 10, Max = 11, Slt = 12, Sge = 13, Exp = 14, Log = 15, Lit = 16, Dst = 17, Lrp = 18,
                        Frc = 19, M4x4 = 20, M4x3 = 21, M3x4 = 22, M3x3 = 23, M3x2 = 24, Call = 25, CallNz = 26,
                        Loop = 27, Ret = 28, EndLoop = 29, Label = 30, Dcl = 31, Pow = 32, Crs = 33, Sgn = 34, Abs = 35,
                        Nrm = 36, SinCos = 37, Rep = 38, EndRep = 39, If = 40, IfC = 41, Else = 42, EndIf = 43,
                        Break = 44, BreakC = 45, MovA = 46, DefB = 47, DefI = 48, TexKill = 65, TexLd = 66, ExpP = 78,
                        LogP = 79, Def = 81, Cmp = 88, Dp2Add = 90, Dsx = 91, Dsy = 92, TexLdd = 93, SetP = 94,
                        TexLdl = 95, BreakP = 96;
} // namespace op

namespace regtype {
// Addr and Texture share 3, so the program kind decides which is meant. A type above 7 overflows
// its three bits at 28 into bits 11 and 12: Sampler, 10, is stored as 2 and 1.
constexpr std::uint32_t Temp = 0, Input = 1, Const = 2, Addr = 3, Texture = 3, RastOut = 4, AttrOut = 5, TexCrdOut = 6,
                        ConstInt = 7, ColorOut = 8, DepthOut = 9, Sampler = 10, ConstBool = 14, Loop = 15, Label = 18,
                        Predicate = 19;
} // namespace regtype

namespace srcmod {
// One code per operand, not flags: X2Neg is 8, not X2 | Neg.
constexpr std::uint32_t None = 0, Neg = 1, Bias = 2, BiasNeg = 3, Sign = 4, SignNeg = 5, Comp = 6, X2 = 7, X2Neg = 8,
                        Dz = 9, Dw = 10, Abs = 11, AbsNeg = 12, Not = 13;
} // namespace srcmod

namespace dstmod {
// Flags that combine: _sat_pp is 1 | 2 = 3.
constexpr std::uint32_t Saturate = 1, PartialPrecision = 2, Centroid = 4;
} // namespace dstmod

} // namespace shaderasm
