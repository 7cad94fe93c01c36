#pragma once
// The groups of a data.txt, read with the engine's syntax so that a rules file the
// engine would refuse is refused here first, with a message naming its line.

#include <string>
#include <string_view>
#include <vector>

#include "tools/packwriter/PackWriter.h"

namespace datapack {

struct RulesGroup {
    std::string pattern;  // the package file name pattern, '\' already read as '/'
    int line = 0;         // 1-based line of the group in data.txt
    int ruleCount = 0;
};

struct RulesParse {
    std::vector<RulesGroup> groups;
    std::vector<std::string> errors;  // "line N: message"
};

RulesParse parseRules(std::string_view text);

using packwriter::expandPattern;

} // namespace datapack
