/*
 * Feeds small rules texts through the package rules parser and checks the groups and rules that
 * come out, then looks rules up in such a list. parse() writes the text as the rules file of a
 * temporary data root and fills the fixture's list from it. The lookup fixture parses one fixed
 * text and also fills a path table, since getPackageRule expands names with the table's package
 * number and language and leaves its results in the table's slots.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "core/Logger.h"
#include "core/PackageRules.h"
#include "core/PathTable.h"
#include "tests/core/PackageFixture.h"
#include "tests/support/DataRoot.h"
#include "tests/support/TempDir.h"
#include "tools/packwriter/PackWriter.h"

namespace {

using packagetest::LogWatch;
using packwriter::Rule;
using packwriter::RulesText;

class PackageRulesFile : public ::testing::Test {
protected:
    bool parse(const std::string& text)
    {
        const std::string path = root.writeRules(text);
        return parsePackageRules(rules, path.c_str());
    }

    // Declared before root, which is built from it: members are created in this order and
    // destroyed in reverse, so the folder object outlives the root.
    testsupport::TempDir dir;
    testsupport::DataRoot root{dir};
    PackageRules rules;
};

TEST_F(PackageRulesFile, CommentBlankGroupAndRuleGiveOneGroupWithOneRule)
{
    RulesText text;
    text.comment("game packages").blank().group("pak/scripts#.pak").rule(".lua", "scripts");
    ASSERT_TRUE(parse(text.text()));
    ASSERT_EQ(rules.size(), 1u);
    EXPECT_EQ(rules[0].name, "pak/scripts#.pak");
    EXPECT_TRUE(rules[0].hasHash);
    EXPECT_FALSE(rules[0].hasDollar);
    ASSERT_EQ(rules[0].rules.size(), 1u);
    const PackageRule& rule = rules[0].rules[0];
    EXPECT_EQ(rule.sourceExtension, ".lua");
    EXPECT_EQ(rule.targetExtension, ".lua");
    EXPECT_EQ(rule.source, "scripts");
    EXPECT_EQ(rule.flags, 0u);
}

TEST_F(PackageRulesFile, RulesJoinTheLastGroupInFileOrder)
{
    // Text after the closing bracket is ignored. A rule belongs to the group opened last, and
    // [c.pak] is kept although no rule follows it.
    ASSERT_TRUE(parse("[a#.pak] trailing text\r\n.x >> one\r\n[b$#.pak]\r\n.y >> two\r\n.z >> three\r\n[c.pak]\r\n"));
    ASSERT_EQ(rules.size(), 3u);
    EXPECT_EQ(rules[0].name, "a#.pak");
    EXPECT_EQ(rules[0].rules.size(), 1u);
    EXPECT_TRUE(rules[1].hasDollar);
    EXPECT_TRUE(rules[1].hasHash);
    ASSERT_EQ(rules[1].rules.size(), 2u);
    EXPECT_EQ(rules[1].rules[1].source, "three");
    EXPECT_FALSE(rules[2].hasHash);
    EXPECT_TRUE(rules[2].rules.empty());
}

struct RuleCase {
    const char* line;
    // A leading - sets 0x2, a leading ~ sets 0x4 and a source in brackets sets 0x8, so -~.dds >>
    // [textures] has all three.
    uint32_t flags;
    const char* prefix;
    // Counts the pluses directly before the prefix: +++snd gives 3, while +a+b gives 1 and the
    // prefix b, as the earlier +a is dropped.
    int prefixPlus;
    const char* sourceExtension;
    // The text after the first -> of the mask, or the source extension when there is none. So
    // .a->.b->.c gives .b->.c, and the target need not start with a dot.
    const char* targetExtension;
    // Blanks and tabs around it, a full pair of brackets and leading pluses are removed. [open has
    // no closing bracket and stays as written, and [] leaves an empty source.
    const char* source;
    int sourcePlus;
};

class RuleLines : public PackageRulesFile, public ::testing::WithParamInterface<RuleCase> {};

TEST_P(RuleLines, FieldsAreParsed)
{
    const RuleCase& c = GetParam();
    // A rule line before any group is an error, so each case is placed under one.
    ASSERT_TRUE(parse(std::string("[p#.pak]\r\n") + c.line + "\r\n"));
    ASSERT_EQ(rules.size(), 1u);
    ASSERT_EQ(rules[0].rules.size(), 1u);
    const PackageRule& rule = rules[0].rules[0];
    EXPECT_EQ(rule.flags, c.flags);
    EXPECT_EQ(rule.namePrefix, c.prefix);
    EXPECT_EQ(rule.prefixPlusCount, c.prefixPlus);
    EXPECT_EQ(rule.sourceExtension, c.sourceExtension);
    EXPECT_EQ(rule.targetExtension, c.targetExtension);
    EXPECT_EQ(rule.source, c.source);
    EXPECT_EQ(rule.sourcePlusCount, c.sourcePlus);
}

// In the last case the -> and the first >> share a character, which leaves > as the target. Its
// source does not end with a bracket, so the opening one and the plus behind it stay, and the ~
// after the dot is part of the extension, not a flag.
INSTANTIATE_TEST_SUITE_P(
    Table, RuleLines,
    ::testing::Values(RuleCase{".lua >> scripts", 0, "", 0, ".lua", ".lua", "scripts", 0},
                      RuleCase{"+++snd.wav->.ogg >> ++sound/fx", 0, "snd", 3, ".wav", ".ogg", "sound/fx", 2},
                      RuleCase{"-~.dds >> [textures]", 0x2 | 0x4 | 0x8, "", 0, ".dds", ".dds", "textures", 0},
                      RuleCase{"~.x >> src", 0x4, "", 0, ".x", ".x", "src", 0},
                      RuleCase{"-a.b >> \t  ++x \t ", 0x2, "a", 0, ".b", ".b", "x", 2},
                      RuleCase{"word\tpre.ext >> [++inner]", 0x8, "pre", 0, ".ext", ".ext", "inner", 2},
                      RuleCase{"+a+b.c >> s", 0, "b", 1, ".c", ".c", "s", 0},
                      RuleCase{".x >> [open", 0, "", 0, ".x", ".x", "[open", 0},
                      RuleCase{".x >> []", 0x8, "", 0, ".x", ".x", "", 0},
                      RuleCase{".->y >> s", 0, "", 0, ".", "y", "s", 0},
                      RuleCase{".a->.b->.c >> s", 0, "", 0, ".a", ".b->.c", "s", 0},
                      // The source starts after the first ">>", even one inside the mask.
                      RuleCase{"lua.~->> [+]@d", 0, "lua", 0, ".~", ">", "[+]@d", 0}));

TEST_F(PackageRulesFile, WrittenRulesReadBackWithTheirFields)
{
    // The two extensions differ and both plus counts are above 0, so a field lost in writing or
    // parsing would show below.
    Rule written;
    written.prefix = "voice";
    written.prefixPlus = 2;
    written.sourceExtension = ".wav";
    written.targetExtension = ".snd";
    written.source = "sound/voice";
    written.sourcePlus = 1;
    written.bracketed = true;
    written.debugOnly = true;
    RulesText text;
    text.group("pak/voice$#.pak").rule(written);
    ASSERT_TRUE(parse(text.text()));
    const PackageRule& rule = rules.at(0).rules.at(0);
    EXPECT_EQ(rule.flags, PackageRule::DebugOnly | PackageRule::BracketedSource);
    EXPECT_EQ(rule.namePrefix, "voice");
    EXPECT_EQ(rule.prefixPlusCount, 2);
    EXPECT_EQ(rule.sourceExtension, ".wav");
    EXPECT_EQ(rule.targetExtension, ".snd");
    EXPECT_EQ(rule.source, "sound/voice");
    EXPECT_EQ(rule.sourcePlusCount, 1);
}

TEST_F(PackageRulesFile, OverlongTextsAreCutToTheirFields)
{
    const std::string longName(300, 'g');
    const std::string longPrefix(200, 'p');
    const std::string longExtension = "." + std::string(200, 'e');
    const std::string longSource(3000, 's');
    // The first line has 302 characters, so its name is cut by the field limit alone. The second
    // has 200 + 201 + 4 + 3000 = 3405, and the line limit leaves 1023 - 405 = 618 characters of
    // the source.
    ASSERT_TRUE(parse("[" + longName + "]\r\n" + longPrefix + longExtension + " >> " + longSource + "\r\n"));
    EXPECT_EQ(rules.at(0).name, std::string(127, 'g'));
    const PackageRule& rule = rules.at(0).rules.at(0);
    EXPECT_EQ(rule.namePrefix, std::string(127, 'p'));
    EXPECT_EQ(rule.sourceExtension, "." + std::string(126, 'e'));
    // The line itself is cut at 1023 characters before it is parsed.
    EXPECT_EQ(rule.source.size(), 1023u - (200 + 201 + 4));
}

struct ErrorCase {
    const char* text;
    // Holds the line number, the broken expectation and the line's text. In the first case # rules
    // is number 0 and the empty line has none, so the bracket error is at 1. The line -.lua
    // scripts is quoted without its -, which has been consumed by then.
    const char* message;
};

class RuleErrors : public PackageRulesFile, public ::testing::WithParamInterface<ErrorCase> {};

TEST_P(RuleErrors, RejectTheWholeFileWithTheLineNumberAndText)
{
    LogWatch log;
    // A group put in beforehand shows that a failed parse empties the list. Groups read before the
    // bad line must not remain either.
    rules.push_back(PackageRuleGroup{});
    EXPECT_FALSE(parse(GetParam().text));
    EXPECT_TRUE(rules.empty());
    EXPECT_TRUE(log.saw(GetParam().message)) << ::testing::PrintToString(log.texts());
    EXPECT_TRUE(log.asError(GetParam().message));
}

// Line numbers count the non-empty lines from 0.
INSTANTIATE_TEST_SUITE_P(
    Table, RuleErrors,
    ::testing::Values(
        ErrorCase{"# rules\r\n\r\n[pak/a#.pak\r\n.x >> y\r\n",
                  "1: Expected symbol ']' at package definition end: \n--\n[pak/a#.pak\n--\n"},
        ErrorCase{"[a#.pak]\r\n.x >> y\r\nno mask >> here\r\n",
                  "2: Expected symbol '.' at package extension mask definition: \n--\nno mask >> here\n--\n"},
        ErrorCase{"[a#.pak]\r\n-.lua scripts\r\n",
                  "1: Expected symbol '>>' at package source definition: \n--\n.lua scripts\n--\n"},
        ErrorCase{"# no group yet\r\n.lua >> scripts\r\n[a#.pak]\r\n",
                  "1: Expected package definition before package extension mask: \n--\n.lua >> scripts\n--\n"}));

TEST_F(PackageRulesFile, MissingFileIsReported)
{
    LogWatch log;
    const std::string path = root.file("data.txt");
    EXPECT_FALSE(parsePackageRules(rules, path.c_str()));
    EXPECT_TRUE(log.saw("Expected game resources rules file at [" + path + "]"));
}

TEST_F(PackageRulesFile, BlankAndTabOnlyLinesAreSkipped)
{
    ASSERT_TRUE(parse("[a#.pak]\r\n \t \r\n\t\r\n.x >> y\r\n"));
    EXPECT_EQ(rules.at(0).rules.size(), 1u);
}

class PackageRuleLookup : public PackageRulesFile {
protected:
    void SetUp() override
    {
        // The table is filled first, so that the values set afterwards are the ones the lookups
        // see.
        root.initializePaths(*paths);
        paths->set(PathTable::PackageNumber, "007");
        paths->set(PathTable::PackageLanguage, "de");
        paths->set(PathTable::GameFolderRoot, "/game/folder");
        ASSERT_TRUE(parse("[pak/sub/voice$#.pak]\r\n"
                          "++pre.wav->.snd >> +src/$/#\r\n"
                          ".txt >> [++text]\r\n"
                          "[empty.pak]\r\n"
                          "[other#.pak]\r\n"
                          ".lua >> scripts\r\n"));
    }

    std::string slot(int index) const { return paths->get(index); }

    std::unique_ptr<PathTable> paths = std::make_unique<PathTable>();
};

TEST_F(PackageRuleLookup, FirstRuleOfAGroupFillsThePathSlots)
{
    // Starting at 99 shows that both outputs are written, flags even when the result is 0.
    uint32_t flags = 99;
    int sourcePlus = 99;
    // The result is the plus count of the name prefix, 2 for ++pre. The other rules of this text
    // have no such plus and give 0.
    EXPECT_EQ(getPackageRule(rules, *paths, 0, 0, &flags, &sourcePlus), 2);
    EXPECT_EQ(flags, 0u);
    EXPECT_EQ(sourcePlus, 1);
    EXPECT_EQ(slot(PathTable::GroupName), "pak/sub/voicede007.pak");
    EXPECT_EQ(slot(PathTable::GroupLastComponent), "voicede007.pak");
    EXPECT_EQ(slot(PathTable::RuleSource), "src/de/007");
    EXPECT_EQ(slot(PathTable::RuleSourceExtension), ".wav");
    EXPECT_EQ(slot(PathTable::RuleTargetExtension), ".snd");
    EXPECT_EQ(slot(PathTable::RulePrefix), "pre");
    // An unbracketed source lies below the package root, a bracketed one below the game folder
    // root, as the next test checks.
    EXPECT_EQ(slot(PathTable::RuleRoot), slot(PathTable::PackageRoot));
    EXPECT_EQ(slot(PathTable::GroupPackageFile), slot(PathTable::PackageRoot) + "/pak/sub/voicede007.pak");
}

TEST_F(PackageRuleLookup, NthRuleCountsThroughTheGroups)
{
    uint32_t flags = 0;
    int sourcePlus = 0;
    // With group -1 the index runs over the rules of all groups: 0 and 1 lie in the first, 2
    // passes the empty group and reaches other#.pak, and 3 is past the end.
    EXPECT_EQ(getPackageRule(rules, *paths, 1, -1, &flags, &sourcePlus), 0);
    EXPECT_EQ(flags, PackageRule::BracketedSource);
    EXPECT_EQ(sourcePlus, 2);
    EXPECT_EQ(slot(PathTable::RuleSource), "text");
    EXPECT_EQ(slot(PathTable::RuleRoot), "/game/folder");

    // Both outputs may be null when the caller needs just the slots.
    EXPECT_EQ(getPackageRule(rules, *paths, 2, -1, nullptr, nullptr), 0);
    EXPECT_EQ(slot(PathTable::GroupName), "other007.pak");
    EXPECT_EQ(slot(PathTable::RuleSourceExtension), ".lua");
    EXPECT_EQ(getPackageRule(rules, *paths, 3, -1, nullptr, nullptr), NoSuchRule);
}

TEST_F(PackageRuleLookup, GroupsWithoutRulesOrBeyondTheListAreReported)
{
    // The group exists but has no rules, which is told apart from an index past the three groups.
    EXPECT_EQ(getPackageRule(rules, *paths, 0, 1, nullptr, nullptr), NoSuchRule);
    EXPECT_EQ(getPackageRule(rules, *paths, 0, 2, nullptr, nullptr), 0);
    EXPECT_EQ(getPackageRule(rules, *paths, 0, 3, nullptr, nullptr), NoSuchGroup);
}

TEST_F(PackageRuleLookup, PatternExpansionReplacesEveryMarker)
{
    // Markers are replaced wherever they stand, repeated or side by side: x#$ becomes x007de.
    EXPECT_EQ(expandPackagePattern("#/$/x#$", *paths), "007/de/x007de");
    EXPECT_EQ(expandPackagePattern("plain", *paths), "plain");
}

} // namespace
