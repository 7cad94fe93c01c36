#pragma once
// Writers for ".dlg" files and for the saved record of a dialog. `dialogFile`
// writes labels as the game expects them (names lower-cased, sorted in byte
// order); `dialogFileAsGiven` writes every field as given, and the count
// overrides write another count than the list holds, so that tests can build
// damaged and unsorted files as easily as good ones.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tools/packwriter/PackWriter.h"

namespace packwriter {

struct DialogCommandSpec {
    float delay = 0.0f;
    std::string object;
    int32_t kind = 0;
    std::string text;
};

struct DialogPhraseSpec {
    std::string id;
    float delay = 0.0f;
    std::vector<DialogCommandSpec> commands;
    std::vector<DialogCommandSpec> skipCommands;
    std::optional<int32_t> commandCount;
    std::optional<int32_t> skipCommandCount;
};

struct DialogLabelSpec {
    std::string name;
    std::vector<DialogPhraseSpec> phrases;
    std::optional<int32_t> phraseCount;
};

// Lengths are written from the text sizes (1 byte for names and ids, 2 for
// objects and texts), truncated to the field's width.
Bytes dialogFileAsGiven(const std::vector<DialogLabelSpec>& labels, std::optional<int32_t> labelCount = {});
Bytes dialogFile(std::vector<DialogLabelSpec> labels);

struct DialogAliasSpec {
    std::string alias;
    std::string object;
    std::string target;
    uint32_t handle = 0;
    int32_t look = 0;
};

struct DialogRecordSpec {
    int32_t phrase = -1;
    uint32_t flags = 0;
    std::vector<DialogAliasSpec> aliases;
    uint32_t speaker = 0;
    uint32_t previousSpeaker = 0;
    // onStarted, onFinished, onPhraseStarted, onPhraseFinished,
    // onSubtitleStarted, onSubtitleFinished.
    std::array<std::string, 6> handlers;
    std::optional<int32_t> aliasCount;
};

Bytes dialogRecord(const DialogRecordSpec& record);

} // namespace packwriter
