#pragma once
// How the layer's pixel formats live in OpenGL textures.

#include <array>
#include <optional>

#include <epoxy/gl.h>

#include "platform/gfx/Types.h"

namespace platform::gfx::gl {

struct GlFormat {
    GLenum internalFormat = 0;
    GLenum format = 0;  // client format of uploads; unused when compressed
    GLenum type = 0;
    bool compressed = false;
    std::array<GLint, 4> swizzle{GL_RED, GL_GREEN, GL_BLUE, GL_ALPHA};
    // Client data of one alpha byte a pixel, held in the alpha of 4-byte pixels.
    bool alphaInRgba = false;
};

// The texture format of a layer format; none for formats textures cannot hold.
std::optional<GlFormat> glTextureFormat(Format format);
// The storage of a texture or surface; a render target of a format GL cannot
// draw into as it is stored takes the closest one it can (A8: RGBA8 whose
// alpha alone is seen, so the alpha drawn lands there).
std::optional<GlFormat> glStorageFormat(Format format, bool renderTarget);

// Formats a render target can have, and the depth formats the device makes.
bool renderTargetFormat(Format format);
bool depthStencilFormat(Format format);

// Colour of an A8R8G8B8 word as four floats in GL's order.
std::array<float, 4> colorFloats(std::uint32_t argb);

}  // namespace platform::gfx::gl
