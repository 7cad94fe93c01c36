// The particle emitters and lights a model's data brings, made in a scene of
// written scene data as scene objects linked to the model: the "bg_" emitters
// run, the others wait paused for their animation events, a record on the
// model data's own name hangs on the model itself, a scene emitter of the name
// is taken over, names over 127 characters are refused; the emitters go with
// the model. Animation events then stop and restart a real emitter. A running
// background emitter burns on beside an effect played once, which emits, is
// queued, ends and is deleted as if it burned alone.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/GameCore.h"
#include "core/Matrix43.h"
#include "core/Time.h"
#include "model/Model.h"
#include "model/ModelDataManager.h"
#include "model/Q7ModelDefault.h"
#include "render/RenderContext.h"
#include "render/RenderCore.h"
#include "render/MaterialPasses.h"
#include "scene/Light.h"
#include "scene/Particle.h"
#include "scene/ParticleData.h"
#include "scene/Scene.h"
#include "scene/SceneContext.h"
#include "scene/SceneDataManager.h"
#include "scene/SkyDataManager.h"
#include "scene/WaypointData.h"
#include "scene/camera/CameraCore.h"
#include "story/SaveGame.h"
#include "tests/core/GameObjectFixture.h"
#include "tests/model/ModelFixture.h"
#include "tests/scene/CameraFixture.h"
#include "tests/support/DataRoot.h"
#include "tests/support/LogWatch.h"
#include "tests/support/TempDir.h"
#include "tools/packwriter/LightSetWriter.h"
#include "tools/packwriter/LightWriter.h"
#include "tools/packwriter/PackWriter.h"
#include "tools/packwriter/ParticleWriter.h"
#include "tools/packwriter/SceneDataWriter.h"
#include "tools/packwriter/SkyWriter.h"

