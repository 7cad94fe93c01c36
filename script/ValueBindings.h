#pragma once
// Registration of the small value classes that scripts use directly: the fade
// envelope "Blender", the colour "Color" and the 2D intersection helper.

#include <lua.hpp>

struct IntersectionHelper;

// The class "Blender"; scripts create envelopes with Blender().
void registerBlenderScript(lua_State* state);
// The class "Color"; scripts create colours with Color().
void registerColorScript(lua_State* state);
// The classes "IntersectionHelper" and "IntersectionHelperData2D", and the global
// "intersect" referring to `helper`, which must outlive the state.
void registerIntersectionScript(lua_State* state, IntersectionHelper& helper);
