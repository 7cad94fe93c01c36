/*
 * Turns a tree of source folders into package files. The rules text gives name patterns; each
 * pattern, number and language code yield a relative path, which is a folder in the source and a
 * single file in the output. One Builder serves one call: run() parses the rules, plans the
 * packages, loads their files into memory and only then writes. The steps share the plan and the
 * report, and problems found while planning and scanning are gathered so that one run shows many
 * of them, with nothing written if there are errors.
 */
#include "tools/datapack/Build.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <sstream>

#include "tools/datapack/Names.h"
#include "tools/datapack/RulesFile.h"
#include "tools/packwriter/PackWriter.h"

namespace datapack {

namespace {

namespace fs = std::filesystem;

constexpr int MaxNumber = 999;         // '#' becomes three digits
constexpr int MaxRecordedNumber = 255;  // records keep the number in one byte
constexpr int MaxRecordedGroup = 255;   // and the rules group in one byte
// The limit itself is allowed: 4294967295 bytes pass, one more does not.
constexpr uint64_t MaxPackageSize = UINT32_MAX;

// Reads in binary so the bytes arrive unchanged. An empty file gives an empty string, not nullopt:
// inserting nothing sets the fail bit on contents, which is not tested.
std::optional<std::string> readWhole(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return std::nullopt;
    std::ostringstream contents;
    contents << in.rdbuf();
    if (in.bad())
        return std::nullopt;
    return contents.str();
}

// A folder's entries sorted by name in byte order, without names beginning with '.'.
std::vector<fs::directory_entry> listSorted(const fs::path& folder, std::error_code& error)
{
    std::vector<fs::directory_entry> entries;
    // The error_code forms keep a failed listing from throwing. The loop then ends early and the
    // entries found so far are returned, so the caller has to look at error.
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        if (it->path().filename().string().front() != '.')
            entries.push_back(*it);
    }
    // Directory order is unspecified; sorting keeps the order of files in a package the same from
    // run to run.
    std::sort(entries.begin(), entries.end(),
              [](const fs::directory_entry& a, const fs::directory_entry& b) { return a.path() < b.path(); });
    return entries;
}

// Both ways hand over nanoseconds: 5 seconds and 250 nanoseconds become 5000000250. A fixed time
// is given in seconds and applies to every file. A failed stat gives 0 instead of an error.
uint64_t fileTime(const fs::path& path, const BuildOptions& options)
{
    constexpr int64_t nanosecondsPerSecond = 1'000'000'000;
    if (options.fixedTime)
        return packwriter::windowsFileTime(*options.fixedTime * nanosecondsPerSecond);
    struct stat info {};
    if (stat(path.c_str(), &info) != 0)
        return 0;
    return packwriter::windowsFileTime(static_cast<int64_t>(info.st_mtim.tv_sec) * nanosecondsPerSecond +
                                       info.st_mtim.tv_nsec);
}

// Adds an s except for exactly one: "1 file", "0 files", "2 files".
std::string counted(std::size_t count, const std::string& noun)
{
    return std::to_string(count) + " " + noun + (count == 1 ? "" : "s");
}

// Keeps references to the options and the report, so both must outlive it. The plan and the number
// count are not reset, so an object is good for one run.
class Builder {
public:
    Builder(const BuildOptions& options, BuildReport& report) : options_(options), report_(report) {}

    bool run();

private:
    // findPackageFolders fills in the name, group and number; scanPackage fills in the package.
    struct Planned {
        std::string relative;  // the package file below the data root
        int group = 0;
        int number = 0;
        packwriter::Package package;
    };

    // Only records the problem. The caller decides whether to go on.
    void error(const fs::path& file, const std::string& message)
    {
        report_.errors.push_back(file.string() + ": " + message);
    }

    void findPackageFolders(const std::vector<RulesGroup>& groups);
    void scanPackage(const fs::path& folder, Planned& planned);
    void addFile(const fs::path& path, const std::string& mask, packwriter::Package& package);
    void warnAboutLeftovers(const std::vector<RulesGroup>& groups);
    bool write();

