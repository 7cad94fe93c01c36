#pragma once
// Test doubles for the virtual buttons: outside services with a scene camera,
// still-frame screens and held keys of the test's choosing, and a controller
// that records every movement request.

#include <functional>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "core/Time.h"
#include "input/InputSetup.h"
#include "input/InputVirtualButton.h"
#include "tests/input/ViewDoubles.h"

namespace buttontest {

class MoveController : public viewtest::RecordingController {
public:
    void setForward(bool on) override { record("forward", on); }
    void setBack(bool on) override { record("back", on); }
    void setLeft(bool on) override { record("left", on); }
    void setRight(bool on) override { record("right", on); }
    void setRun(bool on) override { record("run", on); }
    void flipRun() override { calls.push_back("flipRun"); }
    void toggleAutomove(bool cancel) override { record("toggleAutomove", cancel); }
    void jump() override { calls.push_back("jump"); }

private:
    void record(const char* what, bool on) { calls.push_back(std::string(what) + (on ? " on" : " off")); }
};

class ButtonServices : public viewtest::TestServices {
public:
    void runScript(const char* function) override { ran.push_back(function); }
    bool sceneCameraKind(int32_t& kind) override
    {
        kind = cameraKind;
        return cameraKind >= 0;
    }
    void setObserverMoveFlag(uint32_t bit, bool on, const CurrentTime&) override { observer.emplace_back(bit, on); }
    bool forwardKeyToStillFrames(int32_t action, bool down) override
    {
        return stillFrames && stillFrames(action, down);
    }
    bool virtualKeyDown(int32_t key) override { return keysDown.count(key) != 0; }

    // The scene camera's kind; negative: no scene camera.
    int32_t cameraKind = -1;
    std::vector<std::string> ran;
    std::vector<std::tuple<uint32_t, bool>> observer;
    std::function<bool(int32_t, bool)> stillFrames;
    std::set<int32_t> keysDown;
};

inline CurrentTime at(double seconds)
{
    CurrentTime t;
    t.real.time = seconds;
    return t;
}

} // namespace buttontest
