// The scene's saved record: its own fields in a fixed order, each owned part's
// record, the handle words of its object lists, and the named blender lists
// that end it. The objects of the lists are saved by the object repository.

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "core/DataStream.h"
#include "core/Logger.h"
#include "core/StreamIO.h"
#include "physics/PhysicsScene.h"
#include "scene/Q7Pose.h"
#include "scene/Scene.h"
#include "scene/SceneRain.h"
#include "scene/SceneShadows.h"
#include "scene/SceneSky.h"
#include "scene/camera/CameraCore.h"

namespace {

// The sky record a scene without a sky stands in with: cloud offsets, flags,
// weather and light mode, all zero.
constexpr int SceneRecordSkySize = 20;
// The smallest stored camera, waypoint and blender list: bounds for stored counts.
constexpr uint64_t SceneRecordMinCamera = 4;
// Two bytes for the length of an empty name and 48 for the transform, so a stored waypoint takes
// at least 50 bytes.
constexpr uint64_t SceneRecordWaypointSize = 2 + sizeof(Matrix43);
// The flags, value and record count of a list that holds no records.
constexpr uint64_t SceneRecordMinBlenderList = 12;

// Reads into a local first, so a short read or a matrix with a non-finite number leaves the
// caller's transform as it was. A non-finite matrix counts as a failed read and returns -1.
int sceneRecordReadMatrix(DataStream& stream, Matrix43& out)
{
    Matrix43 matrix;
    const int result = streamio::read(stream, matrix);
    if (result < 0)
        return result;
    if (!matrix.finite())
        return -1;
    out = matrix;
    return result;
}

} // namespace

// SceneRecordWaypointSize is built from this size, so padding or an added member would upset the
// check of the waypoint count.
static_assert(sizeof(Matrix43) == 48, "a stored transform is twelve floats");

// Writes value, blender and name in that order, which read repeats. The first failed step ends the
// chain, and its result reaches the caller through total.
int NamedBlender::write(DataStream& stream) const
{
    int total = 0;
    if (streamio::accumulate(total, streamio::write(stream, value)) &&
        streamio::accumulate(total, blender.write(stream)))
        streamio::accumulate(total, streamio::writeString16(stream, name));
    return total;
}

int NamedBlender::read(DataStream& stream)
{
    name.clear();
    int total = 0;
    if (streamio::accumulate(total, streamio::read(stream, value)) &&
        streamio::accumulate(total, blender.read(stream)))
        streamio::accumulate(total, streamio::readString16(stream, name, MaxName));
    return total;
}

// Gives up the records' memory as well as their contents; the flags are left as they are.
void NamedBlenderList::clear()
{
    records.clear();
    records.shrink_to_fit();
    value = 0;
}

int NamedBlenderList::write(DataStream& stream) const
{
    int total = 0;
    if (!streamio::accumulate(total, streamio::writeAll(stream, flags, value)) ||
        !streamio::accumulate(total, streamio::write(stream, static_cast<uint32_t>(records.size()))))
        return total;
    for (const NamedBlender& record : records)
        if (!streamio::accumulate(total, record.write(stream)))
            return total;
    return total;
}

int NamedBlenderList::read(DataStream& stream)
{
    records.clear();
    uint32_t count = 0;
    int total = 0;
    if (!streamio::accumulate(total, streamio::readAll(stream, flags, value)) ||
        !streamio::accumulate(total, streamio::read(stream, count)))
        return total;
    // The count comes from the stream, so it is checked against the bytes left before resize
    // allocates for it. A record needs at least its 4-byte value, the blender header and the
    // 2-byte length of an empty name.
    if (!streamio::countFits(stream, count, 4 + BlenderHeader::StoredSize + 2))
        return -1;
    records.resize(count);
    for (NamedBlender& record : records)
        if (!streamio::accumulate(total, record.read(stream)))
            return total;
    return total;
}

void Scene::purgeNamedBlenders()
{
    std::erase_if(namedBlenders, [](NamedBlenderList& list) {
        if (!list.finished())
            return false;
        list.clear();
        return true;
    });
}

