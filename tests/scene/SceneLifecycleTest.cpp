// Scenes made from written scene data: the models of its placements are made
// at initialisation and pushed and popped with the scene, list by list in the
// scene's order, with load progress; initialisation failures; the particles,
// sprites and dialogs the scene's object makers give it; the settings a push
// reads again; and a scene deleted without its release.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/FilePackageSystem.h"
#include "core/GameCore.h"
#include "core/IniFile.h"
#include "core/Time.h"
#include "model/Model.h"
#include "model/ModelDataManager.h"
#include "render/RenderCore.h"
#include "scene/Scene.h"
#include "scene/SceneContext.h"
#include "scene/SceneDataManager.h"
#include "scene/SceneObjectFactory.h"
#include "scene/SkyDataManager.h"
#include "scene/WaypointData.h"
#include "story/SaveGame.h"
#include "tests/core/GameObjectFixture.h"
#include "tests/model/ModelFixture.h"
#include "tests/render/TextureFixture.h"
#include "tests/support/DataRoot.h"
#include "tests/support/LogWatch.h"
#include "tests/support/RecordingProgress.h"
#include "tests/support/TempDir.h"
#include "tools/packwriter/AnimationWriter.h"
#include "tools/packwriter/LightSetWriter.h"
#include "tools/packwriter/PackWriter.h"
#include "tools/packwriter/PoseWriter.h"
#include "tools/packwriter/SceneDataWriter.h"
#include "tools/packwriter/SkyWriter.h"

namespace {

using testsupport::LogWatch;
using Journal = std::vector<std::string>;

// An object that writes its pushes and pops into a journal; `throwOnPush`
// makes its push raise.
class JournalObject : public objecttest::TestObject {
public:
    // The kind is passed on to the base object, so one class can stand in for models, sprites,
    // particles and dialogs alike.
    JournalObject(const char* name, GameObjectKind kind, Journal& journal)
        : TestObject(name, kind), journal_(journal)
    {
    }

    bool push() override
    {
        // Raised before the journal is written, so a failed push leaves no entry.
        if (throwOnPush)
            throw std::runtime_error("push");
        journal_.push_back(std::string("push ") + name());
        return true;
    }
    bool pop(int32_t reason) override
    {
        // The argument is written down too, because a scene's pop hands different values to
        // different lists.
        journal_.push_back(std::string("pop ") + name() + " " + std::to_string(reason));
        return true;
    }

    bool throwOnPush = false;

private:
    // Borrowed, so the journal must outlive the object. The fixture clears its scenes in TearDown,
    // while its journal still exists.
    Journal& journal_;
};

// Makes journal objects; refuses to place the names in `unplaced`.
class JournalFactory : public SceneObjectFactory {
public:
    explicit JournalFactory(Journal& journal) : journal_(journal) {}

    std::unique_ptr<GameObject> createParticle(Scene&, const char* name, const char*) override
    {
        // Particles may be unnamed. A null name becomes an empty string here, since building a
        // std::string from null is undefined.
        return std::make_unique<JournalObject>(name ? name : "", GameObjectKind::Particle, journal_);
    }
    std::unique_ptr<GameObject> createSprite(Scene&, const char* name, const char*) override
    {
        return std::make_unique<JournalObject>(name, GameObjectKind::Sprite, journal_);
    }
    std::unique_ptr<GameObject> createDialog(Scene&, const char* label) override
    {
        return std::make_unique<JournalObject>(label, GameObjectKind::Dialog, journal_);
    }
    // By now the object has been made, so a false answer makes the scene discard a finished object
    // rather than do without one.
    bool initialize(GameObject& object, const Matrix43&) override
    {
        return std::find(unplaced.begin(), unplaced.end(), object.name()) == unplaced.end();
    }

