// Cloths: a cooked sheet draping over a box, its receive buffers filled after
// every step within their sizes, and never written once the cloth is released.

#include <cstring>

#include "platform/physics/Cloth.h"
#include "tests/platform/PhysicsFixture.h"

namespace physicstest {
namespace {

// Drops a square cloth of 121 vertices into a scene and checks what the simulation writes back.
// The fixture builds a flat grid, cooks it and makes a cloth bound to a receiver, whose arrays and
// counters are filled as the scene steps. Results are therefore read from the receiver after
// stepping: where the sheet lies, what fits in small buffers, and that nothing changes after
// release.
constexpr int Side = 11;  // vertices per side of the sheet

struct Receiver {
    // Render vertices of 40 bytes: position, normal, then the renderer's own 16 bytes.
    std::vector<std::uint8_t> vertices = std::vector<std::uint8_t>(3 * Side * Side * 40);
    // Exactly the untorn sheet's 600 indices (200 triangles), while the vertex and parent arrays
    // hold three times its 121 vertices.
    std::vector<std::uint32_t> indices = std::vector<std::uint32_t>(3 * 2 * (Side - 1) * (Side - 1));
    std::vector<std::uint32_t> parents = std::vector<std::uint32_t>(3 * Side * Side);
    std::uint32_t numVertices = 0;
    std::uint32_t numIndices = 0;
    std::uint32_t numParents = 0;
    std::uint32_t dirty = 0;

    // The result points into this object, so the receiver must stay in place while a cloth bound
    // to it is stepped.
    px::MeshData meshData()
    {
        px::MeshData m;
        m.verticesPosBegin = vertices.data();
        // The normal follows the three position floats; bytes 24 to 39 of a vertex stay the
        // renderer's.
        m.verticesNormalBegin = vertices.data() + 12;
        m.verticesPosByteStride = 40;
        m.verticesNormalByteStride = 40;
        m.maxVertices = static_cast<std::uint32_t>(vertices.size() / 40);
        m.numVerticesPtr = &numVertices;
        m.indicesBegin = indices.data();
        m.indicesByteStride = 4;
        m.maxIndices = static_cast<std::uint32_t>(indices.size());
        m.numIndicesPtr = &numIndices;
        m.parentIndicesBegin = parents.data();
        m.parentIndicesByteStride = 4;
        m.maxParentIndices = static_cast<std::uint32_t>(parents.size());
        m.numParentIndicesPtr = &numParents;
        m.dirtyBufferFlagsPtr = &dirty;
        return m;
    }
    px::Vec3 position(int i) const
    {
        px::Vec3 p;
        // Copies the bytes instead of casting, which would break aliasing rules; i is not checked
        // and must stay below 363.
        std::memcpy(&p, vertices.data() + std::size_t(i) * 40, sizeof p);
        return p;
    }
};

class PhysicsClothTest : public PhysicsTest {
protected:
    // A square sheet; the first vertex takes the given flags.
    px::ClothMesh* sheet(float size, std::uint32_t firstFlags = 0)
    {
        for (int z = 0; z < Side; ++z)
            for (int x = 0; x < Side; ++x) {
                // Centres the grid: for size 2, columns 0, 5 and 10 lie at x = -1, 0 and 1.
                points.insert(points.end(), {size * (float(x) / (Side - 1) - 0.5f), 0.0f, size * (float(z) / (Side - 1) - 0.5f)});
                flags.push_back(flags.empty() ? firstFlags : 0);
            }
        for (int z = 0; z + 1 < Side; ++z)
            for (int x = 0; x + 1 < Side; ++x) {
                std::uint32_t i = std::uint32_t(z * Side + x);
                // The first cell gives 0, 11, 1 and 1, 11, 12, both wound so that their normals
                // point to +y.
                triangles.insert(triangles.end(), {i, i + Side, i + 1, i + 1, i + Side, i + Side + 1});
            }
        px::ClothMeshDesc desc;
        desc.numVertices = Side * Side;
        desc.numTriangles = static_cast<std::uint32_t>(triangles.size() / 3);
        desc.points = points.data();
        desc.triangles = triangles.data();
        desc.vertexFlags = flags.data();
        desc.vertexFlagStrideBytes = 4;
        desc.flags = px::clothmeshflag::Tearable | px::clothmeshflag::WeldVertices;
        px::MemoryPhysicsStream stream;
        if (!cooking->cookClothMesh(desc, stream))
            return nullptr;
        // Reading must start at the first cooked byte, not where writing ended.
        stream.rewind();
        return sdk->createClothMesh(stream);
    }

    px::Cloth* cloth(px::Vec3 at, Receiver& receiver)
    {
        px::ClothDesc desc;
        desc.clothMesh = sheet(2.0f);
        desc.globalPose.t = at;
        desc.thickness = 0.05f;
        desc.flags |= 0x11C0;
        desc.collisionGroup = 4;
        desc.userData = 0x05000002;
        desc.name = "cape";
        desc.meshData = receiver.meshData();
        return scene->createCloth(desc);
    }

