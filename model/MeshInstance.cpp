/*
 * Builds transformed copies of a mesh's vertices on the CPU and passes them to the device as
 * dynamic buffers. Both instance kinds read the shared mesh's streams, fill copies made by the
 * helpers at the top, and draw by the mesh's own range table. Stream numbers stay those of the
 * mesh, so a stream without a copy leaves a null entry instead of closing the gap. Either kind
 * allocates itself on its first draw if needed, and must be deallocated before it is destroyed.
 */
#include "model/MeshInstance.h"

#include <algorithm>

#include "core/Logger.h"
#include "core/MatrixRoutines.h"
#include "render/RenderCore.h"
#include "render/streams/VertexFormat.h"

namespace gfx = platform::gfx;

namespace {

Vector transformPoint(const Vector& p, const Matrix43& m)
{
    // The axes are the matrix rows, so the point is their weighted sum plus the translation: with
    // identity axes and translation (10, 0, 0), point (1, 2, 3) becomes (11, 2, 3).
    return m.axis(0) * p.x + m.axis(1) * p.y + m.axis(2) * p.z + m.translation();
}

// Leaves out the translation, because a direction must not shift with the object. The result is
// not normalized, so a scaled matrix also changes its length.
Vector rotateVector(const Vector& v, const Matrix43& m)
{
    return m.axis(0) * v.x + m.axis(1) * v.y + m.axis(2) * v.z;
}

// A copy stream of `source`'s format, or of its fallback format when the
// fixed pipeline (or an adapter without vertex shaders) draws.
std::unique_ptr<Q7MeshStream> copyStream(const Q7MeshStream& source, const StreamDevice& device, int count)
{
    int format = source.formatIndex();
    if (device.fixedPipeline || device.shaderLevel == 0)
        format = vertexformat::fallbackOf(format);
    return createMeshStream(format, count);
}

// Creates the device buffer of each stream and uploads it; a stream that fails
// is removed (its entry left null).
void createBuffers(std::vector<std::unique_ptr<Q7MeshStream>>& streams, const StreamDevice& device, uint32_t flags)
{
    for (std::size_t s = 0; s < streams.size(); ++s) {
        if (streams[s] && !streams[s]->allocateDevice(device, flags)) {
            // The slot itself stays, since mesh ranges name their stream by index and the later
            // entries must not move down.
            streams[s].reset();
            engineLog().error("Can't allocate mesh stream [%s:%i] : Removed", "instance", static_cast<int>(s));
        }
    }
}

void releaseStreams(std::vector<std::unique_ptr<Q7MeshStream>>& streams)
{
    for (auto& stream : streams) {
        if (stream)
            stream->releaseDevice();
    }
    streams.clear();
}

} // namespace

MeshSkinnedInstance::~MeshSkinnedInstance()
{
    // allocate leaves streams filled only together with the Allocated bit, so a non-empty vector
    // means deallocate will accept the call.
    if (!streams.empty()) {
        engineLog().error("Vertex stream in mesh anim_instance is allocated, deallocate first");
        deallocate();
    }
}

bool MeshSkinnedInstance::allocate(RenderCore& render)
{
    if (flags & Allocated) {
        engineLog().error("Mesh anim_instance already allocated. Deallocate first");
        return true;
    }
    // Set before the first step that can fail. Each early return below leaves it on, even the true
    // for an empty mesh, so draw refuses instead of trying again every frame. skin does not look
    // at this bit and can still retry.
    flags |= Attempted;
    Q7Mesh& mesh = *mesh_;
    if (mesh.has(meshflag::Empty) || mesh.streams.empty())
        return true;
    // The instance draws with the mesh's index buffer and with its streams that have no copy, so
    // the mesh has to be on the device too.
    if (!mesh.has(meshflag::Allocated) && !mesh.allocate(render, nullptr, nullptr))
        return false;
    const StreamDevice device = render.streamDevice();
    if (!device.device)
        return false;
    streams.clear();
    streams.resize(mesh.streams.size());
    bool created = false;
    for (std::size_t s = 0; s < mesh.streams.size(); ++s) {
        const Q7MeshStream* source = mesh.streams[s].get();
        // Streams without blend weights keep a null entry, and draw then takes the mesh's own
        // stream for them.
        if (!source || !source->hasBlendWeights())
            continue;
        streams[s] = copyStream(*source, device, source->count());
        created = created || streams[s] != nullptr;
    }
    if (!created) {
        streams.clear();
        return false;
    }
    // Must be set before the skin call below: skin calls allocate for an instance without this
    // bit, and the two would nest.
    flags = (flags & ~Attempted) | Allocated;
    // The plain copy comes before createBuffers, which uploads whatever the streams hold at that
    // moment. When skin started the allocation, it writes the vertices after this method returns,
    // and uploadStreams has to send them.
    if (!(flags & Skinning))
        skin(render, {});
    createBuffers(streams, device, DXVertexStream::Dynamic);
    return true;
}