namespace {

using testsupport::LogWatch;

// A record name that makes "lantern.<name>" one character too long.
const std::string OverlongName(120, 'n');

packwriter::ParticleLinkRecord linkOf(std::string name, std::string bone, float height)
{
    // A link starts out with the effect "fire"; a caller that wants another one overwrites it. A
    // bone equal to the model data's own name ties the emitter to the model and not to a bone.
    packwriter::ParticleLinkRecord link;
    link.name = std::move(name);
    link.particle = "fire";
    link.bone = std::move(bone);
    // Element 10 is the y of the translation, so the height is measured in the space of the model
    // or bone the emitter hangs on.
    link.local[10] = height;
    link.size = {1.0f, 2.0f, 3.0f};
    return link;
}

// "lantern": one element with the bone "root", a running glow on itself, a
// flame on its bone, a spark whose scene emitter may exist already, an
// emitter whose name is too long; a light of a good name and one too long.
packwriter::ModelRecord lanternRecord()
{
    packwriter::ModelRecord record = modeltest::oneElementModel(modeltest::simpleMesh());
    // The order of the records is the order in which the model lists its emitters, which the tests
    // compare. The fourth is refused for its name, so three are left.
    record.particles = {linkOf("bg_glow", "lantern", 1.0f), linkOf("flame", "root", 2.0f),
                        linkOf("spark", "lantern", 0.0f), linkOf(OverlongName, "lantern", 0.0f)};
    packwriter::LightRecord lamp;
    lamp.name = "lamp";
    lamp.bone = "lantern";
    packwriter::LightRecord overlong = lamp;
    overlong.name = OverlongName;
    // The good light comes first and the refused one second; a test later reads the model's light
    // slots by these positions.
    record.lights = {lamp, overlong};
    return record;
}

// "torch": the same element, with a running flare on itself.
packwriter::ModelRecord torchRecord()
{
    packwriter::ModelRecord record = modeltest::oneElementModel(modeltest::simpleMesh());
    packwriter::ParticleLinkRecord flare = linkOf("bg_flare", "torch", 0.5f);
    // Replaces the "fire" that linkOf filled in. This effect repeats, so the emitter is still
    // burning after a one-time effect has ended.
    flare.particle = "flare";
    record.particles = {flare};
    return record;
}

Matrix43 lanternPlacedAt(Vector at)
{
    Matrix43 m = Matrix43::identity();
    m.translation() = at;
    return m;
}

// SetUp writes a small set of packages to a temporary folder and starts a real scene, "yard", from
// them. Tests then call placeLantern() or make their own model, and look at the result both
// through the model's lists of handles and through the scene. Scene objects belong to the scene;
// the tests hold raw pointers or handles to them.
class ModelAttachments : public objecttest::ObjectTest {
protected:
    void SetUp() override
    {
        ObjectTest::SetUp();
        // The data managers are reached through the one GameCore, so data loaded by an earlier
        // test could still be there under the same names. They are emptied before the new packages
        // are written.
        releaseData();
        packwriter::Package package;
        packwriter::ParticleEffectSpec fire;
        fire.layers.resize(1);
        package.add(".effect", "", "fire", packwriter::particleEffectFile(fire), packwriter::BlockMode::Raw);
        // Ten points a second, living a second: "flare" over and over, "burst" once.
        packwriter::ParticleEffectSpec flare;
        flare.layers.resize(1);
        package.add(".effect", "", "flare", packwriter::particleEffectFile(flare), packwriter::BlockMode::Raw);
        // burst copies flare and changes just the loop setting, so the two effects differ in
        // whether they repeat and not in rate or lifetime.
        packwriter::ParticleEffectSpec burst = flare;
        burst.layers[0].loop = 0;
        package.add(".effect", "", "burst", packwriter::particleEffectFile(burst), packwriter::BlockMode::Raw);
        const packwriter::ModelRecord torch = torchRecord();
        package.add(".mh4", "", "torch", packwriter::modelHeader(torch), packwriter::BlockMode::Raw);
        package.add(".mx4", "", "torch", packwriter::modelData(torch), packwriter::BlockMode::Raw);
        const packwriter::ModelRecord lantern = lanternRecord();
        package.add(".mh4", "", "lantern", packwriter::modelHeader(lantern), packwriter::BlockMode::Raw);
        package.add(".mx4", "", "lantern", packwriter::modelData(lantern), packwriter::BlockMode::Raw);
        // The name "yard" ties the scene's files together: the scene data, sky and waypoints are
        // stored under it, and the light set under "yard_default".
        packwriter::SceneDataSpec yard;
        yard.name = "yard";
        package.add(".ms4", "", "yard", packwriter::sceneDataFile(yard));
        package.add(".sky", "", "yard", packwriter::skyFile(packwriter::SkySpec()));
        package.add(".wp", "", "yard", packwriter::waypointFile({}), packwriter::BlockMode::Raw);
        packwriter::LightSetFileSpec lights;
        lights.set.name = "yard_default";
        package.add(".ls", "", lights.set.name, packwriter::lightSetFile(lights));
        // Each rule sends one file extension to a folder. A kind of file added to the package
        // above needs its rule here as well.
        root.writeRules("[pak/s#.pak]\r\n.ms4 >> scenes\r\n.sky >> scenes\r\n.wp >> waypoints\r\n.ls >> lightsets\r\n"
                        ".effect >> effects\r\n.mh4 >> models\r\n.mx4 >> models\r\n");
        // The package has to be on disk and the paths set before packages().initialize() runs, and
        // the scene is requested after that.
        root.writePackage("pak/s#.pak", 0, package);
        root.initializePaths(GameCore::instance().paths());
        ASSERT_TRUE(GameCore::instance().packages().initialize());
        scene = SceneContext::createScene(sceneDataManager(GameCore::instance().render())->request("yard", true));
        ASSERT_NE(scene, nullptr);
        ASSERT_TRUE(scene->initialize(Matrix43::identity()));
    }

