// Animation control rules read from packaged ".adb" files written by packwriter:
// the stored body read and written back byte for byte, damaged and truncated
// files refused before anything is allocated, the scoring of a rule, the
// repository's descriptor and refused import, and the [debug] settings.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "core/DataStream.h"
#include "core/IniFile.h"
#include "model/animation/AnimCtrlRules.h"
#include "tests/model/animation/AnimationFixture.h"
#include "tests/support/LogWatch.h"
#include "tools/packwriter/AnimationWriter.h"

namespace {

using packwriter::AnimRuleSpec;
using packwriter::AnimRulesSpec;
using packwriter::Bytes;
using testsupport::LogWatch;

// Bit v of a mask admits the attribute value v, so all 32 bits set admits every value from 0 to 31
// and leaves the attribute open.
constexpr uint32_t MaskAll = 0xFFFFFFFFu;

// Gives the mask that admits one value: maskBit(2) is 4. The value must be 0 to 31, because
// shifting a 32-bit word by more, or by a negative count, is undefined.
constexpr uint32_t maskBit(int v)
{
    return 1u << v;
}

// Only the name and the blend differ between the elements made here; fields not set keep the
// writer's defaults.
packwriter::SequenceElement rulesElement(const std::string& name, double blend = 0.3)
{
    packwriter::SequenceElement e;
    e.name = name;
    e.duration = 0.96;
    e.blendPeriod = blend;
    return e;
}

// The masks go in the order stance, movement, direction, action, look, the same order in which
// matchAnimCtrlRule takes its values.
AnimRuleSpec rulesRule(std::array<uint32_t, 5> masks, uint32_t flags, std::vector<packwriter::SequenceElement> elements)
{
    AnimRuleSpec rule;
    rule.masks = masks;
    rule.sequenceFlags = flags;
    rule.elements = std::move(elements);
    return rule;
}

// Rules on every channel, the unevaluated ones included.
AnimRulesSpec fullRules()
{
    // The damage cases below index into this shape (one rule with two elements on channel 4, a
    // second element in the first rule of channel 0), so changing counts here changes what those
    // cases damage.
    constexpr uint32_t M = MaskAll;
    AnimRulesSpec spec;
    spec.name = "man_rules";
    spec.channels[0] = {rulesRule({maskBit(1), maskBit(2), maskBit(1), maskBit(0), maskBit(1)}, 0x1,
                                  {rulesElement("walk"), rulesElement("walk_end", 0.1)}),
                        rulesRule({M, M, M, M, M}, 0, {rulesElement("idle")})};
    spec.channels[1] = {rulesRule({M, M, M, M, M}, 0x2, {rulesElement("wave")})};
    // A rule without elements keeps the zero element count covered by the round trip.
    spec.channels[2] = {rulesRule({maskBit(0), M, M, M, M}, 0, {})};
    spec.channels[3] = {rulesRule({M, M, M, maskBit(8), M}, 0, {rulesElement("talk")})};
    spec.channels[4] = {rulesRule({M, M, M, M, maskBit(2)}, 0x3, {rulesElement("blink"), rulesElement("blink2")})};
    return spec;
}

// Passes on the reader's result: the byte count of the file on success, a negative number when it
// is refused. The bytes are held by value, so they outlive the stream that reads them.
int readRules(AnimCtrlRulesData& data, Bytes bytes)
{
    MemoryStream stream(bytes.data(), static_cast<int>(bytes.size()));
    return data.read(stream);
}

// A failed write is recorded without stopping the test, so the caller still gets whatever was
// written. The bytes are copied out before the stream goes away.
Bytes rulesWritten(const AnimCtrlRulesData& data)
{
    MemoryStream stream;
    EXPECT_GE(data.write(stream), 0);
    return Bytes(stream.data(), stream.data() + stream.size());
}

// Reads three files in turn into the same object, so each read must also replace all that the one
// before left behind.
TEST(AnimCtrlRulesData, AFileReadsWholeAndWritesTheSameBytes)
{
    const Bytes bytes = packwriter::animationRulesFile(fullRules());
    AnimCtrlRulesData data("man");
    // The result must equal the file's size: a reader that stopped early would return less. The
    // assertion also guards the indexing below.
    ASSERT_EQ(readRules(data, bytes), static_cast<int>(bytes.size()));
    EXPECT_EQ(data.name, "man_rules") << "the stored name replaces the resource's";
    EXPECT_EQ(rulesWritten(data), bytes);
    ASSERT_EQ(data.channels[0].size(), 2u);
    EXPECT_EQ(data.channels[0][0].sequenceFlags, 0x1u);
    EXPECT_EQ(data.channels[0][0].masks[2], maskBit(1));
    ASSERT_EQ(data.channels[0][0].elements.size(), 2u);
    EXPECT_STREQ(data.channels[0][0].elements[1].name, "walk_end");
    EXPECT_DOUBLE_EQ(data.channels[0][0].elements[1].blendPeriod, 0.1);
    EXPECT_EQ(data.channels[2][0].elements.size(), 0u);
    EXPECT_EQ(data.channels[4][0].elements.size(), 2u) << "unevaluated channels are kept";

    AnimRulesSpec empty;
    const Bytes none = packwriter::animationRulesFile(empty);
    // The empty name takes one byte and each of the five channels a four-byte count of zero: 21
    // bytes in all.
    EXPECT_EQ(none.size(), 1u + 5 * 4);
    ASSERT_EQ(readRules(data, none), static_cast<int>(none.size()));
    EXPECT_EQ(rulesWritten(data), none);
    AnimRulesSpec longest;
    // 127 characters is the longest stored name accepted; the next test has 128 refused.
    longest.name = std::string(127, 'r');
    const Bytes named = packwriter::animationRulesFile(longest);
    ASSERT_GT(readRules(data, named), 0);
    EXPECT_EQ(rulesWritten(data), named);
}

// Each damaged file is read over rules that loaded well, and the object must still write out the
// good file afterwards, which shows that a refused read leaves no partial result.
TEST(AnimCtrlRulesData, DamagedFilesAreRefusedWithTheRulesUnchanged)
{
    struct Case {
        const char* what;
        AnimRulesSpec spec;
    };
    std::vector<Case> cases;
    // Starts from a new copy of the full rules each time, so a case carries one fault and a
    // refusal can't come from another.
    const auto damaged = [&cases](const char* what, auto change) {
        AnimRulesSpec spec = fullRules();
        change(spec);
        cases.push_back({what, spec});
    };
    damaged("name over 127", [](AnimRulesSpec& s) { s.name = std::string(128, 'n'); });
    damaged("negative rule count", [](AnimRulesSpec& s) { s.ruleCounts[2] = -1; });
    // Channel 4 holds one rule, so a count of 2 promises a rule that was never written.
    damaged("rule count one past", [](AnimRulesSpec& s) { s.ruleCounts[4] = 2; });
    // The largest 32-bit signed count: multiplying it by a rule's size in 32 bits would overflow,
    // so it has to be refused as a count.
    damaged("huge rule count", [](AnimRulesSpec& s) { s.ruleCounts[0] = 0x7FFFFFFF; });
    damaged("negative element count", [](AnimRulesSpec& s) { s.channels[1][0].elementCount = -3; });
    // The rule holds two elements; the third is only claimed.
    damaged("element count one past", [](AnimRulesSpec& s) { s.channels[4][0].elementCount = 3; });
    damaged("unterminated element name",
            [](AnimRulesSpec& s) { s.channels[3][0].elements[0].name = std::string(128, 'a'); });
    // A NaN compares false with every number, so a plain range check such as "below zero" would
    // let it through.
    damaged("NaN value",
            [](AnimRulesSpec& s) { s.channels[0][0].elements[1].speed = std::numeric_limits<double>::quiet_NaN(); });
    damaged("infinite value",
            [](AnimRulesSpec& s) { s.channels[4][0].elements[0].duration = std::numeric_limits<double>::infinity(); });
    const Bytes good = packwriter::animationRulesFile(fullRules());
    for (const Case& c : cases) {
        AnimCtrlRulesData data("man");
        ASSERT_GT(readRules(data, good), 0);
        EXPECT_LT(readRules(data, packwriter::animationRulesFile(c.spec)), 0) << c.what;
        EXPECT_EQ(rulesWritten(data), good) << c.what;
    }
    AnimCtrlRulesData data("man");
    // Cuts the file at every length from 0 to one byte short of whole, so the end falls inside
    // each field in turn as well as between fields.
    for (std::size_t n = 0; n < good.size(); ++n)
        EXPECT_LT(readRules(data, Bytes(good.begin(), good.begin() + static_cast<long>(n))), 0) << n;
}

// A name given by the caller is cut at 127 characters rather than refused, unlike a stored name
// that is too long; a null name becomes an empty one.
TEST(AnimCtrlRulesData, AResourceNameIsKeptToItsField)
{
    EXPECT_EQ(AnimCtrlRulesData(std::string(200, 'x').c_str()).name, std::string(127, 'x'));
    EXPECT_EQ(AnimCtrlRulesData(nullptr).name, "");
}

// Each attribute adds 10 when its mask is exactly the value's bit and 1 when the mask holds that
// bit among others; one mask without the bit makes the whole score -1. The third case gives 10 + 1
// + 10 + 1 + 10 = 32, and the fifth would have 40 from its first four masks but fails on the look.
TEST(MatchAnimCtrlRule, ExactMasksScoreTenBroadOnesOneAndAMissingValueExcludes)
{
    struct Case {
        std::array<uint32_t, 5> masks;
        int32_t expected;
    };
    // The state: stand, walk, fw, none, middle.
    const Case cases[] = {
        {{maskBit(1), maskBit(2), maskBit(1), maskBit(0), maskBit(1)}, 50},
        {{MaskAll, MaskAll, MaskAll, MaskAll, MaskAll}, 5},
        {{maskBit(1), maskBit(2) | maskBit(3), maskBit(1), MaskAll, maskBit(1)}, 32},
        {{maskBit(0), MaskAll, MaskAll, MaskAll, MaskAll}, -1},
        {{maskBit(1), maskBit(2), maskBit(1), maskBit(0), maskBit(0) | maskBit(2)}, -1},
        {{0, 0, 0, 0, 0}, -1},
    };
    for (const Case& c : cases) {
        AnimCtrlRule rule;
        rule.masks = c.masks;
        EXPECT_EQ(matchAnimCtrlRule(1, 2, 1, 0, 1, rule), c.expected) << c.expected;
    }
    AnimCtrlRule any;
    any.masks = {MaskAll, MaskAll, MaskAll, MaskAll, MaskAll};
    // Neither -1 nor 40 has a bit in a 32-bit mask, and shifting by either is undefined, so the
    // value's range has to be checked before the mask, even one with every bit set.
    EXPECT_EQ(matchAnimCtrlRule(1, -1, 1, 0, 1, any), -1) << "a value outside every vocabulary matches no mask";
    EXPECT_EQ(matchAnimCtrlRule(1, 40, 1, 0, 1, any), -1);
}

// Each test calls pack first, as the manager doesn't exist until then.
class RulesManagerTest : public ::testing::Test {
protected:
    // The path rules and the package are written before the paths are initialized and the packages
    // opened, and the manager is made last, on services that are then ready.
    void pack(const std::vector<std::pair<std::string, Bytes>>& files)
    {
        data.root.writeRules("[pak/a#.pak]\r\n.adb >> rules\r\n");
        packwriter::Package package;
        for (const auto& [name, bytes] : files)
            package.add(".adb", "", name, bytes);
        data.root.writePackage("pak/a#.pak", 0, package);
        data.root.initializePaths(*data.paths);
        ASSERT_TRUE(data.packages.initialize());
        manager = std::make_unique<AnimCtrlRulesManager>(data.services());
    }
    void TearDown() override
    {
        // The manager is still null when the assertion in pack failed, since that leaves only pack
        // and TearDown runs all the same.
        if (manager)
            manager->releaseAll();
    }

