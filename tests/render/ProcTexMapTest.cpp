// Procedural maps: their texels, their sizes on adapters without shaders, the
// checked creation's ladder, and the system texture references.

#include <cmath>

#include "platform/gfx/Pixels.h"
#include "render/SystemTextures.h"
#include "render/textures/ProcTexMap.h"
#include "tests/render/TextureFixture.h"

namespace texturetest {
namespace {

// Builds the procedural maps on a test device and compares single texels, sizes and logged device
// calls with values worked out from each map's formula. A test registers the maps, then chooses
// the device, then fetches a handler by name and allocates it; only after that is there a texture
// to read. The argument of useDevice decides the adapter, and with it the map sizes. The last two
// tests leave the texels aside: one drives the checked creation with failing device calls, the
// other follows the references that the system texture slots hold.
class ProcTexMapTest : public TextureTest {
protected:
    // The result of lookup is dereferenced unchecked, so a test calls registerProceduralTextures
    // before it asks for a map.
    DXTextureHandler& map(const char* name) { return *textures.lookup(name, 5, false); }

    // Reads level 0 of an allocated two-dimensional map. The cast is unchecked, so the cube map
    // must not come through here. A failed read gives 0xDEADBEEF, which shows up as a wrong texel
    // instead of ending the test.
    static uint32_t texel(DXTextureHandler& handler, uint32_t x, uint32_t y)
    {
        auto& texture = static_cast<gfx::Texture&>(*handler.texture);
        return gfx::readPixel(*texture.surfaceLevel(0), x, y).value_or(0xDEADBEEF);
    }
    // Takes the lowest eight bits, which is enough for a map whose colour channels are equal.
    // After a failed read it gives 0xEF, or 239.
    static int grey(DXTextureHandler& handler, uint32_t x, uint32_t y) { return texel(handler, x, y) & 0xFF; }
};

TEST_F(ProcTexMapTest, MapsComputeTheirTexels)
{
    registerProceduralTextures(textures);
    ASSERT_EQ(textures.count(), 6);
    useDevice(1);
    for (const char* name : {"procnormalizercubemap", "proclightattenuation", "proc2dlightmask", "procspecularmap",
                             "procghostmap", "procwhitemap"}) {
        DXTextureHandler& handler = map(name);
        ASSERT_TRUE(handler.allocate()) << name;
        EXPECT_EQ(handler.sourceKind(), 4);
        EXPECT_TRUE(handler.stateBit3());
    }
    DXTextureHandler& white = map("procwhitemap");
    EXPECT_EQ(white.width, 1);
    EXPECT_EQ(texel(white, 0, 0), 0xFF808080u);  // grey: the colour channels are one half

    DXTextureHandler& ghost = map("procghostmap");
    EXPECT_EQ(ghost.width, 256);
    EXPECT_EQ(ghost.getFormat(), gfx::Format::L8);
    EXPECT_NEAR(grey(ghost, 0, 0), 0, 2);
    // 0.35 * 255 is 89.25, so with the tolerance of 2 the values 88 to 91 pass. The row is
    // brightest neither at its start nor at its end: 0, about 89, then about 25.
    EXPECT_NEAR(grey(ghost, 128, 0), 0.35 * 255, 2);
    EXPECT_NEAR(grey(ghost, 255, 0), 0.1 * 255, 2);

    DXTextureHandler& specular = map("procspecularmap");
    for (uint32_t y : {0u, 100u, 255u}) {
        // The formula is taken at the texel's centre, hence the added half. For y = 100, v is
        // 0.3926 and the expected grey is (0.9 * 0.1541 + 0.1) * 255, about 60.9.
        const double v = (y + 0.5) / 256.0;
        EXPECT_EQ(grey(specular, 0, y), 0);
        EXPECT_NEAR(grey(specular, 255, y), (0.9 * v * v + 0.1) * 255, 1.5);
    }

    DXTextureHandler& falloff = map("proclightattenuation");
    EXPECT_EQ(falloff.width, 512);
    EXPECT_EQ(falloff.height, 1);
    EXPECT_NEAR(grey(falloff, 0, 0), 255, 1);
    // Texel 256 of 512 lies half way along, so the quadratic falloff gives 0.75 * 255 = 191.25.
    EXPECT_NEAR(grey(falloff, 256, 0), (1 - 0.5 * 0.5) * 255, 2);

    DXTextureHandler& spot = map("proc2dlightmask");
    EXPECT_NEAR(grey(spot, 128, 128), 255, 4);
    EXPECT_EQ(grey(spot, 0, 0), 0);

    DXTextureHandler& cube = map("procnormalizercubemap");
    auto& texture = static_cast<gfx::CubeTexture&>(*cube.texture);
    // A cube map has no surfaceLevel to go through, so one face is read directly. Near the middle
    // of the +x face the direction is almost (1, 0, 0); a component of 0 is stored as about 128,
    // the middle of the byte's range.
    const uint32_t centre = gfx::readPixel(*texture.cubeMapSurface(gfx::CubeFace::POSITIVE_X, 0), 128, 128).value();
    EXPECT_NEAR((centre >> 16) & 0xFF, 255, 1);  // +x maps to red 1
    EXPECT_NEAR((centre >> 8) & 0xFF, 128, 1);

    std::string text;
    static_cast<ProcTexMap&>(white).describe(text);
    EXPECT_EQ(text, "*** Procedural texture ***");
}

TEST_F(ProcTexMapTest, AdaptersWithoutShadersHalveTheMaps)
{
    registerProceduralTextures(textures);
    useDevice(0);
    const struct {
        const char* name;
        int32_t width, height;
    } cases[] = {{"proclightattenuation", 256, 1}, {"proc2dlightmask", 128, 128}, {"procwhitemap", 1, 1},
                 {"procnormalizercubemap", 128, 128}};
    for (const auto& c : cases) {
        DXTextureHandler& handler = map(c.name);
        // A map that already holds its texture passes too, whatever allocate returns for it.
        ASSERT_TRUE(handler.allocate() || handler.hasTexture()) << c.name;
        EXPECT_EQ(handler.width, c.width) << c.name;
        EXPECT_EQ(handler.height, c.height) << c.name;
    }
    EXPECT_EQ(levelDesc(map("procwhitemap")).pool, gfx::Pool::MANAGED);
    // Sizes are fitted to the adapter set above: 0 is raised to 1, and 300, which is no power of
    // two, becomes 256.
    EXPECT_EQ(procTextureSize(textures, 0), 1);
    EXPECT_EQ(procTextureSize(textures, 300), 256);
}

TEST_F(ProcTexMapTest, CheckedCreationLadder)
{
    textures.setDevice(device.get(), TextureAdapter{1, 1});
    // Twenty failures are more than the two ladders below use up, 3 and 5 calls, so neither can
    // succeed by running out of them. The rest is cancelled before the last attempt.
    control->failCall("CreateTexture", 20);
    LogWatch watch;
    int32_t width = 16, height = 16;
    uint32_t levels = 1;
    gfx::Format format = gfx::Format::A8R8G8B8;
    gfx::Pool pool = gfx::Pool::DEFAULT;
    EXPECT_EQ(createCheckedTexture(textures, "probe", width, height, levels, 0, format, pool), nullptr);
    // The first call asks for the default pool, the second repeats the size with the managed pool,
    // and the third halves it. After 8 x 8 the ladder gives up, so 4 x 4 is never tried.
    EXPECT_EQ(creations(), (std::vector<std::string>{"16,16", "16,16", "8,8"}));
    EXPECT_TRUE(watch.saw("Change image [probe] pool to MANAGED"));
    EXPECT_TRUE(watch.saw("Reduce image [probe] size to 8x8"));
    EXPECT_TRUE(watch.saw("Can't reduce image [probe] more than 4x4"));
    EXPECT_TRUE(watch.saw("Cannot allocate texture [probe]. Reason: [An undetermined error occurred inside the "
                          "Direct3D subsystem]"));

    // A render target keeps its pool and halves at once.
    control->clearLog();
    width = height = 64;
    // The pool is passed by reference and the ladder may change it, so it is set again before each
    // new attempt.
    pool = gfx::Pool::DEFAULT;
    EXPECT_EQ(createCheckedTexture(textures, "target", width, height, levels, gfx::usage::RENDERTARGET, format, pool),
              nullptr);
    EXPECT_EQ(pool, gfx::Pool::DEFAULT);
    // The system-memory step changes nothing for a render target: 16 x 16 is tried twice.
    EXPECT_EQ(creations(), (std::vector<std::string>{"64,64", "32,32", "16,16", "16,16", "8,8"}));
    control->failCall("CreateTexture", 0);

    // The second attempt succeeds with the managed pool, which the caller gets back.
    control->failCall("CreateTexture", 1);
    width = height = 16;
    pool = gfx::Pool::DEFAULT;
    EXPECT_NE(createCheckedTexture(textures, "probe", width, height, levels, 0, format, pool), nullptr);
    EXPECT_EQ(pool, gfx::Pool::MANAGED);

    TextureManager deviceless;
    EXPECT_EQ(createCheckedTexture(deviceless, "probe", width, height, levels, 0, format, pool), nullptr);
}

TEST_F(ProcTexMapTest, SystemTexturesNameTheirReferences)
{
    SystemTextures system;
    EXPECT_STREQ(system[0].name(), "startuploading");
    EXPECT_STREQ(system[2].name(), "proc2dlightmask");
    EXPECT_FALSE(system[4].used);
    EXPECT_EQ(system[5].kind, 1);
    EXPECT_STREQ(system[14].name(), "procmirror");
    EXPECT_EQ(system[14].addressU, 0);
    EXPECT_EQ(system[8].addressV, 1);
    EXPECT_EQ(system[3].addressU, 3);
    EXPECT_STREQ(system[25].name(), "water_ls_x");
    EXPECT_STREQ(system[25].resolvedName(), "water_ls_x");

    registerProceduralTextures(textures);
    useDevice();
    // Attaching a slot takes a reference on the handler it names. One of these slots names the
    // white map, which gives the count of 1 below.
    for (std::size_t slot : {2u, 3u, 5u, 6u, 7u, 8u})
        ASSERT_TRUE(textures.attachByName(system[slot], 0, 0, system[slot].name())) << slot;
    DXTextureHandler& white = map("procwhitemap");
    EXPECT_EQ(white.refCount, 1);
    EXPECT_TRUE(white.hasTexture());
    // Releasing gives the references back and clears the slots' handler pointers. The white
    // handler itself stays valid, so the checks below can still use it.
    system.release(textures);
    EXPECT_EQ(white.refCount, 0);
    EXPECT_EQ(system[8].handler, nullptr);
    EXPECT_TRUE(white.hasTexture());  // until the cache tick takes it
}

} // namespace
} // namespace texturetest
