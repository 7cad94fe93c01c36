/*
 * Exercises the null graphics backend through its device interface and checks both the results and
 * the text log it keeps. Tests get a device from `makeDevice` and use the fixture's `control` to
 * clear or read the log, inject failures, lose devices and edit adapter caps. Order matters
 * throughout: failures and caps are set before the call or creation they should affect, and the
 * log is cleared once setup is done. The draw test gets its bound buffers from `makeGeometry`, the
 * shader test its token streams from `shaderCode`.
 */
#include <cstring>
#include <vector>

#include "tests/platform/GfxNullSupport.h"

namespace gfxtest {
namespace {

using GfxNullCalls = NullFixture;

TEST_F(GfxNullCalls, TheLogRecordsEachCallWithItsArguments) {
    auto device = makeDevice();
    std::unique_ptr<Texture> texture;
    ASSERT_EQ(device->createTexture(4, 4, 1, 0, Format::A8R8G8B8, Pool::MANAGED, texture), Result::Ok);
    // Taken while the texture is alive, because the expected `Release` entry is compared after
    // `reset` has destroyed it.
    const std::string id = null::idOf(texture.get());
    // Drops the entries left by setup, so that the whole log can be compared with an exact list.
    control->clearLog();

    device->setRenderState(RenderState::ZENABLE, 1);
    device->setTexture(0, texture.get());
    device->setTexture(1, nullptr);
    device->setSamplerState(2, SamplerState::MINFILTER, 2);
    device->setTextureStageState(0, StageState::COLOROP, 4);
    device->setClipPlane(0, {0.5f, 0, 1, -2});
    // Stage 8 is refused, yet the call is still logged, with its result appended. Successful calls
    // carry no suffix. Refused calls count too, which is why `callCount` gives 2 for this name
    // below.
    device->setTextureStageState(8, StageState::COLOROP, 4);
    texture.reset();

    const std::vector<std::string> expected = {
        "SetRenderState(7,1)",
        "SetTexture(0," + id + ")",
        "SetTexture(1,0)",
        "SetSamplerState(2,6,2)",
        "SetTextureStageState(0,1,4)",
        "SetClipPlane(0,[0.5,0,1,-2])",
        "SetTextureStageState(8,1,4) = InvalidCall",
        "Release(" + id + ")",
    };
    EXPECT_EQ(control->log(), expected);
    EXPECT_EQ(control->callCount("SetTexture"), 2u);
    EXPECT_EQ(control->callCount("SetTextureStageState"), 2u);
}

TEST_F(GfxNullCalls, StatesReadBackWithTheDeviceDefaults) {
    auto device = makeDevice(windowedParams(false));
    std::uint32_t value = 0;
    ASSERT_EQ(device->renderState(RenderState::CULLMODE, value), Result::Ok);
    EXPECT_EQ(value, static_cast<std::uint32_t>(Cull::CCW));
    ASSERT_EQ(device->renderState(RenderState::ZENABLE, value), Result::Ok);
    EXPECT_EQ(value, 0u);  // no depth buffer
    // The default differs by stage: stage 1 starts with coordinate set 1, so a table filled with
    // one value for all stages would fail here.
    ASSERT_EQ(device->textureStageState(1, StageState::TEXCOORDINDEX, value), Result::Ok);
    EXPECT_EQ(value, 1u);
    // Sampler 15 is the highest index accepted; 16 is refused below.
    ASSERT_EQ(device->setSamplerState(15, SamplerState::ADDRESSU, 3), Result::Ok);
    ASSERT_EQ(device->samplerState(15, SamplerState::ADDRESSU, value), Result::Ok);
    EXPECT_EQ(value, 3u);
    EXPECT_EQ(device->setSamplerState(16, SamplerState::ADDRESSU, 3), Result::InvalidCall);

    Light light;
    light.type = LightType::DIRECTIONAL;
    light.direction = {0, -1, 0};
    // Light indices run from 0 to 7, so 8 is the first one refused.
    ASSERT_EQ(device->setLight(7, light), Result::Ok);
    EXPECT_EQ(device->setLight(8, light), Result::InvalidCall);
    Light back;
    ASSERT_EQ(device->light(7, back), Result::Ok);
    EXPECT_EQ(back, light);
    Matrix m = Matrix::identity();
    m.at(3, 0) = 5;
    ASSERT_EQ(device->setTransform(TransformType::TEXTURE3, m), Result::Ok);
    Matrix read;
    ASSERT_EQ(device->transform(TransformType::TEXTURE3, read), Result::Ok);
    EXPECT_EQ(read, m);
    // `read` still holds the texture matrix from the previous check, so getting identity proves
    // that the call wrote its output and that WORLD has a slot of its own.
    ASSERT_EQ(device->transform(TransformType::WORLD, read), Result::Ok);
    EXPECT_EQ(read, Matrix::identity());
}

TEST_F(GfxNullCalls, InjectedFailuresHitTheNamedCallTheGivenNumberOfTimes) {
    auto device = makeDevice();
    // The first two creations fail and the third succeeds. Each uses a different pool, which shows
    // that the injection matches on the call's name and not on its arguments.
    control->failCall("CreateTexture", 2, Result::OutOfVideoMemory);
    std::unique_ptr<Texture> texture;
    EXPECT_EQ(device->createTexture(4, 4, 1, 0, Format::A8R8G8B8, Pool::DEFAULT, texture), Result::OutOfVideoMemory);
    EXPECT_FALSE(texture);
    EXPECT_EQ(device->createTexture(4, 4, 1, 0, Format::A8R8G8B8, Pool::MANAGED, texture), Result::OutOfVideoMemory);
    EXPECT_EQ(device->createTexture(4, 4, 1, 0, Format::A8R8G8B8, Pool::SYSTEMMEM, texture), Result::Ok);
    EXPECT_TRUE(texture);
    // The last logged argument is the pool: 0 for DEFAULT in the failed first call, 2 for
    // SYSTEMMEM in the third, which has no result suffix because it succeeded.
    EXPECT_TRUE(control->logged("CreateTexture(4,4,1,0,21,0) = OutOfVideoMemory"));
    EXPECT_TRUE(control->logged("CreateTexture(4,4,1,0,21,2)"));

    std::unique_ptr<VertexBuffer> buffer;
    ASSERT_EQ(device->createVertexBuffer(16, 0, Pool::MANAGED, buffer), Result::Ok);
    // Without an explicit result the injected failure is `Fail`. The failed lock must not mark the
    // buffer as locked, or the second attempt would be refused as a double lock.
    control->failCall("Lock", 1);
    void* data = nullptr;
    EXPECT_EQ(buffer->lock(0, 0, data, 0), Result::Fail);
    EXPECT_EQ(buffer->lock(0, 0, data, 0), Result::Ok);
}

TEST_F(GfxNullCalls, BufferLocksAreLoggedByIdAndWorkTheSameUnrecorded) {
    auto device = makeDevice();
    std::unique_ptr<VertexBuffer> buffer;
    ASSERT_EQ(device->createVertexBuffer(16, 0, Pool::MANAGED, buffer), Result::Ok);
    const std::string id = null::idOf(buffer.get());
    // The same sequence runs with recording on and then off. Lock tracking must give identical
    // results in both passes; only the log may differ.
    for (const bool recording : {true, false}) {
        control->setRecording(recording);
        // Without this the four entries of the recorded pass would still be there when the second
        // pass expects an empty log.
        control->clearLog();
        void* data = nullptr;
        // Offset 4 plus size 8 ends at byte 12, inside the 16-byte buffer.
        EXPECT_EQ(buffer->lock(4, 8, data, 0), Result::Ok);
        ASSERT_NE(data, nullptr);
        // A second lock before the unlock is refused either way.
        EXPECT_EQ(buffer->lock(0, 0, data, 0), Result::InvalidCall);
        EXPECT_EQ(buffer->unlock(), Result::Ok);
        EXPECT_EQ(buffer->unlock(), Result::InvalidCall);
        const std::vector<std::string> expected = {
            "Lock(" + id + ",4,8,0)", "Lock(" + id + ",0,0,0) = InvalidCall", "Unlock(" + id + ")",
            "Unlock(" + id + ") = InvalidCall"};
        EXPECT_EQ(control->log(), recording ? expected : std::vector<std::string>{});
    }
    // The loop ends with recording switched off, so it is restored here.
    control->setRecording(true);
}

TEST_F(GfxNullCalls, ALostDeviceIsReplacedNotReset) {
    // The creation retries while the device cannot be made yet.
    control->failCall("CreateDevice", 2, Result::DeviceLost);
    PresentParameters params = windowedParams();
    std::unique_ptr<Device> device;
    int attempts = 1;
    Result r;
    // The loop repeats only on `DeviceLost`, so another error ends it and is reported by the
    // assertion below. `attempts` starts at 1 and grows per failure: two injected losses give 3.
    while ((r = api->createDevice(0, DeviceType::HAL, nullptr, create::HARDWARE_VERTEXPROCESSING, params, device)) ==
           Result::DeviceLost)
        ++attempts;
    ASSERT_EQ(r, Result::Ok);
    EXPECT_EQ(attempts, 3);
    EXPECT_EQ(device->testCooperativeLevel(), Result::Ok);
    // The two failed creations must not be counted as live devices.
    EXPECT_EQ(control->liveDevices(), 1u);

    control->loseDevices();
    EXPECT_EQ(device->testCooperativeLevel(), Result::DeviceLost);
    // Scene calls keep succeeding on a lost device; the loss shows up in `testCooperativeLevel`
    // and `present`.
    ASSERT_EQ(device->beginScene(), Result::Ok);
    ASSERT_EQ(device->endScene(), Result::Ok);
    EXPECT_EQ(device->present(nullptr, nullptr), Result::DeviceLost);
    // Moves the device from `DeviceLost` to `DeviceNotReset`. It does not become usable again by
    // itself, so the test goes on to destroy it and make another.
    control->allowRecreate();
    EXPECT_EQ(device->testCooperativeLevel(), Result::DeviceNotReset);

    // Released before the replacement is made: in `device = makeDevice()` the right side runs
    // first, so both devices would otherwise exist at once.
    device.reset();
    EXPECT_EQ(control->liveDevices(), 0u);
    device = makeDevice();
    EXPECT_EQ(device->testCooperativeLevel(), Result::Ok);
    EXPECT_EQ(device->present(nullptr, nullptr), Result::Ok);
}

TEST_F(GfxNullCalls, PresentChecksTheSceneAndTheSwapEffect) {
    auto device = makeDevice();
    const Rect source{0, 0, 64, 32};
    ASSERT_EQ(device->beginScene(), Result::Ok);
    // Scenes do not nest. The refused second begin leaves one scene open, so a single `endScene`
    // closes it and the next one is refused.
    EXPECT_EQ(device->beginScene(), Result::InvalidCall);
    EXPECT_EQ(device->present(nullptr, nullptr), Result::InvalidCall);
    ASSERT_EQ(device->endScene(), Result::Ok);
    EXPECT_EQ(device->endScene(), Result::InvalidCall);
    EXPECT_EQ(device->present(&source, nullptr), Result::Ok);  // COPY takes a rectangle

    PresentParameters full = windowedParams();
    full.windowed = false;
    // With DISCARD the source rectangle that COPY accepted above is refused.
    full.swapEffect = SwapEffect::DISCARD;
    full.backBufferWidth = 640;
    full.backBufferHeight = 480;
    device.reset();
    device = makeDevice(full);
    EXPECT_EQ(device->present(&source, nullptr), Result::InvalidCall);

    GammaRamp ramp;
    ramp.red[255] = 1234;
    // No result is checked here, and the log shows just the two leading arguments, so the ramp's
    // contents are verified by reading them back.
    device->setGammaRamp(0, SGR_CALIBRATE, ramp);
    GammaRamp back;
    device->gammaRamp(0, back);
    EXPECT_EQ(back, ramp);
    EXPECT_TRUE(control->logged("SetGammaRamp(0,1)"));
}

// A vertex buffer of `vertices` 12-byte vertices and a 16-bit index buffer.
struct Geometry {
    // Owned here, while `makeGeometry` passes raw pointers to the device. Keep the returned object
    // alive for as long as draws use these buffers.
    std::unique_ptr<VertexBuffer> vertices;
    std::unique_ptr<IndexBuffer> indices;
    std::unique_ptr<VertexDeclaration> declaration;
};

// Creates the buffers, uploads the indices and binds everything to the device. Vertex contents are
// left unwritten, since the draw tests depend on ranges alone. `EXPECT` is used because
// GoogleTest's fatal assertions need a function returning void.
Geometry makeGeometry(Device& device, std::uint32_t vertices, std::vector<std::uint16_t> indexValues) {
    Geometry g;
    EXPECT_EQ(device.createVertexBuffer(vertices * 12, usage::WRITEONLY, Pool::MANAGED, g.vertices), Result::Ok);
    EXPECT_EQ(device.createIndexBuffer(static_cast<std::uint32_t>(indexValues.size() * 2), 0, Format::INDEX16,
                                       Pool::MANAGED, g.indices),
              Result::Ok);
    void* data = nullptr;
    EXPECT_EQ(g.indices->lock(0, 0, data, 0), Result::Ok);
    std::memcpy(data, indexValues.data(), indexValues.size() * 2);
    EXPECT_EQ(g.indices->unlock(), Result::Ok);
    const VertexElement elements[] = {{0, 0, DeclType::FLOAT3, DeclMethod::DEFAULT, DeclUsage::POSITION, 0},
                                      kDeclEnd};
    EXPECT_EQ(device.createVertexDeclaration(elements, g.declaration), Result::Ok);
    // The end marker is not counted: the array has two entries, the declaration reports one.
    EXPECT_EQ(g.declaration->elements().size(), 1u);
    device.setVertexDeclaration(g.declaration.get());
    // The stride of 12 matches one FLOAT3 position. It also sets how many vertices fit: 4 vertices
    // take 48 bytes, and 48 / 12 = 4.
    device.setStreamSource(0, g.vertices.get(), 0, 12);
    device.setIndices(g.indices.get());
    return g;
}

TEST_F(GfxNullCalls, DrawsStayInsideTheBoundBuffers) {
    auto device = makeDevice();
    Geometry g = makeGeometry(*device, 4, {0, 1, 2, 2, 1, 3});
    EXPECT_EQ(device->drawPrimitive(PrimitiveType::TRIANGLELIST, 0, 1), Result::InvalidCall);  // outside a scene
    ASSERT_EQ(device->beginScene(), Result::Ok);
    // A strip of 2 triangles reads 2 + 2 = 4 vertices. From vertex 0 that is 0 to 3 and fits; from
    // vertex 1 it would need vertex 4, which does not exist.
    EXPECT_EQ(device->drawPrimitive(PrimitiveType::TRIANGLESTRIP, 0, 2), Result::Ok);
    EXPECT_EQ(device->drawPrimitive(PrimitiveType::TRIANGLESTRIP, 1, 2), Result::InvalidCall);
    EXPECT_EQ(device->drawPrimitive(PrimitiveType::TRIANGLELIST, 0, 0), Result::InvalidCall);
    EXPECT_EQ(device->drawIndexedPrimitive(PrimitiveType::TRIANGLELIST, 0, 0, 4, 0, 2), Result::Ok);
    // A base vertex that moves index 3 past the last vertex.
    EXPECT_EQ(device->drawIndexedPrimitive(PrimitiveType::TRIANGLELIST, 1, 0, 4, 0, 2), Result::InvalidCall);
    // Two triangles need 6 indices. Starting at index 3 they would run to position 8, but the
    // buffer ends at position 5.
    EXPECT_EQ(device->drawIndexedPrimitive(PrimitiveType::TRIANGLELIST, 0, 0, 4, 3, 2), Result::InvalidCall);

    void* data = nullptr;
    ASSERT_EQ(g.vertices->lock(0, 0, data, 0), Result::Ok);
    EXPECT_EQ(device->drawPrimitive(PrimitiveType::TRIANGLELIST, 0, 1), Result::InvalidCall);  // still locked
    ASSERT_EQ(g.vertices->unlock(), Result::Ok);

    const float quad[4 * 3] = {};
    const std::uint16_t strip[4] = {0, 1, 2, 3};
    // Draws from caller memory leave stream 0 unset afterwards, so the next `drawPrimitive` fails
    // although its range would fit the vertex buffer.
    EXPECT_EQ(device->drawPrimitiveUP(PrimitiveType::TRIANGLESTRIP, 2, quad, 12), Result::Ok);
    EXPECT_EQ(device->drawPrimitive(PrimitiveType::TRIANGLELIST, 0, 1), Result::InvalidCall);  // stream 0 unset
    EXPECT_EQ(device->drawIndexedPrimitiveUP(PrimitiveType::TRIANGLESTRIP, 0, 3, 2, strip, Format::INDEX16, quad, 12),
              Result::InvalidCall);  // index 3 outside the 3 vertices
    // The same strip passes once 4 vertices are declared, because its highest index is 3.
    EXPECT_EQ(device->drawIndexedPrimitiveUP(PrimitiveType::TRIANGLESTRIP, 0, 4, 2, strip, Format::INDEX16, quad, 12),
              Result::Ok);
    // Repeats the user-memory draw that succeeded earlier; the missing declaration alone makes it
    // fail.
    device->setVertexDeclaration(nullptr);
    EXPECT_EQ(device->drawPrimitiveUP(PrimitiveType::TRIANGLESTRIP, 2, quad, 12), Result::InvalidCall);
    ASSERT_EQ(device->endScene(), Result::Ok);
}

// Minimal shader code: a version token, one instruction word and the end token.
std::vector<std::uint32_t> shaderCode(std::uint32_t version) { return {version, 0x00000001, 0x0000FFFF}; }

TEST_F(GfxNullCalls, ShadersNeedTheirVersionInTheCaps) {
    auto device = makeDevice();
    std::unique_ptr<VertexShader> vs;
    std::unique_ptr<PixelShader> ps;
    // The standard caps report a vertex shader version below 2, so this version is refused.
    EXPECT_EQ(device->createVertexShader(shaderCode(vertexShaderVersion(2, 0)), vs), Result::InvalidCall);
    device.reset();

    // A reference into the live configuration. The caps are raised before `makeDevice`, so the new
    // device is created with them.
    Caps& caps = control->config().adapters[0].caps;
    caps.vertexShaderVersion = vertexShaderVersion(2, 0);
    caps.pixelShaderVersion = pixelShaderVersion(2, 0);
    device = makeDevice();
    ASSERT_EQ(device->createVertexShader(shaderCode(vertexShaderVersion(2, 0)), vs), Result::Ok);
    EXPECT_EQ(vs->code().size(), 3u);
    // Three separate refusals follow: a version above the caps, a vertex shader version passed as
    // a pixel shader, and code without its end token.
    EXPECT_EQ(device->createPixelShader(shaderCode(pixelShaderVersion(3, 0)), ps), Result::InvalidCall);
    EXPECT_EQ(device->createPixelShader(shaderCode(vertexShaderVersion(2, 0)), ps), Result::InvalidCall);
    EXPECT_EQ(device->createPixelShader(std::vector<std::uint32_t>{pixelShaderVersion(2, 0), 1}, ps),
              Result::InvalidCall);  // no end token
    ASSERT_EQ(device->createPixelShader(shaderCode(pixelShaderVersion(2, 0)), ps), Result::Ok);

    const float values[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    // Eight floats fill two registers of four, 254 and 255. Starting at 255 would spill into 256,
    // which is out of range.
    ASSERT_EQ(device->setVertexShaderConstantF(254, values), Result::Ok);
    EXPECT_EQ(device->setVertexShaderConstantF(255, values), Result::InvalidCall);
    EXPECT_EQ(device->setPixelShaderConstantF(0, std::span<const float>(values, 3)), Result::InvalidCall);
    float back[4] = {};
    // Register 255 received the second group, 5 to 8, so its last component is 8.
    ASSERT_EQ(device->vertexShaderConstantF(255, back), Result::Ok);
    EXPECT_EQ(back[3], 8.0f);
    const std::int32_t flags[2] = {1, 0};
    // Boolean registers take one value each: two flags from 14 fill 14 and 15, while from 15 they
    // would reach 16.
    EXPECT_EQ(device->setPixelShaderConstantB(14, flags), Result::Ok);
    EXPECT_EQ(device->setPixelShaderConstantB(15, flags), Result::InvalidCall);
    const std::int32_t loop[4] = {4, 0, 1, 0};
    // Integer registers take four values each, so this array fills just register 15, the last one.
    EXPECT_EQ(device->setVertexShaderConstantI(15, loop), Result::Ok);
    EXPECT_EQ(device->setVertexShaderConstantI(16, loop), Result::InvalidCall);
    EXPECT_EQ(device->setVertexShaderConstantI(0, flags), Result::InvalidCall);  // not whole registers

    ASSERT_EQ(device->setVertexShader(vs.get()), Result::Ok);
    EXPECT_TRUE(control->logged("SetVertexShader(" + null::idOf(vs.get()) + ")"));
}

}  // namespace
}  // namespace gfxtest
