// A model's animation events on a writer fixture in a scene with a physics
// floor of two surfaces (real Bullet), a camera and named emitters: the split
// of the text, the visibility and level-of-detail filters, the particle, sound,
// footstep, action and release events with their messages. Sounds play on the
// game core's sound core over OpenAL's null output from packed sound files,
// script callbacks run in real Lua, footstep names come from packed global
// variables.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/CoreServices.h"
#include "core/DataStream.h"
#include "core/FilePackageSystem.h"
#include "core/GameCore.h"
#include "core/Time.h"
#include "input/ModelController.h"
#include "model/Model.h"
#include "model/ModelScene.h"
#include "model/ModelSettings.h"
#include "platform/physics/Cooking.h"
#include "platform/physics/Sdk.h"
#include "script/ScriptCore.h"
#include "script/ScriptEngine.h"
#include "script/VariablesCore.h"
#include "sound/Sound.h"
#include "sound/SoundBuffer.h"
#include "sound/SoundCore.h"
#include "tests/model/ModelFixture.h"
#include "tests/physics/PhysicsSceneFixture.h"
#include "tests/script/ScriptFixture.h"
#include "tests/sound/SoundFixture.h"
#include "tests/support/LogWatch.h"
#include "tests/support/FullVolume.h"
#include "tools/packwriter/VariableWriter.h"

namespace {

using testsupport::LogWatch;
namespace layer = platform::physics;

Matrix43 walkerPlacedAt(Vector at)
{
    Matrix43 m = Matrix43::identity();
    m.translation() = at;
    return m;
}

// All three clocks get the same constant values, so an event raised twice sees the same moment and
// no test depends on real time.
CurrentTime eventTime()
{
    CurrentTime time;
    time.game = time.world = time.real = {5.0, 0.04, 0.0};
    return time;
}

// A particle of the scene as the events see it: stopped or running, restarted.
class Emitter final : public InertGameObject {
public:
    explicit Emitter(const char* name) : InertGameObject(name) {}
    GameObjectKind kind() const override { return GameObjectKind::Particle; }
    const char* name() const override { return nameField(); }
    ObjectHandle ownerHandle() const override { return {}; }

    // The two fields are written by separate scene calls. A restart leaves this flag alone, so a
    // test that finds it false after an entering frame knows the model also asked for the particle
    // to run.
    bool stopped = false;
    int restarts = 0;
};

// The scene of the event tests: a floor at y = 0 from -5 to 5, "stone" where
// x < 0 and "grass" where x > 0, a camera that may stand anywhere, and its
// emitters by name.
class EventScene final : public InertGameObject, public ModelScene {
public:
    // Builds the floor before any model exists. The six points form two rows, at z = -5 and z = 5,
    // and the four triangles are wound so that their normals point up the y axis. Materials are
    // given per triangle: the first two cover x from -5 to 0 and get stone, the last two cover 0
    // to 5 and get grass. Changing the order of the indices means changing the materials with
    // them.
    EventScene() : InertGameObject("yard")
    {
        PhysicsScene& scene = *physics.scene;
        const uint16_t stone = scene.materialIndex("stone", "floor", "yard");
        const uint16_t grass = scene.materialIndex("grass", "floor", "yard");
        auto mesh = std::make_shared<layer::TriangleMesh>();
        mesh->points = {{-5, 0, -5}, {0, 0, -5}, {5, 0, -5}, {-5, 0, 5}, {0, 0, 5}, {5, 0, 5}};
        mesh->indices = {0, 3, 1, 1, 3, 4, 1, 4, 2, 2, 4, 5};
        mesh->materials = {stone, stone, grass, grass};
        layer::ActorDesc floor;
        floor.shape.type = layer::ShapeType::TriangleMesh;
        // The SDK pointer is used unchecked. It relies on the physics holder, a member that is
        // constructed before this body runs, having created the SDK.
        floor.shape.meshData = physics.core().sdkIfCreated()->adoptTriangleMesh(mesh);
        floor.shape.group = PhysicsCollisionGroup::Static;
        floor.group = PhysicsCollisionGroup::Static;
        // EXPECT is used because gtest's fatal assertions return from the function and do not
        // compile in a constructor.
        EXPECT_NE(physics.layerScene().createActor(floor), nullptr);
    }
    GameObjectKind kind() const override { return GameObjectKind::Scene; }
    const char* name() const override { return nameField(); }
    ObjectHandle ownerHandle() const override { return {}; }

