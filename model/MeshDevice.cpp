// The device side of a mesh: its buffers, its draw calls, its idle release and
// the grouping of the models that share it.

#include "model/Q7Mesh.h"

#include <algorithm>

#include "core/Logger.h"
#include "model/MeshInstance.h"
#include "render/RenderCore.h"

namespace gfx = platform::gfx;

// Both buffers are bound before prepareDraw, and a failed bind ends the call with nothing drawn.
// The draw counts from vertex 0, so vertexCount has to cover the highest vertex the indices reach.
bool drawIndexedTriangles(RenderCore& render, const DXVertexStream& vertices, const DXIndexStream& indices,
                          uint32_t vertexCount, uint32_t startIndex, uint32_t triangles)
{
    gfx::Device* device = render.streamDevice().device;
    if (!device || !vertices.bind(render.stateCache()) || !indices.bind(render.stateCache()))
        return false;
    render.prepareDraw(render.shaders().passState(), false);
    return !gfx::failed(device->drawIndexedPrimitive(gfx::PrimitiveType::TRIANGLELIST, 0, 0, vertexCount, startIndex,
                                                     triangles));
}

// Uploads an index list or gives up the mesh: a failure sets Empty, which makes allocate and draw
// return at once, so the failed upload is not repeated each frame.
bool Q7Mesh::allocateIndices(RenderCore& render, DXIndexStream& target, const std::vector<uint32_t>& list,
                             const char* resourceName, const char* ownerName)
{
    if (target.allocate(render.streamDevice(), static_cast<int>(list.size())) && target.write(list, 0))
        return true;
    // Released here because deallocate below frees the mesh's own index stream, and target may be
    // another one.
    target.release();
    engineLog().systemError("Create BAD mesh [%s.%s]", resourceName ? resourceName : "NULL",
                            ownerName ? ownerName : "");
    flags |= meshflag::Empty;
    deallocate();
    return false;
}

bool Q7Mesh::allocate(RenderCore& render, const char* resourceName, const char* ownerName)
{
    if (has(meshflag::Empty) || streams.empty())
        return false;
    const StreamDevice device = render.streamDevice();
    if (!device.device)
        return false;
    for (std::size_t s = 0; s < streams.size(); ++s) {
        std::unique_ptr<Q7MeshStream>& stream = streams[s];
        if (!stream || stream->deviceAllocated)
            continue;
        if (!stream->allocateDevice(device, 0)) {
            // The slot stays as null, which keeps the stream numbers in the ranges valid; draw
            // refuses a range whose stream is gone. The mesh can still count as allocated without
            // it.
            stream.reset();
            engineLog().error("Can't allocate mesh stream [%s:%i] : Removed", resourceName ? resourceName : "NULL",
                              static_cast<int>(s));
        }
    }
    if (!indexStream.buffer && !allocateIndices(render, indexStream, indices, resourceName, ownerName))
        return false;
    flags |= meshflag::Allocated;
    return true;
}

bool Q7Mesh::allocateAll(RenderCore& render, const char* resourceName, const char* ownerName)
{
    if (!has(meshflag::Allocated) && !allocate(render, resourceName, ownerName))
        return false;
    // The result speaks for the mesh's own buffers: an instance that fails is logged and does not
    // stop the others.
    for (auto& instance : skinnedInstances) {
        if (!(instance->flags & MeshSkinnedInstance::Allocated) && !instance->allocate(render))
            engineLog().error("Fail to allocate mesh anim_instance");
    }
    for (auto& group : instanceGroups) {
        if (!group->has(MeshInstanceGroup::Allocated) && !group->allocate(render))
            engineLog().error("Fail to allocate mesh instance");
    }
    return true;
}

// Frees the mesh's buffers but keeps the index list and the stream objects, from which the next
// draw allocates again. Instance buffers are left alone, since tick ages them by their own last
// use.
void Q7Mesh::releaseDevice()
{
    for (auto& stream : streams) {
        if (stream)
            stream->releaseDevice();
    }
    indexStream.release();
    flags &= ~meshflag::Allocated;
}

