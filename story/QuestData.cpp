/*
 * Decodes a ".quest" file into nested lists, and reads and writes single commands in the same
 * stored form. The free functions return the bytes moved or a negative failure, and Cursor adds
 * these results up in its status. QuestReader chains its steps with && in file order, so the first
 * failure stops the whole read and createFromHeader returns null. Each count is checked against
 * the bytes left before a list is sized by it.
 */
#include "story/QuestData.h"

#include <algorithm>
#include <cstring>

#include "core/DataStream.h"
#include "core/StreamIO.h"

namespace questio {

namespace {

// Length fixes both the width of the length field and the longest text. "abc" takes 1 + 3 = 4
// bytes with uint8_t and 2 + 3 = 5 with uint16_t.
template <class Length>
int writeText(DataStream& stream, const std::string& text)
{
    // The complement is computed as an int, so it must be cast back to Length to give 255 or
    // 65535. The test comes before any write, so a text that is too long leaves nothing in the
    // stream.
    if (text.size() > static_cast<std::size_t>(static_cast<Length>(~Length{0})))
        return -1;
    int total = 0;
    if (!streamio::accumulate(total, streamio::write(stream, static_cast<Length>(text.size()))))
        return total;
    if (!text.empty()) {
        const int length = static_cast<int>(text.size());
        if (stream.write(text.data(), length) != length)
            return -1;
        total += length;
    }
    return total;
}

// On any failure `text` keeps its old value, as it is assigned only after all bytes have arrived.
template <class Length>
int readText(DataStream& stream, std::string& text, std::size_t maxLength)
{
    Length length = 0;
    int total = 0;
    if (!streamio::accumulate(total, streamio::read(stream, length)))
        return total;
    // Checked before the buffer is allocated and before any text byte is consumed.
    if (length > maxLength)
        return -1;
    std::string bytes(length, '\0');
    if (length > 0 && stream.read(bytes.data(), static_cast<int>(length)) != static_cast<int>(length))
        return -1;
    // Texts are held NUL-terminated: anything after an embedded NUL is not part of them.
    bytes.resize(std::strlen(bytes.c_str()));
    text = std::move(bytes);
    // Counts the bytes taken from the stream, not those kept: five stored bytes "ab", NUL, "cd"
    // give the text "ab" but still count as 5.
    return total + static_cast<int>(length);
}

} // namespace

int writeShortText(DataStream& stream, const std::string& text) { return writeText<uint8_t>(stream, text); }
int readShortText(DataStream& stream, std::string& text, std::size_t maxLength)
{
    return readText<uint8_t>(stream, text, maxLength);
}
int writeLongText(DataStream& stream, const std::string& text) { return writeText<uint16_t>(stream, text); }
int readLongText(DataStream& stream, std::string& text, std::size_t maxLength)
{
    return readText<uint16_t>(stream, text, maxLength);
}

// Absent arguments are still written, as zero lengths, so a reader always finds three. The name
// "go" without arguments takes 1 + 2 + 3 * 2 = 9 bytes.
int writeCommand(DataStream& stream, const std::string& name, const std::array<std::string, 3>& args)
{
    int total = 0;
    if (!streamio::accumulate(total, writeShortText(stream, name)))
        return total;
    for (const std::string& arg : args) {
        if (!streamio::accumulate(total, writeLongText(stream, arg)))
            break;
    }
    return total;
}

int readCommand(DataStream& stream, std::string& name, std::array<std::string, 3>& args)
{
    int total = 0;
    if (!streamio::accumulate(total, readShortText(stream, name, QuestCommand::MaxName)))
        return total;
    for (std::string& arg : args) {
        // A failed read leaves its text unchanged, so clearing first keeps an old argument from
        // passing for a new one. Arguments after the failed one are not touched.
        arg.clear();
        if (!streamio::accumulate(total, readLongText(stream, arg, 0xFFFF)))
            break;
    }
    return total;
}

int readCount(DataStream& stream, uint32_t& count)
{
    const int result = streamio::read(stream, count);
    if (result < 0)
        return result;
    // Measured after the count itself has been read. With 10 bytes left a count of 10 passes and
    // 11 fails, which keeps a damaged count from sizing a huge list.
    const int left = stream.size() - stream.tell();
    return count > static_cast<uint32_t>(left < 0 ? 0 : left) ? -1 : result;
}

bool Cursor::step(int result) { return streamio::accumulate(status_, result); }

} // namespace questio

namespace {

// The parts of a ".quest" file.
class QuestReader : public questio::Cursor {
public:
    using Cursor::Cursor;

    bool commands(std::vector<QuestCommand>& items)
    {
        return list(items, [this](QuestCommand& item) { return command(item.name, item.args); });
    }

    // The field takes 128 bytes whatever the name's length, and bytes after the first NUL are
    // ignored. A name can have 127 characters at most, since a field without a NUL fails.
    bool objectName(std::string& name)
    {
        char field[Q7QuestData::ObjectField];
        if (stream().read(field, static_cast<int>(sizeof field)) != static_cast<int>(sizeof field))
            return step(-1);
        const void* end = std::memchr(field, '\0', sizeof field);
        if (!end)
            return step(-1);
        name.assign(field, static_cast<std::size_t>(static_cast<const char*>(end) - field));
        return step(static_cast<int>(sizeof field));
    }

    // The order of the operands is the order in the file: name, rule lines, commands. Swapping
    // them would misread everything that follows.
    bool questCase(QuestCase& item)
    {
        return shortText(item.name, QuestCommand::MaxName) &&
               list(item.lines, [this](QuestRuleLine& line) { return commands(line.conditions); }) &&
               commands(item.commands);
    }

    bool action(QuestAction& item)
    {
        return shortText(item.key, QuestCommand::MaxName) &&
               list(item.cases, [this](QuestCase& entry) { return questCase(entry); });
    }

    // Objects and actions are looked up by bisection. The lists are meant to
    // arrive in byte order; lists out of order are sorted here, and of equal keys
    // the first in the file stays first.
    bool group(QuestObjectGroup& item)
    {
        if (!list(item.objects, [this](std::string& object) { return objectName(object); }) ||
            !list(item.actions, [this](QuestAction& entry) { return action(entry); }))
            return false;
        std::stable_sort(item.objects.begin(), item.objects.end());
        std::stable_sort(item.actions.begin(), item.actions.end(),
                         [](const QuestAction& a, const QuestAction& b) { return a.key < b.key; });
        return true;
    }

    bool quest(QuestRecord& item)
    {
        return shortText(item.name, QuestRecord::MaxName) && list(item.events, [this](QuestEvent& event) {
                   return shortText(event.name, QuestCommand::MaxName) && commands(event.commands);
               }) && list(item.groups, [this](QuestObjectGroup& entry) { return group(entry); });
    }
};

} // namespace

// The status is set on success too, as the number of bytes read. A file with a quest count of 0
// gives an empty but non-null result; after a failure the partly filled data is freed here.
std::unique_ptr<Q7QuestData> Q7QuestData::createFromHeader(DataStream& stream, const char*, int& status)
{
    auto data = std::make_unique<Q7QuestData>();
    QuestReader reader(stream);
    const bool ok = reader.list(data->quests, [&reader](QuestRecord& quest) { return reader.quest(quest); });
    status = reader.status();
    return ok ? std::move(data) : nullptr;
}
