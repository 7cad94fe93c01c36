#pragma once
// The one quest state of a game: the current quest's context, the quest stack
// of pending commands that run "quest_" script functions within a run budget,
// and the per-object state of every quest touched. Quest evaluation turns events
// and object actions into commands on the stack.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "script/bind/Lifetime.h"
#include "story/QuestData.h"

class DataStream;
class QuestDataManager;
class QuestLogic;
class ScriptEngine;

// One pending or running command, or the condition being tested.
struct QuestStackEntry {
    static constexpr std::size_t MaxText = 127;

    // 1-based position in the list it came from; 0 for "push", 1 for "push_noindex".
    int32_t index = 0;
    std::string name;
    std::array<std::string, 3> args;
    std::string object;
    // The action key or event name that pushed the command.
    std::string context;
};

// Commands moved off the stack under a name, to be pushed back later.
struct QuestBackupRecord {
    std::string name;
    std::vector<QuestStackEntry> entries;
};

// The state of one quest object in one quest.
struct QuestObjectState {
    static constexpr std::size_t MaxMode = 63;

    std::string name;
    std::string mode;
    int32_t state = 0;
    int32_t tag = 0;
    // 0 or above enables the object's model link, below 0 disables it.
    int32_t action = -1;
    std::array<float, 3> numbers{};
};

struct QuestDataEntry {
    std::string name;
    std::vector<QuestObjectState> objects;  // sorted by name
};

class QuestLogicStack {
public:
    static constexpr uint32_t Running = 4;
    static constexpr uint32_t Popping = 8;

    explicit QuestLogicStack(QuestLogic& logic) : logic_(logic) {}

    // One pass: runs commands from the top while budget is left. False when there
    // is no budget or a pass is under way.
    bool run(bool global);
    // Grants one command of budget and runs a pass unless one is under way.
    bool continueRun(bool global);
    // Records the current entry under every target name.
    void journal();
    // Moves the top of the stack, down to the nearest "push" entry, into the
    // backup record of that name.
    bool popFunction(const char* name);
    // Puts the named backup record back on the stack and drops it.
    bool pushFunction(const char* name);
    bool hasBackup(std::string_view name) const;
    // Inserts a target (cut to 127 characters); false when it was present.
    bool addTarget(std::string_view name);
    void clearTargets() { targets_.clear(); }
    void clearRepository() { repository_.clear(); }

    void push(QuestStackEntry entry) { entries_.push_back(std::move(entry)); }
    // Drops the entries, the backup records and the current entry's texts.
    void clear();

    // The saved block: counter, flags, entries bottom first, backup records and
    // the current entry (the targets are not saved). Bytes moved, or negative.
    int write(DataStream& stream) const;
    // Reads a whole block before it replaces anything: a damaged one changes
    // nothing. The running and popping bits are not restored, so a stack saved
    // during a pass runs again.
    int read(DataStream& stream);
    // Takes over another stack's state; the targets stay.
    void adopt(QuestLogicStack&& other);

    int32_t counter() const { return counter_; }
    void setCounter(int32_t counter) { counter_ = counter; }
    uint32_t flags() const { return flags_; }
    // Bottom first: the last entry is the top.
    const std::vector<QuestStackEntry>& entries() const { return entries_; }
    const std::vector<QuestBackupRecord>& repository() const { return repository_; }
    const std::vector<std::string>& targets() const { return targets_; }
    QuestStackEntry& current() { return current_; }
    const QuestStackEntry& current() const { return current_; }

private:
    QuestLogic& logic_;
    int32_t counter_ = 0;
    uint32_t flags_ = 0;
    std::vector<QuestStackEntry> entries_;
    std::vector<QuestBackupRecord> repository_;  // sorted by name
    std::vector<std::string> targets_;          // sorted, no duplicates
    QuestStackEntry current_;
};

// Scripts reach it as the global "quest".
class QuestLogic : public bind::Lifetime {
public:
    static constexpr uint32_t Debug = 2;
    static constexpr uint32_t DebugTraceRun = 4;
    static constexpr uint32_t Global = 8;

    QuestLogic(QuestDataManager& data, ScriptEngine& scripts);
    QuestLogic(const QuestLogic&) = delete;
    QuestLogic& operator=(const QuestLogic&) = delete;

