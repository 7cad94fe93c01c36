// Video settings: defaults per adapter, the [video] section and the desktop size.

#include <gtest/gtest.h>

#include "core/IniFile.h"
#include "render/VideoSettings.h"
#include "tests/support/LogWatch.h"
#include "tests/support/TempDir.h"

namespace {

// The size is stored twice, as integers and as floats, and both pairs have to agree.
DesktopInfo desktop(int width, int height)
{
    DesktopInfo info;
    info.width = width;
    info.height = height;
    info.refreshRate = 60;
    info.screenWidth = static_cast<float>(width);
    info.screenHeight = static_cast<float>(height);
    return info;
}

// A missing variable counts as "yes", so a test that wants a size other than the desktop's has to
// write the "no" itself.
void useDesktop(IniFile& ini, bool use)
{
    ini.category("game").variable("useDesktopResolution", false).setText(use ? "yes" : "no");
}

const IniVariable& variable(IniFile& ini, const char* section, const char* name)
{
    const IniVariable* found = ini.category(section).find(name);
    EXPECT_NE(found, nullptr) << name;
    static const IniVariable none;
    return found ? *found : none;
}

} // namespace

// The flags choose the details level, and the other fields are expected to match it. The
// low-memory row equals the medium one except for nmap and quality, which drop from 1 to 0.
TEST(VideoSettings, DefaultsPerDetailsLevel)
{
    struct Case {
        AdapterFlags flags;
        uint32_t details, vSync, texture, nmap, water, waterReflection, shadows, quality, ppBloom;
        int width;
    };
    AdapterFlags fixed;
    fixed.fixedPipeline = true;
    AdapterFlags medium;
    medium.belowHighClass = true;
    AdapterFlags high;
    AdapterFlags lowMemory;
    lowMemory.lowVideoMemory = true;
    const Case cases[] = {
        {fixed, 0, 2, 0, 0, 0, 0, 0, 0, 0, 800},
        {medium, 1, 1, 1, 1, 1, 0, 1, 1, 0, 1024},
        {high, 2, 1, 1, 1, 2, 1, 1, 1, 1, 1024},
        // Little memory takes a high-class adapter down to normal, with low maps.
        {lowMemory, 1, 1, 1, 0, 1, 0, 1, 0, 0, 1024},
    };
    for (const Case& c : cases) {
        IniFile ini;
        // Without this the 1920x1080 desktop would replace the 800 or 1024 expected in the table.
        useDesktop(ini, false);
        VideoSettings settings;
        // Set away from 0 beforehand, so the zeros expected below show that setDefaults() resets
        // both fields.
        settings.gamma = 0.5f;
        settings.aa = 3;
        settings.setDefaults(ini, c.flags, desktop(1920, 1080));
        EXPECT_EQ(settings.details, c.details);
        EXPECT_EQ(settings.vSync, c.vSync);
        EXPECT_EQ(settings.texture, c.texture);
        EXPECT_EQ(settings.nmap, c.nmap);
        EXPECT_EQ(settings.water, c.water);
        EXPECT_EQ(settings.waterReflection, c.waterReflection);
        EXPECT_EQ(settings.shadows, c.shadows);
        EXPECT_EQ(settings.quality, c.quality);
        EXPECT_EQ(settings.ppBloom, c.ppBloom);
        EXPECT_EQ(settings.width, c.width);
        EXPECT_EQ(settings.height, c.width == 800 ? 600 : 768);
        EXPECT_EQ(settings.gamma, 0.0f);
        EXPECT_EQ(settings.aa, 0u);
        EXPECT_EQ(settings.sprite, 2u);
        EXPECT_EQ(settings.bits, 1u);
    }
}

// The field of view follows the aspect ratio: 1280/800 and 1680/1050 are 1.6 and give 70, while
// 1280/1024 = 1.25 and 1024/768 = 1.33 give 60.
TEST(VideoSettings, DesktopResolutionAndFieldOfView)
{
    struct Case {
        int width, height, fov;
    };
    const Case cases[] = {{1280, 800, 70}, {1280, 1024, 60}, {1680, 1050, 70}, {1024, 768, 60}};
    for (const Case& c : cases) {
        IniFile ini;  // "useDesktopResolution" absent: the desktop is used
        VideoSettings settings;
        testsupport::LogWatch log;
        EXPECT_TRUE(settings.importDesktopResolution(ini, desktop(c.width, c.height)));
        EXPECT_EQ(settings.width, c.width);
        EXPECT_EQ(settings.height, c.height);
        EXPECT_EQ(settings.fov, c.fov);
        EXPECT_TRUE(log.saw("FOV = " + std::to_string(c.fov)));
    }
    IniFile ini;
    useDesktop(ini, false);
    VideoSettings settings;
    // With the desktop refused the call returns false, and a fresh record still has 1024x768.
    EXPECT_FALSE(settings.importDesktopResolution(ini, desktop(1920, 1080)));
    EXPECT_EQ(settings.width, 1024);
    EXPECT_EQ(settings.height, 768);
}