void Q7Mesh::deallocate()
{
    releaseDevice();
    for (auto& instance : skinnedInstances) {
        if (instance->flags & MeshSkinnedInstance::Allocated)
            instance->deallocate();
    }
    for (auto& group : instanceGroups) {
        if (group->has(MeshInstanceGroup::Allocated))
            group->deallocate();
    }
}

bool Q7Mesh::drawCall(int range, uint32_t& stream, uint32_t& vertexCount, uint32_t& start, uint32_t& triangles) const
{
    if (range >= 0) {
        if (static_cast<std::size_t>(range) >= ranges.size())
            return false;
        const MeshRangeHeader& chosen = ranges[static_cast<std::size_t>(range)]->header;
        stream = chosen.stream;
        vertexCount = chosen.vertexCount;
        start = chosen.startIndex;
        triangles = chosen.triangleCount;
        return true;
    }
    // Negative numbers choose a whole stream: -1 is stream 0, -3 is stream 2.
    const auto wanted = static_cast<uint32_t>(-1 - static_cast<int64_t>(range));
    if (wanted >= streams.size())
        return false;
    bool found = false;
    stream = wanted;
    vertexCount = 0;
    start = 0;
    triangles = 0;
    // Joins the first unbroken run of the stream's ranges into one draw. Ranges with start 0, 10
    // triangles and 100 vertices, then start 30, 5 triangles and 250 vertices give start 0, 15
    // triangles and 250 vertices. This needs their indices to follow one another, as here 10
    // triangles fill indices 0 to 29.
    for (const auto& entry : ranges) {
        const MeshRangeHeader& header = entry->header;
        if (header.stream != wanted) {
            if (found)
                break;
            continue;
        }
        if (!found)
            start = header.startIndex;
        found = true;
        vertexCount = std::max(vertexCount, header.vertexCount);
        triangles += header.triangleCount;
    }
    return found;
}

bool Q7Mesh::draw(RenderCore& render, int range, const char* resourceName)
{
    if (has(meshflag::Empty))
        return false;
    if (!has(meshflag::Allocated) && !allocate(render, resourceName, nullptr))
        return false;
    // Stamped before the range is checked, so a refused range counts as use too. tick compares
    // this with its own time, so both must come from one clock.
    lastUse = render.textures().now();
    uint32_t stream = 0, vertexCount = 0, start = 0, triangles = 0;
    if (!drawCall(range, stream, vertexCount, start, triangles) || stream >= streams.size() || !streams[stream])
        return false;
    return drawIndexedTriangles(render, streams[stream]->deviceStream, indexStream, vertexCount, start, triangles);
}

void Q7Mesh::tick(RenderCore& render, double now)
{
    if (!render.renderCache.meshCaching)
        return;
    const double limit = render.renderCache.meshTime;
    // Stamps a first look; true once the object was not drawn for the cache time.
    const auto idle = [now, limit](double& used) {
        // Zero means not drawn yet. With a limit of 30, a look at 100 stamps 100 and the buffers
        // go at the first tick after 130 instead of at once.
        if (used <= 0.0) {
            used = now;
            return false;
        }
        return now - used > limit;
    };
    if (has(meshflag::Allocated) && idle(lastUse))
        releaseDevice();
    for (auto& group : instanceGroups) {
        if (group->has(MeshInstanceGroup::Allocated) && idle(group->lastUse))
            group->deallocate();
    }
    for (auto& instance : skinnedInstances) {
        if ((instance->flags & MeshSkinnedInstance::Allocated) && idle(instance->lastUse))
            instance->deallocate();
    }
}

MeshSkinnedInstance* Q7Mesh::addSkinnedInstance()
{
    if (bones.empty())
        return nullptr;
    // The mesh owns the instance; the returned pointer stays valid while the list grows, until
    // deleteSkinnedInstance or the end of the mesh.
    skinnedInstances.push_back(std::make_unique<MeshSkinnedInstance>(*this));
    return skinnedInstances.back().get();
}

