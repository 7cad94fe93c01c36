// The hero's companion (see DemoCompanion.h).

#include "tools/demodata/DemoCompanion.h"

#include <string>

#include "tools/demodata/DemoCharacter.h"

namespace demodata {

namespace {

packwriter::Floats12 standingAt(const float (&at)[3])
{
    packwriter::Floats12 matrix = packwriter::identityMatrix();
    matrix[9] = at[0];
    matrix[10] = at[1];
    matrix[11] = at[2];
    return matrix;
}

} // namespace

packwriter::ModelPlacementSpec companionPlacement()
{
    packwriter::ModelPlacementSpec companion;
    companion.instance = CompanionName;
    companion.model = HeroName;
    companion.world = standingAt(CompanionStart);
    return companion;
}

packwriter::PoseSpec companionRestPose()
{
    // A model pose whose model name begins with '^' stands for an action
    // trigger over the pose for figures of that model; its chance (the
    // texture set) of 0 sends every one that walks in.
    packwriter::PoseSpec rest;
    rest.type = 2;
    rest.name = CompanionRest;
    rest.model = std::string("^") + HeroName;
    rest.animation = CompanionRest;
    rest.textureSet = 0;
    // Facing the campfire (-z), as it rests.
    rest.matrix = standingAt(CompanionRestPlace);
    rest.matrix[0] = 0.0f;
    rest.matrix[2] = -1.0f;
    rest.matrix[6] = 1.0f;
    rest.matrix[8] = 0.0f;
    return rest;
}

packwriter::PoseSpec companionTrajectory()
{
    packwriter::PoseSpec way;
    way.type = 2;
    way.name = CompanionName;
    way.matrix = standingAt(CompanionWayStart);
    for (const auto& point : CompanionWay)
        way.points.push_back({point[0], point[1], point[2]});
    return way;
}

} // namespace demodata
