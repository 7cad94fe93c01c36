/*
 * Computes the eye matrices of a first-person view and of a view around a fixed pivot. Pointer
 * motion changes a smoother's input matrix; the next matrix request advances the smoother, turns
 * its value into a rotation and adds the position. The first-person view also follows the
 * controller's eye height: a change noticed in one request starts a blend that later requests
 * advance.
 */
#include "input/CharacterViews.h"

#include "input/ModelController.h"
#include "core/Quaternion.h"
#include "core/Time.h"
#include "input/MainCharacter.h"

namespace {

double smootherTime(const CurrentTime& t)
{
    return t.real.time;
}

} // namespace

void turnView(SmoothQuaternion& orientation, float dx, float dy, const CurrentTime& t)
{
    // A released view has no stages, so there would be no front stage to turn.
    if (orientation.stages.empty())
        return;
    Matrix43 m;
    for (int i = 0; i < 3; ++i)
        m.axis(i) = orientation.inputMatrix[static_cast<std::size_t>(i)];
    turnOrientation(m, orientation.stages.front(), dx, dy, smootherTime(t));
    for (int i = 0; i < 3; ++i)
        orientation.inputMatrix[static_cast<std::size_t>(i)] = m.axis(i);
}

// FpsView

FpsView::FpsView()
{
    orientation.resize(3, 0.2f, 0.1f);
    orientation.setTarget(identityQuaternion(), 0.0);
}

void FpsView::reset(const CurrentTime& t, const MainCharacter& character)
{
    // A view that no camera has aimed looks along the identity, never along nothing.
    if (!(orientation.inputMatrix[2].lengthSquared() > 0.0f))
        orientation.setTarget(identityQuaternion(), smootherTime(t));
    orientation.reset(smootherTime(t));
    if (!character.scene)
        return;
    float height = 0.0f;
    if (ModelController* controller = character.mainController())
        height = controller->getEyeHeight(false);
    // Equal heights and a zero start cancel a running blend, so the next matrix request does not
    // ease in from an old height.
    eyeHeight = eyeFrom = eyeTo = height;
    blendStart = 0.0f;
}

void FpsView::updateEyeHeight(const CurrentTime& t)
{
    if (blendStart != 0.0f) {
        // With a start of 10.0, a duration of 0.2 and a game time of 10.05, c is 0.25; going from
        // 1.6 to 1.2, the height is then 0.75 * 1.6 + 0.25 * 1.2 = 1.5.
        const double c = (t.game.time - blendStart) / blendDuration;
        if (c < 1.0) {
            eyeHeight = static_cast<float>((1.0 - c) * eyeFrom + c * eyeTo);
        } else {
            eyeHeight = eyeTo;
            blendStart = 0.0f;
        }
    }
    orientation.update(smootherTime(t));
}

void FpsView::setOrientation(const CurrentTime& t, const Matrix43& m, const MainCharacter& character)
{
    reset(t, character);
    Quaternion q;
    quaternionFromMatrix(m, q);
    orientation.setTarget(q, smootherTime(t));
    updateEyeHeight(t);
}

void FpsView::getViewMatrix(const CurrentTime& t, Matrix43& out, const MainCharacter& character)
{
    updateEyeHeight(t);
    quaternionToMatrix(orientation.value, out);
    out.translation() = Vector{0.0f, eyeHeight, 0.0f} + offset;
    if (ModelController* controller = character.mainController()) {
        const float height = controller->getEyeHeight(false);
        // Comparing with the blend's target, not the current height, keeps a running blend from
        // restarting on each call. A new blend starts at the height reached so far, so a change
        // midway does not jump.
        if (height != eyeTo) {
            eyeTo = height;
            eyeFrom = eyeHeight;
            blendStart = static_cast<float>(t.game.time);
        }
        controller->getEyeOffset(out);
    }
    if (forwardOffset != 0.0f)
        out.translation() += forwardOffset * out.axis(2);
}

// FixedView

FixedView::FixedView()
{
    orientation.resize(4, 0.1f, 0.1f);
    orientation.setTarget(identityQuaternion(), 0.0);
}

void FixedView::setFromMatrix(const Matrix43& m, const CurrentTime& t)
{
    pivot = m.translation();
    Matrix43 rotation = m;
    rotation.axis(2) = -rotation.axis(2);
    Quaternion q;
    quaternionFromMatrix(rotation, q);
    orientation.setTarget(q, smootherTime(t));
    orientation.update(smootherTime(t));
}

void FixedView::getViewMatrix(const CurrentTime& t, Matrix43& out)
{
    orientation.update(smootherTime(t));
    quaternionToMatrix(orientation.value, out);
    // The rotation must be written first, because the eye is moved along its third row.
    out.translation() = pivot + distance * out.axis(2);
}
