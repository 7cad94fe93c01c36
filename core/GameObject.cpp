/*
 * Resolves, compares and saves references between game objects, and works out where a linked
 * object stands in the world. The constructor obtains the object's handle from the repository, and
 * links store that handle instead of a pointer, so a parent may be deleted while children still
 * refer to it. ObjectLink::worldMatrix therefore looks the parent up again on each call. The
 * GameObject versions of the matrix and bone queries only report an error, so a kind that is to
 * act as a parent has to override them.
 */
#include "core/GameObject.h"

#include <algorithm>
#include <cstdarg>
#include <cstring>
#include <string>

#include "core/DataStream.h"
#include "core/Logger.h"
#include "core/ObjectRepository.h"
#include "core/StreamIO.h"
#include "core/TextUtils.h"

namespace {

// Indexed by the GameObjectKind value, so the order must follow that enum: kind 2 gives
// "physicsModel".
constexpr const char* ObjectKindNames[GameObjectKindCount] = {
    "particle", "model", "physicsModel", "scene", "physicsScene", "trigger",
    "physicsTrigger", "sound", "movie", "light", "dialog", "sprite", "grid",
};

constexpr const char* BrokenAccess = "Memory broken in GameObject index access";

const char* orEmpty(const char* text)
{
    return text ? text : "";
}

} // namespace

const char* gameObjectKindName(int32_t kind)
{
    return kind >= 0 && kind < GameObjectKindCount ? ObjectKindNames[kind] : nullptr;
}

GameObject* ObjectHandle::get() const
{
    return value_ == 0 ? nullptr : slot();
}

GameObject* const& ObjectHandle::slot() const
{
    return objectRepository().slot(*this);
}

void ObjectHandle::assign(const GameObject* object)
{
    value_ = 0;
    if (!object) {
        GameObject::error(nullptr, "%s", BrokenAccess);
        return;
    }
    value_ = object->handle().value();
}

bool ObjectHandle::differsFrom(const GameObject* object) const
{
    if (!object) {
        GameObject::error(nullptr, "%s", BrokenAccess);
        return index() != 0;
    }
    return index() != object->handle().value();
}

bool ObjectLink::set(GameObject* parent, const char* boneName, const Matrix43& localMatrix)
{
    // Wiping the old link first means that a null parent leaves the identity matrix here, and
    // localMatrix is ignored.
    clear();
    copyToField(bone, orEmpty(boneName));
    target.assign(parent);
    if (!parent)
        bone[0] = '\0';
    else
        local = localMatrix;
    return true;
}

void ObjectLink::clear()
{
    target.clear();
    local = Matrix43::identity();
    std::fill(std::begin(bone), std::end(bone), '\0');
}

bool ObjectLink::worldMatrix(Matrix43& out)
{
    out = Matrix43::identity();
    if (target.empty())
        return false;

    GameObject* parent = target.get();
    if (!parent) {
        target.clear();
        bone[0] = '\0';
        engineLog().error("Can't evaluate linked object [%s] position: Parent object deleted. Release link",
                          owner->name());
        return false;
    }
    // A hidden or inactive parent only suspends the position: the link stays and works again once
    // the parent is shown.
    if (!parent->isShownAndActive())
        return false;

    Matrix43 parentMatrix = Matrix43::identity();
    if (bone[0] != '\0') {
        const int32_t index = parent->findBone(bone);
        // An unknown bone falls back to the parent's own matrix; for such a bone the link is
        // dropped only if that fails as well.
        const bool found = index < 0 ? parent->worldMatrix(parentMatrix) : parent->boneWorldMatrix(parentMatrix, index);
        if (!found) {
            engineLog().error("Can't link [%s] to <%s>->[%s]. Remove this link", owner->name(), bone, parent->name());
            target.clear();
            parentMatrix = Matrix43::identity();
        }
    } else if (!parent->worldMatrix(parentMatrix)) {
        engineLog().error("Can't link [%s] to [%s] bone. Remove this link", owner->name(), parent->name());
        target.clear();
        // With the identity in place of the parent, this call still gives the local matrix and
        // returns true; the next one finds the target empty and returns false.
        parentMatrix = Matrix43::identity();
    }
    out = local;
    out.multiply(parentMatrix);
    return true;
}

int ObjectLink::write(DataStream& stream) const
{
    int total = 0;
    if (streamio::accumulate(total, streamio::write(stream, target.value())) &&
        streamio::accumulate(total, streamio::write(stream, local)))
        streamio::accumulate(total, streamio::writeString16(stream, std::string_view(bone, strnlen(bone, BoneSize))));
    return total;
}

int ObjectLink::read(DataStream& stream)
{
    int total = 0;
    uint32_t stored = 0;
    if (!streamio::accumulate(total, streamio::read(stream, stored)))
        return total;
    target = ObjectHandle(stored);
    if (!streamio::accumulate(total, streamio::read(stream, local)))
        return total;
    // Cleared before the name is read, so a refused name leaves no old bone beside the new target
    // and matrix.
    std::fill(std::begin(bone), std::end(bone), '\0');
    std::string name;
    if (!streamio::accumulate(total, streamio::readString16(stream, name, BoneSize - 1)))
        return total;
    copyToField(bone, name);
    return total;
}

GameObject::GameObject(const char* name)
{
    // The derived part does not exist yet, so the pointer may be stored here, but pure virtual
    // methods such as name() must not be called through it.
    handle_ = objectRepository().add(this);
    copyToField(name_, orEmpty(name));
}

GameObject::~GameObject()
{
    Obj_FREE(this, objectRepository());
}

bool GameObject::worldMatrix(Matrix43&)
{
    return error(this, "object [%s] not support world position property", name());
}

bool GameObject::boneWorldMatrix(Matrix43&, int32_t)
{
    return error(this, "object [%s] not support world BONE position property", name());
}

int32_t GameObject::findBone(const char* bone)
{
    error(this, "object [%s] not support BONE link property. Can't link to bone [%s]", name(), bone ? bone : "");
    return -1;
}

ObjectHandle GameObject::handleOf(const GameObject* object)
{
    if (!object) {
        error(nullptr, "%s", BrokenAccess);
        return {};
    }
    return object->handle_;
}

bool GameObject::error(const GameObject* object, const char* format, ...)
{
    char message[2048] = {};
    va_list args;
    va_start(args, format);
    formatTextV(message, sizeof(message), format, args);
    va_end(args);
    const char* name = object ? object->name() : nullptr;
    // The finished message is passed as a "%s" argument, so percent signs in it are not read as
    // format directives again.
    return engineLog().systemError("Game object error [%s]: %s", object ? (name ? name : "") : "NULL", message);
}
