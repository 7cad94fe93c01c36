#pragma once
// The rendering device and its resources. A device owns nothing that the
// renderer created: resources are returned as unique_ptrs and may be destroyed
// in any order, before or after their device (a resource destroyed while bound
// is unbound; one that outlives its device is inert). Surfaces and levels that
// a texture or the device hands out as plain pointers stay owned by it.
//
// A lost device is never reset: testCooperativeLevel reports DeviceLost, then
// DeviceNotReset once a new device could be made; the renderer destroys its
// device objects and the device and creates them again.

#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "platform/gfx/Types.h"
#include "platform/window/WindowHandle.h"

namespace platform::gfx {

struct PresentParameters {
    std::uint32_t backBufferWidth = 0, backBufferHeight = 0;
    Format backBufferFormat = Format::UNKNOWN;
    std::uint32_t backBufferCount = 1;
    MultiSampleType multiSampleType = 0;
    std::uint32_t multiSampleQuality = 0;
    SwapEffect swapEffect = SwapEffect::DISCARD;
    window::NativeWindow* deviceWindow = nullptr;  // none: the focus window
    bool windowed = true;
    bool enableAutoDepthStencil = false;
    Format autoDepthStencilFormat = Format::UNKNOWN;
    std::uint32_t flags = 0;
    std::uint32_t fullScreenRefreshRate = 0;
    std::uint32_t presentationInterval = present::INTERVAL_DEFAULT;
};

class Resource {
public:
    virtual ~Resource() = default;
    virtual ResourceType type() const = 0;
    Resource() = default;
    Resource(const Resource&) = delete;
    Resource& operator=(const Resource&) = delete;
};

class Surface : public Resource {
public:
    ResourceType type() const override { return ResourceType::SURFACE; }
    virtual SurfaceDesc desc() const = 0;
    // Whole surface when rect is null.
    virtual Result lockRect(LockedRect& out, const Rect* rect, std::uint32_t flags) = 0;
    virtual Result unlockRect() = 0;
};

class BaseTexture : public Resource {
public:
    virtual std::uint32_t levelCount() const = 0;
};

class Texture : public BaseTexture {
public:
    ResourceType type() const override { return ResourceType::TEXTURE; }
    virtual Result levelDesc(std::uint32_t level, SurfaceDesc& out) const = 0;
    // The level's surface, owned by the texture; null past the last level.
    virtual Surface* surfaceLevel(std::uint32_t level) = 0;
    virtual Result lockRect(std::uint32_t level, LockedRect& out, const Rect* rect, std::uint32_t flags) = 0;
    virtual Result unlockRect(std::uint32_t level) = 0;
};

class CubeTexture : public BaseTexture {
public:
    ResourceType type() const override { return ResourceType::CUBETEXTURE; }
    virtual Result levelDesc(std::uint32_t level, SurfaceDesc& out) const = 0;
    virtual Surface* cubeMapSurface(CubeFace face, std::uint32_t level) = 0;
    virtual Result lockRect(CubeFace face, std::uint32_t level, LockedRect& out, const Rect* rect,
                            std::uint32_t flags) = 0;
    virtual Result unlockRect(CubeFace face, std::uint32_t level) = 0;
};

struct BufferDesc {
    Format format = Format::VERTEXDATA;  // INDEX16 or INDEX32 for index buffers
    std::uint32_t usage = 0;
    Pool pool = Pool::DEFAULT;
    std::uint32_t size = 0;
};

class VertexBuffer : public Resource {
public:
    ResourceType type() const override { return ResourceType::VERTEXBUFFER; }
    virtual BufferDesc desc() const = 0;
    // offset 0 and size 0 lock the whole buffer.
    virtual Result lock(std::uint32_t offset, std::uint32_t size, void*& data, std::uint32_t flags) = 0;
    virtual Result unlock() = 0;
};

class IndexBuffer : public Resource {
public:
    ResourceType type() const override { return ResourceType::INDEXBUFFER; }
    virtual BufferDesc desc() const = 0;
    virtual Result lock(std::uint32_t offset, std::uint32_t size, void*& data, std::uint32_t flags) = 0;
    virtual Result unlock() = 0;
};

class VertexDeclaration {
public:
    virtual ~VertexDeclaration() = default;
    // The elements, without the end marker.
    virtual std::span<const VertexElement> elements() const = 0;
};

class Shader {
public:
    virtual ~Shader() = default;
    // The shader's code as created, tokens of 32 bits.
    virtual std::span<const std::uint32_t> code() const = 0;
};
class VertexShader : public Shader {};
class PixelShader : public Shader {};

// Constant registers of each shader kind.
constexpr unsigned kMaxFloatConstants = 256;
constexpr unsigned kMaxIntConstants = 16;
constexpr unsigned kMaxBoolConstants = 16;

class Device {
public:
    virtual ~Device() = default;
    Device() = default;
    Device(const Device&) = delete;
    Device& operator=(const Device&) = delete;

