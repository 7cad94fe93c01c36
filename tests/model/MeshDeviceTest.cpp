// Meshes on the null device, read from the call log: static draws, buffer
// failures, CPU skinning, instance groups, idle release and device loss.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "model/MeshInstance.h"
#include "tests/model/ModelFixture.h"
#include "tests/support/LogWatch.h"

namespace {

using modeltest::ModelFixture;
using testsupport::LogWatch;
namespace gfx = platform::gfx;

// A model element level as grouping sees it.
class Member final : public MeshInstanceMember {
public:
    // Members built with the same `key` are meant to be grouped together; a test passes a
    // different one to get a member that stays apart.
    explicit Member(std::string name, Matrix43 world = Matrix43::identity(), int32_t key = 1)
        : name_(std::move(name)), world_(world)
    {
        key_.value0 = key;
    }
    MeshInstanceKey instanceKey(int) const override { return key_; }
    Matrix43 elementWorldMatrix(int) const override { return world_; }
    // The mesh reports grouping through this call, and the tests read the recorded flag to see
    // which members it took.
    void setElementInstanced(int, bool value) override { instanced = value; }
    const char* memberName() const override { return name_.c_str(); }
    const char* elementName(int) const override { return "body"; }

    bool instanced = false;

private:
    std::string name_;
    Matrix43 world_;
    MeshInstanceKey key_;
};

// Sets the grouping threshold for one test.
struct GroupingThreshold {
    // The setting is shared by all meshes and would outlive the test, hence the guard. The
    // destructor sets 2 whatever the value was before, so a guard that ends inside the scope of
    // another leaves 2, not the outer value.
    explicit GroupingThreshold(int32_t value) { meshInstanceConfig().minInstancesPerGroup = value; }
    ~GroupingThreshold() { meshInstanceConfig().minInstancesPerGroup = 2; }
};

// Each test gets its own fixture and model. `load` has to run before `lastDraw` or `model` mean
// anything, and it can be called with one mesh only; a test that needs several models adds them
// itself before starting.
struct MeshDevice : ::testing::Test {
    // Loads "box" (one element whose level 0 is `mesh`) with the device up.
    Q7Mesh& load(const packwriter::MeshRecord& mesh)
    {
        fixture.add("box", modeltest::oneElementModel(mesh));
        // EXPECT is used because the ASSERT macros return without a value, which a function
        // returning a reference cannot do. A failed load would therefore still go on to the
        // dereference below.
        EXPECT_TRUE(fixture.start());
        model = fixture.load("box");
        EXPECT_NE(model, nullptr);
        // Calls made while starting and loading are dropped, so the tests see only what they cause
        // themselves.
        fixture.control()->clearLog();
        return model->elements[0]->lods[0];
    }
    std::string lastDraw() const
    {
        const auto draws = fixture.calls("DrawIndexedPrimitive");
        return draws.empty() ? "" : draws.back();
    }

