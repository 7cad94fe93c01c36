// Particle effects written by packwriter: every field the game uses read from
// its offset, reserved bytes and curves kept and written back unchanged, damaged
// files refused whole (logged, nothing kept), and the import that writes nothing.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <limits>
#include <string>
#include <vector>

#include "core/DataStream.h"
#include "scene/ParticleData.h"
#include "tests/scene/StreamBytes.h"
#include "tests/support/LogWatch.h"
#include "tests/support/ResourceRoot.h"
#include "tools/packwriter/ParticleWriter.h"

namespace {

using packwriter::Bytes;
using packwriter::ParticleEffectSpec;
using packwriter::ParticleLayerSpec;
using scenetest::bytesOf;
using testsupport::LogWatch;

// Copies the value's bytes as they lie in memory, so a NaN keeps its exact bits on the way into a
// patch.
Bytes bytesOfDouble(double value)
{
    Bytes bytes(8);
    std::memcpy(bytes.data(), &value, 8);
    return bytes;
}

// A layer whose used values all differ from the writer's defaults and from
// each other, with reserved bytes and a reserved curve set.
ParticleLayerSpec distinctLayer()
{
    ParticleLayerSpec l;
    l.name = "sparks";
    l.boxMin = {-1.0f, -2.0f, -3.0f};
    l.boxMax = {1.5f, 2.5f, 3.5f};
    l.innerRadius = 0.25f;
    l.outerRadius = 4.0f;
    l.emitShape = 1;
    l.emitOffset = {0.1f, 0.2f, 0.3f};
    // A ramp differs at its two ends, so checking key 0 and key 99 shows that the whole curve of
    // 100 doubles sits at the right offset. A constant curve can be checked at any key.
    l.velocityX = packwriter::particleRamp(-1.0, 1.0);
    l.velocitySpread = {0.4f, 0.5f, 0.6f};
    l.speedMax = packwriter::particleConstant(7.0);
    l.lifeMin = packwriter::particleConstant(0.75);
    l.cumulativeB = packwriter::particleRamp(0.0, 33.0);
    l.duration = 2.5f;
    l.jitter = 0.125f;
    l.loop = 0;
    l.spinFactorMax = packwriter::particleConstant(3.0);
    l.nameB = "second";
    l.gravity = 9.5f;
    l.drag = 0.3f;
    l.dragMode = 4;
    l.frameRateMin = 12.0f;
    l.frameRateMax = 24.0f;
    l.randomStartFrame = 1;
    l.randomMirrorV = 1;
    l.frameMode = 1;
    l.angleMin = -0.5f;
    l.angleMax = 0.75f;
    l.alpha = packwriter::particleRamp(1.0, 0.0);
    l.stretch = 1;
    l.material.type = 58;
    l.material.textures[0] = packwriter::textureNamed("fx_spark");
    l.colour = {0.9f, 0.8f, 0.7f, 0.6f};
    // The order 2, 1, 3 with the values 22, 11 and 33 makes a mix-up of the three settings show at
    // once.
    l.renderSetting2 = 22;
    l.renderSetting1 = 11;
    l.renderSetting3 = 33;
    l.nameC = "third";
    l.timeScale = 1.5f;
    l.renderOrder = 40;
    l.minDetail = 2;
    l.scaleFactor = 2.0f;
    l.maxPoints = 321;
    l.replaceMethod = 2;
    l.killBoxMode = 1;
    l.killMin = {-9.0f, -8.0f, -7.0f};
    l.killMax = {9.0f, 8.0f, 7.0f};
    l.worldSpace = 1;
    l.billboardMode = 5;
    l.frameCount = 16;
    l.cellHeight = 0.0625f;
    l.columns = 4;
    l.cellWidth = 0.25f;
    l.cameraOffset = -0.5f;
    // Each patch is a byte offset in the layer record and the bytes to put there. 25992 + 99 * 8 =
    // 26784 is the last double of the reserved curve that starts at 25992, while 4200 is the first
    // double of another.
    l.patches = {
        {164, {1, 2, 3, 4}},           {4200, bytesOfDouble(-6.5)},
        {9809, {9, 9, 9, 9, 9, 9, 9}}, {25992 + 99 * 8, bytesOfDouble(std::numeric_limits<double>::quiet_NaN())},
        {28260, {5, 6, 7, 8}},         {28340, {0, 7, 0, 0}},
        {28372, {1, 0, 0, 2}}};
    return l;
}

struct ParticleDataFixture : ::testing::Test, testsupport::ResourceRoot {
    // Everything is released while the manager and the services it was built with still exist; the
    // members are destroyed only after this body has run.
    ~ParticleDataFixture() override { manager.releaseAll(); }

