// The stored form of a mesh, its complete release and its cloth list.

#include "model/Q7Mesh.h"

#include <algorithm>
#include <cstring>

#include "core/DataStream.h"
#include "core/IniFile.h"
#include "core/Logger.h"
#include "core/StreamIO.h"
#include "model/MeshInstance.h"
#include "render/Material.h"

namespace {

// The least a stored record can take, to check counts against the bytes left.
constexpr uint64_t MinRangeBytes = sizeof(MeshRangeHeader) + sizeof(MaterialHeader) + MaterialData::TextureCount +
                                   sizeof(MeshBox);
constexpr uint64_t MinBoneBytes = 2 + 4 + 2 * sizeof(Matrix43) + sizeof(BoneTransform);
constexpr uint64_t MinStreamBytes = 12;

} // namespace

bool operator==(const MeshInstanceKey& a, const MeshInstanceKey& b)
{
    return a.value0 == b.value0 && a.value1 == b.value1 && std::strncmp(a.name, b.name, sizeof a.name) == 0;
}

MeshInstanceConfig& meshInstanceConfig()
{
    static MeshInstanceConfig config;
    return config;
}

void readMeshInstanceConfig(IniFile& config)
{
    const std::string text = config.category("render").variable("min_instances_per_group", true).getText("");
    meshInstanceConfig().minInstancesPerGroup = text.empty() ? 2 : std::atoi(text.c_str());
}

Q7Mesh::Q7Mesh()
{
    indexStream.usage = platform::gfx::usage::WRITEONLY;
}

Q7Mesh::~Q7Mesh()
{
    release(3, nullptr);
    for (ClothRenderData* cloth : clothRenderData)
        cloth->forgetOwner();
}

int Q7Mesh::findBone(const char* boneName) const
{
    for (std::size_t i = 0; i < bones.size(); ++i) {
        if (std::strncmp(bones[i].name, boneName, MeshBone::NameSize) == 0)
            return static_cast<int>(i);
    }
    return -1;
}

int Q7Mesh::read(DataStream& stream, bool hasCloth, bool header)
{
    return header ? readHeaderPart(stream, hasCloth) : readDataPart(stream);
}

int Q7Mesh::readHeaderPart(DataStream& stream, bool hasCloth)
{
    release(3, nullptr);
    indexStream.usage = platform::gfx::usage::WRITEONLY;
    uint32_t magic = 0;
    uint32_t count = 0;
    int total = streamio::readAll(stream, magic, count);
    if (total < 0)
        return total;
    if (magic != Magic || !streamio::countFits(stream, count, MinRangeBytes))
        return -1;
    for (uint32_t i = 0; i < count; ++i) {
        auto range = std::make_unique<MeshMaterialRange>();
        if (!streamio::accumulate(total, streamio::read(stream, range->header)) ||
            !streamio::accumulate(total, range->material.read(stream)) ||
            !streamio::accumulate(total, streamio::read(stream, range->box)))
            return total;
        ranges.push_back(std::move(range));
    }
    if (!streamio::accumulate(total, streamio::readAll(stream, placement, placement2, box, count)))
        return total;
    if (!streamio::countFits(stream, count, MinBoneBytes))
        return -1;
    bones.resize(count);
    for (MeshBone& bone : bones) {
        std::string name;
        if (!streamio::accumulate(total, streamio::readString16(stream, name, MeshBone::NameSize - 1)))
            return total;
        std::memcpy(bone.name, name.data(), name.size());
        if (!streamio::accumulate(total,
                                  streamio::readAll(stream, bone.paletteSlot, bone.matrix0, bone.matrix1, bone.bind)))
            return total;
    }
    if (!streamio::accumulate(total, streamio::readCounted(stream, morphPoses)))
        return total;
    if (hasCloth) {
        if (!streamio::accumulate(total, streamio::readAll(stream, clothValue0, clothValue1)) ||
            !streamio::accumulate(total, streamio::readCounted(stream, clothRecords)))
            return total;
    }
    if (ranges.empty())
        flags |= meshflag::Empty;
    if (!clothRecords.empty())
        flags |= meshflag::HasCloth;
    return total;
}

int Q7Mesh::readDataPart(DataStream& stream)
{
    uint32_t magic = 0;
    uint32_t count = 0;
    int total = streamio::readAll(stream, magic, count);
    if (total < 0)
        return total;
    if (magic != Magic || !streamio::countFits(stream, count, MinStreamBytes))
        return -1;
    streams.resize(count);
    for (std::unique_ptr<Q7MeshStream>& entry : streams) {
        if (entry) {
            if (!streamio::accumulate(total, entry->read(stream)))
                return total;
            continue;
        }
        if (!streamio::accumulate(total, readMeshStream(stream, entry)))
            return total;
        entry->deviceAllocated = false;
        entry->deviceStream.locked = false;
        entry->deviceStream.usage = platform::gfx::usage::WRITEONLY;
    }
    if (!streamio::accumulate(total, streamio::readCounted(stream, indices)))
        return total;
    flags |= meshflag::DataLoaded;
    return checkRanges() ? total : -1;
}

