// Cloths that tear, float and hold on: a sheet whose two edges ride on two
// actors pulling apart tears in two when tearable (its receive buffers
// follow, within their room), a cloth without gravity floats beside a
// falling box, and attached edges act on their actor one way or two ways.

#include "platform/physics/Cloth.h"
#include "tests/platform/ClothBuffers.h"
#include "tests/platform/PhysicsFixture.h"

namespace physicstest {
namespace {

constexpr int Across = 9;  // vertices along x
constexpr int Down = 5;    // vertices along z
constexpr int SheetVertices = Across * Down;
constexpr int SheetIndices = 6 * (Across - 1) * (Down - 1);

class PhysicsClothDriveTest : public PhysicsTest {
protected:
    // A 2 x 1 m sheet in the xz plane, centred on the origin of its pose; the
    // vertices of the columns asked for are attached.
    px::ClothMesh* strip(bool leftAttached, bool rightAttached)
    {
        std::vector<float> points;
        std::vector<std::uint32_t> triangles;
        std::vector<std::uint32_t> vertexFlags;
        for (int z = 0; z < Down; ++z)
            for (int x = 0; x < Across; ++x) {
                points.insert(points.end(), {2.0f * float(x) / (Across - 1) - 1.0f, 0.0f, float(z) / (Down - 1) - 0.5f});
                const bool attached = (x == 0 && leftAttached) || (x == Across - 1 && rightAttached);
                vertexFlags.push_back(attached ? px::clothvertexflag::Attached : 0u);
            }
        for (int z = 0; z + 1 < Down; ++z)
            for (int x = 0; x + 1 < Across; ++x) {
                std::uint32_t i = std::uint32_t(z * Across + x);
                triangles.insert(triangles.end(), {i, i + Across, i + 1, i + 1, i + Across, i + Across + 1});
            }
        px::ClothMeshDesc desc;
        desc.numVertices = SheetVertices;
        desc.numTriangles = static_cast<std::uint32_t>(triangles.size() / 3);
        desc.points = points.data();
        desc.triangles = triangles.data();
        desc.vertexFlags = vertexFlags.data();
        desc.vertexFlagStrideBytes = 4;
        desc.flags = px::clothmeshflag::Tearable;
        px::MemoryPhysicsStream stream;
        if (!cooking->cookClothMesh(desc, stream))
            return nullptr;
        stream.rewind();
        return sdk->createClothMesh(stream);
    }

    // A floating box, heavy unless said otherwise, around an edge of the strip at height 3.
    px::Actor* holder(float x, float mass = 1000.0f)
    {
        px::Actor* a = box({x, 3, 0}, {0.1f, 0.1f, 0.6f}, 4, mass);
        a->raiseBodyFlag(px::bodyflag::DisableGravity);
        return a;
    }

