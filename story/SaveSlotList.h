#pragma once
// The save folder's listing for the load and save screens: one entry per valid
// save file (its lower-cased name, path, title, last-write time and the date and
// time texts shown for it), oldest first, and the four slot textures that show
// a listed save's screenshot.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "story/SaveFile.h"

class RenderCore;

class SaveSlotEntry {
public:
    // Last-write time in nanoseconds since the epoch (the sort key, compared signed).
    int64_t fileTime = 0;
    std::string path;
    // The file name without extension, lower-cased.
    std::string name;
    // "weekday day month year" and the time without seconds, in the C library's locale.
    std::u16string dateText;
    std::u16string timeText;
    // Its title; the screenshot only while it is mapped to a slot texture.
    SaveHeader header;

    // Stores the time and builds the date and time texts; they stay empty (logged)
    // when the time cannot be converted or formatted.
    void setFileTime(int64_t time);
};

class SaveSlotList {
public:
    static constexpr int SlotCount = 4;

    const std::vector<std::unique_ptr<SaveSlotEntry>>& entries() const { return entries_; }
    int count() const { return static_cast<int>(entries_.size()); }
    // The entry at a position, or null outside 0..count-1.
    SaveSlotEntry* at(int index) const;
    // Inserts at the entry's sorted place (time, then name byte-wise); an entry
    // with the time and name of a listed one is dropped. True when inserted.
    bool insert(std::unique_ptr<SaveSlotEntry> entry);
    bool contains(const std::string& name) const;
    void clear() { entries_.clear(); }

private:
    std::vector<std::unique_ptr<SaveSlotEntry>> entries_;
};

// Adds the valid "*.jpg" files of `folder`; false when the folder holds none.
// A file that fails the footer check is logged and skipped.
bool scanSaveFolder(SaveSlotList& list, const std::string& folder);
void clearSaveSlots(SaveSlotList& list);
// Loads the entry's screenshot into the slot texture "procSaveScreenShot<slot>".
bool mapSaveSlotTexture(SaveSlotEntry& entry, int slot, RenderCore& render);
