// Cooked mesh forms: magic, version, counts, data, end mark. The reader
// bounds every count and index before it builds anything.

#include "platform/physics/Cooking.h"

#include <cstring>

#include "platform/physics/Sdk.h"

namespace platform::physics {

namespace {

constexpr std::uint32_t TriangleMeshMagic = 0x484D5450;  // "PTMH"
constexpr std::uint32_t ClothMeshMagic = 0x484D4350;     // "PCMH"
constexpr std::uint32_t EndMagic = 0x444E4550;           // "PEND"
constexpr std::uint32_t FormVersion = 1;
// Far above any mesh of the game; keeps a damaged count from asking for gigabytes.
constexpr std::uint32_t MaxMeshCount = 1u << 22;

template <typename T>
T readAt(const void* base, std::uint32_t stride, std::uint32_t index, std::uint32_t offset = 0)
{
    T value;
    std::memcpy(&value, static_cast<const std::uint8_t*>(base) + std::size_t(stride) * index + offset, sizeof(T));
    return value;
}

Vec3 pointAt(const void* points, std::uint32_t stride, std::uint32_t i)
{
    return {readAt<float>(points, stride, i, 0), readAt<float>(points, stride, i, 4), readAt<float>(points, stride, i, 8)};
}

void writePoints(const std::vector<Vec3>& points, Stream& stream)
{
    for (const Vec3& p : points)
        stream.storeFloat(p.x).storeFloat(p.y).storeFloat(p.z);
}

// The arrays grow as the stream delivers them and stop at its end, so a count
// beyond what the stream holds costs no more than the stream's own length.
bool readPoints(const Stream& stream, std::uint32_t count, std::vector<Vec3>& points)
{
    points.clear();
    for (std::uint32_t i = 0; i < count; ++i) {
        Vec3 p;
        p.x = stream.readFloat();
        p.y = stream.readFloat();
        p.z = stream.readFloat();
        if (!isFinite(p) || stream.overrun())
            return false;
        points.push_back(p);
    }
    return true;
}

bool readIndices(const Stream& stream, std::uint32_t triangles, std::uint32_t vertices, std::vector<std::uint32_t>& indices)
{
    indices.clear();
    for (std::size_t i = 0; i < std::size_t(triangles) * 3; ++i) {
        const std::uint32_t index = stream.readDword();
        if (index >= vertices || stream.overrun())
            return false;
        indices.push_back(index);
    }
    return true;
}

bool readHeader(const Stream& stream, std::uint32_t magic, std::uint32_t& vertices, std::uint32_t& triangles)
{
    if (stream.readDword() != magic || stream.readDword() != FormVersion)
        return false;
    vertices = stream.readDword();
    triangles = stream.readDword();
    return vertices >= 3 && vertices <= MaxMeshCount && triangles >= 1 && triangles <= MaxMeshCount;
}

// Copies the source's points and indices into a cooked mesh.
template <typename Mesh>
void readSource(const SimpleTriangleMesh& source, Mesh& mesh)
{
    for (std::uint32_t i = 0; i < source.numVertices; ++i)
        mesh.points.push_back(pointAt(source.points, source.pointStrideBytes, i));
    for (std::uint32_t t = 0; t < source.numTriangles; ++t)
        for (std::uint32_t k = 0; k < 3; ++k)
            mesh.indices.push_back(readAt<std::uint32_t>(source.triangles, source.triangleStrideBytes, t, k * 4));
}

}  // namespace

bool SimpleTriangleMesh::isValid() const
{
    if (numVertices < 3 || numTriangles < 1 || numVertices > MaxMeshCount || numTriangles > MaxMeshCount || !points || !triangles ||
        pointStrideBytes < 12 || triangleStrideBytes < 12)
        return false;
    for (std::uint32_t t = 0; t < numTriangles; ++t)
        for (std::uint32_t k = 0; k < 3; ++k)
            if (readAt<std::uint32_t>(triangles, triangleStrideBytes, t, k * 4) >= numVertices)
                return false;
    return true;
}

bool TriangleMeshDesc::isValid() const
{
    return SimpleTriangleMesh::isValid() && (!materialIndices || materialIndexStride >= 2);
}

bool ClothMeshDesc::isValid() const
{
    return SimpleTriangleMesh::isValid() && (!vertexFlags || vertexFlagStrideBytes >= 4);
}

bool TriangleMesh::triangleMaterial(std::uint32_t triangle, std::uint16_t& material) const
{
    if (triangle >= materials.size())
        return false;
    material = materials[triangle];
    return true;
}

void writeCookedTriangleMesh(const TriangleMesh& mesh, Stream& stream)
{
    stream.storeDword(TriangleMeshMagic).storeDword(FormVersion);
    stream.storeDword(static_cast<std::uint32_t>(mesh.points.size())).storeDword(mesh.triangleCount());
    writePoints(mesh.points, stream);
    for (std::uint32_t index : mesh.indices)
        stream.storeDword(index);
    stream.storeDword(mesh.materials.empty() ? 0 : 1);
    for (std::uint16_t material : mesh.materials)
        stream.storeWord(material);
    stream.storeDword(EndMagic);
}

bool readCookedTriangleMesh(const Stream& stream, TriangleMesh& mesh)
{
    std::uint32_t vertices = 0;
    std::uint32_t triangles = 0;
    if (!readHeader(stream, TriangleMeshMagic, vertices, triangles) || !readPoints(stream, vertices, mesh.points) ||
        !readIndices(stream, triangles, vertices, mesh.indices))
        return false;
    std::uint32_t hasMaterials = stream.readDword();
    if (hasMaterials > 1)
        return false;
    mesh.materials.resize(hasMaterials ? triangles : 0);
    for (std::uint16_t& material : mesh.materials)
        material = stream.readWord();
    return stream.readDword() == EndMagic;
}

void writeCookedClothMesh(const ClothMesh& mesh, Stream& stream)
{
    stream.storeDword(ClothMeshMagic).storeDword(FormVersion);
    stream.storeDword(static_cast<std::uint32_t>(mesh.points.size()))
        .storeDword(static_cast<std::uint32_t>(mesh.indices.size() / 3));
    writePoints(mesh.points, stream);
    for (std::uint32_t index : mesh.indices)
        stream.storeDword(index);
    for (std::uint32_t flag : mesh.vertexFlags)
        stream.storeDword(flag);
    stream.storeDword(mesh.flags).storeDword(EndMagic);
}

bool readCookedClothMesh(const Stream& stream, ClothMesh& mesh)
{
    std::uint32_t vertices = 0;
    std::uint32_t triangles = 0;
    if (!readHeader(stream, ClothMeshMagic, vertices, triangles) || !readPoints(stream, vertices, mesh.points) ||
        !readIndices(stream, triangles, vertices, mesh.indices))
        return false;
    mesh.vertexFlags.resize(vertices);
    for (std::uint32_t& flag : mesh.vertexFlags)
        flag = stream.readDword();
    mesh.flags = stream.readDword();
    return stream.readDword() == EndMagic;
}

bool Cooking::initCooking(UserAllocator*, OutputStream* output)
{
    output_ = output;
    if (failNextInit_) {
        failNextInit_ = false;
        return false;
    }
    initialised_ = true;
    return true;
}

void Cooking::closeCooking()
{
    initialised_ = false;
    output_ = nullptr;
}

bool Cooking::ready(bool sourceValid, const char* refusal)
{
    if (initialised_ && sourceValid && !failNextCook_)
        return true;
    failNextCook_ = false;
    if (output_)
        output_->reportError(ErrorCode::InvalidParameter, refusal, __FILE__, __LINE__);
    return false;
}

bool Cooking::cookTriangleMesh(const TriangleMeshDesc& desc, Stream& stream)
{
    if (!ready(desc.isValid(), "cookTriangleMesh: cooking not initialised or invalid mesh description"))
        return false;
    TriangleMesh mesh;
    readSource(desc, mesh);
    if (desc.materialIndices)
        for (std::uint32_t t = 0; t < desc.numTriangles; ++t)
            mesh.materials.push_back(readAt<std::uint16_t>(desc.materialIndices, desc.materialIndexStride, t));
    writeCookedTriangleMesh(mesh, stream);
    return true;
}

bool Cooking::cookClothMesh(const ClothMeshDesc& desc, Stream& stream)
{
    if (!ready(desc.isValid(), "cookClothMesh: cooking not initialised or invalid cloth mesh description"))
        return false;
    ClothMesh mesh;
    mesh.flags = desc.flags;
    readSource(desc, mesh);
    for (std::uint32_t i = 0; i < desc.numVertices; ++i)
        mesh.vertexFlags.push_back(desc.vertexFlags ? readAt<std::uint32_t>(desc.vertexFlags, desc.vertexFlagStrideBytes, i) : 0);
    writeCookedClothMesh(mesh, stream);
    return true;
}

Cooking* getCookingLib(std::uint32_t version)
{
    static Cooking cooking;
    return version == SdkVersion ? &cooking : nullptr;
}

// Memory stream: little-endian as the machine is; reads past the end give zeros.

void MemoryPhysicsStream::readBuffer(void* buffer, std::uint32_t size) const
{
    std::size_t available = position_ < bytes_.size() ? bytes_.size() - position_ : 0;
    std::size_t taken = size < available ? size : available;
    if (taken)
        std::memcpy(buffer, bytes_.data() + position_, taken);
    if (taken < size) {
        std::memset(static_cast<std::uint8_t*>(buffer) + taken, 0, size - taken);
        overrun_ = true;
    }
    position_ += taken;
}

std::uint8_t MemoryPhysicsStream::readByte() const
{
    std::uint8_t v;
    readBuffer(&v, sizeof v);
    return v;
}

std::uint16_t MemoryPhysicsStream::readWord() const
{
    std::uint16_t v;
    readBuffer(&v, sizeof v);
    return v;
}

std::uint32_t MemoryPhysicsStream::readDword() const
{
    std::uint32_t v;
    readBuffer(&v, sizeof v);
    return v;
}

float MemoryPhysicsStream::readFloat() const
{
    float v;
    readBuffer(&v, sizeof v);
    return v;
}

double MemoryPhysicsStream::readDouble() const
{
    double v;
    readBuffer(&v, sizeof v);
    return v;
}

Stream& MemoryPhysicsStream::storeBuffer(const void* buffer, std::uint32_t size)
{
    const auto* bytes = static_cast<const std::uint8_t*>(buffer);
    bytes_.insert(bytes_.end(), bytes, bytes + size);
    return *this;
}

Stream& MemoryPhysicsStream::storeByte(std::uint8_t value) { return storeBuffer(&value, sizeof value); }
Stream& MemoryPhysicsStream::storeWord(std::uint16_t value) { return storeBuffer(&value, sizeof value); }
Stream& MemoryPhysicsStream::storeDword(std::uint32_t value) { return storeBuffer(&value, sizeof value); }
Stream& MemoryPhysicsStream::storeFloat(float value) { return storeBuffer(&value, sizeof value); }
Stream& MemoryPhysicsStream::storeDouble(double value) { return storeBuffer(&value, sizeof value); }

}  // namespace platform::physics
