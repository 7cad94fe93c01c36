// SDK creation codes, the one-SDK rule, the engine's allocator, cooking and
// the refusal of damaged cooked streams.

#include "tests/platform/PhysicsFixture.h"

namespace physicstest {
namespace {

// One row holds the code to inject and whether creation still hands out an SDK. They are separate
// because an error code need not mean a null pointer: the BundleError row expects both the code
// and an SDK.
struct CreateCase {
    px::SdkCreateError injected;
    bool giveSdk;
};

class SdkCreation : public ::testing::TestWithParam<CreateCase> {};

TEST_P(SdkCreation, InjectedCodesComeBackWithOrWithoutAnSdk)
{
    const CreateCase c = GetParam();
    px::injectSdkCreateError(c.injected, c.giveSdk);
    px::SdkCreateError error = px::SdkCreateError::NoError;
    auto sdk = px::createPhysicsSDK(px::SdkVersion, nullptr, nullptr, px::SdkDesc{}, &error);
    EXPECT_EQ(error, c.injected);
    EXPECT_EQ(sdk != nullptr, c.giveSdk);
    // Only one SDK may exist at a time, so the one the BundleError row got has to go first. Left
    // alive, it would make the next creation fail with InUse instead of showing that the injection
    // is spent.
    sdk.reset();
    // The injection holds for one creation only.
    sdk = px::createPhysicsSDK(px::SdkVersion, nullptr, nullptr, px::SdkDesc{}, &error);
    EXPECT_TRUE(sdk);
    // The variable still held the injected code, so this also shows that a successful creation
    // writes NoError over it.
    EXPECT_EQ(error, px::SdkCreateError::NoError);
}

INSTANTIATE_TEST_SUITE_P(Codes, SdkCreation,
                         ::testing::Values(CreateCase{px::SdkCreateError::PhysxNotFound, false},
                                           CreateCase{px::SdkCreateError::ConnectionError, false},
                                           CreateCase{px::SdkCreateError::BundleError, true}));

// The order matters: the two refused creations must leave no SDK behind, or creating the first
// real one would itself end in InUse.
TEST(PhysicsSdk, WrongVersionInvalidDescriptorAndASecondSdkAreRefused)
{
    px::SdkCreateError error = px::SdkCreateError::NoError;
    EXPECT_FALSE(px::createPhysicsSDK(0x02070000, nullptr, nullptr, px::SdkDesc{}, &error));
    EXPECT_EQ(error, px::SdkCreateError::WrongVersion);
    px::SdkDesc bad;
    bad.hwPageSize = 0;
    EXPECT_FALSE(px::createPhysicsSDK(px::SdkVersion, nullptr, nullptr, bad, &error));
    EXPECT_EQ(error, px::SdkCreateError::DescriptorInvalid);
    auto first = px::createPhysicsSDK(px::SdkVersion, nullptr, nullptr, px::SdkDesc{}, &error);
    ASSERT_TRUE(first);
    EXPECT_FALSE(px::createPhysicsSDK(px::SdkVersion, nullptr, nullptr, px::SdkDesc{}, &error));
    EXPECT_EQ(error, px::SdkCreateError::InUse);
    // Releasing the first SDK frees the place. The last one is a temporary that dies with its
    // statement, so it does not stand in the way of a later creation.
    first.reset();
    EXPECT_TRUE(px::createPhysicsSDK(px::SdkVersion, nullptr, nullptr, px::SdkDesc{}, &error));
}

TEST(PhysicsSdk, BulletAllocatesThroughTheEngineAllocatorAndFreesEverythingAtRelease)
{
    // Declared outside the block so that it outlives the SDK, which gives its memory back to it on
    // release, and can still be read afterwards.
    CountingAllocator allocator;
    {
        auto sdk = px::createPhysicsSDK(px::SdkVersion, &allocator, nullptr, px::SdkDesc{}, nullptr);
        ASSERT_TRUE(sdk);
        px::SceneDesc desc;
        px::Scene* scene = sdk->createScene(desc);
        ASSERT_TRUE(scene);
        px::ActorDesc box;
        box.hasBody = true;
        box.body.mass = 1;
        ASSERT_TRUE(scene->createActor(box));
        scene->simulate(desc.maxTimestep);
        scene->fetchResults(true);
        // Without this check the zero live count below would also pass if the allocator had never
        // been used.
        EXPECT_GT(allocator.total, 0);
    }
    EXPECT_EQ(allocator.live, 0);
}

TEST(PhysicsSdk, ParametersKeepValidValuesOnly)
{
    RecordingOutput output;
    auto sdk = px::createPhysicsSDK(px::SdkVersion, nullptr, &output, px::SdkDesc{}, nullptr);
    EXPECT_TRUE(sdk->setParameter(px::Parameter::SkinWidth, 0.0025f));
    EXPECT_FLOAT_EQ(sdk->getParameter(px::Parameter::SkinWidth), 0.0025f);
    EXPECT_FALSE(sdk->setParameter(px::Parameter::MaxAngularVelocity, -1.0f));
    EXPECT_EQ(output.codes.back(), px::ErrorCode::InvalidParameter);
}

TEST_F(PhysicsTest, CookingFailsWhenToldAndRefusesBadSources)
{
    MeshSource source;
    source.floor(1, 0);
    // The argument picks what fails: false makes the next cook fail, true the next initCooking.
    // Either holds once, so the same call made again succeeds.
    cooking->failNext(false);
    EXPECT_EQ(cook(source), nullptr);
    EXPECT_TRUE(cook(source));
    source.triangles[2] = 99;
    EXPECT_EQ(cook(source), nullptr);

    cooking->closeCooking();
    cooking->failNext(true);
    EXPECT_FALSE(cooking->initCooking(&allocator, &output));
    EXPECT_TRUE(cooking->initCooking(&allocator, &output));
    EXPECT_EQ(px::getCookingLib(0x02070000), nullptr);
}

TEST_F(PhysicsTest, DamagedCookedStreamsAreRefusedWithAReport)
{
    MeshSource source;
    source.floor(1, 0);
    px::TriangleMeshDesc desc;
    desc.numVertices = 4;
    desc.numTriangles = 2;
    desc.points = source.points.data();
    desc.triangles = source.triangles.data();
    px::MemoryPhysicsStream cooked;
    ASSERT_TRUE(cooking->cookTriangleMesh(desc, cooked));
    const std::vector<std::uint8_t> good = cooked.bytes();

    struct Damage {
        const char* what;
        std::size_t offset;  // byte to change, or the length to cut to
        bool cut;
        std::uint8_t value;
    };
    // Byte positions follow the cooked form: four dwords (magic, version, vertex count, triangle
    // count) fill bytes 0 to 15, 4 points of 12 bytes fill 16 to 63, and the indices start at 64.
    // Byte 11 is the high byte of the vertex count, so 4 becomes 0x7F000004; 0x40 at byte 64 turns
    // the first index into 64, past the 4 vertices.
    const Damage damages[] = {
        {"empty", 0, true, 0},          {"magic", 0, false, 0x00},     {"version", 4, false, 9},
        {"huge vertex count", 11, false, 0x7F}, {"index out of range", 16 + 48, false, 0x40},
        {"truncated", good.size() - 5, true, 0}, {"no end mark", good.size() - 1, false, 0},
    };
    for (const Damage& d : damages) {
        std::vector<std::uint8_t> bytes = good;
        if (d.cut)
            bytes.resize(d.offset);
        else
            bytes[d.offset] = d.value;
        px::MemoryPhysicsStream stream(bytes);
        // Cleared for each row so that a report left by an earlier one can't satisfy the check.
        output.messages.clear();
        EXPECT_EQ(sdk->createTriangleMesh(stream), nullptr) << d.what;
        EXPECT_TRUE(output.saw("cooked stream is damaged")) << d.what;
    }
    px::MemoryPhysicsStream stream(good);
    EXPECT_TRUE(sdk->createTriangleMesh(stream));
}

// Counts the reads made after the bytes ran out.
class CountingStream final : public px::Stream {
public:
    explicit CountingStream(std::vector<std::uint8_t> bytes) : bytes_(std::move(bytes)) {}

