// Physics model fixtures in the ".fh4" and ".fx4" forms.

#include "tools/packwriter/PhysicsModelWriter.h"

#include <cstring>

namespace packwriter {

namespace {

// Writes the float's bit pattern as a 32-bit word, 1.0 becoming 0x3F800000. The memcpy reads the
// bits without breaking the aliasing rules.
void putFloat(ByteWriter& out, float value)
{
    uint32_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    out.u32(bits);
}

} // namespace

// Each size is four times the word count that the matching jointBlock overload produces: 22, 14, 5
// and 12 words. A field added to a block has to change both places. Zero means that the kind has
// no block.
uint32_t jointBlockSize(uint32_t kind)
{
    switch (kind) {
    case 0: return 88;
    case 1: return 56;
    case 5: return 20;
    case 8: return 48;
    default: return 0;
    }
}

namespace {

// Appends values to a kind block's words, floats by their bits.
struct BlockWords {
    std::vector<uint32_t> words;

    // Returns the object so that calls can be chained, and a chain appends from left to right,
    // which fixes the word order.
    BlockWords& add(float value)
    {
        uint32_t bits = 0;
        std::memcpy(&bits, &value, 4);
        words.push_back(bits);
        return *this;
    }
    BlockWords& add(const std::array<float, 3>& v) { return add(v[0]).add(v[1]).add(v[2]); }
    BlockWords& add(const JointLimitValues& l) { return add(l.value).add(l.restitution).add(l.hardness); }
    BlockWords& add(const JointSpringValues& s) { return add(s.spring).add(s.damper).add(s.targetValue); }
    BlockWords& add(const JointMotorValues& m)
    {
        add(m.velTarget).add(m.maxForce);
        // Pushed directly because it is an integer. Passed to add, it would convert to float, and
        // 1 would be stored as 0x3F800000.
        words.push_back(m.freeSpin);
        return *this;
    }
};

} // namespace

// Lays out 22 words: the axis in 0 to 2, the projection distance in 3, three limits in 4 to 12 and
// three springs in 13 to 21. The order of the calls is the layout.
std::vector<uint32_t> jointBlock(const SphericalBlock& b)
{
    BlockWords w;
    w.add(b.swingAxis).add(b.projectionDistance).add(b.twistLow).add(b.twistHigh).add(b.swing);
    w.add(b.twistSpring).add(b.swingSpring).add(b.jointSpring);
    return w.words;
}

// Gives 14 words, with the motor in 6 to 8, the spring in 9 to 11 and the two projection values at
// the end.
std::vector<uint32_t> jointBlock(const RevoluteBlock& b)
{
    BlockWords w;
    w.add(b.low).add(b.high).add(b.motor).add(b.spring).add(b.projectionDistance).add(b.projectionAngle);
    return w.words;
}

std::vector<uint32_t> jointBlock(const DistanceBlock& b)
{
    BlockWords w;
    w.add(b.maxDistance).add(b.minDistance).add(b.spring);
    return w.words;
}

// Gives 12 words: two points of three, then distance, stiffness and ratio in 6 to 8, and the motor
// in 9 to 11.
std::vector<uint32_t> jointBlock(const PulleyBlock& b)
{
    BlockWords w;
    w.add(b.pulley0).add(b.pulley1).add(b.distance).add(b.stiffness).add(b.ratio).add(b.motor);
    return w.words;
}

Bytes physicsRigitRecord(const PhysicsRigit& rigit)
{
    ByteWriter out;
    out.u32(rigit.magic).u32(rigit.kind).u32(rigit.flags);
    // The length has only 8 bits while all the characters are written. A 300-character name would
    // store 44 and shift everything a reader takes after it, so names and bones must stay within
    // 255.
    out.u8(static_cast<uint8_t>(rigit.name.size())).bytes(rigit.name);
    out.u8(static_cast<uint8_t>(rigit.bone.size())).bytes(rigit.bone);
    out.u32(static_cast<uint32_t>(rigit.materials.size()));
    for (const std::string& material : rigit.materials)
        out.string16(material);
    for (float f : rigit.rigit2parent)
        putFloat(out, f);
    for (float f : rigit.parent2rigit)
        putFloat(out, f);
    out.u32(rigit.collisionGroup);
    for (float f : {rigit.mass, rigit.linearDamping, rigit.angularDamping, rigit.maxAngularVelocity})
        putFloat(out, f);
    // No count goes before these values, so their number must be the one that the rigit's kind
    // implies.
    for (float f : rigit.kindFields)
        putFloat(out, f);
    return out.take();
}

// Without its name and kind block, a joint takes 101 bytes, 80 of them for the two actors' index
// and nine floats each.
Bytes physicsJointRecord(const PhysicsJoint& joint)
{
    ByteWriter out;
    out.u32(joint.magic).u32(joint.kind);
    out.u8(static_cast<uint8_t>(joint.name.size())).bytes(joint.name);
    out.u32(joint.flags);
    for (int a = 0; a < 2; ++a) {
        out.i32(joint.index[static_cast<std::size_t>(a)]);
        for (float f : joint.frames[static_cast<std::size_t>(a)])
            putFloat(out, f);
    }
    putFloat(out, joint.maxForce);
    putFloat(out, joint.maxTorque);
    // The block is written without a size and is not compared with jointBlockSize, so the caller
    // must supply as many words as the kind calls for.
    for (uint32_t word : joint.block)
        out.u32(word);
    return out.take();
}

Bytes physicsModelHeader(const std::vector<PhysicsRigit>& rigits, const std::vector<PhysicsJoint>& joints)
{
    ByteWriter out;
    out.u32(static_cast<uint32_t>(rigits.size()));
    for (const PhysicsRigit& rigit : rigits)
        out.bytes(physicsRigitRecord(rigit));
    out.u32(static_cast<uint32_t>(joints.size()));
    for (const PhysicsJoint& joint : joints)
        out.bytes(physicsJointRecord(joint));
    return out.take();
}

// Stores neither a rigit count nor names, so the data can only be matched to a header made from
// the same rigits in the same order. A rigit without geometry still writes its two zero counts.
Bytes physicsModelData(const std::vector<PhysicsRigit>& rigits)
{
    ByteWriter out;
    for (const PhysicsRigit& rigit : rigits) {
        out.u32(static_cast<uint32_t>(rigit.vertices.size()));
        for (const auto& v : rigit.vertices) {
            for (float f : v)
                putFloat(out, f);
        }
        out.u32(static_cast<uint32_t>(rigit.triangles.size()));
        for (const auto& t : rigit.triangles) {
            for (uint32_t word : t)
                out.u32(word);
        }
        // Bit 8 alone decides whether the cloth part exists. When it is clear, cloth data in the
        // spec is left out, counts included; when it is set with empty lists, two zero counts are
        // written.
        if (rigit.flags & (1u << 8)) {
            out.u32(static_cast<uint32_t>(rigit.clothVertices.size()));
            for (const auto& v : rigit.clothVertices)
                out.bytes(v);
            out.u32(static_cast<uint32_t>(rigit.clothTriangles.size()));
            for (const auto& t : rigit.clothTriangles) {
                for (uint32_t word : t)
                    out.u32(word);
            }
        }
    }
    return out.take();
}

// The size is 36 bytes plus 52 for each record, which is its flags and 12 floats, plus 4 for each
// joint.
Bytes physicsModelSave(const PhysicsModelSave& save)
{
    ByteWriter out;
    for (float f : save.scale)
        putFloat(out, f);
    out.u32(save.scene).u32(save.owner).u32(save.flags).i32(save.selected);
    out.u32(static_cast<uint32_t>(save.records.size()));
    for (const PhysicsModelSave::Record& record : save.records) {
        out.u32(record.flags);
        for (float f : record.pose)
            putFloat(out, f);
    }
    out.u32(save.joints);
    // The save holds only a number of joints, and each of them becomes one zero word: 3 joints
    // give the count 3 and three zeros.
    for (uint32_t joint = 0; joint < save.joints; ++joint)
        out.u32(0);
    return out.take();
}

} // namespace packwriter
