// Dialog commands on a scene made from written data, through the game's own
// dialog repository, Lua state and sound core on the null audio output: each
// kind's trace and what it did to models with elements, a head bone and a clip,
// to a particle and to an effect sound that follows its object; a voice on a
// muted channel held for its sound's length; a look at another model's head.

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "core/GameCore.h"
#include "core/Matrix43.h"
#include "core/Time.h"
#include "model/Model.h"
#include "model/MorphPlayer.h"
#include "model/animation/AnimationCore.h"
#include "scene/Particle.h"
#include "scene/Scene.h"
#include "script/ScriptEngine.h"
#include "sound/Sound.h"
#include "sound/SoundCore.h"
#include "story/Dialog.h"
#include "tests/app/SceneScriptFixture.h"
#include "tests/app/SteadyEffect.h"
#include "tests/model/ModelFixture.h"
#include "tests/model/animation/SkeletonFixture.h"
#include "tests/support/FullVolume.h"
#include "tests/support/LogWatch.h"
#include "tools/packwriter/AnimationWriter.h"
#include "tools/packwriter/DialogWriter.h"
#include "tools/packwriter/LipWriter.h"
#include "tools/packwriter/ModelWriter.h"
#include "tools/packwriter/OggWriter.h"
#include "tools/packwriter/PackWriter.h"
#include "tools/packwriter/PoseWriter.h"
#include "tools/packwriter/SceneDataWriter.h"