    std::uint8_t readByte() const override { return read<std::uint8_t>(); }
    std::uint16_t readWord() const override { return read<std::uint16_t>(); }
    std::uint32_t readDword() const override { return read<std::uint32_t>(); }
    float readFloat() const override { return read<float>(); }
    double readDouble() const override { return read<double>(); }
    // The typed reads end here through read(), so one count covers them all. It comes after the
    // read because overrun() must already reflect it; the read that first crosses the end counts
    // too.
    void readBuffer(void* buffer, std::uint32_t size) const override { bytes_.readBuffer(buffer, size); count(); }
    px::Stream& storeByte(std::uint8_t) override { return *this; }
    px::Stream& storeWord(std::uint16_t) override { return *this; }
    px::Stream& storeDword(std::uint32_t) override { return *this; }
    px::Stream& storeFloat(float) override { return *this; }
    px::Stream& storeDouble(double) override { return *this; }
    px::Stream& storeBuffer(const void*, std::uint32_t) override { return *this; }
    bool overrun() const override { return bytes_.overrun(); }

    mutable int readsPastTheEnd = 0;

private:
    template <typename T>
    T read() const
    {
        T value;
        readBuffer(&value, sizeof value);
        return value;
    }
    void count() const { readsPastTheEnd += bytes_.overrun() ? 1 : 0; }

