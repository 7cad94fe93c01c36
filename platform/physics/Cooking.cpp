// Cooked mesh forms: magic, version, counts, data, end mark. The reader
// bounds every count and index before it builds anything.

#include "platform/physics/Cooking.h"

#include <algorithm>
#include <cstring>
#include <unordered_map>

#include "platform/physics/Sdk.h"

namespace platform::physics {

namespace {

// Turns caller-supplied triangle and cloth meshes into a binary form and parses that form back. A
// cook first passes ready(), which needs an initialised library and a valid source; the source is
// then copied, strides removed, into a TriangleMesh or ClothMesh, cloth is welded if asked, and
// the writer stores the result. The form carries no field tags, so each writer and its reader must
// go through the same fields in the same order. The memory stream at the end keeps the bytes in a
// vector, with an overrun mark that the readers poll as they go.
constexpr std::uint32_t TriangleMeshMagic = 0x484D5450;  // "PTMH"
constexpr std::uint32_t ClothMeshMagic = 0x484D4350;     // "PCMH"
constexpr std::uint32_t EndMagic = 0x444E4550;           // "PEND"
// The readers accept exactly one version, so a change of layout needs a new number here; without
// it older streams would be misread instead of refused.
constexpr std::uint32_t TriangleFormVersion = 1;
// Version 2 added the welding map.
constexpr std::uint32_t ClothFormVersion = 2;
// Far above any mesh of the game; keeps a damaged count from asking for gigabytes.
constexpr std::uint32_t MaxMeshCount = 1u << 22;

// The memcpy lets a caller's stride leave values unaligned, so T must be trivially copyable. The
// offset is widened before multiplying: stride 2048 at index 3000000 is about 6.1 billion, too
// large for 32 bits.
template <typename T>
T readAt(const void* base, std::uint32_t stride, std::uint32_t index, std::uint32_t offset = 0)
{
    T value;
    std::memcpy(&value, static_cast<const std::uint8_t*>(base) + std::size_t(stride) * index + offset, sizeof(T));
    return value;
}

// Takes three consecutive floats, which is why a valid source needs a point stride of at least 12.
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
    // Clearing first lets a mesh be reused; after a failure the points read so far remain, so the
    // caller must not use the mesh.
    points.clear();
    for (std::uint32_t i = 0; i < count; ++i) {
        Vec3 p;
        p.x = stream.readFloat();
        p.y = stream.readFloat();
        p.z = stream.readFloat();
        // The zeros delivered past the end are finite, so the overrun test is needed beside the
        // finite test.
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
        // Index 0 is in range for every accepted mesh, so the range test alone would pass the
        // zeros of a cut stream.
        if (index >= vertices || stream.overrun())
            return false;
        indices.push_back(index);
    }
    return true;
}

bool readHeader(const Stream& stream, std::uint32_t magic, std::uint32_t version, std::uint32_t& vertices, std::uint32_t& triangles)
{
    // The || fixes the order of the two reads, and a wrong magic stops before the version is
    // consumed.
    if (stream.readDword() != magic || stream.readDword() != version)
        return false;
    vertices = stream.readDword();
    triangles = stream.readDword();
    // Both counts are bounded here, before any array is sized by them: 3 to 4194304 vertices and 1
    // to 4194304 triangles.
    return vertices >= 3 && vertices <= MaxMeshCount && triangles >= 1 && triangles <= MaxMeshCount;
}

// Copies the source's points and indices into a cooked mesh.
template <typename Mesh>
void readSource(const SimpleTriangleMesh& source, Mesh& mesh)
{
    // Appends without clearing, so the mesh must come in empty, and the source must have passed
    // isValid() since nothing is checked here.
    for (std::uint32_t i = 0; i < source.numVertices; ++i)
        mesh.points.push_back(pointAt(source.points, source.pointStrideBytes, i));
    for (std::uint32_t t = 0; t < source.numTriangles; ++t)
        for (std::uint32_t k = 0; k < 3; ++k)
            mesh.indices.push_back(readAt<std::uint32_t>(source.triangles, source.triangleStrideBytes, t, k * 4));
}

// A cell of the welding grid, cells as wide as the welding distance: vertices
// closer than it lie in the same or a neighbouring cell.
struct WeldCell {
    std::int64_t x;
    std::int64_t y;
    std::int64_t z;
    bool operator==(const WeldCell&) const = default;
};

// Works in unsigned arithmetic because the products are meant to wrap, which signed overflow may
// not do. Cells with equal hashes are still told apart by operator==, so a collision costs only
// time.
struct WeldCellHash {
    std::size_t operator()(const WeldCell& c) const
    {
        std::uint64_t h = std::uint64_t(c.x) * 0x9E3779B97F4A7C15ull;
        h ^= std::uint64_t(c.y) * 0xC2B2AE3D27D4EB4Full + (h << 6) + (h >> 2);
        h ^= std::uint64_t(c.z) * 0x165667B19E3779F9ull + (h << 6) + (h >> 2);
        return static_cast<std::size_t>(h);
    }
};

// Clamped far past any mesh, so that a huge coordinate over a tiny distance stays a number.
std::int64_t weldCellOf(float value, float distance)
{
    // Floor keeps the cells equally wide across zero: with distance 0.1, a coordinate of -0.05
    // falls in cell -1, where truncation would put it in cell 0. The clamp also keeps the cast in
    // range, since converting a double too large for int64 is undefined.
    return static_cast<std::int64_t>(std::clamp(std::floor(double(value) / double(distance)), -1e15, 1e15));
}

// Makes one particle, at the first one's place, of vertices closer than the
// distance and keeps the source's vertices and triangles beside the particles;
// triangles left with two corners on one particle go. Nothing changes when no
// vertices merge. False when welding leaves no triangle.
bool weldClothMesh(float distance, ClothMesh& mesh)
{
    // A distance of 0 merges nothing, not even coincident vertices, and must not reach the
    // division in weldCellOf.
    if (!(distance > 0))
        return true;
    constexpr std::uint32_t None = ~0u;
    const float distance2 = distance * distance;
    std::unordered_map<WeldCell, std::vector<std::uint32_t>, WeldCellHash> cells;
    std::vector<Vec3> particles;
    std::vector<std::uint32_t> particleFlags;
    std::vector<std::uint32_t> vertexParticles;
    vertexParticles.reserve(mesh.points.size());
    // Searches the 27 cells around the point and returns the first particle close enough in cell
    // order, which need not be the nearest. Reaching one cell each way suffices because a cell is
    // as wide as the distance.
    auto nearby = [&](Vec3 p, const WeldCell& cell) {
        for (std::int64_t dx = -1; dx <= 1; ++dx)
            for (std::int64_t dy = -1; dy <= 1; ++dy)
                for (std::int64_t dz = -1; dz <= 1; ++dz) {
                    const auto found = cells.find({cell.x + dx, cell.y + dy, cell.z + dz});
                    if (found == cells.end())
                        continue;
                    for (std::uint32_t particle : found->second) {
                        const Vec3 d = particles[particle] - p;
                        // Strictly less: vertices exactly the welding distance apart stay
                        // separate.
                        if (d.dot(d) < distance2)
                            return particle;
                    }
                }
        return None;
    };
    // Each vertex is compared with particles, which stay at their first vertex, so merging does
    // not chain and depends on vertex order. With distance 0.1 and vertices at x = 0, 0.08 and
    // 0.16, the second joins the first, but the third is 0.16 from that particle and starts its
    // own.
    for (std::size_t i = 0; i < mesh.points.size(); ++i) {
        const Vec3 p = mesh.points[i];
        std::uint32_t particle = None;
        // A point that is not finite stays alone (the cooked form's reader refuses it).
        if (isFinite(p)) {
            const WeldCell cell{weldCellOf(p.x, distance), weldCellOf(p.y, distance), weldCellOf(p.z, distance)};
            particle = nearby(p, cell);
            // The index is registered before the particle is pushed below, so the current size is
            // the number it is about to get.
            if (particle == None)
                cells[cell].push_back(static_cast<std::uint32_t>(particles.size()));
        }
        if (particle == None) {
            particle = static_cast<std::uint32_t>(particles.size());
            particles.push_back(p);
            particleFlags.push_back(0);
        }
        // A particle is attached (or tearable) when any of its vertices is.
        particleFlags[particle] |= mesh.vertexFlags[i];
        vertexParticles.push_back(particle);
    }
    // Equal counts mean each vertex made its own particle. Returning here leaves vertexParticles
    // and renderIndices empty, which is how the rest of the code recognises an unwelded mesh.
    if (particles.size() == mesh.points.size())
        return true;
    std::vector<std::uint32_t> indices;
    std::vector<std::uint32_t> renderIndices;
    for (std::size_t t = 0; t + 2 < mesh.indices.size(); t += 3) {
        const std::uint32_t a = vertexParticles[mesh.indices[t]];
        const std::uint32_t b = vertexParticles[mesh.indices[t + 1]];
        const std::uint32_t c = vertexParticles[mesh.indices[t + 2]];
        // If vertices 1 and 2 share particle 1, source triangle 0, 1, 2 becomes 0, 1, 1 and is
        // dropped from both lists, so that they stay parallel.
        if (a == b || b == c || a == c)
            continue;
        indices.insert(indices.end(), {a, b, c});
        renderIndices.insert(renderIndices.end(), mesh.indices.begin() + std::ptrdiff_t(t), mesh.indices.begin() + std::ptrdiff_t(t + 3));
    }
    // The mesh is replaced only now because the loop above still reads the source indices. It is
    // replaced even when the result is false, so the caller must then discard it.
    mesh.points = std::move(particles);
    mesh.vertexFlags = std::move(particleFlags);
    mesh.indices = std::move(indices);
    mesh.renderIndices = std::move(renderIndices);
    mesh.vertexParticles = std::move(vertexParticles);
    return !mesh.indices.empty();
}

}  // namespace

