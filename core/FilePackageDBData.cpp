// Package database lookups by extension, mask and name, file handles, and the
// opening and mapping of packaged files.

#include "core/FilePackageDBData.h"

#include <algorithm>
#include <cstring>

#include "core/Logger.h"

namespace {

// A null `text` counts as the empty string, so a null extension matches just the groups whose
// extension is empty. The comparison is exact, including case.
bool fieldMatches(const std::string& field, const char* text)
{
    return field == (text ? text : "");
}

// Null and "" both mean that no mask was given, which lets the lookups accept a group whatever its
// mask is.
bool hasMask(const char* mask)
{
    return mask && *mask;
}

} // namespace

// The release has to run while packages_ still exists, because a mapped view is given back through
// the package that holds the mapping.
FilePackageDBData::~FilePackageDBData()
{
    releaseAll();
}

// Binary search, so `records` must already be in byte order of name. The result equals
// records.size() when every name sorts before `name`: among "a" and "c", looking up "b" gives 1
// and "d" gives 2. Callers must check the position before indexing with it.
std::size_t FilePackageDBData::lowerBound(const std::vector<PackageFileRecord>& records, std::string_view name)
{
    auto found = std::lower_bound(records.begin(), records.end(), name,
                                  [](const PackageFileRecord& record, std::string_view wanted) {
                                      return std::string_view(record.name) < wanted;
                                  });
    return static_cast<std::size_t>(found - records.begin());
}

// Packs the database number, the group index and the one-based record position into one number.
// With number_ 1, group 2 and record 0 give 250000000 + 1000000 + 0 + 1 = 251000001. Position 0
// names no record, so record() can reach at most 499999 records in a group. A handle stays
// meaningful only while groups and records keep their places.
uint32_t FilePackageDBData::handleOf(std::size_t group, std::size_t record) const
{
    return number_ * HandlesPerDatabase + static_cast<uint32_t>(group) * HandlesPerGroup +
           static_cast<uint32_t>(record) + 1;
}

const PackageFileRecord* FilePackageDBData::record(uint32_t handle) const
{
    const uint32_t base = number_ * HandlesPerDatabase;
    // Testing against `base` first keeps the unsigned subtraction from wrapping.
    if (handle <= base || handle - base >= HandlesPerDatabase)
        return nullptr;
    const uint32_t local = handle - base;
    const std::size_t group = local / HandlesPerGroup;
    const std::size_t position = local % HandlesPerGroup;
    // Undoes handleOf(): 251000001 leaves 1000001, which is group 2 and position 1, hence
    // records[0]. Position 0 must be refused, as it would index before the first record.
    if (position == 0 || group >= groups_.size() || position > groups_[group].records.size())
        return nullptr;
    return &groups_[group].records[position - 1];
}

PackageFileRecord* FilePackageDBData::recordAt(uint32_t handle)
{
    // Casting const away is sound here because this method is not const and the records live in a
    // non-const vector.
    return const_cast<PackageFileRecord*>(record(handle));
}

uint32_t FilePackageDBData::find(const char* extension, const char* name, const char* mask) const
{
    if (!name || !*name)
        return 0;
    const bool masked = hasMask(mask);
    // Without a mask, groups are tried in order and the first one holding the name wins, even if a
    // later group has the same name under another mask.
    for (std::size_t g = 0; g < groups_.size(); ++g) {
        const PackageGroup& group = groups_[g];
        if (!fieldMatches(group.extension, extension) || (masked && !fieldMatches(group.mask, mask)))
            continue;
        const std::size_t position = lowerBound(group.records, name);
        // The position only tells where the name would go, so the record found there must still be
        // compared.
        if (position < group.records.size() && group.records[position].name == name)
            return handleOf(g, position);
        // With a mask only the first group of that extension and mask is searched.
        if (masked)
            return 0;
    }
    return 0;
}

int FilePackageDBData::count(const char* extension, const char* mask) const
{
    const bool masked = hasMask(mask);
    std::size_t total = 0;
    for (const PackageGroup& group : groups_) {
        if (!fieldMatches(group.extension, extension) || (masked && !fieldMatches(group.mask, mask)))
            continue;
        // With a mask the first matching group gives the whole answer, as in find(). Without one
        // the sizes add up, so a name held under two masks counts twice.
        if (masked)
            return static_cast<int>(group.records.size());
        total += group.records.size();
    }
    return static_cast<int>(total);
}

// `n` is zero-based and runs through the matching groups in the order count() adds them, so valid
// values end at count() - 1. For groups of 3 and 5 records, n = 4 skips the first group, becomes 1
// and picks the second record of the next.
uint32_t FilePackageDBData::nth(const char* extension, int n, const char* mask) const
{
    if (n < 0)
        return 0;
    const bool masked = hasMask(mask);
    std::size_t left = static_cast<std::size_t>(n);
    for (std::size_t g = 0; g < groups_.size(); ++g) {
        const PackageGroup& group = groups_[g];
        if (!fieldMatches(group.extension, extension) || (masked && !fieldMatches(group.mask, mask)))
            continue;
        if (left < group.records.size())
            return handleOf(g, left);
        if (masked)
            return 0;
        left -= group.records.size();
    }
    return 0;
}

