/*
 * Builds name lists and narrows them by a pattern. One entry point gathers names from the file
 * packages or the current scene by group number; the other works on a list it is given, testing
 * each name, holding the survivors with their match position and sorting them by it at the end.
 * Both empty the output list before filling it, so the filter's input and output must be different
 * lists.
 */
#include "core/StringHelper.h"

#include <algorithm>
#include <cstring>

#include "core/FilePackageSystem.h"
#include "core/GameCore.h"
#include "core/Logger.h"

namespace StringHelper {

namespace {

struct Match {
    std::string name;
    std::size_t position;
};

// The longest name a list row keeps.
constexpr std::size_t ListRowLength = 126;

// The names of the packages' files of the extension, of every package mask.
void appendPackageNames(const char* extension, NameList& out)
{
    const FilePackageSystem& packages = GameCore::instance().packages();
    const int count = packages.database().count(extension, "");
    for (int i = 0; i < count; ++i) {
        const char* name = packages.fileName(packages.database().nth(extension, i, ""));
        if (name)
            out.emplace_back(std::string(name).substr(0, ListRowLength));
    }
}

bool isSeparator(char c)
{
    // strchr also finds the terminator, so a zero character is ruled out first.
    return c != '\0' && std::strchr(" #&+-;_|~", c) != nullptr;
}

} // namespace

bool filter(const NameList& names, NameList& out, std::string_view pattern, bool exclude, int limit)
{
    out.clear();
    std::vector<Match> kept;
    bool limited = false;
    for (const std::string& fullName : names) {
        const std::string_view name = std::string_view(fullName).substr(0, MaxNameLength);
        const std::size_t found = name.find(pattern);
        const bool contains = found != std::string_view::npos;
        if (contains == exclude)
            continue;
        if (name == pattern)
            continue;
        // With exclude there is no match, so every name gets position 0 and the stable sort keeps
        // the input order.
        const std::size_t position = contains ? found : 0;
        const std::size_t after = position + pattern.size();
        // With the pattern "tree", "tree_old" is skipped and "trees" stays.
        if (limit < 0 && after < name.size() && isSeparator(name[after]))
            continue;
        if (limit <= 0 || kept.size() < static_cast<std::size_t>(limit)) {
            kept.push_back({std::string(name), position});
            continue;
        }
        limited = true;
        // The list is full: the first kept name with a later match gives up its place, otherwise
        // the new one is dropped. With positions 4 and 2 kept, a match at 1 replaces the 4.
        auto later = std::find_if(kept.begin(), kept.end(), [&](const Match& m) { return m.position > position; });
        if (later != kept.end())
            *later = {std::string(name), position};
    }
    std::stable_sort(kept.begin(), kept.end(), [](const Match& a, const Match& b) { return a.position < b.position; });
    out.reserve(kept.size());
    for (Match& match : kept)
        out.push_back(std::move(match.name));
    return limited;
}

bool listGroup(int group, NameList& out)
{
    out.clear();
    static constexpr const char* Extensions[] = {".mh4", ".effect", ".ani4"};
    switch (group) {
    case 0:
    case 1:
    case 2:
        appendPackageNames(Extensions[group], out);
        if (group == 0)
            GameCore::instance().appendSceneNames(0, out);
        break;
    case 3:
    case 4:
        GameCore::instance().appendSceneNames(group, out);
        break;
    default:
        engineLog().error("StringHelper: Group NOT supported");
        return false;
    }
    // Package names were already cut when added; this bounds the scene names too.
    for (std::string& name : out) {
        if (name.size() > ListRowLength)
            name.resize(ListRowLength);
    }
    return true;
}

} // namespace StringHelper