    std::vector<std::string> unplaced;

private:
    Journal& journal_;
};

packwriter::ModelPlacementSpec placement(const char* instance, const char* model, float x = 0.0f)
{
    packwriter::ModelPlacementSpec spec;
    spec.instance = instance;
    spec.model = model;
    // Element 9 is the x of the translation: the cask placed with 2.0 comes back with
    // world.translation().x equal to 2.
    spec.world[9] = x;
    return spec;
}

// Runs each test on one package of small scenes. "hall" loads fully, "empty" has no placements,
// and "lost", "twice" and "signs" each hold a placement that cannot be made: missing model data, a
// repeated name, and a sprite without a maker. Tests get their scenes through initialized(),
// through the session, or by hand, in which case they hand them to `made` for release.
class SceneLifecycle : public objecttest::ObjectTest {
protected:
    void SetUp() override
    {
        ObjectTest::SetUp();
        packwriter::Package package;
        // Header and data files are both written from this one record, so they describe the same
        // mesh.
        const packwriter::ModelRecord barrel = modeltest::oneElementModel(modeltest::simpleMesh());
        package.add(".mh4", "", "barrel", packwriter::modelHeader(barrel), packwriter::BlockMode::Raw);
        package.add(".mx4", "", "barrel", packwriter::modelData(barrel), packwriter::BlockMode::Raw);
        // What a barrel's push loads: its texture and the default tracker map.
        package.add(".dds", "", "rock", texturetest::solidDds(packwriter::DdsFormat::A8R8G8B8, 4, 4, 0xFF808080u),
                    packwriter::BlockMode::Raw);
        package.add(".amap", "", "default", packwriter::animationMapFile({{"root", {1, 1, 1, 0, 0}}}));
        addScene(package, {.name = "hall", .models = {placement("crate", "barrel"), placement("cask", "barrel", 2.0f)}});
        addScene(package, {.name = "empty"});
        addScene(package, {.name = "lost", .models = {placement("crate", "barrel"), placement("ghost", "nothing")}});
        addScene(package, {.name = "twice", .models = {placement("crate", "barrel"), placement("crate", "barrel")}});
        packwriter::SpritePlacementSpec sign;
        sign.instance = "sign";
        sign.sprite = "board";
        addScene(package, {.name = "signs", .sprites = {sign}});
        // A debug scene has no data, but its light sets are found all the same.
        packwriter::LightSetFileSpec lights;
        // Light sets are looked up by the scene's name plus "_default", so this one serves the
        // scene "nowhere", which gets no other file.
        lights.set.name = "nowhere_default";
        package.add(".ls", "", lights.set.name, packwriter::lightSetFile(lights));
        // Each file type added to the package above has its rule here; a new type needs one too.
        root.writeRules("[pak/s#.pak]\r\n.ms4 >> scenes\r\n.sky >> scenes\r\n.wp >> waypoints\r\n.mh4 >> models\r\n"
                        ".mx4 >> models\r\n.ls >> lightsets\r\n.dds >> textures\r\n.amap >> anims\r\n");
        root.writePackage("pak/s#.pak", 0, package);
        root.initializePaths(GameCore::instance().paths());
        // Comes after the rules, the package and the paths have been written, because it reads
        // them.
        ASSERT_TRUE(GameCore::instance().packages().initialize());
        GameCore::instance().setLoadProgress(&progress);
    }

    void TearDown() override
    {
        // The factory and the progress recorder are members of the fixture while the game core
        // outlives it, so both are taken out before they are destroyed.
        setSceneObjectFactory(nullptr);
        GameCore::instance().setLoadProgress(nullptr);
        // Released before they are destroyed: a scene that still holds models or physics logs a
        // complaint from its destructor.
        for (std::unique_ptr<Scene>& scene : made)
            scene->release();
        made.clear();
        // The session may own scenes as well. They go before the managers below drop the scene,
        // sky, waypoint and model data that scenes are built on.
        session().releaseScenes();
        scenes().releaseAll();
        GameCore::instance().skyData().releaseAll();
        GameCore::instance().waypoints().releaseAll();
        modelDataManager(GameCore::instance().render())->releaseAll();
        ObjectTest::TearDown();
    }

    static void addScene(packwriter::Package& package, const packwriter::SceneDataSpec& spec)
    {
        package.add(".ms4", "", spec.name, packwriter::sceneDataFile(spec));
        package.add(".sky", "", spec.name, packwriter::skyFile(packwriter::SkySpec()));
        package.add(".wp", "", spec.name, packwriter::waypointFile({}), packwriter::BlockMode::Raw);
        packwriter::LightSetFileSpec lights;
        // The name follows the scene's: "hall" gets the light set "hall_default".
        lights.set.name = spec.name + "_default";
        package.add(".ls", "", lights.set.name, packwriter::lightSetFile(lights));
    }

