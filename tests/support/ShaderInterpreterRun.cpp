// Running decoded shader code: one lane for a vertex, four in lock step for a
// pixel quad. Flow runs with a mask of active lanes, so conditions that differ
// between the pixels of a quad (predicates, ifc, breakc) take each pixel its way
// while gradients still see all four.

#include <algorithm>
#include <cmath>
#include <limits>

#include "tests/support/ShaderInterpreter.h"
#include "tests/support/ShaderInterpreterProgram.h"

namespace testsupport {

namespace shaderinterp {

namespace {

using LaneMask = std::uint8_t;
// Nesting limit for subroutines. A call or callnz met at this depth is stepped over like a Nop, so
// a subroutine that calls itself can't grow the frame stack without end.
constexpr int MaxCallDepth = 16;
// Bounds the whole run, counted in instructions stepped, including those no lane is active for.
// When it is reached, run stops where it stands and the outputs hold whatever was written so far.
constexpr long MaxSteps = 4'000'000;
constexpr float Infinity = std::numeric_limits<float>::infinity();

// The comparison codes shared by ifc, breakc and setp. A NaN operand makes each of them false
// except code 5 (not equal), and a code outside 1 to 6 is false whatever the operands.
bool compare(std::uint32_t control, float a, float b)
{
    switch (control) {
    case 1:
        return a > b;
    case 2:
        return a == b;
    case 3:
        return a >= b;
    case 4:
        return a < b;
    case 5:
        return a != b;
    case 6:
        return a <= b;
    default:
        return false;
    }
}

// Only the first n components take part, so n = 3 leaves w out of dp3, nrm and the m3x matrix
// forms.
float dot(const ShaderVec4& a, const ShaderVec4& b, int n)
{
    float sum = 0.0f;
    for (int k = 0; k < n; ++k)
        sum += a[static_cast<std::size_t>(k)] * b[static_cast<std::size_t>(k)];
    return sum;
}

ShaderVec4 splat(float v)
{
    return {v, v, v, v};
}

float reciprocal(float x)
{
    // The explicit test also catches -0, which plain division would turn into -infinity.
    return x == 0.0f ? Infinity : 1.0f / x;
}

float reciprocalRoot(float x)
{
    const float a = std::fabs(x);
    return a == 0.0f ? Infinity : 1.0f / std::sqrt(a);
}

float logarithm(float x)
{
    const float a = std::fabs(x);
    return a == 0.0f ? -Infinity : std::log2(a);
}

// mova: to the nearest integer, halves up; out-of-range values pinned well
// past every constant file, NaN to 0.
int addressValue(float x)
{
    // NaN has to be caught first: std::clamp would pass it through, and converting it to int is
    // undefined. For the rest, 2.5 becomes 3 and -2.5 becomes -2.
    if (std::isnan(x))
        return 0;
    return static_cast<int>(std::clamp(std::floor(x + 0.5f), -4096.0f, 4096.0f));
}

// Works on the components after the swizzle, so the divisors of codes 9 and 10 are the third and
// fourth swizzled components, not necessarily z and w of the register. Codes not listed leave the
// value as it is.
ShaderVec4 applyModifier(ShaderVec4 v, std::uint32_t modifier)
{
    switch (modifier) {
    case 1:
        for (float& x : v)
            x = -x;
        break;
    case 2:
        for (float& x : v)
            x = x - 0.5f;
        break;
    case 3:
        for (float& x : v)
            x = -(x - 0.5f);
        break;
    case 4:
        for (float& x : v)
            x = 2.0f * x - 1.0f;
        break;
    case 5:
        for (float& x : v)
            x = -(2.0f * x - 1.0f);
        break;
    case 6:
        for (float& x : v)
            x = 1.0f - x;
        break;
    case 7:
        for (float& x : v)
            x = 2.0f * x;
        break;
    case 8:
        for (float& x : v)
            x = -2.0f * x;
        break;
    case 9:
        // Only the first two components are divided: (4, 6, 2, 1) becomes (2, 3, 2, 1). The
        // divisor stays in place, so both divisions use the same value.
        v[0] /= v[2];
        v[1] /= v[2];
        break;
    case 10:
        v[0] /= v[3];
        v[1] /= v[3];
        break;
    case 11:
        for (float& x : v)
            x = std::fabs(x);
        break;
    case 12:
        for (float& x : v)
            x = -std::fabs(x);
        break;
    case 13:
        for (float& x : v)
            x = x == 0.0f ? 1.0f : 0.0f;
        break;
    default:
        break;
    }
    return v;
}

// One open flow construct on the machine's stack. An If uses saved and condition; a Loop (rep as
// well) uses saved, broken, start, remaining and the aL fields; a Call uses saved and returnPc.
// `saved` is the active mask from before the construct, which its end restores, less any lanes
// that broke out of a loop around it.
struct Frame {
    enum class Kind { If, Loop, Call } kind;
    LaneMask saved = 0;
    LaneMask condition = 0;
    // Lanes that left this loop through a break. They stay off for its remaining passes and come
    // back when it ends.
    LaneMask broken = 0;
    int start = 0;
    int remaining = 0;
    bool counted = false; // loop (with aL) rather than rep
    int loopCounter = 0;  // aL of the enclosing loop, restored at the end
    int step = 0;
    int returnPc = 0;
};

// The registers and flow state of a single run. The caller fills the public inputs, calls run once
// and takes the outputs; nothing is reset in between, so a second run would start from the first
// one's registers.
class Machine {
public:
    // The constants are taken as copies so that the def values can be laid over them here. The
    // interpreter's own set constants stay untouched, which lets its run methods be const.
    Machine(const ShaderInterpreter::Program& program, bool vertex, int lanes,
            const std::array<ShaderVec4, 256>& floats, const std::array<std::array<int, 4>, 16>& ints,
            const std::array<bool, 16>& bools)
        : program_(program), vertex_(vertex), lanes_(lanes), floats_(floats), ints_(ints), bools_(bools)
    {
        for (const auto& [n, v] : program.definedFloats)
            floats_[static_cast<std::size_t>(n)] = v;
        for (const auto& [n, v] : program.definedInts)
            ints_[static_cast<std::size_t>(n)] = v;
        for (const auto& [n, v] : program.definedBools)
            bools_[static_cast<std::size_t>(n)] = v;
    }