namespace {

using testsupport::LogWatch;

constexpr int32_t DialogVoiceChannel = 1;
constexpr int32_t DialogEffectChannel = 0;

packwriter::DialogCommandSpec dialogCommand(std::string object, DialogCommandKind kind, std::string text = "")
{
    return {0.0f, std::move(object), static_cast<int32_t>(kind), std::move(text)};
}

// A figure of two elements, "body" and "hat", whose bone "bip01 head" stands 1.5
// above the model's origin, with a face bone "jaw" below it.
packwriter::ModelRecord figureRecord()
{
    packwriter::MeshRecord mesh = modeltest::simpleMesh();
    mesh.bones[0].name = "bip01 head";
    mesh.bones[0].bind = {0, 0, 0, 1, 0, 1.5f, 0, 1, 1, 1};
    mesh.bones.push_back({"jaw", 1u | (1u << 8)});
    packwriter::ModelRecord record = modeltest::oneElementModel(mesh, "body");
    packwriter::ElementRecord hat = record.elements[0];
    hat.name = "hat";
    record.elements.push_back(hat);
    return record;
}

packwriter::PoseSpec pointNamed(uint32_t type, const char* name, float x)
{
    packwriter::PoseSpec pose;
    pose.type = type;
    pose.name = name;
    pose.matrix[9] = x;
    return pose;
}

// "cmd.all": one phrase of every kind acting on the scene's objects;
// "cmd.muted": a voice of the scene, then a second phrase.
std::vector<packwriter::DialogLabelSpec> commandLabels()
{
    packwriter::DialogLabelSpec all;
    all.name = "all";
    packwriter::DialogPhraseSpec& kinds = all.phrases.emplace_back();
    kinds.id = "p1";
    kinds.delay = 0.5f;
    kinds.commands = {
        dialogCommand("bob", DialogCommandKind::Voice, "bob\\hello"),
        dialogCommand("bob", DialogCommandKind::Anim, "[nod]"),
        dialogCommand("bob", DialogCommandKind::Face, "[nod]"),
        dialogCommand("bob", DialogCommandKind::Teleport, "well"),
        dialogCommand("bob", DialogCommandKind::Hide, "hat"),
        dialogCommand("alice", DialogCommandKind::Show),
        dialogCommand("bob", DialogCommandKind::Sound, "boom"),
        dialogCommand("fire", DialogCommandKind::Play),
        dialogCommand("fire", DialogCommandKind::Stop),
        dialogCommand("fire", DialogCommandKind::Reset),
        dialogCommand("bob", DialogCommandKind::Look, "alice"),
        dialogCommand("fire", DialogCommandKind::Voice, "fire\\crackle"),
    };
    packwriter::DialogLabelSpec muted;
    muted.name = "muted";
    packwriter::DialogPhraseSpec& line = muted.phrases.emplace_back();
    line.id = "narrator\\hello";
    line.commands = {dialogCommand("", DialogCommandKind::Voice)};
    muted.phrases.emplace_back().id = "p2";
    return {all, muted};
}

class DialogScene : public apptest::SceneScriptTest {
protected:
    void SetUp() override
    {
        SceneScriptTest::SetUp();
        GameCore& core = GameCore::instance();
        savedTime_ = core.clocks().game.time;
        core.clocks().game.time = 0.0;
        ASSERT_TRUE(testsupport::startAtFullVolume(core.sound(), savedVolumes_));
        packwriter::Package package;
        const packwriter::ModelRecord figure = figureRecord();
        package.add(".mh4", "", "figure", packwriter::modelHeader(figure), packwriter::BlockMode::Raw);
        package.add(".mx4", "", "figure", packwriter::modelData(figure), packwriter::BlockMode::Raw);
        package.add(".amap", "", "default", packwriter::animationMapFile({{"bip01 head", {1, 1, 1, 0, 0}}}),
                    packwriter::BlockMode::Raw);
        package.add(".ani4", "", "nod", packwriter::animationFile(skeletontest::translating(10, {"bip01 head", "jaw"}, 1)),
                    packwriter::BlockMode::Raw);
        package.add(".effect", "", "fire", apptest::steadyEffectFile(), packwriter::BlockMode::Raw);
        packwriter::SceneDataSpec spec;
        spec.name = "yard";
        package.add(".ms4", "", "yard", packwriter::sceneDataFile(spec));
        package.add(".wp", "", "yard", packwriter::waypointFile({pointNamed(0, "well", 4.0f)}),
                    packwriter::BlockMode::Raw);
        // Bob's line of half a second, with its lips; the narrator's voice; an effect.
        std::vector<packwriter::LipKey> keys(10);
        package.add(".lip", "", "bob\\hello", packwriter::lipFile(packwriter::lipLine(0.5, keys)),
                    packwriter::BlockMode::Raw);
        package.add(".ogg", "voice", "bob\\hello", packwriter::writeOgg({1, 22050, 0.5}), packwriter::BlockMode::Raw);
        package.add(".ogg", "voice", "narrator\\hello", packwriter::writeOgg({1, 22050, 0.5}),
                    packwriter::BlockMode::Raw);
        package.add(".ogg", "effect", "boom", packwriter::writeOgg({1, 22050, 1.0}), packwriter::BlockMode::Raw);
        package.add(".dlg", "", "cmd", packwriter::dialogFile(commandLabels()));
        ASSERT_NO_FATAL_FAILURE(startScene(package, "yard",
                                           ".mh4 >> models\r\n.mx4 >> models\r\n.amap >> animations\r\n"
                                           ".ani4 >> animations\r\n.effect >> effects\r\n.lip >> morphs\r\n"
                                           ".ogg >> sounds\r\n.dlg >> dialogs\r\n"));
        bob = scene->createModel("figure", "bob", Matrix43::identity(), nullptr, 0);
        Matrix43 aside = Matrix43::identity();
        aside.translation() = {3.0f, 0.0f, -2.0f};
        alice = scene->createModel("figure", "alice", aside, nullptr, 0);
        fire = static_cast<Particle*>(scene->createParticle("fire", "fire", {1.0f, 1.0f, 1.0f}, Matrix43::identity()));
        ASSERT_NE(bob, nullptr);
        ASSERT_NE(alice, nullptr);
        ASSERT_NE(fire, nullptr);
        ASSERT_EQ(run("calls = ''\n"
                      "function note(name, ...) calls = calls .. name .. '(' .. table.concat({...}, ',') .. ');' end\n"
                      "function subtitleStarted(...) note('subtitleStarted', ...) end\n"
                      "function subtitleFinished(...) note('subtitleFinished', ...) end\n"
                      "function phraseStarted(...) note('phraseStarted', ...) end\n"
                      "function phraseFinished(...) note('phraseFinished', ...) end\n"),
                  "");
    }

    void TearDown() override
    {
        GameCore& core = GameCore::instance();
        if (bob)
            bob->releaseVoice();
        SceneScriptTest::TearDown();
        core.animation().morphs().release();
        core.sound().release();
        core.sound().volumes() = savedVolumes_;
        core.clocks().game.time = savedTime_;
    }

