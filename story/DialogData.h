#pragma once
// The decoded content of one ".dlg" file: labels sorted by name, each a list of
// phrases, each phrase a timed list of commands with the commands that replace
// them when the phrase is skipped.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

class DataStream;

// What a dialog command does. Done is a run-time state only, never stored.
enum class DialogCommandKind : int32_t {
    Invalid = 0,
    Camera = 1,
    Voice = 2,
    Anim = 3,
    Face = 4,
    Teleport = 5,
    Hide = 6,
    Show = 7,
    Script = 8,
    Look = 9,
    Sound = 10,
    Play = 11,
    Stop = 12,
    Reset = 13,
    Done = 15,
};

// The kind's name in traces; "-- invalid command --" outside 1..13.
const char* dialogCommandKindName(int32_t kind);

struct DialogCommand {
    int32_t kind = 0;
    // Seconds after the phrase's start; a running copy holds -(|delay| + 100).
    float delay = 0.0f;
    // Object name or alias, at most 127 characters.
    std::string object;
    std::string text;
};

struct DialogPhrase {
    // At most 127 characters; "#end" marks the end phrase of its label.
    std::string id;
    // Seconds the phrase keeps running after its last command completed.
    float delay = 0.0f;
    std::vector<DialogCommand> commands;
    std::vector<DialogCommand> skipCommands;
};

struct DialogLabel {
    std::string name;
    std::vector<DialogPhrase> phrases;
};

struct Q7DialogData {
    // Longest label name, phrase id and command object.
    static constexpr std::size_t MaxName = 127;

    std::vector<DialogLabel> labels;

    ~Q7DialogData();

    // Reads a whole file; null with a negative status when any part is damaged (a
    // count negative or past the bytes left, a name, id or object over 127
    // characters, a delay that is negative or not finite, or a short read), both
    // failures logged.
    static std::unique_ptr<Q7DialogData> createFromHeader(DataStream& stream, const char* name, int& status);
    // The label of that name by bisection over the labels in byte order, or null.
    const DialogLabel* findLabel(std::string_view name) const;
    // Frees the labels.
    void releaseHeader(const char*) { labels.clear(); }
};
