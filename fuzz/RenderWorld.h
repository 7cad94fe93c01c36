#pragma once
// A render core on the null graphics device for the targets whose formats are
// drawn: the video system on a shader-model-2 adapter, the shader package
// written beside the stand-in executable, a package of a few small textures
// (and the model files of the input) in a data root, the model data repository
// and a scene for the models. Made once per process and kept, as its objects
// live in the global object repository; its folder goes at exit.

#include <memory>
#include <string>

#include "core/CoreServices.h"
#include "core/FilePackageSystem.h"
#include "core/PathTable.h"
#include "core/Time.h"
#include "fuzz/FuzzSupport.h"
#include "model/ModelDataManager.h"
#include "render/RenderCore.h"
#include "stillframe/StillFrameSystem.h"
#include "tests/model/SeamScene.h"
#include "tests/render/VideoFixture.h"
#include "tests/support/DataRoot.h"
#include "tests/support/RecordingProgress.h"
#include "tests/support/ShaderPackageWriter.h"
#include "tests/support/TempDir.h"
#include "tools/packwriter/DdsWriter.h"
#include "tools/packwriter/PackWriter.h"

namespace fuzzsupport {

struct RenderWorld {
    // The name the model files of an input are packed under.
    static constexpr const char* ModelName = "fuzz";

    explicit RenderWorld(const testsupport::TempDir& dir) : root(dir)
    {
        root.initializePaths(enginePaths());
        packwriter::writeFile(root.file("shaders.0050"),
                              packwriter::containerFile(testsupport::shaderPackageEntries(),
                                                        packwriter::BlockMode::Stored));
        root.writeRules("[pak/r#.pak]\r\n.mh4 >> models\r\n.mx4 >> models\r\n.dds >> textures\r\n");
        root.initializePaths(*paths);
        writePackage({});
        render.textures().services().clock = &clock;
        render.textures().services().packages = &packages.database();
        render.adoptModelData(std::make_unique<ModelDataManager>(services, render));
        // Shadow targets of 256 texels: the null device fills every surface it makes.
        video.useSmallShadowTargets();
        require(video.start() && render.initialize() && render.allocate_device(), "render core on the null device");
        require(!gfx::failed(video.video.device().device()->beginScene()), "scene begun");
    }

    // The one world of the process, in a folder removed at exit.
    static RenderWorld& instance()
    {
        static const testsupport::TempDir dir;
        static RenderWorld* world = new RenderWorld(dir);
        return *world;
    }

    // Writes the package of the textures and, when given, the model files
    // `ModelName` in place of the last one; model data read from the last one
    // is forgotten first.
    void writeModel(const Bytes& header, const Bytes& data)
    {
        models().releaseAll();
        packages.database().releaseAll();
        packwriter::Package package;
        package.add(".mh4", "", ModelName, header, packwriter::BlockMode::Raw);
        package.add(".mx4", "", ModelName, data, packwriter::BlockMode::Raw);
        writePackage(package);
    }

    // Forgets the device calls an input made: the null device records every
    // call for its life.
    void endInput() { video.control->clearLog(); }

    ModelDataManager& models() { return *modelDataManager(render); }
    VideoSettings& settings() { return video.video.settingsInForce(); }

    testsupport::DataRoot root;
    std::unique_ptr<PathTable> paths = std::make_unique<PathTable>();
    FilePackageSystem packages{*paths};
    ClockSet clocks;
    WorldTime clock;
    testsupport::RecordingProgress progress;
    ResourceServices services{packages, clocks, progress};
    videotest::VideoFixture video;
    StillFrameSystem stillFrames;
    RenderCore render{video.video, stillFrames, services};
    modeltest::SeamScene scene;

private:
    // The textures the seeds name, 4 x 4 texels each: diffuse, specular and
    // compressed normal maps, a lightmap and a cube, added to `package`.
    void writePackage(packwriter::Package package)
    {
        using packwriter::DdsFormat;
        const auto solid = [](DdsFormat format, uint32_t argb) {
            packwriter::DdsImage image{format, 4, 4};
            image.levels.push_back(packwriter::ddsLevel(format, std::vector<uint32_t>(16, argb), 4, 4));
            return packwriter::ddsFile(image);
        };
        for (const char* name : {"rock", "moss", "lm"})
            package.add(".dds", "", name, solid(DdsFormat::A8R8G8B8, 0xFF808080u), packwriter::BlockMode::Raw);
        package.add(".dds", "", "rock-s", solid(DdsFormat::A8R8G8B8, 0xFF404040u), packwriter::BlockMode::Raw);
        package.add(".dds", "", "rock-n2", solid(DdsFormat::DXT5, 0xFF8080FFu), packwriter::BlockMode::Raw);
        packwriter::DdsImage cube{DdsFormat::A8R8G8B8, 4, 4, true};
        for (int face = 0; face < 6; ++face)
            cube.levels.push_back(packwriter::ddsLevel(DdsFormat::A8R8G8B8, std::vector<uint32_t>(16, 0xFF4080C0u), 4, 4));
        package.add(".dds", "", "sky", packwriter::ddsFile(cube), packwriter::BlockMode::Raw);
        root.writePackage("pak/r#.pak", 0, package);
        require(packages.initialize(), "package built");
    }
};

} // namespace fuzzsupport
