#include "tools/demodata/DemoYard.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "tools/demodata/DemoBoxes.h"
#include "tools/demodata/DemoScene.h"
#include "tools/packwriter/ModelWriter.h"
#include "tools/packwriter/PhysicsModelWriter.h"

namespace demodata {

// Named, not anonymous: the writer files are built as one unit.
namespace yardparts {

using Point = std::array<float, 3>;

constexpr const char* YardWood = "gate_wood";
constexpr const char* YardIron = "demo_grey";
constexpr int32_t YardLit = 12;

// Rigit flags and kinds, joint kinds and joint flags used here.
constexpr uint32_t YardStatic = 1u << 0;
constexpr uint32_t YardLink = 1u << 4;
constexpr uint32_t BoxKind = 0;
constexpr uint32_t CapsuleKind = 1;
constexpr uint32_t SphereKind = 2;
constexpr uint32_t MeshKind = 4;
// A mesh of two surfaces: the plank's top is another wood than its sides.
constexpr uint32_t MultiMaterialRigit = 1u << 5;
constexpr uint32_t SphericalJoint = 0;
constexpr uint32_t CylindricalJoint = 3;
constexpr uint32_t DistanceJoint = 5;
constexpr uint32_t PulleyJoint = 8;
constexpr uint32_t SpringEnabled = 1u << 1;
constexpr uint32_t SwingLimitEnabled = 1u << 4;
constexpr uint32_t TwistSpringEnabled = 1u << 5;
constexpr uint32_t ProjectionEnabled = 1u << 9;
constexpr uint32_t MaxDistanceEnabled = 1u << 11;
constexpr float Unbreakable = 3.4028235e38f;

// The lantern: a box this far out from its hook, made level with it on the
// side away from the beam's middle, turning freely about the beam's
// direction (z) and held within a few degrees of that plane; a damper on
// the turn lets it come to rest hanging.
constexpr float LanternArm = 0.6f;
constexpr Point LanternHalf{0.12f, 0.15f, 0.12f};
constexpr float LanternDamping = 2.0f;
constexpr float LanternSwayLimit = 0.3f;
// Drifted farther than this from its hook, the lantern is put back on it.
constexpr float LanternProjection = 0.01f;
// The weight: a capsule made hanging from its hook by its top, on a rope of
// at most this length that is also a spring pulling it towards a shorter
// one; it drops until the spring and the rope catch it, bounces and comes to
// hang where the spring holds its weight.
constexpr float WeightHeight = 0.3f;
constexpr float WeightRadius = 0.1f;
constexpr float WeightTop = WeightHeight / 2 + WeightRadius;
constexpr float RopeLength = 1.2f;
constexpr float RopeRest = 0.9f;
constexpr float RopeStiffness = 60.0f;
constexpr float RopeDamping = 3.0f;
// The pulley's bucket near the ground, and its counterweight, twice its
// mass, high in the tower: the counterweight sinks and hauls the bucket up.
constexpr Point BucketHalf{0.12f, 0.12f, 0.12f};
constexpr float BucketHang = 1.6f;
constexpr Point CounterweightHalf{0.08f, 0.1f, 0.08f};
constexpr float CounterweightHang = 0.9f;
constexpr float BucketMass = 1.0f;
constexpr float CounterweightMass = 2.0f;
// The frame: two posts, the beam on them, and the tower that hides the counterweight.
constexpr float PostX = 2.0f;
constexpr float BeamLow = 2.1f;
constexpr float BeamHigh = 2.3f;

Point at(const float (&p)[3])
{
    return {p[0], p[1], p[2]};
}

Point plus(const Point& a, const Point& b)
{
    return {a[0] + b[0], a[1] + b[1], a[2] + b[2]};
}

Point minus(const Point& a, const Point& b)
{
    return {a[0] - b[0], a[1] - b[1], a[2] - b[2]};
}

packwriter::Floats12 translation(const Point& p)
{
    return translationTo(p[0], p[1], p[2]);
}

struct Box {
    Point centre;
    Point half;
};

// One element that casts no shadow: the shadow lamp's light set is the box's.
packwriter::ModelRecord boxesModel(const std::vector<Box>& boxes, const char* texture)
{
    std::vector<BoxCorners> corners;
    for (const Box& box : boxes)
        corners.push_back({minus(box.centre, box.half), plus(box.centre, box.half)});
    return bodyModel(boxesMesh(corners, YardLit, texture), 0);
}

packwriter::PhysicsRigit rigit(const char* name, uint32_t kind, uint32_t flags, const Point& centre,
                               std::vector<float> kindFields)
{
    packwriter::PhysicsRigit r;
    r.name = name;
    r.kind = kind;
    r.flags = flags;
    r.materials = {"default"};
    r.maxAngularVelocity = -1.0f;
    r.kindFields = std::move(kindFields);
    r.rigit2parent = translation(centre);
    r.parent2rigit = translation({-centre[0], -centre[1], -centre[2]});
    return r;
}

// A small static box at a hook under the beam, for the joint's fixed side.
packwriter::PhysicsRigit hookRigit(const Point& hook)
{
    return rigit("hook", BoxKind, YardStatic, hook, {0.05f, 0.05f, 0.05f});
}

// A joint of `kind` between rigits 0 and 1, each anchor given in its rigit's
// frame, turning about `axis` with `normal` as the angle's zero.
packwriter::PhysicsJoint joint(uint32_t kind, const char* name, uint32_t flags, const Point& anchor0,
                               const Point& anchor1, const Point& axis, const Point& normal)
{
    packwriter::PhysicsJoint j;
    j.kind = kind;
    j.name = name;
    j.flags = flags;
    j.index = {0, 1};
    j.frames[0] = {anchor0[0], anchor0[1], anchor0[2], normal[0], normal[1], normal[2], axis[0], axis[1], axis[2]};
    j.frames[1] = {anchor1[0], anchor1[1], anchor1[2], normal[0], normal[1], normal[2], axis[0], axis[1], axis[2]};
    j.maxForce = Unbreakable;
    j.maxTorque = Unbreakable;
    return j;
}

Point lanternCentre()
{
    return plus(at(LanternHook), {-LanternArm, 0.0f, 0.0f});
}

std::vector<packwriter::PhysicsRigit> lanternRigits()
{
    packwriter::PhysicsRigit lantern = rigit("lantern", BoxKind, YardLink, lanternCentre(),
                                             {LanternHalf[0], LanternHalf[1], LanternHalf[2]});
    lantern.mass = 1.0f;
    return {hookRigit(at(LanternHook)), lantern};
}

// A ball joint turning freely about z (its twist, damped) and held near the
// upright plane across the beam.
packwriter::PhysicsJoint lanternJoint()
{
    packwriter::PhysicsJoint ball =
        joint(SphericalJoint, "ball", TwistSpringEnabled | SwingLimitEnabled | ProjectionEnabled, {0, 0, 0},
              minus(at(LanternHook), lanternCentre()), {0, 0, 1}, {0, 1, 0});
    packwriter::SphericalBlock block;
    block.projectionDistance = LanternProjection;
    block.swing.value = LanternSwayLimit;
    block.twistSpring.damper = LanternDamping;
    ball.block = packwriter::jointBlock(block);
    return ball;
}

Point weightCentre()
{
    return plus(at(WeightHook), {0.0f, -WeightTop, 0.0f});
}

std::vector<packwriter::PhysicsRigit> weightRigits()
{
    packwriter::PhysicsRigit weight =
        rigit("weight", CapsuleKind, YardLink, weightCentre(), {WeightHeight, WeightRadius});
    weight.mass = 1.0f;
    return {hookRigit(at(WeightHook)), weight};
}

packwriter::PhysicsJoint weightJoint()
{
    packwriter::PhysicsJoint rope = joint(DistanceJoint, "rope", MaxDistanceEnabled | SpringEnabled, {0, 0, 0},
                                          {0, WeightTop, 0}, {0, 0, 1}, {1, 0, 0});
    packwriter::DistanceBlock block;
    block.maxDistance = RopeLength;
    block.spring = {RopeStiffness, RopeDamping, RopeRest};
    rope.block = packwriter::jointBlock(block);
    return rope;
}

Point bucketCentre()
{
    return plus(at(BucketWheel), {0.0f, -BucketHang, 0.0f});
}

Point counterweightCentre()
{
    return plus(at(CounterweightWheel), {0.0f, -CounterweightHang, 0.0f});
}

std::vector<packwriter::PhysicsRigit> bucketRigits()
{
    packwriter::PhysicsRigit bucket =
        rigit("bucket", BoxKind, YardLink, bucketCentre(), {BucketHalf[0], BucketHalf[1], BucketHalf[2]});
    bucket.mass = BucketMass;
    packwriter::PhysicsRigit counterweight = rigit("counterweight", BoxKind, 0, counterweightCentre(),
                                                   {CounterweightHalf[0], CounterweightHalf[1], CounterweightHalf[2]});
    counterweight.mass = CounterweightMass;
    return {bucket, counterweight};
}

// The rope over the pulley's wheels, which stand in the world: from each
// body's top to its wheel, as long as it is made.
packwriter::PhysicsJoint bucketJoint()
{
    const Point bucketTop{0.0f, BucketHalf[1], 0.0f};
    const Point counterweightTop{0.0f, CounterweightHalf[1], 0.0f};
    packwriter::PhysicsJoint rope =
        joint(PulleyJoint, "pulley", 0, bucketTop, counterweightTop, {0, 0, 1}, {1, 0, 0});
    packwriter::PulleyBlock block;
    const Point place = at(YardPlace);
    block.pulley0 = plus(place, at(BucketWheel));
    block.pulley1 = plus(place, at(CounterweightWheel));
    block.distance = (BucketHang - BucketHalf[1]) + (CounterweightHang - CounterweightHalf[1]);
    rope.block = packwriter::jointBlock(block);
    return rope;
}

// The shelf's plank by the east post, from the yard's place.
constexpr Point ShelfLow{1.4f, ShelfTop - 0.06f, -0.25f};
constexpr Point ShelfHigh{1.92f, ShelfTop, 0.25f};

Box shelfBox()
{
    return {{(ShelfLow[0] + ShelfHigh[0]) / 2, (ShelfLow[1] + ShelfHigh[1]) / 2, (ShelfLow[2] + ShelfHigh[2]) / 2},
            {(ShelfHigh[0] - ShelfLow[0]) / 2, (ShelfHigh[1] - ShelfLow[1]) / 2, (ShelfHigh[2] - ShelfLow[2]) / 2}};
}

// The scene's own physics model: the plank as a triangle mesh in the
// scene's frame, its top of the second surface, its sides of the first.
std::vector<packwriter::PhysicsRigit> sceneRigits()
{
    packwriter::PhysicsRigit plank = rigit(ShelfPlank, MeshKind, YardStatic | MultiMaterialRigit, {0, 0, 0}, {});
    plank.materials = {"default", "wood"};
    const Point place = at(YardPlace);
    for (int i = 0; i < 8; ++i) {
        // Corner i takes the high x when bit 0 is set, high y with bit 1, high z with bit 2.
        plank.vertices.push_back(plus(place, {(i & 1) ? ShelfHigh[0] : ShelfLow[0], (i & 2) ? ShelfHigh[1] : ShelfLow[1],
                                              (i & 4) ? ShelfHigh[2] : ShelfLow[2]}));
    }
    // Each face's two triangles, wound clockwise seen from outside, with its surface slot.
    const std::array<std::array<uint32_t, 4>, 6> faces{
        {{1, 5, 7, 3}, {4, 0, 2, 6}, {2, 3, 7, 6}, {0, 4, 5, 1}, {5, 4, 6, 7}, {0, 1, 3, 2}}};
    for (std::size_t f = 0; f < faces.size(); ++f) {
        const auto& c = faces[f];
        const uint32_t slot = f == 2 ? 1 : 0;
        plank.triangles.push_back({c[0], c[2], c[1], slot, 0});
        plank.triangles.push_back({c[0], c[3], c[2], slot, 0});
    }
    return {plank};
}

std::vector<packwriter::PhysicsRigit> stoneRigits()
{
    // A sphere's radius is scaled by the length of the model's scale, which
    // is the square root of three for a model of its own size.
    packwriter::PhysicsRigit stone =
        rigit("stone", SphereKind, YardLink, at(StonePlace), {StoneRadius / std::sqrt(3.0f)});
    stone.mass = 0.5f;
    stone.angularDamping = 0.5f;
    return {stone};
}

// The ring: a flat collar round the pole, sliding along it and turning about it.
constexpr Point RingHalf{0.12f, RingHalfHeight, 0.12f};

Point ringCentre()
{
    return plus(at(PoleFoot), {0.0f, RingMade, 0.0f});
}

Point poleTop()
{
    return plus(at(PoleFoot), {0.0f, PoleHeight, 0.0f});
}

std::vector<packwriter::PhysicsRigit> ringRigits()
{
    packwriter::PhysicsRigit ring =
        rigit("ring", BoxKind, YardLink, ringCentre(), {RingHalf[0], RingHalf[1], RingHalf[2]});
    ring.mass = 0.5f;
    return {hookRigit(poleTop()), ring};
}

// Along the pole (up) the ring slides and about it it turns.
packwriter::PhysicsJoint ringJoint()
{
    return joint(CylindricalJoint, "pole", 0, {0, 0, 0}, minus(poleTop(), ringCentre()), {0, 1, 0}, {1, 0, 0});
}

std::vector<Box> frameBoxes()
{
    const float postHalf = 0.08f;
    const float towerX = CounterweightWheel[0];
    return {
        {{-PostX, BeamHigh / 2, 0.0f}, {postHalf, BeamHigh / 2, postHalf}},
        {{PostX, BeamHigh / 2, 0.0f}, {postHalf, BeamHigh / 2, postHalf}},
        {{0.0f, (BeamLow + BeamHigh) / 2, 0.0f}, {PostX + postHalf, (BeamHigh - BeamLow) / 2, postHalf}},
        // The tower round the counterweight's way down.
        {{towerX, BeamLow / 2, 0.0f}, {0.15f, BeamLow / 2, 0.15f}},
        // The ring's pole.
        {plus(at(PoleFoot), {0.0f, PoleHeight / 2, 0.0f}), {0.03f, PoleHeight / 2, 0.03f}},
    };
}

} // namespace yardparts

using namespace yardparts;

std::vector<packwriter::ModelPlacementSpec> yardModels()
{
    std::vector<packwriter::ModelPlacementSpec> placed;
    for (const char* name : {YardFrame, YardLantern, YardWeight, YardBucket, YardShelf, YardStone, YardRing}) {
        packwriter::ModelPlacementSpec model;
        model.instance = name;
        model.model = name;
        model.world = translation(at(YardPlace));
        placed.push_back(model);
    }
    return placed;
}

std::vector<File> yardFiles()
{
    const packwriter::ModelRecord frame = boxesModel(frameBoxes(), YardWood);
    const packwriter::ModelRecord lantern = boxesModel({{lanternCentre(), LanternHalf}}, YardIron);
    const packwriter::ModelRecord weight =
        boxesModel({{weightCentre(), {WeightRadius, WeightTop, WeightRadius}}}, YardIron);
    const packwriter::ModelRecord bucket = boxesModel({{bucketCentre(), BucketHalf}}, YardWood);
    const std::string lanternName = YardLantern;
    const std::string weightName = YardWeight;
    const std::string bucketName = YardBucket;
    const packwriter::ModelRecord shelf = boxesModel({shelfBox()}, YardWood);
    const packwriter::ModelRecord stone = boxesModel({{at(StonePlace), {0.09f, 0.09f, 0.09f}}}, YardIron);
    const std::string stoneName = YardStone;
    const std::string scene = SceneName;
    const packwriter::ModelRecord ring = boxesModel({{ringCentre(), RingHalf}}, YardIron);
    const std::string ringName = YardRing;
    return {
        {std::string(YardFrame) + ".mh4", packwriter::modelHeader(frame)},
        {std::string(YardFrame) + ".mx4", packwriter::modelData(frame)},
        {lanternName + ".mh4", packwriter::modelHeader(lantern)},
        {lanternName + ".mx4", packwriter::modelData(lantern)},
        {lanternName + ".fh4", packwriter::physicsModelHeader(lanternRigits(), {lanternJoint()})},
        {lanternName + ".fx4", packwriter::physicsModelData(lanternRigits())},
        {weightName + ".mh4", packwriter::modelHeader(weight)},
        {weightName + ".mx4", packwriter::modelData(weight)},
        {weightName + ".fh4", packwriter::physicsModelHeader(weightRigits(), {weightJoint()})},
        {weightName + ".fx4", packwriter::physicsModelData(weightRigits())},
        {bucketName + ".mh4", packwriter::modelHeader(bucket)},
        {bucketName + ".mx4", packwriter::modelData(bucket)},
        {bucketName + ".fh4", packwriter::physicsModelHeader(bucketRigits(), {bucketJoint()})},
        {bucketName + ".fx4", packwriter::physicsModelData(bucketRigits())},
        {std::string(YardShelf) + ".mh4", packwriter::modelHeader(shelf)},
        {std::string(YardShelf) + ".mx4", packwriter::modelData(shelf)},
        {stoneName + ".mh4", packwriter::modelHeader(stone)},
        {stoneName + ".mx4", packwriter::modelData(stone)},
        {stoneName + ".fh4", packwriter::physicsModelHeader(stoneRigits(), {})},
        {stoneName + ".fx4", packwriter::physicsModelData(stoneRigits())},
        {ringName + ".mh4", packwriter::modelHeader(ring)},
        {ringName + ".mx4", packwriter::modelData(ring)},
        {ringName + ".fh4", packwriter::physicsModelHeader(ringRigits(), {ringJoint()})},
        {ringName + ".fx4", packwriter::physicsModelData(ringRigits())},
        {scene + ".fh4", packwriter::physicsModelHeader(sceneRigits(), {})},
        {scene + ".fx4", packwriter::physicsModelData(sceneRigits())},
    };
}

} // namespace demodata
