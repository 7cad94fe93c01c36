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

#include "core/GameCore.h"
#include "core/GameObject.h"
#include "core/ObjectRepository.h"
#include "model/Model.h"
#include "platform/physics/Snapshot.h"
#include "scene/Q7Pose.h"
#include "scene/Scene.h"
#include "scene/WaypointData.h"
#include "tests/app/BodyBlocks.h"
#include "tests/app/RestoreMarks.h"

namespace apptest {

struct BodyWithoutRemade {
    std::vector<uint8_t> rest;
    // "kind handle name" of every cut object record, and "handle" of every
    // cut actor's physics model, in body order.
    std::vector<std::string> records;
    std::vector<std::string> actors;
};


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

// The handles of those objects.
inline std::vector<uint32_t> remadeHandles(Scene& scene)
{
    std::vector<uint32_t> handles;
    for (const GameObject* object : remadeObjects(scene))
        handles.push_back(object->handle().value());
    return handles;
}

// The body, saved from the game as it stands (the same objects live), with
// those parts cut out: each object record from its head to the next record's
// head, the actors by the physics model handle in their link, the snapshot
// written again by its own writer without them.
inline BodyWithoutRemade withoutRemade(const std::vector<uint8_t>& body, Scene& scene)
{
    using Bytes = std::vector<uint8_t>;
    BodyWithoutRemade out;
    const std::vector<GameObject*> objects = remadeObjects(scene);

    const BodyBlocks blocks(body);
    const BodyBlock physics = blocks.block("physics");
    uint32_t snapshotSize = 0;
    if (physics.size >= 8)
        std::memcpy(&snapshotSize, body.data() + physics.offset + 4, 4);
    if (!blocks.valid() || physics.size < 8 || physics.size != snapshotSize + 8u) {
        ADD_FAILURE() << "no physics block where it belongs: " << blocks.error();
        out.rest = body;
        return out;
    }

    const std::span<const uint8_t> stored = blocks.snapshot();
    Bytes snapshot(stored.begin(), stored.end());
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

    // The cut records, in body order.
    std::vector<const BodyRecord*> cuts;
    for (const GameObject* object : objects) {
        const BodyRecord* record = blocks.record(object->handle().value());
        if (!record || record->kind != static_cast<int32_t>(object->kind())) {
            ADD_FAILURE() << "no record of [" << static_cast<int32_t>(object->kind()) << " "
                          << object->handle().value() << " " << object->name() << "] in the body";
            continue;
        }
        cuts.push_back(record);
    }
    std::sort(cuts.begin(), cuts.end(),
              [](const BodyRecord* a, const BodyRecord* b) { return a->offset < b->offset; });
    for (const BodyRecord* record : cuts)
        out.records.push_back(record->label());

    out.rest.assign(body.begin(), body.begin() + static_cast<std::ptrdiff_t>(physics.offset));
    const uint32_t lengths[2] = {static_cast<uint32_t>(snapshot.size()) + 4, static_cast<uint32_t>(snapshot.size())};
    const auto* lengthBytes = reinterpret_cast<const uint8_t*>(lengths);
    out.rest.insert(out.rest.end(), lengthBytes, lengthBytes + sizeof lengths);
    out.rest.insert(out.rest.end(), snapshot.begin(), snapshot.end());
    std::size_t kept = physics.offset + physics.size;
    for (const BodyRecord* record : cuts) {
        out.rest.insert(out.rest.end(), body.begin() + static_cast<std::ptrdiff_t>(kept),
                        body.begin() + static_cast<std::ptrdiff_t>(record->offset));
        kept = record->offset + record->size;
    }
    out.rest.insert(out.rest.end(), body.begin() + static_cast<std::ptrdiff_t>(kept), body.end());
    return out;
}

// What differs between a restored body and the body saved right after the
// restore, beyond the marks the restore sets by design and the background
// character it makes again (whose records and actors must be in both, under
// the same handles): one line per place, empty when nothing does.
inline std::string differencesAfterRestore(const std::vector<uint8_t>& restored, const std::vector<uint8_t>& after,
                                           Scene& scene)
{
    const BodyWithoutRemade before = withoutRemade(restored, scene);
    const BodyWithoutRemade then = withoutRemade(withRestoreMarksOf(BodyBlocks(after), BodyBlocks(restored)), scene);
    std::string out;
    if (before.records != then.records || before.actors != then.actors)
        out += "the remade parts: " + testing::PrintToString(before.records) + testing::PrintToString(before.actors) +
               " then " + testing::PrintToString(then.records) + testing::PrintToString(then.actors) + "\n";
    const BodyBlocks first(before.rest);
    const BodyBlocks second(then.rest);
    if (!first.valid() || !second.valid())
        return out + "unreadable: " + first.error() + " / " + second.error();
    return out + describe(first, second, bodyDifferences(first, second));
}

} // namespace apptest