bool MeshSkinnedInstance::deallocate()
{
    if (!(flags & Allocated)) {
        engineLog().error("Can't deallocate mesh anim_instance: allocate first");
        return true;
    }
    releaseStreams(streams);
    flags &= ~Allocated;
    return true;
}

// Writes only the CPU copies; the device sees the new pose after uploadStreams. It always starts
// from the mesh's unskinned vertices, so poses do not add up from call to call.
bool MeshSkinnedInstance::skin(RenderCore& render, std::span<const Matrix43> matrices)
{
    if (!(flags & Allocated)) {
        flags |= Skinning;
        const bool allocated = allocate(render);
        flags &= ~Skinning;
        // Both tests are needed, because allocate also returns true for an empty mesh, without
        // setting Allocated.
        if (!allocated || !(flags & Allocated))
            return false;
    }
    Q7Mesh& mesh = *mesh_;
    const std::size_t count = std::min(streams.size(), mesh.streams.size());
    if (matrices.empty()) {
        for (std::size_t s = 0; s < count; ++s) {
            if (streams[s] && mesh.streams[s])
                streams[s]->copyVerticesFrom(*mesh.streams[s]);
        }
        return true;
    }
    // Vertices name palette entries, not bones. A bone's slot is one above its entry and 0 means
    // it has none: with paletteSlot 3, bone 5 puts matrices[5] into palette[2]. Entries no bone
    // fills stay identity.
    std::vector<Matrix43> palette(mesh.bones.size(), Matrix43::identity());
    for (std::size_t i = 0; i < mesh.bones.size() && i < matrices.size(); ++i) {
        const uint32_t slot = mesh.bones[i].paletteSlot & 0xFF;
        if (slot != 0 && slot - 1 < palette.size())
            palette[slot - 1] = matrices[i];
    }
    // Lives outside the lambda because the lambda returns a reference, which would dangle if the
    // matrix were made inside it.
    const Matrix43 identity = Matrix43::identity();
    const auto matrixOf = [&](uint32_t index) -> const Matrix43& {
        return index < palette.size() ? palette[index] : identity;
    };
    for (std::size_t s = 0; s < count; ++s) {
        Q7MeshStream* target = streams[s].get();
        const Q7MeshStream* source = mesh.streams[s].get();
        if (!target || !source)
            continue;
        const int vertices = std::min(target->count(), source->count());
        const bool normals = target->hasNormal() && source->hasNormal();
        for (int v = 0; v < vertices; ++v) {
            uint32_t packed = 0;
            BlendWeights weights{};
            Vector position;
            source->getBlendIndices(v, packed);
            source->getBlendWeights(v, weights);
            source->getPosition(v, position);
            Vector skinned;
            // The four indices are packed low byte first: 0x00020105 names entries 5, 1, 2 and 0.
            // The first weight is applied even when zero, and the first zero after it ends the
            // loop, so weights 0.7, 0.3, 0, 0 take two steps. The sum is not divided by the total
            // weight, so the weights must add up to 1.
            for (uint32_t k = 0; k < 4 && (k == 0 || weights[k] != 0.0f); ++k)
                skinned += transformPoint(position, matrixOf((packed >> (8 * k)) & 0xFF)) * weights[k];
            target->setPosition(v, skinned);
            if (normals) {
                Vector normal;
                source->getNormal(v, normal);
                Vector turned;
                for (uint32_t k = 0; k < 3 && (k == 0 || weights[k] != 0.0f); ++k)
                    turned += rotateVector(normal, matrixOf((packed >> (8 * k)) & 0xFF)) * weights[k];
                target->setNormal(v, turned);
            }
            StreamUv uv;
            // Skinning does not change the coordinates, but a copy allocated from within skin
            // never had the plain vertex copy and would lack them.
            source->getBaseUv(v, uv);
            target->setBaseUv(v, uv);
        }
    }
    return true;
}

bool MeshSkinnedInstance::uploadStreams()
{
    // A failed stream does not stop the loop, so the others still receive the new pose. Discard
    // lets the driver supply fresh memory instead of waiting for the GPU to finish with the old
    // contents.
    bool ok = true;
    for (auto& stream : streams) {
        if (stream && !stream->upload(gfx::lock::DISCARD))
            ok = false;
    }
    return ok;
}

