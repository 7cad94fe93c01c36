#include "platform/gfx/gl/GlFormats.h"

namespace platform::gfx::gl {

std::optional<GlFormat> glTextureFormat(Format format)
{
    // Client data keeps the layer's byte order: A8R8G8B8 is B, G, R, A in memory.
    // Its storage is asked for unsized, so that a driver may keep that order, the
    // one of the window's colour buffer: uploads and copies from the back buffer
    // then move bytes as they are, without a conversion pass.
    switch (format) {
    case Format::A8R8G8B8:
        return GlFormat{GL_RGBA, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV};
    case Format::X8R8G8B8:
        return GlFormat{GL_RGBA, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, false, {GL_RED, GL_GREEN, GL_BLUE, GL_ONE}};
    case Format::R5G6B5:
        return GlFormat{GL_RGB565, GL_RGB, GL_UNSIGNED_SHORT_5_6_5};
    case Format::A1R5G5B5:
        return GlFormat{GL_RGB5_A1, GL_BGRA, GL_UNSIGNED_SHORT_1_5_5_5_REV};
    case Format::X1R5G5B5:
        return GlFormat{GL_RGB5_A1, GL_BGRA, GL_UNSIGNED_SHORT_1_5_5_5_REV, false, {GL_RED, GL_GREEN, GL_BLUE, GL_ONE}};
    case Format::A4R4G4B4:
        return GlFormat{GL_RGBA4, GL_BGRA, GL_UNSIGNED_SHORT_4_4_4_4_REV};
    case Format::X4R4G4B4:
        return GlFormat{GL_RGBA4, GL_BGRA, GL_UNSIGNED_SHORT_4_4_4_4_REV, false, {GL_RED, GL_GREEN, GL_BLUE, GL_ONE}};
    case Format::L8:
        return GlFormat{GL_R8, GL_RED, GL_UNSIGNED_BYTE, false, {GL_RED, GL_RED, GL_RED, GL_ONE}};
    case Format::A8:
        return GlFormat{GL_R8, GL_RED, GL_UNSIGNED_BYTE, false, {GL_ZERO, GL_ZERO, GL_ZERO, GL_RED}};
    case Format::A8L8:
        return GlFormat{GL_RG8, GL_RG, GL_UNSIGNED_BYTE, false, {GL_RED, GL_RED, GL_RED, GL_GREEN}};
    case Format::DXT1:
        return GlFormat{GL_COMPRESSED_RGBA_S3TC_DXT1_EXT, 0, 0, true};
    case Format::DXT2:
    case Format::DXT3:
        return GlFormat{GL_COMPRESSED_RGBA_S3TC_DXT3_EXT, 0, 0, true};
    case Format::DXT4:
    case Format::DXT5:
        return GlFormat{GL_COMPRESSED_RGBA_S3TC_DXT5_EXT, 0, 0, true};
    default:
        return std::nullopt;
    }
}

bool renderTargetFormat(Format format)
{
    return format == Format::A8R8G8B8 || format == Format::X8R8G8B8 || format == Format::A8;
}

bool alphaOnlyTarget(Format format)
{
    return format == Format::A8;
}

bool opaqueTarget(Format format)
{
    return format == Format::X8R8G8B8;
}

bool depthStencilFormat(Format format)
{
    return format == Format::D24S8 || format == Format::D24X8 || format == Format::D16 || format == Format::D32 ||
           format == Format::D24X4S4 || format == Format::D15S1 || format == Format::D16_LOCKABLE;
}

std::array<float, 4> colorFloats(std::uint32_t argb)
{
    const auto channel = [argb](unsigned shift) { return static_cast<float>((argb >> shift) & 0xFFu) / 255.0f; };
    return {channel(16), channel(8), channel(0), channel(24)};
}

}  // namespace platform::gfx::gl
