/*
 * Builds small skinned models, tracker maps and animations in memory, packs them and plays them
 * through the real animation core, next to plain pose maths that gives the expected result. A test
 * based on SkeletonTest first adds its files, then calls start(), and only then make(), which
 * returns a pushed model with its skeleton built. From there play() puts a compiled sequence on a
 * stack and run() steps the stacks and bones frame by frame. GoldenAnimation ties the two sides
 * together: file() writes its key poses and sample() computes the same poses directly, so a
 * difference points at the playback.
 */
#pragma once
// Models with skeletons on the null device: a package of model files, tracker
// maps and animations written by packwriter, an animation core over it, models
// pushed in view, and the reference pose maths the golden tests compare with
// (row vectors: p' = p x M).

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/Time.h"
#include "model/MeshInstance.h"
#include "model/Model.h"
#include "model/animation/AnimationCore.h"
#include "model/animation/AnimationSequence.h"
#include "tests/model/ModelFixture.h"
#include "tests/render/TextureFixture.h"
#include "tools/packwriter/AnimationWriter.h"

namespace skeletontest {

using Pose = std::array<float, 10>;

// A mesh bone's word: palette slot, parent slot, morph slot and flag bits.
constexpr uint32_t word(uint32_t palette, uint32_t parent, uint32_t morph = 0, uint32_t bits = 0)
{
    // The slots are not masked: a palette, parent or morph above 255 would spill into the next
    // field, and `bits` must already be shifted into place. For example, word(0, 4) is 0x400,
    // parent 4 with palette 0.
    return palette | parent << 8 | morph << 16 | bits;
}

// Unit quaternion for a turn about an axis of any length except zero, which would divide by zero.
// Multiplying by pi / 360 converts to radians and halves the angle in one step: 90 degrees about y
// gives (0, 0.707, 0, 0.707).
inline Quaternion turn(float x, float y, float z, float degrees)
{
    const float half = degrees * 3.14159265f / 360.0f;
    const float s = std::sin(half) / std::sqrt(x * x + y * y + z * z);
    return {x * s, y * s, z * s, std::cos(half)};
}

// A stored pose: rotation, translation, scale 1.
inline Pose pose(Quaternion q, Vector t)
{
    // A value-initialised quaternion means that no rotation was given, so callers can write
    // pose({}, t) and still store a valid unit rotation.
    if (q == Quaternion{})
        q = identityQuaternion();
    return {q.x, q.y, q.z, q.w, t.x, t.y, t.z, 1, 1, 1};
}

// A mesh bone with identity matrices.
inline packwriter::BoneRecord bone(const char* name, uint32_t word, Pose bind = pose({}, {}))
{
    packwriter::BoneRecord out;
    out.name = name;
    // The record's field takes the whole packed word, parent, morph and flag bits included, not
    // just the palette slot.
    out.paletteSlot = word;
    out.bind = bind;
    return out;
}

// Reads the ten floats in the order pose() wrote them: 0 to 3 rotation, 4 to 6 translation, 7 to 9
// scale. The two must change together.
inline BoneTransform toTransform(const Pose& p)
{
    BoneTransform out;
    out.rotation = {p[0], p[1], p[2], p[3]};
    out.translation = {p[4], p[5], p[6]};
    out.scale = {p[7], p[8], p[9]};
    return out;
}

inline packwriter::Matrix12 toRecord(const Matrix43& m)
{
    packwriter::Matrix12 out{};
    // Row by row, three floats each, so the translation in row 3 lands at indices 9 to 11.
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 3; ++c)
            out[static_cast<std::size_t>(r * 3 + c)] = m.rows[static_cast<std::size_t>(r)][c];
    return out;
}