bool SimpleTriangleMesh::isValid() const
{
    // Counts, pointers and strides are tested before the loop below reads through them; 12 bytes
    // hold three floats or three u32 indices.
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
    // A stride of 2 holds one u16 material; the stride is ignored when there are no materials.
    return SimpleTriangleMesh::isValid() && (!materialIndices || materialIndexStride >= 2);
}

bool ClothMeshDesc::isValid() const
{
    // The distance is checked even without the weld flag. The finite test is what stops positive
    // infinity, which would pass the comparison with 0.
    return SimpleTriangleMesh::isValid() && (!vertexFlags || vertexFlagStrideBytes >= 4) && std::isfinite(weldingDistance) &&
           weldingDistance >= 0;
}

bool ClothMesh::weldingConsistent() const
{
    if (vertexParticles.empty())
        return renderIndices.empty();
    // Each particle comes from at least one source vertex, so fewer vertices than particles cannot
    // be a welding result.
    if (vertexParticles.size() < points.size() || renderIndices.size() != indices.size())
        return false;
    // Also covers source vertices that no kept triangle uses, which the loop below would not
    // reach.
    for (std::uint32_t particle : vertexParticles)
        if (particle >= points.size())
            return false;
    // The bound is tested before the lookup. For example, vertexParticles 0, 1, 1, 2 with
    // renderIndices 0, 2, 3 must match indices 0, 1, 2.
    for (std::size_t i = 0; i < renderIndices.size(); ++i)
        if (renderIndices[i] >= vertexParticles.size() || vertexParticles[renderIndices[i]] != indices[i])
            return false;
    return true;
}

