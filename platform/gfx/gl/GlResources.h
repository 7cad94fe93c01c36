#pragma once
// Resources of the OpenGL backend. Each keeps a link to its device, which it
// tells when it goes (so the device unbinds it); once the device is gone the
// link is empty and the resource is inert.

#include <cstdlib>
#include <memory>
#include <vector>

#include <epoxy/gl.h>

#include "platform/gfx/Device.h"
#include "platform/gfx/gl/GlFormats.h"
#include "platform/gfx/gl/ShaderTranslator.h"

namespace platform::gfx::gl {

class GlDevice;

struct DeviceLink {
    GlDevice* device = nullptr;  // none once the device is destroyed
};
using Link = std::shared_ptr<DeviceLink>;

class GlTextureBase;

class GlSurface : public Surface {
public:
    enum class Kind { BackBuffer, TextureLevel, RenderTarget, DepthStencil, Memory };

    GlSurface(Link link, Kind kind, const SurfaceDesc& desc);
    ~GlSurface() override;

    SurfaceDesc desc() const override { return desc_; }
    Result lockRect(LockedRect& out, const Rect* rect, std::uint32_t flags) override;
    Result unlockRect() override;

    Kind kind() const { return kind_; }
    // The GL objects behind the surface: a texture image, or a renderbuffer.
    GLuint texture() const { return texture_; }
    GLenum textureTarget() const { return textureTarget_; }
    GLint level() const { return level_; }
    GLuint renderbuffer() const { return renderbuffer_; }
    std::vector<std::uint8_t>& memory() { return memory_; }
    unsigned pitch() const { return rowPitch(desc_.format, desc_.width); }

    // A level of a texture (set by the texture), or a surface with its own GL storage.
    void attachTextureImage(GLuint texture, GLenum target, GLint level, GlTextureBase* owner);
    bool allocateStorage();
    // Sends the memory copy of a texture level to GL.
    void upload();

private:
    Link link_;
    Kind kind_;
    SurfaceDesc desc_;
    GLuint texture_ = 0;
    GLenum textureTarget_ = GL_TEXTURE_2D;
    GLint level_ = 0;
    GLuint renderbuffer_ = 0;
    bool ownsObjects_ = false;
    GlTextureBase* owner_ = nullptr;
    std::vector<std::uint8_t> memory_;  // made at the first lock
    bool locked_ = false;
    bool lockReadOnly_ = false;
};

// Storage of a 2D or cube texture: the GL texture and one surface per face and level.
class GlTextureBase {
public:
    GlTextureBase(Link link, std::uint32_t width, std::uint32_t height, std::uint32_t levels, std::uint32_t usage,
                  Format format, Pool pool, unsigned faces);
    ~GlTextureBase();
    GlTextureBase(const GlTextureBase&) = delete;
    GlTextureBase& operator=(const GlTextureBase&) = delete;

    bool create();
    GLuint id() const { return id_; }
    GLenum target() const { return faces_ == 6 ? GL_TEXTURE_CUBE_MAP : GL_TEXTURE_2D; }
    std::uint32_t levels() const { return levels_; }
    GlSurface* surface(unsigned face, std::uint32_t level);
    Result levelDesc(std::uint32_t level, SurfaceDesc& out) const;
    // After level 0 changed, when the texture makes its own mipmaps.
    void levelUploaded(GLint level);

private:
    Link link_;
    std::uint32_t width_, height_, levels_, usage_;
    Format format_;
    Pool pool_;
    unsigned faces_;
    GLuint id_ = 0;
    std::vector<std::unique_ptr<GlSurface>> surfaces_;  // face-major
};

class GlTexture : public Texture {
public:
    GlTexture(Link link, std::uint32_t width, std::uint32_t height, std::uint32_t levels, std::uint32_t usage,
              Format format, Pool pool);
    ~GlTexture() override;
    bool create() { return store_.create(); }
    GlTextureBase& store() { return store_; }

    std::uint32_t levelCount() const override { return store_.levels(); }
    Result levelDesc(std::uint32_t level, SurfaceDesc& out) const override { return store_.levelDesc(level, out); }
    Surface* surfaceLevel(std::uint32_t level) override { return store_.surface(0, level); }
    Result lockRect(std::uint32_t level, LockedRect& out, const Rect* rect, std::uint32_t flags) override;
    Result unlockRect(std::uint32_t level) override;

private:
    Link link_;
    GlTextureBase store_;
};

class GlCubeTexture : public CubeTexture {
public:
    GlCubeTexture(Link link, std::uint32_t edge, std::uint32_t levels, std::uint32_t usage, Format format, Pool pool);
    ~GlCubeTexture() override;
    bool create() { return store_.create(); }
    GlTextureBase& store() { return store_; }