    GameObject& sceneObject() override { return *this; }
    int32_t skyLightMode() const override { return 0; }
    ObjectHandle modelNamed(std::string_view) const override { return {}; }
    PhysicsScene* modelPhysicsScene() const override { return physics.scene.get(); }
    bool cameraPosition(Vector& out) const override
    {
        out = camera;
        return true;
    }
    // Compares whole names, case included, and the first emitter added wins. An empty handle means
    // no match, which the model reports as a particle that was not found.
    ObjectHandle findParticleNamed(std::string_view wanted) const override
    {
        for (const auto& emitter : emitters) {
            if (wanted == emitter->name())
                return emitter->handle();
        }
        return {};
    }
    // The handle must come from findParticleNamed, since the cast is unchecked. The result tells
    // whether the state changed: stopping an emitter that is already stopped returns false and
    // leaves it stopped.
    bool setParticleStopped(ObjectHandle particle, bool stopped) override
    {
        auto* emitter = static_cast<Emitter*>(particle.get());
        const bool changed = emitter->stopped != stopped;
        emitter->stopped = stopped;
        return changed;
    }
    void restartParticle(ObjectHandle particle, const CurrentTime&) override
    {
        ++static_cast<Emitter*>(particle.get())->restarts;
    }

    // The reference stays valid when more emitters are added, because the vector holds pointers
    // and its growth moves only those, not the emitters.
    Emitter& addEmitter(const char* emitterName)
    {
        emitters.push_back(std::make_unique<Emitter>(emitterName));
        return *emitters.back();
    }

