// Particles and sprites of a scene made from written data through the scene's
// default object makers: the sprite placements of the scene data become sprites
// of the ".sprite" files, particles are made of ".effect" files, both go into the
// scene's lists and are pushed and popped with it; data that cannot be had is
// refused with the creation's messages.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/GameCore.h"
#include "core/Matrix43.h"
#include "render/RenderCore.h"
#include "render/RenderResourceRepository.h"
#include "scene/Particle.h"
#include "scene/ParticleData.h"
#include "scene/Scene.h"
#include "scene/SceneContext.h"
#include "scene/SceneDataManager.h"
#include "scene/SkyDataManager.h"
#include "scene/Sprite.h"
#include "scene/SpriteData.h"
#include "scene/WaypointData.h"
#include "tests/core/GameObjectFixture.h"
#include "tests/render/GameDevice.h"
#include "tests/render/TextureFixture.h"
#include "tests/support/DataRoot.h"
#include "tests/support/LogWatch.h"
#include "tests/support/TempDir.h"
#include "tools/packwriter/LightSetWriter.h"
#include "tools/packwriter/PackWriter.h"
#include "tools/packwriter/ParticleWriter.h"
#include "tools/packwriter/SceneDataWriter.h"
#include "tools/packwriter/SkyWriter.h"
#include "tools/packwriter/SpriteWriter.h"

namespace {

using testsupport::LogWatch;

packwriter::SpritePlacementSpec spritePlacedAs(const char* instance, const char* sprite)
{
    packwriter::SpritePlacementSpec spec;
    spec.instance = instance;
    spec.sprite = sprite;
    return spec;
}

Matrix43 effectPlacedAt(float x, float y, float z)
{
    Matrix43 m = Matrix43::identity();
    m.translation() = Vector{x, y, z};
    return m;
}

class SceneEffects : public objecttest::ObjectTest {
protected:
    void SetUp() override
    {
        ObjectTest::SetUp();
        // Slots other tests left behind remember what their packages lacked.
        releaseData();
        packwriter::Package package;
        // A two-layer fire; the second layer doubles the particle's scale.
        packwriter::ParticleEffectSpec fire;
        fire.layers.resize(2);
        fire.layers[1].name = "sparks";
        fire.layers[1].scaleFactor = 2.0f;
        package.add(".effect", "", "fire", packwriter::particleEffectFile(fire), packwriter::BlockMode::Raw);
        packwriter::SpriteRecord board;
        board.elements.push_back({"Gate", "gate_tex"});
        board.elements.push_back({"sky", "sky_tex"});
        package.add(".sprite", "", "board", packwriter::spriteFile(board), packwriter::BlockMode::Raw);
        // Model data of the mesh kind where sprite data is asked for.
        packwriter::SpriteRecord mesh = board;
        mesh.kind = 0;
        package.add(".sprite", "", "mesh", packwriter::spriteFile(mesh), packwriter::BlockMode::Raw);
        for (const char* texture : {"gate_tex", "sky_tex"})
            package.add(".dds", "", texture,
                        texturetest::solidDds(packwriter::DdsFormat::A8R8G8B8, 4, 4, 0xFF808080u),
                        packwriter::BlockMode::Raw);
        addScene(package, {.name = "yard", .sprites = {spritePlacedAs("sign", "board")}});
        addScene(package, {.name = "odd", .sprites = {spritePlacedAs("sign", "mesh")}});
        addScene(package, {.name = "bare", .sprites = {spritePlacedAs("sign", "absent")}});
        root.writeRules("[pak/s#.pak]\r\n.ms4 >> scenes\r\n.sky >> scenes\r\n.wp >> waypoints\r\n.ls >> lightsets\r\n"
                        ".effect >> effects\r\n.sprite >> sprite\r\n.dds >> textures\r\n");
        root.writePackage("pak/s#.pak", 0, package);
        root.initializePaths(GameCore::instance().paths());
        ASSERT_TRUE(GameCore::instance().packages().initialize());
    }

    void TearDown() override
    {
        for (std::unique_ptr<Scene>& scene : made)
            scene->release();
        made.clear();
        releaseData();
        ObjectTest::TearDown();
    }

