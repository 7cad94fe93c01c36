#pragma once
// The decoded content of ".quest" files: quests with their events and object
// groups, down to the commands that call "quest_" script functions. Also the
// stored form of one command, which the quest stack's save block reuses.

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/StreamIO.h"

class DataStream;

// One call of a script function, for commands and conditions alike. An empty
// argument is an absent one.
struct QuestCommand {
    static constexpr std::size_t MaxName = 63;

    std::string name;
    std::array<std::string, 3> args;
};

// One line of a case's rules: it holds when all its conditions hold.
struct QuestRuleLine {
    std::vector<QuestCommand> conditions;
};

struct QuestCase {
    std::string name;
    std::vector<QuestRuleLine> lines;
    std::vector<QuestCommand> commands;
};

// An action's key is the action name alone, or the name, "=" and an object mode.
struct QuestAction {
    std::string key;
    std::vector<QuestCase> cases;
};

// Objects sharing a table of actions; both lists are sorted by byte order.
struct QuestObjectGroup {
    std::vector<std::string> objects;
    std::vector<QuestAction> actions;
};

struct QuestEvent {
    std::string name;
    std::vector<QuestCommand> commands;
};

// One quest, and the layout of the current quest's context.
struct QuestRecord {
    static constexpr std::size_t MaxName = 127;

    std::string name;
    std::vector<QuestEvent> events;
    std::vector<QuestObjectGroup> groups;
};

// The quests of one ".quest" file, in file order.
struct Q7QuestData {
    // The size of the file's object name fields, terminator included.
    static constexpr std::size_t ObjectField = 128;

    std::vector<QuestRecord> quests;

    // Reads a whole file; null with a negative status when any part is damaged
    // (a name longer than its field, an object field without terminator, a count
    // past the bytes left, or a short read). A group's objects and actions are
    // sorted by byte order.
    static std::unique_ptr<Q7QuestData> createFromHeader(DataStream& stream, const char* name, int& status);
};

namespace questio {

// A 1-byte (short) or 2-byte (long) length and the bytes, no terminator. A read
// refuses a length over `maxLength`. Bytes moved, or negative.
int writeShortText(DataStream& stream, const std::string& text);
int readShortText(DataStream& stream, std::string& text, std::size_t maxLength);
int writeLongText(DataStream& stream, const std::string& text);
int readLongText(DataStream& stream, std::string& text, std::size_t maxLength);

// The command's name as a short text and its three arguments as long texts.
int writeCommand(DataStream& stream, const std::string& name, const std::array<std::string, 3>& args);
int readCommand(DataStream& stream, std::string& name, std::array<std::string, 3>& args);

// A count that cannot exceed the bytes left in the stream (each item takes one at least).
int readCount(DataStream& stream, uint32_t& count);

// Moves the pieces of a stored quest format in order. Each step answers false
// once any step failed; status() is the byte count, or that failure.
class Cursor {
public:
    explicit Cursor(DataStream& stream) : stream_(stream) {}
    int status() const { return status_; }
    DataStream& stream() { return stream_; }
    bool step(int result);

    template <class T>
    bool value(T& field)
    {
        return step(streamio::read(stream_, field));
    }
    template <class T>
    bool put(const T& field)
    {
        return step(streamio::write(stream_, field));
    }
    bool count(uint32_t& field) { return step(readCount(stream_, field)); }
    bool shortText(std::string& text, std::size_t maxLength) { return step(readShortText(stream_, text, maxLength)); }
    bool longText(std::string& text, std::size_t maxLength) { return step(readLongText(stream_, text, maxLength)); }
    bool putShort(const std::string& text) { return step(writeShortText(stream_, text)); }
    bool putLong(const std::string& text) { return step(writeLongText(stream_, text)); }
    bool command(std::string& name, std::array<std::string, 3>& args) { return step(readCommand(stream_, name, args)); }
    bool putCommand(const std::string& name, const std::array<std::string, 3>& args)
    {
        return step(writeCommand(stream_, name, args));
    }

    // A count and that many items, the list sized exactly to it.
    template <class T, class ReadItem>
    bool list(std::vector<T>& items, ReadItem readItem)
    {
        uint32_t total = 0;
        if (!count(total))
            return false;
        items.resize(total);
        for (T& item : items) {
            if (!readItem(item))
                return false;
        }
        return true;
    }
    template <class T, class WriteItem>
    bool putList(const std::vector<T>& items, WriteItem writeItem)
    {
        if (!put(static_cast<uint32_t>(items.size())))
            return false;
        for (const T& item : items) {
            if (!writeItem(item))
                return false;
        }
        return true;
    }

private:
    DataStream& stream_;
    int status_ = 0;
};

} // namespace questio