bool TriangleMesh::triangleMaterial(std::uint32_t triangle, std::uint16_t& material) const
{
    // Covers a mesh without materials too, as the size is then 0; the output is left untouched on
    // false.
    if (triangle >= materials.size())
        return false;
    material = materials[triangle];
    return true;
}

// One triangle over three points without materials takes 72 bytes in a memory stream: 16 of
// header, 36 of points, 12 of indices, 4 for the material mark and 4 for the end mark.
void writeCookedTriangleMesh(const TriangleMesh& mesh, Stream& stream)
{
    stream.storeDword(TriangleMeshMagic).storeDword(TriangleFormVersion);
    stream.storeDword(static_cast<std::uint32_t>(mesh.points.size())).storeDword(mesh.triangleCount());
    writePoints(mesh.points, stream);
    for (std::uint32_t index : mesh.indices)
        stream.storeDword(index);
    // Only presence is stored, not a count: the reader expects one material per triangle, so a
    // non-empty array must have exactly that length.
    stream.storeDword(mesh.materials.empty() ? 0 : 1);
    for (std::uint16_t material : mesh.materials)
        stream.storeWord(material);
    stream.storeDword(EndMagic);
}

bool readCookedTriangleMesh(const Stream& stream, TriangleMesh& mesh)
{
    std::uint32_t vertices = 0;
    std::uint32_t triangles = 0;
    if (!readHeader(stream, TriangleMeshMagic, TriangleFormVersion, vertices, triangles) || !readPoints(stream, vertices, mesh.points) ||
        !readIndices(stream, triangles, vertices, mesh.indices))
        return false;
    std::uint32_t hasMaterials = stream.readDword();
    if (hasMaterials > 1)
        return false;
    // The triangle count is already backed by indices that were read, and resizing to 0 drops
    // materials left in a reused mesh.
    mesh.materials.resize(hasMaterials ? triangles : 0);
    for (std::uint16_t& material : mesh.materials)
        material = stream.readWord();
    // The materials are read without an overrun test; a stream cut among them gives 0 here, which
    // is not the end mark.
    return stream.readDword() == EndMagic;
}

