// The render-state cache: only differences reach the device.

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "platform/gfx/null/NullGfx.h"
#include "render/RenderStateCache.h"
#include "tests/support/LogWatch.h"

namespace null = platform::gfx::null;

namespace {

// The tests run the cache against a null device whose control records the calls it receives as
// text. Requests are made through the setters or written straight into the requested records,
// commit() sends those that differ from what was sent before, and the log shows which calls came
// out. Most tests begin with start(), which brings cache and device into agreement and empties the
// log, so that later counts cover only the test's own requests. The control can also make a chosen
// call fail.
struct CacheFixture {
    CacheFixture()
    {
        gfx::PresentParameters params;
        params.windowed = true;
        params.swapEffect = gfx::SwapEffect::COPY;
        // EXPECT is used because gtest's ASSERT macros return from the function and can't be used
        // in a constructor. A failure here is reported but does not stop the test.
        EXPECT_EQ(api->createDevice(0, gfx::DeviceType::HAL, nullptr, gfx::create::HARDWARE_VERTEXPROCESSING, params,
                                    device),
                  gfx::Result::Ok);
    }
    // The cache after start-up, with an empty call log.
    void start(bool fixedPipeline = false)
    {
        // The order matters: the reset sends a whole set of states, and clearing the log last
        // keeps them out of the test's counts.
        cache.initialize(fixedPipeline);
        cache.resetDevice(device.get(), false);
        control->clearLog();
    }
    // Builds the text in the form the log uses, name and decimal arguments without spaces, such as
    // "SetSamplerState(3,5,3)". Expected calls can then be compared as strings.
    std::string call(const char* name, std::initializer_list<uint64_t> args)
    {
        std::string text = std::string(name) + "(";
        bool first = true;
        for (const uint64_t arg : args) {
            text += (first ? "" : ",") + std::to_string(arg);
            first = false;
        }
        return text + ")";
    }

    // Shader versions are set to 2.0 because the shader path test creates a pixel shader of that
    // version on this device.
    static null::Config shaderConfig()
    {
        null::Config config = null::Config::standard();
        config.adapters[0].caps.vertexShaderVersion = gfx::vertexShaderVersion(2, 0);
        config.adapters[0].caps.pixelShaderVersion = gfx::pixelShaderVersion(2, 0);
        return config;
    }

    // The control is shared with the api, so a test can read the log and plan failures while the
    // device is in use. It is declared first because the api is created from it, and the device
    // comes after the api so that it is released before it.
    std::shared_ptr<null::Control> control = std::make_shared<null::Control>(shaderConfig());
    std::unique_ptr<gfx::Api> api = null::createApi(control);
    std::unique_ptr<gfx::Device> device;
    RenderStateCache cache;
};

// The log writes states as numbers, so enumerators are converted before a call text is built.
constexpr uint64_t stateNumber(gfx::RenderState state)
{
    return static_cast<uint64_t>(state);
}

} // namespace

TEST(RenderStateCache, SameRequestIsSentOnce)
{
    CacheFixture f;
    f.start();
    f.cache.setRenderState(RenderStateCache::AlphaBlendEnable, 1);
    f.cache.commit(f.device.get());
    f.cache.setRenderState(RenderStateCache::AlphaBlendEnable, 1);
    f.cache.commit(f.device.get());
    // Comparing the whole log, not just a count, also shows that neither commit sent anything
    // else.
    EXPECT_EQ(f.control->log(), (std::vector<std::string>{
                                    f.call("SetRenderState", {stateNumber(gfx::RenderState::ALPHABLENDENABLE), 1})}));

    // Asking twice before a commit and committing twice both have to end in a single call. The 5
    // in the expected text is the device's number for the magnification filter, not the cache's
    // index.
    f.cache.setSamplerState(3, RenderStateCache::MagFilter, 3);
    f.cache.setSamplerState(3, RenderStateCache::MagFilter, 3);
    f.cache.commit(f.device.get());
    f.cache.commit(f.device.get());
    EXPECT_EQ(f.control->callCount("SetSamplerState"), 1u);
    EXPECT_TRUE(f.control->logged(f.call("SetSamplerState", {3, 5, 3})));
}

