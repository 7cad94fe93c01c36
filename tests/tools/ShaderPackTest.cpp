/*
 * Checks how a list of source rules becomes shader package entries, from matching patterns and
 * parsing the list to assembling the code for every name. The build tests share a fixture that
 * writes small assembler files into a temporary folder and makes rules without going through the
 * parser. Errors come back as lists of text, which the tests search by substring or print whole
 * when an expectation fails.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/TempDir.h"
#include "tools/shaderasm/ShaderAssembler.h"
#include "tools/shaderpack/PackageNames.h"
#include "tools/shaderpack/PackageSources.h"

namespace {

using shaderpack::SourceRule;

// A substring is enough, so callers can leave out whatever text surrounds the part they care
// about.
bool anyErrorHas(const std::vector<std::string>& errors, const std::string& part)
{
    for (const std::string& e : errors) {
        if (e.find(part) != std::string::npos)
            return true;
    }
    return false;
}

std::string joined(const std::vector<std::string>& errors)
{
    std::string out;
    for (const std::string& e : errors)
        out += e + "\n";
    return out;
}

// A pattern has to cover the whole name: "*+P" fails on a name ending in "+P[B]", while "*+P*"
// matches it. A star may also stand for nothing, as "*" against the empty name shows.
TEST(ShaderPack, PatternsMatchWithStars)
{
    const struct {
        const char* pattern;
        const char* name;
        bool matches;
    } rows[] = {
        {"vs_2_0vs-dyn20-", "vs_2_0vs-dyn20-", true},
        {"vs_2_0vs-dyn20-", "vs_2_0vs-dyn20-+P", false},
        {"vs_2_0*", "vs_2_0vs-dyn20-+P", true},
        {"ps_2_*", "ps_2_aPS_HDR_bloom", true},
        {"ps_2_*", "vs_2_0VS_OPS1", false},
        {"*+P*", "ps_2_0ps-dyn20+P[B]", true},
        {"*+P", "ps_2_0ps-dyn20+P[B]", false},
        {"ps_2_0ps-*-lake*", "ps_2_0ps-water20-lake+P", true},
        {"*", "", true},
        {"a*b*c", "aXbYbZc", true},
        {"a*b*c", "aXbYcZ", false},
    };
    for (const auto& row : rows)
        EXPECT_EQ(shaderpack::matchesPattern(row.pattern, row.name), row.matches) << row.pattern << " / " << row.name;
}

TEST(ShaderPack, RulesListIsReadLineByLine)
{
    std::vector<std::string> errors;
    const auto rules = shaderpack::parseSourceRules(
        "# comment\n\nvs_2_0VS_OPS1  a.asm  # trailing\nps_2_*\tb.asm\nbad line here\nxx_2_0X c.asm\n", "list.txt",
        errors);
    ASSERT_EQ(rules.size(), 2u);
    EXPECT_EQ(rules[0].pattern, "vs_2_0VS_OPS1");
    EXPECT_EQ(rules[0].source, "a.asm");
    // The place ends in a colon and a space, so a message can be appended to it directly.
    EXPECT_EQ(rules[0].where, "list.txt:3: ");
    EXPECT_EQ(rules[1].pattern, "ps_2_*");
    EXPECT_EQ(rules[1].source, "b.asm");
    ASSERT_EQ(errors.size(), 2u) << joined(errors);
    EXPECT_EQ(errors[0], "list.txt:5: a rule is an entry pattern and a source file");
    EXPECT_EQ(errors[1], "list.txt:6: 'xx_2_0X' does not start with a vertex or pixel profile prefix");
}

struct SourcesFixture {
    // The member dir is built before this body runs, although it is declared last, so the folder
    // exists for these writes.
    SourcesFixture()
    {
        dir.write("vs.asm", "vs_2_0\nconstant mWorld c0 float4x4\ndcl_position v0\nm4x4 oPos, v0, c0\n");
        dir.write("ps.asm", "ps_2_0\nmov oC0, c0\n");
        dir.write("bad.asm", "ps_2_0\nmov oC0, c0\nfoo r0\n");
    }
    // Places are numbered from 1 in list order, so an error about the second rule begins with
    // "list:2: ".
    std::vector<SourceRule> rules(std::vector<std::pair<std::string, std::string>> list) const
    {
        std::vector<SourceRule> out;
        int line = 0;
        for (auto& [pattern, source] : list)
            out.push_back({pattern, source, "list:" + std::to_string(++line) + ": "});
        return out;
    }
    testsupport::TempDir dir;
};

TEST(ShaderPack, EntriesTakeTheCodeOfTheirFirstMatchingRule)
{
    SourcesFixture f;
    const std::vector<std::string> names = {"vs_2_0b", "vs_2_0a", "ps_2_0a", "ps_2_aHDR"};
    const auto build =
        shaderpack::buildPackage(f.rules({{"vs_2_0*", "vs.asm"}, {"ps_2_*", "ps.asm"}}), f.dir.path(), names);
    ASSERT_TRUE(build.errors.empty()) << joined(build.errors);
    ASSERT_EQ(build.entries.size(), 4u);
    // Sorted by name, as a container keeps them.
    EXPECT_EQ(build.entries[0].name, "ps_2_0a");
    EXPECT_EQ(build.entries[1].name, "ps_2_aHDR");
    EXPECT_EQ(build.entries[2].name, "vs_2_0a");
    EXPECT_EQ(build.entries[3].name, "vs_2_0b");
    // The expected bytes are assembled from the same text the fixture writes to ps.asm; change
    // both together.
    EXPECT_EQ(build.entries[0].data, shaderasm::tokenBytes(shaderasm::assemble("ps_2_0\nmov oC0, c0\n").code));
    EXPECT_EQ(build.entries[2].data, build.entries[3].data);
    // One count per rule, in rule order: vs_2_0* serves vs_2_0a and vs_2_0b, ps_2_* serves ps_2_0a
    // and ps_2_aHDR.
    EXPECT_EQ(build.uses, (std::vector<std::size_t>{2, 2}));
}

TEST(ShaderPack, BuildErrorsNameTheirPlace)
{
    SourcesFixture f;
    // Each row breaks one thing: an entry without a rule, a rule without an entry, the wrong kind
    // of code, a bad instruction, an unreadable file.
    const struct {
        std::vector<std::pair<std::string, std::string>> rules;
        std::vector<std::string> names;
        std::string error;
    } rows[] = {
        {{{"vs_2_0*", "vs.asm"}}, {"vs_2_0a", "ps_2_0a"}, "no rule gives the code of entry ps_2_0a"},
        {{{"vs_2_0*", "vs.asm"}, {"ps_2_0x", "ps.asm"}}, {"vs_2_0a"}, "list:2: 'ps_2_0x' matches no entry"},
        {{{"vs_2_0*", "ps.asm"}}, {"vs_2_0a"}, "list:1: ps.asm holds pixel code, entry vs_2_0a needs vertex code"},
        {{{"ps_2_0*", "bad.asm"}}, {"ps_2_0a"}, "bad.asm:3: unknown instruction 'foo'"},
        {{{"ps_2_0*", "missing.asm"}}, {"ps_2_0a"}, "missing.asm: cannot be read"},
    };
    for (const auto& row : rows) {
        const auto build = shaderpack::buildPackage(f.rules(row.rules), f.dir.path(), row.names);
        EXPECT_TRUE(anyErrorHas(build.errors, row.error)) << row.error << "\n" << joined(build.errors);
    }
}

TEST(ShaderPack, ManyEntriesWithoutARuleAreCounted)
{
    SourcesFixture f;
    const auto build =
        shaderpack::buildPackage(f.rules({{"vs_2_0VS_OPS1", "vs.asm"}}), f.dir.path(), shaderpack::packageEntryNames());
    // With a single rule for the full name list, the errors stay at six, one of them a summary for
    // the entries not named singly.
    EXPECT_EQ(build.errors.size(), 6u) << joined(build.errors);
    EXPECT_TRUE(anyErrorHas(build.errors, "more entries without a rule")) << joined(build.errors);
}

} // namespace