    static SaveGame& session() { return GameCore::instance().saveGame(); }
    static SceneDataManager& scenes() { return *sceneDataManager(GameCore::instance().render()); }

    // A scene of the entry, initialised, released when the test ends.
    Scene* initialized(const char* name)
    {
        // A scene that fails to initialise is destroyed on return without a release and never
        // reaches `made`, so the caller gets null and has nothing to clean up.
        std::unique_ptr<Scene> scene = SceneContext::createScene(scenes().request(name, true));
        if (!scene || !scene->initialize(Matrix43::identity()))
            return nullptr;
        made.push_back(std::move(scene));
        // The pointer stays valid when `made` grows, because the vector moves the owning pointers
        // and not the scenes.
        return made.back().get();
    }

    // The fractions of the object phase reported since the last call.
    std::vector<float> objectFractions()
    {
        std::vector<float> out;
        for (const auto& report : progress.reports) {
            if (report.phase == Scene::ObjectsProgressPhase)
                out.push_back(report.fraction);
        }
        // Drops the reports of the other phases as well, so a test that wants those must read them
        // before calling this.
        progress.reports.clear();
        return out;
    }

    // The lists keep handles as signed integers, so the entry is cast back to rebuild the handle.
    // The result is null if the handle is dead or its object is not a Model, as with a journal
    // object; the index must be within the list.
    static Model* modelAt(Scene& scene, int index)
    {
        return dynamic_cast<Model*>(
            ObjectHandle(static_cast<uint32_t>(scene.list(Scene::List::Models).items[static_cast<std::size_t>(index)]))
                .get());
    }

