// Adapter classification, selection and the low-video-memory test.

#include <gtest/gtest.h>

#include "tests/render/VideoFixture.h"
#include "render/AdapterClass.h"
#include "tests/support/LogWatch.h"

using namespace videotest;

namespace {

// Checks how an adapter's description text, reported limits and video memory turn into a class and
// a set of device flags. The AdapterClass tests call modelNumber and classifyAdapterDescription
// directly, reading the result from the return value and from the AdapterFlags passed in. The
// AdapterSelection tests take the longer way: they describe an adapter to the null device, start a
// VideoFixture on it and read the flags back from video.device(). Settings are changed before
// start(), and a LogWatch is created before the call whose messages it is asked about.
struct ClassCase {
    const char* description;
    int expected;
    bool fixedPipeline;
};

// Class 0 is the lowest and 2 the highest. The fixed pipeline is expected exactly on the rows of
// class 0, so class 1 still keeps its shaders. A name that matches no rule gets 2, not 0.
constexpr ClassCase Cases[] = {
    {"NVIDIA GeForce 6150", 1, false},
    {"NVIDIA GeForce4 MX 440", 2, false},
    {"NVIDIA GeForce FX 5200", 0, true},
    {"NVIDIA GeForce 6800 GT", 2, false},
    {"NVIDIA GeForce 7300 LE", 2, false},
    {"NVIDIA GeForce 256", 0, true},
    {"NVIDIA GeForce2 MX", 0, true},
    {"NVIDIA Quadro", 2, false},
    {"ATI RADEON 9600 SERIES", 1, false},
    {"ATI RADEON 9200", 0, true},
    {"ATI Radeon X1600", 2, false},
    {"ATI Radeon X300", 0, true},
    {"ATI Radeon X700", 2, false},
    {"ATI RAGE 128", 0, true},
    {"Intel(R) 82915G/GV/910GL Express Chipset Family", 0, true},
    {"Mobile Intel(R) GM45 Express Chipset", 1, false},
    {"Matrox Parhelia", 0, true},
    {"RIVA TNT2", 0, true},
    {"SiS 661FX", 0, true},
    // Substring tests see the whole text.
    {"Generic chassis adapter", 0, true},
    {"Radeon series", 2, false},
    {"Unknown Adapter", 2, false},
};

} // namespace

TEST(AdapterClass, ModelNumbers)
{
    // The second argument is the exact length of the digit run wanted. The lone 4 of "geforce4" is
    // too short for either call and is passed over, so asking for three digits still reaches 440.
    EXPECT_EQ(modelNumber("nvidia geforce4 mx 440", 4), 0);
    EXPECT_EQ(modelNumber("nvidia geforce4 mx 440", 3), 440);
    EXPECT_EQ(modelNumber("ati radeon x1600", 4), 1600);
    // A longer run is not cut down: 6150 gives no three-digit number. In the next case 12345 ends
    // the search with 0, although 6789 further on would fit.
    EXPECT_EQ(modelNumber("geforce 6150", 3), 0);
    EXPECT_EQ(modelNumber("12345 and 6789", 4), 0);
    EXPECT_EQ(modelNumber("", 4), 0);
}

TEST(AdapterClass, DescriptionRules)
{
    for (const ClassCase& c : Cases) {
        // The classifier writes into the flags it is given, so each row starts with a fresh object
        // and cannot inherit fixedPipeline from the row before.
        AdapterFlags flags;
        EXPECT_EQ(classifyAdapterDescription(c.description, false, flags), c.expected) << c.description;
        EXPECT_EQ(flags.fixedPipeline, c.fixedPipeline) << c.description;
    }
}

TEST(AdapterClass, LowClassIsLoggedAndSetsTheMemoryHint)
{
    testsupport::LogWatch log;
    AdapterFlags flags;
    // Class 1 sets the memory hint but must not log the LOW message. This half has to run first,
    // because the same watch sees that message once the class 0 card below is classified.
    classifyAdapterDescription("NVIDIA GeForce 6150", false, flags);
    EXPECT_TRUE(flags.lowMemoryByName);
    EXPECT_FALSE(log.saw("The video adapter class is estimated as LOW. Forcing the FIXED PIPELINE."));
    classifyAdapterDescription("ATI RADEON 9200", false, flags);
    EXPECT_TRUE(log.saw("The video adapter class is estimated as LOW. Forcing the FIXED PIPELINE."));
}