bool MeshSkinnedInstance::draw(RenderCore& render, int range)
{
    if (flags & Attempted)
        return false;
    if (!(flags & Allocated) && !allocate(render))
        return false;
    Q7Mesh& mesh = *mesh_;
    // The mesh can have left the device since the instance was allocated, and its index buffer is
    // needed for the draw.
    if (!mesh.has(meshflag::Allocated) && !mesh.allocate(render, nullptr, nullptr))
        return false;
    if (range < 0 || static_cast<std::size_t>(range) >= mesh.ranges.size())
        return false;
    const MeshRangeHeader& header = mesh.ranges[static_cast<std::size_t>(range)]->header;
    if (header.stream >= streams.size())
        return false;
    // The mesh gets the same time stamp, since this draw uses its buffers as well.
    lastUse = mesh.lastUse = render.textures().now();
    const Q7MeshStream* source = streams[header.stream] ? streams[header.stream].get()
                                 : header.stream < mesh.streams.size() ? mesh.streams[header.stream].get()
                                                                       : nullptr;
    if (!source)
        return false;
    // The range's numbers go in unchanged: a copy keeps the vertex count and order of its source,
    // so the mesh's indices fit it.
    return drawIndexedTriangles(render, source->deviceStream, mesh.indexStream, header.vertexCount, header.startIndex,
                                header.triangleCount);
}

MeshInstanceGroup::~MeshInstanceGroup()
{
    if (!streams.empty())
        engineLog().error("Release mesh instance streams before destructor");
    if (indexStream.buffer)
        engineLog().error("Release mesh instance index stream before destructor");
    if (!members.empty())
        engineLog().error("Release mesh instance requests before destructor");
    releaseStreams(streams);
}

// The merged buffers have the member count and matrices built into them, so a change to the list
// drops them and the next draw builds new ones.
void MeshInstanceGroup::membersChanged()
{
    if (has(Allocated))
        deallocate();
    flags &= ~(Failed | Full);
    // Offsets step by the largest stream's vertex count: the merged buffers must
    // still hold one more member within 16-bit indices.
    uint64_t largest = 0;
    for (const auto& stream : mesh_->streams) {
        if (stream)
            largest = std::max<uint64_t>(largest, static_cast<uint64_t>(stream->count()));
    }
    // Full is set ahead of time: with 3 members and a largest stream of 1000 vertices, 4000 is
    // compared with the limit, so the bit says that a fourth would not fit. The 64-bit product
    // cannot wrap here.
    if (largest * (members.size() + 1) > Q7Mesh::GroupVertexLimit)
        flags |= Full;
}

bool MeshInstanceGroup::addMember(MeshInstanceMember& model, int elementIndex)
{
    if (hasMember(model))
        return engineLog().error("Can't PUSH instance model [%s] element [%s]: Already instanced", model.memberName(),
                                 model.elementName(elementIndex));
    if (has(Full))
        return false;
    members.push_back({&model, elementIndex});
    model.setElementInstanced(elementIndex, true);
    // Comes after the append, because the Full test counts the members.
    membersChanged();
    return true;
}

bool MeshInstanceGroup::hasMember(const MeshInstanceMember& model) const
{
    return std::any_of(members.begin(), members.end(), [&model](const Member& m) { return m.model == &model; });
}

bool MeshInstanceGroup::removeMember(MeshInstanceMember& model)
{
    auto found = std::find_if(members.begin(), members.end(), [&model](const Member& m) { return m.model == &model; });
    if (found == members.end())
        return false;
    // Needs the leaving member's element index, so it runs before the last entry overwrites this
    // one. That swap changes the member order, which is harmless because the buffers are rebuilt
    // from the new list.
    model.setElementInstanced(found->elementIndex, false);
    *found = members.back();
    members.pop_back();
    membersChanged();
    return true;
}

