/*
 * Builds the world that pose tests run in. SetUp empties the model and particle caches, writes a
 * package to a temporary data root, initialises the core from it and makes the scene current.
 * Tests build PoseSpec values with the free helpers and hand them to loadPoses, which turns them
 * into bytes and reads them into the scene's waypoint list, where pose() finds them by name.
 * addNpcTable fills a variable tree that loadGlobals reads into the script variables. Much of this
 * state sits in the shared GameCore, so TearDown has to undo it in order.
 */
#pragma once
// A current scene "town" over written packages (the models "guard" and "monk"
// with an action item "talk", "barrel" without, the effect "fire", a few animation names), a light description
// "town.lamp", script variables given per test, seeded generators, and a
// waypoint list read from a written ".wp" file. Everything is put back after
// every test.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/FilePackageSystem.h"
#include "core/GameCore.h"
#include "core/DataStream.h"
#include "core/Random.h"
#include "model/Model.h"
#include "model/ModelDataManager.h"
#include "render/RenderCore.h"
#include "scene/LightSetLibrary.h"
#include "scene/ParticleData.h"
#include "scene/Q7Pose.h"
#include "scene/Scene.h"
#include "scene/WaypointData.h"
#include "script/VariablesCore.h"
#include "story/SaveGame.h"
#include "tests/core/GameObjectFixture.h"
#include "tests/model/ModelFixture.h"
#include "tests/scene/LightFixture.h"
#include "tests/support/DataRoot.h"
#include "tests/support/TempDir.h"
#include "tools/packwriter/ParticleWriter.h"
#include "tools/packwriter/PackWriter.h"
#include "tools/packwriter/PoseWriter.h"
#include "tools/packwriter/VariableWriter.h"

namespace posetest {

using packwriter::PoseSpec;

inline packwriter::Floats12 placedAt(float x, float y, float z)
{
    packwriter::Floats12 m = packwriter::identityMatrix();
    m[9] = x;
    m[10] = y;
    m[11] = z;
    return m;
}

inline PoseSpec modelPose(std::string name, std::string model, packwriter::Floats12 at = placedAt(0, 0, 0))
{
    PoseSpec pose;
    pose.type = 2;
    pose.name = std::move(name);
    pose.model = std::move(model);
    pose.matrix = at;
    return pose;
}

// For the kinds that name their object in `resource`, the particle (4) and the light (5); a model
// uses `model` and so has its own helper.
inline PoseSpec resourcePose(uint32_t type, std::string name, std::string resource,
                             packwriter::Floats12 at = placedAt(0, 0, 0))
{
    PoseSpec pose;
    pose.type = type;
    pose.name = std::move(name);
    pose.resource = std::move(resource);
    pose.matrix = at;
    return pose;
}

// One column of a group's table: a child per variant.
struct NpcVariant {
    std::string model;
    std::string animation;
    float texture = 0.0f;
    std::string face;
    float frequency = 1.0f;
};

// The table of a group for a light mode under "npcrandomization.town".
inline void addNpcTable(packwriter::VariableNode& town, const std::string& group, const std::string& mode,
                        const std::vector<NpcVariant>& variants, bool withFace = true)
{
    // An existing group is reused, so calls for a second mode add a table to the same group
    // instead of a second group of that name.
    packwriter::VariableNode* groupNode = nullptr;
    for (auto& child : town.children)
        if (child.name == group)
            groupNode = &child;
    if (!groupNode)
        groupNode = &town.array(group);
    auto& table = groupNode->table(mode);
    auto& anim = table.array("anim");
    auto& texture = table.array("texture");
    auto* face = withFace ? &table.array("face-anim") : nullptr;
    auto& frequency = table.array("frequency");
    // One child goes into each array per variant, in the same order, so child i of every array
    // belongs to variant i.
    for (const NpcVariant& v : variants) {
        anim.text(v.model, v.animation);
        texture.number("t", v.texture);
        if (face)
            face->text("f", v.face);
        frequency.number("w", v.frequency);
    }
}

class PoseScene : public objecttest::ObjectTest {
protected:
    void SetUp() override
    {
        ObjectTest::SetUp();
        // Drops data cached by earlier tests, so that models and effects load from the package
        // written here.
        releaseData();
        GameCore& core = GameCore::instance();
        packwriter::Package package;
        for (const char* model : {"guard", "monk", "barrel"}) {
            packwriter::ModelRecord record = modeltest::oneElementModel(modeltest::simpleMesh());
            // The characters have an action item.
            if (std::string_view(model) != "barrel") {
                packwriter::ActionRecord talk;
                talk.name = "talk";
                record.headerActions = {talk};
                record.dataActions = record.headerActions;
            }
            package.add(".mh4", "", model, packwriter::modelHeader(record), packwriter::BlockMode::Raw);
            package.add(".mx4", "", model, packwriter::modelData(record), packwriter::BlockMode::Raw);
        }
        package.add(".effect", "", "fire", packwriter::particleEffectFile(packwriter::ParticleEffectSpec()),
                    packwriter::BlockMode::Raw);
        // Six names picked for searches by name: guard has a face animation beside its body's,
        // monk_old has speak but no stay, and fish has neither.
        for (const char* animation :
             {"guard.walk", "guard.face.stay", "guard.stay", "monk_old.speak", "monk_old.walk", "fish.swim"})
            package.add(".ani4", "", animation, packwriter::Bytes{0, 0, 0, 0}, packwriter::BlockMode::Raw);
        // The rules and the package have to be on disk before the paths and the package system are
        // initialised from them.
        root.writeRules("[pak/p#.pak]\r\n.mh4 >> models\r\n.mx4 >> models\r\n.effect >> effects\r\n"
                        ".ani4 >> anims\r\n");
        root.writePackage("pak/p#.pak", 0, package);
        root.initializePaths(core.paths());
        ASSERT_TRUE(core.packages().initialize());
        core.lightSets().reset();
        lighttest::describedEntry(*core.render().lights(), "town.lamp", lighttest::pointRecord());
        lighttest::describedEntry(*core.render().lights(), "town.torch", lighttest::pointRecord(2.0f));
        scene = std::make_unique<Scene>("town");
        core.saveGame().setCurrentScene(scene.get());
        // Both generators start from fixed seeds, so random picks repeat from run to run.
        gameSrand(7);
        randomGenerator().seed(MersenneTwister::DefaultSeed);
    }

