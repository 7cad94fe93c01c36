// The commands of a dialog's phrases and the dialog's alias table: which scene
// object a command's name stands for and where each model looks.

#include <algorithm>
#include <cmath>

#include "core/CoreServices.h"
#include "core/GameCore.h"
#include "core/Logger.h"
#include "core/TextUtils.h"
#include "core/Time.h"
#include "model/Model.h"
#include "scene/Scene.h"
#include "scene/camera/CameraStack.h"
#include "script/ScriptEngine.h"
#include "script/ScriptEvent.h"
#include "sound/Sound.h"
#include "sound/SoundBuffer.h"
#include "sound/SoundCore.h"
#include "story/Dialog.h"

namespace {

constexpr int32_t EffectChannel = 0;
constexpr int32_t VoiceChannel = 1;
// Longest argument, in characters, that callScript passes on; the rest of the text is cut off.
constexpr std::size_t MaxScriptArgument = 127;

// The model behind the handle, or null when the handle yields no object or one of another kind;
// the kind test is what makes the cast valid.
Model* dialogModelOf(ObjectHandle handle)
{
    GameObject* found = handle.get();
    return found && found->kind() == GameObjectKind::Model ? static_cast<Model*>(found) : nullptr;
}

bool isKind(const DialogCommand& command, DialogCommandKind kind)
{
    return command.kind == static_cast<int32_t>(kind);
}

// The authored delay of a command, also while it runs.
double authoredDelay(const DialogCommand& command)
{
    // Undoes the mark executeCommand puts on a running command: -102.5 gives back 2.5. A delay
    // that is not negative is still the authored one.
    return command.delay < 0.0f ? -static_cast<double>(command.delay) - 100.0 : command.delay;
}

// The names a voice command plays under.
struct VoiceNames {
    std::string speaker;
    std::string line;
    std::string resource;
    std::string instance;
};

// Builds the names from the command's text, or from the phrase id when the text is empty. For
// "anna\hello" the resource is "anna\hello" and the instance is the dialog's name followed by
// ".hello". Starting, checking and ending a voice all derive the names here, so they address the
// same sound.
VoiceNames voiceNamesOf(const Dialog& dialog, const DialogProgram& program, const DialogCommand& command)
{
    VoiceNames names;
    Dialog::splitVoiceName(command.text.empty() ? program.id : command.text, names.speaker, names.line);
    names.resource = names.speaker + "\\" + names.line;
    names.instance = std::string(dialog.name()) + "." + names.line;
    return names;
}

// The command's index keeps two sound commands with the same text in one phrase apart. startSound
// and checkCommand must pass the same index, or the sound is not found again.
std::string soundInstanceOf(const Dialog& dialog, const DialogCommand& command, int index)
{
    return std::string(dialog.name()) + "." + command.text + "." + std::to_string(index);
}

bool soundPlaying(GameCore& game, const std::string& instance, int32_t channel)
{
    Sound* sound = game.findSound(instance.c_str(), channel);
    // A sound that can no longer be found counts as finished.
    return sound && sound->is(Sound::Playing);
}

void deleteSoundIfThere(GameCore& game, const std::string& instance, int32_t channel)
{
    if (game.findSound(instance.c_str(), channel))
        game.deleteSound(instance.c_str(), channel);
}

} // namespace

bool Dialog::splitVoiceName(std::string_view voice, std::string& speakerName, std::string& line)
{
    // Only the first backslash splits: "a\b\c" gives the speaker "a" and the line "b\c".
    const std::size_t slash = voice.find('\\');
    if (slash == std::string_view::npos) {
        speakerName.clear();
        line.clear();
        return engineLog().error("INVALID dialog phrase voice name [%s]", std::string(voice).c_str());
    }
    speakerName = std::string(voice.substr(0, slash));
    line = std::string(voice.substr(slash + 1));
    return true;
}

