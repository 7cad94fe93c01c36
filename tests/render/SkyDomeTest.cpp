// The sky dome of the render core on the null device: its [sky] settings (bad
// values logged by key, defaults kept), the vertices built from them, the index
// buffer's triangles, the buffers' failures, their life with the device, and
// the one indexed draw of all triangles.

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "core/IniFile.h"
#include "render/RenderCore.h"
#include "tests/render/ShaderFixture.h"
#include "tests/support/LogWatch.h"

namespace skydome {

using testsupport::LogWatch;

// The destructor releases the core before the members of ShaderFixture are destroyed, so the
// device is still there when the sky buffers go. The type is kept apart from the gtest base, which
// lets one test body build several cores, as the buffer failure test does.
struct SkyDomeCore : shadertest::ShaderFixture {
    ~SkyDomeCore() { render.release(); }

    // Call this before start(): the vertices are built in there, so a later change would not reach
    // the filled stream.
    void setSky(const char* key, const char* value) { video.ini.category("sky").variable(key, false).setText(value); }

    WeatherRenderer& weather() { return render.weather(); }
    // Returns the device's records of one call, in the order logged. rfind at position 0 matches
    // only the start of a record, and the opening bracket keeps out longer call names that begin
    // the same way.
    std::vector<std::string> calls(const std::string& name) const
    {
        std::vector<std::string> out;
        for (const std::string& record : video.control->log())
            if (record.rfind(name + "(", 0) == 0)
                out.push_back(record);
        return out;
    }
};

struct SkyDome : ::testing::Test, SkyDomeCore {};

TEST(SkyDomeConfig, ReadsEveryKeyAndRefusesBadValuesByKey)
{
    struct Case {
        std::vector<std::pair<const char*, const char*>> keys;
        SkyDomeConfig expected;
        // This is the whole expected log, so an empty list also proves that the values raise no
        // message.
        std::vector<std::string> logged;
    };
    static constexpr const char* Huge = "1000000000000000000000000000000000000000000000";
    static constexpr const char* MinusHuge = "-1000000000000000000000000000000000000000000000";
    const SkyDomeConfig defaults;
    const auto with = [&defaults](auto edit) {
        SkyDomeConfig c = defaults;
        edit(c);
        return c;
    };
    // The vertex limit is on the product: 257 x 255 = 65535 is taken, while 256 x 256 = 65536
    // refuses both keys, since neither is wrong alone. Height and radius are judged together
    // likewise: a cap may reach the full diameter, so radius 50 takes height 100 but not 101, and
    // then both keep their defaults.
    const std::vector<Case> cases = {
        {{}, defaults, {}},
        {{{"hSegments", "4"},
          {"wSegments", "9"},
          {"radius", "500"},
          {"height", "50"},
          {"eyeHeight", "70"},
          {"noise", "0"}},
         with([](SkyDomeConfig& c) { c = {4, 9, 500.0f, 50.0f, 70.0f, 0.0f}; }),
         {}},
        // Two rings and two columns are the least that make a triangle; atoi reads a leading number.
        {{{"hSegments", "2"}, {"wSegments", "3x"}},
         with([](SkyDomeConfig& c) { c.hSegments = 2, c.wSegments = 3; }),
         {}},
        {{{"hSegments", "1"}}, defaults, {"Invalid [sky] hSegments value [1]: default kept"}},
        {{{"wSegments", "-5"}}, defaults, {"Invalid [sky] wSegments value [-5]: default kept"}},
        {{{"wSegments", "many"}}, defaults, {"Invalid [sky] wSegments value [many]: default kept"}},
        // 257 x 255 vertices fit a vertex stream; 256 x 256 do not, though 16-bit indices would reach them.
        {{{"hSegments", "257"}, {"wSegments", "255"}},
         with([](SkyDomeConfig& c) { c.hSegments = 257, c.wSegments = 255; }),
         {}},
        {{{"hSegments", "256"}, {"wSegments", "256"}},
         defaults,
         {"Invalid [sky] hSegments value [256]: default kept", "Invalid [sky] wSegments value [256]: default kept"}},
        // Numbers past the float range read as infinities.
        {{{"radius", Huge}}, defaults, {std::string("Invalid [sky] radius value [") + Huge + "]: default kept"}},
        {{{"eyeHeight", Huge}}, defaults, {std::string("Invalid [sky] eyeHeight value [") + Huge + "]: default kept"}},
        {{{"noise", MinusHuge}},
         defaults,
         {std::string("Invalid [sky] noise value [") + MinusHuge + "]: default kept"}},
        // Text the float parser refuses reads as -12345: no radius.
        {{{"radius", "wide"}}, defaults, {"Invalid [sky] radius value [wide]: default kept"}},
        // The cap must be cut from the sphere: no radius, or a cap higher than the sphere.
        {{{"radius", "0"}}, defaults, {"Invalid [sky] radius value [0]: default kept"}},
        {{{"radius", "50"}, {"height", "101"}},
         defaults,
         {"Invalid [sky] height value [101]: default kept", "Invalid [sky] radius value [50]: default kept"}},
        {{{"radius", "50"}, {"height", "100"}},
         with([](SkyDomeConfig& c) { c.radius = 50.0f, c.height = 100.0f; }),
         {}},
    };
    for (const Case& test : cases) {
        IniFile ini;
        for (const auto& [key, value] : test.keys)
            ini.category("sky").variable(key, false).setText(value);
        SkyDomeConfig read;
        read.hSegments = 7; // every read starts from the defaults
        LogWatch log;
        readSkyConfig(ini, read);
        const std::string name =
            test.keys.empty() ? "no keys" : std::string(test.keys[0].first) + "=" + test.keys[0].second;
        EXPECT_EQ(read.hSegments, test.expected.hSegments) << name;
        EXPECT_EQ(read.wSegments, test.expected.wSegments) << name;
        EXPECT_EQ(read.radius, test.expected.radius) << name;
        EXPECT_EQ(read.height, test.expected.height) << name;
        EXPECT_EQ(read.eyeHeight, test.expected.eyeHeight) << name;
        EXPECT_EQ(read.noise, test.expected.noise) << name;
        EXPECT_EQ(log.texts(), test.logged) << name;
    }
}

TEST_F(SkyDome, DefaultDomeSpansFromTheEyeToTwoHundredAboveWithItsTexturesAroundTheZenith)
{
    ASSERT_TRUE(start());
    const Q7MeshStream_Q7MS_D& stream = weather().skyStream();
    // 30 rings of 20 columns give 600 vertices. Between them lie 29 x 19 = 551 quads of two
    // triangles each, hence 1102.
    ASSERT_EQ(stream.count(), 600);
    EXPECT_EQ(weather().skyConfig.triangleCount(), 1102);
    constexpr int W = 20, H = 30;
    for (int ring = 0; ring < H; ++ring) {
        Vector first, last;
        stream.getPosition(ring * W, first);
        stream.getPosition(ring * W + W - 1, last);
        // The first and the last column of a ring coincide.
        EXPECT_NEAR(first.x, last.x, 1e-2f) << ring;
        EXPECT_NEAR(first.z, last.z, 1e-2f) << ring;
        for (int column = 0; column < W; ++column) {
            Vector p;
            StreamUv uv;
            stream.getPosition(ring * W + column, p);
            stream.getBaseUv(ring * W + column, uv);
            EXPECT_NEAR(p.y, first.y, 1e-3f);
            // Every ring is a circle about the vertical axis, its texture
            // coordinates a circle about (0, 0) no wider than one.
            EXPECT_NEAR(std::hypot(p.x, p.z), std::hypot(first.x, first.z), 1e-2f);
            EXPECT_LE(std::hypot(uv.u, uv.v), 1.0f);
        }
    }
    Vector horizon, zenith;
    stream.getPosition(0, horizon);
    stream.getPosition((H - 1) * W, zenith);
    EXPECT_NEAR(horizon.y, 0.0f, 1e-2f);
    // The cap is 200 high on a sphere of radius 2000, so its rim lies 1800 above the centre, 0.9
    // of the radius. The rim circle is then 2000 * sqrt(1 - 0.9 * 0.9), about 872; 0.81 is that
    // 0.9 squared.
    EXPECT_NEAR(std::hypot(horizon.x, horizon.z), 2000.0f * std::sqrt(1.0f - 0.81f), 0.5f);
    EXPECT_NEAR(zenith.y, 200.0f, 1e-2f);
    EXPECT_NEAR(std::hypot(zenith.x, zenith.z), 0.0f, 1e-2f);
    StreamUv top;
    // Column 3 stands for the whole top ring: at a texture radius of zero the angle no longer
    // matters, so noise cannot move the coordinates off (0, 0).
    stream.getBaseUv((H - 1) * W + 3, top);
    EXPECT_NEAR(top.u, 0.0f, 1e-6f);
    EXPECT_NEAR(top.v, 0.0f, 1e-6f);
}

TEST_F(SkyDome, ColumnsTurnClockwiseAndTheNoiseJittersOnlyTheTextureAngle)
{
    setSky("hSegments", "2");
    // Five columns span the full turn with the last on top of the first, so one step is 360 / 4 =
    // 90 degrees. Noise is turned off below because a jittered angle would miss the exact
    // direction checked.
    setSky("wSegments", "5");
    setSky("noise", "0");
    ASSERT_TRUE(start());
    const Q7MeshStream_Q7MS_D& stream = weather().skyStream();
    ASSERT_EQ(stream.count(), 10);
    // Column 1 is a quarter turn on: sin(-pi/2) = -1.
    Vector p;
    StreamUv uv;
    stream.getPosition(1, p);
    EXPECT_NEAR(p.x, -std::hypot(p.x, p.z), 1e-2f);
    stream.getBaseUv(1, uv);
    const float t = std::hypot(uv.u, uv.v);
    EXPECT_NEAR(uv.u, -t, 1e-5f);
    EXPECT_NEAR(uv.v, 0.0f, 1e-5f);
}

TEST_F(SkyDome, IndexBufferHoldsTwoTrianglesPerQuadOfRingsAndColumns)
{
    setSky("hSegments", "3");
    setSky("wSegments", "3");
    ASSERT_TRUE(start());
    ASSERT_TRUE(weather().allocateSkySphere());
    const DXIndexStream& indices = weather().skyIndices();
    ASSERT_EQ(indices.indexCount, 24);
    // Locking needs a mutable stream, but skyIndices() hands out a const one. The indices are
    // copied before unlock(), as the pointer is good only while the buffer is locked.
    auto& locked = const_cast<DXIndexStream&>(indices);
    const uint16_t* data = locked.lock(0);
    ASSERT_NE(data, nullptr);
    const std::vector<uint16_t> read(data, data + 24);
    locked.unlock();
    // Four quads give 4 * 2 * 3 = 24 indices. A quad with first corner v is written as v, v+1,
    // v+3, then v+3, v+1, v+4: the first quad gives 0 1 3 3 1 4 and the last, at v = 4, gives 4 5
    // 7 7 5 8.
    EXPECT_EQ(read, (std::vector<uint16_t>{0, 1, 3, 3, 1, 4, 1, 2, 4, 4, 2, 5, 3, 4, 6, 6, 4, 7, 4, 5, 7, 7, 5, 8}));
}

TEST_F(SkyDome, BufferFailuresAreLoggedAndLeaveNothingAllocated)
{
    struct Case {
        const char* call;
        const char* message;
    };
    // The vertices' upload takes the first lock.
    for (const Case& test : {Case{"CreateVertexBuffer", "Cannot create sky vertex buffer"},
                             Case{"Lock", "Cannot create sky vertex buffer"},
                             Case{"CreateIndexBuffer", "Cannot allocate sky index buffer"}}) {
        SkyDomeCore fixture;
        ASSERT_TRUE(fixture.start());
        // The failure is set after start(), so the device itself comes up and only the sky's own
        // buffers are hit.
        fixture.video.control->failCall(test.call, 8);
        LogWatch log;
        EXPECT_FALSE(fixture.weather().allocateSkySphere()) << test.call;
        EXPECT_TRUE(log.saw(test.message)) << test.call;
        EXPECT_FALSE(fixture.weather().skySphereAllocated());
        EXPECT_EQ(fixture.weather().skyIndices().buffer, nullptr);
        // In the CreateIndexBuffer case the vertex buffer was already made, so this checks that
        // the failure gives it back as well.
        EXPECT_FALSE(fixture.weather().skyStream().deviceAllocated);
        // Nothing is drawn, and the next try succeeds once the device agrees.
        EXPECT_FALSE(fixture.weather().drawSkySphere());
        EXPECT_TRUE(fixture.calls("DrawIndexedPrimitive").empty());
        fixture.video.control->failCall(test.call, 0);
    }
}

TEST_F(SkyDome, DrawAllocatesOnceAndDrawsEveryTriangle)
{
    ASSERT_TRUE(start());
    ASSERT_TRUE(render.allocate_device());
    ASSERT_TRUE(gfx::succeeded(device().beginScene()));
    // allocate_device() leaves the sky buffers unmade. The first draw makes them and the second
    // reuses them, which the single CreateIndexBuffer record shows. A last use of -1 marks a
    // sphere not drawn yet.
    EXPECT_FALSE(weather().skySphereAllocated());
    EXPECT_EQ(weather().skyLastUse(), -1.0);
    ASSERT_TRUE(weather().drawSkySphere());
    ASSERT_TRUE(weather().drawSkySphere());
    EXPECT_TRUE(weather().skySphereAllocated());
    EXPECT_EQ(calls("CreateIndexBuffer").size(), 1u);
    // 600 and 1102 are the vertex and triangle counts of the default dome, so each draw covers the
    // whole sphere in a single call.
    EXPECT_EQ(calls("DrawIndexedPrimitive"), (std::vector<std::string>(2, "DrawIndexedPrimitive(4,0,0,600,0,1102)")));
    EXPECT_GE(weather().skyLastUse(), 0.0);
}

TEST_F(SkyDome, BuffersFollowTheDeviceThroughReleaseAndRestore)
{
    ASSERT_TRUE(start());
    ASSERT_TRUE(render.allocate_device());
    ASSERT_TRUE(render.restoreResources());
    EXPECT_TRUE(weather().skySphereAllocated());
    // Deallocating gives back both device buffers but not the vertices in memory, so
    // restoreResources() still has them to upload.
    render.deallocate_device();
    EXPECT_FALSE(weather().skySphereAllocated());
    EXPECT_EQ(weather().skyIndices().buffer, nullptr);
    EXPECT_EQ(weather().skyStream().deviceStream.buffer, nullptr);
    // The vertices stay for the next device.
    EXPECT_EQ(weather().skyStream().count(), 600);
    ASSERT_TRUE(render.restoreResources());
    EXPECT_TRUE(weather().skySphereAllocated());
}

TEST(SkyDomeDevice, WithoutADeviceNothingIsAllocatedOrDrawn)
{
    shadertest::ShaderFixture fixture;
    // start() is never called here. Building the sphere must get by without a device, while
    // allocating and drawing must both return false.
    fixture.render.weather().buildSkySphere();
    EXPECT_FALSE(fixture.render.weather().allocateSkySphere());
    EXPECT_FALSE(fixture.render.weather().drawSkySphere());
}

} // namespace skydome
