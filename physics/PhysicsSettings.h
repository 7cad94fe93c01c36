#pragma once
// The settings physics reads with the engine's: the characters' [physics]
// "chr_" values every controller is made with, the [controller] skin
// multiplier of the controllers' height offset, and the [render] shadow offset
// that scaled meshes and cloths are raised by, and the [grid] reach of an
// obstacle around a navigation cell.

class IniFile;

struct CharacterPhysicsSettings {
    float skinWidth = 0.05f;
    float stepHeight = 0.4f;
    float minStep = 0.001f;
    float teleportStep[3] = {-0.002f, -0.002f, 0.0f};
    // The cosine of the steepest walkable slope.
    float slopeLimit = 0.0871557f;
};

struct PhysicsSettings {
    CharacterPhysicsSettings characters;
    float controllerSkinMultiplier = 1.0f;
    float shadowOffset = 0.007f;
    // An obstacle blocks a cell it comes within this many half cells of.
    float gridCollisionMultOffset = 1.5f;
};

// Reads the settings from the "physics" section; a missing, unreadable or
// out-of-range value is logged by key and keeps its default.
CharacterPhysicsSettings readCharacterPhysicsConfig(const IniFile& config);
// All of them; a missing or unreadable value keeps its default.
PhysicsSettings readPhysicsSettings(const IniFile& config);
