// The [camera] readers and the field of view read at use.

#include "scene/camera/CameraConfig.h"

#include <mutex>
#include <set>
#include <string>

#include "core/CoreServices.h"
#include "core/IniFile.h"
#include "core/Logger.h"
#include "core/TextUtils.h"

namespace {

// What the number parser answers for a text it cannot read.
constexpr float UnreadableNumber = -12345.0f;

// Each key's bad value is reported once, however often the key is read.
void reportOnce(const char* key, const std::string& text, float fallback)
{
    // The lock covers both the lookup and the log call, so two threads that meet the same bad key
    // still log it once.
    static std::mutex guard;
    static std::set<std::string> reported;
    const std::lock_guard<std::mutex> lock(guard);
    // The set holds only key names and lives as long as the process: a second, different bad value
    // of the same key is not logged again.
    if (reported.insert(key).second)
        engineLog().error("Camera setting [%s] has an invalid value [%s]: default %g kept", key, text.c_str(),
                          static_cast<double>(fallback));
}

// The key's number; an unreadable one keeps the default. `valid` tests the rest.
template <class Valid>
float readCameraNumber(IniCategory& section, const char* key, float fallback, Valid valid)
{
    const IniVariable& variable = section.variable(key, true);
    // A key without a value is no error: the fallback comes back unlogged and without passing
    // `valid`, so callers must hand in a usable one.
    if (!variable.hasValue())
        return fallback;
    const float value = stringToFloat(variable.value().c_str());
    // The parser has no separate failure result, so a file that really holds -12345 counts as
    // unreadable too. The exact comparison works because that number has an exact float form.
    if (value == UnreadableNumber || !valid(value)) {
        reportOnce(key, variable.value(), fallback);
        return fallback;
    }
    return value;
}

// Accepts whatever number parses, zero and negatives included; keys with a range must use the
// overload with a test.
float readCameraNumber(IniCategory& section, const char* key, float fallback)
{
    return readCameraNumber(section, key, fallback, [](float) { return true; });
}

bool readTruth(IniCategory& section, const char* key, bool fallback)
{
    // Starting from the fallback keeps the result defined even if getBool were to leave it
    // unwritten.
    bool value = fallback;
    section.variable(key, true).getBool(value, fallback);
    return value;
}

bool validFov(float fov)
{
    // Both comparisons are false for a value that is not a number, so it is refused as well. The
    // upper limit stays clear of 180 degrees, where the tangent of the half angle has no finite
    // value and the view scale would drop to 0.
    return fov >= 1.0f && fov <= 179.0f;
}

} // namespace

CameraConfig& cameraConfig()
{
    // Built with the header's defaults at the first call, so a camera that asks before any reader
    // has run still gets usable settings.
    static CameraConfig config;
    return config;
}

CameraClipConfig& cameraClipConfig()
{
    static CameraClipConfig config;
    return config;
}

void readCameraConfig(IniFile& config)
{
    IniCategory& camera = config.category("camera");
    // The fallbacks come from a fresh object, not from the settings in force: when the
    // configuration is read again without a key, that setting returns to its default instead of
    // keeping the earlier value.
    const CameraConfig defaults;
    CameraConfig& out = cameraConfig();
    out.smoothCount = readIniInt(camera, "smooth_count", defaults.smoothCount);
    out.smoothDelay = readCameraNumber(camera, "smooth_delay", defaults.smoothDelay);
    out.smoothStep = readCameraNumber(camera, "smooth_step", defaults.smoothStep);
    out.deadZoneLeft = readCameraNumber(camera, "dead_zone_pixels_left", defaults.deadZoneLeft);
    out.deadZoneRight = readCameraNumber(camera, "dead_zone_pixels_right", defaults.deadZoneRight);
    out.deadZoneTop = readCameraNumber(camera, "dead_zone_pixels_top", defaults.deadZoneTop);
    out.deadZoneBottom = readCameraNumber(camera, "dead_zone_pixels_bottom", defaults.deadZoneBottom);
    out.eyeOffsetCoeff = readCameraNumber(camera, "eye_offset_coeff", defaults.eyeOffsetCoeff);
    out.eyeOffsetMinRange = readCameraNumber(camera, "eye_offset_min_range", defaults.eyeOffsetMinRange);
    out.eyeOffsetMaxRange = readCameraNumber(camera, "eye_offset_max_range", defaults.eyeOffsetMaxRange);
    out.ropeSpringCoeff = readCameraNumber(camera, "rope_spring_coeff", defaults.ropeSpringCoeff);
    out.ropeLength = readCameraNumber(camera, "rope_length", defaults.ropeLength);
    out.flyerAngle = readCameraNumber(camera, "flyer_angle", defaults.flyerAngle);
    out.flyerOffset = readCameraNumber(camera, "flyer_offset", defaults.flyerOffset);
    out.flyerMaxDistance = readCameraNumber(camera, "flyer_max_distance", defaults.flyerMaxDistance);
    out.flyerMinDistance = readCameraNumber(camera, "flyer_min_distance", defaults.flyerMinDistance);
    out.flyerAlignSpeed = readCameraNumber(camera, "flyer_align_speed", defaults.flyerAlignSpeed);
    out.flyerOffsetCoeff = readCameraNumber(camera, "flyer_offset_coeff", defaults.flyerOffsetCoeff);
    out.flyerPhysicsTest = readTruth(camera, "flyer_physics_test", defaults.flyerPhysicsTest);
    out.flyerPhysicsOffset = readCameraNumber(camera, "flyer_physics_offset", defaults.flyerPhysicsOffset);
}

