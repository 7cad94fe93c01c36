/*
 * Plays one label of a dialog resource phrase by phrase and saves and restores that progress.
 * Dialog::update drives it: when no program runs, playLabel steps to the next phrase and hands its
 * commands to the DialogProgram, whose update executes and checks them through the owning dialog
 * until the phrase ends. A negative phrase number means that nothing plays, and EndProgramBit
 * marks an end or skip program that stop and skip must not interrupt. play has to come first, and
 * playLabel leaves playback through finish, which also gives the camera back.
 */
#include "story/Dialog.h"

#include <algorithm>

#include "core/DataStream.h"
#include "core/GameCore.h"
#include "core/Logger.h"
#include "core/StreamIO.h"
#include "core/Time.h"
#include "scene/Scene.h"
#include "scene/camera/CameraCore.h"
#include "scene/camera/CameraStackBlender.h"
#include "script/ScriptEngine.h"
#include "script/ScriptEvent.h"
#include "story/QuestData.h"
#include "story/SaveGame.h"

namespace {

std::string dialogObjectName(const DialogSlot& slot, std::string_view label)
{
    return std::string(slot.entry.name) + "." + std::string(label);
}

} // namespace

// A startedAt of 0 makes running() true at once, while the clock and the phrase's start event wait
// for the first update. The run-time states go into the copied commands, so the resource's own
// list stays as authored.
void DialogProgram::start(const std::vector<DialogCommand>& list, std::string_view phraseId, float delay)
{
    commands = list;
    id = std::string(phraseId.substr(0, Q7DialogData::MaxName));
    startedAt = 0.0;
    duration = delay;
}

void DialogProgram::update(const CurrentTime& time)
{
    if (startedAt < 0.0)
        return;
    const double now = time.game.time;
    if (startedAt == 0.0) {
        owner_.raise(Dialog::OnPhraseStarted);
        // The tiny offset keeps startedAt off 0, which means not yet timed, when the game clock
        // itself reads 0. At ordinary clock values it also makes elapsed negative in this call, so
        // the commands first run on a later update.
        startedAt = now + 1e-10;
        end = Pending;
    }
    const double elapsed = now - startedAt;
    if (elapsed < 0.0)
        return;
    if (elapsed <= end) {
        bool pending = false;
        for (std::size_t i = 0; i < commands.size(); ++i) {
            DialogCommand& command = commands[i];
            if (command.kind == static_cast<int32_t>(DialogCommandKind::Invalid) ||
                command.kind == static_cast<int32_t>(DialogCommandKind::Done))
                continue;
            // A running command carries a negative delay, so it never waits here and goes straight
            // on to checkCommand.
            if (command.delay > elapsed) {
                pending = true;
                continue;
            }
            if (command.delay >= 0.0f)
                owner_.executeCommand(time, false, *this, static_cast<int>(i), command);
            owner_.checkCommand(*this, static_cast<int>(i), command, time, false);
            if (command.kind != static_cast<int32_t>(DialogCommandKind::Done))
                pending = true;
        }
        // Fixes the end once: if the last command completes at 4.0 and the phrase's delay is 1.5,
        // end becomes 5.5. Setting duration to -1 keeps later passes from pushing the end further
        // out.
        if (!pending && duration >= 0.0) {
            end = elapsed + duration;
            duration = -1.0;
        }
    }
    // With a delay of 0 the end just set equals elapsed, so the phrase finishes in the same update
    // as its last command.
    if (elapsed >= end) {
        startedAt = -1.0;
        owner_.raise(Dialog::OnPhraseFinished);
    }
}

void DialogProgram::stop(const CurrentTime& time)
{
    if (startedAt < 0.0)
        return;
    for (std::size_t i = 0; i < commands.size(); ++i) {
        DialogCommand& command = commands[i];
        if (command.kind == static_cast<int32_t>(DialogCommandKind::Invalid) ||
            command.kind == static_cast<int32_t>(DialogCommandKind::Done))
            continue;
        if (command.delay < 0.0f) {
            // Even a forced check leaves a muted voice alone while its hold lasts, so cutVoice
            // follows to end it. If the check did complete the voice, its kind is Done and
            // cutVoice does nothing, which keeps the subtitle's finish event from being raised
            // twice.
            owner_.checkCommand(*this, static_cast<int>(i), command, time, true);
            owner_.cutVoice(*this, command);
        } else {
            // Commands that have not begun run now whatever their delay, in list order. In skip
            // mode voices and sounds are not started.
            owner_.executeCommand(time, true, *this, static_cast<int>(i), command);
        }
    }
    startedAt = -1.0;
    owner_.raise(Dialog::OnPhraseFinished);
}