    ModelFixture fixture;
    Q7ModelDefault* model = nullptr;
};

// The last three logged numbers are the vertex count, the first index and the triangle count.
// Range 1 gives 5, 3 and 1 directly. For -1 the three ranges of stream 0 merge into one call: the
// largest count 5, the start 0 and 1 + 1 + 2 = 4 triangles. -2 selects the second stream, whose
// one range has 8, 12 and 1.
TEST_F(MeshDevice, ARangeDrawsItsOwnCallAndMinusOneDrawsTheFirstStreamsRuns)
{
    packwriter::MeshRecord record;
    record.streams = {modeltest::streamOf(4, 8), modeltest::streamOf(4, 8)};
    record.ranges = {modeltest::range(0, 3, 0, 1), modeltest::range(0, 5, 3, 1), modeltest::range(0, 4, 6, 2),
                     modeltest::range(1, 8, 12, 1)};
    record.indices = {0, 1, 2, 2, 3, 4, 4, 5, 6, 5, 6, 7, 7, 6, 5};
    record.bones = {{"root", 1}};
    Q7Mesh& mesh = load(record);

    EXPECT_TRUE(mesh.draw(fixture.render, 1, "box"));
    EXPECT_EQ(lastDraw(), "DrawIndexedPrimitive(4,0,0,5,3,1)");
    EXPECT_TRUE(mesh.draw(fixture.render, -1, "box"));
    EXPECT_EQ(lastDraw(), "DrawIndexedPrimitive(4,0,0,5,0,4)");
    EXPECT_TRUE(mesh.draw(fixture.render, -2, "box"));
    EXPECT_EQ(lastDraw(), "DrawIndexedPrimitive(4,0,0,8,12,1)");
    // The valid ranges are 0 to 3 and the valid streams -1 and -2, so both calls are one step too
    // far. They return false and add nothing to the log.
    EXPECT_FALSE(mesh.draw(fixture.render, 4, "box"));
    EXPECT_FALSE(mesh.draw(fixture.render, -3, "box"));
    EXPECT_EQ(fixture.calls("DrawIndexedPrimitive").size(), 3u);
    // A draw stamps the mesh with the fixture's clock, which starts at 100; the idle test below
    // counts from that same start.
    EXPECT_EQ(mesh.lastUse, 100.0);
}

TEST_F(MeshDevice, AFailedVertexBufferRemovesItsStreamAndItsRangesDrawNothing)
{
    Q7Mesh& mesh = load(modeltest::simpleMesh());
    // Ten failures are armed, so the creation still fails if it is attempted more than once.
    fixture.control()->failCall("CreateVertexBuffer", 10, gfx::Result::OutOfMemory);
    LogWatch log;
    EXPECT_FALSE(mesh.draw(fixture.render, 0, "box"));
    EXPECT_TRUE(log.saw("D3DSTREAM: Can't allocate mesh"));
    EXPECT_TRUE(log.saw("Can't allocate mesh stream [box:0] : Removed"));
    // Losing a vertex stream does not fail the mesh: it counts as allocated with a null stream,
    // and only ranges of that stream draw nothing.
    EXPECT_TRUE(mesh.has(meshflag::Allocated));
    EXPECT_EQ(mesh.streams[0], nullptr);
    EXPECT_TRUE(lastDraw().empty());
}

TEST_F(MeshDevice, AFailedUploadReleasesTheBufferAndRemovesTheStream)
{
    Q7Mesh& mesh = load(modeltest::simpleMesh());
    // The buffer is created here and only the copy into it fails, once. The mesh still reports
    // success, as with a failed creation, and the stream is dropped.
    fixture.control()->failCall("Lock", 1);
    LogWatch log;
    EXPECT_TRUE(mesh.allocate(fixture.render, "box", "body"));
    EXPECT_TRUE(log.saw("D3DSTREAM: Can't update mesh data to GPU"));
    EXPECT_EQ(mesh.streams[0], nullptr);
}

TEST_F(MeshDevice, AFailedIndexBufferMakesTheMeshEmptyAndTheModelStillCountsAsAllocated)
{
    load(modeltest::simpleMesh());
    fixture.control()->failCall("CreateIndexBuffer", 10, gfx::Result::OutOfMemory);
    LogWatch log;
    // The index buffer serves all ranges, so without it the whole mesh is marked empty, unlike the
    // loss of one vertex stream. The failure is logged for the mesh, the element and the model,
    // yet the entry reports success and keeps its allocated flag.
    auto& entry = fixture.slot("box").entry;
    EXPECT_TRUE(entry.allocate());
    EXPECT_TRUE(log.saw("Create BAD mesh [box.body]"));
    EXPECT_TRUE(log.saw("Can't allocate element [body]"));
    EXPECT_TRUE(log.saw("Failed allocation mesh for model [body]"));
    EXPECT_FALSE(log.saw("Can't allocate model [box]: Allocation failed"));
    EXPECT_TRUE(entry.has(ResourceEntryBase::allocated));
    Q7Mesh& mesh = model->elements[0]->lods[0];
    EXPECT_TRUE(mesh.has(meshflag::Empty));
    EXPECT_FALSE(mesh.draw(fixture.render, 0, "box"));
    // Not tried again on later allocations or draws.
    const auto created = fixture.calls("CreateIndexBuffer").size();
    EXPECT_TRUE(entry.allocate());
    EXPECT_FALSE(mesh.draw(fixture.render, 0, "box"));
    // An unchanged number of creation calls proves that the empty mesh was skipped, not tried and
    // failed again.
    EXPECT_EQ(fixture.calls("CreateIndexBuffer").size(), created);
}

TEST_F(MeshDevice, SkinningWeighsThePaletteMatricesOfTheBlendIndices)
{
    // The vertex (1, 2, 3) becomes (11, 2, 3) under root and (1, 7, 3) under arm, so two halves
    // give (6, 4.5, 3). When the second weight is zero, the third is ignored and the sum is not
    // scaled back to one: half of (11, 2, 3) is (5.5, 1, 1.5).
    struct Case {
        const char* what;
        std::array<float, 4> weights;
        std::array<uint8_t, 4> indices;
        std::size_t matrices;
        Vector expected;  // the vertex at (1, 2, 3)
    };
    // Bone 0 "root" (palette 0) moves by +10 x, bone 1 "arm" (palette 1) by +5 y,
    // bone 2 "hand" (palette slot 200, outside the palette) is not used.
    const std::vector<Case> cases = {
        {"one bone", {1, 0, 0, 0}, {0, 1, 0, 0}, 3, {11, 2, 3}},
        {"two halves", {0.5f, 0.5f, 0, 0}, {0, 1, 0, 0}, 3, {6, 4.5f, 3}},
        {"a zero weight ends the chain", {0.5f, 0, 0.5f, 0}, {0, 1, 1, 0}, 3, {5.5f, 1, 1.5f}},
        {"a short list leaves the identity", {0, 1, 0, 0}, {0, 1, 0, 0}, 1, {1, 2, 3}},
        {"an index past the palette is the identity", {1, 0, 0, 0}, {7, 0, 0, 0}, 3, {1, 2, 3}},
    };
    // One model per case ("arm0", "arm1", ...) in the one package.
    const auto nameOf = [](std::size_t index) { return "arm" + std::to_string(index); };
    // The loop is split from the one below because all models have to be added before the fixture
    // starts.
    for (std::size_t i = 0; i < cases.size(); ++i) {
        packwriter::StreamVertex vertex;
        vertex.position = {1, 2, 3};
        vertex.normal = {0, 1, 0};
        vertex.baseUv = {0.25f, 0.75f};
        vertex.blendIndices = cases[i].indices;
        vertex.blendWeights = cases[i].weights;
        packwriter::MeshRecord record;
        record.streams = {packwriter::meshStream(5, {vertex, vertex, vertex})};  // weighted, with normals
        record.ranges = {modeltest::range(0, 3, 0, 1)};
        record.indices = {0, 1, 2};
        record.bones = {{"root", 1}, {"arm", 2}, {"hand", 200}};
        fixture.add(nameOf(i), modeltest::oneElementModel(record));
    }
    ASSERT_TRUE(fixture.start());
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.what);
        Q7Mesh& mesh = fixture.load(nameOf(i).c_str())->elements[0]->lods[0];
        MeshSkinnedInstance* instance = mesh.addSkinnedInstance();
        ASSERT_NE(instance, nullptr);
        std::vector<Matrix43> matrices(c.matrices, Matrix43::identity());
        matrices[0].translation() = {10, 0, 0};
        // The short-list case passes one matrix, so there is no second element to set.
        if (c.matrices > 1)
            matrices[1].translation() = {0, 5, 0};
        // Skinning writes into the instance's own streams in memory; the positions are checked
        // there before anything is uploaded.
        ASSERT_TRUE(instance->skin(fixture.render, matrices));
        Vector position;
        // The three vertices are equal, so any of them would do; index 1 also shows that the loop
        // goes past the first.
        instance->streams[0]->getPosition(1, position);
        EXPECT_FLOAT_EQ(position.x, c.expected.x);
        EXPECT_FLOAT_EQ(position.y, c.expected.y);
        EXPECT_FLOAT_EQ(position.z, c.expected.z);
        StreamUv uv;
        // Texture coordinates have to come through unchanged, since only positions and directions
        // are moved by bones.
        instance->streams[0]->getBaseUv(1, uv);
        EXPECT_EQ(uv.v, 0.75f);

