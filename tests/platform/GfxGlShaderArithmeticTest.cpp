// Arithmetic of shader model 2 on the OpenGL device against the CPU interpreter:
// every instruction group drawn over a quad whose coordinates sweep 0..1, each
// pixel compared. Vertex code writes its result to oT0, which the pixel code shows.

#include "tests/platform/GlShaderFixture.h"

namespace glshader {
namespace {

struct ArithmeticCase {
    // A string literal, used only to label failures through SCOPED_TRACE.
    const char* name;
    // Owned text, because the helpers return temporaries that a string_view would outlive.
    std::string code;
};

// Pixel code over t0 = (u, v, u, v) and t1 = (v, u, v, u).
std::string pixelCode(std::string_view profile, std::string_view body)
{
    // The version must come first. Both coordinate sets and the colour are declared for every
    // body, so a body adds just its def lines and instructions.
    return std::string(profile) + "\ndcl t0\ndcl t1\ndcl v0\n" + std::string(body);
}

// Vertex code over the quad's coordinates (v2 = (u, v, u, v)), its result in oT0.
std::string vertexCode(std::string_view body)
{
    // The position is already passed through here, so a body has only to write oT0. All four
    // inputs are declared, whether or not the body reads them.
    return "vs_2_0\ndcl_position v0\ndcl_color v1\ndcl_texcoord0 v2\ndcl_texcoord1 v3\nmov oPos, v0\n" +
           std::string(body);
}

// Results are scaled and biased into 0..1, since the clamping of a colour output would hide
// differences outside it. In the first case, u = 0 and v = 1 give x = 0.25 - 0.5 = -0.25, which
// the last mad turns into 0.375.
TEST_F(GlShaderTest, PixelArithmeticMatchesTheInterpreter)
{
    // Operands stay off the awkward points. 0.53 and 0.47 keep cmp from switching at exactly one
    // half, where rounding could pick either side. Adding 0.5 before rcp, rsq and log keeps them
    // from zero: at u = 0, rcp gives 2 and the scale by 0.25 makes it 0.5.
    const ArithmeticCase cases[] = {
        {"add sub mul mad", pixelCode("ps_2_0", R"(def c0, 0.25, 0.5, 0.75, 1
add r0, t0, t1
mul r0, r0, c0.y
mad r1, t0, c0, c0.x
sub r1, r1, r0
mad r1, r1, c0.y, c0.y
mov oC0, r1
)")},
        {"dp3 dp4 with set constants", pixelCode("ps_2_0", R"(dp3 r0.x, t0, t1
dp4 r0.y, t0, c1
mul r0.xy, r0, c0.x
mov r0.zw, t0
mov oC0, r0
)")},
        {"min max lrp", pixelCode("ps_2_0", R"(def c0, 0.2, 0.4, 0.6, 0.8
min r0, t0, t1
max r1, t0, t1
lrp r2, c0, r0, r1
mov oC0, r2
)")},
        {"frc cmp", pixelCode("ps_2_0", R"(def c0, 3.5, 2.25, -1.5, 4
def c1, 0.53, 0.47, 0.53, 0.47
mul r0, t0, c0
frc r0, r0
sub r1, t0, c1
cmp r2, r1, r0, t1
mov oC0, r2
)")},
        {"dp2add abs nrm crs", pixelCode("ps_2_0", R"(def c0, 0.5, -0.25, 0.125, 0
def c1, -0.47, -0.47, -0.47, -0.47
dp2add r0.x, t0, c0, c0.z
add r1, t1, c1
abs r0.y, r1.x
add r2, t0, c1
nrm r3, r2
mad r0.z, r3.x, -c1.x, -c1.x
crs r4.xyz, t0, t1
mad r0.w, r4.z, -c1.x, -c1.x
mov oC0, r0
)")},
        {"rcp rsq exp log pow", pixelCode("ps_2_0", R"(def c0, 0.5, 1, 2, 0.25
add r0, t0, c0.x
rcp r1.x, r0.x
mul r1.x, r1.x, c0.w
rsq r1.y, r0.y
mul r1.y, r1.y, c0.x
exp r1.z, -t0.x
log r2.w, r0.w
mad r1.w, r2.w, c0.w, c0.x
pow r3.x, t1.x, c0.z
mov r1.z, r1.z
add r1.x, r1.x, r3.x
mul r1.x, r1.x, c0.x
mov oC0, r1
)")},
        {"the colour inputs", pixelCode("ps_2_0", R"(def c0, 0.5, 0.5, 0.5, 0.5
mad r0, v0, c0, t1
mul r0, r0, c0
mov oC0, r0
)")},
    };
    for (const ArithmeticCase& c : cases) {
        SCOPED_TRACE(c.name);
        Program p = program(kPassVertex, c.code);
        // Stops the whole test, not just this case, when there is no interpreter for the pixel
        // code to compare with.
        ASSERT_TRUE(p.pixelReference.has_value());
        // Meant for the code that reads c1 without defining it; a def of c1 inside the code takes
        // precedence over this value.
        setPixelFloat(p, 1, {0.25f, -0.5f, 0.75f, 0.5f});
        expectMatchesReference(p, screenQuad());
    }
}

// Vertex code runs only at the quad's corners, where each coordinate is 0 or 1, and the pixels
// show the interpolated oT0. The inputs are therefore chosen for what they give at those corners.
TEST_F(GlShaderTest, VertexArithmeticMatchesTheInterpreter)
{
    // In lit, x is u - 0.25: at u = 0 it is negative, so the diffuse and specular terms are 0,
    // while at u = 1 the specular term is v cubed. log of a zero coordinate is -infinity, which
    // max raises to -1 before the mad makes it 0.25. The sincos angle runs from -pi to pi, and its
    // results are halved and moved up by 0.5 to fit 0..1.
    const ArithmeticCase cases[] = {
        {"slt sge sgn", vertexCode(R"(def c0, 0.5, 0.5, 0.5, 0.5
def c1, 0.25, 0.75, 0.5, 1
slt r0.xy, v2, c0
sge r0.zw, v2, c0
sub r1, v2, c0
sgn r2, r1, r3, r4
mad r2, r2, c1.x, c0
mul r0, r0, c1
add r0.xz, r0, r2
mul oT0, r0, c0
)")},
        {"lit dst", vertexCode(R"(def c0, 0.5, 0.5, 0.5, 0.5
def c1, -0.25, 0, 0, 3
add r0, v2, c1
mov r0.w, c1.w
lit r1, r0
mul r1, r1, c0
dst r2, v2, v2.yxwz
mad oT0, r1, c0, r2.yzzw
)")},
        {"exp log expp logp frc abs", vertexCode(R"(def c0, 0.5, 0.25, 2, -1
exp r0.x, -v2.x
log r1.x, v2.y
expp r0.y, -v2.y
logp r1.y, v2.x
max r1.xy, r1, c0.w
mad r0.zw, r1.xyxy, c0.y, c0.x
mul r2, v2, c0.z
add r2, r2, c0.w
frc r3, r2
abs r4, r2
mad r0.xy, r3, c0.x, r0
mad r0.z, r4.x, c0.y, r0.z
mul oT0, r0, c0.x
)")},
        {"sincos", vertexCode(R"(def c0, 6.2831853, -3.14159265, 0.5, 0
def c1, -1.5500992e-006, -2.1701389e-005, 0.0026041667, 0.00026041668
def c2, -0.020833334, -0.125, 1, 0.5
mad r0.x, v2.x, c0.x, c0.y
sincos r1.xy, r0.x, c1, c2
mad r1, r1, c0.z, c0.z
mov r1.zw, v2
mov oT0, r1
)")},
        {"mul add with set constants", vertexCode(R"(mul r0, v2, c5
add r0, r0, c6
mov oT0, r0
)")},
    };
    for (const ArithmeticCase& c : cases) {
        SCOPED_TRACE(c.name);
        Program p = program(c.code, kShowT0);
        ASSERT_TRUE(p.vertexReference.has_value());
        // c5 and c6 serve the last case and keep its result in range: x is 0.5u + 0.25, so 0.25 to
        // 0.75, and z is -0.5u + 0.75.
        setVertexFloat(p, 5, {0.5f, 0.25f, -0.5f, 1.0f});
        setVertexFloat(p, 6, {0.25f, 0.5f, 0.75f, 0.0f});
        expectMatchesReference(p, screenQuad());
    }
}

TEST_F(GlShaderTest, MatrixMacrosReadConsecutiveConstantRows)
{
    // Rows c10..c13 of a matrix; the quad's coordinates go through it.
    const std::array<ShaderVec4, 4> rows = {{
        {0.5f, 0.25f, 0.0f, 0.1f},
        {0.0f, 0.5f, 0.25f, 0.2f},
        {0.25f, 0.0f, 0.5f, 0.3f},
        {0.1f, 0.1f, 0.1f, 0.4f},
    }};
    // Each macro stands for one dot product per row, dp4 for m4 and dp3 for m3, so m3x2 reads just
    // c10 and c11. Filling r0 from c20 first gives the unwritten components a known value: after
    // m3x2, z and w must still be 0.7 and 0.6.
    const ArithmeticCase cases[] = {
        {"m4x4", vertexCode("m4x4 r0, v2, c10\nmov oT0, r0\n")},
        {"m4x3", vertexCode("mov r0, c20\nm4x3 r0.xyz, v2, c10\nmov oT0, r0\n")},
        {"m3x4", vertexCode("m3x4 r0, v2, c10\nmov oT0, r0\n")},
        {"m3x3", vertexCode("mov r0, c20\nm3x3 r0.xyz, v2, c10\nmov oT0, r0\n")},
        {"m3x2", vertexCode("mov r0, c20\nm3x2 r0.xy, v2, c10\nmov oT0, r0\n")},
        {"m4x4 with a negated source", vertexCode("m4x4 r0, -v2, c10\nadd oT0, r0, c20\n")},
    };
    for (const ArithmeticCase& c : cases) {
        SCOPED_TRACE(c.name);
        Program p = program(c.code, kShowT0);
        ASSERT_TRUE(p.vertexReference.has_value());
        for (int row = 0; row < 4; ++row)
            setVertexFloat(p, 10 + row, rows[static_cast<std::size_t>(row)]);
        // Also the bias that lifts the negated case: at u = v = 1, x is 0.9 - 0.85 = 0.05.
        setVertexFloat(p, 20, {0.9f, 0.8f, 0.7f, 0.6f});
        expectMatchesReference(p, screenQuad());
    }
}

// Scaling by 1e-30 tells a true infinity from a merely large number: infinity stays infinite and
// min cuts it to 0.75, whereas 1e20 would shrink to 1e-10 and show. In the pixel code, x then ends
// as 0.75 * 0.5 + 0.25 = 0.625, and z adds pow(-2, 0.5) / 4 and rsq(-4) / 4, about 0.479.
TEST_F(GlShaderTest, SpecialValuesFollowDirect3D)
{
    // rcp and rsq of 0 are +infinity, log of 0 is -infinity, exp of that 0;
    // rsq and log read |x|, pow reads |base|; infinities clamp through min/max.
    const ArithmeticCase cases[] = {
        {"pixel code", pixelCode("ps_2_0", R"(def c0, 0, -4, 0.75, -0.5
def c1, 2, -2, 0.5, 1
def c2, 1e-30, 0.25, 0.125, 0
rcp r0.x, c0.x
mul r0.x, r0.x, c2.x
min r0.x, r0.x, c0.z
mad r0.x, r0.x, c1.z, c2.y
rsq r1.x, c0.x
mul r1.x, r1.x, c2.x
min r1.x, r1.x, c2.z
log r2.x, c0.x
mul r2.x, r2.x, c2.x
max r2.x, r2.x, c0.w
exp r3.y, r2.x
add r0.y, r3.y, -r2.x
add r0.y, r0.y, r1.x
pow r3.x, c1.y, c1.z
mul r0.z, r3.x, c2.y
rsq r1.y, c0.y
mad r0.z, r1.y, c2.y, r0.z
rcp r4.x, c0.x
rcp r4.y, r4.x
pow r4.z, c0.x, c1.x
add r0.w, r4.y, r4.z
add r0.w, r0.w, c0.z
mov oC0, r0
)")},
        {"vertex code", vertexCode(R"(def c0, 0, -16, 0.75, -0.5
def c1, -1, 2, 0.5, 1
def c2, 1e-30, 0.25, 0.125, 0
rcp r0.x, c0.x
mul r0.x, r0.x, c2.x
min r0.x, r0.x, v2.x
rsq r1.y, c0.y
add r0.x, r0.x, r1.y
log r2.x, c0.x
mul r2.x, r2.x, c2.x
exp r0.y, r2.x
max r2.x, r2.x, c0.w
add r0.y, r0.y, -r2.x
log r3.x, c1.x
pow r3.y, c1.x, c1.y
add r0.z, r3.x, r3.y
mul r0.z, r0.z, c1.z
rsq r4.x, c0.x
mul r4.x, r4.x, c2.x
min r4.x, r4.x, v2.y
add r0.w, r4.x, c2.z
mul oT0, r0, c1.z
)")},
    };
    for (const ArithmeticCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The version at the head of the text picks the stage under test; the other stage gets the
        // plain pass-through code.
        const bool vertex = c.code.starts_with("vs");
        Program p = vertex ? program(c.code, kShowT0) : program(kPassVertex, c.code);
        expectMatchesReference(p, screenQuad());
    }
}

TEST_F(GlShaderTest, SwizzlesMasksAndModifiers)
{
    // Each case makes a wrong modifier visible in the final colour. With masks, y must keep 0.2
    // from c0 while x and z become u. With saturate, the clamp has to come before the product: at
    // u = 1 and v = 0.5, x is 1 * 0.5 = 0.5, but 1.5 * 0.5 = 0.75 without it. The ps_2_a case uses
    // swizzles such as .wy that ps_2_0 does not allow.
    const ArithmeticCase cases[] = {
        {"swizzled and negated sources", pixelCode("ps_2_0", R"(def c0, 1, 0.5, 0.25, 0
add r0, -t0.wzyx, c0.x
mov r0.yw, t1.xxxx
mov oC0, r0
)")},
        {"write masks keep the other components", pixelCode("ps_2_0", R"(def c0, 0.1, 0.2, 0.3, 0.4
mov r0, c0
mov r0.xz, t0
add r0.w, r0.w, t1.y
mov oC0, r0
)")},
        {"saturate", pixelCode("ps_2_0", R"(def c0, 2, 2, 2, 2
def c1, -0.5, -0.5, 0.25, 0.25
mad_sat r0, t0, c0, c1
mad_sat_pp r1, t1, c0, c1
mul r0, r0, r1
mov oC0, r0
)")},
        {"abs and arbitrary swizzles of ps_2_a", pixelCode("ps_2_a", R"(def c0, -0.75, -0.5, -0.25, -1
add r0, t0.yzxw, c0
mov r1, r0_abs
add r1.xy, r1, -r0_abs.wy
mov_sat oC0, r1.zxyw
)")},
    };
    for (const ArithmeticCase& c : cases) {
        SCOPED_TRACE(c.name);
        Program p = program(kPassVertex, c.code);
        expectMatchesReference(p, screenQuad());
    }
}

}  // namespace
}  // namespace glshader
