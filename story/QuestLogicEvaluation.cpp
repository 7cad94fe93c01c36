// Quest evaluation: events and object actions of the current quest turned into
// commands on the quest stack, with conditions tested at once as script
// functions; the model links that switch models' action items.

#include <algorithm>
#include <span>
#include <string>

#include "core/GameCore.h"
#include "core/GameObject.h"
#include "core/Logger.h"
#include "model/Model.h"
#include "story/QuestLogic.h"

namespace {

// Needs group.actions sorted by key. The pointer returned points into the group, so it is good
// only as long as the group's content is; null means no action has exactly that key.
const QuestAction* findAction(const QuestObjectGroup& group, const std::string& key)
{
    auto place = std::lower_bound(group.actions.begin(), group.actions.end(), key,
                                  [](const QuestAction& action, const std::string& wanted) { return action.key < wanted; });
    // lower_bound stops at the first key not below the wanted one, which may be a different key or
    // the end, so both are checked.
    return place != group.actions.end() && place->key == key ? &*place : nullptr;
}

// The listing of a group's actions that follows an unknown-action warning.
void listActions(const QuestObjectGroup& group)
{
    const int count = static_cast<int>(group.actions.size());
    for (int n = 0; n < count; ++n)
        engineLog().warning("%i/%i)\t\t%30s", n, count, group.actions[static_cast<std::size_t>(n)].key.c_str());
}

// Pushes the commands last first, so that the first ends on top; each keeps its
// 1-based position as its index.
void pushCommands(QuestLogicStack& stack, const std::vector<QuestCommand>& commands, const std::string& object,
                  const std::string& context)
{
    // The index is unsigned, so it is tested before it is lowered. Three commands are pushed with
    // index 3, 2, 1, which leaves command 1 on top; an empty list pushes nothing.
    for (std::size_t n = commands.size(); n-- > 0;)
        stack.push(QuestStackEntry{static_cast<int32_t>(n + 1), commands[n].name, commands[n].args, object, context});
}

} // namespace

// An evaluation under way. Conditions run scripts, which may select, reset or
// restore quests: the outermost evaluation's end frees the content dropped
// during it and makes a quest selected during it current.
class QuestLogic::Evaluation {
public:
    // Each level takes its own copy of the drop count. A nested evaluation started after a drop
    // therefore goes on, while those begun before it stop.
    explicit Evaluation(QuestLogic& logic) : logic_(logic), drops_(logic.drops_) { ++logic_.evaluating_; }
    // The count is lowered first, so only the outermost evaluation reaches endEvaluation; an inner
    // one must not free content that an outer loop still walks.
    ~Evaluation()
    {
        if (--logic_.evaluating_ == 0)
            logic_.endEvaluation();
    }
    Evaluation(const Evaluation&) = delete;
    Evaluation& operator=(const Evaluation&) = delete;

    // False once the context it walks was dropped (the quest state was reset or restored).
    bool goesOn() const { return logic_.drops_ == drops_; }

private:
    QuestLogic& logic_;
    uint32_t drops_;
};

// Only queues the commands; none runs here. The result is true even for a case without commands.
bool QuestLogic::runCase(const QuestCase& item, const std::string& object, const std::string& context)
{
    if (tracing())
        engineLog().questInfo("RUN CASE [%s]", item.name.c_str());
    pushCommands(stack_, item.commands, object, context);
    return true;
}

// A case holds when any one of its lines holds, and a line holds when all its conditions do. With
// lines (A, B) and (C), a failing A skips B and goes on to C. A line without conditions holds at
// once; a case without lines does not hold. The case index serves only the trace.
bool QuestLogic::rulesHold(const QuestCase& item, const std::string& object, const std::string& context,
                           int caseIndex)
{
    const Evaluation evaluation(*this);
    for (std::size_t line = 0; line < item.lines.size(); ++line) {
        bool holds = true;
        for (const QuestCommand& condition : item.lines[line].conditions) {
            // The condition becomes the stack's current entry because its script reads
            // quest.object and quest.arg1 to arg3 from there. It overwrites the entry that was
            // current before.
            stack_.current() = QuestStackEntry{0, condition.name, condition.args, object, context};
            const bool held = callScript(stack_.current(), true, false);
            // Checked before the answer is used: after a drop, the answer belongs to a quest state
            // that is gone.
            if (!evaluation.goesOn())
                return false;
            if (!held) {
                holds = false;
                break;
            }
        }
        if (holds) {
            if (tracing())
                engineLog().questInfo("USE RULE [OR] line %i in [%s]%i case", static_cast<int>(line),
                                      item.name.c_str(), caseIndex);
            return true;
        }
    }
    return false;
}

