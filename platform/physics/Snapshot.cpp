// Snapshot form: "PSNP", version, id, meshes, then per scene its descriptor,
// tables, materials, actors, joints and cloths (with their tears and
// attachments from version 4 on). One field list per record serves both
// directions; the reader bounds every count, index and enum.

#include "platform/physics/Snapshot.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <set>
#include <type_traits>

#include "platform/physics/Sdk.h"

namespace platform::physics {

namespace {

// Carries the SDK's whole state through four stages: extraction from live scenes into plain
// records, saving to bytes, loading, and instantiation into an SDK. Live objects point at one
// another; the records hold indices instead, taken during extraction and turned back into pointers
// during instantiation. Saving and loading walk the same fields templates, with a Writer or a
// Reader as the IO, so the order of statements in them is the binary layout. Loading and
// instantiation both run consistent() first, and the code after it indexes meshes and actors on
// the strength of that test.
constexpr std::uint32_t Magic = 0x504E5350;  // "PSNP"
// Version 4 adds the cloths' tears; version 3 snapshots, which have none, still load.
constexpr std::uint32_t Version = 4;
constexpr std::uint32_t OldestVersion = 3;
// Upper bound for the element count of one list, 1,048,576, tested by the reader before it resizes
// a vector.
constexpr std::uint32_t MaxStreamCount = 1u << 20;
// In bytes. The writer cuts text to this length and the reader refuses more, so a string that was
// saved passes the reader's limit.
constexpr std::uint32_t MaxText = 4096;

// Appends each value to a caller's byte vector, which must outlive it. It offers the same calls as
// Reader, so one template can drive either.
class Writer {
public:
    explicit Writer(std::vector<std::uint8_t>& out) : out_(out) {}

    template <typename T>
        requires std::is_arithmetic_v<T>
    void operator()(T& value)
    {
        // Copies the value's bytes as they lie in memory, with no conversion of byte order and no
        // padding between fields.
        const auto* bytes = reinterpret_cast<const std::uint8_t*>(&value);
        out_.insert(out_.end(), bytes, bytes + sizeof value);
    }
    // Chosen over the template because a non-template overload wins an equal match; it fixes a
    // bool at one byte, 0 or 1, which the reader insists on.
    void operator()(bool& value)
    {
        std::uint8_t byte = value ? 1 : 0;
        (*this)(byte);
    }
    void operator()(std::string& text)
    {
        // The size written is that of the cut text: a 5000-byte string goes out as the count 4096
        // and its first 4096 bytes.
        auto size = static_cast<std::uint32_t>(std::min<std::size_t>(text.size(), MaxText));
        (*this)(size);
        out_.insert(out_.end(), text.begin(), text.begin() + size);
    }
    // Counts go first; the writer knows them.
    std::uint32_t count(std::size_t size)
    {
        auto n = static_cast<std::uint32_t>(size);
        (*this)(n);
        return n;
    }
    // Writing has no failing state, so the ok() tests in the shared templates pass straight
    // through.
    bool ok() const { return true; }
    // Known at compile time, so that list() resizes its vector only when reading.
    static constexpr bool reading = false;
    std::uint32_t version = Version;

private:
    std::vector<std::uint8_t>& out_;
};

// Reads values from a span it does not own. Failure is sticky: once ok_ is false it stays so,
// further numbers come out as zero, and nothing is thrown. Callers may therefore read a whole
// record and test ok() afterwards.
class Reader {
public:
    explicit Reader(std::span<const std::uint8_t> in) : in_(in) {}

