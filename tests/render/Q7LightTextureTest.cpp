// The textures of light descriptions: allocation at the adapter's quality and
// its refusals, a direct light with a missing texture, copies of allocated
// lights holding their textures on their own, and the destructor's checks.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "core/DataStream.h"
#include "core/Time.h"
#include "render/LightDataManager.h"
#include "render/Q7Light.h"
#include "render/textures/DXTextureHandler.h"
#include "tests/render/TextureFixture.h"
#include "tests/support/RecordingProgress.h"
#include "tools/packwriter/LightWriter.h"
#include "tools/packwriter/MaterialWriter.h"

namespace {

using texturetest::DdsFormat;
using texturetest::LogWatch;

// Builds light records as bytes, parses them back into Q7Light objects and drives allocate,
// deallocate, clone and destruction against the fixture's texture manager. Lights come from
// pointLight or directLight, which both go through this reader, and a test must call start()
// before allocating, since that packs the textures and brings up the device. The checks combine
// the Allocated flag, the handler pointer in each texture reference and the handler's refCount,
// which tells how many lights share a texture. Whatever a test allocates it must also give back,
// because the destructor reports a light that is still allocated.
std::unique_ptr<Q7Light> readRecord(const packwriter::LightRecord& record)
{
    const packwriter::Bytes bytes = packwriter::lightRecord(record);
    MemoryStream stream;
    stream.write(bytes.data(), static_cast<int>(bytes.size()));
    // Reading begins at the stream's current position, so it has to return to the first byte after
    // the write.
    stream.setPosition(0);
    std::unique_ptr<Q7Light> light;
    // EXPECT and not ASSERT: a fatal assertion returns without a value, which a function returning
    // a pointer can't do.
    EXPECT_GT(Q7Light::read(stream, light), 0);
    return light;
}

std::unique_ptr<Q7Light> pointLight(const char* texture)
{
    packwriter::LightRecord record;
    record.name = "lamp";
    record.textures[0] = packwriter::textureNamed(texture);
    return readRecord(record);
}

// A record of kind 1 with both texture slots filled, in the order given; pointLight keeps the
// record's default kind and fills slot 0 alone.
std::unique_ptr<Q7Light> directLight(const char* first, const char* second)
{
    packwriter::LightRecord record;
    record.kind = 1;
    record.name = "sun";
    record.textures = {packwriter::textureNamed(first), packwriter::textureNamed(second)};
    return readRecord(record);
}

class LightTextures : public texturetest::TextureTest {
protected:
    // Textures "glow", "glow-high", "beam" and "mask" in the packages.
    void start(uint32_t quality = 1)
    {
        packwriter::Package package;
        for (const char* name : {"glow", "glow-high", "beam", "mask"})
            add(package, ".dds", name, texturetest::solidDds(DdsFormat::A8R8G8B8, 4, 4));
        usePackage(package);
        useDevice(1, quality);
    }
};

TEST_F(LightTextures, APointLightAllocatesOnceAndDeallocatesOnce)
{
    start();
    auto lamp = pointLight("glow");
    LogWatch log;
    ASSERT_TRUE(lamp->allocate(textures));
    EXPECT_TRUE(lamp->flags & lightflag::Allocated);
    ASSERT_NE(lamp->texture(0)->handler, nullptr);
    EXPECT_STREQ(lamp->texture(0)->handler->name(), "glow");

    EXPECT_FALSE(lamp->allocate(textures));
    EXPECT_TRUE(log.asError("Can't allocate light [lamp]: Already allocated"));
    // The refused second call must not take another reference. With a count of 2, the single
    // deallocate below would leave the texture held.
    EXPECT_EQ(lamp->texture(0)->handler->refCount, 1);

    EXPECT_TRUE(lamp->deallocate(textures));
    EXPECT_FALSE(lamp->flags & lightflag::Allocated);
    EXPECT_EQ(lamp->texture(0)->handler, nullptr);
    EXPECT_FALSE(lamp->deallocate(textures));
    EXPECT_TRUE(log.asError("Can't deallocate light [lamp]: allocate first"));
}

TEST_F(LightTextures, TexturesLoadAtTheAdaptersQuality)
{
    // At quality 2 the light still asks for "glow" but gets "glow-high"; "beam" and "mask" have no
    // such variant and load under their own names.
    start(2);
    auto lamp = pointLight("glow");
    auto sun = directLight("beam", "mask");
    ASSERT_TRUE(lamp->allocate(textures));
    ASSERT_TRUE(sun->allocate(textures));
    EXPECT_STREQ(lamp->texture(0)->handler->name(), "glow-high");
    EXPECT_STREQ(sun->texture(0)->handler->name(), "beam");
    EXPECT_STREQ(sun->texture(1)->handler->name(), "mask");
    EXPECT_TRUE(lamp->deallocate(textures));
    EXPECT_TRUE(sun->deallocate(textures));
}

TEST_F(LightTextures, ALightThatMissesATextureIsRefusedAndHoldsNone)
{
    start();
    struct Case {
        const char* what;
        std::unique_ptr<Q7Light> light;
        const char* missing;
    };
    // The third case matters most: "beam" is found before "ember" fails, so allocate has to give
    // the first texture back before it returns false.
    Case cases[] = {
        {"point", pointLight("ember"), "ember"},
        {"direct, the first", directLight("ember", "mask"), "ember"},
        {"direct, the second", directLight("beam", "ember"), "ember"},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.what);
        LogWatch log;
        EXPECT_FALSE(c.light->allocate(textures));
        EXPECT_TRUE(log.saw(std::string(" Cannot allocate  texture [") + c.missing + "]: Not found"));
        EXPECT_FALSE(c.light->flags & lightflag::Allocated);
        EXPECT_EQ(c.light->texture(0)->handler, nullptr);
        EXPECT_EQ(c.light->texture(1)->handler, nullptr);
    }
    // Nothing was left holding the textures that were found.
    auto again = directLight("beam", "mask");
    ASSERT_TRUE(again->allocate(textures));
    // A reference left over from the failed "beam" and "ember" light would make this count 2.
    EXPECT_EQ(again->texture(0)->handler->refCount, 1);
    EXPECT_EQ(again->texture(1)->handler->refCount, 1);
    EXPECT_TRUE(again->deallocate(textures));

