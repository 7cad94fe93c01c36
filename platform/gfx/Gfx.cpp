/*
 * Holds the format arithmetic, default device state values and backend registry of the graphics
 * layer. The size helpers build on one another: blockBytes decides whether a format is compressed,
 * and rowPitch and rowCount use that to measure rows of blocks instead of rows of pixels. The
 * default tables give the value a render, sampler or stage state has before it is set, encoded as
 * the 32-bit word the device setters take. The registry is the only shared mutable state; its
 * mutex is held while the map is read or changed, but not while a factory runs.
 */
#include "platform/gfx/Gfx.h"

#include <algorithm>
#include <bit>
#include <cstdio>
#include <map>
#include <mutex>

namespace platform::gfx {

std::string resultName(Result r) {
    // There is no default case, so a value outside the list leaves the switch and is printed as
    // hexadecimal below.
    switch (r) {
    case Result::Ok: return "Ok";
    case Result::Fail: return "Fail";
    case Result::OutOfMemory: return "OutOfMemory";
    case Result::InvalidArg: return "InvalidArg";
    case Result::OutOfVideoMemory: return "OutOfVideoMemory";
    case Result::WasStillDrawing: return "WasStillDrawing";
    case Result::WrongTextureFormat: return "WrongTextureFormat";
    case Result::UnsupportedColorOperation: return "UnsupportedColorOperation";
    case Result::UnsupportedColorArg: return "UnsupportedColorArg";
    case Result::UnsupportedAlphaOperation: return "UnsupportedAlphaOperation";
    case Result::UnsupportedAlphaArg: return "UnsupportedAlphaArg";
    case Result::TooManyOperations: return "TooManyOperations";
    case Result::ConflictingTextureFilter: return "ConflictingTextureFilter";
    case Result::UnsupportedFactorValue: return "UnsupportedFactorValue";
    case Result::ConflictingRenderState: return "ConflictingRenderState";
    case Result::UnsupportedTextureFilter: return "UnsupportedTextureFilter";
    case Result::ConflictingTexturePalette: return "ConflictingTexturePalette";
    case Result::DriverInternalError: return "DriverInternalError";
    case Result::NotFound: return "NotFound";
    case Result::MoreData: return "MoreData";
    case Result::DeviceLost: return "DeviceLost";
    case Result::DeviceNotReset: return "DeviceNotReset";
    case Result::NotAvailable: return "NotAvailable";
    case Result::InvalidDevice: return "InvalidDevice";
    case Result::InvalidCall: return "InvalidCall";
    case Result::InvalidData: return "InvalidData";
    }
    // The text needs 11 characters with its terminator: "0x", eight digits and the null. A value
    // of 5 gives "0x00000005".
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(r));
    return text;
}

// Gives 0 for formats with no plain per-pixel size here, which includes the block-compressed and
// depth formats. Use rowPitch for storage sizes, as it handles those two kinds before it comes to
// this function.
unsigned bytesPerPixel(Format f) {
    switch (f) {
    case Format::A8R8G8B8:
    case Format::X8R8G8B8:
    case Format::A2B10G10R10:
    case Format::A8B8G8R8:
    case Format::X8B8G8R8:
    case Format::G16R16:
    case Format::A2R10G10B10:
    case Format::G16R16F:
    case Format::R32F: return 4;
    case Format::R8G8B8: return 3;
    case Format::R5G6B5:
    case Format::X1R5G5B5:
    case Format::A1R5G5B5:
    case Format::A4R4G4B4:
    case Format::A8R3G3B2:
    case Format::X4R4G4B4:
    case Format::A8L8:
    case Format::R16F: return 2;
    case Format::R3G3B2:
    case Format::A8:
    case Format::L8: return 1;
    case Format::A16B16G16R16:
    case Format::A16B16G16R16F:
    case Format::G32R32F: return 8;
    case Format::A32B32G32R32F: return 16;
    default: return 0;
    }
}

bool isCompressed(Format f) { return blockBytes(f) != 0; }

bool isDepthFormat(Format f) {
    switch (f) {
    case Format::D16_LOCKABLE:
    case Format::D32:
    case Format::D15S1:
    case Format::D24S8:
    case Format::D24X8:
    case Format::D24X4S4:
    case Format::D16: return true;
    default: return false;
    }
}

// Bytes of one block of 4 by 4 pixels. The 0 for other formats is what isCompressed tests, so a
// new compressed format must be added here for isCompressed, rowPitch and rowCount to treat it as
// one.
unsigned blockBytes(Format f) {
    switch (f) {
    case Format::DXT1: return 8;
    case Format::DXT2:
    case Format::DXT3:
    case Format::DXT4:
    case Format::DXT5: return 16;
    default: return 0;
    }
}

// Bytes a depth format takes per pixel when the backend stores it.
static unsigned depthBytes(Format f) { return f == Format::D16 || f == Format::D16_LOCKABLE || f == Format::D15S1 ? 2 : 4; }