// A level of one triangle with these bones and `morphs` morph records whose
// targets are moved to x = marker.
inline packwriter::MeshRecord meshOf(std::vector<packwriter::BoneRecord> bones, int morphs = 0, float marker = 0)
{
    packwriter::MeshRecord mesh = modeltest::simpleMesh();
    mesh.bones = std::move(bones);
    for (int i = 0; i < morphs; ++i) {
        MorphPoseRecord record;
        for (BoneTransform& target : record.targets)
            target.translation.x = marker;
        std::array<uint8_t, 320> raw{};
        // The copy takes exactly 320 raw bytes, so MorphPoseRecord must be at least that large and
        // plain enough to copy bytewise.
        std::memcpy(raw.data(), &record, raw.size());
        mesh.morphPoses.push_back(raw);
    }
    return mesh;
}

// An animation whose tracks (named as given) move along `axis` one unit per frame.
inline packwriter::AnimationFile translating(uint32_t frames, std::vector<std::string> bones, int axis = 0)
{
    // Tracks come out in name order whatever order the caller lists the bones in;
    // GoldenAnimation's names are sorted the same way.
    std::sort(bones.begin(), bones.end());
    packwriter::AnimationFile file;
    file.frameCount = frames;
    std::vector<float> values;
    // The channel's value is its frame number, so a position read back tells directly which frame,
    // or which mix of frames, was sampled: 2.5 lies midway between frames 2 and 3.
    for (uint32_t f = 0; f < frames; ++f)
        values.push_back(static_cast<float>(f));
    for (const std::string& bone : bones) {
        packwriter::AnimTrack track;
        track.name = bone;
        // The last frame is an index and not a count: five frames give 4.
        track.lastFrame = static_cast<int32_t>(frames) - 1;
        track.translation[axis] = packwriter::appendChannel(file, values);
        file.tracks.push_back(track);
    }
    return file;
}

// The key poses of the golden animations: bone b ("arm", "root", "spine") at
// frame f moves to (0.1 k f + b, 0.5 + 0.05 k f, 0) and turns (10 + 3 k f)
// degrees about its own axis.
struct GoldenAnimation {
    // The position in this list is the bone number b in the formulas, and it shifts the bones
    // apart along x: arm by 0, root by 1, spine by 2. file() writes its tracks in this order.
    static constexpr const char* Bones[3] = {"arm", "root", "spine"};

    uint32_t frames;
    float k;