// Pushes the commands of the first case whose rules hold, so case order is priority. True also
// when no case holds; false only when the context was dropped on the way.
bool QuestLogic::runAction(const QuestAction& action, const std::string& object)
{
    const Evaluation evaluation(*this);
    for (std::size_t n = 0; n < action.cases.size(); ++n) {
        const QuestCase& item = action.cases[n];
        const bool holds = rulesHold(item, object, action.key, static_cast<int>(n));
        // A false from rulesHold can mean either "no line held" or "context dropped". Without this
        // check a drop would lead on to testing the next case.
        if (!evaluation.goesOn())
            return false;
        if (!holds)
            continue;
        if (tracing())
            engineLog().questInfo("ACTION [%s] ->CASE [%s]%i", action.key.c_str(), item.name.c_str(),
                                  static_cast<int>(n));
        return runCase(item, object, action.key);
    }
    return true;
}

// Runs the action for one object, or for each object of the group when the object is null. False
// means the object is not in this group, or, with report set, that some object had no matching
// action. Without report a missing action is passed over and the result stays true. The object
// list must be sorted for the binary search.
bool QuestLogic::doObjectAction(const QuestObjectGroup& group, const char* action, const char* object, bool report)
{
    const std::string actionName = action ? action : "";
    if (object && !std::binary_search(group.objects.begin(), group.objects.end(), std::string(object)))
        return false;

    const Evaluation evaluation(*this);
    bool result = true;
    auto visit = [&](const std::string& name) {
        // The reference is used only to build the key, before any condition runs: a condition
        // script may create another record, and inserting into the vector can move this one.
        const QuestObjectState& state = objectState(context_.name, name);
        // For action "talk" and mode "angry" the key "talk=angry" is tried first, then plain
        // "talk". An empty mode tries "talk=" before "talk".
        const std::string key = actionName + "=" + state.mode;
        const QuestAction* found = findAction(group, key);
        if (!found)
            found = findAction(group, actionName);
        if (found) {
            if (tracing())
                engineLog().questInfo("----------------------------- OBJECT [%s] ---------Call action [%s]",
                                      name.c_str(), found->key.c_str());
            // The result is not needed: a drop of the context is noticed by the loop below through
            // goesOn.
            runAction(*found, name);
            return;
        }
        if (!report)
            return;
        if (object) {
            engineLog().warning("ERROR: Unknown quest action [%s] for object [%s]. Possible actions is:",
                                actionName.c_str(), name.c_str());
        } else {
            engineLog().warning("ERROR: Unknown quest action [%s] for objects:", actionName.c_str());
            const int count = static_cast<int>(group.objects.size());
            for (int n = 0; n < count; ++n)
                engineLog().warning("%i/%i)\t\t%30s", n, count, group.objects[static_cast<std::size_t>(n)].c_str());
            engineLog().warning("Possible actions is:");
        }
        listActions(group);
        result = false;
    };
    if (object) {
        visit(object);
    } else {
        for (auto name = group.objects.begin(); name != group.objects.end() && evaluation.goesOn(); ++name)
            visit(*name);
    }
    return result;
}

// Searches the groups from last to first and stops at the first that answers true, so a later
// group takes precedence. An object whose group lacks the action is still looked for in the
// earlier groups. A null object is looked up as the empty name, not as "all objects".
bool QuestLogic::actionForObject(const char* object, const char* action)
{
    const char* objectName = object ? object : "";
    if (tracing())
        engineLog().questInfo("Recall action [%s] for object [%s]", action ? action : "", objectName);
    const Evaluation evaluation(*this);
    // The span refers to the groups themselves, not to the context's vector, so the walk does not
    // depend on what context_ holds after a condition script changed it.
    const std::span<const QuestObjectGroup> groups(context_.groups);
    for (auto group = groups.rbegin(); group != groups.rend(); ++group) {
        if (doObjectAction(*group, action, objectName, true))
            return true;
        // After a drop the object is not unknown, so the warning below is skipped.
        if (!evaluation.goesOn())
            return false;
    }
    engineLog().warning("Q: Error:  Unknown object [%s] in quest [%s].", objectName, context_.name.c_str());
    return false;
}

