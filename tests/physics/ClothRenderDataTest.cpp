// Cloth render data: the receive arrays it hands to a layer cloth, drawing
// its streams on the null device, bounds, release from its mesh's list, the
// log of a delete while attached, and a cloth rigit of a physics model draped
// by the simulation.

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "physics/ClothRenderData.h"
#include "platform/physics/Cloth.h"
#include "render/streams/VertexFormat.h"
#include "tests/physics/PhysicsModelFixture.h"
#include "tests/render/ShaderFixture.h"
#include "tests/support/LogWatch.h"

namespace {

using physicstest::ModelFiles;
using physicstest::ModelWorld;
using physicstest::TestMesh;
using physicstest::TestOwner;
using testsupport::LogWatch;
namespace layer = platform::physics;

// Pos, normal, base and lightmap coordinates: the 40 bytes of a cloth vertex.
constexpr int ClothVertexFormat = 16;
// The stream is described by a format number and filled from a struct; if their sizes drifted
// apart, every vertex after the first would be read at the wrong offset. This stops the build
// instead.
static_assert(vertexformat::layoutOf(ClothVertexFormat).stride == sizeof(ClothRenderVertex));

// Vertices whose 16 render bytes count up from the vertex's own index, so byte 0 of vertex 99 is
// 99 and byte 15 is 114. The remaining bytes are 0xEE, which would show up if the wrong part were
// copied.
std::vector<PhysicsClothVertex> source(std::size_t count)
{
    std::vector<PhysicsClothVertex> vertices(count);
    for (std::size_t i = 0; i < count; ++i) {
        std::memset(&vertices[i], 0xEE, sizeof vertices[i]);
        for (int b = 0; b < 16; ++b)
            vertices[i].render[b] = static_cast<uint8_t>(i + b);
    }
    return vertices;
}

TEST(ClothRenderData, AttachSizesTheArraysForTearingAndHandsThemToTheLayer)
{
    ClothRenderData data(nullptr);
    // Leftover counts from an earlier use, so the zeros expected below prove that attach() resets
    // them.
    data.numVertices = 7;
    data.dirtyFlags = 9;
    const std::vector<PhysicsClothVertex> vertices = source(100);
    layer::MeshData receive;
    ASSERT_TRUE(data.attach(vertices, 150, receive));
    // 100 source vertices get room for 300, since tearing adds vertices; the 450 indices are three
    // for each of the 150 triangles.
    EXPECT_EQ(data.vertices.size(), 300u);
    EXPECT_EQ(data.indices.size(), 450u);
    EXPECT_EQ(data.parentIndices.size(), 300u);
    EXPECT_EQ(data.sourceVertexCount, 100u);
    EXPECT_EQ(data.numVertices, 0u);
    EXPECT_EQ(data.numIndices, 0u);
    EXPECT_EQ(data.numParentIndices, 0u);
    EXPECT_EQ(data.dirtyFlags, 0u);
    // The texture attributes come from the source; the rest is left to the layer.
    EXPECT_EQ(std::memcmp(data.vertices[99].attributes, vertices[99].render, 16), 0);
    // Vertex 100 is the first one past the source, so there was nothing to copy and its attributes
    // stay zero.
    EXPECT_EQ(data.vertices[100].attributes[0], 0);

    // The layer receives raw pointers into this object's own arrays and counters. Resizing the
    // arrays, or destroying the object, while the layer still writes through them would leave
    // those pointers dangling.
    EXPECT_EQ(receive.verticesPosBegin, data.vertices[0].position);
    EXPECT_EQ(receive.verticesNormalBegin, data.vertices[0].normal);
    // Positions and normals are interleaved in one vertex, so both step by the full 40 bytes.
    EXPECT_EQ(receive.verticesPosByteStride, 40u);
    EXPECT_EQ(receive.verticesNormalByteStride, 40u);
    EXPECT_EQ(receive.maxVertices, 300u);
    EXPECT_EQ(receive.numVerticesPtr, &data.numVertices);
    EXPECT_EQ(receive.indicesBegin, data.indices.data());
    EXPECT_EQ(receive.indicesByteStride, 4u);
    EXPECT_EQ(receive.maxIndices, 450u);
    EXPECT_EQ(receive.numIndicesPtr, &data.numIndices);
    EXPECT_EQ(receive.parentIndicesBegin, data.parentIndices.data());
    EXPECT_EQ(receive.maxParentIndices, 300u);
    EXPECT_EQ(receive.numParentIndicesPtr, &data.numParentIndices);
    EXPECT_EQ(receive.dirtyBufferFlagsPtr, &data.dirtyFlags);

    data.clearArrays();
    // Capacity and not size is checked: the memory itself must be given back, which a plain
    // clear() would not do. From here on the pointers in `receive` are stale.
    EXPECT_EQ(data.vertices.capacity(), 0u);
    EXPECT_EQ(data.indices.capacity(), 0u);
}

TEST(ClothRenderData, AnAttachThatCannotSizeItsArraysHandsNothingToTheLayer)
{
    ClothRenderData data(nullptr);
    layer::MeshData receive;
    const std::vector<PhysicsClothVertex> vertices = source(2);
    // 2^40 triangles need 3 x 2^40 indices, 12 TiB at four bytes each, so the arrays cannot be
    // sized and attach() has to report it by returning false.
    EXPECT_FALSE(data.attach(vertices, std::size_t{1} << 40, receive));
    // After a failure the descriptor is still untouched, so a caller cannot pass on pointers to
    // half-sized arrays, and the object keeps no vertices either.
    EXPECT_EQ(receive.verticesPosBegin, nullptr);
    EXPECT_EQ(receive.indicesBegin, nullptr);
    EXPECT_EQ(receive.numVerticesPtr, nullptr);
    EXPECT_TRUE(data.vertices.empty());
}

TEST(ClothRenderData, BoundsNeedACloth)
{
    ClothRenderData data(nullptr);
    Matrix43 frame = Matrix43::identity();
    frame.translation() = {1, 2, 3};
    Vector half{4, 5, 6};
    // Without a cloth the call returns false and leaves both arguments as they were, so a caller
    // keeps the box it had.
    EXPECT_FALSE(data.getBounds(frame, half));
    EXPECT_EQ(frame.translation(), (Vector{1, 2, 3}));
    EXPECT_EQ(half, (Vector{4, 5, 6}));
}

TEST(ClothRenderData, ReleaseLeavesTheMeshsClothListAndDeleteWhileAttachedIsLogged)
{
    TestMesh mesh;
    auto first = std::make_unique<ClothRenderData>(&mesh);
    auto second = std::make_unique<ClothRenderData>(&mesh);
    // The list holds plain pointers and is filled by hand here. release() must remove its own
    // entry and no other, or the mesh would keep a pointer to a deleted object.
    mesh.cloths = {first.get(), second.get()};
    EXPECT_TRUE(first->release());
    EXPECT_EQ(mesh.cloths, std::vector<ClothRenderData*>{second.get()});

    const std::vector<PhysicsClothVertex> vertices = source(3);
    layer::MeshData receive;
    ASSERT_TRUE(second->attach(vertices, 1, receive));
    // The bit is set by hand, because no layer cloth exists in this test; the destructor's message
    // depends on it.
    second->flags |= ClothRenderData::AttachedBit;
    char expected[96];
    // Built before reset(), while the pointer can still be read. The text must match to the
    // letter, including the missing space after the bracket, and the address is cut to its low 32
    // bits.
    std::snprintf(expected, sizeof expected, "Deattach cloth render data [%08X]from physX before delete",
                  static_cast<unsigned>(reinterpret_cast<std::uintptr_t>(second.get())));
    LogWatch log;
    second.reset();
    EXPECT_TRUE(log.saw(expected));
}

class ClothDrawing : public ::testing::Test, protected shadertest::ShaderFixture {
protected:
    void SetUp() override
    {
        // Order matters: the fixture starts first, then the device is allocated, and then a scene
        // is opened, which TearDown closes again.
        ASSERT_TRUE(start());
        ASSERT_TRUE(render.allocate_device());
        ASSERT_EQ(device().beginScene(), gfx::Result::Ok);
    }
    void TearDown() override { device().endScene(); }

