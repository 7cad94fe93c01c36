#pragma once
// Materials and texture references on a render core over the null device:
// textures written into a package of the data root, the settings in force
// chosen by the test before start().

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/FilePackageSystem.h"
#include "core/DataStream.h"
#include "core/PathTable.h"
#include "render/Material.h"
#include "tests/render/ShaderFixture.h"
#include "tests/render/TextureFixture.h"
#include "tools/packwriter/MaterialWriter.h"

namespace materialtest {

using packwriter::Bytes;

// A memory stream over a copy of the bytes.
inline std::unique_ptr<MemoryStream> streamOf(const Bytes& bytes)
{
    auto stream = std::make_unique<MemoryStream>();
    stream->write(bytes.data(), static_cast<int>(bytes.size()));
    stream->setPosition(0);
    return stream;
}

struct MaterialFixture : shadertest::ShaderFixture {
    // A 4 x 4 texture of one colour in the package.
    void addTexture(const std::string& name, uint32_t argb = 0xFF808080u, uint32_t size = 4)
    {
        package.add(".dds", "", name,
                    texturetest::solidDds(packwriter::DdsFormat::A8R8G8B8, size, size, argb),
                    packwriter::BlockMode::Raw);
    }

    // A 4 x 4 cube of one colour.
    void addCube(const std::string& name)
    {
        packwriter::DdsImage image{packwriter::DdsFormat::A8R8G8B8, 4, 4, true};
        for (int face = 0; face < 6; ++face)
            image.levels.push_back(packwriter::ddsLevel(packwriter::DdsFormat::A8R8G8B8,
                                                        std::vector<uint32_t>(16, 0xFF4080C0u), 4, 4));
        package.add(".dds", "", name, packwriter::ddsFile(image), packwriter::BlockMode::Raw);
    }

    // Writes the package, creates the device and allocates the textures on it.
    bool start()
    {
        root.writeRules("[pak/t#.pak]\r\n.dds >> textures\r\n");
        root.writePackage("pak/t#.pak", 0, package);
        root.initializePaths(*paths);
        if (!packages.initialize())
            return false;
        render.textures().services().packages = &packages.database();
        return ShaderFixture::start() && render.allocate_device();
    }

    // A stored material of a type with a diffuse texture, kept by the fixture.
    MaterialData& data(int32_t type, const char* diffuse = "rock")
    {
        stores.push_back(std::make_unique<MaterialData>());
        MaterialData& d = *stores.back();
        d.header.type = type;
        if (diffuse)
            d.textures[0].set(diffuse, 0, 1, 1);
        return d;
    }
    // A material set up from a stored one, kept and released by the fixture.
    Material& material(const MaterialData& d)
    {
        materials.push_back(std::make_unique<Material>());
        materials.back()->setup(render, d);
        return *materials.back();
    }
    // Set up and allocated; `edit` changes the stored material first.
    Material& allocated(int32_t type, const char* diffuse = "rock", const std::function<void(MaterialData&)>& edit = {})
    {
        MaterialData& d = data(type, diffuse);
        if (edit)
            edit(d);
        Material& m = material(d);
        m.allocate(render);
        return m;
    }
    void releaseMaterials()
    {
        for (auto& m : materials)
            m->release(textures(), false);
    }

    VideoSettings& settings() { return video.video.settings(1); }
    TextureManager& textures() { return render.textures(); }

    std::vector<std::unique_ptr<MaterialData>> stores;
    std::vector<std::unique_ptr<Material>> materials;
    packwriter::Package package;
    std::unique_ptr<PathTable> paths = std::make_unique<PathTable>();
    FilePackageSystem packages{*paths};
};

} // namespace materialtest
