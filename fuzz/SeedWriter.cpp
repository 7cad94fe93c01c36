// Writes the seed corpus of every fuzz target, one folder per target below the
// folder given, from the project's writers: the package, block, rules, container,
// variable and grid writers, the image and grid fixtures of the tests, and the
// engine's own writers for the save blocks, which have no other.
//
//     fuzz_seeds <folder>

#include <cstdio>
#include <string>

#include "fuzz/FuzzSupport.h"
#include "fuzz/SeedWriter.h"

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: fuzz_seeds <folder>\n");
        return 2;
    }
    using namespace fuzzseeds;
    const std::string root = argv[1];
    const auto folder = [&](const char* target) { return SeedFolder(root, target); };

    SeedFolder block = folder("block"), container = folder("container"), package = folder("package"),
               rules = folder("rules"), tga = folder("tga"), png = folder("png"), jpeg = folder("jpeg"),
               trees = folder("variable_tree"), saved = folder("variable_save"), tables = folder("handler_table"),
               scripts = folder("script_block"), timers = folder("timer_block"), input = folder("input_block"),
               ini = folder("ini"), clocks = folder("clock_block"), values = folder("saved_value"),
               shaders = folder("shader_code"), quests = folder("quest_file"), actions = folder("actions_file"),
               physicsHeaders = folder("physics_header"), physicsData = folder("physics_data"),
               surfaces = folder("surface"),
               meshStreams = folder("mesh_stream"),
               materials = folder("material"), fonts = folder("font");
    blockSeeds(block);
    containerSeeds(container);
    packageSeeds(package);
    rulesSeeds(rules);
    imageSeeds(tga, png, jpeg);
    SeedFolder textureFiles = folder("texture_file"), movies = folder("movie");
    textureFileSeeds(textureFiles);
    movieSeeds(movies);
    variableSeeds(trees, saved);
    SeedFolder sfTrees = folder("sf_build");
    sfBuildSeeds(sfTrees);
    SeedFolder setupFiles = folder("setup_ini");
    setupIniSeeds(setupFiles);
    handlerSeeds(tables, scripts, timers);
    inputSeeds(input);
    iniSeeds(ini);
    clockSeeds(clocks);
    savedValueSeeds(values);
    shaderCodeSeeds(shaders);
    SeedFolder translations = folder("shader_translate");
    shaderTranslateSeeds(translations);
    questSeeds(quests);
    actionsSeeds(actions);
    SeedFolder questBlocks = folder("quest_block"), actionStates = folder("actions_state");
    questBlockSeeds(questBlocks);
    actionsStateSeeds(actionStates);
    SeedFolder dialogFiles = folder("dialog_file"), dialogRecords = folder("dialog_record");
    dialogSeeds(dialogFiles, dialogRecords);
    physicsModelSeeds(physicsHeaders, physicsData);
    surfaceSeeds(surfaces);
    SeedFolder physicsMeshes = folder("physics_mesh"), snapshots = folder("physics_snapshot"), ogg = folder("ogg");
    cookedMeshSeeds(physicsMeshes, snapshots);
    oggSeeds(ogg);
    meshStreamSeeds(meshStreams);
    SeedFolder grids = folder("grid_file"), gridRecords = folder("grid_record"), teleports = folder("teleport_list");
    gridFileSeeds(grids);
    gridRecordSeeds(gridRecords);
    teleportSeeds(teleports);
    materialSeeds(materials);
    fontSeeds(fonts);
    SeedFolder poseRecords = folder("pose_record"), poseTexts = folder("pose_text");
    poseSeeds(poseRecords, poseTexts);
    SeedFolder waypoints = folder("waypoint_file"), skyFiles = folder("sky_file"), skyTexts = folder("sky_text");
    waypointSeeds(waypoints);
    skySeeds(skyFiles, skyTexts);
    SeedFolder skyRecords = folder("sky_record");
    skyRecordSeeds(skyRecords);
    SeedFolder lightSetFiles = folder("lightset_file"), lightSetTexts = folder("lightset_text"),
               lightSetChoices = folder("scene_lightsets");
    lightSetSeeds(lightSetFiles, lightSetTexts, lightSetChoices);
    SeedFolder lightRecords = folder("light_record");
    lightRecordSeeds(lightRecords);
    SeedFolder shadowRecords = folder("scene_shadows");
    sceneShadowsSeeds(shadowRecords);
    SeedFolder sceneRecords = folder("scene_record");
    sceneRecordSeeds(sceneRecords);
    SeedFolder animations = folder("animation"), sequences = folder("sequence_record");
    animationSeeds(animations, sequences);
    SeedFolder particleEffects = folder("particle_data"), particleRecords = folder("particle_record");
    particleSeeds(particleEffects, particleRecords);
    SeedFolder spriteFiles = folder("sprite_data");
    spriteDataSeeds(spriteFiles);
    SeedFolder spriteRecords = folder("sprite_record");
    spriteRecordSeeds(spriteRecords);
    SeedFolder maps = folder("tracker_map"), stacks = folder("animation_stack");
    trackerMapSeeds(maps);
    SeedFolder lipLines = folder("lip_file"), lipSources = folder("trk_text");
    lipSeeds(lipLines, lipSources);
    SeedFolder animRules = folder("anim_rules");
    animRulesSeeds(animRules);
    SeedFolder targets = folder("controller_target");
    controllerTargetSeeds(targets);
    animationStackSeeds(stacks);
    SeedFolder physicsScenes = folder("physics_scene_record"), physicsTriggers = folder("physics_trigger_record");
    physicsRecordSeeds(physicsScenes, physicsTriggers);
    SeedFolder physicsModels = folder("physics_model_record");
    physicsModelRecordSeeds(physicsModels);
    SeedFolder pvsStates = folder("pvs_save");
    pvsSeeds(pvsStates);
    SeedFolder cameraStacks = folder("camera_stack"), cameraStates = folder("camera_pvs");
    cameraSeeds(cameraStacks, cameraStates);
    SeedFolder cameraRecords = folder("camera_record");
    cameraRecordSeeds(cameraRecords);
    SeedFolder sceneData = folder("scene_data");
    sceneDataSeeds(sceneData);
    SeedFolder models = folder("model_file"), lights = folder("light");
    modelSeeds(models);
    lightSeeds(lights);
    SeedFolder soundRecords = folder("sound_record");
    soundRecordSeeds(soundRecords);
    SeedFolder modelRecords = folder("model_record"), elementRecords = folder("model_element_record"),
               actionItems = folder("model_action_items");
    modelRecordSeeds(modelRecords, elementRecords, actionItems);
    SeedFolder triggerRecords = folder("trigger_record"), triggerSets = folder("trigger_set"),
               positionControllers = folder("position_controller");
    triggerSeeds(triggerRecords, triggerSets, positionControllers);
    SeedFolder characters = folder("character_record"), controls = folder("animation_control");
    controllerSeeds(characters, controls, modelRecords);
    SeedFolder boats = folder("boat_record");
    boatSeeds(boats);
    SeedFolder rainHeaders = folder("rain_header"), rainMaps = folder("rain_data");
    rainSeeds(rainHeaders, rainMaps);
    SeedFolder saveFiles = folder("save_file"), snapshotBlocks = folder("snapshot_block");
    snapshotBlockSeeds(snapshotBlocks);
    SeedFolder sessionRecords = folder("session_record");
    sessionRecordSeeds(sessionRecords);
    SeedFolder wallMasks = folder("wall_mesh");
    wallMeshSeeds(wallMasks);
    // Last: its game's objects take handles in the global object repository
    // that the other targets' worlds would otherwise take in their processes.
    saveFileSeeds(saveFiles);
    fuzzsupport::endInput();
    return SeedFolder::failed ? 1 : 0;
}
