// The game core's one-shot particles and the current scene's own sprite, on
// scenes made from written data: "play 3d particle" makes an unnamed particle of
// an effect that the scene deletes once its points are gone, and a model or
// particle is outside the scene's sprite unless that sprite lists its handle.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/GameCore.h"
#include "core/Matrix43.h"
#include "core/Time.h"
#include "render/RenderCore.h"
#include "scene/Particle.h"
#include "scene/ParticleData.h"
#include "scene/Scene.h"
#include "scene/SceneContext.h"
#include "scene/SceneDataManager.h"
#include "scene/SkyDataManager.h"
#include "scene/Sprite.h"
#include "scene/WaypointData.h"
#include "story/SaveGame.h"
#include "tests/core/GameObjectFixture.h"
#include "tests/support/DataRoot.h"
#include "tests/support/LogWatch.h"
#include "tests/support/TempDir.h"
#include "tools/packwriter/LightSetWriter.h"
#include "tools/packwriter/PackWriter.h"
#include "tools/packwriter/ParticleWriter.h"
#include "tools/packwriter/PoseWriter.h"
#include "tools/packwriter/SceneDataWriter.h"
#include "tools/packwriter/SkyWriter.h"
#include "tools/packwriter/SpriteWriter.h"

namespace {

using objecttest::TestObject;
using testsupport::LogWatch;

// The managers filled here belong to the process-wide GameCore, so each test writes its own
// package into a temporary folder and empties those managers at both ends. A test calls current()
// to get a running scene, acts on it through the game core, and steps it with frame().
class GameCoreParticles : public objecttest::ObjectTest {
protected:
    void SetUp() override
    {
        ObjectTest::SetUp();
        releaseData();
        packwriter::Package package;
        // Five points within a tenth of a second (the curve counts points per
        // second of the cycle), once, each living a fifth.
        packwriter::ParticleEffectSpec burst;
        // A reference into the vector: adding a second layer to the effect would leave it
        // dangling, so this one is filled first.
        packwriter::ParticleLayerSpec& layer = burst.layers.emplace_back();
        layer.loop = 0;
        layer.duration = 0.1f;
        // The curve ends at 50, and over a cycle of 0.1 s that gives 50 * 0.1 = 5 points.
        layer.cumulativeA = layer.cumulativeB = packwriter::particleRamp(0.0, 50.0);
        layer.lifeMin = layer.lifeMax = packwriter::particleConstant(0.2);
        package.add(".effect", "", "burst", packwriter::particleEffectFile(burst), packwriter::BlockMode::Raw);
        packwriter::SpriteRecord board;
        board.elements.push_back({"background", "sky_tex"});
        package.add(".sprite", "", "board", packwriter::spriteFile(board), packwriter::BlockMode::Raw);
        // "yard" has its own sprite, "bare" only one of another name.
        addScene(package, "yard", "yard");
        addScene(package, "bare", "sign");
        // Every extension put in the package above needs a rule here; a new kind of file in
        // addScene() needs one too.
        root.writeRules("[pak/s#.pak]\r\n.ms4 >> scenes\r\n.sky >> scenes\r\n.wp >> waypoints\r\n.ls >> lightsets\r\n"
                        ".effect >> effects\r\n.sprite >> sprite\r\n");
        root.writePackage("pak/s#.pak", 0, package);
        root.initializePaths(GameCore::instance().paths());
        ASSERT_TRUE(GameCore::instance().packages().initialize());
    }

    void TearDown() override
    {
        // The save game holds a plain pointer to a scene that `made` owns, so it has to let go
        // before the scenes are destroyed.
        GameCore::instance().saveGame().setCurrentScene(nullptr);
        for (std::unique_ptr<Scene>& scene : made)
            scene->release();
        // The scenes go before the data they were created from: releasing the data first would
        // pull it away from under live scenes.
        made.clear();
        releaseData();
        ObjectTest::TearDown();
    }

    // Runs before a package is written and again once the scenes are gone, so that names such as
    // "yard" and "burst" resolve to this test's files and not to data an earlier test left loaded.
    static void releaseData()
    {
        RenderCore& render = GameCore::instance().render();
        sceneDataManager(render)->releaseAll();
        particleDataManager(render)->releaseAll();
        render.spriteData()->releaseAll();
        GameCore::instance().skyData().releaseAll();
        GameCore::instance().waypoints().releaseAll();
    }

    // Writes the files that make up one scene. The scene data, sky and waypoints share its name,
    // while the light set carries a suffix: "yard" gets "yard_default". Both scenes place the same
    // sprite data, "board", and differ in the instance name, which is the name findSprite() is
    // asked for.
    static void addScene(packwriter::Package& package, const std::string& name, const char* spriteInstance)
    {
        packwriter::SceneDataSpec spec;
        spec.name = name;
        packwriter::SpritePlacementSpec sprite;
        sprite.instance = spriteInstance;
        sprite.sprite = "board";
        spec.sprites.push_back(sprite);
        package.add(".ms4", "", name, packwriter::sceneDataFile(spec));
        package.add(".sky", "", name, packwriter::skyFile(packwriter::SkySpec()));
        package.add(".wp", "", name, packwriter::waypointFile({}), packwriter::BlockMode::Raw);
        packwriter::LightSetFileSpec lights;
        lights.set.name = name + "_default";
        package.add(".ls", "", lights.set.name, packwriter::lightSetFile(lights));
    }