    static void releaseData()
    {
        RenderCore& render = GameCore::instance().render();
        sceneDataManager(render)->releaseAll();
        particleDataManager(render)->releaseAll();
        render.spriteData()->releaseAll();
        GameCore::instance().skyData().releaseAll();
        GameCore::instance().waypoints().releaseAll();
    }

    static void addScene(packwriter::Package& package, const packwriter::SceneDataSpec& spec)
    {
        package.add(".ms4", "", spec.name, packwriter::sceneDataFile(spec));
        package.add(".sky", "", spec.name, packwriter::skyFile(packwriter::SkySpec()));
        package.add(".wp", "", spec.name, packwriter::waypointFile({}), packwriter::BlockMode::Raw);
        packwriter::LightSetFileSpec lights;
        lights.set.name = spec.name + "_default";
        package.add(".ls", "", lights.set.name, packwriter::lightSetFile(lights));
    }

    // The scene of the data, made and initialised; kept for release either way.
    Scene* initialized(const char* name, bool& ok)
    {
        std::unique_ptr<Scene> scene =
            SceneContext::createScene(sceneDataManager(GameCore::instance().render())->request(name, true));
        if (!scene)
            return nullptr;
        ok = scene->initialize(Matrix43::identity());
        made.push_back(std::move(scene));
        return made.back().get();
    }

    static SpriteDataSlot& spriteSlot(const char* name)
    {
        return dynamic_cast<SpriteDataManager&>(*GameCore::instance().render().spriteData()).request(name, true);
    }

    static GameObject* listed(Scene& scene, Scene::List which, int index)
    {
        return ObjectHandle(static_cast<uint32_t>(scene.list(which).items[static_cast<std::size_t>(index)])).get();
    }

    std::vector<std::unique_ptr<Scene>> made;
    testsupport::TempDir dir;
    testsupport::DataRoot root{dir};
};

// The same on the game's render core on the null device, where the sprites'
// pictures load.
class SceneEffectsOnDevice : public SceneEffects {
protected:
    void SetUp() override
    {
        SceneEffects::SetUp();
        savedSettings = GameCore::instance().video().settingsInForce();
        started = true;
        ASSERT_TRUE(videotest::startGameDevice(control, 640, 480));
    }

    void TearDown() override
    {
        SceneEffects::TearDown();
        if (!started)
            return;
        GameCore& core = GameCore::instance();
        core.render().release();
        core.video().release();
        core.video().settingsInForce() = savedSettings;
    }

