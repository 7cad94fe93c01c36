#pragma once
// The OpenGL 3.3 core device: one GL context on the game's SDL window. The
// layer's conventions are kept outside and converted here: clip-space depth
// 0..1 and the window origin through glClipControl, pixel centres by a half-pixel
// shift, BGRA vertex colours through GL_BGRA attributes, and the fixed-function
// state through generated programs cached by state key. Shader-model-2 code is
// translated to GLSL at creation; a program joins a vertex half and a pixel half
// (each translated code or the fixed function) with the state appended after
// them, and is built once per key. Shader constants live in one uniform buffer a
// stage, updated before a draw by what changed since the last.

#include <array>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/gfx/Device.h"
#include "platform/gfx/gl/FixedFunction.h"
#include "platform/gfx/gl/GlResources.h"
#include "platform/gfx/gl/GlShader.h"
#include "platform/gfx/gl/GlStretch.h"

struct SDL_Window;

namespace platform::gfx::gl {

class GlDevice : public Device {
public:
    // A device on the window's new GL context; none with the reason in `error`.
    static std::unique_ptr<GlDevice> create(SDL_Window* window, PresentParameters& params, std::string& error);
    ~GlDevice() override;

    // A resource or object is going: every binding of it is dropped.
    void released(const void* object);
    // Reads a surface the device draws into (the back buffer or a render target) as rows from the top.
    bool readSurface(GlSurface& surface, std::vector<std::uint8_t>& rows);
    // Programs built for draws so far (one per key).
    std::size_t programBuilds() const { return programBuilds_; }

    Result testCooperativeLevel() override { return Result::Ok; }
    std::uint32_t availableTextureMem() override;
    Result deviceCaps(Caps& out) override;
    Result displayMode(DisplayMode& out) override;
    const PresentParameters& presentParameters() const override { return params_; }
    void showCursor(bool show) override;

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
    Result createVertexDeclaration(std::span<const VertexElement> elements,
                                   std::unique_ptr<VertexDeclaration>& out) override;
    Result createVertexShader(std::span<const std::uint32_t> code, std::unique_ptr<VertexShader>& out) override;
    Result createPixelShader(std::span<const std::uint32_t> code, std::unique_ptr<PixelShader>& out) override;
    std::string shaderCreationError() const override { return shaderError_; }

    Surface* backBuffer(std::uint32_t swapChain, std::uint32_t index) override;
    Result setRenderTarget(std::uint32_t index, Surface* surface) override;
    Surface* renderTarget(std::uint32_t index) override;
    Result setDepthStencilSurface(Surface* surface) override;
    Surface* depthStencilSurface() override { return depthStencil_; }
    Result stretchRect(Surface* source, const Rect* sourceRect, Surface* dest, const Rect* destRect,
                       TextureFilter filter) override;
    Result getRenderTargetData(Surface* renderTarget, Surface* dest) override;

    Result beginScene() override;
    Result endScene() override;
    Result clear(std::span<const Rect> rects, std::uint32_t flags, std::uint32_t color, float z,
                 std::uint32_t stencil) override;
    Result present(const Rect* sourceRect, const Rect* destRect) override;
    double minimumFrameTime() const override { return minimumFrameTime_; }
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
    Result drawPrimitiveUP(PrimitiveType type, std::uint32_t primitiveCount, const void* vertices,
                           std::uint32_t stride) override;
    Result drawIndexedPrimitiveUP(PrimitiveType type, std::uint32_t minIndex, std::uint32_t numVertices,
                                  std::uint32_t primitiveCount, const void* indices, Format indexFormat,
                                  const void* vertices, std::uint32_t stride) override;

