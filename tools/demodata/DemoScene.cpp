#include "tools/demodata/DemoScene.h"
#include "tools/demodata/DemoBoxes.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "tools/demodata/DemoBanner.h"
#include "tools/demodata/DemoBeam.h"
#include "tools/demodata/DemoCharacter.h"
#include "tools/demodata/DemoCompanion.h"
#include "tools/demodata/DemoGate.h"
#include "tools/demodata/DemoHarbour.h"
#include "tools/demodata/DemoWatch.h"
#include "tools/demodata/DemoPainting.h"
#include "tools/demodata/DemoTorch.h"
#include "tools/demodata/DemoYard.h"
#include "tools/demodata/DemoProps.h"
#include "tools/demodata/DemoShed.h"
#include "tools/packwriter/AnimationWriter.h"
#include "tools/packwriter/DdsWriter.h"
#include "tools/packwriter/GridWriter.h"
#include "tools/packwriter/LightSetWriter.h"
#include "tools/packwriter/LightWriter.h"
#include "tools/packwriter/MaterialWriter.h"
#include "tools/packwriter/MeshStreamWriter.h"
#include "tools/packwriter/ModelWriter.h"
#include "tools/packwriter/ParticleWriter.h"
#include "tools/packwriter/PoseWriter.h"
#include "tools/packwriter/RainWriter.h"
#include "tools/packwriter/SceneDataWriter.h"
#include "tools/packwriter/SkyWriter.h"
#include "tools/packwriter/SpriteWriter.h"