        fixture.control()->clearLog();
        ASSERT_TRUE(instance->uploadStreams());
        const auto locks = fixture.calls("Lock");
        // One weighted stream means one lock, counted from the cleared log. `uploadStreams` is
        // separate from `skin`, so the new positions reach the buffer only here.
        ASSERT_EQ(locks.size(), 1u);
        EXPECT_NE(locks[0].find(",8192)"), std::string::npos) << locks[0];
        ASSERT_TRUE(instance->draw(fixture.render, 0));
        // The mesh created the instance and has to delete it; the test holds a plain pointer.
        mesh.deleteSkinnedInstance(instance);
    }
}

TEST_F(MeshDevice, AMeshWithoutWeightedStreamsGetsNoSkinnedInstanceDrawn)
{
    Q7Mesh& mesh = load(modeltest::simpleMesh());
    MeshSkinnedInstance* instance = mesh.addSkinnedInstance();
    ASSERT_NE(instance, nullptr);
    // An instance is handed out because the mesh has bones, but without a weighted stream there is
    // nothing to skin, so allocating and drawing both fail.
    EXPECT_FALSE(instance->allocate(fixture.render));
    EXPECT_FALSE(instance->draw(fixture.render, 0));
    EXPECT_TRUE(lastDraw().empty());
    mesh.deleteSkinnedInstance(instance);
    // Removed only after the instance is gone. With no bones left, not even an instance is
    // created.
    mesh.bones.clear();
    EXPECT_EQ(mesh.addSkinnedInstance(), nullptr);
}

