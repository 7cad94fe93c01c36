// Reading physics model data: the header's rigit and joint records and the
// data file's geometry. Every read stops at the first negative result; names
// over 127 bytes, counts beyond the bytes left, rigit frames that are no rigid
// transform and rigit sizes and offsets past the world fail their read.

#include "physics/Q7PhysicsModelData.h"

#include <cmath>
#include <cstddef>
#include <cstring>

#include "core/CoreServices.h"
#include "core/DataStream.h"
#include "core/Logger.h"
#include "core/Matrix43.h"
#include "core/Vector.h"

namespace {

// Reads size bytes into out and adds them to total; false (total the result) on failure.
bool readInto(DataStream& stream, void* out, int size, int& total)
{
    if (size == 0)
        return true;
    const int result = stream.read(out, size);
    if (result < 0) {
        total = result;
        return false;
    }
    total += result;
    return true;
}

template <class T>
bool readValue(DataStream& stream, T& value, int& total)
{
    return readInto(stream, &value, static_cast<int>(sizeof value), total);
}

// A one-byte length and its bytes, terminated in the 128-byte field.
bool readPhysicsName(DataStream& stream, PhysicsName& name, int& total)
{
    std::uint8_t length = 0;
    if (!readValue(stream, length, total))
        return false;
    if (length >= name.size()) {
        total = -1;
        return false;
    }
    name.fill('\0');
    return readInto(stream, name.data(), length, total);
}

bool readMatrix(DataStream& stream, Matrix43& matrix, int& total)
{
    for (Vector& row : matrix.rows) {
        if (!readValue(stream, row.x, total) || !readValue(stream, row.y, total) || !readValue(stream, row.z, total))
            return false;
    }
    return true;
}

// The farthest a rigit's offset and the largest its sizes may be: the world the
// engine moves things in. A frame is a pose: unit axes at right angles, within
// an exporter's rounding. The physics layer's soft-body contacts number the
// cells of a shape's own frame with integers, which sizes far past the world
// and stretched frames overflow.
constexpr float RigitWorldLimit = 1000.0f;
constexpr float RigitFrameTolerance = 1e-2f;

bool rigitSizeUsable(float size)
{
    return std::isfinite(size) && size >= 0.0f && size <= RigitWorldLimit;
}

// Unit axes at right angles and an offset within the world.
bool rigitFrameUsable(const Matrix43& frame)
{
    for (int row = 0; row < 3; ++row) {
        const Vector& axis = frame.rows[static_cast<std::size_t>(row)];
        if (!std::isfinite(axis.x) || !std::isfinite(axis.y) || !std::isfinite(axis.z) ||
            std::fabs(dot(axis, axis) - 1.0f) > RigitFrameTolerance)
            return false;
        for (int other = row + 1; other < 3; ++other) {
            if (std::fabs(dot(axis, frame.rows[static_cast<std::size_t>(other)])) > RigitFrameTolerance)
                return false;
        }
    }
    const Vector& offset = frame.rows[3];
    return std::fabs(offset.x) <= RigitWorldLimit && std::fabs(offset.y) <= RigitWorldLimit &&
           std::fabs(offset.z) <= RigitWorldLimit;
}

// A u32 count and its records in one read; a count the stream cannot hold fails.
template <class T>
bool readArray(DataStream& stream, std::vector<T>& array, int& total)
{
    array.clear();
    std::uint32_t count = 0;
    if (!readValue(stream, count, total))
        return false;
    const std::uint64_t bytes = std::uint64_t{count} * sizeof(T);
    if (bytes > static_cast<std::uint64_t>(stream.size() - stream.tell())) {
        total = -1;
        return false;
    }
    array.resize(count);
    return readInto(stream, array.data(), static_cast<int>(bytes), total);
}

// One record: magic, kind, the factory's object (kept in the slot) and its body.
template <class T, class ReadBody>
int readRecordOf(DataStream& stream, std::unique_ptr<T>& slot, std::uint32_t expectedMagic, ReadBody readBody)
{
    int total = 0;
    std::uint32_t magic = 0;
    if (!readValue(stream, magic, total))
        return total;
    if (magic != expectedMagic)
        return -1;
    std::uint32_t kind = 0;
    if (!readValue(stream, kind, total))
        return total;
    slot = T::create(kind);
    if (!slot)
        return -1;
    const int body = readBody(*slot, stream);
    return body < 0 ? body : total + body;
}

} // namespace