    // The scene's main dialog of that label, its handlers set from Lua, playing.
    Dialog& play(const std::string& label)
    {
        EXPECT_EQ(run("d = dlg:createMain('cmd." + label +
                      "')\n"
                      "d.onSubtitleStarted = 'subtitleStarted'\n"
                      "d.onSubtitleFinished = 'subtitleFinished'\n"
                      "d.onPhraseStarted = 'phraseStarted'\n"
                      "d.onPhraseFinished = 'phraseFinished'\n"
                      "d:play(1)"),
                  "");
        return *static_cast<Dialog*>(scene->findDialog(("cmd." + label).c_str()).get());
    }
    // The game clock at `seconds`, then one update of the dialog.
    static void at(Dialog& dialog, double seconds)
    {
        GameCore::instance().clocks().game.time = seconds;
        dialog.update(CurrentTime(-1.0));
    }
    // What the handlers noted since the last call.
    static std::string calls()
    {
        GameCore::instance().scripts().engine().processEvents();
        const std::string noted = eval("calls");
        run("calls = ''");
        return noted;
    }
    static std::string traced(const char* object, DialogCommandKind kind, const char* text, bool ok)
    {
        char line[1024];
        if (ok)
            std::snprintf(line, sizeof line, "%3.1f#%20s >> %20s(%s)\t\t\t>>>  %s:%s[[DLG_CMD]](%i)>", 1.0, object,
                          dialogCommandKindName(static_cast<int32_t>(kind)), text, "cmd.all", "all", 1);
        else
            std::snprintf(line, sizeof line, "%3.1f#FAILED>>>    %s:%s[[DLG_CMD]](%i)>  #%s>> %s(%s)", 1.0, "cmd.all",
                          "all", 1, object, dialogCommandKindName(static_cast<int32_t>(kind)), text);
        return line;
    }