    packwriter::LightRecord plain;
    plain.name = "plain";
    auto untextured = readRecord(plain);
    EXPECT_TRUE(untextured->allocate(textures)) << "references not in use need no texture";
    EXPECT_TRUE(untextured->deallocate(textures));
}

TEST_F(LightTextures, ACopyOfAnAllocatedLightHoldsItsTexturesOnItsOwn)
{
    start();
    auto sun = directLight("beam", "mask");
    ASSERT_TRUE(sun->allocate(textures));
    // The clone shares the handler instead of loading the texture again, and takes its own
    // reference, which raises the count from 1 to 2.
    auto copy = sun->clone();
    EXPECT_TRUE(copy->flags & lightflag::Allocated);
    ASSERT_NE(copy->texture(0)->handler, nullptr);
    EXPECT_EQ(copy->texture(0)->handler, sun->texture(0)->handler);
    EXPECT_EQ(copy->texture(1)->handler->refCount, 2);

    EXPECT_TRUE(sun->deallocate(textures));
    ASSERT_NE(copy->texture(0)->handler, nullptr);
    // The original gave back just its own reference, so the count drops from 2 to 1 and the
    // texture stays loaded for the copy.
    EXPECT_EQ(copy->texture(0)->handler->refCount, 1);
    EXPECT_TRUE(copy->texture(0)->handler->hasTexture());
    EXPECT_TRUE(copy->deallocate(textures));

    // A copy of a light that is not allocated loads nothing.
    auto idle = sun->clone();
    EXPECT_FALSE(idle->flags & lightflag::Allocated);
    EXPECT_EQ(idle->texture(0)->handler, nullptr);
    // The name is copied even though no handler is held.
    EXPECT_STREQ(idle->texture(1)->name(), "mask");
}

TEST_F(LightTextures, LightDataEntriesAllocateTheTexturesOfTheirDescriptions)
{
    start();
    ClockSet clocks;
    testsupport::RecordingProgress progress;
    LightDataManager lights{ResourceServices{packages, clocks, progress}, textures};
    // The light passed in is destroyed at the end of this statement, so the manager can't go on
    // pointing at it. The entry is later found under the group and the light's own name,
    // "inn.lamp".
    ASSERT_TRUE(lights.registerLight("inn", 0, *pointLight("glow")));
    ASSERT_TRUE(lights.registerLight("inn", 1, *directLight("beam", "ember")));

    auto& lamp = lights.request("inn.lamp")->entry;
    ASSERT_TRUE(lamp.allocate());
    EXPECT_TRUE(lamp.data->flags & lightflag::Allocated);
    ASSERT_NE(lamp.data->texture(0)->handler, nullptr);
    EXPECT_STREQ(lamp.data->texture(0)->handler->name(), "glow");
    lamp.deallocate(false);
    EXPECT_FALSE(lamp.data->flags & lightflag::Allocated);
    EXPECT_EQ(lamp.data->texture(0)->handler, nullptr);

    LogWatch log;
    auto& sun = lights.request("inn.sun")->entry;
    // The description finds "beam" and misses "ember". The entry reports the failure under its
    // full key, stays unallocated, and its description holds no handler either.
    EXPECT_FALSE(sun.allocate());
    EXPECT_TRUE(log.saw("Can't allocate Q7Light [inn.sun]: Allocation failed"));
    EXPECT_FALSE(sun.has(ResourceEntryBase::allocated));
    EXPECT_EQ(sun.data->texture(0)->handler, nullptr);
    lights.releaseAll();
}

TEST_F(LightTextures, DeletingALightThatIsAllocatedOrOnTheStackIsReported)
{
    start();
    {
        auto lamp = pointLight("glow");
        ASSERT_TRUE(lamp->allocate(textures));
        // The watch has to exist before reset() runs the destructor, which is where the message is
        // written.
        LogWatch log;
        lamp.reset();
        EXPECT_TRUE(log.asError("Can't right delete light [lamp]: deallocate first"));
    }
    {
        auto sun = directLight("beam", "mask");
        // The flag is set by hand, with no light stack involved. The light is not allocated, so
        // the stack message must come without the one about deallocating.
        sun->flags |= lightflag::OnStack;
        LogWatch log;
        sun.reset();
        EXPECT_TRUE(log.asError("Can't right delete light [sun]: pop from lights stack first"));
        EXPECT_FALSE(log.saw("deallocate first"));
    }
}

} // namespace
