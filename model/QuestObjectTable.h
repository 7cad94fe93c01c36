#pragma once
// The per-quest object table: for each quest name, the list of object records
// the quest logic keeps for it. Entries are sorted by name, bytewise, and found
// by bisection; an entry stays where it is in memory while others are added.

#include <algorithm>
#include <cstring>
#include <memory>
#include <string_view>
#include <vector>

template <class Record>
struct QuestObjectList {
    static constexpr std::size_t NameSize = 128;
    std::vector<Record> records;
    char name[NameSize] = {};
};

template <class Record>
class QuestObjectTable {
public:
    using List = QuestObjectList<Record>;

    // The entry of that quest, a new empty one at its sorted place when there is
    // none. Names are matched as stored: their first 127 characters. One entry
    // serves the empty name, kept last.
    List& findOrAdd(std::string_view name)
    {
        name = name.substr(0, List::NameSize - 1);
        if (name.empty()) {
            if (emptyEntry_)
                return *entries_.back();
            emptyEntry_ = true;
            return *entries_.emplace_back(std::make_unique<List>());
        }
        const auto named = entries_.end() - (emptyEntry_ ? 1 : 0);
        const auto place = std::lower_bound(entries_.begin(), named, name,
                                            [](const std::unique_ptr<List>& entry, std::string_view wanted) {
                                                return std::string_view(entry->name) < wanted;
                                            });
        if (place != named && std::string_view((*place)->name) == name)
            return **place;
        auto created = std::make_unique<List>();
        std::memcpy(created->name, name.data(), name.size());
        return **entries_.insert(place, std::move(created));
    }

    std::size_t size() const { return entries_.size(); }
    const List& at(std::size_t index) const { return *entries_[index]; }

private:
    std::vector<std::unique_ptr<List>> entries_;
    bool emptyEntry_ = false;
};

// The table's find-or-add under its specified name.
template <class Record>
QuestObjectList<Record>& questTableFindOrAdd(QuestObjectTable<Record>& table, std::string_view name)
{
    return table.findOrAdd(name);
}
