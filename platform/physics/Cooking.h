#pragma once
// Cooking: triangle and cloth mesh descriptions written into the layer's own
// versioned binary form through a Stream, and the meshes the SDK makes from
// such streams. The engine's PhysicsStream implements Stream over its data
// streams; MemoryPhysicsStream is the plain in-memory one.

#include <cstdint>
#include <span>
#include <vector>

#include "platform/physics/Types.h"

namespace platform::physics {

class UserAllocator;
class OutputStream;

// Byte-wise reads and writes, shaped after the SDK's stream: reads past the end
// give zeros (the reader checks its own form), stores append.
class Stream {
public:
    virtual ~Stream() = default;
    virtual std::uint8_t readByte() const = 0;
    virtual std::uint16_t readWord() const = 0;
    virtual std::uint32_t readDword() const = 0;
    virtual float readFloat() const = 0;
    virtual double readDouble() const = 0;
    virtual void readBuffer(void* buffer, std::uint32_t size) const = 0;
    virtual Stream& storeByte(std::uint8_t value) = 0;
    virtual Stream& storeWord(std::uint16_t value) = 0;
    virtual Stream& storeDword(std::uint32_t value) = 0;
    virtual Stream& storeFloat(float value) = 0;
    virtual Stream& storeDouble(double value) = 0;
    virtual Stream& storeBuffer(const void* buffer, std::uint32_t size) = 0;
    // True once a read ran past the end, so that a reader stops at a cut stream
    // instead of reading the zeros its counts ask for; a stream that cannot tell says false.
    virtual bool overrun() const { return false; }
};

class MemoryPhysicsStream final : public Stream {
public:
    MemoryPhysicsStream() = default;
    explicit MemoryPhysicsStream(std::vector<std::uint8_t> bytes) : bytes_(std::move(bytes)) {}

    std::uint8_t readByte() const override;
    std::uint16_t readWord() const override;
    std::uint32_t readDword() const override;
    float readFloat() const override;
    double readDouble() const override;
    void readBuffer(void* buffer, std::uint32_t size) const override;
    Stream& storeByte(std::uint8_t value) override;
    Stream& storeWord(std::uint16_t value) override;
    Stream& storeDword(std::uint32_t value) override;
    Stream& storeFloat(float value) override;
    Stream& storeDouble(double value) override;
    Stream& storeBuffer(const void* buffer, std::uint32_t size) override;

    void rewind() const { position_ = 0; }
    std::vector<std::uint8_t>& bytes() { return bytes_; }
    bool overrun() const override { return overrun_; }

private:
    std::vector<std::uint8_t> bytes_;
    mutable std::size_t position_ = 0;
    mutable bool overrun_ = false;
};

// A mesh source: points (stride bytes apart) and triangles of three u32
// indices (stride bytes apart).
struct SimpleTriangleMesh {
    std::uint32_t numVertices = 0;
    std::uint32_t numTriangles = 0;
    std::uint32_t pointStrideBytes = 12;
    std::uint32_t triangleStrideBytes = 12;
    const void* points = nullptr;
    const void* triangles = nullptr;
    std::uint32_t flags = 0;

    // Counts, strides and pointers usable, every index below numVertices.
    bool isValid() const;
};

// Triangle mesh source, optionally with one u16 material per triangle.
struct TriangleMeshDesc : SimpleTriangleMesh {
    std::uint32_t materialIndexStride = 0;
    const void* materialIndices = nullptr;
    float convexEdgeThreshold = 0.001f;

    bool isValid() const;
};

// Cloth mesh source with optional per-vertex flags. With the weld flag,
// cooking makes one particle of vertices closer than the welding distance.
struct ClothMeshDesc : SimpleTriangleMesh {
    std::uint32_t vertexFlagStrideBytes = 0;
    const void* vertexFlags = nullptr;
    float weldingDistance = 0.0f;

    // Also refuses a welding distance that is negative or not finite.
    bool isValid() const;
};

namespace clothmeshflag {
constexpr std::uint32_t Tearable = 1u << 8;
constexpr std::uint32_t WeldVertices = 1u << 9;
}  // namespace clothmeshflag

// A cooked triangle mesh as the SDK holds it.
class TriangleMesh {
public:
    std::vector<Vec3> points;
    std::vector<std::uint32_t> indices;     // three per triangle
    std::vector<std::uint16_t> materials;   // one per triangle, or empty

    std::uint32_t triangleCount() const { return static_cast<std::uint32_t>(indices.size() / 3); }
    // The triangle's material, or none when the mesh has no per-triangle materials.
    bool triangleMaterial(std::uint32_t triangle, std::uint16_t& material) const;
};

// A cooked cloth mesh: its particles and their triangles. When welding merged
// vertices, the source's own vertices and triangles are kept beside them for
// the receive buffers: vertexParticles names each source vertex's particle and
// renderIndices holds the triangles over source vertices, in the order of
// indices. Both are empty when every source vertex is its own particle.
class ClothMesh {
public:
    std::vector<Vec3> points;
    std::vector<std::uint32_t> indices;
    std::vector<std::uint32_t> vertexFlags;  // one per point
    std::uint32_t flags = 0;
    std::vector<std::uint32_t> vertexParticles;
    std::vector<std::uint32_t> renderIndices;

    // Vertices the receive buffers get before any tearing.
    std::uint32_t renderVertexCount() const
    {
        return static_cast<std::uint32_t>(vertexParticles.empty() ? points.size() : vertexParticles.size());
    }
    // The welded form holds together: each source vertex names a particle (and
    // there are no fewer of them), each source triangle lies on its particle triangle.
    bool weldingConsistent() const;
};

// The process-wide cooking library.
class Cooking {
public:
    bool initCooking(UserAllocator* allocator, OutputStream* output);
    void closeCooking();
    bool cookTriangleMesh(const TriangleMeshDesc& desc, Stream& stream);
    bool cookClothMesh(const ClothMeshDesc& desc, Stream& stream);

    // For tests: the next cook (initCooking when cookInit) fails.
    void failNext(bool cookInit) { (cookInit ? failNextInit_ : failNextCook_) = true; }

private:
    // True when a cook may go on; otherwise reports the refusal (and uses up an injected failure).
    bool ready(bool sourceValid, const char* refusal);

    OutputStream* output_ = nullptr;
    bool initialised_ = false;
    bool failNextInit_ = false;
    bool failNextCook_ = false;
};

// The cooking library of that SDK version; null for any other version.
Cooking* getCookingLib(std::uint32_t version);

// Reading back the stored forms (the SDK's mesh creation uses them); false on a damaged stream.
bool readCookedTriangleMesh(const Stream& stream, TriangleMesh& mesh);
bool readCookedClothMesh(const Stream& stream, ClothMesh& mesh);
// The stored forms themselves (cooking and snapshots write them).
void writeCookedTriangleMesh(const TriangleMesh& mesh, Stream& stream);
void writeCookedClothMesh(const ClothMesh& mesh, Stream& stream);

}  // namespace platform::physics