TEST(RenderStateCache, ResetSendsDefaultsAndDirectStates)
{
    CacheFixture f;
    // start() is not used here because it would clear the very calls this test examines. The log
    // is emptied before the reset instead, which drops whatever came earlier.
    f.cache.initialize(false);
    f.control->clearLog();
    f.cache.resetDevice(f.device.get(), true);

    using R = gfx::RenderState;
    // The states sent directly, then the commit of the requests in cache order.
    // BLENDFACTOR's request of all ones equals the invalidated value and is never
    // sent; AMBIENTMATERIALSOURCE and the stencil states keep their requests, which
    // were never made.
    const std::pair<R, uint32_t> expected[] = {
        {R::LASTPIXEL, 1}, {R::STENCILENABLE, 0}, {R::NORMALIZENORMALS, 0}, {R::SPECULARMATERIALSOURCE, 0},
        {R::EMISSIVEMATERIALSOURCE, 0}, {R::AMBIENTMATERIALSOURCE, 1}, {R::DIFFUSEMATERIALSOURCE, 0},
        {R::VERTEXBLEND, 0}, {R::CLIPPLANEENABLE, 0}, {R::POINTSPRITEENABLE, 0}, {R::INDEXEDVERTEXBLENDENABLE, 0},
        {R::TWEENFACTOR, 0}, {R::ENABLEADAPTIVETESSELLATION, 0}, {R::DEPTHBIAS, 0},
        {R::SEPARATEALPHABLENDENABLE, 0}, {R::MULTISAMPLEANTIALIAS, 1}, {R::DITHERENABLE, 1},

        {R::LOCALVIEWER, 1}, {R::ZENABLE, 1}, {R::FILLMODE, 3}, {R::SHADEMODE, 2}, {R::ZWRITEENABLE, 1},
        {R::ALPHATESTENABLE, 0}, {R::SRCBLEND, 2}, {R::DESTBLEND, 2}, {R::CULLMODE, 3}, {R::ZFUNC, 4},
        {R::ALPHAREF, 0}, {R::ALPHAFUNC, 8}, {R::ALPHABLENDENABLE, 0}, {R::CLIPPING, 1}, {R::LIGHTING, 0},
        {R::AMBIENT, 0}, {R::SPECULARENABLE, 0}, {R::FOGENABLE, 0}, {R::FOGCOLOR, 0}, {R::FOGTABLEMODE, 0},
        {R::FOGSTART, 100}, {R::FOGEND, 100}, {R::FOGDENSITY, 0}, {R::RANGEFOGENABLE, 0}, {R::FOGVERTEXMODE, 0},
        {R::COLORVERTEX, 0}, {R::CLIPPLANEENABLE, 0}, {R::POINTSPRITEENABLE, 0}, {R::POINTSCALEENABLE, 0},
        {R::COLORWRITEENABLE, 15}, {R::BLENDOP, 1}, {R::SLOPESCALEDEPTHBIAS, 0}, {R::DEPTHBIAS, 0},
        {R::SEPARATEALPHABLENDENABLE, 0}, {R::TEXTUREFACTOR, 0}, {R::DIFFUSEMATERIALSOURCE, 0},
    };
    std::vector<std::string> expectedCalls;
    for (const auto& [state, value] : expected)
        expectedCalls.push_back(f.call("SetRenderState", {stateNumber(state), value}));
    std::vector<std::string> renderStateCalls;
    // The reset also sends sampler states, a material and more, so only the render state calls are
    // picked out; rfind at position 0 tests whether the text starts with the name.
    for (const std::string& call : f.control->log()) {
        if (call.rfind("SetRenderState(", 0) == 0)
            renderStateCalls.push_back(call);
    }
    EXPECT_EQ(renderStateCalls, expectedCalls);

    EXPECT_TRUE(f.control->logged(f.call("SetSamplerState", {7, static_cast<uint64_t>(gfx::SamplerState::DMAPOFFSET), 256})));
    // Sampler 0 has the reset's filter, 2, while sampler 8 below still has its start value, 1.
    EXPECT_TRUE(f.control->logged(f.call("SetSamplerState", {0, static_cast<uint64_t>(gfx::SamplerState::MINFILTER), 2})));
    // Samplers 8 and above keep their start-state requests, sent again after the invalidation.
    EXPECT_TRUE(f.control->logged(f.call("SetSamplerState", {8, static_cast<uint64_t>(gfx::SamplerState::MINFILTER), 1})));
    EXPECT_EQ(f.control->callCount("SetMaterial"), 1u);
}