int FilePackageDBData::countPrefixed(const char* extension, const char* prefix, const char* mask) const
{
    constexpr std::size_t CompareLength = 64;
    // A null prefix becomes the empty one, and a longer prefix is cut to its first 64 bytes before
    // comparing.
    const std::string_view wanted(prefix ? prefix : "", prefix ? strnlen(prefix, CompareLength) : 0);
    const bool masked = hasMask(mask);
    for (const PackageGroup& group : groups_) {
        if (!fieldMatches(group.extension, extension) || (masked && !fieldMatches(group.mask, mask)))
            continue;
        std::size_t position = lowerBound(group.records, wanted);
        int result = 0;
        // Sorting puts names with a common prefix side by side, so the scan can stop at the first
        // mismatch. For "a1", "a2" and "b", the prefix "a" starts at 0 and counts 2.
        if (position >= group.records.size() || group.records[position].name != wanted) {
            for (; position < group.records.size() && std::string_view(group.records[position].name).starts_with(wanted);
                 ++position)
                ++result;
        }
        // Counts are not summed over groups: without a mask, the first group with a non-zero count
        // decides.
        if (masked || result > 0)
            return result;
    }
    return 0;
}

// An invalid handle also yields 0, so the result alone can't tell it from equal times.
int FilePackageDBData::compareTimes(uint32_t first, uint32_t second) const
{
    const PackageFileRecord* a = record(first);
    if (!a) {
        engineLog().resourceError("\n\n\n\nInvalid file index f1\n\n\n\n");
        return 0;
    }
    const PackageFileRecord* b = record(second);
    if (!b) {
        engineLog().resourceError("\n\n\n\nInvalid file index f2\n\n\n\n");
        return 0;
    }
    const auto timeA = static_cast<int64_t>(a->time);
    const auto timeB = static_cast<int64_t>(b->time);
    return timeA == timeB ? 0 : (timeA > timeB ? 1 : -1);
}

Package* FilePackageDBData::findPackage(const PackageFileRecord& record)
{
    if (record.rulesGroup >= packages_.size())
        return nullptr;
    std::vector<Package>& list = packages_[record.rulesGroup];
    if (record.packageNumber >= list.size() || list[record.packageNumber].placeholder())
        return nullptr;
    return &list[record.packageNumber];
}

Package* FilePackageDBData::packageOf(const PackageFileRecord& record)
{
    Package* package = findPackage(record);
    if (!package) {
        engineLog().resourceError("Can't access package [%i:%i] intrface", record.rulesGroup, record.packageNumber);
        return nullptr;
    }
    // The sum is taken in 64 bits because two 32-bit values can wrap: offset 4294967000 with size
    // 1000 would become 704 and pass the check.
    if (static_cast<uint64_t>(record.offset) + record.size > package->footerOffset) {
        engineLog().error("Can't access package [%s] file [%s]: data at +%u with size %u lies outside the package",
                          package->path.c_str(), record.name.c_str(), record.offset, record.size);
        return nullptr;
    }
    return package;
}

DataStream* FilePackageDBData::open(uint32_t handle, uint32_t* size, bool forWrite)
{
    if (forWrite) {
        engineLog().error("Can't write to package from default resources APi");
        return nullptr;
    }
    PackageFileRecord* file = recordAt(handle);
    if (!file) {
        engineLog().error("Can't open invalid file handler [%u]", handle);
        return nullptr;
    }
    // The size is filled in before the later checks, so a caller that gets null for a valid handle
    // still learns whether the file is empty.
    if (size)
        *size = file->size;
    if (file->state & (PackageFileRecord::Open | PackageFileRecord::Mapped)) {
        engineLog().error("Can't open file [%s]: already opened", file->name.c_str());
        return nullptr;
    }
    Package* package = packageOf(*file);
    if (!package)
        return nullptr;
    // The files of a package share one stream and its read position, so only one of them can be
    // open at a time.
    if (package->state & Package::Open) {
        engineLog().error("Can't open package [%s] file [%s]: already opened", package->path.c_str(),
                          file->name.c_str());
        return nullptr;
    }
    if (!package->stream) {
        package->stream = WinFileStream::openRead(package->path.c_str());
        if (!package->stream) {
            engineLog().error("Can't open package file [%s]", package->path.c_str());
            return nullptr;
        }
    }
    // The seek places the shared stream at this file's data, but nothing stops reads at its end:
    // the caller must keep to `size` bytes. Both Open flags are set only after the seek succeeds,
    // so a failure leaves the file and package available.
    if (!package->stream->seekTo(file->offset)) {
        engineLog().error("Can't open package [%s] file [%s]", package->path.c_str(), file->name.c_str());
        return nullptr;
    }
    package->state |= Package::Open;
    file->state |= PackageFileRecord::Open;
    return package->stream.get();
}