    // Called by each test before its first request. The rules and the package are put on disk
    // before the paths and the packages are initialised. A failed ASSERT leaves only this helper,
    // not the test that called it.
    void start(const std::vector<std::pair<std::string, Bytes>>& files)
    {
        packwriter::Package package;
        for (const auto& [name, bytes] : files)
            package.add(".effect", "", name, bytes, packwriter::BlockMode::Raw);
        root.writeRules("[pak/p#.pak]\r\n.effect >> effects\r\n");
        root.writePackage("pak/p#.pak", 0, package);
        root.initializePaths(*paths);
        ASSERT_TRUE(packages.initialize());
    }

    // Members are built in the order they are declared, so services must stand before the manager
    // that takes it.
    ResourceServices services{packages, clocks, progress};
    ParticleDataManager manager{services};
};

TEST_F(ParticleDataFixture, EveryUsedFieldIsReadFromItsOffsetAndTheFileWritesBackUnchanged)
{
    ParticleEffectSpec effect;
    effect.name = "fire_big";
    effect.sound = "fire_loop";
    effect.value0 = 0xA1B2C3D4u;
    effect.kind = 1;
    // The second layer keeps the writer's defaults. It shows that the next record is found at the
    // right distance from the first and that values do not carry over between them.
    effect.layers = {distinctLayer(), ParticleLayerSpec{}};
    const Bytes file = packwriter::particleEffectFile(effect);
    start({{"fire", file}});

    Q7ParticleData* data = manager.request("fire", true).data();
    ASSERT_NE(data, nullptr);
    EXPECT_STREQ(data->name, "fire_big");
    EXPECT_STREQ(data->sound, "fire_loop");
    EXPECT_EQ(data->value0, 0xA1B2C3D4u);
    EXPECT_EQ(data->kind, 1u);
    ASSERT_EQ(data->layerCount(), 2);
    const ParticleLayerData& l = data->layer(0);
    EXPECT_EQ(l.layerName(), "sparks");
    // Floats are compared exactly here and below, which works because reading copies them without
    // any arithmetic.
    EXPECT_EQ(l.boxMin, (Vector{-1.0f, -2.0f, -3.0f}));
    EXPECT_EQ(l.boxMax, (Vector{1.5f, 2.5f, 3.5f}));
    EXPECT_EQ(l.innerRadius, 0.25f);
    EXPECT_EQ(l.outerRadius, 4.0f);
    EXPECT_EQ(l.emitShape, 1);
    EXPECT_EQ(l.emitOffset, (Vector{0.1f, 0.2f, 0.3f}));
    EXPECT_EQ(l.velocityX[0], -1.0);
    EXPECT_EQ(l.velocityX[99], 1.0);
    // distinctLayer does not set velocityY, so this is the writer's default. It guards the border
    // between the two curves next to each other in name and setup.
    EXPECT_EQ(l.velocityY[50], 1.0);
    EXPECT_EQ(l.velocitySpread, (Vector{0.4f, 0.5f, 0.6f}));
    EXPECT_EQ(l.speedMax[3], 7.0);
    EXPECT_EQ(l.lifeMin[3], 0.75);
    EXPECT_EQ(l.cumulativeB[99], 33.0);
    EXPECT_EQ(l.duration, 2.5f);
    EXPECT_EQ(l.jitter, 0.125f);
    EXPECT_EQ(l.loop, 0);
    EXPECT_EQ(l.spinFactorMax[0], 3.0);
    EXPECT_EQ(std::string(l.nameB), "second");
    EXPECT_EQ(l.gravity, 9.5f);
    EXPECT_EQ(l.drag, 0.3f);
    EXPECT_EQ(l.dragMode, 4);
    EXPECT_EQ(l.frameRateMin, 12.0f);
    EXPECT_EQ(l.frameRateMax, 24.0f);
    EXPECT_EQ(l.randomStartFrame, 1);
    // This flag was left at 0 between two neighbours set to 1, so reading one of the three from
    // another's place would fail.
    EXPECT_EQ(l.randomFrameDirection, 0);
    EXPECT_EQ(l.randomMirrorV, 1);
    EXPECT_EQ(l.frameMode, 1);
    EXPECT_EQ(l.angleMin, -0.5f);
    EXPECT_EQ(l.angleMax, 0.75f);
    EXPECT_EQ(l.alpha[0], 1.0);
    EXPECT_EQ(l.alpha[99], 0.0);
    EXPECT_EQ(l.stretch, 1);
    EXPECT_EQ(l.material.header.type, 58);
    EXPECT_EQ(l.colour, (std::array<float, 4>{0.9f, 0.8f, 0.7f, 0.6f}));
    EXPECT_EQ(l.renderSetting2, 22u);
    EXPECT_EQ(l.renderSetting1, 11u);
    EXPECT_EQ(l.renderSetting3, 33u);
    EXPECT_EQ(std::string(l.nameC), "third");
    EXPECT_EQ(l.timeScale, 1.5f);
    EXPECT_EQ(l.renderOrder, 40);
    EXPECT_EQ(l.minDetail, 2);
    EXPECT_EQ(l.scaleFactor, 2.0f);
    EXPECT_EQ(l.maxPoints, 321);
    EXPECT_EQ(l.replaceMethod, 2);
    EXPECT_EQ(l.killBoxMode, 1);
    EXPECT_EQ(l.killMin, (Vector{-9.0f, -8.0f, -7.0f}));
    EXPECT_EQ(l.killMax, (Vector{9.0f, 8.0f, 7.0f}));
    EXPECT_EQ(l.worldSpace, 1);
    EXPECT_EQ(l.billboardMode, 5);
    EXPECT_EQ(l.frameCount, 16);
    EXPECT_EQ(l.cellHeight, 0.0625f);
    EXPECT_EQ(l.columns, 4);
    EXPECT_EQ(l.cellWidth, 0.25f);
    EXPECT_EQ(l.cameraOffset, -0.5f);
    // Reserved values, as the file had them; a reserved curve may hold anything.
    EXPECT_EQ(l.reserved164, (std::array<uint8_t, 4>{1, 2, 3, 4}));
    EXPECT_EQ(l.reservedCurve4200[0], -6.5);
    // NaN is not equal even to itself, so it needs isnan. The layer loads with it because this
    // curve is reserved; a NaN in a used value makes the whole file fail, as the damaged cases
    // show.
    EXPECT_TRUE(std::isnan(l.reservedCurve25992[99]));
    EXPECT_EQ(l.reserved28340, (std::array<uint8_t, 4>{0, 7, 0, 0}));
    EXPECT_EQ(data->layer(1).reserved28348, 1);

    MemoryStream written;
    // Writing returns the number of bytes. Comparing them all also covers the patches not checked
    // one by one above, such as those at 9809, 28260 and 28372.
    EXPECT_EQ(data->write(written), static_cast<int>(file.size()));
    EXPECT_EQ(bytesOf(written), file);
}

TEST_F(ParticleDataFixture, AnEffectWithoutLayersLoads)
{
    ParticleEffectSpec effect;
    start({{"empty", packwriter::particleEffectFile(effect)}});
    Q7ParticleData* data = manager.request("empty", true).data();
    // No layers is a valid effect, and it differs from a refused one by having data at all: a
    // refusal leaves data() null.
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(data->layerCount(), 0);
}

TEST_F(ParticleDataFixture, DamagedFilesAreRefusedWholeAndLogged)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    ParticleEffectSpec good;
    good.name = "smoke";
    good.sound = "hiss";
    good.layers = {ParticleLayerSpec{}, ParticleLayerSpec{}};
    // The names are stored ahead of the layers, so the first record's place depends on their
    // lengths. The cuts are counted from here: first - 1 breaks off just before the records, and
    // size - 1 loses only the final byte.
    const std::size_t first = packwriter::particleFirstLayerOffset(good);
    const std::size_t size = packwriter::particleEffectFile(good).size();

