/*
 * Keeps textures, surfaces, buffers, vertex declarations and shader code as resources that can
 * outlive their device. Lockable contents have a memory copy beside the GL object: a lock hands
 * out a pointer into the copy, and an unlock sends a texture level whole, or a buffer's changed
 * range, to GL. Constructors make no GL objects, so create() or allocateStorage() has to follow,
 * with the context current. Texture levels borrow the GL name of their store, which deletes it,
 * and report uploads back so that mipmaps can be rebuilt. Destructors and uploads ask the shared
 * link before they call GL.
 */
#include "platform/gfx/gl/GlResources.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

#include <sys/mman.h>

#include "platform/gfx/gl/GlDevice.h"

namespace platform::gfx::gl {

namespace {

void tellDevice(const Link& link, const void* object)
{
    if (link && link->device)
        link->device->released(object);
}

bool alive(const Link& link)
{
    return link && link->device;
}

// Buffer copies from this size on are mappings of their own.
constexpr std::size_t MappedCopySize = std::size_t{256} << 10;

// Both branches give zeroed bytes, and the deleter returned with them records which one made the
// block. A size of 262144 is mapped, 262143 comes from calloc.
std::unique_ptr<std::uint8_t[], GlBufferStore::FreeBytes> zeroedCopy(std::size_t size)
{
    if (size >= MappedCopySize) {
        void* mapped = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        // mmap reports failure as MAP_FAILED, which is not null, so a null test would miss it.
        if (mapped == MAP_FAILED)
            throw std::bad_alloc();
        return {static_cast<std::uint8_t*>(mapped), GlBufferStore::FreeBytes{size}};
    }
    // calloc may return null for zero bytes, which the test below would take for a lack of memory;
    // an empty buffer therefore gets one byte.
    auto* bytes = static_cast<std::uint8_t*>(std::calloc(std::max<std::size_t>(size, 1), 1));
    if (!bytes)
        throw std::bad_alloc();
    return {bytes, GlBufferStore::FreeBytes{}};
}

}  // namespace

void GlBufferStore::FreeBytes::operator()(std::uint8_t* bytes) const noexcept
{
    // munmap needs the length back. Zero is free to mean calloc, since a mapping has at least
    // MappedCopySize bytes.
    if (mapped != 0)
        munmap(bytes, mapped);
    else
        std::free(bytes);
}

GlSurface::GlSurface(Link link, Kind kind, const SurfaceDesc& desc) : link_(std::move(link)), kind_(kind), desc_(desc)
{
}

GlSurface::~GlSurface()
{
    // A texture's levels are reported by the texture's own destructor, so a level with an owner
    // stays silent here.
    if (owner_ == nullptr)
        tellDevice(link_, this);
    // One of the two names is still 0, depending on the kind, and GL ignores zeros in a delete.
    if (ownsObjects_ && alive(link_)) {
        glDeleteTextures(1, &texture_);
        glDeleteRenderbuffers(1, &renderbuffer_);
    }
}

// The surface borrows the texture: ownsObjects_ stays false, so its destructor leaves the name
// alone. For a cube the target is that of one face. The owner pointer stays valid because the
// owner holds this surface.
void GlSurface::attachTextureImage(GLuint texture, GLenum target, GLint level, GlTextureBase* owner)
{
    texture_ = texture;
    textureTarget_ = target;
    level_ = level;
    owner_ = owner;
}

bool GlSurface::allocateStorage()
{
    // Set before anything is generated, so that the destructor also deletes objects left by an
    // allocation that failed halfway.
    ownsObjects_ = true;
    // Whatever depth format the description names, the storage has 24 bits of depth and 8 of
    // stencil.
    if (kind_ == Kind::DepthStencil) {
        glGenRenderbuffers(1, &renderbuffer_);
        glBindRenderbuffer(GL_RENDERBUFFER, renderbuffer_);
        glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, static_cast<GLsizei>(desc_.width),
                              static_cast<GLsizei>(desc_.height));
        // GL holds an error until it is read, so one query covers the whole run of calls above.
        return glGetError() == GL_NO_ERROR;
    }
    const auto format = glTextureFormat(desc_.format);
    if (!format || format->compressed)
        return false;
    glGenTextures(1, &texture_);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, texture_);
    glTexImage2D(GL_TEXTURE_2D, 0, static_cast<GLint>(format->internalFormat), static_cast<GLsizei>(desc_.width),
                 static_cast<GLsizei>(desc_.height), 0, format->format, format->type, nullptr);
    // With a single image, GL's default maximum level would leave the texture incomplete under a
    // mipmapping filter, which is also GL's default.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
    return glGetError() == GL_NO_ERROR;
}

