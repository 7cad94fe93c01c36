#pragma once
// Drawing into a texture level in place of the helper library of the original
// device: a bracket that makes a surface the render target (with its own depth
// surface when asked) for one scene and restores the device's target, depth
// surface and viewport after it; and a texture's first level written as a PNG
// file in memory.

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/gfx/Device.h"

namespace platform::gfx {

class RenderToSurface {
public:
    // A bracket for surfaces of this size; with `depth` it owns a depth-stencil
    // surface of `depthFormat` that is made now.
    static Result create(Device& device, std::uint32_t width, std::uint32_t height, Format format, bool depth,
                         Format depthFormat, std::unique_ptr<RenderToSurface>& out);

    // Remembers the device's target 0, depth surface and viewport, makes the
    // surface the target (and the own depth surface current), sets the
    // viewport when given and begins the scene. Nothing stays changed on failure.
    Result beginScene(Surface* surface, const Viewport* viewport);
    // Ends the scene and restores what beginScene changed.
    Result endScene();

    std::uint32_t width() const { return width_; }
    std::uint32_t height() const { return height_; }
    Format format() const { return format_; }
    bool hasDepth() const { return depth_ != nullptr; }

private:
    RenderToSurface(Device& device, std::uint32_t width, std::uint32_t height, Format format)
        : device_(device), width_(width), height_(height), format_(format)
    {
    }
    void restore();

    Device& device_;
    std::uint32_t width_, height_;
    Format format_;
    std::unique_ptr<Surface> depth_;
    bool inScene_ = false;
    Surface* savedTarget_ = nullptr;
    Surface* savedDepth_ = nullptr;
    Viewport savedViewport_;
};

// The texture's first level as a PNG file (8-bit RGB, or RGBA for formats with
// alpha): render targets are read back through a system-memory surface.
Result saveTextureToPngInMemory(Device& device, Texture& texture, std::vector<std::uint8_t>& out);

}  // namespace platform::gfx
