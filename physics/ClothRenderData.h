#pragma once
// The render side of one simulated cloth: the arrays the layer cloth writes
// its vertices, normals, triangles and parent indices into after every step,
// the device streams the model renderer fills from them and draws, and the
// cloth itself. A model element whose mesh is a cloth makes it and keeps it in
// its mesh's cloth list; the cloth rigit hands its arrays to the layer cloth.

#include <cstdint>
#include <span>
#include <vector>

#include "core/Matrix43.h"
#include "core/Vector.h"
#include "physics/Q7PhysicsRigit.h"
#include "render/streams/DXIndexStream.h"
#include "render/streams/DXVertexStream.h"

class ClothRenderData;
class RenderCore;
namespace platform::physics {
class Cloth;
struct MeshData;
} // namespace platform::physics

// The mesh whose cloth list holds render data (a higher layer implements it).
class ClothRenderOwner {
public:
    virtual ~ClothRenderOwner() = default;
    // Takes the render data out of the list.
    virtual void removeClothRenderData(ClothRenderData* cloth) = 0;
};

// A drawn cloth vertex: position and normal from the layer, the texture
// attributes copied from the cloth data.
struct ClothRenderVertex {
    float position[3];
    float normal[3];
    std::uint8_t attributes[16];
};
static_assert(sizeof(ClothRenderVertex) == 40);

class ClothRenderData {
public:
    // Set while the arrays are the receive buffers of a layer cloth; the other
    // bits belong to the model renderer.
    static constexpr std::uint32_t AttachedBit = 1u << 0;

    // Empty, for the owner's cloth list (the owner may be null).
    explicit ClothRenderData(ClothRenderOwner* owner);
    // Detaches still attached arrays from the cloth (logged), frees everything
    // and leaves the owner's list.
    ~ClothRenderData();
    ClothRenderData(const ClothRenderData&) = delete;
    ClothRenderData& operator=(const ClothRenderData&) = delete;

    // Sizes the arrays for the cloth source (three times its vertices and
    // triangles, as tearing may add vertices), copies the vertices' texture
    // attributes and points the layer's receive buffers at the arrays. False,
    // with nothing handed to the layer, when the arrays cannot be sized.
    bool attach(std::span<const PhysicsClothVertex> sourceVertices, std::size_t sourceTriangles,
                platform::physics::MeshData& receive);
    // Draws the streams as an indexed triangle list with the current pass and
    // shaders; false without both buffers, without a device or when the device refuses.
    bool draw(RenderCore& render);
    // The cloth's world bounds as a frame at their centre and half sizes; false
    // (outputs untouched) without a cloth.
    bool getBounds(Matrix43& frame, Vector& halfSize) const;
    // Releases the device streams and leaves the owner's cloth list. True.
    bool release();
    // Frees the three arrays.
    void clearArrays();

    ClothRenderOwner* owner() const { return owner_; }
    // The owner goes first: the render data no longer leaves its list.
    void forgetOwner() { owner_ = nullptr; }
    // The owner's list holds the render data again after a release.
    void setOwner(ClothRenderOwner* owner) { owner_ = owner; }

    std::vector<ClothRenderVertex> vertices;
    std::vector<std::uint32_t> indices;
    std::vector<std::uint32_t> parentIndices;
    std::uint32_t numVertices = 0;
    std::uint32_t sourceVertexCount = 0;
    std::uint32_t numIndices = 0;
    std::uint32_t numParentIndices = 0;
    std::uint32_t dirtyFlags = 0;
    platform::physics::Cloth* cloth = nullptr;
    DXVertexStream vertexStream;
    // 32-bit indices: a torn cloth may pass 65535 vertices.
    DXIndexStream indexStream;
    std::uint32_t flags = 0;

private:
    ClothRenderOwner* owner_;
};