// One lock at a time, and none for depth surfaces. The state changes after the last check, so a
// failed call leaves the surface unlocked.
Result GlSurface::lockRect(LockedRect& out, const Rect* rect, std::uint32_t flags)
{
    if (locked_ || kind_ == Kind::DepthStencil)
        return Result::InvalidCall;
    // Right and bottom are exclusive, and empty rectangles are refused. The signed tests come
    // first: once left and top are known not to be negative, right and bottom are positive and
    // their casts cannot wrap.
    if (rect && (rect->left < 0 || rect->top < 0 || rect->left >= rect->right || rect->top >= rect->bottom ||
                 static_cast<std::uint32_t>(rect->right) > desc_.width ||
                 static_cast<std::uint32_t>(rect->bottom) > desc_.height))
        return Result::InvalidArg;
    if (kind_ == Kind::BackBuffer || kind_ == Kind::RenderTarget ||
        (kind_ == Kind::TextureLevel && (desc_.usage & usage::RENDERTARGET))) {
        // Drawn surfaces are read back; what is written into them stays in the copy.
        if (!alive(link_) || !link_->device->readSurface(*this, memory_))
            return Result::InvalidCall;
    }
    // The memory copy is made at the first lock: render targets never need
    // one, and every page of zeroes made at creation is a page fault at start-up.
    if (memory_.empty())
        memory_.resize(static_cast<std::size_t>(pitch()) * rowCount(desc_.format, desc_.height));
    std::size_t offset = 0;
    if (rect) {
        // Compressed formats are addressed in 4x4 blocks, and the division before the
        // multiplication snaps to the block's start. In DXT1, with 8 bytes a block, left 10 and
        // top 4 give row 1 and column 10 / 4 * 8 = 16, so the offset is one pitch plus 16.
        const bool blocks = isCompressed(desc_.format);
        const auto row = static_cast<std::size_t>(blocks ? rect->top / 4 : rect->top);
        const auto column = static_cast<std::size_t>(blocks ? rect->left / 4 * blockBytes(desc_.format)
                                                            : rect->left * bytesPerPixel(desc_.format));
        offset = row * pitch() + column;
    }
    locked_ = true;
    lockReadOnly_ = (flags & lock::READONLY) != 0;
    out.pitch = static_cast<std::int32_t>(pitch());
    out.bits = memory_.data() + offset;
    return Result::Ok;
}

Result GlSurface::unlockRect()
{
    if (!locked_)
        return Result::InvalidCall;
    locked_ = false;
    // Skipping the upload after a read-only lock also spares the mipmap rebuild that an upload of
    // level 0 can set off.
    if (kind_ == Kind::TextureLevel && !lockReadOnly_)
        upload();
    return Result::Ok;
}

// Sends the full level whatever rectangle was locked, so the copy must already have its full size,
// as lockRect leaves it.
void GlSurface::upload()
{
    const auto format = glTextureFormat(desc_.format);
    if (!alive(link_) || !format || texture_ == 0)
        return;
    // A cube is bound as a whole, while the upload calls below name the single face.
    const GLenum bindTarget = textureTarget_ == GL_TEXTURE_2D ? GL_TEXTURE_2D : GL_TEXTURE_CUBE_MAP;
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(bindTarget, texture_);
    // Rows are read without padding: an L8 level 5 wide advances 5 bytes a row, where GL's default
    // alignment of 4 would advance 8.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    const auto width = static_cast<GLsizei>(desc_.width), height = static_cast<GLsizei>(desc_.height);
    if (format->compressed)
        glCompressedTexSubImage2D(textureTarget_, level_, 0, 0, width, height, format->internalFormat,
                                  static_cast<GLsizei>(memory_.size()), memory_.data());
    else
        glTexSubImage2D(textureTarget_, level_, 0, 0, width, height, format->format, format->type, memory_.data());
    // Comes last, while the texture is still bound, because the mipmap rebuild works on the bound
    // texture.
    if (owner_)
        owner_->levelUploaded(level_);
}

