// Building the package database: finding the package files the rules name, reading
// each package's header and data blocks, and merging its records.

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>
#include <string_view>
#include <utility>

#include "core/FilePackageDBData.h"
#include "core/FilePath.h"
#include "core/Logger.h"
#include "core/PathTable.h"
#include "platform/system/System.h"

namespace {

// A record's fixed fields plus the length of an empty name.
constexpr std::size_t MinRecordSize = 1 + 1 + 2 + 2 + 4 + 4 + 4 + 8;
// A record's package number is one byte wide, so higher numbers cannot be addressed.
constexpr int MaxPackageNumber = 255;
// mergeGroup enforces both limits, which follow from how the handle range is divided among groups.
constexpr std::size_t MaxGroups = FilePackageDBData::HandlesPerDatabase / FilePackageDBData::HandlesPerGroup;
constexpr std::size_t MaxRecordsPerGroup = FilePackageDBData::HandlesPerGroup - 1;

// Little-endian reads from a byte range; every read checks the bytes left.
class ByteReader {
public:
    // A null pointer counts as no bytes, whatever the size, so reads from an empty block fail
    // instead of touching memory.
    ByteReader(const uint8_t* bytes, std::size_t size) : bytes_(bytes), left_(bytes ? size : 0) {}

    std::size_t left() const { return left_; }

    template <class T>
    bool number(T& out)
    {
        if (left_ < sizeof(T))
            return false;
        // The value is put together byte by byte, so neither the host's byte order nor the
        // alignment matters: the bytes 34 12 (hex) give 0x1234.
        uint64_t value = 0;
        for (std::size_t i = 0; i < sizeof(T); ++i)
            value |= static_cast<uint64_t>(bytes_[i]) << (8 * i);
        out = static_cast<T>(value);
        skip(sizeof(T));
        return true;
    }

    // An unsigned 16-bit length and that many bytes.
    bool text(std::string& out)
    {
        // When the text itself is cut short, its length has already been consumed. The reader
        // can't resume after that, and callers stop at the first failure.
        uint16_t length = 0;
        if (!number(length) || left_ < length)
            return false;
        out.assign(reinterpret_cast<const char*>(bytes_), length);
        skip(length);
        return true;
    }

private:
    void skip(std::size_t count)
    {
        bytes_ += count;
        left_ -= count;
    }

