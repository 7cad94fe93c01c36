// The seeds of the model formats: mesh streams, poses, particles, sprites,
// animations, lip-sync lines, animation rules and stacks, models and saved models.

#include "fuzz/SeedWriter.h"

#include <cstring>
#include <span>
#include <string>
#include <vector>

#include "core/DataStream.h"
#include "script/Blender.h"
#include "tools/packwriter/AnimationWriter.h"
#include "tools/packwriter/ControllerWriter.h"
#include "tools/packwriter/LipWriter.h"
#include "tools/packwriter/MaterialWriter.h"
#include "tools/packwriter/MeshStreamWriter.h"
#include "tools/packwriter/ModelSaveWriter.h"
#include "tools/packwriter/ModelWriter.h"
#include "tools/packwriter/ParticleWriter.h"
#include "tools/packwriter/PoseWriter.h"
#include "tools/packwriter/SpriteWriter.h"

namespace fuzzseeds {

// Turns filled-in descriptions of meshes, poses, particles, sprites, animations, lip-sync lines
// and models into file and record bytes and adds them to the SeedFolder passed in, as starting
// inputs for fuzzing. Most functions write a filled description and an empty or default one, so a
// reader meets both ends of its format. Several reuse one object, changing it between two calls of
// add, so the order of those lines decides what each seed holds. Where a function takes more than
// one folder, each folder receives a different format, such as a whole record and its parts. The
// packwriter helpers do most of the encoding; the animation stack is put together here field by
// field.
void meshStreamSeeds(SeedFolder& seeds)
{
    packwriter::StreamVertex vertex;
    vertex.position = {1, 2, 3};
    vertex.normal = {0, 1, 0};
    vertex.colour = 0xFF8040C0u;
    vertex.baseUv = {0.5f, 0.25f};
    vertex.blendIndices = {0, 1, 2, 3};
    vertex.blendWeights = {0.5f, 0.5f, 0, 0};
    // The same vertex goes into each format, so the format number is the only difference between
    // these six seeds. Its blend weights add up to 1 and its normal has length 1.
    for (uint32_t format : {0u, 2u, 18u, 23u, 47u, 48u})
        seeds.add(packwriter::meshStream(format, {vertex, vertex}));
    seeds.add(packwriter::meshStream(6, {}));
}

// One pose of every kind with every field set, and long point lists.
std::vector<packwriter::PoseSpec> seedPoses()
{
    using packwriter::PoseSpec;
    // Designated initialisers must follow the order in which PoseSpec declares its fields; fields
    // that are not named keep their defaults.
    PoseSpec camera{.type = 3, .name = "cam", .minRange = 0.5f, .maxRange = 40.0f};
    camera.limits[0] = 1.0f;
    camera.pose2 = packwriter::identityMatrix();
    PoseSpec walker{.type = 2, .name = "walker#1", .size = {1, 2, 1}, .textureSet = 1, .model = "chr_walker",
                    .animation = "walk", .faceAnimation = "blink"};
    PoseSpec field{.type = 6, .name = "field"};
    // Gives both poses 100 points, the walker's along x and the field's along y, so swapped
    // coordinates would show.
    for (int i = 0; i < 100; ++i) {
        walker.points.push_back({static_cast<float>(i), 0.0f, 1.0f});
        field.points.push_back({1.0f, static_cast<float>(i), 0.0f});
    }
    // The list copies walker, camera and field, so they must be complete by now. The types run
    // from 0 to 6, and 6 comes twice: once with 100 points and once with none.
    return {PoseSpec{.type = 0, .name = "start"},
            PoseSpec{.type = 1, .name = "gate", .size = {0.5f, 0.35f, 0.5f}},
            walker,
            camera,
            PoseSpec{.type = 4, .name = "smoke", .resource = "fx_smoke"},
            PoseSpec{.type = 5, .name = "torch", .resource = "inn.lamp"},
            field,
            PoseSpec{.type = 6, .name = "empty"}};
}

void poseSeeds(SeedFolder& records, SeedFolder& texts)
{
    // Collects the text of all eight poses for the combined seed, while each pose also becomes a
    // record and a text of its own.
    std::string all;
    for (const packwriter::PoseSpec& pose : seedPoses()) {
        records.add(packwriter::poseRecord(pose));
        texts.add(packwriter::poseText(pose));
        all += packwriter::poseText(pose);
    }
    // Holds every pose twice, 16 in all, so each name is a duplicate; the stray line between the
    // halves belongs to no pose.
    texts.add(all + "\r\nstray line\r\n" + all);
}

void particleSeeds(SeedFolder& effects, SeedFolder& records)
{
    using namespace packwriter;
    // The effect with nothing but defaults comes first, as the smallest file of this format.
    effects.add(particleEffectFile({}));
    ParticleLayerSpec sparks;
    sparks.emitShape = 1;
    sparks.outerRadius = 1.5f;
    sparks.stretch = 1;
    sparks.material.textures[0] = textureNamed("fx_spark");
    sparks.patches = {{4200, Bytes(16, 0xFF)}};
    ParticleEffectSpec fire;
    fire.name = "fire";
    fire.sound = "fire_loop";
    fire.layers = {sparks, ParticleLayerSpec{}};
    effects.add(particleEffectFile(fire));
    // The second effect reuses the first with another kind. The shorter list keeps the front
    // layer, sparks, and drops the default one.
    fire.kind = 0;
    fire.layers.resize(1);
    effects.add(particleEffectFile(fire));

    ParticlePointSpec young;
    young.age = 0.25f;
    young.velocity = {0.0f, 2.0f, 0.0f};
    young.keyA = 24;
    young.keyB = 25;
    // A copy of young, so velocity and both keys are the same and only age and frameRate differ.
    ParticlePointSpec old = young;
    old.age = 0.95f;
    old.frameRate = -7.0f;
    ParticleSaveSpec particle;
    particle.layers.resize(2);
    particle.layers[0].points = {young, old};
    // Has to match the two points set above; change both together.
    particle.layers[0].liveCount = 2;
    // The reciprocal of period, so the two must be changed together; at 1.0 they happen to be
    // equal.
    particle.layers[0].invPeriod = 1.0;
    particle.layers[0].period = 1.0;
    particle.layers[0].phase = 0.5;
    particle.layers[1].index = 1;
    particle.layers[1].points = {old};
    records.add(particleSave(particle));
    // Adds bit 27 to the default flags without clearing any, and the record is written again with
    // the layers unchanged.
    particle.flags |= 0x8000000;
    particle.matrix[9] = 4.0f;
    records.add(particleSave(particle));
    records.add(particleSave({}));
}

void spriteDataSeeds(SeedFolder& files)
{
    using namespace packwriter;
    SpriteRecord backdrop;
    backdrop.elements = {{"background", "hall_bg", 0, 0, 640, 480, 1.0f, 0},
                         {"door", "hall_door", 120, 80, 64, 128, 0.5f, 0x3},
                         {"bg-sky", "sky", -10, -20, 700, 100, 2.0f, 0x1}};
    files.add(spriteFile(backdrop));
    files.add(spriteFile({}));
    // Each damaged file starts from a fresh copy of backdrop, so it carries one change only: an id
    // of 128 characters, a count of 4 for three elements, or a kind of 0. Without the fresh copy
    // the changes would pile up, and the first one met could hide the rest.
    SpriteRecord damaged = backdrop;
    damaged.elements[1].id = std::string(128, 'd');
    files.add(spriteFile(damaged));
    damaged = backdrop;
    damaged.elementCount = 4;
    files.add(spriteFile(damaged));
    damaged = backdrop;
    damaged.kind = 0;
    files.add(spriteFile(damaged));
}

void spriteRecordSeeds(SeedFolder& records)
{
    using namespace packwriter;
    SpriteSave hall;
    hall.name = "hall";
    hall.hiddenObjects = {0x01000012, 5};
    hall.hiddenParticles = {9};
    hall.matrix[9] = 4.0f;
    hall.flags = 0x2;
    // The three elements are numbered 0 to 2, and the middle one has no texture, so the optional
    // part is seen both present and absent.
    hall.elements = {{0x5, 0, textureNamed("hall_bg", 0, 0, 0, 1)},
                     {0x0, 1, std::nullopt},
                     {0x1, 2, textureNamed("hall_open", 0, 0, 0, 1)}};
    records.add(spriteSave(hall));
    records.add(spriteSave({}));
    SpriteSave pushed = hall;
    // Makes the record's flags 0x2002 and those of the first element 0x7. The index 40 lies far
    // outside the three elements of this record.
    pushed.flags |= 0x2000;
    pushed.elements[0].flags |= 0x2;
    pushed.elements[1].index = 40;
    records.add(spriteSave(pushed));
}

void animationSeeds(SeedFolder& animations, SeedFolder& sequences)
{
    packwriter::AnimationFile file;
    file.frameCount = 26;
    file.flags = 1;
    packwriter::AnimTrack arm;
    arm.name = "arm";
    // With 26 frames, 25 is the last one, so this track spans the whole animation; root covers
    // only frames 3 to 20.
    arm.lastFrame = 25;
    // appendChannel gets the file as well as the values, and its result is kept in the track. A
    // track therefore goes with the file it was made for. Rotation, translation and scale each get
    // one channel, of different lengths.
    arm.rotation[3] = appendChannel(file, {1.0f, 0.9f, 0.8f}, 2);
    arm.translation[0] = appendChannel(file, {0.5f});
    packwriter::AnimTrack root;
    root.name = "root";
    root.firstFrame = 3;
    root.lastFrame = 20;
    root.scale[1] = appendChannel(file, {2.0f, 1.0f});
    // Copies both tracks, so later changes to arm or root would not reach the file.
    file.tracks = {arm, root};
    file.extraRecords = {packwriter::Bytes(176, 1)};
    file.events = {{"step", 2, 30}, {"hit", -1, 4}};
    file.particles = {packwriter::toBytes("spark")};
    file.attachments = {packwriter::Bytes(444, 2)};
    animations.add(packwriter::animationFile(file));
    animations.add(packwriter::animationFile(packwriter::AnimationFile{}));
    // Text instead of a binary file: one line from eventsLine, then two typed by hand with other
    // number forms, 1..2 and 3.4.
    animations.add(packwriter::toBytes(packwriter::eventsLine(10, 20, "step") + "1..2 fs_left\r\n3.4 x\n"));

    // The first entry sets all its values; the second gives only two and leaves the rest at their
    // defaults.
    sequences.add(packwriter::sequenceRecord(1, {{0x2a, "walk", 1.0, 0.5, 0.25, 2, 1, 0.7}, {0x40, "run"}}));
    sequences.add(packwriter::sequenceRecord(0, {}));
}

void trackerMapSeeds(SeedFolder& maps)
{
    maps.add(packwriter::animationMapFile({{"bip01 head", {0, 0, 0, 1, 1}}, {"root", {1, 1, 1, 0, 0.5f}}}));
    maps.add(packwriter::animationMapFile({}));
}

// Lip-sync lines of one and of several keys, and their source texts with and
// without a sample rate.
void lipSeeds(SeedFolder& lines, SeedFolder& sources)
{
    // The braces set all values of the key to zero, so only 0 and 5 differ from the empty key used
    // between the two open ones below.
    packwriter::LipKey open{};
    open[0] = 1.0f;
    open[5] = -0.5f;
    lines.add(packwriter::lipFile(packwriter::lipLine(2.0, {open, {}, open})));
    // A line of one key has no second key to blend towards, which is an edge case for playback.
    lines.add(packwriter::lipFile(packwriter::lipLine(0.5, {open})));
    packwriter::TrkText trk;
    trk.channels = {"A", "breath", "MBP"};
    // Each row needs one value per channel, here three, in the order of the channel names.
    trk.rows = {{0.5f, 1.0f, 0.25f}, {1.0f, 0.0f, -0.5f}};
    sources.add(packwriter::trkText(trk));
    // 100 over 4 gives a rate of 25. The channels and rows stay as they were, so the two texts
    // differ only in the rate.
    trk.numerator = 100;
    trk.denominator = 4;
    sources.add(packwriter::trkText(trk));
}

// Rules on every channel (the unevaluated ones too), and a file without rules.
void animRulesSeeds(SeedFolder& rules)
{
    packwriter::AnimRulesSpec spec;
    spec.name = "man";
    packwriter::SequenceElement walk;
    walk.name = "walk_*";
    walk.duration = 0.96;
    // Two rules on one channel: the first has narrow masks and lists walk twice, the second has
    // all 32 bits set in each of its five masks, so it restricts nothing by them.
    spec.channels[0] = {{{0x2, 0x4, 0x2, 0x1, 0x2}, 0x1, {walk, walk}, {}},
                        {{0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu}, 0, {walk}, {}}};
    // A rule without any element, while channel 3 has nearly the same masks and one element.
    // Channel 4 copies this rule, and channel 2 keeps its default.
    spec.channels[1] = {{{0x7, 0x7F, 0x1FF, 0x7FFFF, 0x7}, 0x2, {}, {}}};
    spec.channels[3] = {{{0x7, 0x7F, 0x1FF, 0x100, 0x7}, 0, {walk}, {}}};
    spec.channels[4] = spec.channels[1];
    rules.add(packwriter::animationRulesFile(spec));
    rules.add(packwriter::animationRulesFile({}));
}

// A saved target of every kind, and the record without a target.
void controllerTargetSeeds(SeedFolder& targets)
{
    for (int32_t type = 0; type < 7; ++type) {
        packwriter::ControllerTargetSpec spec;
        spec.type = type;
        // Only type 1 gets a name in braces; the other six types share a plain one.
        spec.name = type == 1 ? "{door}" : "route";
        spec.action = 1;
        spec.handle = 0x00010002u;
        targets.add(packwriter::controllerTargetRecord(spec));
    }
}

// A stack record as the engine writes it: the schedule, the stack blender, the
// repeat, and two instances, the second with an empty name.
void animationStackSeeds(SeedFolder& stacks)
{
    MemoryStream blender;
    BlenderHeader fade;
    // The fade is started and run before it is written, so the stream holds a running blender and
    // not a fresh one. The same bytes serve the stack here and the first instance below.
    fade.setStart(0.5, 1.0);
    fade.run();
    fade.write(blender);
    packwriter::ByteWriter out;
    out.u64(0).bytes(std::span<const uint8_t>(blender.data(), static_cast<std::size_t>(blender.size())));
    out.i32(0).bytes(packwriter::sequenceRecord(1, {{0x2a, "walk", 1.0, 0.5, 0.25, 2, 1, 0.7}}));
    // An instance half way through 25 frames: positions, direction, speed, last
    // frame, padding, frame step, frames and fraction.
    const auto f64 = [&out](double value) {
        // Copies the bits of the double unchanged; 1.0, for example, becomes 0x3FF0000000000000. A
        // cast to an integer would lose the fraction.
        uint64_t bits = 0;
        std::memcpy(&bits, &value, sizeof bits);
        out.u64(bits);
    };
    // The count must match the instances that follow: this named one and the unnamed one at the
    // end.
    out.i32(2).string16("walk");
    f64(0.48);
    f64(0.5);
    // The padding after the last frame brings the fields so far to 32 bytes, 8 + 8 + 4 + 4 + 4 +
    // 4, so the frame step starts at a multiple of eight.
    out.f32(1.0f).f32(1.0f).i32(24).i32(0);
    f64(1.0 / 24.0);
    // Half of the last frame, 0.5 x 24, is exactly 12. The frames are therefore 12 and 13, and the
    // fraction after them is 0.
    out.i32(12).i32(13);
    f64(0.0);
    out.bytes(std::span<const uint8_t>(blender.data(), static_cast<std::size_t>(blender.size())));
    out.i32(0).u32(0x401).u64(5).u8(1).u8(0).u8(0).u8(0);
    // Writes 26 words that each hold the bits of the float 1.0, 104 bytes in all. The sum keeps
    // the groups apart; a wrong total would shift the second instance.
    for (int i = 0; i < 3 + 2 + 20 + 1; ++i)
        out.u32(0x3f800000);
    out.u16(0);
    stacks.add(out.take());
}

// A header length, the header and the data of a model.
void modelSeeds(SeedFolder& seeds)
{
    using namespace packwriter;
    const auto file = [](const ModelRecord& model) {
        // Kept in a variable because its size goes in front of it. No length is written for the
        // data, which simply runs to the end.
        const Bytes header = modelHeader(model);
        ByteWriter out;
        out.u32(static_cast<uint32_t>(header.size())).bytes(header).bytes(modelData(model));
        return out.take();
    };
    ModelRecord model;
    model.properties.lightRules = {"dawn", "", "", "night"};
    model.properties.rules = {{"idle", {{"stand", 3, 1.0f}}}};
    LightRecord lamp;
    lamp.name = "lamp";
    model.lights = {lamp};
    model.particles.push_back({"smoke", "fx", "head"});
    ElementRecord element;
    element.name = "door_hide";
    element.flags = 0x2 | 0x4 | 0x8;
    // A reference into element, so the lines below fill the element itself. They must come before
    // element is copied into the model.
    MeshRecord& mesh = element.lods[0];
    std::vector<StreamVertex> vertices(3);
    vertices[1].position = {1, 0, 0};
    vertices[2].position = {0, 1, 0};
    for (uint32_t format : {0u, 5u, 47u}) {
        RangeRecord range;
        // The stream number and start index are read before this round's data is added: streams 0,
        // 1 and 2, starting at indices 0, 3 and 6. Each range uses indices 0 to 2 again, since
        // they count within its own stream of three vertices.
        range.stream = static_cast<uint32_t>(mesh.streams.size());
        range.vertexCount = 3;
        range.startIndex = static_cast<uint32_t>(mesh.indices.size());
        range.indexCount = 3;
        range.triangleCount = 1;
        range.material.textures[0] = textureNamed("rock");
        mesh.ranges.push_back(range);
        mesh.streams.push_back(meshStream(format, vertices));
        mesh.indices.insert(mesh.indices.end(), {0, 1, 2});
    }
    mesh.bones = {{"root", 1}, {"arm", 2}};
    mesh.morphPoses.resize(1);
    mesh.clothRecords.resize(2);
    model.elements.push_back(element);
    model.headerActions = {{"open", identityMatrix(), {1, 1, 1}, {0, 0, 0}, "hinge"}};
    // The same action goes into the header and the data, so the two lists agree.
    model.dataActions = model.headerActions;
    seeds.add(file(model));
    seeds.add(file(ModelRecord{}));
}

// Saved models: a bare one, then one with something in every field; their
// element records and action items on their own.
void modelRecordSeeds(SeedFolder& records, SeedFolder& elements, SeedFolder& items)
{
    packwriter::ModelSave save;
    records.add(packwriter::modelSave(save));
    save.name = "chest_07";
    // Nine numbers of rotation, a quarter turn about the y axis, followed by the position 5, 6, 7.
    save.world = {0, 0, -1, 0, 1, 0, 1, 0, 0, 5, 6, 7};
    save.scale = {2, 3, 4};
    save.physicsModel = 0x02000009;
    save.reserved = "kept";
    save.pvsIndex = 3;
    save.flags = 0xC0000016u;
    save.flags2 = 0x18u;
    save.properties.textureSet = 4;
    save.properties.lightRules = {"dawn", "", "", "night"};
    save.properties.rules = {{"idle", {{"stand", 1, 1.0f}}}};
    save.elements = {{0x04000004u, 1}, {0, 2}};
    save.lights = {0x01000011, 0x01000012};
    save.particles = {0x01000013};
    save.actionItems = {{1, 10.0f, 1.0f, 2.0f, 300.0f, 16.0f}, {}};
    save.lightSet = "night";
    records.add(packwriter::modelSave(save));
    // A model speaking a line one second in.
    save.voiceTag = packwriter::VoiceTag;
    // The voice bytes and the tag set just before belong together.
    save.voice = packwriter::morphPlayerSave("hello", 0x2, -1.0);
    records.add(packwriter::modelSave(save));
    // Both are put back as a pair. The whole model is not written again; only its elements and
    // action items are used from here on.
    save.voiceTag = packwriter::NoVoiceTag;
    save.voice.clear();
    for (const packwriter::ElementSave& element : save.elements)
        elements.add(packwriter::elementSave(element));
    // The empty list first, then the two items of the full model, of which the second is all
    // defaults.
    items.add(packwriter::actionItemsSave({}));
    items.add(packwriter::actionItemsSave(save.actionItems));
}

} // namespace fuzzseeds
