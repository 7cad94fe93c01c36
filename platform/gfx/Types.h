/*
 * Defines the shared vocabulary of the graphics layer: result codes, enumerations, flag bits and
 * plain records that devices, textures and their callers exchange. Enumerations name one choice
 * each, while the constants grouped in namespaces are mostly bits to be combined in a plain 32-bit
 * integer. State numbers have gaps, and each state family has a limit constant one past its
 * highest number so that a table can be indexed by it directly. Records carry default values, and
 * many compare member by member. Changing a numeric value here changes the meaning of numbers
 * stored elsewhere.
 */
#pragma once
// Values and records of the graphics layer. The layer keeps Direct3D 9's
// conventions and numbering (row vectors, left-handed, depth 0..1, BGRA colours,
// the numeric values of states, formats and flags), so the renderer's stored
// numbers mean the same on every backend.

#include <array>
#include <cstdint>
#include <string>

namespace platform::gfx {

// Call results. Ok is 0; failures are negative as 32-bit values.
enum class Result : std::int32_t {
    Ok = 0,
    // The three general codes share their values with the Windows HRESULTs E_FAIL, E_OUTOFMEMORY
    // and E_INVALIDARG.
    Fail = static_cast<std::int32_t>(0x80004005u),
    OutOfMemory = static_cast<std::int32_t>(0x8007000Eu),
    InvalidArg = static_cast<std::int32_t>(0x80070057u),
    // From here on the upper half is 0x8876 and the lower half is the Direct3D error number, for
    // example 0x868 = 2152 for DeviceLost. The cast is needed because these values do not fit a
    // signed 32-bit literal.
    OutOfVideoMemory = static_cast<std::int32_t>(0x8876017Cu),
    WasStillDrawing = static_cast<std::int32_t>(0x8876021Cu),
    WrongTextureFormat = static_cast<std::int32_t>(0x88760818u),
    UnsupportedColorOperation = static_cast<std::int32_t>(0x88760819u),
    UnsupportedColorArg = static_cast<std::int32_t>(0x8876081Au),
    UnsupportedAlphaOperation = static_cast<std::int32_t>(0x8876081Bu),
    UnsupportedAlphaArg = static_cast<std::int32_t>(0x8876081Cu),
    TooManyOperations = static_cast<std::int32_t>(0x8876081Du),
    ConflictingTextureFilter = static_cast<std::int32_t>(0x8876081Eu),
    UnsupportedFactorValue = static_cast<std::int32_t>(0x8876081Fu),
    ConflictingRenderState = static_cast<std::int32_t>(0x88760821u),
    UnsupportedTextureFilter = static_cast<std::int32_t>(0x88760822u),
    ConflictingTexturePalette = static_cast<std::int32_t>(0x88760826u),
    DriverInternalError = static_cast<std::int32_t>(0x88760827u),
    NotFound = static_cast<std::int32_t>(0x88760866u),
    MoreData = static_cast<std::int32_t>(0x88760867u),
    DeviceLost = static_cast<std::int32_t>(0x88760868u),
    DeviceNotReset = static_cast<std::int32_t>(0x88760869u),
    NotAvailable = static_cast<std::int32_t>(0x8876086Au),
    InvalidDevice = static_cast<std::int32_t>(0x8876086Bu),
    InvalidCall = static_cast<std::int32_t>(0x8876086Cu),
    // Image data that cannot be read (the texture loader's own code).
    InvalidData = static_cast<std::int32_t>(0x88760B59u),
};

// Looks at the sign alone, so a positive code would count as success too. Compare with Result::Ok
// only where exactly Ok is meant.
constexpr bool succeeded(Result r) { return static_cast<std::int32_t>(r) >= 0; }
constexpr bool failed(Result r) { return static_cast<std::int32_t>(r) < 0; }
// The enumerator's name ("DeviceLost"), or the value in hexadecimal for others.
std::string resultName(Result r);

// Channel names run from the highest bits to the lowest, so A8R8G8B8 lies in little-endian memory
// as blue, green, red, alpha. An X marks bits that hold no data.
enum class Format : std::uint32_t {
    UNKNOWN = 0,
    R8G8B8 = 20,
    A8R8G8B8 = 21,
    X8R8G8B8 = 22,
    R5G6B5 = 23,
    X1R5G5B5 = 24,
    A1R5G5B5 = 25,
    A4R4G4B4 = 26,
    R3G3B2 = 27,
    A8 = 28,
    A8R3G3B2 = 29,
    X4R4G4B4 = 30,
    // Red and blue are swapped against A2R10G10B10, so copying bits between the two exchanges
    // these channels.
    A2B10G10R10 = 31,
    A8B8G8R8 = 32,
    X8B8G8R8 = 33,
    G16R16 = 34,
    A2R10G10B10 = 35,
    A16B16G16R16 = 36,
    L8 = 50,
    A8L8 = 51,
    // Depth formats start here. D is the number of depth bits and S that of stencil bits, so D24S8
    // fills 32 bits.
    D16_LOCKABLE = 70,
    D32 = 71,
    D15S1 = 73,
    D24S8 = 75,
    D24X8 = 77,
    D24X4S4 = 79,
    D16 = 80,
    // The next three describe the contents of vertex and index buffers, not pixels.
    VERTEXDATA = 100,
    INDEX16 = 101,
    INDEX32 = 102,
    R16F = 111,
    G16R16F = 112,
    A16B16G16R16F = 113,
    R32F = 114,
    G32R32F = 115,
    A32B32G32R32F = 116,
    // The compressed formats are four-character codes with the first letter in the lowest byte:
    // 0x44 'D', 0x58 'X', 0x54 'T', 0x31 '1'. They lie far above the other numbers, so a table
    // cannot be indexed by Format.
    DXT1 = 0x31545844u,  // 'DXT1'
    // DXT2 and DXT4 have the block layouts of DXT3 and DXT5 but hold colours already multiplied by
    // alpha.
    DXT2 = 0x32545844u,
    DXT3 = 0x33545844u,
    DXT4 = 0x34545844u,
    DXT5 = 0x35545844u,
};

// Bytes per pixel of an uncompressed format, 0 for block-compressed, depth
// and unknown formats.
unsigned bytesPerPixel(Format f);
bool isCompressed(Format f);  // DXT1..DXT5
bool isDepthFormat(Format f);
// Bytes of one 4x4 block: 8 for DXT1, 16 for DXT2..5, 0 otherwise.
unsigned blockBytes(Format f);
// Bytes of one row (of pixels, or of 4x4 blocks for compressed formats).
unsigned rowPitch(Format f, unsigned width);
// Rows of pixels, or of blocks for compressed formats.
unsigned rowCount(Format f, unsigned height);
// Levels of a full mip chain down to 1 x 1.
std::uint32_t mipChainLength(std::uint32_t width, std::uint32_t height);

// Hardware, reference rasterizer and software device, in that order.
enum class DeviceType : std::uint32_t { HAL = 1, REF = 2, SW = 3 };

// In Direct3D 9, default-pool resources must be released before a device reset, while managed ones
// are backed by system memory and survive it. The pool also decides whether a texture can be
// locked, which is why writableUsage looks at it.
enum class Pool : std::uint32_t { DEFAULT = 0, MANAGED = 1, SYSTEMMEM = 2, SCRATCH = 3 };

enum class ResourceType : std::uint32_t {
    SURFACE = 1,
    VOLUME = 2,
    TEXTURE = 3,
    VOLUMETEXTURE = 4,
    CUBETEXTURE = 5,
    VERTEXBUFFER = 6,
    INDEXBUFFER = 7,
};

namespace usage {
constexpr std::uint32_t RENDERTARGET = 0x1;
constexpr std::uint32_t DEPTHSTENCIL = 0x2;
constexpr std::uint32_t WRITEONLY = 0x8;
constexpr std::uint32_t SOFTWAREPROCESSING = 0x10;
constexpr std::uint32_t DONOTCLIP = 0x20;
constexpr std::uint32_t POINTS = 0x40;
// Added by writableUsage to default-pool textures that are neither render targets nor depth
// surfaces.
constexpr std::uint32_t DYNAMIC = 0x200;
constexpr std::uint32_t AUTOGENMIPMAP = 0x400;
}  // namespace usage

namespace lock {
constexpr std::uint32_t READONLY = 0x10;
constexpr std::uint32_t NOSYSLOCK = 0x800;
// A promise not to touch data that earlier draws may still read, so the lock need not wait.
// DISCARD instead gives up the old contents altogether.
constexpr std::uint32_t NOOVERWRITE = 0x1000;
constexpr std::uint32_t DISCARD = 0x2000;
constexpr std::uint32_t NO_DIRTY_UPDATE = 0x8000;
}  // namespace lock

// Device creation behaviour flags.
namespace create {
// Keeps the caller's floating-point precision; without it Direct3D 9 may switch the x87 unit to
// single precision on the calling thread.
constexpr std::uint32_t FPU_PRESERVE = 0x2;
constexpr std::uint32_t MULTITHREADED = 0x4;
constexpr std::uint32_t PUREDEVICE = 0x10;
// Direct3D 9 wants exactly one of the software, hardware and mixed bits. PUREDEVICE is an addition
// to the hardware one.
constexpr std::uint32_t SOFTWARE_VERTEXPROCESSING = 0x20;
constexpr std::uint32_t HARDWARE_VERTEXPROCESSING = 0x40;
constexpr std::uint32_t MIXED_VERTEXPROCESSING = 0x80;
constexpr std::uint32_t DISABLE_DRIVER_MANAGEMENT = 0x100;
}  // namespace create

// Numbering starts at 1, so a zeroed value names no swap effect.
enum class SwapEffect : std::uint32_t { DISCARD = 1, FLIP = 2, COPY = 3 };

namespace present {
constexpr std::uint32_t INTERVAL_DEFAULT = 0;
constexpr std::uint32_t INTERVAL_ONE = 0x1;
constexpr std::uint32_t INTERVAL_TWO = 0x2;
// The intervals are bits, not counts: three is 0x4 and four is 0x8. That lets
// Caps::presentationIntervals hold a set of them.
constexpr std::uint32_t INTERVAL_THREE = 0x4;
constexpr std::uint32_t INTERVAL_FOUR = 0x8;
constexpr std::uint32_t INTERVAL_IMMEDIATE = 0x80000000u;
// PresentParameters::flags: the back buffer may be locked.
constexpr std::uint32_t FLAG_LOCKABLE_BACKBUFFER = 0x1;
}  // namespace present

// Multi-sample type: 0 none, 1 non-maskable, 2..16 samples.
using MultiSampleType = std::uint32_t;

namespace clear {
constexpr std::uint32_t TARGET = 0x1;
constexpr std::uint32_t ZBUFFER = 0x2;
constexpr std::uint32_t STENCIL = 0x4;
}  // namespace clear

// Gamma ramp flags.
constexpr std::uint32_t SGR_NO_CALIBRATION = 0;
constexpr std::uint32_t SGR_CALIBRATE = 1;

// Every state holds a 32-bit value. The numbers are sparse, and the highest is BLENDOPALPHA = 209,
// so kRenderStateLimit must grow if a higher one is added.
enum class RenderState : std::uint32_t {
    ZENABLE = 7,
    FILLMODE = 8,
    SHADEMODE = 9,
    ZWRITEENABLE = 14,
    ALPHATESTENABLE = 15,
    LASTPIXEL = 16,
    SRCBLEND = 19,
    DESTBLEND = 20,
    CULLMODE = 22,
    ZFUNC = 23,
    // Compared with alpha on a 0..255 scale, so 128 stands for about one half.
    ALPHAREF = 24,
    ALPHAFUNC = 25,
    DITHERENABLE = 26,
    ALPHABLENDENABLE = 27,
    FOGENABLE = 28,
    SPECULARENABLE = 29,
    FOGCOLOR = 34,
    FOGTABLEMODE = 35,
    // The fog distances and density are floats passed as their bit pattern: 1.0f is stored as
    // 0x3F800000, not as 1. The same holds for the point sizes and scales, the tween factor and
    // both depth biases.
    FOGSTART = 36,
    FOGEND = 37,
    FOGDENSITY = 38,
    RANGEFOGENABLE = 48,
    STENCILENABLE = 52,
    STENCILFAIL = 53,
    STENCILZFAIL = 54,
    STENCILPASS = 55,
    STENCILFUNC = 56,
    STENCILREF = 57,
    STENCILMASK = 58,
    STENCILWRITEMASK = 59,
    TEXTUREFACTOR = 60,
    CLIPPING = 136,
    LIGHTING = 137,
    AMBIENT = 139,
    FOGVERTEXMODE = 140,
    COLORVERTEX = 141,
    LOCALVIEWER = 142,
    NORMALIZENORMALS = 143,
    DIFFUSEMATERIALSOURCE = 145,
    SPECULARMATERIALSOURCE = 146,
    AMBIENTMATERIALSOURCE = 147,
    EMISSIVEMATERIALSOURCE = 148,
    VERTEXBLEND = 151,
    // One bit per plane: planes 0 and 2 together are 1 + 4 = 5.
    CLIPPLANEENABLE = 152,
    POINTSIZE = 154,
    POINTSIZE_MIN = 155,
    POINTSPRITEENABLE = 156,
    POINTSCALEENABLE = 157,
    POINTSCALE_A = 158,
    POINTSCALE_B = 159,
    POINTSCALE_C = 160,
    MULTISAMPLEANTIALIAS = 161,
    POINTSIZE_MAX = 166,
    INDEXEDVERTEXBLENDENABLE = 167,
    // A mask with red 1, green 2, blue 4 and alpha 8, so 15 writes all channels and 7 leaves alpha
    // untouched.
    COLORWRITEENABLE = 168,
    TWEENFACTOR = 170,
    BLENDOP = 171,
    SCISSORTESTENABLE = 174,
    SLOPESCALEDEPTHBIAS = 175,
    ENABLEADAPTIVETESSELLATION = 184,
    BLENDFACTOR = 193,
    DEPTHBIAS = 195,
    // While this is off, the alpha channel blends with SRCBLEND, DESTBLEND and BLENDOP, and the
    // three states below have no effect.
    SEPARATEALPHABLENDENABLE = 206,
    SRCBLENDALPHA = 207,
    DESTBLENDALPHA = 208,
    BLENDOPALPHA = 209,
};
// One past the highest render-state number.
constexpr std::uint32_t kRenderStateLimit = 210;
// The value a new device holds; autoDepth: the device was made with a depth buffer.
std::uint32_t defaultRenderState(RenderState state, bool autoDepth);

enum class SamplerState : std::uint32_t {
    ADDRESSU = 1,
    ADDRESSV = 2,
    ADDRESSW = 3,
    BORDERCOLOR = 4,
    MAGFILTER = 5,
    MINFILTER = 6,
    MIPFILTER = 7,
    // A float passed as its bit pattern.
    MIPMAPLODBIAS = 8,
    // Names the most detailed level that may be used: 0 allows the whole chain, and 2 keeps levels
    // 0 and 1 from being sampled.
    MAXMIPLEVEL = 9,
    MAXANISOTROPY = 10,
    SRGBTEXTURE = 11,
    ELEMENTINDEX = 12,
    DMAPOFFSET = 13,
};
// One past DMAPOFFSET = 13; slot 0 of a table of this size stays unused.
constexpr std::uint32_t kSamplerStateLimit = 14;
constexpr unsigned kMaxSamplers = 16;
std::uint32_t defaultSamplerState(SamplerState state);

// These states exist once per texture stage, so a full table has kMaxTextureStages rows of
// kStageStateLimit entries.
enum class StageState : std::uint32_t {
    COLOROP = 1,
    COLORARG1 = 2,
    COLORARG2 = 3,
    ALPHAOP = 4,
    ALPHAARG1 = 5,
    ALPHAARG2 = 6,
    // The four matrix entries, and the luminance scale and offset further down, are floats passed
    // as bit patterns.
    BUMPENVMAT00 = 7,
    BUMPENVMAT01 = 8,
    BUMPENVMAT10 = 9,
    BUMPENVMAT11 = 10,
    TEXCOORDINDEX = 11,
    BUMPENVLSCALE = 22,
    BUMPENVLOFFSET = 23,
    TEXTURETRANSFORMFLAGS = 24,
    // The third argument, read only by the operations that take three, MULTIPLYADD and LERP.
    COLORARG0 = 26,
    ALPHAARG0 = 27,
    // Chooses where the stage's result goes, ta::CURRENT or ta::TEMP.
    RESULTARG = 28,
    CONSTANT = 32,
};
constexpr std::uint32_t kStageStateLimit = 33;
constexpr unsigned kMaxTextureStages = 8;
std::uint32_t defaultStageState(unsigned stage, StageState state);

// Texture-stage operations (COLOROP, ALPHAOP).
enum class TextureOp : std::uint32_t {
    // As a colour operation this switches off the stage and all stages after it.
    DISABLE = 1,
    SELECTARG1 = 2,
    SELECTARG2 = 3,
    MODULATE = 4,
    MODULATE2X = 5,
    MODULATE4X = 6,
    ADD = 7,
    // Adds and then subtracts 0.5, so one argument can act as a signed offset: 0.75 with 0.25
    // gives 0.5.
    ADDSIGNED = 8,
    ADDSIGNED2X = 9,
    SUBTRACT = 10,
    // The sum less the product, which does not exceed 1 for inputs in 0..1: 0.5 and 0.5 give 0.75.
    ADDSMOOTH = 11,
    BLENDDIFFUSEALPHA = 12,
    BLENDTEXTUREALPHA = 13,
    BLENDFACTORALPHA = 14,
    BLENDTEXTUREALPHAPM = 15,
    BLENDCURRENTALPHA = 16,
    PREMODULATE = 17,
    MODULATEALPHA_ADDCOLOR = 18,
    MODULATECOLOR_ADDALPHA = 19,
    MODULATEINVALPHA_ADDCOLOR = 20,
    MODULATEINVCOLOR_ADDALPHA = 21,
    BUMPENVMAP = 22,
    BUMPENVMAPLUMINANCE = 23,
    DOTPRODUCT3 = 24,
    MULTIPLYADD = 25,
    // Argument 0 is the weight of argument 1: with weight 0.25, values 1 and 0 give 0.25.
    LERP = 26,
};

// Texture-stage arguments; the two modifier bits combine with a source.
namespace ta {
constexpr std::uint32_t DIFFUSE = 0;
constexpr std::uint32_t CURRENT = 1;
constexpr std::uint32_t TEXTURE = 2;
constexpr std::uint32_t TFACTOR = 3;
constexpr std::uint32_t SPECULAR = 4;
constexpr std::uint32_t TEMP = 5;
constexpr std::uint32_t CONSTANT = 6;
// Separates the source from the modifiers. TEXTURE | COMPLEMENT is 0x12; masked with 0xF it gives
// 2, the texture, and the rest asks for one minus its value.
constexpr std::uint32_t SELECTMASK = 0xF;
constexpr std::uint32_t COMPLEMENT = 0x10;
constexpr std::uint32_t ALPHAREPLICATE = 0x20;
}  // namespace ta

// TEXCOORDINDEX: the low 16 bits name the coordinate set, the high ones the generation.
namespace tci {
constexpr std::uint32_t PASSTHRU = 0;
// Generation modes are numbers in the upper half, not single bits: 0x30000 is a mode of its own.
// SPHEREMAP with set 1 is 0x40001.
constexpr std::uint32_t CAMERASPACENORMAL = 0x10000;
constexpr std::uint32_t CAMERASPACEPOSITION = 0x20000;
constexpr std::uint32_t CAMERASPACEREFLECTIONVECTOR = 0x30000;
constexpr std::uint32_t SPHEREMAP = 0x40000;
}  // namespace tci

// TEXTURETRANSFORMFLAGS.
namespace ttff {
constexpr std::uint32_t DISABLE = 0;
constexpr std::uint32_t COUNT1 = 1;
constexpr std::uint32_t COUNT2 = 2;
constexpr std::uint32_t COUNT3 = 3;
constexpr std::uint32_t COUNT4 = 4;
// A flag added to a count. COUNT3 | PROJECTED is 259 and divides the first two coordinates by the
// third.
constexpr std::uint32_t PROJECTED = 256;
}  // namespace ttff

enum class Blend : std::uint32_t {
    ZERO = 1,
    ONE = 2,
    SRCCOLOR = 3,
    INVSRCCOLOR = 4,
    SRCALPHA = 5,
    INVSRCALPHA = 6,
    DESTALPHA = 7,
    INVDESTALPHA = 8,
    DESTCOLOR = 9,
    INVDESTCOLOR = 10,
    // The colour factor is the smaller of source alpha and one minus destination alpha; for the
    // alpha channel it is 1.
    SRCALPHASAT = 11,
    // Numbers 12 and 13 are not defined here, so the values are not contiguous.
    BLENDFACTOR = 14,
    INVBLENDFACTOR = 15,
};
// SUBTRACT takes the destination from the source, and REVSUBTRACT the source from the destination.
enum class BlendOp : std::uint32_t { ADD = 1, SUBTRACT = 2, REVSUBTRACT = 3, MIN = 4, MAX = 5 };
// The new value stands on the left: LESS passes when the incoming depth is below the stored one.
// Value n matches bit n - 1 of Caps::alphaCmpCaps.
enum class CmpFunc : std::uint32_t {
    NEVER = 1,
    LESS = 2,
    EQUAL = 3,
    LESSEQUAL = 4,
    GREATER = 5,
    NOTEQUAL = 6,
    GREATEREQUAL = 7,
    ALWAYS = 8,
};
// Names the winding that is thrown away, not the one that is drawn.
enum class Cull : std::uint32_t { NONE = 1, CW = 2, CCW = 3 };
enum class FillMode : std::uint32_t { POINT = 1, WIREFRAME = 2, SOLID = 3 };
enum class ShadeMode : std::uint32_t { FLAT = 1, GOURAUD = 2 };
enum class FogMode : std::uint32_t { NONE = 0, EXP = 1, EXP2 = 2, LINEAR = 3 };
enum class StencilOp : std::uint32_t {
    KEEP = 1,
    ZERO = 2,
    REPLACE = 3,
    // The SAT forms stop at the ends of the range, while INCR and DECR wrap: with 8 stencil bits
    // INCR turns 255 into 0.
    INCRSAT = 4,
    DECRSAT = 5,
    INVERT = 6,
    INCR = 7,
    DECR = 8,
};
enum class MaterialColorSource : std::uint32_t { MATERIAL = 0, COLOR1 = 1, COLOR2 = 2 };
// Numbered from 0, unlike the imagefilter constants of the texture loader, where NONE is 1 and
// LINEAR is 3. The two sets must not be mixed.
enum class TextureFilter : std::uint32_t { NONE = 0, POINT = 1, LINEAR = 2, ANISOTROPIC = 3 };
enum class TextureAddress : std::uint32_t { WRAP = 1, MIRROR = 2, CLAMP = 3, BORDER = 4, MIRRORONCE = 5 };

// The texture matrix of stage n is 16 + n. The values reach 256 with wide gaps, so they need
// mapping before they can index a compact table.
enum class TransformType : std::uint32_t {
    VIEW = 2,
    PROJECTION = 3,
    TEXTURE0 = 16,
    TEXTURE1 = 17,
    TEXTURE2 = 18,
    TEXTURE3 = 19,
    TEXTURE4 = 20,
    TEXTURE5 = 21,
    TEXTURE6 = 22,
    TEXTURE7 = 23,
    WORLD = 256,
};

// Lists use separate vertices per primitive, strips and fans share them: 4 triangles take 12
// vertices as a list but 6 as a strip or fan.
enum class PrimitiveType : std::uint32_t {
    POINTLIST = 1,
    LINELIST = 2,
    LINESTRIP = 3,
    TRIANGLELIST = 4,
    TRIANGLESTRIP = 5,
    TRIANGLEFAN = 6,
};
// Vertices (or indices) that primitiveCount primitives of a type read.
unsigned vertexCountFor(PrimitiveType type, unsigned primitiveCount);

// The loaders cast a loop index 0..5 to this type, so the values must stay contiguous and in the
// order of the file's faces.
enum class CubeFace : std::uint32_t {
    POSITIVE_X = 0,
    NEGATIVE_X = 1,
    POSITIVE_Y = 2,
    NEGATIVE_Y = 3,
    POSITIVE_Z = 4,
    NEGATIVE_Z = 5,
};

// Row-major 4x4 matrix, row vectors (v' = v * M).
struct Matrix {
    // A default matrix is all zeros, not the identity; use identity() for a neutral one.
    std::array<float, 16> m{};
    // No bounds check; both indices must be 0..3. With row vectors the translation sits in the
    // last row, so at(3, 0) is m[12].
    float& at(int row, int col) { return m[static_cast<std::size_t>(row * 4 + col)]; }
    float at(int row, int col) const { return m[static_cast<std::size_t>(row * 4 + col)]; }
    static Matrix identity() {
        Matrix r;
        // The diagonal elements are 5 apart, since row * 4 + col with equal indices is 5 * row.
        r.m[0] = r.m[5] = r.m[10] = r.m[15] = 1.0f;
        return r;
    }
    // Exact comparison of each float: 0.0 equals -0.0, and a matrix that contains a NaN differs
    // even from itself.
    bool operator==(const Matrix&) const = default;
};

struct Vector3 {
    float x = 0, y = 0, z = 0;
    bool operator==(const Vector3&) const = default;
};

// Channels are floats in r, g, b, a order and are not clamped here. This differs from packed
// colours, which carry alpha in the top byte.
struct ColorValue {
    float r = 0, g = 0, b = 0, a = 0;
    bool operator==(const ColorValue&) const = default;
};

enum class LightType : std::uint32_t { POINT = 1, SPOT = 2, DIRECTIONAL = 3 };

// One record for all three light types, so which fields matter depends on `type`: a directional
// light has no use for position or range, and only a spot light uses the cone fields.
struct Light {
    LightType type = LightType::POINT;
    ColorValue diffuse, specular, ambient;
    Vector3 position, direction;
    // The three attenuation terms multiply 1, d and d squared in a divisor: 1, 0 and 0.25 at
    // distance 2 give 1 / 2. Theta is the inner and phi the outer cone angle, both in radians.
    float range = 0, falloff = 0, attenuation0 = 0, attenuation1 = 0, attenuation2 = 0, theta = 0, phi = 0;
    bool operator==(const Light&) const = default;
};
constexpr unsigned kMaxLights = 8;

struct Material {
    ColorValue diffuse, ambient, specular, emissive;
    float power = 0;
    bool operator==(const Material&) const = default;
};

// The default has the full depth range but no area, so width and height must be set before use.
struct Viewport {
    std::uint32_t x = 0, y = 0, width = 0, height = 0;
    float minZ = 0.0f, maxZ = 1.0f;
    bool operator==(const Viewport&) const = default;
};

// Right and bottom lie just outside the area, so the width is right - left: 10 to 30 covers 20
// pixels.
struct Rect {
    std::int32_t left = 0, top = 0, right = 0, bottom = 0;
    bool operator==(const Rect&) const = default;
};

using Plane = std::array<float, 4>;  // a, b, c, d of a*x + b*y + c*z + d*w
constexpr unsigned kMaxClipPlanes = 6;

// One 16-bit output level per 8-bit input and channel. The default maps everything to 0; an
// unchanged picture needs i * 257 at entry i, which ends at 255 * 257 = 65535.
struct GammaRamp {
    std::array<std::uint16_t, 256> red{}, green{}, blue{};
    bool operator==(const GammaRamp&) const = default;
};

struct DisplayMode {
    std::uint32_t width = 0, height = 0, refreshRate = 0;
    Format format = Format::UNKNOWN;
    bool operator==(const DisplayMode&) const = default;
};

struct AdapterIdentifier {
    std::string driver;
    std::string description;
    std::string deviceName;
    std::uint64_t driverVersion = 0;
    std::uint32_t vendorId = 0, deviceId = 0, subSysId = 0, revision = 0;
    std::array<std::uint8_t, 16> deviceIdentifier{};
    std::uint32_t whqlLevel = 0;
};

// A display device as the video-memory query sees it: local video memory in
// bytes, -1 when it cannot be measured.
struct DisplayDevice {
    std::string driver;
    std::string description;
    std::int64_t localVideoMemory = -1;
};

// Shader versions as the device reports them.
constexpr std::uint32_t vertexShaderVersion(unsigned major, unsigned minor) {
    // The upper half marks a vertex shader, so version 3.0 is 0xFFFE0300. Major and minor must
    // each fit in 8 bits, or they would run into the neighbouring field.
    return 0xFFFE0000u | (major << 8) | minor;
}
constexpr std::uint32_t pixelShaderVersion(unsigned major, unsigned minor) {
    // The marker differs from the vertex one by a single bit, and 2.0 is 0xFFFF0200. Within one
    // kind, versions can be compared as plain integers, but not across kinds.
    return 0xFFFF0000u | (major << 8) | minor;
}
// Drops the marker, so it works for both kinds: 0xFFFE0300 >> 8 ends in 0x03.
constexpr unsigned shaderMajor(std::uint32_t version) { return (version >> 8) & 0xFF; }
constexpr unsigned shaderMinor(std::uint32_t version) { return version & 0xFF; }

namespace caps {
// devCaps
constexpr std::uint32_t DEVCAPS_HWTRANSFORMANDLIGHT = 0x10000;
constexpr std::uint32_t DEVCAPS_PUREDEVICE = 0x100000;
// textureCaps
constexpr std::uint32_t PTEXTURECAPS_POW2 = 0x2;
constexpr std::uint32_t PTEXTURECAPS_ALPHA = 0x4;
// Makes the 2D requirement check raise the shorter side to the longer one.
constexpr std::uint32_t PTEXTURECAPS_SQUAREONLY = 0x20;
// Softens POW2: the 2D requirement check rounds sizes only if POW2 is set and this is not.
constexpr std::uint32_t PTEXTURECAPS_NONPOW2CONDITIONAL = 0x100;
constexpr std::uint32_t PTEXTURECAPS_PROJECTED = 0x400;
constexpr std::uint32_t PTEXTURECAPS_CUBEMAP = 0x800;
constexpr std::uint32_t PTEXTURECAPS_MIPMAP = 0x4000;
// Separate from PTEXTURECAPS_MIPMAP: the cube check needs both bits for more than one level.
constexpr std::uint32_t PTEXTURECAPS_MIPCUBEMAP = 0x10000;
// textureFilterCaps and cubeTextureFilterCaps
constexpr std::uint32_t PTFILTERCAPS_MINFPOINT = 0x100;
// Each filter kind has its own byte: minification from bit 8, mip from bit 16, magnification from
// bit 24. Within it TextureFilter value n is bit n - 1, so linear minification is 1 << 9 = 0x200.
constexpr std::uint32_t PTFILTERCAPS_MINFLINEAR = 0x200;
constexpr std::uint32_t PTFILTERCAPS_MINFANISOTROPIC = 0x400;
constexpr std::uint32_t PTFILTERCAPS_MIPFPOINT = 0x10000;
constexpr std::uint32_t PTFILTERCAPS_MIPFLINEAR = 0x20000;
constexpr std::uint32_t PTFILTERCAPS_MAGFPOINT = 0x1000000;
constexpr std::uint32_t PTFILTERCAPS_MAGFLINEAR = 0x2000000;
constexpr std::uint32_t PTFILTERCAPS_MAGFANISOTROPIC = 0x4000000;
// textureAddressCaps
constexpr std::uint32_t PTADDRESSCAPS_WRAP = 0x1;
constexpr std::uint32_t PTADDRESSCAPS_MIRROR = 0x2;
constexpr std::uint32_t PTADDRESSCAPS_CLAMP = 0x4;
constexpr std::uint32_t PTADDRESSCAPS_BORDER = 0x8;
// This bit breaks the row of address modes. The first four match 1 << (TextureAddress - 1), but
// MIRRORONCE, mode 5, is 0x20 and not 0x10, so its bit cannot be computed that way.
constexpr std::uint32_t PTADDRESSCAPS_INDEPENDENTUV = 0x10;
constexpr std::uint32_t PTADDRESSCAPS_MIRRORONCE = 0x20;
// rasterCaps
constexpr std::uint32_t PRASTERCAPS_FOGVERTEX = 0x80;
constexpr std::uint32_t PRASTERCAPS_FOGTABLE = 0x100;
constexpr std::uint32_t PRASTERCAPS_MIPMAPLODBIAS = 0x2000;
constexpr std::uint32_t PRASTERCAPS_FOGRANGE = 0x10000;
constexpr std::uint32_t PRASTERCAPS_ANISOTROPY = 0x20000;
constexpr std::uint32_t PRASTERCAPS_SCISSORTEST = 0x1000000;
constexpr std::uint32_t PRASTERCAPS_SLOPESCALEDEPTHBIAS = 0x2000000;
constexpr std::uint32_t PRASTERCAPS_DEPTHBIAS = 0x4000000;
// primitiveMiscCaps
constexpr std::uint32_t PMISCCAPS_CULLNONE = 0x10;
// The three cull bits are 1 << (Cull + 3): CW, value 2, gives 1 << 5 = 0x20.
constexpr std::uint32_t PMISCCAPS_CULLCW = 0x20;
constexpr std::uint32_t PMISCCAPS_CULLCCW = 0x40;
constexpr std::uint32_t PMISCCAPS_COLORWRITEENABLE = 0x80;
constexpr std::uint32_t PMISCCAPS_CLIPPLANESCALEDPOINTS = 0x100;
// Tells whether stages may use the ta::TEMP register.
constexpr std::uint32_t PMISCCAPS_TSSARGTEMP = 0x400;
constexpr std::uint32_t PMISCCAPS_BLENDOP = 0x800;
constexpr std::uint32_t PMISCCAPS_SEPARATEALPHABLEND = 0x20000;
// alphaCmpCaps: one bit per comparison, 1 << (CmpFunc - 1)
constexpr std::uint32_t PCMPCAPS_GREATEREQUAL = 0x40;
// Eight bits for the eight comparisons, NEVER at 0x1 up to ALWAYS at 0x80.
constexpr std::uint32_t PCMPCAPS_ALL = 0xFF;
// caps2
constexpr std::uint32_t CAPS2_CANAUTOGENMIPMAP = 0x40000000;
constexpr std::uint32_t CAPS2_FULLSCREENGAMMA = 0x20000;
}  // namespace caps

// Device capabilities: the fields the renderer reads.
struct Caps {
    // The defaults describe a hardware device that reports no abilities, so a field that is not
    // filled in reads as unsupported.
    DeviceType deviceType = DeviceType::HAL;
    std::uint32_t adapterOrdinal = 0;
    std::uint32_t caps2 = 0;
    std::uint32_t presentationIntervals = 0;
    std::uint32_t devCaps = 0;
    std::uint32_t primitiveMiscCaps = 0;
    std::uint32_t rasterCaps = 0;
    std::uint32_t textureCaps = 0;
    std::uint32_t textureFilterCaps = 0;
    std::uint32_t cubeTextureFilterCaps = 0;
    std::uint32_t textureAddressCaps = 0;
    std::uint32_t alphaCmpCaps = 0;
    std::uint32_t textureOpCaps = 0;
    std::uint32_t stencilCaps = 0;
    // The loader's size check takes 0 in this field or the next as no limit, not as a maximum of
    // zero.
    std::uint32_t maxTextureWidth = 0;
    std::uint32_t maxTextureHeight = 0;
    std::uint32_t maxTextureAspectRatio = 0;
    std::uint32_t maxAnisotropy = 0;
    std::uint32_t maxTextureBlendStages = 0;
    std::uint32_t maxSimultaneousTextures = 0;
    std::uint32_t maxActiveLights = 0;
    std::uint32_t maxUserClipPlanes = 0;
    std::uint32_t maxVertexBlendMatrices = 0;
    float maxPointSize = 0;
    std::uint32_t maxPrimitiveCount = 0;
    std::uint32_t maxVertexIndex = 0;
    std::uint32_t maxStreams = 0;
    std::uint32_t maxStreamStride = 0;
    std::uint32_t vertexShaderVersion = 0;
    std::uint32_t maxVertexShaderConst = 0;
    std::uint32_t pixelShaderVersion = 0;
    std::uint32_t numSimultaneousRTs = 0;
};

// Describes one level, not the whole texture: fillLevel takes its loop bounds and texel size from
// width and height, so each mip must be described anew.
struct SurfaceDesc {
    Format format = Format::UNKNOWN;
    ResourceType type = ResourceType::SURFACE;
    std::uint32_t usage = 0;
    Pool pool = Pool::DEFAULT;
    MultiSampleType multiSampleType = 0;
    std::uint32_t multiSampleQuality = 0;
    std::uint32_t width = 0, height = 0;
};

struct LockedRect {
    std::int32_t pitch = 0;  // bytes from one row (of blocks, when compressed) to the next
    // Points at the first row and may be used only until the level is unlocked. Row y starts y *
    // pitch bytes further on, and the pitch can exceed the bytes a row needs.
    void* bits = nullptr;
};

// Vertex declaration elements.
enum class DeclType : std::uint8_t {
    FLOAT1 = 0,
    FLOAT2 = 1,
    FLOAT3 = 2,
    FLOAT4 = 3,
    // Four bytes in BGRA memory order that a shader receives as red, green, blue, alpha in 0..1.
    D3DCOLOR = 4,
    // Reaches the shader as whole numbers 0..255, which suits blend indices. The types ending in N
    // are scaled instead, so 255 in UBYTE4N arrives as 1.0.
    UBYTE4 = 5,
    SHORT2 = 6,
    SHORT4 = 7,
    UBYTE4N = 8,
    SHORT2N = 9,
    SHORT4N = 10,
    USHORT2N = 11,
    USHORT4N = 12,
    UDEC3 = 13,
    DEC3N = 14,
    FLOAT16_2 = 15,
    FLOAT16_4 = 16,
    UNUSED = 17,
};
// Bytes of one element of a declaration type (0 for UNUSED).
unsigned declTypeSize(DeclType t);

enum class DeclUsage : std::uint8_t {
    POSITION = 0,
    BLENDWEIGHT = 1,
    BLENDINDICES = 2,
    NORMAL = 3,
    PSIZE = 4,
    TEXCOORD = 5,
    TANGENT = 6,
    BINORMAL = 7,
    TESSFACTOR = 8,
    // A position already in screen space; such vertices skip transformation and lighting.
    POSITIONT = 9,
    COLOR = 10,
    FOG = 11,
    DEPTH = 12,
    SAMPLE = 13,
};

enum class DeclMethod : std::uint8_t { DEFAULT = 0 };

// One attribute of a vertex: where its bytes lie (stream and byte offset), how they are stored,
// and what they mean. After a FLOAT3 position at offset 0, a normal in the same stream would start
// at 12.
struct VertexElement {
    std::uint16_t stream = 0;
    std::uint16_t offset = 0;
    DeclType type = DeclType::FLOAT3;
    DeclMethod method = DeclMethod::DEFAULT;
    DeclUsage usage = DeclUsage::POSITION;
    // Tells apart elements of the same usage, such as texture coordinate sets 0 and 1.
    std::uint8_t usageIndex = 0;
    // Compares all six fields, so an element can be tested against kDeclEnd directly.
    bool operator==(const VertexElement&) const = default;
};
// The end marker of an element list.
constexpr VertexElement kDeclEnd{0xFF, 0, DeclType::UNUSED, DeclMethod::DEFAULT, DeclUsage::POSITION, 0};

}  // namespace platform::gfx
