#pragma once
// The script object "Time" (world.time): it pauses the game clock alone, without
// the game's paused bit and without a log line.

struct lua_State;
class ClockSet;

class ScriptTime {
public:
    // The game's clocks.
    ScriptTime();
    explicit ScriptTime(ClockSet& clocks) : clocks_(&clocks) {}

    bool pause() const;
    void setPause(bool paused);

private:
    ClockSet* clocks_;
};

// Registers the Lua class "Time".
void registerTimeScript(lua_State* state);
