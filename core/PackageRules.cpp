/*
 * Turns the lines of the resource rules text into groups of rules, and then serves one rule at a
 * time through the path table. parseLines takes off line flags, opens a group at a bracketed line
 * and gives other lines to parseRule, which fills a rule of the latest group. getPackageRule picks
 * a rule by group or by running number, expands its patterns and stores the texts in path table
 * slots. The package number and language must be in the path table before that call, as the
 * expansion reads them.
 */
#include "core/PackageRules.h"

#include <algorithm>

#include "core/DataStream.h"
#include "core/FilePath.h"
#include "core/Logger.h"
#include "core/PathTable.h"
#include "core/TextUtils.h"

namespace {

// Longer lines are cut to this length, not refused.
constexpr std::size_t LineLimit = 1023;

bool onlyBlanks(const std::string& text)
{
    return std::all_of(text.begin(), text.end(), isBlank);
}

std::string cutRuleText(const std::string& text, std::size_t limit)
{
    return text.size() > limit ? text.substr(0, limit) : text;
}

// Parses one rule line (flags already taken off); false after logging its error.
bool parseRule(const std::string& line, int lineNumber, PackageRule& rule)
{
    // The first dot anchors the parse. In "++ui.tga->.dds >> +art" it is at 4: walking back gives
    // the prefix "ui" with 2 pluses, walking forward gives the extensions ".tga" and ".dds", and
    // the text after the marker gives the source "art" with 1 plus.
    const std::size_t dot = line.find('.');
    if (dot == std::string::npos) {
        engineLog().error("%i: Expected symbol '.' at package extension mask definition: \n--\n%s\n--\n", lineNumber,
                          line.c_str());
        return false;
    }

    std::size_t prefixStart = dot;
    while (prefixStart > 0 && line[prefixStart - 1] != '+' && !isBlank(line[prefixStart - 1]))
        --prefixStart;
    rule.namePrefix = cutRuleText(line.substr(prefixStart, dot - prefixStart), PackageRule::MaxText);
    for (std::size_t at = prefixStart; at > 0 && line[at - 1] == '+'; --at)
        ++rule.prefixPlusCount;

    // The extension runs to the next blank, so a blank has to stand between it and the '>>'
    // marker, which would otherwise become part of the extension.
    std::size_t extensionEnd = dot;
    while (extensionEnd < line.size() && !isBlank(line[extensionEnd]))
        ++extensionEnd;
    const std::string extension = cutRuleText(line.substr(dot, extensionEnd - dot), PackageRule::MaxText);
    const std::size_t arrow = extension.find("->", 1);
    if (arrow == std::string::npos) {
        rule.sourceExtension = extension;
        rule.targetExtension = extension;
    } else {
        rule.sourceExtension = extension.substr(0, arrow);
        rule.targetExtension = extension.substr(arrow + 2);
    }

    const std::size_t marker = line.find(">>");
    if (marker == std::string::npos) {
        engineLog().error("%i: Expected symbol '>>' at package source definition: \n--\n%s\n--\n", lineNumber,
                          line.c_str());
        return false;
    }
    std::size_t sourceStart = marker + 2;
    while (sourceStart < line.size() && isBlank(line[sourceStart]))
        ++sourceStart;
    std::size_t sourceEnd = line.size();
    while (sourceEnd > sourceStart && (isBlank(line[sourceEnd - 1]) || line[sourceEnd - 1] == '\r' ||
                                       line[sourceEnd - 1] == '\n'))
        --sourceEnd;
    std::string source = cutRuleText(line.substr(sourceStart, sourceEnd - sourceStart), PackageRule::MaxSource);

    const bool opens = !source.empty() && source.front() == '[';
    const bool bracketed = opens && source.size() >= 2 && source.back() == ']';
    // "[+art]" sets the flag and loses its brackets before the pluses are counted, giving "art"
    // with 1 plus. getPackageRule later uses the flag to choose the root folder.
    if (bracketed) {
        rule.flags |= PackageRule::BracketedSource;
        source = source.substr(1, source.size() - 2);
    }
    if (!opens || bracketed) {
        const std::size_t pluses = source.find_first_not_of('+');
        // A source of nothing but pluses has no other character to find, so its whole length is
        // the count and the source becomes empty.
        const std::size_t count = pluses == std::string::npos ? source.size() : pluses;
        rule.sourcePlusCount = static_cast<int32_t>(count);
        source.erase(0, count);
    }
    rule.source = std::move(source);
    return true;
}

bool parseLines(const LineList& lines, PackageRules& rules)
{
    for (std::size_t index = 0; index < lines.size(); ++index) {
        const int lineNumber = static_cast<int>(index);
        std::string line = cutRuleText(lines[index], LineLimit);
        // '#' marks a comment in the first column alone; after leading blanks it is read as rule
        // text.
        if (line.empty() || onlyBlanks(line) || line.front() == '#')
            continue;

        uint32_t flags = 0;
        // The flags are taken in a fixed order: "-~" sets both, while in "~-" the '-' stays in the
        // text. Flags before a group's bracket are dropped.
        if (line.front() == '-') {
            flags |= PackageRule::DebugOnly;
            line.erase(0, 1);
        }
        if (!line.empty() && line.front() == '~') {
            flags |= PackageRule::Tilde;
            line.erase(0, 1);
        }

        if (!line.empty() && line.front() == '[') {
            const std::size_t close = line.find(']');
            if (close == std::string::npos) {
                engineLog().error("%i: Expected symbol ']' at package definition end: \n--\n%s\n--\n", lineNumber,
                                  line.c_str());
                return false;
            }
            PackageRuleGroup group;
            group.name = cutRuleText(line.substr(1, close - 1), PackageRuleGroup::MaxName);
            group.hasDollar = group.name.find('$') != std::string::npos;
            group.hasHash = group.name.find('#') != std::string::npos;
            rules.push_back(std::move(group));
            continue;
        }

        if (rules.empty()) {
            engineLog().error("%i: Expected package definition before package extension mask: \n--\n%s\n--\n",
                              lineNumber, line.c_str());
            return false;
        }
        PackageRule rule;
        // Set before parseRule, which adds BracketedSource to these flags.
        rule.flags = flags;
        if (!parseRule(line, lineNumber, rule))
            return false;
        rules.back().rules.push_back(std::move(rule));
    }
    return true;
}

std::string lastGroupComponent(const std::string& path)
{
    const FilePath parsed(path.c_str());
    return parsed.count() > 0 ? parsed.component(parsed.count() - 1) : std::string();
}

} // namespace