void writeCookedClothMesh(const ClothMesh& mesh, Stream& stream)
{
    stream.storeDword(ClothMeshMagic).storeDword(ClothFormVersion);
    stream.storeDword(static_cast<std::uint32_t>(mesh.points.size()))
        .storeDword(static_cast<std::uint32_t>(mesh.indices.size() / 3));
    writePoints(mesh.points, stream);
    for (std::uint32_t index : mesh.indices)
        stream.storeDword(index);
    // No count is stored for the flags, so there must be exactly one per point.
    for (std::uint32_t flag : mesh.vertexFlags)
        stream.storeDword(flag);
    stream.storeDword(mesh.flags);
    // The welded form: each source vertex's particle, then the source triangles.
    stream.storeDword(static_cast<std::uint32_t>(mesh.vertexParticles.size()));
    for (std::uint32_t particle : mesh.vertexParticles)
        stream.storeDword(particle);
    if (!mesh.vertexParticles.empty())
        for (std::uint32_t index : mesh.renderIndices)
            stream.storeDword(index);
    stream.storeDword(EndMagic);
}

bool readCookedClothMesh(const Stream& stream, ClothMesh& mesh)
{
    std::uint32_t vertices = 0;
    std::uint32_t triangles = 0;
    if (!readHeader(stream, ClothMeshMagic, ClothFormVersion, vertices, triangles) || !readPoints(stream, vertices, mesh.points) ||
        !readIndices(stream, triangles, vertices, mesh.indices))
        return false;
    // A cut among the flags needs no test of its own: the later reads give zeros, the source
    // vertex count looks unwelded, and the end mark then fails.
    mesh.vertexFlags.resize(vertices);
    for (std::uint32_t& flag : mesh.vertexFlags)
        flag = stream.readDword();
    mesh.flags = stream.readDword();
    const std::uint32_t sourceVertices = stream.readDword();
    mesh.vertexParticles.clear();
    mesh.renderIndices.clear();
    // Zero stands for an unwelded mesh; otherwise the count is bounded before the loop and may not
    // be below the particle count.
    if (sourceVertices > MaxMeshCount || (sourceVertices > 0 && sourceVertices < vertices))
        return false;
    for (std::uint32_t i = 0; i < sourceVertices; ++i) {
        mesh.vertexParticles.push_back(stream.readDword());
        if (stream.overrun())
            return false;
    }
    // Reads as many triangles as the particle list has, but bounds the indices by source vertices,
    // not particles.
    if (sourceVertices > 0 && !readIndices(stream, triangles, sourceVertices, mesh.renderIndices))
        return false;
    return mesh.weldingConsistent() && stream.readDword() == EndMagic;
}

