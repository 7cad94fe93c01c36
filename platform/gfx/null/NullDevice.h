/*
 * Declares the device that ties the null backend together: it creates resources, tracks what is
 * bound and answers state queries. What is bound lives in a Bindings object shared with the
 * resources through their context, while plain values such as render states, lights and shader
 * constants belong to the device alone. Setters fill these stores, and the draw methods later
 * judge a call against the bindings. A draw needs an open scene and a vertex declaration, and most
 * draws also need buffers bound beforehand.
 */
#pragma once
// The null backend's device: state in memory, draw calls validated against
// what is bound, clears written into lockable targets.

#include <algorithm>
#include <unordered_map>
#include <vector>

#include "platform/gfx/null/NullResources.h"

namespace platform::gfx::null {

// Linear search through an adapter's format list; an empty list supports nothing.
inline bool containsFormat(const std::vector<Format>& formats, Format f) {
    return std::find(formats.begin(), formats.end(), f) != formats.end();
}

// Bound objects are held as raw pointers, so binding one does not keep it alive. Getters that
// return a Result write their output only when the call is accepted.
class NullDevice final : public Device {
public:
    // The adapter index must name an entry in the control's configuration, because the constructor
    // already builds surfaces and later calls look the entry up.
    NullDevice(std::shared_ptr<Control> control, std::uint32_t adapter, DeviceType type,
               const PresentParameters& params);
    ~NullDevice() override;

    Result testCooperativeLevel() override;
    std::uint32_t availableTextureMem() override;
    Result deviceCaps(Caps& out) override;
    Result displayMode(DisplayMode& out) override;
    // Returns the parameters given at construction; the class does not modify them afterwards, and
    // the reference is valid as long as the device.
    const PresentParameters& presentParameters() const override { return params_; }
    void showCursor(bool show) override;

    // A levels value of 0 asks for the full mip chain. out is written only after all checks have
    // passed, which holds for the other create methods too.
    Result createTexture(std::uint32_t width, std::uint32_t height, std::uint32_t levels, std::uint32_t usage,
                         Format format, Pool pool, std::unique_ptr<Texture>& out) override;
    Result createCubeTexture(std::uint32_t edge, std::uint32_t levels, std::uint32_t usage, Format format, Pool pool,
                             std::unique_ptr<CubeTexture>& out) override;
    Result createVertexBuffer(std::uint32_t length, std::uint32_t usage, Pool pool,
                              std::unique_ptr<VertexBuffer>& out) override;
    Result createIndexBuffer(std::uint32_t length, std::uint32_t usage, Format format, Pool pool,
                             std::unique_ptr<IndexBuffer>& out) override;
    Result createRenderTarget(std::uint32_t width, std::uint32_t height, Format format, MultiSampleType multiSample,
                              std::uint32_t quality, bool lockable, std::unique_ptr<Surface>& out) override;
    Result createDepthStencilSurface(std::uint32_t width, std::uint32_t height, Format format,
                                     MultiSampleType multiSample, std::uint32_t quality, bool discard,
                                     std::unique_ptr<Surface>& out) override;
    Result createOffscreenPlainSurface(std::uint32_t width, std::uint32_t height, Format format, Pool pool,
                                       std::unique_ptr<Surface>& out) override;
    // The element list may end with the usual end marker; elements after it are ignored.
    Result createVertexDeclaration(std::span<const VertexElement> elements,
                                   std::unique_ptr<VertexDeclaration>& out) override;
    Result createVertexShader(std::span<const std::uint32_t> code, std::unique_ptr<VertexShader>& out) override;
    Result createPixelShader(std::span<const std::uint32_t> code, std::unique_ptr<PixelShader>& out) override;

    Surface* backBuffer(std::uint32_t swapChain, std::uint32_t index) override;
    Result setRenderTarget(std::uint32_t index, Surface* surface) override;
    Surface* renderTarget(std::uint32_t index) override;
    Result setDepthStencilSurface(Surface* surface) override;
    Surface* depthStencilSurface() override;
    Result stretchRect(Surface* source, const Rect* sourceRect, Surface* dest, const Rect* destRect,
                       TextureFilter filter) override;
    Result getRenderTargetData(Surface* renderTarget, Surface* dest) override;