    template <typename T>
        requires std::is_arithmetic_v<T>
    void operator()(T& value)
    {
        // A failed read leaves zero rather than the old value, so a size or count that could not
        // be read acts as 0.
        if (!take(&value, sizeof value))
            value = T{};
    }
    void operator()(bool& value)
    {
        std::uint8_t byte = 0;
        (*this)(byte);
        // Any byte but 0 and 1 marks the snapshot as damaged: a 2 gives false and clears ok_.
        if (byte > 1)
            ok_ = false;
        value = byte == 1;
    }
    void operator()(std::string& text)
    {
        std::uint32_t size = 0;
        (*this)(size);
        // Compares with the bytes left instead of adding to position_, which could wrap. position_
        // never passes the end, so the subtraction cannot go below zero.
        if (size > MaxText || size > in_.size() - position_) {
            ok_ = false;
            return;
        }
        text.assign(reinterpret_cast<const char*>(in_.data() + position_), size);
        position_ += size;
    }
    // The argument is unused; it is there so that list() can call Writer and Reader alike.
    std::uint32_t count(std::size_t)
    {
        std::uint32_t n = 0;
        (*this)(n);
        // Every element takes at least one byte, so a count above the bytes left cannot be true.
        // With 100 bytes left a count of 500 is refused before list() allocates for it, and the 0
        // returned leaves the list empty.
        if (n > MaxStreamCount || n > in_.size() - position_) {
            ok_ = false;
            return 0;
        }
        return n;
    }
    // Can clear ok_ but not set it again, so a later true condition does not hide an earlier
    // failure.
    void check(bool condition) { ok_ = ok_ && condition; }
    bool ok() const { return ok_; }
    // Lets loadCollection refuse a snapshot with bytes left over after its last field.
    bool atEnd() const { return position_ == in_.size(); }
    static constexpr bool reading = true;
    std::uint32_t version = Version;  // the snapshot's, once its header is read

private:
    // All or nothing: when too few bytes remain, neither value nor position_ changes.
    bool take(void* value, std::size_t size)
    {
        if (!ok_ || size > in_.size() - position_) {
            ok_ = false;
            return false;
        }
        std::memcpy(value, in_.data() + position_, size);
        position_ += size;
        return true;
    }