    static int boneIndex(const char* name)
    {
        // An unknown name gives -1, which sample() would pass on to key() as an array index, so
        // sample() must be given one of the three names.
        for (int b = 0; b < 3; ++b)
            if (std::strcmp(name, Bones[b]) == 0)
                return b;
        return -1;
    }
    BoneTransform key(int bone, int32_t frame) const
    {
        // Frames outside the animation hold the first or last key. There must be at least one
        // frame, or the clamp's upper bound would fall below its lower one.
        const auto f = static_cast<float>(std::clamp<int32_t>(frame, 0, static_cast<int32_t>(frames) - 1));
        // One axis per bone, the last tilted but still of unit length (0.36 + 0.64 = 1). With k =
        // 1, bone 1 at frame 10 moves to (2, 1, 0) and turns 40 degrees about y.
        static constexpr float Axes[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0.6f, 0.8f}};
        BoneTransform out;
        out.translation = {0.1f * k * f + static_cast<float>(bone), 0.5f + 0.05f * k * f, 0};
        out.rotation = turn(Axes[bone][0], Axes[bone][1], Axes[bone][2], 10 + 3 * k * f);
        return out;
    }
    // The whole-frame key, or the two keys mixed: translation linearly, rotation
    // along the shorter arc.
    BoneTransform sample(const char* name, int32_t a, int32_t b, float t) const
    {
        const int bone = boneIndex(name);
        // Equal keys have to leave here: the angle between them is 0, and the weights below would
        // divide by sin(0). Whole frames also return the key exactly, without rounding from the
        // mix.
        if (t == 0.0f || a == b)
            return key(bone, a);
        if (t == 1.0f)
            return key(bone, b);
        const BoneTransform p = key(bone, a);
        const BoneTransform q = key(bone, b);
        BoneTransform out;
        out.translation = p.translation * (1 - t) + q.translation * t;
        // The dot product is the cosine of the angle between the quaternions. q and -q are the
        // same rotation, so when it is negative q's weight is negated to take the shorter way
        // round.
        double c = dot(p.rotation, q.rotation);
        const double sign = c < 0 ? -1.0 : 1.0;
        c = std::fabs(c);
        // Rounding can push the cosine of two close keys just above 1, where acos would give NaN.
        const double angle = std::acos(std::min(c, 1.0));
        const double s0 = std::sin((1 - t) * angle) / std::sin(angle);
        const double s1 = sign * std::sin(t * angle) / std::sin(angle);
        out.rotation = {static_cast<float>(s0 * p.rotation.x + s1 * q.rotation.x),
                        static_cast<float>(s0 * p.rotation.y + s1 * q.rotation.y),
                        static_cast<float>(s0 * p.rotation.z + s1 * q.rotation.z),
                        static_cast<float>(s0 * p.rotation.w + s1 * q.rotation.w)};
        return out;
    }
    // Samples key() at each whole frame, so the packed data and sample() share one formula. Just
    // x, y and the four rotation components get channels; z is 0 in key(), and z and scale keep
    // the track's defaults.
    packwriter::AnimationFile file() const
    {
        packwriter::AnimationFile out;
        out.frameCount = frames;
        for (int b = 0; b < 3; ++b) {
            std::array<std::vector<float>, 6> channels;
            for (uint32_t f = 0; f < frames; ++f) {
                const BoneTransform pose = key(b, static_cast<int32_t>(f));
                channels[0].push_back(pose.translation.x);
                channels[1].push_back(pose.translation.y);
                channels[2].push_back(pose.rotation.x);
                channels[3].push_back(pose.rotation.y);
                channels[4].push_back(pose.rotation.z);
                channels[5].push_back(pose.rotation.w);
            }
            packwriter::AnimTrack track;
            track.name = Bones[b];
            track.lastFrame = static_cast<int32_t>(frames) - 1;
            track.translation[0] = packwriter::appendChannel(out, channels[0]);
            track.translation[1] = packwriter::appendChannel(out, channels[1]);
            // Channels 2 to 5 hold the rotation's x, y, z and w, after the two translation
            // channels.
            for (int i = 0; i < 4; ++i)
                track.rotation[i] = packwriter::appendChannel(out, channels[static_cast<std::size_t>(2 + i)]);
            out.tracks.push_back(track);
        }
        return out;
    }
};

// to += s x from, all ten values.
inline void addTo(BoneTransform& to, const BoneTransform& from, float s = 1.0f)
{
    // The rotation is summed component by component and is no longer of unit length, so pass it
    // through normalized() before referenceMatrix(). Weights of 0.25 and 0.75 added to an all-zero
    // transform bring a scale of 1 back to 1.
    to.rotation = {to.rotation.x + s * from.rotation.x, to.rotation.y + s * from.rotation.y,
                   to.rotation.z + s * from.rotation.z, to.rotation.w + s * from.rotation.w};
    to.translation += from.translation * s;
    to.scale += from.scale * s;
}

inline Quaternion normalized(Quaternion q)
{
    const float length = std::sqrt(dot(q, q));
    return {q.x / length, q.y / length, q.z / length, q.w / length};
}