    // The scene of the data, initialised, pushed and made current.
    Scene& current(const char* name)
    {
        std::unique_ptr<Scene> scene =
            SceneContext::createScene(sceneDataManager(GameCore::instance().render())->request(name, true));
        // These are EXPECT checks because a failing ASSERT returns without a value, which a
        // function that returns a reference cannot do.
        EXPECT_NE(scene, nullptr);
        EXPECT_TRUE(scene->initialize(Matrix43::identity()));
        EXPECT_TRUE(scene->push());
        // The fixture takes ownership here. Moving the pointer does not move the scene, so the
        // returned reference and the save game's pointer hold even when a later call makes the
        // vector grow.
        made.push_back(std::move(scene));
        GameCore::instance().saveGame().setCurrentScene(made.back().get());
        return *made.back();
    }

    // The scene's list stores handles as signed integers, so each is turned back to unsigned
    // before it is resolved. The list's order is kept, and an item that resolves to no particle
    // still counts in the size, as a null pointer.
    static std::vector<Particle*> particles(Scene& scene)
    {
        std::vector<Particle*> out;
        for (int32_t item : scene.list(Scene::List::Particles).items)
            out.push_back(dynamic_cast<Particle*>(ObjectHandle(static_cast<uint32_t>(item)).get()));
        return out;
    }

    // One frame of `seconds`: the render phase simulates, the frame phase
    // watches one-shot effects end, the late sub-step phase deletes them.
    void frame(Scene& scene, double seconds)
    {
        // The clocks show the end of the frame: the first one of 0.05 s runs at 100.05 with a
        // delta of 0.05.
        now += seconds;
        CurrentTime time;
        for (CurrentTime::Clock* clock : {&time.game, &time.world, &time.real}) {
            clock->time = now;
            clock->delta = seconds;
        }
        scene.updateRender(time, 0);
        scene.updateFrame(time, 0);
        scene.updateSubStepLate(time, 0);
    }

    static Matrix43 placedAt(float x, float y, float z)
    {
        Matrix43 m = Matrix43::identity();
        m.translation() = Vector{x, y, z};
        return m;
    }