    std::span<const std::uint8_t> in_;
    std::size_t position_ = 0;
    bool ok_ = true;
};

// The templates state their rules once through this pair of overloads. Writing tests nothing;
// reading turns a false condition into a failed load.
void check(Writer&, bool) {}
void check(Reader& reader, bool condition) { reader.check(condition); }

template <typename IO>
void fields(IO& io, Vec3& v)
{
    io(v.x);
    io(v.y);
    io(v.z);
}

template <typename IO>
void fields(IO& io, Mat34& pose)
{
    // Nine floats row by row, then the translation: 12 floats, 48 bytes.
    for (auto& row : pose.M.m)
        for (float& value : row)
            io(value);
    fields(io, pose.t);
}

template <typename IO, typename Enum>
void enumField(IO& io, Enum& value, Enum last)
{
    // Stored as 32 bits whatever the enum's own type. Every number from 0 to last is accepted, so
    // last must name the highest enumerator: for ShapeType that is TriangleMesh, 3, and a 4 fails.
    // The cast still happens on failure, but loadCollection then drops the whole collection.
    auto raw = static_cast<std::uint32_t>(value);
    io(raw);
    check(io, raw <= static_cast<std::uint32_t>(last));
    value = static_cast<Enum>(raw);
}

// Count first, then the elements through each. When reading, the vector is resized to the bounded
// count, and after a failure the remaining elements keep their default values.
template <typename IO, typename T, typename Each>
void list(IO& io, std::vector<T>& items, Each each)
{
    std::uint32_t n = io.count(items.size());
    if constexpr (IO::reading)
        items.resize(n);
    for (T& item : items)
        if (io.ok())
            each(item);
}

template <typename IO>
void fields(IO& io, TriangleMesh& mesh)
{
    // Points come before indices because each index is tested against points.size() as it is read.
    list(io, mesh.points, [&](Vec3& p) { fields(io, p); });
    list(io, mesh.indices, [&](std::uint32_t& i) { io(i); check(io, i < mesh.points.size()); });
    list(io, mesh.materials, [&](std::uint16_t& m) { io(m); });
    // Three indices make a triangle, and materials are given for none or for each: 12 indices need
    // 0 or 4 materials.
    check(io, mesh.indices.size() % 3 == 0 && (mesh.materials.empty() || mesh.materials.size() == mesh.indices.size() / 3));
}

template <typename IO>
void fields(IO& io, ClothMesh& mesh)
{
    list(io, mesh.points, [&](Vec3& p) { fields(io, p); });
    list(io, mesh.indices, [&](std::uint32_t& i) { io(i); check(io, i < mesh.points.size()); });
    list(io, mesh.vertexFlags, [&](std::uint32_t& f) { io(f); });
    io(mesh.flags);
    list(io, mesh.vertexParticles, [&](std::uint32_t& p) { io(p); });
    list(io, mesh.renderIndices, [&](std::uint32_t& i) { io(i); });
    // Tested last, once all the lists it compares are in. Unlike the optional triangle materials,
    // vertexFlags must have one entry per point.
    check(io, mesh.indices.size() % 3 == 0 && mesh.vertexFlags.size() == mesh.points.size() && mesh.weldingConsistent());
}

template <typename IO>
void fields(IO& io, ShapeDesc& s)
{
    enumField(io, s.type, ShapeType::TriangleMesh);
    fields(io, s.localPose);
    io(s.shapeFlags);
    io(s.group);
    io(s.materialIndex);
    io(s.mass);
    io(s.density);
    io(s.skinWidth);
    io(s.userData);
    io(s.name);
    fields(io, s.dimensions);
    io(s.radius);
    io(s.height);
    // The shape's mesh pointer has no place in the stream; the record's meshIndex stands for it.
    io(s.meshFlags);
}

template <typename IO>
void fields(IO& io, BodyDesc& b)
{
    io(b.mass);
    fields(io, b.linearVelocity);
    fields(io, b.angularVelocity);
    io(b.linearDamping);
    io(b.angularDamping);
    io(b.maxAngularVelocity);
    io(b.sleepLinearVelocity);
    io(b.sleepAngularVelocity);
    io(b.flags);
    io(b.sleeping);
}

template <typename IO>
void fields(IO& io, ActorRecord& r)
{
    ActorDesc& a = r.desc;
    fields(io, a.shape);
    io(r.meshIndex);
    // The body is stored whether or not hasBody is set, so the layout does not depend on the flag.
    io(a.hasBody);
    fields(io, a.body);
    io(a.density);
    fields(io, a.globalPose);
    io(a.group);
    io(a.flags);
    io(a.userData);
    io(a.name);
}

template <typename IO>
void fields(IO& io, JointLimitDesc& l)
{
    io(l.value);
    io(l.restitution);
    io(l.hardness);
}

template <typename IO>
void fields(IO& io, JointLimitPairDesc& p)
{
    fields(io, p.low);
    fields(io, p.high);
}

template <typename IO>
void fields(IO& io, SpringDesc& s)
{
    io(s.spring);
    io(s.damper);
    io(s.targetValue);
}

template <typename IO>
void fields(IO& io, JointRecord& r)
{
    JointDesc& j = r.desc;
    enumField(io, j.type, JointType::Fixed);
    // Side 0 is stored whole before side 1. The actor indices are not tested here; consistent()
    // does that when the scene's actor count is known.
    for (int i = 0; i < 2; ++i) {
        io(r.actorIndex[i]);
        fields(io, j.localNormal[i]);
        fields(io, j.localAxis[i]);
        fields(io, j.localAnchor[i]);
        fields(io, j.pulley[i]);
    }
    io(j.maxForce);
    io(j.maxTorque);
    io(j.solverExtrapolationFactor);
    io(j.jointFlags);
    io(j.userData);
    io(j.name);
    io(j.flags);
    io(j.projectionMode);
    io(j.projectionDistance);
    io(j.projectionAngle);
    fields(io, j.limit);
    io(j.motor.velTarget);
    io(j.motor.maxForce);
    io(j.motor.freeSpin);
    fields(io, j.spring);
    fields(io, j.swingAxis);
    fields(io, j.twistLimit);
    fields(io, j.swingLimit);
    fields(io, j.twistSpring);
    fields(io, j.swingSpring);
    fields(io, j.jointSpring);
    io(j.maxDistance);
    io(j.minDistance);
    io(j.distance);
    io(j.stiffness);
    io(j.ratio);
}

template <typename IO>
void fields(IO& io, ClothRecord& r)
{
    ClothDesc& c = r.desc;
    io(r.meshIndex);
    fields(io, c.globalPose);
    io(c.thickness);
    io(c.density);
    io(c.bendingStiffness);
    io(c.stretchingStiffness);
    io(c.dampingCoefficient);
    io(c.friction);
    io(c.attachmentResponseCoefficient);
    io(c.attachmentTearFactor);
    io(c.tearFactor);
    io(c.solverIterations);
    io(c.flags);
    io(c.collisionGroup);
    io(c.userData);
    io(c.name);
    // Positions must precede tears and attachments, whose node numbers are tested against
    // positions.size(): with 100 positions, nodes 0 to 99 pass.
    list(io, r.positions, [&](Vec3& p) { fields(io, p); });
    list(io, r.velocities, [&](Vec3& v) { fields(io, v); });
    // A version 3 stream has no bytes for these two lists. Reading them anyway would take the next
    // record's bytes as counts and shift everything after.
    if (io.version >= 4)
        list(io, r.tears, [&](ClothTear& t) {
            io(t.node[0]);
            io(t.node[1]);
            io(t.bending);
            // A tear's particles were there when it broke, so among the saved ones.
            check(io, t.node[0] != t.node[1] && t.node[0] < r.positions.size() && t.node[1] < r.positions.size());
        });
    if (io.version >= 4)
        list(io, r.attachments, [&](AttachmentRecord& a) {
            io(a.attachment.node);
            // Loose must stay the highest ClothHold for this bound to admit them all.
            enumField(io, a.attachment.hold, ClothHold::Loose);
            io(a.actorIndex);
            fields(io, a.attachment.local);
            check(io, a.attachment.node < r.positions.size());
        });
}

template <typename IO>
void fields(IO& io, SceneRecord& s)
{
    fields(io, s.desc.gravity);
    io(s.desc.maxTimestep);
    io(s.desc.maxIter);
    enumField(io, s.desc.timeStepMethod, TimeStepMethod::Variable);
    io(s.desc.flags);
    io(s.desc.userData);
    // All 64 ordered pairs are stored, a byte and four bytes each, 320 bytes in all. Changing
    // GroupCount changes the layout.
    for (int i = 0; i < GroupCount; ++i)
        for (int j = 0; j < GroupCount; ++j) {
            io(s.collide[i][j]);
            io(s.pairFlags[i][j]);
        }
    list(io, s.materials, [&](MaterialRecord& m) {
        // The slot number is stored because extraction skips empty slots, so a material's place in
        // the list need not be its index.
        io(m.index);
        io(m.desc.dynamicFriction);
        io(m.desc.staticFriction);
        io(m.desc.restitution);
        io(m.desc.dynamicFrictionV);
        io(m.desc.staticFrictionV);
        fields(io, m.desc.dirOfAnisotropy);
        io(m.desc.flags);
        enumField(io, m.desc.frictionCombineMode, CombineMode::Max);
        enumField(io, m.desc.restitutionCombineMode, CombineMode::Max);
        io(m.desc.spring.spring);
        io(m.desc.spring.damper);
        io(m.desc.spring.targetValue);
    });
    list(io, s.actors, [&](ActorRecord& a) { fields(io, a); });
    list(io, s.joints, [&](JointRecord& j) { fields(io, j); });
    list(io, s.cloths, [&](ClothRecord& c) { fields(io, c); });
}

template <typename IO>
void fields(IO& io, Collection& c)
{
    // A writer sends these starting values out; a reader overwrites them and the check below
    // compares them.
    std::uint32_t magic = Magic;
    std::uint32_t version = Version;
    io(magic);
    io(version);
    check(io, magic == Magic && version >= OldestVersion && version <= Version);
    // Stops before a layout this code does not know is read as if it were its own: versions 2 and
    // 5 both end here.
    if (!io.ok())
        return;
    // From here on a reader follows the snapshot's version, which is what the cloth fields test.
    io.version = version;
    io(c.id);
    list(io, c.triangleMeshes, [&](TriangleMesh& m) { fields(io, m); });
    list(io, c.clothMeshes, [&](ClothMesh& m) { fields(io, m); });
    list(io, c.scenes, [&](SceneRecord& s) { fields(io, s); });
}

// Gives each distinct mesh, told apart by address, one copy in out and returns its place there, or
// -1 for none. seen and out grow together, so a place in one is the place in the other: meshes A,
// B, A give 0, 1, 0.
template <typename Mesh>
std::int32_t indexOf(std::vector<const Mesh*>& seen, std::vector<Mesh>& out, const Mesh* mesh)
{
    if (!mesh)
        return -1;
    auto it = std::find(seen.begin(), seen.end(), mesh);
    if (it != seen.end())
        return static_cast<std::int32_t>(it - seen.begin());
    seen.push_back(mesh);
    out.push_back(*mesh);
    return static_cast<std::int32_t>(seen.size() - 1);
}

// How far from the origin a saved place may lie, and how far a saved pose may
// stretch: a cloth's collision with an actor works in the actor's frame, and
// Bullet's distance field reads past its cells for points millions of units
// into it.
constexpr float WorldReach = 1.0e5f;
// Applies to each matrix element. A pure rotation's elements lie within 1, so this leaves room for
// scaled poses.
constexpr float PoseStretch = 100.0f;

// A box test, one axis at a time, with the limit itself allowed. NaN fails it, since any
// comparison with NaN is false.
bool withinReach(Vec3 v)
{
    return std::fabs(v.x) <= WorldReach && std::fabs(v.y) <= WorldReach && std::fabs(v.z) <= WorldReach;
}

bool withinStretch(const Mat34& pose)
{
    // Written as a negated <= so that NaN is refused; a plain > would let it through.
    for (const auto& row : pose.M.m)
        for (float value : row)
            if (!(std::fabs(value) <= PoseStretch))
                return false;
    return true;
}

bool withinReach(const Mat34& pose)
{
    return withinStretch(pose) && withinReach(pose.t);
}

template <typename Mesh>
bool withinReach(const std::vector<Mesh>& meshes)
{
    for (const Mesh& mesh : meshes)
        if (!std::all_of(mesh.points.begin(), mesh.points.end(), [](Vec3 p) { return withinReach(p); }))
            return false;
    return true;
}

// Every reference inside the collection points at something it holds, every
// descriptor it makes is valid once its references are filled in, every pose
// is within its stretch, and the meshes' points and the places in a scene with
// cloths are within the world's reach.
bool consistent(const Collection& c)
{
    if (!withinReach(c.triangleMeshes) || !withinReach(c.clothMeshes))
        return false;
    for (const SceneRecord& s : c.scenes) {
        if (!s.desc.isValid())
            return false;
        for (const MaterialRecord& m : s.materials)
            if (!m.desc.isValid())
                return false;
        for (const ActorRecord& a : s.actors) {
            bool mesh = a.desc.shape.type == ShapeType::TriangleMesh;
            // A triangle mesh shape must name a mesh and any other shape must not: a sphere with
            // index 0 fails, as does a mesh shape with -1. With three meshes the highest index is
            // 2.
            if (mesh != (a.meshIndex >= 0) || a.meshIndex >= std::int32_t(c.triangleMeshes.size()))
                return false;
            // A body may have fallen any distance off the world; only a scene
            // with cloths, which collide with it in its frame, holds its
            // actors within reach.
            if (!withinStretch(a.desc.globalPose) || (!s.cloths.empty() && !withinReach(a.desc.globalPose.t)))
                return false;
            // isValid() is asked of a copy with its mesh filled in, since the record holds only an
            // index. The copy ends with this pass of the loop, so no pointer into the collection
            // is kept.
            ActorDesc desc = a.desc;
            desc.shape.meshData = mesh ? const_cast<TriangleMesh*>(&c.triangleMeshes[std::size_t(a.meshIndex)]) : nullptr;
            if (!desc.isValid())
                return false;
        }
        // -1 marks a side without an actor; anything lower, or past the scene's last actor, is
        // refused.
        for (const JointRecord& j : s.joints)
            for (std::int32_t index : j.actorIndex)
                if (index < -1 || index >= std::int32_t(s.actors.size()))
                    return false;
        for (const ClothRecord& cloth : s.cloths) {
            // A cloth must have a mesh, so here -1 is refused too.
            if (cloth.meshIndex < 0 || cloth.meshIndex >= std::int32_t(c.clothMeshes.size()))
                return false;
            if (!withinReach(cloth.desc.globalPose) ||
                !std::all_of(cloth.positions.begin(), cloth.positions.end(), [](Vec3 p) { return withinReach(p); }))
                return false;
            for (const AttachmentRecord& a : cloth.attachments) {
                // Carried and Anchored need an actor, and the other holds must have none. The test
                // is on the pairing, so a Loose vertex with an actor index fails as much as a
                // Carried one without.
                const bool held = a.attachment.hold == ClothHold::Carried || a.attachment.hold == ClothHold::Anchored;
                if (a.actorIndex < -1 || a.actorIndex >= std::int32_t(s.actors.size()) || held != (a.actorIndex >= 0) ||
                    !withinReach(a.attachment.local))
                    return false;
            }
            ClothDesc desc = cloth.desc;
            desc.clothMesh = const_cast<ClothMesh*>(&c.clothMeshes[std::size_t(cloth.meshIndex)]);
            if (!desc.isValid())
                return false;
        }
    }
    return true;
}

// Tears the cloth made from the record's mesh as the saved one was torn, gives
// its particles their saved places and velocities, then holds its attached
// vertices as they held (an actor released meanwhile lets go as a release
// does). An older snapshot's cloth has no tears and no attachments: one that
// was torn comes back whole, its mesh's particles (the first ones; tearing
// appends its own) where they were, attached as where it was made.
bool restoreCloth(Cloth& cloth, const ClothRecord& r, const std::vector<Actor*>& actors)
{
    // Comes first because tearing adds particles: the saved positions include those, and would not
    // match the untorn cloth.
    if (!cloth.replayTears(r.tears))
        return false;
    std::vector<Vec3> positions = r.positions;
    std::vector<Vec3> velocities = r.velocities;
    const std::size_t particles = cloth.getNumberOfParticles();
    // Trims a torn cloth saved without its tears. If the mesh makes 100 particles and 120 were
    // saved, the first 100 are kept. Lists of unequal length are left as they are for the setters
    // to judge.
    if (r.tears.empty() && positions.size() > particles && velocities.size() == positions.size()) {
        positions.resize(particles);
        velocities.resize(particles);
    }
    if (!cloth.setPositions(positions) || !cloth.setVelocities(velocities))
        return false;
    std::vector<ClothAttachment> attachments;
    for (const AttachmentRecord& a : r.attachments) {
        ClothAttachment& attachment = attachments.emplace_back(a.attachment);
        // The entry in actors is null when the actor could not be made or was released by a
        // notification, so a valid index can still give no actor here.
        attachment.actor = a.actorIndex >= 0 ? actors[std::size_t(a.actorIndex)] : nullptr;
        // Without its actor a Carried vertex is held in the world instead, while an Anchored one
        // is let go.
        if (!attachment.actor && attachment.hold == ClothHold::Carried)
            attachment.hold = ClothHold::World;
        if (!attachment.actor && attachment.hold == ClothHold::Anchored)
            attachment.hold = ClothHold::Loose;
    }
    return cloth.setAttachments(attachments);
}

}  // namespace

std::unique_ptr<Collection> extractCollectionSDK(PhysicsSDK& sdk, std::string id)
{
    auto c = std::make_unique<Collection>();
    c->id = std::move(id);
    // Shared by all the scenes, so a mesh used in several of them is stored once.
    std::vector<const TriangleMesh*> triangleMeshes;
    std::vector<const ClothMesh*> clothMeshes;
    for (std::uint32_t i = 0; i < sdk.getNbScenes(); ++i) {
        Scene& scene = *sdk.getScene(i);
        SceneRecord& s = c->scenes.emplace_back();
        s.desc = scene.getDesc();
        // The report objects belong to the running program and cannot be saved, so the record
        // drops them.
        s.desc.userTriggerReport = nullptr;
        s.desc.userContactReport = nullptr;
        // Taken from the live scene, replacing whatever value the descriptor brought along.
        s.desc.userData = scene.userData;
        for (int g = 0; g < GroupCount; ++g)
            for (int h = 0; h < GroupCount; ++h) {
                s.collide[g][h] = scene.getGroupCollisionFlag(CollisionGroup(g), CollisionGroup(h));
                s.pairFlags[g][h] = scene.getActorGroupPairFlags(CollisionGroup(g), CollisionGroup(h));
            }
        for (std::uint32_t m = 0; m < scene.getMaterialSlots(); ++m)
            if (const MaterialDesc* material = scene.getMaterial(std::uint16_t(m)))
                s.materials.push_back({std::uint16_t(m), *material});
        std::map<const Actor*, std::int32_t> actorIndex;
        for (std::uint32_t a = 0; a < scene.getNbActors(); ++a) {
            Actor& actor = *scene.getActor(a);
            ActorRecord& r = s.actors.emplace_back();
            r.desc = actor.saveToDesc();
            // The mesh is looked up from the live shape, then the record's own pointer is cleared
            // so that the collection does not depend on the SDK's meshes.
            r.meshIndex = indexOf(triangleMeshes, c->triangleMeshes, actor.getShape().getTriangleMesh());
            r.desc.shape.meshData = nullptr;
            // Every actor gets a record, so its number in the scene is also its record's index.
            // Joints and cloths below use this map, which is why actors are extracted first.
            actorIndex[&actor] = std::int32_t(a);
        }
        for (std::uint32_t j = 0; j < scene.getNbJoints(); ++j) {
            Joint& joint = *scene.getJoint(j);
            // Broken joints are left out, so a joint's record number may differ from its number in
            // the scene.
            if (joint.isBroken())
                continue;
            JointRecord& r = s.joints.emplace_back();
            r.desc = joint.saveToDesc();
            for (int side = 0; side < 2; ++side) {
                // The index must be taken before the pointer is cleared on the next line.
                r.actorIndex[side] = r.desc.actor[side] ? actorIndex[r.desc.actor[side]] : -1;
                r.desc.actor[side] = nullptr;
            }
        }
        for (std::uint32_t k = 0; k < scene.getNbCloths(); ++k) {
            Cloth& cloth = *scene.getCloth(k);
            ClothRecord& r = s.cloths.emplace_back();
            r.desc = cloth.saveToDesc();
            // Reads the mesh pointer that the next line clears, so the order matters.
            r.meshIndex = indexOf(clothMeshes, c->clothMeshes, static_cast<const ClothMesh*>(r.desc.clothMesh));
            r.desc.clothMesh = nullptr;
            r.desc.meshData = {};
            r.positions = cloth.getPositions();
            r.velocities = cloth.getVelocities();
            r.tears = cloth.getTears();
            for (const ClothAttachment& a : cloth.getAttachments()) {
                AttachmentRecord& attachment = r.attachments.emplace_back();
                attachment.attachment = a;
                attachment.attachment.actor = nullptr;
                attachment.actorIndex = a.actor ? actorIndex[a.actor] : -1;
            }
        }
    }
    return c;
}

std::vector<std::uint8_t> saveCollection(const Collection& collection)
{
    std::vector<std::uint8_t> bytes;
    // The templates take their records by non-const reference because they also read into them, so
    // a const collection has to be copied. For large meshes this doubles the memory while saving.
    Collection copy = collection;
    Writer writer(bytes);
    fields(writer, copy);
    return bytes;
}

std::unique_ptr<Collection> loadCollection(std::span<const std::uint8_t> bytes, OutputStream* output)
{
    auto c = std::make_unique<Collection>();
    Reader reader(bytes);
    fields(reader, *c);
    // consistent() runs only on a collection that was read completely, with no bytes left over.
    // Any failure yields null, not a partial collection.
    if (!reader.ok() || !reader.atEnd() || !consistent(*c)) {
        if (output)
            output->reportError(ErrorCode::InvalidParameter, "loadCollection: the snapshot is damaged", __FILE__, __LINE__);
        return nullptr;
    }
    return c;
}

bool instantiateCollection(const Collection& collection, PhysicsSDK& sdk, UserNotify* notify)
{
    // Tested again because a collection may come from extraction or have been changed by the
    // caller, without passing through loadCollection.
    if (!consistent(collection)) {
        sdk.report(ErrorCode::InvalidParameter, "instantiateCollection: the collection is inconsistent");
        return false;
    }
    // Each mesh is copied for the SDK, so the collection may be destroyed afterwards. The vector
    // keeps the collection's order, which lets a record's meshIndex select from it directly.
    std::vector<TriangleMesh*> triangleMeshes;
    for (const TriangleMesh& mesh : collection.triangleMeshes)
        triangleMeshes.push_back(sdk.adoptTriangleMesh(std::make_shared<TriangleMesh>(mesh)));
    std::vector<ClothMesh*> clothMeshes;
    for (const ClothMesh& mesh : collection.clothMeshes)
        clothMeshes.push_back(sdk.adoptClothMesh(std::make_shared<ClothMesh>(mesh)));
    std::uint32_t number = 0;
    for (const SceneRecord& s : collection.scenes) {
        Scene* scene = sdk.createScene(s.desc);
        // Scenes and meshes made before this point stay in the SDK.
        if (!scene)
            return false;
        // Sets each pair once, 36 of the 64 with g <= h; the saved entries below the diagonal are
        // not read.
        for (int g = 0; g < GroupCount; ++g)
            for (int h = g; h < GroupCount; ++h) {
                scene->setGroupCollisionFlag(CollisionGroup(g), CollisionGroup(h), s.collide[g][h]);
                scene->setActorGroupPairFlags(CollisionGroup(g), CollisionGroup(h), s.pairFlags[g][h]);
            }
        for (const MaterialRecord& m : s.materials)
            scene->setMaterial(m.index, m.desc);
        // Called when the scene has its group tables and materials but none of the saved actors
        // yet.
        if (notify)
            notify->notifyScene(number++, *scene);
        std::vector<Actor*> actors;
        std::vector<std::uint64_t> serials;
        for (const ActorRecord& r : s.actors) {
            ActorDesc desc = r.desc;
            desc.shape.meshData = r.meshIndex >= 0 ? triangleMeshes[std::size_t(r.meshIndex)] : nullptr;
            Actor* actor = scene->createActor(desc);
            // Null is kept for an actor that could not be made, so that positions in actors still
            // match the saved actor indices.
            actors.push_back(actor);
            serials.push_back(actor ? actor->serial() : 0);
            if (actor && notify)
                notify->notifyActor(*actor);
        }
        // A notification may have released actors (and made others in their
        // memory); joints on them are not made.
        std::set<std::uint64_t> live;
        // Serials are compared rather than addresses, because a new actor may sit at a released
        // one's address and would pass for it.
        for (std::uint32_t a = 0; a < scene->getNbActors(); ++a)
            live.insert(scene->getActor(a)->serial());
        for (std::size_t a = 0; a < actors.size(); ++a)
            if (!live.contains(serials[a]))
                actors[a] = nullptr;
        for (const JointRecord& r : s.joints) {
            JointDesc desc = r.desc;
            // Tells a side whose actor is lost from a side saved with none. The first drops the
            // joint; the second has index -1, and the joint is made with a null actor there.
            bool gone = false;
            for (int side = 0; side < 2; ++side) {
                desc.actor[side] = r.actorIndex[side] >= 0 ? actors[std::size_t(r.actorIndex[side])] : nullptr;
                gone = gone || (r.actorIndex[side] >= 0 && !desc.actor[side]);
            }
            if (gone)
                continue;
            if (Joint* joint = scene->createJoint(desc); joint && notify)
                notify->notifyJoint(*joint);
        }
        // A joint wakes its actors as it is made: those saved asleep sleep again.
        for (std::size_t a = 0; a < actors.size(); ++a)
            if (actors[a] && s.actors[a].desc.hasBody && s.actors[a].desc.body.sleeping)
                actors[a]->putToSleep();
        // Cloths come last because their attachments need the finished actors list.
        for (const ClothRecord& r : s.cloths) {
            ClothDesc desc = r.desc;
            desc.clothMesh = clothMeshes[std::size_t(r.meshIndex)];
            Cloth* cloth = scene->createCloth(desc);
            if (!cloth)
                continue;
            // A cloth that cannot take its saved state is reported and released, and the remaining
            // cloths are still made.
            if (!restoreCloth(*cloth, r, actors)) {
                sdk.report(ErrorCode::InvalidParameter,
                           "instantiateCollection: a cloth's tears, particles or attachments do not fit its mesh");
                scene->releaseCloth(*cloth);
                continue;
            }
            // Told only after the state is restored, so the receiver sees the cloth torn, placed
            // and attached as saved.
            if (notify)
                notify->notifyCloth(*cloth);
        }
    }
    // True means that every scene was made. Single actors, joints or cloths may still have been
    // left out on the way.
    return true;
}

}  // namespace platform::physics
