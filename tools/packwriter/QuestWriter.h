#pragma once
// Writer for ".quest" files: quests with events and object groups, written as
// given (names of any length, lists in the given order), so that tests can build
// damaged and unsorted files as easily as good ones.

#include <array>
#include <string>
#include <vector>

#include "tools/packwriter/PackWriter.h"

namespace packwriter {

struct QuestCommandSpec {
    std::string name;
    std::array<std::string, 3> args;
};

struct QuestCaseSpec {
    std::string name;
    // Each rule line is its list of conditions.
    std::vector<std::vector<QuestCommandSpec>> lines;
    std::vector<QuestCommandSpec> commands;
};

struct QuestActionSpec {
    std::string key;
    std::vector<QuestCaseSpec> cases;
};

struct QuestGroupSpec {
    // Each name fills a 128-byte field, zero-padded; a name of 128 bytes or more
    // leaves no terminator.
    std::vector<std::string> objects;
    std::vector<QuestActionSpec> actions;
};

struct QuestEventSpec {
    std::string name;
    std::vector<QuestCommandSpec> commands;
};

struct QuestSpec {
    std::string name;
    std::vector<QuestEventSpec> events;
    std::vector<QuestGroupSpec> groups;
};

// A 1-byte length (the low byte of the size) and the bytes.
void questShortText(ByteWriter& out, const std::string& text);
// A command: its name as a short text, its arguments as 16-bit-length texts.
void questCommand(ByteWriter& out, const QuestCommandSpec& command);
Bytes questFile(const std::vector<QuestSpec>& quests);

} // namespace packwriter
