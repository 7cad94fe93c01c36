// Welding at cloth cooking: a sheet written as two halves with their seam
// vertices twice holds together at the seam when its coincident vertices are
// welded into one particle, and falls apart when they are not; the receive
// buffers keep the halves' own vertices, each written at its particle.

#include <algorithm>
#include <functional>
#include <ostream>

#include "platform/physics/Cloth.h"
#include "platform/physics/Snapshot.h"
#include "tests/platform/ClothBuffers.h"
#include "tests/platform/PhysicsFixture.h"

namespace physicstest {
namespace {

constexpr int SeamColumns = 4;  // vertices along x in each half, the seam column included
constexpr int SeamRows = 4;     // vertices along z
constexpr int SeamHalfVertices = SeamColumns * SeamRows;
constexpr int SeamSourceVertices = 2 * SeamHalfVertices;
constexpr int SeamSourceTriangles = 2 * 2 * (SeamColumns - 1) * (SeamRows - 1);
constexpr float SeamHeight = 3.0f;

// A 2 x 1 m sheet in the xz plane from x = -1 to 1, written as a left half
// (x -1..0) and a right half (x gap..1 + gap), each with its own seam column.
struct SeamedSheet {
    SeamedSheet(float gap, bool anchorLeftEdge)
    {
        for (int half = 0; half < 2; ++half)
            for (int z = 0; z < SeamRows; ++z)
                for (int x = 0; x < SeamColumns; ++x) {
                    const float at = float(x) / (SeamColumns - 1) + (half == 0 ? -1.0f : gap);
                    points.insert(points.end(), {at, 0.0f, float(z) / (SeamRows - 1) - 0.5f});
                    flags.push_back(anchorLeftEdge && half == 0 && x == 0 ? px::clothvertexflag::Attached : 0u);
                }
        for (std::uint32_t half = 0; half < 2; ++half)
            for (int z = 0; z + 1 < SeamRows; ++z)
                for (int x = 0; x + 1 < SeamColumns; ++x) {
                    const std::uint32_t i = half * SeamHalfVertices + std::uint32_t(z * SeamColumns + x);
                    triangles.insert(triangles.end(), {i, i + SeamColumns, i + 1, i + 1, i + SeamColumns, i + SeamColumns + 1});
                }
    }

    static std::uint32_t vertex(int half, int x, int z) { return std::uint32_t(half * SeamHalfVertices + z * SeamColumns + x); }

    px::ClothMeshDesc desc(bool weld, float distance) const
    {
        px::ClothMeshDesc d;
        d.numVertices = SeamSourceVertices;
        d.numTriangles = SeamSourceTriangles;
        d.points = points.data();
        d.triangles = triangles.data();
        d.vertexFlags = flags.data();
        d.vertexFlagStrideBytes = 4;
        d.flags = px::clothmeshflag::Tearable | (weld ? px::clothmeshflag::WeldVertices : 0u);
        d.weldingDistance = distance;
        return d;
    }

    std::vector<float> points;
    std::vector<std::uint32_t> triangles;
    std::vector<std::uint32_t> flags;
};

// Receive buffers for a sheet of the given number of vertices, with room for
// three indices per vertex.
struct WeldBuffers : ClothBuffers {
    explicit WeldBuffers(std::uint32_t room) : ClothBuffers(room, 3 * room) {}
};

class PhysicsClothWeldTest : public PhysicsTest {
protected:
    px::ClothMesh* cook(const px::ClothMeshDesc& desc)
    {
        px::MemoryPhysicsStream stream;
        if (!cooking->cookClothMesh(desc, stream))
            return nullptr;
        stream.rewind();
        return sdk->createClothMesh(stream);
    }

    px::Cloth* create(px::ClothMesh* mesh, std::uint32_t flags, WeldBuffers& buffers, float stretchingStiffness = 1.0f)
    {
        px::ClothDesc desc;
        desc.clothMesh = mesh;
        desc.stretchingStiffness = stretchingStiffness;
        desc.globalPose.t = {0, SeamHeight, 0};
        desc.thickness = 0.02f;
        desc.flags = flags;
        desc.collisionGroup = 5;
        desc.meshData = buffers.meshData();
        return scene->createCloth(desc);
    }

