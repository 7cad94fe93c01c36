#pragma once
// Scenes "inn" and "attic" written into a package (and "cellar", whose sky is
// missing, so it cannot be made; "vault", whose default light set is missing,
// so it cannot be initialised; "cave", whose poses are missing, so it cannot
// be pushed; "yard", whose sprite "sign" shows a picture whose texture is
// missing, so the scene's pop fails on it, and whose sprite "gate" pushes and
// pops cleanly) and the screens of "inn", for the session's loads, saves and
// restores; every test ends with no scene listed and the session idle.

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "core/FilePackageSystem.h"
#include "core/GameCore.h"
#include "render/RenderCore.h"
#include "render/RenderResourceRepository.h"
#include "scene/LightSetLibrary.h"
#include "scene/Scene.h"
#include "scene/SceneDataManager.h"
#include "scene/SkyDataManager.h"
#include "scene/WaypointData.h"
#include "script/ScriptCore.h"
#include "story/SaveGame.h"
#include "story/SceneActionData.h"
#include "tests/core/GameObjectFixture.h"
#include "tests/support/DataRoot.h"
#include "tests/support/TempDir.h"
#include "tools/packwriter/ActionsWriter.h"
#include "tools/packwriter/LightSetWriter.h"
#include "tools/packwriter/PackWriter.h"
#include "tools/packwriter/PoseWriter.h"
#include "tools/packwriter/SceneDataWriter.h"
#include "tools/packwriter/SkyWriter.h"
#include "tools/packwriter/SpriteWriter.h"

namespace sessiontest {

inline SaveGame& session()
{
    return GameCore::instance().saveGame();
}

class SessionScenes : public objecttest::ObjectTest {
protected:
    void SetUp() override
    {
        ObjectTest::SetUp();
        packwriter::Package package;
        for (const char* scene : {"inn", "attic"}) {
            package.add(".ms4", "", scene, packwriter::sceneDataFile({.name = scene}));
            package.add(".sky", "", scene, packwriter::skyFile(packwriter::SkySpec()));
            const bool inn = std::string_view(scene) == "inn";
            package.add(".wp", "", scene, packwriter::waypointFile(inn ? innPoses : std::vector<packwriter::PoseSpec>{}),
                        packwriter::BlockMode::Raw);
            package.add(".ls", "", std::string(scene) + "_default", packwriter::lightSetFile({}));
        }
        // Valid scene data without its sky: the scene cannot be made.
        package.add(".ms4", "", "cellar", packwriter::sceneDataFile({.name = "cellar"}));
        // Made, but without its default light set: its initialisation fails.
        package.add(".ms4", "", "vault", packwriter::sceneDataFile({.name = "vault"}));
        package.add(".sky", "", "vault", packwriter::skyFile(packwriter::SkySpec()));
        package.add(".wp", "", "vault", packwriter::waypointFile({}), packwriter::BlockMode::Raw);
        // Made and initialised, but without its poses: its push fails.
        package.add(".ms4", "", "cave", packwriter::sceneDataFile({.name = "cave"}));
        package.add(".sky", "", "cave", packwriter::skyFile(packwriter::SkySpec()));
        package.add(".ls", "", "cave_default", packwriter::lightSetFile({}));
        // Made, initialised and pushed, with two sprites. The background of
        // "signboard" starts shown and its texture is in no package: a shown
        // "sign" is pushed without it, and its pop fails on the missing
        // texture. "gates" shows nothing at first.
        packwriter::SceneDataSpec yard{.name = "yard"};
        yard.sprites.push_back({.instance = "sign", .sprite = "signboard"});
        yard.sprites.push_back({.instance = "gate", .sprite = "gates"});
        package.add(".ms4", "", "yard", packwriter::sceneDataFile(yard));
        package.add(".sky", "", "yard", packwriter::skyFile(packwriter::SkySpec()));
        package.add(".wp", "", "yard", packwriter::waypointFile({}), packwriter::BlockMode::Raw);
        package.add(".ls", "", "yard_default", packwriter::lightSetFile({}));
        packwriter::SpriteRecord signboard;
        signboard.elements.push_back({"background", "missing_tex"});
        package.add(".sprite", "", "signboard", packwriter::spriteFile(signboard), packwriter::BlockMode::Raw);
        packwriter::SpriteRecord gates;
        gates.elements.push_back({"gate", "gate_tex"});
        package.add(".sprite", "", "gates", packwriter::spriteFile(gates), packwriter::BlockMode::Raw);
        package.add(".as", "", "inn",
                    packwriter::actionsFile({{"hall", {{"door", 0, 0, 0, {}, {{10, 10}}, 0, {}}}, {}}}));
        addFiles(package);
        root.writeRules("[pak/s#.pak]\r\n.ms4 >> scenes\r\n.sky >> scenes\r\n.wp >> waypoints\r\n.ls >> scenes\r\n"
                        ".as >> actions\r\n.mh4 >> models\r\n.mx4 >> models\r\n.dds >> textures\r\n.amap >> anims\r\n"
                        ".ani4 >> anims\r\n.lua >> scripts\r\n.sprite >> sprite\r\n");
        root.writePackage("pak/s#.pak", 0, package);
        root.initializePaths(GameCore::instance().paths());
        ASSERT_TRUE(GameCore::instance().packages().initialize());
    }

    void TearDown() override
    {
        GameCore::instance().setLoadProgress(nullptr);
        session().releaseScenes();
        session().flags = 0;
        session().setLoading(false);
        GameCore::instance().scripts().setEventsBlocked(false);
        sceneDataManager(GameCore::instance().render())->releaseAll();
        // Sprite slots outlive the package they were read from.
        GameCore::instance().render().spriteData()->releaseAll();
        GameCore::instance().skyData().releaseAll();
        GameCore::instance().waypoints().releaseAll();
        GameCore::instance().lightSets().reset();
        GameCore::instance().sceneActionDataManager().release();
        ObjectTest::TearDown();
    }

    // Further files of the package, and the poses of the scene "inn", for
    // fixtures that need them.
    virtual void addFiles(packwriter::Package&) {}
    std::vector<packwriter::PoseSpec> innPoses;

    static bool pushed(const Scene* scene) { return scene && (scene->flags & Scene::PushedBit) != 0; }

    testsupport::TempDir dir;
    testsupport::DataRoot root{dir};
};

} // namespace sessiontest
