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
};

// The texture format of a layer format, render targets' too; none for formats
// textures cannot hold.
std::optional<GlFormat> glTextureFormat(Format format);

// Formats a render target can have, and the depth formats the device makes.
bool renderTargetFormat(Format format);
// A target that holds alpha alone (A8) stores it in its one red channel, a
// quarter of four-channel storage: draws into it write their alpha there,
// blend it by the alpha blend state, and its clear colour's alpha fills it.
bool alphaOnlyTarget(Format format);
// A target without alpha (X8R8G8B8) whose storage has an alpha channel all the
// same (the window's colour buffer has one, for A8R8G8B8 back buffers): draws
// leave that alpha alone, clears set it to one, blends read the destination's
// alpha as one and read-backs give 0xFF, as from a format without alpha.
bool opaqueTarget(Format format);
bool depthStencilFormat(Format format);

// Colour of an A8R8G8B8 word as four floats in GL's order.
std::array<float, 4> colorFloats(std::uint32_t argb);

}  // namespace platform::gfx::gl