    std::uint32_t levelCount() const override { return store_.levels(); }
    Result levelDesc(std::uint32_t level, SurfaceDesc& out) const override { return store_.levelDesc(level, out); }
    Surface* cubeMapSurface(CubeFace face, std::uint32_t level) override;
    Result lockRect(CubeFace face, std::uint32_t level, LockedRect& out, const Rect* rect, std::uint32_t flags) override;
    Result unlockRect(CubeFace face, std::uint32_t level) override;

private:
    Link link_;
    GlTextureBase store_;
};

// The texture store behind a texture the device was given; none for other resources.
GlTextureBase* textureStore(BaseTexture* texture);

// A GL buffer with a memory copy: a lock hands out the copy, an unlock sends
// the changed range to GL.
class GlBufferStore {
public:
    GlBufferStore(Link link, const BufferDesc& desc);
    ~GlBufferStore();
    GlBufferStore(const GlBufferStore&) = delete;
    GlBufferStore& operator=(const GlBufferStore&) = delete;

    bool create();
    Result lock(std::uint32_t offset, std::uint32_t size, void*& data, std::uint32_t flags);
    Result unlock();
    GLuint id() const { return id_; }
    const BufferDesc& desc() const { return desc_; }

    // Frees the memory copy: unmaps a mapping, frees a calloc block.
    struct FreeBytes {
        std::size_t mapped = 0;  // the mapping's length; 0 for a calloc block
        void operator()(std::uint8_t* bytes) const noexcept;
    };

private:
    Link link_;
    BufferDesc desc_;
    GLuint id_ = 0;
    // The copy reads as zeros before it is written. A large one is a mapping
    // of its own, whose pages stay untouched until written: a quad batch's
    // ring is written a run at a time, and from the heap (where start-up keeps
    // every large block) it would be cleared and resident whole at once.
    std::unique_ptr<std::uint8_t[], FreeBytes> memory_;
    unsigned locks_ = 0;
    std::uint32_t dirtyBegin_ = 0, dirtyEnd_ = 0;
};

// A vertex or index buffer over a buffer store.
template <class Base>
class GlBuffer : public Base {
public:
    GlBuffer(Link link, const BufferDesc& desc);
    ~GlBuffer() override;
    GlBufferStore& store() { return store_; }
    BufferDesc desc() const override { return store_.desc(); }
    Result lock(std::uint32_t offset, std::uint32_t size, void*& data, std::uint32_t flags) override
    {
        return store_.lock(offset, size, data, flags);
    }
    Result unlock() override { return store_.unlock(); }

private:
    Link link_;
    GlBufferStore store_;
};
using GlVertexBuffer = GlBuffer<VertexBuffer>;
using GlIndexBuffer = GlBuffer<IndexBuffer>;

class GlVertexDeclaration : public VertexDeclaration {
public:
    GlVertexDeclaration(Link link, std::span<const VertexElement> elements);
    ~GlVertexDeclaration() override;
    std::span<const VertexElement> elements() const override { return elements_; }

private:
    Link link_;
    std::vector<VertexElement> elements_;
};

// Shader code with its GLSL translation; the device knows the code by a number
// (one per distinct code) that keys its programs.
template <class Base>
class GlShaderCode : public Base {
public:
    GlShaderCode(Link link, std::span<const std::uint32_t> code, std::shared_ptr<const ShaderTranslation> translation,
                 std::uint32_t codeId);
    ~GlShaderCode() override;
    std::span<const std::uint32_t> code() const override { return code_; }
    const ShaderTranslation& translation() const { return *translation_; }
    std::uint32_t codeId() const { return codeId_; }

private:
    Link link_;
    std::vector<std::uint32_t> code_;
    std::shared_ptr<const ShaderTranslation> translation_;
    std::uint32_t codeId_;
};
using GlVertexShader = GlShaderCode<VertexShader>;
using GlPixelShader = GlShaderCode<PixelShader>;

}  // namespace platform::gfx::gl
