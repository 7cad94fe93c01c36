#include "tools/demodata/DemoCharacter.h"
#include "tools/demodata/DemoBoxes.h"
#include "tools/demodata/DemoHarbour.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "tools/packwriter/AnimationWriter.h"
#include "tools/packwriter/DdsWriter.h"
#include "tools/packwriter/MaterialWriter.h"
#include "tools/packwriter/MeshStreamWriter.h"
#include "tools/packwriter/ModelWriter.h"
#include "tools/packwriter/PhysicsModelWriter.h"
#include "tools/packwriter/SaveWriter.h"

namespace demodata {

namespace {

constexpr const char* HeroSkin = "hero_skin";

// The figure's bones in byte order of their names, as a mesh keeps them: the
// root is the parent of the spine, the spine of both feet. Each bone's place in
// the figure at its bind pose.
struct HeroBone {
    const char* name;
    int parent;  // index in this table, -1 for none
    std::array<float, 3> place;
};
constexpr std::array<HeroBone, 4> HeroBones = {{{"bip01 l foot", 2, {0.0f, 0.1f, -0.15f}},
                                                {"bip01 r foot", 2, {0.0f, 0.1f, 0.15f}},
                                                {"bip01 spine", 3, {0.0f, 0.9f, 0.0f}},
                                                {"root", -1, {0.0f, 0.0f, 0.0f}}}};
constexpr uint8_t HeroLeftFoot = 0;
constexpr uint8_t HeroRightFoot = 1;
constexpr uint8_t HeroSpine = 2;
constexpr uint8_t HeroRoot = 3;
// A mesh bone's word: its palette index + 1, its parent's index + 1 among the
// mesh's bones, and the root's motion bit. Every bone takes the palette slot
// of its own index, which the vertices name.
constexpr uint32_t HeroBoneParentShift = 8;
constexpr uint32_t HeroRootMotionBit = 1u << 26;

// A bone's bind place from its parent.
std::array<float, 3> heroBindOffset(std::size_t bone)
{
    const HeroBone& self = HeroBones[bone];
    std::array<float, 3> offset = self.place;
    if (self.parent >= 0) {
        for (std::size_t axis = 0; axis < 3; ++axis)
            offset[axis] -= HeroBones[static_cast<std::size_t>(self.parent)].place[axis];
    }
    return offset;
}

// Frames of every clip, 0.04 s apart: a cycle of 0.96 s.
constexpr uint32_t HeroClipFrames = 25;
constexpr float HeroFrameSeconds = 0.04f;

// Bits of the condition masks of the rules.
constexpr uint32_t AnyValue = 0xFFFFFFFFu;
constexpr uint32_t MovementIdle = 1u << 0;
constexpr uint32_t MovementRotate = 1u << 1;
constexpr uint32_t MovementWalkOrRun = (1u << 2) | (1u << 3);
// The rules' clips are looped elements of sequences that do not repeat: the
// stack keeps playing one looped instance until the rules choose another clip.
// A repeated sequence would start the clip anew every play length, fading a
// second instance in over the first, whose footsteps would then sound twice
// or not at all.
constexpr uint32_t LoopedElement = 0x8;
constexpr uint32_t LoopedClip = 0x1;

// The rigit flags of the physics models.
constexpr uint32_t StaticRigit = 1u << 0;
constexpr uint32_t ControllerRigit = 1u << 2;
constexpr float CapsuleHeight = 1.2f;
constexpr float CapsuleRadius = 0.3f;

packwriter::Floats12 heroTranslation(float x, float y, float z)
{
    packwriter::Floats12 matrix = packwriter::identityMatrix();
    matrix[9] = x;
    matrix[10] = y;
    matrix[11] = z;
    return matrix;
}

// A box from `low` to `high` skinned wholly to the bone of palette slot
// `bone`: six faces of two triangles, appended to the vertices and indices.
void addHeroBox(std::vector<packwriter::StreamVertex>& vertices, std::vector<uint32_t>& indices,
                std::array<float, 3> low, std::array<float, 3> high, uint8_t bone, uint32_t colour)
{
    struct Face {
        std::array<float, 3> normal;
        std::size_t axis;  // the axis the face is across
        bool positive;     // at the high end of it
    };
    const Face faces[] = {{{1, 0, 0}, 0, true},  {{-1, 0, 0}, 0, false}, {{0, 1, 0}, 1, true},
                          {{0, -1, 0}, 1, false}, {{0, 0, 1}, 2, true},  {{0, 0, -1}, 2, false}};
    for (const Face& face : faces) {
        const auto base = static_cast<uint32_t>(vertices.size());
        const std::size_t u = (face.axis + 1) % 3;
        const std::size_t v = (face.axis + 2) % 3;
        const bool corners[4][2] = {{false, false}, {true, false}, {true, true}, {false, true}};
        for (const auto& corner : corners) {
            packwriter::StreamVertex vertex;
            vertex.position[face.axis] = face.positive ? high[face.axis] : low[face.axis];
            vertex.position[u] = corner[0] ? high[u] : low[u];
            vertex.position[v] = corner[1] ? high[v] : low[v];
            vertex.normal = face.normal;
            vertex.colour = colour;
            vertex.baseUv = {corner[0] ? 1.0f : 0.0f, corner[1] ? 1.0f : 0.0f};
            vertex.blendIndices = {bone, 0, 0, 0};
            vertex.blendWeights = {1.0f, 0.0f, 0.0f, 0.0f};
            vertices.push_back(vertex);
        }
        // The corners run counter-clockwise seen from the high end of the axis:
        // triangles wind clockwise seen from outside, as the crate's do.
        if (face.positive)
            indices.insert(indices.end(), {base, base + 2, base + 1, base, base + 3, base + 2});
        else
            indices.insert(indices.end(), {base, base + 1, base + 2, base, base + 2, base + 3});
    }
}

// The figure standing on its origin, facing +x: a body on the spine and a
// foot on each foot bone.
packwriter::MeshRecord heroMesh()
{
    std::vector<packwriter::StreamVertex> vertices;
    std::vector<uint32_t> indices;
    addHeroBox(vertices, indices, {-0.2f, 0.3f, -0.3f}, {0.2f, 1.8f, 0.3f}, HeroSpine, 0xFF3060C0u);
    addHeroBox(vertices, indices, {-0.1f, 0.0f, -0.25f}, {0.25f, 0.3f, -0.05f}, HeroLeftFoot, 0xFF402010u);
    addHeroBox(vertices, indices, {-0.1f, 0.0f, 0.05f}, {0.25f, 0.3f, 0.25f}, HeroRightFoot, 0xFF402010u);

    packwriter::MeshRecord mesh;
    packwriter::RangeRecord range;
    // Lit by the scene's lights, in its picture, each vertex on one bone.
    range.material.type = 12;
    range.material.boneInfluences = 1;
    range.material.textures[0] = packwriter::textureNamed(HeroSkin);
    range.box.extents = {0.3f, 0.9f, 0.3f};
    range.box.transform = heroTranslation(0.0f, 0.9f, 0.0f);
    range.vertexCount = static_cast<uint32_t>(vertices.size());
    range.indexCount = static_cast<uint32_t>(indices.size());
    range.triangleCount = static_cast<uint32_t>(indices.size() / 3);
    mesh.ranges.push_back(range);
    // Each bone's place from its parent (its bind pose); its first matrix undoes
    // its place in the figure, so the vertices given in the figure's space stay
    // where they are at the bind pose, and its second is that place.
    for (std::size_t i = 0; i < HeroBones.size(); ++i) {
        const HeroBone& source = HeroBones[i];
        packwriter::BoneRecord bone;
        bone.name = source.name;
        bone.paletteSlot = static_cast<uint32_t>(i + 1) |
                           static_cast<uint32_t>(source.parent + 1) << HeroBoneParentShift |
                           (i == HeroRoot ? HeroRootMotionBit : 0u);
        const std::array<float, 3> offset = heroBindOffset(i);
        bone.bind = {0, 0, 0, 1, offset[0], offset[1], offset[2], 1, 1, 1};
        bone.matrix0 = heroTranslation(-source.place[0], -source.place[1], -source.place[2]);
        bone.matrix1 = heroTranslation(source.place[0], source.place[1], source.place[2]);
        mesh.bones.push_back(bone);
    }
    // Format 7: position, normal, colour, one set of texture coordinates and the blend.
    mesh.streams.push_back(packwriter::meshStream(7, vertices));
    mesh.indices = std::move(indices);
    mesh.box.extents = {0.3f, 0.9f, 0.3f};
    mesh.box.transform = heroTranslation(0.0f, 0.9f, 0.0f);
    return mesh;
}

packwriter::ModelRecord heroModel()
{
    // The figure casts shadows (0x10) where a shadow light lights it.
    return bodyModel(heroMesh(), 0x10);
}

// A bone's pose in a clip's frame: its place from its parent and its rotation
// (x, y, z, w).
struct HeroPose {
    std::array<float, 3> translation{};
    std::array<float, 4> rotation{0.0f, 0.0f, 0.0f, 1.0f};
};

// A clip of the figure's cycle whose tracks are the given bones (in the
// table's order, which is their names'), each posed per frame by `pose` (bone,
// frame) from its bind pose. A track holds every channel of translation and
// rotation: a missing one samples as 0, not as the bind pose. A channel that
// keeps one value stores it once.
template <typename Pose>
packwriter::AnimationFile heroClip(const std::vector<uint8_t>& bones, Pose pose)
{
    packwriter::AnimationFile clip;
    clip.frameCount = HeroClipFrames;
    clip.flags = LoopedClip;
    for (std::size_t b = 0; b < bones.size(); ++b) {
        packwriter::AnimTrack track;
        track.name = HeroBones[bones[b]].name;
        track.lastFrame = static_cast<int32_t>(HeroClipFrames) - 1;
        std::vector<HeroPose> frames;
        for (uint32_t f = 0; f < HeroClipFrames; ++f) {
            HeroPose frame{heroBindOffset(bones[b])};
            pose(bones[b], f, frame);
            frames.push_back(frame);
        }
        const auto channel = [&](auto value) {
            std::vector<float> values;
            for (const HeroPose& frame : frames)
                values.push_back(value(frame));
            if (std::all_of(values.begin(), values.end(), [&](float v) { return v == values.front(); }))
                values.resize(1);
            return packwriter::appendChannel(clip, values);
        };
        for (std::size_t axis = 0; axis < 3; ++axis)
            track.translation[axis] = channel([axis](const HeroPose& p) { return p.translation[axis]; });
        for (std::size_t axis = 0; axis < 4; ++axis)
            track.rotation[axis] = channel([axis](const HeroPose& p) { return p.rotation[axis]; });
        clip.tracks.push_back(track);
    }
    return clip;
}

packwriter::SequenceElement heroRuleClip(const char* clip)
{
    packwriter::SequenceElement element;
    element.flags = LoopedElement;
    element.name = clip;
    element.duration = static_cast<double>(HeroClipFrames - 1) * HeroFrameSeconds;
    element.blendPeriod = 0.2;
    return element;
}

packwriter::AnimRuleSpec heroRule(uint32_t movement, const char* clip)
{
    packwriter::AnimRuleSpec rule;
    rule.masks = {AnyValue, movement, AnyValue, AnyValue, AnyValue};
    rule.elements = {heroRuleClip(clip)};
    return rule;
}

packwriter::PhysicsRigit heroRigit(const char* name, uint32_t kind, std::vector<float> kindFields, uint32_t flags)
{
    packwriter::PhysicsRigit rigit;
    rigit.name = name;
    rigit.kind = kind;
    rigit.flags = flags;
    rigit.kindFields = std::move(kindFields);
    rigit.materials = {"default"};
    rigit.maxAngularVelocity = -1.0f;
    return rigit;
}

std::vector<packwriter::PhysicsRigit> heroRigits()
{
    // The capsule stands on the figure's origin: the model sits half its
    // height and a radius below the capsule's centre.
    packwriter::PhysicsRigit capsule = heroRigit("body", 1, {CapsuleHeight, CapsuleRadius}, ControllerRigit);
    capsule.parent2rigit[10] = -(CapsuleHeight / 2.0f + CapsuleRadius);
    return {capsule};
}

std::vector<packwriter::PhysicsRigit> floorRigits()
{
    // Half a unit thick, its top at the ground's origin, as wide as the ground;
    // in the static collision group, which the pick under the pointer hits.
    packwriter::PhysicsRigit floor = heroRigit("floor", 0, {4.0f, 0.5f, 4.0f}, StaticRigit);
    floor.collisionGroup = 0;
    floor.rigit2parent[10] = -0.5f;
    return {floor};
}

} // namespace

packwriter::Bytes heroHeader()
{
    return packwriter::modelHeader(heroModel());
}

packwriter::Bytes heroData()
{
    return packwriter::modelData(heroModel());
}

packwriter::Bytes heroSkin()
{
    // A JPEG colour image of the packages, which the texture manager decodes
    // in memory: a checker of two skin tones, red, green and blue bytes.
    constexpr int side = 8;
    std::vector<uint8_t> pixels;
    for (int y = 0; y < side; ++y) {
        for (int x = 0; x < side; ++x) {
            const std::array<uint8_t, 3> tone = (x + y) % 2 == 0 ? std::array<uint8_t, 3>{0xE0, 0xC8, 0xA0}
                                                                 : std::array<uint8_t, 3>{0xC0, 0xA8, 0x80};
            pixels.insert(pixels.end(), tone.begin(), tone.end());
        }
    }
    return packwriter::encodeJpeg(side, side, pixels, 95);
}

packwriter::Bytes heroSkinNormals()
{
    // Every normal straight out of the surface, block-compressed as normal maps are.
    constexpr uint32_t side = 8;
    const std::vector<uint32_t> pixels(std::size_t{side} * side, 0xFF8080FFu);
    packwriter::DdsImage image{packwriter::DdsFormat::DXT5, side, side};
    image.levels.push_back(packwriter::ddsLevel(image.format, pixels, side, side));
    return packwriter::ddsFile(image);
}

packwriter::Bytes heroStand()
{
    // The spine rises and sinks by a centimetre over the cycle.
    return packwriter::animationFile(heroClip({HeroSpine}, [](uint8_t, uint32_t f, HeroPose& pose) {
        pose.translation[1] += 0.01f * static_cast<float>(f < HeroClipFrames / 2 ? f : HeroClipFrames - 1 - f) /
                               static_cast<float>(HeroClipFrames / 2);
    }));
}

packwriter::Bytes heroWalk()
{
    // The feet swing back and forth along x, half a cycle apart; the root goes
    // forward along x at the walking speed.
    const std::vector<uint8_t> bones = {HeroLeftFoot, HeroRightFoot, HeroRoot};
    return packwriter::animationFile(heroClip(bones, [](uint8_t bone, uint32_t f, HeroPose& pose) {
        if (bone == HeroRoot) {
            pose.translation[0] += HeroWalkSpeed * HeroFrameSeconds * static_cast<float>(f);
            return;
        }
        const float phase = static_cast<float>(f) / static_cast<float>(HeroClipFrames - 1);
        const float swing = phase < 0.5f ? 4.0f * phase - 1.0f : 3.0f - 4.0f * phase;
        pose.translation[0] += 0.2f * (bone == HeroLeftFoot ? swing : -swing);
    }));
}

packwriter::Bytes heroWalkEvents()
{
    // Each foot comes down once a cycle.
    const std::string text = packwriter::eventsLine(2, 3, "footstep=left") + packwriter::eventsLine(14, 15, "footstep=right");
    return {text.begin(), text.end()};
}

packwriter::Bytes heroTurn()
{
    // The spine leans into the turn and back.
    return packwriter::animationFile(heroClip({HeroSpine}, [](uint8_t, uint32_t f, HeroPose& pose) {
        const float phase = static_cast<float>(f) / static_cast<float>(HeroClipFrames - 1);
        const float lean = 0.05f * (phase < 0.5f ? phase : 1.0f - phase);
        pose.rotation = {0.0f, lean, 0.0f, std::sqrt(1.0f - lean * lean)};
    }));
}

packwriter::Bytes heroRest()
{
    // The spine bows forward, some twelve degrees at the deepest, and rises again.
    return packwriter::animationFile(heroClip({HeroSpine}, [](uint8_t, uint32_t f, HeroPose& pose) {
        const float phase = static_cast<float>(f) / static_cast<float>(HeroClipFrames - 1);
        const float bow = 0.2f * (phase < 0.5f ? phase : 1.0f - phase);
        pose.rotation = {0.0f, 0.0f, -bow, std::sqrt(1.0f - bow * bow)};
    }));
}

packwriter::Bytes heroTrackerMap()
{
    // In byte order of the names: the map is searched by bisection.
    std::vector<packwriter::AnimMapBone> bones;
    for (const HeroBone& bone : HeroBones)
        bones.push_back({bone.name, {1, 1, 1, 0, 0}});
    return packwriter::animationMapFile(bones);
}

packwriter::Bytes heroRules()
{
    packwriter::AnimRulesSpec rules;
    rules.name = HeroName;
    rules.channels[0] = {heroRule(MovementIdle, HeroStandClip), heroRule(MovementWalkOrRun, HeroWalkClip),
                         heroRule(MovementRotate, HeroTurnClip)};
    return packwriter::animationRulesFile(rules);
}

packwriter::Bytes heroRidingRules()
{
    // Riding the boat he stands, and sways while the boat moves or turns.
    packwriter::AnimRulesSpec rules;
    rules.name = std::string(HeroName) + "&" + BoatName;
    rules.channels[0] = {heroRule(MovementIdle, HeroStandClip),
                         heroRule(MovementWalkOrRun | MovementRotate, HeroTurnClip)};
    return packwriter::animationRulesFile(rules);
}

packwriter::Bytes heroPhysicsHeader()
{
    return packwriter::physicsModelHeader(heroRigits(), {});
}

packwriter::Bytes heroPhysicsData()
{
    return packwriter::physicsModelData(heroRigits());
}

packwriter::Bytes floorPhysicsHeader()
{
    return packwriter::physicsModelHeader(floorRigits(), {});
}

packwriter::Bytes floorPhysicsData()
{
    return packwriter::physicsModelData(floorRigits());
}

std::vector<File> characterFiles()
{
    const std::string hero = HeroName;
    const std::string walk = HeroWalkClip;
    return {
        {hero + ".mh4", heroHeader()},
        {hero + ".mx4", heroData()},
        {std::string(HeroSkin) + ".jpg", heroSkin()},
        {std::string(HeroSkin) + "-n2.dds", heroSkinNormals()},
        {std::string(HeroStandClip) + ".ani4", heroStand()},
        {walk + ".ani4", heroWalk()},
        {walk + ".events", heroWalkEvents()},
        {std::string(HeroTurnClip) + ".ani4", heroTurn()},
        {std::string(HeroRestClip) + ".ani4", heroRest()},
        {hero + ".amap", heroTrackerMap()},
        {hero + ".adb", heroRules()},
        {hero + "&" + BoatName + ".adb", heroRidingRules()},
        {hero + ".fh4", heroPhysicsHeader()},
        {hero + ".fx4", heroPhysicsData()},
        {"ground.fh4", floorPhysicsHeader()},
        {"ground.fx4", floorPhysicsData()},
    };
}

} // namespace demodata
