/*
 * Runs quest commands from a stack as script functions and keeps the selected quest's context and
 * the stored state of its objects. Commands run from the top of the stack while a counter allows
 * it, and sequences can be set aside by name in a repository and put back later. Selecting or
 * dropping a quest while conditions are being evaluated is handled so that the content in use
 * survives until endEvaluation(). The name lists are searched by bisection, so they must stay
 * sorted.
 */
#include "story/QuestLogic.h"

#include <algorithm>
#include <type_traits>

#include "core/CoreServices.h"
#include "core/Logger.h"
#include "script/ScriptEngine.h"
#include "story/QuestDataManager.h"

namespace {

std::string cutQuestText(std::string_view text, std::size_t length) { return std::string(text.substr(0, length)); }

// The place of a name in a list sorted by byte order of `name`.
template <class List>
auto sortedPlace(List& list, std::string_view name)
{
    return std::lower_bound(list.begin(), list.end(), name,
                            [](const auto& item, std::string_view wanted) { return std::string_view(item.name) < wanted; });
}

// Inserts at the place the search found, which keeps the list sorted. The new item is
// value-initialised before it gets its name.
template <class List>
auto& findOrInsert(List& list, std::string_view name)
{
    auto place = sortedPlace(list, name);
    if (place == list.end() || place->name != name) {
        place = list.insert(place, typename std::remove_reference_t<List>::value_type{});
        place->name = std::string(name);
    }
    return *place;
}

template <class List>
auto* findSorted(List& list, std::string_view name)
{
    auto place = sortedPlace(list, name);
    return place != list.end() && place->name == name ? &*place : nullptr;
}

bool questLog() { return (engineDebugFlags() & debugflags::QuestLog) != 0; }

} // namespace

// The counter is the number of commands still allowed to run. The Running flag stops a script
// function from starting a second loop inside this one; such a call only raises the counter, and
// this loop picks it up.
bool QuestLogicStack::run(bool global)
{
    if (counter_ == 0 || (flags_ & Running))
        return false;
    flags_ |= Running;
    while (counter_ > 0) {
        // An empty stack cancels the remaining count, so commands pushed later do not run on an
        // old allowance.
        if (entries_.empty()) {
            counter_ = 0;
            break;
        }
        // The entry leaves the stack before its function runs, so commands that the function
        // pushes land on top of the rest and run next.
        current_ = std::move(entries_.back());
        entries_.pop_back();
        journal();
        // The function may test conditions, which change the current entry.
        const std::string name = current_.name;
        const int32_t noted = counter_;
        if (!logic_.callScript(current_, false, global)) {
            // A failed command does not use up the count, so the next one runs in its place: 1
            // becomes 2 here and 1 again below. If the function changed the counter itself, for
            // example through continueRun(), nothing is added.
            if (counter_ == noted)
                ++counter_;
            engineLog().questError(
                "------------------------------- QUEST CRITICAL ERROR -----------------------------(%s)----",
                name.c_str());
        }
        --counter_;
        // "call" ends the loop even when the counter is above 0; what is left stays for the next
        // run.
        if (name == "call")
            break;
    }
    flags_ &= ~Running;
    return true;
}

// The counter is raised before the Running test, so a call from inside a running command still
// buys one more command although it returns false.
bool QuestLogicStack::continueRun(bool global)
{
    if ((logic_.flags() & QuestLogic::Debug) && questLog())
        engineLog().gameInfo("Q:run(%i cmds, %i commands on stack);", counter_, static_cast<int>(entries_.size()));
    ++counter_;
    if (flags_ & Running)
        return false;
    return run(global);
}

// Appends a copy of the command to the record of each target name. Commands A then B are stored in
// that order, and pushFunction() pushes B first and A on top, so they replay as A, B.
void QuestLogicStack::journal()
{
    for (const std::string& target : targets_)
        findOrInsert(repository_, target).entries.push_back(current_);
}