GlTextureBase::GlTextureBase(Link link, std::uint32_t width, std::uint32_t height, std::uint32_t levels,
                             std::uint32_t usage, Format format, Pool pool, unsigned faces)
    : link_(std::move(link)), width_(std::max(width, 1u)), height_(std::max(height, 1u)), levels_(levels),
      usage_(usage), format_(format), pool_(pool), faces_(faces)
{
    // Length of the full chain down to 1x1, set by the longer edge: 256x64 halves eight times,
    // which makes 9 levels.
    unsigned full = 1;
    for (std::uint32_t edge = std::max(width_, height_); edge > 1; edge /= 2)
        ++full;
    // Zero asks for the full chain, and larger counts are cut to it. A texture that makes its own
    // mipmaps shows the caller one level instead.
    if (levels_ == 0 || levels_ > full)
        levels_ = (usage_ & usage::AUTOGENMIPMAP) ? 1 : full;
}

GlTextureBase::~GlTextureBase()
{
    // Runs before surfaces_ is destroyed, which is fine for the levels: they own no GL objects and
    // make no GL calls as they go.
    if (alive(link_) && id_ != 0)
        glDeleteTextures(1, &id_);
}

bool GlTextureBase::create()
{
    const auto format = glTextureFormat(format_);
    if (!format)
        return false;
    glGenTextures(1, &id_);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(target(), id_);
    const bool autoMips = (usage_ & usage::AUTOGENMIPMAP) != 0;
    // GL gets the generated levels on top of the visible ones: a 256x256 texture with one visible
    // level has 1 + 8 = 9 in GL.
    unsigned glLevels = levels_;
    if (autoMips)
        for (std::uint32_t edge = std::max(width_, height_); edge > 1; edge /= 2)
            ++glLevels;
    // Must match the number of images defined below, or the texture is incomplete when sampled
    // with mipmaps.
    glTexParameteri(target(), GL_TEXTURE_MAX_LEVEL, static_cast<GLint>(glLevels - 1));
    glTexParameteriv(target(), GL_TEXTURE_SWIZZLE_RGBA, format->swizzle.data());
    for (unsigned face = 0; face < faces_; ++face) {
        // The six face targets are consecutive GL values, so the face index can be added to the
        // first.
        const GLenum image = faces_ == 6 ? GL_TEXTURE_CUBE_MAP_POSITIVE_X + face : GL_TEXTURE_2D;
        for (unsigned level = 0; level < glLevels; ++level) {
            const auto w = std::max(width_ >> level, 1u), h = std::max(height_ >> level, 1u);
            if (format->compressed)
                glCompressedTexImage2D(image, static_cast<GLint>(level), format->internalFormat,
                                       static_cast<GLsizei>(w), static_cast<GLsizei>(h), 0,
                                       static_cast<GLsizei>(rowPitch(format_, w) * rowCount(format_, h)), nullptr);
            else
                glTexImage2D(image, static_cast<GLint>(level), static_cast<GLint>(format->internalFormat),
                             static_cast<GLsizei>(w), static_cast<GLsizei>(h), 0, format->format, format->type,
                             nullptr);
            // Levels past the visible ones exist in GL alone, filled by mipmap generation; they
            // get no surface and cannot be locked.
            if (level >= levels_)
                continue;
            SurfaceDesc desc{format_, ResourceType::SURFACE, usage_, pool_, 0, 0, w, h};
            auto surface = std::make_unique<GlSurface>(link_, GlSurface::Kind::TextureLevel, desc);
            surface->attachTextureImage(id_, image, static_cast<GLint>(level), this);
            surfaces_.push_back(std::move(surface));
        }
    }
    return glGetError() == GL_NO_ERROR;
}

