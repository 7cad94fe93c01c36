#pragma once
// Texture tests: a null device, a data root whose packages hold the textures
// a test writes, a hand-driven real clock and a texture manager over them.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/FilePackageSystem.h"
#include "core/PathTable.h"
#include "core/Time.h"
#include "platform/gfx/null/NullGfx.h"
#include "render/TextureHandlerRef.h"
#include "render/textures/TextureManager.h"
#include "tests/support/DataRoot.h"
#include "tests/support/LogWatch.h"
#include "tests/support/TempDir.h"
#include "tools/packwriter/DdsWriter.h"
#include "tools/packwriter/PackWriter.h"

namespace texturetest {

namespace null = platform::gfx::null;
using packwriter::DdsFormat;
using packwriter::DdsImage;
using testsupport::LogWatch;

// A DDS image of one colour, one level.
inline packwriter::Bytes solidDds(DdsFormat format, uint32_t width, uint32_t height, uint32_t argb = 0xFF808080u)
{
    DdsImage image{format, width, height};
    image.levels.push_back(
        packwriter::ddsLevel(format, std::vector<uint32_t>(std::size_t{width} * height, argb), width, height));
    return packwriter::ddsFile(image);
}

class TextureTest : public ::testing::Test {
protected:
    TextureTest()
    {
        clock.time = 100.0;
        textures.services().clock = &clock;
        std::unique_ptr<gfx::Api> made = null::createApi(control);
        gfx::PresentParameters params;
        params.backBufferWidth = 64;
        params.backBufferHeight = 64;
        params.backBufferFormat = gfx::Format::X8R8G8B8;
        made->createDevice(0, gfx::DeviceType::HAL, nullptr, gfx::create::HARDWARE_VERTEXPROCESSING, params, device);
        api = std::move(made);
    }

    // Adds a file stored as it is, so that it can be mapped.
    static void add(packwriter::Package& package, const std::string& extension, const std::string& name,
                    packwriter::Bytes bytes)
    {
        package.add(extension, "", name, std::move(bytes), packwriter::BlockMode::Raw);
    }

    // Writes the package and builds the package database over it.
    void usePackage(const packwriter::Package& package)
    {
        root.writeRules("[pak/t#.pak]\r\n.dds >> textures\r\n.jpg >> textures\r\n.png >> textures\r\n"
                        ".bik >> movies\r\n");
        root.writePackage("pak/t#.pak", 0, package);
        root.initializePaths(*paths);
        ASSERT_TRUE(packages.initialize());
        textures.services().packages = &packages.database();
    }

    // The manager on the device, allocated, with these settings.
    void useDevice(uint32_t shaderLevel = 1, uint32_t quality = 1)
    {
        textures.setDevice(device.get(), TextureAdapter{shaderLevel, quality});
        textures.allocateAll(true, nullptr);
    }

    // The CreateTexture records of the call log, "w,h" each.
    std::vector<std::string> creations() const
    {
        std::vector<std::string> sizes;
        for (const std::string& record : control->log()) {
            if (record.rfind("CreateTexture(", 0) != 0)
                continue;
            const std::size_t first = record.find(',');
            const std::size_t second = record.find(',', first + 1);
            sizes.push_back(record.substr(14, second - 14));
        }
        return sizes;
    }

    static gfx::SurfaceDesc levelDesc(const DXTextureHandler& handler, uint32_t level = 0)
    {
        gfx::SurfaceDesc desc;
        if (handler.texture && handler.texture->type() == gfx::ResourceType::TEXTURE)
            static_cast<gfx::Texture&>(*handler.texture).levelDesc(level, desc);
        return desc;
    }

    std::shared_ptr<null::Control> control = std::make_shared<null::Control>();
    std::unique_ptr<gfx::Api> api;
    std::unique_ptr<gfx::Device> device;
    testsupport::TempDir dir;
    testsupport::DataRoot root{dir};
    std::unique_ptr<PathTable> paths = std::make_unique<PathTable>();
    FilePackageSystem packages{*paths};
    WorldTime clock{PerformanceCounter{[] { return int64_t{0}; }, 1000}};
    TextureManager textures;
};

} // namespace texturetest