bool Cooking::initCooking(UserAllocator*, OutputStream* output)
{
    // The output is kept even when the call fails, so a cook refused afterwards can still be
    // reported. The allocator is not used.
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
    // Cooks after closing are refused without a report, until initCooking supplies an output
    // again.
    output_ = nullptr;
}

bool Cooking::ready(bool sourceValid, const char* refusal)
{
    if (initialised_ && sourceValid && !failNextCook_)
        return true;
    // Any refusal clears the injected failure, including one caused by an invalid source or a
    // library not initialised.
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
    // Must run before welding, which reads one flag per point; without source flags each vertex
    // gets 0.
    for (std::uint32_t i = 0; i < desc.numVertices; ++i)
        mesh.vertexFlags.push_back(desc.vertexFlags ? readAt<std::uint32_t>(desc.vertexFlags, desc.vertexFlagStrideBytes, i) : 0);
    // A failed weld returns before anything is written, so the stream stays as it was.
    if ((desc.flags & clothmeshflag::WeldVertices) && !weldClothMesh(desc.weldingDistance, mesh)) {
        if (output_)
            output_->reportError(ErrorCode::InvalidParameter, "cookClothMesh: welding left no triangle", __FILE__, __LINE__);
        return false;
    }
    writeCookedClothMesh(mesh, stream);
    return true;
}

Cooking* getCookingLib(std::uint32_t version)
{
    // One instance serves all callers, so initialisation, output and injected failures are shared
    // between them.
    static Cooking cooking;
    return version == SdkVersion ? &cooking : nullptr;
}

// Memory stream: little-endian as the machine is; reads past the end give zeros.

void MemoryPhysicsStream::readBuffer(void* buffer, std::uint32_t size) const
{
    // The comparison keeps the unsigned subtraction from wrapping if the vector was shortened
    // through bytes().
    std::size_t available = position_ < bytes_.size() ? bytes_.size() - position_ : 0;
    std::size_t taken = size < available ? size : available;
    // An empty vector may have a null data pointer, which memcpy must not be given even for zero
    // bytes.
    if (taken)
        std::memcpy(buffer, bytes_.data() + position_, taken);
    // A short read keeps what there was: with 2 bytes left, readDword gets those two followed by
    // two zeros. Reading exactly to the end is no overrun.
    if (taken < size) {
        std::memset(static_cast<std::uint8_t*>(buffer) + taken, 0, size - taken);
        overrun_ = true;
    }
    position_ += taken;
}

std::uint8_t MemoryPhysicsStream::readByte() const
{
    // Needs no initial value, here or in the readers below, because readBuffer fills every byte it
    // is asked for.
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
    // Appends at the end wherever the read position is. The source must not lie inside bytes_,
    // since insert does not allow a range from its own vector.
    bytes_.insert(bytes_.end(), bytes, bytes + size);
    return *this;
}

// The stores write raw bytes without type or length, so values must be read back with the same
// widths in the same order; floats keep their exact bits.
Stream& MemoryPhysicsStream::storeByte(std::uint8_t value) { return storeBuffer(&value, sizeof value); }
Stream& MemoryPhysicsStream::storeWord(std::uint16_t value) { return storeBuffer(&value, sizeof value); }
Stream& MemoryPhysicsStream::storeDword(std::uint32_t value) { return storeBuffer(&value, sizeof value); }
Stream& MemoryPhysicsStream::storeFloat(float value) { return storeBuffer(&value, sizeof value); }
Stream& MemoryPhysicsStream::storeDouble(double value) { return storeBuffer(&value, sizeof value); }

}  // namespace platform::physics