    std::shared_ptr<videotest::null::Control> control = std::make_shared<videotest::null::Control>(
        videotest::null::Config{{videotest::adapter("Null Graphics Adapter", videotest::commonModes())}});
    VideoSettings savedSettings;
    bool started = false;
};

TEST_F(SceneEffects, ASpritePlacementBecomesASpriteOfItsDataAndShowsWithThePushedScene)
{
    bool ok = false;
    Scene* yard = initialized("yard", ok);
    ASSERT_TRUE(yard && ok);
    ASSERT_EQ(yard->list(Scene::List::Sprites).count(), 1);
    auto* sign = dynamic_cast<Sprite*>(listed(*yard, Scene::List::Sprites, 0));
    ASSERT_NE(sign, nullptr);
    EXPECT_STREQ(sign->name(), "sign");
    // Its elements are those of the written data, found by their ids.
    ASSERT_EQ(sign->elements().size(), 2u);
    EXPECT_EQ(sign->findElement("gate"), 0);
    EXPECT_EQ(sign->findElement("sky"), 1);
    EXPECT_EQ(sign->ownerHandle(), yard->handle());

    // A new sprite starts hidden: the scene's push leaves it, showing it pushes it.
    ASSERT_TRUE(yard->push());
    EXPECT_EQ(sign->flags & Sprite::PushedFlag, 0u);
    sign->setVisible(true);
    EXPECT_NE(sign->flags & Sprite::PushedFlag, 0u);
    ASSERT_TRUE(yard->pop(0));
    EXPECT_EQ(sign->flags & Sprite::PushedFlag, 0u);
    ASSERT_TRUE(yard->push());
    EXPECT_NE(sign->flags & Sprite::PushedFlag, 0u);

    // A sprite made by name goes into the list beside the placed one.
    auto* late = dynamic_cast<Sprite*>(yard->createSprite("board", "late", Matrix43::identity()));
    ASSERT_NE(late, nullptr);
    EXPECT_EQ(late->elements().size(), 2u);
    EXPECT_EQ(yard->list(Scene::List::Sprites).count(), 2);
}

TEST_F(SceneEffects, AParticleIsMadeOfItsEffectPlacedScaledAndPushedWithTheScene)
{
    bool ok = false;
    Scene* yard = initialized("yard", ok);
    ASSERT_TRUE(yard && ok);
    auto* flame = dynamic_cast<Particle*>(yard->createParticle("flame", "fire", {2.0f, 3.0f, 4.0f},
                                                               effectPlacedAt(1.0f, 2.0f, 3.0f)));
    ASSERT_NE(flame, nullptr);
    ASSERT_EQ(yard->list(Scene::List::Particles).count(), 1);
    EXPECT_EQ(listed(*yard, Scene::List::Particles, 0), flame);
    EXPECT_STREQ(flame->name(), "flame");
    EXPECT_EQ(flame->owningScene(), yard);
    // One layer per layer of the effect, each scaled by the record's factor.
    ASSERT_EQ(flame->layerCount(), 2);
    ASSERT_EQ(flame->layers.size(), 2u);
    EXPECT_EQ(flame->layers[0]->scale.y, 3.0f);
    EXPECT_EQ(flame->layers[1]->scale.y, 6.0f);
    EXPECT_EQ(flame->layers[1]->baseScale.z, 4.0f);
    EXPECT_EQ(flame->matrix.translation().z, 3.0f);
    // Registered in the scene's visibility table.
    EXPECT_GE(flame->pvsIndex, 0);
    EXPECT_FALSE(flame->hasFlag(particleflags::Pushed));

    ASSERT_TRUE(yard->push());
    EXPECT_TRUE(flame->hasFlag(particleflags::Pushed));
    // Made while the scene is pushed: pushed at once; unnamed ones are named for themselves.
    auto* smoke =
        dynamic_cast<Particle*>(yard->createParticle(nullptr, "fire", {1.0f, 1.0f, 1.0f}, Matrix43::identity()));
    ASSERT_NE(smoke, nullptr);
    EXPECT_TRUE(smoke->hasFlag(particleflags::Pushed));
    EXPECT_EQ(std::string(smoke->name()).rfind("auto_particle_", 0), 0u);
    ASSERT_TRUE(yard->pop(0));
    EXPECT_FALSE(flame->hasFlag(particleflags::Pushed));
    EXPECT_FALSE(smoke->hasFlag(particleflags::Pushed));

    ASSERT_TRUE(yard->deleteParticle(static_cast<GameObject*>(smoke)));
    EXPECT_EQ(yard->list(Scene::List::Particles).count(), 1);
}

TEST_F(SceneEffects, AHiddenParticleIsLeftOutOfTheScenesPushAndPop)
{
    bool ok = false;
    Scene* yard = initialized("yard", ok);
    ASSERT_TRUE(yard && ok);
    auto* flame = dynamic_cast<Particle*>(yard->createParticle("flame", "fire", {1, 1, 1}, Matrix43::identity()));
    auto* ember = dynamic_cast<Particle*>(yard->createParticle("ember", "fire", {1, 1, 1}, Matrix43::identity()));
    ASSERT_TRUE(flame && ember);
    ember->setVisible(false, true);
    LogWatch log;
    ASSERT_TRUE(yard->push());
    EXPECT_TRUE(flame->hasFlag(particleflags::Pushed));
    EXPECT_FALSE(ember->hasFlag(particleflags::Pushed));
    EXPECT_EQ(flame->dataSlot->referrers.size(), 1u);
    // Hidden while the scene is pushed: popped at once, so the scene's pop has
    // nothing of it to undo, and succeeds (a failed pop keeps the game in the scene).
    flame->setVisible(false, true);
    EXPECT_FALSE(flame->hasFlag(particleflags::Pushed));
    EXPECT_TRUE(yard->pop(0));
    EXPECT_FALSE(log.saw("Can't pop particle [flame]: push first"));
    EXPECT_FALSE(log.saw("Can't pop particle [ember]: push first"));
    // Pushed again, the scene leaves both hidden ones out.
    ASSERT_TRUE(yard->push());
    EXPECT_FALSE(flame->hasFlag(particleflags::Pushed));
    EXPECT_FALSE(ember->hasFlag(particleflags::Pushed));
    EXPECT_TRUE(flame->dataSlot->referrers.empty());
}

// A deleted particle is popped only while it is pushed: the release of a
// scene pops it with the scene before its model deletes it.
TEST_F(SceneEffects, ADeletedParticleIsPoppedOnlyWhilePushed)
{
    bool ok = false;
    Scene* yard = initialized("yard", ok);
    ASSERT_TRUE(yard && ok);
    auto* flame = dynamic_cast<Particle*>(yard->createParticle("flame", "fire", {1, 1, 1}, Matrix43::identity()));
    auto* ember = dynamic_cast<Particle*>(yard->createParticle("ember", "fire", {1, 1, 1}, Matrix43::identity()));
    ASSERT_TRUE(flame && ember);
    ASSERT_TRUE(yard->push());
    ParticleDataSlot* slot = flame->dataSlot;
    ASSERT_NE(slot, nullptr);
    ASSERT_EQ(slot->referrers.size(), 2u);
    LogWatch log;
    // Pushed: the deletion pops it and lets go of its data.
    ASSERT_TRUE(yard->deleteParticle(static_cast<GameObject*>(flame)));
    EXPECT_EQ(slot->referrers.size(), 1u);
    // Shown but popped with its scene: deleted without a second pop.
    ASSERT_TRUE(yard->pop(0));
    ASSERT_FALSE(ember->isHidden());
    ASSERT_TRUE(yard->deleteParticle(static_cast<GameObject*>(ember)));
    EXPECT_EQ(yard->list(Scene::List::Particles).count(), 0);
    EXPECT_FALSE(log.saw("Can't pop particle [flame]: push first"));
    EXPECT_FALSE(log.saw("Can't pop particle [ember]: push first"));
}

TEST_F(SceneEffects, AParticleShownWhileItsSceneIsPoppedWaitsForTheScenesPush)
{
    bool ok = false;
    Scene* yard = initialized("yard", ok);
    ASSERT_TRUE(yard && ok);
    auto* flame = dynamic_cast<Particle*>(yard->createParticle("flame", "fire", {1, 1, 1}, Matrix43::identity()));
    ASSERT_NE(flame, nullptr);
    flame->setVisible(false, true);
    LogWatch log;
    // Shown in a scene that is not pushed: shown, but nothing of it is on the device or drawn.
    flame->setVisible(true, false);
    EXPECT_TRUE(log.saw("Show particle [flame] (fire)"));
    EXPECT_TRUE(flame->hasFlag(particleflags::Shown));
    EXPECT_FALSE(flame->hasFlag(particleflags::Pushed));
    EXPECT_TRUE(flame->dataSlot->referrers.empty());
    EXPECT_EQ(flame->dataSlot->renderEntry.context, nullptr);
    // The scene's push pushes it, once; its pop takes it out again.
    ASSERT_TRUE(yard->push());
    EXPECT_TRUE(flame->hasFlag(particleflags::Pushed));
    EXPECT_EQ(flame->dataSlot->referrers.size(), 1u);
    EXPECT_FALSE(log.saw("Can't push particle [flame] twice"));
    // Hidden and shown while the scene is pushed, it is popped and pushed at once.
    flame->setVisible(false, true);
    EXPECT_FALSE(flame->hasFlag(particleflags::Pushed));
    flame->setVisible(true, true);
    EXPECT_TRUE(flame->hasFlag(particleflags::Pushed));
    ASSERT_TRUE(yard->pop(0));
    EXPECT_FALSE(flame->hasFlag(particleflags::Pushed));
    EXPECT_TRUE(flame->dataSlot->referrers.empty());
    EXPECT_EQ(flame->dataSlot->renderEntry.context, nullptr);
}

TEST_F(SceneEffects, ASpriteShownWhileItsSceneIsPoppedWaitsForTheScenesPush)
{
    bool ok = false;
    Scene* yard = initialized("yard", ok);
    ASSERT_TRUE(yard && ok);
    auto* sign = dynamic_cast<Sprite*>(listed(*yard, Scene::List::Sprites, 0));
    ASSERT_NE(sign, nullptr);
    SpriteDataSlot& board = spriteSlot("board");
    LogWatch log;
    // Shown in a scene that is not pushed: shown, but not in the render context.
    sign->setVisible(true);
    EXPECT_TRUE(log.saw("Show sprite sign"));
    EXPECT_FALSE(sign->isHidden());
    EXPECT_EQ(sign->flags & Sprite::PushedFlag, 0u);
    EXPECT_TRUE(board.referrers.empty());
    EXPECT_EQ(board.renderEntry.context, nullptr);
    // The scene's push pushes it, once (a second push would fail the scene's).
    ASSERT_TRUE(yard->push());
    EXPECT_FALSE(log.saw("Can't push object [sign] twice"));
    EXPECT_NE(sign->flags & Sprite::PushedFlag, 0u);
    EXPECT_EQ(board.referrers.size(), 1u);
    // Hidden and shown while the scene is pushed, it is popped and pushed at once.
    sign->setVisible(false);
    EXPECT_EQ(sign->flags & Sprite::PushedFlag, 0u);
    sign->setVisible(true);
    EXPECT_NE(sign->flags & Sprite::PushedFlag, 0u);
    // Still shown after the scene's pop, it comes back with the next push.
    ASSERT_TRUE(yard->pop(0));
    EXPECT_FALSE(sign->isHidden());
    EXPECT_EQ(sign->flags & Sprite::PushedFlag, 0u);
    EXPECT_TRUE(board.referrers.empty());
    EXPECT_EQ(board.renderEntry.context, nullptr);
    ASSERT_TRUE(yard->push());
    EXPECT_NE(sign->flags & Sprite::PushedFlag, 0u);
    ASSERT_TRUE(yard->pop(0));
}

TEST_F(SceneEffects, AShownSpriteWhosePushWasRefusedIsLeftOutOfTheScenesPop)
{
    bool ok = false;
    Scene* odd = initialized("odd", ok);
    ASSERT_TRUE(odd && ok);
    auto* sign = dynamic_cast<Sprite*>(listed(*odd, Scene::List::Sprites, 0));
    ASSERT_NE(sign, nullptr);
    ASSERT_TRUE(odd->push());
    LogWatch log;
    // Its data is not sprite data: the repository refuses the push.
    sign->setVisible(true);
    EXPECT_TRUE(log.saw("Can't push sprite data instance to sprite resource repository"));
    ASSERT_FALSE(sign->isHidden());
    ASSERT_EQ(sign->flags & Sprite::PushedFlag, 0u);
    // The scene's pop has nothing of it to undo, and succeeds: a failed pop
    // would keep the game in the scene.
    EXPECT_TRUE(odd->pop(0));
    EXPECT_FALSE(log.saw("Can't pop sprite [sign]: push first"));
    EXPECT_FALSE(log.saw("Fail pop sprite [sign] from  scene [odd]"));
}

TEST_F(SceneEffectsOnDevice, AnElementShownWhileItsSpriteIsOutOfTheContextLoadsItsPictureWithThePush)
{
    bool ok = false;
    Scene* yard = initialized("yard", ok);
    ASSERT_TRUE(yard && ok);
    auto* sign = dynamic_cast<Sprite*>(listed(*yard, Scene::List::Sprites, 0));
    ASSERT_NE(sign, nullptr);
    const int gate = sign->findElement("gate");
    const int sky = sign->findElement("sky");
    ASSERT_TRUE(gate >= 0 && sky >= 0);
    const auto registered = [sign](int index) {
        return (sign->elements()[static_cast<std::size_t>(index)]->flags & SpriteElementState::Registered) != 0;
    };
    ASSERT_TRUE(yard->push());
    sign->setVisible(true);
    sign->setElementVisible(sky, true);
    ASSERT_TRUE(registered(sky));
    // The scene's pop takes the sprite out and gives its picture back; the
    // sprite stays shown.
    ASSERT_TRUE(yard->pop(0));
    ASSERT_FALSE(sign->isHidden());
    EXPECT_FALSE(registered(sky));
    LogWatch log;
    // Out of the context, its elements change what is shown and load nothing.
    sign->setElementVisible(gate, true);
    sign->setElementVisible(sky, false);
    EXPECT_FALSE(registered(gate));
    EXPECT_FALSE(log.saw("Can't pop sprite [sign] element [1]: register first"));
    // The scene's push loads the shown one's picture, once.
    ASSERT_TRUE(yard->push());
    EXPECT_FALSE(log.saw("Can't twice register sprite [sign] element [Gate]"));
    EXPECT_TRUE(registered(gate));
    EXPECT_FALSE(registered(sky));
    ASSERT_TRUE(yard->pop(0));
    EXPECT_FALSE(registered(gate));
    EXPECT_FALSE(log.saw("register first"));
}

TEST_F(SceneEffects, DataThatCannotBeHadIsRefusedAndTheSceneGoesOn)
{
    bool ok = false;
    Scene* yard = initialized("yard", ok);
    ASSERT_TRUE(yard && ok);
    ASSERT_NE(yard->createParticle("flame", "fire", {1.0f, 1.0f, 1.0f}, Matrix43::identity()), nullptr);
    struct Case {
        const char* what;
        std::function<GameObject*()> create;
        const char* message;
    } cases[] = {
        {"missing effect", [&] { return yard->createParticle("smoke", "absent", {1, 1, 1}, Matrix43::identity()); },
         "Cannot create particle instance [smoke] ( particle data [absent]) in scene [yard]"},
        {"missing effect, unnamed",
         [&] { return yard->createParticle(nullptr, "absent", {1, 1, 1}, Matrix43::identity()); },
         "Cannot create particle instance [NULL] ( particle data [absent]) in scene [yard]"},
        {"name taken", [&] { return yard->createParticle("flame", "fire", {1, 1, 1}, Matrix43::identity()); },
         "Particle with name [flame] already exist: Name can't be duplicated"},
        {"missing sprite", [&] { return yard->createSprite("absent", "ghost", Matrix43::identity()); },
         "Cannot create sprite instance [ghost] ( model data [absent]) in scene [yard]"},
        {"sprite name taken", [&] { return yard->createSprite("board", "sign", Matrix43::identity()); },
         "Sprite with name [sign] already exist in scene [yard]"},
        // The 2D camera takes a sprite's matrix as its view.
        {"sprite placement with a zero row",
         [&] {
             Matrix43 flat = Matrix43::identity();
             flat.axis(1) = {};
             return yard->createSprite("board", "flat", flat);
         },
         "Can't create sprite [flat]: its matrix has no inverse"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LogWatch log;
        EXPECT_EQ(c.create(), nullptr);
        EXPECT_TRUE(log.saw(c.message));
        EXPECT_EQ(yard->list(Scene::List::Particles).count(), 1);
        EXPECT_EQ(yard->list(Scene::List::Sprites).count(), 1);
    }
    // The scene is whole: it pushes with what it has.
    EXPECT_TRUE(yard->push());
}

TEST_F(SceneEffects, APlacementOfSpriteDataThatCannotBeReadKeepsAnEmptySprite)
{
    // A file of another model kind is read and refused; the sprite stays, without elements.
    LogWatch log;
    bool ok = false;
    Scene* odd = initialized("odd", ok);
    ASSERT_NE(odd, nullptr);
    EXPECT_TRUE(ok);
    EXPECT_TRUE(log.saw("Can't create sprite [mesh]: resource not found"));
    ASSERT_EQ(odd->list(Scene::List::Sprites).count(), 1);
    auto* sign = dynamic_cast<Sprite*>(listed(*odd, Scene::List::Sprites, 0));
    ASSERT_NE(sign, nullptr);
    EXPECT_TRUE(sign->elements().empty());
    EXPECT_EQ(sign->findElement("gate"), -1);
}

TEST_F(SceneEffects, APlacementOfSpriteDataNotInThePackagesFailsTheSceneData)
{
    LogWatch log;
    bool ok = true;
    Scene* bare = initialized("bare", ok);
    ASSERT_NE(bare, nullptr);
    EXPECT_FALSE(ok);
    EXPECT_TRUE(log.saw("Cannot create sprite instance [sign] ( model data [absent]) in scene [bare]"));
    EXPECT_TRUE(log.saw(" Cannot create sprite instance 'sign' ( model data [absent]) in scene [bare]"));
    EXPECT_TRUE(log.saw("Scene sprites failed"));
    EXPECT_EQ(bare->list(Scene::List::Sprites).count(), 0);
}

} // namespace
