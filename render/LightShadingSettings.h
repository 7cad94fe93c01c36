#pragma once
// The light shading's settings of sections "render" and "render_ffp": the fill
// colour share of a light, and the fixed-function lights' colour, range and
// attenuation.

#include <array>

class IniFile;

struct LightShadingSettings {
    // [render] fill_color_diffuse_mult: share of a light's diffuse colour added to the fill colour.
    float fillColorDiffuseMult = 0.5f;
    // [render_ffp] fpp_diffuse_mult: fixed-function diffuse colour factor.
    float ffpDiffuseMult = 1.5f;
    // [render_ffp] ffp_light_radius_mult: range of range-limited lights per unit of radius or distance.
    float ffpLightRadiusMult = 3.0f;
    // [render_ffp] ffp_point_atten0..2: attenuations of range-limited point lights.
    std::array<float, 3> ffpPointAtten{0.5f, 0.0f, 0.02f};
};

void readLightShadingConfig(IniFile& config, LightShadingSettings& out);