    double now = 100.0;
    std::vector<std::unique_ptr<Scene>> made;
    // The folder is declared before the data root built on it: members are constructed in this
    // order and destroyed in reverse.
    testsupport::TempDir dir;
    testsupport::DataRoot root{dir};
};

TEST_F(GameCoreParticles, PlayingAParticleNeedsASceneAndAnEffect)
{
    GameCore& core = GameCore::instance();
    {
        LogWatch watch;
        EXPECT_FALSE(core.play3dParticle("burst", Matrix43::identity()));
        // No scene has been made current yet, so this has to come before the call to current()
        // below.
        EXPECT_TRUE(watch.asError("Can't play 3d particle [burst]: scene not loaded"));
    }
    Scene& yard = current("yard");
    {
        LogWatch watch;
        EXPECT_FALSE(core.play3dParticle("absent", Matrix43::identity()));
        EXPECT_TRUE(watch.asError("Cannot create particle instance [NULL] ( particle data [absent]) in scene [yard]"));
    }
    // A failed play leaves no half-made particle behind in the scene's list.
    EXPECT_TRUE(particles(yard).empty());
}

// Two particles of one effect run side by side. They differ in the WatchEnd flag, which the played
// one carries and the ordinary one lacks, and the test ends by showing that just the flagged one
// is deleted.
TEST_F(GameCoreParticles, APlayedParticleIsAnUnnamedOneShotThatTheSceneDeletesWhenItsPointsAreGone)
{
    Scene& yard = current("yard");
    ASSERT_TRUE(GameCore::instance().play3dParticle("burst", placedAt(1.0f, 2.0f, 3.0f)));
    // The same effect made the ordinary way runs on after its points are gone.
    ASSERT_NE(yard.createParticle("kept", "burst", {1.0f, 1.0f, 1.0f}, Matrix43::identity()), nullptr);
    // This local hides the fixture's vector of scenes. The played particle was created first and
    // is expected first; the size check guards the indexing.
    std::vector<Particle*> made = particles(yard);
    ASSERT_EQ(made.size(), 2u);
    Particle& played = *made[0];
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    EXPECT_EQ(std::string(played.name()).rfind("auto_particle_", 0), 0u);
    EXPECT_TRUE(played.hasFlag(particleflags::WatchEnd));
    EXPECT_FALSE(made[1]->hasFlag(particleflags::WatchEnd));
    EXPECT_TRUE(played.hasFlag(particleflags::Pushed));
    EXPECT_EQ(played.matrix.translation().y, 2.0f);
    ASSERT_EQ(played.layers.size(), 1u);
    // play3dParticle() takes no scale, and the particle comes out at its natural size.
    EXPECT_EQ(played.layers[0]->baseScale.x, 1.0f);
    EXPECT_EQ(played.layers[0]->baseScale.z, 1.0f);

    // Copied now because `played` dangles once the scene deletes the particle; the value can still
    // be looked up afterwards.
    const uint32_t handle = played.handle().value();
    bool hadPoints = false;
    int frames = 0;
    // The cap of 50 frames, 2.5 s in all, ends the loop even if the particle is never deleted.
    while (particles(yard).size() == 2u && frames < 50) {
        frame(yard, 0.05);
        ++frames;
        // The frame just run may have deleted the particle, so the size is checked again before
        // `played` is touched. Having seen points rules out an effect that vanished without
        // emitting any.
        if (particles(yard).size() == 2u)
            hadPoints = hadPoints || !played.layers[0]->points.empty();
    }
    EXPECT_TRUE(hadPoints);
    // Emitted for a tenth of a second, each point living a fifth: gone within
    // the second.
    EXPECT_LE(frames, 20);
    ASSERT_EQ(particles(yard).size(), 1u);
    EXPECT_STREQ(particles(yard)[0]->name(), "kept");
    // The handle outlives its object and must no longer lead to a slot.
    EXPECT_EQ(ObjectHandle(handle).slot(), nullptr);
    // The kept one has no points left either, and stays.
    frame(yard, 0.05);
    EXPECT_TRUE(particles(yard)[0]->layers[0]->points.empty());
    EXPECT_EQ(particles(yard).size(), 1u);
}

// The kind of the object picks the list: a model is looked up in hiddenObjects, a particle in
// hiddenParticles. An entry in the other list has no effect, and a light stays outside even when
// both lists name it.
TEST_F(GameCoreParticles, AModelOrParticleIsOutsideTheScenesSpriteUnlessItsListHoldsIt)
{
    GameCore& core = GameCore::instance();
    Scene& yard = current("yard");
    auto* screen = dynamic_cast<Sprite*>(core.findSprite("yard", true).get());
    ASSERT_NE(screen, nullptr);
    ASSERT_TRUE(core.play3dParticle("burst", Matrix43::identity()));
    GameObject& particle = *particles(yard)[0];
    // The scene owns the adopted objects; the references stay good as long as it keeps them.
    GameObject& model = yard.adopt(Scene::List::Models, std::make_unique<TestObject>("guard", GameObjectKind::Model));
    GameObject& light = yard.adopt(Scene::List::Lights, std::make_unique<TestObject>("lamp", GameObjectKind::Light));
    // List entries are compared by the index part of a handle, which is what this yields.
    const auto low = [](const GameObject& object) { return static_cast<int32_t>(object.handle().index()); };

    struct Case {
        const char* what;
        GameObject& object;
        std::vector<int32_t> hiddenObjects;
        std::vector<int32_t> hiddenParticles;
        bool outside;
    };
    // The whole-handle case sets bits 24 and 25 on top of the model's handle and still expects a
    // match, so those bits play no part in the comparison.
    const Case cases[] = {
        {"a model listed", model, {low(particle), low(model)}, {}, false},
        {"a model in the particles' list", model, {}, {low(model)}, true},
        {"a particle listed", particle, {}, {low(particle)}, false},
        {"a particle in the models' list", particle, {low(particle)}, {}, true},
        {"a model by its whole handle", model, {static_cast<int32_t>(model.handle().value() | 0x3000000u)}, {}, false},
        {"neither a model nor a particle", light, {low(light)}, {low(light)}, true},
        {"nothing listed", model, {}, {}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Both lists are replaced for each case, so no entry carries over from the one before.
        screen->hiddenObjects.items = c.hiddenObjects;
        screen->hiddenParticles.items = c.hiddenParticles;
        EXPECT_EQ(core.isOutsideSceneSprite(c.object), c.outside);
    }
}

// Covers both ways to lack the sprite: no current scene at all, and a current scene with no sprite
// of its own name.
TEST_F(GameCoreParticles, WithoutTheScenesOwnSpriteEverythingIsOutside)
{
    GameCore& core = GameCore::instance();
    TestObject loose("loose", GameObjectKind::Model);
    EXPECT_TRUE(core.isOutsideSceneSprite(loose));
    Scene& bare = current("bare");
    GameObject& model = bare.adopt(Scene::List::Models, std::make_unique<TestObject>("guard", GameObjectKind::Model));
    auto* sign = dynamic_cast<Sprite*>(core.findSprite("sign", true).get());
    ASSERT_NE(sign, nullptr);
    // The model is listed, but in "sign". It must still count as outside, because the sprite is
    // looked up by the scene's name, "bare".
    sign->hiddenObjects.items = {static_cast<int32_t>(model.handle().index())};
    LogWatch watch;
    EXPECT_TRUE(core.isOutsideSceneSprite(model));
    EXPECT_TRUE(watch.asError("Can't find game sprite with name [bare]"));
}

} // namespace
