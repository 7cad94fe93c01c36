// A scene's pose list: its sorted order and searches, the pose objects' passes,
// the ".wp" form and the text import.

#include "scene/WaypointData.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "core/CoreServices.h"
#include "core/DataStream.h"
#include "core/Logger.h"
#include "core/StreamIO.h"

namespace {

// The smallest stored pose record: tag, type, an empty name's length byte and
// the matrix, for a kind without a body.
constexpr uint64_t SmallestPoseRecord = 4 + 4 + 1 + sizeof(Matrix43);

// Unsigned byte order, the empty name after every other.
bool waypointNameBefore(const char* a, const char* b)
{
    // Two empty names give false both ways, so they rank as equal and a stable sort leaves them in
    // file order.
    if (!a[0] || !b[0])
        return a[0] && !b[0];
    return std::strcmp(a, b) < 0;
}

bool sameWaypointName(const Q7Pose& a, const Q7Pose& b)
{
    // Unnamed poses never count as duplicates of each other, so a list may hold several.
    return a.name[0] && std::strcmp(a.name, b.name) == 0;
}

} // namespace

WaypointDataInstance::~WaypointDataInstance()
{
    clear();
}

bool WaypointDataInstance::add(std::unique_ptr<Q7Pose> pose)
{
    if (!pose)
        return false;
    // The check bisects, so it relies on the list being sorted already. An empty name skips it.
    if (pose->name[0] && findPose(static_cast<uint32_t>(Q7PoseType::Any), pose->name, false))
        return engineLog().error("Ignore waypoint name duplicate [%s]", pose->name);
    // The place after all equals: named equals were refused above, so this matters for unnamed
    // poses, which line up at the end in order of arrival.
    const auto at = std::upper_bound(poses.begin(), poses.end(), pose, [](const auto& a, const auto& b) {
        return waypointNameBefore(a->name, b->name);
    });
    poses.insert(at, std::move(pose));
    return true;
}

Q7Pose* WaypointDataInstance::findPose(uint32_t type, std::string_view name, bool report) const
{
    if (!name.empty()) {
        std::size_t low = 0;
        std::size_t high = poses.size();
        while (low < high) {
            const std::size_t middle = (low + high) / 2;
            const std::string_view candidate = poses[middle]->name;
            // An empty candidate ranks above the wanted name, matching its place at the end; a
            // plain compare would send the search right, away from the named poses. With a, c, e
            // and one unnamed pose, a search for d meets e at 2 (high = 2), then c at 1 (low = 2),
            // and ends without a match.
            const int order = candidate.empty() ? 1 : candidate.compare(name);
            if (order == 0)
                return poses[middle].get();
            if (order > 0)
                high = middle;
            else
                low = middle + 1;
        }
    }
    if (report) {
        const char* kind = poseTypeName(type);
        engineLog().error("Can't find [%s] with name [%s]", kind ? kind : "", std::string(name).c_str());
    }
    return nullptr;
}

Q7Pose* WaypointDataInstance::findNearestPose(const char* prefix, const Vector& position) const
{
    const std::size_t prefixLength = prefix ? strnlen(prefix, Q7Pose::NameSize) : 0;
    Q7Pose* best = nullptr;
    float bestDistance = 0.0f;
    for (const auto& pose : poses) {
        const Q7PoseType type = pose->getType();
        if (type != Q7PoseType::Model && type != Q7PoseType::Point)
            continue;
        if (prefix && std::strncmp(pose->name, prefix, prefixLength) != 0)
            continue;
        // Squared distances order the same as real ones, so no root is taken: an offset of (3, 4,
        // 0) counts as 25.
        const float distance = (pose->matrix.translation() - position).lengthSquared();
        if (!best || distance < bestDistance) {
            best = pose.get();
            bestDistance = distance;
        }
    }
    return best;
}

bool WaypointDataInstance::allocate()
{
    if (allocated)
        return engineLog().error("Can't allocate waypoints data: Already allocated");
    bool created = true;
    for (const auto& pose : poses) {
        // A failure does not end the loop, but it leaves the list not allocated, so deallocate()
        // refuses; clear() releases the objects that were made, as it ignores the flag.
        if (!pose->createObject(0)) {
            engineLog().error("Can't initialize waypoint %s", pose->name);
            created = false;
        }
    }
    allocated = created;
    return created;
}

bool WaypointDataInstance::deallocate()
{
    if (!allocated)
        return engineLog().error("Can't deallocate waypoints data: Allocate first");
    allocated = false;
    for (const auto& pose : poses)
        pose->releaseObject();
    return true;
}

