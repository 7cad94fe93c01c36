/*
 * Finds includes that break the folder order by reading source text line by line, without a
 * preprocessor. `check` drives it: `readIncludes` collects the quoted includes with file and line,
 * the first path component of each side is looked up in the layer table, and includes between
 * different folders become edges of a graph. `findCycles` then searches that graph depth first.
 * `describe` turns the finished report into text, and no state is kept between calls.
 */
#include "tests/layers/Layers.h"

#include <algorithm>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <sstream>

namespace layers {
namespace {

// A folder outside the table gets -1, below the lowest real rank of 0, so a caller has to test for
// it separately.
int rankOf(const std::string& folder)
{
    for (const Layer& layer : Layers)
        if (folder == layer.folder)
            return layer.rank;
    return -1;
}

std::string topFolder(const std::string& path)
{
    return path.substr(0, path.find('/'));
}

// The target of a quoted include line: blanks, '#', blanks, "include", blanks,
// then a non-empty name between double quotes. Read by hand: a regular
// expression over every line of the engine costs seconds in a sanitized build.
std::optional<std::string> quotedInclude(const std::string& line)
{
    constexpr const char* Blanks = " \t\n\v\f\r";
    std::size_t at = line.find_first_not_of(Blanks);
    if (at == std::string::npos || line[at] != '#')
        return std::nullopt;
    at = line.find_first_not_of(Blanks, at + 1);
    // `compare` stops at the end of the line, so a short "#inc" is merely unequal and nothing past
    // the text is read.
    if (at == std::string::npos || line.compare(at, 7, "include") != 0)
        return std::nullopt;
    at = line.find_first_not_of(Blanks, at + 7);
    if (at == std::string::npos || line[at] != '"')
        return std::nullopt;
    const std::size_t close = line.find('"', at + 1);
    if (close == std::string::npos || close == at + 1)
        return std::nullopt;
    // For `#include "a/b.h"` the quotes are at 9 and 15, so 5 characters are taken from position
    // 10: a/b.h.
    return line.substr(at + 1, close - at - 1);
}

// Every quoted include of the layer folders' sources.
std::vector<Include> readIncludes(const std::filesystem::path& root)
{
    std::vector<Include> includes;
    for (const Layer& layer : Layers) {
        const std::filesystem::path folder = root / layer.folder;
        // A scratch tree may hold just one or two of the folders, and the directory iterator would
        // throw on a missing one.
        if (!std::filesystem::is_directory(folder))
            continue;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
            const std::string extension = entry.path().extension().string();
            if (!entry.is_regular_file() || (extension != ".h" && extension != ".cpp"))
                continue;
            std::ifstream in(entry.path());
            std::string text;
            int line = 0;
            while (std::getline(in, text)) {
                ++line;
                if (auto target = quotedInclude(text))
                    includes.push_back({std::filesystem::relative(entry.path(), root).generic_string(), line,
                                        std::move(*target)});
            }
        }
    }
    return includes;
}

// Cycles of the folder graph, one per strongly connected group of folders.
std::vector<std::string> findCycles(const std::map<std::string, std::set<std::string>>& edges)
{
    std::vector<std::string> cycles;
    std::set<std::string> done;
    std::vector<std::string> path;
    std::set<std::string> onPath;
    // A std::function, so that the lambda can call itself by name.
    std::function<void(const std::string&)> visit = [&](const std::string& folder) {
        path.push_back(folder);
        onPath.insert(folder);
        const auto found = edges.find(folder);
        if (found != edges.end()) {
            for (const std::string& next : found->second) {
                // The target is still on the current path, so this edge closes a cycle. With path
                // a, b, c and an edge from c to b, the copy starts at b and gives "b -> c -> b".
                if (onPath.count(next)) {
                    std::string cycle;
                    for (auto it = std::find(path.begin(), path.end(), next); it != path.end(); ++it)
                        cycle += *it + " -> ";
                    cycles.push_back(cycle + next);
                } else if (!done.count(next)) {
                    visit(next);
                }
            }
        }
        // Leaving the path but joining `done` means a folder reached again by another branch is
        // neither taken for a cycle nor searched twice.
        onPath.erase(folder);
        path.pop_back();
        done.insert(folder);
    };
    for (const auto& [folder, targets] : edges)
        if (!done.count(folder))
            visit(folder);
    return cycles;
}

} // namespace

Report check(const std::filesystem::path& root)
{
    Report report;
    std::map<std::string, std::set<std::string>> edges;
    for (const Include& include : readIncludes(root)) {
        const std::string from = topFolder(include.file);
        const std::string to = topFolder(include.target);
        if (include.target.find('/') == std::string::npos)
            continue; // a bare name: a system or third-party header
        const int fromRank = rankOf(from);
        const int toRank = rankOf(to);
        // The test for a negative rank is needed on its own: -1 is never greater than the
        // including folder's rank, so a target outside the engine would otherwise pass.
        if (toRank < 0 || toRank > fromRank)
            report.upward.push_back(include);
        // Includes within one folder are left out, or each such folder would count as a cycle of
        // itself.
        if (from != to)
            edges[from].insert(to);
    }
    report.cycles = findCycles(edges);
    return report;
}

std::string describe(const Report& report)
{
    std::ostringstream out;
    for (const Include& include : report.upward)
        out << include.file << ":" << include.line << ": includes \"" << include.target
            << "\" of a higher layer or outside the engine\n";
    for (const std::string& cycle : report.cycles)
        out << "include cycle between folders: " << cycle << "\n";
    return out.str();
}

} // namespace layers