void readCameraClipConfig(IniFile& config)
{
    IniCategory& camera = config.category("camera");
    const CameraClipConfig defaults;
    CameraClipConfig& out = cameraClipConfig();
    // The near distance has to be settled first, because the test of the far one compares against
    // it.
    out.clipNear = readCameraNumber(camera, "clip_near", defaults.clipNear, [](float v) { return v > 0.0f; });
    const float clipNear = out.clipNear;
    out.clipFar = readCameraNumber(camera, "clip_far", defaults.clipFar, [clipNear](float v) { return v > clipNear; });
    // The far distance can fail this only as the default, since one from the file was tested
    // against the near one. With clip_near 1000 and clip_far 500, 500 is refused, 800 takes its
    // place and is still below 1000, so near returns to 0.15 and the pair ends as 0.15 and 800.
    if (out.clipFar <= out.clipNear) {
        // The near distance came from the file and lies beyond the default far one.
        reportOnce("clip_near", std::to_string(out.clipNear), defaults.clipNear);
        out.clipNear = defaults.clipNear;
    }
    out.dofSmoothCount = readIniInt(camera, "dof_smooth_count", defaults.dofSmoothCount);
    out.dofSmoothStart = readCameraNumber(camera, "dof_smooth_start", defaults.dofSmoothStart);
    out.dofSmoothStep = readCameraNumber(camera, "dof_smooth_step", defaults.dofSmoothStep);
    out.dofMinimalFocusDistance =
        readCameraNumber(camera, "dof_minimal_focus_distance", defaults.dofMinimalFocusDistance);
    out.dofMaximumFocusDistance =
        readCameraNumber(camera, "dof_maximum_focus_distance", defaults.dofMaximumFocusDistance);
    out.dofMaximumFocusAimDistance =
        readCameraNumber(camera, "dof_maximum_focus_aim_distance", defaults.dofMaximumFocusAimDistance);
    out.dofMaximumFocusAngle = readCameraNumber(camera, "dof_maximum_focus_angle", defaults.dofMaximumFocusAngle);
    out.fixedAspectRatio = readTruth(config.category("render"), "fixed_aspect_ratio", defaults.fixedAspectRatio);
}

float readCameraFov(IniFile& config, int width, int height, bool stackBlender)
{
    // The added pixel lets an exact 1.6 display count as wide: 1280 x 800 gives 1281 / 800 = 1.601
    // and so 70 degrees, while 1024 x 768 gives 1.33 and 60. A height of zero is tested first and
    // counts as not wide.
    const bool wide = height > 0 && static_cast<float>(width + 1) / static_cast<float>(height) > 1.6f;
    IniCategory& camera = config.category("camera");
    const float fov = readCameraNumber(camera, "fov", wide ? 70.0f : 60.0f, validFov);
    // The "fov" result is the fallback here: with fov 65 and an invalid camera_fov of 200, the
    // answer is 65.
    if (stackBlender && camera.variable("camera_fov", true).hasValue())
        return readCameraNumber(camera, "camera_fov", fov, validFov);
    return fov;
}
