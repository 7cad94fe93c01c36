/*
 * Turns a binary dialog stream into an owned tree of labels, phrases and commands, or into null
 * when a part is bad. createFromHeader drives a cursor that descends level by level through one
 * shared list routine; the first failed read stops the rest, and the cursor's status goes back to
 * the caller. Labels keep their stored order, and findLabel's binary search depends on that order
 * being ascending.
 */
#include "story/DialogData.h"

#include <algorithm>
#include <cmath>

#include "core/DataStream.h"
#include "core/Logger.h"
#include "story/QuestData.h"

const char* dialogCommandKindName(int32_t kind)
{
    // Slot 0 holds the fallback text, so a kind from 1 to 13 indexes the table directly.
    static constexpr const char* Names[] = {"-- invalid command --",
                                            "camera",
                                            "voice",
                                            "anim",
                                            "face",
                                            "teleport",
                                            "hide",
                                            "show",
                                            "script",
                                            "look",
                                            "sound",
                                            "play",
                                            "stop",
                                            "reset"};
    return kind >= 1 && kind <= 13 ? Names[kind] : Names[0];
}

namespace {

// The parts of a ".dlg" file. Counts are signed and may not exceed the bytes
// left; a delay must be finite and not negative, or its phrase would never end.
class DialogFileReader : public questio::Cursor {
public:
    using Cursor::Cursor;

    template <class T, class ReadItem>
    bool signedList(std::vector<T>& items, ReadItem readItem)
    {
        uint32_t total = 0;
        // A stored 0xFFFFFFFF is -1 when signed and is refused here, before resize could allocate
        // for it. A count of 0 succeeds with an empty list.
        if (!count(total) || static_cast<int32_t>(total) < 0)
            return step(-1);
        items.resize(total);
        return std::all_of(items.begin(), items.end(), readItem);
    }

    bool delay(float& value) { return this->value(value) && ((std::isfinite(value) && value >= 0.0f) || step(-1)); }

    bool command(DialogCommand& item)
    {
        // The order of these calls is the byte layout of a command. The kind is kept as read,
        // without a range check.
        return delay(item.delay) && longText(item.object, Q7DialogData::MaxName) && value(item.kind) &&
               longText(item.text, 0xFFFF);
    }

    bool phrase(DialogPhrase& item)
    {
        const auto one = [this](DialogCommand& entry) { return command(entry); };
        return shortText(item.id, Q7DialogData::MaxName) && delay(item.delay) && signedList(item.commands, one) &&
               signedList(item.skipCommands, one);
    }

    bool label(DialogLabel& item)
    {
        // Phrases precede the name in the stream, so a failure among them leaves the name unread.
        const bool ok = signedList(item.phrases, [this](DialogPhrase& entry) { return phrase(entry); }) &&
                        shortText(item.name, Q7DialogData::MaxName);
        if (!ok)
            engineLog().error("Can't read dialog DATA");
        return ok;
    }
};

} // namespace

// An owner has to empty the labels first; createFromHeader does so for a half-read tree, so that
// dropping it logs nothing here.
Q7DialogData::~Q7DialogData()
{
    if (!labels.empty())
        engineLog().error("Release dialog before Destructor call");
}

std::unique_ptr<Q7DialogData> Q7DialogData::createFromHeader(DataStream& stream, const char* name, int& status)
{
    auto data = std::make_unique<Q7DialogData>();
    DialogFileReader reader(stream);
    const bool ok = reader.signedList(data->labels, [&reader](DialogLabel& label) { return reader.label(label); });
    status = reader.status();
    if (ok)
        return data;
    // No partial data: the slot stays empty.
    data->labels.clear();
    engineLog().error("Can't read dialog [%s]", name ? name : "");
    return nullptr;
}

const DialogLabel* Q7DialogData::findLabel(std::string_view name) const
{
    // This gives the first label not below the name: with labels "a" and "c", a search for "b"
    // lands on "c", hence the equality test that follows.
    const auto place =
        std::lower_bound(labels.begin(), labels.end(), name,
                         [](const DialogLabel& label, std::string_view key) { return label.name < key; });
    return place != labels.end() && place->name == name ? &*place : nullptr;
}