    mutable physicstest::SceneHolder physics;
    // By default the camera is about 2.6 units from the model that SetUp places at x = -2, well
    // within the reach of footstep dust. Tests that care about distance move it.
    Vector camera{0.0f, 1.7f, 0.0f};
    std::vector<std::unique_ptr<Emitter>> emitters;
};

// Takes the [render] event switches of one case and restores them.
struct EventSwitches {
    // Copies the whole configuration and writes it back at the end of the scope, so the switches
    // are restored even when an assertion leaves the scope early.
    EventSwitches() : saved(modelConfig()) {}
    ~EventSwitches() { modelConfig() = saved; }
    ModelConfig saved;
};

// Appends one "object:argument;" entry per call to a Lua global, for example "walker:wave;".
// Nothing clears the string, so a later read also contains the earlier calls.
constexpr const char* CallbackScript =
    "calls = ''\n"
    "function callback_animation_enter(object, argument) calls = calls .. object .. ':' .. argument .. ';' end\n";

// 127 characters: a category this long makes a footstep name of more.
const std::string LongCategory(127, 'c');

// The variables that turn a surface and a model name into a footstep. A "walker" on "stone"
// becomes material "granite" and category "giant", so its left step looks for
// "fs_granite(giant)l_##". Dust is looked up by the surface's own name, "stone", not by the
// remapped one. Grass has no entry at all, which gives the tests their "default" material and a
// step without dust.
packwriter::VariableNode footstepGlobals()
{
    packwriter::VariableNode root("root");
    auto& repository = root.array("sounds").array("footstep-repository");
    repository.array("physics-material-remap").text("stone", "granite");
    repository.array("object-category").text("walker", "giant").text("longfoot", LongCategory);
    repository.array("particle").text("stone", "dust_stone");
    return root;
}

// Each test gets a fresh model and scene but works on the one GameCore instance, so whatever SetUp
// starts there, or a test changes there, has to be undone in TearDown.
class ModelEvents : public ::testing::Test {
protected:
    // The order matters: the package must be written before the paths and the package system are
    // initialized, the script engine reads its scripts through that package system, and the model
    // comes last, when sounds, scripts and variables are ready for its events.
    void SetUp() override
    {
        files.add("walker", modeltest::oneElementModel(modeltest::simpleMesh()));
        ASSERT_TRUE(files.start(false));

        GameCore& core = GameCore::instance();
        root.writeRules("[pak/s#.pak]\r\n.ogg >> sounds\r\n.lua >> scripts\r\n");
        packwriter::Package package;
        // Each footstep stem has just one numbered file, "_01", so the name that a "_##" request
        // resolves to is fixed and can be compared exactly.
        for (const char* sound : {"bell", "chime", "fs_granite(giant)l_01", "fs_granite(giant)r_01",
                                  "fs_default(giant)r_01", "fs_default(giant)t_01", "fs_granite(male)l_01"})
            package.add(".ogg", "effect", sound, soundtest::monoTone(), packwriter::BlockMode::Raw);
        package.add(".lua", "", "callbacks", CallbackScript);
        package.add(".lua", "", "entry", scripttest::EntryFunctions);
        root.writePackage("pak/s#.pak", 0, package);
        root.initializePaths(core.paths());
        ASSERT_TRUE(core.packages().initialize());
        ASSERT_TRUE(core.scripts().engine().initialize(core.packages(), core.variables()));
        MemoryStream globals;
        const packwriter::Bytes tree = packwriter::variableTree(footstepGlobals());
        globals.write(tree.data(), static_cast<int>(tree.size()));
        // Writing leaves the stream at its end; without the rewind the reader would find nothing
        // to read.
        globals.setPosition(0);
        ASSERT_GT(core.variables().globals().readSingleFile(globals, "globals", 0), 0);

        // Keeps the previous volumes in savedVolumes, which TearDown puts back once the sound core
        // is released.
        ASSERT_TRUE(testsupport::startAtFullVolume(sounds(), savedVolumes));
        model = make("walker", {-2.0f, 0.0f, 0.0f});
    }

    void TearDown() override
    {
        GameCore& core = GameCore::instance();
        // The camera mode lives in the shared core and the visibility test changes it, so it is
        // reset here for the tests that follow.
        core.cameraMode() = 0;
        // The model goes first, while the sound core, the scripts and the variables it works with
        // are still up.
        model.reset();
        sounds().release();
        sounds().volumes() = savedVolumes;
        core.scripts().engine().clearEvents();
        core.scripts().release();
        core.variables().globals().release();
    }

    static SoundCore& sounds() { return GameCore::instance().sound(); }

    // Every model uses the mesh of the "walker" slot, whatever its name. The name only decides the
    // footstep category, the prefix of its particles and the text of messages. The model starts in
    // view because a footstep needs that even when the event is forced.
    std::unique_ptr<Model> make(const char* name, Vector at)
    {
        auto made = std::make_unique<Model>(&scene, files.slot("walker"), name);
        EXPECT_TRUE(made->initialize(walkerPlacedAt(at), 0));
        made->flags |= modelflag::InView;
        return made;
    }

    // Forced by default, which skips the visibility filter but not the level-of-detail one: a
    // forced particle event at level 1 is still refused while its switch is off.
    bool raise(const char* text, bool leaving = false, bool force = true)
    {
        return model->onAnimationEvent(nullptr, text, eventTime(), leaving, force);
    }

    // The resolved names of the global effect sounds, oldest first.
    static std::vector<std::string> effectSounds()
    {
        std::vector<std::string> names;
        for (const auto& sound : sounds().globalSounds(0))
            names.push_back(sound->record().name());
        return names;
    }

