#pragma once
// The script class "ScreenActions" and its one instance, the global "actions":
// scripts read and edit the screens and actions of the current scene, through
// its selected screen and a current action, the "layer".

#include <string>

#include "script/bind/Lifetime.h"

struct lua_State;

class ScreenActionScript : public bind::Lifetime {
public:
    // The name of the action the layer_* members work on; no action of that name
    // needs to exist.
    std::string layer;
};

void registerScreenActionScript(lua_State* state, ScreenActionScript& actions);
