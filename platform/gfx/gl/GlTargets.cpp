// The device's resources, render targets, clears and copies between surfaces.
#include <algorithm>
#include <bit>
#include <cstring>

#include "platform/gfx/gl/GlApi.h"
#include "platform/gfx/gl/GlDevice.h"

namespace platform::gfx::gl {

namespace {

// Combines a filter within a level and a filter between levels into GL's single value. Filters
// other than POINT and NONE count as linear, anisotropic included. A mip filter that is not point,
// linear or anisotropic picks a value that reads the base level alone.
GLint filterOf(std::uint32_t filter, std::uint32_t mip)
{
    const bool linear = filter != static_cast<std::uint32_t>(TextureFilter::POINT) &&
                        filter != static_cast<std::uint32_t>(TextureFilter::NONE);
    switch (static_cast<TextureFilter>(mip)) {
    case TextureFilter::POINT:
        return linear ? GL_LINEAR_MIPMAP_NEAREST : GL_NEAREST_MIPMAP_NEAREST;
    case TextureFilter::LINEAR:
    case TextureFilter::ANISOTROPIC:
        return linear ? GL_LINEAR_MIPMAP_LINEAR : GL_NEAREST_MIPMAP_LINEAR;
    default:
        return linear ? GL_LINEAR : GL_NEAREST;
    }
}

// Modes not listed here, and values outside the enumeration, repeat.
GLint addressOf(std::uint32_t address)
{
    switch (static_cast<TextureAddress>(address)) {
    case TextureAddress::MIRROR: return GL_MIRRORED_REPEAT;
    case TextureAddress::CLAMP: return GL_CLAMP_TO_EDGE;
    case TextureAddress::BORDER: return GL_CLAMP_TO_BORDER;
    case TextureAddress::MIRRORONCE:
        // epoxy reports the version as major times ten plus minor, so 44 is OpenGL 4.4, where this
        // wrap mode became core. Older contexts clamp without the mirrored half.
        return epoxy_gl_version() >= 44 ? GL_MIRROR_CLAMP_TO_EDGE : GL_CLAMP_TO_EDGE;
    default: return GL_REPEAT;
    }
}

// A rectangle of a surface in GL window rows: the back buffer's rows run from
// the bottom, so its rectangles come out turned over.
std::array<GLint, 4> glRect(const GlSurface& surface, const Rect* rect)
{
    const auto desc = surface.desc();
    // No rectangle means the whole surface.
    Rect r = rect ? *rect : Rect{0, 0, static_cast<std::int32_t>(desc.width), static_cast<std::int32_t>(desc.height)};
    // In a back buffer 480 high, a rectangle from top 10 to bottom 110 gives y0 = 470 and y1 =
    // 370. The second y is then the smaller one, and callers have to expect that.
    if (surface.kind() == GlSurface::Kind::BackBuffer) {
        const auto height = static_cast<GLint>(desc.height);
        return {r.left, height - r.top, r.right, height - r.bottom};
    }
    return {r.left, r.top, r.right, r.bottom};
}

// No rectangle is valid, an empty or reversed one is not. Right and bottom are exclusive, so 640
// is accepted on a surface 640 wide and 641 is not. The signs are tested first, because a negative
// edge would turn into a huge number in the unsigned comparison.
bool validRect(const Rect* rect, const SurfaceDesc& desc)
{
    return !rect || (rect->left >= 0 && rect->top >= 0 && rect->left < rect->right && rect->top < rect->bottom &&
                     static_cast<std::uint32_t>(rect->right) <= desc.width &&
                     static_cast<std::uint32_t>(rect->bottom) <= desc.height);
}

}  // namespace

Result GlDevice::deviceCaps(Caps& out)
{
    out = deviceCapabilities();
    return Result::Ok;
}

// Like the other create methods that allocate GL storage, this clears `out` first and fills it
// only once the storage exists. A caller therefore gets a null pointer with each failure, and a
// half-made object is destroyed on return.
Result GlDevice::createTexture(std::uint32_t width, std::uint32_t height, std::uint32_t levels, std::uint32_t usage,
                               Format format, Pool pool, std::unique_ptr<Texture>& out)
{
    out.reset();
    // A format may be good for sampling but not for rendering, so the second test applies only
    // when render target usage is asked for.
    if (width == 0 || height == 0 || !glTextureFormat(format) ||
        ((usage & usage::RENDERTARGET) && !renderTargetFormat(format)))
        return Result::InvalidCall;
    auto texture = std::make_unique<GlTexture>(link_, width, height, levels, usage, format, pool);
    if (!texture->create())
        return Result::OutOfVideoMemory;
    out = std::move(texture);
    return Result::Ok;
}

// Follows createTexture, with one edge length for both dimensions of a face.
Result GlDevice::createCubeTexture(std::uint32_t edge, std::uint32_t levels, std::uint32_t usage, Format format,
                                   Pool pool, std::unique_ptr<CubeTexture>& out)
{
    out.reset();
    if (edge == 0 || !glTextureFormat(format) || ((usage & usage::RENDERTARGET) && !renderTargetFormat(format)))
        return Result::InvalidCall;
    auto texture = std::make_unique<GlCubeTexture>(link_, edge, levels, usage, format, pool);
    if (!texture->create())
        return Result::OutOfVideoMemory;
    out = std::move(texture);
    return Result::Ok;
}

Result GlDevice::createVertexBuffer(std::uint32_t length, std::uint32_t usage, Pool pool,
                                    std::unique_ptr<VertexBuffer>& out)
{
    out.reset();
    if (length == 0)
        return Result::InvalidCall;
    // VERTEXDATA marks the contents as untyped bytes; only the length matters for the storage.
    auto buffer = std::make_unique<GlVertexBuffer>(link_, BufferDesc{Format::VERTEXDATA, usage, pool, length});
    if (!buffer->store().create())
        return Result::OutOfVideoMemory;
    out = std::move(buffer);
    return Result::Ok;
}

Result GlDevice::createIndexBuffer(std::uint32_t length, std::uint32_t usage, Format format, Pool pool,
                                   std::unique_ptr<IndexBuffer>& out)
{
    out.reset();
    // Index data comes in two widths, 16 and 32 bits, so other formats are refused before anything
    // is allocated.
    if (length == 0 || (format != Format::INDEX16 && format != Format::INDEX32))
        return Result::InvalidCall;
    auto buffer = std::make_unique<GlIndexBuffer>(link_, BufferDesc{format, usage, pool, length});
    if (!buffer->store().create())
        return Result::OutOfVideoMemory;
    out = std::move(buffer);
    return Result::Ok;
}

// The unnamed multisample and lock arguments are accepted and ignored.
Result GlDevice::createRenderTarget(std::uint32_t width, std::uint32_t height, Format format, MultiSampleType,
                                    std::uint32_t, bool, std::unique_ptr<Surface>& out)
{
    out.reset();
    if (width == 0 || height == 0 || !renderTargetFormat(format))
        return Result::InvalidCall;
    SurfaceDesc desc{format, ResourceType::SURFACE, usage::RENDERTARGET, Pool::DEFAULT, 0, 0, width, height};
    auto surface = std::make_unique<GlSurface>(link_, GlSurface::Kind::RenderTarget, desc);
    if (!surface->allocateStorage())
        return Result::OutOfVideoMemory;
    out = std::move(surface);
    return Result::Ok;
}

Result GlDevice::createDepthStencilSurface(std::uint32_t width, std::uint32_t height, Format format, MultiSampleType,
                                           std::uint32_t, bool, std::unique_ptr<Surface>& out)
{
    out.reset();
    // Only a format with a depth-stencil equivalent is taken, as the surface is later attached to
    // GL's combined depth and stencil point.
    if (width == 0 || height == 0 || !depthStencilFormat(format))
        return Result::InvalidCall;
    SurfaceDesc desc{format, ResourceType::SURFACE, usage::DEPTHSTENCIL, Pool::DEFAULT, 0, 0, width, height};
    auto surface = std::make_unique<GlSurface>(link_, GlSurface::Kind::DepthStencil, desc);
    if (!surface->allocateStorage())
        return Result::OutOfVideoMemory;
    out = std::move(surface);
    return Result::Ok;
}

Result GlDevice::createOffscreenPlainSurface(std::uint32_t width, std::uint32_t height, Format format, Pool pool,
                                             std::unique_ptr<Surface>& out)
{
    out.reset();
    // The rows need a known size, so a format has to have a byte count per pixel or be block
    // compressed.
    if (width == 0 || height == 0 || (bytesPerPixel(format) == 0 && !isCompressed(format)))
        return Result::InvalidCall;
    SurfaceDesc desc{format, ResourceType::SURFACE, 0, pool, 0, 0, width, height};
    // No GL storage is allocated here, so there is no out-of-memory result. Surfaces of this kind
    // are what getRenderTargetData writes into, and stretchRect refuses them.
    out = std::make_unique<GlSurface>(link_, GlSurface::Kind::Memory, desc);
    return Result::Ok;
}

Result GlDevice::createVertexDeclaration(std::span<const VertexElement> elements,
                                         std::unique_ptr<VertexDeclaration>& out)
{
    // Elements from the end marker on are dropped. A list without the marker is taken whole,
    // because the search then returns the end of the span.
    const auto end = std::find(elements.begin(), elements.end(), kDeclEnd);
    out = std::make_unique<GlVertexDeclaration>(link_, std::span(elements.begin(), end));
    return Result::Ok;
}

// createShader does the checking and sharing; the object made here adds the caller's code to the
// shared translation and its id. When it refuses, `out` stays null and its result is passed on.
Result GlDevice::createVertexShader(std::span<const std::uint32_t> code, std::unique_ptr<VertexShader>& out)
{
    out.reset();
    std::shared_ptr<const ShaderTranslation> translation;
    std::uint32_t codeId = 0;
    const Result result = createShader(code, true, translation, codeId);
    if (succeeded(result))
        out = std::make_unique<GlVertexShader>(link_, code, std::move(translation), codeId);
    return result;
}

Result GlDevice::createPixelShader(std::span<const std::uint32_t> code, std::unique_ptr<PixelShader>& out)
{
    out.reset();
    std::shared_ptr<const ShaderTranslation> translation;
    std::uint32_t codeId = 0;
    // `false` asks for pixel code, so vertex code is refused even when it has been translated
    // before.
    const Result result = createShader(code, false, translation, codeId);
    if (succeeded(result))
        out = std::make_unique<GlPixelShader>(link_, code, std::move(translation), codeId);
    return result;
}

// There is a single render target, index 0. The cast gives null for a null surface or one of
// another class, so both are refused, as is a texture level whose texture was not created for
// rendering.
Result GlDevice::setRenderTarget(std::uint32_t index, Surface* surface)
{
    auto* target = dynamic_cast<GlSurface*>(surface);
    if (index != 0 || !target ||
        (target->kind() != GlSurface::Kind::BackBuffer && target->kind() != GlSurface::Kind::RenderTarget &&
         !(target->kind() == GlSurface::Kind::TextureLevel && (target->desc().usage & usage::RENDERTARGET))))
        return Result::InvalidCall;
    // The back buffer is recorded as null and not by its address.
    renderTarget_ = target == backBuffer_.get() ? nullptr : target;
    // A new target takes a viewport over all of it.
    viewport_ = {0, 0, target->desc().width, target->desc().height, 0.0f, 1.0f};
    return bindTarget() ? Result::Ok : Result::InvalidCall;
}

Surface* GlDevice::renderTarget(std::uint32_t index)
{
    return index == 0 ? activeTarget() : nullptr;
}

// A null surface is valid and means drawing without depth and stencil. A surface that is given but
// is of the wrong kind fails the test, which is why `surface` is checked apart from the result of
// the cast.
Result GlDevice::setDepthStencilSurface(Surface* surface)
{
    auto* depth = dynamic_cast<GlSurface*>(surface);
    if (surface && (!depth || depth->kind() != GlSurface::Kind::DepthStencil))
        return Result::InvalidCall;
    depthStencil_ = depth;
    return bindTarget() ? Result::Ok : Result::InvalidCall;
}

// Points a shared framebuffer object at one colour surface and an optional depth surface, and
// leaves it bound to `target`. False means GL cannot use the combination. Only texture-backed
// colour surfaces are accepted, so one that lives in a renderbuffer is refused.
bool GlDevice::attach(GLenum target, GLuint framebuffer, GlSurface& color, GlSurface* depth)
{
    glBindFramebuffer(target, framebuffer);
    if (color.renderbuffer() != 0)
        return false;
    glFramebufferTexture2D(target, GL_COLOR_ATTACHMENT0, color.textureTarget(), color.texture(), color.level());
    // Renderbuffer 0 detaches. The framebuffer objects are reused, so a depth surface from an
    // earlier call would otherwise stay attached and could make the new pair incomplete.
    const GLuint depthBuffer = depth ? depth->renderbuffer() : 0;
    glFramebufferRenderbuffer(target, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, depthBuffer);
    return glCheckFramebufferStatus(target) == GL_FRAMEBUFFER_COMPLETE;
}

// Makes GL match the recorded target and depth surface. It has to run after either of them
// changes, and after work that borrows framebuffer_ or binds another draw framebuffer, as
// stretchRect does.
bool GlDevice::bindTarget()
{
    GlSurface* target = activeTarget();
    bool complete = true;
    if (target->kind() == GlSurface::Kind::BackBuffer) {
        // A multisampled back buffer keeps the window's rows from the bottom.
        glBindFramebuffer(GL_FRAMEBUFFER, backBufferFramebuffer());
        glClipControl(GL_LOWER_LEFT, GL_ZERO_TO_ONE);
    } else {
        // Texture images keep their top row first, as the layer's textures do.
        complete = attach(GL_FRAMEBUFFER, framebuffer_, *target, depthStencil_);
        // The upper-left origin sends clip y +1 to row 0, the top row of the image. The depth
        // range of zero to one is Direct3D's clip space.
        glClipControl(GL_UPPER_LEFT, GL_ZERO_TO_ONE);
    }
    // The viewport's y depends on the kind of target, so it has to be worked out again after each
    // switch.
    applyViewport();
    return complete;
}

void GlDevice::applyViewport()
{
    const GlSurface* target = activeTarget();
    GLint y = static_cast<GLint>(viewport_.y);
    // The back buffer counts rows from the bottom: with a height of 480, a viewport at y 10 and
    // 100 high starts at GL row 370.
    if (target->kind() == GlSurface::Kind::BackBuffer)
        y = static_cast<GLint>(target->desc().height - viewport_.y - viewport_.height);
    glViewport(static_cast<GLint>(viewport_.x), y, static_cast<GLsizei>(viewport_.width),
               static_cast<GLsizei>(viewport_.height));
    glDepthRange(viewport_.minZ, viewport_.maxZ);
}

// Clears the given rectangles, or the whole viewport when there are none, each cut to the
// viewport. GL's clear ignores the viewport but obeys the scissor and the write masks, so the
// method works through the scissor and opens the masks first.
Result GlDevice::clear(std::span<const Rect> rects, std::uint32_t flags, std::uint32_t color, float z,
                       std::uint32_t stencil)
{
    GLbitfield mask = 0;
    if (flags & clear::TARGET)
        mask |= GL_COLOR_BUFFER_BIT;
    if (flags & clear::ZBUFFER)
        mask |= GL_DEPTH_BUFFER_BIT;
    if (flags & clear::STENCIL)
        mask |= GL_STENCIL_BUFFER_BIT;
    // Asking for nothing is refused, and so is clearing depth or stencil without a depth surface,
    // even if colour is asked for as well.
    if (mask == 0 || ((flags & (clear::ZBUFFER | clear::STENCIL)) && !depthStencil_))
        return Result::InvalidCall;
    const auto rgba = colorFloats(color);
    const Format format = activeTarget()->desc().format;
    // An alpha-only target stores its alpha in the red channel, so the clear alpha has to go
    // there. A target without alpha gets 1, so that blending against destination alpha sees it as
    // opaque.
    if (alphaOnlyTarget(format))
        glClearColor(rgba[3], 0.0f, 0.0f, rgba[3]);
    else
        glClearColor(rgba[0], rgba[1], rgba[2], opaqueTarget(format) ? 1.0f : rgba[3]);
    glClearDepth(z);
    glClearStencil(static_cast<GLint>(stencil));
    // A mask left closed by an earlier draw would keep the clear from writing. The masks stay open
    // on return, so a later draw cannot count on its former ones.
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glDepthMask(GL_TRUE);
    glStencilMask(0xFFFFFFFFu);
    glEnable(GL_SCISSOR_TEST);
    const GlSurface& target = *activeTarget();
    const Rect whole{static_cast<std::int32_t>(viewport_.x), static_cast<std::int32_t>(viewport_.y),
                     static_cast<std::int32_t>(viewport_.x + viewport_.width),
                     static_cast<std::int32_t>(viewport_.y + viewport_.height)};
    const auto clearRect = [&](const Rect& rect) {
        // Only the part inside the viewport is cleared.
        const Rect r{std::max(rect.left, whole.left), std::max(rect.top, whole.top),
                     std::min(rect.right, whole.right), std::min(rect.bottom, whole.bottom)};
        // A rectangle wholly outside the viewport leaves nothing, and a negative size would be an
        // error in glScissor.
        if (r.left >= r.right || r.top >= r.bottom)
            return;
        const auto gl = glRect(target, &r);
        // glScissor wants the lower edge and a positive height. A back buffer rectangle with y
        // values 470 and 370 starts at 370 and is 100 high.
        glScissor(gl[0], std::min(gl[1], gl[3]), gl[2] - gl[0], std::abs(gl[3] - gl[1]));
        glClear(mask);
    };
    if (rects.empty())
        clearRect(whole);
    for (const Rect& rect : rects)
        clearRect(rect);
    glDisable(GL_SCISSOR_TEST);
    return Result::Ok;
}

// Reads a whole surface into `rows`, top row first and without padding, at four bytes a pixel or
// one for an alpha-only target. Other pixel sizes are refused before any GL call. The surface
// stays bound for reading afterwards.
bool GlDevice::readSurface(GlSurface& surface, std::vector<std::uint8_t>& rows)
{
    const auto desc = surface.desc();
    // An alpha-only target reads back its one stored channel, a byte a pixel.
    const bool alphaOnly = alphaOnlyTarget(desc.format);
    if (bytesPerPixel(desc.format) != 4 && !alphaOnly)
        return false;
    const bool backBuffer = surface.kind() == GlSurface::Kind::BackBuffer;
    if (backBuffer) {
        // Samples cannot be read directly, so the picture is brought into the window's
        // framebuffer, number 0, and read there.
        resolveBackBuffer();
        glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    } else if (!attach(GL_READ_FRAMEBUFFER, readFramebuffer_, surface, nullptr))
        return false;
    const std::size_t pitch = desc.width * (alphaOnly ? 1u : 4u);
    rows.resize(pitch * desc.height);
    // GL pads rows to four bytes by default: an alpha-only row 5 pixels wide would take 8 bytes
    // and overrun a buffer sized for 5.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, static_cast<GLsizei>(desc.width), static_cast<GLsizei>(desc.height),
                 alphaOnly ? GL_RED : GL_BGRA, alphaOnly ? GL_UNSIGNED_BYTE : GL_UNSIGNED_INT_8_8_8_8_REV,
                 rows.data());
    // The window's rows arrive bottom first, so they are swapped in pairs from the outside in.
    // With five rows, 0 and 4 change places, then 1 and 3, and row 2 stays.
    if (backBuffer)
        for (std::size_t top = 0, bottom = desc.height - 1u; top < bottom; ++top, --bottom)
            std::swap_ranges(rows.begin() + static_cast<std::ptrdiff_t>(top * pitch),
                             rows.begin() + static_cast<std::ptrdiff_t>((top + 1) * pitch),
                             rows.begin() + static_cast<std::ptrdiff_t>(bottom * pitch));
    // The fourth byte of each pixel holds no meaningful alpha in these formats, so it is filled in
    // as opaque.
    if (opaqueTarget(desc.format))
        for (std::size_t alpha = 3; alpha < rows.size(); alpha += 4)
            rows[alpha] = 0xFF;
    return glGetError() == GL_NO_ERROR;
}

