// The game-level commands on single objects of the current scene, and the
// questions about its dialogs.

#include "core/GameCore.h"

#include <string>

#include "core/GameObject.h"
#include "core/Logger.h"
#include "core/Matrix43.h"
#include "core/Time.h"
#include "model/Model.h"
#include "scene/Particle.h"
#include "scene/Scene.h"
#include "scene/Sprite.h"
#include "scene/camera/CameraCore.h"
#include "scene/camera/CameraStack.h"
#include "sound/Sound.h"
#include "story/Dialog.h"
#include "story/SaveGame.h"

namespace {

// The model behind a handle, or null.
Model* voiceModelOf(ObjectHandle object)
{
    // The kind is compared before the static_cast, so a handle to a sound or sprite gives null
    // instead of a mistyped pointer. The three voice commands below rely on this and need only a
    // null test.
    GameObject* found = object.get();
    return found && found->kind() == GameObjectKind::Model ? static_cast<Model*>(found) : nullptr;
}

// The main dialog of the scene while it plays, or null.
Dialog* playingMainDialog(Scene* scene)
{
    // A null scene is accepted here, so callers can pass currentScene() on without testing it.
    GameObject* found = scene ? scene->mainDialog.get() : nullptr;
    auto* dialog = found && found->kind() == GameObjectKind::Dialog ? static_cast<Dialog*>(found) : nullptr;
    // A main dialog that exists but is not playing counts as none, for the playing test and for
    // alias lookup alike.
    return dialog && dialog->isPlay() ? dialog : nullptr;
}

} // namespace

bool GameCore::isDialogPlaying() const
{
    return playingMainDialog(saveGame_->currentScene()) != nullptr;
}

// Failures come back as text in place of the name and nothing is logged, so a caller can't tell
// them from a real name except by comparing the text.
std::string GameCore::dialogName(int32_t index)
{
    Scene* scene = saveGame_->currentScene();
    if (!scene)
        return "NULL SCENE PTR";
    const IntArray& dialogs = scene->list(Scene::List::Dialogs);
    // Valid indices run from 0 to count - 1: with three dialogs, 2 is accepted while 3 and -1 are
    // refused. The negative test must come before the cast to size_t below, which would turn -1
    // into a huge index.
    if (index < 0 || index >= dialogs.count())
        return "INVALID DIALOG INDEX";
    // The list stores handle values as signed integers, so the entry is cast back to unsigned to
    // rebuild the handle. The object may be gone although its entry remains, hence the null test
    // that follows.
    GameObject* dialog = ObjectHandle(static_cast<uint32_t>(dialogs.items[static_cast<std::size_t>(index)])).get();
    return dialog ? dialog->name() : "NULL DIALOG PTR";
}

// Gives an empty handle when no main dialog is playing. A null alias is looked up as empty text.
ObjectHandle GameCore::dialogAliasObject(const char* alias)
{
    Dialog* dialog = playingMainDialog(saveGame_->currentScene());
    return dialog ? dialog->resolveAlias(alias ? alias : "", false) : ObjectHandle();
}

bool GameCore::cameraCommand(CameraStack& stack, const CurrentTime& time)
{
    Scene* scene = saveGame_->currentScene();
    CameraCore* camera = scene ? scene->camera() : nullptr;
    // Camera commands are refused while a game is loading or being restored, even if the scene
    // already has a camera. The refusal is silent, so false here looks the same as a false from
    // the stack itself.
    if (!camera || saveGame_->loading() || restoringSavedGame())
        return false;
    return stack.execute(camera->stackBlender(), time);
}

bool GameCore::teleportObject(const char* target, ObjectHandle object)
{
    GameObject* found = object.get();
    if (!found)
        return logger_->error("Can't teleport zero object");
    switch (found->kind()) {
    case GameObjectKind::Model:
        return static_cast<Model*>(found)->teleport(target, 0.0f);
    case GameObjectKind::Sound:
        return static_cast<Sound*>(found)->teleport(target);
    case GameObjectKind::Particle: {
        Matrix43 pose;
        // The target is resolved into a pose first; if that fails, the && skips setMatrix and the
        // particle keeps its place.
        return get_pose(pose, target, nullptr, 0) && static_cast<Particle*>(found)->setMatrix(pose);
    }
    default:
        return logger_->error("Object type [%s] (%s) not support teleport command",
                              gameObjectKindName(static_cast<int32_t>(found->kind())), found->name());
    }
}

