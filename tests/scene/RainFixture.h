#pragma once
// A render core on the null device with the rain programs, the drop and streak
// textures and a package of rain maps written by the rain writer; per test a
// rain map repository of its own over those packages, and a scene "town"
// whose camera looks down on the map from above the cell the test chooses.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/CoreServices.h"
#include "core/Time.h"
#include "render/RainMapDataManager.h"
#include "render/Shader.h"
#include "render/VideoSystem.h"
#include "scene/Scene.h"
#include "scene/SceneRain.h"
#include "scene/camera/CameraCore.h"
#include "tests/render/MaterialFixture.h"
#include "tests/scene/CameraFixture.h"
#include "tests/support/RecordingProgress.h"
#include "tools/packwriter/RainWriter.h"

namespace raintest {

// Every constant the rain sets, in both vertex programs; the pixel program's two.
inline std::vector<testsupport::CtabConstant> rainConstants(const std::string& entry)
{
    using namespace testsupport;
    if (entry == "vs_2_0VS_RAINMAP_DROP" || entry == "vs_2_0VS_RAINMAP_RIPPLE")
        return {matrixConstant("mWorldViewProjection", 0),
                matrixConstant("mViewInverse", 4),
                matrixConstant("mWorld", 8),
                matrixConstant("mWorldView", 12),
                vectorConstant("vTT0", 16),
                vectorConstant("vFalloff", 17),
                vectorConstant("fTime", 18),
                vectorConstant("vColorAmbient", 19),
                vectorConstant("vWaveOffset", 20),
                vectorConstant("vWave1Dir", 21),
                vectorConstant("vWave1PowerFreqAmpScale", 22)};
    if (entry == "ps_2_0PS_RAINMAP_RENDER")
        return {samplerConstant("sDiffuseMap", 0), vectorConstant("vColorAmbient", 0)};
    return defaultShaderConstants();
}

inline const packwriter::Bytes& rainPackage()
{
    static const packwriter::Bytes bytes =
        packwriter::containerFile(testsupport::shaderPackageEntries(rainConstants), packwriter::BlockMode::Stored);
    return bytes;
}

// Flat ground at height 0 over cells x cells where `open` says (everywhere without it).
inline packwriter::RainDataSpec flatMap(uint32_t n, uint32_t cells,
                                        const std::function<bool(float x, float z)>& open = {})
{
    return packwriter::rainDataFromFunction(n, {0.0f, 0.0f, 0.0f}, cells, cells,
                                            [open](float x, float z) { return !open || open(x, z) ? 0.0f : -1000.0f; });
}

// One rain map of the package: its header, and its height map when given.
struct RainMapFiles {
    std::string name;
    packwriter::RainHeaderSpec header;
    std::optional<packwriter::RainDataSpec> data;
};

struct RainCore : materialtest::MaterialFixture {
    // The rain maps in the packages, then the device brought up; `fixed` at details 0.
    void begin(const std::vector<RainMapFiles>& files, bool fixed = false)
    {
        if (fixed)
            settings().details = 0;
        writePackage(rainPackage());
        addTexture("p_liquid_splat", 0x80FFFFFFu);
        addTexture("p_spark_tail", 0x80FFFFFFu);
        for (const RainMapFiles& file : files) {
            package.add(".rain", "", file.name, packwriter::rainHeaderFile(file.header), packwriter::BlockMode::Raw);
            if (file.data)
                package.add(".raindata", "", file.name, packwriter::rainDataFile(*file.data),
                            packwriter::BlockMode::Raw);
        }
        root.writeRules("[pak/t#.pak]\r\n.dds >> textures\r\n.rain >> rain\r\n.raindata >> rain\r\n");
        root.writePackage("pak/t#.pak", 0, package);
        root.initializePaths(*paths);
        ASSERT_TRUE(packages.initialize());
        render.textures().services().packages = &packages.database();
        ASSERT_TRUE(ShaderFixture::start() && render.allocate_device());
        ASSERT_EQ(video.video.device().isFixedPipeline(), fixed);
        ASSERT_TRUE(gfx::succeeded(device().beginScene()));
    }

    // A fresh repository, scene "town" with its camera, and a visible rain on the named map.
    void open(const char* mapName)
    {
        render.weather().rainConfig = RainFieldConfig{};
        render.mirrorPass = false;
        maps = std::make_unique<RainMapDataManager>(services, render);
        scene = std::make_unique<Scene>("town");
        scene->cameras.push_back(std::make_unique<CameraCore>(scene.get(), "default"));
        scene->currentCamera = 0;
        rain = SceneRain::create(maps->request(mapName, true));
        rain->setVisible(true);
    }

    // What open made goes, the rain popped first.
    void close()
    {
        if (rain && (rain->flags & ResourceReferrer::RegisteredBit))
            rain->pop();
        rain.reset();
        if (maps)
            maps->releaseAll();
        maps.reset();
        if (scene)
            scene->release();
        scene.reset();
    }

    // The camera 120 units above the middle of cell (column, row), looking down.
    void lookDownOn(float column, float row)
    {
        const Vector eye{10.0f * column + 5.0f, 120.0f, 10.0f * row + 5.0f};
        scene->camera()->setMatrix(cameratest::looking(eye, Vector{0.0f, -1.0f, 0.02f}), CurrentTime{});
    }

    ~RainCore() { finish(); }
    void finish()
    {
        if (finished)
            return;
        finished = true;
        close();
        releaseMaterials();
        render.release();
    }

    RainMapSlot& slot() { return rain->entry(); }
    std::vector<std::string> log() const { return video.control->log(); }
    // The triangle counts of the draws, in order.
    std::vector<uint32_t> draws() const
    {
        std::vector<uint32_t> out;
        for (const std::string& record : log()) {
            unsigned type = 0, base = 0, min = 0, vertices = 0, start = 0, triangles = 0;
            if (std::sscanf(record.c_str(), "DrawIndexedPrimitive(%u,%u,%u,%u,%u,%u)", &type, &base, &min, &vertices,
                            &start, &triangles) == 6)
                out.push_back(triangles);
        }
        return out;
    }

    ClockSet clocks;
    testsupport::RecordingProgress progress;
    ResourceServices services{packages, clocks, progress};
    std::unique_ptr<RainMapDataManager> maps;
    std::unique_ptr<Scene> scene;
    std::unique_ptr<SceneRain> rain;
    bool finished = false;
};

} // namespace raintest
