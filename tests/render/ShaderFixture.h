#pragma once
// A render core on the null graphics backend with a shader-model-2 adapter,
// and a data root where the shader package is written beside the executable.

#include <algorithm>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/CoreServices.h"
#include "core/IniFile.h"
#include "core/PathTable.h"
#include "platform/window/Window.h"
#include "render/RenderCore.h"
#include "render/VideoSystem.h"
#include "stillframe/StillFrameSystem.h"
#include "tests/render/VideoFixture.h"
#include "tests/support/DataRoot.h"
#include "tests/support/ShaderPackageWriter.h"
#include "tests/support/TempDir.h"

namespace shadertest {

using packwriter::ContainerEntry;

// The complete package, built once per test program.
inline const std::vector<ContainerEntry>& fullEntries()
{
    static const std::vector<ContainerEntry> entries = testsupport::shaderPackageEntries();
    return entries;
}

inline const packwriter::Bytes& fullPackage()
{
    static const packwriter::Bytes bytes = packwriter::containerFile(fullEntries(), packwriter::BlockMode::Stored);
    return bytes;
}

// The complete package without the entries the filter drops, or with some changed.
template <typename Edit>
packwriter::Bytes editedPackage(Edit edit)
{
    std::vector<ContainerEntry> entries = fullEntries();
    edit(entries);
    return packwriter::containerFile(entries, packwriter::BlockMode::Stored);
}

inline void dropEntry(std::vector<ContainerEntry>& entries, const std::string& name)
{
    std::erase_if(entries, [&](const ContainerEntry& e) { return e.name == name; });
}

// Selects every combination the loading enumerations visit, in each family,
// which loads each at its first selection; the setups end all zero.
inline void selectEveryPermutation(ShaderCore& core)
{
    for (MultyShader* family : std::initializer_list<MultyShader*>{&core.dynamic(), &core.water(),
                                                                   &core.waterNormal(), &core.vertexDebug()}) {
        for (bool more = family->nextVertex(true); more; more = family->nextVertex(false))
            family->select();
        for (bool more = family->nextPixel(true); more; more = family->nextPixel(false))
            family->select();
    }
}

// Every valid permutation of a whole package is loaded, in each family.
inline void expectEveryPermutationLoaded(ShaderCore& core)
{
    EXPECT_EQ(core.dynamic().loadedVertexShaders(), 13560u);
    EXPECT_EQ(core.dynamic().loadedPixelShaders(), 1316u);
    EXPECT_EQ(core.water().loadedVertexShaders(), 270u);
    EXPECT_EQ(core.water().loadedPixelShaders(), 43u);
    EXPECT_EQ(core.waterNormal().loadedVertexShaders(), 315u);
    EXPECT_EQ(core.waterNormal().loadedPixelShaders(), 45u);
    EXPECT_EQ(core.vertexDebug().loadedVertexShaders(), 40u);
    EXPECT_EQ(core.vertexDebug().loadedPixelShaders(), 1u);
}

struct ShaderFixture {
    ShaderFixture()
    {
        root.initializePaths(enginePaths());
        packagePath = root.file("shaders.0050");
    }

    void writePackage(const packwriter::Bytes& bytes) const { packwriter::writeFile(packagePath, bytes); }
    void removePackage() const { std::remove(packagePath.c_str()); }

    // Creates the device; the shader core initialises with it.
    bool start()
    {
        if (!video.start())
            return false;
        return render.initialize();
    }

    ShaderCore& shaders() { return render.shaders(); }
    gfx::Device& device() { return *video.video.device().device(); }

    testsupport::TempDir dir;
    testsupport::DataRoot root{dir};
    std::string packagePath;
    videotest::VideoFixture video;
    StillFrameSystem stillFrames;
    RenderCore render{video.video, stillFrames};
};

// A render core the test starts on the OpenGL device of an offscreen window,
// released before its video system.
class GlShaderTestBase : public ::testing::Test {
protected:
    void TearDown() override
    {
        if (render)
            render->release();
        render.reset();
        video.release();
    }

    testsupport::TempDir dir;
    testsupport::DataRoot root{dir};
    platform::window::Window window;
    IniFile ini;
    VideoSystem video;
    StillFrameSystem stillFrames;
    std::unique_ptr<RenderCore> render;
};

} // namespace shadertest
