#include "core/StringHelper.h"

#include <algorithm>
#include <cstring>

namespace StringHelper {

namespace {

struct Match {
    std::string name;
    std::size_t position;
};

bool isSeparator(char c)
{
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
        const std::size_t position = contains ? found : 0;
        const std::size_t after = position + pattern.size();
        if (limit < 0 && after < name.size() && isSeparator(name[after]))
            continue;
        if (limit <= 0 || kept.size() < static_cast<std::size_t>(limit)) {
            kept.push_back({std::string(name), position});
            continue;
        }
        limited = true;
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

} // namespace StringHelper