void Q7Mesh::deleteSkinnedInstance(MeshSkinnedInstance* instance)
{
    auto found = std::find_if(skinnedInstances.begin(), skinnedInstances.end(),
                              [instance](const auto& held) { return held.get() == instance; });
    if (found == skinnedInstances.end())
        return;
    // Filling the gap with the last entry avoids shifting the others, but the order of the
    // instances changes.
    std::swap(*found, skinnedInstances.back());
    skinnedInstances.pop_back();
}

// Puts a model into an open group with its key or, failing that, on the waiting list until enough
// models of equal key have gathered to form a group. A model is in one of these places at a time,
// which popInstance relies on.
bool Q7Mesh::pushInstance(MeshInstanceMember& model, int elementIndex)
{
    const int32_t minimum = meshInstanceConfig().minInstancesPerGroup;
    if (minimum < 0)
        return false;
    // A model already waiting or grouped would end in two places at once.
    const bool grouped = std::any_of(instanceGroups.begin(), instanceGroups.end(),
                                     [&model](const auto& group) { return group->hasMember(model); });
    if (grouped || std::find(instanceRequests.begin(), instanceRequests.end(), &model) != instanceRequests.end())
        return engineLog().error("Can't PUSH instance model [%s] element [%s]: Already instanced", model.memberName(),
                                 model.elementName(elementIndex));
    const MeshInstanceKey key = model.instanceKey(elementIndex);
    for (auto& group : instanceGroups) {
        if (!group->has(MeshInstanceGroup::Full) && group->key == key && group->addMember(model, elementIndex))
            return true;
    }
    std::vector<MeshInstanceMember*> matching;
    for (MeshInstanceMember* waiting : instanceRequests) {
        if (waiting->instanceKey(elementIndex) == key)
            matching.push_back(waiting);
    }
    // With a minimum of 4, three models wait and the fourth finds 3 matches and starts the group;
    // 0 or 1 groups a model at once. Signed arithmetic matters: in an unsigned comparison the -1
    // from a minimum of 0 would become a huge number.
    if (static_cast<int64_t>(matching.size()) < static_cast<int64_t>(minimum) - 1) {
        instanceRequests.push_back(&model);
        return true;
    }
    instanceGroups.push_back(std::make_unique<MeshInstanceGroup>(*this, key));
    MeshInstanceGroup& group = *instanceGroups.back();
    group.addMember(model, elementIndex);
    // Walks the separate matching list because each removal reorders instanceRequests. When the
    // group takes no more, the rest keep waiting.
    for (MeshInstanceMember* waiting : matching) {
        if (!group.addMember(*waiting, elementIndex))
            break;
        auto place = std::find(instanceRequests.begin(), instanceRequests.end(), waiting);
        *place = instanceRequests.back();
        instanceRequests.pop_back();
    }
    return true;
}

bool Q7Mesh::popInstance(MeshInstanceMember& model, int elementIndex)
{
    // With instancing off pushInstance registers nothing, so there is nothing to undo.
    if (meshInstanceConfig().minInstancesPerGroup < 0)
        return true;
    auto waiting = std::find(instanceRequests.begin(), instanceRequests.end(), &model);
    if (waiting != instanceRequests.end()) {
        *waiting = instanceRequests.back();
        instanceRequests.pop_back();
        return true;
    }
    for (std::size_t g = 0; g < instanceGroups.size(); ++g) {
        MeshInstanceGroup& group = *instanceGroups[g];
        if (!group.removeMember(model))
            continue;
        // A group lives on below the minimum size and goes with its last member. The last group
        // moves into slot g; the loop returns right after, so no index is used again.
        if (group.members.empty()) {
            group.releaseBuffers();
            std::swap(instanceGroups[g], instanceGroups.back());
            instanceGroups.pop_back();
        }
        return true;
    }
    return engineLog().error("Unregistered mesh instance for model [%s] element [%s]: Failed POP from instancing list",
                             model.memberName(), model.elementName(elementIndex));
}