GlSurface* GlTextureBase::surface(unsigned face, std::uint32_t level)
{
    if (face >= faces_ || level >= levels_)
        return nullptr;
    // Matches the order in which create() appends: with 9 levels, face 2 level 3 is entry 2 * 9 +
    // 3 = 21.
    return surfaces_[face * levels_ + level].get();
}

Result GlTextureBase::levelDesc(std::uint32_t level, SurfaceDesc& out) const
{
    if (level >= levels_)
        return Result::InvalidCall;
    // The first levels_ entries belong to face 0, whose sizes hold for the other faces too.
    out = surfaces_[level]->desc();
    return Result::Ok;
}

// The texture must be bound to target() on the active unit, as upload() leaves it. For a cube, the
// call rebuilds the mipmaps of the whole cube.
void GlTextureBase::levelUploaded(GLint level)
{
    if (level == 0 && (usage_ & usage::AUTOGENMIPMAP))
        glGenerateMipmap(target());
}

GlTexture::GlTexture(Link link, std::uint32_t width, std::uint32_t height, std::uint32_t levels, std::uint32_t usage,
                     Format format, Pool pool)
    : link_(link), store_(link, width, height, levels, usage, format, pool, 1)
{
}

GlTexture::~GlTexture()
{
    // The body runs before store_ is destroyed, so the device hears of the texture and its levels
    // while their GL name still exists.
    tellDevice(link_, this);
    for (std::uint32_t level = 0; level < store_.levels(); ++level)
        tellDevice(link_, store_.surface(0, level));
}

Result GlTexture::lockRect(std::uint32_t level, LockedRect& out, const Rect* rect, std::uint32_t flags)
{
    GlSurface* surface = store_.surface(0, level);
    return surface ? surface->lockRect(out, rect, flags) : Result::InvalidCall;
}

Result GlTexture::unlockRect(std::uint32_t level)
{
    // Lock state belongs to the level's surface, so different levels can be locked at the same
    // time.
    GlSurface* surface = store_.surface(0, level);
    return surface ? surface->unlockRect() : Result::InvalidCall;
}

GlCubeTexture::GlCubeTexture(Link link, std::uint32_t edge, std::uint32_t levels, std::uint32_t usage, Format format,
                             Pool pool)
    : link_(link), store_(link, edge, edge, levels, usage, format, pool, 6)
{
}

GlCubeTexture::~GlCubeTexture()
{
    tellDevice(link_, this);
    // Levels do not report themselves, so all six faces are walked here.
    for (unsigned face = 0; face < 6; ++face)
        for (std::uint32_t level = 0; level < store_.levels(); ++level)
            tellDevice(link_, store_.surface(face, level));
}

Surface* GlCubeTexture::cubeMapSurface(CubeFace face, std::uint32_t level)
{
    return store_.surface(static_cast<unsigned>(face), level);
}

Result GlCubeTexture::lockRect(CubeFace face, std::uint32_t level, LockedRect& out, const Rect* rect,
                               std::uint32_t flags)
{
    // A face outside 0 to 5 yields no surface and ends as InvalidCall, like a level out of range.
    GlSurface* surface = store_.surface(static_cast<unsigned>(face), level);
    return surface ? surface->lockRect(out, rect, flags) : Result::InvalidCall;
}

Result GlCubeTexture::unlockRect(CubeFace face, std::uint32_t level)
{
    GlSurface* surface = store_.surface(static_cast<unsigned>(face), level);
    return surface ? surface->unlockRect() : Result::InvalidCall;
}

GlTextureBase* textureStore(BaseTexture* texture)
{
    // A null texture fails both casts and gives null.
    if (auto* plain = dynamic_cast<GlTexture*>(texture))
        return &plain->store();
    if (auto* cube = dynamic_cast<GlCubeTexture*>(texture))
        return &cube->store();
    return nullptr;
}

GlBufferStore::GlBufferStore(Link link, const BufferDesc& desc)
    : link_(std::move(link)), desc_(desc), memory_(zeroedCopy(desc.size))
{
}

GlBufferStore::~GlBufferStore()
{
    if (alive(link_) && id_ != 0)
        glDeleteBuffers(1, &id_);
}

