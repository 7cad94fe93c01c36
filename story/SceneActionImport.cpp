// The text source of screen actions and its import: screens, their actions'
// fields and 192 rows of 256 "X" or "." cells, converted to the ".as" form.

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "core/DataStream.h"
#include "core/Logger.h"
#include "core/TextUtils.h"
#include "story/SceneActionData.h"

namespace {

constexpr const char* BrokenImage = "broken screen action image character.";

// Inserts the record at its place by name unless its name is taken.
template <class T>
void insertNew(std::vector<T>& list, T record)
{
    auto place = std::lower_bound(list.begin(), list.end(), record.name,
                                  [](const T& item, const std::string& name) { return item.name < name; });
    if (place == list.end() || place->name != record.name)
        list.insert(place, std::move(record));
}

class SourceReader {
public:
    SourceReader(DataStream& text, const char* sourceName) : text_(text), source_(sourceName) {}

    // 0 read, or readValidData's negative result.
    int field(const char* name, const char* stop, bool allowEmpty, std::string& value)
    {
        char buffer[TextLineBufferSize];
        buffer[0] = '\0';
        const int result = readValidData(text_, name, stop, nullptr, buffer, sizeof(buffer), source_, allowEmpty);
        value = result == 0 ? buffer : "";
        return result;
    }
    // A missing field is reported by the reader and leaves the value as it was.
    void integer(const char* name, int32_t& value)
    {
        std::string text;
        if (field(name, nullptr, false, text) == 0)
            value = static_cast<int32_t>(std::strtol(text.c_str(), nullptr, 10));
    }
    void fraction(const char* name, float& value)
    {
        std::string text;
        if (field(name, nullptr, false, text) == 0)
            value = stringToFloat(text.c_str());
    }

    // The action's fields and its rows; false when a row is missing or holds
    // another character than "X" or ".".
    bool action(ScreenAction& action)
    {
        integer("order", action.order);
        integer("help.x", action.helpX);
        integer("help.y", action.helpY);
        fraction("color.r", action.color[0]);
        fraction("color.g", action.color[1]);
        fraction("color.b", action.color[2]);
        int32_t flags = 0;
        integer("flags", flags);
        action.flags = static_cast<uint32_t>(flags);
        for (int y = 0; y < ScreenAction::Rows; ++y) {
            char name[8];
            std::snprintf(name, sizeof(name), "d%02i", y);
            std::string row;
            if (field(name, nullptr, false, row) != 0)
                return reportTextLineError(source_, text_, "%s Expected data field [%s]", BrokenImage, name);
            if (row.size() < static_cast<std::size_t>(ScreenAction::Columns)) {
                reportTextLineError(source_, text_, "%s Expected line len %i, but found %i", BrokenImage,
                                    ScreenAction::Columns, static_cast<int>(row.size()));
                continue;
            }
            for (int x = 0; x < ScreenAction::Columns; ++x) {
                const char cell = row[static_cast<std::size_t>(x)];
                if (cell != 'X' && cell != '.')
                    return reportTextLineError(source_, text_, "%s Expected [X] or [.], but found [%02X]", BrokenImage,
                                               static_cast<unsigned char>(cell));
                action.setCell(x, y, cell == 'X');
            }
        }
        return true;
    }

    // Moves to the next "screen" line, or to the end.
    void skipToScreen()
    {
        char line[TextLineBufferSize];
        while (text_.tell() < text_.size()) {
            const int position = text_.tell();
            const uint32_t lineNumber = text_.lineNumber;
            if (readTextLine(text_, line) <= 0)
                return;
            const std::string_view text(line);
            if (text.starts_with("screen") && text.size() > 6 && (text[6] == ' ' || text[6] == '\t')) {
                text_.setPosition(position);
                text_.lineNumber = lineNumber;
                return;
            }
        }
    }

private:
    DataStream& text_;
    const char* source_;
};

} // namespace

bool Q7SceneActionData::readSource(DataStream& text, const char* sourceName)
{
    SourceReader reader(text, sourceName);
    std::string screenName;
    for (;;) {
        const int found = reader.field("screen", nullptr, true, screenName);
        if (found == -2)
            return true;
        if (found != 0)
            return false;
        ActionScreen screen{screenName.substr(0, ScreenAction::MaxName), {}};
        bool complete = true;
        std::string actionName;
        while (reader.field("grid", "screen", true, actionName) == 0) {
            ScreenAction action;
            action.name = actionName.substr(0, ScreenAction::MaxName);
            if (!reader.action(action)) {
                complete = false;
                break;
            }
            insertNew(screen.actions, std::move(action));
        }
        // A failed action ends its screen, which keeps the actions read so far.
        if (!complete)
            reader.skipToScreen();
        insertNew(screens, std::move(screen));
    }
}

bool SceneActionDataManager::import(const char* sourceFile, const char* destinationFile, const char* name)
{
    Logger& log = engineLog();
    std::unique_ptr<WinFileStream> file = WinFileStream::openRead(sourceFile);
    if (!file)
        return log.error("Can't open actions source file [%s]", sourceFile);
    MemoryStream text;
    std::string bytes(static_cast<std::size_t>(file->size()), '\0');
    if (file->read(bytes.data(), static_cast<int>(bytes.size())) != static_cast<int>(bytes.size()))
        return log.error("Can't open actions source file [%s]", sourceFile);
    text.write(bytes.data(), static_cast<int>(bytes.size()));
    text.setPosition(0);

    Q7SceneActionData data;
    if (!data.readSource(text, sourceFile))
        return log.error("Can't import actions data [%s]", name);
    MemoryStream compiled;
    if (data.write(compiled) < 0)
        return log.resourceError("Can't save actions [%s] data to RAM file", name);
    // The game build writes no files: the destination is neither created nor
    // truncated, so an existing one stays intact.
    log.error("Stream save not possible in release exe");
    return log.error("Failed while write actions to file [%s]", destinationFile);
}
