#include "character/PathfindConfig.h"

#include <cstdlib>

#include "core/IniFile.h"

PathfindConfig& pathfindConfig()
{
    static PathfindConfig config;
    return config;
}

void PathfindConfig::buildKernel()
{
    const int32_t count = weightLength * pathDetails;
    kernel.resize(count > 0 ? static_cast<std::size_t>(count) : 0);
    float weight = 1.0f;
    for (float& w : kernel) {
        w = weight;
        weight *= weightCoeff;
    }
}

namespace {

int32_t readInt(IniCategory& section, const char* key, int32_t defaultValue)
{
    const IniVariable& variable = section.variable(key, true);
    return variable.hasValue() ? std::atoi(variable.value().c_str()) : defaultValue;
}

} // namespace

void readPathfindConfig(IniFile& config)
{
    IniCategory& section = config.category("pathfind");
    PathfindConfig& out = pathfindConfig();
    out.pathDetails = readInt(section, "path_details", 5);
    if (out.pathDetails < 1)
        out.pathDetails = 1;
    section.variable("path_weight_coeff", true).getFloat(out.weightCoeff, 0.9f);
    out.weightLength = readInt(section, "path_weight_length", 1);
    out.lockLookup = readInt(section, "path_lock_lookup", 2);
    out.eyeLookup = readInt(section, "path_eye_lookup", 4);
    out.headLookup = readInt(section, "path_head_lookup", 15);
    out.obstaclesLookup = readInt(section, "path_obtacles_lookup", 3);
    section.variable("debug_disable_pathfind", true).getBool(out.disabled, false);
    out.buildKernel();
}
