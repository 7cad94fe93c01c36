// The resource rules file (data.txt). Rules that parse are looked up one by one as
// the package build does, then written as rule lines and parsed again: writing
// what was read a second time must give the same text. Rules the line writer
// cannot put down as they are (see writable) are not written back.

#include <string>

#include "core/PackageRules.h"
#include "core/PathTable.h"
#include "fuzz/FuzzSupport.h"
#include "tests/support/TempDir.h"
#include "tools/packwriter/PackWriter.h"

namespace {

constexpr std::size_t LineLimit = 1023;

// Whether the rule, written as a line, reads back as it is. The reader takes the
// source from the line's first ">>", wherever it stands, so the line must hold no
// ">>" before the marker the writer puts down: a prefix or extension holding one,
// or a target extension starting with '>' (the arrow then reads "->>"), cannot be
// said back. Nor can a prefix beginning as a comment, a group or a flag, or a line
// past the limit, which is cut.
bool writable(const packwriter::Rule& rule)
{
    const std::string line = packwriter::ruleLine(rule);
    if (line.size() > LineLimit || line.find(">>") != line.find(" >> ") + 1)
        return false;
    if (rule.prefixPlus > 0 || rule.prefix.empty())
        return true;
    const char first = rule.prefix.front();
    const bool flagged = rule.debugOnly || rule.tilde;
    return first != '[' && (rule.tilde || first != '~') && (flagged || (first != '#' && first != '-'));
}

// The rules as the line writer puts them down; empty when a rule is not writable.
std::string rulesText(const PackageRules& rules)
{
    packwriter::RulesText text;
    for (const PackageRuleGroup& group : rules) {
        text.group(group.name);
        for (const PackageRule& rule : group.rules) {
            packwriter::Rule line;
            line.sourceExtension = rule.sourceExtension;
            line.targetExtension = rule.targetExtension;
            line.prefix = rule.namePrefix;
            line.prefixPlus = rule.prefixPlusCount;
            line.source = rule.source;
            line.sourcePlus = rule.sourcePlusCount;
            line.bracketed = (rule.flags & PackageRule::BracketedSource) != 0;
            line.debugOnly = (rule.flags & PackageRule::DebugOnly) != 0;
            line.tilde = (rule.flags & PackageRule::Tilde) != 0;
            if (!writable(line))
                return {};
            text.rule(line);
        }
    }
    return text.text();
}

bool parseText(const std::string& path, std::span<const uint8_t> text, PackageRules& rules)
{
    fuzzsupport::require(packwriter::writeFile(path, text), "rules file written");
    return parsePackageRules(rules, path.c_str());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    static testsupport::TempDir dir;
    static const std::string path = dir.file("data.txt");
    static PathTable paths;
    PackageRules rules;
    if (parseText(path, {data, size}, rules)) {
        int n = 0;
        while (getPackageRule(rules, paths, n, -1, nullptr, nullptr) != NoSuchRule)
            ++n;
        for (std::size_t group = 0; group < rules.size(); ++group) {
            getPackageRule(rules, paths, 0, static_cast<int>(group), nullptr, nullptr);
            expandPackagePattern(rules[group].name, paths);
        }
        const std::string first = rulesText(rules);
        PackageRules again;
        if (!first.empty()) {
            fuzzsupport::require(parseText(path, packwriter::toBytes(first), again), "written rules read");
            fuzzsupport::require(rulesText(again) == first, "rules text");
        }
    }
    fuzzsupport::endInput();
    return 0;
}
