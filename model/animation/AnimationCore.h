#pragma once
// The animation core. So far only its start-up and release steps.

class AnimationCore {
public:
    bool initialize() { return true; }
    void release() {}
};