unsigned rowPitch(Format f, unsigned width) {
    // Widths round up to whole blocks, since a partly covered block is still stored in full. DXT1
    // at width 10 takes (10 + 3) / 4 = 3 blocks of 8 bytes, 24 in all.
    if (unsigned block = blockBytes(f)) return ((width + 3) / 4) * block;
    // Depth formats must be caught before the last line, because bytesPerPixel returns 0 for them
    // and the pitch would come out as 0.
    if (isDepthFormat(f)) return width * depthBytes(f);
    return width * bytesPerPixel(f);
}

// Counts rows of blocks for compressed formats, so that pitch times count is the size of a level:
// height 10 gives 3 rows, not 10.
unsigned rowCount(Format f, unsigned height) { return isCompressed(f) ? (height + 3) / 4 : height; }

// Counts the levels down to 1 by 1, the full size included. For 256 by 64 the height reaches 1 at
// the seventh level and the width at the ninth, so the result is 9.
std::uint32_t mipChainLength(std::uint32_t width, std::uint32_t height) {
    std::uint32_t levels = 1;
    while (width > 1 || height > 1) {
        // The shorter side stays at 1 while the longer one goes on halving; without the clamp it
        // would become 0.
        width = std::max(width / 2, 1u);
        height = std::max(height / 2, 1u);
        ++levels;
    }
    return levels;
}

unsigned vertexCountFor(PrimitiveType type, unsigned primitiveCount) {
    // Strips and fans add a constant to the count, so without this test drawing nothing would
    // still ask for one or two vertices.
    if (primitiveCount == 0) return 0;
    switch (type) {
    case PrimitiveType::POINTLIST: return primitiveCount;
    case PrimitiveType::LINELIST: return primitiveCount * 2;
    case PrimitiveType::LINESTRIP: return primitiveCount + 1;
    case PrimitiveType::TRIANGLELIST: return primitiveCount * 3;
    // After the first triangle each further one adds a single vertex: 10 triangles take 12
    // vertices here and 30 as a list.
    case PrimitiveType::TRIANGLESTRIP:
    case PrimitiveType::TRIANGLEFAN: return primitiveCount + 2;
    }
    return 0;
}

// Bytes one vertex element of this type takes. The packed and normalised types count by their
// stored width, so four bytes or two 16-bit values are 4 and four 16-bit values are 8.
unsigned declTypeSize(DeclType t) {
    switch (t) {
    case DeclType::FLOAT1: return 4;
    case DeclType::FLOAT2: return 8;
    case DeclType::FLOAT3: return 12;
    case DeclType::FLOAT4: return 16;
    case DeclType::D3DCOLOR:
    case DeclType::UBYTE4:
    case DeclType::SHORT2:
    case DeclType::UBYTE4N:
    case DeclType::SHORT2N:
    case DeclType::USHORT2N:
    case DeclType::UDEC3:
    case DeclType::DEC3N:
    case DeclType::FLOAT16_2: return 4;
    case DeclType::SHORT4:
    case DeclType::SHORT4N:
    case DeclType::USHORT4N:
    case DeclType::FLOAT16_4: return 8;
    case DeclType::UNUSED: return 0;
    }
    return 0;
}

namespace {

// Render states are 32-bit words even where they mean a float, so the float's bit pattern is
// passed on and not its rounded value: 1.0f becomes 0x3F800000, not 1.
constexpr std::uint32_t floatBits(float f) { return std::bit_cast<std::uint32_t>(f); }

}  // namespace