    std::array<ShaderVec4, 16> vertexInputs{};
    // Borrowed from the caller of runPixelQuad, as is the sampler. It must be set before a pixel
    // run, since raw dereferences it unchecked for v and t registers.
    const std::array<PixelInput, 4>* pixelInputs = nullptr;
    const ShaderSampler* sampler = nullptr;
    VertexOutput vertexOutput;
    std::array<PixelOutput, 4> pixelOutput{};

    void run();

private:
    // The register's value before swizzle and modifier. Register numbers index the files directly,
    // relying on the decoder having rejected those past their file; only constants are
    // range-checked here, because their final index is known only at run time.
    ShaderVec4 raw(const Param& p, int lane, int offset) const
    {
        const auto n = static_cast<std::size_t>(p.number);
        switch (p.type) {
        case reg::Temp:
            return temps_[static_cast<std::size_t>(lane)][n];
        case reg::Input:
            return vertex_ ? vertexInputs[n] : (*pixelInputs)[static_cast<std::size_t>(lane)].color[n];
        case reg::Const: {
            int index = static_cast<int>(p.number) + offset;
            if (p.relative) {
                // aL is one value for the whole quad, while a0 is held per lane, so two lanes may
                // fetch different constants in the same instruction.
                index += p.relativeType == reg::Loop ? loopCounter_
                                                     : address_[static_cast<std::size_t>(lane)][p.relativeComponent];
            }
            // The limit is the shader type's own file, not the array, which has 256 entries either
            // way. In vertex code c250 with an a0.x of 10 gives index 260 and reads as zeros; a
            // negative index does the same.
            const int size = vertex_ ? MaxFloatConsts : 32;
            return index >= 0 && index < size ? floats_[static_cast<std::size_t>(index)] : ShaderVec4{};
        }
        case reg::AddrOrTexture: {
            if (!vertex_)
                return (*pixelInputs)[static_cast<std::size_t>(lane)].texCoord[n];
            const auto& a = address_[static_cast<std::size_t>(lane)];
            return {static_cast<float>(a[0]), static_cast<float>(a[1]), static_cast<float>(a[2]),
                    static_cast<float>(a[3])};
        }
        case reg::ConstInt: {
            const auto& i = ints_[n];
            return {static_cast<float>(i[0]), static_cast<float>(i[1]), static_cast<float>(i[2]),
                    static_cast<float>(i[3])};
        }
        case reg::ConstBool:
            return splat(bools_[n] ? 1.0f : 0.0f);
        case reg::Loop:
            return splat(static_cast<float>(loopCounter_));
        case reg::Predicate: {
            const auto& pr = predicate_[static_cast<std::size_t>(lane)];
            return {pr[0] ? 1.0f : 0.0f, pr[1] ? 1.0f : 0.0f, pr[2] ? 1.0f : 0.0f, pr[3] ? 1.0f : 0.0f};
        }
        default:
            return {};
        }
    }