    const uint8_t* bytes_;
    std::size_t left_;
};

bool readPackageRecord(ByteReader& in, PackageFileRecord& record)
{
    // The && chain runs left to right, so the order of these terms is the order of the fields in
    // the package.
    return in.number(record.rulesGroup) && in.number(record.packageNumber) && in.number(record.reserved) &&
           in.text(record.name) && in.number(record.offset) && in.number(record.size) &&
           in.number(record.reserved2) && in.number(record.time);
}

// The package file a group names at the current number, below the package root.
// A name that would lead out of the package folder is refused.
bool packagePath(const PackageRuleGroup& group, const PathTable& paths, std::string& path)
{
    // The pattern is expanded with the current PathTable values, so readPackages has to set
    // PackageNumber before this call.
    const std::string name = expandPackagePattern(group.name, paths);
    const FilePath relative(name.c_str());
    // The name must be relative and have at least one component, and a ".." at any depth refuses
    // it. A refusal ends the whole build, unlike a missing file, which is only passed over.
    bool inside = !relative.absolute() && relative.count() > 0;
    for (int i = 0; inside && i < relative.count(); ++i)
        inside = relative.component(i) != "..";
    if (!inside) {
        engineLog().error("Refused package name [%s]: it leads out of the package folder", name.c_str());
        return false;
    }
    FilePath full(paths.get(PathTable::PackageRoot));
    full.append(relative);
    path = full.toString();
    return true;
}

// Fills the group count that readGroups later loops on, and the package's strings. Damage among
// the strings keeps the ones read before it and leaves the group count in force, so the package's
// files can still be registered.
void readPackageData(Package& package, MemoryStream& data)
{
    ByteReader in(data.data(), static_cast<std::size_t>(data.size()));
    uint32_t stringCount = 0;
    if (!in.number(package.groupCount) || !in.number(stringCount)) {
        engineLog().error("Damaged package data [%s]: counts are cut short", package.path.c_str());
        return;
    }
    // The count is not used to reserve memory; if it is too high, the loop ends at the first
    // string that can't be read.
    for (uint32_t i = 0; i < stringCount; ++i) {
        std::string text;
        if (!in.text(text) || text.size() > Package::MaxString) {
            engineLog().error("Damaged package data [%s]: string %u is cut short or longer than %i bytes",
                              package.path.c_str(), i, static_cast<int>(Package::MaxString));
            return;
        }
        package.strings.push_back(std::move(text));
    }
}

// Large groups are put in prefix order by a radix sort, which takes the same time
// per record however many there are (a comparison sort's time per record grows
// with the count); names whose first eight bytes are equal are then compared whole.
constexpr std::size_t RadixSortFrom = 256;

// A record's place in its group, with the first eight bytes of its name as a
// number that orders as the bytes do.
struct NameOrder {
    uint64_t prefix;
    std::size_t index;
};

// Sorts by prefix only, leaving equal prefixes in their incoming order. The order must not be
// empty, because front() is read; sortByName calls this with at least RadixSortFrom entries.
void radixSortByPrefix(std::vector<NameOrder>& order, std::vector<NameOrder>& scratch)
{
    // Moving entries doesn't change how often a byte value occurs, so one pass can count all eight
    // digits before the first move.
    std::vector<std::array<uint32_t, 256>> counts(8);
    for (const auto& entry : order)
        for (int digit = 0; digit < 8; ++digit)
            ++counts[digit][(entry.prefix >> (8 * digit)) & 0xff];
    scratch.resize(order.size());
    // Least significant byte first; each pass is stable, and a byte that every
    // name shares needs no pass.
    for (int digit = 0; digit < 8; ++digit) {
        std::array<uint32_t, 256>& count = counts[digit];
        if (count[(order.front().prefix >> (8 * digit)) & 0xff] == order.size())
            continue;
        // Turns each count into the place where its bucket starts: counts 3, 0, 2 become 0, 3, 3.
        uint32_t start = 0;
        for (uint32_t& slot : count)
            start += std::exchange(slot, start);
        // Entries are taken front to back and each bucket fills upwards. This keeps the pass
        // stable, without which the order from the lower bytes would be lost.
        for (const auto& entry : order)
            scratch[count[(entry.prefix >> (8 * digit)) & 0xff]++] = entry;
        // After the swap the latest result is in order again, so skipped passes need no care about
        // which vector holds it.
        order.swap(scratch);
    }
}

void sortByName(std::vector<NameOrder>& order, std::vector<NameOrder>& scratch,
                const std::vector<PackageFileRecord>& records)
{
    // A shorter name's prefix is padded with zeros, so equal prefixes don't prove equal names and
    // the whole names decide.
    auto before = [&records](const NameOrder& a, const NameOrder& b) {
        if (a.prefix != b.prefix)
            return a.prefix < b.prefix;
        return records[a.index].name < records[b.index].name;
    };
    if (order.size() < RadixSortFrom) {
        std::sort(order.begin(), order.end(), before);
        return;
    }
    radixSortByPrefix(order, scratch);
    // Each run of equal prefixes is sorted on its own; runs are already in the right order
    // relative to each other.
    for (auto run = order.begin(); run != order.end();) {
        const auto end = std::find_if(
            run + 1, order.end(), [prefix = run->prefix](const NameOrder& entry) { return entry.prefix != prefix; });
        if (end - run > 1)
            std::sort(run, end, before);
        run = end;
    }
}

} // namespace

