/*
 * Serialises dialog labels with their phrases and commands, and separately the saved state of a
 * dialog. dialogFile normalises its labels and hands them to dialogFileAsGiven, which does the
 * writing. A count override changes just the stored number; the list behind it is still written in
 * full.
 */
#include "tools/packwriter/DialogWriter.h"

#include <algorithm>
#include <cctype>

namespace packwriter {

namespace {

// Length and text agree for up to 255 bytes, the most that one length byte can express.
void shortName(ByteWriter& out, const std::string& text)
{
    out.u8(static_cast<uint8_t>(text.size()));
    out.bytes(std::string_view(text).substr(0, 0xFF));
}

void longName(ByteWriter& out, const std::string& text)
{
    out.u16(static_cast<uint16_t>(text.size()));
    out.bytes(std::string_view(text).substr(0, 0xFFFF));
}

// An empty command takes 12 bytes: delay, a zero length, kind and another zero length.
void commandList(ByteWriter& out, const std::vector<DialogCommandSpec>& list, std::optional<int32_t> count)
{
    out.i32(count.value_or(static_cast<int32_t>(list.size())));
    for (const DialogCommandSpec& command : list) {
        out.f32(command.delay);
        longName(out, command.object);
        out.i32(command.kind);
        longName(out, command.text);
    }
}

} // namespace

Bytes dialogFileAsGiven(const std::vector<DialogLabelSpec>& labels, std::optional<int32_t> labelCount)
{
    ByteWriter out;
    out.i32(labelCount.value_or(static_cast<int32_t>(labels.size())));
    for (const DialogLabelSpec& label : labels) {
        out.i32(label.phraseCount.value_or(static_cast<int32_t>(label.phrases.size())));
        for (const DialogPhraseSpec& phrase : label.phrases) {
            shortName(out, phrase.id);
            out.f32(phrase.delay);
            commandList(out, phrase.commands, phrase.commandCount);
            commandList(out, phrase.skipCommands, phrase.skipCommandCount);
        }
        // The label's name follows its phrases instead of leading them.
        shortName(out, label.name);
    }
    return out.take();
}

// Takes the labels by value, so the caller's list keeps its case and order.
Bytes dialogFile(std::vector<DialogLabelSpec> labels)
{
    for (DialogLabelSpec& label : labels) {
        // Lower-casing must come before the sort: "B" sorts before "a" by bytes, but "b" after it.
        // The unsigned char parameter keeps bytes above 127 valid for tolower.
        std::transform(label.name.begin(), label.name.end(), label.name.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    }
    // Stable, so labels whose names become equal keep their given order.
    std::stable_sort(labels.begin(), labels.end(),
                     [](const DialogLabelSpec& a, const DialogLabelSpec& b) { return a.name < b.name; });
    return dialogFileAsGiven(labels);
}

Bytes dialogRecord(const DialogRecordSpec& record)
{
    ByteWriter out;
    out.i32(record.phrase);
    out.u32(record.flags);
    out.i32(record.aliasCount.value_or(static_cast<int32_t>(record.aliases.size())));
    for (const DialogAliasSpec& alias : record.aliases) {
        longName(out, alias.alias);
        longName(out, alias.object);
        longName(out, alias.target);
        out.u32(alias.handle);
        out.i32(alias.look);
    }
    out.u32(record.speaker);
    out.u32(record.previousSpeaker);
    // Handler names have 32-bit lengths, unlike the 16-bit ones of the aliases, and no count, as
    // there are six slots.
    for (const std::string& handler : record.handlers) {
        out.i32(static_cast<int32_t>(handler.size()));
        out.bytes(handler);
    }
    return out.take();
}

} // namespace packwriter
