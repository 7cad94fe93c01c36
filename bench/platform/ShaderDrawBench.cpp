// A frame of 1,000 small draws on the OpenGL device of an offscreen window: one
// shader program whose transform and colour constants change every draw, against
// the same draws through the fixed path with the world transform changing. The
// frame ends by reading the target back, so both wait for the GPU.
//
// Both run on one fixed heap policy. A software rasteriser keeps each draw's
// state in blocks it frees when the frame is drawn; under the allocator's
// default policy the benchmark that runs first returns them to the system at
// every frame and faults them in again (several times the frame's time), while
// a later one finds thresholds the allocator has raised meanwhile.

#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <malloc.h>

#include "platform/gfx/Device.h"
#include "platform/gfx/gl/GlApi.h"
#include "platform/window/Window.h"
#include "tools/shaderasm/ShaderAssembler.h"

namespace {

namespace gfx = platform::gfx;

constexpr int kFrameDraws = 1000;
constexpr std::uint32_t kTargetSize = 64;

struct BenchVertex {
    float x, y, z;
    std::uint32_t color;
};

// A small triangle near the centre, drawn 1,000 times moved about by the transform.
constexpr std::array<BenchVertex, 3> kTriangle = {{
    {-0.05f, -0.05f, 0.5f, 0xFFFF0000u},
    {0.05f, -0.05f, 0.5f, 0xFF00FF00u},
    {0.0f, 0.05f, 0.5f, 0xFF0000FFu},
}};

// Position by the transform in c0..c3, colour the vertex colour times c4.
constexpr std::string_view kDrawVertex = R"(vs_2_0
dcl_position v0
dcl_color v1
m4x4 oPos, v0, c0
mul oD0, v1, c4
)";

constexpr std::string_view kDrawPixel = R"(ps_2_0
dcl v0
mov oC0, v0
)";

// The window, device and objects both benchmarks draw with.
struct DrawBench {
    platform::window::Window window;
    std::unique_ptr<gfx::Device> device;
    std::unique_ptr<gfx::VertexDeclaration> declaration;
    std::unique_ptr<gfx::VertexShader> vertex;
    std::unique_ptr<gfx::PixelShader> pixel;
    std::unique_ptr<gfx::Surface> copy;
    std::string_view error;

    DrawBench()
    {
        mallopt(M_MMAP_THRESHOLD, 32 << 20);
        mallopt(M_TRIM_THRESHOLD, 256 << 20);
        if (!window.startVideo() ||
            !window.create("shader draw bench", {0, 0, static_cast<int>(kTargetSize), static_cast<int>(kTargetSize)},
                           false)) {
            error = "no window";
            return;
        }
        gfx::PresentParameters params;
        params.backBufferWidth = kTargetSize;
        params.backBufferHeight = kTargetSize;
        params.backBufferFormat = gfx::Format::A8R8G8B8;
        params.enableAutoDepthStencil = true;
        params.autoDepthStencilFormat = gfx::Format::D24S8;
        if (gfx::failed(gfx::gl::createApi()->createDevice(0, gfx::DeviceType::HAL, window.handle(),
                                                            gfx::create::HARDWARE_VERTEXPROCESSING, params, device))) {
            error = "no OpenGL 3.3 context";
            return;
        }
        const std::vector<gfx::VertexElement> elements = {
            {0, 0, gfx::DeclType::FLOAT3, gfx::DeclMethod::DEFAULT, gfx::DeclUsage::POSITION, 0},
            {0, 12, gfx::DeclType::D3DCOLOR, gfx::DeclMethod::DEFAULT, gfx::DeclUsage::COLOR, 0},
            gfx::kDeclEnd,
        };
        const shaderasm::AssemblyResult vertexCode = shaderasm::assemble(kDrawVertex);
        const shaderasm::AssemblyResult pixelCode = shaderasm::assemble(kDrawPixel);
        if (!vertexCode.ok() || !pixelCode.ok() ||
            device->createVertexDeclaration(elements, declaration) != gfx::Result::Ok ||
            device->createVertexShader(vertexCode.code, vertex) != gfx::Result::Ok ||
            device->createPixelShader(pixelCode.code, pixel) != gfx::Result::Ok ||
            device->createOffscreenPlainSurface(kTargetSize, kTargetSize, gfx::Format::A8R8G8B8, gfx::Pool::SYSTEMMEM,
                                                copy) != gfx::Result::Ok) {
            error = "the device objects could not be made";
            return;
        }
        device->setRenderState(gfx::RenderState::LIGHTING, 0);
        device->setRenderState(gfx::RenderState::CULLMODE, static_cast<std::uint32_t>(gfx::Cull::NONE));
        device->setVertexDeclaration(declaration.get());
    }