// Copies without converting or scaling, so size and format have to agree exactly and the
// destination has to be a memory surface.
Result GlDevice::getRenderTargetData(Surface* renderTarget, Surface* dest)
{
    auto* source = dynamic_cast<GlSurface*>(renderTarget);
    auto* target = dynamic_cast<GlSurface*>(dest);
    if (!source || !target || target->kind() != GlSurface::Kind::Memory ||
        source->desc().width != target->desc().width || source->desc().height != target->desc().height ||
        source->desc().format != target->desc().format)
        return Result::InvalidCall;
    return readSurface(*source, target->memory()) ? Result::Ok : Result::InvalidCall;
}

// Copies with a plain blit where one will do and through the stretcher otherwise. It binds its own
// read and draw framebuffers, so the drawing target is bound again at the end whether or not the
// copy worked.
Result GlDevice::stretchRect(Surface* source, const Rect* sourceRect, Surface* dest, const Rect* destRect,
                             TextureFilter filter)
{
    auto* from = dynamic_cast<GlSurface*>(source);
    auto* to = dynamic_cast<GlSurface*>(dest);
    // A null pointer fails here too, which covers null surfaces and those of another class after
    // the casts.
    const auto drawable = [](const GlSurface* s) {
        return s && s->kind() != GlSurface::Kind::Memory && s->kind() != GlSurface::Kind::DepthStencil;
    };
    // A blit copies channel to channel: an alpha-only target's stored alpha
    // would land in another target's red.
    if (!drawable(from) || !drawable(to) || !validRect(sourceRect, from->desc()) ||
        !validRect(destRect, to->desc()) ||
        alphaOnlyTarget(from->desc().format) != alphaOnlyTarget(to->desc().format))
        return Result::InvalidCall;
    bool complete = true;
    // A multisampled back buffer is read once resolved into the window's framebuffer.
    if (from->kind() == GlSurface::Kind::BackBuffer) {
        resolveBackBuffer();
        glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    } else {
        complete = attach(GL_READ_FRAMEBUFFER, readFramebuffer_, *from, nullptr);
    }
    // A back buffer framebuffer other than 0 is the multisampled one.
    const bool intoSamples = to->kind() == GlSurface::Kind::BackBuffer && backBufferFramebuffer() != 0;
    if (to->kind() == GlSurface::Kind::BackBuffer)
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, backBufferFramebuffer());
    else
        complete = complete && attach(GL_DRAW_FRAMEBUFFER, framebuffer_, *to, nullptr);
    if (complete) {
        const auto s = glRect(*from, sourceRect), d = glRect(*to, destRect);
        const bool linear = filter == TextureFilter::LINEAR;
        // A scaled copy is drawn: some drivers build a program for a scaled blit
        // at every start. So is any copy into samples, which no blit writes.
        const bool scaled = s[2] - s[0] != d[2] - d[0] || std::abs(s[3] - s[1]) != std::abs(d[3] - d[1]);
        const bool drawn = scaled || intoSamples;
        if (drawn && !stretcher_)
            stretcher_ = std::make_unique<GlStretcher>();
        if (!drawn || !stretcher_->stretch(s, d, static_cast<GLsizei>(to->desc().width),
                                           static_cast<GLsizei>(to->desc().height),
                                           alphaOnlyTarget(to->desc().format), linear,
                                           from->kind() == GlSurface::Kind::BackBuffer)) {
            // If the stretcher could not build its program, a single-sampled destination still
            // gets an ordinary blit, but a multisampled one has no such way out and the call
            // fails.
            complete = !intoSamples;
            if (complete)
                glBlitFramebuffer(s[0], s[1], s[2], s[3], d[0], d[1], d[2], d[3], GL_COLOR_BUFFER_BIT,
                                  linear ? GL_LINEAR : GL_NEAREST);
        }
    }
    // Brings back the target, its depth surface, the clip convention and the viewport for the next
    // draw.
    bindTarget();
    return complete ? Result::Ok : Result::InvalidCall;
}