std::unique_ptr<Q7PhysicsRigit> Q7PhysicsRigit::create(std::uint32_t kind)
{
    switch (kind) {
    case Box: return std::make_unique<Q7PhysicsRigit_BOX>();
    case Capsule: return std::make_unique<Q7PhysicsRigit_CAPSULE>();
    case Sphere: return std::make_unique<Q7PhysicsRigit_SPHERE>();
    case Convex: return std::make_unique<Q7PhysicsRigit_CONVEX>();
    case Mesh: return std::make_unique<Q7PhysicsRigit_MESH>();
    case Cloth: return std::make_unique<Q7PhysicsRigit_CLOTH>();
    default: break;
    }
    engineLog().error(" Invalid physics rigit type %i.", static_cast<int>(kind));
    return nullptr;
}

int Q7PhysicsRigit::readRecord(DataStream& stream, std::unique_ptr<Q7PhysicsRigit>& slot)
{
    return readRecordOf(stream, slot, physicsmodel::RigitMagic, [](Q7PhysicsRigit& rigit, DataStream& s) {
        return rigit.read(s, true);
    });
}

int Q7PhysicsRigit::read(DataStream& stream, bool header)
{
    int total = 0;
    if (header) {
        if (!readValue(stream, flags, total) || !readPhysicsName(stream, name, total) ||
            !readPhysicsName(stream, bone, total))
            return total;
        materials.clear();
        std::uint32_t count = 0;
        if (!readValue(stream, count, total))
            return total;
        // Each material takes at least its two length bytes.
        if (std::uint64_t{count} * 2 > static_cast<std::uint64_t>(stream.size() - stream.tell()))
            return -1;
        materials.resize(count);
        for (PhysicsName& material : materials) {
            material.fill('\0');
            std::uint16_t length = 0;
            if (!readValue(stream, length, total))
                return total;
            if (length >= material.size())
                return -1;
            if (!readInto(stream, material.data(), length, total))
                return total;
        }
        if (!readMatrix(stream, rigit2parent, total) || !readMatrix(stream, parent2rigit, total) ||
            !readValue(stream, collisionGroup, total) || !readValue(stream, mass, total) ||
            !readValue(stream, linearDamping, total) || !readValue(stream, angularDamping, total) ||
            !readValue(stream, maxAngularVelocity, total))
            return total;
        if (!rigitFrameUsable(rigit2parent) || !rigitFrameUsable(parent2rigit))
            return -1;
    } else {
        clothVertices.clear();
        clothTriangles.clear();
        if (!readArray(stream, vertices, total) || !readArray(stream, triangles, total))
            return total;
        if ((flags & physicsmodel::ClothFlag) &&
            (!readArray(stream, clothVertices, total) || !readArray(stream, clothTriangles, total)))
            return total;
    }
    const int kindResult = readKindFields(stream, header);
    return kindResult < 0 ? kindResult : total + kindResult;
}

int Q7PhysicsRigit_BOX::readKindFields(DataStream& stream, bool header)
{
    int total = 0;
    if (header && readValue(stream, halfExtents.x, total) && readValue(stream, halfExtents.y, total) &&
        readValue(stream, halfExtents.z, total) &&
        !(rigitSizeUsable(halfExtents.x) && rigitSizeUsable(halfExtents.y) && rigitSizeUsable(halfExtents.z)))
        return -1;
    return total;
}

int Q7PhysicsRigit_CAPSULE::readKindFields(DataStream& stream, bool header)
{
    int total = 0;
    if (header && readValue(stream, height, total) && readValue(stream, radius, total) &&
        !(rigitSizeUsable(height) && rigitSizeUsable(radius)))
        return -1;
    return total;
}

int Q7PhysicsRigit_SPHERE::readKindFields(DataStream& stream, bool header)
{
    int total = 0;
    if (header && readValue(stream, radius, total) && !rigitSizeUsable(radius))
        return -1;
    return total;
}

std::unique_ptr<Q7PhysicsDataJoint> Q7PhysicsDataJoint::create(std::uint32_t kind)
{
    switch (kind) {
    case Spherical: return std::make_unique<Q7PhysicsDataJoint_SPHERICAL>();
    case Revolute: return std::make_unique<Q7PhysicsDataJoint_REVOLUTE>();
    case Distance: return std::make_unique<Q7PhysicsDataJoint_DISTANCE>();
    case Pulley: return std::make_unique<Q7PhysicsDataJoint_PULLEY>();
    case Prismatic:
    case Cylindrical:
    case Fixed:
    case PointPlane:
    case PointLine: return std::make_unique<Q7PhysicsDataJoint_PLAIN>(static_cast<Kind>(kind));
    default: break;
    }
    engineLog().error(" Invalid physics joint type %i.", static_cast<int>(kind));
    return nullptr;
}

int Q7PhysicsDataJoint::readRecord(DataStream& stream, std::unique_ptr<Q7PhysicsDataJoint>& slot)
{
    return readRecordOf(stream, slot, physicsmodel::JointMagic,
                        [](Q7PhysicsDataJoint& joint, DataStream& s) { return joint.read(s); });
}

