#pragma once
// The current scene's main character as the input system sees it: whether a
// scene is current, whether it names a main character, and that character's
// controller. The lookups log the messages of the game-level character commands.

#include <cstdint>

class ModelController;

struct MainCharacter {
    // A scene is current.
    bool scene = false;
    // The scene's main character handle; 0 for none.
    uint32_t handle = 0;
    // The handle still names a live model.
    bool resolves = false;
    // That model's controller, or null.
    ModelController* controller = nullptr;

    // True when the scene names a main character; without a scene logs
    // "Can't get main character: load scene first".
    bool present() const;
    // The controller of a present character; a handle that no longer resolves
    // logs "Can't get main controller: Set main character first" and gives null.
    ModelController* mainController() const;
};