TEST(VideoSettings, WrittenSectionCarriesCommentsAndReadsBack)
{
    testsupport::TempDir dir;
    const std::string path = dir.path() + "/setup.ini";

    VideoSettings written;
    written.windowMode = true;
    written.width = 1280;
    written.height = 720;
    written.aa = 2;
    written.vSync = 0;
    written.gamma = -0.25f;
    written.adapter = 1;
    written.frequency = 6;
    written.ppDepth = 1;
    written.fov = 70;
    {
        // The block ends this IniFile's life before the second one reads, so the values compared
        // at the end can have come through the file alone.
        IniFile ini;
        written.write(ini, "video");
        EXPECT_TRUE(ini.writePending);
        EXPECT_FALSE(ini.readPending);
        EXPECT_EQ(variable(ini, "video", "bits").comment(),
                  ";Change depth buffer precision (old PC support purpose)\r\n"
                  ";Possible values is:\r\n"
                  ";    16\r\n"
                  ";   *32\r\n");
        EXPECT_EQ(variable(ini, "video", "windowMode").value(), "YES");
        EXPECT_EQ(variable(ini, "video", "gamma").value(), "-0.25");
        // Choices are written as names, not as indices: vSync 0 becomes "None" and frequency 6
        // becomes "85". Reading has to turn them back into the same indices.
        EXPECT_EQ(variable(ini, "video", "vSync").value(), "None");
        EXPECT_EQ(variable(ini, "video", "frequency").value(), "85");
        // The field of view goes to [camera] although write() was given "video", and read() finds
        // it there again.
        EXPECT_EQ(variable(ini, "camera", "fov").value(), "70");
        EXPECT_EQ(variable(ini, "video", "adapter").comment(), ";Multiple monitor support\r\n");
        // Fatal, because everything after it depends on the file; a negative result means failure.
        ASSERT_GE(ini.write(path.c_str(), 0), 0);
    }
    IniFile ini;
    ASSERT_GE(ini.read(path.c_str(), false), 0);
    VideoSettings read;
    read.read(ini, "video", AdapterFlags{});
    EXPECT_EQ(read.windowMode, true);
    EXPECT_EQ(read.width, 1280);
    EXPECT_EQ(read.height, 720);
    EXPECT_EQ(read.aa, 2u);
    EXPECT_EQ(read.vSync, 0u);
    EXPECT_FLOAT_EQ(read.gamma, -0.25f);
    EXPECT_EQ(read.adapter, 1);
    EXPECT_EQ(read.frequency, 6u);
    EXPECT_EQ(read.ppDepth, 1u);
    EXPECT_EQ(read.fov, 70);
    EXPECT_EQ(read.details, written.details);
}

// An unknown name or a non-number leaves the field as it was: aa stays 1 and the width 1024. Valid
// names in the same section still take effect, "high" as details 2 and "soft" as shadows 2.
TEST(VideoSettings, BadNamesKeepTheFieldAndFixedPipelineForcesMinimum)
{
    IniFile ini;
    IniCategory& video = ini.category("video");
    video.variable("aa", false).setText("16x");
    video.variable("details", false).setText("high");
    video.variable("water", false).setText("high");
    video.variable("shadows", false).setText("soft");
    video.variable("res_width", false).setText("wide");

    VideoSettings settings;
    settings.aa = 1;
    testsupport::LogWatch log;
    settings.read(ini, "video", AdapterFlags{});
    EXPECT_EQ(settings.aa, 1u);
    EXPECT_EQ(settings.width, 1024);
    EXPECT_EQ(settings.details, 2u);
    EXPECT_EQ(settings.shadows, 2u);
    EXPECT_TRUE(log.saw("Invalid enum value in INI variable [aa]: 16x"));

    AdapterFlags fixed;
    fixed.fixedPipeline = true;
    // Reads the same section again, which still says "high" and "soft", so the zeros come from the
    // flag overriding the file.
    settings.read(ini, "video", fixed);
    EXPECT_EQ(settings.details, 0u);
    EXPECT_EQ(settings.water, 0u);
    EXPECT_EQ(settings.waterReflection, 0u);
    EXPECT_EQ(settings.shadows, 0u);
}

TEST(VideoSettings, ResolutionIndexAndFallback)
{
    std::vector<ResolutionRecord> list(2);
    list[0] = {800, 600, 0, "800x600"};
    list[1] = {1024, 768, 0, "1024x768"};

    VideoSettings settings;
    testsupport::LogWatch log;
    // The list has two entries, so index 2 is the first one past the end. The refusal leaves the
    // size untouched.
    EXPECT_FALSE(settings.setResolutionByIndex(list, 2));
    EXPECT_TRUE(log.saw("Invalid resolution index: Can't set this device resolution"));
    EXPECT_EQ(settings.width, 1024);
    EXPECT_TRUE(settings.setResolutionByIndex(list, 0));
    EXPECT_EQ(settings.width, 800);

    IniFile ini;
    // findResolutionIndex() may replace the size in the record, so an unlisted width is put back
    // before each of the calls below.
    settings.width = 1152;
    settings.height = 864;
    // Not listed: the desktop size is taken, and its entry found.
    EXPECT_EQ(settings.findResolutionIndex(list, ini, desktop(1024, 768)), 1);
    settings.width = 1152;
    // Neither the record's size nor the desktop that replaces it is listed, hence -1. Callers must
    // check for it before using the result as an index.
    EXPECT_EQ(settings.findResolutionIndex(list, ini, desktop(1920, 1080)), -1);
    useDesktop(ini, false);
    settings.width = 1152;
    // With the desktop ruled out, the search settles on the listed 1024x768, entry 1, and not on
    // -1.
    EXPECT_EQ(settings.findResolutionIndex(list, ini, desktop(1920, 1080)), 1);
}