namespace demodata {

namespace {

// The top of the ground, which the figures stand on and the rain falls to.
constexpr float GroundHeight = -1.0f;

constexpr const char* CrateModel = "crate";
constexpr const char* GroundModel = "ground";
constexpr const char* FireEffect = "fire";
// The crate's own fire, burning on over it: an effect of its own, apart from
// the posed "campfire" and the played-once "fire".
constexpr const char* CrateFireEffect = "crate_fire";
constexpr const char* FlameTexture = "fire_flame";
constexpr const char* BackdropTexture = "demo_backdrop";
// The crate's and the ground's picture: plain grey, with flat normals beside it.
constexpr const char* SurfaceTexture = "demo_grey";

// A picture of one colour, 8 x 8 pixels.
packwriter::Bytes solidPicture(uint32_t argb)
{
    constexpr uint32_t side = 8;
    packwriter::DdsImage image{packwriter::DdsFormat::A8R8G8B8, side, side};
    image.levels.push_back(
        packwriter::ddsLevel(image.format, std::vector<uint32_t>(std::size_t{side} * side, argb), side, side));
    return packwriter::ddsFile(image);
}

// A square picture whose pixels `texel` gives from their column and row.
template <class Texel>
packwriter::Bytes patternPicture(uint32_t side, Texel texel)
{
    std::vector<uint32_t> texels(std::size_t{side} * side);
    for (uint32_t y = 0; y < side; ++y) {
        for (uint32_t x = 0; x < side; ++x)
            texels[std::size_t{y} * side + x] = texel(x, y);
    }
    packwriter::DdsImage image{packwriter::DdsFormat::A8R8G8B8, side, side};
    image.levels.push_back(packwriter::ddsLevel(image.format, texels, side, side));
    return packwriter::ddsFile(image);
}

// A fixed value from 0 to 255 for a pixel: the same pictures on every build.
uint32_t grain(uint32_t x, uint32_t y)
{
    uint32_t h = x * 374761393u + y * 668265263u;
    h = (h ^ (h >> 13)) * 1274126177u;
    return (h ^ (h >> 16)) & 0xFFu;
}

uint32_t argb(uint32_t a, uint32_t r, uint32_t g, uint32_t b)
{
    return (a << 24) | (r << 16) | (g << 8) | b;
}

// The sky's pictures, by the names the scene's sky asks for: a clear sky
// paling towards the horizon, light clouds, the heavy grey of rain and a fog.
packwriter::Bytes skyMainPicture()
{
    return patternPicture(32, [](uint32_t, uint32_t y) {
        return argb(0xFF, 0x40 + y * 3, 0x70 + y * 3, 0xC0 + y);
    });
}

packwriter::Bytes skyCloudsPicture()
{
    return patternPicture(32, [](uint32_t x, uint32_t y) { return argb(grain(x, y) / 2, 0xF0, 0xF0, 0xF0); });
}

packwriter::Bytes skyRainPicture()
{
    return patternPicture(32, [](uint32_t x, uint32_t y) {
        const uint32_t shade = 0x60 + grain(x, y) / 8;
        return argb(0xFF, shade, shade, shade + 0x08);
    });
}

packwriter::Bytes skyFogPicture()
{
    return patternPicture(32, [](uint32_t x, uint32_t y) { return argb(0x80 + grain(x, y) / 4, 0xC8, 0xC8, 0xC8); });
}

// Every normal straight out of the surface, block-compressed as normal maps are.
packwriter::Bytes flatNormals()
{
    constexpr uint32_t side = 8;
    packwriter::DdsImage image{packwriter::DdsFormat::DXT5, side, side};
    image.levels.push_back(
        packwriter::ddsLevel(image.format, std::vector<uint32_t>(std::size_t{side} * side, 0xFF8080FFu), side, side));
    return packwriter::ddsFile(image);
}

// A square of side 2 on the ground, facing up, in its vertex colours: packed
// textures are mapped in place, which the data packer's blocks do not allow.
packwriter::MeshRecord crateMesh()
{
    std::vector<packwriter::StreamVertex> corners(4);
    const float xs[] = {-1.0f, 1.0f, 1.0f, -1.0f};
    const float zs[] = {-1.0f, -1.0f, 1.0f, 1.0f};
    for (std::size_t i = 0; i < corners.size(); ++i) {
        corners[i].position = {xs[i], 0.0f, zs[i]};
        corners[i].normal = {0.0f, 1.0f, 0.0f};
        corners[i].colour = 0xFFFFFFFFu;
        corners[i].baseUv = {(xs[i] + 1.0f) / 2.0f, (zs[i] + 1.0f) / 2.0f};
    }
    packwriter::MeshRecord mesh;
    packwriter::RangeRecord range;
    // Lit by the scene's lights, the lamp among them. The lit programs scale
    // the light by the diffuse map, a plain grey one.
    range.material.type = 12;
    range.material.textures[0] = packwriter::textureNamed(SurfaceTexture);
    range.box.extents = {1.0f, 0.0f, 1.0f};
    range.vertexCount = 4;
    range.indexCount = 6;
    range.triangleCount = 2;
    mesh.ranges.push_back(range);
    mesh.bones.push_back({"root", 1});
    // Format 4: position, normal, colour and one set of texture coordinates.
    mesh.streams.push_back(packwriter::meshStream(4, corners));
    mesh.indices = {0, 1, 2, 0, 2, 3};
    mesh.box.extents = {1.0f, 0.5f, 1.0f};
    return mesh;
}

// The crate's square casts shadows (element flag 0x10); the ground, of the
// same square, receives them (0x40).
packwriter::ModelRecord squareModel(uint32_t shadowFlag)
{
    return bodyModel(crateMesh(), shadowFlag);
}

// The crate carries a burning fire linked to itself (the bone named like its
// model data), half a unit over its square: a background emitter ("bg_"),
// running from the start.
packwriter::ModelRecord crateModel()
{
    packwriter::ModelRecord model = squareModel(0x10);
    packwriter::ParticleLinkRecord fire;
    fire.name = "bg_fire";
    fire.particle = CrateFireEffect;
    fire.bone = CrateModel;
    fire.local[10] = 0.5f;
    model.particles.push_back(fire);
    return model;
}

packwriter::ModelRecord groundModel()
{
    return squareModel(0x40);
}

// Twenty points over one cycle of a second, each living half a second to a
// second, rising and fading from orange to a dark red. Played once the points
// die and the effect ends, with the chime as its sound cue; the looping one
// burns on silently.
packwriter::ParticleEffectSpec flameEffect(const char* name, bool looping)
{
    packwriter::ParticleEffectSpec effect;
    effect.name = name;
    if (!looping)
        effect.sound = "chime";
    packwriter::ParticleLayerSpec& flames = effect.layers.emplace_back();
    flames.name = "flames";
    flames.loop = looping ? 1 : 0;
    flames.duration = 1.0f;
    flames.cumulativeA = packwriter::particleRamp(0.0, 20.0);
    flames.cumulativeB = packwriter::particleRamp(0.0, 20.0);
    flames.lifeMin = packwriter::particleConstant(0.5);
    flames.lifeMax = packwriter::particleConstant(1.0);
    flames.outerRadius = 0.3f;
    flames.velocityY = packwriter::particleConstant(1.5);
    flames.velocitySpread = {0.2f, 0.0f, 0.2f};
    flames.size = packwriter::particleRamp(0.4, 0.1);
    flames.green = packwriter::particleRamp(0.6, 0.1);
    flames.blue = packwriter::particleConstant(0.1);
    flames.alpha = packwriter::particleRamp(1.0, 0.0);
    flames.boxMin = {-0.5f, 0.0f, -0.5f};
    flames.boxMax = {0.5f, 2.0f, 0.5f};
    flames.maxPoints = 40;
    flames.material.textures[0] = packwriter::textureNamed(FlameTexture);
    return effect;
}

packwriter::Floats12 placedAt(float x, float y, float z)
{
    packwriter::Floats12 matrix = packwriter::identityMatrix();
    matrix[9] = x;
    matrix[10] = y;
    matrix[11] = z;
    return matrix;
}

// Standing on the ground at `at`, facing the start camera (-z).
packwriter::Floats12 facingCamera(const float (&at)[3])
{
    packwriter::Floats12 matrix = placedAt(at[0], at[1], at[2]);
    matrix[0] = 0.0f;
    matrix[2] = -1.0f;
    matrix[6] = 1.0f;
    matrix[8] = 0.0f;
    return matrix;
}

// The volume over half of the ground, from x - 2 to x + 2 and across it, at its height.
packwriter::PoseSpec groundHalf(const char* name, float x)
{
    packwriter::PoseSpec area;
    area.type = 6;
    area.name = name;
    area.matrix = placedAt(x, HeroStart[1], 0.0f);
    const float y = HeroStart[1];
    area.points = {{x - 2.0f, y, -4.0f}, {x + 2.0f, y, -4.0f}, {x + 2.0f, y, 4.0f}, {x - 2.0f, y, 4.0f}};
    return area;
}

// A camera pose at `at` looking along +z and a little down.
packwriter::PoseSpec areaCamera(const char* name, const std::array<float, 3>& at)
{
    packwriter::PoseSpec camera;
    camera.type = 3;
    camera.name = name;
    const float down = 0.28f;
    const float ahead = 0.96f;
    camera.matrix = {-1.0f, 0.0f, 0.0f, 0.0f, ahead, down, 0.0f, down, -ahead, at[0], at[1], at[2]};
    return camera;
}

} // namespace

packwriter::Bytes sceneData()
{
    packwriter::SceneDataSpec scene;
    scene.name = SceneName;
    packwriter::LightRecord lamp;
    lamp.name = "lamp";
    lamp.colour = {1.0f, 0.9f, 0.7f};
    lamp.radius = 10.0f;
    lamp.world = placedAt(0.0f, 4.0f, 0.0f);
    // The lamp lights what the scene's own light set lights, at every time of day.
    const std::string lightSet = std::string(SceneName) + "_default";
    lamp.lightSets = {lightSet, lightSet, lightSet, lightSet};
    scene.lights.push_back(lamp);
    // A second lamp over the box beside the crate, in a light set of its own,
    // casts the box's shadow onto the ground (its name makes it a shadow light).
    packwriter::LightRecord shadowLamp = lamp;
    shadowLamp.name = "shadow_lamp";
    shadowLamp.colour = {0.6f, 0.6f, 0.6f};
    shadowLamp.world = placedAt(3.0f, 4.0f, 0.0f);
    const std::string shadowSet = std::string(SceneName) + "_shadow";
    shadowLamp.lightSets = {shadowSet, shadowSet, shadowSet, shadowSet};
    scene.lights.push_back(shadowLamp);
    scene.lights.push_back(torchLight());
    scene.lights.push_back(beamLight());
    packwriter::ModelPlacementSpec crate;
    crate.instance = "crate";
    crate.model = CrateModel;
    scene.models.push_back(crate);
    packwriter::ModelPlacementSpec box = crate;
    box.instance = "box";
    box.world = placedAt(3.0f, 0.0f, 0.0f);
    box.properties.lightRules = {shadowSet, shadowSet, shadowSet, shadowSet};
    scene.models.push_back(box);
    // The ground a unit below the crate and the box, four times their size.
    packwriter::ModelPlacementSpec ground;
    ground.instance = "ground";
    ground.model = GroundModel;
    ground.world = placedAt(0.0f, GroundHeight, 0.0f);
    ground.world[0] = 4.0f;
    ground.world[8] = 4.0f;
    scene.models.push_back(ground);
    // The walking character on the ground beside the crate, facing +z, across
    // its way to the waypoint "gate".
    packwriter::ModelPlacementSpec hero;
    hero.instance = HeroName;
    hero.model = HeroName;
    hero.world = placedAt(HeroStart[0], HeroStart[1], HeroStart[2]);
    hero.world[0] = 0.0f;
    hero.world[2] = 1.0f;
    hero.world[6] = -1.0f;
    hero.world[8] = 0.0f;
    scene.models.push_back(hero);
    scene.models.push_back(companionPlacement());
    // The gate across the hero's way, before the waypoint "gate".
    for (const packwriter::ModelPlacementSpec& part : gateModels())
        scene.models.push_back(part);
    for (const packwriter::ModelPlacementSpec& model : harbourModels())
        scene.models.push_back(model);
    for (const packwriter::ModelPlacementSpec& model : bannerModels())
        scene.models.push_back(model);
    for (const packwriter::ModelPlacementSpec& model : yardModels())
        scene.models.push_back(model);
    for (const packwriter::ModelPlacementSpec& model : propsModels())
        scene.models.push_back(model);
    scene.models.push_back(flagstonePlacement());
    for (const packwriter::ModelPlacementSpec& model : shedModels())
        scene.models.push_back(model);
    scene.areas = shedAreas();
    packwriter::SpritePlacementSpec screen;
    screen.instance = SceneName;
    screen.sprite = SceneName;
    screen.world = paintingView();
    scene.sprites.push_back(screen);
    return packwriter::sceneDataFile(scene);
}

packwriter::Bytes waypoints()
{
    packwriter::PoseSpec start;
    start.name = "start";
    start.matrix = placedAt(0.0f, 0.0f, 4.0f);
    // The hero's goal on the ground past the box, facing +x, and the trigger
    // box across the way there.
    packwriter::PoseSpec gate;
    gate.name = HeroGoal;
    gate.matrix = placedAt(HeroGoalPlace[0], HeroGoalPlace[1], HeroGoalPlace[2]);
    packwriter::PoseSpec trigger;
    trigger.type = 1;
    trigger.name = HeroTrigger;
    trigger.matrix = placedAt(0.0f, HeroStart[1], HeroStart[2]);
    trigger.size = {0.5f, 2.0f, 2.0f};
    // In front of the start camera, away from the hero's way: a background
    // character of the group "crowd" walking its way, a figure playing its
    // lean and the burning fire.
    packwriter::PoseSpec villager;
    villager.type = 2;
    villager.name = NpcPose;
    villager.model = std::string("$") + NpcGroup;
    villager.matrix = facingCamera(NpcPlace);
    for (const auto& corner : NpcTrajectory)
        villager.points.push_back({corner[0], corner[1], corner[2]});
    packwriter::PoseSpec watchman;
    watchman.type = 2;
    watchman.name = PosedModel;
    watchman.model = HeroName;
    watchman.animation = HeroTurnClip;
    watchman.matrix = facingCamera(PosedModelPlace);
    packwriter::PoseSpec campfire;
    campfire.type = 4;
    campfire.name = CampfirePose;
    campfire.resource = CampfireEffect;
    campfire.matrix = placedAt(CampfirePlace[0], CampfirePlace[1], CampfirePlace[2]);
    std::vector<packwriter::PoseSpec> poses = {start, gate, trigger, villager, watchman, campfire};
    for (const packwriter::PoseSpec& point : harbourWaypoints())
        poses.push_back(point);
    for (const packwriter::PoseSpec& point : watchWaypoints())
        poses.push_back(point);
    for (const packwriter::PoseSpec& torch : torchWaypoints())
        poses.push_back(torch);
    for (const packwriter::PoseSpec& point : propsWaypoints())
        poses.push_back(point);
    // The ground's two halves are camera areas: the west one is watched by a
    // camera turning after the character, the east one by a camera sliding
    // along a line beside it.
    poses.push_back(groundHalf(WestArea, -2.0f));
    poses.push_back(groundHalf(EastArea, 2.0f));
    poses.push_back(areaCamera(WestCamera, {-2.0f, 1.5f, -3.5f}));
    packwriter::PoseSpec line = areaCamera(EastCamera, {0.5f, 1.5f, -3.5f});
    line.pose2 = areaCamera(EastCamera, {3.5f, 1.5f, -3.5f}).matrix;
    poses.push_back(line);
    packwriter::PoseSpec near = groundHalf(NearArea, 0.0f);
    const float y = HeroStart[1];
    near.points = {{-4.0f, y, -4.0f}, {4.0f, y, -4.0f}, {4.0f, y, 4.0f}, {-4.0f, y, 4.0f}};
    poses.push_back(near);
    poses.push_back(areaCamera(NearCamera, {-1.5f, 0.3f, -1.5f}));
    for (const packwriter::PoseSpec& camera : gateCameras())
        poses.push_back(camera);
    poses.push_back(porchTrigger());
    poses.push_back(companionRestPose());
    poses.push_back(companionTrajectory());
    return packwriter::waypointFile(poses);
}

packwriter::Bytes sky()
{
    // The bloom's threshold and gain (its first two values): the overcast sky
    // and the background lie well over the base threshold, and at the base gain
    // their glow turned the whole picture white.
    packwriter::SkySpec spec;
    for (packwriter::SkyRecord& record : spec.records) {
        record[8] = 0.7f;
        record[9] = 0.5f;
    }
    return packwriter::skyFile(spec);
}

packwriter::Bytes grid()
{
    // Around the origin, at the ground's height.
    packwriter::GridSpec field;
    field.firstRow = -8;
    field.heightBase = -4.0f;
    field.heightRange = 8.0f;
    for (int row = 0; row < 16; ++row) {
        auto& cells = field.rows.emplace_back();
        for (int column = -8; column < 8; ++column)
            cells.push_back({static_cast<int16_t>(column), HeroStart[1], false, 0});
    }
    return packwriter::gridFile(field);
}

packwriter::Bytes defaultLightSet()
{
    packwriter::LightSetFileSpec file;
    file.set.name = std::string(SceneName) + "_default";
    // A dim grey ambient: the sides the lamp does not reach are seen, not black.
    file.set.exterior.ambient = {0.1f, 0.1f, 0.1f};
    file.set.interior.ambient = {0.1f, 0.1f, 0.1f};
    return packwriter::lightSetFile(file);
}

packwriter::Bytes shadowLightSet()
{
    packwriter::LightSetFileSpec file;
    file.set.name = std::string(SceneName) + "_shadow";
    // Soft shadows blur the atlas by this many texels.
    file.set.shadowSoft = 1.5f;
    return packwriter::lightSetFile(file);
}

packwriter::Bytes crateHeader()
{
    return packwriter::modelHeader(crateModel());
}

packwriter::Bytes crateData()
{
    return packwriter::modelData(crateModel());
}

packwriter::Bytes groundHeader()
{
    return packwriter::modelHeader(groundModel());
}

packwriter::Bytes groundData()
{
    return packwriter::modelData(groundModel());
}

packwriter::Bytes trackerMap()
{
    return packwriter::animationMapFile({{"root", {1, 1, 1, 0, 0}}});
}

packwriter::Bytes fireEffect()
{
    return packwriter::particleEffectFile(flameEffect(FireEffect, false));
}

packwriter::Bytes campfireEffect()
{
    return packwriter::particleEffectFile(flameEffect(CampfireEffect, true));
}

packwriter::Bytes flameTexture()
{
    return solidPicture(0xFFFF9020u);
}

// The rain's splashes: four columns of sixteen frames, each frame a round
// drop that widens and fades; clear around it, so that a splash between its
// plays (which shows the picture's bottom edge) and the corners of its quad
// leave the ground as it is.
packwriter::Bytes splashPicture()
{
    constexpr uint32_t side = 64, columns = 4, frames = 16;
    constexpr uint32_t cellWidth = side / columns, cellHeight = side / frames;
    return patternPicture(side, [](uint32_t x, uint32_t y) {
        const float frame = static_cast<float>(y / cellHeight);
        const float u = (static_cast<float>(x % cellWidth) + 0.5f) / static_cast<float>(cellWidth) - 0.5f;
        const float v = (static_cast<float>(y % cellHeight) + 0.5f) / static_cast<float>(cellHeight) - 0.5f;
        const float radius = 0.15f + 0.3f * frame / static_cast<float>(frames - 1);
        const auto alpha = static_cast<uint32_t>(0x80 * (1.0f - frame / static_cast<float>(frames)));
        return u * u + v * v <= radius * radius ? argb(alpha, 0xC0, 0xD0, 0xE0) : argb(0x00, 0xC0, 0xD0, 0xE0);
    });
}

packwriter::Bytes backdropTexture()
{
    return solidPicture(0xFF305070u);
}

packwriter::Bytes backdrop()
{
    packwriter::SpriteRecord sprite;
    packwriter::SpriteElementRecord background;
    background.id = "background";
    background.texture = BackdropTexture;
    background.dx = 640;
    background.dy = 480;
    background.depth = 1.0f;
    sprite.elements.push_back(background);
    for (const packwriter::SpriteElementRecord& lamp : paintedLamps())
        sprite.elements.push_back(lamp);
    return packwriter::spriteFile(sprite);
}

std::vector<File> sceneFiles()
{
    const std::string scene = SceneName;
    return {
        {scene + ".ms4", sceneData()},
        {scene + ".wp", waypoints()},
        {scene + ".sky", sky()},
        {"grid_" + scene + ".grid", grid()},
        {scene + "_default.ls", defaultLightSet()},
        // Adapters without shaders (and details 0) read the "-ffp" variant.
        {scene + "_default-ffp.ls", defaultLightSet()},
        {scene + "_shadow.ls", shadowLightSet()},
        {scene + "_shadow-ffp.ls", shadowLightSet()},
        {std::string(CrateModel) + ".mh4", crateHeader()},
        {std::string(CrateModel) + ".mx4", crateData()},
        {std::string(GroundModel) + ".mh4", groundHeader()},
        {std::string(GroundModel) + ".mx4", groundData()},
        {"default.amap", trackerMap()},
        {std::string(FireEffect) + ".effect", fireEffect()},
        {std::string(CampfireEffect) + ".effect", campfireEffect()},
        {std::string(CrateFireEffect) + ".effect", packwriter::particleEffectFile(flameEffect(CrateFireEffect, true))},
        {std::string(FlameTexture) + ".dds", flameTexture()},
        {std::string(SurfaceTexture) + ".dds", solidPicture(0xFF808080u)},
        {std::string(SurfaceTexture) + "-n2.dds", flatNormals()},
        {std::string(BackdropTexture) + ".dds", backdropTexture()},
        {scene + ".sprite", backdrop()},
        // The rain map over the ground around the origin, and the drop and streak textures it names.
        {scene + ".rain", packwriter::rainHeaderFile({.name = scene})},
        {scene + ".raindata", packwriter::rainDataFile(packwriter::rainDataFromFunction(
                                  4, {-20.0f, 0.0f, -20.0f}, 4, 4, [](float, float) { return GroundHeight; }))},
        {"p_liquid_splat.dds", splashPicture()},
        {"p_spark_tail.dds", solidPicture(0x60A0B0C0u)},
        {"sky_main.dds", skyMainPicture()},
        {"sky_clouds.dds", skyCloudsPicture()},
        {"sky_rain.dds", skyRainPicture()},
        {"sky_fog.dds", skyFogPicture()},
    };
}

} // namespace demodata
