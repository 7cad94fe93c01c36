// Materials: the stored record, set-up and opacity, texture allocation by type
// and details level, the failed material, validation, batch equality, colour
// sets, animated texture names and the render-cache settings.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "core/IniFile.h"
#include "render/RenderPassState.h"
#include "render/VideoSystem.h"
#include "tests/render/MaterialFixture.h"
#include "tests/support/LogWatch.h"

using namespace materialtest;
using packwriter::MaterialRecord;
using packwriter::TextureRecord;
using testsupport::LogWatch;

namespace {

// Names a texture and leaves the other textureNamed arguments at their defaults; the sky slot
// below passes them itself because it needs kind 1.
TextureRecord texture(const char* name) { return packwriter::textureNamed(name); }

// Returns the result of MaterialData::read unchanged: the number of bytes consumed on success, a
// negative value on failure. Comparing it with the record size therefore also catches a read that
// stops early.
int readData(MaterialData& data, const Bytes& bytes)
{
    auto stream = streamOf(bytes);
    return data.read(*stream);
}

// Round trip of one record. Neighbouring fields get different values, so two that were swapped or
// read at a wrong offset would show up.
TEST(MaterialData, ReadsEveryHeaderFieldAndWritesTheSameBytes)
{
    MaterialRecord m;
    m.type = 7;
    m.environment = 1;
    m.flags = 2;
    m.environmentColor = {0.1f, 0.2f, 0.3f};
    m.specularColor = {0.4f, 0.5f, 0.6f};
    m.gloss = 12.0f;
    m.priority = -3;
    m.overlay = 1;
    m.opacity = 0.25f;
    m.forcedBlend = 1;
    m.sides = 2;
    m.alphaTest = 1;
    m.blendType = 2;
    m.field68 = 68;
    m.boneInfluences = 3;
    m.falloff1 = 4.0f;
    m.falloff2 = 8.0f;
    // Twelve different bytes, so finding 12 at index 11 shows that the array was read in order and
    // to its end.
    m.field84 = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    m.field96 = 96;
    m.relief = {30.0f, 60.0f, 0.5f, 2.0f};
    // The unused slot sits between used ones on purpose: "moss" in slot 3 comes out right only if
    // the reader consumes exactly what the writer put down for an empty slot.
    m.textures = {texture("Rock"), std::nullopt, packwriter::textureNamed("sky", 1, 0, 0), texture("moss")};
    const Bytes bytes = packwriter::materialRecord(m);

    MaterialData data;
    ASSERT_EQ(readData(data, bytes), static_cast<int>(bytes.size()));
    const MaterialHeader& h = data.header;
    EXPECT_EQ(h.type, 7);
    EXPECT_EQ(h.environment, 1);
    EXPECT_EQ(h.flags, 2u);
    // Exact comparison is fine for these floats, because a value is stored and loaded bit for bit
    // and no arithmetic touches it.
    EXPECT_EQ(h.environmentColor[2], 0.3f);
    EXPECT_EQ(h.specularColor[0], 0.4f);
    EXPECT_EQ(h.gloss, 12.0f);
    EXPECT_EQ(h.priority, -3);
    EXPECT_EQ(h.overlay, 1);
    EXPECT_EQ(h.opacity, 0.25f);
    EXPECT_EQ(h.forcedBlend, 1);
    EXPECT_EQ(h.sides, 2);
    EXPECT_EQ(h.alphaTest, 1);
    EXPECT_EQ(h.blendType, 2);
    EXPECT_EQ(h.reserved68, 68);
    EXPECT_EQ(h.boneInfluences, 3);
    EXPECT_EQ(h.falloff2, 8.0f);
    EXPECT_EQ(h.reserved84[11], 12);
    EXPECT_EQ(h.reserved96, 96);
    EXPECT_EQ(h.reliefStrength2, 2.0f);
    EXPECT_STREQ(data.textures[0].name(), "Rock");
    EXPECT_FALSE(data.textures[1].used);
    EXPECT_EQ(data.textures[2].kind, 1);
    EXPECT_STREQ(data.textures[3].name(), "moss");

    // Comparing the written bytes also covers fields not checked one by one above, such as
    // falloff1 and the relief angles, and shows that the reserved fields pass through unchanged.
    MemoryStream out;
    ASSERT_EQ(data.write(out), static_cast<int>(bytes.size()));
    EXPECT_EQ(Bytes(out.data(), out.data() + out.size()), bytes);
}

// A read either succeeds as a whole or leaves the header alone. The record carries type 12, yet
// after the failure the object still has its initial Diffuse type, so nothing parsed before the
// bad slot may be stored early.
TEST(MaterialData, ABrokenTextureSlotFailsTheWholeRead)
{
    MaterialRecord m;
    m.type = 12;
    m.textures[2] = packwriter::textureNamed("sky");
    // The stored length claims 300 for a three-letter name, which makes slot 2 malformed while the
    // header and the slots before it are well formed.
    m.textures[2]->lengthOverride = 300u;
    MaterialData data;
    LogWatch log;
    EXPECT_EQ(readData(data, packwriter::materialRecord(m)), -1);
    EXPECT_TRUE(log.saw("Texture handler format broken"));
    EXPECT_EQ(data.header.type, materialtype::Diffuse);

    // Here the data simply ends after 100 bytes. The check asks for a negative result and not for
    // -1, so callers should test for less than zero.
    Bytes cut = packwriter::materialHeader(m);
    cut.resize(100);
    EXPECT_LT(readData(data, cut), 0);
}

// The limit is inclusive on both sides: limit and -limit load, one step further fails. INT32_MIN
// is in the table because it has no positive counterpart in int32_t, so a range check that negates
// the value or takes its absolute value would overflow on it.
TEST(MaterialData, APriorityBeyondTheLimitFailsTheWholeRead)
{
    constexpr int32_t limit = materialheader::PriorityLimit;
    const struct {
        int32_t priority;
        bool reads;
    } cases[] = {{limit, true},          {-limit, true},           {limit + 1, false},
                 {-limit - 1, false},    {INT32_MAX, false},       {INT32_MIN, false}};
    for (const auto& c : cases) {
        MaterialRecord m;
        m.type = 12;
        m.priority = c.priority;
        m.textures[0] = texture("rock");
        const Bytes bytes = packwriter::materialRecord(m);
        MaterialData data;
        LogWatch log;
        if (c.reads) {
            EXPECT_EQ(readData(data, bytes), static_cast<int>(bytes.size())) << c.priority;
            EXPECT_EQ(data.header.priority, c.priority);
        } else {
            EXPECT_EQ(readData(data, bytes), -1) << c.priority;
            EXPECT_TRUE(log.saw("Material render priority [" + std::to_string(c.priority) + "] out of range"));
            EXPECT_EQ(data.header.priority, 0) << "the header stays as it was";
            EXPECT_EQ(data.header.type, materialtype::Diffuse);
        }
    }
}

// setDefaults resets part of the header only. Type, opacity and sides return to 3, 1.0 and 1,
// while flags, reserved bytes and relief values survive, so calling it on a used object does not
// give the same result as a fresh MaterialData.
TEST(MaterialData, DefaultsLeaveFlagsReservedBytesAndReliefAlone)
{
    MaterialData data;
    data.header.type = 40;
    data.header.opacity = 0.0f;
    data.header.sides = 0;
    data.header.flags = 2;
    data.header.reserved84[0] = 7;
    data.header.reliefAngle1 = 45.0f;
    data.setDefaults();
    EXPECT_EQ(data.header.type, 3);
    EXPECT_EQ(data.header.opacity, 1.0f);
    EXPECT_EQ(data.header.sides, 1);
    EXPECT_EQ(data.header.flags, 2u);
    EXPECT_EQ(data.header.reserved84[0], 7);
    EXPECT_EQ(data.header.reliefAngle1, 45.0f);
    // The spelling of the name is part of the expected value and must stay as it is.
    EXPECT_STREQ(materialTypeName(51), "Tile+Bump+EnvMaks");
    // Type 60 has no name although CreationFlagsFollowTheSpriteAndVideoTypes sets up a material of
    // that type, so code that prints a type name has to handle null.
    EXPECT_EQ(materialTypeName(60), nullptr);
}

// The fixture's members reach the test bodies through protected inheritance, as each TEST_F body
// is a member of a class derived from this one.
class MaterialTest : public ::testing::Test, protected MaterialFixture {
protected:
    // Small shadow targets: no test here reads them, and the device fills every
    // surface it makes.
    MaterialTest()
    {
        // Done in the constructor so that it is in effect before a test body calls start().
        video.useSmallShadowTargets();
    }