bool GameCore::customizeObject(const char* element, ObjectHandle object, bool show)
{
    GameObject* found = object.get();
    if (!found)
        return logger_->error("Can't customize zero object");
    switch (found->kind()) {
    case GameObjectKind::Particle:
        // Particles and sprites are shown or hidden whole; the element name is ignored for them.
        static_cast<Particle*>(found)->setVisible(show, false);
        return true;
    case GameObjectKind::Sprite:
        static_cast<Sprite*>(found)->setVisible(show);
        return true;
    case GameObjectKind::Model: {
        auto* model = static_cast<Model*>(found);
        // A null or empty element name means the whole model. Null has to be tested first, because
        // the second test reads the first character.
        if (!element || !*element) {
            model->setVisible(show, -1.0f);
            return true;
        }
        // Index 0 is a valid element; only a negative result means not found. The message then
        // copes with a model without a data slot by printing an empty model name.
        const int32_t index = model->findElement(element);
        if (index < 0)
            return logger_->error("Can't find element with name [%s] in model [%s] object [%s]", element,
                                  model->dataSlot() ? model->dataSlot()->entry.name : "", model->name());
        model->setElementVisible(index, show);
        return true;
    }
    default:
        return logger_->error("Object type [%s] (%s) not support customize command",
                              gameObjectKindName(static_cast<int32_t>(found->kind())), found->name());
    }
}

bool GameCore::playObject(ObjectHandle object, bool play)
{
    GameObject* found = object.get();
    if (!found)
        return logger_->error("Can't change play for zero object");
    if (found->kind() != GameObjectKind::Particle)
        return logger_->error("Object type [%s] (%s) not support customize command",
                              gameObjectKindName(static_cast<int32_t>(found->kind())), found->name());
    // The particle takes a pause flag, the inverse of the argument: play true passes false.
    static_cast<Particle*>(found)->setPause(!play, false);
    return true;
}

bool GameCore::resetObject(ObjectHandle object)
{
    GameObject* found = object.get();
    if (!found)
        return logger_->error("Can't reset zero object");
    if (found->kind() != GameObjectKind::Particle)
        return logger_->error("Object type [%s] (%s) not support reset command",
                              gameObjectKindName(static_cast<int32_t>(found->kind())), found->name());
    static_cast<Particle*>(found)->resetLayers(CurrentTime(-1.0));
    return true;
}

bool GameCore::linkObjects(const Matrix43* offset, ObjectHandle slave, ObjectHandle master)
{
    GameObject* follower = slave.get();
    if (!follower)
        return logger_->error("Can't link game objects: set slave model first");
    GameObject* leader = master.get();
    // A master handle that leads to no object is a request to unlink, not an error: the slave's
    // link is cleared and the command succeeds. Only a missing slave fails.
    if (!leader) {
        follower->link.clear();
        return true;
    }
    Matrix43 local{};
    if (offset)
        local = *offset;
    return follower->link.set(leader, "", local);
}

// The report flag decides only whether a miss is logged; the result is an empty handle either way.
// A null name is never looked up.
ObjectHandle GameCore::findParticle(const char* name, bool report)
{
    Scene* scene = saveGame_->currentScene();
    const ObjectHandle found = scene && name ? scene->findNamed(Scene::List::Particles, name) : ObjectHandle();
    if (found.empty() && report)
        logger_->error("Can't find particle with name [%s]", name ? name : "");
    return found;
}

bool GameCore::object_voice(ObjectHandle object, const char* voice)
{
    Model* model = voiceModelOf(object);
    // The message prints the handle's raw value as eight hex digits, so a value of 26 appears as
    // 0000001A.
    if (!model)
        return logger_->error("object_voice: Can't find model link [%08X] object", object.value());
    // The model answers with a number, and only one above zero counts as success; exactly 0.0
    // gives false without a message from here.
    return model->voice(voice) > 0.0;
}

bool GameCore::test_voice(ObjectHandle object)
{
    Model* model = voiceModelOf(object);
    if (!model)
        return logger_->error("test_voice: Can't find model link [%08X] object", object.value());
    return model->isVoicePlaying();
}

bool GameCore::stop_voice(ObjectHandle object)
{
    Model* model = voiceModelOf(object);
    if (!model)
        return logger_->error("stop_voice: Can't find model link [%08X] object", object.value());
    // Success means the model was found, whether or not a voice was playing.
    model->releaseVoice();
    return true;
}
