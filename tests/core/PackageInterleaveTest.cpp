// The package database built from many packages whose names interleave: every
// lookup agrees with what the packages hold, later packages winning.

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "tests/core/PackageFixture.h"
#include "tests/support/InterleavedPackages.h"

namespace {

using packagetest::PackageTest;
using testsupport::ExpectedFile;

// Packages are numbered from 0, so the last is 254, which still fits the uint8_t a package number
// is passed in.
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

    // The pointers lead into expected, which stays unchanged while they are used. Each group keeps
    // the order of expected, and the loop below relies on that order being by name, since it
    // compares files[n] with nth(n).
    std::map<std::pair<std::string, std::string>, std::vector<const ExpectedFile*>> byGroup;
    for (const ExpectedFile& file : expected)
        byGroup[{file.extension, file.mask}].push_back(&file);
    ASSERT_EQ(byGroup.size(), 2u);

    for (const auto& [group, files] : byGroup) {
        const char* extension = group.first.c_str();
        const char* mask = group.second.c_str();
        SCOPED_TRACE(group.first + "@" + group.second);
        ASSERT_EQ(db().count(extension, mask), static_cast<int>(files.size()));
        // Valid handles are not 0, so 0 can stand for having no predecessor. Starting over in each
        // group leaves the step between groups unchecked.
        uint32_t previous = 0;
        for (std::size_t n = 0; n < files.size(); ++n) {
            const ExpectedFile& file = *files[n];
            const uint32_t handle = db().nth(extension, static_cast<int>(n), mask);
            ASSERT_NE(handle, 0u) << n;
            // Sorted by name, handles numbered in that order.
            ASSERT_EQ(db().record(handle)->name, file.name) << n;
            EXPECT_EQ(db().find(extension, file.name.c_str(), mask), handle) << file.name;
            // An empty mask must reach the same file as the group's own mask.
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
    // The name exists under .mdl with the mask hi, and a lookup under another extension gives 0.
    EXPECT_EQ(db().find(".tex", "n0002303", ""), 0u);
}

// Large groups are sorted by their names' first eight bytes and then whole names:
// names shorter than eight bytes, names that are the start of others, and names
// sharing their first eight bytes or more still come out in byte order.
TEST_F(PackageInterleave, LargeGroupsSortNamesByEveryByte)
{
    root.writeRules("[pak/p#.pak]\r\n.tex >> a\r\n");
    std::vector<std::string> names;
    for (int package = 0; package < 3; ++package) {
        std::vector<std::string> own;
        // Package 0 takes 0, 3, 6, package 1 takes 1, 4, 7 and so on, so neighbouring numbers come
        // from different packages and no number occurs twice.
        for (int i = package; i < 600; i += 3) {
            const std::string number = std::to_string(i);
            // The shape follows i % 5, and as 3 and 5 share no factor each package gets all five:
            // 0, 3, 6, 9 and 12 give the remainders 0, 3, 1, 4 and 2.
            switch (i % 5) {
            case 0:
                own.push_back("t" + number);
                break;
            case 1:
                own.push_back("textures/wall_" + number);
                break;
            case 2:
                own.push_back("textures/wall_" + number + "_normal");
                break;
            case 3:
                own.push_back("texture" + number);
                break;
            default:
                // 34 gives seven z and so zzzzzzz34, 314 gives zzzzzzz314: both begin with the
                // eight bytes zzzzzzz3 and differ after them.
                own.push_back(std::string(i % 7 + 1, 'z') + number);
                break;
            }
        }
        writePackage("pak/p#.pak", package, packagetest::packageOf(0, static_cast<uint8_t>(package), ".tex", "", own));
        names.insert(names.end(), own.begin(), own.end());
    }
    std::sort(names.begin(), names.end());
    // Equal names are neighbours after the sort. The names must differ, or a later package would
    // replace an earlier file and the count below would fall short.
    ASSERT_EQ(std::adjacent_find(names.begin(), names.end()), names.end());
    ASSERT_TRUE(build());

    ASSERT_EQ(db().count(".tex", ""), static_cast<int>(names.size()));
    for (std::size_t n = 0; n < names.size(); ++n) {
        const uint32_t handle = db().nth(".tex", static_cast<int>(n), "");
        ASSERT_NE(handle, 0u) << n;
        ASSERT_EQ(db().record(handle)->name, names[n]) << n;
        EXPECT_EQ(db().find(".tex", names[n].c_str(), ""), handle) << names[n];
    }
    // 302 % 5 is 2, which gives the _normal shape, and 302 % 3 is 2, so package 2 holds it;
    // packageOf appends the word data to the name.
    EXPECT_EQ(loadNamed(".tex", "textures/wall_302_normal"), "textures/wall_302_normal data");
}

} // namespace
