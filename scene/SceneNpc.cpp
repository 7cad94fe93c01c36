// The scene's side of its randomised characters: their periodic re-creation,
// the action triggers of "$" groups and the sequences of a group's variant.

#include "model/Model.h"
#include "scene/NpcRandomizer.h"
#include "scene/Scene.h"
#include "scene/WaypointData.h"

void Scene::updateNpcRandomizer(bool evenInView, bool all)
{
    if (WaypointDataInstance* list = staticWaypoints())
        ::updateNpcRandomizer(*list, evenInView, all);
}

bool Scene::applyNpcRandomization(GameObject& object, const ActionPose& pose, bool apply)
{
    const auto* model = object.kind() == GameObjectKind::Model ? dynamic_cast<const Model*>(&object) : nullptr;
    return model && ::applyNpcRandomization(*this, *model, pose.models, pose.name.c_str(), apply);
}

bool Scene::pickNpcSequences(std::string_view group, const char* modelData, int32_t textureSet, std::string& body,
                             std::string& face)
{
    const auto entry = pickNpcRandomization(group, modelData ? modelData : "", textureSet, false);
    if (!entry)
        return false;
    body = entry->animation;
    face = entry->faceAnimation;
    return true;
}
