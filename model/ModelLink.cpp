// A model's link to a bone of another model of the current scene, and its end:
// the one operation behind the script object's "link_object" and "unlink" and
// the World's "link_objects" and "unlink_object".

#include <string>
#include <string_view>

#include "core/GameCore.h"
#include "core/Logger.h"
#include "input/ModelController.h"
#include "model/Model.h"
#include "physics/PhysicsModel.h"

namespace {

// Names handed in are used up to this length, and the rules name stays within it.
constexpr std::size_t MaxLinkName = 127;

std::string linkName(const char* text)
{
    return std::string(std::string_view(text ? text : "").substr(0, MaxLinkName));
}

std::string_view dataName(const Model& model)
{
    return model.dataSlot() ? model.dataSlot()->entry.name : "";
}

// The name of the first bone of the skeleton's evaluation order (a root bone),
// the order rebuilt first when the skeleton changed; empty without bones.
std::string rootBoneName(Model& model)
{
    ModelSkeleton& skeleton = model.animation.skeleton;
    if (skeleton.has(ModelSkeleton::Dirty))
        model.animation.rebuild();
    if (skeleton.order.empty() || skeleton.order.front() < 0 ||
        static_cast<std::size_t>(skeleton.order.front()) >= skeleton.bones.size())
        return {};
    return skeleton.bones[static_cast<std::size_t>(skeleton.order.front())].name;
}

} // namespace

bool Model::link_object(const char* parentName, const char* boneName)
{
    const std::string parent = linkName(parentName);
    GameObject* found = GameCore::instance().findObject(parent.c_str(), true).get();
    if (!found || found->kind() != GameObjectKind::Model)
        return engineLog().error("Object  [%s] link: Can't find parent object [%s] to link", name(), parent.c_str());
    const Model& target = *static_cast<Model*>(found);
    std::string bone = linkName(boneName);
    if (bone.empty())
        bone = rootBoneName(*this);
    // A physics model with a controller part would fight the link.
    if (PhysicsModel* physics = attachedPhysics(); physics && (physics->flags & PhysicsModel::ControllerBit))
        detachPhysics();
    if (!link.set(found, bone.c_str(), Matrix43::identity()) || link.target.empty())
        return engineLog().error("Object [%s] link: Fail link to [%s] bone [%s]", name(), parent.c_str(), bone.c_str());
    if (controller_) {
        // Each name is cut so that "<own>&<parent>" stays within the name length.
        const std::string own(dataName(*this).substr(0, (MaxLinkName - 1) / 2));
        const std::string other(dataName(target).substr(0, MaxLinkName - 1 - own.size()));
        controller_->setAnimationRules((own + "&" + other).c_str());
    }
    refreshLighting();
    return true;
}

bool Model::unlink()
{
    if (!attachedPhysics())
        attachPhysics(nullptr);
    if (controller_)
        controller_->setAnimationRules(std::string(dataName(*this)).c_str());
    link.clear();
    return true;
}