bool parsePackageRules(PackageRules& rules, const char* path)
{
    rules.clear();
    auto file = WinFileStream::openRead(path);
    if (!file) {
        engineLog().error("Expected game resources rules file at [%s]", path ? path : "");
        return false;
    }
    LineList lines;
    readLines(*file, lines);
    if (!parseLines(lines, rules)) {
        rules.clear();
        return false;
    }
    return true;
}

int getPackageRule(const PackageRules& rules, PathTable& paths, int n, int group, uint32_t* flags,
                   int* sourcePlusCount)
{
    const PackageRuleGroup* owner = nullptr;
    const PackageRule* rule = nullptr;
    // A group of 0 or more wins and n is ignored. Otherwise n counts across groups: with groups of
    // 2 and 3 rules, n = 3 leaves 1 after the first group and picks the second rule of the second.
    if (group >= 0) {
        if (static_cast<std::size_t>(group) >= rules.size())
            return NoSuchGroup;
        owner = &rules[static_cast<std::size_t>(group)];
        if (!owner->rules.empty())
            rule = &owner->rules.front();
    } else if (n >= 0) {
        std::size_t left = static_cast<std::size_t>(n);
        for (const PackageRuleGroup& candidate : rules) {
            if (left < candidate.rules.size()) {
                owner = &candidate;
                rule = &candidate.rules[left];
                break;
            }
            left -= candidate.rules.size();
        }
    }
    // Also reached for a group without rules and when both numbers are negative.
    if (!rule)
        return NoSuchRule;

    // The group name is expanded once and used twice, whole and as its last component, so both
    // slots fit together.
    const std::string groupName = expandPackagePattern(owner->name, paths);
    paths.set(PathTable::GroupName, groupName.c_str());
    paths.set(PathTable::GroupLastComponent, lastGroupComponent(groupName).c_str());
    paths.set(PathTable::RuleSource, expandPackagePattern(rule->source, paths).c_str());
    paths.set(PathTable::RuleSourceExtension, rule->sourceExtension.c_str());
    paths.set(PathTable::RuleTargetExtension, rule->targetExtension.c_str());
    paths.set(PathTable::RulePrefix, rule->namePrefix.c_str());
    const bool bracketed = (rule->flags & PackageRule::BracketedSource) != 0;
    paths.set(PathTable::RuleRoot, paths.get(bracketed ? PathTable::GameFolderRoot : PathTable::PackageRoot));

    if (flags)
        *flags = rule->flags;
    if (sourcePlusCount)
        *sourcePlusCount = rule->sourcePlusCount;
    return rule->prefixPlusCount;
}

std::string expandPackagePattern(const std::string& pattern, const PathTable& paths)
{
    std::string expanded;
    expanded.reserve(pattern.size());
    // One pass, so inserted text is not expanded again: "data_#$" with number "007" and language
    // "en" becomes "data_007en".
    for (char c : pattern) {
        if (c == '#')
            expanded += paths.get(PathTable::PackageNumber);
        else if (c == '$')
            expanded += paths.get(PathTable::PackageLanguage);
        else
            expanded += c;
    }
    return expanded;
}
