/*
 * Turns a text list of rules, each an entry pattern and a source file, into the compiled entries
 * of a shader package. parseSourceRules reads the list, and buildPackage assembles every source
 * named before it gives each entry the code of the first rule whose pattern matches. Problems are
 * collected as messages rather than stopping at the first, so a caller must look at the errors
 * before using the result.
 */
#include "tools/shaderpack/PackageSources.h"

#include <fstream>
#include <iterator>
#include <map>

#include "tools/shaderasm/ShaderAssembler.h"

namespace shaderpack {

namespace {

bool isSpace(char c)
{
    // Counting '\r' as space lets lists with Windows line ends parse the same way.
    return c == ' ' || c == '\t' || c == '\r';
}

// The whitespace-separated words of a line.
std::vector<std::string> wordsOf(std::string_view line)
{
    std::vector<std::string> words;
    std::size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && isSpace(line[i]))
            ++i;
        const std::size_t start = i;
        while (i < line.size() && !isSpace(line[i]))
            ++i;
        if (i > start)
            words.emplace_back(line.substr(start, i - start));
    }
    return words;
}

std::string location(std::string_view file, int line)
{
    return std::string(file) + ":" + std::to_string(line) + ": ";
}

} // namespace

// A bad line adds an error and is skipped, and the lines after it are still read. Errors are
// appended, so what the caller already had in the vector stays.
std::vector<SourceRule> parseSourceRules(std::string_view text, std::string_view listName,
                                         std::vector<std::string>& errors)
{
    std::vector<SourceRule> rules;
    int lineNumber = 0;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        // The last line may lack a newline; start then ends up past the text and the loop stops.
        if (end == std::string_view::npos)
            end = text.size();
        ++lineNumber;
        std::string_view line = text.substr(start, end - start);
        start = end + 1;
        // '#' starts a comment even inside a word, so a pattern cannot spell an entry name that
        // contains '#', such as ps-dyn20#. It has to cover that character with '*'.
        if (const std::size_t hash = line.find('#'); hash != std::string_view::npos)
            line = line.substr(0, hash);
        const std::vector<std::string> words = wordsOf(line);
        if (words.empty())
            continue;
        if (words.size() != 2) {
            errors.push_back(location(listName, lineNumber) + "a rule is an entry pattern and a source file");
            continue;
        }
        // The prefix is compared literally, so a pattern cannot begin with '*'. substr accepts
        // words shorter than three characters.
        const std::string_view prefix = std::string_view(words[0]).substr(0, 3);
        if (prefix != "vs_" && prefix != "ps_") {
            errors.push_back(location(listName, lineNumber) + "'" + words[0] +
                             "' does not start with a vertex or pixel profile prefix");
            continue;
        }
        rules.push_back({words[0], words[1], location(listName, lineNumber)});
    }
    return rules;
}

// Only '*' is special and stands for any run of characters, also an empty one. For "a*b" and
// "acbb" the star first takes "c" and b matches, but one b is left over; the star then takes "cb"
// and the match succeeds.
bool matchesPattern(std::string_view pattern, std::string_view name)
{
    // Greedy matching with one backtrack point, the last '*' seen.
    std::size_t p = 0, n = 0;
    std::size_t star = std::string_view::npos, resume = 0;
    while (n < name.size()) {
        if (p < pattern.size() && pattern[p] == '*') {
            star = p++;
            resume = n;
        } else if (p < pattern.size() && pattern[p] == name[n]) {
            ++p;
            ++n;
        } else if (star != std::string_view::npos) {
            // Let the last star take one more character and retry the pattern after it. Earlier
            // stars need no retry, because the last one can absorb whatever they would have.
            p = star + 1;
            n = ++resume;
        } else {
            return false;
        }
    }
    // The name is used up, so only stars may remain in the pattern.
    while (p < pattern.size() && pattern[p] == '*')
        ++p;
    return p == pattern.size();
}

PackageBuild buildPackage(const std::vector<SourceRule>& rules, const std::string& sourceDir,
                          const std::vector<std::string>& entryNames)
{
    PackageBuild build;
    // Runs parallel to rules: uses[r] counts the entries rule r supplied.
    build.uses.assign(rules.size(), 0);
    // Each source assembled once, whichever rules name it.
    std::map<std::string, std::vector<std::uint8_t>> code;
    std::map<std::string, bool> vertexCode;
    for (const SourceRule& rule : rules) {
        if (code.count(rule.source))
            continue;
        const std::string path = sourceDir + "/" + rule.source;
        std::ifstream in(path, std::ios::binary);
        if (!in) {
            build.errors.push_back(path + ": cannot be read");
            // The empty element marks the source as tried, so other rules naming it do not report
            // the same failure again.
            code[rule.source];
            continue;
        }
        const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        const shaderasm::AssemblyResult result = shaderasm::assemble(text);
        if (!result.ok()) {
            build.errors.push_back(location(path, result.error->line) + result.error->reason);
            code[rule.source];
            continue;
        }
        code[rule.source] = shaderasm::tokenBytes(result.code);
        // The first token is the version: vs_2_0 gives 0xFFFE0200, while a pixel program has
        // 0xFFFF in the upper half.
        vertexCode[rule.source] = (result.code.front() >> 16) == 0xFFFE;
    }
    // Stops before matching, so the entries stay empty if any source failed.
    if (!build.errors.empty())
        return build;

    // Unmatched entries are listed up to a few, then counted.
    constexpr std::size_t ListedMisses = 5;
    std::size_t misses = 0;
    for (const std::string& name : entryNames) {
        std::size_t r = 0;
        // The first match wins, so a specific pattern must stand before a general one that also
        // covers its entries.
        while (r < rules.size() && !matchesPattern(rules[r].pattern, name))
            ++r;
        if (r == rules.size()) {
            // With 8 misses, five are named and the line after the loop says "and 3 more".
            if (++misses <= ListedMisses)
                build.errors.push_back("no rule gives the code of entry " + name);
            continue;
        }
        const SourceRule& rule = rules[r];
        const bool vertexEntry = name.starts_with("vs_");
        // The entry's prefix must agree with the kind of code assembled, since a wide pattern can
        // match names its source does not fit.
        if (vertexCode[rule.source] != vertexEntry) {
            build.errors.push_back(rule.where + rule.source + " holds " +
                                   (vertexCode[rule.source] ? "vertex" : "pixel") + " code, entry " + name + " needs " +
                                   (vertexEntry ? "vertex" : "pixel") + " code");
            continue;
        }
        ++build.uses[r];
        build.entries.push_back({name, code[rule.source]});
    }
    if (misses > ListedMisses)
        build.errors.push_back("and " + std::to_string(misses - ListedMisses) + " more entries without a rule");
    // A rule whose entries were all taken by earlier rules also has a count of 0 and is reported
    // here.
    for (std::size_t r = 0; r < rules.size(); ++r) {
        if (build.uses[r] == 0)
            build.errors.push_back(rules[r].where + "'" + rules[r].pattern + "' matches no entry");
    }
    // Reached with errors too; the entries cover every requested name only when there are none.
    packwriter::sortEntries(build.entries);
    return build;
}

} // namespace shaderpack