    // A welded tearable sheet whose outer edges ride on heavy holders pulled
    // apart for a second (groups 4 and 5 do not collide): it tears at the seam.
    px::Cloth* tearApart(WeldBuffers& buffers, std::uint32_t flags = px::clothflag::Tearable, int steps = 80)
    {
        scene->setGroupCollisionFlag(4, 5, false);
        SeamedSheet sheet(0.0f, true);
        for (int z = 0; z < SeamRows; ++z)
            sheet.flags[SeamedSheet::vertex(1, SeamColumns - 1, z)] = px::clothvertexflag::Attached;
        px::Actor* left = box({-1, SeamHeight, 0}, {0.1f, 0.1f, 0.6f}, 4, 1000.0f);
        px::Actor* right = box({1, SeamHeight, 0}, {0.1f, 0.1f, 0.6f}, 4, 1000.0f);
        left->raiseBodyFlag(px::bodyflag::DisableGravity);
        right->raiseBodyFlag(px::bodyflag::DisableGravity);
        px::ClothMesh* mesh = cook(sheet.desc(true, 0.0001f));
        px::Cloth* cloth = mesh ? create(mesh, flags, buffers) : nullptr;
        if (!cloth)
            return nullptr;
        left->setLinearVelocity({-1, 0, 0});
        right->setLinearVelocity({1, 0, 0});
        step(steps);
        return cloth;
    }

    // The SDK released and made again, as a game's reset does before a load.
    void freshSdk()
    {
        scene = nullptr;
        sdk.reset();
        sdk = px::createPhysicsSDK(px::SdkVersion, &allocator, &output, px::SdkDesc{}, nullptr);
    }

