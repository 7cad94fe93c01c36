#pragma once
// The video system: the display modes and the graphics device. So far it
// answers the start-up's resolution search and holds no device.

class VideoSystem {
public:
    // Collects the display modes the game can use; false when there is none.
    bool findResolutions() { return true; }
    // Whether a graphics device exists; nothing is drawn without one.
    bool hasDevice() const { return false; }
};
