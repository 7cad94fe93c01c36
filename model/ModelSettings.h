#pragma once
// The model layer's settings, read once at start-up: light and level-of-detail
// limits of [render] and [render_ffp], and the action items' defaults of
// [action]. Absent keys take the defaults written here.

#include <array>
#include <cstdint>

class IniFile;

struct ModelConfig {
    // Most lights set for one element on the fixed pipeline.
    int32_t maxFfpModelLights = 4;
    // Animation events played at levels of detail 1 and 2.
    bool lod1Footsteps = true;
    bool lod1Sounds = false;
    bool lod1Particles = false;
    bool lod2Footsteps = false;
    bool lod2Sounds = false;
    bool lod2Particles = false;
    // Footstep particles only nearer to the camera than this.
    float maxFootstepsParticlesDistance = 30.0f;
    // Radius of the sphere tested against light areas when a light set is chosen.
    float lightAreaTestSphereRadius = 1.0f;
    // Fixed-pipeline skinned levels update their bones only every n-th frame, n per level.
    bool ffpAnimationLodUpdate = false;
    std::array<int32_t, 3> ffpAnimationLodUpdatePeriod{1, 2, 4};
};

struct ModelActionConfig {
    // The occlusion ray also hits the invisible collision group.
    bool rayInvisible = false;
    // Defaults of every action item's ranges (0: no limit) and least screen size.
    float maxRange3d = 0.0f;
    float minRange3d = 0.0f;
    float minRange2d = 0.0f;
    float maxRange2d = 0.0f;
    float minSize2d = 32.0f;
};

ModelConfig& modelConfig();
ModelActionConfig& modelActionConfig();
void readModelConfig(IniFile& config);
void readModelActionConfig(IniFile& config);