    // A source with its swizzle and modifier; `offset` steps through the rows of a matrix macro.
    ShaderVec4 read(const Param& p, int lane, int offset = 0) const
    {
        const ShaderVec4 r = raw(p, lane, offset);
        ShaderVec4 s;
        // Two bits per component pick the source, lowest pair first: 0xE4 is the identity, and
        // 0x1B gives w, z, y, x.
        for (std::size_t k = 0; k < 4; ++k)
            s[k] = r[(p.swizzle >> (2 * k)) & 3];
        return applyModifier(s, p.modifier);
    }

    // Per-lane truth of a b or p condition (first swizzled component, with "not").
    LaneMask condition(const Param& p) const
    {
        LaneMask out = 0;
        for (int lane = 0; lane < lanes_; ++lane) {
            if (read(p, lane)[0] != 0.0f)
                out |= static_cast<LaneMask>(1u << lane);
        }
        return out;
    }

    // Lane mask for ifc and breakc, from the first swizzled component of both operands. Bit n
    // stands for lane n.
    LaneMask comparison(const Instruction& ins) const
    {
        LaneMask out = 0;
        for (int lane = 0; lane < lanes_; ++lane) {
            if (compare(ins.control, read(ins.source[0], lane)[0], read(ins.source[1], lane)[0]))
                out |= static_cast<LaneMask>(1u << lane);
        }
        return out;
    }

    void write(const Instruction& ins, int lane, ShaderVec4 value);
    ShaderVec4 evaluate(const Instruction& ins, int lane) const;
    void texture(const Instruction& ins, LaneMask active);
    void gradient(const Instruction& ins, LaneMask active);
    void kill(const Instruction& ins, LaneMask active);

    // Lanes that have broken out of the loop around the current point, for else and endif to keep
    // off. The search stops at a Call frame: lanes that broke before the call are already missing
    // from the mask the subroutine started with.
    LaneMask enclosingLoopBroken() const
    {
        for (auto it = frames_.rbegin(); it != frames_.rend(); ++it) {
            if (it->kind == Frame::Kind::Loop)
                return it->broken;
            if (it->kind == Frame::Kind::Call)
                return 0;
        }
        return 0;
    }

    Frame* innermostLoop()
    {
        for (auto it = frames_.rbegin(); it != frames_.rend(); ++it) {
            if (it->kind == Frame::Kind::Loop)
                return &*it;
        }
        return nullptr;
    }

