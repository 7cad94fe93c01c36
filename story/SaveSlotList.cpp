/*
 * Builds the list of saves from the files in a folder and puts a chosen save's picture into a slot
 * texture. A scan takes each file with the save extension, checks its footer, which also yields
 * the title, and inserts an entry ordered by write time. Scanning only adds, so a caller that
 * wants a fresh list clears it first. Pictures are not kept with the list: mapping a slot reads
 * the file again, passes the picture to the texture and drops it.
 */
#include "story/SaveSlotList.h"

#include <langinfo.h>

#include <algorithm>
#include <ctime>

#include "core/CoreServices.h"
#include "core/DataStream.h"
#include "core/Logger.h"
#include "core/TextUtils.h"
#include "platform/system/System.h"
#include "render/RenderCore.h"
#include "render/textures/ProcScreenShot.h"
#include "render/textures/TextureManager.h"

namespace {

constexpr int64_t NanosecondsPerSecond = 1'000'000'000;

// strftime's text in the C library's current locale, as UTF-16; empty on failure.
std::u16string formatSaveTime(const char* format, const std::tm& time)
{
    char buffer[256];
    // `strftime` returns 0 when the text does not fit the buffer, so the result is either whole or
    // empty, never cut short.
    const std::size_t length = std::strftime(buffer, sizeof buffer, format, &time);
    if (length == 0)
        return {};
    // `nl_langinfo(CODESET)` names the encoding of the locale `strftime` wrote in, so month and
    // weekday names with accented letters convert correctly.
    return platform::system::codePageToUtf16(std::string_view(buffer, length), nl_langinfo(CODESET));
}

// The name breaks ties between files written at the same time, so different saves have one fixed
// order. `insert` searches by this order, so the list must never be sorted any other way.
bool savedBefore(const SaveSlotEntry& a, const SaveSlotEntry& b)
{
    return a.fileTime != b.fileTime ? a.fileTime < b.fileTime : a.name < b.name;
}

bool hasJpegExtension(const std::string& fileName)
{
    // The name must be longer than the extension, so a file called just by the extension is no
    // save and the stem cut off in the scan is never empty. Letter case is ignored.
    const std::size_t length = std::char_traits<char>::length(savefile::Extension);
    return fileName.size() > length &&
           asciiLowerCase(std::string_view(fileName).substr(fileName.size() - length)) == savefile::Extension;
}

} // namespace

void SaveSlotEntry::setFileTime(int64_t time)
{
    // Both texts are emptied first, so a failure below cannot leave those of an earlier time
    // beside the new one.
    fileTime = time;
    dateText.clear();
    timeText.clear();
    // Whole seconds, rounded down also before the epoch.
    int64_t seconds = time / NanosecondsPerSecond;
    // Division truncates towards zero, so negative times need one second less: -1,500,000,000 ns
    // gives -1 with a negative remainder and becomes -2. For 1,500,000,000 ns the result stays 1.
    if (time % NanosecondsPerSecond < 0)
        --seconds;
    const std::time_t when = static_cast<std::time_t>(seconds);
    std::tm local{};
    if (!localtime_r(&when, &local)) {
        engineLog().error("Can't convert file time to system time");
        return;
    }
    const std::u16string weekday = formatSaveTime("%A", local);
    const std::u16string monthYear = formatSaveTime("%B %Y", local);
    const std::u16string clock = formatSaveTime("%H:%M", local);
    // The texts are set only when all three parts exist, so an entry never shows half a date.
    if (weekday.empty() || monthYear.empty() || clock.empty()) {
        engineLog().error("Can't get save file date and time");
        return;
    }
    // The day comes from `tm_mday` and has no leading zero: in an English locale, "Friday 5 March
    // 2021".
    dateText = weekday + u" " + toWide(std::to_string(local.tm_mday)) + u" " + monthYear;
    timeText = clock;
}

// The list keeps ownership. The pointer survives later inserts, which move only the owning
// pointers, but not a `clear`.
SaveSlotEntry* SaveSlotList::at(int index) const
{
    return index >= 0 && index < count() ? entries_[static_cast<std::size_t>(index)].get() : nullptr;
}

