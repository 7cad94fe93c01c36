/*
 * Implements the creation, surface and frame side of a graphics device that keeps its objects in
 * memory and does its pixel work on the CPU. A typical entry point opens a Call on the shared
 * Control, returns early if that call is failing, checks its arguments, and only then changes
 * state or hands out an object. The device and the resources it creates share one ResourceContext,
 * which carries the control, the adapter index and the bindings. Those bindings hold raw pointers,
 * so the render target set here is what clear writes to and what viewports are measured against.
 * Draws go between beginScene and endScene, and present is refused until the scene has ended.
 */
#include "platform/gfx/null/NullDevice.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "platform/gfx/null/NullCall.h"

namespace platform::gfx::null {

namespace {

// Zero has no bit set and so counts as not a power of two; 256 passes and 640 does not.
bool isPow2(std::uint32_t v) { return std::has_single_bit(v); }

// True for a non-empty rectangle that lies wholly in the surface. On a 64x64 surface {0, 0, 64,
// 64} passes, since right and bottom are exclusive, while {0, 0, 65, 64} and the empty {8, 8, 8,
// 16} fail.
bool rectInside(const Rect& r, const SurfaceDesc& d) {
    // The signed tests must come first: left >= 0 together with left < right proves right
    // positive, so the unsigned casts below cannot turn a negative edge into a huge one.
    return r.left >= 0 && r.top >= 0 && r.left < r.right && r.top < r.bottom &&
           static_cast<std::uint32_t>(r.right) <= d.width && static_cast<std::uint32_t>(r.bottom) <= d.height;
}

// The rectangle used when a caller passes no rectangle; right and bottom are one past the last
// pixel.
Rect wholeOf(const SurfaceDesc& d) {
    return {0, 0, static_cast<std::int32_t>(d.width), static_cast<std::int32_t>(d.height)};
}

// Formats whose pixels copy between each other byte for byte.
bool sameLayout(Format a, Format b) {
    // A format for which bytesPerPixel gives 0 is refused even against itself, because stretchRect
    // moves pixels one at a time and needs a real pixel size.
    if (a == b) return bytesPerPixel(a) != 0;
    // These two formats differ only in whether the top byte means alpha, so their 32-bit pixels
    // can be copied either way unchanged.
    auto argb32 = [](Format f) { return f == Format::A8R8G8B8 || f == Format::X8R8G8B8; };
    return argb32(a) && argb32(b);
}

}  // namespace

// Members initialise in the order the class declares them, so control_ and bindings_ are ready
// before epoch_ and context_ read them. The parameter has been moved from by then, which is why
// the later initialisers use control_ and not control. The body then builds the back buffer, binds
// it as target 0, adds the optional depth surface and sets the starting viewport and gamma.
NullDevice::NullDevice(std::shared_ptr<Control> control, std::uint32_t adapter, DeviceType type,
                       const PresentParameters& params)
    : control_(std::move(control)),
      adapter_(adapter),
      type_(type),
      params_(params),
      epoch_(control_->lossEpoch()),
      context_{control_, adapter, bindings_} {
    // Paired with deviceDestroyed in the destructor.
    control_->deviceCreated();
    SurfaceDesc back;
    back.format = params_.backBufferFormat;
    back.usage = usage::RENDERTARGET;
    back.width = params_.backBufferWidth;
    back.height = params_.backBufferHeight;
    back.multiSampleType = params_.multiSampleType;
    back.multiSampleQuality = params_.multiSampleQuality;
    // The last argument is false for the two surfaces the device owns itself, and true for the
    // surfaces the create methods hand to callers.
    backBuffer_ = std::make_unique<NullSurface>(context_, back, params_.flags & present::FLAG_LOCKABLE_BACKBUFFER,
                                                false);
    bindings_->backBuffer = backBuffer_.get();
    bindings_->renderTargets[0] = backBuffer_.get();
    if (params_.enableAutoDepthStencil) {
        // Starting from a copy of the back buffer's description gives the depth surface the same
        // size and multisampling; only format and usage differ.
        SurfaceDesc depth = back;
        depth.format = params_.autoDepthStencilFormat;
        depth.usage = usage::DEPTHSTENCIL;
        autoDepth_ = std::make_unique<NullSurface>(context_, depth, false, false);
        bindings_->depthStencil = autoDepth_.get();
    }
    // Needs the back buffer to exist already, since the viewport takes its size from it.
    resetViewport(backBuffer_.get());
    // Starts with a linear ramp. Multiplying by 257 spreads an 8-bit index over 16 bits: 0 gives
    // 0, 128 gives 32896 and 255 gives 65535.
    for (auto& ramp : {&gamma_.red, &gamma_.green, &gamma_.blue})
        for (std::size_t i = 0; i < ramp->size(); ++i) (*ramp)[i] = static_cast<std::uint16_t>(i * 257);
}

// The body runs before any member is destroyed, so the release is recorded and the control told
// while the back buffer and automatic depth surface still exist; they are freed afterwards.
NullDevice::~NullDevice() {
    control_->record("Release(device)");
    control_->deviceDestroyed();
}

// Looks the configuration up through the control on every use, so the device keeps no copy of its
// own beyond the index.
const AdapterConfig& NullDevice::adapter() const { return control_->config().adapters.at(adapter_); }

// The device is lost once the control's loss counter has moved past the value seen at
// construction: a device made at epoch 3 is live while the counter reads 3 and lost when it reads
// 4. Nothing in the class advances epoch_, so recovery means creating a new device.
bool NullDevice::lost() const { return control_->lossEpoch() > epoch_; }

// Covers the whole target with the full 0 to 1 depth range. The target must not be null; the
// constructor passes its own back buffer and setRenderTarget refuses a null target 0 before
// calling this.
void NullDevice::resetViewport(Surface* target) {
    const SurfaceDesc d = target->desc();
    viewport_ = {0, 0, d.width, d.height, 0.0f, 1.0f};
}

// A failing call takes precedence over the loss state. A lost device answers DeviceLost while
// recreation is not yet allowed and DeviceNotReset once it is, so a caller can poll this to learn
// when to rebuild.
Result NullDevice::testCooperativeLevel() {
    Call call(*control_, "TestCooperativeLevel");
    if (call.failing()) return call.finish();
    if (lost()) return call.finish(control_->recreateAllowed() ? Result::DeviceNotReset : Result::DeviceLost);
    return call.finish();
}

// There is no error value to return, so the outcome of the call is dropped and the figure is
// computed regardless.
std::uint32_t NullDevice::availableTextureMem() {
    Call call(*control_, "GetAvailableTextureMem");
    call.finish();
    // Signed 64-bit arithmetic lets an overcommitted adapter go below zero, which the clamp turns
    // into 0: 64 MiB of memory with 80 MiB in use reports 0. Amounts too large for 32 bits report
    // 0xFFFFFFFF.
    const std::int64_t free = adapter().videoMemory - control_->defaultPoolBytes(adapter_);
    return static_cast<std::uint32_t>(std::clamp<std::int64_t>(free, 0, 0xFFFFFFFFll));
}

Result NullDevice::deviceCaps(Caps& out) {
    Call call(*control_, "GetDeviceCaps");
    if (call.failing()) return call.finish();
    // The configured caps are copied whole, then the two fields that depend on this particular
    // device are overwritten; the order matters.
    out = adapter().caps;
    out.deviceType = type_;
    out.adapterOrdinal = adapter_;
    return call.finish();
}

Result NullDevice::displayMode(DisplayMode& out) {
    Call call(*control_, "GetDisplayMode");
    if (call.failing()) return call.finish();
    // A windowed device runs in the desktop's mode. A full-screen one reports its back buffer size
    // and refresh rate, but still the desktop's format rather than the back buffer's.
    if (params_.windowed)
        out = adapter().desktop;
    else
        out = {params_.backBufferWidth, params_.backBufferHeight, params_.fullScreenRefreshRate,
               adapter().desktop.format};
    return call.finish();
}

// With no result to return, the temporary Call is finished in the same statement.
void NullDevice::showCursor(bool show) { Call(*control_, "ShowCursor", show).finish(); }

// Shared argument check for textures, cube faces and target surfaces. levels is both input and
// output: 0 is replaced by the full chain length, so callers must use the updated value when they
// compute the size and build the object.
Result NullDevice::checkTexture(std::uint32_t width, std::uint32_t height, std::uint32_t& levels,
                                std::uint32_t use, Format format, Pool pool) const {
    const AdapterConfig& a = adapter();
    if (width == 0 || height == 0 || width > a.caps.maxTextureWidth || height > a.caps.maxTextureHeight)
        return Result::InvalidCall;
    // Sizes that are not powers of two are refused only when the adapter reports POW2 without
    // NONPOW2CONDITIONAL. With both bits set they are let through, whatever the level count.
    if ((a.caps.textureCaps & caps::PTEXTURECAPS_POW2) &&
        !(a.caps.textureCaps & caps::PTEXTURECAPS_NONPOW2CONDITIONAL) && (!isPow2(width) || !isPow2(height)))
        return Result::InvalidCall;
    const std::uint32_t chain = mipChainLength(width, height);
    // Resolved before the upper limit is tested, so a request for the full chain cannot fail that
    // test.
    if (levels == 0) levels = chain;
    if (levels > chain) return Result::InvalidCall;
    // Render targets and depth surfaces live in the default pool only.
    if ((use & (usage::RENDERTARGET | usage::DEPTHSTENCIL)) && pool != Pool::DEFAULT) return Result::InvalidCall;
    // Dynamic use and the managed pool exclude each other; the buffer creators apply the same
    // rule.
    if ((use & usage::DYNAMIC) && pool == Pool::MANAGED) return Result::InvalidCall;
    // The intended use picks the format list. If both usage bits are set, the render target list
    // wins.
    const auto& allowed = (use & usage::RENDERTARGET)   ? a.renderTargetFormats
                          : (use & usage::DEPTHSTENCIL) ? a.depthFormats
                                                        : a.textureFormats;
    if (!containsFormat(allowed, format)) return Result::InvalidCall;
    return Result::Ok;
}

Result NullDevice::createTexture(std::uint32_t width, std::uint32_t height, std::uint32_t levels,
                                 std::uint32_t use, Format format, Pool pool, std::unique_ptr<Texture>& out) {
    // The Call receives levels as the caller gave it, before checkTexture may replace a 0.
    Call call(*control_, "CreateTexture", width, height, levels, use, format, pool);
    if (call.failing()) return call.finish();
    // From here on levels holds the real count, which both the memory estimate and the texture
    // depend on.
    if (Result r = checkTexture(width, height, levels, use, format, pool); failed(r)) return call.finish(r);
    if (!fitsVideoMemory(context_, pool, chainBytes(format, width, height, levels)))
        return call.finish(Result::OutOfVideoMemory);
    SurfaceDesc desc{format, ResourceType::SURFACE, use, pool, 0, 0, width, height};
    auto texture = std::make_unique<NullTexture>(context_, desc, levels);
    const Result r = call.finish();
    // Assigned after finish, so whatever out held before is destroyed only once this call has been
    // completed. On the early returns above out keeps its old value. The other creators follow the
    // same order.
    out = std::move(texture);
    return r;
}

Result NullDevice::createCubeTexture(std::uint32_t edge, std::uint32_t levels, std::uint32_t use, Format format,
                                     Pool pool, std::unique_ptr<CubeTexture>& out) {
    Call call(*control_, "CreateCubeTexture", edge, levels, use, format, pool);
    if (call.failing()) return call.finish();
    // Cube support is a separate capability, tested before the general texture rules.
    if (!(adapter().caps.textureCaps & caps::PTEXTURECAPS_CUBEMAP)) return call.finish(Result::InvalidCall);
    if (Result r = checkTexture(edge, edge, levels, use, format, pool); failed(r)) return call.finish(r);
    // A cube has six faces, each with its own mip chain, so a face chain of 1000 bytes needs 6000.
    // The description below covers a single square face.
    if (!fitsVideoMemory(context_, pool, 6 * chainBytes(format, edge, edge, levels)))
        return call.finish(Result::OutOfVideoMemory);
    SurfaceDesc desc{format, ResourceType::SURFACE, use, pool, 0, 0, edge, edge};
    auto texture = std::make_unique<NullCubeTexture>(context_, desc, levels);
    const Result r = call.finish();
    out = std::move(texture);
    return r;
}

// length is in bytes and counts directly against video memory. Zero is refused, so an existing
// vertex buffer has at least one byte.
Result NullDevice::createVertexBuffer(std::uint32_t length, std::uint32_t use, Pool pool,
                                      std::unique_ptr<VertexBuffer>& out) {
    Call call(*control_, "CreateVertexBuffer", length, use, pool);
    if (call.failing()) return call.finish();
    if (length == 0 || ((use & usage::DYNAMIC) && pool == Pool::MANAGED)) return call.finish(Result::InvalidCall);
    if (!fitsVideoMemory(context_, pool, length)) return call.finish(Result::OutOfVideoMemory);
    auto buffer = std::make_unique<NullVertexBuffer>(context_, BufferDesc{Format::VERTEXDATA, use, pool, length});
    const Result r = call.finish();
    out = std::move(buffer);
    return r;
}

Result NullDevice::createIndexBuffer(std::uint32_t length, std::uint32_t use, Format format, Pool pool,
                                     std::unique_ptr<IndexBuffer>& out) {
    Call call(*control_, "CreateIndexBuffer", length, use, format, pool);
    if (call.failing()) return call.finish();
    // Only the two index formats pass. drawIndexedPrimitive relies on this when it treats
    // everything that is not INDEX32 as two bytes per index.
    if (length == 0 || (format != Format::INDEX16 && format != Format::INDEX32) ||
        ((use & usage::DYNAMIC) && pool == Pool::MANAGED))
        return call.finish(Result::InvalidCall);
    if (!fitsVideoMemory(context_, pool, length)) return call.finish(Result::OutOfVideoMemory);
    auto buffer = std::make_unique<NullIndexBuffer>(context_, BufferDesc{format, use, pool, length});
    const Result r = call.finish();
    out = std::move(buffer);
    return r;
}

// Common path for createRenderTarget and createDepthStencilSurface. name and flag go only to the
// Call; use and lockable decide what is built.
Result NullDevice::createTargetSurface(std::string_view name, std::uint32_t width, std::uint32_t height,
                                       Format format, std::uint32_t use, MultiSampleType multiSample,
                                       std::uint32_t quality, bool flag, bool lockable, std::unique_ptr<Surface>& out) {
    Call call(*control_, name, width, height, format, multiSample, quality, flag);
    if (call.failing()) return call.finish();
    // checkTexture takes levels by reference, so it needs a variable. Starting at 1 rather than 0
    // keeps it from being expanded to a full chain.
    std::uint32_t levels = 1;
    if (Result r = checkTexture(width, height, levels, use, format, Pool::DEFAULT); failed(r)) return call.finish(r);
    if (!fitsVideoMemory(context_, Pool::DEFAULT, chainBytes(format, width, height, 1)))
        return call.finish(Result::OutOfVideoMemory);
    SurfaceDesc desc{format, ResourceType::SURFACE, use, Pool::DEFAULT, multiSample, quality, width, height};
    auto surface = std::make_unique<NullSurface>(context_, desc, lockable, true);
    const Result r = call.finish();
    out = std::move(surface);
    return r;
}

Result NullDevice::createRenderTarget(std::uint32_t width, std::uint32_t height, Format format,
                                      MultiSampleType multiSample, std::uint32_t quality, bool lockable,
                                      std::unique_ptr<Surface>& out) {
    // lockable is passed twice: once as the recorded argument and once as the surface's real
    // behaviour.
    return createTargetSurface("CreateRenderTarget", width, height, format, usage::RENDERTARGET, multiSample, quality,
                               lockable, lockable, out);
}

Result NullDevice::createDepthStencilSurface(std::uint32_t width, std::uint32_t height, Format format,
                                             MultiSampleType multiSample, std::uint32_t quality, bool discard,
                                             std::unique_ptr<Surface>& out) {
    // discard is only recorded; the surface is created as not lockable whatever its value.
    return createTargetSurface("CreateDepthStencilSurface", width, height, format, usage::DEPTHSTENCIL, multiSample,
                               quality, discard, false, out);
}

// Does not go through checkTexture, so the adapter's size limits and power-of-two rule do not
// apply here. Only a non-zero size, a listed texture format and a pool other than MANAGED are
// required. The surface is created lockable.
Result NullDevice::createOffscreenPlainSurface(std::uint32_t width, std::uint32_t height, Format format, Pool pool,
                                               std::unique_ptr<Surface>& out) {
    Call call(*control_, "CreateOffscreenPlainSurface", width, height, format, pool);
    if (call.failing()) return call.finish();
    if (pool == Pool::MANAGED || width == 0 || height == 0 || !containsFormat(adapter().textureFormats, format))
        return call.finish(Result::InvalidCall);
    if (!fitsVideoMemory(context_, pool, chainBytes(format, width, height, 1)))
        return call.finish(Result::OutOfVideoMemory);
    SurfaceDesc desc{format, ResourceType::SURFACE, 0, pool, 0, 0, width, height};
    auto surface = std::make_unique<NullSurface>(context_, desc, true, true);
    const Result r = call.finish();
    out = std::move(surface);
    return r;
}

Result NullDevice::createVertexDeclaration(std::span<const VertexElement> elements,
                                           std::unique_ptr<VertexDeclaration>& out) {
    // Copies the elements up to the end marker and leaves the marker out. A list without a marker
    // is taken to its full length.
    std::vector<VertexElement> list;
    for (const auto& e : elements) {
        if (e.stream == kDeclEnd.stream && e.type == DeclType::UNUSED) break;
        list.push_back(e);
    }
    // Opened after the trimming so that the recorded count is the number of real elements; three
    // elements plus the marker give 3.
    Call call(*control_, "CreateVertexDeclaration", list.size());
    if (call.failing()) return call.finish();
    // Rejects types at or beyond UNUSED, including an UNUSED element whose stream is not the
    // marker's, and streams for which the bindings have no slot.
    for (const auto& e : list)
        if (e.type == DeclType::UNUSED || static_cast<unsigned>(e.type) > static_cast<unsigned>(DeclType::UNUSED) ||
            e.stream >= bindings_->streams.size())
            return call.finish(Result::InvalidCall);
    auto declaration = std::make_unique<NullVertexDeclaration>(context_, std::move(list));
    const Result r = call.finish();
    out = std::move(declaration);
    return r;
}

// Checks the frame of the token stream, not its instructions. The first token holds the shader
// kind in its high half and the version in its low half, and the last token must be the end token.
// For example 0xFFFE0200, a vertex shader 2.0, passes on an adapter that supports 0xFFFE0300
// because 0x0200 is not above 0x0300.
Result NullDevice::checkShader(std::span<const std::uint32_t> code, std::uint32_t kindTag) const {
    constexpr std::uint32_t kEndToken = 0x0000FFFF;
    // The size test comes first because front and back may not be called on an empty span.
    if (code.size() < 2 || (code.front() >> 16) != kindTag || code.back() != kEndToken) return Result::InvalidCall;
    const Caps& c = adapter().caps;
    // 0xFFFE marks vertex shaders and 0xFFFF pixel shaders; the tag selects which supported
    // version to compare with.
    const std::uint32_t supported = kindTag == 0xFFFE ? c.vertexShaderVersion : c.pixelShaderVersion;
    // The first half also refuses every shader of a kind for which the adapter reports version 0.
    if ((supported >> 16) != kindTag || (code.front() & 0xFFFF) > (supported & 0xFFFF)) return Result::InvalidCall;
    return Result::Ok;
}

Result NullDevice::createVertexShader(std::span<const std::uint32_t> code, std::unique_ptr<VertexShader>& out) {
    Call call(*control_, "CreateVertexShader", code.size());
    if (call.failing()) return call.finish();
    if (Result r = checkShader(code, 0xFFFE); failed(r)) return call.finish(r);
    auto shader = std::make_unique<NullShader<VertexShader>>(context_, code);
    const Result r = call.finish();
    out = std::move(shader);
    return r;
}

Result NullDevice::createPixelShader(std::span<const std::uint32_t> code, std::unique_ptr<PixelShader>& out) {
    Call call(*control_, "CreatePixelShader", code.size());
    if (call.failing()) return call.finish();
    if (Result r = checkShader(code, 0xFFFF); failed(r)) return call.finish(r);
    auto shader = std::make_unique<NullShader<PixelShader>>(context_, code);
    const Result r = call.finish();
    out = std::move(shader);
    return r;
}

// The device has one swap chain with one back buffer, so any other pair yields null. The device
// keeps ownership, and the pointer is valid only as long as the device.
Surface* NullDevice::backBuffer(std::uint32_t swapChain, std::uint32_t index) {
    Call(*control_, "GetBackBuffer", swapChain, index).finish();
    return swapChain == 0 && index == 0 ? backBuffer_.get() : nullptr;
}

Result NullDevice::setRenderTarget(std::uint32_t index, Surface* surface) {
    Call call(*control_, "SetRenderTarget", index, surface);
    if (call.failing()) return call.finish();
    // The slot must exist both on the adapter and in the bindings array. Target 0 cannot be
    // unbound, because setViewport dereferences it without a test; the higher slots accept null.
    if (index >= std::min<std::size_t>(adapter().caps.numSimultaneousRTs, bindings_->renderTargets.size()) ||
        (index == 0 && !surface) || (surface && !(surface->desc().usage & usage::RENDERTARGET)))
        return call.finish(Result::InvalidCall);
    bindings_->renderTargets[index] = surface;
    // Changing target 0 discards the current viewport, so a custom viewport has to be set after
    // the target. The other slots leave it alone.
    if (index == 0) resetViewport(surface);
    return call.finish();
}

Surface* NullDevice::renderTarget(std::uint32_t index) {
    Call(*control_, "GetRenderTarget", index).finish();
    // Bounded by the array rather than by the adapter's limit, so null can mean either an empty
    // slot or an index out of range.
    return index < bindings_->renderTargets.size() ? bindings_->renderTargets[index] : nullptr;
}

Result NullDevice::setDepthStencilSurface(Surface* surface) {
    Call call(*control_, "SetDepthStencilSurface", surface);
    if (call.failing()) return call.finish();
    // Null is accepted and unbinds the depth surface; clear then refuses the depth and stencil
    // flags.
    if (surface && !(surface->desc().usage & usage::DEPTHSTENCIL)) return call.finish(Result::InvalidCall);
    bindings_->depthStencil = surface;
    return call.finish();
}

Surface* NullDevice::depthStencilSurface() {
    Call(*control_, "GetDepthStencilSurface").finish();
    return bindings_->depthStencil;
}

// Copies with scaling by picking the nearest lower source pixel. filter is recorded but does not
// affect the pixels. All conditions are checked before the first byte is written, so a refused
// call leaves the destination unchanged.
Result NullDevice::stretchRect(Surface* source, const Rect* sourceRect, Surface* dest, const Rect* destRect,
                               TextureFilter filter) {
    Call call(*control_, "StretchRect", source, sourceRect, dest, destRect, filter);
    if (call.failing()) return call.finish();
    // The cast gives null both for a null argument and for a surface of another implementation, so
    // the one test below covers both.
    auto* from = dynamic_cast<NullSurface*>(source);
    auto* to = dynamic_cast<NullSurface*>(dest);
    if (!from || !to || from == to) return call.finish(Result::InvalidCall);
    const SurfaceDesc fd = from->desc(), td = to->desc();
    const Rect fr = sourceRect ? *sourceRect : wholeOf(fd);
    const Rect tr = destRect ? *destRect : wholeOf(td);
    // Both surfaces must be in the default pool and unlocked, but only the destination has to be a
    // render target. Passing rectInside also proves the extents positive, which the divisions
    // below rely on.
    if (fd.pool != Pool::DEFAULT || td.pool != Pool::DEFAULT || !(td.usage & usage::RENDERTARGET) ||
        !rectInside(fr, fd) || !rectInside(tr, td) || !sameLayout(fd.format, td.format) || from->locked() ||
        to->locked())
        return call.finish(Result::InvalidCall);
    const unsigned bpp = bytesPerPixel(fd.format);
    // 64-bit extents keep the products y * fh and x * fw from overflowing.
    const std::int64_t fw = fr.right - fr.left, fh = fr.bottom - fr.top;
    const std::int64_t tw = tr.right - tr.left, th = tr.bottom - tr.top;
    for (std::int64_t y = 0; y < th; ++y) {
        // Integer division maps a destination row to a source row: shrinking 4 rows to 2 reads
        // rows 0 and 2, enlarging 2 rows to 4 reads 0, 0, 1, 1. As y stays below th, the result
        // stays inside the source rectangle. Columns work the same way.
        const std::int64_t sy = fr.top + y * fh / th;
        for (std::int64_t x = 0; x < tw; ++x) {
            const std::int64_t sx = fr.left + x * fw / tw;
            std::memcpy(to->pixels().data() + (tr.top + y) * to->pitch() + (tr.left + x) * bpp,
                        from->pixels().data() + sy * from->pitch() + sx * bpp, bpp);
        }
    }
    return call.finish();
}

Result NullDevice::getRenderTargetData(Surface* renderTarget, Surface* dest) {
    Call call(*control_, "GetRenderTargetData", renderTarget, dest);
    if (call.failing()) return call.finish();
    auto* from = dynamic_cast<NullSurface*>(renderTarget);
    auto* to = dynamic_cast<NullSurface*>(dest);
    if (!from || !to) return call.finish(Result::InvalidCall);
    const SurfaceDesc fd = from->desc(), td = to->desc();
    // The destination must be an unlocked system memory surface that matches exactly, as this path
    // neither scales nor converts.
    if (!(fd.usage & usage::RENDERTARGET) || td.pool != Pool::SYSTEMMEM || fd.width != td.width ||
        fd.height != td.height || fd.format != td.format || to->locked())
        return call.finish(Result::InvalidCall);
    // Equal size and format allow the whole pixel store to be copied in one assignment.
    to->pixels() = from->pixels();
    return call.finish();
}

Result NullDevice::beginScene() {
    Call call(*control_, "BeginScene");
    if (call.failing()) return call.finish();
    // Scenes do not nest. A refused or failing begin leaves inScene_ as it was, so the caller must
    // not pair it with an end.
    if (inScene_) return call.finish(Result::InvalidCall);
    inScene_ = true;
    return call.finish();
}

Result NullDevice::endScene() {
    Call call(*control_, "EndScene");
    if (call.failing()) return call.finish();
    if (!inScene_) return call.finish(Result::InvalidCall);
    inScene_ = false;
    return call.finish();
}

// Checks all the flags first, then writes pixels for the colour part only. Depth and stencil
// values are validated but stored nowhere, and a target in a format other than the two 32-bit ones
// is accepted and left unchanged.
Result NullDevice::clear(std::span<const Rect> rects, std::uint32_t flags, std::uint32_t color, float z,
                         std::uint32_t stencil) {
    Call call(*control_, "Clear", rects.size(), flags, color, z, stencil);
    if (call.failing()) return call.finish();
    Surface* depth = bindings_->depthStencil;
    // Only these three depth formats count as having stencil bits; clearing stencil with any other
    // one bound is refused.
    const bool hasStencil = depth && (depth->desc().format == Format::D24S8 || depth->desc().format == Format::D15S1 ||
                                      depth->desc().format == Format::D24X4S4);
    if (flags == 0 || ((flags & clear::ZBUFFER) && !depth) || ((flags & clear::STENCIL) && !hasStencil) ||
        z < 0.0f || z > 1.0f)
        return call.finish(Result::InvalidCall);
    auto* target = dynamic_cast<NullSurface*>(bindings_->renderTargets[0]);
    if ((flags & clear::TARGET) && target &&
        (target->desc().format == Format::A8R8G8B8 || target->desc().format == Format::X8R8G8B8)) {
        const Rect view{static_cast<std::int32_t>(viewport_.x), static_cast<std::int32_t>(viewport_.y),
                        static_cast<std::int32_t>(viewport_.x + viewport_.width),
                        static_cast<std::int32_t>(viewport_.y + viewport_.height)};
        const Rect whole = wholeOf(target->desc());
        // An empty list means the whole viewport. The span then points at the local view, which
        // outlives the loop.
        const std::span<const Rect> areas = rects.empty() ? std::span<const Rect>(&view, 1) : rects;
        for (const Rect& area : areas) {
            // Each area is cut to both the viewport and the target. With a viewport from 0 to 640,
            // an area from 600 to 700 clears columns 600 to 639. If nothing overlaps, left is not
            // below right and the loops do not run.
            const std::int32_t left = std::max({area.left, view.left, whole.left});
            const std::int32_t right = std::min({area.right, view.right, whole.right});
            const std::int32_t top = std::max({area.top, view.top, whole.top});
            const std::int32_t bottom = std::min({area.bottom, view.bottom, whole.bottom});
            for (std::int32_t y = top; y < bottom; ++y)
                for (std::int32_t x = left; x < right; ++x)
                    std::memcpy(target->pixels().data() + static_cast<std::size_t>(y) * target->pitch() + x * 4,
                                &color, 4);
        }
    }
    return call.finish();
}

// Moves no pixels; it only decides whether presenting would be accepted. Loss is tested before the
// arguments, so a lost device answers DeviceLost even for a call that would otherwise be invalid.
Result NullDevice::present(const Rect* sourceRect, const Rect* destRect) {
    Call call(*control_, "Present", sourceRect, destRect);
    if (call.failing()) return call.finish();
    if (lost()) return call.finish(Result::DeviceLost);
    // Presenting inside a scene is refused, and partial rectangles need the COPY swap effect.
    if (inScene_ || ((sourceRect || destRect) && params_.swapEffect != SwapEffect::COPY))
        return call.finish(Result::InvalidCall);
    return call.finish();
}

// Passes the control's value on without opening a Call.
double NullDevice::minimumFrameTime() const {
    return control_->minimumFrameTime();
}

void NullDevice::setGammaRamp(std::uint32_t swapChain, std::uint32_t flags, const GammaRamp& ramp) {
    Call(*control_, "SetGammaRamp", swapChain, flags).finish();
    // Only chain 0 has a ramp; for other chains the call is recorded and the ramp dropped.
    if (swapChain == 0) gamma_ = ramp;
}

void NullDevice::gammaRamp(std::uint32_t swapChain, GammaRamp& out) {
    Call(*control_, "GetGammaRamp", swapChain).finish();
    // Returns the single stored ramp whatever chain is asked for.
    out = gamma_;
}

}  // namespace platform::gfx::null
