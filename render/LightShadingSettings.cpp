/*
 * Fills the light shading settings from two config sections. Each key's fallback equals the
 * default of its field in LightShadingSettings, so a new default has to be entered in both places.
 */
#include "render/LightShadingSettings.h"

#include "core/IniFile.h"

void readLightShadingConfig(IniFile& config, LightShadingSettings& out)
{
    config.category("render").variable("fill_color_diffuse_mult", true).getFloat(out.fillColorDiffuseMult, 0.5f);
    IniCategory& ffp = config.category("render_ffp");
    ffp.variable("fpp_diffuse_mult", true).getFloat(out.ffpDiffuseMult, 1.5f);
    ffp.variable("ffp_light_radius_mult", true).getFloat(out.ffpLightRadiusMult, 3.0f);
    ffp.variable("ffp_point_atten0", true).getFloat(out.ffpPointAtten[0], 0.5f);
    ffp.variable("ffp_point_atten1", true).getFloat(out.ffpPointAtten[1], 0.0f);
    ffp.variable("ffp_point_atten2", true).getFloat(out.ffpPointAtten[2], 0.02f);
}