std::uint32_t defaultRenderState(RenderState state, bool autoDepth) {
    switch (state) {
    // The one default that depends on the device: depth testing starts enabled only when the
    // caller says there is an automatic depth buffer.
    case RenderState::ZENABLE: return autoDepth ? 1 : 0;
    case RenderState::FILLMODE: return static_cast<std::uint32_t>(FillMode::SOLID);
    case RenderState::SHADEMODE: return static_cast<std::uint32_t>(ShadeMode::GOURAUD);
    case RenderState::ZWRITEENABLE:
    case RenderState::LASTPIXEL:
    case RenderState::CLIPPING:
    case RenderState::LIGHTING:
    case RenderState::COLORVERTEX:
    case RenderState::LOCALVIEWER:
    case RenderState::MULTISAMPLEANTIALIAS: return 1;
    case RenderState::SRCBLEND:
    case RenderState::SRCBLENDALPHA: return static_cast<std::uint32_t>(Blend::ONE);
    case RenderState::DESTBLEND:
    case RenderState::DESTBLENDALPHA: return static_cast<std::uint32_t>(Blend::ZERO);
    case RenderState::CULLMODE: return static_cast<std::uint32_t>(Cull::CCW);
    case RenderState::ZFUNC: return static_cast<std::uint32_t>(CmpFunc::LESSEQUAL);
    case RenderState::ALPHAFUNC:
    case RenderState::STENCILFUNC: return static_cast<std::uint32_t>(CmpFunc::ALWAYS);
    case RenderState::STENCILFAIL:
    case RenderState::STENCILZFAIL:
    case RenderState::STENCILPASS: return static_cast<std::uint32_t>(StencilOp::KEEP);
    case RenderState::STENCILMASK:
    case RenderState::STENCILWRITEMASK:
    case RenderState::TEXTUREFACTOR:
    case RenderState::BLENDFACTOR: return 0xFFFFFFFFu;
    case RenderState::DIFFUSEMATERIALSOURCE: return static_cast<std::uint32_t>(MaterialColorSource::COLOR1);
    case RenderState::SPECULARMATERIALSOURCE: return static_cast<std::uint32_t>(MaterialColorSource::COLOR2);
    case RenderState::FOGEND:
    case RenderState::FOGDENSITY:
    case RenderState::POINTSIZE:
    case RenderState::POINTSIZE_MIN:
    case RenderState::POINTSCALE_A: return floatBits(1.0f);
    case RenderState::POINTSIZE_MAX: return floatBits(64.0f);
    // One bit for each of the four colour channels, so all are written.
    case RenderState::COLORWRITEENABLE: return 0xF;
    case RenderState::BLENDOP:
    case RenderState::BLENDOPALPHA: return static_cast<std::uint32_t>(BlendOp::ADD);
    // States not listed start at 0, which also serves for float states that start at 0.0f, as its
    // bits are all zero.
    default: return 0;
    }
}

std::uint32_t defaultSamplerState(SamplerState state) {
    switch (state) {
    case SamplerState::ADDRESSU:
    case SamplerState::ADDRESSV:
    case SamplerState::ADDRESSW: return static_cast<std::uint32_t>(TextureAddress::WRAP);
    case SamplerState::MAGFILTER:
    case SamplerState::MINFILTER: return static_cast<std::uint32_t>(TextureFilter::POINT);
    case SamplerState::MAXANISOTROPY: return 1;
    default: return 0;
    }
}

// Only stage 0 starts active. Later stages have both operations disabled, so texture blending ends
// after the first until a caller turns more on.
std::uint32_t defaultStageState(unsigned stage, StageState state) {
    switch (state) {
    case StageState::COLOROP:
        return static_cast<std::uint32_t>(stage == 0 ? TextureOp::MODULATE : TextureOp::DISABLE);
    case StageState::ALPHAOP:
        return static_cast<std::uint32_t>(stage == 0 ? TextureOp::SELECTARG1 : TextureOp::DISABLE);
    case StageState::COLORARG1:
    case StageState::ALPHAARG1: return ta::TEXTURE;
    case StageState::COLORARG2:
    case StageState::ALPHAARG2:
    case StageState::COLORARG0:
    case StageState::ALPHAARG0:
    case StageState::RESULTARG: return ta::CURRENT;
    // Each stage reads the texture coordinate set with its own number, so stage 2 starts with set
    // 2.
    case StageState::TEXCOORDINDEX: return stage;
    default: return 0;
    }
}

namespace {

struct Registry {
    std::mutex mutex;
    // The transparent comparison lets find take a string_view without building a string for the
    // lookup.
    std::map<std::string, ApiFactory, std::less<>> factories;
};

Registry& registry() {
    // Made on first use, so a backend can register from a static initialiser in another source
    // file whatever order those run in. The language makes this first construction thread-safe.
    static Registry r;
    return r;
}

}  // namespace

void registerBackend(std::string name, ApiFactory factory) {
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    // Assigning through the index operator replaces the factory of a name already present, so the
    // last registration wins.
    r.factories[std::move(name)] = std::move(factory);
}

void unregisterBackend(std::string_view name) {
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    // An unknown name is ignored, so unregistering twice does no harm.
    if (auto it = r.factories.find(name); it != r.factories.end()) r.factories.erase(it);
}

// Returns a copy taken under the lock, in the map's sorted order and not in order of registration.
// A backend listed here may be gone by the time createApi is called.
std::vector<std::string> backendNames() {
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    std::vector<std::string> names;
    for (const auto& [name, factory] : r.factories) names.push_back(name);
    return names;
}

std::unique_ptr<Api> createApi(std::string_view name) {
    // The factory is copied out under the lock and called after it is released. A factory may
    // therefore use the registry itself without deadlocking on the mutex, and unregistering its
    // name meanwhile does not destroy the function being run.
    ApiFactory factory;
    {
        auto& r = registry();
        std::lock_guard lock(r.mutex);
        auto it = r.factories.find(name);
        if (it == r.factories.end()) return nullptr;
        factory = it->second;
    }
    // An empty std::function can be registered, and calling one would throw, so it gives null just
    // as an unknown name does.
    return factory ? factory() : nullptr;
}

}  // namespace platform::gfx