bool FilePackageDBData::close(uint32_t handle)
{
    PackageFileRecord* file = recordAt(handle);
    if (!file) {
        engineLog().error("Can't close invalid file handler [%u]", handle);
        return false;
    }
    if (!(file->state & PackageFileRecord::Open)) {
        engineLog().error("Can't close file [%s]: first open", file->name.c_str());
        return false;
    }
    Package* package = packageOf(*file);
    if (!package)
        return false;
    if (!(package->state & Package::Open)) {
        engineLog().error("Can't close package [%s] file [%s]: first open", package->path.c_str(), file->name.c_str());
        return false;
    }
    package->state &= ~Package::Open;
    // Only the flags are cleared. The package keeps its stream, and the next open() just seeks in
    // it.
    file->state &= ~PackageFileRecord::Open;
    return true;
}

const uint8_t* FilePackageDBData::map(uint32_t handle, uint32_t* size)
{
    PackageFileRecord* file = recordAt(handle);
    if (!file) {
        engineLog().error("Can't map invalid file handler [%u]", handle);
        return nullptr;
    }
    if (size)
        *size = file->size;
    if (file->state & (PackageFileRecord::Open | PackageFileRecord::Mapped)) {
        engineLog().error("Can't open file map [%s]: already opened", file->name.c_str());
        return nullptr;
    }
    // An empty file has no bytes to point at, so null here is not necessarily an error; `size` has
    // already been set to 0 for the caller to check.
    if (file->size == 0) {
        engineLog().resourceInfo("Try to open empty map to file [%s]: size = 0 Bytes ", file->name.c_str());
        return nullptr;
    }
    Package* package = packageOf(*file);
    if (!package)
        return nullptr;
    MemoryMapHandler& mapping = *package->mapping;
    // A mapping that is missing or writable is replaced by a read-only one; one already open for
    // reading is reused. Unlike open(), this doesn't test the package's Open flag, so several
    // files of a package can be mapped together.
    if (!mapping.isOpen() || mapping.writable()) {
        mapping.close();
        if (!mapping.open(package->path.c_str(), false)) {
            engineLog().error("Can't open mapping package file [%s]", package->path.c_str());
            return nullptr;
        }
    }
    // The package is mapped once, from its start to its header: every file's
    // data lies there, and mapping each file on its own would cost a mapping
    // and an unmapping (with its TLB flush) per load.
    if (!mapping.view().data)
        MemoryMapHandler::map(mapping, 0, package->footerOffset);
    // Takes a reference on the package's view for this file, which unmap() or releaseView() gives
    // back.
    const uint8_t* view = mapping.share(file->offset, file->size);
    if (!view) {
        engineLog().error("Can't open mapping to package [%s] file [%s]: offset +%i with size %i bytes",
                          package->path.c_str(), file->name.c_str(), static_cast<int>(file->offset),
                          static_cast<int>(file->size));
        return nullptr;
    }
    file->view = view;
    file->state |= PackageFileRecord::Mapped;
    return view;
}

bool FilePackageDBData::unmap(uint32_t handle)
{
    PackageFileRecord* file = recordAt(handle);
    if (!file) {
        engineLog().error("Can't unmap invalid file handler [%u]", handle);
        return false;
    }
    if (!(file->state & PackageFileRecord::Mapped)) {
        engineLog().error("Can't close file map [%s]: first open as map", file->name.c_str());
        return false;
    }
    Package* package = packageOf(*file);
    if (!package)
        return false;
    if (!file->view) {
        engineLog().error("Fail close map to [%s]: map has NULL ptr", file->name.c_str());
        return false;
    }
    // The flag and the view pointer are cleared whether or not the reference can be given back, so
    // after a false result from this point on the file counts as unmapped and can be mapped again.
    file->state &= ~PackageFileRecord::Mapped;
    bool released = false;
    if (!package->mapping)
        engineLog().error("Can't close memory map to [%s]: dst LPDataFileMap has NULL ptr", package->path.c_str());
    else if (!package->mapping->unshare())
        engineLog().error("Can't unmap package [%s] file [%s]: file not mapped before", package->path.c_str(),
                          file->name.c_str());
    else
        released = true;
    file->view = nullptr;
    return released;
}

void FilePackageDBData::releaseView(PackageFileRecord& record)
{
    if (!record.view)
        return;
    // Uses findPackage() rather than packageOf(), since giving a reference back needs no range
    // check or logging.
    if (Package* package = findPackage(record))
        package->mapping->unshare();
    record.view = nullptr;
}

void FilePackageDBData::releaseAll()
{
    // Views go first because releaseView() looks the package up in packages_. Afterwards all
    // handles are invalid, and streams and mapped pointers obtained earlier must no longer be
    // used.
    for (PackageGroup& group : groups_) {
        for (PackageFileRecord& record : group.records)
            releaseView(record);
    }
    groups_.clear();
    buildIndex_.clear();
    packages_.clear();
    lastNumber_ = -1;
}