TEST_F(MeshDevice, TheSecondEqualModelFormsAGroupAtThresholdTwo)
{
    GroupingThreshold threshold(2);
    Q7Mesh& mesh = load(modeltest::simpleMesh());
    Member first("a"), second("b"), other("c", Matrix43::identity(), 2);
    // One member is below the threshold of two, so it is drawn on its own and waits as a request.
    EXPECT_TRUE(mesh.pushInstance(first, 0));
    EXPECT_TRUE(mesh.instanceGroups.empty());
    EXPECT_EQ(mesh.instanceRequests.size(), 1u);
    EXPECT_TRUE(mesh.pushInstance(other, 0));
    // The second member with key 1 completes the pair. The waiting request of `first` moves into
    // the new group with it, so the one request left is that of `other`, whose key is 2.
    EXPECT_TRUE(mesh.pushInstance(second, 0));
    ASSERT_EQ(mesh.instanceGroups.size(), 1u);
    EXPECT_EQ(mesh.instanceGroups[0]->members.size(), 2u);
    EXPECT_TRUE(first.instanced && second.instanced && !other.instanced);
    EXPECT_EQ(mesh.instanceRequests.size(), 1u);

    LogWatch log;
    // A member already in a group is refused, and neither the group nor the request list changes.
    EXPECT_FALSE(mesh.pushInstance(first, 0));
    EXPECT_TRUE(log.saw("Can't PUSH instance model [a] element [body]: Already instanced"));
    EXPECT_EQ(mesh.instanceGroups[0]->members.size(), 2u);
    EXPECT_EQ(mesh.instanceRequests.size(), 1u);

    EXPECT_TRUE(mesh.popInstance(first, 0));
    EXPECT_FALSE(first.instanced);
    EXPECT_TRUE(mesh.popInstance(second, 0));
    // The group disappears with its last member. A waiting member such as `other` is popped from
    // the request list in the same way, but only once: the second pop fails and is logged.
    EXPECT_TRUE(mesh.instanceGroups.empty());
    EXPECT_TRUE(mesh.popInstance(other, 0));
    EXPECT_FALSE(mesh.popInstance(other, 0));
    EXPECT_TRUE(log.saw("Unregistered mesh instance for model [c] element [body]: Failed POP from instancing list"));
}