// Moves the top function from the stack into the repository under `name`, replacing an older
// record of that name. On an empty stack it still creates an empty record and returns true.
bool QuestLogicStack::popFunction(const char* name)
{
    const std::string key = cutQuestText(name ? name : "", QuestStackEntry::MaxText);
    if (flags_ & Popping)
        return engineLog().error("Can't pop function [%s] : Wait until current pop gone done", key.c_str());
    flags_ |= Popping;
    auto place = sortedPlace(repository_, key);
    if (place != repository_.end() && place->name == key) {
        if (questLog())
            engineLog().info("Discard old function [%s]: Already in backup functions repository", key.c_str());
        // erase() returns the following position, which is still the sorted place for the new
        // record.
        place = repository_.erase(place);
    }
    QuestBackupRecord& record = *repository_.insert(place, QuestBackupRecord{key, {}});
    if (entries_.empty() && questLog())
        engineLog().questInfo("Warning: Can't pop commands [%s]: Stack is empty (create zero function backup)",
                              key.c_str());
    while (!entries_.empty()) {
        QuestStackEntry top = std::move(entries_.back());
        entries_.pop_back();
        if (questLog())
            engineLog().questInfo("POP quest function %s(%s,%s,%s)", top.name.c_str(), top.args[0].c_str(),
                                  top.args[1].c_str(), top.args[2].c_str());
        // The entry with index 0 ends the function and is moved as well. With indices 0, 1, 0, 1,
        // 2 from bottom to top, the upper three go and the lower two stay.
        const bool last = top.index == 0;
        record.entries.push_back(std::move(top));
        if (last)
            break;
    }
    flags_ &= ~Popping;
    return true;
}

bool QuestLogicStack::pushFunction(const char* name)
{
    const std::string key = cutQuestText(name ? name : "", QuestStackEntry::MaxText);
    auto place = sortedPlace(repository_, key);
    if (place == repository_.end() || place->name != key)
        return engineLog().error("Can't push quest stack function [%s]: backup functions repository lookup failed",
                                 key.c_str());
    // Taking from the back reverses the order in which popFunction() stored the entries, so the
    // stack gets its old order back.
    while (!place->entries.empty()) {
        QuestStackEntry& entry = place->entries.back();
        if (questLog())
            engineLog().questInfo("PUSH quest function %s(%s,%s,%s)", entry.name.c_str(), entry.args[0].c_str(),
                                  entry.args[1].c_str(), entry.args[2].c_str());
        entries_.push_back(std::move(entry));
        place->entries.pop_back();
    }
    // A backup can be pushed once; the name must be stored again before the next push.
    repository_.erase(place);
    return true;
}

// Cuts the name just as the storing functions do, otherwise a long name would never be found.
bool QuestLogicStack::hasBackup(std::string_view name) const
{
    return findSorted(repository_, name.substr(0, QuestStackEntry::MaxText)) != nullptr;
}

bool QuestLogicStack::addTarget(std::string_view name)
{
    const std::string key = cutQuestText(name, QuestStackEntry::MaxText);
    auto place = std::lower_bound(targets_.begin(), targets_.end(), key);
    if (place != targets_.end() && *place == key)
        return false;
    targets_.insert(place, key);
    return true;
}

// Targets, the counter and the Running flag are kept. If a command clears the stack while run() is
// looping, the loop finds it empty and sets the counter to 0 itself.
void QuestLogicStack::clear()
{
    entries_.clear();
    repository_.clear();
    current_.args = {};
}

QuestLogic::QuestLogic(QuestDataManager& data, ScriptEngine& scripts) : questData_(data), scripts_(scripts) {}

bool QuestLogic::tracing() const { return (flags_ & Debug) && questLog(); }

// `test` takes precedence over `global`. The "quest_" prefix counts toward MaxText, so a very long
// command name loses its end.
bool QuestLogic::callScript(const QuestStackEntry& entry, bool test, bool global)
{
    const std::string function = cutQuestText("quest_" + entry.name, QuestStackEntry::MaxText);
    bool result = false;
    if (test)
        result = scripts_.test(function.c_str());
    else if (global)
        result = scripts_.run("quest_cmd", function.c_str());
    else
        result = scripts_.run(function.c_str());
    if (tracing())
        engineLog().questInfo("%s> %s(%s,%s,%s)=%s", global ? "QGlobalCall" : "QCall", entry.name.c_str(),
                              entry.args[0].c_str(), entry.args[1].c_str(), entry.args[2].c_str(),
                              result ? "TRUE" : "FALSE");
    return result;
}

// The new command inherits object and context from the current entry, so follow-up commands act
// for the same object. The third argument is left empty.
void QuestLogic::pushCommand(std::string_view name, std::string_view arg1, std::string_view arg2, int32_t index)
{
    const QuestStackEntry& current = stack_.current();
    stack_.push(QuestStackEntry{index,
                                cutQuestText(name, QuestCommand::MaxName),
                                {std::string(arg1), std::string(arg2), std::string()},
                                current.object,
                                current.context});
}

