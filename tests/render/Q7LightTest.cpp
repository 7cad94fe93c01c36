// Light descriptions read from packwriter's stored form: the kinds, the flags
// their names and the stream set, the geometry, copies, the light data entries
// and damaged descriptions.

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "core/DataStream.h"
#include "core/FilePackageSystem.h"
#include "core/PathTable.h"
#include "core/Time.h"
#include "render/LightDataManager.h"
#include "render/Q7Light.h"
#include "render/textures/TextureManager.h"
#include "tests/support/LogWatch.h"
#include "tests/support/RecordingProgress.h"
#include "tools/packwriter/LightWriter.h"

namespace {

using packwriter::Bytes;

// Feeds light descriptions made by packwriter through Q7Light's reader and checks the light that
// comes out. A test fills a LightRecord, lightRecord turns it into bytes, and readLight gives back
// a light, or null when the description is refused. The helper written goes the other way, so that
// reading and writing can be compared byte for byte. The radius settings are shared by all lights,
// so a test that changes them must restore them. The last test hands a light that was read to the
// LightDataManager and checks how its entries are named, ordered and reported.
std::unique_ptr<Q7Light> readLight(const Bytes& bytes, int* status = nullptr)
{
    MemoryStream stream;
    if (!bytes.empty())
        stream.write(bytes.data(), static_cast<int>(bytes.size()));
    // Writing leaves the stream at its end; without the step back the reader would find nothing.
    stream.setPosition(0);
    std::unique_ptr<Q7Light> light;
    // The result is the number of bytes read on success and negative for a refused description.
    const int result = Q7Light::read(stream, light);
    if (status)
        *status = result;
    return light;
}

// Uses EXPECT because the fatal ASSERT macros work only in functions that return void. A failed
// write is reported and the test goes on with whatever bytes the stream holds.
Bytes written(const Q7Light& light)
{
    MemoryStream stream;
    EXPECT_GT(light.write(stream), 0);
    return Bytes(stream.data(), stream.data() + stream.size());
}

// Restores the radius settings a test changes.
struct RadiusSettings {
    // Runs also when a fatal assertion leaves the test early, so later tests start from the
    // default settings.
    ~RadiusSettings() { Q7Light::radiusSettings() = LightRadiusSettings{}; }
};

TEST(Q7Light, TheFactoryMakesPointAndDirectLightsOnly)
{
    EXPECT_EQ(Q7Light::create(0)->kind(), Q7Light::PointKind);
    EXPECT_EQ(Q7Light::create(1)->kind(), Q7Light::DirectKind);
    EXPECT_EQ(Q7Light::create(2), nullptr);
}

TEST(Q7Light, NamesSetTheShadowAndFillFlagsAndRunTimeFlagsAreCleared)
{
    struct Case {
        std::string name;
        uint32_t stored;
        uint32_t expected;
    };
    // The name decides, not the stored flag: the prefix is case-sensitive and needs its
    // underscore, so "Shadow_lamp" and "fill" lose the flag they were stored with. In the last
    // case 0x1213 is stored and 0x1010 remains, as 0x1, 0x2 and 0x200 are cleared on reading.
    const std::vector<Case> cases = {
        {"shadow_lamp", 0, lightflag::Shadow},
        {"Shadow_lamp", lightflag::Shadow, 0},
        {"fill_sky", 0, lightflag::Fill},
        {"fill", lightflag::Fill, 0},
        {"lamp", 0x1 | 0x2 | 0x200 | 0x10 | 0x1000, 0x10 | 0x1000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        packwriter::LightRecord record;
        record.name = c.name;
        record.flags = c.stored;
        auto light = readLight(packwriter::lightRecord(record));
        ASSERT_NE(light, nullptr);
        EXPECT_EQ(light->flags, c.expected);
    }
}

TEST(Q7Light, BothKindsReadEveryFieldAndWriteBackByteForByte)
{
    packwriter::LightRecord point;
    point.name = "lamp";
    point.bone = "head";
    point.colour = {0.25f, 0.5f, 1.0f};
    // Elements 9 to 11 of a stored matrix are its translation, so this is x = 2 in local space and
    // world[10] below is y = 5.
    point.local[9] = 2.0f;
    // The empty second name must keep its place, or "night" would not be found at index 3.
    point.lightSets = {"dawn", "", "dusk", "night"};
    point.material = 1;
    point.mode = 1;
    point.textures[0] = packwriter::textureNamed("glow", 0, 2, 3);
    point.radius = 6.0f;
    point.world[10] = 5.0f;
    packwriter::LightRecord direct;
    direct.kind = 1;
    direct.name = "sun";
    direct.textures = {packwriter::textureNamed("a"), packwriter::textureNamed("b")};
    direct.radius = 2.0f;
    direct.distance = 8.0f;
    for (const auto& record : {point, direct}) {
        SCOPED_TRACE(record.name);
        const Bytes bytes = packwriter::lightRecord(record);
        int status = 0;
        auto light = readLight(bytes, &status);
        ASSERT_NE(light, nullptr);
        // Equal to the whole size, so the reader leaves no bytes over.
        EXPECT_EQ(status, static_cast<int>(bytes.size()));
        EXPECT_EQ(written(*light), bytes);
        // A copy that dropped or changed a stored field would write different bytes.
        EXPECT_EQ(written(*light->clone()), bytes);
    }
    auto lamp = readLight(packwriter::lightRecord(point));
    EXPECT_STREQ(lamp->boneName, "head");
    EXPECT_STREQ(lamp->lightSets[3].name, "night");
    EXPECT_EQ(lamp->local.translation().x, 2.0f);
    EXPECT_EQ(lamp->position().y, 5.0f);
    EXPECT_STREQ(lamp->texture(0)->name(), "glow");
}

TEST(Q7Light, APointLightReachesThreeTimesItsRadiusOnTheFixedPipeline)
{
    RadiusSettings restore;
    packwriter::LightRecord record;
    record.radius = 4.0f;
    // Set before the light is read, so the stored radius of 4 already counts as 4 * 3 = 12 with no
    // call of setRadius.
    Q7Light::radiusSettings().fixedPipeline = true;
    auto light = readLight(packwriter::lightRecord(record));
    ASSERT_NE(light, nullptr);
    EXPECT_EQ(light->effectiveRadius(), 12.0f);
    EXPECT_EQ(light->bounds().radius(), 12.0f);
    EXPECT_FLOAT_EQ(light->inverseRange(), 1.0f / 12.0f);

    Q7Light::radiusSettings().fixedPipeline = false;
    // Giving the same radius again works out the reach and the bounds under the new setting, now
    // without the factor of three.
    light->setRadius(4.0f);
    EXPECT_EQ(light->effectiveRadius(), 4.0f);
    EXPECT_EQ(light->bounds().radius(), 4.0f);
}

TEST(Q7Light, ADirectLightIsABoxAlongItsForwardAxis)
{
    packwriter::LightRecord record;
    record.kind = 1;
    record.radius = 2.0f;
    record.distance = 8.0f;
    record.world[11] = 1.0f;  // at z = 1, looking down +z
    auto light = readLight(packwriter::lightRecord(record));
    ASSERT_NE(light, nullptr);
    EXPECT_EQ(light->distance(), 8.0f);
    EXPECT_EQ(light->inverseRange(), 0.125f);
    const Matrix43& projection = light->secondMatrix();
    // The matrix maps the box to texture space: x from -2 to 2 is scaled by 1 / (2 * 2) and moved
    // by 0.5, which gives 0 to 1. Depth is scaled by 1 / 8.
    EXPECT_EQ(projection.axis(0).x, 0.25f);
    EXPECT_EQ(projection.axis(2).z, 0.125f);
    EXPECT_EQ(projection.translation().x, 0.5f);
    // The cast is unchecked and holds only for a direct light. The box starts at the light, z = 1,
    // and reaches 8 forward to z = 9, so its centre is at 5 and its half length is 4.
    const auto& box = static_cast<const IntersectionOBBox&>(light->bounds());
    EXPECT_EQ(box.box.frame.translation().z, 5.0f);
    EXPECT_EQ(box.box.extents.z, 4.0f);
    EXPECT_EQ(light->direction().z, 1.0f);
    EXPECT_EQ(light->inverseWorld().translation().z, -1.0f);
}

TEST(Q7Light, DamagedDescriptionsAreRefused)
{
    packwriter::LightRecord record;
    record.name = "lamp";
    const Bytes good = packwriter::lightRecord(record);
    auto wrongMagic = record;
    wrongMagic.magic = 0x12345678u;
    auto unknownKind = record;
    unknownKind.kind = 2;
    auto longName = record;
    longName.name = std::string(128, 'n');
    // Each case spoils one thing in an otherwise good record. The last one lacks a single byte, so
    // even the final field has to be checked for a short read.
    const std::vector<std::pair<std::string, Bytes>> cases = {
        {"magic", packwriter::lightRecord(wrongMagic)},
        {"kind", packwriter::lightRecord(unknownKind)},
        {"name of 128", packwriter::lightRecord(longName)},
        {"cut in the reserved bytes", Bytes(good.begin(), good.begin() + 40)},
        {"cut in the body", Bytes(good.begin(), good.end() - 1)},
    };
    for (const auto& [what, bytes] : cases) {
        SCOPED_TRACE(what);
        // Starts at 0, so the negative value below can only come from the reader.
        int status = 0;
        EXPECT_EQ(readLight(bytes, &status), nullptr);
        EXPECT_LT(status, 0);
    }
}

TEST(LightDataManager, EntriesStaySortedAndANewOneCopiesTheLight)
{
    auto paths = std::make_unique<PathTable>();
    FilePackageSystem packages{*paths};
    ClockSet clocks;
    testsupport::RecordingProgress progress;
    TextureManager textures;
    // Declared after everything it is given, so it is destroyed before them.
    LightDataManager lights{ResourceServices{packages, clocks, progress}, textures};
    packwriter::LightRecord record;
    record.name = "lamp";
    auto light = readLight(packwriter::lightRecord(record));
    ASSERT_TRUE(lights.registerLight("mill", 0, *light));
    ASSERT_TRUE(lights.registerLight("barn", 0, *light));
    // Registering the same name again adds no second entry. "barn" came after "mill" but takes
    // slot 0, because the slots are kept in name order.
    ASSERT_TRUE(lights.registerLight("barn", 0, *light));
    ASSERT_EQ(lights.count(), 2);
    EXPECT_STREQ(lights.slots()[0]->entry.name, "barn.lamp");
    EXPECT_STREQ(lights.slots()[0]->entry.kindName(), "Q7Light");
    EXPECT_TRUE(lights.slots()[0]->entry.has(ResourceEntryBase::headerLoaded));
    // The entry owns a copy, so the caller may change or free its own light afterwards.
    EXPECT_NE(lights.slots()[0]->entry.data.get(), light.get());
    EXPECT_EQ(lights.request("barn.lamp"), lights.slots()[0].get());
    EXPECT_EQ(lights.request(std::string(128, 'x')), nullptr);

    // An allocated entry is reported; one without data fails.
    lights.slots()[0]->entry.flags |= ResourceEntryBase::allocated;
    testsupport::LogWatch log;
    EXPECT_TRUE(lights.registerLight("barn", 3, *light));
    EXPECT_TRUE(log.saw("Q7Light[barn.lamp]: Already allocated. Try to allocate twice"));
    lights.slots()[0]->entry.flags &= ~ResourceEntryBase::allocated;
    lights.releaseAll();
}

} // namespace