    px::MemoryPhysicsStream bytes_;
};

TEST_F(PhysicsTest, CookedStreamsCutShortOfTheirCountsStopAtTheirEnd)
{
    struct Cut {
        const char* what;
        std::uint32_t magic;
        std::uint32_t vertices;
        std::uint32_t triangles;
        std::size_t points;  // points present after the counts
    };
    // Each row promises more than follows. The first claims 4,000,000 vertices but holds 2 points,
    // 24 bytes: the reader gets six floats and meets the end at the third point. One that went by
    // the count alone would make almost twelve million more reads. The index rows hold all 3
    // points, so the end falls at the first index.
    const Cut cuts[] = {{"triangle points", 0x484D5450, 4'000'000, 1, 2},
                        {"triangle indices", 0x484D5450, 3, 4'000'000, 3},
                        {"cloth points", 0x484D4350, 4'000'000, 1, 0},
                        {"cloth indices", 0x484D4350, 3, 4'000'000, 3}};
    for (const Cut& c : cuts) {
        px::MemoryPhysicsStream header;
        // Triangle meshes are in form version 1, cloth meshes in version 2.
        header.storeDword(c.magic).storeDword(c.magic == 0x484D4350 ? 2 : 1).storeDword(c.vertices).storeDword(c.triangles);
        for (std::size_t i = 0; i < c.points * 3; ++i)
            header.storeFloat(1.0f);
        CountingStream stream(header.bytes());
        if (c.magic == 0x484D5450) {
            px::TriangleMesh mesh;
            EXPECT_FALSE(px::readCookedTriangleMesh(stream, mesh)) << c.what;
        } else {
            px::ClothMesh mesh;
            EXPECT_FALSE(px::readCookedClothMesh(stream, mesh)) << c.what;
        }
        // At most the three reads of the point the end cut.
        EXPECT_GE(stream.readsPastTheEnd, 1) << c.what;
        // Three leaves room for a reader that checks for the end once per point or once per
        // triangle, not after each number.
        EXPECT_LE(stream.readsPastTheEnd, 3) << c.what;
    }
}

}  // namespace
}  // namespace physicstest