    Model* bob = nullptr;
    Model* alice = nullptr;
    Particle* fire = nullptr;

private:
    SoundVolumes savedVolumes_;
    double savedTime_ = 0.0;
};

TEST_F(DialogScene, EachKindActsOnTheScenesObjectsAndTracesIt)
{
    ASSERT_EQ(run("world:object('alice'):hide(0)"), "");
    ASSERT_TRUE(alice->isHidden());
    LogWatch log;
    Dialog& dialog = play("all");
    at(dialog, 1.0);
    at(dialog, 2.0);

    struct Row {
        const char* object;
        DialogCommandKind kind;
        const char* text;
    };
    const Row done[] = {
        {"bob", DialogCommandKind::Voice, "bob\\hello"},  {"bob", DialogCommandKind::Anim, "[nod]"},
        {"bob", DialogCommandKind::Face, "[nod]"},        {"bob", DialogCommandKind::Teleport, "well"},
        {"bob", DialogCommandKind::Hide, "hat"},          {"alice", DialogCommandKind::Show, ""},
        {"bob", DialogCommandKind::Sound, "boom"},        {"fire", DialogCommandKind::Play, ""},
        {"fire", DialogCommandKind::Stop, ""},
        {"fire", DialogCommandKind::Reset, ""},           {"bob", DialogCommandKind::Look, "alice"},
    };
    for (const Row& row : done)
        EXPECT_TRUE(log.saw(traced(row.object, row.kind, row.text, true))) << traced(row.object, row.kind, row.text, true);

    // The voice: bob speaks his line with his lips and is the dialog's speaker.
    EXPECT_TRUE(bob->isVoicePlaying());
    EXPECT_EQ(dialog.speaker, bob->handle());
    ASSERT_NE(GameCore::instance().findSound("bob.morph", DialogVoiceChannel), nullptr);
    // The clips: on the body stack (then placed at once) and on the face stack.
    ASSERT_EQ(bob->animation.body.instances.size(), 1u);
    EXPECT_STREQ(bob->animation.body.instances[0]->name(), "nod");
    ASSERT_EQ(bob->animation.face.instances.size(), 1u);
    EXPECT_EQ(bob->animation.face.instances[0]->level, 3);
    // The teleport, the hat hidden alone, alice shown whole.
    EXPECT_FLOAT_EQ(bob->world.translation().x, 4.0f);
    EXPECT_FALSE(bob->isHidden());
    EXPECT_TRUE(bob->elements[0]->has(elementstate::Shown));
    EXPECT_FALSE(bob->elements[1]->has(elementstate::Shown));
    EXPECT_FALSE(alice->isHidden());
    // The effect plays under its command's name and follows bob.
    Sound* boom = GameCore::instance().findSound("cmd.all.boom.6", DialogEffectChannel);
    ASSERT_NE(boom, nullptr);
    EXPECT_EQ(boom->link.target, bob->handle());
    EXPECT_TRUE(fire->hasFlag(particleflags::Paused));

    // A voice on a particle fails; its subtitle still ends.
    EXPECT_TRUE(log.saw("Can't play voice [fire\\crackle] for not-model object [fire]"));
    EXPECT_TRUE(log.saw(traced("fire", DialogCommandKind::Voice, "fire\\crackle", false)));
    EXPECT_EQ(calls(), "phraseStarted(cmd.all);subtitleStarted(cmd.all,bob,hello);"
                       "subtitleStarted(cmd.all,fire,crackle);subtitleFinished(cmd.all,fire,crackle);");
}

// Bob looks at alice: the scene asks its main dialog, which answers with the
// pose of alice's head bone, not her own origin.
TEST_F(DialogScene, ALookAtAModelAimsAtItsHeadBone)
{
    Dialog& dialog = play("all");
    at(dialog, 1.0);
    at(dialog, 2.0);
    alice->updateImmediately(CurrentTime(-1.0));
    Matrix43 head;
    ASSERT_TRUE(alice->boneWorldMatrix(head, alice->findBone("bip01 head")));
    ASSERT_FLOAT_EQ(head.translation().y, 1.5f);
    Matrix43 focus;
    ASSERT_TRUE(scene->findFocusTarget(focus, true, bob->handle()));
    EXPECT_FLOAT_EQ(focus.translation().x, 3.0f);
    EXPECT_FLOAT_EQ(focus.translation().y, 1.5f);
    EXPECT_FLOAT_EQ(focus.translation().z, -2.0f);
    // Alice has no look of her own.
    EXPECT_FALSE(scene->findFocusTarget(focus, true, alice->handle()));
}

// With the voice channel at volume 0 the scene's voice lasts its sound's length
// (half a second) even once its sound has stopped.
TEST_F(DialogScene, AVoiceOnAMutedChannelLastsItsSoundsLength)
{
    GameCore::instance().sound().volumes().channels[DialogVoiceChannel] = {0.0f, 1.0f};
    Dialog& dialog = play("muted");
    at(dialog, 1.0);
    at(dialog, 1.1);
    EXPECT_EQ(calls(), "phraseStarted(cmd.muted);subtitleStarted(cmd.muted,narrator,hello);");
    if (Sound* voice = GameCore::instance().findSound("cmd.muted.hello", DialogVoiceChannel))
        voice->stop(false);
    at(dialog, 1.45);
    EXPECT_EQ(calls(), "");
    EXPECT_EQ(dialog.phrase, 1);
    at(dialog, 1.65);
    EXPECT_EQ(calls(), "subtitleFinished(cmd.muted,narrator,hello);phraseFinished(cmd.muted);"
                       "phraseStarted(cmd.muted);");
    EXPECT_EQ(dialog.phrase, 2);
    EXPECT_EQ(GameCore::instance().findSound("cmd.muted.hello", DialogVoiceChannel), nullptr);
}

// A skip within the held length cuts the voice and still ends its subtitle.
TEST_F(DialogScene, ASkipWithinAMutedVoicesLengthEndsItsSubtitle)
{
    GameCore::instance().sound().volumes().channels[DialogVoiceChannel] = {0.0f, 1.0f};
    Dialog& dialog = play("muted");
    at(dialog, 1.0);
    at(dialog, 1.1);
    calls();
    // Only the hold keeps the voice running now.
    if (Sound* voice = GameCore::instance().findSound("cmd.muted.hello", DialogVoiceChannel))
        voice->stop(false);
    at(dialog, 1.3);
    EXPECT_EQ(calls(), "");
    LogWatch log;
    EXPECT_TRUE(dialog.skip());
    EXPECT_TRUE(log.saw("Warning: Can't play skip phrase 1 in dialog [cmd.muted]: Skip program NOT defined"));
    EXPECT_EQ(calls(), "subtitleFinished(cmd.muted,narrator,hello);phraseFinished(cmd.muted);");
    at(dialog, 1.4);
    EXPECT_EQ(dialog.phrase, 2);
}

} // namespace
