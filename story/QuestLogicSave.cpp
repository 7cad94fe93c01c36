// The quest state in saved games: the logic's flags and current quest, the quest
// stack and the object states, each read whole before it replaces the live state.

#include <utility>

#include "core/DataStream.h"
#include "core/Logger.h"
#include "core/StreamIO.h"
#include "story/QuestDataManager.h"
#include "story/QuestLogic.h"

namespace {

// The parts of the saved block.
class Block : public questio::Cursor {
public:
    using Cursor::Cursor;

    // The field order is the saved format: entry() below must read the same fields in the same
    // order.
    bool putEntry(const QuestStackEntry& entry)
    {
        return put(entry.index) && putCommand(entry.name, entry.args) && putShort(entry.object) &&
               putShort(entry.context);
    }
    // Object and context are read with a limit of MaxText, 127 characters.
    bool entry(QuestStackEntry& entry)
    {
        return value(entry.index) && command(entry.name, entry.args) &&
               shortText(entry.object, QuestStackEntry::MaxText) && shortText(entry.context, QuestStackEntry::MaxText);
    }
    bool putEntries(const std::vector<QuestStackEntry>& entries)
    {
        return putList(entries, [this](const QuestStackEntry& item) { return putEntry(item); });
    }
    bool entries(std::vector<QuestStackEntry>& entries)
    {
        return list(entries, [this](QuestStackEntry& item) { return entry(item); });
    }
};

} // namespace

// The && chain stops at the first part that fails. Its truth value is discarded because the
// cursor's status already carries the outcome. The order of the parts must match read().
int QuestLogicStack::write(DataStream& stream) const
{
    Block block(stream);
    static_cast<void>(block.put(counter_) && block.put(flags_) && block.putEntries(entries_) &&
        block.putList(repository_,
                      [&block](const QuestBackupRecord& record) {
                          return block.putLong(record.name) && block.putEntries(record.entries);
                      }) &&
        block.putEntry(current_));
    return block.status();
}

// Everything goes into locals first, and the members are assigned only after the last part was
// read.
int QuestLogicStack::read(DataStream& stream)
{
    Block block(stream);
    int32_t counter = 0;
    uint32_t flags = 0;
    std::vector<QuestStackEntry> entries;
    std::vector<QuestBackupRecord> repository;
    QuestStackEntry current;
    const bool ok = block.value(counter) && block.value(flags) && block.entries(entries) &&
                    block.list(repository,
                               [&block](QuestBackupRecord& record) {
                                   return block.longText(record.name, QuestStackEntry::MaxText) &&
                                          block.entries(record.entries);
                               }) &&
                    block.entry(current);
    if (!ok)
        return block.status();
    counter_ = counter;
    // Flags saved as 13 come back as 1, since 4 and 8 are masked out. A Running bit left set would
    // make run() refuse, as if a pass were under way.
    flags_ = flags & ~(Running | Popping);
    entries_ = std::move(entries);
    repository_ = std::move(repository);
    current_ = std::move(current);
    return block.status();
}

// Leaves logic_ and the targets alone. The other stack's lists are moved from, so it should not be
// used afterwards.
void QuestLogicStack::adopt(QuestLogicStack&& other)
{
    counter_ = other.counter_;
    flags_ = other.flags_;
    entries_ = std::move(other.entries_);
    repository_ = std::move(other.repository_);
    current_ = std::move(other.current_);
}

// The stack writes its block with a cursor of its own on the same stream, between the quest name
// and the object states; its result is passed to step().
int QuestLogic::write(DataStream& stream) const
{
    Block block(stream);
    static_cast<void>(block.put(flags_) && block.putShort(context_.name) && block.step(stack_.write(stream)) &&
        block.putList(data_, [&block](const QuestDataEntry& entry) {
            return block.putShort(entry.name) &&
                   block.putList(entry.objects, [&block](const QuestObjectState& object) {
                       return block.putLong(object.name) && block.putLong(object.mode) && block.put(object.state) &&
                              block.put(object.tag) && block.put(object.action) && block.put(object.numbers);
                   });
        }));
    return block.status();
}

int QuestLogic::read(DataStream& stream)
{
    Block block(stream);
    uint32_t flags = 0;
    std::string name;
    // A separate stack is needed because the stack's read replaces its own content as soon as its
    // block is good. If the object states after it were damaged, the live stack would already have
    // changed.
    QuestLogicStack stack(*this);
    std::vector<QuestDataEntry> data;
    const bool ok =
        block.value(flags) && block.shortText(name, QuestRecord::MaxName) && block.step(stack.read(stream)) &&
        block.list(data, [&block](QuestDataEntry& entry) {
            return block.shortText(entry.name, QuestRecord::MaxName) &&
                   block.list(entry.objects, [&block](QuestObjectState& object) {
                       return block.longText(object.name, QuestRecord::MaxName) &&
                              block.longText(object.mode, QuestObjectState::MaxMode) && block.value(object.state) &&
                              block.value(object.tag) && block.value(object.action) && block.value(object.numbers);
                   });
        });
    if (!ok)
        return block.status();

    flags_ = flags;
    stack_.adopt(std::move(stack));
    // The lists are taken in saved order without sorting. Searches by name rely on that order, so
    // write() has to save them sorted, as they are held.
    data_ = std::move(data);
    // Must come before buildQuest refills context_: an evaluation whose condition script caused
    // this read still walks the old events and groups, and learns from the drop that it has to
    // stop.
    dropContext();
    // By now the flags, stack and object states are already replaced, and they stay so when the
    // quest is not found. The answer 1 is positive, so callers do not take it for a damaged block.
    if (!questData_.buildQuest(context_, name.c_str())) {
        engineLog().questError("Can't restore quest [%s]: NOT FOUND", name.c_str());
        return 1;
    }
    return block.status();
}