// Runs one command and records the outcome in the command itself: Invalid after a failure, Done
// when it took effect at once, or a negative delay while a voice or sound plays on. DialogProgram
// reads these states to decide whether the phrase may end.
bool Dialog::executeCommand(const CurrentTime& time, bool skipMode, DialogProgram& program, int index,
                            DialogCommand& command)
{
    GameCore& game = GameCore::instance();
    // Resolved before the kind is known, so even a command that makes no use of its object can add
    // a default alias. In still frame mode the handle is empty, which makes the animation commands
    // below fail.
    const ObjectHandle handle = resolveCommandObject(command);
    const double elapsed = time.game.time - program.startedAt;
    const char* text = command.text.c_str();
    const char* kindName = dialogCommandKindName(command.kind);
    bool ok = true;
    bool keepsRunning = false;
    switch (static_cast<DialogCommandKind>(command.kind)) {
    case DialogCommandKind::Camera: {
        CameraStack stack;
        if (!stack.parse(command.text)) {
            ok = engineLog().dialogError("Can't get command camera stack data");
            break;
        }
        // Without a current camera the stack has nowhere to run; the command is still done.
        game.cameraCommand(stack, time);
        // The bit lets finish clear the camera stack. DontRestoreCameraBit keeps it from being
        // set, so the camera stays as the command left it.
        if (!(flags & DontRestoreCameraBit))
            flags |= CameraChangedBit;
        break;
    }
    case DialogCommandKind::Voice:
        keepsRunning = true;
        // Skipping starts no voice; the command then keeps both its kind and its delay.
        if (!skipMode)
            ok = startVoice(program, command, handle);
        break;
    case DialogCommandKind::Anim:
    case DialogCommandKind::Face: {
        const bool body = isKind(command, DialogCommandKind::Anim);
        if (handle.empty()) {
            ok = engineLog().dialogError(body ? "Can't play animation on zero object"
                                              : "Can't play face animation on zero object");
            break;
        }
        Model* model = dialogModelOf(handle);
        if (!model) {
            GameObject* found = handle.get();
            ok = engineLog().dialogError(body ? "Can't play animation for non-model object [%s]"
                                              : "Can't play face animation for non-model object [%s]",
                                         found ? found->name() : "NULL");
            break;
        }
        ok = body ? model->sequence(text) : model->face_sequence(text);
        // Only a body animation that started updates the model at once; a face animation does not.
        if (ok && body)
            model->updateImmediately(time);
        break;
    }
    case DialogCommandKind::Teleport:
        ok = game.teleportObject(text, handle);
        if (ok) {
            if (Model* model = dialogModelOf(handle))
                model->updateImmediately(time);
        }
        break;
    case DialogCommandKind::Hide:
    case DialogCommandKind::Show:
        // An empty text is passed on as null rather than as an empty name.
        ok = game.customizeObject(command.text.empty() ? nullptr : text, handle,
                                  isKind(command, DialogCommandKind::Show));
        break;
    case DialogCommandKind::Script:
        ok = callScript(command, handle);
        break;
    case DialogCommandKind::Look:
        // Goes by the alias name instead of the handle, so it also works in still frame mode. The
        // result is not used: the command is done even if the look could not be set.
        setLook(command.object, command.text);
        break;
    case DialogCommandKind::Sound:
        keepsRunning = true;
        if (!skipMode)
            ok = startSound(command, handle, index);
        break;
    case DialogCommandKind::Play:
    case DialogCommandKind::Stop:
        ok = game.playObject(handle, isKind(command, DialogCommandKind::Play));
        break;
    case DialogCommandKind::Reset:
        ok = game.resetObject(handle);
        break;
    default:
        ok = false;
        break;
    }
    if (!ok) {
        engineLog().dialogError("%3.1f#FAILED>>>    %s:%s[[DLG_CMD]](%i)>  #%s>> %s(%s)", elapsed, name(),
                                label_.c_str(), phrase, command.object.c_str(), kindName, text);
        // The program's loops pass over Invalid commands, so a failed one is not tried again.
        command.kind = static_cast<int32_t>(DialogCommandKind::Invalid);
        return false;
    }
    engineLog().dialogInfo("%3.1f#%20s >> %20s(%s)\t\t\t>>>  %s:%s[[DLG_CMD]](%i)>", elapsed, command.object.c_str(),
                           kindName, text, name(), label_.c_str(), phrase);
    // A running command is marked through its delay: 2.5 becomes -102.5 and 0 becomes -100.
    // Without the added 100 a delay of 0 would not turn negative, and the command would be started
    // again on each update.
    if (!keepsRunning)
        command.kind = static_cast<int32_t>(DialogCommandKind::Done);
    else if (!skipMode)
        command.delay = -(std::fabs(command.delay) + 100.0f);
    return true;
}

