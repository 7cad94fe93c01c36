// bench/model: one simulation sub-step of N models of B bones each (a binary
// tree of bones, every model playing two looping body animations blended 0.7 /
// 0.3 and one face animation): ModelAnimation::update then evaluate, against a
// plain loop over the same key data doing the same samples (lerp and slerp
// between two frames), weighted blend and scale x rotation x translation times
// the parent into flat arrays. The counter "per_bone" is the time per bone.

#include <benchmark/benchmark.h>

#include <array>
#include <cstdio>
#include <cmath>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/FilePackageSystem.h"
#include "core/PathTable.h"
#include "core/Time.h"
#include "model/Model.h"
#include "model/animation/AnimationCore.h"
#include "model/animation/AnimationSequence.h"
#include "tests/support/ResourceRoot.h"
#include "tools/packwriter/AnimationWriter.h"

namespace {

// Measures what it costs to pose many animated skeletons, in the engine's ModelAnimation and in a
// hand-written loop. Both take their poses from keyOf: animationOf packs them into files that
// World serves from a package, while the baseline stores them in flat vectors. worldFor keeps one
// World per bone count, so the package work is done before timing starts and the models' core
// stays alive. Engine models are built by animatedModel and stepped by animateModels, update
// before evaluate. Both sides report through timePerBone, which makes runs of different sizes
// comparable.
constexpr double Step = 0.04;

struct Clip {
    uint32_t frames;
    float k;
    float weight;
};
// The clips wrap at different moments: in the baseline 25 intervals of 0.04 s last 1.0 s and 10
// last 0.4 s. The weights must sum to 1 for the baseline's blend to land on the weighted mean, and
// the 0.3 is spelled out again in animatedModel's sequence text.
constexpr Clip Body[2] = {{26, 1.0f, 0.7f}, {11, -2.0f, 0.3f}};

// Names both the tracks in animationOf and the mesh bones in animatedModel, so the two sets agree:
// bone 7 is b007 in each.
std::string boneName(int b)
{
    char name[16];
    std::snprintf(name, sizeof name, "b%03d", b);
    return name;
}

// Numbers the tree like a binary heap: the children of b are 2b + 1 and 2b + 2, so bone 6 hangs
// from (6 - 1) / 2 = 2. The root returns -1. A parent's index is always lower than its child's,
// which lets the baseline build matrices in one ascending pass.
int parentOf(int b)
{
    return b == 0 ? -1 : (b - 1) / 2;
}

// The key pose of bone b at frame f: translation and a small turn about an
// axis of the bone's own.
struct Key {
    std::array<float, 3> t;
    // Ordered x, y, z, w, with the real part last.
    std::array<float, 4> q;
};

// Depends on nothing but its arguments, so both sides get identical keys. The angle is halved
// because a quaternion holds the sine and cosine of half the turn: for k = 1, bone 0 and frame 10
// the turn is 0.1 + 0.2 = 0.3 rad and the stored angle 0.15.
Key keyOf(const Clip& clip, int b, uint32_t f)
{
    const float x = static_cast<float>(f) * clip.k;
    const float angle = (0.1f + 0.02f * x + 0.01f * static_cast<float>(b)) * 0.5f;
    // x and z are at least 1 for every bone, so the axis has a length to divide by when it is
    // normalized.
    Vector axis{1.0f + static_cast<float>(b % 3), static_cast<float>(b % 5), 1.0f};
    axis.normalize();
    const float s = std::sin(angle);
    return {{0.01f * x, 1.0f + 0.005f * x, 0.1f * static_cast<float>(b % 7)},
            {axis.x * s, axis.y * s, axis.z * s, std::cos(angle)}};
}

// Regroups the keys from one pose per frame into seven value streams per bone, 0 to 2 for the
// translation and 3 to 6 for the quaternion. Each stream goes through appendChannel, whose result
// the track keeps.
packwriter::AnimationFile animationOf(const Clip& clip, int bones)
{
    packwriter::AnimationFile file;
    file.frameCount = clip.frames;
    file.flags = Q7AnimData::LoopedFlag;
    for (int b = 0; b < bones; ++b) {
        std::array<std::vector<float>, 7> channels;
        for (uint32_t f = 0; f < clip.frames; ++f) {
            const Key key = keyOf(clip, b, f);
            for (int i = 0; i < 3; ++i)
                channels[static_cast<std::size_t>(i)].push_back(key.t[static_cast<std::size_t>(i)]);
            for (int i = 0; i < 4; ++i)
                channels[static_cast<std::size_t>(3 + i)].push_back(key.q[static_cast<std::size_t>(i)]);
        }
        packwriter::AnimTrack track;
        track.name = boneName(b);
        // This is an index and not a count: 26 frames give 25.
        track.lastFrame = static_cast<int32_t>(clip.frames) - 1;
        for (int i = 0; i < 3; ++i)
            track.translation[i] = packwriter::appendChannel(file, channels[static_cast<std::size_t>(i)]);
        for (int i = 0; i < 4; ++i)
            track.rotation[i] = packwriter::appendChannel(file, channels[static_cast<std::size_t>(3 + i)]);
        file.tracks.push_back(track);
    }
    return file;
}

// A package of the three animations and a tracker map for B bones, with the
// animation core over it.
struct World : testsupport::ResourceRoot {
    // Works from the bottom up: rules and package are written first, paths and package system are
    // initialized over them, and the core comes last because it is built on those services.
    explicit World(int bones)
    {
        root.writeRules("[pak/a#.pak]\r\n.ani4 >> anims\r\n.amap >> anims\r\n");
        packwriter::Package package;
        package.add(".ani4", "", "a", packwriter::animationFile(animationOf(Body[0], bones)));
        package.add(".ani4", "", "b", packwriter::animationFile(animationOf(Body[1], bones)));
        package.add(".ani4", "", "f", packwriter::animationFile(animationOf({26, 0.5f, 1.0f}, bones)));
        package.add(".amap", "", "default", packwriter::animationMapFile({{"unused", {1, 1, 1, 0, 0}}}));
        root.writePackage("pak/a#.pak", 0, package);
        root.initializePaths(*paths);
        packages.initialize();
        core = std::make_unique<AnimationCore>(ResourceServices{packages, clocks, progress});
    }

