// Package files and the package database built from them: the input is package
// file 0 of the rules' only group. Every file the database lists is loaded; when
// all load, the package is written again from what was read (groups, records,
// file bytes and strings) and must build the same database.

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/FilePackageSystem.h"
#include "core/PathTable.h"
#include "fuzz/FuzzSupport.h"
#include "tests/support/DataRoot.h"
#include "tests/support/TempDir.h"
#include "tools/packwriter/PackWriter.h"

namespace {

constexpr const char* Pattern = "pak/p#.pak";

struct Fixture {
    Fixture()
    {
        root.writeRules(packwriter::RulesText().group(Pattern).rule(".x", "x"));
        root.initializePaths(paths);
    }

    testsupport::TempDir dir;
    testsupport::DataRoot root{dir};
    PathTable paths;
};

// What the database holds, as a package that writes it: nothing when a file of
// it does not load. The writer gives all records of a package one rules group and
// number, those of the package read (0 and 0): a record naming another package
// loads only when its size is 0, so only such records lose what they named.
std::optional<packwriter::Package> readBack(FilePackageSystem& packages)
{
    const FilePackageDBData& database = packages.database();
    packwriter::Package package;
    std::map<std::string, int> seen;
    for (const PackageGroup& group : database.groups()) {
        packwriter::PackageGroup& out = package.groups.emplace_back();
        out.extension = group.extension;
        out.mask = group.mask;
        out.extra = group.extra;
        out.keyOverride = group.key;
        out.keepOrder = true;
        int& offset = seen[group.extension];
        for (const PackageFileRecord& record : group.records) {
            const uint32_t handle = database.nth(group.extension.c_str(), offset++, "");
            MemoryStream stream;
            if (handle == 0 || !packages.loadHandle(handle, stream))
                return std::nullopt;
            packwriter::PackageFile& file = out.files.emplace_back();
            file.name = record.name;
            file.data = fuzzsupport::bytesOf(stream);
            // A record of size 0 loads as an empty file whatever package it names,
            // so it is written back bare, keeping its size.
            if (record.size == 0)
                file.mode = packwriter::BlockMode::Raw;
            file.time = record.time;
            file.reserved16 = record.reserved;
            file.reserved32 = record.reserved2;
        }
    }
    for (const auto& byNumber : database.packages()) {
        for (const Package& read : byNumber)
            package.strings.insert(package.strings.end(), read.strings.begin(), read.strings.end());
    }
    return package;
}

bool sameFiles(const packwriter::Package& first, const packwriter::Package& second)
{
    if (first.groups.size() != second.groups.size() || first.strings != second.strings)
        return false;
    for (std::size_t g = 0; g < first.groups.size(); ++g) {
        const packwriter::PackageGroup& a = first.groups[g];
        const packwriter::PackageGroup& b = second.groups[g];
        if (a.key() != b.key() || a.extension != b.extension || a.mask != b.mask || a.extra != b.extra ||
            a.files.size() != b.files.size())
            return false;
        for (std::size_t f = 0; f < a.files.size(); ++f) {
            const packwriter::PackageFile& x = a.files[f];
            const packwriter::PackageFile& y = b.files[f];
            if (x.name != y.name || x.data != y.data || x.time != y.time || x.reserved16 != y.reserved16 ||
                x.reserved32 != y.reserved32)
                return false;
        }
    }
    return true;
}

std::optional<packwriter::Package> build(Fixture& fixture, std::span<const uint8_t> file)
{
    fixture.root.write(packwriter::expandPattern(Pattern, 0), file);
    FilePackageSystem packages(fixture.paths);
    if (!packages.initialize())
        return std::nullopt;
    for (const PackageGroup& group : packages.database().groups()) {
        for (const PackageFileRecord& record : group.records) {
            const uint32_t handle =
                packages.database().find(group.extension.c_str(), record.name.c_str(), group.mask.c_str());
            std::string name;
            packages.displayName(handle, name);
        }
    }
    return readBack(packages);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    static Fixture fixture;
    const std::optional<packwriter::Package> first = build(fixture, {data, size});
    if (first && !first->groups.empty()) {
        const packwriter::Bytes written = packwriter::buildPackage(*first);
        const std::optional<packwriter::Package> again = build(fixture, written);
        fuzzsupport::require(again && sameFiles(*first, *again), "package files");
    }
    fuzzsupport::endInput();
    return 0;
}
