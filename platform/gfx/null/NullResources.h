#pragma once
// The null backend's resources: memory that holds the bytes and pixels, an id
// for the call log, and a link to the device's bindings so that a destroyed
// resource is unbound.

#include <array>
#include <memory>
#include <vector>

#include "platform/gfx/Device.h"
#include "platform/gfx/null/NullGfx.h"

namespace platform::gfx::null {

class NullObject {
public:
    explicit NullObject(Control& control) : id_(control.nextId()) {}
    virtual ~NullObject() = default;
    std::uint32_t id() const { return id_; }

private:
    std::uint32_t id_;
};

struct StreamBinding {
    VertexBuffer* buffer = nullptr;
    std::uint32_t offset = 0, stride = 0;
};

// What a device has bound; resources clear themselves from it when destroyed.
struct Bindings {
    std::array<BaseTexture*, kMaxSamplers> textures{};
    std::array<StreamBinding, 16> streams{};
    IndexBuffer* indices = nullptr;
    VertexDeclaration* declaration = nullptr;
    VertexShader* vertexShader = nullptr;
    PixelShader* pixelShader = nullptr;
    std::array<Surface*, 4> renderTargets{};
    Surface* depthStencil = nullptr;
    Surface* backBuffer = nullptr;  // the device's own, where render target 0 falls back

    void forget(const void* object);
};

// Shared by every resource of one device.
struct ResourceContext {
    std::shared_ptr<Control> control;
    std::uint32_t adapter = 0;
    std::weak_ptr<Bindings> bindings;
};

// Records the release of an object and unbinds it from its device.
void releaseFrom(const ResourceContext& context, const void* object, std::uint32_t id);
// Unbinds an object from its device without a record (surfaces a texture owns).
void unbindFrom(const ResourceContext& context, const void* object);

// Accounts default-pool bytes against the adapter's video memory while alive.
class PoolCharge {
public:
    PoolCharge(const ResourceContext& context, Pool pool, std::int64_t bytes);
    ~PoolCharge();
    PoolCharge(const PoolCharge&) = delete;
    PoolCharge& operator=(const PoolCharge&) = delete;

private:
    std::shared_ptr<Control> control_;
    std::uint32_t adapter_;
    std::int64_t bytes_;
};

// Whether bytes more of the default pool fit in the adapter's memory.
bool fitsVideoMemory(const ResourceContext& context, Pool pool, std::int64_t bytes);

class NullSurface final : public Surface, public NullObject {
public:
    // lockable: locks are allowed (system memory, dynamic, lockable targets);
    // standalone: created by the renderer rather than owned by a texture or the device.
    NullSurface(const ResourceContext& context, const SurfaceDesc& desc, bool lockable, bool standalone);
    ~NullSurface() override;

    SurfaceDesc desc() const override { return desc_; }
    Result lockRect(LockedRect& out, const Rect* rect, std::uint32_t flags) override;
    Result unlockRect() override;

    std::vector<std::uint8_t>& pixels() { return pixels_; }
    std::uint32_t pitch() const { return pitch_; }
    bool locked() const { return locked_; }

private:
    ResourceContext context_;
    SurfaceDesc desc_;
    bool lockable_;
    bool standalone_;
    std::unique_ptr<PoolCharge> charge_;
    std::uint32_t pitch_;
    std::vector<std::uint8_t> pixels_;
    bool locked_ = false;
};

// The surfaces of a mip chain, shared by 2D and cube textures.
std::vector<std::unique_ptr<NullSurface>> makeLevels(const ResourceContext& context, SurfaceDesc desc,
                                                     std::uint32_t levels);
// Levels of a full chain down to 1x1.
// Bytes the surfaces of a chain take.
std::int64_t chainBytes(Format format, std::uint32_t width, std::uint32_t height, std::uint32_t levels);

class NullTexture final : public Texture, public NullObject {
public:
    NullTexture(const ResourceContext& context, const SurfaceDesc& desc, std::uint32_t levels);
    ~NullTexture() override;

