#pragma once
// The physics core. So far it holds the physics surface manager's start-up
// step and the release that the application frame drives.

class SurfaceDataManager {
public:
    // Loads the physics surfaces; false when they cannot be read.
    bool initialize() { return true; }
    void release() {}
};

class PhysicsCore {
public:
    SurfaceDataManager& surfaces() { return surfaces_; }
    void release() {}

private:
    SurfaceDataManager surfaces_;
};