// What current drivers report (the GL renderer string): the old name rules
// would put most of these into the lowest class.
TEST(AdapterClass, CurrentAdaptersAreNeverSentToTheLowestClass)
{
    const char* current[] = {
        "NVIDIA GeForce RTX 3060/PCIe/SSE2",
        "NVIDIA GeForce GTX 1080 Ti/PCIe/SSE2",
        "Mesa Intel(R) UHD Graphics 620 (KBL GT2)",
        "llvmpipe (LLVM 15.0.6, 256 bits)",
        "AMD Radeon RX 6600 (navi23, LLVM 15.0.6, DRM 3.49, 6.1.0-13-amd64)",
    };
    for (const char* description : current) {
        AdapterFlags flags;
        // Passing true marks the adapter as a current one; the table above passes false for the
        // same argument and gets the old name rules.
        EXPECT_EQ(classifyAdapterDescription(description, true, flags), adapterclass::High) << description;
        EXPECT_FALSE(flags.fixedPipeline) << description;
        EXPECT_FALSE(flags.lowMemoryByName) << description;
    }
    // Mesa's software renderer has no model number the rules know, even read as an old card.
    AdapterFlags flags;
    // The text contains 256, which puts a "GeForce 256" into class 0 in the table. Here the number
    // must not count.
    EXPECT_EQ(classifyAdapterDescription("llvmpipe (LLVM 15.0.6, 256 bits)", false, flags), adapterclass::High);
}

namespace {

// A shader-capable adapter that also reports its texture-size limit.
null::AdapterConfig shaderAdapter(std::string description, uint32_t maxTexture)
{
    null::AdapterConfig config = adapter(std::move(description), commonModes());
    // Both sides get the same limit. The tests use 4096 for the older cards and 32768 for a
    // current one.
    config.caps.maxTextureWidth = config.caps.maxTextureHeight = maxTexture;
    return config;
}

} // namespace

TEST(AdapterSelection, TextureLimitMarksTheCurrentGeneration)
{
    // Only the two ends are pinned here: 4096 leaves the FX card to the old name rules, 32768
    // keeps the RTX card out of them. The limit that separates them is not tested.
    VideoFixture old(null::Config{{shaderAdapter("NVIDIA GeForce FX 5700", 4096)}});
    ASSERT_TRUE(old.start());
    EXPECT_TRUE(old.video.device().flags.fixedPipeline);

    VideoFixture current(null::Config{{shaderAdapter("NVIDIA GeForce RTX 3060/PCIe/SSE2", 32768)}});
    ASSERT_TRUE(current.start());
    EXPECT_FALSE(current.video.device().flags.fixedPipeline);
    EXPECT_FALSE(current.video.device().flags.belowHighClass);
}

TEST(AdapterSelection, ShaderPathClassifiesAndLogs)
{
    VideoFixture fixture(null::Config{{shaderAdapter("NVIDIA GeForce 6150", 4096)}});
    testsupport::LogWatch log;
    ASSERT_TRUE(fixture.start());
    const VideoDevice& device = fixture.video.device();
    EXPECT_FALSE(device.flags.noShaderModel2);
    // The 6150 is class 1 in the table: below the high class, yet still on the shader path.
    EXPECT_TRUE(device.flags.belowHighClass);
    EXPECT_TRUE(device.flags.lowMemoryByName);
    // The name hint alone is enough to set lowVideoMemory, as the last log message of this test
    // confirms.
    EXPECT_TRUE(device.flags.lowVideoMemory);
    EXPECT_EQ(device.deviceType, gfx::DeviceType::HAL);
    EXPECT_TRUE(log.saw("Detected vs2.0 and ps2.0"));
    EXPECT_TRUE(log.saw("Found Video accelerator: [NVIDIA GeForce 6150]"));
    EXPECT_TRUE(log.saw("DirectX render device connected to [0:HAL]"));
    EXPECT_TRUE(log.saw("The video device is suggested by it's name and is marked as LOW MEMORY DEVICE"));
}