TEST_F(MeshDevice, ThresholdsOneAndZeroGroupAtOnceAndMinusOneNever)
{
    Q7Mesh& mesh = load(modeltest::simpleMesh());
    // Zero behaves like one: a lone member forms a group straight away. Each guard ends with its
    // round, before the one for -1 is set.
    for (int32_t value : {1, 0}) {
        GroupingThreshold threshold(value);
        Member only("a");
        EXPECT_TRUE(mesh.pushInstance(only, 0));
        EXPECT_EQ(mesh.instanceGroups.size(), 1u) << value;
        EXPECT_TRUE(mesh.popInstance(only, 0));
        EXPECT_TRUE(mesh.instanceGroups.empty());
    }
    GroupingThreshold off(-1);
    Member a("a"), b("b");
    EXPECT_FALSE(mesh.pushInstance(a, 0));
    EXPECT_FALSE(mesh.pushInstance(b, 0));
    EXPECT_TRUE(mesh.instanceGroups.empty());
    EXPECT_TRUE(mesh.instanceRequests.empty());
    LogWatch log;
    // With grouping off the push was refused, yet the pop succeeds without a message, so an owner
    // need not remember whether its push was accepted.
    EXPECT_TRUE(mesh.popInstance(a, 0));
    EXPECT_TRUE(log.texts().empty());
}

// Group indices are 16 bits wide. Three members take 60000 vertices and fit; a fourth would need
// 80000, more than such an index can address.
TEST_F(MeshDevice, AGroupOf20000VertexMembersIsFullAtTheThirdAndTheFourthStartsAnother)
{
    Q7Mesh& mesh = load(modeltest::simpleMesh(20000, 1));
    std::vector<std::unique_ptr<Member>> members;
    for (const char* name : {"a", "b", "c", "d"})
        members.push_back(std::make_unique<Member>(name));
    {
        GroupingThreshold threshold(1);
        for (int i = 0; i < 3; ++i) {
            EXPECT_TRUE(mesh.pushInstance(*members[static_cast<std::size_t>(i)], 0));
            // The flag is set as soon as no further member of this size fits, that is when the
            // third joins, not when a fourth is turned away.
            EXPECT_EQ(mesh.instanceGroups[0]->has(MeshInstanceGroup::Full), i == 2);
        }
        EXPECT_TRUE(mesh.pushInstance(*members[3], 0));
        ASSERT_EQ(mesh.instanceGroups.size(), 2u);
        EXPECT_EQ(mesh.instanceGroups[1]->members.size(), 1u);
        EXPECT_TRUE(mesh.instanceGroups[0]->draw(fixture.render, 0));
        // 3 × 20000 vertices and one triangle per member in a single call.
        EXPECT_EQ(lastDraw(), "DrawIndexedPrimitive(4,0,0,60000,0,3)");
        EXPECT_TRUE(mesh.popInstance(*members[3], 0));
    }
    // The three members stay grouped under the new threshold. Their full group cannot take the
    // fourth, which counts as alone and waits as a request.
    GroupingThreshold threshold(2);
    EXPECT_TRUE(mesh.pushInstance(*members[3], 0));
    EXPECT_EQ(mesh.instanceGroups.size(), 1u);
    EXPECT_EQ(mesh.instanceRequests.size(), 1u);
    EXPECT_TRUE(mesh.popInstance(*members[3], 0));
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(mesh.popInstance(*members[static_cast<std::size_t>(i)], 0));
}