    Result setVertexShader(VertexShader* shader) override;
    Result setPixelShader(PixelShader* shader) override;
    Result setVertexShaderConstantF(std::uint32_t start, std::span<const float> values) override;
    Result setVertexShaderConstantI(std::uint32_t start, std::span<const std::int32_t> values) override;
    Result setVertexShaderConstantB(std::uint32_t start, std::span<const std::int32_t> values) override;
    Result setPixelShaderConstantF(std::uint32_t start, std::span<const float> values) override;
    Result setPixelShaderConstantI(std::uint32_t start, std::span<const std::int32_t> values) override;
    Result setPixelShaderConstantB(std::uint32_t start, std::span<const std::int32_t> values) override;
    Result vertexShaderConstantF(std::uint32_t start, std::span<float> out) override;
    Result pixelShaderConstantF(std::uint32_t start, std::span<float> out) override;

private:
    struct Stream {
        GlVertexBuffer* buffer = nullptr;
        std::uint32_t offset = 0, stride = 0;
    };
    // A stage's constant registers and what changed since they were last uploaded.
    struct ShaderConstants {
        std::vector<float> floats = std::vector<float>(kMaxFloatConstants * 4);
        std::array<std::int32_t, kMaxIntConstants * 4> ints{};
        std::array<std::int32_t, kMaxBoolConstants> bools{};
        std::uint32_t dirtyBegin = 0, dirtyEnd = 0;  // float registers
        bool intsDirty = false, boolsDirty = false;
    };
    struct CachedProgram {
        GlProgram program;
        std::map<std::string, GLint, std::less<>> uniforms;
        GLint uniform(const std::string& name);
    };
    // What a program is built from: each half's code number (0 for the fixed
    // function), the fog and alpha test appended after pixel code, the
    // fixed-function state of a fixed half, and whether it draws into an
    // alpha-only target.
    struct ProgramKey {
        std::uint32_t vertexCode = 0, pixelCode = 0;
        bool vertexFogFromDepth = false;
        FogInput fog = FogInput::None;
        CmpFunc alphaFunc = CmpFunc::ALWAYS;
        FixedFunctionKey fixed;
        bool alphaTarget = false;
        auto operator<=>(const ProgramKey&) const = default;
    };

    GlDevice(SDL_Window* window, void* context, const PresentParameters& params);
    void setDefaultStates();
    void setupSamplers();
    std::uint32_t rs(RenderState state) const { return renderStates_[static_cast<std::uint32_t>(state)]; }
    float rsFloat(RenderState state) const;
    std::uint32_t tss(unsigned stage, StageState state) const
    {
        return stageStates_[stage][static_cast<std::uint32_t>(state)];
    }

    // Target and framebuffer handling.
    // A multisampled back buffer: its framebuffer, none when it cannot be made.
    void createSampledBackBuffer();
    // Leaves the back buffer's pixels in the window's framebuffer, resolving
    // them there from a multisampled one; the target is bound again after.
    void resolveBackBuffer();
    GLuint backBufferFramebuffer() const { return sampledFramebuffer_; }
    GlSurface* activeTarget() const { return renderTarget_ ? renderTarget_ : backBuffer_.get(); }
    bool bindTarget();
    // Binds a framebuffer object with the surface as its colour image; false when incomplete.
    bool attach(GLenum target, GLuint framebuffer, GlSurface& color, GlSurface* depth);
    void applyViewport();

    // Draw-time state.
    // Program, uniforms, textures and attributes for a draw; stream 0 may come from the caller's memory.
    Result prepareDraw(GLuint stream0Buffer, std::uint32_t stream0Stride);
    void applyRenderStates();
    void bindVertexStreams(GLuint stream0Buffer, std::uint32_t stream0Stride);
    // The 2D textures of the fixed-function stages on their units.
    void bindStageTextures();
    FixedFunctionKey fixedFunctionKey() const;
    // A stage's texture-coordinate source and transform, from its stage states.
    void fillStageCoordinates(unsigned stage, bool pretransformed, StageKey& s) const;
    CachedProgram* program(const ProgramKey& key);
    void setUniforms(CachedProgram& program, const FixedFunctionKey& key);
    // Uniforms of every program: the position offset, clip plane, fog and alpha reference.
    void setCommonUniforms(CachedProgram& program);
    // Binds a declaration element to an attribute location; false when its stream is unset.
    bool bindElement(const VertexElement& element, GLuint location, GLuint stream0Buffer, std::uint32_t stream0Stride);

