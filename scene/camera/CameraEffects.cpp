// The camera's view effects and its depth-of-field focus.

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "core/CoreServices.h"
#include "core/GameCore.h"
#include "core/GameObject.h"
#include "core/Logger.h"
#include "core/TextUtils.h"
#include "core/Time.h"
#include "scene/Scene.h"
#include "scene/camera/CameraConfig.h"
#include "scene/camera/CameraCore.h"
#include "script/ScriptCore.h"

namespace {

// The effect names, by CameraEffect value.
constexpr const char* EffectNames[] = {"none", "crazy"};

// The focus of the first-person view, and the near limit it starts from.
constexpr float FirstPersonFocus = 20.0f;
constexpr float FirstPersonNearLimit = -100.0f;
// A target this far off the view axis (cosine) keeps the previous focus.
constexpr float OffAxisCosine = 0.2f;

} // namespace

// Falls back to the object's own world matrix when the head bone is missing or has no matrix;
// false only when that fails too.
bool headMatrix(GameObject& object, Matrix43& out)
{
    const int32_t bone = object.findBone("bip01 head");
    if (bone >= 0 && object.boneWorldMatrix(out, bone))
        return true;
    return object.worldMatrix(out);
}

// A quarter turn about the object's Y row: for an identity matrix X becomes (0, 0, 1) and Z
// becomes (-1, 0, 0). On failure `out` is left alone, which reseedFirstPerson relies on.
bool facingMatrix(GameObject& object, Matrix43& out)
{
    Matrix43 world;
    if (!object.worldMatrix(world))
        return false;
    out = world;
    out.axis(0) = world.axis(2);
    out.axis(2) = -world.axis(0);
    return true;
}

// Matching ignores ASCII case. The index in EffectNames is cast straight to CameraEffect, so the
// two must keep the same order. A null or unknown name leaves the present effect in force.
bool CameraCore::setEffect(const char* effectName)
{
    const std::string wanted = asciiLowerCase(effectName ? effectName : "");
    for (std::size_t i = 0; i < std::size(EffectNames); ++i) {
        if (wanted == EffectNames[i]) {
            effect = static_cast<CameraEffect>(i);
            return true;
        }
    }
    GameCore::instance().scripts().engine().logCallSite();
    std::string names;
    for (const char* known : EffectNames)
        names += std::string(known) + ", ";
    return engineLog().error("Can't set effect: invalid name: possible names is [%s]", names.c_str());
}

void CameraCore::buildAnimatedProjection(const CurrentTime& time)
{
    const float t = static_cast<float>(time.game.time);
    const CameraClipConfig& clip = cameraClipConfig();
    const float n = clip.clipNear;
    const float f = clip.clipFar;
    constexpr float Swing = 0.05f;
    projection.fill(0.0f);
    // The sine moves the divisor between 0.9 and 1.0 times scaleX, so the image stretches by up to
    // about 11 percent and never flips. Height does the same at another rate, and the two
    // off-diagonal terms add a shear of at most 0.1.
    projection[0] = 2.0f / (std::sin(1.5f * t + 0.6f) * Swing * scaleX + (1.0f - Swing) * scaleX);
    projection[1] = 0.1f * std::cos(t + 3.0f);
    projection[4] = 0.1f * std::cos(0.5f * t + 0.5f);
    projection[5] = 2.0f / (std::sin(t + 0.2f) * Swing * scaleY + (1.0f - Swing) * scaleY);
    // Right-handed depth: a point at -n ends at 0 and one at -f at 1 after the divide by w, which
    // is -z.
    projection[10] = f / (n - f);
    projection[11] = -1.0f;
    projection[14] = n * f / (n - f);
}

void CameraCore::updateFocus(const CurrentTime& time)
{
    GameCore& core = GameCore::instance();
    std::array<float, 8>& block = core.depthOfField();
    const CameraClipConfig& clip = cameraClipConfig();
    const Vector position = matrix.translation();
    const double now = time.game.time;
    float focus = FirstPersonFocus;
    if (effectiveSource() == camerasource::FirstPerson) {
        block[0] = FirstPersonNearLimit;
    } else {
        Vector point = position;
        bool aim = true;
        bool measured = true;
        Matrix43 target = matrix;
        if (core.findFocusTarget(target, true)) {
            point = target.translation();
        } else if (GameObject* character = scene_ ? scene_->mainCharacterHandle.get() : nullptr) {
            if (!character->isShownAndActive()) {
                // A hidden character gives no distance to measure, so the last smoothed focus
                // holds, or the farthest allowed one if none exists yet.
                focus = focusSmoother.stages.empty() ? clip.dofMaximumFocusDistance : focusSmoother.value;
                measured = false;
            } else {
                Matrix43 head;
                headMatrix(*character, head);
                point = head.translation();
                // The character's head stays in focus even when it is off the view axis; only
                // other targets must be near the axis.
                aim = false;
            }
        }
        if (measured) {
            // With neither a target nor a character, `point` is still the camera position: the
            // distance and `c` are both 0, so the off-axis test below keeps the smoother's value.
            const Vector away = position - point;
            float d = away.length();
            // The cosine of the target off the view axis: one exactly beside it is
            // off the axis too (0); only a target at the camera has no direction.
            float c = d;
            // The camera looks along its negative Z row, so camera minus target lines up with that
            // row and gives 1 for a target dead ahead. It must use the true length, hence before
            // the clamp.
            if (aim && d > 0.0f)
                c = dot(away / d, matrix.axis(2));
            d = std::clamp(d, clip.dofMinimalFocusDistance, clip.dofMaximumFocusDistance);
            // Empty on first use and after update() saw a jump; seeding with the measured distance
            // avoids easing in from the old place.
            if (focusSmoother.stages.empty()) {
                focusSmoother.resize(clip.dofSmoothCount, clip.dofSmoothStart, clip.dofSmoothStep);
                focusSmoother.reset(now, d);
            }
            if (aim && c < OffAxisCosine)
                d = focusSmoother.value;
            // Stage 0 is the smoother's input. If the configured count leaves no stages, the
            // distance is used unsmoothed.
            if (!focusSmoother.stages.empty()) {
                focusSmoother.stages[0].value = d;
                focusSmoother.stages[0].time = now;
                focusSmoother.update(now);
                focus = focusSmoother.value;
            } else {
                focus = d;
            }
        }
    }
    // computeDepthOfField reads the focus from this slot, so it must be written first.
    block[1] = focus;
    computeDepthOfField(block, zoom);
}

std::array<float, 4> CameraCore::depthOfField() const
{
    const std::array<float, 8>& block = GameCore::instance().depthOfField();
    return {block[0], block[1], block[2], block[3]};
}

// Reads the focus in slot 1 and the coefficients in slots 4 to 7, and writes the limits to slots 0
// and 2.
void computeDepthOfField(std::array<float, 8>& block, float zoom)
{
    const float focus = block[1];
    block[0] = block[4] + block[5] * focus * focus;
    // Zoom 0 gives r = 1, so t is the focus itself; zoom 1 with focus 3 gives 0.5 and t = 1.5. A
    // zoom beyond the focus turns r negative and it is shifted up by one: zoom 3 with focus 1 goes
    // from -0.5 to 0.5.
    float r = zoom + focus != 0.0f ? (focus - zoom) / (zoom + focus) : 1.0f;
    if (r < 0.0f)
        r += 1.0f;
    const float t = focus * r;
    block[2] = block[6] + block[7] * t * t;
    // Keeps the far limit behind a positive focus: focus 20 with a computed 15 becomes 22.
    if (block[2] < focus)
        block[2] = 1.1f * focus;
}