// Drops the phrase silently: unlike stop, it completes no command and raises no event.
void DialogProgram::release()
{
    commands.clear();
    id.clear();
    startedAt = -1.0;
}

std::unique_ptr<Dialog> Dialog::create(DialogSlot& slot, DialogDataManager& manager, Scene& scene,
                                       std::string_view label)
{
    const auto& entry = slot.entry;
    // An unavailable entry still passes once its header is loaded; push applies the same test.
    if (entry.has(ResourceEntryBase::unavailable) && !entry.has(ResourceEntryBase::headerLoaded)) {
        entry.reportError("resource is invalid");
        return nullptr;
    }
    return std::make_unique<Dialog>(slot, manager, scene, label);
}

Dialog::Dialog(DialogSlot& slot, DialogDataManager& manager, Scene& scene, std::string_view label)
    : GameObject(dialogObjectName(slot, label.substr(0, Q7DialogData::MaxName)).c_str()),
      label_(label.substr(0, Q7DialogData::MaxName)), slot_(slot), manager_(manager), scene_(scene),
      program_(std::make_unique<DialogProgram>(*this))
{
}

Dialog::~Dialog()
{
    // The slot's list holds a plain pointer to this dialog, so it must be taken out before the
    // object goes.
    if (flags & PushedBit)
        slot_.removeReferrer(this);
}

ObjectHandle Dialog::ownerHandle() const
{
    return scene_.handle();
}

bool Dialog::push()
{
    if (flags & PushedBit)
        return engineLog().error("Can't push dialog [%s] twice", name());
    const auto& entry = slot_.entry;
    const auto& referrers = slot_.referrers;
    const bool invalid = entry.has(ResourceEntryBase::unavailable) && !entry.has(ResourceEntryBase::headerLoaded);
    // The list is searched as well as the flag, because pop and the destructor rely on PushedBit
    // alone to tell whether there is an entry to remove.
    const bool listed = std::find(referrers.begin(), referrers.end(), this) != referrers.end();
    if (invalid || listed) {
        if (invalid)
            engineLog().resourceError("Can't push %s: resourse [%s] is invalid", entry.kindName(), entry.name);
        else
            engineLog().resourceError("Can't push %s [%s] to %s [%s]: Already registered", entry.referrerName(), name(),
                                      entry.kindName(), entry.name);
        return engineLog().error("Can't push %s instance to %s resource repository", entry.kindName(),
                                 entry.referrerName());
    }
    slot_.addReferrer(this);
    flags |= PushedBit;
    return true;
}

bool Dialog::pop(int32_t)
{
    if (!(flags & PushedBit))
        return engineLog().error("Can't pop dialog [%s]: push first", name());
    slot_.removeReferrer(this);
    flags &= ~PushedBit;
    return true;
}

bool Dialog::release()
{
    program_->release();
    aliases_.clear();
    return true;
}

bool Dialog::play(int32_t start)
{
    if (phrase >= 0)
        return engineLog().gameError("Dialog[%s]: Can't play: Stop first", name());
    // playLabel raises the number before it uses it: play(3) stores 2, and the next update starts
    // phrase 3. play(1) stores 0, which already counts as playing.
    phrase = start - 1;
    raise(OnStarted);
    return true;
}

bool Dialog::stop()
{
    if (phrase < 0)
        return engineLog().error("Can't stop dialog: play first");
    if (flags & EndProgramBit)
        return false;
    const CurrentTime now(-1.0);
    program_->stop(now);
    // Stopping tells playLabel to jump to the end phrase, or to finish when the label has none.
    // The running phrase is stopped first, because starting the end program overwrites its
    // commands.
    phrase = Stopping;
    playLabel(true, now);
    return true;
}

bool Dialog::skip()
{
    if (flags & EndProgramBit)
        return false;
    // Between play and the first update no program runs yet, so a skip there changes nothing and
    // still returns true.
    if (program_->running() && !playLabel(true, CurrentTime(-1.0)))
        return engineLog().gameError("Can't skip phrase [%i] in dialog [%s]", phrase, name());
    return true;
}

bool Dialog::update(const CurrentTime& time)
{
    if (phrase < 0)
        return true;
    CurrentTime local = time;
    do {
        // After the last phrase playLabel finishes the dialog and returns true with no program
        // running; the update below then does nothing and the loop ends on the negative phrase.
        if (!program_->running() && !playLabel(false, local))
            return false;
        program_->update(local);
        if (program_->running())
            return true;
        // The next phrase starts within this call on no elapsed time.
        local = CurrentTime::withDelta(local, 0.0);
    } while (phrase >= 0);
    return true;
}