    const ShaderInterpreter::Program& program_;
    bool vertex_;
    int lanes_;
    std::array<ShaderVec4, 256> floats_;
    std::array<std::array<int, 4>, 16> ints_;
    std::array<bool, 16> bools_;
    std::array<std::array<ShaderVec4, MaxTemps>, 4> temps_{};
    std::array<std::array<int, 4>, 4> address_{};
    std::array<std::array<bool, 4>, 4> predicate_{};
    // aL of the innermost `loop`. A rep leaves it alone, so code in a rep nested in a loop still
    // sees the outer value.
    int loopCounter_ = 0;
    std::vector<Frame> frames_;
};

// The one way results reach a register, for arithmetic, texture and gradient instructions alike.
// The instruction's write mask is first narrowed by the predicate, then the value is saturated,
// then the remaining components are stored. The caller must have checked that the lane is active.
void Machine::write(const Instruction& ins, int lane, ShaderVec4 value)
{
    const Param& d = ins.destination;
    std::uint32_t mask = d.mask;
    if (ins.predicated) {
        // Read through the predicate's own swizzle and modifier, so a negated or replicated
        // predicate works here too. With p0 = (1, 0, 1, 0) and a full mask, only x and z are
        // written.
        const ShaderVec4 p = read(ins.predicate, lane);
        for (std::size_t k = 0; k < 4; ++k) {
            if (p[k] == 0.0f)
                mask &= ~(1u << k);
        }
    }
    if (d.modifier & 1) {
        for (float& x : value)
            x = std::fmin(std::fmax(x, 0.0f), 1.0f);
    }
    // Stores the masked components and adds them to the register's written mask, so several
    // partial writes add up. The narrowed mask is used, so a component the predicate held back
    // doesn't count as written.
    const auto store = [&](ShaderVec4& target, std::uint32_t& written) {
        for (std::size_t k = 0; k < 4; ++k) {
            if (mask & (1u << k))
                target[k] = value[k];
        }
        written |= mask;
    };
    const auto n = static_cast<std::size_t>(d.number);
    auto& pixel = pixelOutput[static_cast<std::size_t>(lane)];
    switch (d.type) {
    case reg::Temp: {
        // Temporaries keep no record of what was written, so the mask goes to a throwaway.
        std::uint32_t unused = 0;
        store(temps_[static_cast<std::size_t>(lane)][n], unused);
        break;
    }
    case reg::RastOut:
        // Register 0 is the position; 1 and 2 are the scalars fog and point size, which take the x
        // component and are written only when the mask includes x.
        if (n == 0) {
            store(vertexOutput.position, vertexOutput.positionMask);
        } else if (mask & 1) {
            (n == 1 ? vertexOutput.fog : vertexOutput.pointSize) = value[0];
            (n == 1 ? vertexOutput.fogMask : vertexOutput.pointSizeMask) |= mask;
        }
        break;
    case reg::AttrOut:
        store(vertexOutput.color[n], vertexOutput.colorMask[n]);
        break;
    case reg::TexCrdOut:
        store(vertexOutput.texCoord[n], vertexOutput.texCoordMask[n]);
        break;
    case reg::ColorOut:
        store(pixel.color[n], pixel.colorMask[n]);
        break;
    case reg::DepthOut:
        if (mask & 1) {
            pixel.depth = value[0];
            pixel.depthWritten = true;
        }
        break;
    // As a destination this register type is a0. Rounding happens here rather than in evaluate, so
    // it applies to whichever instruction writes a0.
    case reg::AddrOrTexture:
        for (std::size_t k = 0; k < 4; ++k) {
            if (mask & (1u << k))
                address_[static_cast<std::size_t>(lane)][k] = addressValue(value[k]);
        }
        break;
    case reg::Predicate:
        for (std::size_t k = 0; k < 4; ++k) {
            if (mask & (1u << k))
                predicate_[static_cast<std::size_t>(lane)][k] = value[k] != 0.0f;
        }
        break;
    default:
        break;
    }
}

// Computes the full four-component result for one lane without changing any state; masks,
// saturation and predicates are left to write. Scalar instructions read the first swizzled
// component and replicate the result. Opcodes not listed give zeros.
ShaderVec4 Machine::evaluate(const Instruction& ins, int lane) const
{
    const auto src = [&](int k) { return read(ins.source[static_cast<std::size_t>(k)], lane); };
    const auto each = [](const ShaderVec4& a, auto f) { return ShaderVec4{f(a[0]), f(a[1]), f(a[2]), f(a[3])}; };
    const auto each2 = [](const ShaderVec4& a, const ShaderVec4& b, auto f) {
        return ShaderVec4{f(a[0], b[0]), f(a[1], b[1]), f(a[2], b[2]), f(a[3], b[3])};
    };
    // m4x4 and its kin: one dot product of the vector with each following register.
    const auto matrix = [&](int size, int rows) {
        // Row r comes from the constant r registers after the one named: m4x3 with c4 uses c4, c5
        // and c6. Components beyond the row count stay 0.
        const ShaderVec4 v = src(0);
        ShaderVec4 out{};
        for (int r = 0; r < rows; ++r)
            out[static_cast<std::size_t>(r)] = dot(v, read(ins.source[1], lane, r), size);
        return out;
    };
    switch (ins.opcode) {
    case opc::Mov:
    case opc::MovA:
        return src(0);
    case opc::Add:
        return each2(src(0), src(1), [](float a, float b) { return a + b; });
    case opc::Sub:
        return each2(src(0), src(1), [](float a, float b) { return a - b; });
    case opc::Mul:
        return each2(src(0), src(1), [](float a, float b) { return a * b; });
    case opc::Mad: {
        const ShaderVec4 c = src(2);
        ShaderVec4 m = each2(src(0), src(1), [](float a, float b) { return a * b; });
        return each2(m, c, [](float a, float b) { return a + b; });
    }
    case opc::Rcp:
        return splat(reciprocal(src(0)[0]));
    case opc::Rsq:
        return splat(reciprocalRoot(src(0)[0]));
    case opc::Exp:
    case opc::ExpP:
        return splat(std::exp2(src(0)[0]));
    case opc::Log:
    case opc::LogP:
        return splat(logarithm(src(0)[0]));
    case opc::Pow:
        return splat(std::pow(std::fabs(src(0)[0]), src(1)[0]));
    case opc::Dp3:
        return splat(dot(src(0), src(1), 3));
    case opc::Dp4:
        return splat(dot(src(0), src(1), 4));
    case opc::Min:
        // A comparison with NaN is false, so here and in max the second operand is returned when
        // either one is NaN.
        return each2(src(0), src(1), [](float a, float b) { return a < b ? a : b; });
    case opc::Max:
        return each2(src(0), src(1), [](float a, float b) { return a >= b ? a : b; });
    case opc::Slt:
        return each2(src(0), src(1), [](float a, float b) { return a < b ? 1.0f : 0.0f; });
    case opc::Sge:
        return each2(src(0), src(1), [](float a, float b) { return a >= b ? 1.0f : 0.0f; });
    case opc::Lit: {
        const ShaderVec4 s = src(0);
        // The exponent is kept inside the range the lit instruction allows. An input with x = 0.5,
        // y = 0.5 and w = 2 gives (1, 0.5, 0.25, 1); when x is not above 0, both y and z of the
        // result stay 0.
        const float power = std::clamp(s[3], -127.9961f, 127.9961f);
        ShaderVec4 out{1.0f, 0.0f, 0.0f, 1.0f};
        if (s[0] > 0.0f) {
            out[1] = s[0];
            if (s[1] > 0.0f)
                out[2] = std::pow(s[1], power);
        }
        return out;
    }
    case opc::Dst: {
        const ShaderVec4 a = src(0), b = src(1);
        return {1.0f, a[1] * b[1], a[2], b[3]};
    }
    case opc::Lrp: {
        // The first operand is the weight of the second: a weight of 0.25 between 8 and 4 gives
        // 0.25 * (8 - 4) + 4 = 5.
        const ShaderVec4 f = src(0), a = src(1), b = src(2);
        ShaderVec4 out;
        for (std::size_t k = 0; k < 4; ++k)
            out[k] = f[k] * (a[k] - b[k]) + b[k];
        return out;
    }
    case opc::Frc:
        // Taking floor rather than truncating keeps negative input in range: -1.25 gives -1.25 -
        // (-2) = 0.75.
        return each(src(0), [](float x) { return x - std::floor(x); });
    case opc::M4x4:
        return matrix(4, 4);
    case opc::M4x3:
        return matrix(4, 3);
    case opc::M3x4:
        return matrix(3, 4);
    case opc::M3x3:
        return matrix(3, 3);
    case opc::M3x2:
        return matrix(3, 2);
    case opc::Crs: {
        const ShaderVec4 a = src(0), b = src(1);
        return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0], 0.0f};
    }
    case opc::Sgn:
        return each(src(0), [](float x) { return x > 0.0f ? 1.0f : x < 0.0f ? -1.0f : 0.0f; });
    case opc::Abs:
        return each(src(0), [](float x) { return std::fabs(x); });
    case opc::Nrm: {
        const ShaderVec4 s = src(0);
        const float f = reciprocalRoot(dot(s, s, 3));
        // The length comes from x, y and z only, but w is scaled by the same factor.
        return each(s, [f](float x) { return x * f; });
    }
    case opc::SinCos: {
        const float x = src(0)[0];
        return {std::cos(x), std::sin(x), 0.0f, 0.0f};
    }
    case opc::Cmp: {
        const ShaderVec4 c = src(0), a = src(1), b = src(2);
        ShaderVec4 out;
        // Zero of either sign selects the second operand; NaN fails the test and selects the
        // third.
        for (std::size_t k = 0; k < 4; ++k)
            out[k] = c[k] >= 0.0f ? a[k] : b[k];
        return out;
    }
    case opc::Dp2Add: {
        const ShaderVec4 a = src(0), b = src(1);
        return splat(a[0] * b[0] + a[1] * b[1] + src(2)[0]);
    }
    case opc::SetP: {
        const ShaderVec4 a = src(0), b = src(1);
        ShaderVec4 out;
        for (std::size_t k = 0; k < 4; ++k)
            out[k] = compare(ins.control, a[k], b[k]) ? 1.0f : 0.0f;
        return out;
    }
    default:
        return {};
    }
}

// Works in three passes: build the fetch of every lane, derive the gradients from neighbouring
// lanes, then sample and write the active lanes. Inactive lanes take part in the first two because
// an active neighbour may need their coordinates.
void Machine::texture(const Instruction& ins, LaneMask active)
{
    std::array<ShaderVec4, 4> coords{};
    std::array<TextureFetch, 4> fetches{};
    for (int lane = 0; lane < lanes_; ++lane) {
        const auto l = static_cast<std::size_t>(lane);
        TextureFetch& f = fetches[l];
        ShaderVec4 c = read(ins.source[0], lane);
        f.stage = static_cast<int>(ins.source[1].number);
        f.textureType = program_.samplerTypes[static_cast<std::size_t>(f.stage)];
        if (ins.opcode == opc::TexLdd) {
            f.kind = TextureFetch::Kind::Gradients;
            f.ddx = read(ins.source[2], lane);
            f.ddy = read(ins.source[3], lane);
        } else if (ins.opcode == opc::TexLdl) {
            f.kind = TextureFetch::Kind::Lod;
            f.lod = c[3];
        } else if (ins.control == 1) {
            f.kind = TextureFetch::Kind::Projected;
            // w is the divisor, so it is left out of the loop and set to 1 only afterwards. As the
            // divided values go into coords, the gradients are those of the projected coordinates.
            for (std::size_t k = 0; k < 3; ++k)
                c[k] /= c[3];
            c[3] = 1.0f;
        } else if (ins.control == 2) {
            f.kind = TextureFetch::Kind::Biased;
            f.lod = c[3];
        }
        f.coord = c;
        coords[l] = c;
    }
    // texldd brought its own derivatives, which must not be overwritten. A vertex run has no
    // neighbours, so its derivatives stay 0.
    if (lanes_ == 4 && ins.opcode != opc::TexLdd) {
        for (std::size_t l = 0; l < 4; ++l) {
            // Clearing bit 0 of the lane gives the left pixel of its row, clearing bit 1 the top
            // pixel of its column. For lane 3, left is 2 and top is 1, so ddx = lane 3 - lane 2
            // and ddy = lane 3 - lane 1.
            const std::size_t left = l & 2, top = l & 1;
            for (std::size_t k = 0; k < 4; ++k) {
                fetches[l].ddx[k] = coords[left + 1][k] - coords[left][k];
                fetches[l].ddy[k] = coords[top + 2][k] - coords[top][k];
            }
        }
    }
    for (int lane = 0; lane < lanes_; ++lane) {
        if (!(active & (1u << lane)))
            continue;
        const ShaderVec4 value =
            sampler && *sampler ? (*sampler)(fetches[static_cast<std::size_t>(lane)]) : ShaderVec4{};
        write(ins, lane, value);
    }
}

void Machine::gradient(const Instruction& ins, LaneMask active)
{
    // Every lane is read before the first write, because the destination may be the source
    // register; otherwise the second lane would see the first one's new value.
    std::array<ShaderVec4, 4> values{};
    for (int lane = 0; lane < lanes_; ++lane)
        values[static_cast<std::size_t>(lane)] = read(ins.source[0], lane);
    for (int lane = 0; lane < lanes_; ++lane) {
        if (!(active & (1u << lane)))
            continue;
        const auto l = static_cast<std::size_t>(lane);
        ShaderVec4 out{};
        if (lanes_ == 4) {
            const bool horizontal = ins.opcode == opc::Dsx;
            // Both lanes of a pair get the same difference: dsx uses lanes 0 and 1 for the top row
            // and 2 and 3 for the bottom one, dsy uses 0 and 2 on the left and 1 and 3 on the
            // right.
            const std::size_t first = horizontal ? (l & 2) : (l & 1);
            const std::size_t second = first + (horizontal ? 1 : 2);
            for (std::size_t k = 0; k < 4; ++k)
                out[k] = values[second][k] - values[first][k];
        }
        write(ins, lane, out);
    }
}

void Machine::kill(const Instruction& ins, LaneMask active)
{
    // The register texkill tests sits in the destination slot of the instruction, so it is read
    // with raw, without a swizzle or source modifier.
    Param p = ins.destination;
    for (int lane = 0; lane < lanes_; ++lane) {
        if (!(active & (1u << lane)))
            continue;
        const ShaderVec4 v = raw(p, lane, 0);
        for (std::size_t k = 0; k < 4; ++k) {
            // Strictly below 0, so 0, -0 and NaN don't discard. The flag is only ever set, and the
            // lane stays in the active mask.
            if ((p.mask & (1u << k)) && v[k] < 0.0f)
                pixelOutput[static_cast<std::size_t>(lane)].killed = true;
        }
    }
}

// Steps through the code with one program counter for all lanes; `active` decides which of them an
// instruction affects. If, else and break change only that mask, while loops, calls and returns
// move the counter. Cases that set pc themselves use continue to skip the increment at the bottom.
// The frame accesses rely on the decoder having rejected unbalanced flow.
void Machine::run()
{
    const auto& code = program_.code;
    // One bit per lane: 0b1 for a vertex, 0b1111 for a quad.
    const LaneMask all = static_cast<LaneMask>((1u << lanes_) - 1);
    LaneMask active = all;
    int pc = 0;
    int depth = 0;
    long steps = 0;
    // Leaves the current subroutine; false when the main program ends.
    const auto leave = [&]() {
        // A ret may stand inside an if or loop of the subroutine, so the frames opened since the
        // call are dropped first.
        while (!frames_.empty() && frames_.back().kind != Frame::Kind::Call)
            frames_.pop_back();
        if (frames_.empty())
            return false;
        active = frames_.back().saved;
        pc = frames_.back().returnPc;
        frames_.pop_back();
        --depth;
        return true;
    };
    while (pc < static_cast<int>(code.size()) && ++steps < MaxSteps) {
        const Instruction& ins = code[static_cast<std::size_t>(pc)];
        switch (ins.opcode) {
        case opc::Label:
        case opc::Ret:
            // Running into a label means the code before it has ended, so it acts as a ret. With
            // no call on the stack, that is the end of the program.
            if (!leave())
                return;
            continue;
        case opc::Call:
        case opc::CallNz: {
            const LaneMask taken =
                ins.opcode == opc::Call ? active : static_cast<LaneMask>(active & condition(ins.source[1]));
            if (taken == 0 || depth >= MaxCallDepth) {
                ++pc;
                continue;
            }
            Frame f{Frame::Kind::Call};
            // The whole mask is kept, not only the lanes taken, so lanes that skipped a callnz
            // resume after it.
            f.saved = active;
            f.returnPc = pc + 1;
            frames_.push_back(f);
            ++depth;
            active = taken;
            // Starts behind the label itself, which would otherwise return at once.
            pc = ins.match + 1;
            continue;
        }
        case opc::If:
        case opc::IfC: {
            const LaneMask cond = ins.opcode == opc::If ? condition(ins.source[0]) : comparison(ins);
            Frame f{Frame::Kind::If};
            f.saved = active;
            f.condition = cond;
            frames_.push_back(f);
            // There is no jump, even when no lane is left: both branches are stepped through and
            // the mask keeps the wrong lanes from writing.
            active &= cond;
            break;
        }
        case opc::Else: {
            const Frame& f = frames_.back();
            // The lanes that entered the if but failed its condition: from 0b1111 with condition
            // 0b0011, the else runs for 0b1100.
            active = static_cast<LaneMask>(f.saved & ~f.condition & ~enclosingLoopBroken());
            break;
        }
        case opc::EndIf: {
            const LaneMask saved = frames_.back().saved;
            frames_.pop_back();
            // The saved mask predates the branches, so it still holds lanes that broke out within
            // them. If lane 2 broke, 0b1111 becomes 0b1011; without this, the lane would go on
            // running in the loop it left.
            active = static_cast<LaneMask>(saved & ~enclosingLoopBroken());
            break;
        }
        case opc::Rep:
        case opc::Loop: {
            // rep has the integer constant as its only source; loop names aL first and the
            // constant second.
            const auto& counter = ints_[ins.source[ins.opcode == opc::Rep ? 0 : 1].number];
            const int count = std::clamp(counter[0], 0, 255);
            if (count == 0 || active == 0) {
                // No frame has been pushed yet, so the jump must go past the matching end, which
                // would otherwise pop a frame that isn't its own.
                pc = ins.match + 1;
                continue;
            }
            Frame f{Frame::Kind::Loop};
            f.saved = active;
            f.start = pc + 1;
            f.remaining = count;
            f.counted = ins.opcode == opc::Loop;
            // Saved for rep too, so the end can restore it without asking which kind of loop it
            // closes.
            f.loopCounter = loopCounter_;
            if (f.counted) {
                // The loop register's start and step within their Direct3D ranges.
                loopCounter_ = std::clamp(counter[1], 0, 255);
                f.step = std::clamp(counter[2], -128, 127);
            }
            frames_.push_back(f);
            break;
        }
        case opc::EndRep:
        case opc::EndLoop: {
            Frame& f = frames_.back();
            --f.remaining;
            // Rebuilt from the frame for each pass, leaving out only the lanes that broke.
            active = static_cast<LaneMask>(f.saved & ~f.broken);
            // The loop also ends early once every lane has broken out. With a constant of (3, 10,
            // 2), aL runs through 10, 12 and 14, and the third arrival here brings remaining to 0.
            if (f.remaining > 0 && active != 0) {
                if (f.counted)
                    loopCounter_ += f.step;
                pc = f.start;
                continue;
            }
            // Lanes that broke out rejoin the others here, after the loop.
            active = f.saved;
            loopCounter_ = f.loopCounter;
            frames_.pop_back();
            break;
        }
        case opc::Break:
        case opc::BreakC:
        case opc::BreakP: {
            // Only lanes still active can leave; a plain break takes all of those. The counter
            // moves on regardless, and the lanes that left stay masked until the loop ends.
            const LaneMask leaving =
                static_cast<LaneMask>(active & (ins.opcode == opc::Break    ? all
                                                : ins.opcode == opc::BreakC ? comparison(ins)
                                                                            : condition(ins.source[0])));
            if (Frame* loop = innermostLoop())
                loop->broken |= leaving;
            active &= static_cast<LaneMask>(~leaving);
            break;
        }
        case opc::TexLd:
        case opc::TexLdl:
        case opc::TexLdd:
            texture(ins, active);
            break;
        case opc::Dsx:
        case opc::Dsy:
            gradient(ins, active);
            break;
        case opc::TexKill:
            kill(ins, active);
            break;
        case opc::Nop:
            break;
        default:
            if (ins.hasDestination) {
                std::array<ShaderVec4, 4> results{};
                // All lanes read before any writes, as one instruction on the whole quad.
                for (int lane = 0; lane < lanes_; ++lane) {
                    if (active & (1u << lane))
                        results[static_cast<std::size_t>(lane)] = evaluate(ins, lane);
                }
                for (int lane = 0; lane < lanes_; ++lane) {
                    if (!(active & (1u << lane)))
                        continue;
                    // A copy, because the decoded program is shared by all runs and must not
                    // change when the mask is narrowed.
                    Instruction limited = ins;
                    if (ins.opcode == opc::SinCos)
                        limited.destination.mask &= 3; // sincos leaves z and w alone
                    write(limited, lane, results[static_cast<std::size_t>(lane)]);
                }
            }
            break;
        }
        ++pc;
    }
}

} // namespace

} // namespace shaderinterp

