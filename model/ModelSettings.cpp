/*
 * Fills the model layer's two settings structs from an ini file. Each struct is a function-local
 * static returned by reference, so it is built on the first call and the readers write into the
 * same object that other callers later get. Until a reader has run, a caller sees the initializers
 * of the struct.
 */
#include "model/ModelSettings.h"

#include "core/IniFile.h"

ModelConfig& modelConfig()
{
    static ModelConfig config;
    return config;
}

ModelActionConfig& modelActionConfig()
{
    static ModelActionConfig config;
    return config;
}

// The fallbacks passed here repeat the initializers of ModelConfig, so a default changed in one
// place must be changed in the other too.
void readModelConfig(IniFile& config)
{
    ModelConfig& out = modelConfig();
    IniCategory& render = config.category("render");
    render.variable("enable_lod1_footsteps", true).getBool(out.lod1Footsteps, true);
    render.variable("enable_lod1_sounds", true).getBool(out.lod1Sounds, false);
    render.variable("enable_lod1_particles", true).getBool(out.lod1Particles, false);
    render.variable("enable_lod2_footsteps", true).getBool(out.lod2Footsteps, false);
    render.variable("enable_lod2_sounds", true).getBool(out.lod2Sounds, false);
    render.variable("enable_lod2_particles", true).getBool(out.lod2Particles, false);
    render.variable("max_footsteps_particles_distance", true).getFloat(out.maxFootstepsParticlesDistance, 30.0f);
    render.variable("lightarea_test_shere_radius", true).getFloat(out.lightAreaTestSphereRadius, 1.0f);

    IniCategory& ffp = config.category("render_ffp");
    out.maxFfpModelLights = readIniInt(ffp, "max_ffp_model_lights", 4);
    ffp.variable("enable_ffp_animation_lod_update", true).getBool(out.ffpAnimationLodUpdate, false);
    // The index is part of the key's text, so names and fallbacks are paired by position: level 1
    // reads the key ending in [1] and falls back to 2, level 2 falls back to 4.
    static constexpr const char* PeriodKeys[3] = {"ffp_animation_lod_update_period[0]",
                                                  "ffp_animation_lod_update_period[1]",
                                                  "ffp_animation_lod_update_period[2]"};
    static constexpr int32_t PeriodDefaults[3] = {1, 2, 4};
    for (std::size_t level = 0; level < 3; ++level)
        out.ffpAnimationLodUpdatePeriod[level] = readIniInt(ffp, PeriodKeys[level], PeriodDefaults[level]);
}

// As above, the fallbacks match the initializers of ModelActionConfig.
void readModelActionConfig(IniFile& config)
{
    ModelActionConfig& out = modelActionConfig();
    IniCategory& action = config.category("action");
    action.variable("ray_invisible", true).getBool(out.rayInvisible, false);
    action.variable("ranges[ModelActionItemData_max_range_3d]", true).getFloat(out.maxRange3d, 0.0f);
    action.variable("ranges[ModelActionItemData_min_range_3d]", true).getFloat(out.minRange3d, 0.0f);
    action.variable("ranges[ModelActionItemData_min_range_2d]", true).getFloat(out.minRange2d, 0.0f);
    action.variable("ranges[ModelActionItemData_max_range_2d]", true).getFloat(out.maxRange2d, 0.0f);
    action.variable("ranges[ModelActionItemData_min_size_2d]", true).getFloat(out.minSize2d, 32.0f);
}