// In normal mode steps to the next phrase and starts it. In skip mode stays on the current phrase
// and replaces its program with the end or skip program. Missing data, a missing label or, in
// normal mode, an empty one finishes the dialog, so it can't stay stuck in play.
bool Dialog::playLabel(bool skipMode, const CurrentTime& time)
{
    if (!skipMode) {
        ++phrase;
        flags &= ~EndProgramBit;
    } else if (phrase == 0) {
        phrase = 1;
    }
    const Q7DialogData* data = DialogDataManager::data(slot_);
    if (!data) {
        finish(time);
        return engineLog().dialogError("Can't read dialog [%s] data", name());
    }
    const DialogLabel* found = data->findLabel(label_);
    if (!found) {
        finish(time);
        return engineLog().dialogError("Can't play dialog [%s] label %s: Label not found", name(), label_.c_str());
    }
    const int32_t count = static_cast<int32_t>(found->phrases.size());
    if (!skipMode && count == 0) {
        finish(time);
        return engineLog().dialogError("Can't play dialog [%s] label %s: Label is EMPTY", name(), label_.c_str());
    }
    // The end phrase is an ordinary last entry, so normal playback reaches it too. With three
    // phrases of which the last is "#end", stop during phrase 1 jumps to 3, and the next step to 4
    // finishes the dialog.
    const bool hasEnd = count > 0 && found->phrases.back().id == "#end";
    if (phrase == Stopping) {
        if (!hasEnd) {
            finish(time);
            return false;
        }
        phrase = count;
    }
    if (phrase > count || phrase < 1) {
        finish(time);
        return true;
    }
    const DialogPhrase& current = found->phrases[static_cast<std::size_t>(phrase - 1)];
    // Tested before the skip mode, so that a stopped dialog plays its end commands instead of
    // looking for skip commands.
    if (phrase == count && hasEnd) {
        flags |= EndProgramBit;
        program_->start(current.commands, current.id, current.delay);
    } else if (!skipMode) {
        program_->start(current.commands, current.id, current.delay);
    } else {
        program_->stop(time);
        if (!current.skipCommands.empty()) {
            program_->start(current.skipCommands, current.id, 0.0f);
            // Blocks another skip or stop until the next normal step clears the bit. Without skip
            // commands the bit stays clear and the next update simply moves on.
            flags |= EndProgramBit;
        } else {
            engineLog().dialogInfo("Warning: Can't play skip phrase %i in dialog [%s]: Skip program NOT defined",
                                   phrase, name());
        }
    }
    return true;
}

void Dialog::finish(const CurrentTime& time)
{
    // The program stops first, so a phrase still running raises its finish event before the
    // dialog's own.
    program_->stop(time);
    phrase = Finished;
    raise(OnFinished);
    restoreCamera(time);
}

void Dialog::restoreCamera(const CurrentTime& time)
{
    // Set by a camera command unless DontRestoreCameraBit forbids it, and cleared when the next
    // play raises OnStarted.
    if (!(flags & CameraChangedBit))
        return;
    GameCore& game = GameCore::instance();
    if (game.saveGame().loading() || game.restoringSavedGame())
        return;
    // The camera is that of the game's current scene, which need not be the dialog's own scene.
    Scene* current = game.currentScene();
    CameraCore* camera = current ? current->camera() : nullptr;
    if (camera && !camera->stackBlender().empty())
        camera->stackBlender().clear(time);
}

void Dialog::raise(Event event, std::string_view speakerName, std::string_view line, bool subtitle)
{
    // Comes before the handler test, so the bit is cleared even when no script listens to the
    // event.
    if (event == OnStarted)
        flags &= ~CameraChangedBit;
    if (event == OnPhraseStarted)
        engineLog().dialogInfo("--------- phrase %i -------", phrase);
    const std::string& handlerName = handlers_[event];
    if (handlerName.empty()) {
        engineLog().dialogInfo("%s (skip event)", EventNames[event]);
        return;
    }
    ScriptEvent posted(handlerName, {name()});
    if (subtitle) {
        posted.addArgument(speakerName);
        posted.addArgument(line);
    }
    manager_.scripts().postEvent(posted, EventNames[event]);
}

bool Dialog::setHandler(Event event, std::string_view handlerName)
{
    // The same limit that read applies, so an accepted name can be loaded again. An empty name
    // switches the event off.
    if (handlerName.size() > MaxHandlerName)
        return false;
    handlers_[event] = std::string(handlerName);
    return true;
}