    ~DrawBench()
    {
        copy.reset();
        pixel.reset();
        vertex.reset();
        declaration.reset();
        device.reset();
    }

    // The transform of draw `i`: a move across the screen (row-vector convention).
    static gfx::Matrix drawTransform(int i)
    {
        gfx::Matrix m = gfx::Matrix::identity();
        m.at(3, 0) = static_cast<float>(i % 40) / 20.0f - 1.0f;
        m.at(3, 1) = static_cast<float>(i / 40) / 12.5f - 1.0f;
        return m;
    }

    // Clears, draws the frame with `setDraw` called before each draw, and waits
    // for the result; false when the device refused a draw.
    template <typename SetDraw>
    bool frame(SetDraw&& setDraw)
    {
        bool drawn = true;
        device->clear({}, gfx::clear::TARGET | gfx::clear::ZBUFFER, 0xFF000000u, 1.0f, 0);
        for (int i = 0; i < kFrameDraws; ++i) {
            setDraw(i);
            drawn &= device->drawPrimitiveUP(gfx::PrimitiveType::TRIANGLELIST, 1, kTriangle.data(),
                                             sizeof(BenchVertex)) == gfx::Result::Ok;
        }
        return device->getRenderTargetData(device->renderTarget(0), copy.get()) == gfx::Result::Ok && drawn;
    }
};

DrawBench& drawBench()
{
    static DrawBench bench;
    return bench;
}

void Engine_ShaderFrameDraws(benchmark::State& state)
{
    DrawBench& bench = drawBench();
    if (!bench.error.empty()) {
        state.SkipWithError(std::string(bench.error).c_str());
        return;
    }
    bench.device->setVertexShader(bench.vertex.get());
    bench.device->setPixelShader(bench.pixel.get());
    for (auto _ : state) {
        const bool drawn = bench.frame([&](int i) {
            // The shader's transform is the matrix's transpose, as m4x4 takes rows of c.
            const gfx::Matrix m = DrawBench::drawTransform(i);
            std::array<float, 20> constants{};
            for (int row = 0; row < 4; ++row)
                for (int col = 0; col < 4; ++col)
                    constants[static_cast<std::size_t>(row * 4 + col)] = m.at(col, row);
            const float shade = static_cast<float>(i % 10) / 10.0f;
            constants[16] = constants[17] = constants[18] = shade;
            constants[19] = 1.0f;
            bench.device->setVertexShaderConstantF(0, constants);
        });
        if (!drawn) {
            state.SkipWithError("the device refused a draw");
            break;
        }
    }
    bench.device->setVertexShader(nullptr);
    bench.device->setPixelShader(nullptr);
    state.SetItemsProcessed(state.iterations() * kFrameDraws);
}

void Baseline_ShaderFrameDraws(benchmark::State& state)
{
    DrawBench& bench = drawBench();
    if (!bench.error.empty()) {
        state.SkipWithError(std::string(bench.error).c_str());
        return;
    }
    bench.device->setVertexShader(nullptr);
    bench.device->setPixelShader(nullptr);
    for (auto _ : state) {
        if (!bench.frame(
                [&](int i) { bench.device->setTransform(gfx::TransformType::WORLD, DrawBench::drawTransform(i)); })) {
            state.SkipWithError("the device refused a draw");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations() * kFrameDraws);
}

} // namespace

BENCHMARK(Engine_ShaderFrameDraws)->Unit(benchmark::kMillisecond);
BENCHMARK(Baseline_ShaderFrameDraws)->Unit(benchmark::kMillisecond);
