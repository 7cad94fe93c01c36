#pragma once
// Name lists for the tools: filtering a list of names by a pattern.

#include <string>
#include <string_view>
#include <vector>

// Names of at most 127 characters each.
using NameList = std::vector<std::string>;

namespace StringHelper {

constexpr std::size_t MaxNameLength = 127;

// Fills `out` with the names that contain `pattern` (or, with `exclude`, that do
// not), ordered by the position of the match. The name equal to the pattern is
// never taken. A negative limit also skips names where a separator (" #&+-;_|~")
// follows the match; a positive limit keeps at most that many names, preferring
// earlier matches. True when the limit dropped or replaced a name.
bool filter(const NameList& names, NameList& out, std::string_view pattern, bool exclude, int limit);

// Fills `out` (emptied first) with the names of a group, each of at most 126
// characters: 0 the model files of the packages, then the current scene's
// NPC groups ("$" + group); 1 the effect files; 2 the animation files; 3 the
// current scene's models; 4 its particles. Another group is logged
// ("StringHelper: Group NOT supported") and false.
bool listGroup(int group, NameList& out);

} // namespace StringHelper