// Works in three steps: clear, read and merge, then sort. releaseAll comes first because merging
// adds to whatever groups_ holds. The sort runs even when reading stopped early, so the records
// merged until then are in order and the build index is dropped.
bool FilePackageDBData::build(const PackageRules& rules, PathTable& paths, bool logLoads)
{
    releaseAll();
    const bool read = readPackages(rules, paths, logLoads);
    sortRecords();
    return read;
}

// Goes through the numbers from 0 and, at each number, through the rules in order. As mergeGroup
// lets later records replace earlier ones, a higher number wins over a lower one whatever its
// rule, and at the same number the later rule wins. The search ends at the first number where no
// rule has a file: with 000, 001 and 003 present, 003 is not reached.
bool FilePackageDBData::readPackages(const PackageRules& rules, PathTable& paths, bool logLoads)
{
    packages_.resize(rules.size());
    for (int number = 0;; ++number) {
        // Sets the number that the patterns expand to, such as 007 for 7, so it must come before
        // the rules are looked at.
        paths.format(PathTable::PackageNumber, "%03i", number);
        bool found = false;
        for (std::size_t index = 0; index < rules.size(); ++index) {
            if (getPackageRule(rules, paths, 0, static_cast<int>(index), nullptr, nullptr) == NoSuchRule)
                break;
            const PackageRuleGroup& group = rules[index];
            // Without '#' the pattern names the same file at every number: it is read once.
            if (!group.hasHash && number > 0)
                continue;
            std::string path;
            if (!packagePath(group, paths, path))
                return false;
            if (!platform::system::isFile(path))
                continue;
            // Tested after isFile, so the message appears only when a package with number 256
            // really exists. The packages read so far stay valid and the result is still true.
            if (number > MaxPackageNumber) {
                engineLog().error("Package [%s] is not read: package numbers end at %i", path.c_str(),
                                  MaxPackageNumber);
                return true;
            }
            found = true;
            if (logLoads)
                engineLog().resourceInfo("Load package [%s]", path.c_str());
            std::vector<Package>& list = packages_[index];
            // Makes a package's place in its list equal to its number. A rule whose first file has
            // number 2 gets two blank entries before it. The list never shrinks here, since
            // numbers only rise and a rule adds one package at most per number.
            list.resize(static_cast<std::size_t>(number));
            list.emplace_back().path = path;
            if (!readPackage(list.back()))
                return false;
        }
        if (!found)
            return true;
        lastNumber_ = number;
    }
}

// Returns false only when the file can't be opened, which ends the build. Damage is logged and
// returns true, so one bad package doesn't keep the others from being read.
bool FilePackageDBData::readPackage(Package& package)
{
    const char* path = package.path.c_str();
    auto file = WinFileStream::openRead(path);
    if (!file) {
        engineLog().error("Can't open package [%s] file", path);
        return false;
    }

    // The header and data blocks lie between the header offset and the trailing
    // offset. The size is taken whole: a package may pass 2 GiB, and only its
    // stored offsets are limited to 32 bits.
    const int64_t fileSize = file->length();
    uint8_t tail[4] = {};
    // The size is tested first, so that the seek never gets a negative position.
    if (fileSize < 4 || !file->seekTo(fileSize - 4) || file->read(tail, 4) != 4) {
        engineLog().error("Damaged package [%s]: %lli bytes hold no header offset", path,
                          static_cast<long long>(fileSize));
        engineLog().error("Fail read package header [%s]", path);
        return true;
    }
    // The last four bytes hold the header offset, lowest byte first: 00 10 00 00 (hex) is 4096.
    const uint32_t footer = static_cast<uint32_t>(tail[0]) | static_cast<uint32_t>(tail[1]) << 8 |
                            static_cast<uint32_t>(tail[2]) << 16 | static_cast<uint32_t>(tail[3]) << 24;
    if (footer > fileSize - 4) {
        engineLog().error("Damaged package [%s]: header offset %u lies outside its %lli bytes", path, footer,
                          static_cast<long long>(fileSize));
        engineLog().error("Fail read package header [%s]", path);
        return true;
    }
    package.footerOffset = footer;

    // With a file of 10000 bytes and a header offset of 9000, the region has 996 bytes, as the
    // four bytes of the offset itself don't belong to it.
    const int64_t regionBytes = fileSize - 4 - footer;
    // Stream reads and sizes are ints, so a larger region could not be passed on whole.
    if (regionBytes > std::numeric_limits<int>::max()) {
        engineLog().error("Fail read package header [%s]", path);
        return true;
    }
    const int blockBytes = static_cast<int>(regionBytes);
    std::vector<uint8_t> blocks(static_cast<std::size_t>(blockBytes));
    if (blockBytes > 0 && (!file->seekTo(footer) || file->read(blocks.data(), blockBytes) != blockBytes)) {
        engineLog().error("Fail read package header [%s]", path);
        return true;
    }
    // The stream only borrows the bytes, so blocks has to outlive it. The header block and then
    // the data block are read from it in sequence, each read starting where the one before
    // stopped; their order can't be changed.
    MemoryStream region(blocks.data(), blockBytes);

    MemoryStream header;
    if (header.readBlock(0, false, region) <= 0) {
        engineLog().error("Fail read package header [%s]", path);
        return true;
    }
    MemoryStream data;
    if (data.readBlock(0, false, region) <= 0)
        engineLog().error("Fail read package data [%s]", path);
    else
        readPackageData(package, data);
    // Comes after readPackageData because the number of groups is in the data block, while the
    // groups themselves are in the header block.
    readGroups(package, header.data(), static_cast<std::size_t>(header.size()));
    return true;
}