    px::ClothDesc stripDesc(px::ClothMesh* mesh, std::uint32_t flags, ClothBuffers& buffers)
    {
        px::ClothDesc desc;
        desc.clothMesh = mesh;
        desc.globalPose.t = {0, 3, 0};
        desc.thickness = 0.02f;
        desc.flags = flags;
        desc.collisionGroup = 5;
        desc.meshData = buffers.meshData();
        return desc;
    }
};

struct TearCase {
    const char* name;
    std::uint32_t flags;
    bool tears;
};

class ClothTearTable : public PhysicsClothDriveTest, public ::testing::WithParamInterface<TearCase> {};

TEST_P(ClothTearTable, PulledApartByTwoActors)
{
    const TearCase& c = GetParam();
    // Groups 5 and 4 do not collide: the holders move freely through the cloth.
    scene->setGroupCollisionFlag(4, 5, false);
    px::Actor* left = holder(-1.0f);
    px::Actor* right = holder(1.0f);
    ClothBuffers buffers(4 * SheetVertices, 4 * SheetIndices);
    px::Cloth* cloth = scene->createCloth(stripDesc(strip(true, true), c.flags, buffers));
    ASSERT_TRUE(cloth);
    left->setLinearVelocity({-1, 0, 0});
    right->setLinearVelocity({1, 0, 0});
    step(80);
    // The holders went their way: one-way attachments do not hold them back.
    EXPECT_NEAR(left->getGlobalPose().t.x, -2.0f, 0.01f);
    EXPECT_NEAR(right->getGlobalPose().t.x, 2.0f, 0.01f);
    const std::uint32_t leftCorner = 0;
    const std::uint32_t rightCorner = Across - 1;
    EXPECT_EQ(buffers.positions[leftCorner].x < -1.9f, true);
    EXPECT_EQ(buffers.positions[rightCorner].x > 1.9f, true);
    EXPECT_EQ(buffers.joined(leftCorner, rightCorner), !c.tears);
    EXPECT_EQ(cloth->getTornVertexCount() > 0, c.tears);
    // The render data follows the torn mesh: new vertices after the sheet's, each naming its parent.
    EXPECT_EQ(buffers.numVertices, SheetVertices + cloth->getTornVertexCount());
    EXPECT_EQ(buffers.numParents, buffers.numVertices);
    // Triangles keep their number; torn ones name the split vertices.
    ASSERT_EQ(buffers.numIndices, std::uint32_t(SheetIndices));
    EXPECT_EQ(std::any_of(buffers.indices.begin(), buffers.indices.begin() + SheetIndices,
                          [](std::uint32_t i) { return i >= std::uint32_t(SheetVertices); }),
              c.tears);
    for (std::uint32_t v = 0; v < buffers.numVertices; ++v)
        EXPECT_EQ(buffers.parents[v] == v, v < std::uint32_t(SheetVertices)) << v;
    for (std::uint32_t v = SheetVertices; v < buffers.numVertices; ++v)
        EXPECT_LT(buffers.parents[v], v);
    for (std::uint32_t i = 0; i < buffers.numIndices; ++i)
        ASSERT_LT(buffers.indices[i], buffers.numVertices);
}

INSTANTIATE_TEST_SUITE_P(Flags, ClothTearTable,
                         ::testing::Values(TearCase{"tearable", px::clothflag::Tearable, true},
                                           TearCase{"not_tearable", 0, false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(PhysicsClothDriveTest, TearPastTheBuffersIsRefusedOnce)
{
    scene->setGroupCollisionFlag(4, 5, false);
    px::Actor* left = holder(-1.0f);
    px::Actor* right = holder(1.0f);
    // Room for two tears' vertices only.
    ClothBuffers buffers(SheetVertices + 4, 4 * SheetIndices);
    px::Cloth* cloth = scene->createCloth(stripDesc(strip(true, true), px::clothflag::Tearable, buffers));
    ASSERT_TRUE(cloth);
    left->setLinearVelocity({-1, 0, 0});
    right->setLinearVelocity({1, 0, 0});
    output.messages.clear();
    step(80);
    EXPECT_EQ(cloth->getTornVertexCount(), 4u);
    EXPECT_EQ(buffers.numVertices, std::uint32_t(SheetVertices + 4));
    EXPECT_EQ(std::count_if(output.messages.begin(), output.messages.end(),
                            [](const std::string& m) { return m.find("cloth tear refused") != std::string::npos; }),
              1);
}

struct GravityCase {
    const char* name;
    std::uint32_t flags;
    float clothDrop;  // after 80 steps
};

class ClothGravityTable : public PhysicsClothDriveTest, public ::testing::WithParamInterface<GravityCase> {};

TEST_P(ClothGravityTable, FloatsWithoutGravityWhileABoxFalls)
{
    const GravityCase& c = GetParam();
    px::Actor* falling = box({3, 3, 0}, {0.2f, 0.2f, 0.2f});
    ClothBuffers buffers(SheetVertices, SheetIndices);
    ASSERT_TRUE(scene->createCloth(stripDesc(strip(false, false), c.flags, buffers)));
    step(80);
    // One second of free fall: g / 2.
    EXPECT_NEAR(3.0f - falling->getGlobalPose().t.y, 4.905f, 0.1f);
    EXPECT_NEAR(3.0f - buffers.positions[SheetVertices / 2].y, c.clothDrop, 0.1f);
}

INSTANTIATE_TEST_SUITE_P(Flags, ClothGravityTable,
                         ::testing::Values(GravityCase{"gravity", px::clothflag::Gravity, 4.905f},
                                           GravityCase{"no_gravity", 0, 0.0f}),
                         [](const auto& info) { return std::string(info.param.name); });

struct AttachmentCase {
    const char* name;
    std::uint32_t flags;
    float coefficient;
    float dropAbove;  // the holder's drop after 80 steps lies between these
    float dropBelow;
};

class ClothAttachmentTable : public PhysicsClothDriveTest, public ::testing::WithParamInterface<AttachmentCase> {};

TEST_P(ClothAttachmentTable, HangingClothActsOnItsHolder)
{
    const AttachmentCase& c = GetParam();
    scene->setGroupCollisionFlag(4, 5, false);
    // A 1 kg holder without gravity; the 2 kg sheet hangs from it by its left edge.
    px::Actor* light = holder(-1.0f, 1.0f);
    ClothBuffers buffers(SheetVertices, SheetIndices);
    px::ClothDesc desc = stripDesc(strip(true, false), px::clothflag::Gravity | c.flags, buffers);
    desc.attachmentResponseCoefficient = c.coefficient;
    ASSERT_TRUE(scene->createCloth(desc));
    step(80);
    const float drop = 3.0f - light->getGlobalPose().t.y;
    EXPECT_GT(drop, c.dropAbove);
    EXPECT_LT(drop, c.dropBelow);
    // The attached corner stays with its holder either way (two-way anchors give a little).
    EXPECT_LT((buffers.positions[0] - light->getGlobalPose().transform({0, 0, -0.5f})).magnitude(), 0.2f);
}

INSTANTIATE_TEST_SUITE_P(
    Responses, ClothAttachmentTable,
    ::testing::Values(AttachmentCase{"one_way", 0, 1.0f, -1e-4f, 1e-4f},
                      AttachmentCase{"two_way_zero", px::clothflag::CollisionTwoway, 0.0f, -1e-4f, 1e-4f},
                      // Two ways the sheet drags its holder down: a 1 kg holder under a 2 kg sheet.
                      AttachmentCase{"two_way_half", px::clothflag::CollisionTwoway, 0.5f, 2.4f, 2.8f},
                      AttachmentCase{"two_way_full", px::clothflag::CollisionTwoway, 1.0f, 2.5f, 2.9f}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(PhysicsClothDriveTest, ReleasedHolderLeavesItsVerticesInPlace)
{
    scene->setGroupCollisionFlag(4, 5, false);
    px::Actor* left = holder(-1.0f);
    ClothBuffers buffers(SheetVertices, SheetIndices);
    ASSERT_TRUE(scene->createCloth(stripDesc(strip(true, false), px::clothflag::Gravity, buffers)));
    left->setLinearVelocity({0, 1, 0});
    step(8);
    const px::Vec3 corner = buffers.positions[0];
    scene->releaseActor(*left);
    step(8);
    EXPECT_LT((buffers.positions[0] - corner).magnitude(), 1e-3f);
}

TEST_F(PhysicsClothDriveTest, CoefficientsAndTearFactorMustBeUsable)
{
    ClothBuffers buffers(SheetVertices, SheetIndices);
    px::ClothDesc base = stripDesc(strip(false, false), 0, buffers);
    EXPECT_TRUE(base.isValid());
    std::vector<std::function<void(px::ClothDesc&)>> spoil = {
        [](px::ClothDesc& d) { d.attachmentResponseCoefficient = std::nanf(""); },
        [](px::ClothDesc& d) { d.attachmentResponseCoefficient = 1.5f; },
        [](px::ClothDesc& d) { d.attachmentTearFactor = INFINITY; },
        [](px::ClothDesc& d) { d.tearFactor = 1.0f; },
        [](px::ClothDesc& d) { d.tearFactor = std::nanf(""); },
        [](px::ClothDesc& d) { d.solverIterations = 0; },
        [](px::ClothDesc& d) { d.solverIterations = px::MaxSolverIterations + 1; },
    };
    for (const auto& change : spoil) {
        px::ClothDesc desc = base;
        change(desc);
        EXPECT_FALSE(desc.isValid());
        EXPECT_EQ(scene->createCloth(desc), nullptr);
    }
    base.solverIterations = px::MaxSolverIterations;
    EXPECT_TRUE(scene->createCloth(base));
}

}  // namespace
}  // namespace physicstest
