// The package database built from many packages whose names interleave: every
// lookup agrees with what the packages hold, later packages winning.

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "tests/core/PackageFixture.h"
#include "tests/support/InterleavedPackages.h"

namespace {

using packagetest::PackageTest;
using testsupport::ExpectedFile;

constexpr int Packages = 255;
constexpr int FilesPerPackage = 20;

class PackageInterleave : public PackageTest {};

TEST_F(PackageInterleave, BuildAndLookupsMatchThePackagesAcross255Packages)
{
    const std::vector<ExpectedFile> expected = testsupport::writeInterleavedPackages(root, Packages, FilesPerPackage);
    packagetest::LogWatch log;
    ASSERT_TRUE(build());
    for (const LogRecord& record : log.records())
        EXPECT_EQ(record.level, LogLevel::Info) << record.text;
    EXPECT_EQ(db().lastNumber(), Packages - 1);

    std::map<std::pair<std::string, std::string>, std::vector<const ExpectedFile*>> byGroup;
    for (const ExpectedFile& file : expected)
        byGroup[{file.extension, file.mask}].push_back(&file);
    ASSERT_EQ(byGroup.size(), 2u);

    for (const auto& [group, files] : byGroup) {
        const char* extension = group.first.c_str();
        const char* mask = group.second.c_str();
        SCOPED_TRACE(group.first + "@" + group.second);
        ASSERT_EQ(db().count(extension, mask), static_cast<int>(files.size()));
        uint32_t previous = 0;
        for (std::size_t n = 0; n < files.size(); ++n) {
            const ExpectedFile& file = *files[n];
            const uint32_t handle = db().nth(extension, static_cast<int>(n), mask);
            ASSERT_NE(handle, 0u) << n;
            // Sorted by name, handles numbered in that order.
            ASSERT_EQ(db().record(handle)->name, file.name) << n;
            EXPECT_EQ(db().find(extension, file.name.c_str(), mask), handle) << file.name;
            EXPECT_EQ(db().find(extension, file.name.c_str(), ""), handle) << file.name;
            if (previous != 0) {
                EXPECT_EQ(handle, previous + 1);
            }
            previous = handle;
            if (n % 7 == 0) {
                EXPECT_EQ(load(handle), file.data) << file.name;
            }
        }
        for (const std::string prefix : {"n00001", "n00023"}) {
            int prefixed = 0;
            for (const ExpectedFile* file : files)
                prefixed += file->name.starts_with(prefix) ? 1 : 0;
            EXPECT_EQ(db().countPrefixed(extension, prefix.c_str(), mask), prefixed) << prefix;
        }
    }
    // A replaced name holds the later package's copy.
    EXPECT_EQ(loadNamed(".mdl", "n0002303", "hi"), "package 9 file 9");
    EXPECT_EQ(db().find(".tex", "n0002303", ""), 0u);
}

} // namespace