// The order of the steps is the record's format, and read must follow it exactly. The method is
// not const because it first brings two flag bits up to date: NamedBlendersBit tells read whether
// the blender lists follow at the end, and RainVisibleBit whether to show the rain again.
int Scene::write(DataStream& stream)
{
    flags = (rain && rain->visible()) ? (flags | RainVisibleBit) : (flags & ~RainVisibleBit);
    flags = namedBlenders.empty() ? (flags & ~NamedBlendersBit) : (flags | NamedBlendersBit);
    int total = 0;
    // Adds a step's result to the total and turns false on failure, so the conditions below stop
    // at the first step that fails.
    const auto step = [&](int result) { return streamio::accumulate(total, result); };
    if (!step(streamio::write(stream, flags)) || !step(lightSets.write(stream)) ||
        !step(streamio::writeAll(stream, physicsScene.value(), physicsModel.value(), placement, currentCamera,
                                 mainCharacterHandle.value(), static_cast<uint32_t>(cameras.size()))))
        return total;
    for (const std::unique_ptr<CameraCore>& camera : cameras)
        if (!step(camera->write(stream)))
            return total;
    if (!step(shadows->write(stream)) || !step(timers_->save(stream)) || !step(triggers.write(stream)) ||
        !step(pvs.write(stream)) || !step(teleports.write(stream)))
        return total;
    if (sky_) {
        if (!step(sky_->write(stream)))
            return total;
    } else {
        // The zero bytes stand in for the sky's record, so the fields behind it sit at the same
        // place with or without a sky.
        const uint8_t none[SceneRecordSkySize] = {};
        // A short write is turned into -1, since step would otherwise count it as progress.
        if (!step(stream.write(none, SceneRecordSkySize) == SceneRecordSkySize ? SceneRecordSkySize : -1))
            return total;
    }
    // Dynamic waypoints keep their names and places, so aim points survive a restore.
    if (!step(streamio::write(stream, static_cast<uint32_t>(dynamicWaypoints.size()))))
        return total;
    // Names are cut at 127 characters, the limit read passes for them, and strnlen stops there
    // even if the array holds no zero before it.
    for (const std::unique_ptr<Q7Pose_Point>& point : dynamicWaypoints)
        if (!step(streamio::writeString16(stream, std::string_view(point->name, strnlen(point->name, 127)))) ||
            !step(streamio::write(stream, point->matrix)))
            return total;
    // Nothing in the record tells whether screen actions were written. The scene that reads it
    // must have them exactly when the writing scene did, or the fields from the sound area on are
    // read from the wrong place.
    if ((screenActions_ && !step(screenActions_->write(stream))) || !step(streamio::writeString16(stream, soundArea)) ||
        !step(grids.write(stream)) || !step(list(List::Models).write(stream)) ||
        !step(list(List::Sprites).write(stream)) || !step(list(List::Lights).write(stream)) ||
        !step(list(List::Particles).write(stream)) || !writeSoundLists(stream, total) ||
        !step(streamio::write(stream, mainDialog.value())) || !step(list(List::Dialogs).write(stream)))
        return total;
    if (namedBlenders.empty())
        return total;
    if (!step(streamio::write(stream, static_cast<uint32_t>(namedBlenders.size()))))
        return total;
    for (const NamedBlenderList& blenders : namedBlenders)
        if (!step(blenders.write(stream)))
            return total;
    return total;
}