    // The snapshot restored into a fresh SDK, whose scene becomes the test's:
    // its one cloth, or null.
    px::Cloth* restore(const std::vector<std::uint8_t>& bytes)
    {
        freshSdk();
        auto collection = px::loadCollection(bytes, &output);
        if (!collection || !px::instantiateCollection(*collection, *sdk, nullptr) || sdk->getNbScenes() != 1)
            return nullptr;
        scene = sdk->getScene(0);
        return scene->getNbCloths() == 1 ? scene->getCloth(0) : nullptr;
    }
};

struct WeldCase {
    const char* name;
    bool weld;
    float distance;
    float gap;  // between the two seam columns
    bool merges;
};

class ClothWeldTable : public PhysicsClothWeldTest, public ::testing::WithParamInterface<WeldCase> {};

TEST_P(ClothWeldTable, TheFreeHalfHangsFromTheSeamOnlyWhenWelded)
{
    const WeldCase& c = GetParam();
    const SeamedSheet sheet(c.gap, true);
    px::ClothMesh* mesh = cook(sheet.desc(c.weld, c.distance));
    ASSERT_TRUE(mesh);
    WeldBuffers buffers(3 * SeamSourceVertices);
    px::Cloth* cloth = create(mesh, px::clothflag::Gravity | px::clothflag::Bending, buffers);
    ASSERT_TRUE(cloth);
    EXPECT_EQ(cloth->getNumberOfParticles(), std::uint32_t(c.merges ? SeamSourceVertices - SeamRows : SeamSourceVertices));
    step(80);

    // The buffers keep both halves' vertices and the source's own triangles.
    ASSERT_EQ(buffers.numVertices, std::uint32_t(SeamSourceVertices));
    ASSERT_EQ(buffers.numParents, std::uint32_t(SeamSourceVertices));
    ASSERT_EQ(buffers.numIndices, std::uint32_t(3 * SeamSourceTriangles));
    EXPECT_TRUE(std::equal(sheet.triangles.begin(), sheet.triangles.end(), buffers.indices.begin()));
    for (std::uint32_t v = 0; v < buffers.numParents; ++v)
        EXPECT_EQ(buffers.parents[v], v);

    for (int z = 0; z < SeamRows; ++z) {
        const px::Vec3 left = buffers.positions[SeamedSheet::vertex(0, SeamColumns - 1, z)];
        const px::Vec3 right = buffers.positions[SeamedSheet::vertex(1, 0, z)];
        // A welded seam is one particle: both halves' seam vertices are written at it.
        EXPECT_EQ(left == right, c.merges) << z;
        // The anchored edge holds either way.
        EXPECT_NEAR(buffers.positions[SeamedSheet::vertex(0, 0, z)].y, SeamHeight, 1e-4f) << z;
    }
    // One second: a free half falls g / 2 = 4.9 m; a welded one hangs within
    // the sheet's 2 m (and its stretch) of the anchored edge.
    const float farDrop = SeamHeight - buffers.positions[SeamedSheet::vertex(1, SeamColumns - 1, SeamRows / 2)].y;
    if (c.merges) {
        EXPECT_LT(farDrop, 2.5f);
        EXPECT_GT(farDrop, 0.5f);
    } else {
        EXPECT_NEAR(farDrop, 4.905f, 0.1f);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Seams, ClothWeldTable,
    ::testing::Values(WeldCase{"welded", true, 0.0001f, 0.0f, true},
                      WeldCase{"weld_off", false, 0.0001f, 0.0f, false},
                      WeldCase{"gap_past_the_distance", true, 0.0001f, 0.001f, false},
                      WeldCase{"gap_within_the_distance", true, 0.01f, 0.001f, true},
                      WeldCase{"zero_distance", true, 0.0f, 0.0f, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(PhysicsClothWeldTest, AParticleTakesTheFlagsOfAllItsVertices)
{
    // Only the right half's seam vertices are attached: welded, the left half hangs from them too.
    SeamedSheet sheet(0.0f, false);
    for (int z = 0; z < SeamRows; ++z)
        sheet.flags[SeamedSheet::vertex(1, 0, z)] = px::clothvertexflag::Attached;
    px::ClothMesh* mesh = cook(sheet.desc(true, 0.0001f));
    ASSERT_TRUE(mesh);
    WeldBuffers buffers(SeamSourceVertices);
    ASSERT_TRUE(create(mesh, px::clothflag::Gravity, buffers));
    step(80);
    for (int z = 0; z < SeamRows; ++z)
        EXPECT_NEAR(buffers.positions[SeamedSheet::vertex(0, SeamColumns - 1, z)].y, SeamHeight, 1e-4f) << z;
    EXPECT_LT(SeamHeight - buffers.positions[SeamedSheet::vertex(0, 0, 1)].y, 1.5f);
}

TEST_F(PhysicsClothWeldTest, ATriangleWeldedFlatGoesAndTheRestStays)
{
    // Two triangles; the second has two corners 1 mm apart, which weld into one.
    const std::vector<float> points{0, 0, 0, 1, 0, 0, 0, 0, 1, 1, 0, 1, 1.001f, 0, 1};
    const std::vector<std::uint32_t> triangles{0, 2, 1, 1, 2, 3, 1, 3, 4};
    px::ClothMeshDesc desc;
    desc.numVertices = 5;
    desc.numTriangles = 3;
    desc.points = points.data();
    desc.triangles = triangles.data();
    desc.flags = px::clothmeshflag::WeldVertices;
    desc.weldingDistance = 0.01f;
    px::ClothMesh* mesh = cook(desc);
    ASSERT_TRUE(mesh);
    EXPECT_EQ(mesh->points.size(), 4u);
    EXPECT_EQ(mesh->indices, (std::vector<std::uint32_t>{0, 2, 1, 1, 2, 3}));
    EXPECT_EQ(mesh->renderIndices, (std::vector<std::uint32_t>{0, 2, 1, 1, 2, 3}));
    EXPECT_EQ(mesh->vertexParticles, (std::vector<std::uint32_t>{0, 1, 2, 3, 3}));
    // The dropped triangle's extra vertex is still written, at the particle it welded to.
    WeldBuffers buffers(5);
    ASSERT_TRUE(create(mesh, px::clothflag::Gravity, buffers));
    step(4);
    ASSERT_EQ(buffers.numVertices, 5u);
    EXPECT_EQ(buffers.numIndices, 6u);
    EXPECT_EQ(buffers.positions[4], buffers.positions[3]);
}

TEST_F(PhysicsClothWeldTest, WeldingThatLeavesNoTriangleOrABadDistanceIsRefused)
{
    // A sliver 1 mm wide: welded at 1 cm, nothing of it is left.
    const std::vector<float> points{0, 0, 0, 1, 0, 0, 0.001f, 0, 0};
    const std::vector<std::uint32_t> triangles{0, 1, 2};
    px::ClothMeshDesc sliver;
    sliver.numVertices = 3;
    sliver.numTriangles = 1;
    sliver.points = points.data();
    sliver.triangles = triangles.data();
    sliver.flags = px::clothmeshflag::WeldVertices;
    sliver.weldingDistance = 0.01f;
    px::MemoryPhysicsStream stream;
    EXPECT_FALSE(cooking->cookClothMesh(sliver, stream));
    EXPECT_TRUE(output.saw("welding left no triangle"));
    EXPECT_TRUE(stream.bytes().empty());

    const SeamedSheet sheet(0.0f, false);
    for (float distance : {-0.001f, std::nanf(""), INFINITY}) {
        px::ClothMeshDesc desc = sheet.desc(true, 0.0f);
        desc.weldingDistance = distance;
        EXPECT_FALSE(desc.isValid()) << distance;
        px::MemoryPhysicsStream refused;
        EXPECT_FALSE(cooking->cookClothMesh(desc, refused)) << distance;
    }
}

TEST_F(PhysicsClothWeldTest, ADamagedWeldingMapIsRefusedByTheReader)
{
    const SeamedSheet sheet(0.0f, false);
    px::ClothMesh welded;
    {
        px::MemoryPhysicsStream stream;
        ASSERT_TRUE(cooking->cookClothMesh(sheet.desc(true, 0.0001f), stream));
        stream.rewind();
        ASSERT_TRUE(px::readCookedClothMesh(stream, welded));
        ASSERT_FALSE(welded.vertexParticles.empty());
    }
    std::vector<std::function<void(px::ClothMesh&)>> spoil = {
        // A source vertex naming no particle.
        [](px::ClothMesh& m) { m.vertexParticles[3] = std::uint32_t(m.points.size()); },
        // A source triangle off its particle triangle.
        [](px::ClothMesh& m) { std::swap(m.renderIndices[0], m.renderIndices[1]); },
        // A source corner past the source vertices.
        [](px::ClothMesh& m) { m.renderIndices[2] = std::uint32_t(m.vertexParticles.size()); },
        // Fewer source vertices than particles.
        [](px::ClothMesh& m) { m.vertexParticles.resize(3); },
    };
    for (std::size_t i = 0; i < spoil.size(); ++i) {
        px::ClothMesh damaged = welded;
        spoil[i](damaged);
        px::MemoryPhysicsStream stream;
        px::writeCookedClothMesh(damaged, stream);
        stream.rewind();
        EXPECT_EQ(sdk->createClothMesh(stream), nullptr) << i;
        // Handed over without a reader (as a snapshot's collection may be), the cloth refuses it.
        px::ClothDesc desc;
        desc.clothMesh = sdk->adoptClothMesh(std::make_shared<px::ClothMesh>(damaged));
        output.messages.clear();
        EXPECT_EQ(scene->createCloth(desc), nullptr) << i;
        EXPECT_TRUE(output.saw("welded vertices do not match")) << i;
    }
    // A map claiming far more source vertices than the stream holds stops at the stream's end.
    {
        px::ClothMesh unwelded = welded;
        unwelded.vertexParticles.clear();
        unwelded.renderIndices.clear();
        px::MemoryPhysicsStream stream;
        px::writeCookedClothMesh(unwelded, stream);
        stream.bytes().resize(stream.bytes().size() - 8);
        stream.storeDword(4'000'000).storeDword(0).storeDword(1);
        EXPECT_EQ(sdk->createClothMesh(stream), nullptr);
        EXPECT_TRUE(stream.overrun());
    }
    // Cut anywhere inside the welding map, the stream is refused too.
    px::MemoryPhysicsStream whole;
    px::writeCookedClothMesh(welded, whole);
    for (std::size_t cut : {std::size_t(12), std::size_t(8), std::size_t(4)}) {
        px::MemoryPhysicsStream stream(std::vector<std::uint8_t>(whole.bytes().begin(), whole.bytes().end() - std::ptrdiff_t(cut)));
        EXPECT_EQ(sdk->createClothMesh(stream), nullptr) << cut;
    }
}

TEST_F(PhysicsClothWeldTest, AWeldedSheetTornApartKeepsItsBuffersWhole)
{
    WeldBuffers buffers(3 * SeamSourceVertices);
    px::Cloth* cloth = tearApart(buffers);
    ASSERT_TRUE(cloth);
    const std::uint32_t leftCorner = SeamedSheet::vertex(0, 0, 0);
    const std::uint32_t rightCorner = SeamedSheet::vertex(1, SeamColumns - 1, 0);
    EXPECT_LT(buffers.positions[leftCorner].x, -1.9f);
    EXPECT_GT(buffers.positions[rightCorner].x, 1.9f);
    EXPECT_FALSE(buffers.joined(leftCorner, rightCorner));
    // Vertices made by tearing follow the source's, each naming an earlier one as its parent.
    EXPECT_EQ(buffers.numVertices, SeamSourceVertices + cloth->getTornVertexCount());
    EXPECT_EQ(buffers.numParents, buffers.numVertices);
    ASSERT_EQ(buffers.numIndices, std::uint32_t(3 * SeamSourceTriangles));
    for (std::uint32_t v = SeamSourceVertices; v < buffers.numVertices; ++v)
        EXPECT_LT(buffers.parents[v], v);
    for (std::uint32_t i = 0; i < buffers.numIndices; ++i)
        ASSERT_LT(buffers.indices[i], buffers.numVertices);
    // Every vertex written lies on a particle of the cloth.
    const std::vector<px::Vec3> particles = cloth->getPositions();
    for (std::uint32_t v = 0; v < buffers.numVertices; ++v)
        EXPECT_NE(std::find(particles.begin(), particles.end(), buffers.positions[v]), particles.end()) << v;
}

TEST_F(PhysicsClothWeldTest, ASnapshotBringsBackTheWeldedSheet)
{
    const SeamedSheet sheet(0.0f, true);
    WeldBuffers before(SeamSourceVertices);
    ASSERT_TRUE(create(cook(sheet.desc(true, 0.0001f)), px::clothflag::Gravity, before));
    step(20);
    auto collection = px::loadCollection(px::saveCollection(*px::extractCollectionSDK(*sdk, "weld")), &output);
    ASSERT_TRUE(collection);
    ASSERT_EQ(collection->clothMeshes.size(), 1u);
    EXPECT_EQ(collection->clothMeshes[0].vertexParticles.size(), std::size_t(SeamSourceVertices));

    // Restored into a fresh SDK, the cloth writes both halves at their shared particles again.
    freshSdk();
    ASSERT_TRUE(px::instantiateCollection(*collection, *sdk, nullptr));
    ASSERT_EQ(sdk->getNbScenes(), 1u);
    scene = sdk->getScene(0);
    ASSERT_EQ(scene->getNbCloths(), 1u);
    px::Cloth& restored = *scene->getCloth(0);
    EXPECT_EQ(restored.getNumberOfParticles(), std::uint32_t(SeamSourceVertices - SeamRows));
    WeldBuffers after(SeamSourceVertices);
    restored.setMeshData(after.meshData());
    step();
    ASSERT_EQ(after.numVertices, std::uint32_t(SeamSourceVertices));
    for (int z = 0; z < SeamRows; ++z)
        EXPECT_EQ(after.positions[SeamedSheet::vertex(0, SeamColumns - 1, z)], after.positions[SeamedSheet::vertex(1, 0, z)]) << z;
}

// What a torn cloth has and writes at one moment.
struct TornState {
    explicit TornState(px::Cloth& cloth) : buffers(3 * SeamSourceVertices)
    {
        particles = cloth.getPositions();
        velocities = cloth.getVelocities();
        tears = cloth.getTears();
        tornVertices = cloth.getTornVertexCount();
        cloth.setMeshData(buffers.meshData());
        cloth.fillReceiveBuffers();
    }

    std::vector<px::Vec3> particles;
    std::vector<px::Vec3> velocities;
    std::vector<px::ClothTear> tears;
    std::uint32_t tornVertices = 0;
    WeldBuffers buffers;
};

TEST_F(PhysicsClothWeldTest, ASnapshotBringsBackTheTornSheetTornWhereItWas)
{
    WeldBuffers buffers(3 * SeamSourceVertices);
    px::Cloth* cloth = tearApart(buffers, px::clothflag::Tearable | px::clothflag::Bending);
    ASSERT_TRUE(cloth);
    ASSERT_GT(cloth->getTornVertexCount(), 0u);
    ASSERT_GT(cloth->getNumberOfParticles(), std::uint32_t(SeamSourceVertices - SeamRows));
    const TornState saved(*cloth);
    // Both kinds of link broke: stretching ones across the seam, and the bending ones over them.
    const auto bending = [](const px::ClothTear& tear) { return tear.bending; };
    EXPECT_TRUE(std::any_of(saved.tears.begin(), saved.tears.end(), bending));
    EXPECT_FALSE(std::all_of(saved.tears.begin(), saved.tears.end(), bending));
    const std::vector<std::uint8_t> bytes = px::saveCollection(*px::extractCollectionSDK(*sdk, "torn"));

    px::Cloth* restored = restore(bytes);
    ASSERT_TRUE(restored);
    const TornState now(*restored);
    EXPECT_EQ(now.particles, saved.particles);
    EXPECT_EQ(now.velocities, saved.velocities);
    EXPECT_EQ(now.tears, saved.tears);
    EXPECT_EQ(now.tornVertices, saved.tornVertices);
    // The torn cloth's render data: the same vertices at the same places, the
    // same triangles over them and the same parents.
    ASSERT_EQ(now.buffers.numVertices, saved.buffers.numVertices);
    ASSERT_EQ(now.buffers.numIndices, saved.buffers.numIndices);
    ASSERT_EQ(now.buffers.numParents, saved.buffers.numParents);
    EXPECT_EQ(now.buffers.positions, saved.buffers.positions);
    EXPECT_EQ(now.buffers.indices, saved.buffers.indices);
    EXPECT_EQ(now.buffers.parents, saved.buffers.parents);
    EXPECT_FALSE(now.buffers.joined(SeamedSheet::vertex(0, 0, 0), SeamedSheet::vertex(1, SeamColumns - 1, 0)));
    // Saved again, the restored world gives the same bytes.
    EXPECT_EQ(px::saveCollection(*px::extractCollectionSDK(*sdk, "torn")), bytes);

    // It goes on tearing from there: a later tear numbers its vertices after the restored ones.
    const std::uint32_t tornBefore = restored->getTornVertexCount();
    restored->setMeshData(buffers.meshData());
    step(40);
    EXPECT_GE(restored->getTornVertexCount(), tornBefore);
    EXPECT_EQ(buffers.numVertices, SeamSourceVertices + restored->getTornVertexCount());
}

TEST_F(PhysicsClothWeldTest, AnOlderSnapshotWithoutTearsBringsATornSheetBackWholeWhereItWas)
{
    WeldBuffers buffers(3 * SeamSourceVertices);
    px::Cloth* cloth = tearApart(buffers);
    ASSERT_TRUE(cloth);
    const TornState saved(*cloth);
    ASSERT_FALSE(saved.tears.empty());
    // The older form is this one without the tear and attachment lists, which
    // the sheet, the last record, ends with: a count and nine bytes a tear, a
    // count and 24 bytes an attachment.
    std::vector<std::uint8_t> bytes = px::saveCollection(*px::extractCollectionSDK(*sdk, "torn"));
    ASSERT_EQ(bytes[4], 4);
    bytes[4] = 3;
    bytes.resize(bytes.size() - 4 - 9 * saved.tears.size() - 4 - 24 * cloth->getAttachments().size());

    px::Cloth* restored = restore(bytes);
    ASSERT_TRUE(restored);
    // Whole again, its mesh's particles where they were.
    EXPECT_EQ(restored->getTornVertexCount(), 0u);
    const std::vector<px::Vec3> particles = restored->getPositions();
    ASSERT_EQ(particles.size(), std::size_t(SeamSourceVertices - SeamRows));
    EXPECT_TRUE(std::equal(particles.begin(), particles.end(), saved.particles.begin()));
}

TEST_F(PhysicsClothWeldTest, ATearOrAHoldTheClothCannotTakeLeavesThatClothOutAndTheRestIn)
{
    WeldBuffers buffers(3 * SeamSourceVertices);
    ASSERT_TRUE(tearApart(buffers));
    auto collection = px::extractCollectionSDK(*sdk, "torn");
    ASSERT_FALSE(collection->scenes[0].cloths[0].tears.empty());
    ASSERT_EQ(collection->scenes[0].cloths[0].attachments.size(), std::size_t(2 * SeamRows));
    struct Case {
        const char* name;
        std::function<void(px::ClothRecord&)> change;
    };
    const Case cases[] = {
        {"a link to itself", [](px::ClothRecord& r) { r.tears[0].node[1] = r.tears[0].node[0]; }},
        {"the other kind of link", [](px::ClothRecord& r) { r.tears[0].bending = !r.tears[0].bending; }},
        {"a vertex that is not attached", [](px::ClothRecord& r) { r.attachments[0].attachment.node = 1; }},
        {"a vertex held twice", [](px::ClothRecord& r) { r.attachments[1].attachment.node = r.attachments[0].attachment.node; }},
    };
    for (const Case& c : cases) {
        px::Collection changed = *collection;
        c.change(changed.scenes[0].cloths[0]);
        freshSdk();
        output.messages.clear();
        ASSERT_TRUE(px::instantiateCollection(changed, *sdk, nullptr)) << c.name;
        EXPECT_EQ(sdk->getScene(0)->getNbCloths(), 0u) << c.name;
        EXPECT_EQ(sdk->getScene(0)->getNbActors(), 2u) << c.name;
        EXPECT_TRUE(output.saw("a cloth's tears, particles or attachments do not fit its mesh")) << c.name;
    }
}

// A sheet saved while it moves: hanging from its left edge, whole or torn by
// its right half pulled out, or torn apart by the holders its edges ride on,
// one way or both ways. Restored into a fresh SDK it moves on as the saved one
// did: its rest shape is the mesh's, not the one it was saved in, and its
// edges ride on the same holders.
enum class SheetMotion { Hanging, Pulled, Carried, Anchored };

struct SheetCase {
    const char* name;
    SheetMotion motion;
    bool torn;  // when saved; two-way anchors give, so that sheet holds together

    friend void PrintTo(const SheetCase& c, std::ostream* out) { *out << c.name; }
};

class RestoredSheetTable : public PhysicsClothWeldTest, public ::testing::WithParamInterface<SheetCase> {
protected:
    // The sheet in motion, after its first steps.
    px::Cloth* start(WeldBuffers& buffers)
    {
        constexpr std::uint32_t Tearing = px::clothflag::Gravity | px::clothflag::Bending | px::clothflag::Tearable;
        switch (GetParam().motion) {
        case SheetMotion::Carried:
            return tearApart(buffers, Tearing, 30);
        case SheetMotion::Anchored:
            return tearApart(buffers, Tearing | px::clothflag::CollisionTwoway, 30);
        case SheetMotion::Hanging:
        case SheetMotion::Pulled:
            break;
        }
        // Soft, so that a pulled half stays stretched past the tear factor through the step.
        const SeamedSheet sheet(0.0f, true);
        px::Cloth* cloth = create(cook(sheet.desc(true, 0.0001f)), Tearing, buffers, 0.2f);
        if (!cloth)
            return nullptr;
        step(10);
        if (GetParam().motion == SheetMotion::Pulled) {
            std::vector<px::Vec3> positions = cloth->getPositions();
            for (px::Vec3& p : positions)
                if (p.x > 0.4f)
                    p.x += 2.0f;
            cloth->setPositions(positions);
        }
        step(20);
        return cloth;
    }
};

TEST_P(RestoredSheetTable, MovesOnAsTheSavedOneDid)
{
    WeldBuffers buffers(3 * SeamSourceVertices);
    px::Cloth* cloth = start(buffers);
    ASSERT_TRUE(cloth);
    ASSERT_EQ(cloth->getTornVertexCount() > 0, GetParam().torn);
    const std::vector<px::ClothAttachment> attachments = cloth->getAttachments();
    const SheetMotion motion = GetParam().motion;
    const px::ClothHold hold = motion == SheetMotion::Carried    ? px::ClothHold::Carried
                               : motion == SheetMotion::Anchored ? px::ClothHold::Anchored
                                                                 : px::ClothHold::World;
    // The left edge, and the right one too when they ride on holders.
    ASSERT_EQ(attachments.size(), std::size_t((hold == px::ClothHold::World ? 1 : 2) * SeamRows));
    for (const px::ClothAttachment& a : attachments)
        EXPECT_EQ(a.hold, hold) << a.node;
    const std::vector<std::uint8_t> bytes = px::saveCollection(*px::extractCollectionSDK(*sdk, "moving"));
    step(40);
    const std::vector<px::Vec3> onward = cloth->getPositions();

    px::Cloth* again = restore(bytes);
    ASSERT_TRUE(again);
    // The same holds, on the restored holders.
    const std::vector<px::ClothAttachment> held = again->getAttachments();
    ASSERT_EQ(held.size(), attachments.size());
    for (std::size_t i = 0; i < held.size(); ++i) {
        EXPECT_EQ(held[i].node, attachments[i].node) << i;
        EXPECT_EQ(held[i].hold, attachments[i].hold) << i;
        EXPECT_EQ(held[i].local, attachments[i].local) << i;
        EXPECT_EQ(held[i].actor != nullptr, attachments[i].actor != nullptr) << i;
    }
    step(40);
    const std::vector<px::Vec3> restored = again->getPositions();
    ASSERT_EQ(restored.size(), onward.size());
    for (std::size_t i = 0; i < onward.size(); ++i) {
        EXPECT_NEAR(restored[i].x, onward[i].x, 1e-4f) << i;
        EXPECT_NEAR(restored[i].y, onward[i].y, 1e-4f) << i;
        EXPECT_NEAR(restored[i].z, onward[i].z, 1e-4f) << i;
    }
}

INSTANTIATE_TEST_SUITE_P(Sheets, RestoredSheetTable,
                         ::testing::Values(SheetCase{"hanging", SheetMotion::Hanging, false},
                                           SheetCase{"pulled", SheetMotion::Pulled, true},
                                           SheetCase{"carried", SheetMotion::Carried, true},
                                           SheetCase{"anchored", SheetMotion::Anchored, false}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace physicstest