    struct Case {
        std::string name;
        ParticleEffectSpec effect;
        std::string message; // also logged, besides the refused header
    };
    std::vector<Case> cases;
    // Starts from a copy of the good effect, so each case has a single damage. Without a message,
    // as for the cuts, only the general header error is expected.
    const auto damaged = [&](std::string name, auto change, std::string message = {}) {
        ParticleEffectSpec effect = good;
        change(effect);
        cases.push_back({std::move(name), effect, std::move(message)});
    };
    // Cut in the names, the header values, each part of a record and at the last byte.
    for (std::size_t cut : {std::size_t{0}, std::size_t{1}, std::size_t{4}, first - 1, first, first + 100,
                            first + 14616, first + 26801, first + 26830, first + 26900, first + 27000, size - 1})
        damaged("cut" + std::to_string(cut), [cut](ParticleEffectSpec& e) { e.cut = cut; });
    // Only the stored length is changed. 127 is the longest name allowed, so 128 is the first
    // length to be refused.
    damaged(
        "longname", [](ParticleEffectSpec& e) { e.nameLength = 128; },
        "Can't read particle data name: length 128 is over 127");
    damaged(
        "longsound", [](ParticleEffectSpec& e) { e.soundLength = 0xFFFF; },
        "Can't read particle sound name: length 65535 is over 127");
    // The bad length is in the second layer. The valid first layer must not be kept, because the
    // file is refused as a whole.
    damaged(
        "longthird", [](ParticleEffectSpec& e) { e.layers[1].nameCLength = 200; },
        "Can't read particle layer name: length 200 is over 127");
    // The header promises 3 layers but the data holds 2, so the bytes left can't cover the count.
    damaged(
        "count3", [](ParticleEffectSpec& e) { e.layerCount = 3; },
        "Can't read particle data: 3 layers are over the data left");
    // The count is unsigned: 0xFFFFFFFF must be reported as 4294967295 and not pass as -1. It is
    // the largest value the field can hold, so it also tries the size check against overflow.
    damaged(
        "countmax", [](ParticleEffectSpec& e) { e.layerCount = 0xFFFFFFFFu; },
        "Can't read particle data: 4294967295 layers are over the data left");
    // Values the game uses must be finite; a cycle, a life, a box, a colour.
    damaged(
        "nanduration", [&](ParticleEffectSpec& e) { e.layers[0].duration = nan; },
        "Can't read particle layer [layer]: a value is not finite");
    // One infinite key out of 100, in the second layer, is enough, so every key of a used curve
    // has to be checked and not just the ends.
    damaged(
        "inflife", [&](ParticleEffectSpec& e) { e.layers[1].lifeMax[42] = inf; },
        "Can't read particle layer [layer]: a value is not finite");
    damaged(
        "nankill",
        [&](ParticleEffectSpec& e) {
            e.layers[1].killMax = {0.0f, nan, 0.0f};
        },
        "Can't read particle layer [layer]: a value is not finite");
    // Negative infinity in the last of the four colour values: the check must cover the whole
    // array and both signs.
    damaged(
        "infcolour", [&](ParticleEffectSpec& e) { e.layers[0].colour[3] = -inf; },
        "Can't read particle layer [layer]: a value is not finite");
    damaged(
        "nancell", [&](ParticleEffectSpec& e) { e.layers[0].cellWidth = nan; },
        "Can't read particle layer [layer]: a value is not finite");