    // The lantern "lamp_post" made in the scene: its initialisation makes its
    // emitters and lights.
    void placeLantern()
    {
        // The scene keeps ownership; model is a plain pointer that is good until the scene deletes
        // the model or is released.
        model = scene->createModel("lantern", "lamp_post", lanternPlacedAt({4.0f, 0.0f, 0.0f}), nullptr, 0);
        ASSERT_NE(model, nullptr);
    }

    void TearDown() override
    {
        // The save game is told to let go of the scene before the scene is destroyed, so it is not
        // left with a stale pointer. The test for scene covers a SetUp that stopped early. Shared
        // data is released last, after the objects that use it.
        GameCore::instance().saveGame().setCurrentScene(nullptr);
        if (scene)
            scene->release();
        scene.reset();
        releaseData();
        ObjectTest::TearDown();
    }

    static void releaseData()
    {
        RenderCore& render = GameCore::instance().render();
        sceneDataManager(render)->releaseAll();
        particleDataManager(render)->releaseAll();
        modelDataManager(render)->releaseAll();
        GameCore::instance().skyData().releaseAll();
        GameCore::instance().waypoints().releaseAll();
    }

    Particle* particleNamed(const char* name) const
    {
        // An unknown name ends as a null pointer, since dynamic_cast passes null through. The
        // tests use this to check that an emitter is absent.
        return dynamic_cast<Particle*>(scene->findParticleNamed(name).get());
    }

    std::vector<ObjectHandle> modelParticles() const
    {
        std::vector<ObjectHandle> out;
        // The model stores its emitters as signed 32-bit numbers. They are turned back into
        // handles in list order, so comparisons also check the order.
        for (const int32_t item : model->particles.items)
            out.emplace_back(static_cast<uint32_t>(item));
        return out;
    }

