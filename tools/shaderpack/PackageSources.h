#pragma once
// The shader package built from assembly sources. A sources list names, one
// rule a line, the source whose code an entry holds:
//
//   # comment
//   ENTRY-PATTERN   SOURCE-FILE
//
// The pattern is an entry name with its profile prefix; '*' stands for any
// text. The first rule that matches an entry gives its code. Every entry of a
// complete package must match a rule, every rule must match an entry, and a
// vertex entry ("vs_...") must hold vertex code, a pixel entry pixel code.

#include <string>
#include <string_view>
#include <vector>

#include "tools/packwriter/PackWriter.h"

namespace shaderpack {

struct SourceRule {
    std::string pattern;
    std::string source;
    std::string where; // "LIST:N", for messages
};

struct PackageBuild {
    std::vector<packwriter::ContainerEntry> entries; // sorted by name
    std::vector<std::string> errors;                 // each names its file and line
    // How many entries each source went to, in rule order.
    std::vector<std::size_t> uses;
};

// The rules of a sources list; errors as "LIST:N: reason".
std::vector<SourceRule> parseSourceRules(std::string_view text, std::string_view listName,
                                         std::vector<std::string>& errors);

// Whether an entry name matches a pattern where '*' is any text.
bool matchesPattern(std::string_view pattern, std::string_view name);

// Assembles every source a rule names (read from `sourceDir`) and gives each of
// `entryNames` the code of its first matching rule.
PackageBuild buildPackage(const std::vector<SourceRule>& rules, const std::string& sourceDir,
                          const std::vector<std::string>& entryNames);

} // namespace shaderpack
