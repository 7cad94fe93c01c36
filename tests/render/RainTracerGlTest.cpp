// The rain map tracer on the OpenGL device of an offscreen window with the
// project's shader package: flat squares drawn through the top-down programs
// in the tracer's pass are read back through the target's lock as the heights
// they were drawn at, the highest where they overlap, rows along z and
// columns along x. Skipped where no GL context can be made.

#include <gtest/gtest.h>

#include <array>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "core/IniFile.h"
#include "render/RainTracer.h"
#include "render/RenderContext.h"
#include "render/RenderStateCache.h"
#include "render/Shader.h"
#include "tests/render/GlFixture.h"
#include "tests/render/ShaderFixture.h"

namespace {

// Vertices as the screen quad lays them out: position, then two texture coordinates.
struct TraceVertex {
    float x, y, z, u, v;
};

// Horizontal squares: x from, x to, z from, z to, height; drawn in order.
struct FlatSquare {
    float x0, x1, z0, z1, y;
};

class SquaresContext final : public ObjectContext {
public:
    SquaresContext(RenderCore& render, std::vector<FlatSquare> squares, float base)
        : render_(render), squares_(std::move(squares)), base_(base)
    {
    }
    int32_t kind() const override { return 0; }
    void update(RenderContext&, const Matrix43&) override {}
    bool isVisible() override { return true; }
    int32_t renderItem(const RenderQueueGroup&, int32_t index, int32_t) override { return index + 1; }
    void renderDepth() override {}
    bool canRelease() override { return true; }

    // What a model's rain-map pass does: the top-down programs with the
    // pass's matrices, opaque with depth writes.
    void renderTopDown(int32_t, int32_t, int32_t) override
    {
        using Var = ShaderVariablesMapper;
        ShaderCore& shaders = render_.shaders();
        RenderPassState& pass = shaders.passState();
        pass.setDepthFunction(depthfunc::LessEqual);
        Shader* vertex = shaders.selectVertexShader(2);
        shaders.selectShader(2);
        pass.setAlphaMode(alphamode::Off);
        pass.setBlendMode(blendmode::Opaque);
        pass.setCullMode(cullmode::None);
        pass.setFog(fogmode::Off, 0.0f, 0.0f);
        if (VertexData* v = shaderVariable(vertex, Var::World))
            v->setMatrix(gfx::Matrix::identity(), matrixmode::AsIs);
        if (VertexData* v = shaderVariable(vertex, Var::WorldViewProjection))
            v->setMatrix(gfx::Matrix::identity(), matrixmode::ViewProjection);
        setShaderVector(vertex, Var::TT0, 0.0f, base_, 0.0f, 0.0f);
        std::vector<TraceVertex> vertices;
        for (const FlatSquare& s : squares_) {
            const TraceVertex a{s.x0, s.y, s.z0, 0, 0}, b{s.x1, s.y, s.z0, 0, 0}, c{s.x0, s.y, s.z1, 0, 0},
                d{s.x1, s.y, s.z1, 0, 0};
            vertices.insert(vertices.end(), {a, b, c, c, b, d});
        }
        render_.stateCache().requestedDeclaration = 0;
        render_.prepareDraw(pass, true);
        render_.video().device().device()->drawPrimitiveUP(gfx::PrimitiveType::TRIANGLELIST,
                                                            static_cast<uint32_t>(vertices.size() / 3),
                                                            vertices.data(), sizeof(TraceVertex));
        render_.stateCache().sentStream = nullptr;
        render_.stateCache().sentIndices = nullptr;
    }

private:
    RenderCore& render_;
    std::vector<FlatSquare> squares_;
    float base_;
};

class RainTracerGl : public shadertest::GlShaderTestBase {
protected:
    void TearDown() override
    {
        if (render && entry)
            render->context().releaseRenderObject(entry);
        tracer.reset();
        GlShaderTestBase::TearDown();
    }

    ObjectContextEntry* entry = nullptr;
    std::unique_ptr<RainTracer> tracer;
};

TEST_F(RainTracerGl, DrawnHeightsAreReadBackWithinAThirtySecond)
{
    std::ifstream in(DEMO_SHADER_PACKAGE, std::ios::binary);
    const packwriter::Bytes package{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    ASSERT_FALSE(package.empty());
    root.initializePaths(enginePaths());
    packwriter::writeFile(root.file("shaders.0050"), package);
    video.setConfig(ini);
    if (const std::string missing = gltest::startGlVideo(video, window); !missing.empty())
        GTEST_SKIP() << missing;
    render = std::make_unique<RenderCore>(video, stillFrames);
    if (!render->initialize() || !render->allocate_device())
        GTEST_SKIP() << "no OpenGL device";
    ASSERT_FALSE(video.device().isFixedPipeline());

    // A 40 x 40 area from (0, 0) at 2 pixels a unit, base 10 below the lowest bound.
    constexpr float Base = -10.0f;
    const std::vector<FlatSquare> squares = {
        {0, 40, 0, 40, 1.25f},    // the ground
        {0, 10, 0, 20, 3.5f},     // a roof over the near left, drawn after the ground
        {20, 40, 30, 40, -2.0f},  // a pit under the ground at the far right: hidden
        {30, 35, 5, 10, 12.75f},  // a tower at the near right
    };
    entry = render->context().createRenderObject("squares", std::make_unique<SquaresContext>(*render, squares, Base));
    tracer = std::make_unique<RainTracer>(*render);
    tracer->pixelsPerUnitX = tracer->pixelsPerUnitZ = 2.0f;
    tracer->base = Base;
    ASSERT_TRUE(tracer->initialize(80, 80));
    ASSERT_TRUE(tracer->render(20, 20, 40, 40, 30, Base));
    const struct {
        float x, z, height;
    } probes[] = {
        {25, 25, 1.25f}, {5, 5, 3.5f}, {5, 15, 3.5f}, {15, 5, 1.25f}, {5, 25, 1.25f},
        {30, 35, 1.25f}, {32, 7, 12.75f}, {37, 7, 1.25f}, {32, 12, 1.25f},
    };
    for (const auto& p : probes) {
        SCOPED_TRACE(testing::Message() << p.x << "," << p.z);
        EXPECT_NEAR(tracer->heightAt(p.x, p.z), p.height, 1.0f / 32);
    }
}

} // namespace