// Parses the groups one after another and merges each once it is complete. When the bytes run out,
// the unfinished group is dropped whole and the groups merged before it stay.
void FilePackageDBData::readGroups(const Package& package, const uint8_t* bytes, std::size_t size)
{
    const char* path = package.path.c_str();
    ByteReader in(bytes, size);
    for (uint32_t index = 0; index < package.groupCount; ++index) {
        HeaderGroup group;
        uint32_t recordCount = 0;
        // The count is checked against the bytes left before memory is reserved for it. A record
        // takes at least 26 bytes, so with 100 bytes left a count above 3 is refused.
        if (!in.number(recordCount) || recordCount > in.left() / MinRecordSize) {
            engineLog().error("Damaged package header [%s]: group %u is cut short", path, index);
            return;
        }
        group.records.reserve(recordCount);
        for (uint32_t r = 0; r < recordCount; ++r) {
            PackageFileRecord record;
            if (!readPackageRecord(in, record)) {
                engineLog().error("Damaged package header [%s]: group %u is cut short", path, index);
                return;
            }
            // The record has been read to its end by now, so it can be left out without losing the
            // place of the next one.
            if (record.name.size() > PackageFileRecord::MaxName) {
                engineLog().error("Can't add package file [%s]: its name is longer than %i bytes", record.name.c_str(),
                                  static_cast<int>(PackageFileRecord::MaxName));
                continue;
            }
            group.records.push_back(std::move(record));
        }
        // The group's strings follow its records, so the records have to be held until the key is
        // known.
        if (!in.text(group.key) || !in.text(group.extension) || !in.text(group.mask) || !in.text(group.extra)) {
            engineLog().error("Damaged package header [%s]: group %u is cut short", path, index);
            return;
        }
        const bool fits = group.key.size() <= PackageGroup::MaxString &&
                          group.extension.size() <= PackageGroup::MaxString &&
                          group.mask.size() <= PackageGroup::MaxString && group.extra.size() <= PackageGroup::MaxString;
        if (!fits) {
            engineLog().error("Damaged package header [%s]: a string of group %u is longer than %i bytes", path, index,
                              static_cast<int>(PackageGroup::MaxString));
            // All of the group's bytes are consumed, so reading goes on with the next group.
            continue;
        }
        mergeGroup(group);
    }
}