TEST_F(MeshDevice, AMirroredMemberKeepsItsWindingWhileANormalOneIsReversed)
{
    GroupingThreshold threshold(1);
    Q7Mesh& mesh = load(modeltest::simpleMesh());
    Matrix43 mirrored = Matrix43::identity();
    // Negating one axis gives the matrix a negative determinant, which turns the winding of each
    // triangle around.
    mirrored.axis(0).x = -1.0f;
    mirrored.translation() = {0, 0, 5};
    Member normal("a"), mirror("b", mirrored);
    ASSERT_TRUE(mesh.pushInstance(normal, 0));
    ASSERT_TRUE(mesh.pushInstance(mirror, 0));
    MeshInstanceGroup& group = *mesh.instanceGroups[0];
    ASSERT_TRUE(group.draw(fixture.render, 0));
    EXPECT_EQ(lastDraw(), "DrawIndexedPrimitive(4,0,0,6,0,2)");
    const uint16_t* indices = group.indexStream.lock(0);
    ASSERT_NE(indices, nullptr);
    // The normal member's triangle 0, 1, 2 is written backwards as 2, 1, 0. The mirrored one
    // starts after the first three vertices and keeps its order as 3, 4, 5. The values are copied
    // into a vector before the unlock, after which the pointer must not be used.
    EXPECT_EQ(std::vector<uint16_t>(indices, indices + 6), (std::vector<uint16_t>{2, 1, 0, 3, 4, 5}));
    group.indexStream.unlock();
    Vector position;
    // Vertex 4 is the first member's three vertices plus 1. The group stores positions already
    // moved by the member's matrix: x turns from 1 to -1 and z becomes 3 + 5 = 8.
    group.streams[0]->getPosition(4, position);  // the mirror's vertex 1 at (1, 2, 3)
    EXPECT_EQ(position.x, -1.0f);
    EXPECT_EQ(position.z, 8.0f);
    EXPECT_TRUE(mesh.popInstance(normal, 0));
    EXPECT_TRUE(mesh.popInstance(mirror, 0));
}

TEST_F(MeshDevice, AGroupWhoseBuffersFailIsNotRetriedUntilItsMembersChange)
{
    GroupingThreshold threshold(1);
    Q7Mesh& mesh = load(modeltest::simpleMesh());
    // The mesh gets its own buffers first, so the failure armed below hits only those of the
    // group.
    ASSERT_TRUE(mesh.allocate(fixture.render, "box", "body"));
    Member a("a"), b("b");
    ASSERT_TRUE(mesh.pushInstance(a, 0));
    MeshInstanceGroup& group = *mesh.instanceGroups[0];
    fixture.control()->failCall("CreateVertexBuffer", 10, gfx::Result::OutOfMemory);
    EXPECT_FALSE(group.draw(fixture.render, 0));
    EXPECT_FALSE(group.has(MeshInstanceGroup::Allocated));
    // The failure is lifted, so another try would succeed. The draw still returns false and the
    // creation count stays the same, which shows that the group remembers its failure.
    fixture.control()->failCall("CreateVertexBuffer", 0);
    const auto tried = fixture.calls("CreateVertexBuffer").size();
    EXPECT_FALSE(group.draw(fixture.render, 0));
    EXPECT_EQ(fixture.calls("CreateVertexBuffer").size(), tried);
    // A change of members clears that memory, and the next draw builds buffers for both.
    ASSERT_TRUE(mesh.pushInstance(b, 0));
    EXPECT_TRUE(group.draw(fixture.render, 0));
    EXPECT_TRUE(mesh.popInstance(a, 0));
    EXPECT_TRUE(mesh.popInstance(b, 0));
}

