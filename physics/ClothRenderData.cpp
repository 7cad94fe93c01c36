// Cloth render data: the receive arrays, their device streams, drawing and bounds.

#include "physics/ClothRenderData.h"

#include <cstring>
#include <limits>
#include <new>
#include <stdexcept>

#include "core/CoreServices.h"
#include "core/Logger.h"
#include "platform/physics/Cloth.h"
#include "render/RenderCore.h"
#include "render/RenderStateCache.h"
#include "render/ShaderCore.h"
#include "render/VideoDevice.h"
#include "render/VideoSystem.h"

namespace gfx = platform::gfx;

namespace {

// A vertex made by tearing is added to the arrays: room for three times the source.
constexpr std::size_t Growth = 3;

} // namespace

ClothRenderData::ClothRenderData(ClothRenderOwner* owner) : owner_(owner)
{
    indexStream.usage = gfx::usage::WRITEONLY;
    indexStream.wide = true;
}

// The cloth is unhooked before the arrays are freed, because it holds pointers into them and into
// the counters of this object.
ClothRenderData::~ClothRenderData()
{
    if (flags & AttachedBit) {
        engineLog().error("Deattach cloth render data [%08X]from physX before delete", addressText(this));
        // The cloth must not write into the arrays once they are gone.
        if (cloth)
            cloth->setMeshData({});
        flags &= ~AttachedBit;
    }
    clearArrays();
    indexStream.release();
    vertexStream.release();
    // The owner is null here after release() or forgetOwner(), so the list is not asked a second
    // time to drop the same entry.
    if (owner_)
        owner_->removeClothRenderData(this);
}

// Position, normal and attributes share one interleaved array. The layer writes the first two
// through strided pointers, while the attributes are copied here once.
bool ClothRenderData::attach(std::span<const PhysicsClothVertex> sourceVertices, std::size_t sourceTriangles,
                             platform::physics::MeshData& receive)
{
    const std::size_t count = sourceVertices.size();
    // Keeps every tripled count within 32 bits for the casts below: 4294967295 / 3 allows at most
    // 1431655765 vertices or triangles. The test comes before any array is touched.
    constexpr std::size_t limit = std::numeric_limits<std::uint32_t>::max() / Growth;
    if (count > limit || sourceTriangles > limit)
        return false;
    // For 100 vertices and 180 triangles this makes 300 vertices, 540 indices and 300 parent
    // indices. If a later resize throws, the handlers also free the arrays already sized.
    try {
        vertices.resize(Growth * count);
        indices.resize(Growth * sourceTriangles);
        parentIndices.resize(Growth * count);
    } catch (const std::bad_alloc&) {
        clearArrays();
        return false;
    } catch (const std::length_error&) {
        clearArrays();
        return false;
    }
    sourceVertexCount = static_cast<std::uint32_t>(count);
    // Only the first count entries have a source vertex to copy from; the entries after them are
    // the room for tearing.
    for (std::size_t i = 0; i < count; ++i)
        std::memcpy(vertices[i].attributes, sourceVertices[i].render, sizeof vertices[i].attributes);

    constexpr auto stride = static_cast<std::uint32_t>(sizeof(ClothRenderVertex));
    // front() must not be called on an empty vector, hence the null pointers. Both pointers
    // advance by the same 40-byte stride.
    receive.verticesPosBegin = vertices.empty() ? nullptr : vertices.front().position;
    receive.verticesNormalBegin = vertices.empty() ? nullptr : vertices.front().normal;
    receive.verticesPosByteStride = stride;
    receive.verticesNormalByteStride = stride;
    receive.maxVertices = static_cast<std::uint32_t>(vertices.size());
    // The layer gets the addresses of members, so this object must stay in place and its vectors
    // must not reallocate while the cloth is attached.
    receive.numVerticesPtr = &numVertices;
    receive.indicesBegin = indices.data();
    receive.indicesByteStride = sizeof(std::uint32_t);
    receive.maxIndices = static_cast<std::uint32_t>(indices.size());
    receive.numIndicesPtr = &numIndices;
    receive.parentIndicesBegin = parentIndices.data();
    receive.parentIndicesByteStride = sizeof(std::uint32_t);
    receive.maxParentIndices = static_cast<std::uint32_t>(parentIndices.size());
    receive.numParentIndicesPtr = &numParentIndices;
    receive.dirtyBufferFlagsPtr = &dirtyFlags;
    numVertices = 0;
    numIndices = 0;
    numParentIndices = 0;
    dirtyFlags = 0;
    return true;
}

bool ClothRenderData::draw(RenderCore& render)
{
    gfx::Device* device = render.video().device().device();
    if (!vertexStream.buffer || !indexStream.buffer || !device)
        return false;
    RenderStateCache& cache = render.stateCache();
    if (!vertexStream.bind(cache) || !indexStream.bind(cache))
        return false;
    render.prepareDraw(render.shaders().passState(), false);
    // Three indices make one triangle, so an index count of 540 draws 180 primitives.
    return !gfx::failed(device->drawIndexedPrimitive(gfx::PrimitiveType::TRIANGLELIST, 0, 0,
                                                     static_cast<std::uint32_t>(vertexStream.vertexCount), 0,
                                                     static_cast<std::uint32_t>(indexStream.indexCount / 3)));
}

// The frame is axis-aligned, with identity rotation. Bounds from x = 2 to x = 6 give a centre of 4
// and a half size of 2.
bool ClothRenderData::getBounds(Matrix43& frame, Vector& halfSize) const
{
    if (!cloth)
        return false;
    const platform::physics::Bounds3 bounds = cloth->getWorldBounds();
    frame = Matrix43::identity();
    frame.translation() = {(bounds.min.x + bounds.max.x) * 0.5f, (bounds.min.y + bounds.max.y) * 0.5f,
                           (bounds.min.z + bounds.max.z) * 0.5f};
    halfSize = {(bounds.max.x - bounds.min.x) * 0.5f, (bounds.max.y - bounds.min.y) * 0.5f,
                (bounds.max.z - bounds.min.z) * 0.5f};
    return true;
}

// The arrays and the cloth pointer stay as they are. Clearing the owner keeps the destructor from
// leaving the list again, until setOwner() puts one back.
bool ClothRenderData::release()
{
    vertexStream.release();
    indexStream.release();
    if (owner_) {
        owner_->removeClothRenderData(this);
        owner_ = nullptr;
    }
    return true;
}

void ClothRenderData::clearArrays()
{
    // Swapping with an empty temporary gives the capacity back, which clear() would keep. The
    // layer is not told, so an attached cloth has to be unhooked beforehand.
    std::vector<ClothRenderVertex>().swap(vertices);
    std::vector<std::uint32_t>().swap(indices);
    std::vector<std::uint32_t>().swap(parentIndices);
    numVertices = 0;
    numIndices = 0;
    numParentIndices = 0;
}