bool Dialog::startVoice(DialogProgram& program, DialogCommand& command, ObjectHandle handle)
{
    GameCore& game = GameCore::instance();
    const VoiceNames names = voiceNamesOf(*this, program, command);
    // Raised before the voice is tried, with the same speaker and line that the finish event gets
    // later.
    raise(OnSubtitleStarted, names.speaker, names.line, true);
    bool ok = true;
    // With an object the voice is played by that object, which then becomes the speaker. Without
    // one it plays as a plain sound under the instance name and the speakers stay as they are.
    if (!handle.empty()) {
        GameObject* found = handle.get();
        if (found && found->kind() != GameObjectKind::Model) {
            ok = engineLog().dialogError("Can't play voice [%s] for not-model object [%s]", names.resource.c_str(),
                                         found->name());
        } else if (game.object_voice(handle, names.resource.c_str())) {
            previousSpeaker = speaker;
            speaker = handle;
        } else {
            ok = engineLog().error("Can't play voice [%s] for object [%s]", names.resource.c_str(),
                                   command.object.c_str());
        }
    } else if (!game.playSound(VoiceChannel, names.instance.c_str(), names.resource.c_str(), 0)) {
        ok = engineLog().error("Can't play voice [%s]", names.resource.c_str());
    }
    // A subtitle that started ends with its failed voice.
    if (!ok)
        raise(OnSubtitleFinished, names.speaker, names.line, true);
    return ok;
}

bool Dialog::startSound(DialogCommand& command, ObjectHandle handle, int index)
{
    GameCore& game = GameCore::instance();
    const std::string instance = soundInstanceOf(*this, command, index);
    if (!game.playSound(EffectChannel, instance.c_str(), command.text.c_str(), 0))
        return engineLog().error("Can't play sound [%s] for object [%s]", command.text.c_str(), command.object.c_str());
    // The link to the object is an extra: if the sound can't be found here, the command still
    // counts as started.
    if (!handle.empty()) {
        if (Sound* sound = game.findSound(instance.c_str(), EffectChannel))
            game.linkObjects(nullptr, sound->handle(), handle);
    }
    return true;
}

// Calls the script function named by the first word of the text, with "dlg_" in front. "open door
// 2" calls dlg_open with the argument "door 2", and "open" alone passes "nul". A text that begins
// with a blank is not split. The arguments are the dialog's name, the resource's name, the text
// argument and, when the handle yields an object, that object's name.
bool Dialog::callScript(const DialogCommand& command, ObjectHandle handle)
{
    const std::string& text = command.text;
    const std::size_t blank = text.find(' ');
    const bool split = blank != std::string::npos && blank != 0;
    const std::string function = split ? text.substr(0, blank) : text;
    const std::string argument = split ? text.substr(blank + 1, MaxScriptArgument) : std::string("nul");
    ScriptEvent call("dlg_" + function, {name(), slot_.entry.name, argument});
    if (GameObject* found = handle.get())
        call.addArgument(found->name());
    return manager_.scripts().postEvent(call, "dialog call");
}

// Gives a muted voice the time it would have taken, so the dialog keeps its pace without sound.
// With an authored delay of 2 and a buffer of 3.5 the hold lasts until 5.5 after the phrase's
// start. Without a buffer the length is 0, and a voice started on time is not held.
bool Dialog::voiceHeld(const DialogCommand& command, const std::string& resource, double elapsed) const
{
    SoundCore& sound = GameCore::instance().sound();
    const bool muted = !sound.device() || sound.channelFactor(VoiceChannel) <= 0.0f;
    if (!muted)
        return false;
    double length = 0.0;
    {
        // The inner block limits the lock to the buffer's lookup and the reading of its duration.
        SoundLock hold(sound);
        if (SoundBuffer* buffer = sound.getBuffer(VoiceChannel, resource.c_str()))
            length = buffer->getDuration();
    }
    return elapsed >= 0.0 && elapsed < authoredDelay(command) + length;
}