// The mesh is last drawn at 100 and the group at 110, each with its own stamp and a cache time of
// 30. At 125 the mesh has been idle for 25 and stays; at 131 it is 31 and its buffers go, while
// the group has reached only 21. The group follows at 141.
TEST_F(MeshDevice, IdleBuffersAreReleasedAfterTheCacheTimeAndComeBackOnTheNextDraw)
{
    GroupingThreshold threshold(1);
    Q7Mesh& mesh = load(modeltest::simpleMesh());
    ASSERT_TRUE(fixture.slot("box").entry.allocate());
    fixture.render.renderCache.meshCaching = true;
    fixture.render.renderCache.meshTime = 30.0f;
    Member a("a");
    ASSERT_TRUE(mesh.pushInstance(a, 0));
    MeshInstanceGroup& group = *mesh.instanceGroups[0];
    ASSERT_TRUE(mesh.draw(fixture.render, 0, "box"));
    fixture.clock.time = 110.0;
    ASSERT_TRUE(group.draw(fixture.render, 0));

    mesh.tick(fixture.render, 125.0);
    EXPECT_TRUE(mesh.has(meshflag::Allocated));
    mesh.tick(fixture.render, 131.0);
    EXPECT_FALSE(mesh.has(meshflag::Allocated));
    EXPECT_EQ(mesh.indexStream.buffer, nullptr);
    EXPECT_TRUE(group.has(MeshInstanceGroup::Allocated));
    fixture.clock.time = 141.0;
    // Ticks through the renderer and reads the fixture's clock, whereas `mesh.tick` takes the time
    // as an argument; that is why the clock is moved first.
    fixture.render.tickIdleResources();
    EXPECT_FALSE(group.has(MeshInstanceGroup::Allocated));

    // The draw allocates the released buffers again by itself, without a new call to the entry.
    EXPECT_TRUE(mesh.draw(fixture.render, 0, "box"));
    EXPECT_TRUE(mesh.has(meshflag::Allocated));

    // With caching off nothing is released.
    fixture.render.renderCache.meshCaching = false;
    mesh.tick(fixture.render, 1000.0);
    EXPECT_TRUE(mesh.has(meshflag::Allocated));
    EXPECT_TRUE(mesh.popInstance(a, 0));
}

TEST_F(MeshDevice, AMeshNeverDrawnIsStampedByItsFirstTick)
{
    Q7Mesh& mesh = load(modeltest::simpleMesh());
    fixture.render.renderCache.meshCaching = true;
    ASSERT_TRUE(mesh.allocate(fixture.render, "box", "body"));
    // -1 stands for never drawn. Taken as a time it would look like 501 seconds of idling and
    // release fresh buffers at once; the tick stores the current time instead, and the idle period
    // starts from there.
    mesh.lastUse = -1.0;
    mesh.tick(fixture.render, 500.0);
    EXPECT_EQ(mesh.lastUse, 500.0);
    EXPECT_TRUE(mesh.has(meshflag::Allocated));
}

TEST_F(MeshDevice, AfterADeviceLossTheModelDataAllocatesAndDrawsAgain)
{
    Q7Mesh& mesh = load(modeltest::simpleMesh());
    auto& entry = fixture.slot("box").entry;
    ASSERT_TRUE(entry.allocate());
    ASSERT_TRUE(mesh.has(meshflag::Allocated));
    // Dropping the device clears the allocated flag of the entry as well as that of the mesh. With
    // only one cleared, the next allocation could be skipped although the buffers are gone.
    fixture.render.deallocate_device();
    EXPECT_FALSE(entry.has(ResourceEntryBase::allocated));
    EXPECT_FALSE(mesh.has(meshflag::Allocated));
    EXPECT_EQ(mesh.indexStream.buffer, nullptr);

    // The device has to exist before the entry can create buffers on it. `mesh` is still the
    // object loaded at the start, so its data is uploaded again without a reload.
    ASSERT_TRUE(fixture.render.allocate_device());
    ASSERT_TRUE(entry.allocate());
    EXPECT_TRUE(mesh.has(meshflag::Allocated));
    EXPECT_TRUE(mesh.draw(fixture.render, 0, "box"));
    EXPECT_EQ(lastDraw(), "DrawIndexedPrimitive(4,0,0,3,0,1)");
}

} // namespace
