#pragma once
// The still-frame classes scripts reach. So far "Image", the class of the
// items that handlers receive, with its name.

struct lua_State;
class StillFrameSystem;

// Registers the Lua class "Image" of the still-frame items.
void registerStillFrameScript(lua_State* state, StillFrameSystem& system);
