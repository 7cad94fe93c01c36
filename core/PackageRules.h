#pragma once
// The resource rules file (data.txt): bracketed group lines name package files by a
// pattern ('#' for the three-digit package number, '$' for the language code), and
// the rule lines below a group tell which resources, by extension mask and source,
// belong in its packages.

#include <cstdint>
#include <string>
#include <vector>

class PathTable;

struct PackageRule {
    enum Flags : uint32_t {
        DebugOnly = 0x2,        // the line began with '-'
        Tilde = 0x4,            // the line began with '~'
        BracketedSource = 0x8,  // the source was written in square brackets
    };

    static constexpr std::size_t MaxText = 127;
    static constexpr std::size_t MaxSource = 1023;

    uint32_t flags = 0;
    std::string namePrefix;
    std::string sourceExtension;
    std::string targetExtension;
    int32_t prefixPlusCount = 0;
    std::string source;
    int32_t sourcePlusCount = 0;
};

struct PackageRuleGroup {
    static constexpr std::size_t MaxName = 127;

    bool hasDollar = false;
    bool hasHash = false;
    std::string name;
    std::vector<PackageRule> rules;
};

using PackageRules = std::vector<PackageRuleGroup>;

// Reads and parses the rules file at `path` into `rules`; false after logging the
// first error (the rules are then left empty).
bool parsePackageRules(PackageRules& rules, const char* path);

// Results of getPackageRule besides a rule's prefix plus count.
constexpr int NoSuchRule = -1;
constexpr int NoSuchGroup = -100;

// The n-th rule counting through the groups in order, or, with a group index of 0 or
// more, the first rule of that group. Puts the rule's texts into the path table's
// rule slots and returns its prefix plus count; fills the outputs when given.
int getPackageRule(const PackageRules& rules, PathTable& paths, int n, int group, uint32_t* flags,
                   int* sourcePlusCount);

// The pattern with each '#' replaced by the path table's package number text and
// each '$' by its package language code.
std::string expandPackagePattern(const std::string& pattern, const PathTable& paths);
