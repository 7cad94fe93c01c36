#pragma once
// The library of light sets. So far only the start-up and release steps.

class LightSetLibrary {
public:
    bool initialize() { return true; }
    void release() {}
};