// Runs a single lane on its own machine, so calls don't affect one another. For a pixel program
// nothing is run and the output comes back zeroed with empty write masks.
VertexOutput ShaderInterpreter::runVertex(std::span<const VertexInput> inputs) const
{
    shaderinterp::Machine machine(*program_, true, 1, floats_, ints_, bools_);
    for (std::size_t n = 0; n < program_->inputs.size(); ++n) {
        const auto& slot = program_->inputs[n];
        machine.vertexInputs[n] = {0.0f, 0.0f, 0.0f, 1.0f};
        if (!slot.declared)
            continue;
        // Inputs are matched by usage and index, not by their order. When two share both, the
        // later one wins; those the code doesn't declare are ignored.
        for (const VertexInput& in : inputs) {
            if (in.usage == slot.usage && in.index == slot.index)
                machine.vertexInputs[n] = in.value;
        }
    }
    if (vertex_)
        machine.run();
    return machine.vertexOutput;
}

// Runs the four pixels together in the lane order of `inputs`. For a vertex program nothing is run
// and the four outputs come back zeroed, not killed and with no depth written.
std::array<PixelOutput, 4> ShaderInterpreter::runPixelQuad(const std::array<PixelInput, 4>& inputs,
                                                           const ShaderSampler& sampler) const
{
    shaderinterp::Machine machine(*program_, false, 4, floats_, ints_, bools_);
    machine.pixelInputs = &inputs;
    machine.sampler = &sampler;
    if (!vertex_)
        machine.run();
    return machine.pixelOutput;
}

} // namespace testsupport
