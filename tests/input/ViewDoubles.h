/*
 * Lets tests drive input code without a real character or scene. A test fills in the public fields
 * of TestServices, points its controller field at a RecordingController, runs the code under test
 * and then compares the logs. Queries answer from those fields, while the recorded calls append to
 * vectors in the order they arrive, so a comparison checks order as well as content. Nothing here
 * empties a log, so a test with several phases has to clear it between them.
 */
#pragma once
// Test doubles for the pointer routing, the views and the script stance
// methods, a comparison of vectors and the codes of keys the tests press: a main
// character controller that records what reaches it and the input core's outside
// services with a chosen camera mode and controller.

#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "input/ModelController.h"
#include "core/Matrix43.h"
#include "input/InputVirtualButton.h"

namespace viewtest {

// Action codes of keys the tests press: KEY_W and KEY_1.
constexpr int32_t KeyW = 79;
constexpr int32_t Key1 = 47;

// Compares each axis with an absolute tolerance of 1e-4, so rounding in the rotation maths does
// not fail a test. The checks are EXPECTs: a mismatch in x still lets y and z be reported.
inline void expectVector(const Vector& actual, const Vector& expected, const char* what)
{
    EXPECT_NEAR(actual.x, expected.x, 1e-4) << what;
    EXPECT_NEAR(actual.y, expected.y, 1e-4) << what;
    EXPECT_NEAR(actual.z, expected.z, 1e-4) << what;
}

class RecordingController : public ModelController {
public:
    // The base gets a null pointer, so tests can build this controller without a model.
    RecordingController() : ModelController(nullptr) {}
    int32_t getType() const override { return type; }
    bool update(const CurrentTime&) override { return true; }
    void addLocalMove(const Vector&, const Quaternion&) override {}
    void moveTo(const Matrix43&, const CurrentTime&) override {}
    void getOrientation(Matrix43&) override {}
    void stopAnimator() override {}
    void cancelMove() override {}
    void copyAnimationState(AnimationControl&) override {}
    void setAnimationRules(const char*) override {}
    bool isMoving() override { return moving; }
    int write(DataStream&) override { return 0; }
    int read(DataStream&) override { return 0; }
    void resetControls() override {}
    float getEyeHeight(bool) override { return eyeHeight; }
    // Adds to the translation already in the matrix instead of replacing it: a matrix at x = 2
    // comes out at x = 7 with the default position.
    void getEyeOffset(Matrix43& m) override { m.translation() += position; }
    void pointerInput(float dx, float dy, float dz) override { pointer.push_back({dx, dy, dz}); }
    void flipCrouch() override { calls.push_back("flipCrouch"); }
    void setCrouch(bool on) override { calls.push_back(on ? "setCrouch true" : "setCrouch false"); }
    void flipItem() override { calls.push_back("flipItem"); }
    void setItem(bool on) override { calls.push_back(on ? "setItem true" : "setItem false"); }
    void setForward(bool) override {}
    void setBack(bool) override {}
    void setLeft(bool) override {}
    void setRight(bool) override {}
    void setRun(bool) override {}
    void flipRun() override {}
    void toggleAutomove(bool) override {}

    int32_t type = CharacterType;
    bool moving = false;
    float eyeHeight = 1.7f;
    Vector position{5.0f, 0.0f, 0.0f};
    std::vector<Vector> pointer;
    std::vector<std::string> calls;
};

class TestServices : public InputServices {
public:
    // Events and scripts share one log here, so the log alone does not tell which of the two calls
    // was made.
    void fireEvent(const char* function) override { events.push_back(function); }
    void runScript(const char* function) override { events.push_back(function); }
    int32_t cameraMode() override { return mode; }
    bool cameraStackActive() override { return stackActive; }
    // The scene counts as current exactly when a controller is set; the two cannot be chosen
    // apart.
    bool sceneCurrent() override { return controller != nullptr; }
    ModelController* mainController() override { return controller; }
    bool sceneCameraKind(int32_t&) override { return false; }
    bool loadingSavedGame() override { return loading; }
    bool sceneCameraView(Matrix43& view) override
    {
        // Without a camera view the caller's matrix stays untouched, and the false result says so.
        if (cameraView)
            view = *cameraView;
        return cameraView.has_value();
    }
    void setObserverMoveFlag(uint32_t, bool, const CurrentTime&) override {}
    bool forwardKeyToStillFrames(int32_t, bool) override { return false; }
    bool virtualKeyDown(int32_t) override { return false; }
    MainCharacter mainCharacter() override { return character; }

    int32_t mode = 0;
    bool stackActive = false;
    // Borrowed, not owned: the controller has to outlive its use through these services.
    ModelController* controller = nullptr;
    MainCharacter character;
    bool loading = false;
    // The scene camera's view; none without a scene camera.
    std::optional<Matrix43> cameraView;
    std::vector<std::string> events;
};

} // namespace viewtest
