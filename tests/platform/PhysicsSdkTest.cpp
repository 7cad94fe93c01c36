// SDK creation codes, the one-SDK rule, the engine's allocator, cooking and
// the refusal of damaged cooked streams.

#include "tests/platform/PhysicsFixture.h"

namespace physicstest {
namespace {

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
    sdk.reset();
    // The injection holds for one creation only.
    sdk = px::createPhysicsSDK(px::SdkVersion, nullptr, nullptr, px::SdkDesc{}, &error);
    EXPECT_TRUE(sdk);
    EXPECT_EQ(error, px::SdkCreateError::NoError);
}

INSTANTIATE_TEST_SUITE_P(Codes, SdkCreation,
                         ::testing::Values(CreateCase{px::SdkCreateError::PhysxNotFound, false},
                                           CreateCase{px::SdkCreateError::ConnectionError, false},
                                           CreateCase{px::SdkCreateError::BundleError, true}));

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
    first.reset();
    EXPECT_TRUE(px::createPhysicsSDK(px::SdkVersion, nullptr, nullptr, px::SdkDesc{}, &error));
}

TEST(PhysicsSdk, BulletAllocatesThroughTheEngineAllocatorAndFreesEverythingAtRelease)
{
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
        output.messages.clear();
        EXPECT_EQ(sdk->createTriangleMesh(stream), nullptr) << d.what;
        EXPECT_TRUE(output.saw("cooked stream is damaged")) << d.what;
    }
    px::MemoryPhysicsStream stream(good);
    EXPECT_TRUE(sdk->createTriangleMesh(stream));
}

}  // namespace
}  // namespace physicstest
