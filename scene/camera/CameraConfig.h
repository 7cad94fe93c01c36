#pragma once
// The camera system's tuning from the [camera] section (and [render]
// "fixed_aspect_ratio"): two readers fill process-wide settings shared by every
// camera, and the field of view is read when it is asked for. A number the
// configuration holds but cannot read, a field of view outside 1..179 and clip
// distances that do not make a view volume are logged once and keep the default.

class IniFile;

struct CameraConfig {
    int smoothCount = 3;
    float smoothDelay = 0.9f;
    float smoothStep = 0.1f;
    float deadZoneLeft = 150.0f;
    float deadZoneRight = 150.0f;
    float deadZoneTop = 150.0f;
    float deadZoneBottom = 150.0f;
    float eyeOffsetCoeff = 0.0f;
    float eyeOffsetMinRange = 1.0f;
    float eyeOffsetMaxRange = 25.0f;
    float ropeSpringCoeff = 0.01f;
    float ropeLength = 1.0f;
    float flyerAngle = 0.0f;
    float flyerOffset = 1.0f;
    float flyerMaxDistance = 1.5f;
    float flyerMinDistance = 0.8f;
    float flyerAlignSpeed = 0.02f;
    float flyerOffsetCoeff = 1.4f;
    bool flyerPhysicsTest = true;
    float flyerPhysicsOffset = 0.5f;
};

struct CameraClipConfig {
    float clipNear = 0.15f;
    float clipFar = 800.0f;
    int dofSmoothCount = 2;
    float dofSmoothStart = 0.5f;
    float dofSmoothStep = 0.2f;
    float dofMinimalFocusDistance = 1.0f;
    float dofMaximumFocusDistance = 20.0f;
    float dofMaximumFocusAimDistance = 20.0f;
    float dofMaximumFocusAngle = 0.75f;
    bool fixedAspectRatio = true;
};

CameraConfig& cameraConfig();
CameraClipConfig& cameraClipConfig();

// The smoothing, dead zones, eye offset, rope and flyer keys.
void readCameraConfig(IniFile& config);
// The clip planes, depth of field and the fixed aspect.
void readCameraClipConfig(IniFile& config);

// [camera] "fov" as it stands now: 70 by default when (width + 1) / height > 1.6,
// else 60; with `stackBlender` the value of "camera_fov" when it has one.
float readCameraFov(IniFile& config, int width, int height, bool stackBlender);
