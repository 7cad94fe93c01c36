// Reading the physics settings.

#include "physics/PhysicsSettings.h"

#include <cmath>

#include "core/CoreServices.h"
#include "core/IniFile.h"
#include "core/Logger.h"
#include "core/TextUtils.h"

namespace {

// Degrees to radians as the slope limit converts them, to six figures.
constexpr float SlopeDegreesToRadians = 0.0174533f;
// A read that yields exactly this number counts as no usable value and the default stays, so a
// setting can never be given it.
constexpr float RefusedValue = -12345.0f;

// One row of the table below. value points at locals of readCharacterPhysicsConfig, so a row must
// not outlive that call.
struct Setting {
    const char* key;
    float* value;
    bool (*inRange)(float);
};

// A missing section or key leaves value alone. No range is checked and nothing is logged here,
// unlike for the character settings.
void readFloat(const IniFile& config, const char* section, const char* key, float& value)
{
    const IniCategory* category = config.find(section);
    const IniVariable* variable = category ? category->find(key) : nullptr;
    if (!variable)
        return;
    float read = value;
    variable->getFloat(read, value);
    if (read != RefusedValue)
        value = read;
}

} // namespace

CharacterPhysicsSettings readCharacterPhysicsConfig(const IniFile& config)
{
    CharacterPhysicsSettings settings;
    float slopeAngle = 85.0f;
    const Setting table[] = {
        {"chr_skin_width", &settings.skinWidth, [](float v) { return v > 0.0f; }},
        {"chr_step_height", &settings.stepHeight, [](float v) { return v >= 0.0f; }},
        {"chr_min_step", &settings.minStep, [](float) { return true; }},
        {"chr_teleport_step.x", &settings.teleportStep[0], [](float) { return true; }},
        {"chr_teleport_step.y", &settings.teleportStep[1], [](float) { return true; }},
        {"chr_teleport_step.z", &settings.teleportStep[2], [](float) { return true; }},
        {"chr_slope_angle", &slopeAngle, [](float v) { return v >= 0.0f && v <= 90.0f; }},
    };
    const IniCategory* section = config.find("physics");
    for (const Setting& setting : table) {
        const IniVariable* variable = section ? section->find(setting.key) : nullptr;
        // Missing and empty values are skipped without a message; only a refused or out-of-range
        // one is logged.
        if (!variable || variable->value().empty())
            continue;
        const float value = stringToFloat(variable->value().c_str());
        if (value == RefusedValue || !setting.inRange(value)) {
            engineLog().error("Invalid physics setting [%s]: default kept", setting.key);
            continue;
        }
        *setting.value = value;
    }
    // Converted after the loop, when the angle is final, and it replaces the struct's slopeLimit
    // even if the key is missing. The default 85 degrees is about 1.48353 radians, with a cosine
    // of about 0.0872. The accepted 0 to 90 degrees give cosines from 1 down to about 0, so a
    // smaller limit means a steeper slope.
    settings.slopeLimit = std::cos(slopeAngle * SlopeDegreesToRadians);
    return settings;
}

PhysicsSettings readPhysicsSettings(const IniFile& config)
{
    PhysicsSettings settings;
    settings.characters = readCharacterPhysicsConfig(config);
    readFloat(config, "controller", "controller_skin_multiplier", settings.controllerSkinMultiplier);
    readFloat(config, "render", "shadow_offset", settings.shadowOffset);
    readFloat(config, "grid", "grid_collision_mult_offset", settings.gridCollisionMultOffset);
    return settings;
}