    std::vector<std::pair<std::string, Bytes>> files;
    for (const Case& c : cases)
        files.emplace_back(c.name, packwriter::particleEffectFile(c.effect));
    // All the damaged files go into one package that is opened once; each is then requested under
    // its case name.
    start(files);
    for (const Case& c : cases) {
        // A new watch for each case, because many cases share the same message and an earlier one
        // could otherwise satisfy a later check.
        LogWatch log;
        ParticleDataSlot& slot = manager.request(c.name.c_str(), true);
        EXPECT_EQ(slot.data(), nullptr) << c.name;
        // The slot itself still exists after a refusal. It has to be marked unavailable and hold
        // no data, whether asked through data() or through its entry.
        EXPECT_EQ(slot.entry.data, nullptr) << c.name;
        EXPECT_TRUE(slot.entry.has(ResourceEntryBase::unavailable)) << c.name;
        EXPECT_TRUE(log.asResourceError("Fail read particle data [" + c.name + "] header")) << c.name;
        if (!c.message.empty())
            EXPECT_TRUE(log.saw(c.message)) << c.name;
    }
}

TEST_F(ParticleDataFixture, TheImportWritesNothing)
{
    start({});
    ParticleEffectSpec effect;
    effect.layers = {ParticleLayerSpec{}};
    const Bytes before = packwriter::particleEffectFile(effect);
    // The target already exists with valid contents, so the later comparison would show it being
    // truncated or overwritten as well as newly written.
    const std::string compiled = dir.write("out/fire.effect", before);
    const std::string source = dir.write("src/fire.xls", "layer\tsparks\n");
    LogWatch log;
    EXPECT_FALSE(manager.import(source.c_str(), compiled.c_str()));
    EXPECT_TRUE(log.asError("Stream save not possible in release exe"));
    std::ifstream in(compiled, std::ios::binary);
    // The file is read in binary so that no line ending is translated. The extra parentheses
    // around the first iterator keep the line from being parsed as a function declaration.
    const Bytes after((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(after, before);
}

TEST(ParticleCurveTest, SamplesBlendNeighboursAndHoldTheLastPastTheEnd)
{
    // Squares make a blend differ from the curve itself: halfway between keys 2 and 3 the blend is
    // (4 + 9) / 2 = 6.5, while 2.5 squared is 6.25.
    ParticleCurve curve{};
    for (std::size_t i = 0; i < curve.size(); ++i)
        curve[i] = static_cast<double>(i * i);
    struct Case {
        double t;
        int32_t keyA, keyB;
        double value;
    } cases[] = {
        {0.0, 0, 1, 0.0},
        {1.0 / 99.0 * 2.5, 2, 3, 4.0 * 0.5 + 9.0 * 0.5},
        {0.5, 49, 50, 49.0 * 49.0 * 0.5 + 50.0 * 50.0 * 0.5},
        {1.0, 99, 99, 99.0 * 99.0},
        {1.5, 99, 99, 99.0 * 99.0},
    };
    for (const Case& c : cases) {
        // The position is t * 99. For t = 0.5 that is 49.5, so keys 49 and 50 share equally: (2401
        // + 2500) / 2 = 2450.5. From t = 1 on both keys are 99, which holds the value at 9801 and
        // never reads past the last key.
        const ParticleCurveKeys keys = ParticleCurveKeys::at(c.t);
        EXPECT_EQ(keys.keyA, c.keyA) << c.t;
        EXPECT_EQ(keys.keyB, c.keyB) << c.t;
        // The tolerance absorbs rounding, since a t such as 2.5 / 99 has no exact binary form.
        EXPECT_NEAR(sampleCurve(curve, keys), c.value, 1e-9) << c.t;
    }
}

} // namespace