    // TearDown runs before the fixture is destroyed, so the materials let go of their textures
    // while the renderer still exists. It also covers tests that an ASSERT ends early.
    void TearDown() override { releaseMaterials(); }
};

// Set-up derives blend mode, alpha test, solidity, priority and visibility together. In this table
// alpha test 2 and a priority raised by one, from 10 to 11, go with a non-zero blend mode; a
// material left unblended keeps priority 10.
TEST_F(MaterialTest, OpacityDecidesBlendingAlphaTestAndPriority)
{
    ASSERT_TRUE(start());
    // The fields from type to forced are inputs for the header; those from blend onwards are the
    // values expected on the material.
    struct Case {
        const char* what;
        int32_t type;
        float opacity;
        int32_t blendType;
        uint8_t overlay;
        uint8_t forced;
        int32_t blend;
        int32_t alpha;
        bool solid;
        int32_t priority;
        bool visible;
    };
    // Some rows show which input wins. Overlay turns the blend of water from 2 into 3 and keeps it
    // solid; blend type 1 gives 7 at full and at half opacity; the unknown blend type 9 gives no
    // blending even at opacity 0.5. Opacity 0 clears the visibility flags but leaves the material
    // solid and unblended.
    const std::vector<Case> cases = {
        {"opaque", 3, 1.0f, 0, 0, 0, 0, 0, true, 10, true},
        {"hidden", 3, 0.0f, 0, 0, 0, 0, 0, true, 10, false},
        {"half", 3, 0.5f, 0, 0, 0, 2, 2, false, 11, true},
        {"add", 3, 1.0f, 1, 0, 0, 7, 2, false, 11, true},
        {"add half", 3, 0.5f, 1, 0, 0, 7, 2, false, 11, true},
        {"subtract", 3, 1.0f, 2, 0, 0, 5, 2, false, 11, true},
        {"forced", 3, 1.0f, 0, 0, 1, 2, 2, false, 11, true},
        {"water", 27, 1.0f, 0, 0, 0, 2, 2, false, 11, true},
        {"water overlay", 27, 1.0f, 0, 1, 0, 3, 2, true, 11, true},
        {"overlay half", 3, 0.5f, 0, 1, 0, 3, 2, true, 11, true},
        {"other blend type", 3, 0.5f, 9, 0, 0, 0, 0, true, 10, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MaterialData& d = data(c.type);
        d.header.opacity = c.opacity;
        d.header.blendType = c.blendType;
        d.header.overlay = c.overlay;
        d.header.forcedBlend = c.forced;
        d.header.priority = 10;
        // Set-up reads the header at this call, so the fields have to be filled in first.
        const Material& m = material(d);
        EXPECT_EQ(m.blendMode, c.blend);
        EXPECT_EQ(m.alphaTestMode, c.alpha);
        EXPECT_EQ(m.solid, c.solid);
        EXPECT_EQ(m.priority, c.priority);
        EXPECT_EQ((m.flags & materialflag::Visible) != 0, c.visible);
        EXPECT_EQ((m.flags & materialflag::Shown) != 0, c.visible);
        // A hidden material reports alpha 1.0, not 0. Its invisibility is carried by the Visible
        // and Shown flags, so code that decides whether to draw cannot rely on the alpha.
        EXPECT_EQ(m.opacityAlpha(), c.visible ? c.opacity : 1.0f);
    }
}

TEST_F(MaterialTest, SetupFillsColoursFeaturesAndReliefLights)
{
    ASSERT_TRUE(start());
    MaterialData& d = data(8);
    d.header.specularColor = {0.0f, 0.25f, 0.0f};
    d.header.environmentColor = {0.5f, 0.1f, 0.2f};
    d.header.alphaTest = 1;
    d.header.falloff1 = 2.0f;
    d.header.falloff2 = 4.0f;
    d.header.reliefAngle1 = 90.0f;
    d.header.reliefStrength1 = 1.0f;
    d.header.reliefAngle2 = 0.0f;
    d.header.reliefStrength2 = 1.0f;
    d.header.flags = 2;
    d.textures[1].set("rock_lm", 0, 1, 1);
    const Material& m = material(d);
    EXPECT_EQ(m.colors[Material::Ambient], (MaterialColor{0.01f, 0.01f, 0.01f, 1.0f}));
    // Specular and environment colours are doubled at set-up: 0.25 becomes 0.5, and 0.5 becomes
    // 1.0 on the next line.
    EXPECT_EQ(m.colors[Material::SpecularColor][1], 0.5f);
    EXPECT_EQ(m.colors[Material::EnvironmentColor][0], 1.0f);
    EXPECT_EQ(m.falloff, (std::array<float, 3>{0.5f, 0.5f, 0.25f}));
    EXPECT_EQ(m.alphaTestMode, alphamode::Smooth);
    EXPECT_EQ(m.features.envmap, 4);
    // The comparison below is for equality, so a flag that is set without being listed here fails
    // the test as well.
    const uint32_t expected = materialflag::Specular | materialflag::Lightmap | materialflag::EnvironmentMap |
                              materialflag::NormalMapAllowed | materialflag::HeightMapAllowed |
                              materialflag::Visible | materialflag::Shown | materialflag::TwoLayerTerrain;
    EXPECT_EQ(m.flags, expected);
    // Relief angles are in degrees. At 90 the y part comes out as zero within rounding, hence the
    // tolerance; at 0 the second light points equally along y and z, each 1/sqrt(2), about 0.7071.
    EXPECT_NEAR(m.reliefLight1[0], 0.7f, 1e-6f);
    EXPECT_NEAR(m.reliefLight1[1], 0.0f, 1e-6f);
    EXPECT_EQ(m.reliefLight1[2], 0.5f);
    EXPECT_NEAR(m.reliefLight2[1], 0.70710677f, 1e-6f);
    EXPECT_NEAR(m.reliefLight2[2], 0.70710677f, 1e-6f);

    // At details 1 a lightmapped material without reflection loses specular and normal maps.
    settings().details = 1;
    // The setting was changed after start(), so the details level has to be picked up when a
    // material is set up and not once at start-up.
    MaterialData& lit = data(14);
    lit.textures[1].set("rock_lm", 0, 1, 1);
    const Material& detail1 = material(lit);
    // The whole group must be zero: the Lightmap flag goes too, although a lightmap texture is
    // named in slot 1.
    EXPECT_EQ(detail1.flags & (materialflag::Specular | materialflag::NormalMapAllowed | materialflag::Lightmap |
                               materialflag::HeightMapAllowed),
              0u);
}

TEST_F(MaterialTest, AlphaTestNeedsTheGreaterOrEqualComparison)
{
    ASSERT_TRUE(start());
    Material m;
    gfx::Caps caps;
    caps.alphaCmpCaps = gfx::caps::PCMPCAPS_ALL;
    // Indexed by the header's alphaTest value. The last entry stands for 3, a value outside the
    // known modes, which has to fall back to Off.
    const int32_t modes[] = {alphamode::Off, alphamode::Smooth, alphamode::Sharp, alphamode::Off};
    for (int32_t test = 0; test < 4; ++test) {
        m.header.alphaTest = test;
        EXPECT_EQ(m.alphaTestModeFor(caps), modes[test]);
    }
    // Bits 0 to 5 without bit 6, which is greater-or-equal in the Direct3D comparison caps. The
    // header value 1, which gave Smooth above, must now give Off.
    caps.alphaCmpCaps = 0x3F;
    m.header.alphaTest = 1;
    EXPECT_EQ(m.alphaTestModeFor(caps), alphamode::Off);
}

TEST_F(MaterialTest, DetailsZeroLoadsOnlyDiffuseLightmapAndTheMask)
{
    // The suffixed maps of "rock" and the textures "sky" and "moss" are all present, so an empty
    // slot further down is the effect of the details level and not of a missing texture.
    for (const char* name : {"rock", "rock-s", "rock-n2", "rock-b", "sky", "moss", "lm", "lm-lod"})
        addTexture(name);
    settings().details = 0;
    ASSERT_TRUE(start());
    MaterialData& d = data(29);
    d.textures[1].set("lm", 0, 1, 1);
    d.textures[2].set("sky", 1, 0, 0);
    d.textures[3].set("moss", 0, 1, 1);
    Material& m = material(d);
    ASSERT_TRUE(m.allocate(render));
    EXPECT_TRUE(m.allocated);
    EXPECT_STREQ(m.slots[Material::DiffuseSlot].handler->name(), "rock");
    EXPECT_STREQ(m.slots[Material::LightmapSlot].handler->name(), "lm");
    // No slot of the data names this texture. Its name is derived from the lightmap's by adding
    // "-lod", so "lm" asks for "lm-lod".
    EXPECT_STREQ(m.slots[Material::LightMaskSlot].handler->name(), "lm-lod");
    for (int slot : {Material::EnvironmentSlot, Material::TerrainSlot, Material::NormalMapSlot,
                     Material::HeightMapSlot, Material::SpecularSlot})
        EXPECT_EQ(m.slots[static_cast<std::size_t>(slot)].handler, nullptr) << Material::slotName(slot);
    EXPECT_EQ(m.features.nmap, 0);
    EXPECT_EQ(m.features.ambient, 3);
    EXPECT_NE(m.flags & materialflag::DynamicLit, 0u);
}

// The data names just "rock" and "moss". The specular, normal and height maps are found by adding
// "-s", "-n2" and "-b" to the diffuse and terrain names.
TEST_F(MaterialTest, FullDetailsLoadEveryMapOfTheType)
{
    for (const char* name : {"rock", "rock-s", "rock-n2", "rock-b", "moss", "moss-s", "moss-n2", "moss-b"})
        addTexture(name);
    ASSERT_TRUE(start());
    MaterialData& d = data(30);  // Terrain+Dyn+SMap
    d.textures[3].set("moss", 0, 1, 1);
    d.header.flags = 2;
    Material& m = material(d);
    ASSERT_TRUE(m.allocate(render));
    // Expected texture by slot index, with an empty string for a slot that must hold no handler.
    // Each slot is compared, so loading one map too many fails as well.
    const char* names[Material::SlotCount] = {"rock",   "",        "moss",    "moss",    "rock-s", "rock-n2",
                                              "rock-b", "moss-s",  "moss-n2", "moss-b",  ""};
    // Written by slot name, so it replaces whatever the list holds at that index: this type loads
    // no reflection map.
    names[Material::EnvironmentSlot] = "";
    for (int slot = 0; slot < Material::SlotCount; ++slot) {
        const DXTextureHandler* h = m.slots[static_cast<std::size_t>(slot)].handler;
        EXPECT_EQ(std::string(h ? h->name() : ""), names[slot]) << Material::slotName(slot);
    }
    EXPECT_EQ(m.features.nmap, 1);
    EXPECT_EQ(m.features.spec, 2);
    EXPECT_EQ(m.features.terrain, 2);
    EXPECT_EQ(m.features.ambient, 1);
}

// A missing normal map is not fatal: allocate still succeeds and the material loses its nmap
// feature. In the Terrain+Bump case "lava-n2" exists and just "moss-n2" is absent, yet the normal
// map slot of the diffuse texture ends up empty too, so the two layers lose their normal maps
// together.
TEST_F(MaterialTest, AMissingNormalMapIsReportedAndTheMaterialDrawsWithoutIt)
{
    for (const char* name : {"rock", "rock-s", "lava", "lava-s", "lava-n2", "moss"})
        addTexture(name);
    ASSERT_TRUE(start());
    struct Case {
        const char* what;
        int32_t type;
        const char* diffuse;
        const char* missing;
    } cases[] = {
        {"Bump", 6, "rock", "Can't allocate NormalMap texture [rock-n2]."},
        {"Dyn+SMap", 13, "rock", "Can't allocate NormalMap texture [rock-n2]."},
        {"Terrain+Bump without the terrain's map", 22, "lava", "Can't allocate TerainNormalMap texture [moss-n2]."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MaterialData& d = data(c.type, c.diffuse);
        d.textures[3].set("moss", 0, 1, 1);
        Material& m = material(d);
        LogWatch log;
        EXPECT_TRUE(m.allocate(render));
        EXPECT_TRUE(m.allocated);
        EXPECT_TRUE(log.saw(c.missing));
        // This second message names the diffuse texture even when the terrain's map is the missing
        // one.
        EXPECT_TRUE(log.saw(std::string("Expected compressed normal map for diffuse texture [") + c.diffuse +
                            "]. Material nmap disabled"));
        EXPECT_EQ(m.features.nmap, 0);
        EXPECT_FALSE(m.slots[Material::NormalMapSlot].used);
        EXPECT_EQ(m.slots[Material::NormalMapSlot].handler, nullptr);
        EXPECT_FALSE(m.slots[Material::TerrainNormalMapSlot].used);
        EXPECT_NE(m.slots[Material::DiffuseSlot].handler, nullptr);
    }
}

// Without the "-s" texture each feature drops one level instead of being switched off: specular
// goes from 2 to 1, and masked reflection from 4 to 3 or from 2 to 1. "rock" has no such texture,
// "lava" has one.
TEST_F(MaterialTest, SpecularAndMaskedReflectionNeedTheSTexture)
{
    addTexture("rock");
    addTexture("lava");
    addTexture("lava-s");
    ASSERT_TRUE(start());
    struct Case {
        int32_t type;
        const char* diffuse;
        int32_t spec;
        int32_t envmap;
    };
    // Dyn+SMap specular; ENV+Mask+Dynamic (4) and VIEW+Mask+Dynamic (2) masked.
    const Case cases[] = {
        {13, "rock", 1, 0}, {13, "lava", 2, 0}, {34, "rock", 1, 3},
        {34, "lava", 2, 4}, {42, "rock", 1, 1}, {42, "lava", 2, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.type) + c.diffuse);
        MaterialData& d = data(c.type, c.diffuse);
        // Not black, because a black specular colour can turn specular off, as
        // ColourSetsComeFromTheEnvironment shows for applied colour sets.
        d.header.specularColor = {0.5f, 0.5f, 0.5f};
        Material& m = material(d);
        // The result is left unchecked: neither diffuse texture has a normal map registered here,
        // and the two features below are what matters.
        m.allocate(render);
        EXPECT_EQ(m.features.spec, c.spec);
        EXPECT_EQ(m.features.envmap, c.envmap);
    }
}

// Two guards are tested, one for the material and one per slot. Both must keep the reference count
// at 1, since the single release at the end would otherwise leave a reference behind.
TEST_F(MaterialTest, AllocatingTwiceChangesNothing)
{
    addTexture("rock");
    ASSERT_TRUE(start());
    Material& m = material(data(3));
    ASSERT_TRUE(m.allocate(render));
    DXTextureHandler* rock = m.slots[0].handler;
    LogWatch log;
    EXPECT_FALSE(m.allocate(render));
    EXPECT_TRUE(log.saw("Material already allocated"));
    EXPECT_EQ(m.slots[0].handler, rock);
    EXPECT_EQ(rock->refCount, 1);
    EXPECT_TRUE(m.allocated);

    // A material whose allocation failed keeps what it loaded; loading again is refused per slot.
    m.allocated = false;
    // With the flag cleared by hand the material-wide guard no longer stops the call, so the
    // refusal has to come from the slot that still holds "rock".
    EXPECT_FALSE(m.allocate(render));
    EXPECT_TRUE(log.saw("Material Diffuse texture [rock] already allocated. Can't allocate twice"));
    EXPECT_EQ(rock->refCount, 1);

    // The slot still holds its texture after the refused call, so release takes the count from 1
    // to 0.
    m.release(textures(), false);
    // The handler is still readable at zero references; this release does not destroy it.
    EXPECT_EQ(rock->refCount, 0);
    EXPECT_FALSE(m.allocated);
}

// The sampler kind is chosen at set-up from the texture name and the current resolution. Names
// starting with "@" get kind 14 in the first two slots at 1280 by 1024; otherwise a slot's kind
// equals its own index.
TEST_F(MaterialTest, SpriteNamesTakeTheSpriteFilterOnlyAt1280By1024)
{
    addTexture("@hud");
    for (bool sprite : {true, false}) {
        SCOPED_TRACE(sprite);
        if (sprite) {
            settings().width = 1280;
            settings().height = 1024;
        }
        // The device is started in the first pass only. The second pass changes the resolution on
        // the running renderer, so the choice must follow the settings and not the size used at
        // start-up.
        if (!render.deviceObjectsAllocated())
            ASSERT_TRUE(start());
        MaterialData& d = data(6, "@hud");
        // "@lm" is never added as a texture. That does no harm, because nothing is allocated here
        // and the name alone decides.
        d.textures[1].set("@lm", 0, 1, 1);
        const Material& m = material(d);
        EXPECT_EQ(m.samplerKinds[0], sprite ? 14 : 0);
        EXPECT_EQ(m.samplerKinds[1], sprite ? 14 : 1);
        for (int k = 2; k < Material::SlotCount; ++k)
            EXPECT_EQ(m.samplerKinds[static_cast<std::size_t>(k)], k);
        // Takes effect in the second pass, which then runs at a size that is not 1280 by 1024.
        settings().width = 1024;
        settings().height = 768;
    }
}

TEST_F(MaterialTest, CreationFlagsFollowTheSpriteAndVideoTypes)
{
    for (const char* name : {"a", "b", "c", "d", "e"})
        addTexture(name);
    ASSERT_TRUE(start());
    const std::pair<int32_t, uint32_t> cases[] = {{58, 0x300}, {59, 0x300}, {60, 0x200000}, {3, 0}};
    // Creation flags are stored on the texture handler, so each case gets a texture of its own and
    // cannot see flags left by another type.
    const char* names[] = {"a", "b", "c", "d"};
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        Material& m = material(data(cases[i].first, names[i]));
        ASSERT_TRUE(m.allocate(render));
        // The mask picks out the bits under test; other creation flags may be set without failing
        // the case.
        EXPECT_EQ(m.slots[0].handler->creationFlags & 0x200300u, cases[i].second) << cases[i].first;
    }
    // With this setting on, type 58 loses the 0x100 bit and keeps 0x200. It is changed after
    // start() and applies to materials allocated from then on.
    settings().sprite = 1;
    Material& m = material(data(58, "e"));
    ASSERT_TRUE(m.allocate(render));
    EXPECT_EQ(m.slots[0].handler->creationFlags & 0x300u, 0x200u);
}

TEST_F(MaterialTest, FailedMaterialKeepsItsTextures)
{
    addTexture("rock");
    ASSERT_TRUE(start());
    Material& m = material(data(12));
    m.allocate(render);
    // One flag that must survive setFailed and one that must not. The terrain feature is set by
    // hand so that the log line and the state afterwards can be told apart.
    m.flags |= materialflag::PositiveDeterminant | materialflag::LoadAtOnce;
    m.features.terrain = 1;
    LogWatch log;
    m.setFailed();
    // The message shows TERRAIN=1 while the feature is 0 afterwards, so setFailed has to log the
    // old state before it resets it.
    EXPECT_TRUE(log.saw("Failed material [12]: [AMBIENT=1][ENVMAP=0][SPEC=0][TERRAIN=1][NMAP=0]"));
    EXPECT_TRUE(log.asError("Failed material [12]: [AMBIENT=1][ENVMAP=0][SPEC=0][TERRAIN=1][NMAP=0]"));
    EXPECT_EQ(m.type(), materialtype::Failed);
    EXPECT_EQ(m.flags, materialflag::PositiveDeterminant | materialflag::NormalMapAllowed |
                           materialflag::HeightMapAllowed);
    // Red with alpha 0, which is also why opacityAlpha gives 0 below.
    EXPECT_EQ(m.colors[Material::GlobalColor], (MaterialColor{1, 0, 0, 0}));
    EXPECT_EQ(m.opacityAlpha(), 0.0f);
    EXPECT_EQ(m.features.ambient, 1);
    EXPECT_EQ(m.features.terrain, 0);
    EXPECT_EQ(m.depthFunction, depthfunc::LessEqual);
    // Failing releases nothing, so the material still has to be released like any other.
    EXPECT_NE(m.slots[0].handler, nullptr);
}

// Validation goes on after the first problem and reports both bad slots. None of these materials
// has been allocated, so it works from the slots' names and must not depend on loaded handlers.
TEST_F(MaterialTest, ValidationNamesEachMissingSlot)
{
    addTexture("rock");
    ASSERT_TRUE(start());
    MaterialData& d = data(19);
    d.textures[1].set("lost", 0, 1, 1);
    d.textures[3].set("gone", 0, 1, 1);
    const Material& m = material(d);
    LogWatch log;
    EXPECT_FALSE(m.validateTextures(textures()));
    EXPECT_TRUE(log.saw("Invalid texture [Lightmap]"));
    EXPECT_TRUE(log.saw("Invalid texture [Terrain]"));
    EXPECT_FALSE(log.saw("Invalid texture [Diffuse]"));
    EXPECT_TRUE(material(data(3)).validateTextures(textures()));
}

TEST_F(MaterialTest, EqualMaterialsShareModesColourAndTextures)
{
    addTexture("rock");
    addTexture("sand");
    ASSERT_TRUE(start());
    Material& a = material(data(3));
    Material& b = material(data(3));
    ASSERT_TRUE(a.allocate(render));
    ASSERT_TRUE(b.allocate(render));
    EXPECT_TRUE(a.equals(b));
    // Colours equal once packed.
    b.colors[Material::Ambient][0] = 0.0101f;
    b.colors[Material::Ambient][3] = 7.0f;
    EXPECT_TRUE(a.equals(b));
    b.depthFunction = depthfunc::Always;
    EXPECT_FALSE(a.equals(b));
    // Restored so that the alpha change on the next line is the sole difference: 0.5 packs to 127
    // against 255.
    b.depthFunction = a.depthFunction;
    b.colors[Material::Ambient][3] = 0.5f;
    EXPECT_FALSE(a.equals(b));
    Material& c = material(data(3, "sand"));
    ASSERT_TRUE(c.allocate(render));
    EXPECT_FALSE(a.equals(c));
    // Alpha is in the top byte; each 02 is 0.01 * 255 with its fraction dropped.
    EXPECT_EQ(a.packedColor(), 0xFF020202u);
}

// Each case compares two materials of the diffuse "rock" and the lightmap "lm"
// once, so that both remember their slots' handlers, then changes them and
// compares again: the answer must follow the change, whichever side asks.
TEST_F(MaterialTest, EqualityFollowsEveryChangeAfterAComparison)
{
    for (const char* name : {"rock", "sand", "lm", "lm-lod"})
        addTexture(name);
    // At this level type 29 also loads the light mask "lm-lod", which the case that releases the
    // mask slot needs.
    settings().details = 0;
    ASSERT_TRUE(start());
    struct Case {
        const char* name;
        std::function<void(Material& a, Material& b)> change;
        bool equal;
    };
    const auto withLightmap = [](MaterialData& d) { d.textures[1].set("lm", 0, 1, 1); };
    // What counts is the handlers held now, not the history. Two released materials are equal
    // because both hold none, and a material allocated again gets the same "rock" and "lm"
    // handlers back.
    const std::vector<Case> cases = {
        {"nothing changed", [](Material&, Material&) {}, true},
        {"one released", [this](Material&, Material& b) { b.release(render, false); }, false},
        {"both released", [this](Material& a, Material& b) {
             a.release(render, false);
             b.release(render, false);
         }, true},
        {"released and allocated again", [this](Material&, Material& b) {
             b.release(render, false);
             b.allocate(render);
         }, true},
        {"set up on another texture", [this](Material&, Material& b) {
             // The release comes first because allocate refuses a material that is already
             // allocated.
             b.release(render, false);
             MaterialData& other = data(29, "sand");
             other.textures[1].set("lm", 0, 1, 1);
             b.setup(render, other);
             b.allocate(render);
         }, false},
        {"lightmap slot released", [this](Material&, Material& b) {
             // This releases the slot directly, without going through Material::release, so
             // anything remembered from the first comparison has to notice changes made at slot
             // level too.
             b.slots[Material::LightmapSlot].release(textures(), false);
         }, false},
        {"mask slot released", [this](Material&, Material& b) {
             b.slots[Material::LightMaskSlot].release(textures(), false);
         }, false},
        {"blend mode", [](Material&, Material& b) { b.blendMode = blendmode::AddOne; }, false},
        {"alpha-test mode", [](Material&, Material& b) { b.alphaTestMode = alphamode::Sharp; }, false},
        {"colour", [](Material&, Material& b) { b.colors[Material::Ambient][1] = 0.5f; }, false},
    };
    for (const Case& c : cases) {
        Material& a = allocated(29, "rock", withLightmap);
        Material& b = allocated(29, "rock", withLightmap);
        ASSERT_TRUE(a.allocated && b.allocated) << c.name;
        ASSERT_TRUE(a.equals(b)) << c.name;
        c.change(a, b);
        EXPECT_EQ(a.equals(b), c.equal) << c.name;
        EXPECT_EQ(b.equals(a), c.equal) << c.name;
        // A material stays equal to itself after the change, whether it was released, altered or
        // allocated again.
        EXPECT_TRUE(b.equals(b)) << c.name;
        // Frees the pair so that the next case starts with newly allocated materials; TearDown
        // would do it only after the last case.
        releaseMaterials();
    }
}

TEST_F(MaterialTest, ColourSetsComeFromTheEnvironment)
{
    ASSERT_TRUE(start());
    MaterialData& d = data(3);
    d.header.environment = 1;
    d.header.specularColor = {0.5f, 0.5f, 0.5f};
    Material& m = material(d);
    // Specular has to be on beforehand, or the check that applying the set clears it would prove
    // nothing.
    ASSERT_NE(m.flags & materialflag::Specular, 0u);
    MaterialColorSet exterior{};
    MaterialColorSet interior{};
    // Red grows with the index, so a colour taken from the wrong entry gives a different value.
    for (std::size_t c = 0; c < interior.size(); ++c)
        interior[c] = {0.1f * static_cast<float>(c), 0.25f, 0.0f, 0.5f};
    // Black with alpha 1: the alpha does not count when deciding that there is no specular.
    interior[Material::SpecularColor] = {0, 0, 0, 1};
    const MaterialColorSet table[] = {exterior, interior};
    m.applyColorSet(table);
    // The material's environment, 1, selects the interior set, and its values are doubled, alpha
    // included: 0.25 becomes 0.5 and 0.5 becomes 1.0. Doubling a float is exact, so equality can
    // be tested directly.
    EXPECT_EQ(m.colors[Material::MainColor], (MaterialColor{0.8f, 0.5f, 0.0f, 1.0f}));
    EXPECT_EQ(m.flags & materialflag::Specular, 0u);
    // A set the table does not hold changes nothing.
    m.header.environment = 5;
    m.applyColorSet(table);
    EXPECT_EQ(m.colors[Material::MainColor][0], 0.8f);
}

TEST_F(MaterialTest, AnimatedTextureNamesGiveFramesAndSpeed)
{
    ASSERT_TRUE(start());
    struct Case {
        const char* name;
        int32_t frames;
        float fps;
        bool horizontal;
    };
    // The name holds "#", then h or v for the direction, the frame count, "x" and the speed; text
    // after the speed, as in "_b", is ignored. Without the speed, or with nothing before "#",
    // frames and speed stay 0 although the direction may already be set, so test the frame count
    // before using the direction.
    const Case cases[] = {
        {"fire#h8x12", 8, 12.0f, true}, {"fall#v16x4_b", 16, 4.0f, false}, {"smoke#h8", 0, 0.0f, true},
        {"#h8x12", 0, 0.0f, true},      {"plain", 0, 0.0f, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Created before the material, because the message is logged during set-up.
        LogWatch log;
        const Material& m = material(data(3, c.name));
        EXPECT_EQ(m.animationFrames, c.frames);
        EXPECT_EQ(m.animationFps, c.fps);
        EXPECT_EQ(m.animationHorizontal, c.horizontal);
        // Compares two booleans: the message must appear for the first name and must be absent for
        // the others.
        EXPECT_EQ(log.saw("Setup animated texture [fire#h8x12] HORIZONTAL for 8 frames with PFS=12"),
                  std::string(c.name) == "fire#h8x12");
    }
}

TEST(RenderCacheSettings, ReadWithTheirDefaults)
{
    IniFile ini;
    RenderCacheSettings defaults;
    readRenderCacheConfig(ini, defaults);
    EXPECT_EQ(defaults.meshTime, 30.0f);
    EXPECT_TRUE(defaults.meshCaching);
    EXPECT_TRUE(defaults.skyCaching);
    IniFile written;
    IniCategory& section = written.category("render-cache");
    // The decimal comma is deliberate: "12,5" has to be read as 12.5 and not cut off at 12.
    section.variable("render_cache_time[CacheRenderTime_MESH]", false).setText("12,5");
    section.variable("enable_render_caching[CacheRenderTime_SKY]", false).setText("no");
    RenderCacheSettings read;
    readRenderCacheConfig(written, read);
    EXPECT_EQ(read.meshTime, 12.5f);
    EXPECT_FALSE(read.skyCaching);
    // Mesh caching is not mentioned in the section, so it keeps its default even though the sky
    // entry beside it is switched off.
    EXPECT_TRUE(read.meshCaching);
}

} // namespace