// Moves each source record to one of two places: over a record of the same name in a group with
// the source's extension and mask, or else to the end of the group with the source's key, which is
// created if needed. groups_ stays sorted by key, and buildIndex_[i] always indexes the records of
// groups_[i].
void FilePackageDBData::mergeGroup(HeaderGroup& source)
{
    // A later package replaces a file of the same name, extension and mask, in
    // whichever group holds it; the groups that may are found once per source group.
    std::vector<std::size_t> alike;
    auto findAlike = [&] {
        alike.clear();
        for (std::size_t g = 0; g < groups_.size(); ++g)
            if (groups_[g].extension == source.extension && groups_[g].mask == source.mask)
                alike.push_back(g);
    };
    findAlike();
    // The group of the source's key, once looked up.
    constexpr auto NoGroup = static_cast<std::size_t>(-1);
    std::size_t target = NoGroup;
    for (PackageFileRecord& record : source.records) {
        const uint32_t hash = NameIndex::hash(record.name);
        // The predicate does the replacing itself and stops the search at the first group that has
        // the name. The new record takes the old one's place under the same name, so the index
        // needs no change. After a match the source record is moved from and must not be used
        // again.
        const auto replaced = std::find_if(alike.begin(), alike.end(), [&](std::size_t g) {
            std::vector<PackageFileRecord>& records = groups_[g].records;
            const std::size_t found = buildIndex_[g].find(records, record.name, hash);
            if (found == NameIndex::None)
                return false;
            records[found] = std::move(record);
            return true;
        });
        if (replaced != alike.end())
            continue;

        // The target is looked up only when a record needs it, so a source group whose records all
        // replace others creates no group.
        if (target == NoGroup) {
            const auto group = std::lower_bound(groups_.begin(), groups_.end(), source.key,
                                                [](const PackageGroup& candidate, const std::string& key) {
                                                    return candidate.key < key;
                                                });
            target = static_cast<std::size_t>(group - groups_.begin());
            if (group == groups_.end() || group->key != source.key) {
                if (groups_.size() >= MaxGroups) {
                    engineLog().error("Can't add package group [%s]: the database holds %i groups",
                                      source.key.c_str(), static_cast<int>(MaxGroups));
                    // Without the reset, the next record would take the insertion place for its
                    // own group. With it, each further record that replaces nothing repeats the
                    // lookup and the message, while replacements still work.
                    target = NoGroup;
                    continue;
                }
                PackageGroup created;
                created.key = source.key;
                // The key is split at its first '@': "abc@dir" gives extension "abc" and mask
                // "dir". Without one, the whole key is the extension and the mask is empty.
                const std::size_t at = source.key.find('@');
                created.extension = source.key.substr(0, at);
                created.mask = at == std::string::npos ? std::string() : source.key.substr(at + 1);
                created.extra = source.extra;
                created.records.reserve(PackageGroup::InitialRecords);
                // The index gets its new entry at the same place as the group, or every later
                // group would be paired with another group's index.
                buildIndex_.emplace(buildIndex_.begin() + static_cast<std::ptrdiff_t>(target));
                groups_.insert(group, std::move(created));
                // The insertion moved the later groups up by one, so the numbers in alike are out
                // of date; the new group may belong among them too.
                findAlike();
            }
        }

        PackageGroup& group = groups_[target];
        NameIndex& names = buildIndex_[target];
        // Reached with a known name only if the target's own extension or mask differs from the
        // source's; otherwise the record would have replaced the old one above.
        if (names.find(group.records, record.name, hash) != NameIndex::None) {
            engineLog().resourceError("Can't add package file [%s]: Already registered", record.name.c_str());
            continue;
        }
        if (group.records.size() >= MaxRecordsPerGroup) {
            engineLog().error("Can't add package file [%s]: group [%s] holds %i files", record.name.c_str(),
                              group.key.c_str(), static_cast<int>(MaxRecordsPerGroup));
            continue;
        }
        // The size before push_back is the place the record is about to get, so the index is
        // updated first.
        names.add(hash, group.records.size());
        group.records.push_back(std::move(record));
    }
}