    // Declared before the manager so that it is destroyed after it: the manager works on this
    // object's services.
    animtest::AnimationData data;
    std::unique_ptr<AnimCtrlRulesManager> manager;
};

TEST_F(RulesManagerTest, RulesLoadOnFirstRequestAndDamagedFilesLeaveTheEntryEmpty)
{
    AnimRulesSpec negative = fullRules();
    negative.ruleCounts[1] = -1;
    AnimRulesSpec unterminated = fullRules();
    unterminated.channels[0][1].elements[0].name = std::string(128, 'i');
    pack({{"man", packwriter::animationRulesFile(fullRules())},
          {"negative", packwriter::animationRulesFile(negative)},
          {"unterminated", packwriter::animationRulesFile(unterminated)}});
    const AnimCtrlRulesData* rules = manager->rules("man", true);
    ASSERT_NE(rules, nullptr);
    EXPECT_EQ(rules->name, "man_rules");
    // The same pointer comes back, so a second request uses the loaded rules and doesn't read the
    // file again.
    EXPECT_EQ(manager->rules("man", true), rules);
    for (const char* name : {"negative", "unterminated"}) {
        LogWatch log;
        EXPECT_EQ(manager->rules(name, true), nullptr) << name;
        EXPECT_EQ(log.recordOf(std::string("Failed read animation rules [") + name + "] data").category,
                  LogCategory::System)
            << name;
        // A failed read keeps the entry in the repository, only without data.
        ASSERT_NE(manager->find(name), nullptr);
        EXPECT_EQ(manager->find(name)->entry.data, nullptr) << name;
    }
    LogWatch log;
    EXPECT_EQ(manager->rules("nobody", false), nullptr);
    EXPECT_TRUE(log.texts().empty()) << "a quiet request logs no missing file";
    ASSERT_NE(manager->find("nobody"), nullptr);
    EXPECT_TRUE(manager->find("nobody")->entry.has(ResourceEntryBase::unavailable));
}

TEST_F(RulesManagerTest, TheDescriptorAndTheRefusedImport)
{
    // An empty package is enough: the descriptor and the import need no file, but the manager
    // needs pack.
    pack({});
    EXPECT_STREQ(manager->compiledExtension(), ".adb");
    EXPECT_STREQ(manager->sourceExtension(), ".xls");
    EXPECT_EQ(manager->typeId(), 39);
    EXPECT_STREQ(manager->description(), "Game animation rules DB");
    LogWatch log;
    EXPECT_FALSE(manager->import("rules/man.xls"));
    // Compares the whole list, so an extra message or another order fails too.
    EXPECT_EQ(log.texts(), (std::vector<std::string>{"animation rules compilation NOT possible in game",
                                                     "Can't compile animation rules file [rules/man.xls]"}));
    // The second argument decides whether a missing file is logged: true here, false for the quiet
    // request in the test above.
    EXPECT_EQ(manager->rules("nobody", true), nullptr);
    EXPECT_TRUE(log.saw("Fail while create anim rules data [nobody]: Resource file [nobody.adb] not found"));
}

TEST(AnimationDebugSettings, KeysWithValuesReplaceTheDefaults)
{
    IniFile config;
    AnimationDebugSettings settings;
    // A value left from earlier shows that a missing key writes the default over it and doesn't
    // just leave the field alone.
    settings.animationName = "stale";
    readAnimationDebugConfig(config, settings);
    EXPECT_EQ(settings.animationName, "");
    EXPECT_EQ(settings.boneName, "root");
    config.category("debug").variable("debug_animation_name", false).setText("walk");
    config.category("debug").variable("debug_bone_name", false).setText("");
    readAnimationDebugConfig(config, settings);
    EXPECT_EQ(settings.animationName, "walk");
    EXPECT_EQ(settings.boneName, "root") << "a key without a value gives the default";
    config.category("debug").variable("debug_bone_name", false).setText("bip01 head");
    readAnimationDebugConfig(config, settings);
    EXPECT_EQ(settings.boneName, "bip01 head");
}

} // namespace