void Dialog::completeVoice(DialogCommand& command, ObjectHandle object, const std::string& speakerName,
                           const std::string& line, const std::string& instance)
{
    GameCore& game = GameCore::instance();
    // Must follow the same split as startVoice: an object's voice is stopped through the object, a
    // plain one is deleted by its instance name.
    if (!object.empty())
        game.stop_voice(object);
    else
        deleteSoundIfThere(game, instance, VoiceChannel);
    raise(OnSubtitleFinished, speakerName, line, true);
    command.kind = static_cast<int32_t>(DialogCommandKind::Done);
    engineLog().dialogInfo("Dialog: Stopped voice [%s]", instance.c_str());
}

// Looks after a command that runs, told by its negative delay, and marks it Done once its voice or
// sound is over. When forced it no longer asks whether the sound still plays but ends it.
void Dialog::checkCommand(DialogProgram& program, int index, DialogCommand& command, const CurrentTime& time,
                          bool forced)
{
    if (command.delay >= 0.0f)
        return;
    GameCore& game = GameCore::instance();
    const ObjectHandle handle = resolveCommandObject(command);
    const double elapsed = time.game.time - program.startedAt;
    if (isKind(command, DialogCommandKind::Voice)) {
        const VoiceNames names = voiceNamesOf(*this, program, command);
        // Comes before the forced test, so stopping a phrase gets past a muted voice's hold only
        // through cutVoice.
        if (voiceHeld(command, names.resource, elapsed))
            return;
        if (!forced) {
            const bool playing =
                handle.empty() ? soundPlaying(game, names.instance, VoiceChannel) : game.test_voice(handle);
            if (playing)
                return;
        }
        // A voice that ended by itself takes this path too, so its subtitle gets its finish event
        // either way.
        completeVoice(command, handle, names.speaker, names.line, names.instance);
    } else if (isKind(command, DialogCommandKind::Sound)) {
        const std::string instance = soundInstanceOf(*this, command, index);
        if (!forced && soundPlaying(game, instance, EffectChannel))
            return;
        deleteSoundIfThere(game, instance, EffectChannel);
        command.kind = static_cast<int32_t>(DialogCommandKind::Done);
        engineLog().dialogInfo("Dialog: Stopped sound [%s]", instance.c_str());
    }
}

// Ends a running voice without asking voiceHeld. Voices not yet started and commands that are
// already done are left alone.
void Dialog::cutVoice(DialogProgram& program, DialogCommand& command)
{
    if (!isKind(command, DialogCommandKind::Voice) || command.delay >= 0.0f)
        return;
    const VoiceNames names = voiceNamesOf(*this, program, command);
    completeVoice(command, resolveCommandObject(command), names.speaker, names.line, names.instance);
}

DialogAlias Dialog::makeDefaultAlias(std::string_view aliasName, bool report) const
{
    GameCore& game = GameCore::instance();
    const std::string wanted(aliasName);
    // Until a script sets something else, the alias bears the object's own name and looks
    // automatically.
    DialogAlias item{wanted, wanted, {}, DialogAlias::Auto, {}};
    // Particles are searched first, so one hides an object of the same name; it gets no look.
    item.handle = game.findParticle(wanted.c_str(), false);
    if (!item.handle.empty()) {
        item.look = DialogAlias::None;
        return item;
    }
    item.handle = game.findObject(wanted.c_str(), report);
    // A model with a look distance of 0 starts without a look. If no object is found, the alias is
    // still returned, with an empty handle.
    if (Model* model = dialogModelOf(item.handle); model && model->lookDistance == 0.0f)
        item.look = DialogAlias::None;
    return item;
}

