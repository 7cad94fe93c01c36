#pragma once
// The package database: every file inside the package files, indexed by extension,
// mask and name, with a numeric handle per file. Files are opened as a stream on
// their package file or memory-mapped from it by handle.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/DataStream.h"
#include "core/MemoryMap.h"
#include "core/PackageRules.h"

class PathTable;

// The operations every file database offers.
class FilePackageData {
public:
    virtual ~FilePackageData() = default;

    // The file as a stream positioned at its data; the caller must not destroy it.
    virtual DataStream* open(uint32_t handle, uint32_t* size, bool forWrite) = 0;
    virtual bool close(uint32_t handle) = 0;
    // The file's bytes as a read-only mapped view.
    virtual const uint8_t* map(uint32_t handle, uint32_t* size) = 0;
    virtual bool unmap(uint32_t handle) = 0;
    virtual bool canWrite(uint32_t handle) const = 0;
    // 0 when both files have the same time, 1 when the first is later, -1 when earlier.
    virtual int compareTimes(uint32_t first, uint32_t second) const = 0;
    virtual uint32_t find(const char* extension, const char* name, const char* mask) const = 0;
    virtual int count(const char* extension, const char* mask) const = 0;
    virtual uint32_t nth(const char* extension, int n, const char* mask) const = 0;
    virtual void releaseAll() = 0;
};

struct PackageFileRecord {
    enum State : uint32_t { Mapped = 0x4, Open = 0x8 };
    static constexpr std::size_t MaxName = 63;

    uint8_t rulesGroup = 0;
    uint8_t packageNumber = 0;
    uint16_t reserved = 0;
    uint32_t state = 0;
    std::string name;
    uint32_t offset = 0;
    uint32_t size = 0;
    uint32_t reserved2 = 0;
    uint64_t time = 0;  // Windows file time
    // While mapped: the file's bytes inside its package's mapping.
    const uint8_t* view = nullptr;
};

struct Package {
    static constexpr const char* Placeholder = "dummy";
    static constexpr uint32_t Open = 0x8;  // one of its files is open as a stream
    static constexpr std::size_t MaxString = 1023;

    uint32_t footerOffset = 0;
    std::string path = Placeholder;
    uint32_t state = 0;
    // The package file's mapping, made on the first map of one of its files: one
    // view of all its files' data, kept until release, which every mapped file
    // of the package points into (its references count them).
    std::unique_ptr<MemoryMapHandler> mapping = std::make_unique<MemoryMapHandler>();
    // The package file's stream, opened on the first open of one of its files.
    std::unique_ptr<WinFileStream> stream;
    uint32_t groupCount = 0;
    std::vector<std::string> strings;

    bool placeholder() const { return path == Placeholder; }
};

struct PackageGroup {
    static constexpr std::size_t MaxString = 127;
    static constexpr std::size_t InitialRecords = 512;

    std::string key;
    std::string extension;
    std::string mask;
    std::string extra;
    std::vector<PackageFileRecord> records;  // sorted by name, byte order
};

class FilePackageDBData : public FilePackageData {
public:
    static constexpr uint32_t HandlesPerDatabase = 250000000;
    static constexpr uint32_t HandlesPerGroup = 500000;

    FilePackageDBData() = default;
    ~FilePackageDBData() override;
    FilePackageDBData(const FilePackageDBData&) = delete;
    FilePackageDBData& operator=(const FilePackageDBData&) = delete;

    // Builds the database from the package files the rules name, for package numbers
    // 0, 1, 2 ... up to the first number at which no group has a file. False when a
    // package file exists but cannot be opened.
    bool build(const PackageRules& rules, PathTable& paths, bool logLoads);

    DataStream* open(uint32_t handle, uint32_t* size, bool forWrite) override;
    bool close(uint32_t handle) override;
    const uint8_t* map(uint32_t handle, uint32_t* size) override;
    bool unmap(uint32_t handle) override;
    bool canWrite(uint32_t) const override { return false; }
    int compareTimes(uint32_t first, uint32_t second) const override;
    uint32_t find(const char* extension, const char* name, const char* mask) const override;
    int count(const char* extension, const char* mask) const override;
    uint32_t nth(const char* extension, int n, const char* mask) const override;
    void releaseAll() override;

    // The number of consecutive records whose names begin with `prefix`, from where
    // `prefix` would be inserted; 0 when a record is named exactly `prefix`.
    int countPrefixed(const char* extension, const char* prefix, const char* mask) const;
    // The record of a handle; null for an invalid handle.
    const PackageFileRecord* record(uint32_t handle) const;

    int lastNumber() const { return lastNumber_; }
    uint32_t number() const { return number_; }
    const std::vector<PackageGroup>& groups() const { return groups_; }
    const std::vector<std::vector<Package>>& packages() const { return packages_; }

private:
    // A package group as read from a package file, before its records are merged.
    struct HeaderGroup {
        std::string key;
        std::string extension;
        std::string mask;
        std::string extra;
        std::vector<PackageFileRecord> records;
    };

    // Where a name is, or would be inserted, in records sorted by name.
    static std::size_t lowerBound(const std::vector<PackageFileRecord>& records, std::string_view name);

    PackageFileRecord* recordAt(uint32_t handle);
    uint32_t handleOf(std::size_t group, std::size_t record) const;
    // The package a record names; null when there is none (or only a placeholder).
    Package* findPackage(const PackageFileRecord& record);
    // As findPackage, also checking that the record's data lies inside the package;
    // null (logged) otherwise.
    Package* packageOf(const PackageFileRecord& record);

    bool readPackages(const PackageRules& rules, PathTable& paths, bool logLoads);
    bool readPackage(Package& package);
    void readGroups(const Package& package, const uint8_t* bytes, std::size_t size);
    // Adds the records of a group read from a package, or lets them replace the
    // files of the same name, extension and mask.
    void mergeGroup(HeaderGroup& source);
    // Puts every group's records in name order once all packages are merged.
    void sortRecords();
    void releaseView(PackageFileRecord& record);

    int lastNumber_ = -1;
    std::vector<std::vector<Package>> packages_;
    uint32_t number_ = 1;
    std::vector<PackageGroup> groups_;
    // While building: the place of each name in the records of one group, so that
    // merging appends instead of inserting in order. A flat table of hashes and
    // places: far smaller than a node per name, it stays in cache as groups grow.
    class NameIndex {
    public:
        static constexpr std::size_t None = static_cast<std::size_t>(-1);
        static uint32_t hash(std::string_view name);
        // The place in `records` of the record named `name`, or None.
        std::size_t find(const std::vector<PackageFileRecord>& records, std::string_view name, uint32_t hash) const;
        // Adds a name not in the index yet.
        void add(uint32_t hash, std::size_t place);

    private:
        struct Slot {
            uint32_t hash;
            uint32_t place;  // 0 for a free slot, else the place plus one
        };
        void grow();

        std::vector<Slot> slots_;
        std::size_t used_ = 0;
    };

    // The name index of each group, at the group's index, while building.
    std::vector<NameIndex> buildIndex_;
};