bool GlBufferStore::create()
{
    glGenBuffers(1, &id_);
    // Index buffers are filled through the copy target: binding to the element
    // target would change the vertex array's state.
    glBindBuffer(GL_COPY_WRITE_BUFFER, id_);
    // Reserves the size without sending bytes; contents arrive with the unlocks.
    glBufferData(GL_COPY_WRITE_BUFFER, static_cast<GLsizeiptr>(desc_.size), nullptr,
                 (desc_.usage & usage::DYNAMIC) ? GL_DYNAMIC_DRAW : GL_STATIC_DRAW);
    return glGetError() == GL_NO_ERROR;
}

Result GlBufferStore::lock(std::uint32_t offset, std::uint32_t size, void*& data, std::uint32_t flags)
{
    data = nullptr;
    // Offset and size both zero mean the whole buffer; a zero size at another offset means the
    // rest from there.
    if (offset == 0 && size == 0)
        size = desc_.size;
    // Subtracting keeps the test from wrapping, as offset + size could in 32 bits. In a buffer of
    // 1000 bytes, offset 900 with size 200 fails because 200 exceeds the 100 left.
    if (offset > desc_.size || size > desc_.size - offset)
        return Result::InvalidCall;
    if (size == 0)
        size = desc_.size - offset;
    const std::uint32_t end = offset + size;
    if ((flags & lock::READONLY) == 0) {
        // Grows one range over the writing locks: 0 to 100 and 400 to 500 become 0 to 500, and the
        // gap is sent too, from the copy. An empty range is 0 to 0, so its begin must be replaced,
        // not compared, or the range would start at 0.
        dirtyBegin_ = dirtyEnd_ > dirtyBegin_ ? std::min(dirtyBegin_, offset) : offset;
        dirtyEnd_ = std::max(dirtyEnd_, end);
    }
    ++locks_;
    data = memory_.get() + offset;
    return Result::Ok;
}

Result GlBufferStore::unlock()
{
    if (locks_ == 0)
        return Result::InvalidCall;
    // The count drops first. While other locks remain the range is kept, and the last unlock sends
    // it; with read-only locks alone there is nothing to send.
    if (--locks_ > 0 || dirtyEnd_ <= dirtyBegin_)
        return Result::Ok;
    if (alive(link_)) {
        glBindBuffer(GL_COPY_WRITE_BUFFER, id_);
        glBufferSubData(GL_COPY_WRITE_BUFFER, dirtyBegin_, dirtyEnd_ - dirtyBegin_, memory_.get() + dirtyBegin_);
    }
    // Cleared even when the device is gone, so the next lock starts a fresh range.
    dirtyBegin_ = dirtyEnd_ = 0;
    return Result::Ok;
}

template <class Base>
GlBuffer<Base>::GlBuffer(Link link, const BufferDesc& desc) : link_(link), store_(link, desc)
{
}

// The device is told before store_ goes and deletes the GL buffer.
template <class Base>
GlBuffer<Base>::~GlBuffer()
{
    tellDevice(link_, this);
}

// The member definitions are in this source file, so another base needs its own instantiation here
// to link.
template class GlBuffer<VertexBuffer>;
template class GlBuffer<IndexBuffer>;

// Copies the elements, so the caller's array need not outlive the call.
GlVertexDeclaration::GlVertexDeclaration(Link link, std::span<const VertexElement> elements)
    : link_(std::move(link)), elements_(elements.begin(), elements.end())
{
}

GlVertexDeclaration::~GlVertexDeclaration()
{
    tellDevice(link_, this);
}

// The code words are copied, while the translation is shared and must not be null, since
// translation() dereferences it.
template <class Base>
GlShaderCode<Base>::GlShaderCode(Link link, std::span<const std::uint32_t> code,
                                 std::shared_ptr<const ShaderTranslation> translation, std::uint32_t codeId)
    : link_(std::move(link)), code_(code.begin(), code.end()), translation_(std::move(translation)), codeId_(codeId)
{
}

template <class Base>
GlShaderCode<Base>::~GlShaderCode()
{
    tellDevice(link_, this);
}

template class GlShaderCode<VertexShader>;
template class GlShaderCode<PixelShader>;

}  // namespace platform::gfx::gl