    std::unique_ptr<AnimationCore> core;
};

World& worldFor(int bones)
{
    static std::map<int, std::unique_ptr<World>> worlds;
    // A bone count not seen before gets an empty pointer here, which the check below fills.
    auto& world = worlds[bones];
    if (!world)
        world = std::make_unique<World>(bones);
    return *world;
}

// The time per bone: the inverted rate of count x bones per iteration.
benchmark::Counter timePerBone(int count, int bones)
{
    // The library multiplies the value by the iterations, divides by the time and inverts the
    // result. With 16 models of 60 bones, 960 bones per iteration, an iteration of 96 us reads as
    // 100 ns per bone.
    return benchmark::Counter(static_cast<double>(count) * bones,
                              benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

CurrentTime stepTime()
{
    CurrentTime time;
    time.game = time.world = time.real = {0.0, Step, 0.0};
    return time;
}

// Assembles a model in memory: a bare mesh supplies the skeleton, and the sequences are compiled
// against the World's own animations. The closing update and evaluate keep first-pass work out of
// the timed loop.
std::unique_ptr<Model> animatedModel(World& world, int bones)
{
    auto model = std::make_unique<Model>("bench");
    model->flags |= modelflag::InView | modelflag::PotentiallyVisible;
    ModelAnimation& block = model->animation;
    block.setCore(*world.core);
    Q7Mesh mesh;
    mesh.bones.resize(static_cast<std::size_t>(bones));
    for (int b = 0; b < bones; ++b) {
        MeshBone& bone = mesh.bones[static_cast<std::size_t>(b)];
        std::snprintf(bone.name, sizeof bone.name, "%s", boneName(b).c_str());
        // The parent is stored one-based from bit 8 up, so the root's -1 becomes 0. Bone 5 has
        // parent 2 and stores 3 << 8 = 768.
        bone.paletteSlot = static_cast<uint32_t>(parentOf(b) + 1) << 8;
    }
    block.skeleton.addMeshBones(mesh);
    AnimationSequence body;
    AnimationSequence face;
    body.compile("0[a] &0.3[b]", world.core->animations());
    face.compile("0[f]", world.core->animations());
    block.body.play(body, 0, false, false, false);
    block.face.play(face, 3, false, false, false);
    block.flags |= ModelAnimation::StackHoldsInstances;
    block.update(stepTime(), false);
    block.evaluate(stepTime(), false, false);
    return model;
}

// Steps `count` models of `bones` bones once per iteration.
void animateModels(benchmark::State& state, int count, int bones)
{
    World& world = worldFor(bones);
    std::vector<std::unique_ptr<Model>> models;
    for (int i = 0; i < count; ++i)
        models.push_back(animatedModel(world, bones));
    const CurrentTime time = stepTime();
    for (auto _ : state) {
        for (auto& model : models) {
            model->animation.update(time, false);
            model->animation.evaluate(time, false, false);
        }
        benchmark::ClobberMemory();
    }
    state.counters["per_bone"] = timePerBone(count, bones);
}

void Engine_ModelAnimation(benchmark::State& state)
{
    animateModels(state, static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
}

// ModelUpdateTenfold: 160 models against 16, of 60 bones each, whose ratio is
// 10 when the step's time grows with the models alone.
constexpr int TenfoldBones = 60;
constexpr int TenfoldBaseModels = 16;

void Engine_ModelUpdateTenfold(benchmark::State& state)
{
    animateModels(state, 10 * TenfoldBaseModels, TenfoldBones);
}

// Runs the engine too: here the baseline is the smaller load, not the plain loop.
void Baseline_ModelUpdateTenfold(benchmark::State& state)
{
    animateModels(state, TenfoldBaseModels, TenfoldBones);
}

// The same key data as flat arrays: clip, bone, frame.
struct FlatClip {
    uint32_t frames;
    float weight;
    // Frame f of bone b is entry b * frames + f: in the 26-frame clip, frame 3 of bone 2 is entry
    // 55.
    std::vector<Key> keys;
    // Seconds into the clip. The timed loop keeps it from 0 to below the duration, and sample
    // needs that range to stay within the bone's keys.
    double position = 0.0;
};

struct Pose {
    std::array<float, 4> q{0, 0, 0, 1};
    std::array<float, 3> t{};
};

Key sample(const FlatClip& clip, int b)
{
    const double duration = (clip.frames - 1) * Step;
    const double frame = clip.position / duration * (clip.frames - 1);
    const auto a = static_cast<uint32_t>(frame);
    // The last key has no successor; reusing it avoids reading the first key of the next bone.
    const uint32_t next = a + 1 < clip.frames ? a + 1 : a;
    const auto t = static_cast<float>(frame - a);
    const Key& p = clip.keys[static_cast<std::size_t>(b) * clip.frames + a];
    const Key& q = clip.keys[static_cast<std::size_t>(b) * clip.frames + next];
    Key out;
    for (int i = 0; i < 3; ++i)
        out.t[static_cast<std::size_t>(i)] =
            p.t[static_cast<std::size_t>(i)] + t * (q.t[static_cast<std::size_t>(i)] - p.t[static_cast<std::size_t>(i)]);
    float c = p.q[0] * q.q[0] + p.q[1] * q.q[1] + p.q[2] * q.q[2] + p.q[3] * q.q[3];
    // A quaternion and its negative are the same rotation, so flipping the second key when the dot
    // product is negative takes the shorter arc.
    const float sign = c < 0 ? -1.0f : 1.0f;
    c = std::fabs(c);
    float s0 = 1.0f - t;
    float s1 = t;
    // For nearly equal keys root goes to zero and the divisions would fail, so the linear weights
    // above stand. A c rounded past 1 takes that way too, which spares sqrt a negative argument.
    if (1.0f - c * c > 1e-16f) {
        const float root = std::sqrt(1.0f - c * c);
        const float angle = std::atan2(root, c);
        s0 = std::sin(angle * (1.0f - t)) / root;
        s1 = std::sin(angle * t) / root;
    }
    for (int i = 0; i < 4; ++i)
        out.q[static_cast<std::size_t>(i)] = s0 * p.q[static_cast<std::size_t>(i)] + sign * s1 * q.q[static_cast<std::size_t>(i)];
    return out;
}

void Baseline_ModelAnimation(benchmark::State& state)
{
    const auto count = static_cast<int>(state.range(0));
    const auto bones = static_cast<int>(state.range(1));
    std::vector<FlatClip> clips;
    for (const Clip& clip : Body) {
        FlatClip flat{clip.frames, clip.weight, {}, 0.0};
        for (int b = 0; b < bones; ++b)
            for (uint32_t f = 0; f < clip.frames; ++f)
                flat.keys.push_back(keyOf(clip, b, f));
        clips.push_back(std::move(flat));
    }
    // Bone b of model m is entry m * bones + b. Poses carry over from one iteration to the next as
    // the base of the blend.
    std::vector<Pose> poses(static_cast<std::size_t>(count * bones));
    std::vector<std::array<float, 12>> matrices(static_cast<std::size_t>(count * bones));
    for (auto _ : state) {
        for (FlatClip& clip : clips) {
            const double duration = (clip.frames - 1) * Step;
            clip.position += Step;
            // One subtraction is enough, because Step is shorter than either clip.
            if (clip.position >= duration)
                clip.position -= duration;
        }
        for (int m = 0; m < count; ++m) {
            for (int b = 0; b < bones; ++b) {
                Pose& base = poses[static_cast<std::size_t>(m * bones + b)];
                // Offsets of both clips are gathered against the unchanged base and added
                // afterwards, so the first clip does not move the point the second is measured
                // from. From base 1 with samples 2 and 4 the offset is 0.7 + 0.9 = 1.6, giving
                // 2.6, which is 0.7 * 2 + 0.3 * 4.
                std::array<float, 4> dq{};
                std::array<float, 3> dt{};
                for (const FlatClip& clip : clips) {
                    const Key s = sample(clip, b);
                    const float d = s.q[0] * base.q[0] + s.q[1] * base.q[1] + s.q[2] * base.q[2] + s.q[3] * base.q[3];
                    // The angle between the rotations exceeds pi when d is negative; the offset is
                    // then taken to the negated sample, since -(s + base) equals -s - base. The
                    // clamp keeps acos from returning NaN when rounding takes d past 1.
                    const bool far = 2.0f * std::acos(std::fmin(std::fmax(d, -1.0f), 1.0f)) > 3.1415927f;
                    for (int i = 0; i < 4; ++i) {
                        const auto k = static_cast<std::size_t>(i);
                        dq[k] += clip.weight * (far ? -(s.q[k] + base.q[k]) : s.q[k] - base.q[k]);
                    }
                    for (int i = 0; i < 3; ++i) {
                        const auto k = static_cast<std::size_t>(i);
                        dt[k] += clip.weight * (s.t[k] - base.t[k]);
                    }
                }
                float length = 0.0f;
                for (int i = 0; i < 4; ++i) {
                    base.q[static_cast<std::size_t>(i)] += dq[static_cast<std::size_t>(i)];
                    length += base.q[static_cast<std::size_t>(i)] * base.q[static_cast<std::size_t>(i)];
                }
                // The weighted sum is no longer of unit length, which the matrix formula below
                // requires.
                length = 1.0f / std::sqrt(length);
                for (float& v : base.q)
                    v *= length;
                for (int i = 0; i < 3; ++i)
                    base.t[static_cast<std::size_t>(i)] += dt[static_cast<std::size_t>(i)];
                const auto& q = base.q;
                // Elements 0 to 8 hold the turned x, y and z axes as rows, and 9 to 11 the
                // translation.
                std::array<float, 12> local = {1 - 2 * (q[1] * q[1] + q[2] * q[2]), 2 * (q[0] * q[1] + q[3] * q[2]),
                                               2 * (q[0] * q[2] - q[3] * q[1]),     2 * (q[0] * q[1] - q[3] * q[2]),
                                               1 - 2 * (q[0] * q[0] + q[2] * q[2]), 2 * (q[1] * q[2] + q[3] * q[0]),
                                               2 * (q[0] * q[2] + q[3] * q[1]),     2 * (q[1] * q[2] - q[3] * q[0]),
                                               1 - 2 * (q[0] * q[0] + q[1] * q[1]), base.t[0],
                                               base.t[1],                           base.t[2]};
                std::array<float, 12>& out = matrices[static_cast<std::size_t>(m * bones + b)];
                const int parent = parentOf(b);
                if (parent < 0) {
                    out = local;
                    continue;
                }
                // Already written in this pass, because parents come before their children.
                const std::array<float, 12>& p = matrices[static_cast<std::size_t>(m * bones + parent)];
                for (int r = 0; r < 4; ++r) {
                    for (int c = 0; c < 3; ++c) {
                        float v = local[static_cast<std::size_t>(r * 3)] * p[static_cast<std::size_t>(c)] +
                                  local[static_cast<std::size_t>(r * 3 + 1)] * p[static_cast<std::size_t>(3 + c)] +
                                  local[static_cast<std::size_t>(r * 3 + 2)] * p[static_cast<std::size_t>(6 + c)];
                        // The first three rows are directions; only the translation row is a point
                        // and takes on the parent's offset.
                        if (r == 3)
                            v += p[static_cast<std::size_t>(9 + c)];
                        out[static_cast<std::size_t>(r * 3 + c)] = v;
                    }
                }
            }
        }
        benchmark::DoNotOptimize(matrices.data());
        benchmark::ClobberMemory();
    }
    state.counters["per_bone"] = timePerBone(count, bones);
}

// Gives six runs, each with the model count first and the bone count second, the order in which
// the benchmarks read their ranges.
void arguments(benchmark::internal::Benchmark* bench)
{
    for (const int count : {1, 16, 64})
        for (const int bones : {20, 60})
            bench->Args({count, bones});
}

} // namespace

BENCHMARK(Engine_ModelAnimation)->Apply(arguments);
BENCHMARK(Baseline_ModelAnimation)->Apply(arguments);
BENCHMARK(Engine_ModelUpdateTenfold);
BENCHMARK(Baseline_ModelUpdateTenfold);