// Hashes are kept only while the database is being built, so it doesn't matter that std::hash may
// give other values in another run.
uint32_t FilePackageDBData::NameIndex::hash(std::string_view name)
{
    return static_cast<uint32_t>(std::hash<std::string_view>{}(name));
}

// Probes slot by slot from the hash's own place, wrapping at the end. add keeps at least half the
// slots empty, so the loop always meets an empty one and ends.
std::size_t FilePackageDBData::NameIndex::find(const std::vector<PackageFileRecord>& records, std::string_view name,
                                               uint32_t hash) const
{
    if (slots_.empty())
        return None;
    // The slot count is a power of two, so the mask acts as a remainder: with 1024 slots, hash
    // 1030 starts at slot 6.
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t at = hash & mask;; at = (at + 1) & mask) {
        const Slot& slot = slots_[at];
        if (slot.place == 0)
            return None;
        // Comparing hashes first spares most name comparisons; the name still decides, as
        // different names can share a hash.
        if (slot.hash == hash && records[slot.place - 1].name == name)
            return slot.place - 1;
    }
}

// Doesn't look for the name, so the caller must have made sure it is absent.
void FilePackageDBData::NameIndex::add(uint32_t hash, std::size_t place)
{
    // Growing comes before the search for a slot. With 1024 slots the 512th entry still fits, and
    // the 513th doubles the table.
    if ((used_ + 1) * 2 > slots_.size())
        grow();
    const std::size_t mask = slots_.size() - 1;
    std::size_t at = hash & mask;
    while (slots_[at].place != 0)
        at = (at + 1) & mask;
    // Places are stored plus one, because 0 marks an empty slot.
    slots_[at] = {hash, static_cast<uint32_t>(place + 1)};
    ++used_;
}

void FilePackageDBData::NameIndex::grow()
{
    // After the swap, slots_ is the larger empty table and old holds the entries. Sizes run 1024,
    // 2048 and so on, which keeps them powers of two.
    std::vector<Slot> old(std::max<std::size_t>(slots_.size() * 2, 1024));
    old.swap(slots_);
    const std::size_t mask = slots_.size() - 1;
    for (const Slot& slot : old) {
        if (slot.place == 0)
            continue;
        // Each slot carries its full hash, so entries can be placed again without reading the
        // names.
        std::size_t at = slot.hash & mask;
        while (slots_[at].place != 0)
            at = (at + 1) & mask;
        slots_[at] = slot;
    }
}

void FilePackageDBData::sortRecords()
{
    // Names are unique within a group, so one sort gives the order that inserting
    // each record at its place would. The sort moves small entries (the name's
    // first eight bytes as a number, and the record's place) rather than records,
    // and compares whole names only where those bytes are equal.
    std::vector<NameOrder> order;
    std::vector<NameOrder> scratch;
    std::vector<PackageFileRecord> sorted;
    for (PackageGroup& group : groups_) {
        order.clear();
        order.reserve(group.records.size());
        for (std::size_t i = 0; i < group.records.size(); ++i) {
            const std::string& name = group.records[i].name;
            uint64_t prefix = 0;
            // The first byte ends up highest, so numbers order as the names do: "ab" becomes
            // 0x6162000000000000, below "abc" with 0x6162630000000000. The cast keeps bytes above
            // 127 from being sign-extended.
            for (std::size_t b = 0; b < 8; ++b)
                prefix = prefix << 8 | (b < name.size() ? static_cast<uint8_t>(name[b]) : 0u);
            order.push_back({prefix, i});
        }
        sortByName(order, scratch, group.records);
        sorted.clear();
        // The swap below gives this buffer to the group, so it is made at least as large as the
        // one it replaces. The group's old buffer then serves the next group.
        sorted.reserve(std::max(group.records.capacity(), group.records.size()));
        for (const NameOrder& entry : order)
            sorted.push_back(std::move(group.records[entry.index]));
        group.records.swap(sorted);
    }
    // Sorting has changed the records' places, so the places in the index no longer hold.
    buildIndex_.clear();
}
