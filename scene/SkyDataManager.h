#pragma once
// The sky settings. So far only the start-up and release steps.

class SkyDataManager {
public:
    bool initialize() { return true; }
    void release() {}
};
