/*
 * Binds the quest logic to Lua as the class "Quest" and publishes one instance as the global
 * "quest". The bound functions are thin and forward to the logic or its stack, which hold all the
 * state. Scripts use them from both sides: they start quests, events and actions, which queue
 * commands, and the "quest_" functions called for those commands and conditions read their object
 * and arguments back from the stack's current entry. Queued commands run only in a pass of the
 * stack, which "run" can start.
 */
#include "story/QuestScript.h"

#include <string>

#include "core/Logger.h"
#include "script/bind/Bind.h"
#include "story/QuestLogic.h"

namespace {

// A boolean property over one bit of the quest logic's flags.
template <uint32_t Bit>
void flagProperty(bind::Class<QuestLogic>& cls, const char* name)
{
    // The bit is a template argument, so the lambdas need no capture. With Bit 8 and flags 10 the
    // property reads true; setting it to false leaves 2.
    cls.property(
        name, [](const QuestLogic& logic) { return (logic.flags() & Bit) != 0; },
        [](QuestLogic& logic, bool on) { logic.setFlag(Bit, on); });
}

} // namespace

void registerQuestScript(lua_State* state, QuestLogic& logic)
{
    bind::Class<QuestLogic> cls(state, "Quest");
    // Read-only for scripts: assigning logs an error and changes nothing. While a quest selected
    // from a condition waits for the evaluation to end, this still gives the name of the old one.
    cls.property(
        "name", [](const QuestLogic& self) { return self.context().name; },
        [](QuestLogic&, const std::string&) {
            engineLog().gameError("Can't set quest name directly: use setQuest function instead");
        });
    // The three properties share the logic's flags word, which is saved with the game, so loading
    // replaces what scripts have set.
    flagProperty<QuestLogic::Debug>(cls, "debug");
    // Decides what "run" passes to the stack: when on, commands go through "quest_cmd" instead of
    // their own functions.
    flagProperty<QuestLogic::Global>(cls, "global");
    flagProperty<QuestLogic::DebugTraceRun>(cls, "debug_trace_run");

    // The getters for state, tag, action and mode go through objectState, so merely asking creates
    // a missing record and applies its model link. "defined" creates nothing and has to be asked
    // first if the difference matters. "setState" and "setTag" only store a number, while
    // "setAction" also switches the model's action items.
    cls.method("classof", [](QuestLogic&) { return std::string("Quest"); })
        .method("object", [](QuestLogic& self) { return self.stack().current().object; })
        .method("arg1", [](QuestLogic& self) { return self.stack().current().args[0]; })
        .method("arg2", [](QuestLogic& self) { return self.stack().current().args[1]; })
        .method("arg3", [](QuestLogic& self) { return self.stack().current().args[2]; })
        .method("test", [](QuestLogic& self) { return self.stack().entries().empty(); })
        .method("run", [](QuestLogic& self) { return self.stack().continueRun(self.globalFunction()); })
        .method("begin", [](QuestLogic& self, const std::string& name) { return self.selectQuest(name.c_str()); })
        .method("event", [](QuestLogic& self, const std::string& name) { return self.callEvent(name.c_str()); })
        .method("action",
                [](QuestLogic& self, const std::string& object, const std::string& action) {
                    // An empty object name arrives here as an empty string, never as null, so it
                    // does not mean all objects. For those there are "init", which warns about
                    // objects without the action, and "recall", which passes over them.
                    return self.actionForObject(object.c_str(), action.c_str());
                })
        .method("init", [](QuestLogic& self, const std::string& action) { return self.actionForAll(action.c_str(), true); })
        .method("recall",
                [](QuestLogic& self, const std::string& action) { return self.actionForAll(action.c_str(), false); })
        .method("setState", [](QuestLogic& self, const std::string& quest, const std::string& object,
                               int value) { self.objectState(quest, object).state = value; })
        .method("setTag", [](QuestLogic& self, const std::string& quest, const std::string& object,
                             int value) { self.objectState(quest, object).tag = value; })
        .method("setAction", [](QuestLogic& self, const std::string& quest, const std::string& object,
                                int value) { self.setAction(quest, object, value); })
        .method("setMode",
                [](QuestLogic& self, const std::string& quest, const std::string& object, const std::string& mode) {
                    // Cut to 63 characters, the limit read() uses for a mode. The mode selects
                    // actions: after setting "angry", the next "talk" on this object looks for
                    // "talk=angry" before "talk".
                    self.objectState(quest, object).mode = mode.substr(0, QuestObjectState::MaxMode);
                })
        .method("setNumber", [](QuestLogic& self, const std::string& quest, const std::string& object, int index,
                                float value) { self.setNumber(quest, object, index, value); })
        .method("getState", [](QuestLogic& self, const std::string& quest,
                               const std::string& object) { return self.objectState(quest, object).state; })
        .method("getTag", [](QuestLogic& self, const std::string& quest,
                             const std::string& object) { return self.objectState(quest, object).tag; })
        .method("getAction", [](QuestLogic& self, const std::string& quest,
                                const std::string& object) { return self.objectState(quest, object).action; })
        .method("getMode", [](QuestLogic& self, const std::string& quest,
                              const std::string& object) { return self.objectState(quest, object).mode; })
        .method("getNumber", [](QuestLogic& self, const std::string& quest, const std::string& object,
                                int index) { return self.number(quest, object, index); })
        .method("defined", [](QuestLogic& self, const std::string& quest,
                              const std::string& object) { return self.findObjectState(quest, object) != nullptr; })
        .method("push", [](QuestLogic& self, const std::string& name, const std::string& arg1,
                           const std::string& arg2) { self.pushCommand(name, arg1, arg2, 0); })
        .method("push_noindex", [](QuestLogic& self, const std::string& name, const std::string& arg1,
                                   const std::string& arg2) { self.pushCommand(name, arg1, arg2, 1); })
        .method("push_function",
                [](QuestLogic& self, const std::string& name) { return self.stack().pushFunction(name.c_str()); })
        .method("pop_function",
                [](QuestLogic& self, const std::string& name) { return self.stack().popFunction(name.c_str()); })
        .method("test", [](QuestLogic& self, const std::string& name) { return self.stack().hasBackup(name); })
        .method("add_target", [](QuestLogic& self, const std::string& name) { return self.stack().addTarget(name); })
        .method("clear_target", [](QuestLogic& self) { self.stack().clearTargets(); });
    // The global refers to the caller's logic, not to a copy, so scripts and engine work on the
    // same quest state.
    bind::setGlobal(state, "quest", &logic);
}