    // Ok, DeviceLost or DeviceNotReset.
    virtual Result testCooperativeLevel() = 0;
    // Estimated texture memory in bytes.
    virtual std::uint32_t availableTextureMem() = 0;
    virtual Result deviceCaps(Caps& out) = 0;
    virtual Result displayMode(DisplayMode& out) = 0;
    virtual const PresentParameters& presentParameters() const = 0;
    virtual void showCursor(bool show) = 0;

    // Resources.
    virtual Result createTexture(std::uint32_t width, std::uint32_t height, std::uint32_t levels,
                                 std::uint32_t usage, Format format, Pool pool, std::unique_ptr<Texture>& out) = 0;
    virtual Result createCubeTexture(std::uint32_t edge, std::uint32_t levels, std::uint32_t usage, Format format,
                                     Pool pool, std::unique_ptr<CubeTexture>& out) = 0;
    virtual Result createVertexBuffer(std::uint32_t length, std::uint32_t usage, Pool pool,
                                      std::unique_ptr<VertexBuffer>& out) = 0;
    virtual Result createIndexBuffer(std::uint32_t length, std::uint32_t usage, Format format, Pool pool,
                                     std::unique_ptr<IndexBuffer>& out) = 0;
    virtual Result createRenderTarget(std::uint32_t width, std::uint32_t height, Format format,
                                      MultiSampleType multiSample, std::uint32_t quality, bool lockable,
                                      std::unique_ptr<Surface>& out) = 0;
    virtual Result createDepthStencilSurface(std::uint32_t width, std::uint32_t height, Format format,
                                             MultiSampleType multiSample, std::uint32_t quality, bool discard,
                                             std::unique_ptr<Surface>& out) = 0;
    virtual Result createOffscreenPlainSurface(std::uint32_t width, std::uint32_t height, Format format, Pool pool,
                                               std::unique_ptr<Surface>& out) = 0;
    virtual Result createVertexDeclaration(std::span<const VertexElement> elements,
                                           std::unique_ptr<VertexDeclaration>& out) = 0;
    virtual Result createVertexShader(std::span<const std::uint32_t> code, std::unique_ptr<VertexShader>& out) = 0;
    virtual Result createPixelShader(std::span<const std::uint32_t> code, std::unique_ptr<PixelShader>& out) = 0;
    // Why the last shader creation failed, where the device can say; empty otherwise.
    virtual std::string shaderCreationError() const { return {}; }

    // Surfaces the device owns: the back buffer, the current render target and depth surface.
    virtual Surface* backBuffer(std::uint32_t swapChain, std::uint32_t index) = 0;
    virtual Result setRenderTarget(std::uint32_t index, Surface* surface) = 0;
    virtual Surface* renderTarget(std::uint32_t index) = 0;
    virtual Result setDepthStencilSurface(Surface* surface) = 0;
    virtual Surface* depthStencilSurface() = 0;
    // Copies between surfaces of the default pool; null rectangles mean whole surfaces.
    virtual Result stretchRect(Surface* source, const Rect* sourceRect, Surface* dest, const Rect* destRect,
                               TextureFilter filter) = 0;
    // Copies a render target into a system-memory surface of the same size and format.
    virtual Result getRenderTargetData(Surface* renderTarget, Surface* dest) = 0;

    // Frame.
    virtual Result beginScene() = 0;
    virtual Result endScene() = 0;
    // No rectangles: the whole viewport. color is A8R8G8B8.
    virtual Result clear(std::span<const Rect> rects, std::uint32_t flags, std::uint32_t color, float z,
                         std::uint32_t stencil) = 0;
    virtual Result present(const Rect* sourceRect, const Rect* destRect) = 0;
    // The shortest time a frame should last, in seconds: where presenting does
    // not wait for the display (no vertical sync, a window never shown, a
    // renderer without one), the display's refresh period, which the caller
    // waits out; 0 where presenting paces the frames itself.
    virtual double minimumFrameTime() const = 0;
    virtual void setGammaRamp(std::uint32_t swapChain, std::uint32_t flags, const GammaRamp& ramp) = 0;
    virtual void gammaRamp(std::uint32_t swapChain, GammaRamp& out) = 0;