    testsupport::RecordingProgress progress;
    // What the objects of the makers did; the makers are installed by the tests that use them.
    Journal journal;
    JournalFactory factory{journal};
    // Owns the scenes that TearDown releases. Tests that create a scene by hand move it in here
    // for the same reason.
    std::vector<std::unique_ptr<Scene>> made;
    testsupport::TempDir dir;
    testsupport::DataRoot root{dir};
};

TEST_F(SceneLifecycle, ThePlacedModelsAreMadeAtInitialisationAndPushedAndPoppedWithTheScene)
{
    LogWatch log;
    Scene* hall = initialized("hall");
    ASSERT_NE(hall, nullptr);
    EXPECT_TRUE(log.asResourceInfo("Scene objects created"));
    EXPECT_TRUE(log.asResourceInfo("Scene sprites created"));
    ASSERT_EQ(hall->list(Scene::List::Models).count(), 2);
    Model* crate = modelAt(*hall, 0);
    Model* cask = modelAt(*hall, 1);
    ASSERT_TRUE(crate && cask);
    EXPECT_STREQ(crate->name(), "crate");
    EXPECT_STREQ(cask->name(), "cask");
    // The bit tells models that come from the scene's data apart from others.
    EXPECT_NE(crate->flags & Scene::ModelFromDataBit, 0u);
    Matrix43 world;
    ASSERT_TRUE(cask->worldMatrix(world));
    EXPECT_EQ(world.translation().x, 2.0f);
    // A quarter of the phase for making the models, reported after each.
    EXPECT_EQ(objectFractions(), (std::vector<float>{0.0f, 0.125f}));
    // Initialising only makes the models; registering them is left to the push.
    EXPECT_FALSE(crate->hasFlag(modelflag::Registered));

    ASSERT_TRUE(hall->push());
    EXPECT_TRUE(crate->hasFlag(modelflag::Registered));
    EXPECT_TRUE(cask->hasFlag(modelflag::Registered));
    // The next quarter for pushing them, reported before each.
    EXPECT_EQ(objectFractions(), (std::vector<float>{0.5f, 0.625f}));
    ASSERT_TRUE(hall->pop(0));
    EXPECT_FALSE(crate->hasFlag(modelflag::Registered));
    EXPECT_FALSE(cask->hasFlag(modelflag::Registered));
    // A second push brings them back.
    ASSERT_TRUE(hall->push());
    EXPECT_TRUE(cask->hasFlag(modelflag::Registered));
}

TEST_F(SceneLifecycle, APlacementThatCannotBeMadeFailsTheLoadAndTheSceneIsFreed)
{
    const std::string critical =
        "\r\n\r\n---------------------- CRITICAL SCENE ERROR --------------------------------\r\n\r\n";
    // In "lost" and "twice" the first crate is made before the second placement fails, so the
    // destructor also complains about models. In "lost" the failed object phase makes the sprite
    // phase fail too, while in "signs" the objects succeed and only the sprites fail.
    struct Case {
        const char* scene;
        std::vector<std::string> messages;
    } cases[] = {
        {"lost",
         {"Cannot create model instance [ghost] ( model data [nothing]) in scene [lost]", critical,
          " Cannot create model instance 'ghost' ( model data [nothing]) in scene [lost]", "Scene objects failed",
          "Scene sprites failed", " Scene [lost] required call release() before destructor (models)"}},
        {"twice",
         {"Object with name [crate] already exist in scene [twice]",
          " Cannot create model instance 'crate' ( model data [barrel]) in scene [twice]", "Scene objects failed",
          " Scene [twice] required call release() before destructor (models)"}},
        // No sprite maker is installed: every sprite placement fails.
        {"signs",
         {"Scene objects created", "Cannot create sprite instance [sign] ( model data [board]) in scene [signs]",
          "---------------------- CRITICAL SCENE ERROR --------------------------------",
          " Cannot create sprite instance 'sign' ( model data [board]) in scene [signs]", "Scene sprites failed"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.scene);
        LogWatch log;
        // Loaded through the session and not through initialized(), because the session reports
        // the failed initialisation and gets rid of the scene.
        EXPECT_EQ(session().loadScene(c.scene), nullptr);
        for (const std::string& message : c.messages)
            EXPECT_TRUE(log.saw(message)) << message;
        EXPECT_TRUE(log.saw(std::string("\r\n\r\n>>CRITICAL ERROR:\r\n\r\n Failed scene [") + c.scene +
                            "] initialization"));
        // The failed scene is destroyed without a release, so this complaint is expected here.
        EXPECT_TRUE(log.saw(std::string(" Scene [") + c.scene +
                            "] required call release() before destructor (Physics)"));
        EXPECT_EQ(session().currentScene(), nullptr);
        // Nothing of the scene is left: its models went with it.
        int32_t live = 0;
        // Tries each handle value up to the repository's count. A crate made before the failure
        // would show up here if it had outlived its scene.
        for (int32_t handle = 1; handle <= repository().count(); ++handle)
            live += ObjectHandle(static_cast<uint32_t>(handle)).get() != nullptr ? 1 : 0;
        EXPECT_EQ(live, 0);
    }
}

TEST_F(SceneLifecycle, PushAndPopWalkTheListsInTheirOrderWithTheirArguments)
{
    setSceneObjectFactory(&factory);
    Scene* scene = initialized("empty");
    ASSERT_NE(scene, nullptr);
    // Objects are added as dialog, particle, sprite, model, the reverse of the expected push
    // order, so the journal shows the order of the lists and not that of creation.
    scene->adopt(Scene::List::Dialogs, std::make_unique<JournalObject>("d", GameObjectKind::Dialog, journal));
    ASSERT_NE(scene->createParticle("p", "fog", {1, 1, 1}, Matrix43::identity()), nullptr);
    ASSERT_NE(scene->createSprite("board", "s", Matrix43::identity()), nullptr);
    scene->adopt(Scene::List::Models, std::make_unique<JournalObject>("m", GameObjectKind::Model, journal));
    // Forgets the reports of the initialisation, so that only those of the push are compared.
    progress.reports.clear();
    EXPECT_TRUE(journal.empty());

    ASSERT_TRUE(scene->push());
    EXPECT_EQ(journal, (Journal{"push m", "push s", "push p", "push d"}));
    // Four objects are pushed but only two fractions reported: 0.5 where the models start, and
    // 0.75 once their quarter is over.
    EXPECT_EQ(objectFractions(), (std::vector<float>{0.5f, 0.75f}));
    journal.clear();
    // Any value other than 0 and 1 would do; it has to differ from the fixed arguments that
    // dialogs and sprites get.
    ASSERT_TRUE(scene->pop(7));
    // Models and particles get the pop's argument, sprites 1, dialogs 0.
    EXPECT_EQ(journal, (Journal{"pop m 7", "pop s 1", "pop p 7", "pop d 0"}));

    // Created on a pushed scene, an object is pushed at once.
    ASSERT_TRUE(scene->push());
    journal.clear();
    ASSERT_NE(scene->createSprite("board", "late", Matrix43::identity()), nullptr);
    EXPECT_EQ(journal, (Journal{"push late"}));
}

TEST_F(SceneLifecycle, AModelWhosePushRaisesOrWhoseHandleIsDeadFailsThePushButTheOthersArePushed)
{
    Scene* scene = initialized("empty");
    ASSERT_NE(scene, nullptr);
    // The cast is sound because adopt returns the very object just handed to it, which is a
    // JournalObject.
    auto& raising = static_cast<JournalObject&>(
        scene->adopt(Scene::List::Models, std::make_unique<JournalObject>("raise", GameObjectKind::Model, journal)));
    raising.throwOnPush = true;
    // An object deleted behind the scene's back leaves a dead handle.
    auto gone = std::make_unique<objecttest::TestObject>("gone");
    // Only the handle goes into the list, not the ownership, so resetting `gone` below leaves
    // entry 1 dead between two live ones. That is the "Model 1" of the message.
    scene->list(Scene::List::Models).append(static_cast<int32_t>(gone->handle().value()));
    scene->adopt(Scene::List::Models, std::make_unique<JournalObject>("after", GameObjectKind::Model, journal));
    gone.reset();
    LogWatch log;
    EXPECT_FALSE(scene->push());
    EXPECT_TRUE(log.saw("Exception Cannot push model [raise] to scene [empty]"));
    EXPECT_TRUE(log.saw(" Cannot push model [raise] to scene [empty]"));
    EXPECT_TRUE(log.saw(" Model 1 in scene [empty] has NULL ptr"));
    EXPECT_TRUE(log.saw("Can't push scene models"));
    // "raise" threw before writing and entry 1 has no object, yet the walk went on to the last
    // entry.
    EXPECT_EQ(journal, (Journal{"push after"}));
    // The scene is on the stack all the same.
    EXPECT_NE(scene->flags & Scene::PushedBit, 0u);
    // Takes the dead entry out by its index, so the fixture releases a scene whose remaining
    // models exist.
    scene->list(Scene::List::Models).removeAt(1);
}

TEST_F(SceneLifecycle, WithoutItsPhysicsSceneASceneOfDataStopsItsPushAfterItsSounds)
{
    // Created but not initialised on purpose: that is how it comes to lack a physics scene.
    std::unique_ptr<Scene> scene = SceneContext::createScene(scenes().request("hall", true));
    ASSERT_NE(scene, nullptr);
    LogWatch log;
    EXPECT_FALSE(scene->push());
    EXPECT_TRUE(log.saw(" Physics has NULL ptr in scene [hall]"));
    // The triggers come after the physics check, so a push that stops there must not reach them or
    // complain about them.
    EXPECT_FALSE(log.saw("Can't push scene triggers data"));
    made.push_back(std::move(scene));
}

TEST_F(SceneLifecycle, ADebugScenePushesWithoutPushingItsObjects)
{
    // The package holds no scene data called "nowhere", which makes this a debug scene.
    std::unique_ptr<Scene> scene = SceneContext::createScene(scenes().request("nowhere", true));
    ASSERT_NE(scene, nullptr);
    ASSERT_TRUE(scene->initialize(Matrix43::identity()));
    made.push_back(std::move(scene));
    Scene& debug = *made.back();
    // The model itself is sound, since the barrel's files are in the package; that it stays
    // unregistered is due to the scene.
    Model* barrel = debug.createModel("barrel", "barrel", Matrix43::identity(), nullptr, 0);
    ASSERT_NE(barrel, nullptr);
    LogWatch log;
    ASSERT_TRUE(debug.push());
    EXPECT_FALSE(barrel->hasFlag(modelflag::Registered));
    // Nothing was read from the recorder before, so this covers the initialisation as well as the
    // push.
    EXPECT_TRUE(objectFractions().empty());
    ASSERT_TRUE(debug.pop(0));
    // The pop must pass over a model that was never pushed instead of reporting a failure for it.
    EXPECT_FALSE(log.saw("Fail pop model [barrel] from  scene [nowhere]"));
}

TEST_F(SceneLifecycle, ObjectsOfTheMakersAreRefusedWithTheirMessagesAndLeaveNoTrace)
{
    Scene* scene = initialized("empty");
    ASSERT_NE(scene, nullptr);
    const std::array<float, 3> one{1, 1, 1};
    {
        // Without makers nothing is made.
        LogWatch log;
        EXPECT_EQ(scene->createSprite("board", "sign", Matrix43::identity()), nullptr);
        // A null name is allowed and appears in the message as [NULL].
        EXPECT_EQ(scene->createParticle(nullptr, "fog", one, Matrix43::identity()), nullptr);
        EXPECT_EQ(scene->createDialog("talk:hello", false), nullptr);
        EXPECT_TRUE(log.saw("Cannot create sprite instance [sign] ( model data [board]) in scene [empty]"));
        EXPECT_TRUE(log.saw("Cannot create particle instance [NULL] ( particle data [fog]) in scene [empty]"));
        EXPECT_TRUE(log.saw("Cannot create dialog instance [talk:hello] (in scene [empty]"));
    }
    factory.unplaced = {"crooked", "drifting"};
    setSceneObjectFactory(&factory);
    ASSERT_NE(scene->createSprite("board", "sign", Matrix43::identity()), nullptr);
    ASSERT_NE(scene->createParticle("smoke", "fog", one, Matrix43::identity()), nullptr);
    // The true makes this the scene's main dialog, of which there can be only one at a time.
    ASSERT_NE(scene->createDialog("talk", true), nullptr);
    // Unnamed particles are never duplicates.
    ASSERT_NE(scene->createParticle(nullptr, "fog", one, Matrix43::identity()), nullptr);
    ASSERT_NE(scene->createParticle(nullptr, "fog", one, Matrix43::identity()), nullptr);

    // The factory would accept an object called "nan", so the refusal has to come from the scene's
    // own check of the matrix.
    Matrix43 nan = Matrix43::identity();
    nan.translation().y = std::numeric_limits<float>::quiet_NaN();
    // Each case breaks one rule only. The second main dialog has a new name, so the name cannot be
    // what stops it, and the repeated "talk" is not a main dialog, so the main dialog rule cannot
    // be.
    struct Case {
        const char* what;
        // Kept as a call and not as a result, so that the loop can count the lists before the
        // attempt is made.
        std::function<GameObject*()> create;
        const char* message;
    } cases[] = {
        {"sprite twice", [&] { return scene->createSprite("board", "sign", Matrix43::identity()); },
         "Sprite with name [sign] already exist in scene [empty]"},
        {"sprite not placed", [&] { return scene->createSprite("board", "crooked", Matrix43::identity()); },
         "Fail to initialize sprite [crooked](source [board]) for scene [empty]"},
        {"sprite at NaN", [&] { return scene->createSprite("board", "nan", nan); },
         "Cannot create sprite instance [nan] ( model data [board]) in scene [empty]"},
        {"particle twice", [&] { return scene->createParticle("smoke", "fog", one, Matrix43::identity()); },
         "Particle with name [smoke] already exist: Name can't be duplicated"},
        {"particle not placed", [&] { return scene->createParticle("drifting", "fog", one, Matrix43::identity()); },
         "Fail to initialize particle"},
        {"second main dialog", [&] { return scene->createDialog("other", true); },
         "Can't create new main scene dialog: Delete old main scene dialog first"},
        {"dialog twice", [&] { return scene->createDialog("talk", false); },
         "Dialog with name [talk] already exist in scene [empty]"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The counts are compared afterwards because "crooked" and "drifting" are refused only
        // after being made, and must not stay listed.
        const int32_t sprites = scene->list(Scene::List::Sprites).count();
        const int32_t particles = scene->list(Scene::List::Particles).count();
        const int32_t dialogs = scene->list(Scene::List::Dialogs).count();
        LogWatch log;
        EXPECT_EQ(c.create(), nullptr);
        EXPECT_TRUE(log.saw(c.message));
        EXPECT_EQ(scene->list(Scene::List::Sprites).count(), sprites);
        EXPECT_EQ(scene->list(Scene::List::Particles).count(), particles);
        EXPECT_EQ(scene->list(Scene::List::Dialogs).count(), dialogs);
    }
    EXPECT_EQ(scene->findNamed(Scene::List::Sprites, "crooked"), ObjectHandle());
    // With the main dialog deleted another one may be made.
    ASSERT_TRUE(scene->delDialog("talk"));
    // Deleting the dialog also has to empty this handle; "other", refused above, is then accepted.
    EXPECT_TRUE(scene->mainDialog.empty());
    EXPECT_NE(scene->createDialog("other", true), nullptr);
}

TEST_F(SceneLifecycle, DeletionsFindTheirObjectInTheirOwnList)
{
    setSceneObjectFactory(&factory);
    Scene* scene = initialized("empty");
    ASSERT_NE(scene, nullptr);
    GameObject* sprite = scene->createSprite("board", "sign", Matrix43::identity());
    GameObject* particle = scene->createParticle("smoke", "fog", {1, 1, 1}, Matrix43::identity());
    ASSERT_TRUE(sprite && particle);
    {
        LogWatch log;
        // The arguments are swapped on purpose: each object belongs to the scene, but not to the
        // list that the call searches.
        EXPECT_FALSE(scene->deleteSprite(particle));
        EXPECT_FALSE(scene->deleteParticle(sprite));
        EXPECT_FALSE(scene->delDialog("nobody"));
        // The sprite deletion says "model object" in its message, so the text does not tell which
        // list was searched.
        EXPECT_TRUE(log.saw("Can't find model object [smoke] in scene [empty]"));
        EXPECT_TRUE(log.saw("Can't find particle object [sign] in scene [empty]"));
        EXPECT_TRUE(log.saw("delDialog(): Can't find dialog object [nobody] in scene [empty]"));
    }
    // Pushed first, because deleting from a pushed scene has to pop the object before destroying
    // it.
    ASSERT_TRUE(scene->push());
    journal.clear();
    const ObjectHandle handle = sprite->handle();
    EXPECT_TRUE(scene->deleteSprite(sprite));
    // A deletion pops the sprite with 0, whereas the scene's own pop gives sprites 1.
    EXPECT_EQ(journal, (Journal{"pop sign 0"}));
    EXPECT_EQ(handle.get(), nullptr);
    EXPECT_TRUE(scene->deleteParticle(particle));
    EXPECT_TRUE(scene->list(Scene::List::Sprites).empty());
    EXPECT_TRUE(scene->list(Scene::List::Particles).empty());
}

TEST_F(SceneLifecycle, EveryPushReadsTheLodLightLimitsAgain)
{
    // This config belongs to the game core and outlives the test, so the test ends by setting the
    // limit to 3, the value that the two untouched limits show.
    IniFile& config = GameCore::instance().config();
    const auto set = [&config](const char* value) {
        IniVariable& variable = config.category("render").variable("lodLightsLimits[0]", false);
        variable.setFixed(false);
        variable.setText(value);
    };
    Scene* scene = initialized("empty");
    ASSERT_NE(scene, nullptr);
    set("5");
    ASSERT_TRUE(scene->push());
    EXPECT_EQ(scene->lodLightsLimits, (std::array<int32_t, 3>{5, 3, 3}));
    set("1");
    ASSERT_TRUE(scene->pop(0));
    // The config already says 1, but a pop does not read it; the old limit holds until the next
    // push.
    EXPECT_EQ(scene->lodLightsLimits[0], 5);
    ASSERT_TRUE(scene->push());
    EXPECT_EQ(scene->lodLightsLimits[0], 1);
    set("3");
}

TEST_F(SceneLifecycle, TheRenderPhaseDropsTheNamedBlenderListsThatAreFinishedKeepingTheOrder)
{
    Scene* scene = initialized("empty");
    ASSERT_NE(scene, nullptr);
    for (const uint32_t value : {1u, 2u, 3u, 4u}) {
        NamedBlenderList list;
        list.value = value;
        // Odd values are finished, so 1 and 3 must go while 2 and 4 stay, in that order.
        list.flags = (value % 2 == 1) ? NamedBlenderList::FinishedBit : 0;
        // As many records as the value, so the size 4 checked at the end shows that a list moved
        // forward in the vector kept its own records.
        list.records.resize(value);
        scene->namedBlenders.push_back(std::move(list));
    }
    // One call is enough to drop both finished lists, although they are not next to each other.
    scene->updateRender(CurrentTime(), 0);
    ASSERT_EQ(scene->namedBlenders.size(), 2u);
    EXPECT_EQ(scene->namedBlenders[0].value, 2u);
    EXPECT_EQ(scene->namedBlenders[1].value, 4u);
    EXPECT_EQ(scene->namedBlenders[1].records.size(), 4u);
}

} // namespace