    void TearDown() override
    {
        GameCore& core = GameCore::instance();
        // The poses go first, while the scene is still current, and the core's raw pointer is
        // cleared before the scene itself is destroyed. Cached model data is released after the
        // scene that uses it.
        scene->waypointData.reset();
        core.saveGame().setCurrentScene(nullptr);
        scene->release();
        scene.reset();
        core.variables().globals().release();
        releaseData();
        core.render().lights()->releaseAll();
        core.lightSets().release();
        ObjectTest::TearDown();
    }

    static void releaseData()
    {
        RenderCore& render = GameCore::instance().render();
        modelDataManager(render)->releaseAll();
        particleDataManager(render)->releaseAll();
    }

    // The script variables of the game: `town` holds the groups of the scene.
    static void loadGlobals(const packwriter::VariableNode& town)
    {
        packwriter::VariableNode tree("root");
        tree.array("npcrandomization").children.push_back(town);
        const packwriter::Bytes bytes = packwriter::variableTree(tree);
        MemoryStream stream;
        stream.write(bytes.data(), static_cast<int>(bytes.size()));
        stream.setPosition(0);
        ASSERT_GT(GameCore::instance().variables().globals().readSingleFile(stream, "globals", 0), 0);
    }

    // The scene's waypoint list read from the written ".wp" file.
    WaypointDataInstance& loadPoses(const std::vector<PoseSpec>& poses)
    {
        const packwriter::Bytes bytes = packwriter::waypointFile(poses);
        MemoryStream stream;
        stream.write(bytes.data(), static_cast<int>(bytes.size()));
        stream.setPosition(0);
        // Replaces the list of an earlier call, so references from an earlier loadPoses or pose()
        // become invalid.
        scene->waypointData = std::make_unique<WaypointDataInstance>();
        // EXPECT and not ASSERT, because ASSERT needs a function that returns void.
        EXPECT_GT(scene->waypointData->read(stream), 0);
        return *scene->waypointData;
    }

    template <class Kind>
    Kind& pose(const char* name)
    {
        // 7 is the number named "((ANY))", so the search takes any kind and the cast below settles
        // it: a pose of another kind throws std::bad_cast.
        Q7Pose* found = scene->waypointData->findPose(7, name, false);
        EXPECT_NE(found, nullptr) << name;
        return dynamic_cast<Kind&>(*found);
    }

    // Null for an empty handle, for a handle that yields no object and for an object that is not a
    // model; the kind check is what makes the static_cast valid.
    static Model* modelOf(const Q7Pose_Model& pose)
    {
        GameObject* object = pose.handle.empty() ? nullptr : pose.handle.get();
        return object && object->kind() == GameObjectKind::Model ? static_cast<Model*>(object) : nullptr;
    }

    static std::string dataOf(const Model& model)
    {
        return model.dataSlot() ? model.dataSlot()->entry.name : "";
    }

    // root is built from dir, so dir must be declared first; members are destroyed in reverse
    // order, root before dir.
    testsupport::TempDir dir;
    testsupport::DataRoot root{dir};
    std::unique_ptr<Scene> scene;
};

} // namespace posetest
