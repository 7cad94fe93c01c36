// ".dlg" files read through the dialog repository: labels, phrases and commands
// as written, damaged files refused whole with their messages, label requests
// by "dialog.label" names and the compile slot that always fails.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "core/DataStream.h"
#include "tests/story/DialogFixture.h"

namespace dialogtest {
namespace {

// A dialog with two labels written out of order and upper-cased: the writer
// lower-cases and sorts them.
std::vector<DialogLabelSpec> introLabels()
{
    // Tests pick labels by their place in this list: index 0 is "Start", with two commands and a
    // skip command on its first phrase, and index 1 is "Greeting". Changing the order or the
    // commands here changes what the damage cases below hit.
    return {label("Start", {phrase("bob\\hello", 0.5f,
                                   {command(0.0f, "bob", DialogCommandKind::Voice),
                                    command(1.25f, "", DialogCommandKind::Script, "greet bob")},
                                   {command(0.0f, "bob", DialogCommandKind::Hide)}),
                            phrase("#end", 0.0f)}),
            label("Greeting", {phrase("p1", 2.0f)})};
}

// Nothing is packed in a SetUp, so each test calls pack() with its own files before it uses the
// repository.
class DialogDataTest : public ::testing::Test, public DialogData {};

TEST_F(DialogDataTest, AFileReadsBackAsWrittenWithItsLabelsFoundByName)
{
    pack({{"intro", packwriter::dialogFile(introLabels())}});
    DialogSlot& slot = dialogs.request("intro");
    const Q7DialogData* data = DialogDataManager::data(slot);
    ASSERT_NE(data, nullptr);
    ASSERT_EQ(data->labels.size(), 2u);
    // "greeting" sorts before "start", so the label given second comes back at index 0.
    EXPECT_EQ(data->labels[0].name, "greeting");
    EXPECT_EQ(data->labels[1].name, "start");

    const DialogLabel* start = DialogDataManager::findLabel(slot, "start");
    ASSERT_NE(start, nullptr);
    ASSERT_EQ(start->phrases.size(), 2u);
    const DialogPhrase& first = start->phrases[0];
    EXPECT_EQ(first.id, "bob\\hello");
    EXPECT_FLOAT_EQ(first.delay, 0.5f);
    ASSERT_EQ(first.commands.size(), 2u);
    EXPECT_EQ(first.commands[0].object, "bob");
    EXPECT_EQ(first.commands[0].kind, static_cast<int32_t>(DialogCommandKind::Voice));
    // Text length 0: no text, read as the empty string.
    EXPECT_EQ(first.commands[0].text, "");
    EXPECT_FLOAT_EQ(first.commands[1].delay, 1.25f);
    EXPECT_EQ(first.commands[1].text, "greet bob");
    ASSERT_EQ(first.skipCommands.size(), 1u);
    EXPECT_EQ(first.skipCommands[0].kind, static_cast<int32_t>(DialogCommandKind::Hide));
    EXPECT_EQ(start->phrases[1].id, "#end");
}

// Only the first dot separates the two names: "a.b.c" gives dialog "a" and label "b.c". The phrase
// counts differ between the two "intro" labels, so a lookup that returned the wrong one would
// show.
TEST_F(DialogDataTest, LabelRequestsAreLowerCasedAndSplitAtTheFirstDot)
{
    pack({{"intro", packwriter::dialogFile(introLabels())},
          {"a", packwriter::dialogFile({label("b.c", {phrase("x", 0.0f), phrase("y", 0.0f)})})}});
    struct Case {
        const char* full;
        std::string dialog;
        std::string label;
        int phrases; // -1: not found
    };
    // Splitting and finding are judged apart: "intro." splits well into "intro" and an empty
    // label, and only the lookup then fails.
    const Case cases[] = {
        {"Intro.Greeting", "intro", "greeting", 1},
        {"intro.start", "intro", "start", 2},
        {"a.b.c", "a", "b.c", 2},
        {"intro.", "intro", "", -1},
        {"intro.missing", "intro", "missing", -1},
    };
    for (const Case& c : cases) {
        std::string dialog, label;
        EXPECT_TRUE(DialogDataManager::splitLabelName(c.full, dialog, label)) << c.full;
        EXPECT_EQ(dialog, c.dialog) << c.full;
        EXPECT_EQ(label, c.label) << c.full;
        const DialogLabel* found = dialogs.findLabelByName(c.full);
        EXPECT_EQ(found ? static_cast<int>(found->phrases.size()) : -1, c.phrases) << c.full;
    }

    // Without a dot the split itself fails, and its message quotes the request before
    // lower-casing.
    testsupport::LogWatch log;
    std::string dialog = "x", label = "y";
    EXPECT_FALSE(DialogDataManager::splitLabelName("NoDot", dialog, label));
    EXPECT_TRUE(log.saw("Invalid dialog label Name: must be [dialog.label], but [NoDot]"));
    EXPECT_EQ(dialogs.findLabelByName("NoDot"), nullptr);

    // The two failures have their own messages: a dialog that loads but lacks the label, and a
    // dialog that cannot be found, where the full request is quoted too.
    testsupport::LogWatch missing;
    EXPECT_EQ(dialogs.findLabelByName("intro.missing"), nullptr);
    EXPECT_TRUE(missing.saw("Can't find dialog label [missing] in dialog [intro]"));
    EXPECT_EQ(dialogs.findLabelByName("nowhere.start"), nullptr);
    EXPECT_TRUE(missing.saw("Can't find dialog [nowhere]. Full request name is [nowhere.start]"));
}

TEST_F(DialogDataTest, LabelsOutOfByteOrderAreNotFoundByName)
{
    // dialogFileAsGiven keeps the order zeta, alpha, beta, and the file still loads, so order is
    // not checked on reading. The results are those of a binary search: for "zeta" the middle
    // entry "alpha" is smaller, then "beta" is smaller, and the search runs off the end; "beta" is
    // met in the upper half.
    pack({{"mixed",
           packwriter::dialogFileAsGiven({label("zeta", {phrase("z", 0.0f)}), label("alpha", {phrase("a", 0.0f)}),
                                          label("beta", {phrase("b", 0.0f)})})}});
    DialogSlot& slot = dialogs.request("mixed");
    ASSERT_NE(DialogDataManager::data(slot), nullptr);
    EXPECT_EQ(DialogDataManager::data(slot)->findLabel("zeta"), nullptr);
    EXPECT_NE(DialogDataManager::data(slot)->findLabel("beta"), nullptr);
}

TEST_F(DialogDataTest, NamesUpTo127CharactersAndEmptyLabelsLoad)
{
    // 127 characters is the longest name accepted; the damage cases below use 128 for the same
    // three fields.
    const std::string longest(127, 'n');
    DialogPhraseSpec full = phrase(longest, 0.0f, {command(0.0f, longest, DialogCommandKind::Look, "auto")});
    pack({{"limits", packwriter::dialogFile({label(longest, {full}), label("empty", {})})}});
    const Q7DialogData* data = DialogDataManager::data(dialogs.request("limits"));
    ASSERT_NE(data, nullptr);
    // From here on this variable hides the label() helper, so specs have to be built above it.
    const DialogLabel* label = data->findLabel(longest);
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->phrases[0].id, longest);
    EXPECT_EQ(label->phrases[0].commands[0].object, longest);
    // A label without phrases is valid data; it becomes an error only when a dialog tries to play
    // it.
    ASSERT_NE(data->findLabel("empty"), nullptr);
    EXPECT_TRUE(data->findLabel("empty")->phrases.empty());
}

// Each damage of a good file: the read fails whole, logs both messages and
// leaves the slot without data.
TEST_F(DialogDataTest, DamagedFilesAreRefusedWholeWithBothMessages)
{
    const std::string tooLong(128, 'n');
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float infinity = std::numeric_limits<float>::infinity();
    // Each call builds a fresh copy, so every case carries one damage and not those of the cases
    // before it.
    const auto good = [] { return introLabels(); };
    struct Case {
        const char* what;
        packwriter::Bytes bytes;
    };
    std::vector<Case> cases;
    // The second argument is written as the label count in place of the real one, while the labels
    // themselves stay whole.
    cases.push_back({"negative label count", packwriter::dialogFileAsGiven(good(), -1)});
    cases.push_back({"label count past the bytes", packwriter::dialogFileAsGiven(good(), 1000000)});
    auto labels = good();
    labels[0].phraseCount = -2;
    cases.push_back({"negative phrase count", packwriter::dialogFileAsGiven(labels)});
    labels = good();
    // The largest int32 value is positive, so a check for negative counts does not catch it; the
    // count has to be held against the bytes left.
    labels[0].phrases[0].commandCount = 0x7FFFFFFF;
    cases.push_back({"command count past the bytes", packwriter::dialogFileAsGiven(labels)});
    labels = good();
    labels[0].phrases[0].skipCommandCount = -1;
    cases.push_back({"negative skip command count", packwriter::dialogFileAsGiven(labels)});
    labels = good();
    labels[0].name = tooLong;
    cases.push_back({"label name of 128", packwriter::dialogFileAsGiven(labels)});
    labels = good();
    labels[0].phrases[0].id = tooLong;
    cases.push_back({"phrase id of 128", packwriter::dialogFileAsGiven(labels)});
    labels = good();
    labels[0].phrases[0].commands[0].object = tooLong;
    cases.push_back({"object of 128", packwriter::dialogFileAsGiven(labels)});
    // Delays must be finite and not negative. NaN compares false with everything, so a plain "less
    // than zero" test would let it pass, and infinity as well.
    for (float delay : {-0.5f, nan, infinity}) {
        labels = good();
        labels[0].phrases[0].delay = delay;
        cases.push_back({"phrase delay", packwriter::dialogFileAsGiven(labels)});
        labels = good();
        labels[0].phrases[0].commands[1].delay = delay;
        cases.push_back({"command delay", packwriter::dialogFileAsGiven(labels)});
    }
    // Every truncation of a good file.
    const packwriter::Bytes whole = packwriter::dialogFile(good());
    // Sizes run from 0, an empty stream, to one byte short of the whole file, so even the last
    // byte is required.
    for (std::size_t size = 0; size < whole.size(); ++size)
        cases.push_back({"truncated", packwriter::Bytes(whole.begin(), whole.begin() + static_cast<long>(size))});

    pack({});
    for (Case& c : cases) {
        testsupport::LogWatch log;
        MemoryStream stream(c.bytes.data(), static_cast<int>(c.bytes.size()));
        // Starts at 0 so that the negative value expected below can only come from the failed
        // read.
        int status = 0;
        EXPECT_EQ(Q7DialogData::createFromHeader(stream, "broken", status), nullptr) << c.what;
        EXPECT_LT(status, 0) << c.what;
        EXPECT_TRUE(log.saw("Can't read dialog [broken]")) << c.what;
        // The half-read object must be given up without setting off this message.
        EXPECT_FALSE(log.saw("Release dialog before Destructor call")) << c.what;
    }
    // A damaged label says so before the whole read does.
    testsupport::LogWatch log;
    // Index 2 is the "negative phrase count" case. A case inserted before it would move it and
    // change what is tested here.
    MemoryStream stream(cases[2].bytes.data(), static_cast<int>(cases[2].bytes.size()));
    int status = 0;
    Q7DialogData::createFromHeader(stream, "broken", status);
    EXPECT_TRUE(log.saw("Can't read dialog DATA"));
}

TEST_F(DialogDataTest, ADamagedPackagedFileLeavesItsSlotWithoutData)
{
    auto labels = introLabels();
    // The damage is in "Greeting", yet the intact "start" is lost with it: one bad delay costs the
    // whole file.
    labels[1].phrases[0].delay = -1.0f;
    pack({{"broken", packwriter::dialogFile(labels)}});
    testsupport::LogWatch log;
    DialogSlot& slot = dialogs.request("broken");
    EXPECT_EQ(DialogDataManager::data(slot), nullptr);
    EXPECT_EQ(slot.entry.data, nullptr);
    EXPECT_FALSE(slot.entry.has(ResourceEntryBase::headerLoaded));
    EXPECT_TRUE(log.saw("Fail read dialog data [broken] header"));
    // The lookup accepts a slot without data and returns null. Its message joins the slot's name
    // and the label into the full name "broken.start".
    EXPECT_EQ(DialogDataManager::findLabel(slot, "start"), nullptr);
    EXPECT_TRUE(log.saw("Can't find dialog [broken]. Full request name is [broken.start]"));
}

TEST_F(DialogDataTest, CompilingAnySourceFailsWithTwoMessages)
{
    pack({});
    testsupport::LogWatch log;
    EXPECT_FALSE(dialogs.compile("dialogs/intro.xls", "intro.dlg"));
    // The whole list is compared, so an extra message or another order fails as well.
    EXPECT_EQ(log.texts(), (std::vector<std::string>{"dialog compilation NOT possible in game",
                                                     "Fail to compile dialog data from file [dialogs/intro.xls]"}));
}

} // namespace
} // namespace dialogtest