const DialogAlias* Dialog::findAlias(std::string_view aliasName) const
{
    const auto place = std::lower_bound(aliases_.begin(), aliases_.end(), aliasName,
                                        [](const DialogAlias& item, std::string_view key) { return item.alias < key; });
    return place != aliases_.end() && place->alias == aliasName ? &*place : nullptr;
}

// The place of the alias or, for an unknown name, where to insert it so that the table stays
// sorted. Callers must compare the name themselves.
std::vector<DialogAlias>::iterator Dialog::aliasPlace(std::string_view aliasName)
{
    return std::lower_bound(aliases_.begin(), aliases_.end(), aliasName,
                            [](const DialogAlias& item, std::string_view key) { return item.alias < key; });
}

// The saved record. Texts are limited so that every record written reads back.
int Dialog::write(DataStream& stream)
{
    // The order of the fields has to match read. The running program is not part of the record.
    questio::Cursor out(stream);
    if (!out.put(phrase) || !out.put(flags) || !out.put(static_cast<int32_t>(aliases_.size())))
        return out.status();
    for (const DialogAlias& item : aliases_) {
        if (!out.putLong(item.alias) || !out.putLong(item.object) || !out.putLong(item.target) ||
            !out.put(item.handle.value()) || !out.put(item.look))
            return out.status();
    }
    if (!out.put(speaker.value()) || !out.put(previousSpeaker.value()))
        return out.status();
    for (const std::string& handlerName : handlers_) {
        if (!out.put(static_cast<int32_t>(handlerName.size())))
            return out.status();
        const int length = static_cast<int>(handlerName.size());
        // The text goes out as raw bytes after its length, without a terminator; a short write
        // counts as a failure.
        if (length > 0 && !out.step(stream.write(handlerName.data(), length) == length ? length : -1))
            return out.status();
    }
    return out.status();
}

int Dialog::read(DataStream& stream)
{
    questio::Cursor in(stream);
    int32_t savedPhrase = 0, aliasCount = 0;
    uint32_t savedFlags = 0, speakerValue = 0, previousValue = 0;
    std::vector<DialogAlias> savedAliases;
    std::array<std::string, 6> savedHandlers;
    if (!in.value(savedPhrase) || !in.value(savedFlags) || !in.value(aliasCount))
        return in.status();
    const int left = stream.size() - stream.tell();
    // An alias takes more than one byte, so a count above the bytes left can't be true. The test
    // keeps a damaged count from causing a huge allocation.
    if (aliasCount < 0 || aliasCount > left)
        return -1;
    savedAliases.resize(static_cast<std::size_t>(aliasCount));
    for (DialogAlias& item : savedAliases) {
        uint32_t handleValue = 0;
        if (!in.longText(item.alias, Q7DialogData::MaxName) || !in.longText(item.object, Q7DialogData::MaxName) ||
            !in.longText(item.target, Q7DialogData::MaxName) || !in.value(handleValue) || !in.value(item.look))
            return in.status();
        item.handle = ObjectHandle(handleValue);
    }
    // Aliases are looked up by bisection: a table out of order is refused.
    const bool ordered =
        std::adjacent_find(savedAliases.begin(), savedAliases.end(), [](const DialogAlias& a, const DialogAlias& b) {
            // The >= also refuses duplicates, which the alias table never holds.
            return a.alias >= b.alias;
        }) == savedAliases.end();
    if (!ordered)
        return -1;
    if (!in.value(speakerValue) || !in.value(previousValue))
        return in.status();
    for (std::string& handlerName : savedHandlers) {
        int32_t length = 0;
        if (!in.value(length))
            return in.status();
        if (length < 0 || static_cast<std::size_t>(length) > MaxHandlerName || length > stream.size() - stream.tell())
            return -1;
        handlerName.assign(static_cast<std::size_t>(length), '\0');
        if (length > 0 && !in.step(stream.read(handlerName.data(), length) == length ? length : -1))
            return in.status();
    }
    // From here on nothing can fail; everything before went into locals. As the program is dropped
    // below, a dialog saved during phrase 2 goes on with phrase 3 at its next update.
    phrase = savedPhrase;
    // Whether the dialog is in its slot's list is the live state, not the saved one.
    flags = (savedFlags & ~PushedBit) | (flags & PushedBit);
    aliases_ = std::move(savedAliases);
    speaker = ObjectHandle(speakerValue);
    previousSpeaker = ObjectHandle(previousValue);
    handlers_ = std::move(savedHandlers);
    program_->release();
    return in.status();
}
