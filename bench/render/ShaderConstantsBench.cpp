// A draw's shader constants set through the bindings, which upload only what
// changed, against uploading the same registers on every draw. The device only
// copies registers, so the comparison is the CPU cost on the engine's side.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <memory>
#include <vector>

#include "platform/gfx/ConstantTable.h"
#include "platform/gfx/Device.h"
#include "render/VertexData.h"
#include "tests/support/ShaderCodeWriter.h"

namespace {

using namespace platform::gfx;

// A device that keeps vertex-shader float registers and does nothing else.
class RegisterDevice : public Device {
public:
    // Flat storage, four floats to a register, so register n starts at float 4 * n and c8 is
    // floats 32 to 35. It is public so that a benchmark can hand its address to the library after
    // the loop, and it starts zeroed, so a register that is never written reads as 0.
    std::array<float, kMaxFloatConstants * 4> registers{};

    Result testCooperativeLevel() override { return Result::Ok; }
    double minimumFrameTime() const override { return 0.0; }
    std::uint32_t availableTextureMem() override { return 0; }
    // Success is reported with `out` left untouched, and the other queries with an `out` parameter
    // do the same. A caller sees whatever it put there itself, so initialise the variable before
    // relying on it.
    Result deviceCaps(Caps& out) override { return Result::Ok; }
    Result displayMode(DisplayMode& out) override { return Result::Ok; }
    // The interface returns a reference, so this needs an object that lives as long as the device;
    // a temporary would dangle.
    const PresentParameters& presentParameters() const override { return params_; }
    void showCursor(bool show) override {}
    // Like the other create calls of this device, it returns Ok without making an object: `out`
    // keeps what the caller passed in, normally null. Code that trusts the result and dereferences
    // the pointer can't be benchmarked on this device.
    Result createTexture(std::uint32_t width, std::uint32_t height, std::uint32_t levels, std::uint32_t usage,
                         Format format, Pool pool, std::unique_ptr<Texture>& out) override
    {
        return Result::Ok;
    }
    Result createCubeTexture(std::uint32_t edge, std::uint32_t levels, std::uint32_t usage, Format format, Pool pool,
                             std::unique_ptr<CubeTexture>& out) override
    {
        return Result::Ok;
    }
    Result createVertexBuffer(std::uint32_t length, std::uint32_t usage, Pool pool,
                              std::unique_ptr<VertexBuffer>& out) override
    {
        return Result::Ok;
    }
    Result createIndexBuffer(std::uint32_t length, std::uint32_t usage, Format format, Pool pool,
                             std::unique_ptr<IndexBuffer>& out) override
    {
        return Result::Ok;
    }
    Result createRenderTarget(std::uint32_t width, std::uint32_t height, Format format, MultiSampleType multiSample,
                              std::uint32_t quality, bool lockable, std::unique_ptr<Surface>& out) override
    {
        return Result::Ok;
    }
    Result createDepthStencilSurface(std::uint32_t width, std::uint32_t height, Format format,
                                     MultiSampleType multiSample, std::uint32_t quality, bool discard,
                                     std::unique_ptr<Surface>& out) override
    {
        return Result::Ok;
    }
    Result createOffscreenPlainSurface(std::uint32_t width, std::uint32_t height, Format format, Pool pool,
                                       std::unique_ptr<Surface>& out) override
    {
        return Result::Ok;
    }
    Result createVertexDeclaration(std::span<const VertexElement> elements,
                                   std::unique_ptr<VertexDeclaration>& out) override
    {
        return Result::Ok;
    }
    Result createVertexShader(std::span<const std::uint32_t> code, std::unique_ptr<VertexShader>& out) override
    {
        return Result::Ok;
    }
    Result createPixelShader(std::span<const std::uint32_t> code, std::unique_ptr<PixelShader>& out) override
    {
        return Result::Ok;
    }
    // Surface and texture getters answer null, since the setters beside them keep nothing.
    Surface* backBuffer(std::uint32_t swapChain, std::uint32_t index) override { return nullptr; }
    Result setRenderTarget(std::uint32_t index, Surface* surface) override { return Result::Ok; }
    Surface* renderTarget(std::uint32_t index) override { return nullptr; }
    Result setDepthStencilSurface(Surface* surface) override { return Result::Ok; }
    Surface* depthStencilSurface() override { return nullptr; }
    Result stretchRect(Surface* source, const Rect* sourceRect, Surface* dest, const Rect* destRect,
                       TextureFilter filter) override
    {
        return Result::Ok;
    }
    Result getRenderTargetData(Surface* renderTarget, Surface* dest) override { return Result::Ok; }
    Result beginScene() override { return Result::Ok; }
    Result endScene() override { return Result::Ok; }
    Result clear(std::span<const Rect> rects, std::uint32_t flags, std::uint32_t color, float z,
                 std::uint32_t stencil) override
    {
        return Result::Ok;
    }
    Result present(const Rect* sourceRect, const Rect* destRect) override { return Result::Ok; }
    void setGammaRamp(std::uint32_t swapChain, std::uint32_t flags, const GammaRamp& ramp) override {}
    void gammaRamp(std::uint32_t swapChain, GammaRamp& out) override {}
    Result setTransform(TransformType which, const Matrix& m) override { return Result::Ok; }
    Result transform(TransformType which, Matrix& out) override { return Result::Ok; }
    Result setViewport(const Viewport& v) override { return Result::Ok; }
    Result viewport(Viewport& out) override { return Result::Ok; }
    Result setMaterial(const platform::gfx::Material& m) override { return Result::Ok; }
    Result material(platform::gfx::Material& out) override { return Result::Ok; }
    Result setLight(std::uint32_t index, const Light& light) override { return Result::Ok; }
    Result light(std::uint32_t index, Light& out) override { return Result::Ok; }
    Result lightEnable(std::uint32_t index, bool enable) override { return Result::Ok; }
    Result lightEnabled(std::uint32_t index, bool& out) override { return Result::Ok; }
    Result setClipPlane(std::uint32_t index, const Plane& plane) override { return Result::Ok; }
    Result clipPlane(std::uint32_t index, Plane& out) override { return Result::Ok; }
    Result setRenderState(RenderState state, std::uint32_t value) override { return Result::Ok; }
    Result renderState(RenderState state, std::uint32_t& out) override { return Result::Ok; }
    Result setTexture(std::uint32_t stage, BaseTexture* texture) override { return Result::Ok; }
    BaseTexture* texture(std::uint32_t stage) override { return nullptr; }
    Result setTextureStageState(std::uint32_t stage, StageState state, std::uint32_t value) override
    {
        return Result::Ok;
    }
    Result textureStageState(std::uint32_t stage, StageState state, std::uint32_t& out) override { return Result::Ok; }
    Result setSamplerState(std::uint32_t sampler, SamplerState state, std::uint32_t value) override
    {
        return Result::Ok;
    }
    Result samplerState(std::uint32_t sampler, SamplerState state, std::uint32_t& out) override { return Result::Ok; }
    Result setVertexDeclaration(VertexDeclaration* declaration) override { return Result::Ok; }
    Result setStreamSource(std::uint32_t stream, VertexBuffer* buffer, std::uint32_t offset,
                           std::uint32_t stride) override
    {
        return Result::Ok;
    }
    Result setIndices(IndexBuffer* buffer) override { return Result::Ok; }
    Result drawPrimitive(PrimitiveType type, std::uint32_t startVertex, std::uint32_t primitiveCount) override
    {
        return Result::Ok;
    }
    Result drawIndexedPrimitive(PrimitiveType type, std::int32_t baseVertexIndex, std::uint32_t minIndex,
                                std::uint32_t numVertices, std::uint32_t startIndex,
                                std::uint32_t primitiveCount) override
    {
        return Result::Ok;
    }
    Result drawPrimitiveUP(PrimitiveType type, std::uint32_t primitiveCount, const void* vertices,
                           std::uint32_t stride) override
    {
        return Result::Ok;
    }
    Result drawIndexedPrimitiveUP(PrimitiveType type, std::uint32_t minIndex, std::uint32_t numVertices,
                                  std::uint32_t primitiveCount, const void* indices, Format indexFormat,
                                  const void* vertices, std::uint32_t stride) override
    {
        return Result::Ok;
    }
    Result setVertexShader(VertexShader* shader) override { return Result::Ok; }
    Result setPixelShader(PixelShader* shader) override { return Result::Ok; }
    // `start` counts registers while `values` counts floats, hence the factor of 4: start 14 with
    // 16 floats fills floats 56 to 71, which is c14 to c17.
    Result setVertexShaderConstantF(std::uint32_t start, std::span<const float> values) override
    {
        // The end of the range is tested before the copy, so a write that would run past the last
        // register is refused whole and leaves the array as it was. A write ending exactly at the
        // last float passes, as does an empty one within the range.
        if (start * 4 + values.size() > registers.size())
            return Result::InvalidCall;
        // This copy is the only work the device does for an upload, and it grows with the floats
        // sent. That makes the number of registers uploaded visible in the timings, while both
        // benchmarks pay the same price per register.
        std::copy(values.begin(), values.end(), registers.begin() + start * 4);
        return Result::Ok;
    }
    // Integer and boolean constants are accepted and dropped, because the storage holds
    // vertex-shader floats only. A benchmark of those kinds would time the caller and no copy.
    Result setVertexShaderConstantI(std::uint32_t start, std::span<const std::int32_t> values) override
    {
        return Result::Ok;
    }
    Result setVertexShaderConstantB(std::uint32_t start, std::span<const std::int32_t> values) override
    {
        return Result::Ok;
    }
    // Pixel-shader floats are dropped too, so uploading them costs less here than uploading the
    // same count to the vertex shader; the two can't be compared on this device.
    Result setPixelShaderConstantF(std::uint32_t start, std::span<const float> values) override { return Result::Ok; }
    Result setPixelShaderConstantI(std::uint32_t start, std::span<const std::int32_t> values) override
    {
        return Result::Ok;
    }
    Result setPixelShaderConstantB(std::uint32_t start, std::span<const std::int32_t> values) override
    {
        return Result::Ok;
    }
    // Reading back through the interface fills nothing in. To see what was uploaded, look at
    // `registers` directly.
    Result vertexShaderConstantF(std::uint32_t start, std::span<float> out) override { return Result::Ok; }
    Result pixelShaderConstantF(std::uint32_t start, std::span<float> out) override { return Result::Ok; }

private:
    // Left at its defaults; it exists to give presentParameters() something to refer to.
    PresentParameters params_;
};

// Length of the declared bone array and also the larger benchmark argument. Keep the two tied: an
// argument above it would set elements that the constant table does not declare.
constexpr int BoneCount = 20;

// The constants of a skinned, lit model's vertex shader.
std::vector<testsupport::CtabConstant> modelConstants()
{
    using namespace testsupport;
    // The second argument is the first register, and the ranges must not overlap. A matrix is
    // given four registers, so mWorld holds c0 to c3, mViewProjection follows at c4, and the
    // single vectors and the scalar run from c8 to c13. The bones come last because they are the
    // long part: at four registers each, 20 of them reach c93. The baseline looks these names up
    // as literals, so a rename has to be made in both places.
    return {matrixConstant("mWorld", 0),
            matrixConstant("mViewProjection", 4),
            vectorConstant("vColorDiffuse", 8),
            vectorConstant("vColorAmbient", 9),
            vectorConstant("vColorSpecular", 10),
            vectorConstant("vLightDirection", 11),
            vectorConstant("vObjectSpaceEyePos", 12),
            scalarConstant("fTime", 13),
            matrixConstant("mBones", 14, BoneCount)};
}

// Makes a translation, held in row 3, that differs from the one of the draw before, so a
// comparison with the last value never finds the world unchanged. Draw 100 gives x = 100 % 97 = 3
// and z = 100 % 13 = 9. The pair repeats only after 97 * 13 = 1261 draws.
Matrix worldOf(int draw)
{
    Matrix m = Matrix::identity();
    m.at(3, 0) = static_cast<float>(draw % 97);
    m.at(3, 2) = static_cast<float>(draw % 13);
    return m;
}

// Depends on the bone alone, so a bone has the same matrix in every draw: bone 0 is the identity
// and bone 5 is moved up by 5.
Matrix boneOf(int bone)
{
    Matrix m = Matrix::identity();
    m.at(3, 1) = static_cast<float>(bone);
    return m;
}

// The world changes with every draw; material, light and camera repeat. The
// argument is the number of bones the draw sets (0 for a static model): an
// array sends what was set since its last upload.
void Engine_DrawConstants(benchmark::State& state)
{
    const int bones = static_cast<int>(state.range(0));
    RegisterDevice device;
    // The parse result is dereferenced unchecked, so modelConstants() must yield code with a
    // readable table. The table is kept by value because the context below points at it and at its
    // entries.
    const auto table = *ConstantTable::parse(testsupport::shaderCode("vs_2_0", modelConstants()));
    ShaderVariablesMapper mapper;
    ShaderTransforms transforms;
    transforms.viewProjection = Matrix::identity();
    // Declared after the device, table, mapper and transforms, and therefore destroyed before
    // them. Keep that order, since the bindings are made from a context that points at the device,
    // table and transforms.
    ShaderVariables variables;
    VertexData::Context context;
    context.table = &table;
    context.device = &device;
    context.transforms = &transforms;
    // One context serves for all bindings; only `handle` changes, and it must name the constant
    // being bound before the call is made.
    for (const ShaderConstant& c : table.constants) {
        context.handle = &c;
        bindShaderConstant(variables, mapper, c, context, "VS_BENCH");
    }
    using M = ShaderVariablesMapper;
    // Dereferences the slot without a test, so it may be used only for constants listed in
    // modelConstants(), whose slots the loop above has bound.
    const auto at = [&](int index) -> VertexData& { return *variables[static_cast<std::size_t>(index)]; };
    int draw = 0;
    for (auto _ : state) {
        at(M::World).setMatrix(worldOf(draw), matrixmode::AsIs);
        // No matrix is passed, only which camera transform is wanted. It is the identity set up
        // above, the same value the baseline sends.
        at(M::ViewProjection).setCameraMatrix(cameratransform::ViewProjection);
        at(M::ColorDiffuse).set(1.0f, 0.9f, 0.8f, 1.0f);
        at(M::ColorAmbient).set(0.2f, 0.2f, 0.25f, 1.0f);
        at(M::ColorSpecular).set(0.5f, 0.5f, 0.5f, 16.0f);
        at(M::LightDirection).set(Vector{0.0f, -1.0f, 0.0f});
        at(M::ObjectSpaceEyePos).set(Vector{0.0f, 2.0f, -5.0f});
        at(M::Time).set(1.5f, 0.0f, 0.0f, 0.0f);
        // With the argument 0 no element is set, which is the static model. With 20, boneOf() runs
        // for each bone inside the timed loop.
        for (int bone = 0; bone < bones; ++bone)
            at(M::Bones).setElement(bone, boneOf(bone));
        // Uploading follows all the setters, so a draw's values are complete before any are sent.
        // Slots for which the shader declares no constant are empty and are skipped.
        for (auto& variable : variables) {
            if (variable)
                variable->upload(true);
        }
        // Only the world depends on this counter. A static draw therefore has one changed matrix,
        // four registers, where the baseline sends c0 to c13, fourteen.
        ++draw;
    }
    // Passing the address to the library makes the stored registers count as observed, so the
    // compiler can't discard the copies as dead.
    benchmark::DoNotOptimize(device.registers.data());
}

// Every register of the same constants sent on every draw.
void Baseline_DrawConstants(benchmark::State& state)
{
    RegisterDevice device;
    const auto table = *ConstantTable::parse(testsupport::shaderCode("vs_2_0", modelConstants()));
    // The lookups are done once, ahead of the loop, so that the baseline times uploads and not
    // searches by name. Each result is dereferenced at once, so every name must be one from
    // modelConstants().
    const ShaderConstant& world = *table.find("mWorld");
    const ShaderConstant& viewProjection = *table.find("mViewProjection");
    const ShaderConstant& diffuse = *table.find("vColorDiffuse");
    const ShaderConstant& ambient = *table.find("vColorAmbient");
    const ShaderConstant& specular = *table.find("vColorSpecular");
    const ShaderConstant& light = *table.find("vLightDirection");
    const ShaderConstant& eye = *table.find("vObjectSpaceEyePos");
    const ShaderConstant& time = *table.find("fTime");
    const ShaderConstant& boneArray = *table.find("mBones");
    std::vector<Matrix> bones;
    // The matrices are built before timing starts, so the loop below pays only for sending them.
    for (int bone = 0; bone < state.range(0); ++bone)
        bones.push_back(boneOf(bone));
    int draw = 0;
    for (auto _ : state) {
        // The world is computed inside the loop, as in the engine's benchmark, so its cost falls
        // on both sides.
        table.setMatrix(device, world, worldOf(draw));
        table.setMatrix(device, viewProjection, Matrix::identity());
        table.setVector(device, diffuse, {1.0f, 0.9f, 0.8f, 1.0f});
        table.setVector(device, ambient, {0.2f, 0.2f, 0.25f, 1.0f});
        table.setVector(device, specular, {0.5f, 0.5f, 0.5f, 16.0f});
        // setVector takes four components, so the direction and the eye position below are given a
        // w of 1.
        table.setVector(device, light, {0.0f, -1.0f, 0.0f, 1.0f});
        table.setVector(device, eye, {0.0f, 2.0f, -5.0f, 1.0f});
        table.setFloat(device, time, 1.5f);
        // The static case has no bones to send, so the array call is left out altogether, matching
        // the engine's loop that sets none.
        if (!bones.empty())
            table.setMatrixArray(device, boneArray, bones);
        ++draw;
    }
    benchmark::DoNotOptimize(device.registers.data());
}

} // namespace

// Arguments 0 and 20 give a static and a fully skinned model. Both benchmarks need the same list,
// since a ratio means something only between runs with equal bone counts.
BENCHMARK(Engine_DrawConstants)->Arg(0)->Arg(BoneCount);
BENCHMARK(Baseline_DrawConstants)->Arg(0)->Arg(BoneCount);
