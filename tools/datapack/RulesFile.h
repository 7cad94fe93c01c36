#pragma once
// The groups of a data.txt, read with the engine's syntax so that a rules file the
// engine would refuse is refused here first, with a message naming its line.

#include <string>
#include <string_view>
#include <vector>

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

// The pattern with '#' as the three-digit package number and '$' as the language.
std::string expandPattern(std::string_view pattern, int number, std::string_view language);

} // namespace datapack