    // Shader draws (GlShaderDraw.cpp).
    Result createShader(std::span<const std::uint32_t> code, bool vertex,
                        std::shared_ptr<const ShaderTranslation>& translation, std::uint32_t& codeId);
    const ShaderTranslation& translation(std::uint32_t codeId) const { return *translations_[codeId - 1]; }
    Result prepareShaderDraw(GLuint stream0Buffer, std::uint32_t stream0Stride);
    ProgramKey shaderProgramKey() const;
    void bindShaderInputs(const ShaderTranslation& shader, GLuint stream0Buffer, std::uint32_t stream0Stride);
    void bindShaderTextures(const ShaderTranslation& shader);
    void uploadConstants(ShaderConstants& constants, GLuint buffer, unsigned blockFloats);
    void storeFloatConstants(ShaderConstants& constants, std::uint32_t start, std::size_t count);

    SDL_Window* window_;
    void* context_;
    PresentParameters params_;
    Link link_;
    std::unique_ptr<GlSurface> backBuffer_;
    std::unique_ptr<GlSurface> autoDepth_;
    GlSurface* renderTarget_ = nullptr;  // null: the back buffer
    GlSurface* depthStencil_ = nullptr;
    GLuint framebuffer_ = 0;
    GLuint readFramebuffer_ = 0;
    // A multisampled back buffer is drawn here and resolved into the window's
    // framebuffer before it is shown or read; 0 without samples.
    GLuint sampledFramebuffer_ = 0;
    std::array<GLuint, 2> sampledBuffers_{};  // colour, depth-stencil
    // Scaled copies, made at the first.
    std::unique_ptr<GlStretcher> stretcher_;
    GLuint vertexArray_ = 0;
    GLuint streamBuffer_ = 0;
    GLuint streamIndexBuffer_ = 0;
    std::array<GLuint, kMaxSamplers> samplers_{};
    GammaRamp gamma_;
    bool inScene_ = false;
    // Set by the last present, which the next one waits for.
    GLsync presentFence_ = nullptr;
    double minimumFrameTime_ = 0.0;
    bool windowAlpha_ = false;  // the window's colour buffer has an alpha channel

    std::array<std::uint32_t, kRenderStateLimit> renderStates_{};
    std::array<std::array<std::uint32_t, kStageStateLimit>, kMaxTextureStages> stageStates_{};
    std::array<std::array<std::uint32_t, kSamplerStateLimit>, kMaxSamplers> samplerStates_{};
    std::map<TransformType, Matrix> transforms_;
    std::map<std::uint32_t, Light> lights_;
    std::map<std::uint32_t, bool> lightEnabled_;
    Material material_;
    Viewport viewport_;
    std::array<Plane, kMaxClipPlanes> clipPlanes_{};
    std::array<BaseTexture*, kMaxSamplers> textures_{};
    std::array<Stream, 16> streams_{};
    GlIndexBuffer* indices_ = nullptr;
    GlVertexDeclaration* declaration_ = nullptr;
    GlVertexShader* vertexShader_ = nullptr;
    GlPixelShader* pixelShader_ = nullptr;
    ShaderConstants vertexConstants_, pixelConstants_;
    GLuint vertexConstantBuffer_ = 0, pixelConstantBuffer_ = 0;
    std::map<ProgramKey, std::unique_ptr<CachedProgram>> programs_;
    std::size_t programBuilds_ = 0;
    // Translations by code, numbered from 1 in creation order.
    std::map<std::vector<std::uint32_t>, std::uint32_t> codeIds_;
    std::vector<std::shared_ptr<const ShaderTranslation>> translations_;
    std::string shaderError_;
};

}  // namespace platform::gfx::gl
