#pragma once
// The game's dialogs. So far only the start-up and release steps.

class DialogDataManager {
public:
    bool initialize() { return true; }
    void release() {}
};