TEST(AdapterSelection, MinimumDetailsTakeTheFixedPipeline)
{
    VideoFixture fixture(null::Config{{shaderAdapter("NVIDIA GeForce 7800 GTX", 4096)}});
    fixture.requested([](VideoSettings& s) {
        // Details 0 is what forces the fixed pipeline. Water and shadows are asked for at 2 so
        // that the zeros checked below can only come from the start lowering them.
        s.details = 0;
        s.water = 2;
        s.shadows = 2;
    });
    testsupport::LogWatch log;
    ASSERT_TRUE(fixture.start());
    const VideoDevice& device = fixture.video.device();
    EXPECT_TRUE(device.flags.fixedPipeline);
    // The adapter has shader model 2, so the game may offer the high details later.
    EXPECT_FALSE(device.flags.noShaderModel2);
    EXPECT_EQ(fixture.video.settings(1).water, 0u);
    EXPECT_EQ(fixture.video.settings(1).shadows, 0u);
    EXPECT_TRUE(log.saw("Try connect to fixed pipeline"));
    EXPECT_TRUE(log.saw("DirectX render device connected to FIXED PIPELINE adapter [0:HAL]"));
    // The accelerator message belongs to the shader path, so its absence shows that path was not
    // taken.
    EXPECT_FALSE(log.saw("Found Video accelerator: [NVIDIA GeForce 7800 GTX]"));
}

TEST(AdapterSelection, AdapterWithoutShadersUsesTheFixedPipeline)
{
    // The false argument makes an adapter without shaders. Unlike the minimum-details case,
    // noShaderModel2 is then set as well.
    VideoFixture fixture(null::Config{{adapter("Plain", commonModes(), false)}});
    ASSERT_TRUE(fixture.start());
    EXPECT_TRUE(fixture.video.device().flags.fixedPipeline);
    EXPECT_TRUE(fixture.video.device().flags.noShaderModel2);
    EXPECT_TRUE(fixture.video.device().isFixedPipeline());
}

TEST(AdapterSelection, UnknownAdapterSettingFindsNothing)
{
    VideoFixture fixture;
    // No adapter has index 3, and the start fails rather than falling back to another adapter.
    fixture.requested([](VideoSettings& s) { s.adapter = 3; });
    testsupport::LogWatch log;
    EXPECT_FALSE(fixture.start());
    EXPECT_TRUE(log.saw("All devices failed"));
}

TEST(AdapterSelection, VideoMemoryIsRoundedAndCompared)
{
    struct MemoryCase {
        int64_t bytes;
        int megabytes;
        bool low;
    };
    constexpr int64_t MB = 1024 * 1024;
    // Sizes are rounded up: 127.5 MB reads as 128, 12 as 16 and 40 as 64. Of the rounded sizes,
    // 128 still counts as low and 192 does not. An unknown size stays -1 and is not treated as
    // low, although it is the smallest number.
    const MemoryCase cases[] = {
        {127 * MB + MB / 2, 128, true},
        {192 * MB, 192, false},
        {12 * MB, 16, true},
        {40 * MB, 64, true},
        {-1, -1, false},
    };
    for (const MemoryCase& c : cases) {
        // The name gives no memory hint, as the 192 MB row shows by expecting false, so the byte
        // count alone decides the flag.
        null::AdapterConfig config = shaderAdapter("Null Graphics Adapter", 4096);
        config.videoMemory = c.bytes;
        VideoFixture fixture(null::Config{{config}});
        ASSERT_TRUE(fixture.start());
        const AdapterRecord& record = fixture.video.device().enumeration().adapters[0];
        EXPECT_EQ(fixture.video.device().queryVideoMemoryMB(record), c.megabytes) << c.bytes;
        EXPECT_EQ(fixture.video.device().flags.lowVideoMemory, c.low) << c.bytes;
    }
}