    std::vector<float> points;
    std::vector<std::uint32_t> triangles;
    std::vector<std::uint32_t> flags;
};

TEST_F(PhysicsClothTest, DrapesOverABox)
{
    ASSERT_TRUE(box({0, 0.5f, 0}, {0.5f, 0.5f, 0.5f}, 0, 0.0f));
    Receiver receiver;
    px::Cloth* c = cloth({0, 1.5f, 0}, receiver);
    ASSERT_TRUE(c);
    EXPECT_EQ(c->getNumberOfParticles(), std::uint32_t(Side * Side));
    step(240);
    ASSERT_EQ(receiver.numVertices, std::uint32_t(Side * Side));
    EXPECT_EQ(receiver.numIndices, std::uint32_t(6 * (Side - 1) * (Side - 1)));
    EXPECT_EQ(receiver.numParents, std::uint32_t(Side * Side));
    EXPECT_EQ(receiver.dirty, px::dirtyflag::VerticesPos | px::dirtyflag::VerticesNormal | px::dirtyflag::Indices |
                                  px::dirtyflag::ParentIndices);
    // 121 / 2 = 60, which is row 5, column 5, over the middle of the box.
    const int centre = Side * Side / 2;
    const int corner = 0;
    EXPECT_NEAR(receiver.position(centre).y, 1.0f, 0.15f);
    // The box top is at 0.5 + 0.5 = 1; this bound is tighter than the 0.85 the line above allows.
    EXPECT_GT(receiver.position(centre).y, 0.95f);
    EXPECT_LT(receiver.position(corner).y, 0.9f);
    EXPECT_EQ(receiver.parents[5], 5u);
    px::Bounds3 bounds = c->getWorldBounds();
    EXPECT_LT(bounds.min.y, 0.9f);
    EXPECT_GT(bounds.max.y, 0.95f);
}

TEST_F(PhysicsClothTest, SmallReceiveBuffersGetOnlyWhatFits)
{
    Receiver receiver;
    px::MeshData small = receiver.meshData();
    small.maxVertices = 10;
    small.maxIndices = 7;
    small.maxParentIndices = 4;
    px::Cloth* c = cloth({0, 3, 0}, receiver);
    ASSERT_TRUE(c);
    c->setMeshData(small);
    step();
    EXPECT_EQ(receiver.numVertices, 10u);
    // Room for 7 indices takes two whole triangles; the seventh slot would only start a third.
    EXPECT_EQ(receiver.numIndices, 6u);
    EXPECT_EQ(receiver.numParents, 4u);
    // Vertex 10 is the first past the limit: its bytes are still zero, whereas a written one would
    // be near height 3.
    EXPECT_EQ(receiver.position(10).y, 0.0f);
}

TEST_F(PhysicsClothTest, ReleasedClothWritesNothingMore)
{
    Receiver receiver;
    px::Cloth* c = cloth({0, 3, 0}, receiver);
    ASSERT_TRUE(c);
    step();
    scene->releaseCloth(*c);
    // The marker bytes and zeroed counters make a later write show up in the checks after
    // stepping.
    std::fill(receiver.vertices.begin(), receiver.vertices.end(), 0xAB);
    receiver.numVertices = 0;
    receiver.dirty = 0;
    step(3);
    EXPECT_EQ(receiver.numVertices, 0u);
    EXPECT_EQ(receiver.dirty, 0u);
    EXPECT_EQ(receiver.vertices[0], 0xAB);
}

TEST_F(PhysicsClothTest, AttachedVerticesHold)
{
    Receiver receiver;
    px::ClothDesc cloth;
    cloth.clothMesh = sheet(2.0f, px::clothvertexflag::Attached);
    cloth.globalPose.t = {0, 3, 0};
    cloth.meshData = receiver.meshData();
    ASSERT_TRUE(scene->createCloth(cloth));
    step(80);
    EXPECT_NEAR(receiver.position(0).y, 3.0f, 1e-4f);
    // The opposite corner is free and falls more than 1 m, so the first vertex stays up by its
    // attachment, not because the cloth is at rest.
    EXPECT_LT(receiver.position(Side * Side - 1).y, 2.0f);
}

TEST_F(PhysicsClothTest, InvalidDescriptorsAndForeignMeshesAreRefused)
{
    px::ClothDesc desc;
    EXPECT_EQ(scene->createCloth(desc), nullptr);
    px::ClothMesh foreign;
    desc.clothMesh = &foreign;
    // Drops the first refusal's messages, so the text checked below must come from the foreign
    // mesh.
    output.messages.clear();
    EXPECT_EQ(scene->createCloth(desc), nullptr);
    EXPECT_TRUE(output.saw("not one of this SDK's"));
}

}  // namespace
}  // namespace physicstest
