#pragma once
// The two pointer-turned views besides the observer camera: the first-person
// view at the main character's eyes and the view from a fixed point. Their
// orientation smoothers run on the real clock; the eye-height blend runs on the
// game clock, so it stands still while the game is paused. Owners call release()
// before destroying a view.

#include "core/Matrix43.h"
#include "core/Smoother.h"
#include "core/Vector.h"

class CurrentTime;
struct MainCharacter;

// Turns a view's smoother input by pointer motion, stamped with the frame's time.
void turnView(SmoothQuaternion& orientation, float dx, float dy, const CurrentTime& t);

class FpsView {
public:
    FpsView();

    void turn(float dx, float dy, const CurrentTime& t) { turnView(orientation, dx, dy, t); }
    // Restarts the smoother; with a current scene takes the eye height from the
    // main controller (0 without one).
    void reset(const CurrentTime& t, const MainCharacter& character);
    // Advances the eye-height blend and the orientation smoother.
    void updateEyeHeight(const CurrentTime& t);
    // Jumps to the rotation of m.
    void setOrientation(const CurrentTime& t, const Matrix43& m, const MainCharacter& character);
    // The eye matrix: smoothed orientation at the character's eye position.
    void getViewMatrix(const CurrentTime& t, Matrix43& out, const MainCharacter& character);
    // Frees the smoother's stages.
    void release() { orientation.resize(0, 0.0f, 0.0f); }

    Vector offset{};
    float forwardOffset = 0.0f;
    SmoothQuaternion orientation;
    float eyeHeight = 0.0f;
    float eyeFrom = 0.0f;
    float eyeTo = 0.0f;
    // Game-clock seconds; 0 = no blend running.
    float blendStart = 0.0f;
    float blendDuration = 0.2f;
};

class FixedView {
public:
    FixedView();

    void turn(float dx, float dy, const CurrentTime& t) { turnView(orientation, dx, dy, t); }
    // The pivot at m's position, looking opposite to m's third row.
    void setFromMatrix(const Matrix43& m, const CurrentTime& t);
    // The smoothed orientation with the eye `distance` along its third row from the pivot.
    void getViewMatrix(const CurrentTime& t, Matrix43& out);
    void release() { orientation.resize(0, 0.0f, 0.0f); }

    float distance = 0.0f;
    Vector pivot{};
    SmoothQuaternion orientation;
};
