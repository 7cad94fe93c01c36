#pragma once
// What the script class "Object" asks of the game: the sprites of a model's
// scene, the current scene's path grid and camera.

#include <memory>

#include "model/ModelScript.h"

class GameCore;

std::unique_ptr<ObjectScriptServices> makeObjectScriptServices(GameCore& game);
