#pragma once
// Small records shared by the video system, the video device and the video
// settings: the adapter flags found at start-up, the desktop facts and one
// entry of the resolution list.

#include <cstdint>

// What the adapter selection found out about the adapter in use.
struct AdapterFlags {
    // The adapter runs without shaders (forced, or estimated as a low-class adapter).
    bool fixedPipeline = false;
    // The estimated class is low or medium.
    bool belowHighClass = false;
    // The chosen device has no vertex or pixel shaders of version 2 or more.
    bool noShaderModel2 = true;
    bool lowVideoMemory = false;
    // Set by the classification for an adapter known by name to have little memory.
    bool lowMemoryByName = false;
};

// The default display as found when the video system starts.
struct DesktopInfo {
    int32_t width = 0;
    int32_t height = 0;
    int32_t refreshRate = 0;
    float screenWidth = 1280.0f;
    float screenHeight = 1024.0f;
};

// One entry of the resolution list offered to the options screens.
struct ResolutionRecord {
    int32_t width = 0;
    int32_t height = 0;
    int32_t adapter = 0;
    char text[128] = {};
};
