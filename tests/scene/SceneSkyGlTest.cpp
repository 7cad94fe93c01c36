// A scene's sky on the OpenGL device of an offscreen window, seen from the
// dome's centre looking up: the pixels of the sky, the stars and the clouds
// through the project's sky programs, and through the fixed-function stages
// at details 0 with the clouds blended over the sky. Skipped where no GL
// context can be made.

#include <gtest/gtest.h>

#include <SDL.h>

#include <fstream>
#include <iterator>
#include <memory>

#include "core/CoreServices.h"
#include "platform/gfx/Pixels.h"
#include "platform/gfx/gl/GlApi.h"
#include "platform/window/Window.h"
#include "render/VideoSystem.h"
#include "scene/SceneSky.h"
#include "tests/render/MaterialFixture.h"
#include "tests/support/RecordingProgress.h"
#include "tools/packwriter/SkyWriter.h"

namespace skygl {

constexpr int Clear = 0, Clouds = 1;
constexpr int Morning = 0, Day = 1, Nighttime = 3;

// The sky texture: grey-green colour with half its alpha (the stars); the
// clouds red with half coverage.
constexpr uint32_t SkyTexel = 0x80406080u;
constexpr uint32_t CloudTexel = 0x80FF0000u;

class SceneSkyGl : public ::testing::Test, protected materialtest::MaterialFixture {
protected:
    void TearDown() override
    {
        if (sky)
            sky->pop();
        sky.reset();
        slot.entry.data.reset();
        copy.reset();
        render.release();
        video.video.release();
    }

    // A record without fog: the dome shows its layers' colours alone.
    void setRecord(int weather, int mode, std::array<float, 3> skyColor, std::array<float, 3> stars,
                   std::array<float, 3> clouds)
    {
        packwriter::SkyRecord& record = records.at(weather, mode);
        record[16] = 0.0f;
        for (std::size_t i = 0; i < 3; ++i) {
            record[17 + i] = skyColor[i];
            record[20 + i] = stars[i];
            record[23 + i] = clouds[i];
        }
    }

    // The GL device at the given details, the sky's textures packed; with
    // shaders the project's own shader package beside the executable.
    void startGl(uint32_t details)
    {
        settings().details = details;
        settings().windowMode = true;
        video.useSmallShadowTargets();
        if (details > 0) {
            std::ifstream in(DEMO_SHADER_PACKAGE, std::ios::binary);
            const packwriter::Bytes bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
            ASSERT_FALSE(bytes.empty());
            writePackage(bytes);
        }
        addTexture("sky_main", SkyTexel);
        addTexture("sky_clouds", CloudTexel);
        root.writeRules("[pak/t#.pak]\r\n.dds >> textures\r\n");
        root.writePackage("pak/t#.pak", 0, package);
        root.initializePaths(*paths);
        ASSERT_TRUE(packages.initialize());
        render.textures().services().packages = &packages.database();
        if (!window.startVideo())
            GTEST_SKIP() << "no video: " << window.lastError();
        std::unique_ptr<gfx::Api> api = gfx::gl::createApi();
        gfx::DisplayMode desktop;
        ASSERT_EQ(api->adapterDisplayMode(0, desktop), gfx::Result::Ok);
        if (!window.create("sky gl", {0, 0, static_cast<int>(desktop.width), static_cast<int>(desktop.height)}, false))
            GTEST_SKIP() << "no window: " << window.lastError();
        video.video.loadRuntime(std::move(api));
        video.video.focusWindow = window.handle();
        ASSERT_TRUE(video.video.findResolutions());
        if (!render.initialize())
            GTEST_SKIP() << "no OpenGL 3.3 context: " << SDL_GetError();
        ASSERT_TRUE(render.allocate_device());
        ASSERT_EQ(video.video.device().isFixedPipeline(), details == 0);
        const gfx::PresentParameters& params = video.video.device().presentParameters();
        width = params.backBufferWidth;
        height = params.backBufferHeight;
        ASSERT_EQ(video.video.device().device()->createOffscreenPlainSurface(width, height, params.backBufferFormat,
                                                                             gfx::Pool::SYSTEMMEM, copy),
                  gfx::Result::Ok);
        auto file = materialtest::streamOf(packwriter::skyFile(records));
        ASSERT_TRUE(slot.entry.loadHeader(file.get()));
        sky = std::make_unique<SceneSky>(slot);
        ASSERT_TRUE(sky->push());
        lookUp();
    }