    // Device streams of `vertexCount` vertices and the indices, filled.
    void fill(ClothRenderData& data, int vertexCount, const std::vector<uint32_t>& indices)
    {
        // The vertices are all zero; the tests read the logged draw calls and not the geometry, so
        // just the counts matter. Each stream is allocated before it is written.
        data.vertices.resize(static_cast<std::size_t>(vertexCount));
        ASSERT_TRUE(data.vertexStream.allocate(render.streamDevice(), vertexCount, 40, ClothVertexFormat, 0));
        ASSERT_TRUE(data.vertexStream.write(data.vertices.data(), 0));
        ASSERT_TRUE(data.indexStream.allocate(render.streamDevice(), static_cast<int>(indices.size())));
        ASSERT_TRUE(data.indexStream.write(indices, 0));
    }

    std::vector<std::string> draws() const
    {
        std::vector<std::string> out;
        for (const std::string& line : video.control->log()) {
            // rfind with position 0 matches at the start of the line only, so this is a prefix
            // test.
            if (line.rfind("DrawIndexedPrimitive(", 0) == 0)
                out.push_back(line);
        }
        return out;
    }
};

TEST_F(ClothDrawing, DrawsAnIndexedListOfWholeTrianglesFromThe32BitIndices)
{
    ClothRenderData data(nullptr);
    // Nothing has been allocated yet, so the draw is refused.
    EXPECT_FALSE(data.draw(render));
    // Ten indices: three whole triangles.
    fill(data, 7, {0, 1, 2, 2, 1, 6, 3, 4, 5, 6});
    // Four bytes an index: a torn cloth may pass 65535 vertices.
    EXPECT_EQ(data.indexStream.sizeInBytes, 40);
    video.control->clearLog();
    EXPECT_TRUE(data.draw(render));
    const std::vector<std::string> drawn = draws();
    ASSERT_EQ(drawn.size(), 1u);
    // The arguments are primitive type 4 (triangle list), base vertex 0, lowest index 0, 7
    // vertices, start index 0 and 3 triangles. 10 / 3 rounds down to 3, so the tenth index is left
    // out.
    EXPECT_EQ(drawn[0], "DrawIndexedPrimitive(4,0,0,7,0,3)");
}

TEST_F(ClothDrawing, ADrawWithoutBothStreamsDrawsNothing)
{
    ClothRenderData data(nullptr);
    fill(data, 3, {0, 1, 2});
    // The vertex stream stays valid, so the refusal below comes from the missing index stream
    // alone.
    data.indexStream.release();
    video.control->clearLog();
    EXPECT_FALSE(data.draw(render));
    EXPECT_TRUE(draws().empty());
}

// A model with a cloth sheet of 5 × 5 vertices hanging from its first row.
ModelFiles flagModel()
{
    ModelFiles files{"flag", {physicstest::rigit("flag", 5, {})}, {}};
    physicstest::sheet(files.rigits[0], 5, true);
    return files;
}

TEST(ClothRigit, TheSheetDrapesIntoTheRenderDataAndLeavesWithTheModel)
{
    ModelWorld world({flagModel()});
    ASSERT_TRUE(world.initialized);
    TestOwner owner("banner", {1, 1, 1});
    owner.matrix.translation() = {0, 5, 0};
    // operator[] creates an empty entry under the cloth's name, which createModelForObject() then
    // fills. Without the entry the model is refused, as AClothWithoutItsElementIsRefused shows.
    owner.elements["flag"];
    PhysicsModel* model = world.scene->createModelForObject("flag", owner);
    ASSERT_NE(model, nullptr);
    ClothRenderData* data = owner.elements["flag"].get();
    ASSERT_NE(data, nullptr);
    ASSERT_EQ(model->records().size(), 1u);
    const PhysicsModelRecord& record = model->records()[0];
    EXPECT_TRUE(record.flags & PhysicsModelRecord::ClothBit);
    EXPECT_FALSE(record.flags & PhysicsModelRecord::ObstacleBit);
    ASSERT_NE(record.cloth, nullptr);
    EXPECT_EQ(data->cloth, record.cloth);
    EXPECT_EQ(data->flags & ClothRenderData::AttachedBit, ClothRenderData::AttachedBit);
    // The cloth's user data leads back to the model's link for record 0.
    EXPECT_EQ(record.cloth->userData, model->linkOf(0));
    EXPECT_EQ(record.cloth->getGroup(), 4);

    world.step(120);
    // 5 x 5 vertices make 4 x 4 squares of two triangles, so 4 x 4 x 2 x 3 = 96 indices. 25
    // vertices, no more than were written, mean that nothing tore.
    ASSERT_EQ(data->numVertices, 25u);
    EXPECT_EQ(data->numIndices, 96u);
    EXPECT_EQ(data->numParentIndices, 25u);
    // The buffers hold the simulated sheet: the first row hangs where it was,
    // the rest fell below it.
    const std::vector<layer::Vec3> positions = record.cloth->getPositions();
    ASSERT_EQ(positions.size(), 25u);
    for (uint32_t i = 0; i < 25; ++i) {
        const float* at = data->vertices[i].position;
        EXPECT_EQ((layer::Vec3{at[0], at[1], at[2]}), positions[i]) << i;
        if (i < 5)
            EXPECT_NEAR(at[1], 5.0f, 1e-4f) << i;
        else
            EXPECT_LT(at[1], 4.8f) << i;
        // The attributes carry column and row, so vertex 7 reads 2 and 1. They must survive the
        // simulation, which rewrites the positions around them.
        EXPECT_EQ(data->vertices[i].attributes[0], i % 5);
        EXPECT_EQ(data->vertices[i].attributes[1], i / 5);
    }
    Matrix43 frame;
    Vector half;
    ASSERT_TRUE(data->getBounds(frame, half));
    EXPECT_GT(half.y, 0.1f);
    EXPECT_LT(frame.translation().y, 5.0f);

    // Deleting the model also ends the render data, so `data` must not be used after this. The
    // lookup below gives null whether the entry was emptied or removed.
    ASSERT_TRUE(world.scene->deleteModel(model));
    EXPECT_EQ(owner.elements["flag"], nullptr);
    EXPECT_EQ(world.layer().getNbCloths(), 0u);
}

// A model whose 4 x 2 sheet is written as two 2 x 2 halves, each with its own
// copy of the seam column at x = 2; only the left half's first row is pinned.
ModelFiles seamedFlagModel()
{
    ModelFiles files{"flag", {physicstest::rigit("flag", 5, {})}, {}};
    packwriter::PhysicsRigit& r = files.rigits[0];
    r.flags |= 1u << 8;
    // Vertex numbers are 9 x half + 3 x z + x. The left half spans x 0 to 2 and the right one 2 to
    // 4, so vertices 2, 5 and 8 lie exactly on 9, 12 and 15.
    for (uint32_t half = 0; half < 2; ++half) {
        for (uint32_t z = 0; z < 3; ++z) {
            for (uint32_t x = 0; x < 3; ++x) {
                std::array<uint8_t, 48> v{};
                const float position[3] = {static_cast<float>(2 * half + x), 0.0f, static_cast<float>(z)};
                std::memcpy(v.data(), position, sizeof position);
                // Read before push_back, so the size is this vertex's own index, 0 to 17; it comes
                // back later as attributes[0].
                v[24] = static_cast<uint8_t>(r.clothVertices.size()); // which source vertex it is
                // Only vertices 0, 1 and 2 are pinned. Vertex 9 lies on pinned vertex 2 but is not
                // marked itself, so the right half holds only if the seam is joined.
                const uint32_t vertexFlags = half == 0 && z == 0 ? 1u : 0u;
                std::memcpy(v.data() + 40, &vertexFlags, sizeof vertexFlags);
                r.clothVertices.push_back(v);
            }
        }
        for (uint32_t z = 0; z < 2; ++z) {
            for (uint32_t x = 0; x < 2; ++x) {
                // The lowest corner of a square; with half 1, z 1 and x 0 it is 12, giving
                // triangles {12, 15, 13} and {13, 15, 16}. No triangle uses vertices of both
                // halves.
                const uint32_t a = 9 * half + 3 * z + x;
                r.clothTriangles.push_back({a, a + 3, a + 1});
                r.clothTriangles.push_back({a + 1, a + 3, a + 4});
            }
        }
    }
    return files;
}

TEST(ClothRigit, ASheetWrittenInTwoHalvesHoldsAtItsSeam)
{
    // Kept in a variable because the simulated indices are compared with the written triangles
    // below.
    const ModelFiles files = seamedFlagModel();
    ModelWorld world({files});
    ASSERT_TRUE(world.initialized);
    TestOwner owner("banner", {1, 1, 1});
    owner.matrix.translation() = {0, 5, 0};
    owner.elements["flag"];
    PhysicsModel* model = world.scene->createModelForObject("flag", owner);
    ASSERT_NE(model, nullptr);
    ClothRenderData* data = owner.elements["flag"].get();
    ASSERT_NE(data, nullptr);
    const layer::Cloth* cloth = model->records()[0].cloth;
    ASSERT_NE(cloth, nullptr);
    // The seam's coincident vertices were welded: 15 particles for 18 vertices.
    EXPECT_EQ(cloth->getNumberOfParticles(), 15u);

    world.step(120);
    // The render data keeps every written vertex with its own attributes, and the written triangles.
    ASSERT_EQ(data->numVertices, 18u);
    // 2 halves x 4 squares x 2 triangles x 3 = 48 indices. They must use the 18 written vertex
    // numbers and not those of the 15 welded particles.
    ASSERT_EQ(data->numIndices, 48u);
    for (uint32_t i = 0; i < 18; ++i)
        EXPECT_EQ(data->vertices[i].attributes[0], i);
    for (uint32_t t = 0; t < 16; ++t)
        for (uint32_t k = 0; k < 3; ++k)
            EXPECT_EQ(data->indices[3 * t + k], files.rigits[0].clothTriangles[t][k]) << t;
    // The right half hangs from the seam: its copy of each seam vertex is where the left half's is,
    // and its far corner (2.8 m from the pin at most) sags but did not fall 11 m in 1.5 s.
    for (uint32_t z = 0; z < 3; ++z) {
        const float* left = data->vertices[3 * z + 2].position;
        const float* right = data->vertices[9 + 3 * z].position;
        // Compared bit for bit, with no tolerance: both copies must take their position from the
        // same particle, not merely end up close.
        EXPECT_EQ(std::memcmp(left, right, 3 * sizeof(float)), 0) << z;
    }
    // Vertex 17 is the far corner, written at x 4 and z 2. It must end between 1.5 and 4.9: lower
    // than it started, yet still held up.
    EXPECT_GT(data->vertices[17].position[1], 5.0f - 3.5f);
    EXPECT_LT(data->vertices[17].position[1], 5.0f - 0.1f);
    ASSERT_TRUE(world.scene->deleteModel(model));
}

TEST(ClothRigit, AClothWithoutItsElementIsRefused)
{
    ModelWorld world({flagModel()});
    TestOwner owner("banner", {1, 1, 1});
    LogWatch log;
    // The owner has no "flag" entry here, so creation must return null, name the cloth in the log
    // and leave no cloth behind in the layer.
    EXPECT_EQ(world.scene->createModelForObject("flag", owner), nullptr);
    EXPECT_TRUE(log.saw("Can't map physics models [flag] cloth [flag] to model [banner]"));
    EXPECT_EQ(world.layer().getNbCloths(), 0u);
}

} // namespace
