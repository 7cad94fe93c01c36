// Cloths over Bullet soft bodies.

#include "platform/physics/Cloth.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include <BulletSoftBody/btSoftBodyHelpers.h>
#include <BulletSoftBody/btSoftRigidDynamicsWorld.h>

#include "platform/physics/Actor.h"
#include "platform/physics/BulletBridge.h"
#include "platform/physics/Cooking.h"
#include "platform/physics/Scene.h"
#include "platform/physics/Sdk.h"

namespace platform::physics {

namespace {

// Writes one element of a caller's interleaved buffer. The byte copy asks no alignment of base or
// stride, and the offset is worked out in size_t so that a large index cannot wrap in 32 bits:
// stride 32 and index 3 write at byte 96.
template <typename T>
void put(void* base, std::uint32_t stride, std::uint32_t index, const T& value)
{
    std::memcpy(static_cast<std::uint8_t*>(base) + std::size_t(stride) * index, &value, sizeof value);
}

// Only three floats go out. A btVector3 has a fourth, which would overwrite whatever follows the
// position in a tightly packed vertex.
void putVec(void* base, std::uint32_t stride, std::uint32_t index, const btVector3& v)
{
    const float xyz[3] = {v.x(), v.y(), v.z()};
    put(base, stride, index, xyz);
}

}  // namespace

// Range test that create() runs before anything is built. NaN fails each float test here, since
// its comparisons are false. A tear factor has to be above 1, because at 1 a link would be at its
// breaking length while at rest.
bool ClothDesc::isValid() const
{
    auto nonNegative = [](float v) { return std::isfinite(v) && v >= 0; };
    return clothMesh && isFinite(globalPose.t) && nonNegative(thickness) && density > 0 && std::isfinite(density) &&
           nonNegative(bendingStiffness) && bendingStiffness <= 1 && nonNegative(stretchingStiffness) && stretchingStiffness <= 1 &&
           nonNegative(dampingCoefficient) && dampingCoefficient <= 1 && nonNegative(friction) && friction <= 1 &&
           nonNegative(attachmentResponseCoefficient) && attachmentResponseCoefficient <= 1 && std::isfinite(attachmentTearFactor) &&
           attachmentTearFactor > 1 && std::isfinite(tearFactor) && tearFactor > 1 && solverIterations >= 1 &&
           solverIterations <= MaxSolverIterations && collisionGroup < GroupCount;
}

// Returns null, after a report to the scene, when the descriptor or its mesh is refused. The
// constructor repeats none of these tests and relies on them, so cloths are to be made through
// here.
std::unique_ptr<Cloth> Cloth::create(Scene& scene, const ClothDesc& desc)
{
    if (!desc.isValid()) {
        scene.reportInvalid("createCloth: invalid cloth descriptor");
        return nullptr;
    }
    // The descriptor holds a raw mesh pointer. The SDK turns it into shared ownership, which the
    // cloth keeps for its whole life.
    std::shared_ptr<ClothMesh> mesh = scene.getPhysicsSDK().sharedClothMesh(desc.clothMesh);
    if (!mesh) {
        scene.reportInvalid("createCloth: the cloth mesh is not one of this SDK's");
        return nullptr;
    }
    // The constructor uses the welding table to index particles without a bounds test, so a table
    // that does not fit the particles has to stop here.
    if (!mesh->weldingConsistent()) {
        scene.reportInvalid("createCloth: the cloth mesh's welded vertices do not match its particles");
        return nullptr;
    }
    return std::make_unique<Cloth>(scene, desc, std::move(mesh));
}

Cloth::Cloth(Scene& scene, const ClothDesc& desc, std::shared_ptr<ClothMesh> mesh)
    : userData(desc.userData), scene_(scene), desc_(desc), mesh_(std::move(mesh))
{
    // The pose is baked into the particles: nodes live in world space and the body has no separate
    // transform to apply later.
    std::vector<btScalar> points;
    points.reserve(mesh_->points.size() * 3);
    for (Vec3 p : mesh_->points) {
        Vec3 w = desc.globalPose.transform(p);
        points.insert(points.end(), {w.x, w.y, w.z});
    }
    std::vector<int> triangles(mesh_->indices.begin(), mesh_->indices.end());
    btSoftBodyWorldInfo& info = scene_.world().getWorldInfo();
    // The last argument keeps Bullet from shuffling the links. Their order has to be the same for
    // each cloth made from the same mesh, as replayTears finds a broken link by walking them in
    // order.
    body_.reset(btSoftBodyHelpers::CreateFromTriMesh(info, points.data(), triangles.data(),
                                                     static_cast<int>(triangles.size() / 3), false));
    // Every particle is a node, also those past the last one a triangle names.
    for (std::size_t i = std::size_t(body_->m_nodes.size()); i < mesh_->points.size(); ++i)
        body_->appendNode(btVector3(points[3 * i], points[3 * i + 1], points[3 * i + 2]), 0);
    // Maps each receive-buffer vertex to its particle. Without a welding table vertex v is
    // particle v; with one, several vertices may share a particle, for instance along a texture
    // seam.
    for (std::uint32_t v = 0; v < mesh_->renderVertexCount(); ++v)
        renderNodes_.push_back(static_cast<int>(mesh_->vertexParticles.empty() ? v : mesh_->vertexParticles[v]));
    // Holds three receive-buffer vertices per face, in face order. splitVertex and
    // fillReceiveBuffers both find corner k of face f at f * 3 + k.
    renderCorners_ = mesh_->renderIndices.empty() ? mesh_->indices : mesh_->renderIndices;
    btSoftBody::Material* material = body_->m_materials[0];
    material->m_kLST = desc.stretchingStiffness;
    if (desc.flags & (clothflag::Bending | clothflag::BendingOrtho)) {
        // Bending links get a material of their own so that their stiffness does not change that
        // of the links along the triangle edges. The distance of 2 joins particles that are two
        // links apart.
        btSoftBody::Material* bending = body_->appendMaterial();
        bending->m_kLST = desc.bendingStiffness;
        body_->generateBendingConstraints(2, bending);
    }
    body_->m_cfg.kDP = desc.flags & clothflag::Damping ? desc.dampingCoefficient : 0.0f;
    body_->m_cfg.kDF = desc.friction;
    body_->m_cfg.piterations = static_cast<int>(desc.solverIterations);
    body_->m_cfg.collisions = btSoftBody::fCollision::SDF_RS;
    if (desc.flags & clothflag::SelfCollision)
        body_->m_cfg.collisions |= btSoftBody::fCollision::VF_SS;
    // A thickness of 0 is valid, but the collision margin is kept at 0.001 or more.
    body_->getCollisionShape()->setMargin(std::max(desc.thickness, 0.001f));
    // Mass: density per unit of area, spread over the faces.
    btScalar area = 0;
    // Half the length of the cross product of two edges is the triangle's area. A right triangle
    // with legs 2 and 1 gives 2 * 0.5 = 1, and at density 0.5 it adds 0.5 to the mass.
    for (int i = 0; i < body_->m_faces.size(); ++i) {
        const btSoftBody::Face& f = body_->m_faces[i];
        area += (f.m_n[1]->m_x - f.m_n[0]->m_x).cross(f.m_n[2]->m_x - f.m_n[0]->m_x).length() * 0.5f;
    }
    body_->setTotalMass(std::max(area * desc.density, btScalar(1e-3)), true);
    // A particle on no face of any area gets no mass from them: it stays where it is.
    for (int i = 0; i < body_->m_nodes.size(); ++i)
        if (!std::isfinite(body_->m_nodes[i].m_im))
            body_->m_nodes[i].m_im = 0;
    // Taken before attach(), which sets held particles' inverse mass to 0. setAttachments needs
    // these values to give a particle its weight back when it is let go.
    for (int i = 0; i < body_->m_nodes.size(); ++i)
        freeInverseMasses_.push_back(body_->m_nodes[i].m_im);
    attach();
    // The rest shape is the mesh's, fixed now rather than at the first step, so
    // that particles placed before that step (a restored cloth's) keep it.
    body_->updateConstants();
    body_->m_bUpdateRtCst = false;
    body_->setUserIndex(ClothTag);
    body_->setUserPointer(this);
    scene_.world().addSoftBody(body_.get(), desc.collisionGroup, -1);
}

// The world has to forget the soft body while it still exists; body_ is freed only after this
// destructor's body has run.
Cloth::~Cloth() { scene_.world().removeSoftBody(body_.get()); }

// Chooses a hold for each attached vertex from where the actors are at this moment. An anchor lets
// the cloth pull back on the actor; a carried particle has no mass and follows the actor; a
// particle with no actor around it is fixed in the world.
void Cloth::attach()
{
    // Attached vertices inside a dynamic actor hold to it; the others hold to the world.
    const bool twoWay = (desc_.flags & clothflag::CollisionTwoway) && desc_.attachmentResponseCoefficient > 0;
    body_->m_cfg.kAHR = 1.0f;
    for (std::size_t i = 0; i < mesh_->vertexFlags.size() && int(i) < body_->m_nodes.size(); ++i) {
        if (!(mesh_->vertexFlags[i] & clothvertexflag::Attached))
            continue;
        const int node = static_cast<int>(i);
        const btVector3 at = body_->m_nodes[node].m_x;
        Actor* holder = nullptr;
        // The first dynamic actor in scene order whose bounds, widened by the thickness, contain
        // the particle wins. The test uses the axis-aligned box, so a particle near a rotated
        // shape can be taken without touching it.
        for (std::uint32_t a = 0; a < scene_.getNbActors() && !holder; ++a) {
            Actor* actor = scene_.getActor(a);
            const Bounds3 b = actor->getShape().getWorldBounds();
            const float t = desc_.thickness;
            if (actor->isDynamic() && at.x() >= b.min.x - t && at.y() >= b.min.y - t && at.z() >= b.min.z - t &&
                at.x() <= b.max.x + t && at.y() <= b.max.y + t && at.z() <= b.max.z + t)
                holder = actor;
        }
        if (holder && twoWay) {
            body_->appendAnchor(node, &holder->body(), true, std::min(desc_.attachmentResponseCoefficient, 1.0f));
            continue;
        }
        body_->setMass(node, 0);
        if (holder) {
            // Stored in the body's centre-of-mass frame, the same frame carryAttached uses to
            // bring it back to world space.
            const btVector3 local = holder->body().getCenterOfMassTransform().invXform(at);
            carried_.push_back({node, holder, {local.x(), local.y(), local.z()}});
        }
    }
}

// Works out each attached vertex's hold from the live body, not from the descriptor. The result
// can go to setAttachments on another cloth of the same mesh once the actor pointers name that
// cloth's actors.
std::vector<ClothAttachment> Cloth::getAttachments() const
{
    std::vector<ClothAttachment> attachments;
    for (std::size_t i = 0; i < mesh_->vertexFlags.size() && int(i) < body_->m_nodes.size(); ++i) {
        if (!(mesh_->vertexFlags[i] & clothvertexflag::Attached))
            continue;
        ClothAttachment& a = attachments.emplace_back();
        a.node = static_cast<std::uint32_t>(i);
        const btSoftBody::Node& node = body_->m_nodes[int(i)];
        // A first answer from the mass alone, which the searches below replace. A carried particle
        // also has an inverse mass of 0, so its entry in carried_ has to be looked up afterwards.
        a.hold = node.m_im == 0 ? ClothHold::World : ClothHold::Loose;
        for (const Carried& c : carried_)
            if (c.node == int(i)) {
                a.hold = ClothHold::Carried;
                a.actor = c.actor;
                a.local = {c.local[0], c.local[1], c.local[2]};
            }
        const btAlignedObjectArray<btSoftBody::Anchor>& anchors = body_->m_anchors;
        for (int k = 0; k < anchors.size(); ++k)
            if (anchors[k].m_node == &node)
                for (std::uint32_t n = 0; n < scene_.getNbActors(); ++n)
                    if (&scene_.getActor(n)->body() == anchors[k].m_body) {
                        a.hold = ClothHold::Anchored;
                        a.actor = scene_.getActor(n);
                        a.local = fromBt(anchors[k].m_local);
                    }
    }
    return attachments;
}

// Replaces the holds of the listed particles and leaves the others as they are. The whole list is
// tested before anything changes, so false means an untouched cloth. A particle listed twice, one
// the mesh does not mark as attached, or an actor given or missing against the kind of hold
// refuses the list.
bool Cloth::setAttachments(const std::vector<ClothAttachment>& attachments)
{
    std::vector<bool> listed(std::size_t(body_->m_nodes.size()), false);
    for (const ClothAttachment& a : attachments) {
        const bool held = a.hold == ClothHold::Carried || a.hold == ClothHold::Anchored;
        if (a.node >= mesh_->vertexFlags.size() || a.node >= listed.size() ||
            !(mesh_->vertexFlags[a.node] & clothvertexflag::Attached) || listed[a.node] ||
            held != (a.actor != nullptr) || (held && !a.actor->isDynamic()) || !isFinite(a.local))
            return false;
        listed[a.node] = true;
    }
    // What held the listed particles goes; each gets its own mass back first.
    std::erase_if(carried_, [&](const Carried& c) { return listed[std::size_t(c.node)]; });
    btAlignedObjectArray<btSoftBody::Anchor>& anchors = body_->m_anchors;
    // Walks backwards because removal swaps the last anchor into the gap; that one has already
    // been looked at. The node's attach mark goes with its anchor.
    for (int k = anchors.size() - 1; k >= 0; --k)
        if (listed[std::size_t(anchors[k].m_node - &body_->m_nodes[0])]) {
            anchors[k].m_node->m_battach = 0;
            anchors.swap(k, anchors.size() - 1);
            anchors.pop_back();
        }
    for (const ClothAttachment& a : attachments) {
        btSoftBody::Node& node = body_->m_nodes[int(a.node)];
        // Starts from the free mass whatever held the particle before. Loose and anchored
        // particles keep it, as an anchor needs a particle that can move; the other two holds set
        // it to 0 again.
        node.m_im = freeInverseMasses_[a.node];
        if (a.hold == ClothHold::World || a.hold == ClothHold::Carried)
            node.m_im = 0;
        if (a.hold == ClothHold::Carried)
            carried_.push_back({int(a.node), a.actor, {a.local.x, a.local.y, a.local.z}});
        if (a.hold == ClothHold::Anchored)
            body_->appendAnchor(int(a.node), &a.actor->body(), toBt(a.local), true,
                                std::min(desc_.attachmentResponseCoefficient, 1.0f));
    }
    // The masses changed: the links' constants follow, their rest lengths stay.
    body_->updateLinkConstants();
    body_->m_bUpdateRtCst = false;
    return true;
}

// Sets the velocity as well as the position, so that the links see the particle moving with its
// actor, including the speed that the actor's spin gives at that point.
void Cloth::carryAttached()
{
    // One-way attached vertices have no mass of their own: they go where their actor takes them.
    for (const Carried& c : carried_) {
        const btRigidBody& holder = c.actor->body();
        btSoftBody::Node& n = body_->m_nodes[c.node];
        n.m_x = holder.getCenterOfMassTransform() * btVector3(c.local[0], c.local[1], c.local[2]);
        n.m_v = holder.getVelocityInLocalPoint(n.m_x - holder.getCenterOfMassPosition());
    }
}

// Has to run while the actor still has its body and before the next step, since both lists point
// at them. Afterwards a carried particle stays fixed where it is, because its mass is not given
// back, while an anchored one swings free.
void Cloth::actorReleased(const Actor& actor)
{
    for (const Carried& c : carried_)
        if (c.actor == &actor)
            body_->m_nodes[c.node].m_v.setZero();
    std::erase_if(carried_, [&](const Carried& c) { return c.actor == &actor; });
    btAlignedObjectArray<btSoftBody::Anchor>& anchors = body_->m_anchors;
    for (int i = anchors.size() - 1; i >= 0; --i)
        if (anchors[i].m_body == &actor.body()) {
            anchors[i].m_node->m_battach = 0;
            anchors.swap(i, anchors.size() - 1);
            anchors.pop_back();
        }
}

std::uint32_t Cloth::getNumberOfParticles() const { return static_cast<std::uint32_t>(body_->m_nodes.size()); }

std::vector<Vec3> Cloth::getPositions() const
{
    std::vector<Vec3> positions;
    for (int i = 0; i < body_->m_nodes.size(); ++i)
        positions.push_back(fromBt(body_->m_nodes[i].m_x));
    return positions;
}

// Takes one position per particle in particle order, copies made by tears included. A torn cloth's
// positions therefore fit a new one only after replayTears; any other count returns false and
// changes nothing.
bool Cloth::setPositions(const std::vector<Vec3>& positions)
{
    if (positions.size() != std::size_t(body_->m_nodes.size()))
        return false;
    for (int i = 0; i < body_->m_nodes.size(); ++i) {
        body_->m_nodes[i].m_x = toBt(positions[std::size_t(i)]);
        // The previous position follows too, otherwise the solver could read the jump as movement
        // and turn it into speed.
        body_->m_nodes[i].m_q = body_->m_nodes[i].m_x;
    }
    body_->updateBounds();
    return true;
}

std::vector<Vec3> Cloth::getVelocities() const
{
    std::vector<Vec3> velocities;
    for (int i = 0; i < body_->m_nodes.size(); ++i)
        velocities.push_back(fromBt(body_->m_nodes[i].m_v));
    return velocities;
}

bool Cloth::setVelocities(const std::vector<Vec3>& velocities)
{
    if (velocities.size() != std::size_t(body_->m_nodes.size()))
        return false;
    for (int i = 0; i < body_->m_nodes.size(); ++i)
        body_->m_nodes[i].m_v = toBt(velocities[std::size_t(i)]);
    return true;
}

Bounds3 Cloth::getWorldBounds() const
{
    btVector3 min;
    btVector3 max;
    body_->getAabb(min, max);
    return {fromBt(min), fromBt(max)};
}

bool Cloth::isSleeping() const { return body_->getActivationState() == ISLAND_SLEEPING; }

// To be called before the world advances, with the length of that same step. Attached particles
// are carried whether or not the cloth has gravity.
void Cloth::beforeStep(float step)
{
    carryAttached();
    if (desc_.flags & clothflag::Gravity)
        return;
    // The soft body adds the world's gravity to every particle that has mass; this takes it away first.
    const btVector3 cancel = -scene_.world().getWorldInfo().m_gravity * step;
    for (int i = 0; i < body_->m_nodes.size(); ++i)
        if (body_->m_nodes[i].m_im > 0)
            body_->m_nodes[i].m_v += cancel;
}

// With 10 receive-buffer vertices, two of them on one end and one on the other, the tear needs
// room for 13. A buffer the caller did not supply sets no limit.
bool Cloth::roomForTear(int end0, int end1) const
{
    // A tear splits at most its two end particles, and each receive-buffer
    // vertex on them at most once: that many more vertices and parent indices.
    const MeshData& m = desc_.meshData;
    std::size_t vertices = renderNodes_.size();
    for (int node : renderNodes_)
        vertices += node == end0 || node == end1;
    return (!(m.verticesPosBegin || m.verticesNormalBegin) || vertices <= m.maxVertices) &&
           (!m.parentIndicesBegin || vertices <= m.maxParentIndices);
}

// Breaks one link along a triangle edge. On false nothing has changed: the link is still there and
// can be refused again at later steps, which is why the report is made once per cloth.
bool Cloth::tearLink(int link)
{
    btSoftBody& b = *body_;
    // Indices rather than node pointers, because splitting the first end can move the node array
    // before the second is handled.
    const int end0 = static_cast<int>(b.m_links[link].m_n[0] - &b.m_nodes[0]);
    const int end1 = static_cast<int>(b.m_links[link].m_n[1] - &b.m_nodes[0]);
    if (!roomForTear(end0, end1)) {
        if (!tearRefusalReported_)
            scene_.reportInvalid("cloth tear refused: the receive buffers are full");
        tearRefusalReported_ = true;
        return false;
    }
    // The link goes from the soft body; each end whose faces no longer hang together through links splits in two.
    tears_.push_back({{std::uint32_t(end0), std::uint32_t(end1)}, false});
    b.m_links.swap(link, b.m_links.size() - 1);
    b.m_links.pop_back();
    splitVertex(end0);
    splitVertex(end1);
    b.updateLinkConstants();
    // With this flag set, the next step would take the stretched links' current lengths as their
    // rest lengths.
    b.m_bUpdateRtCst = false;
    return true;
}

// Gives each separate part of the faces around a particle its own copy. In a closed ring of six
// faces, one cut edge leaves the ring connected the other way round and nothing splits; a second
// cut makes two parts, and one of them gets a copy.
void Cloth::splitVertex(int vertex)
{
    btSoftBody& b = *body_;
    const btSoftBody::Node* node = &b.m_nodes[vertex];
    std::vector<int> fan;
    for (int f = 0; f < b.m_faces.size(); ++f) {
        const btSoftBody::Face& face = b.m_faces[f];
        if (face.m_n[0] == node || face.m_n[1] == node || face.m_n[2] == node)
            fan.push_back(f);
    }
    auto linked = [&](const btSoftBody::Node* other) {
        for (int l = 0; l < b.m_links.size(); ++l) {
            const btSoftBody::Link& link = b.m_links[l];
            // Bending links do not count: they join particles across triangles, not along a shared
            // edge.
            if (!link.m_bbending && ((link.m_n[0] == node && link.m_n[1] == other) || (link.m_n[1] == node && link.m_n[0] == other)))
                return true;
        }
        return false;
    };
    // Faces around the vertex hang together where they share a linked edge from it.
    std::vector<std::size_t> group(fan.size());
    for (std::size_t i = 0; i < fan.size(); ++i)
        group[i] = i;
    // Finds the face that stands for a part and shortens the chain on the way, so that later
    // lookups are quicker.
    auto root = [&](std::size_t i) {
        while (group[i] != i)
            i = group[i] = group[group[i]];
        return i;
    };
    for (std::size_t i = 0; i < fan.size(); ++i)
        for (std::size_t j = i + 1; j < fan.size(); ++j)
            for (const btSoftBody::Node* w : b.m_faces[fan[i]].m_n)
                if (w != node && (b.m_faces[fan[j]].m_n[0] == w || b.m_faces[fan[j]].m_n[1] == w || b.m_faces[fan[j]].m_n[2] == w) &&
                    linked(w))
                    group[root(i)] = root(j);
    // The part with the first face keeps the old particle. For parts {0, 1} and {2, 3}, faces 2
    // and 3 move to a copy.
    const std::size_t kept = fan.empty() ? 0 : root(0);
    std::vector<std::size_t> moved;
    for (std::size_t i = 0; i < fan.size(); ++i)
        if (root(i) != kept && std::find(moved.begin(), moved.end(), root(i)) == moved.end())
            moved.push_back(root(i));
    for (std::size_t part : moved) {
        // A copy of the vertex for this part of its faces, and the links along them.
        b.appendNode(b.m_nodes[vertex].m_x, 1);
        const int copy = b.m_nodes.size() - 1;
        btSoftBody::Node& original = b.m_nodes[vertex];
        btSoftBody::Node& split = b.m_nodes[copy];
        split.m_q = original.m_q;
        split.m_v = original.m_v;
        split.m_im = original.m_im;
        node = &original;
        // This part's receive-buffer vertices on the old particle and what they became.
        std::vector<std::pair<std::uint32_t, std::uint32_t>> remapped;
        for (std::size_t i = 0; i < fan.size(); ++i) {
            if (root(i) != part)
                continue;
            btSoftBody::Face& face = b.m_faces[fan[i]];
            for (std::size_t k = 0; k < 3; ++k) {
                if (face.m_n[k] != node)
                    continue;
                face.m_n[k] = &split;
                std::uint32_t& corner = renderCorners_[std::size_t(fan[i]) * 3 + k];
                // Faces of one part that shared a vertex have to go on sharing it, so each old
                // vertex is converted once and the result used again.
                auto done = std::find_if(remapped.begin(), remapped.end(), [&](const auto& r) { return r.first == corner; });
                if (done == remapped.end()) {
                    // A vertex still used by a face outside this part needs a duplicate; one that
                    // only this part uses can simply move to the new particle.
                    bool keptElsewhere = false;
                    for (std::size_t j = 0; j < fan.size() && !keptElsewhere; ++j)
                        if (root(j) != part)
                            for (std::size_t c = 0; c < 3; ++c)
                                keptElsewhere = keptElsewhere || renderCorners_[std::size_t(fan[j]) * 3 + c] == corner;
                    done = remapped.insert(remapped.end(), {corner, splitRenderVertex(corner, copy, keptElsewhere)});
                }
                corner = done->second;
            }
            for (int l = 0; l < b.m_links.size(); ++l) {
                btSoftBody::Link& link = b.m_links[l];
                for (int k = 0; k < 2; ++k) {
                    btSoftBody::Node* other = link.m_n[1 - k];
                    // Moves the links that run along this part's faces. Bending links stay on the
                    // old particle.
                    if (link.m_n[k] == node && !link.m_bbending &&
                        (face.m_n[0] == other || face.m_n[1] == other || face.m_n[2] == other))
                        link.m_n[k] = &split;
                }
            }
        }
    }
}

// Returns the vertex the torn part should use: the same one, now on the new particle, or a new one
// at the end of the list. The mesh's own vertices therefore never change number.
std::uint32_t Cloth::splitRenderVertex(std::uint32_t vertex, int split, bool keptElsewhere)
{
    if (!keptElsewhere) {
        renderNodes_[vertex] = split;
        return vertex;
    }
    renderNodes_.push_back(split);
    // Grows together with renderNodes_, so entry n belongs to vertex n past the mesh's own. The
    // parent may itself come from an earlier tear.
    tornParents_.push_back(vertex);
    return static_cast<std::uint32_t>(renderNodes_.size() - 1);
}

// Splits no particle and adds no vertex, so unlike tearLink it needs no room in the receive
// buffers.
void Cloth::breakBendingLink(int link)
{
    // A bending link across the tear just breaks.
    btSoftBody& b = *body_;
    const btSoftBody::Link& l = b.m_links[link];
    tears_.push_back({{std::uint32_t(l.m_n[0] - &b.m_nodes[0]), std::uint32_t(l.m_n[1] - &b.m_nodes[0])}, true});
    b.m_links.swap(link, b.m_links.size() - 1);
    b.m_links.pop_back();
}

// Brings a newly made cloth to the torn shape of another from the same descriptor. Each break goes
// through the usual methods, so it is recorded again and still needs room in the receive buffers.
// On false the breaks before the failing one remain.
bool Cloth::replayTears(const std::vector<ClothTear>& tears)
{
    btSoftBody& b = *body_;
    for (const ClothTear& tear : tears) {
        // The links' order is the one the first cloth had at each break, so the
        // link found is the one that broke there, and the splits number the
        // new particles and vertices as they were numbered then.
        int found = -1;
        for (int l = 0; l < b.m_links.size() && found < 0; ++l) {
            const btSoftBody::Link& link = b.m_links[l];
            if ((link.m_bbending != 0) == tear.bending && link.m_n[0] - &b.m_nodes[0] == std::ptrdiff_t(tear.node[0]) &&
                link.m_n[1] - &b.m_nodes[0] == std::ptrdiff_t(tear.node[1]))
                found = l;
        }
        if (found < 0)
            return false;
        if (tear.bending)
            breakBendingLink(found);
        else if (!tearLink(found))
            return false;
    }
    return true;
}

// Tearing needs both the cloth's flag and the mesh's. Bending links break at the same stretch as
// edge links.
void Cloth::afterStep()
{
    if (!(desc_.flags & clothflag::Tearable) || !(mesh_->flags & clothmeshflag::Tearable))
        return;
    btSoftBody& b = *body_;
    const btScalar factor2 = desc_.tearFactor * desc_.tearFactor;
    for (int i = 0; i < b.m_links.size(); ++i) {
        const btSoftBody::Link& l = b.m_links[i];
        // Compares squares to spare a root; m_c1 is the squared rest length. With a factor of 1.5
        // and a rest length of 2, the limit is 2.25 * 4 = 9, so the link breaks when longer than
        // 3.
        if ((l.m_n[0]->m_x - l.m_n[1]->m_x).length2() <= factor2 * l.m_c1)
            continue;
        if (l.m_bbending) {
            breakBendingLink(i);
            --i;
            continue;
        }
        if (!tearLink(i))
            return;
    }
}

// Copies the present state into the caller's buffers, whose memory has to stay valid as long as
// this is called. Each buffer is optional, and what does not fit is cut off.
void Cloth::fillReceiveBuffers()
{
    const MeshData& m = desc_.meshData;
    btSoftBody& b = *body_;
    // Each receive-buffer vertex is written at its particle.
    const std::uint32_t nodes = std::min<std::uint32_t>(static_cast<std::uint32_t>(renderNodes_.size()), m.maxVertices);
    std::uint32_t dirty = 0;
    if (m.verticesPosBegin || m.verticesNormalBegin) {
        for (std::uint32_t i = 0; i < nodes; ++i) {
            const btSoftBody::Node& node = b.m_nodes[renderNodes_[i]];
            if (m.verticesPosBegin)
                putVec(m.verticesPosBegin, m.verticesPosByteStride, i, node.m_x);
            if (m.verticesNormalBegin)
                putVec(m.verticesNormalBegin, m.verticesNormalByteStride, i, node.m_n);
        }
        if (m.numVerticesPtr)
            *m.numVerticesPtr = nodes;
        dirty |= (m.verticesPosBegin ? dirtyflag::VerticesPos : 0) | (m.verticesNormalBegin ? dirtyflag::VerticesNormal : 0);
    }
    if (m.indicesBegin) {
        // Whole triangles only: room for 10 indices gives 3 faces and a count of 9.
        std::uint32_t faces = std::min<std::uint32_t>(static_cast<std::uint32_t>(b.m_faces.size()), m.maxIndices / 3);
        for (std::uint32_t f = 0; f < faces; ++f)
            for (std::uint32_t k = 0; k < 3; ++k)
                put(m.indicesBegin, m.indicesByteStride, f * 3 + k, renderCorners_[std::size_t(f) * 3 + k]);
        if (m.numIndicesPtr)
            *m.numIndicesPtr = faces * 3;
        dirty |= dirtyflag::Indices;
    }
    if (m.parentIndicesBegin) {
        // A mesh vertex is its own parent; a torn one names the vertex it was split from.
        const std::uint32_t meshVertices = static_cast<std::uint32_t>(renderNodes_.size()) - getTornVertexCount();
        std::uint32_t parents = std::min(nodes, m.maxParentIndices);
        for (std::uint32_t i = 0; i < parents; ++i)
            put(m.parentIndicesBegin, m.parentIndicesByteStride, i, i < meshVertices ? i : tornParents_[i - meshVertices]);
        if (m.numParentIndicesPtr)
            *m.numParentIndicesPtr = parents;
        dirty |= dirtyflag::ParentIndices;
    }
    // The flags are replaced, not added to: they tell what this call wrote.
    if (m.dirtyBufferFlagsPtr)
        *m.dirtyBufferFlagsPtr = dirty;
}

// Gives the creation descriptor with the current userData. Positions, velocities, tears and
// attachments are not in it and have to be saved through their own getters.
ClothDesc Cloth::saveToDesc() const
{
    ClothDesc desc = desc_;
    desc.userData = userData;
    return desc;
}

}  // namespace platform::physics
