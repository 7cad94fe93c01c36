#pragma once
// The still-frame classes scripts reach: "Image" (an item, with the effect
// numbers as constants), "StillFrame" (the container), "Frame" (an image slot)
// and the globals "stillframe" (the container) and "window" (the item standing
// for the whole screen).

struct lua_State;
class StillFrameSystem;

// Registers the still-frame classes and globals.
void registerStillFrameScript(lua_State* state, StillFrameSystem& system);