// Scale, then the rotation of a unit quaternion, then the translation.
inline Matrix43 referenceMatrix(const BoneTransform& p)
{
    // Each row is where one input axis goes, so multiplying row i by scale component i scales
    // before rotating. Check: 90 degrees about z makes row 0 (0, 1, 0), which sends x to y.
    const Quaternion& q = p.rotation;
    Matrix43 m;
    m.rows[0] = Vector{1 - 2 * (q.y * q.y + q.z * q.z), 2 * (q.x * q.y + q.w * q.z), 2 * (q.x * q.z - q.w * q.y)} *
                p.scale.x;
    m.rows[1] = Vector{2 * (q.x * q.y - q.w * q.z), 1 - 2 * (q.x * q.x + q.z * q.z), 2 * (q.y * q.z + q.w * q.x)} *
                p.scale.y;
    m.rows[2] = Vector{2 * (q.x * q.z + q.w * q.y), 2 * (q.y * q.z - q.w * q.x), 1 - 2 * (q.x * q.x + q.y * q.y)} *
                p.scale.z;
    m.rows[3] = p.translation;
    return m;
}

inline Vector apply(const Vector& p, const Matrix43& m)
{
    // Treats p as a point, since the translation row is added; for a direction, that row has to be
    // subtracted again.
    return m.rows[0] * p.x + m.rows[1] * p.y + m.rows[2] * p.z + m.rows[3];
}

// a, then b.
inline Matrix43 product(const Matrix43& a, const Matrix43& b)
{
    Matrix43 out;
    // The first three rows are directions, so b's translation, which apply() adds, is taken off
    // again; row 3 is a point and keeps it. This makes apply(p, product(a, b)) equal to
    // apply(apply(p, a), b).
    for (int r = 0; r < 3; ++r)
        out.rows[static_cast<std::size_t>(r)] = apply(a.rows[static_cast<std::size_t>(r)], b) - b.rows[3];
    out.rows[3] = apply(a.rows[3], b);
    return out;
}

inline void expectNear(const Vector& actual, const Vector& expected, float tolerance = 1e-5f)
{
    EXPECT_NEAR(actual.x, expected.x, tolerance);
    EXPECT_NEAR(actual.y, expected.y, tolerance);
    EXPECT_NEAR(actual.z, expected.z, tolerance);
}

inline void expectNear(const Matrix43& actual, const Matrix43& expected, float tolerance)
{
    for (std::size_t r = 0; r < 4; ++r) {
        SCOPED_TRACE(r);
        expectNear(actual.rows[r], expected.rows[r], tolerance);
    }
}

inline CurrentTime step(double delta)
{
    CurrentTime time;
    // All three clocks get the same step while their time stays 0, even over many calls of run().
    // A test that depends on the running time sets it itself.
    time.game = time.world = time.real = {0.0, delta, 0.0};
    return time;
}

class SkeletonTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        fixture.extraRules = ".ani4 >> anims\r\n.amap >> anims\r\n";
        fixture.package.add(".dds", "", "rock",
                            texturetest::solidDds(packwriter::DdsFormat::A8R8G8B8, 4, 4, 0xFF808080u),
                            packwriter::BlockMode::Raw);
    }
    void TearDown() override
    {
        // Models with the Registered flag are popped before clear() destroys them, while the core
        // and the fixture still exist.
        for (auto& model : models) {
            if (model->hasFlag(modelflag::Registered))
                model->pop(1);
        }
        models.clear();
    }

    void addMap(const std::string& name, const std::vector<packwriter::AnimMapBone>& bones)
    {
        fixture.package.add(".amap", "", name, packwriter::animationMapFile(bones));
    }
    void addAnimation(const std::string& name, const packwriter::AnimationFile& file)
    {
        fixture.package.add(".ani4", "", name, packwriter::animationFile(file));
    }
    packwriter::AnimationFile golden(uint32_t frames, float k) { return GoldenAnimation{frames, k}.file(); }
    // A model of one element whose three levels are the meshes given (empty ones
    // without bones).
    void addModel(const std::string& name, const packwriter::MeshRecord& level0,
                  const packwriter::MeshRecord& level1 = {}, const packwriter::MeshRecord& level2 = {})
    {
        packwriter::ModelRecord record = modeltest::oneElementModel(level0);
        record.elements[0].lods[1] = level1;
        record.elements[0].lods[2] = level2;
        fixture.add(name, record);
    }
    // A failed ASSERT leaves just this function, so the calling test carries on after it.
    void start() { ASSERT_TRUE(fixture.start()); }

    // A model of `data` on this test's animation core, pushed, in view, with its
    // skeleton built.
    Model& make(const char* data, const char* name = "hero")
    {
        // The vector holds pointers, so a returned Model& stays valid when later calls make the
        // vector grow. The core is set before initialize().
        models.push_back(std::make_unique<Model>(nullptr, fixture.slot(data), name));
        Model& model = *models.back();
        model.animation.setCore(core);
        // EXPECT rather than ASSERT, because ASSERT returns without a value and this function has
        // to return a reference.
        EXPECT_TRUE(model.initialize(Matrix43::identity(), 0));
        model.push();
        model.flags |= modelflag::InView | modelflag::PotentiallyVisible;
        model.animation.update(step(0.0), false);
        return model;
    }
    // Plays on a stack as the model's sequences do: the block then holds instances.
    bool play(Model& model, const char* text, int32_t level = 0, bool face = false)
    {
        // The flag is set before compiling, so it stays set on the model even when the text does
        // not compile and the result is false.
        model.animation.flags |= ModelAnimation::StackHoldsInstances;
        AnimationSequence sequence;
        if (!sequence.compile(text, core.animations()))
            return false;
        AnimationStack& stack = face ? model.animation.face : model.animation.body;
        return stack.play(sequence, level, false, false, false);
    }
    // Frames of the model's update phase: its stacks, then its bones.
    void run(Model& model, int frames, double delta = 0.04)
    {
        for (int i = 0; i < frames; ++i) {
            // The view flags are set again before each frame, so a test that cleared them gets
            // them back here. The default step of 0.04 s makes 25 frames one second.
            model.flags |= modelflag::InView | modelflag::PotentiallyVisible;
            model.animation.update(step(delta), false);
            model.animation.evaluate(step(delta), false, false);
        }
    }
    void popLevel(Model& model, int level)
    {
        ModelElement& element = *model.elements[0];
        ModelDataElement& record = *fixture.load(model.dataSlot()->entry.name)->elements[0];
        ASSERT_TRUE(element.lods[static_cast<std::size_t>(level)].pop(element, record, level, true));
    }
    static std::vector<std::string> names(const ModelSkeleton& skeleton)
    {
        std::vector<std::string> out;
        for (const SkeletonBone& bone : skeleton.bones)
            out.emplace_back(bone.name);
        return out;
    }
    // The first vertex of level 0's mesh skinned with the level's bone matrices.
    Vector skinned(Model& model, ModelElementLod& level)
    {
        // The mesh is level 0's whichever level is passed in; `level` supplies just the bone
        // matrices.
        Q7Mesh& mesh = fixture.load(model.dataSlot()->entry.name)->elements[0]->lods[0];
        MeshSkinnedInstance* instance = mesh.addSkinnedInstance();
        Vector position;
        EXPECT_NE(instance, nullptr);
        // A failed skin() records no test failure; the position simply keeps its initial value, so
        // the caller's comparison has to catch it.
        if (instance && instance->skin(fixture.render, level.bones))
            instance->streams[0]->getPosition(0, position);
        if (instance) {
            // The instance belongs to the mesh and serves this one reading, so its buffers are
            // freed and it is removed again before returning.
            instance->deallocate();
            mesh.deleteSkinnedInstance(instance);
        }
        return position;
    }

    // The order matters: the core is built from the fixture's services, and members are destroyed
    // in reverse, so models go first, then the core, then the fixture.
    modeltest::ModelFixture fixture;
    AnimationCore core{fixture.services};
    std::vector<std::unique_ptr<Model>> models;
};

} // namespace skeletontest