bool SaveSlotList::insert(std::unique_ptr<SaveSlotEntry> entry)
{
    if (!entry)
        return false;
    // Finds the first entry that does not sort before the new one. An entry with the same time and
    // name can only stand there, so one comparison settles whether it is a duplicate.
    auto place = std::lower_bound(entries_.begin(), entries_.end(), entry,
                                  [](const auto& a, const auto& b) { return savedBefore(*a, *b); });
    if (place != entries_.end() && (*place)->fileTime == entry->fileTime && (*place)->name == entry->name)
        return false;
    entries_.insert(place, std::move(entry));
    return true;
}

// Searches one by one because the list is ordered by time, not name. The match is exact, so
// callers pass a lower-cased name.
bool SaveSlotList::contains(const std::string& name) const
{
    return std::any_of(entries_.begin(), entries_.end(), [&](const auto& entry) { return entry->name == name; });
}

bool scanSaveFolder(SaveSlotList& list, const std::string& folder)
{
    removeStaleSaveTemporaries(folder, [](std::string_view target) { return hasJpegExtension(std::string(target)); });
    bool matched = false;
    for (const platform::system::DirectoryEntry& found : platform::system::listDirectory(folder)) {
        if (!hasJpegExtension(found.name))
            continue;
        // Set before the remaining checks, so a folder whose only match is a broken save still
        // answers true while adding nothing.
        matched = true;
        if (found.directory)
            continue;
        const std::size_t stem = found.name.size() - std::char_traits<char>::length(savefile::Extension);
        std::string name = asciiLowerCase(std::string_view(found.name).substr(0, stem));
        // Two files whose names differ only in letter case share one lower-cased name; only one
        // entry is listed for them.
        if (list.contains(name))
            continue;
        // The listed name opens the file: restore and delete lower-case the name too.
        const std::string path = folder + "/" + name + savefile::Extension;
        const std::optional<int64_t> time = platform::system::fileWriteTime(path);
        // Without a write time no stream is opened, so `*time` below always has a value.
        auto stream = time && platform::system::isFile(path) ? WinFileStream::openRead(path.c_str()) : nullptr;
        if (!stream)
            continue;
        std::u16string title;
        if (!checkSaveFooter(*stream, &title)) {
            engineLog().systemError("Ignore broken save file [%s]", path.c_str());
            continue;
        }
        auto entry = std::make_unique<SaveSlotEntry>();
        entry->path = path;
        entry->name = std::move(name);
        entry->header.title = std::move(title);
        // The time must be set before the insert, because it is the sort key.
        entry->setFileTime(*time);
        list.insert(std::move(entry));
    }
    return matched;
}

void clearSaveSlots(SaveSlotList& list)
{
    list.clear();
}

bool mapSaveSlotTexture(SaveSlotEntry& entry, int slot, RenderCore& render)
{
    Logger& log = engineLog();
    std::vector<uint8_t> bytes;
    // Tells a file that could not be opened from one that failed while being read, for the log
    // only.
    bool opened = false;
    if (!readSaveFileBytes(entry.path, bytes, &opened)) {
        if (!opened)
            return log.error("Can't open save file [%s]", entry.path.c_str());
        return log.error("Fail to load file [%s]", entry.path.c_str());
    }
    MemoryStream file(bytes.data(), static_cast<int>(bytes.size()));
    // Fills the entry's whole header again, not just the picture. On failure, whatever part of the
    // picture was read is dropped.
    if (readSaveHeader(file, entry.header) < 0) {
        entry.header.screenshot.clear();
        return log.error("Can't read save file header [%s]", entry.path.c_str());
    }
    // Slot 2 gives "procSaveScreenShot2", looked up in lower case as "procsavescreenshot2".
    const std::string texture = "procSaveScreenShot" + std::to_string(slot);
    bool result = false;
    // The checks form one chain instead of returning early, so every outcome reaches the clearing
    // of the picture below.
    if (slot < 0 || slot >= SaveSlotList::SlotCount) {
        log.error("Can't initialize save image texture %i", slot);
    } else if (auto* import =
                   dynamic_cast<ProcScreenShotImport*>(render.textures().lookup(asciiLowerCase(texture), 0, true));
               !import) {
        log.error("Can't get ProcSaveScreenShot handle for slot %i", slot);
    } else if (!import->setImage(entry.header.screenshot)) {
        log.error("Can't import texture [%s] for save image in slot %i", texture.c_str(), slot);
    } else {
        result = true;
    }
    // Dropped after success too, so browsing many saves does not pile up decoded pictures in the
    // list.
    entry.header.screenshot.clear();
    return result;
}
