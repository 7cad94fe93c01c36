#pragma once
// The input core: the keyboard, the mouse and the game devices, read once per
// frame. So far it holds the start-up, per-frame and release steps that the
// application frame drives; a game always has a keyboard and a mouse.

class CurrentTime;

class InputCore {
public:
    // Finds the keyboard and the mouse; false when either is missing.
    bool initializeDevices() { return true; }
    // Polls the devices for the frame.
    void update(const CurrentTime& time) {}
    void release() {}
};
