#pragma once
// The rain map tracer on a render core over the null device (generation runs
// between frames, outside a device scene): a shader package
// whose top-down programs carry their constants, and an object context of the
// render context that "draws" a known surface in its top-down pass by writing
// into the tracer's target what the pixel program would: the height above the
// target's bottom in thousandths of a unit over red, green and blue.

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "render/RainTracer.h"
#include "render/RenderContext.h"
#include "render/ShaderCore.h"
#include "render/textures/ProcRainMap.h"
#include "render/textures/TextureManager.h"
#include "tests/render/MaterialFixture.h"
#include "tests/support/ShaderPackageWriter.h"

namespace raintracetest {

// The bytes B, G, R, A the height program writes for a surface `y` above `base`.
inline std::array<uint8_t, 4> encodedHeight(float y, float base)
{
    const auto h = static_cast<uint32_t>(std::lround(std::max(0.0, 1000.0 * (double{y} - base))));
    const uint32_t red = h / 65025u;
    const uint32_t green = (h - 65025u * red) / 255u;
    const uint32_t blue = h - 65025u * red - 255u * green;
    return {static_cast<uint8_t>(blue), static_cast<uint8_t>(green), static_cast<uint8_t>(red), 255};
}

// What a pass saw when it ran.
struct TopDownPass {
    float centreX = 0.0f, centreZ = 0.0f, extentX = 0.0f, extentZ = 0.0f;
    gfx::Matrix projection;
    gfx::Matrix view;
    bool offScreen = false;
};

// The surface's height at (x, z), none where nothing is.
using Surface = std::function<std::optional<float>(float x, float z)>;

class SurfaceContext final : public ObjectContext {
public:
    SurfaceContext(RenderCore& render, Surface surface) : render_(render), surface_(std::move(surface)) {}

    int32_t kind() const override { return 0; }
    void update(RenderContext&, const Matrix43&) override {}
    bool isVisible() override { return true; }
    int32_t renderItem(const RenderQueueGroup&, int32_t index, int32_t) override { return index + 1; }
    void renderDepth() override {}
    bool canRelease() override { return true; }

    void renderTopDown(int32_t, int32_t, int32_t) override
    {
        auto* target = dynamic_cast<ProcRainMap*>(
            render_.textures().lookup("procrainmap", TextureManager::KindAny, true));
        ASSERT_NE(target, nullptr);
        passes.push_back({target->centreX, target->centreZ, target->extentX, target->extentZ,
                          render_.shaders().transforms().projection, render_.shaders().transforms().view,
                          render_.context().offScreen});
        gfx::Texture* texture = target->texture2D();
        ASSERT_NE(texture, nullptr);
        gfx::LockedRect locked;
        ASSERT_TRUE(gfx::succeeded(texture->lockRect(0, locked, nullptr, 0)));
        const int32_t width = target->width, height = target->height;
        for (int32_t row = 0; row < height; ++row) {
            auto* line = static_cast<uint8_t*>(locked.bits) + static_cast<std::ptrdiff_t>(row) * locked.pitch;
            for (int32_t column = 0; column < width; ++column) {
                const float x = target->centreX - target->extentX / 2 + (column + 0.5f) * target->extentX / width;
                const float z = target->centreZ - target->extentZ / 2 + (row + 0.5f) * target->extentZ / height;
                if (const std::optional<float> y = surface_(x, z))
                    std::memcpy(line + column * 4, encodedHeight(*y, target->bottom).data(), 4);
            }
        }
        texture->unlockRect(0);
    }

    std::vector<TopDownPass> passes;

private:
    RenderCore& render_;
    Surface surface_;
};

// The constants the top-down programs declare; the default ones elsewhere.
inline std::vector<testsupport::CtabConstant> traceConstants(const std::string& entry)
{
    using namespace testsupport;
    if (entry == "vs_2_0VS_RAINMAP")
        return {matrixConstant("mWorld", 0), matrixConstant("mWorldViewProjection", 4), vectorConstant("vTT0", 8)};
    return defaultShaderConstants();
}

struct TracerCore : materialtest::MaterialFixture {
    TracerCore()
    {
        static const packwriter::Bytes package =
            packwriter::containerFile(testsupport::shaderPackageEntries(traceConstants), packwriter::BlockMode::Stored);
        writePackage(package);
        EXPECT_TRUE(start());
    }
    ~TracerCore()
    {
        clearSurfaces();
        render.release();
    }

    // The surfaces' contexts leave the render context.
    void clearSurfaces()
    {
        for (ObjectContextEntry* entry : drawn)
            render.context().releaseRenderObject(entry);
        drawn.clear();
    }

    // A context that draws the surface in every top-down pass.
    SurfaceContext& drawSurface(Surface surface)
    {
        auto context = std::make_unique<SurfaceContext>(render, std::move(surface));
        SurfaceContext& held = *context;
        drawn.push_back(render.context().createRenderObject("surface", std::move(context)));
        return held;
    }

    std::vector<std::string> log() const { return video.control->log(); }
    std::size_t calls(std::string_view name) const { return video.control->callCount(name); }

    std::vector<ObjectContextEntry*> drawn;
};

} // namespace raintracetest