bool QuestLogic::selectQuest(const char* name)
{
    Selection selection;
    // buildQuest() sets the name only on a match, so presetting it keeps the old context name when
    // the quest is not found.
    selection.context.name = context_.name;
    selection.name = cutQuestText(name ? name : "", QuestRecord::MaxName);
    const bool built = questData_.buildQuest(selection.context, name);
    if (!built)
        engineLog().gameError("Can't select quest [%s]: Quest NOT found", name ? name : "");
    // During an evaluation the change waits for endEvaluation(), and a later selection replaces
    // one that is waiting. A failed build is applied too, with empty events and groups.
    if (evaluating_ > 0)
        selection_ = std::move(selection);
    else
        applySelection(std::move(selection));
    return built;
}

void QuestLogic::applySelection(Selection selection)
{
    context_ = std::move(selection.context);
    // dataEntry() creates the quest's entry if there is none yet, in which case there are no
    // objects to link.
    for (const QuestObjectState& record : dataEntry(selection.name).objects)
        applyModelLink(record);
    stack_.clearRepository();
}

// Empties the context but keeps its name, and cancels a waiting selection. During an evaluation
// the old content moves to dropped_, where its elements stay alive for the code still reading
// them.
void QuestLogic::dropContext()
{
    ++drops_;
    selection_.reset();
    QuestRecord content;
    content.events = std::move(context_.events);
    content.groups = std::move(context_.groups);
    context_.events.clear();
    context_.groups.clear();
    if (evaluating_ > 0)
        dropped_.push_back(std::move(content));
}

void QuestLogic::endEvaluation()
{
    dropped_.clear();
    if (selection_) {
        // Taken out and reset before it is applied, so no selection is still waiting while
        // applySelection() runs.
        Selection selection = std::move(*selection_);
        selection_.reset();
        applySelection(std::move(selection));
    }
}

QuestDataEntry& QuestLogic::dataEntry(std::string_view quest)
{
    return findOrInsert(data_, quest.substr(0, QuestRecord::MaxName));
}

// Creates the record when it is missing. The search comes first so that the model link is applied
// here only for a new record.
QuestObjectState& QuestLogic::objectState(std::string_view quest, std::string_view object)
{
    auto& objects = dataEntry(quest).objects;
    const std::string_view name = object.substr(0, QuestRecord::MaxName);
    if (QuestObjectState* found = findSorted(objects, name))
        return *found;
    QuestObjectState& created = findOrInsert(objects, name);
    applyModelLink(created);
    return created;
}

void QuestLogic::setAction(std::string_view quest, std::string_view object, int32_t action)
{
    QuestObjectState& record = objectState(quest, object);
    record.action = action;
    applyModelLink(record);
}

// Unlike objectState(), this creates nothing and gives null for an unknown quest or object.
const QuestObjectState* QuestLogic::findObjectState(std::string_view quest, std::string_view object) const
{
    const QuestDataEntry* entry = findSorted(data_, quest.substr(0, QuestRecord::MaxName));
    return entry ? findSorted(entry->objects, object.substr(0, QuestRecord::MaxName)) : nullptr;
}

// The index must be 0, 1 or 2. It is checked before objectState(), so a bad index does not leave a
// new record behind.
bool QuestLogic::setNumber(std::string_view quest, std::string_view object, int index, float value)
{
    if (index < 0 || index > 2)
        return engineLog().gameError("Can't set quest number: Invalid number index [%i] for quest [%s] object [%s]",
                                     index, std::string(quest).c_str(), std::string(object).c_str());
    objectState(quest, object).numbers[static_cast<std::size_t>(index)] = value;
    return true;
}

float QuestLogic::number(std::string_view quest, std::string_view object, int index)
{
    if (index < 0 || index > 2) {
        engineLog().gameError("Can't get quest number: Invalid number index [%i] for quest [%s] object [%s]", index,
                              std::string(quest).c_str(), std::string(object).c_str());
        return 0.0f;
    }
    // Reading a number also creates the object's record if it was missing.
    return objectState(quest, object).numbers[static_cast<std::size_t>(index)];
}

// The records are set to neutral values and linked before data_ is cleared, because afterwards
// there is nothing left to update the models from.
void QuestLogic::reset()
{
    for (QuestDataEntry& entry : data_) {
        for (QuestObjectState& object : entry.objects) {
            object.state = 0;
            object.tag = 0;
            object.action = -1;
            applyModelLink(object);
        }
    }
    dropContext();
    stack_.clear();
    data_.clear();
}

// Goes further than reset(), which keeps the context's name and the stack's targets.
void QuestLogic::release()
{
    reset();
    context_ = {};
    stack_.clearTargets();
}
