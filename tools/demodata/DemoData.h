#pragma once
// The demo game's binary data, written from code by the project's own writers:
// each part of the game (its scene, its character, its story, its screens)
// lists the files it brings.

#include <string>
#include <vector>

#include "tools/packwriter/PackWriter.h"

namespace demodata {

struct File {
    std::string name;  // with its extension
    packwriter::Bytes bytes;
};

// The scene "demo": its scene data, lights, models, sky, grid, effects and sprite.
std::vector<File> sceneFiles();
// The walking character: its skinned model, clips, rules and physics model.
std::vector<File> characterFiles();
// The story: dialogs and quests.
std::vector<File> storyFiles();
// The screens: fonts and pictures the menus show.
std::vector<File> screenFiles();
// The scene's screen actions.
std::vector<File> screenActionFiles();
// The shared animations ("shared/"), in groups by figure.
std::vector<File> animationFiles();

} // namespace demodata
