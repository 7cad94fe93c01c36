#pragma once
// An assembler for shader model 2 code: vs_2_0, vs_2_a (2.1), ps_2_0, ps_2_a and
// ps_2_b (2.1) assembly text in, the 32-bit tokens the device takes out, with
// a "CTAB" comment block describing the program's named constants.
//
// Text, one statement a line; "//" and ";" start a comment:
//   vs_2_0                                profile first (vs_2_a, vs_2_x, ps_2_0, ps_2_a, ps_2_b, ps_2_x)
//   constant mWorld c4 float4x4           a named constant for the table:
//   constant mBones c8 row_major float4x3[20]  register, type, optional element count;
//   constant sDiffuseMap s0 sampler2D     matrices are column-major unless row_major
//   dcl_position v0 / dcl_texcoord1 v2.xy / dcl t0.xy / dcl_centroid t1 / dcl_2d s0 / dcl_cube s1
//   def c0, 1, 0.5, -2, 0                 defi i0, 3, 0, 1, 0      defb b0, true
//   mad_sat_pp r0.xyz, -r1.wzyx, c[a0.x + 2], r2_abs
//   (!p0.x) add r0, r1, r2                predicated instruction (ps_2_a)
//   setp_gt p0, r0, r1   if_lt r0.x, c0.x   break_ne r1.x, r2.x   if b0   if !p0.x
//   call l1 / callnz l1, b2 / label l1 / loop aL, i0 / rep i1 / ret
//   texld r0, t0, s0   texldp   texldb   texldd r0, t0, s0, r1, r2   texkill r0
// Source modifiers: -x, x_bias, -x_bias, x_bx2, -x_bx2, 1-x, x_x2, -x_x2, x_dz,
// x_db/x_dw, x_abs, -x_abs, !b/!p; a modifier suffix may stand before or after
// the swizzle. A swizzle of fewer than four components repeats its last one.
//
// Errors name the line (1-based) and the reason; nothing is produced then.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace shaderasm {

struct AssemblyError {
    int line = 0;
    std::string reason;
};

struct AssemblyOptions {
    // The creator text of the constant table.
    std::string creator = "shaderasm";
    // Refuse registers past the profile's register files (r12 in vs_2_0...).
    bool checkRegisterLimits = true;
};

struct AssemblyResult {
    std::vector<std::uint32_t> code; // empty when error is set
    std::optional<AssemblyError> error;

    bool ok() const { return !error; }
    // "line N: reason", empty when assembly succeeded.
    std::string errorText() const;
};

AssemblyResult assemble(std::string_view source, const AssemblyOptions& options = {});

// The tokens as the little-endian bytes a file or package stores.
std::vector<std::uint8_t> tokenBytes(std::span<const std::uint32_t> code);

} // namespace shaderasm
