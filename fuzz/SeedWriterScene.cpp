// The seeds of the scene formats: skies, lights, rain, light sets, shadows, scene
// records, visibility, cameras and scene data.

#include "fuzz/SeedWriter.h"

#include <limits>
#include <memory>
#include <string>

#include "core/DataStream.h"
#include "fuzz/FuzzSupport.h"
#include "scene/Q7Pose.h"
#include "scene/Scene.h"
#include "scene/camera/CameraCore.h"
#include "tools/packwriter/CameraWriter.h"
#include "tools/packwriter/LightSaveWriter.h"
#include "tools/packwriter/LightSetWriter.h"
#include "tools/packwriter/MaterialWriter.h"
#include "tools/packwriter/PvsWriter.h"
#include "tools/packwriter/RainWriter.h"
#include "tools/packwriter/SceneDataWriter.h"
#include "tools/packwriter/ShadowsWriter.h"
#include "tools/packwriter/SkyRecordWriter.h"
#include "tools/packwriter/SkyWriter.h"

namespace fuzzseeds {

namespace {

// A command with every modifier: flags, hold, shakes, time, links, rotation, zoom.
packwriter::CameraCommandSpec movingCommand()
{
    return {.flags = 0x3DD, .word = "gate_cam", .hold = 3.0f, .effectFlags = 5,
            .effect = {{0.3f, 1.0f}, {0.0f, 0.0f}, {0.1f, 2.0f}}, .time = 2.0f, .coefficient = 1.5f,
            .cut = 1, .target = {"hero", "bip01 head", 0.0f}, .centre = {"", "", 0.02f},
            .rotation = {0.5f, -0.2f}, .twist = 0.1f, .zoom = 2.0f, .fov = 0.5f, .pan = {0.1f, 0.2f}};
}

packwriter::CameraPvsSpec cameraPvsStates()
{
    return {.allVisible = 0, .valid = 1, .areas = {{1, {}}, {0, {}}, {1, {}}}, .portals = {{1, {}}, {1, {0}}},
            .cameraAreas = {0}};
}

} // namespace

// Scene sky records: the start state, a hidden sky at night in the rain with
// moved clouds, one that was registered and pushed when saved, and damaged
// forms (a weather past 3, a light mode below 0, a NaN offset, a cut record).
void skyRecordSeeds(SeedFolder& files)
{
    using namespace packwriter;
    const SkyRecordSpec start;
    const SkyRecordSpec night{.cloudOffsetU = 12.5f, .cloudOffsetV = 1.25f, .flags = 0x8, .weather = 2, .lightMode = 3};
    for (const SkyRecordSpec& spec :
         {start, night, SkyRecordSpec{.flags = 0x6, .weather = 1, .lightMode = 0}, skyRecordWithWeather(start, 4),
          skyRecordWithLightMode(night, -1), skyRecordWithNanOffset(night), skyRecordCut(night, 12)})
        files.add(skyRecord(spec));
}

// Scene light records: a box, a sphere and no bounds, a light saved while
// pushed with a light set, the longest name, and damaged forms (a name of 128,
// an unknown bounds type, a NaN, a cut record).
void lightRecordSeeds(SeedFolder& records)
{
    using namespace packwriter;
    LightSaveSpec box;
    box.flags = 0x40110006;
    box.bounds = {.type = 0, .extents = {2.0f, 2.0f, 5.0f}, .radius = 6.0f};
    box.projection = {0.25f, 0.0f, 0.0f, 0.0f, 0.25f, 0.0f, 0.0f, 0.0f, 0.1f, 0.5f, 0.5f, 0.0f};
    LightSaveSpec sphere;
    sphere.flags = 0x70128006;
    sphere.bounds = {.type = 1, .radius = 4.0f};
    sphere.lightSet = "default";
    LightSaveSpec longest;
    longest.name = std::string(127, 'l');
    for (const LightSaveSpec& spec : {box, sphere, longest, lightSaveWithNameLength(sphere, 128),
                                      lightSaveWithBoundsType(box, 7), lightSaveWithNan(sphere),
                                      lightSaveCut(box, 40)})
        records.add(lightSaveRecord(spec));
}

// The scene records of an empty scene, of one with a camera, a timer, dynamic
// waypoints, handle lists and a named blender list, and of the same with its
// waypoints out of order.
void sceneRecordSeeds(SeedFolder& records)
{
    Scene scene("seed_scene");
    const auto record = [&] { return fuzzsupport::written([&](DataStream& s) { return scene.write(s); }); };
    records.add(record());
    scene.cameras.push_back(std::make_unique<CameraCore>(&scene, "overview"));
    scene.currentCamera = 0;
    scene.timers()->create("bell", 2.5f, "ring");
    scene.soundArea = "cellar";
    for (const char* name : {"aim_a", "aim_b"})
        scene.getOrCreateDynamicWaypoint(name)->matrix.translation() = {1.0f, 2.0f, name[4] == 'a' ? 3.0f : -3.0f};
    NamedBlenderList blenders;
    blenders.value = 7;
    NamedBlender blender;
    blender.name = "door_fade";
    blender.blender.high = 1.0f;
    blenders.records = {blender};
    scene.namedBlenders.push_back(blenders);
    scene.list(Scene::List::Models).items = {5, 6};
    records.add(record());
    std::swap(scene.dynamicWaypoints[0], scene.dynamicWaypoints[1]);
    records.add(record());
    scene.list(Scene::List::Models).items.clear();
    scene.timers()->deleteAll();
}

// Scene shadows records: the example as a read leaves it, an empty record, and
// damaged forms (a NaN, casters out of order and repeated, a light repeated,
// counts past the bytes, a cut record).
void sceneShadowsSeeds(SeedFolder& records)
{
    using namespace packwriter;
    const ShadowsSpec example = shadowsExample();
    ShadowsSpec swapped = example;
    std::swap(swapped.casters[0], swapped.casters[1]);
    ShadowsSpec repeated = example;
    repeated.casters[1].handle = repeated.casters[0].handle;
    ShadowsSpec lightTwice = example;
    lightTwice.casters[0].projections[1].light = lightTwice.casters[0].projections[0].light;
    ShadowsSpec tooMany = example;
    tooMany.storedCasterCount = 1000000;
    for (const ShadowsSpec& spec : {example, ShadowsSpec{}, shadowsWithNan(example), swapped, repeated, lightTwice,
                                    tooMany, shadowsCut(example, 30)})
        records.add(shadowsRecord(spec));
}

void skySeeds(SeedFolder& files, SeedFolder& texts)
{
    packwriter::SkySpec sky;
    files.add(packwriter::skyFile(sky));
    for (int mode = 0; mode < 4; ++mode) {
        for (int weather = 0; weather < 4; ++weather)
            sky.at(weather, mode) = packwriter::skyDaytimeRecord(mode);
    }
    sky.at(2, 3)[16] = 0.05f;
    files.add(packwriter::skyFile(sky));
    texts.add(packwriter::skyTextOf(sky));
    texts.add(packwriter::skyText({{"DAY", "Clear", {"SKYCOLOR 255, 0, 0", "fogtime 10", "skyfog .5"}},
                                   {"evening", "fog", {"depth 1, 2, 3, 4", "bloom -1,2,3"}}}));
}

// Rain maps: a default header, one at 12 samples per unit, damaged ones (13
// samples, a long name, a NaN); height maps of a slope with a hole, with a
// scratch block, and damaged (a block past the heights, wrong counts, cut).
void rainSeeds(SeedFolder& headers, SeedFolder& maps)
{
    using namespace packwriter;
    RainHeaderSpec header;
    header.name = "town";
    headers.add(rainHeaderFile(header));
    RainHeaderSpec fine = header;
    fine.settings.samplesPerUnit = 12;
    headers.add(rainHeaderFile(fine));
    RainHeaderSpec tooFine = header;
    tooFine.settings.samplesPerUnit = 13;
    RainHeaderSpec longName = header;
    longName.name = std::string(128, 'r');
    RainHeaderSpec nan = header;
    nan.settings.streakFall = std::numeric_limits<float>::quiet_NaN();
    for (const RainHeaderSpec& spec : {tooFine, longName, nan})
        headers.add(rainHeaderFile(spec));

    RainDataSpec slope = rainDataFromFunction(2, {-5.0f, 0.0f, 5.0f}, 2, 2, [](float x, float z) {
        return x < -3.0f ? -1000.0f : 0.5f * x - z;
    });
    maps.add(rainDataFile(slope));
    RainDataSpec scratch = slope;
    scratch.heights.insert(scratch.heights.end(), 4, -32000);
    maps.add(rainDataFile(scratch));
    RainDataSpec pastHeights = slope;
    pastHeights.heights.resize(pastHeights.heights.size() - 4);
    RainDataSpec wrongCount = slope;
    wrongCount.validSamplesCount = 3;
    RainDataSpec cut = slope;
    cut.cut = 60;
    for (const RainDataSpec& spec : {pastHeights, wrongCount, cut})
        maps.add(rainDataFile(spec));
}

// Light sets: ".ls" files in each block form, a NaN and a cut one; source texts
// whole, partial and with the text's quirks; a scene's choices with a trigger
// entry, a camera entry and damaged forms (a name over 127, a wrong count, a
// box that is not finite).
void lightSetSeeds(SeedFolder& files, SeedFolder& texts, SeedFolder& choices)
{
    using namespace packwriter;
    LightSetSpec set;
    set.name = "cellar";
    set.exterior.ambient = {0.2f, 0.3f, 0.4f};
    set.shadowPower = 2.5f;
    for (BlockMode mode : {BlockMode::Zlib, BlockMode::Stored, BlockMode::Raw})
        files.add(lightSetFile({.set = set, .mode = mode}));
    LightSetSpec nan = set;
    nan.interior.env[1] = std::numeric_limits<float>::quiet_NaN();
    files.add(lightSetFile({.set = nan}));
    files.add(lightSetFile({.set = set, .cutRecord = 300}));
    texts.add(lightSetText(lightSetTextSections(set)));
    texts.add(lightSetText({{"INTERIOR", {"Ambient 255 -128 0,5", "main 1.2.3"}}, {"shadow", {"power 3"}}}));

    SceneLightSetsSpec spec;
    spec.defaults = {"default", "lsdefaultsprite", "", "night"};
    spec.areas.push_back({{"", "default", "", ""}, "cellar", pvsBox({1.0f, 0.0f, 0.0f}, {2.0f, 2.0f, 2.0f})});
    spec.areas.push_back({{"selection_default", "", "", ""}, "crane", farLightSetBox()});
    choices.add(sceneLightSets(spec));
    choices.add(sceneLightSets({}));
    SceneLightSetsSpec damaged = spec;
    damaged.areas[0].name = std::string(128, 'n');
    choices.add(sceneLightSets(damaged));
    damaged = spec;
    damaged.countOverride = 3;
    choices.add(sceneLightSets(damaged));
    damaged = spec;
    damaged.areas[1].box.extents[2] = std::numeric_limits<float>::infinity();
    choices.add(sceneLightSets(damaged));
}

void pvsSeeds(SeedFolder& seeds)
{
    using namespace packwriter;
    PvsSpec spec;
    spec.areas = {{.name = "hall", .boxes = {pvsBox({0, 0, 0}, {5, 5, 5})}, .portals = {0}},
                  {.name = "yard", .boxes = {pvsBox({20, 0, 0}, {5, 5, 5})}, .portals = {0},
                   .excluded = {{-1, "statue"}}, .hidden = {{2, "ghost"}}}};
    spec.portals = {{.name = "door", .box = pvsBox({10, 0, 0}, {1, 3, 3}), .side0 = 0, .values0 = {4}, .side1 = 1,
                     .linkedIndex = 0, .linkedName = "gate", .words = {1, 2, 3}, .excludedAreas = {1},
                     .excludedPortals = {0}}};
    seeds.add(pvsSaveData({}, {}));
    seeds.add(pvsSaveData(spec, {}));
    seeds.add(pvsSaveData(spec, {PvsEntrySpec{.handle = 3, .elements = {{{0, 1}, 1}, {{}, 0}}, .hideAreas = {1}},
                                 std::nullopt, PvsEntrySpec{.handle = 7}}));
}

void lightSeeds(SeedFolder& seeds)
{
    using namespace packwriter;
    LightRecord point;
    point.name = "shadow_lamp";
    point.bone = "head";
    point.flags = 0x13;
    point.lightSets = {"a", "", "c", "d"};
    point.textures[0] = textureNamed("glow");
    seeds.add(lightRecord(point));
    LightRecord direct;
    direct.kind = 1;
    direct.name = "fill_sun";
    direct.textures[1] = textureNamed("mask");
    seeds.add(lightRecord(direct));
}

void sceneDataSeeds(SeedFolder& seeds)
{
    using namespace packwriter;
    seeds.add(sceneDataFile({.name = "empty"}));
    SceneDataSpec scene{.name = "inn"};
    ModelPlacementSpec table{.instance = "table01", .model = "table"};
    table.properties.lightRules = {"dawn", "", "", "night"};
    table.properties.rules = {{"idle", {{"stand", 1, 1.0f}}}};
    scene.models = {table};
    scene.sprites = {{.instance = "inn", .sprite = "inn_sprite"}};
    LightRecord lamp;
    lamp.name = "lamp";
    LightRecord sun;
    sun.kind = 1;
    sun.name = "sun";
    scene.lights = {lamp, sun};
    scene.poses = seedPoses();
    scene.areas.areas = {{.name = "hall", .boxes = {pvsBox({0, 0, 0}, {5, 5, 5})}}};
    seeds.add(sceneDataFile(scene));
}

void cameraSeeds(SeedFolder& stacks, SeedFolder& states)
{
    using namespace packwriter;
    CameraCommandSpec still{.word = "current"};
    stacks.add(cameraStackData({}));
    stacks.add(cameraStackData({still}));
    stacks.add(cameraStackData({movingCommand(), still}));
    states.add(cameraPvsData({}));
    states.add(cameraPvsData(cameraPvsStates()));
}

// Whole saved cameras: a new one, and one in a sequence cut mid-dissolve with
// an automatic camera that has chosen its poses and visibility states.
void cameraRecordSeeds(SeedFolder& records)
{
    using namespace packwriter;
    records.add(cameraRecord({}));
    CameraRecordSpec busy;
    busy.matrix[9] = 4.0f;
    busy.effect = 1;
    busy.pendingActionItem = 0x01000002;
    busy.nearBox = pvsBox({0.0f, 0.0f, -1.5f}, {0.3f, 0.3f, 0.9f});
    busy.frustum.localNormals[0] = {0.0f, 0.0f, -1.0f};
    busy.frustum.worldNormals[0] = {0.0f, 0.0f, -1.0f};
    CameraItemSpec dissolving{.active = 1, .dissolveItem = "camera_blend", .command = movingCommand()};
    dissolving.dissolve.running = 1;
    dissolving.dissolve.value = 0.5f;
    dissolving.dissolve.fadeInRate = 2.0;
    dissolving.envelope.running = 1;
    dissolving.envelope.end = 3.0;
    dissolving.lookAt = 1;
    busy.blender.items = {dissolving, {.command = {.word = "current"}}};
    busy.autoCamera.flags = 0x22;
    busy.autoCamera.groupName = "hall";
    busy.autoCamera.candidateGroup = "yard";
    busy.autoCamera.look.stages = {{0.5f, {1.0f, 2.0f, 3.0f}, 0.0}, {0.7f, {1.0f, 2.0f, 3.0f}, 0.0}};
    busy.autoCamera.flyer.stages = {{0.2f, {}, 0.0}};
    busy.autoCamera.index = 2;
    busy.autoCamera.kind = 1;
    busy.autoCamera.chosenA.limits[0] = 1.0f;
    busy.pvs = cameraPvsStates();
    busy.source = 5;
    busy.lastModeSource = 5;
    records.add(cameraRecord(busy));
    // An automatic camera mid-flight: a flyer placed and moving, its three
    // smoothers part way, the camera taking its matrix from it.
    CameraRecordSpec flying;
    flying.autoCamera.flags = 0x38;
    flying.autoCamera.groupName = "2d>roof";
    flying.autoCamera.candidateGroup = "2d>roof";
    flying.autoCamera.look = {.value = {1.0f, 1.5f, 0.5f},
                              .stages = {{0.9f, {1.2f, 1.5f, 0.5f}, 1.5}, {1.0f, {1.1f, 1.5f, 0.5f}, 1.4},
                                         {1.1f, {1.0f, 1.5f, 0.5f}, 1.3}}};
    flying.autoCamera.position = {.value = {-0.4f, 2.0f, 0.5f},
                                  .stages = {{0.9f, {-0.2f, 2.0f, 0.5f}, 1.5}, {1.0f, {-0.3f, 2.0f, 0.5f}, 1.4},
                                             {1.1f, {-0.4f, 2.0f, 0.5f}, 1.3}}};
    flying.autoCamera.flyer = {.value = {-0.5f, 1.9f, 0.5f},
                               .stages = {{0.9f, {-0.3f, 1.9f, 0.5f}, 1.5}, {1.0f, {-0.4f, 1.9f, 0.5f}, 1.4},
                                          {1.1f, {-0.5f, 1.9f, 0.5f}, 1.3}}};
    flying.autoCamera.lastPosition = {-0.3f, 1.9f, 0.5f};
    flying.autoCamera.distance = 0.0f;
    flying.autoCamera.value = 1.0f;
    flying.autoCamera.kind = 4;
    flying.source = 8;
    flying.lastModeSource = 8;
    records.add(cameraRecord(flying));
}

} // namespace fuzzseeds
