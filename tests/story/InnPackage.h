#pragma once
// The package of a small save game: the scene "inn" with its sky, waypoints and
// default light set, the model "crate" with its texture "rock", and the rules
// that place each kind, as the restore bench and the save file fuzz target
// load them.

#include <string>

#include "tests/model/ModelFixture.h"
#include "tests/render/TextureFixture.h"
#include "tools/packwriter/LightSetWriter.h"
#include "tools/packwriter/PackWriter.h"
#include "tools/packwriter/PoseWriter.h"
#include "tools/packwriter/SceneDataWriter.h"
#include "tools/packwriter/SkyWriter.h"

namespace innpackage {

inline packwriter::Package package()
{
    packwriter::Package package;
    package.add(".ms4", "", "inn", packwriter::sceneDataFile({.name = "inn"}));
    package.add(".sky", "", "inn", packwriter::skyFile(packwriter::SkySpec()));
    package.add(".wp", "", "inn", packwriter::waypointFile({}), packwriter::BlockMode::Raw);
    package.add(".ls", "", "inn_default", packwriter::lightSetFile({}));
    const packwriter::ModelRecord crate = modeltest::oneElementModel(modeltest::simpleMesh());
    package.add(".mh4", "", "crate", packwriter::modelHeader(crate), packwriter::BlockMode::Raw);
    package.add(".mx4", "", "crate", packwriter::modelData(crate), packwriter::BlockMode::Raw);
    package.add(".dds", "", "rock", texturetest::solidDds(packwriter::DdsFormat::A8R8G8B8, 4, 4),
                packwriter::BlockMode::Raw);
    return package;
}

// The rules of the package at "pak/s#.pak", with `extra` rule lines after them.
inline std::string rules(const std::string& extra = {})
{
    return "[pak/s#.pak]\r\n.ms4 >> scenes\r\n.sky >> scenes\r\n.wp >> waypoints\r\n.ls >> scenes\r\n"
           ".mh4 >> models\r\n.mx4 >> models\r\n.dds >> textures\r\n" +
           extra;
}

} // namespace innpackage