    // Callbacks are queued, so the queue has to run before the global is read. The text is copied
    // before the pop, since Lua guarantees the pointer only while the value is on the stack, and
    // the pop leaves the stack as it was found.
    std::string scriptCalls()
    {
        GameCore::instance().scripts().engine().processEvents();
        lua_State* L = GameCore::instance().scripts().engine().state();
        lua_getglobal(L, "calls");
        std::string text = lua_tostring(L, -1) ? lua_tostring(L, -1) : "";
        lua_pop(L, 1);
        return text;
    }

    modeltest::ModelFixture files;
    testsupport::TempDir dir;
    testsupport::DataRoot root{dir};
    SoundVolumes savedVolumes;
    EventScene scene;
    // Declared last so that it is destroyed first: the model is built on a pointer to the scene
    // and on a slot of the files.
    std::unique_ptr<Model> model;
};

TEST_F(ModelEvents, TextsThatAreNoEventAreLoggedAndChangeNothing)
{
    Emitter& smoke = scene.addEmitter("walker.smoke");
    // "particle=" has 9 characters, so 119 more make 128, one over the limit. The expected message
    // therefore shows the text without its last "s".
    const std::string tooLong = "particle=" + std::string(119, 's');
    struct Case {
        std::string text;
        bool result;
        std::string message;
    };
    // The text is split at the first "=", unless that is its first character; then the whole text
    // is the code and the argument is empty. A bare "particle" has an empty argument, so the model
    // looks for "walker.". A missing particle is logged but still counts as a taken event, unlike
    // an unknown code or footstep type. Codes are case-sensitive.
    const Case cases[] = {
        {"particle", true, "Can't play object [walker] animation event: particle [walker.] NOT found."},
        {"=sound", false, "Invalid animation event code [=sound] with arg []"},
        {"=particle=smoke", false, "Invalid animation event code [=particle=smoke] with arg []"},
        {"dance=now", false, "Invalid animation event code [dance] with arg [now]"},
        {"Sound=bell", false, "Invalid animation event code [Sound] with arg [bell]"},
        {"", false, "Invalid animation event code [] with arg []"},
        {"footstep=hop", false, "Invalid animation footstep type [hop]"},
        {"particle=fire", true, "Can't play object [walker] animation event: particle [walker.fire] NOT found."},
        {tooLong, false,
         "Invalid animation event of object [walker]: text longer than 127 characters [" + tooLong.substr(0, 127) +
             "]"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        LogWatch log;
        EXPECT_EQ(raise(c.text.c_str()), c.result);
        EXPECT_TRUE(log.asError(c.message));
        // Exactly one record, so a refused text cannot also fall through to another handler that
        // reports it again.
        EXPECT_EQ(log.records().size(), 1u);
    }
    EXPECT_FALSE(smoke.stopped);
    EXPECT_EQ(smoke.restarts, 0);
    EXPECT_TRUE(effectSounds().empty());
    EXPECT_EQ(GameCore::instance().scripts().engine().queuedEvents(), 0u);
}

TEST_F(ModelEvents, AParticleStopsAtItsLeavingFrameAndRestartsAtItsEnteringFrame)
{
    Emitter& smoke = scene.addEmitter("walker.smoke");
    EXPECT_TRUE(raise("particle=smoke", true));
    EXPECT_TRUE(smoke.stopped);
    EXPECT_EQ(smoke.restarts, 0);
    EXPECT_TRUE(raise("particle=smoke", true));
    EXPECT_TRUE(smoke.stopped) << "a stopped particle stays stopped";
    // The entering frame does two things: it lets the stopped particle run again and restarts it.
    EXPECT_TRUE(raise("particle=smoke"));
    EXPECT_FALSE(smoke.stopped);
    EXPECT_EQ(smoke.restarts, 1);
}

TEST_F(ModelEvents, UnforcedEventsNeedAPotentiallyVisibleModelAndInTheTwoDModeADrawnOne)
{
    Emitter& smoke = scene.addEmitter("walker.smoke");
    struct Case {
        const char* what;
        bool potentiallyVisible;
        bool inView;
        int32_t cameraMode;
        bool force;
        bool taken;
    };
    // In the game mode only the potentially visible flag counts: the first case passes although
    // the model is not in view. The 2D mode also asks for the view flag, so the same flags are
    // refused there. Forcing passes both checks.
    const Case cases[] = {
        {"potentially visible", true, false, cameramode::Game, false, true},
        {"not potentially visible", false, true, cameramode::Game, false, false},
        {"not potentially visible, forced", false, false, cameramode::Game, true, true},
        {"2d, not in view", true, false, cameramode::Mode2d, false, false},
        {"2d, in view", true, true, cameramode::Mode2d, false, true},
        {"2d, not in view, forced", true, false, cameramode::Mode2d, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        GameCore::instance().cameraMode() = c.cameraMode;
        // Both flags are set or cleared explicitly, because the cases share one model and would
        // otherwise inherit the flags of the case before.
        model->flags = c.potentiallyVisible ? model->flags | modelflag::PotentiallyVisible
                                            : model->flags & ~modelflag::PotentiallyVisible;
        model->flags = c.inView ? model->flags | modelflag::InView : model->flags & ~modelflag::InView;
        smoke.restarts = 0;
        EXPECT_EQ(raise("particle=smoke", false, c.force), c.taken);
        EXPECT_EQ(smoke.restarts, c.taken ? 1 : 0);
    }
}

TEST_F(ModelEvents, DistantLevelsOfDetailDropTheEventKindsTheirSwitchesLeaveOut)
{
    Emitter& smoke = scene.addEmitter("walker.smoke");
    struct Case {
        const char* what;
        int32_t level;
        const char* text;
        bool leaving;
        // The one switch turned on for the case, as a pointer to member; null leaves all five off.
        bool ModelConfig::*switchOn;
        bool taken;
    };
    // Each level has its own switch: lod1Particles lets a particle start at level 1 but not at
    // level 2. A leaving particle passes at level 2 with everything off, so a particle that is
    // already running can still be stopped on a distant model. Actions have no switch and pass as
    // well.
    const Case cases[] = {
        {"particle at level 1", 1, "particle=smoke", false, nullptr, false},
        {"particle at level 1, switched on", 1, "particle=smoke", false, &ModelConfig::lod1Particles, true},
        {"particle at level 2", 2, "particle=smoke", false, &ModelConfig::lod1Particles, false},
        {"particle at level 2, switched on", 2, "particle=smoke", false, &ModelConfig::lod2Particles, true},
        {"particle leaving at level 2", 2, "particle=smoke", true, nullptr, true},
        {"sound at level 2", 2, "sound=bell", false, nullptr, false},
        {"sound at level 1", 1, "sound=bell", false, nullptr, false},
        {"sound at level 1, switched on", 1, "sound=chime", false, &ModelConfig::lod1Sounds, true},
        {"footstep at level 2", 2, "footstep=turn", false, nullptr, false},
        {"footstep at level 0", 0, "footstep=turn", true, nullptr, true},
        {"action at level 2", 2, "action=wave", true, nullptr, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EventSwitches switches;
        modelConfig().lod1Particles = modelConfig().lod2Particles = false;
        modelConfig().lod1Sounds = modelConfig().lod2Sounds = false;
        modelConfig().lod2Footsteps = false;
        if (c.switchOn)
            modelConfig().*c.switchOn = true;
        model->elements.front()->lod = c.level;
        // Sounds of earlier cases may still be in the list, so the check compares its growth and
        // not its size.
        const std::size_t soundsBefore = effectSounds().size();
        EXPECT_EQ(raise(c.text, c.leaving), c.taken);
        if (std::string_view(c.text).starts_with("particle") && !c.leaving)
            EXPECT_EQ(std::exchange(smoke.restarts, 0), c.taken ? 1 : 0);
        if (std::string_view(c.text).starts_with("sound"))
            EXPECT_EQ(effectSounds().size(), soundsBefore + (c.taken ? 1 : 0));
    }
}

TEST_F(ModelEvents, AFootstepOnARemappedSurfacePlaysItsMaterialAndCategoryAndDustOnlyNearTheCamera)
{
    struct Case {
        const char* what;
        const char* model;
        Vector at;
        const char* type;
        float cameraDistance;
        const char* sound;
        bool dust;
    };
    // Dust needs a distance strictly below 30: 29.9 asks for it, 30.0 does not. At x = 9 there is
    // no floor, which ends in the same "default" material as grass without a remap. "stroller" has
    // no category entry and falls back to "male".
    const Case cases[] = {
        {"left on stone, near", "walker", {-2, 0, 0}, "left", 10.0f, "fs_granite(giant)l_01", true},
        {"right on stone, at the reach", "walker", {-2, 0, 0}, "right", 30.0f, "fs_granite(giant)r_01", false},
        {"right on grass, near: no dust variable", "walker", {2, 0, 0}, "right", 1.0f, "fs_default(giant)r_01",
         false},
        {"turn off the floor", "walker", {9, 0, 0}, "turn", 1.0f, "fs_default(giant)t_01", false},
        {"left on stone, no category", "stroller", {-3, 0, 0}, "left", 29.9f, "fs_granite(male)l_01", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        model = make(c.model, c.at);
        // The offset runs along z only, so the distance between camera and model is exactly the
        // number of the case.
        scene.camera = c.at + Vector{0.0f, 0.0f, c.cameraDistance};
        const std::size_t before = effectSounds().size();
        LogWatch log;
        EXPECT_TRUE(raise((std::string("footstep=") + c.type).c_str()));
        const std::vector<std::string> names = effectSounds();
        // Fatal, because the next line takes the last name and needs the list not to be empty.
        ASSERT_EQ(names.size(), before + 1);
        EXPECT_EQ(names.back(), c.sound);
        // No scene is current in the game core: the dust it is asked for is reported.
        EXPECT_EQ(log.saw("Can't play 3d particle [dust_stone]: scene not loaded"), c.dust);
    }
}

TEST_F(ModelEvents, AFootstepIsHeardOnlyFromAModelInViewOrTheMainCharacterAndNotWhenLeaving)
{
    // At 50 units the camera is beyond the reach of dust, so only the sound is at stake here.
    scene.camera = {-2.0f, 0.0f, 50.0f};
    model->flags &= ~modelflag::InView;
    // Refused although raise forces the event: the view check of footsteps is separate from the
    // general visibility filter. Being the main character replaces the view flag.
    EXPECT_FALSE(raise("footstep=left"));
    EXPECT_TRUE(effectSounds().empty());
    model->flags |= modelflag::MainCharacter;
    EXPECT_TRUE(raise("footstep=left", true));
    EXPECT_TRUE(effectSounds().empty()) << "the leaving frame plays nothing";
    EXPECT_TRUE(raise("footstep=left"));
    EXPECT_EQ(effectSounds(), std::vector<std::string>{"fs_granite(giant)l_01"});
}

// The category alone just fits into 127 characters, but "fs_granite(" adds 11 before it and
// ")l_##" adds 5 after it, 143 in all. The refusal comes before the number is filled in, and the
// event still counts as taken. The message keeps the first 127 characters, so it ends within the
// category.
TEST_F(ModelEvents, AFootstepNameOverTheLimitIsRefusedByTheSoundCore)
{
    model = make("longfoot", {-2.0f, 0.0f, 0.0f});
    LogWatch log;
    EXPECT_TRUE(raise("footstep=left"));
    EXPECT_TRUE(effectSounds().empty());
    const std::string name = "fs_granite(" + LongCategory + ")l_##";
    EXPECT_TRUE(log.asError("Can't create sound [" + name.substr(0, 127) +
                            "...]: name longer than 127 characters"));
}

TEST_F(ModelEvents, ASoundEventWithoutAnInstancePlaysAtTheModel)
{
    EXPECT_TRUE(raise("sound=bell", true));
    EXPECT_TRUE(effectSounds().empty()) << "a sound plays when its frame is entered";
    EXPECT_TRUE(raise("sound=bell"));
    ASSERT_EQ(effectSounds(), std::vector<std::string>{"bell"});
    // The position is rebuilt as a Vector so that it can be compared with the place given to make.
    const auto& position = sounds().globalSounds(0).front()->params3D.position;
    EXPECT_EQ((Vector{position.x, position.y, position.z}), (Vector{-2.0f, 0.0f, 0.0f}));
    EXPECT_TRUE(sounds().globalSounds(0).front()->group.empty());
    EXPECT_TRUE(raise("release_sounds")) << "without an instance there is nothing to release";
}

TEST_F(ModelEvents, AnActionGoesToTheControllerThatTakesItElseToTheScripts)
{
    EXPECT_TRUE(raise("action=wave"));
    EXPECT_TRUE(raise("action=bow", true)) << "nothing happens when an action's frame is left";
    // Only the entering frame reached the script; a queued "bow" would show up as a second entry.
    EXPECT_EQ(scriptCalls(), "walker:wave;");

    model->setController(ModelController::PositionControllerType);
    ASSERT_NE(model->controller(), nullptr);
    EXPECT_TRUE(raise("action=jump"));
    // The string still holds the first action. Had the jump also gone to the scripts, it would
    // read "walker:wave;walker:jump;".
    EXPECT_EQ(scriptCalls(), "walker:wave;") << "the controller took the action: no script event";
}

TEST_F(ModelEvents, TheGroupOfAnInstancesSoundsStopsTogether)
{
    // Held for the whole test, because it keeps a reference to the sound core's list and compares
    // the state of sounds that could otherwise move on between two checks.
    SoundLock hold(sounds());
    // The group is a setting of the sound core that applies to sounds started afterwards, so it
    // has to be cleared before the chime to leave that one without a group.
    sounds().setSoundGroup("0000002A");
    EXPECT_TRUE(GameCore::instance().playEventSound("bell", {0, 0, 0}, 0));
    sounds().setSoundGroup({});
    EXPECT_TRUE(GameCore::instance().playEventSound("chime", {0, 0, 0}, 0));
    const auto& list = sounds().globalSounds(0);
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0]->group, "0000002A");
    for (const auto& sound : list)
        ASSERT_TRUE(sound->is(Sound::Playing));
    EXPECT_EQ(sounds().findGroupSound("0000002A"), list[0].get());

    EXPECT_TRUE(GameCore::instance().stopSoundGroup("0000002A"));
    // A stopped sound stays in the list, but the group search no longer returns it.
    EXPECT_FALSE(list[0]->is(Sound::Playing));
    EXPECT_TRUE(list[1]->is(Sound::Playing)) << "a sound of no group plays on";
    EXPECT_EQ(sounds().findGroupSound("0000002A"), nullptr);

    LogWatch log;
    // An empty or null name is refused with an error, so it cannot stand for all the sounds that
    // have no group.
    EXPECT_FALSE(GameCore::instance().stopSoundGroup(""));
    EXPECT_FALSE(GameCore::instance().stopSoundGroup(nullptr));
    EXPECT_TRUE(log.asError("Can't stop sound effects: required unique group name"));
}

TEST_F(ModelEvents, TheEndOfAStackSendsTheControllerAlongTheModelsTrajectory)
{
    EXPECT_TRUE(model->goTrajectoryAfterStack()) << "without a controller nothing happens";
    model->setController(ModelController::PositionControllerType);
    LogWatch log;
    EXPECT_TRUE(model->goTrajectoryAfterStack());
    // The position controller does not accept a trajectory as target, and its complaint is the
    // proof that the request reached it. The call still returns true.
    EXPECT_TRUE(log.asError("Controller NOT support TRAJECTORY target type"));
}

} // namespace