    // The camera at the dome's centre looking up at the zenith, 90 degrees across.
    void lookUp()
    {
        ShaderTransforms& t = shaders().transforms();
        t.view = gfx::Matrix::identity();
        t.view.m = {1, 0, 0, 0, 0, 0, -1, 0, 0, 1, 0, 0, 0, 0, 0, 1};
        constexpr float Near = 1.0f, Far = 5000.0f;
        const float aspect = static_cast<float>(width) / static_cast<float>(height);
        t.projection.m = {
            1.0f / aspect, 0, 0, 0, 0, 1, 0, 0, 0, 0, Far / (Near - Far), -1, 0, 0, Near * Far / (Near - Far), 0};
        t.viewProjection = multiply(t.view, t.projection);
        t.inverseView = t.view;
        t.inverseView.m = {1, 0, 0, 0, 0, 0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1};
    }

    // Draws one frame of the sky by its path and reads it back.
    void drawFrame(int weather, int mode)
    {
        ASSERT_TRUE(sky->setWeather(weather) && sky->setLightMode(mode));
        VideoDevice& device = video.video.device();
        video.video.frameClear.background = 0x000000;
        ASSERT_TRUE(device.beginFrame());
        const bool drawn = device.isFixedPipeline() ? sky->renderFixed(render) : sky->renderShader(render);
        ASSERT_TRUE(drawn);
        gfx::Device& gl = *device.device();
        ASSERT_EQ(gl.getRenderTargetData(gl.backBuffer(0, 0), copy.get()), gfx::Result::Ok);
        ASSERT_TRUE(device.present());
    }

    uint32_t centre() { return gfx::readPixel(*copy, width / 2, height / 2).value_or(0) & 0xFFFFFFu; }

    static ::testing::AssertionResult near(uint32_t actual, uint32_t expected)
    {
        for (int shift : {16, 8, 0}) {
            const int a = static_cast<int>((actual >> shift) & 0xFFu),
                      e = static_cast<int>((expected >> shift) & 0xFFu);
            if (std::abs(a - e) > 4)
                return ::testing::AssertionFailure() << std::hex << "0x" << actual << " is not near 0x" << expected;
        }
        return ::testing::AssertionSuccess();
    }

    packwriter::SkySpec records;
    ClockSet clocks;
    testsupport::RecordingProgress progress;
    ResourceServices services{packages, clocks, progress};
    SkyDataSlot slot{"inn", resourcekinds::Sky, services};
    std::unique_ptr<SceneSky> sky;
    platform::window::Window window;
    std::unique_ptr<gfx::Surface> copy;
    uint32_t width = 0, height = 0;
};

// What each path must show at the zenith: sky texel 0x406080 with alpha 0.5,
// cloud texel red with alpha 0.5.
struct SkyPixelCase {
    const char* what;
    int weather, mode;
    std::array<float, 3> sky, stars, clouds;
    uint32_t expected;
};

const std::vector<SkyPixelCase>& skyPixelCases()
{
    static const std::vector<SkyPixelCase> cases = {
        // The sky layer: the texture's colour times (1, 0.5, 1).
        {"sky", Clear, Day, {1.0f, 0.5f, 1.0f}, {}, {}, 0x403080u},
        // The stars: the texture's alpha (0.5) times (1, 1, 0.5).
        {"stars", Clear, Nighttime, {}, {1.0f, 1.0f, 0.5f}, {}, 0x808040u},
        // Sky plus stars: 0x406080 + 0.5 x (0.5, 0.25, 0) x 255.
        {"sky and stars", Clear, Morning, {1.0f, 1.0f, 1.0f}, {0.5f, 0.25f, 0.0f}, {}, 0x808080u},
        // Clouds over the sky by their alpha: half red, half the sky.
        {"sky under clouds", Clouds, Day, {1.0f, 1.0f, 1.0f}, {}, {1.0f, 1.0f, 1.0f}, 0xA03040u},
    };
    return cases;
}

TEST_F(SceneSkyGl, TheSkyProgramsDrawEachLayerList)
{
    for (const SkyPixelCase& c : skyPixelCases())
        setRecord(c.weather, c.mode, c.sky, c.stars, c.clouds);
    startGl(2);
    if (IsSkipped() || HasFatalFailure())
        return;
    for (const SkyPixelCase& c : skyPixelCases()) {
        SCOPED_TRACE(c.what);
        drawFrame(c.weather, c.mode);
        EXPECT_TRUE(near(centre(), c.expected));
    }
}

TEST_F(SceneSkyGl, TheFixedPipelineDrawsEachLayerListWithTheCloudsBlended)
{
    for (const SkyPixelCase& c : skyPixelCases())
        setRecord(c.weather, c.mode, c.sky, c.stars, c.clouds);
    startGl(0);
    if (IsSkipped() || HasFatalFailure())
        return;
    for (const SkyPixelCase& c : skyPixelCases()) {
        SCOPED_TRACE(c.what);
        drawFrame(c.weather, c.mode);
        EXPECT_TRUE(near(centre(), c.expected));
    }
}

} // namespace skygl