    // Fixed-function state.
    virtual Result setTransform(TransformType which, const Matrix& m) = 0;
    virtual Result transform(TransformType which, Matrix& out) = 0;
    virtual Result setViewport(const Viewport& v) = 0;
    virtual Result viewport(Viewport& out) = 0;
    virtual Result setMaterial(const Material& m) = 0;
    virtual Result material(Material& out) = 0;
    virtual Result setLight(std::uint32_t index, const Light& light) = 0;
    virtual Result light(std::uint32_t index, Light& out) = 0;
    virtual Result lightEnable(std::uint32_t index, bool enable) = 0;
    virtual Result lightEnabled(std::uint32_t index, bool& out) = 0;
    virtual Result setClipPlane(std::uint32_t index, const Plane& plane) = 0;
    virtual Result clipPlane(std::uint32_t index, Plane& out) = 0;
    virtual Result setRenderState(RenderState state, std::uint32_t value) = 0;
    virtual Result renderState(RenderState state, std::uint32_t& out) = 0;
    virtual Result setTexture(std::uint32_t stage, BaseTexture* texture) = 0;
    virtual BaseTexture* texture(std::uint32_t stage) = 0;
    virtual Result setTextureStageState(std::uint32_t stage, StageState state, std::uint32_t value) = 0;
    virtual Result textureStageState(std::uint32_t stage, StageState state, std::uint32_t& out) = 0;
    virtual Result setSamplerState(std::uint32_t sampler, SamplerState state, std::uint32_t value) = 0;
    virtual Result samplerState(std::uint32_t sampler, SamplerState state, std::uint32_t& out) = 0;

    // Geometry.
    virtual Result setVertexDeclaration(VertexDeclaration* declaration) = 0;
    virtual Result setStreamSource(std::uint32_t stream, VertexBuffer* buffer, std::uint32_t offset,
                                   std::uint32_t stride) = 0;
    virtual Result setIndices(IndexBuffer* buffer) = 0;
    virtual Result drawPrimitive(PrimitiveType type, std::uint32_t startVertex, std::uint32_t primitiveCount) = 0;
    virtual Result drawIndexedPrimitive(PrimitiveType type, std::int32_t baseVertexIndex, std::uint32_t minIndex,
                                        std::uint32_t numVertices, std::uint32_t startIndex,
                                        std::uint32_t primitiveCount) = 0;
    // Vertices (and indices) from the caller's memory; stream 0 and the indices become unset.
    virtual Result drawPrimitiveUP(PrimitiveType type, std::uint32_t primitiveCount, const void* vertices,
                                   std::uint32_t stride) = 0;
    virtual Result drawIndexedPrimitiveUP(PrimitiveType type, std::uint32_t minIndex, std::uint32_t numVertices,
                                          std::uint32_t primitiveCount, const void* indices, Format indexFormat,
                                          const void* vertices, std::uint32_t stride) = 0;

    // Shaders; a constant count is in registers of four values (one value for bools).
    virtual Result setVertexShader(VertexShader* shader) = 0;
    virtual Result setPixelShader(PixelShader* shader) = 0;
    virtual Result setVertexShaderConstantF(std::uint32_t start, std::span<const float> values) = 0;
    virtual Result setVertexShaderConstantI(std::uint32_t start, std::span<const std::int32_t> values) = 0;
    virtual Result setVertexShaderConstantB(std::uint32_t start, std::span<const std::int32_t> values) = 0;
    virtual Result setPixelShaderConstantF(std::uint32_t start, std::span<const float> values) = 0;
    virtual Result setPixelShaderConstantI(std::uint32_t start, std::span<const std::int32_t> values) = 0;
    virtual Result setPixelShaderConstantB(std::uint32_t start, std::span<const std::int32_t> values) = 0;
    virtual Result vertexShaderConstantF(std::uint32_t start, std::span<float> out) = 0;
    virtual Result pixelShaderConstantF(std::uint32_t start, std::span<float> out) = 0;
};

}  // namespace platform::gfx
