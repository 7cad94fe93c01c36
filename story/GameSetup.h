#pragma once
// The player's options. So far only the start-up step that loads and applies them.

class GameSetup {
public:
    void loadAndApply(bool applyVideo) {}
};