bool WaypointDataInstance::pushAll()
{
    bool pushed = true;
    // The call stands left of && so that every pose is pushed even after one has failed; the other
    // way round, the first failure would skip the rest.
    for (const auto& pose : poses)
        pushed = pose->push() && pushed;
    return pushed;
}

bool WaypointDataInstance::popAll()
{
    bool popped = true;
    for (const auto& pose : poses)
        popped = pose->pop() && popped;
    return popped;
}

void WaypointDataInstance::clear()
{
    for (const auto& pose : poses)
        pose->releaseObject();
    poses.clear();
    poses.shrink_to_fit();
    allocated = false;
}

int WaypointDataInstance::write(DataStream& stream) const
{
    int total = 0;
    if (!streamio::accumulate(total, streamio::write(stream, static_cast<uint32_t>(poses.size()))))
        return total;
    for (const auto& pose : poses) {
        if (!streamio::accumulate(total, writePoseRecord(stream, *pose)))
            return total;
    }
    return total;
}

int WaypointDataInstance::read(DataStream& stream)
{
    clear();
    uint32_t count = 0;
    int total = 0;
    if (!streamio::accumulate(total, streamio::read(stream, count)))
        return total;
    // The count comes from the file and sizes the reserve below, so a damaged one must be caught
    // before memory is asked for.
    if (!streamio::countFits(stream, count, SmallestPoseRecord)) {
        engineLog().resourceError("Can't read waypoints: %u poses do not fit in the data", count);
        return -1;
    }

    // Poses gather here and reach the member list only once all records are read, so an early
    // return leaves that list empty.
    std::vector<std::unique_ptr<Q7Pose>> loaded;
    loaded.reserve(count);
    for (uint32_t index = 0; index < count; ++index) {
        std::unique_ptr<Q7Pose> pose;
        // The handle is forgotten before the result is checked, so a pose dropped by the early
        // return does not carry it into its destruction either.
        const int result = readPoseRecord(stream, pose);
        // Stored handles name objects of the run that wrote the file, never of this one.
        if (pose)
            pose->forgetObject();
        if (!streamio::accumulate(total, result))
            return total;
        // A pose refused alone (logged) leaves the others of the file.
        if (pose)
            loaded.push_back(std::move(pose));
    }

    // The file is meant to be sorted; a list out of order is sorted here so that
    // the searches can bisect, and of equal names the first in the file stays.
    std::stable_sort(loaded.begin(), loaded.end(),
                     [](const auto& a, const auto& b) { return waypointNameBefore(a->name, b->name); });
    // Sorting has put equal names side by side, so a comparison with the last kept pose is enough:
    // b, a, b becomes a, b, b and the second b is dropped.
    for (auto& pose : loaded) {
        if (!poses.empty() && sameWaypointName(*poses.back(), *pose)) {
            engineLog().error("Ignore waypoint name duplicate [%s]", pose->name);
            continue;
        }
        poses.push_back(std::move(pose));
    }
    return total;
}

int WaypointDataInstance::saveText(DataStream& stream) const
{
    int total = 0;
    for (const auto& pose : poses) {
        if (!streamio::accumulate(total, writePoseText(stream, *pose)))
            return total;
    }
    return total;
}

int WaypointDataInstance::importText(DataStream& stream, const char* sourceName)
{
    int total = 0;
    for (;;) {
        // Kept to tell whether a failed record moved the stream: a failure that went from 100 to
        // 140 lets the loop go on there, one still at 100 ends it.
        const int start = stream.tell();
        std::unique_ptr<Q7Pose> pose;
        const int result = readPoseText(stream, sourceName, pose);
        if (pose) {
            pose->forgetObject();
            // The list is not cleared first, so a pose already present wins over an imported one
            // of the same name; a refusal does not stop the import.
            add(std::move(pose));
        }
        if (result > 0)
            total += result;
        // A failed record is skipped; one that moved nothing would fail again.
        if (result == -2 || result == 0 || (result < 0 && stream.tell() == start))
            return total;
    }
}

std::unique_ptr<WaypointDataInstance> WaypointDataInstance::createFromHeader(DataStream& stream, const char*,
                                                                             int& status)
{
    auto list = std::make_unique<WaypointDataInstance>();
    status = list->read(stream);
    if (status < 0)
        return nullptr;
    return list;
}

void WaypointDataInstance::releaseHeader(const char*)
{
    // Checked first because deallocate() logs an error when nothing is allocated.
    if (allocated)
        deallocate();
    clear();
}
