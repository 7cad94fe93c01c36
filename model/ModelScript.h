#pragma once
// The script class "Object": what scripts do with a model of the scene.

#include <functional>

struct lua_State;
class Model;

// What the class asks of the game above the model: the sprites of the model's
// scene, the scene's path grid and the current camera.
struct ObjectScriptServices {
    // Adds the model to (`hide`) or removes it from the hidden objects of the
    // sprite of that name in the model's scene: 1 when the list changed, 0
    // when it did not, -1 when the scene has no such sprite.
    std::function<int(Model& model, const char* sprite, bool hide)> hideForSprite;
    // Whether the model stands on the current scene's path grid: the cell
    // under its position raised by 0.5 lies 0 to 2 below that height.
    std::function<bool(Model& model)> isOnPathGrid;
    // Whether the model's position lies in the current scene camera's volume.
    std::function<bool(Model& model)> isInCameraArea;
};

// Registers "Object"; `services` must outlive the Lua state.
void registerObjectScript(lua_State* state, const ObjectScriptServices& services);
