/*
 * Implements the in-memory resources of the null backend: locking hands out pointers straight into
 * byte vectors. Each resource copies a context holding the shared Control, the adapter index and a
 * weak link to the device's bindings. Creation charges default-pool bytes to the adapter through
 * PoolCharge, and destruction returns them and clears the object out of the bindings. Textures and
 * cube textures own their level surfaces and forward valid locks to them, so the lock state lives
 * in each surface.
 */
#include "platform/gfx/null/NullResources.h"

#include <algorithm>

#include "platform/gfx/null/NullCall.h"

namespace platform::gfx::null {

// Compares raw addresses, so callers must pass the object cast to the pointer type the slot
// stores. With multiple base classes, another base's address could differ and the stale pointer
// would stay bound. The loops do not stop at the first match, because one object may sit in
// several slots.
void Bindings::forget(const void* object) {
    for (auto& t : textures)
        if (t == object) t = nullptr;
    for (auto& s : streams)
        if (s.buffer == object) s = {};
    if (indices == object) indices = nullptr;
    if (declaration == object) declaration = nullptr;
    if (vertexShader == object) vertexShader = nullptr;
    if (pixelShader == object) pixelShader = nullptr;
    for (std::size_t i = 1; i < renderTargets.size(); ++i)
        if (renderTargets[i] == object) renderTargets[i] = nullptr;
    // Target 0 returns to the back buffer instead of becoming empty, unless the back buffer itself
    // is the object going away.
    if (renderTargets[0] == object) renderTargets[0] = backBuffer == object ? nullptr : backBuffer;
    if (depthStencil == object) depthStencil = nullptr;
}

// A resource may outlive the device's bindings; the weak pointer then yields nothing and there is
// nothing to clear.
void unbindFrom(const ResourceContext& context, const void* object) {
    if (auto bindings = context.bindings.lock()) bindings->forget(object);
}

void releaseFrom(const ResourceContext& context, const void* object, std::uint32_t id) {
    context.control->record("Release(#" + std::to_string(id) + ")");
    unbindFrom(context, object);
}

// Pools other than DEFAULT are stored as a charge of 0, so the destructor can subtract the same
// number without knowing the pool.
PoolCharge::PoolCharge(const ResourceContext& context, Pool pool, std::int64_t bytes)
    : control_(context.control), adapter_(context.adapter), bytes_(pool == Pool::DEFAULT ? bytes : 0) {
    control_->addDefaultPoolBytes(adapter_, bytes_);
}

PoolCharge::~PoolCharge() { control_->addDefaultPoolBytes(adapter_, -bytes_); }

// This only checks and reserves nothing; the charge is added when the resource is constructed. An
// exact fit passes: with 1000 bytes of memory and 900 charged, 100 more fit and 101 do not.
bool fitsVideoMemory(const ResourceContext& context, Pool pool, std::int64_t bytes) {
    if (pool != Pool::DEFAULT) return true;
    const auto& adapters = context.control->config().adapters;
    if (context.adapter >= adapters.size()) return false;
    return context.control->defaultPoolBytes(context.adapter) + bytes <= adapters[context.adapter].videoMemory;
}

NullSurface::NullSurface(const ResourceContext& context, const SurfaceDesc& desc, bool lockable, bool standalone)
    : NullObject(*context.control),
      context_(context),
      desc_(desc),
      lockable_(lockable),
      standalone_(standalone),
      pitch_(rowPitch(desc.format, desc.width)),
      pixels_(static_cast<std::size_t>(pitch_) * rowCount(desc.format, desc.height)) {
    // Only standalone surfaces carry a charge of their own. A texture charges its whole chain at
    // once, so charging its levels here would count them twice.
    if (standalone) charge_ = std::make_unique<PoolCharge>(context, desc.pool, static_cast<std::int64_t>(pixels_.size()));
}

NullSurface::~NullSurface() {
    if (standalone_)
        releaseFrom(context_, static_cast<Surface*>(this), id());
    else
        unbindFrom(context_, static_cast<Surface*>(this));
}

// A surface holds one lock at a time. The output is written only on success, and its pitch is that
// of the full surface even when a rectangle is given.
Result NullSurface::lockRect(LockedRect& out, const Rect* rect, std::uint32_t flags) {
    Call call(*context_.control, "LockRect", static_cast<const Resource*>(this), rect, flags);
    if (call.failing()) return call.finish();
    if (!lockable_ || locked_) return call.finish(Result::InvalidCall);
    std::size_t offset = 0;
    if (rect) {
        // The signs and ordering are tested first, so right and bottom are known to be positive
        // before the unsigned casts. Empty rectangles are refused.
        const bool inside = rect->left >= 0 && rect->top >= 0 && rect->left < rect->right &&
                            rect->top < rect->bottom && static_cast<std::uint32_t>(rect->right) <= desc_.width &&
                            static_cast<std::uint32_t>(rect->bottom) <= desc_.height;
        if (!inside) return call.finish(Result::InvalidCall);
        if (isCompressed(desc_.format)) {
            // Compressed data is addressed in 4x4 blocks, so the top left corner must lie on a
            // block. With 8-byte blocks, left 8 and top 4 give one pitch plus 16 bytes.
            if (rect->left % 4 || rect->top % 4) return call.finish(Result::InvalidCall);
            offset = static_cast<std::size_t>(rect->top / 4) * pitch_ + (rect->left / 4) * blockBytes(desc_.format);
        } else {
            // Pitch divided by width gives the bytes per pixel: pitch 1024 at width 256 is 4, so
            // left 10 and top 2 give 2 * 1024 + 40 = 2088.
            offset = static_cast<std::size_t>(rect->top) * pitch_ + rect->left * (pitch_ / std::max(desc_.width, 1u));
        }
    }
    out.pitch = static_cast<std::int32_t>(pitch_);
    out.bits = pixels_.data() + offset;
    locked_ = true;
    return call.finish();
}

Result NullSurface::unlockRect() {
    Call call(*context_.control, "UnlockRect", static_cast<const Resource*>(this));
    if (call.failing()) return call.finish();
    if (!locked_) return call.finish(Result::InvalidCall);
    locked_ = false;
    return call.finish();
}

// The halving must stay in step with makeLevels, or the charge would differ from the memory really
// allocated. A 4x2 chain of three levels sums 4x2, 2x1 and 1x1.
std::int64_t chainBytes(Format format, std::uint32_t width, std::uint32_t height, std::uint32_t levels) {
    std::int64_t total = 0;
    for (std::uint32_t i = 0; i < levels; ++i) {
        total += static_cast<std::int64_t>(rowPitch(format, width)) * rowCount(format, height);
        width = std::max(width / 2, 1u);
        height = std::max(height / 2, 1u);
    }
    return total;
}

std::vector<std::unique_ptr<NullSurface>> makeLevels(const ResourceContext& context, SurfaceDesc desc,
                                                     std::uint32_t levels) {
    // Textures of the default pool are locked only when dynamic; a dynamic
    // render target is read back (its pixels hold what clears wrote).
    const bool lockable = desc.pool != Pool::DEFAULT || (desc.usage & usage::DYNAMIC);
    // The description is a copy that is halved in place, each side stopping at 1: 8x2 is followed
    // by 4x1, 2x1 and 1x1.
    std::vector<std::unique_ptr<NullSurface>> surfaces;
    for (std::uint32_t i = 0; i < levels; ++i) {
        surfaces.push_back(std::make_unique<NullSurface>(context, desc, lockable, false));
        desc.width = std::max(desc.width / 2, 1u);
        desc.height = std::max(desc.height / 2, 1u);
    }
    return surfaces;
}

// The level count is taken as given; 0 is not expanded to a full chain but leaves a texture
// without levels.
NullTexture::NullTexture(const ResourceContext& context, const SurfaceDesc& desc, std::uint32_t levels)
    : NullObject(*context.control),
      context_(context),
      charge_(context, desc.pool, chainBytes(desc.format, desc.width, desc.height, levels)),
      levels_(makeLevels(context, desc, levels)) {}

NullTexture::~NullTexture() {
    // Levels go first, so one bound as a render target is unbound before the texture's release is
    // recorded. The memory charge is returned after this body, when the members are destroyed.
    levels_.clear();
    releaseFrom(context_, static_cast<BaseTexture*>(this), id());
}

Result NullTexture::levelDesc(std::uint32_t level, SurfaceDesc& out) const {
    if (level >= levels_.size()) return Result::InvalidCall;
    out = levels_[level]->desc();
    return Result::Ok;
}

// The texture keeps ownership, so the pointer is valid only while the texture lives.
Surface* NullTexture::surfaceLevel(std::uint32_t level) {
    return level < levels_.size() ? levels_[level].get() : nullptr;
}

// A bad level is reported here against the texture; a valid one is reported by the surface's own
// lockRect, which avoids two records for one call. Different levels can be locked at the same
// time.
Result NullTexture::lockRect(std::uint32_t level, LockedRect& out, const Rect* rect, std::uint32_t flags) {
    if (level >= levels_.size()) return Call(*context_.control, "LockRect", this, level).finish(Result::InvalidCall);
    return levels_[level]->lockRect(out, rect, flags);
}

Result NullTexture::unlockRect(std::uint32_t level) {
    if (level >= levels_.size()) return Call(*context_.control, "UnlockRect", this, level).finish(Result::InvalidCall);
    return levels_[level]->unlockRect();
}

NullCubeTexture::NullCubeTexture(const ResourceContext& context, const SurfaceDesc& desc, std::uint32_t levels)
    : NullObject(*context.control),
      context_(context),
      charge_(context, desc.pool, 6 * chainBytes(desc.format, desc.width, desc.height, levels)) {
    for (auto& face : faces_) face = makeLevels(context, desc, levels);
}

NullCubeTexture::~NullCubeTexture() {
    for (auto& face : faces_) face.clear();
    releaseFrom(context_, static_cast<BaseTexture*>(this), id());
}

// Face 0 answers for all six, since they are built from the same description and level count.
Result NullCubeTexture::levelDesc(std::uint32_t level, SurfaceDesc& out) const {
    if (level >= faces_[0].size()) return Result::InvalidCall;
    out = faces_[0][level]->desc();
    return Result::Ok;
}

// Both indices are checked, and null is the signal that lockRect and unlockRect turn into
// InvalidCall.
Surface* NullCubeTexture::cubeMapSurface(CubeFace face, std::uint32_t level) {
    const auto f = static_cast<std::size_t>(face);
    return f < faces_.size() && level < faces_[f].size() ? faces_[f][level].get() : nullptr;
}

Result NullCubeTexture::lockRect(CubeFace face, std::uint32_t level, LockedRect& out, const Rect* rect,
                                 std::uint32_t flags) {
    Surface* surface = cubeMapSurface(face, level);
    if (!surface) return Call(*context_.control, "LockRect", this, face, level).finish(Result::InvalidCall);
    return surface->lockRect(out, rect, flags);
}

Result NullCubeTexture::unlockRect(CubeFace face, std::uint32_t level) {
    Surface* surface = cubeMapSurface(face, level);
    if (!surface) return Call(*context_.control, "UnlockRect", this, face, level).finish(Result::InvalidCall);
    return surface->unlockRect();
}

// The id belongs to the owning buffer, so lock and unlock records name that buffer.
BufferMemory::BufferMemory(const ResourceContext& context, const BufferDesc& desc, std::uint32_t id)
    : context_(context), desc_(desc), id_(id), charge_(context, desc.pool, desc.size), bytes_(desc.size) {}

Result BufferMemory::lock(std::uint32_t offset, std::uint32_t size, void*& data, std::uint32_t flags) {
    Call call(*context_.control, "Lock", LoggedId{id_}, offset, size, flags);
    if (call.failing()) return call.finish();
    // Size 0 means the rest of the buffer: offset 64 of 256 bytes locks 192.
    if (size == 0 && offset <= desc_.size) size = desc_.size - offset;
    // The offset is tested before the subtraction, which therefore cannot wrap, while offset +
    // size could overflow 32 bits. In a 256-byte buffer, offset 200 with size 100 fails because
    // only 56 bytes remain.
    if (locked_ || offset > desc_.size || size > desc_.size - offset) return call.finish(Result::InvalidCall);
    data = bytes_.data() + offset;
    locked_ = true;
    return call.finish();
}

Result BufferMemory::unlock() {
    Call call(*context_.control, "Unlock", LoggedId{id_});
    if (call.failing()) return call.finish();
    if (!locked_) return call.finish(Result::InvalidCall);
    locked_ = false;
    return call.finish();
}

NullVertexDeclaration::NullVertexDeclaration(const ResourceContext& context, std::vector<VertexElement> elements)
    : NullObject(*context.control), context_(context), elements_(std::move(elements)) {}

NullVertexDeclaration::~NullVertexDeclaration() {
    releaseFrom(context_, static_cast<VertexDeclaration*>(this), id());
}

}  // namespace platform::gfx::null
