#pragma once
// Model data tests: model files written by packwriter into a package of a data
// root, a render core on the null graphics backend that owns the model data
// repository, and a hand-driven real clock for the render caches.

#include <memory>
#include <string>
#include <vector>

#include "core/DataStream.h"
#include "core/FilePackageSystem.h"
#include "core/PathTable.h"
#include "core/Time.h"
#include "model/ModelDataManager.h"
#include "model/Q7ModelDefault.h"
#include "render/RenderCore.h"
#include "stillframe/StillFrameSystem.h"
#include "tests/render/VideoFixture.h"
#include "tests/support/DataRoot.h"
#include "tests/support/RecordingProgress.h"
#include "tests/support/TempDir.h"
#include "tools/packwriter/ModelWriter.h"

namespace modeltest {

using packwriter::Bytes;

inline void fill(MemoryStream& stream, const Bytes& bytes)
{
    if (!bytes.empty())
        stream.write(bytes.data(), static_cast<int>(bytes.size()));
    stream.setPosition(0);
}

// The bytes a stream holds.
inline Bytes bytesOf(const MemoryStream& stream)
{
    const uint8_t* data = stream.data();
    return Bytes(data, data + stream.size());
}

// A stream of `format` with `count` vertices at (i, 2i, 3i), blend index bytes
// (0, 1, 2, 3) and weights (1, 0, 0, 0) where the format has them.
inline Bytes streamOf(uint32_t format, uint32_t count)
{
    std::vector<packwriter::StreamVertex> vertices(count);
    for (uint32_t i = 0; i < count; ++i) {
        auto& v = vertices[i];
        const auto f = static_cast<float>(i);
        v.position = {f, 2 * f, 3 * f};
        v.normal = {0, 1, 0};
        v.baseUv = {f / 10, 1 - f / 10};
        v.lightmapUv = {0.5f, 0.25f};
        v.colour = 0xFF102030u + i;
        v.blendIndices = {0, 1, 2, 3};
        v.blendWeights = {1, 0, 0, 0};
    }
    return packwriter::meshStream(format, vertices);
}

// One range over `triangles` triangles from `start` of stream `stream`.
inline packwriter::RangeRecord range(uint32_t stream, uint32_t vertexCount, uint32_t start, uint32_t triangles)
{
    packwriter::RangeRecord r;
    r.stream = stream;
    r.vertexCount = vertexCount;
    r.startIndex = start;
    r.indexCount = 3 * triangles;
    r.triangleCount = triangles;
    r.material.textures[0] = packwriter::textureNamed("rock");
    return r;
}

// A level of one stream of `vertices` vertices (format 4) and one range of
// triangles (0, 1, 2) repeated, with a root bone.
inline packwriter::MeshRecord simpleMesh(uint32_t vertices = 3, uint32_t triangles = 1)
{
    packwriter::MeshRecord mesh;
    mesh.ranges.push_back(range(0, vertices, 0, triangles));
    mesh.bones.push_back({"root", 1});
    mesh.streams.push_back(streamOf(4, vertices));
    for (uint32_t t = 0; t < triangles; ++t)
        mesh.indices.insert(mesh.indices.end(), {0, 1, 2});
    mesh.box.extents = {1, 2, 3};
    return mesh;
}

// A model of one element whose level 0 is `mesh` and whose other levels are empty.
inline packwriter::ModelRecord oneElementModel(const packwriter::MeshRecord& mesh, std::string element = "body")
{
    packwriter::ModelRecord model;
    packwriter::ElementRecord e;
    e.name = std::move(element);
    e.flags = 0x2; // the empty levels have no root bone
    e.lods[0] = mesh;
    model.elements.push_back(e);
    return model;
}

struct ModelFixture {
    ModelFixture()
    {
        clock.time = 100.0;
        render.textures().services().clock = &clock;
        render.adoptModelData(std::make_unique<ModelDataManager>(services, render));
    }
    ~ModelFixture() { render.release(); }

    void add(const std::string& name, const packwriter::ModelRecord& model)
    {
        package.add(".mh4", "", name, packwriter::modelHeader(model), packwriter::BlockMode::Raw);
        package.add(".mx4", "", name, packwriter::modelData(model), packwriter::BlockMode::Raw);
    }
    void addRaw(const std::string& name, Bytes header, Bytes data)
    {
        package.add(".mh4", "", name, std::move(header), packwriter::BlockMode::Raw);
        package.add(".mx4", "", name, std::move(data), packwriter::BlockMode::Raw);
    }

    // Writes the package and finds it; with `device`, also creates the device and
    // begins a scene.
    bool start(bool device = true)
    {
        root.writeRules("[pak/m#.pak]\r\n.mh4 >> models\r\n.mx4 >> models\r\n.dds >> textures\r\n" + extraRules);
        root.writePackage("pak/m#.pak", 0, package);
        root.initializePaths(*paths);
        if (!packages.initialize())
            return false;
        render.textures().services().packages = &packages.database();
        if (!device)
            return true;
        if (!video.start() || !render.initialize() || !render.allocate_device())
            return false;
        // Draw calls are taken inside a scene.
        return !gfx::failed(video.video.device().device()->beginScene());
    }

    ModelDataManager& models() { return *modelDataManager(render); }
    ModelDataManager::Slot& slot(const char* name) { return models().request(name, true); }
    // The default model data of a slot after its header (and, with `data`, its data) loaded.
    Q7ModelDefault* load(const char* name, bool data = true)
    {
        auto& entry = slot(name).entry;
        if (!entry.has(ResourceEntryBase::headerLoaded) && !entry.loadHeader())
            return nullptr;
        if (data && !entry.has(ResourceEntryBase::dataLoaded) && !entry.loadData())
            return nullptr;
        return entry.data ? entry.data->defaultModel() : nullptr;
    }

    std::shared_ptr<videotest::null::Control> control() { return video.control; }
    // The null device's log records of one call, in order.
    std::vector<std::string> calls(const std::string& name) const
    {
        std::vector<std::string> out;
        for (const std::string& record : video.control->log())
            if (record.rfind(name + "(", 0) == 0)
                out.push_back(record);
        return out;
    }

    // More package rules, for the other kinds a test packs.
    std::string extraRules;
    testsupport::TempDir dir;
    testsupport::DataRoot root{dir};
    std::unique_ptr<PathTable> paths = std::make_unique<PathTable>();
    FilePackageSystem packages{*paths};
    ClockSet clocks;
    WorldTime clock;
    testsupport::RecordingProgress progress;
    ResourceServices services{packages, clocks, progress};
    packwriter::Package package;
    videotest::VideoFixture video;
    StillFrameSystem stillFrames;
    RenderCore render{video.video, stillFrames, services};
};

} // namespace modeltest