bool Q7Mesh::checkRanges() const
{
    for (std::size_t r = 0; r < ranges.size(); ++r) {
        const MeshRangeHeader& range = ranges[r]->header;
        const Q7MeshStream* source = range.stream < streams.size() ? streams[range.stream].get() : nullptr;
        const uint64_t start = range.startIndex;
        const uint64_t end = std::max<uint64_t>(start + uint64_t{3} * range.triangleCount, start + range.indexCount);
        if (!source)
            return engineLog().error("Mesh range [%i] addresses no stream [%u]", static_cast<int>(r), range.stream);
        if (end > indices.size())
            return engineLog().error("Mesh range [%i] reaches past the index list [%u of %i]", static_cast<int>(r),
                                     static_cast<unsigned>(end), static_cast<int>(indices.size()));
        const auto vertexCount = static_cast<uint32_t>(source->count());
        for (uint64_t i = start; i < end; ++i) {
            if (indices[i] >= vertexCount)
                return engineLog().error("Mesh range [%i] index [%u] is past its stream's %u vertices",
                                         static_cast<int>(r), indices[i], vertexCount);
        }
    }
    // A whole-stream draw spans its ranges from the first one's start: the span
    // must hold only that stream's vertices too.
    for (std::size_t s = 0; s < streams.size(); ++s) {
        uint32_t stream = 0, vertexCount = 0, start = 0, triangles = 0;
        if (!drawCall(-1 - static_cast<int>(s), stream, vertexCount, start, triangles))
            continue;
        const uint64_t end = start + uint64_t{3} * triangles;
        const auto count = static_cast<uint32_t>(streams[s]->count());
        bool inside = end <= indices.size();
        for (uint64_t i = start; inside && i < end; ++i)
            inside = indices[i] < count;
        if (!inside)
            return engineLog().error("Mesh stream [%i] ranges do not make one run of its own vertices",
                                     static_cast<int>(s));
    }
    return true;
}

int Q7Mesh::write(DataStream& stream, bool hasCloth, bool header) const
{
    if (!header) {
        int total = streamio::writeAll(stream, Magic, static_cast<uint32_t>(streams.size()));
        for (const auto& entry : streams) {
            // A stream removed after a failed allocation leaves nothing to write.
            if (total < 0 || !entry)
                return -1;
            if (!streamio::accumulate(total, streamio::writeAll(stream, Q7MeshStream::Magic,
                                                                static_cast<uint32_t>(entry->formatIndex()))) ||
                !streamio::accumulate(total, entry->writeBody(stream)))
                return total;
        }
        if (total >= 0)
            streamio::accumulate(total, streamio::writeCounted(stream, indices));
        return total;
    }
    int total = streamio::writeAll(stream, Magic, static_cast<uint32_t>(ranges.size()));
    for (const auto& range : ranges) {
        MeshRangeHeader stored = range->header;
        stored.triangleCount = stored.indexCount / 3;
        if (total < 0 || !streamio::accumulate(total, streamio::write(stream, stored)) ||
            !streamio::accumulate(total, range->material.write(stream)) ||
            !streamio::accumulate(total, streamio::write(stream, range->box)))
            return total;
    }
    if (!streamio::accumulate(total, streamio::writeAll(stream, placement, placement2, box,
                                                        static_cast<uint32_t>(bones.size()))))
        return total;
    for (const MeshBone& bone : bones) {
        if (!streamio::accumulate(total, streamio::writeString16(stream, std::string_view(bone.name, strnlen(
                                                                                             bone.name, MeshBone::NameSize)))) ||
            !streamio::accumulate(total,
                                  streamio::writeAll(stream, bone.paletteSlot, bone.matrix0, bone.matrix1, bone.bind)))
            return total;
    }
    if (!streamio::accumulate(total, streamio::writeCounted(stream, morphPoses)))
        return total;
    if (hasCloth && streamio::accumulate(total, streamio::writeAll(stream, clothValue0, clothValue1)))
        streamio::accumulate(total, streamio::writeCounted(stream, clothRecords));
    return total;
}

void Q7Mesh::release(int mode, TextureManager* textures)
{
    if (mode & 2)
        deallocate();
    indices.clear();
    if (!instanceRequests.empty())
        engineLog().error("Not all mesh instance requests deleted");
    instanceRequests.clear();
    if (!skinnedInstances.empty())
        engineLog().error("Q7Mesh:release() -> first release mesh anim_instances");
    skinnedInstances.clear();
    if (!instanceGroups.empty()) {
        engineLog().error("Q7Mesh:release() -> first release mesh instances");
        for (auto& group : instanceGroups)
            group->releaseBuffers();
    }
    instanceGroups.clear();
    streams.clear();
    for (auto& range : ranges) {
        for (TextureHandlerRef& reference : range->material.textures) {
            if (textures)
                reference.release(*textures, false);
        }
    }
    ranges.clear();
    bones.clear();
    morphPoses.clear();
    clothRecords.clear();
    flags &= ~meshflag::DataLoaded;
}

bool Q7Mesh::validateTextures(TextureManager& textures)
{
    bool ok = true;
    for (const auto& range : ranges) {
        if (!Material::validateStoredTextures(textures, range->material.textures))
            ok = false;
    }
    return ok;
}

bool Q7Mesh::addClothRenderData(ClothRenderData* cloth)
{
    if (std::find(clothRenderData.begin(), clothRenderData.end(), cloth) != clothRenderData.end())
        return engineLog().error("Can't push cloth [%8X] instance: already registered",
                                 static_cast<unsigned>(reinterpret_cast<uintptr_t>(cloth)));
    clothRenderData.push_back(cloth);
    return true;
}

void Q7Mesh::removeClothRenderData(ClothRenderData* cloth)
{
    auto found = std::find(clothRenderData.begin(), clothRenderData.end(), cloth);
    if (found == clothRenderData.end())
        return;
    *found = clothRenderData.back();
    clothRenderData.pop_back();
}