    QuestLogicStack& stack() { return stack_; }
    const QuestLogicStack& stack() const { return stack_; }
    // Whether commands run through "quest_cmd".
    bool globalFunction() const { return (flags_ & Global) != 0; }
    uint32_t flags() const { return flags_; }
    void setFlag(uint32_t bit, bool on) { flags_ = on ? (flags_ | bit) : (flags_ & ~bit); }
    const QuestRecord& context() const { return context_; }

    // Calls the entry's "quest_" function (or "quest_cmd" with its name when
    // `global`), or tests it as a condition. False only when it is not defined.
    bool callScript(const QuestStackEntry& entry, bool test, bool global);
    // Pushes a script's command on top, with the current entry's object and context.
    void pushCommand(std::string_view name, std::string_view arg1, std::string_view arg2, int32_t index);
    // Makes a quest current and empties the backup repository. Asked while an
    // evaluation runs (from a condition), the quest is built at once, for the
    // result, and made current when the outermost evaluation ended: the
    // evaluation finishes on the quest it started with.
    bool selectQuest(const char* name);

    // Quest evaluation. Conditions are script functions; one that resets or
    // restores the quest state ends the evaluation: nothing more is tested or
    // pushed, and the content it walked is kept until it returns.
    bool callEvent(const char* name);
    bool actionForObject(const char* object, const char* action);
    bool actionForAll(const char* action, bool report);
    bool doObjectAction(const QuestObjectGroup& group, const char* action, const char* object, bool report);
    bool runAction(const QuestAction& action, const std::string& object);
    bool rulesHold(const QuestCase& item, const std::string& object, const std::string& context, int caseIndex);
    bool runCase(const QuestCase& item, const std::string& object, const std::string& context);

    // The record of an object in a quest, created with the entry when missing; a
    // new record has its model link applied once.
    QuestObjectState& objectState(std::string_view quest, std::string_view object);
    // Stores the action value and applies the record's model link.
    void setAction(std::string_view quest, std::string_view object, int32_t action);
    // Switches the action items of the record's model in the current scene: the
    // record "model:item" the item (or every item when the model has no such
    // item), the record "model" every item; on at an action of 0 or above, off
    // below. Records named "action." have no model.
    void applyModelLink(const QuestObjectState& record);
    // Applies the model links of the current quest's records of that model.
    void refreshModelLinks(std::string_view model);
    // The record when both exist; creates nothing.
    const QuestObjectState* findObjectState(std::string_view quest, std::string_view object) const;
    const std::vector<QuestDataEntry>& questData() const { return data_; }
    bool setNumber(std::string_view quest, std::string_view object, int index, float value);
    float number(std::string_view quest, std::string_view object, int index);

    // The saved quest state: flags, the current quest's name, the stack and the
    // object states. Bytes moved, or negative; a damaged block changes nothing.
    // A quest no file holds any more is logged and the read answers 1.
    int write(DataStream& stream) const;
    int read(DataStream& stream);

    // The game's reset: object states back to their defaults, then the context,
    // the stack's entries, the repository and the object states released; the
    // counter, the flags and the targets stay.
    void reset();
    void release();

private:
    class Evaluation;
    // A quest selected while an evaluation ran, waiting for it to end.
    struct Selection {
        QuestRecord context;
        std::string name;
    };

    bool tracing() const;
    QuestDataEntry& dataEntry(std::string_view quest);
    void applySelection(Selection selection);
    // Releases the context's events and groups; while an evaluation walks them
    // they are kept until it ends, and it stops.
    void dropContext();
    void endEvaluation();

    QuestDataManager& questData_;
    ScriptEngine& scripts_;
    uint32_t flags_ = 0;
    QuestRecord context_;
    QuestLogicStack stack_{*this};
    std::vector<QuestDataEntry> data_;  // sorted by name
    // Evaluations under way (they nest through scripts).
    int evaluating_ = 0;
    // Counts the drops of the context: an evaluation that sees it change stops.
    uint32_t drops_ = 0;
    std::vector<QuestRecord> dropped_;
    std::optional<Selection> selection_;
};
