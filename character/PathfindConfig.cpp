/*
 * Keeps one shared set of path settings, fills it from the ini section and derives the smoothing
 * weights from it.
 */
#include "character/PathfindConfig.h"

#include "core/IniFile.h"

PathfindConfig& pathfindConfig()
{
    static PathfindConfig config;
    return config;
}

void PathfindConfig::buildKernel()
{
    // A zero or negative length gives an empty kernel; length 1 with 5 details gives 1, 0.9, 0.81,
    // 0.729 and 0.6561 at ratio 0.9.
    const int32_t count = weightLength * pathDetails;
    kernel.resize(count > 0 ? static_cast<std::size_t>(count) : 0);
    float weight = 1.0f;
    for (float& w : kernel) {
        w = weight;
        weight *= weightCoeff;
    }
}

void readPathfindConfig(IniFile& config)
{
    IniCategory& section = config.category("pathfind");
    PathfindConfig& out = pathfindConfig();
    out.pathDetails = readIniInt(section, "path_details", 5);
    if (out.pathDetails < 1)
        out.pathDetails = 1;
    section.variable("path_weight_coeff", true).getFloat(out.weightCoeff, 0.9f);
    out.weightLength = readIniInt(section, "path_weight_length", 1);
    out.lockLookup = readIniInt(section, "path_lock_lookup", 2);
    out.eyeLookup = readIniInt(section, "path_eye_lookup", 4);
    out.headLookup = readIniInt(section, "path_head_lookup", 15);
    out.obstaclesLookup = readIniInt(section, "path_obtacles_lookup", 3);
    section.variable("debug_disable_pathfind", true).getBool(out.disabled, false);
    // This must come after the details, ratio and length are read, since the kernel depends on all
    // three.
    out.buildKernel();
}