TEST(RenderStateCache, TheCommitAfterAnInvalidateSendsTheTransformsAgain)
{
    CacheFixture f;
    f.start();
    gfx::Matrix view = gfx::Matrix::identity();
    // One changed entry makes the view differ from the identity, so exactly one transform is sent.
    view.at(3, 2) = 7.0f;
    f.cache.setTransform(RenderStateCache::View, view);
    f.cache.commit(f.device.get());
    ASSERT_EQ(f.control->callCount("SetTransform"), 1u);

    // A lost device forgets its transforms: the same requests go out again.
    f.control->clearLog();
    // Invalidating drops the record of what was sent but not the requests. All 11 transforms go
    // out, not just the view that was set here, and after that commit the cache agrees with the
    // device again.
    f.cache.invalidate();
    f.cache.commit(f.device.get());
    EXPECT_EQ(f.control->callCount("SetTransform"), 11u);
    f.control->clearLog();
    f.cache.commit(f.device.get());
    EXPECT_EQ(f.control->callCount("SetTransform"), 0u);
}

TEST(RenderStateCache, ShaderPathReplacesCoordinateIndexAndTransformFlags)
{
    // The smallest shader that can be created: a version token followed by the end token.
    const uint32_t pixelShaderCode[] = {gfx::pixelShaderVersion(2, 0), 0x0000FFFFu};
    for (const bool fixedPipeline : {false, true}) {
        CacheFixture f;
        f.start(fixedPipeline);
        std::unique_ptr<gfx::PixelShader> shader;
        ASSERT_EQ(f.device->createPixelShader(pixelShaderCode, shader), gfx::Result::Ok);
        // The cache gets a plain pointer; the unique_ptr stays the owner, so the shader must
        // outlive its use by the device.
        f.cache.requestedPixelShader = shader.get();
        // 0x10001 differs from the stage number 2, so the log shows whether the request itself or
        // its replacement was sent.
        f.cache.setStageState(2, RenderStateCache::TexCoordIndex, 0x10001);
        f.cache.setStageState(2, RenderStateCache::TextureTransformFlags, 2);
        f.cache.commit(f.device.get());
        const auto coordinate = static_cast<uint64_t>(gfx::StageState::TEXCOORDINDEX);
        const auto flags = static_cast<uint64_t>(gfx::StageState::TEXTURETRANSFORMFLAGS);
        if (fixedPipeline) {
            EXPECT_TRUE(f.control->logged(f.call("SetTextureStageState", {2, coordinate, 0x10001})));
            EXPECT_TRUE(f.control->logged(f.call("SetTextureStageState", {2, flags, 2})));
        } else {
            // With a pixel shader and no fixed pipeline, the coordinate index becomes the stage's
            // own number, 2. The count of 1 shows that the requested transform flags did not go
            // out.
            EXPECT_TRUE(f.control->logged(f.call("SetTextureStageState", {2, coordinate, 2})));
            EXPECT_EQ(f.control->callCount("SetTextureStageState"), 1u);
        }
        // The shader is declared after the fixture and is destroyed before it. Committing a null
        // request first takes it off the device while it still exists.
        f.cache.requestedPixelShader = nullptr;
        f.cache.commit(f.device.get());
    }
}

TEST(RenderStateCache, InvalidateSendsEveryRequestAgain)
{
    CacheFixture f;
    f.start();
    f.cache.invalidate();
    f.cache.commit(f.device.get());
    // 16 samplers of 10 states, 8 stages of 12 states, the 36 requested render
    // states (the stencil states are still unset) and the 11 transforms.
    EXPECT_EQ(f.control->callCount("SetSamplerState"), 160u);
    // 8 * 12 = 96 stage states. Unlike an ordinary commit, this one includes those that were never
    // changed from their start values.
    EXPECT_EQ(f.control->callCount("SetTextureStageState"), 96u);
    // The same 36 states as the second group in the reset test above.
    EXPECT_EQ(f.control->callCount("SetRenderState"), 36u);
    EXPECT_EQ(f.control->callCount("SetTransform"), 11u);
    f.control->clearLog();
    // The first commit recorded everything as sent, so a second one with the same requests must be
    // silent.
    f.cache.commit(f.device.get());
    EXPECT_TRUE(f.control->log().empty());
}