ObjectHandle Dialog::resolveCommandObject(const DialogCommand& command)
{
    // An empty handle stands for no object: a voice then plays as a plain sound and a sound is not
    // linked.
    if (command.object.empty() || GameCore::instance().effectiveCameraMode() == cameramode::Stillframe)
        return {};
    return resolveAlias(command.object, true);
}

ObjectHandle Dialog::resolveAlias(std::string_view aliasName, bool report)
{
    // Aliases hold what their saved record can: longer names are cut.
    const std::string_view key = aliasName.substr(0, Q7DialogData::MaxName);
    auto place = aliasPlace(key);
    if (place != aliases_.end() && place->alias == key)
        return place->handle;
    // The place found by bisection keeps the table sorted. The new alias is stored even when no
    // object was found, so later calls return the same empty handle without searching again.
    return aliases_.insert(place, makeDefaultAlias(key, report))->handle;
}

// Binds a name to an object and then sets its look. A name already in use keeps its object and is
// reported, but the look is still applied to it.
void Dialog::alias(const char* object, const char* aliasName, const char* look)
{
    if (!object && !aliasName) {
        engineLog().gameError("Alias name and object empty");
        return;
    }
    if (!object) {
        engineLog().gameError("Can't create empty alias [%s]=[]", aliasName);
        return;
    }
    if (!aliasName) {
        engineLog().gameError("Alias name empty for object [%s", object);
        return;
    }
    const std::string_view key = std::string_view(aliasName).substr(0, Q7DialogData::MaxName);
    auto place = aliasPlace(key);
    if (place != aliases_.end() && place->alias == key) {
        engineLog().dialogError("Can't add dialog alias ([%s]->[%s]): alias already used with object [%s]", aliasName,
                                object, place->object.c_str());
    } else {
        DialogAlias item = makeDefaultAlias(std::string_view(object).substr(0, Q7DialogData::MaxName), true);
        // The default alias bears the object's name. It has to take the alias name before it goes
        // in, because the place was found for that name.
        item.alias = std::string(key);
        aliases_.insert(place, std::move(item));
    }
    setLook(key, look ? look : "");
}

bool Dialog::setLook(std::string_view name, std::string_view mode)
{
    const std::string_view aliasName = name.substr(0, Q7DialogData::MaxName);
    const ObjectHandle handle = resolveAlias(aliasName, true);
    // Aliases without an object share the empty handle, so going on would change whichever of them
    // comes first in the table.
    if (handle.empty())
        return engineLog().dialogError("Required object [%s] to execute LOOK dialog command",
                                       std::string(aliasName).c_str());
    if (!dialogModelOf(handle)) {
        GameObject* found = handle.get();
        return engineLog().dialogError("Can't set look for non-model object [%s]",
                                       found ? found->name() : std::string(aliasName).c_str());
    }
    const std::string lowered = asciiLowerCase(mode.substr(0, Q7DialogData::MaxName));
    // Finds the first alias with this handle, which may bear another name when several stand for
    // one object. getFocusTarget searches the same way, so both use the same record. The search
    // can't fail, as resolveAlias has just returned a handle from the table.
    const auto holder = std::find_if(aliases_.begin(), aliases_.end(),
                                     [handle](const DialogAlias& item) { return item.handle == handle; });
    if (lowered == "none") {
        holder->look = DialogAlias::None;
    } else if (lowered == "auto") {
        // The old target text stays in the record, but getFocusTarget ignores it unless the look
        // is Target.
        holder->look = DialogAlias::Auto;
    } else {
        holder->look = DialogAlias::Target;
        holder->target = lowered;
    }
    return true;
}

bool Dialog::getFocusTarget(Matrix43& out, ObjectHandle model) const
{
    // Aliases of names no object answered hold handle 0: no model looks through them.
    if (model.empty())
        return false;
    const auto holder = std::find_if(aliases_.begin(), aliases_.end(),
                                     [model](const DialogAlias& item) { return item.handle == model; });
    // Only an explicit target is answered here; for None and Auto the caller gets false and out is
    // not touched.
    if (holder == aliases_.end() || holder->look != DialogAlias::Target)
        return false;
    return GameCore::instance().get_pose(out, holder->target.c_str(), "bip01 head", 12);
}