    std::uint32_t levelCount() const override { return static_cast<std::uint32_t>(levels_.size()); }
    Result levelDesc(std::uint32_t level, SurfaceDesc& out) const override;
    Surface* surfaceLevel(std::uint32_t level) override;
    Result lockRect(std::uint32_t level, LockedRect& out, const Rect* rect, std::uint32_t flags) override;
    Result unlockRect(std::uint32_t level) override;

private:
    ResourceContext context_;
    PoolCharge charge_;
    std::vector<std::unique_ptr<NullSurface>> levels_;
};

class NullCubeTexture final : public CubeTexture, public NullObject {
public:
    NullCubeTexture(const ResourceContext& context, const SurfaceDesc& desc, std::uint32_t levels);
    ~NullCubeTexture() override;

    std::uint32_t levelCount() const override { return static_cast<std::uint32_t>(faces_[0].size()); }
    Result levelDesc(std::uint32_t level, SurfaceDesc& out) const override;
    Surface* cubeMapSurface(CubeFace face, std::uint32_t level) override;
    Result lockRect(CubeFace face, std::uint32_t level, LockedRect& out, const Rect* rect,
                    std::uint32_t flags) override;
    Result unlockRect(CubeFace face, std::uint32_t level) override;

private:
    ResourceContext context_;
    PoolCharge charge_;
    std::array<std::vector<std::unique_ptr<NullSurface>>, 6> faces_;
};

// The memory and locking of vertex and index buffers.
class BufferMemory {
public:
    BufferMemory(const ResourceContext& context, const BufferDesc& desc, std::uint32_t id);
    Result lock(std::uint32_t offset, std::uint32_t size, void*& data, std::uint32_t flags);
    Result unlock();
    const BufferDesc& desc() const { return desc_; }
    const std::vector<std::uint8_t>& bytes() const { return bytes_; }
    bool locked() const { return locked_; }

private:
    ResourceContext context_;
    BufferDesc desc_;
    std::uint32_t id_;
    PoolCharge charge_;
    std::vector<std::uint8_t> bytes_;
    bool locked_ = false;
};

// Vertex and index buffers alike.
template <class Base>
class NullBuffer final : public Base, public NullObject {
public:
    NullBuffer(const ResourceContext& context, const BufferDesc& desc)
        : NullObject(*context.control), context_(context), memory_(context, desc, id()) {}
    ~NullBuffer() override { releaseFrom(context_, static_cast<Base*>(this), id()); }
    BufferDesc desc() const override { return memory_.desc(); }
    Result lock(std::uint32_t offset, std::uint32_t size, void*& data, std::uint32_t flags) override {
        return memory_.lock(offset, size, data, flags);
    }
    Result unlock() override { return memory_.unlock(); }
    const BufferMemory& memory() const { return memory_; }

private:
    ResourceContext context_;
    BufferMemory memory_;
};
using NullVertexBuffer = NullBuffer<VertexBuffer>;
using NullIndexBuffer = NullBuffer<IndexBuffer>;

class NullVertexDeclaration final : public VertexDeclaration, public NullObject {
public:
    NullVertexDeclaration(const ResourceContext& context, std::vector<VertexElement> elements);
    ~NullVertexDeclaration() override;
    std::span<const VertexElement> elements() const override { return elements_; }

private:
    ResourceContext context_;
    std::vector<VertexElement> elements_;
};

template <class Base>
class NullShader final : public Base, public NullObject {
public:
    NullShader(const ResourceContext& context, std::span<const std::uint32_t> code)
        : NullObject(*context.control), context_(context), code_(code.begin(), code.end()) {}
    ~NullShader() override { releaseFrom(context_, static_cast<Base*>(this), id()); }
    std::span<const std::uint32_t> code() const override { return code_; }

private:
    ResourceContext context_;
    std::vector<std::uint32_t> code_;
};

}  // namespace platform::gfx::null