    const BuildOptions& options_;
    BuildReport& report_;
    fs::path source_;
    fs::path output_;
    fs::path rulesPath_;
    // Kept as read, so that write() puts out the same bytes that were parsed.
    std::string rulesText_;
    int numbers_ = 0;  // packages 0 .. numbers_ - 1 are read by the engine
    // Ordered by group, then by number, which is also the order of writing.
    std::vector<Planned> planned_;
};

bool Builder::run()
{
    source_ = options_.source;
    output_ = options_.output;
    rulesPath_ = source_ / "data.txt";
    if (!fs::is_directory(source_)) {
        error(source_, "not a folder");
        return false;
    }
    // The code is put into file names by expandPattern, so it must be neither empty nor contain a
    // separator of either kind.
    if (options_.language.empty() || !relativePathProblem(options_.language).empty() ||
        options_.language.find_first_of("/\\") != std::string::npos) {
        error(rulesPath_, "the language code [" + options_.language + "] cannot be part of a file name");
        return false;
    }
    std::optional<std::string> text = readWhole(rulesPath_);
    if (!text) {
        error(rulesPath_, "cannot be read");
        return false;
    }
    rulesText_ = std::move(*text);
    const RulesParse rules = parseRules(rulesText_);
    for (const std::string& message : rules.errors)
        error(rulesPath_, message);
    // This tests the whole report, so errors the caller left in it would also stop the build here.
    if (!report_.errors.empty())
        return false;

    std::error_code ignored;
    // Without this check the copy of the rules and the packages would be written onto their own
    // sources. equivalent() compares the folders themselves, so another spelling or a link is
    // caught too; it needs existing paths, hence exists() first.
    if (fs::exists(output_, ignored) && fs::equivalent(output_, source_, ignored)) {
        error(output_, "the output folder is the source folder");
        return false;
    }

    findPackageFolders(rules.groups);
    for (Planned& planned : planned_)
        scanPackage(source_ / planned.relative, planned);
    // Tested after all packages are scanned, so the errors of every one are reported together.
    if (!report_.errors.empty())
        return false;
    if (!write())
        return false;
    warnAboutLeftovers(rules.groups);
    return true;
}

// Works in two passes: first note which numbers exist in each group, then judge every path found.
// The second pass needs numbers_ and readGroups, which depend on all groups.
void Builder::findPackageFolders(const std::vector<RulesGroup>& groups)
{
    std::vector<std::vector<bool>> present(groups.size(), std::vector<bool>(MaxNumber + 1));
    std::map<std::string, int> owners;
    for (int number = 0; number <= MaxNumber; ++number) {
        for (std::size_t group = 0; group < groups.size(); ++group) {
            const std::string relative = expandPattern(groups[group].pattern, number, options_.language);
            std::error_code ignored;
            present[group][static_cast<std::size_t>(number)] = fs::exists(source_ / relative, ignored);
            // Clashing names are looked for at number 0 only, so a pair of patterns is reported
            // once and not for every number.
            if (number > 0)
                continue;
            // A failed emplace leaves the first owner in place, so a third group with the same
            // name is also reported against the first line.
            const auto [owner, added] = owners.emplace(relative, groups[group].line);
            if (!added) {
                error(rulesPath_, "line " + std::to_string(groups[group].line) + ": names the same package file [" +
                                      relative + "] as line " + std::to_string(owner->second));
            }
        }
    }

    auto anyGroupHas = [&](int number) {
        return std::any_of(present.begin(), present.end(),
                           [number](const std::vector<bool>& numbers) { return numbers[number]; });
    };
    // Counts up to the first number that no group has. With 0, 1 and 3 present the result is 2,
    // and package 3 becomes an error below. The bound is tested first to keep the index inside the
    // vectors.
    while (numbers_ <= MaxNumber && anyGroupHas(numbers_))
        ++numbers_;

    // The engine stops at the first group without rule lines, for every number.
    std::size_t readGroups = groups.size();
    for (std::size_t group = 0; group < groups.size(); ++group) {
        if (groups[group].ruleCount == 0) {
            readGroups = group;
            break;
        }
    }

    char digits[16] = {};
    for (std::size_t group = 0; group < groups.size(); ++group) {
        for (int number = 0; number <= MaxNumber; ++number) {
            if (!present[group][static_cast<std::size_t>(number)])
                continue;
            const std::string relative = expandPattern(groups[group].pattern, number, options_.language);
            const fs::path folder = source_ / relative;
            std::snprintf(digits, sizeof digits, "%03i", numbers_);
            // The first reason that applies is the only one reported for a path.
            // groups[readGroups] exists here, because readGroups is no larger than the current
            // group.
            if (group >= readGroups) {
                error(folder, "never read: the group on line " + std::to_string(groups[readGroups].line) +
                                  " of data.txt has no rule lines, so the engine reads no package of it or of the "
                                  "groups after it");
            } else if (number >= numbers_) {
                error(folder, std::string("never read: no group has a package numbered ") + digits);
            } else if (number > MaxRecordedNumber || group > MaxRecordedGroup) {
                error(folder, "package numbers and groups above 255 cannot be recorded");
            } else if (!fs::is_directory(folder)) {
                error(folder, "expected a folder holding the package's source files");
            } else {
                // This reference is used only until the next emplace_back, which may move the
                // elements.
                Planned& planned = planned_.emplace_back();
                planned.relative = relative;
                planned.group = static_cast<int>(group);
                planned.number = number;
            }
        }
    }
}

// Files directly in the folder get an empty mask; files one level down take the name of their
// subfolder as mask. A bad entry is reported and the rest are still scanned.
void Builder::scanPackage(const fs::path& folder, Planned& planned)
{
    // The casts lose nothing, since findPackageFolders turned away groups and numbers above 255.
    planned.package.rulesGroup = static_cast<uint8_t>(planned.group);
    planned.package.number = static_cast<uint8_t>(planned.number);
    planned.package.headerMode = options_.store ? packwriter::BlockMode::Stored : packwriter::BlockMode::Zlib;
    planned.package.dataMode = planned.package.headerMode;

    std::error_code failure;
    for (const fs::directory_entry& entry : listSorted(folder, failure)) {
        const std::string name = entry.path().filename().string();
        // If the kind of entry cannot be told, is_directory gives false and addFile reports the
        // problem.
        std::error_code ignored;
        if (entry.is_directory(ignored)) {
            const std::string problem = maskProblem(name);
            if (!problem.empty()) {
                error(entry.path(), problem);
                continue;
            }
            std::error_code inner;
            for (const fs::directory_entry& file : listSorted(entry.path(), inner)) {
                if (file.is_directory(ignored))
                    error(file.path(), "folders inside a mask folder are not packaged");
                else
                    addFile(file.path(), name, planned.package);
            }
            if (inner)
                error(entry.path(), "cannot be listed: " + inner.message());
        } else {
            addFile(entry.path(), {}, planned.package);
        }
    }
    if (failure)
        error(folder, "cannot be listed: " + failure.message());

    uint64_t total = 0;
    // addFile sets the block of each file it adds, so there is always one to measure. The sizes
    // are those after compression.
    for (const packwriter::PackageGroup& group : planned.package.groups) {
        for (const packwriter::PackageFile& file : group.files)
            total += file.block->size();
    }
    // The sum covers file blocks only, so the limit sits 65536 bytes below the maximum, at
    // 4294901759.
    if (total > MaxPackageSize - 64 * 1024)
        error(folder, "the package would be larger than 4 GB");
}

// All checks come before package.add, so a refused file leaves no entry behind.
void Builder::addFile(const fs::path& path, const std::string& mask, packwriter::Package& package)
{
    std::error_code failure;
    if (!fs::is_regular_file(path, failure)) {
        error(path, "neither a file nor a folder");
        return;
    }
    const std::string fileName = path.filename().string();
    // Splits at the last dot and keeps the dot with the extension: "walk.old.ogg" gives "walk.old"
    // and ".ogg".
    const std::size_t dot = fileName.rfind('.');
    if (dot == std::string::npos || dot == 0) {
        error(path, "no extension: every packaged file needs one");
        return;
    }
    const std::string name = fileName.substr(0, dot);
    const std::string extension = fileName.substr(dot);
    for (const std::string& problem : {recordNameProblem(name), extensionProblem(extension)}) {
        if (!problem.empty()) {
            error(path, problem);
            return;
        }
    }
    // With a mask the key is, for example, ".ogg@night". It is built here only to check its
    // length; add() takes the two parts separately.
    const std::string key = mask.empty() ? extension : extension + "@" + mask;
    if (key.size() > packwriter::MaxGroupString) {
        error(path, "group key [" + key + "] longer than 127 characters");
        return;
    }
    std::optional<std::string> contents = readWhole(path);
    if (!contents) {
        error(path, "cannot be read");
        return;
    }
    if (contents->size() > MaxPackageSize) {
        error(path, "larger than 4 GB");
        return;
    }

    packwriter::PackageFile& file = package.add(extension, mask, name, packwriter::Bytes{});
    file.time = fileTime(path, options_);
    // An empty file is an empty block: a block of 9 bytes or less is read as bare
    // bytes, header and all. Otherwise stored with a header when compression does
    // not pay, since bare bytes could be mistaken for a block with a header.
    if (contents->empty()) {
        file.block = packwriter::Bytes{};
        return;
    }
    // Sounds are mapped and read in place by the sound system: bare bytes.
    if (extension == ".ogg") {
        // Applies whether or not the store option is set.
        file.block = packwriter::makeBlock(*contents, packwriter::BlockMode::Raw);
        return;
    }
    packwriter::Bytes stored = packwriter::makeBlock(*contents, packwriter::BlockMode::Stored);
    if (!options_.store) {
        packwriter::Bytes packed = packwriter::makeBlock(*contents, packwriter::BlockMode::Zlib, options_.level);
        // Compression must save at least one byte; on a tie the stored block is kept.
        if (packed.size() < stored.size())
            stored = std::move(packed);
    }
    file.block = std::move(stored);
}

// Stops at the first failure, and files written before it stay in the output folder.
bool Builder::write()
{
    const fs::path rulesOutput = output_ / "data.txt";
    if (!packwriter::writeFile(rulesOutput.string(), packwriter::toBytes(rulesText_))) {
        error(rulesOutput, "cannot be written");
        return false;
    }
    report_.written.push_back(rulesOutput.string());
    for (const Planned& planned : planned_) {
        const fs::path target = output_ / planned.relative;
        if (!packwriter::writeFile(target.string(), packwriter::buildPackage(planned.package))) {
            error(target, "cannot be written");
            return false;
        }
        std::size_t files = 0;
        for (const packwriter::PackageGroup& group : planned.package.groups)
            files += group.files.size();
        // Gives lines such as "out/name (3 files in 1 group)".
        report_.written.push_back(target.string() + " (" + counted(files, "file") + " in " +
                                  counted(planned.package.groups.size(), "group") + ")");
    }
    return true;
}

// Looks in the output for every name the patterns can give, number by number, and warns of files
// this build did not write. Nothing is deleted. It relies on planned_ being complete, and run()
// calls it only after a successful write.
void Builder::warnAboutLeftovers(const std::vector<RulesGroup>& groups)
{
    std::set<std::string> made;
    for (const Planned& planned : planned_)
        made.insert(planned.relative);
    for (const RulesGroup& group : groups) {
        for (int number = 0; number <= MaxNumber; ++number) {
            const std::string relative = expandPattern(group.pattern, number, options_.language);
            std::error_code ignored;
            if (!made.count(relative) && fs::is_regular_file(output_ / relative, ignored))
                report_.warnings.push_back((output_ / relative).string() +
                                           ": left from an earlier build; the engine may still read it");
        }
    }
}

} // namespace

// Returns true only when every package was written; otherwise the report's errors say why.
// Warnings do not change the result.
bool build(const BuildOptions& options, BuildReport& report)
{
    return Builder(options, report).run();
}

} // namespace datapack