    Result beginScene() override;
    Result endScene() override;
    Result clear(std::span<const Rect> rects, std::uint32_t flags, std::uint32_t color, float z,
                 std::uint32_t stencil) override;
    Result present(const Rect* sourceRect, const Rect* destRect) override;
    // Const and without a Call, unlike the other frame methods.
    double minimumFrameTime() const override;
    void setGammaRamp(std::uint32_t swapChain, std::uint32_t flags, const GammaRamp& ramp) override;
    void gammaRamp(std::uint32_t swapChain, GammaRamp& out) override;

    Result setTransform(TransformType which, const Matrix& m) override;
    Result transform(TransformType which, Matrix& out) override;
    Result setViewport(const Viewport& v) override;
    Result viewport(Viewport& out) override;
    Result setMaterial(const Material& m) override;
    Result material(Material& out) override;
    Result setLight(std::uint32_t index, const Light& light) override;
    Result light(std::uint32_t index, Light& out) override;
    Result lightEnable(std::uint32_t index, bool enable) override;
    Result lightEnabled(std::uint32_t index, bool& out) override;
    Result setClipPlane(std::uint32_t index, const Plane& plane) override;
    Result clipPlane(std::uint32_t index, Plane& out) override;
    Result setRenderState(RenderState state, std::uint32_t value) override;
    Result renderState(RenderState state, std::uint32_t& out) override;
    Result setTexture(std::uint32_t stage, BaseTexture* texture) override;
    BaseTexture* texture(std::uint32_t stage) override;
    Result setTextureStageState(std::uint32_t stage, StageState state, std::uint32_t value) override;
    Result textureStageState(std::uint32_t stage, StageState state, std::uint32_t& out) override;
    Result setSamplerState(std::uint32_t sampler, SamplerState state, std::uint32_t value) override;
    Result samplerState(std::uint32_t sampler, SamplerState state, std::uint32_t& out) override;

    Result setVertexDeclaration(VertexDeclaration* declaration) override;
    Result setStreamSource(std::uint32_t stream, VertexBuffer* buffer, std::uint32_t offset,
                           std::uint32_t stride) override;
    Result setIndices(IndexBuffer* buffer) override;
    Result drawPrimitive(PrimitiveType type, std::uint32_t startVertex, std::uint32_t primitiveCount) override;
    Result drawIndexedPrimitive(PrimitiveType type, std::int32_t baseVertexIndex, std::uint32_t minIndex,
                                std::uint32_t numVertices, std::uint32_t startIndex,
                                std::uint32_t primitiveCount) override;
    // A successful call also unbinds stream 0, so a caller that mixes this with drawPrimitive has
    // to set its stream source again. The indexed variant below drops the index buffer as well.
    Result drawPrimitiveUP(PrimitiveType type, std::uint32_t primitiveCount, const void* vertices,
                           std::uint32_t stride) override;
    Result drawIndexedPrimitiveUP(PrimitiveType type, std::uint32_t minIndex, std::uint32_t numVertices,
                                  std::uint32_t primitiveCount, const void* indices, Format indexFormat,
                                  const void* vertices, std::uint32_t stride) override;