bool MeshInstanceGroup::allocate(RenderCore& render)
{
    if (has(Allocated)) {
        engineLog().error("Mesh instance already allocated. Deallocate first");
        return true;
    }
    Q7Mesh& mesh = *mesh_;
    if (mesh.has(meshflag::Empty) || mesh.streams.empty())
        return true;
    const StreamDevice device = render.streamDevice();
    // The merge reads vertices and indices from the mesh's CPU data, so that data must be loaded,
    // while the mesh need not be on the device itself.
    if (!mesh.has(meshflag::DataLoaded) || !device.device || has(Failed) || members.empty())
        return false;
    const auto memberCount = static_cast<uint32_t>(members.size());
    // Matrices are read once and baked into the vertices. A member that moves later is drawn at
    // its old place until the group is rebuilt.
    std::vector<Matrix43> worlds;
    for (const Member& member : members)
        worlds.push_back(member.model->elementWorldMatrix(member.elementIndex));

    std::vector<uint32_t> list(mesh.indices.size() * memberCount);
    for (const auto& entry : mesh.ranges) {
        const MeshRangeHeader& range = entry->header;
        const Q7MeshStream* source = range.stream < mesh.streams.size() ? mesh.streams[range.stream].get() : nullptr;
        const auto stride = static_cast<uint32_t>(source ? source->count() : 0);
        for (uint32_t m = 0; m < memberCount; ++m) {
            const uint32_t offset = m * stride;
            // Each range keeps the copies of all members side by side, so one call can draw them.
            // With 2 members, a range starting at 6 with 3 indices begins at 12, and member 1
            // writes from 1 * 3 + 6 * 2 = 15.
            uint32_t* out = list.data() + m * range.indexCount + range.startIndex * memberCount;
            const uint32_t* in = mesh.indices.data() + range.startIndex;
            // One draw call has one cull mode for all members, so the members this test picks get
            // their triangles written backwards, (0, 1, 2) becoming (2, 1, 0), to keep the same
            // side visible.
            if (isRightHanded(worlds[m])) {
                for (uint32_t t = 0; t + 3 <= range.indexCount; t += 3) {
                    out[t] = in[t + 2] + offset;
                    out[t + 1] = in[t + 1] + offset;
                    out[t + 2] = in[t] + offset;
                }
            } else {
                for (uint32_t i = 0; i < range.indexCount; ++i)
                    out[i] = in[i] + offset;
            }
        }
    }

    streams.clear();
    streams.resize(mesh.streams.size());
    for (std::size_t s = 0; s < mesh.streams.size(); ++s) {
        const Q7MeshStream* source = mesh.streams[s].get();
        if (!source)
            continue;
        const int count = source->count();
        streams[s] = copyStream(*source, device, count * static_cast<int>(memberCount));
        Q7MeshStream* target = streams[s].get();
        if (!target)
            continue;
        for (uint32_t m = 0; m < memberCount; ++m) {
            const Matrix43& world = worlds[m];
            for (int v = 0; v < count; ++v) {
                // Must match the offset added to the indices above: with 100 vertices per member,
                // vertex 5 of member 2 lands at 205.
                const int at = static_cast<int>(m) * count + v;
                Vector value;
                source->getPosition(v, value);
                target->setPosition(at, transformPoint(value, world));
                if (source->hasNormal()) {
                    source->getNormal(v, value);
                    target->setNormal(at, rotateVector(value, world));
                }
                if (source->hasBinormal()) {
                    source->getBinormal(v, value);
                    target->setBinormal(at, rotateVector(value, world));
                }
                StreamUv uv;
                source->getBaseUv(v, uv);
                target->setBaseUv(at, uv);
                if (source->hasLightmapUv()) {
                    source->getLightmapUv(v, uv);
                    target->setLightmapUv(at, uv);
                }
                if (source->hasColor()) {
                    uint32_t colour = 0;
                    source->getColor(v, colour);
                    target->setColor(at, colour);
                }
            }
        }
    }
    createBuffers(streams, device, DXVertexStream::Dynamic);
    const bool indexed = mesh.allocateIndices(render, indexStream, list, nullptr, nullptr);
    // One usable stream is enough; ranges on a missing stream are refused in draw.
    if (!indexed || std::none_of(streams.begin(), streams.end(), [](const auto& s) { return s != nullptr; })) {
        // Not deallocate, which refuses to run while Allocated is unset.
        releaseBuffers();
        flags |= Failed;
        return false;
    }
    flags |= Allocated;
    return true;
}

bool MeshInstanceGroup::deallocate()
{
    if (!has(Allocated))
        return engineLog().error("Can't deallocate mesh instance: allocate first");
    releaseBuffers();
    flags &= ~Allocated;
    return true;
}

// Leaves the flags to the caller: deallocate clears Allocated afterwards, and the failure path in
// allocate has not set it yet.
void MeshInstanceGroup::releaseBuffers()
{
    releaseStreams(streams);
    indexStream.release();
}

bool MeshInstanceGroup::draw(RenderCore& render, int range)
{
    if (!has(Allocated) && !allocate(render))
        return false;
    // An empty mesh makes allocate return true with nothing built, so the bit is tested again.
    if (!has(Allocated))
        return false;
    lastUse = render.textures().now();
    const Q7Mesh& mesh = *mesh_;
    if (range < 0 || static_cast<std::size_t>(range) >= mesh.ranges.size())
        return false;
    const MeshRangeHeader& header = mesh.ranges[static_cast<std::size_t>(range)]->header;
    // There is no fallback to the mesh's stream as in the skinned instance: it holds a single
    // untransformed copy, which the merged indices would overrun.
    if (header.stream >= streams.size() || !streams[header.stream])
        return false;
    const auto memberCount = static_cast<uint32_t>(members.size());
    // All three numbers grow with the group: for 2 members, a range of 100 vertices and 20
    // triangles starting at index 30 is drawn as 200 vertices and 40 triangles from index 60.
    return drawIndexedTriangles(render, streams[header.stream]->deviceStream, indexStream,
                                header.vertexCount * memberCount, header.startIndex * memberCount,
                                header.triangleCount * memberCount);
}