bool QuestLogic::actionForAll(const char* action, bool report)
{
    if (tracing() && report)
        engineLog().questInfo("Recall action [%s] for all objects", action ? action : "");
    else if (tracing())
        engineLog().questInfo("Do action [%s] for all possible objects", action ? action : "");
    const Evaluation evaluation(*this);
    const std::span<const QuestObjectGroup> groups(context_.groups);
    bool any = false;
    // The call stands left of || so that it is made for each group; with the operands swapped, the
    // first true would skip the remaining groups. Commands pushed by later visits lie on top of
    // those from earlier ones.
    for (auto group = groups.rbegin(); group != groups.rend() && evaluation.goesOn(); ++group)
        any = doObjectAction(*group, action, nullptr, report) || any;
    if (!any && evaluation.goesOn())
        engineLog().warning("Q: Error:  Unknown object [%s] in quest [%s].", "", context_.name.c_str());
    return any;
}

// Takes the first event of that name and tests no conditions. No script runs while the event is in
// use, so no Evaluation is needed here.
bool QuestLogic::callEvent(const char* name)
{
    const std::string eventName = name ? name : "";
    if (tracing())
        engineLog().questInfo("Call quest event [%s]", eventName.c_str());
    auto event = std::find_if(context_.events.begin(), context_.events.end(),
                              [&](const QuestEvent& item) { return item.name == eventName; });
    if (event == context_.events.end())
        return engineLog().questError("Q: Error: Unknown event [%s] in quest [%s].", eventName.c_str(),
                                      context_.name.c_str());
    if (tracing())
        engineLog().questInfo("QEVENT> %s:%s()", context_.name.c_str(), event->name.c_str());
    pushCommands(stack_, event->commands, "", event->name);
    return true;
}

void QuestLogic::applyModelLink(const QuestObjectState& record)
{
    if (record.name.starts_with("action."))
        return;
    std::string_view model = record.name;
    std::string_view item;
    const std::size_t colon = model.find(':');
    // "chest:lid" gives model "chest" and item "lid", split at the first colon. A name starting
    // with a colon is taken whole as a model name, and "chest:" leaves the item empty, which means
    // every item.
    if (colon != std::string_view::npos && colon > 0) {
        item = model.substr(colon + 1);
        model = model.substr(0, colon);
    }
    const ObjectHandle handle = GameCore::instance().findObject(std::string(model).c_str(), false);
    auto* target = dynamic_cast<Model*>(handle.get());
    if (!target)
        return;
    ModelActionItems& items = target->actionItems();
    items.rebuild();
    // Only the Enabled bit changes; the item's other flags are kept. Action 0 switches on, -1 off.
    auto apply = [on = record.action >= 0](ModelActionItem& actionItem) {
        actionItem.flags = on ? (actionItem.flags | ModelActionItem::Enabled) : (actionItem.flags & ~ModelActionItem::Enabled);
    };
    if (ModelActionItem* named = item.empty() ? nullptr : items.find(item)) {
        apply(*named);
        return;
    }
    for (ModelActionItem& actionItem : items.items())
        apply(actionItem);
}

// The plain model record is applied first and the item records after it, so they can override it:
// "chest" at -1 and "chest:lid" at 0 leave just the lid enabled, if the model has that item.
void QuestLogic::refreshModelLinks(std::string_view model)
{
    const auto& objects = dataEntry(context_.name).objects;
    const std::string prefix = std::string(model).append(":").substr(0, QuestRecord::MaxName);
    auto byName = [](const QuestObjectState& item, std::string_view wanted) { return std::string_view(item.name) < wanted; };
    auto place = std::lower_bound(objects.begin(), objects.end(), model, byName);
    if (place != objects.end() && place->name == model)
        applyModelLink(*place);
    // A second search is needed because other names can sort between the two: "chest-old" comes
    // after "chest" but before "chest:lid". From here the names sharing the prefix are adjacent,
    // so the loop ends at the first that differs.
    place = std::lower_bound(objects.begin(), objects.end(), std::string_view(prefix), byName);
    for (; place != objects.end() && place->name.starts_with(prefix); ++place)
        applyModelLink(*place);
}