// Empties the lists it is about to fill, then reads the steps in the order of write. A failure
// part way returns at once and leaves the scene partly filled, so a negative result means the
// scene is not usable as restored.
int Scene::read(DataStream& stream)
{
    cameras.clear();
    currentCamera = -1;
    dynamicWaypoints.clear();
    grids.items.clear();
    for (IntArray& handles : lists_)
        handles.items.clear();
    for (IntArray& handles : sounds)
        handles.items.clear();

    int total = 0;
    const auto step = [&](int result) { return streamio::accumulate(total, result); };
    // Handles are read as plain words and turned into ObjectHandle once the whole group has been
    // read.
    uint32_t physicsSceneWord = 0;
    uint32_t physicsModelWord = 0;
    uint32_t mainCharacterWord = 0;
    uint32_t cameraCount = 0;
    int32_t cameraIndex = -1;
    if (!step(streamio::read(stream, flags)) || !step(lightSets.read(stream)) ||
        !step(streamio::readAll(stream, physicsSceneWord, physicsModelWord)) ||
        !step(sceneRecordReadMatrix(stream, placement)) ||
        !step(streamio::readAll(stream, cameraIndex, mainCharacterWord, cameraCount)))
        return total;
    physicsScene = ObjectHandle(physicsSceneWord);
    physicsModel = ObjectHandle(physicsModelWord);
    mainCharacterHandle = ObjectHandle(mainCharacterWord);
    // An index of -1 means no current camera; otherwise it must name a stored one, so with two
    // cameras -1, 0 and 1 pass. The wider type keeps a large unsigned count from being compared as
    // a negative number.
    if (!streamio::countFits(stream, cameraCount, SceneRecordMinCamera) || cameraIndex < -1 ||
        cameraIndex >= static_cast<int64_t>(cameraCount))
        return -1;
    for (uint32_t n = 0; n < cameraCount; ++n) {
        cameras.push_back(std::make_unique<CameraCore>(this, ""));
        if (!step(cameras.back()->read(stream)))
            return total;
    }
    // Set after the cameras are read: if one fails, the index stays at -1 and does not point past
    // the list.
    currentCamera = cameraIndex;
    if (!step(shadows->read(stream)) || !step(timers_->load(stream)) || !step(triggers.read(stream)) ||
        !step(pvs.read(stream)) || !step(teleports.read(stream)))
        return total;
    if (sky_) {
        if (!step(sky_->read(stream)))
            return total;
    } else {
        // Reads past the sky's place in the record; the bytes are thrown away even if the saved
        // scene had a sky.
        uint8_t none[SceneRecordSkySize];
        if (!step(stream.read(none, SceneRecordSkySize) == SceneRecordSkySize ? SceneRecordSkySize : -1))
            return total;
    }

    uint32_t waypointCount = 0;
    if (!step(streamio::read(stream, waypointCount)))
        return total;
    if (!streamio::countFits(stream, waypointCount, SceneRecordWaypointSize))
        return -1;
    for (uint32_t n = 0; n < waypointCount; ++n) {
        std::string name;
        auto point = std::make_unique<Q7Pose_Point>();
        // Name and transform are both read before the name is judged, so leaving a waypoint out
        // still puts the stream at the start of the next one.
        if (!step(streamio::readString16(stream, name, 127)) || !step(sceneRecordReadMatrix(stream, point->matrix)))
            return total;
        // A waypoint no search can find (no name, or one cut short by a zero
        // byte) is left out; the others stay.
        if (name.empty() || name.find('\0') != std::string::npos) {
            engineLog().resourceError("Can't restore dynamic waypoint %u of scene [%s]: its name [%s] is never found",
                                      n, this->name(), name.c_str());
            continue;
        }
        // The list is kept in byte order of the names, which its searches bisect.
        if (!dynamicWaypoints.empty() && std::string_view(dynamicWaypoints.back()->name) >= name)
            return -1;
        // At this point the name sorts strictly after the last one kept. Equal names were refused
        // as well, so stored names "a", "b", "b" fail the whole read at the third.
        point->setName(name);
        dynamicWaypoints.push_back(std::move(point));
    }

    uint32_t mainDialogWord = 0;
    if ((screenActions_ && !step(screenActions_->read(stream))) ||
        !step(streamio::readString16(stream, soundArea, 127)) || !step(grids.read(stream)) ||
        !step(list(List::Models).read(stream)) || !step(list(List::Sprites).read(stream)) ||
        !step(list(List::Lights).read(stream)) || !step(list(List::Particles).read(stream)) ||
        !readSoundLists(stream, total) || !step(streamio::read(stream, mainDialogWord)) ||
        !step(list(List::Dialogs).read(stream)))
        return total;
    mainDialog = ObjectHandle(mainDialogWord);

    // The bit comes from the flags read at the start of the record; without it the record ends
    // with the dialogs and no count may be read.
    if (flags & NamedBlendersBit) {
        namedBlenders.clear();
        uint32_t count = 0;
        if (!step(streamio::read(stream, count)))
            return total;
        if (!streamio::countFits(stream, count, SceneRecordMinBlenderList))
            return -1;
        // The lists were cleared first, so resize makes new ones and nothing from before the
        // restore mixes with the stored records.
        namedBlenders.resize(count);
        for (NamedBlenderList& blenders : namedBlenders)
            if (!step(blenders.read(stream)))
                return total;
    }

    // The stored flags describe the scene as it was when saved. PushedBit is dropped, and the grid
    // reload and full update are requested whatever the record held.
    flags &= ~PushedBit;
    flags |= ReloadGridBit | UpdateAllBit;
    if (flags & RainVisibleBit)
        showRain(true);
    return total;
}

// Meant to run once the objects are restored, since the stored handle has to resolve. It succeeds
// at once if the scene already holds its physics or the record named none, and fails if the handle
// leads to nothing or to another kind of object.
bool Scene::takeRestoredPhysics()
{
    GameObject* object = physicsScene.get();
    if (physics_ || !object || object->kind() != GameObjectKind::PhysicsScene)
        return physics_ != nullptr || physicsScene.empty();
    // Only the physics scene linked to this scene, under its own handle (not
    // one that merely shares its index), is this scene's to take: taken by
    // another too, or left for the others to delete, it would go twice.
    if (object->handle().value() != physicsScene.value() || object->ownerHandle().value() != handle().value())
        return engineLog().error("Can't restore scene [%s]: its physics scene is not its own", name());
    // The kind was checked above, which is what makes the static cast hold. From here on the
    // scene's pointer owns the object.
    physics_.reset(static_cast<PhysicsScene*>(object));
    return true;
}