TEST(RenderStateCache, TransformsLightsAndMaterialAsWholeRecords)
{
    CacheFixture f;
    f.start();
    gfx::Matrix view = gfx::Matrix::identity();
    view.at(3, 0) = 5.0f;
    f.cache.setTransform(RenderStateCache::View, view);
    // The world transform was already the identity after start-up, so this request adds no call
    // and the count below is 1, for the view alone.
    f.cache.setTransform(RenderStateCache::World, gfx::Matrix::identity());
    gfx::Light light;
    light.type = gfx::LightType::DIRECTIONAL;
    // Lights have no setter in these tests: the record and its enable flag are written into the
    // requests directly, and the commit finds the difference.
    f.cache.lights.requested[1] = light;
    f.cache.lightEnables.requested[1] = 1;
    f.cache.commit(f.device.get());
    EXPECT_EQ(f.control->callCount("SetTransform"), 1u);
    EXPECT_TRUE(f.control->logged(f.call("LightEnable", {1, 1})));
    EXPECT_EQ(f.control->callCount("SetLight"), 1u);

    // A failed light keeps its enable state unsent.
    f.control->clearLog();
    light.range = 10.0f;
    // Light 1 was sent by the previous commit and is unchanged, so the planned failure hits light
    // 2. Its enable must not go out, or the device would switch on a light whose values it never
    // took.
    f.cache.lights.requested[2] = light;
    f.cache.lightEnables.requested[2] = 1;
    f.control->failCall("SetLight", 1);
    f.cache.commit(f.device.get());
    EXPECT_EQ(f.control->callCount("LightEnable"), 0u);
}

// Every member of a light counts: a light differing in any one of them is
// sent again; the comparison is the members' own (0 equals -0, a NaN never
// equals itself and is sent on every commit).
TEST(RenderStateCache, ALightDifferingInAnyMemberIsSent)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // One change to a light and the number of SetLight calls expected over two commits: 1 for a
    // real difference, 0 for a value that compares equal, 2 for one that never does.
    struct Case {
        const char* what;
        // A plain function pointer is enough because the lambdas in the table capture nothing.
        void (*change)(gfx::Light&, float);
        float value;
        uint64_t sent;
    };
    const Case cases[] = {
        {"type", [](gfx::Light& l, float) { l.type = gfx::LightType::SPOT; }, 0.0f, 1},
        {"diffuse r", [](gfx::Light& l, float v) { l.diffuse.r = v; }, 0.5f, 1},
        {"diffuse a", [](gfx::Light& l, float v) { l.diffuse.a = v; }, 0.5f, 1},
        {"specular g", [](gfx::Light& l, float v) { l.specular.g = v; }, 0.5f, 1},
        {"ambient b", [](gfx::Light& l, float v) { l.ambient.b = v; }, 0.5f, 1},
        {"position x", [](gfx::Light& l, float v) { l.position.x = v; }, 2.0f, 1},
        {"position z", [](gfx::Light& l, float v) { l.position.z = v; }, 2.0f, 1},
        {"direction y", [](gfx::Light& l, float v) { l.direction.y = v; }, -1.0f, 1},
        {"range", [](gfx::Light& l, float v) { l.range = v; }, 10.0f, 1},
        {"falloff", [](gfx::Light& l, float v) { l.falloff = v; }, 1.0f, 1},
        {"attenuation0", [](gfx::Light& l, float v) { l.attenuation0 = v; }, 1.0f, 1},
        {"attenuation1", [](gfx::Light& l, float v) { l.attenuation1 = v; }, 1.0f, 1},
        {"attenuation2", [](gfx::Light& l, float v) { l.attenuation2 = v; }, 1.0f, 1},
        {"theta", [](gfx::Light& l, float v) { l.theta = v; }, 0.3f, 1},
        {"phi", [](gfx::Light& l, float v) { l.phi = v; }, 0.6f, 1},
        {"range -0", [](gfx::Light& l, float v) { l.range = v; }, -0.0f, 0},
        {"range NaN", [](gfx::Light& l, float v) { l.range = v; }, nan, 2},
    };
    for (const Case& c : cases) {
        // A new fixture for every case, so that each light differs from the one sent in a single
        // member.
        CacheFixture f;
        f.start();
        c.change(f.cache.lights.requested[6], c.value);
        f.cache.commit(f.device.get());
        // The second commit tells the cases apart: an ordinary change was recorded as sent and
        // stays quiet, while NaN differs from itself and goes out again.
        f.cache.commit(f.device.get());
        EXPECT_EQ(f.control->callCount("SetLight"), c.sent) << c.what;
    }
}

