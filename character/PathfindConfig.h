#pragma once
// The tuning of path smoothing and following, section [pathfind], read once at
// start-up, with the smoothing kernel built from it.

#include <cstdint>
#include <vector>

class IniFile;

struct PathfindConfig {
    int32_t pathDetails = 5;       // points per cell length
    float weightCoeff = 0.9f;      // ratio between successive smoothing weights
    int32_t weightLength = 1;      // smoothing half-window, in cells
    int32_t lockLookup = 2;        // cells left before heading straight for the end
    int32_t eyeLookup = 4;         // cells the movement direction looks ahead
    int32_t headLookup = 15;       // cells the head direction looks ahead
    int32_t obstaclesLookup = 3;   // cells ahead checked for new obstacles, 0 none
    bool disabled = false;         // "debug_disable_pathfind": planning and following do nothing
    // weightLength × pathDetails weights: 1, coeff, coeff², ...
    std::vector<float> kernel{1.0f, 0.9f, 0.81f, 0.729f, 0.6561f};

    // Rebuilds the kernel from the weights' length and ratio.
    void buildKernel();
};

// The configuration in force.
PathfindConfig& pathfindConfig();

// Reads [pathfind] into the configuration in force; missing keys give the defaults.
// A point density below 1 is taken as 1, since cell and point counts divide by it.
void readPathfindConfig(IniFile& config);