// Binds one sampler object to each unit and replays the stored state table into it, so
// samplerStates_ has to be filled beforehand. Going through setSamplerState keeps the conversion
// to GL in one place.
void GlDevice::setupSamplers()
{
    for (unsigned sampler = 0; sampler < kMaxSamplers; ++sampler) {
        glBindSampler(sampler, samplers_[sampler]);
        for (std::uint32_t state = 1; state < kSamplerStateLimit; ++state)
            setSamplerState(sampler, static_cast<SamplerState>(state), samplerStates_[sampler][state]);
    }
}

// Records the value, then passes it to the sampler object where GL has a counterpart. States
// without one are only recorded and still return Ok.
Result GlDevice::setSamplerState(std::uint32_t sampler, SamplerState state, std::uint32_t value)
{
    const auto index = static_cast<std::uint32_t>(state);
    if (sampler >= kMaxSamplers || index >= kSamplerStateLimit)
        return Result::InvalidCall;
    auto& s = samplerStates_[sampler];
    // Stored before the switch, because the filter case reads both of its values back from the
    // table.
    s[index] = value;
    const GLuint id = samplers_[sampler];
    const auto get = [&s](SamplerState which) { return s[static_cast<std::uint32_t>(which)]; };
    switch (state) {
    case SamplerState::ADDRESSU:
        glSamplerParameteri(id, GL_TEXTURE_WRAP_S, addressOf(value));
        break;
    case SamplerState::ADDRESSV:
        glSamplerParameteri(id, GL_TEXTURE_WRAP_T, addressOf(value));
        break;
    case SamplerState::ADDRESSW:
        glSamplerParameteri(id, GL_TEXTURE_WRAP_R, addressOf(value));
        break;
    case SamplerState::BORDERCOLOR:
        glSamplerParameterfv(id, GL_TEXTURE_BORDER_COLOR, colorFloats(value).data());
        break;
    case SamplerState::MAGFILTER:
        // Magnification has no levels to choose between, and GL accepts only nearest or linear
        // here, so no mip filter is passed on.
        glSamplerParameteri(id, GL_TEXTURE_MAG_FILTER, filterOf(value, 0));
        break;
    case SamplerState::MINFILTER:
    case SamplerState::MIPFILTER:
        // GL has one setting for both states, so a change to either works it out again from the
        // pair. A linear MINFILTER with a point MIPFILTER gives GL_LINEAR_MIPMAP_NEAREST.
        glSamplerParameteri(id, GL_TEXTURE_MIN_FILTER, filterOf(get(SamplerState::MINFILTER), get(SamplerState::MIPFILTER)));
        break;
    case SamplerState::MIPMAPLODBIAS:
        // The state carries the bits of a float in an integer: 0x3F800000 is a bias of 1.0, and a
        // numeric conversion would give about a billion.
        glSamplerParameterf(id, GL_TEXTURE_LOD_BIAS, std::bit_cast<float>(value));
        break;
    case SamplerState::MAXMIPLEVEL:
        // The state names the most detailed level allowed, which in GL is the lowest level of
        // detail. A value of 2 keeps levels 0 and 1 from being sampled.
        glSamplerParameterf(id, GL_TEXTURE_MIN_LOD, static_cast<float>(value));
        break;
    default:
        break;
    }
    return Result::Ok;
}

}  // namespace platform::gfx::gl