// Samplers asked for nothing since the last commit are not compared again;
// those asked for are, the last sampler as well as the first.
TEST(RenderStateCache, OnlySamplersAskedForAreSent)
{
    CacheFixture f;
    f.start();
    f.cache.setSamplerState(0, RenderStateCache::AddressU, 3);
    f.cache.setSamplerState(15, RenderStateCache::MaxAnisotropy, 4);
    // Asked again for the value it holds: nothing to send.
    f.cache.setSamplerState(9, RenderStateCache::AddressU, f.cache.samplers.sent[9][RenderStateCache::AddressU]);
    f.cache.commit(f.device.get());
    // Samplers 0 and 15 account for the two calls. Sampler 9 was asked for, but its value matched
    // the one sent.
    EXPECT_EQ(f.control->callCount("SetSamplerState"), 2u);
    EXPECT_TRUE(f.control->logged(f.call("SetSamplerState", {0, static_cast<uint64_t>(gfx::SamplerState::ADDRESSU), 3})));
    EXPECT_TRUE(
        f.control->logged(f.call("SetSamplerState", {15, static_cast<uint64_t>(gfx::SamplerState::MAXANISOTROPY), 4})));
    f.control->clearLog();
    f.cache.commit(f.device.get());
    EXPECT_EQ(f.control->callCount("SetSamplerState"), 0u);
    // After a commit with nothing to do, a new request must bring the sampler back into the
    // comparison; 1 differs from the 4 sent before.
    f.cache.setSamplerState(15, RenderStateCache::MaxAnisotropy, 1);
    f.cache.commit(f.device.get());
    EXPECT_EQ(f.control->callCount("SetSamplerState"), 1u);
}

TEST(RenderStateCache, DeclarationsAndTheirNames)
{
    CacheFixture f;
    f.start();
    // The watch has to exist before the failing commit, or the message would be missed.
    testsupport::LogWatch log;
    f.cache.requestedDeclaration = 5;
    f.control->failCall("SetVertexDeclaration", 1);
    f.cache.commit(f.device.get());
    EXPECT_TRUE(log.saw("Can't set vertex stream declaration [D+Normal+Weights]"));

    // Asking for no declaration is a request of its own and reaches the device as a null
    // declaration, logged as 0.
    f.cache.requestedDeclaration = RenderStateCache::NoDeclaration;
    f.control->clearLog();
    f.cache.commit(f.device.get());
    EXPECT_TRUE(f.control->logged("SetVertexDeclaration(0)"));

    // The names follow from the index: 24 adds "2+", 12 turns D into LM, 4 adds Normal or 8 Bump,
    // 2 adds C and 1 adds Weights. So 18 = 12 + 4 + 2 is "LMC+Normal" and 47 = 24 + 12 + 8 + 2 + 1
    // is "2+LMC+Bump+Weights". 48 lies past these combinations and has a name of its own.
    const std::pair<int, const char*> names[] = {
        {0, "D"},  {3, "DC+Weights"}, {11, "DC+Bump+Weights"}, {12, "LM"}, {18, "LMC+Normal"},
        {24, "2+D"}, {47, "2+LMC+Bump+Weights"}, {48, "TEMP"},
    };
    for (const auto& [index, name] : names)
        EXPECT_EQ(RenderStateCache::declarationName(index), name) << index;
}

TEST(RenderStateCache, CommitWithoutDeviceDoesNothing)
{
    // A bare cache, since no device is wanted here.
    RenderStateCache cache;
    cache.initialize(false);
    cache.setRenderState(RenderStateCache::ZEnable, 1);
    cache.commit(nullptr);
    // The sent value must stay Unknown: recording the request as sent without a device would keep
    // a later commit from sending it.
    EXPECT_EQ(cache.renderStates.sent[RenderStateCache::ZEnable], RenderStateCache::Unknown);
}