int Q7PhysicsDataJoint::read(DataStream& stream)
{
    int total = 0;
    if (!readPhysicsName(stream, name, total) || !readValue(stream, flags, total))
        return total;
    for (PhysicsJointActor& actor : actors) {
        if (!readValue(stream, actor.index, total))
            return total;
        for (Vector* v : {&actor.anchor, &actor.normal, &actor.axis}) {
            if (!readValue(stream, v->x, total) || !readValue(stream, v->y, total) || !readValue(stream, v->z, total))
                return total;
        }
    }
    if (!readValue(stream, maxForce, total) || !readValue(stream, maxTorque, total))
        return total;
    const int block = readKindBlock(stream);
    return block < 0 ? block : total + block;
}

// Where a kind block keeps its one integer (the motor's free-spin switch); -1 for none.
constexpr int freeSpinOffset(const SphericalJointBlock*) { return -1; }
constexpr int freeSpinOffset(const DistanceJointBlock*) { return -1; }
constexpr int freeSpinOffset(const RevoluteJointBlock*)
{
    return static_cast<int>(offsetof(RevoluteJointBlock, motor) + offsetof(PhysicsJointMotor, freeSpin));
}
constexpr int freeSpinOffset(const PulleyJointBlock*)
{
    return static_cast<int>(offsetof(PulleyJointBlock, motor) + offsetof(PhysicsJointMotor, freeSpin));
}

// Every float of a kind block is finite (an unset motor target is the largest float, which is).
template <class Block>
bool finiteKindBlock(const Block& block)
{
    constexpr int skip = freeSpinOffset(static_cast<const Block*>(nullptr));
    const auto* bytes = reinterpret_cast<const unsigned char*>(&block);
    for (int at = 0; at < static_cast<int>(sizeof block); at += 4) {
        float value = 0.0f;
        std::memcpy(&value, bytes + at, 4);
        if (at != skip && !std::isfinite(value))
            return false;
    }
    return true;
}

template <Q7PhysicsDataJoint::Kind K, class Block>
int Q7PhysicsDataJointWith<K, Block>::readKindBlock(DataStream& stream)
{
    const int result = stream.read(&block, static_cast<int>(sizeof block));
    // Limits, springs, motors, projection and rope values that are not numbers fail the record.
    return result >= 0 && !finiteKindBlock(block) ? -1 : result;
}

Q7PhysicsModelData::~Q7PhysicsModelData()
{
    if (inUse)
        engineLog().error("Deallocate physics model before releasing");
}

std::unique_ptr<Q7PhysicsModelData> Q7PhysicsModelData::createFromHeader(DataStream& stream, const char*, int& status)
{
    auto data = std::make_unique<Q7PhysicsModelData>();
    // A partly read model is not used: the load fails as a whole.
    status = data->readHeader(stream) == 1 ? 0 : -1;
    return data;
}

int Q7PhysicsModelData::readHeader(DataStream& stream)
{
    std::uint32_t count = 0;
    if (stream.read(&count, 4) <= 0) {
        engineLog().error(" Cant read actor count for physic model");
        return 0;
    }
    // Every rigit record takes at least its magic and kind.
    if (std::uint64_t{count} * 8 > static_cast<std::uint64_t>(stream.size() - stream.tell()))
        return 0;
    rigits.clear();
    rigits.resize(count);
    for (auto& slot : rigits) {
        if (Q7PhysicsRigit::readRecord(stream, slot) < 1)
            return 0;
    }
    if (stream.read(&count, 4) <= 0) {
        engineLog().error(" Cant read joints count for physic model");
        return 0;
    }
    if (std::uint64_t{count} * 8 > static_cast<std::uint64_t>(stream.size() - stream.tell()))
        return 0;
    joints.clear();
    joints.resize(count);
    for (auto& slot : joints) {
        if (Q7PhysicsDataJoint::readRecord(stream, slot) < 1)
            return 0;
    }
    return 1;
}

int Q7PhysicsModelData::readData(DataStream& stream, int, const char*)
{
    int total = 0;
    for (auto& rigit : rigits) {
        if (!rigit) {
            engineLog().error(" Cannot load physic actor data: Initialization expected");
            continue;
        }
        const int result = rigit->read(stream, false);
        if (result < 0)
            return result;
        total += result;
    }
    return total;
}

void Q7PhysicsModelData::checkBeforeUnload() const
{
    for (const auto& rigit : rigits) {
        if (!rigit)
            engineLog().error(" Cannot unload physic actor data: Initialization expected");
    }
}

int Q7PhysicsModelData::release(const char* name)
{
    if (inUse)
        engineLog().error("Deallocate physics model [%s] before releasing", name ? name : "");
    rigits.clear();
    joints.clear();
    return 0;
}
