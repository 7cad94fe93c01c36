#pragma once
// The game's quests. So far only the start-up and release steps.

class QuestDataManager {
public:
    bool initialize() { return true; }
    void release() {}
};
