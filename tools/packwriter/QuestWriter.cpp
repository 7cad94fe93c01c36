/*
 * Flattens nested quest specs into the bytes of one quest file. The nesting is walked depth first,
 * and each list is preceded by its u32 count, except a command's arguments, whose number is fixed.
 * Names go through one short-text helper and commands through one command helper, so both look the
 * same at every level. Nothing is sorted or checked on the way.
 */
#include "tools/packwriter/QuestWriter.h"

#include <cstdint>

namespace packwriter {

namespace {

constexpr std::size_t ObjectField = 128;

// Used for event commands, for each rule line of a case and for the case's own commands.
void commands(ByteWriter& out, const std::vector<QuestCommandSpec>& list)
{
    out.u32(static_cast<uint32_t>(list.size()));
    for (const QuestCommandSpec& command : list)
        questCommand(out, command);
}

} // namespace

// The length byte wraps while the text is written whole: 256 characters store 0, then 256 bytes.
void questShortText(ByteWriter& out, const std::string& text)
{
    out.u8(static_cast<uint8_t>(text.size()));
    out.bytes(text);
}

// All three arguments are written, empty ones too, which is why no argument count is stored.
void questCommand(ByteWriter& out, const QuestCommandSpec& command)
{
    questShortText(out, command.name);
    for (const std::string& arg : command.args)
        out.string16(arg);
}

Bytes questFile(const std::vector<QuestSpec>& quests)
{
    ByteWriter out;
    out.u32(static_cast<uint32_t>(quests.size()));
    for (const QuestSpec& quest : quests) {
        questShortText(out, quest.name);
        out.u32(static_cast<uint32_t>(quest.events.size()));
        for (const QuestEventSpec& event : quest.events) {
            questShortText(out, event.name);
            commands(out, event.commands);
        }
        out.u32(static_cast<uint32_t>(quest.groups.size()));
        for (const QuestGroupSpec& group : quest.groups) {
            out.u32(static_cast<uint32_t>(group.objects.size()));
            for (const std::string& object : group.objects) {
                // Cut first, then pad: a 5-byte name gets 123 zeros, a 200-byte name keeps its
                // first 128 bytes.
                std::string field = object.substr(0, ObjectField);
                field.resize(ObjectField, '\0');
                out.bytes(field);
            }
            out.u32(static_cast<uint32_t>(group.actions.size()));
            for (const QuestActionSpec& action : group.actions) {
                questShortText(out, action.key);
                out.u32(static_cast<uint32_t>(action.cases.size()));
                for (const QuestCaseSpec& item : action.cases) {
                    questShortText(out, item.name);
                    out.u32(static_cast<uint32_t>(item.lines.size()));
                    // Each line carries its own command count, and the case's commands follow the
                    // last line directly.
                    for (const auto& line : item.lines)
                        commands(out, line);
                    commands(out, item.commands);
                }
            }
        }
    }
    return out.take();
}

} // namespace packwriter