    Result setVertexShader(VertexShader* shader) override;
    Result setPixelShader(PixelShader* shader) override;
    // values must fill whole registers of four floats. The boolean setters differ: there each
    // value is one register.
    Result setVertexShaderConstantF(std::uint32_t start, std::span<const float> values) override;
    Result setVertexShaderConstantI(std::uint32_t start, std::span<const std::int32_t> values) override;
    Result setVertexShaderConstantB(std::uint32_t start, std::span<const std::int32_t> values) override;
    Result setPixelShaderConstantF(std::uint32_t start, std::span<const float> values) override;
    Result setPixelShaderConstantI(std::uint32_t start, std::span<const std::int32_t> values) override;
    Result setPixelShaderConstantB(std::uint32_t start, std::span<const std::int32_t> values) override;
    Result vertexShaderConstantF(std::uint32_t start, std::span<float> out) override;
    Result pixelShaderConstantF(std::uint32_t start, std::span<float> out) override;

private:
    // Register banks for one shader stage, stored flat and starting at zero. Float and integer
    // registers take four entries each, so register 5 occupies entries 20 to 23; boolean registers
    // take one.
    struct ShaderConstants {
        std::vector<float> floats = std::vector<float>(kMaxFloatConstants * 4);
        std::vector<std::int32_t> ints = std::vector<std::int32_t>(kMaxIntConstants * 4);
        std::vector<std::int32_t> bools = std::vector<std::int32_t>(kMaxBoolConstants);
    };

    const AdapterConfig& adapter() const;
    // True once the control has counted a loss since this device was made. It is consulted by
    // testCooperativeLevel and present; the other methods do not check it.
    bool lost() const;
    Result checkTexture(std::uint32_t width, std::uint32_t height, std::uint32_t& levels, std::uint32_t usage,
                        Format format, Pool pool) const;
    // A render target or depth surface of the default pool; flag is the call's last argument.
    Result createTargetSurface(std::string_view name, std::uint32_t width, std::uint32_t height, Format format,
                               std::uint32_t use, MultiSampleType multiSample, std::uint32_t quality, bool flag,
                               bool lockable, std::unique_ptr<Surface>& out);
    Result checkShader(std::span<const std::uint32_t> code, std::uint32_t kindTag) const;
    // The conditions common to all draws, plus the bound index buffer when indexed is true. It
    // does not look at vertex streams; checkStreamRange does that.
    Result validateDraw(bool indexed) const;
    Result checkStreamRange(std::uint64_t firstVertex, std::uint64_t vertexCount) const;
    void resetViewport(Surface* target);

    // Shared with the resources through context_, and declared first because epoch_ and context_
    // are initialised from it.
    std::shared_ptr<Control> control_;
    std::uint32_t adapter_;
    DeviceType type_;
    PresentParameters params_;
    // The control's loss counter as it stood at construction; compared, not updated.
    std::uint64_t epoch_;
    // Must stay declared before context_, which is initialised from it. It points at backBuffer_
    // and autoDepth_ without owning them.
    std::shared_ptr<Bindings> bindings_ = std::make_shared<Bindings>();
    ResourceContext context_;
    // Declared after the context and bindings, so both owned surfaces are destroyed before them.
    std::unique_ptr<NullSurface> backBuffer_;
    // Null unless the parameters ask for an automatic depth surface.
    std::unique_ptr<NullSurface> autoDepth_;
    // Set by beginScene and cleared by endScene; draws require it and present refuses it.
    bool inScene_ = false;
    // Holds only states that were set explicitly; reading another one falls back to its default.
    // The two maps below work alike.
    std::unordered_map<std::uint32_t, std::uint32_t> renderStates_;
    std::unordered_map<std::uint32_t, std::uint32_t> stageStates_;    // stage << 8 | state
    std::unordered_map<std::uint32_t, std::uint32_t> samplerStates_;  // sampler << 8 | state
    // Keyed by the numeric transform type; a missing entry reads as the identity matrix.
    std::unordered_map<std::uint32_t, Matrix> transforms_;
    // Checked against target 0 when set, and reset to cover it whenever that target changes.
    Viewport viewport_;
    Material material_;
    // Value-initialised, so a light that was not set can still be read. The enable flags are
    // separate and start as false.
    std::array<Light, kMaxLights> lights_{};
    std::array<bool, kMaxLights> lightEnabled_{};
    std::array<Plane, kMaxClipPlanes> clipPlanes_{};
    GammaRamp gamma_;
    // Vertex and pixel stages have separate banks, so the same register number does not clash
    // between them.
    ShaderConstants vertexConstants_, pixelConstants_;
};

}  // namespace platform::gfx::null
