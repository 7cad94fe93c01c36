// The [camera] readers: defaults and created keys, truth words, the comma as
// decimal point, refused values, and the field of view read at use.

#include <gtest/gtest.h>

#include <string>

#include "core/IniFile.h"
#include "scene/camera/CameraConfig.h"
#include "tests/support/LogWatch.h"

namespace {

using testsupport::LogWatch;

// Holds one empty config per test, but the readers write into the shared objects behind
// cameraConfig() and cameraClipConfig(), which outlive a test. Both are therefore copied when the
// fixture is built and put back in TearDown, so that values read here don't reach later tests.
class CameraConfigTest : public ::testing::Test {
protected:
    void TearDown() override
    {
        cameraConfig() = savedCamera;
        cameraClipConfig() = savedClip;
    }

    // Calling it again for the same key replaces the text, which the truth word loop relies on.
    void set(const char* section, const char* key, const char* value)
    {
        config.category(section).variable(key, false).setText(value);
    }

    IniFile config;
    CameraConfig savedCamera = cameraConfig();
    CameraClipConfig savedClip = cameraClipConfig();
};

TEST_F(CameraConfigTest, EmptyConfigurationGivesDefaultsAndAddsEveryKeyWithoutValue)
{
    // Wrong values go in first, so the defaults expected below can only have come from the
    // readers.
    cameraConfig().smoothCount = 99;
    cameraClipConfig().clipFar = 1.0f;
    readCameraConfig(config);
    readCameraClipConfig(config);
    EXPECT_EQ(cameraConfig().smoothCount, 3);
    EXPECT_FLOAT_EQ(cameraConfig().smoothDelay, 0.9f);
    EXPECT_FLOAT_EQ(cameraConfig().flyerMaxDistance, 1.5f);
    EXPECT_TRUE(cameraConfig().flyerPhysicsTest);
    EXPECT_FLOAT_EQ(cameraClipConfig().clipNear, 0.15f);
    EXPECT_FLOAT_EQ(cameraClipConfig().clipFar, 800.0f);
    EXPECT_EQ(cameraClipConfig().dofSmoothCount, 2);
    EXPECT_TRUE(cameraClipConfig().fixedAspectRatio);
    for (const char* key : {"smooth_count", "dead_zone_pixels_bottom", "rope_spring_coeff", "flyer_physics_offset",
                            "clip_near", "dof_maximum_focus_angle"}) {
        // Looked up with find, not variable, since variable would create the key and the check
        // would prove nothing.
        const IniVariable* variable = config.find("camera")->find(key);
        ASSERT_NE(variable, nullptr) << key;
        EXPECT_FALSE(variable->hasValue()) << key;
    }
    // This key belongs to [render], although its value ends up in the clip settings.
    EXPECT_NE(config.find("render")->find("fixed_aspect_ratio"), nullptr);
}

TEST_F(CameraConfigTest, TruthWordsSwitchThePhysicsTest)
{
    struct Case {
        const char* text;
        bool expected;
    };
    for (const Case& c : {Case{"no", false}, Case{"0", false}, Case{"", true}, Case{"YES", true}, Case{"ok", true}}) {
        set("camera", "flyer_physics_test", c.text);
        // One key is rewritten in one config, so each pass also shows that rereading replaces the
        // earlier result: after "0" gives false, "YES" must give true again.
        readCameraConfig(config);
        EXPECT_EQ(cameraConfig().flyerPhysicsTest, c.expected) << c.text;
    }
}

TEST_F(CameraConfigTest, NumbersTakeTheCommaAsDecimalPointAndIntegersTheCConversion)
{
    set("camera", "clip_near", "0,3");
    set("camera", "dof_smooth_count", "4stages");
    set("camera", "smooth_step", "0.25");
    readCameraConfig(config);
    readCameraClipConfig(config);
    // A conversion that stopped at the comma would give 0, which is refused, and the default 0.15
    // would show instead.
    EXPECT_FLOAT_EQ(cameraClipConfig().clipNear, 0.3f);
    // The leading digits count and the tail is ignored; 4 differs from the default of 2, so the
    // text was really used.
    EXPECT_EQ(cameraClipConfig().dofSmoothCount, 4);
    EXPECT_FLOAT_EQ(cameraConfig().smoothStep, 0.25f);
}

TEST_F(CameraConfigTest, RefusedValuesKeepTheirDefaultAndAreLoggedOnce)
{
    struct Case {
        const char* key;
        const char* text;
        float CameraClipConfig::*field;
        float expected;
    };
    // The reasons differ: "fast" is no number, a near distance must be above zero, and a far
    // distance of 0.1 lies below the default near distance of 0.15.
    const Case cases[] = {
        {"dof_smooth_start", "fast", &CameraClipConfig::dofSmoothStart, 0.5f},
        {"clip_near", "0", &CameraClipConfig::clipNear, 0.15f},
        {"clip_near", "-1", &CameraClipConfig::clipNear, 0.15f},
        {"clip_far", "0.1", &CameraClipConfig::clipFar, 800.0f},
    };
    for (const Case& c : cases) {
        // A new config per case keeps one refused text from affecting the next.
        IniFile fresh;
        fresh.category("camera").variable(c.key, false).setText(c.text);
        LogWatch log;
        readCameraClipConfig(fresh);
        readCameraClipConfig(fresh);
        EXPECT_FLOAT_EQ(cameraClipConfig().*c.field, c.expected) << c.key << "=" << c.text;
        // Each key is reported the first time only, over the whole run.
        int lines = 0;
        for (const std::string& text : log.texts())
            lines += text.find(std::string("[") + c.key + "]") != std::string::npos;
        // At most one, not exactly one: clip_near stands in two cases, and the second finds it
        // already reported.
        EXPECT_LE(lines, 1) << c.key;
    }
    // A far distance below a near one from the file keeps both defaults.
    set("camera", "clip_near", "900");
    // 900 is a valid near distance by itself; only against the far default of 800 does the pair
    // fail.
    readCameraClipConfig(config);
    EXPECT_FLOAT_EQ(cameraClipConfig().clipNear, 0.15f);
    EXPECT_FLOAT_EQ(cameraClipConfig().clipFar, 800.0f);
}

TEST_F(CameraConfigTest, FieldOfViewByDisplayAspectAndWhileTheStackBlenderLeads)
{
    // 1280 / 800 is exactly 1.6 and already gets the wide 70 degrees, while 1280 / 1024 is 1.25
    // and gets 60.
    EXPECT_FLOAT_EQ(readCameraFov(config, 1280, 800, false), 70.0f);
    EXPECT_FLOAT_EQ(readCameraFov(config, 1280, 1024, false), 60.0f);
    struct Case {
        const char* fov;
        const char* cameraFov;
        bool stack;
        float expected;
    };
    // camera_fov wins only while the stack leads and the key is given; otherwise fov counts. A
    // refused 180 falls back to the 60 degrees of this display, and a fov of 0 does no harm when
    // camera_fov is the one used.
    const Case cases[] = {
        {"55", nullptr, false, 55.0f}, {"55", nullptr, true, 55.0f}, {"55", "40", true, 40.0f},
        {"55", "40", false, 55.0f},    {"180", nullptr, false, 60.0f}, {"0", "40", true, 40.0f},
    };
    for (const Case& c : cases) {
        IniFile fresh;
        fresh.category("camera").variable("fov", false).setText(c.fov);
        // A null leaves the key out, which is how the case of a leading stack without its own
        // angle falls back to fov.
        if (c.cameraFov)
            fresh.category("camera").variable("camera_fov", false).setText(c.cameraFov);
        EXPECT_FLOAT_EQ(readCameraFov(fresh, 1280, 1024, c.stack), c.expected) << c.fov << " " << c.stack;
    }
}

} // namespace
