/*
 * Writes the rules and the numbered packages below a data root, and keeps a map of the data last
 * written under each extension, mask and name. Packages are written in rising order, so a later
 * one overwrites the map entry of an earlier one, and the map's own ordering gives the sorted
 * result.
 */
#include "tests/support/InterleavedPackages.h"

#include <cstdio>
#include <map>
#include <tuple>

#include "tests/support/DataRoot.h"
#include "tools/packwriter/PackWriter.h"

namespace testsupport {

namespace {

constexpr const char* Pattern = "pak/p#.pak";
constexpr int ReplaceEvery = 10;

// Two groups, so that records of one package spread over more than one group.
struct GroupOf {
    const char* extension;
    const char* mask;
};
constexpr GroupOf Groups[] = {{".tex", ""}, {".mdl", "hi"}};

// Padding to seven digits makes text order match number order.
std::string nameOf(int index)
{
    char text[16];
    std::snprintf(text, sizeof text, "n%07d", index);
    return text;
}

} // namespace

std::vector<ExpectedFile> writeInterleavedPackages(const DataRoot& root, int packages, int filesPerPackage)
{
    root.writeRules(std::string("[") + Pattern + "]\r\n.tex >> a\r\n.mdl >> a\r\n");
    std::map<std::tuple<std::string, std::string, std::string>, std::string> winners;
    for (int p = 0; p < packages; ++p) {
        packwriter::Package package;
        package.number = static_cast<uint8_t>(p);
        for (int f = 0; f < filesPerPackage; ++f) {
            // With 4 packages, file 9 of package 1 gets 36 + 1 - 1 = 36, the name package 0 gave
            // its file 9. The group depends on f alone, so the whole key is the same.
            const bool replaces = p > 0 && f % ReplaceEvery == ReplaceEvery - 1;
            const std::string name = nameOf(f * packages + p - (replaces ? 1 : 0));
            const GroupOf& group = Groups[f % 2];
            const std::string data = "package " + std::to_string(p) + " file " + std::to_string(f);
            package.add(group.extension, group.mask, name, data, packwriter::BlockMode::Stored);
            winners[{group.extension, group.mask, name}] = data;
        }
        root.writePackage(Pattern, p, package);
    }
    std::vector<ExpectedFile> expected;
    for (const auto& [key, data] : winners)
        expected.push_back({std::get<0>(key), std::get<1>(key), std::get<2>(key), data});
    return expected;
}

} // namespace testsupport
