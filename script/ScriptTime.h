#pragma once
// The script object "Time" (world.time): it pauses the game clock alone, without
// the game's paused bit and without a log line.

struct lua_State;
class ClockSet;

class ScriptTime {
public:
    // The game's clocks, looked up when used: the World that holds this object is
    // built inside GameCore, before GameCore can be asked for its clocks.
    ScriptTime() = default;
    explicit ScriptTime(ClockSet& clocks) : clocks_(&clocks) {}

    bool pause() const;
    void setPause(bool paused);

private:
    ClockSet& clocks() const;

    ClockSet* clocks_ = nullptr;
};

// Registers the Lua class "Time".
void registerTimeScript(lua_State* state);
