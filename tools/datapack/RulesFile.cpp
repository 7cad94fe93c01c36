/*
 * Reads the rules text in one pass, sorting each line into ignored, package group or rule. A rule
 * is only checked for its marks and counted for the latest group, so the order of lines matters. A
 * bad line adds an error and reading goes on, so one run reports the faults of the whole text; the
 * groups are fit for use only when the error list is empty.
 */
#include "tools/datapack/RulesFile.h"

#include <cstdio>

#include "tools/datapack/Names.h"

namespace datapack {

namespace {

constexpr std::size_t MaxGroupName = 127;

bool blankLine(std::string_view line)
{
    return line.find_first_not_of(" \t") == std::string_view::npos;
}

// Checks a group's pattern; empty when it is usable.
std::string patternProblem(const std::string& pattern)
{
    if (pattern.empty())
        return "empty package name pattern";
    if (pattern.size() > MaxGroupName)
        return "package name pattern longer than 127 characters [" + pattern + "]";
    if (pattern.find('#') == std::string::npos)
        return "package name pattern [" + pattern + "] has no '#' for the package number";
    const std::string problem = relativePathProblem(pattern);
    if (!problem.empty())
        return "package name pattern [" + pattern + "]: " + problem;
    return {};
}

} // namespace

RulesParse parseRules(std::string_view text)
{
    RulesParse result;
    int lineNumber = 0;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find_first_of("\r\n", start);
        if (end == std::string_view::npos)
            end = text.size();
        std::string_view line = text.substr(start, end - start);
        // CR LF (or LF CR) ends one line.
        start = end + 1;
        // Only two different end characters make a pair: "a\r\nb" is two lines, while "a\n\nb" is
        // three with a blank one between. This keeps the line numbers in the messages right.
        if (end < text.size() && start < text.size() && text[start] != text[end] &&
            (text[start] == '\r' || text[start] == '\n'))
            ++start;
        ++lineNumber;

        auto fail = [&](const std::string& message) {
            result.errors.push_back("line " + std::to_string(lineNumber) + ": " + message);
        };

        // The blank test comes first because front() needs a non-empty line. '#' marks a comment
        // only in the first column.
        if (blankLine(line) || line.front() == '#')
            continue;
        if (line.front() == '-')
            line.remove_prefix(1);
        // The prefixes are taken in this order, at most one of each: "-~[" opens a group, "~-["
        // does not. Either may leave the line empty, hence the checks before front().
        if (!line.empty() && line.front() == '~')
            line.remove_prefix(1);

        if (!line.empty() && line.front() == '[') {
            const std::size_t close = line.find(']');
            if (close == std::string_view::npos) {
                fail("expected ']' at the end of the package group");
                continue;
            }
            RulesGroup group;
            // For "[data/#.pak]" the bracket closes at 11, so the 10 characters from 1 are taken;
            // text after the bracket is ignored.
            group.pattern = withForwardSlashes(line.substr(1, close - 1));
            group.line = lineNumber;
            const std::string problem = patternProblem(group.pattern);
            if (!problem.empty())
                fail(problem);
            // A group with a bad pattern is kept too, so the rules under it do not raise errors of
            // their own.
            result.groups.push_back(std::move(group));
            continue;
        }

        // One message per line at most: the first failing test wins, and only a line passing all
        // three is counted.
        if (line.find('.') == std::string_view::npos)
            fail("expected '.' in the extension mask");
        else if (line.find(">>") == std::string_view::npos)
            fail("expected '>>' before the rule's source");
        else if (result.groups.empty())
            fail("rule line before the first package group");
        else
            ++result.groups.back().ruleCount;
    }
    return result;
}

} // namespace datapack