    // root is built on dir, so dir must be declared first; the scene comes after both and is
    // destroyed before the files' folder.
    testsupport::TempDir dir;
    testsupport::DataRoot root{dir};
    std::unique_ptr<Scene> scene;
    Model* model = nullptr;
};

TEST_F(ModelAttachments, TheModelDatasEmittersBecomeLinkedSceneParticlesPausedUnlessBackground)
{
    // A scene emitter of the spark's name exists already: it is taken over.
    Particle* spark = dynamic_cast<Particle*>(
        scene->createParticle("lamp_post.spark", "fire", {1.0f, 1.0f, 1.0f}, Matrix43::identity()));
    ASSERT_NE(spark, nullptr);
    // "lamp_post." has 10 characters and the record name 120, which makes 130, three over the
    // limit of 127.
    const std::string tooLong = "lamp_post." + OverlongName;
    LogWatch log;
    placeLantern();

    Particle* glow = particleNamed("lamp_post.bg_glow");
    Particle* flame = particleNamed("lamp_post.flame");
    ASSERT_NE(glow, nullptr);
    ASSERT_NE(flame, nullptr);
    // The emitter made by the scene beforehand stands third, in the place of its record: taking it
    // over puts its handle in the model's list.
    EXPECT_EQ(modelParticles(), (std::vector<ObjectHandle>{glow->handle(), flame->handle(), spark->handle()}));
    EXPECT_EQ(scene->list(Scene::List::Particles).count(), 3) << "the overlong emitter is not made";
    EXPECT_EQ(glow->link.target, model->handle());
    // The emitter's message shows the first 127 characters of the name followed by dots, unlike
    // the message for a light, which gives the name whole.
    EXPECT_TRUE(log.asError("Can't create particle [" + tooLong.substr(0, 127) +
                            "...] in scene [yard]: name longer than 127 characters"));

    EXPECT_FALSE(glow->hasFlag(particleflags::Paused)) << "a background emitter runs";
    EXPECT_TRUE(flame->hasFlag(particleflags::Paused));
    const LogRecord paused = log.recordOf("Pause particle [lamp_post.flame] (fire)");
    EXPECT_EQ(paused.category, LogCategory::General);
    EXPECT_EQ(paused.level, LogLevel::Info);
    EXPECT_FALSE(spark->hasFlag(particleflags::Paused)) << "a taken-over emitter is left as it is";
    EXPECT_FALSE(log.saw("Pause particle [lamp_post.bg_glow] (fire)"));

    // Linked to the model itself where the record names the model data, else to the bone.
    EXPECT_EQ(glow->link.target, model->handle());
    // An empty bone name in the link stands for the model itself.
    EXPECT_STREQ(glow->link.bone, "");
    EXPECT_EQ(glow->link.local.translation().y, 1.0f);
    EXPECT_STREQ(flame->link.bone, "root");
    EXPECT_EQ(flame->link.target, model->handle());

    // Made again, the emitters are found by name: none doubles.
    ASSERT_TRUE(model->createParticles());
    EXPECT_EQ(model->particles.count(), 3);
    EXPECT_EQ(scene->list(Scene::List::Particles).count(), 3);

    // The name is given as in the record, without the model's name in front. The emitter leaves
    // both the scene and the model's list.
    EXPECT_TRUE(model->deleteModelParticle("flame"));
    EXPECT_EQ(particleNamed("lamp_post.flame"), nullptr);
    EXPECT_EQ(modelParticles(), (std::vector<ObjectHandle>{glow->handle(), spark->handle()}));
    // Deleting a name that is not there counts as success.
    EXPECT_TRUE(model->deleteModelParticle("absent"));
    // The taken-over spark goes as well, although the scene had it before the model: the scene's
    // list ends empty.
    EXPECT_TRUE(model->deleteParticles());
    EXPECT_TRUE(model->particles.empty());
    EXPECT_EQ(scene->list(Scene::List::Particles).count(), 0);
}

TEST_F(ModelAttachments, AnimationEventsStopAndRestartAModelEmitter)
{
    placeLantern();
    Particle* flame = particleNamed("lamp_post.flame");
    ASSERT_NE(flame, nullptr);
    CurrentTime time;
    time.game = time.world = time.real = {2.0, 0.04, 0.0};
    // With the same event text, the fourth argument decides: false lets the emitter run, true
    // pauses it.
    EXPECT_TRUE(model->onAnimationEvent(nullptr, "particle=flame", time, false, true));
    EXPECT_FALSE(flame->hasFlag(particleflags::Paused));
    EXPECT_TRUE(model->onAnimationEvent(nullptr, "particle=flame", time, true, true));
    EXPECT_TRUE(flame->hasFlag(particleflags::Paused));
    LogWatch log;
    // The event's name is put after the model's name as it stands. "glow" gives "lamp_post.glow",
    // which is not the existing "lamp_post.bg_glow". The event still returns true, so the miss
    // shows in the log alone.
    EXPECT_TRUE(model->onAnimationEvent(nullptr, "particle=glow", time, false, true));
    EXPECT_TRUE(log.asError("Can't play object [lamp_post] animation event: particle [lamp_post.glow] NOT found."));
}

TEST_F(ModelAttachments, ABackgroundEmitterBurnsOnBesideAnEffectPlayedOnce)
{
    GameCore& core = GameCore::instance();
    ASSERT_TRUE(scene->push());
    // play3dParticle below takes no scene, and the test looks for its emitter in this one. The
    // scene must therefore be the current one before that call.
    core.saveGame().setCurrentScene(scene.get());
    if (!scene->camera()) {
        scene->cameras.push_back(std::make_unique<CameraCore>(scene.get(), "default"));
        scene->currentCamera = 0;
    }
    CameraCore& camera = *scene->camera();
    double now = 10.0;
    // now is captured by reference, so each call uses the time the loop has reached.
    const auto at = [&now](double delta) {
        CurrentTime time;
        time.game = time.world = time.real = {now, delta, 0.0};
        return time;
    };
    // The camera stands at z = 6 looking along -z, with the torch at x = -1 and the burst at x = 1
    // in front of it. Both effects need to be in view to be queued for drawing.
    camera.setMatrix(cameratest::looking({0.0f, 1.0f, 6.0f}, {0.0f, 0.0f, -1.0f}), at(0.0));
    ASSERT_NE(scene->createModel("torch", "torch", lanternPlacedAt({-1.0f, 0.0f, 0.0f}), nullptr, 0), nullptr);
    Particle* flare = particleNamed("torch.bg_flare");
    ASSERT_NE(flare, nullptr);
    EXPECT_FALSE(flare->hasFlag(particleflags::Paused));
    EXPECT_TRUE(flare->hasFlag(particleflags::Pushed));

    ASSERT_TRUE(core.play3dParticle("burst", lanternPlacedAt({1.0f, 0.5f, 0.0f})));
    Particle* burst = nullptr;
    // The call returns no pointer to the new emitter, so it is found as the one in the scene that
    // is not the flare.
    for (const int32_t item : scene->list(Scene::List::Particles).items) {
        auto* particle = dynamic_cast<Particle*>(ObjectHandle(static_cast<uint32_t>(item)).get());
        if (particle && particle != flare)
            burst = particle;
    }
    ASSERT_NE(burst, nullptr);
    ASSERT_NE(burst->dataSlot, nullptr);
    ASSERT_NE(flare->dataSlot, nullptr);
    EXPECT_NE(burst->dataSlot, flare->dataSlot);
    EXPECT_TRUE(burst->hasFlag(particleflags::WatchEnd));
    // The burst is deleted during the loop below, after which its pointer must not be used. The
    // handle then gives null, and that is how the test sees the end. The slot is fetched now for
    // the same reason.
    const ObjectHandle burstHandle = burst->handle();
    const ParticleDataSlot& burstSlot = *burst->dataSlot;

    // The items of this frame's render queue for a data slot.
    const auto queued = [&camera](const ParticleDataSlot& slot) {
        RenderContext& context = GameCore::instance().render().context();
        // The context is updated with the camera's matrix before its queue is read, so the count
        // belongs to the frame just simulated.
        context.update(&camera.matrix);
        std::size_t count = 0;
        for (const RenderQueueGroup& group : context.queue(0).groups()) {
            // The loop stops at the group's count and not at the size of its item array. Items are
            // matched by the address of the slot's render entry, which tells the two effects
            // apart.
            for (int32_t i = 0; i < group.count; ++i)
                count += group.items[static_cast<std::size_t>(i)].entry == &slot.renderEntry ? 1 : 0;
        }
        return count;
    };
    // The greatest value over all frames is kept, since the burst has few points at its start and
    // its end.
    std::size_t burstMost = 0, burstQueued = 0, flareQueued = 0;
    int frames = 0;
    // The limit of 100 frames, five seconds, ends the loop if the burst is not deleted. The check
    // of the frame count then fails instead of the test hanging.
    while (burstHandle.get() && frames < 100) {
        now += 0.05;
        const CurrentTime time = at(0.05);
        scene->updateRender(time, 0);
        scene->updateFrame(time, 0);
        scene->updateSubStep(time, 0);
        scene->updateSubStepLate(time, 0);
        ++frames;
        // The burst may have been deleted in one of the four updates above. This check has to come
        // before the next lines, which use its raw pointer.
        if (!burstHandle.get())
            break;
        burstMost = std::max(burstMost, burst->layers[0]->points.size());
        burstQueued = std::max(burstQueued, queued(burstSlot));
        flareQueued = std::max(flareQueued, queued(*flare->dataSlot));
    }
    // A second of emission, each point living a second: the burst ends within two.
    EXPECT_GE(burstMost, 5u);
    // One queue entry covers the whole effect, however many points it has. Two would mean that it
    // was queued twice in a frame.
    EXPECT_EQ(burstQueued, 1u);
    // Two seconds at 0.05 a frame are 40 frames; five more are allowed for rounding and for the
    // frame of the deletion.
    EXPECT_LE(frames, 45);
    EXPECT_EQ(burstHandle.get(), nullptr) << "finished and deleted";
    // The background emitter burns on where the torch stands, half a unit up.
    ASSERT_EQ(particleNamed("torch.bg_flare"), flare);
    EXPECT_EQ(flareQueued, 1u);
    EXPECT_FALSE(flare->layers[0]->points.empty());
    EXPECT_FALSE(flare->hasFlag(particleflags::Finished));
    // The torch stands at {-1, 0, 0} and its link is 0.5 high, so the emitter has to be at x = -1,
    // y = 0.5.
    EXPECT_NEAR(flare->matrix.translation().x, -1.0f, 1e-4f);
    EXPECT_NEAR(flare->matrix.translation().y, 0.5f, 1e-4f);
}

TEST_F(ModelAttachments, ALightNameOverTheLimitIsRefusedAndLeavesItsSlotEmpty)
{
    const std::string tooLong = "lamp_post." + OverlongName;
    LogWatch log;
    placeLantern();
    // Both light records have a slot, also the refused one, whose slot holds 0. Positions in the
    // list thus match the records, and code that walks it has to expect empty entries. The
    // emitters' list differs: a refused one leaves no gap.
    ASSERT_EQ(model->lights.count(), 2);
    EXPECT_EQ(model->lights.items[1], 0);
    EXPECT_TRUE(log.asError("Can't create model [lamp_post] light [" + tooLong +
                            "]: name longer than 127 characters"));
    // The light of the model data's light record, on the model itself.
    const ObjectHandle lamp(static_cast<uint32_t>(model->lights.items[0]));
    EXPECT_EQ(scene->findLight("lamp_post.lamp"), lamp);
    ASSERT_NE(lamp.get(), nullptr);
    EXPECT_EQ(lamp.get()->link.target, model->handle());
    EXPECT_STREQ(lamp.get()->link.bone, "");
    // The handle is resolved anew at every call, so the flag is read from the light as it is at
    // that moment.
    const auto pushed = [&] { return (static_cast<Light*>(lamp.get())->flags & lightobject::Pushed) != 0; };
    EXPECT_FALSE(pushed());
    // Making the light does not push it; the model switches its lights on and off with this call,
    // and the empty second slot must not disturb it.
    model->setLightsPushed(true);
    EXPECT_TRUE(pushed());
    model->setLightsPushed(false);
    EXPECT_FALSE(pushed());

    // The lights go from the model's list and from the scene, where a search by name then gives an
    // empty handle.
    EXPECT_TRUE(model->deleteLights());
    EXPECT_TRUE(model->lights.empty());
    EXPECT_EQ(scene->findLight("lamp_post.lamp"), ObjectHandle{});
}

TEST_F(ModelAttachments, TheModelsDeletionTakesItsLightsAndEmittersFromTheScene)
{
    placeLantern();
    ASSERT_NE(scene->findLight("lamp_post.lamp"), ObjectHandle{});
    ASSERT_EQ(scene->list(Scene::List::Particles).count(), 3);
    // The model's pointer is stale after this call, so the checks that follow ask the scene alone.
    ASSERT_TRUE(scene->deleteModel(model));
    EXPECT_EQ(scene->findLight("lamp_post.lamp"), ObjectHandle{});
    EXPECT_EQ(scene->list(Scene::List::Lights).count(), 0);
    EXPECT_EQ(scene->list(Scene::List::Particles).count(), 0);
}

TEST_F(ModelAttachments, WithoutModelDataNothingIsMade)
{
    // This constructor takes a name and a scene handle but no data slot, so there are no records
    // to read. Both calls return false and log an error that names the model.
    Model bare("bare", scene->handle());
    LogWatch log;
    EXPECT_FALSE(bare.createLights(Matrix43::identity()));
    EXPECT_FALSE(bare.createParticles());
    EXPECT_TRUE(log.asError("Can't create model [bare] lights: Allocate model data first"));
    EXPECT_TRUE(log.asError("Can't create model [bare] particles: Allocate model data first"));
}

} // namespace
