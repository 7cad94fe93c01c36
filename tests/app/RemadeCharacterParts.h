#pragma once
// The parts of a saved game's body that the end of every restore makes again:
// the background character of a "$" pose is released and made anew, so its
// own object record, the records of its companions (its physics model, the
// path grid of its walk) and its physics model's actors in the physics
// snapshot are written from the new objects. Cut out of a body, the rest can
// be compared byte for byte; the cut parts are listed so that a test can check
// they are in both bodies under the same handles.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "core/DataStream.h"
#include "core/GameCore.h"
#include "core/GameObject.h"
#include "core/ObjectRepository.h"
#include "input/InputCore.h"
#include "model/Model.h"
#include "platform/physics/Snapshot.h"
#include "scene/Q7Pose.h"
#include "scene/Scene.h"
#include "scene/WaypointData.h"
#include "script/ScriptCore.h"
#include "script/VariablesCore.h"
#include "story/QuestLogic.h"
#include "story/SaveGame.h"

namespace apptest {

struct BodyWithoutRemade {
    std::vector<uint8_t> rest;
    // "kind handle name" of every cut object record, and "handle" of every
    // cut actor's physics model, in body order.
    std::vector<std::string> records;
    std::vector<std::string> actors;
};

namespace remadeparts {

using Bytes = std::vector<uint8_t>;

// The head of the object's record as the repository writes it: kind, owner,
// handle, sub-kind, name length and name.
inline Bytes recordHead(const GameObject& object)
{
    MemoryStream stream(true);
    const char* name = object.nameField();
    const auto length = static_cast<uint8_t>(strnlen(name, GameObject::NameSize - 1));
    const auto kind = static_cast<int32_t>(object.kind());
    const uint32_t owner = object.ownerHandle().value();
    const uint32_t handle = object.handle().value();
    const int32_t subKind = object.subKind();
    stream.write(&kind, 4);
    stream.write(&owner, 4);
    stream.write(&handle, 4);
    stream.write(&subKind, 4);
    stream.write(&length, 1);
    stream.write(name, length);
    return Bytes(stream.data(), stream.data() + stream.size());
}

// Where each live object's record begins in the objects block, in body order.
inline std::vector<std::size_t> recordStarts(const Bytes& block)
{
    const ObjectRepository& repository = GameCore::instance().objects();
    std::vector<std::size_t> starts;
    for (int32_t index = 1; index <= repository.count(); ++index) {
        const ObjectHandle handle(static_cast<uint32_t>(index));
        const GameObject* object = repository.isDead(handle) ? nullptr : repository.slot(handle);
        if (!object)
            continue;
        const Bytes head = recordHead(*object);
        const auto at = std::search(block.begin(), block.end(), head.begin(), head.end());
        if (at != block.end())
            starts.push_back(static_cast<std::size_t>(at - block.begin()));
    }
    std::sort(starts.begin(), starts.end());
    return starts;
}

// Where the physics block (u32 n + 4, u32 n, n bytes of snapshot) begins: after the flags, the
// camera mask, the session, quests, scripts, input, clocks and variables.
inline std::size_t physicsBlockAt()
{
    GameCore& core = GameCore::instance();
    MemoryStream leading(true);
    const auto mask = static_cast<uint16_t>(core.cameraMask().size());
    leading.write(&mask, 2);
    leading.write(core.cameraMask().data(), mask);
    core.saveGame().write(leading);
    core.questLogic().write(leading);
    core.scripts().write(leading);
    core.input().write(leading);
    core.clocks().write(leading);
    core.variables().write(leading);
    return 4 + static_cast<std::size_t>(leading.size());
}

} // namespace remadeparts

// The objects the end of a restore makes again: the character of every "$"
// pose of the scene and its companions.
inline std::vector<GameObject*> remadeObjects(Scene& scene)
{
    std::vector<GameObject*> objects;
    WaypointDataInstance* list = scene.staticWaypoints();
    if (!list)
        return objects;
    const ObjectRepository& repository = GameCore::instance().objects();
    for (const auto& entry : list->poses) {
        auto* pose = dynamic_cast<Q7Pose_Model*>(entry.get());
        if (!pose || pose->modelName[0] != '$' || pose->handle.empty())
            continue;
        auto* model = dynamic_cast<Model*>(pose->handle.get());
        if (!model)
            continue;
        objects.push_back(model);
        if (GameObject* physics = model->physicsModel.empty() ? nullptr : model->physicsModel.get())
            objects.push_back(physics);
        // Its path grid carries its name.
        for (int32_t index = 1; index <= repository.count(); ++index) {
            const ObjectHandle handle(static_cast<uint32_t>(index));
            GameObject* object = repository.isDead(handle) ? nullptr : repository.slot(handle);
            if (object && object->kind() == GameObjectKind::Grid && std::strcmp(object->name(), model->name()) == 0)
                objects.push_back(object);
        }
    }
    return objects;
}

// The body, saved from the game as it stands (the same objects live), with
// those parts cut out: each object record from its head to the next record's
// head, the actors by the physics model handle in their link, the snapshot
// written again by its own writer without them.
inline BodyWithoutRemade withoutRemade(const std::vector<uint8_t>& body, Scene& scene)
{
    using remadeparts::Bytes;
    BodyWithoutRemade out;
    const std::vector<GameObject*> objects = remadeObjects(scene);

    const std::size_t physicsAt = remadeparts::physicsBlockAt();
    uint32_t blockSize = 0;
    uint32_t snapshotSize = 0;
    if (physicsAt + 8 <= body.size()) {
        std::memcpy(&blockSize, body.data() + physicsAt, 4);
        std::memcpy(&snapshotSize, body.data() + physicsAt + 4, 4);
    }
    const std::size_t objectsAt = physicsAt + 4 + blockSize;
    if (physicsAt + 8 > body.size() || blockSize != snapshotSize + 4 || objectsAt > body.size()) {
        ADD_FAILURE() << "no physics block where it belongs";
        out.rest = body;
        return out;
    }

    Bytes snapshot(body.begin() + static_cast<std::ptrdiff_t>(physicsAt + 8),
                   body.begin() + static_cast<std::ptrdiff_t>(objectsAt));
    if (!snapshot.empty()) {
        auto collection = platform::physics::loadCollection(snapshot, nullptr);
        if (!collection) {
            ADD_FAILURE() << "the snapshot does not read";
        } else {
            for (platform::physics::SceneRecord& record : collection->scenes) {
                std::erase_if(record.actors, [&](const platform::physics::ActorRecord& actor) {
                    const uint32_t owner = actor.desc.userData & ObjectHandle::IndexMask;
                    const bool remade = std::any_of(objects.begin(), objects.end(), [&](const GameObject* object) {
                        return object->kind() == GameObjectKind::PhysicsModel && object->handle().index() == owner;
                    });
                    if (remade)
                        out.actors.push_back(std::to_string(owner) + " " + actor.desc.name);
                    return remade;
                });
            }
            snapshot = platform::physics::saveCollection(*collection);
        }
    }

    // A record runs from its head to the next record's head (or the body's end).
    const Bytes objectsBlock(body.begin() + static_cast<std::ptrdiff_t>(objectsAt), body.end());
    const std::vector<std::size_t> starts = remadeparts::recordStarts(objectsBlock);
    std::vector<std::pair<std::size_t, std::size_t>> cuts;
    for (const GameObject* object : objects) {
        const Bytes head = remadeparts::recordHead(*object);
        const auto found = std::search(objectsBlock.begin(), objectsBlock.end(), head.begin(), head.end());
        const std::string name = std::to_string(static_cast<int32_t>(object->kind())) + " " +
                                 std::to_string(object->handle().value()) + " " + object->name();
        if (found == objectsBlock.end()) {
            ADD_FAILURE() << "no record of [" << name << "] in the body";
            continue;
        }
        const auto from = static_cast<std::size_t>(found - objectsBlock.begin());
        const auto next = std::upper_bound(starts.begin(), starts.end(), from);
        cuts.emplace_back(from, next == starts.end() ? objectsBlock.size() : *next);
        out.records.push_back(name);
    }
    std::sort(cuts.begin(), cuts.end());

    out.rest.assign(body.begin(), body.begin() + static_cast<std::ptrdiff_t>(physicsAt));
    const uint32_t lengths[2] = {static_cast<uint32_t>(snapshot.size()) + 4, static_cast<uint32_t>(snapshot.size())};
    const auto* lengthBytes = reinterpret_cast<const uint8_t*>(lengths);
    out.rest.insert(out.rest.end(), lengthBytes, lengthBytes + sizeof lengths);
    out.rest.insert(out.rest.end(), snapshot.begin(), snapshot.end());
    std::size_t kept = 0;
    for (const auto& [from, to] : cuts) {
        out.rest.insert(out.rest.end(), objectsBlock.begin() + static_cast<std::ptrdiff_t>(kept),
                        objectsBlock.begin() + static_cast<std::ptrdiff_t>(from));
        kept = to;
    }
    out.rest.insert(out.rest.end(), objectsBlock.begin() + static_cast<std::ptrdiff_t>(kept), objectsBlock.end());
    return out;
}

} // namespace apptest
