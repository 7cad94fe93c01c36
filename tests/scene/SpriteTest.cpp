// Sprites of written ".sprite" data: the elements shown after initialisation,
// element look-ups by id, showing and hiding the sprite and its elements, the
// lists of objects kept out of its view, and the saved record.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "core/DataStream.h"
#include "core/Time.h"
#include "scene/Sprite.h"
#include "tests/core/GameObjectFixture.h"
#include "tests/scene/SpriteFixture.h"
#include "tests/scene/StreamBytes.h"
#include "tests/support/LogWatch.h"
#include "tools/packwriter/SpriteWriter.h"

namespace {

using packwriter::Bytes;
using packwriter::SpriteSave;
using scenetest::bytesOf;
using scenetest::streamOf;
using spritetest::spriteOf;
using spritetest::SpriteSource;
using testsupport::LogWatch;

// Each test makes its own source and its own sprite, so no sprite state passes from one test to
// the next. The two helpers below reduce a sprite to one value, its element flags or its saved
// bytes, so that a single comparison covers every element or the whole stored state.
class SpriteTest : public objecttest::ObjectTest {
protected:
    // The flags come out in element order, so the n-th value belongs to the element with index n,
    // which is the n-th id of the record.
    static std::vector<uint32_t> elementFlags(const Sprite& sprite)
    {
        std::vector<uint32_t> out;
        for (const auto& element : sprite.elements())
            out.push_back(element->flags);
        return out;
    }

    static Bytes saved(Sprite& sprite)
    {
        MemoryStream out;
        // An EXPECT, since gtest's ASSERT macros return without a value and so cannot stand in a
        // function that returns bytes.
        EXPECT_GE(sprite.write(out), 0);
        return bytesOf(out);
    }
};

// Expected flags are these two bits or-ed together, and 0 stands for an element that is neither.
// An element can carry Shown without Displayed, as background elements do right after
// initialisation.
constexpr uint32_t ElementShown = SpriteElementState::Shown;
constexpr uint32_t ElementDisplayed = SpriteElementState::Displayed;

TEST_F(SpriteTest, BackgroundElementsStartShownByTheirExactIds)
{
    // The ids pair each accepted form with near misses. "background" counts only as written and
    // "bg-" counts as a case-sensitive prefix, so "Background", "BG-sky" and "bg" without its dash
    // start hidden, while a bare "bg-" with nothing after it starts shown.
    SpriteSource source("hall", spriteOf({"background", "bg-sky", "BG-sky", "Background", "bg", "bg-", "door"}));
    auto sprite = source.make("hall");
    ASSERT_NE(sprite, nullptr);
    EXPECT_EQ(elementFlags(*sprite), (std::vector<uint32_t>{ElementShown, ElementShown, 0, 0, 0, ElementShown, 0}));
    // Elements stand in the order of the data's ids and point back to their sprite by raw pointer.
    // Index-based calls such as setElementVisible(1, ...) rest on this order.
    for (std::size_t n = 0; n < sprite->elements().size(); ++n) {
        EXPECT_EQ(sprite->elements()[n]->index, static_cast<int32_t>(n));
        EXPECT_EQ(sprite->elements()[n]->owner, sprite.get());
    }
    // The sprite's own visibility is separate from that of its elements: three of them are already
    // shown here while the sprite is still hidden.
    EXPECT_TRUE(sprite->isHidden());
    EXPECT_STREQ(sprite->name(), "hall");
    EXPECT_STREQ(sprite->nameField(), "hall");
}

TEST_F(SpriteTest, CreationAndInitialisationFollowTheData)
{
    // Data of another kind leaves the slot unusable: no sprite.
    packwriter::SpriteRecord grid = spriteOf({"background"});
    grid.kind = 2;
    SpriteSource refused("grid_town", grid);
    // Sprite::create is called directly, not through make(), so that the null comes from creation
    // itself and not from a later step.
    EXPECT_EQ(Sprite::create(false, "hall", {}, refused.slot), nullptr);

    SpriteSource source("hall_data", spriteOf({"background"}));
    // A sprite made for a saved game gets its name from the record and builds no elements.
    auto unnamed = Sprite::create(true, "hall", {}, source.slot);
    ASSERT_NE(unnamed, nullptr);
    EXPECT_STREQ(unnamed->name(), "");
    // The sprite's data is named "hall_data" so that the two names can be told apart: name() stays
    // empty although "hall" was passed in, and nameField() gives the data's name.
    EXPECT_STREQ(unnamed->nameField(), "hall_data");
    EXPECT_TRUE(unnamed->initialize(Matrix43::identity()));
    EXPECT_TRUE(unnamed->elements().empty());

    // The name is kept to 127 characters.
    const std::string longName(200, 'n');
    auto named = Sprite::create(false, longName.c_str(), {}, source.slot);
    EXPECT_EQ(std::string(named->name()), longName.substr(0, 127));

    // The rotation rows are normalised, the translation kept, the inverse taken.
    Matrix43 placement = Matrix43::identity();
    // Row 0 has length 2 and becomes (1, 0, 0); row 2 has length 0.5 and becomes (0, 0, -1).
    // Dividing by the length keeps the sign, so a mirrored axis stays mirrored.
    placement.axis(0) = {2.0f, 0.0f, 0.0f};
    placement.axis(2) = {0.0f, 0.0f, -0.5f};
    placement.translation() = {1.0f, 2.0f, 3.0f};
    EXPECT_TRUE(named->initialize(placement));
    EXPECT_EQ(named->matrix.axis(0), (Vector{1.0f, 0.0f, 0.0f}));
    EXPECT_EQ(named->matrix.axis(2), (Vector{0.0f, 0.0f, -1.0f}));
    EXPECT_EQ(named->matrix.translation(), (Vector{1.0f, 2.0f, 3.0f}));
    // The inverse must belong to the normalised matrix, not to the placement passed in. An inverse
    // of the raw placement would still carry the scales 2 and 0.5.
    EXPECT_EQ(named->inverse, Matrix43::invert(named->matrix));
    Matrix43 world;
    ASSERT_TRUE(named->worldMatrix(world));
    EXPECT_EQ(world, named->matrix);
    EXPECT_EQ(named->elements().size(), 1u);
}

TEST_F(SpriteTest, FindElementPrefersTheLowerCasedIdThenAnyCase)
{
    // `expected` is the index of the element found, or -1. With {"Door", "door"} the name "Door"
    // gives 1 and not 0: the name is lower-cased first, and an id equal to that form wins over an
    // earlier id that differs in case. With {"Gate", "GATE"} no id is lower case, so the first
    // match in any case, 0, is taken.
    struct Case {
        std::vector<const char*> ids;
        std::string name;
        int expected;
    };
    // The case table keeps a raw pointer into this string, so the string must stay alive and
    // unchanged while the cases run. 200 capitals cut to 127 and lower-cased equal it exactly.
    const std::string longId(127, 'a');
    const std::vector<Case> cases = {
        {{"door"}, "Door", 0},
        {{"door"}, "door", 0},
        {{"Door", "door"}, "Door", 1},
        {{"Door", "door"}, "DOOR", 1},
        // An id stored with capitals is still found (the lower-cased look-up alone never would).
        {{"Door"}, "door", 0},
        {{"Door"}, "Door", 0},
        {{"Gate", "GATE"}, "gate", 0},
        {{"door_open"}, "door", -1},
        {{"door"}, "door_open", -1},
        {{"door"}, "", -1},
        // Names are cut to 127 characters before the comparison.
        {{"x", longId.c_str()}, std::string(200, 'A'), 1},
        {{}, "door", -1},
    };
    for (const Case& c : cases) {
        // Filled by hand because spriteOf takes an initializer_list, which a vector of ids cannot
        // be turned into.
        packwriter::SpriteRecord record;
        for (const char* id : c.ids)
            record.elements.push_back({id, "tex"});
        // Declared before the sprite, so it is destroyed after it, as the slot must outlive the
        // sprite.
        SpriteSource source("hall", record);
        auto sprite = source.make("hall");
        EXPECT_EQ(sprite->findElement(c.name), c.expected) << c.name << " among " << c.ids.size();
    }
}

TEST_F(SpriteTest, ElementVisibilityMatchesCaseSensitivePrefixes)
{
    SpriteSource source("hall", spriteOf({"door", "door_open", "Door_x"}));
    auto sprite = source.make("hall");
    // The answer has three values: -1 when no id starts with the prefix, 0 when ids match but none
    // of them is shown, 1 when a matching one is shown. Null and the empty prefix match every
    // element.
    struct Case {
        const char* prefix;
        int hidden;    // all elements hidden
        int openShown; // "door_open" shown
    };
    const std::string tooLong(129, 'd');
    const Case cases[] = {
        {"door", 0, 1}, {"door_", 0, 1}, {"Door", 0, 0},     {"DOOR", -1, -1},          {"door_open", 0, 1},
        {"", 0, 1},     {nullptr, 0, 1}, {"window", -1, -1}, {tooLong.c_str(), -1, -1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(sprite->isElementVisible(c.prefix), c.hidden) << (c.prefix ? c.prefix : "(null)");
    // Only "door_open" changes. The prefix "door" now gives 1 although the element "door" itself
    // is still hidden, while "Door" matches nothing but "Door_x" and stays at 0.
    sprite->setElementVisible(1, true);
    for (const Case& c : cases)
        EXPECT_EQ(sprite->isElementVisible(c.prefix), c.openShown) << (c.prefix ? c.prefix : "(null)");

    // With no elements even the null prefix, which matches everything, has nothing to match, so
    // the answer is -1 and not 0.
    SpriteSource empty("bare", {});
    auto bare = empty.make("bare");
    EXPECT_EQ(bare->isElementVisible("door"), -1);
    EXPECT_EQ(bare->isElementVisible(static_cast<const char*>(nullptr)), -1);
}

TEST_F(SpriteTest, ElementsShowAndHideWithTheirLogLinesAndTheDisplayedBit)
{
    SpriteSource source("hall_data", spriteOf({"door", "lamp"}));
    auto sprite = source.make("hall");
    {
        LogWatch log;
        // The sprite itself is hidden all through this test. Showing an element still sets both of
        // its bits at once, and the log line names the sprite, the element's id and the data.
        sprite->setElementVisible(0, true);
        EXPECT_TRUE(log.saw("Show sprite element [hall.door] (hall_data)"));
        EXPECT_EQ(elementFlags(*sprite), (std::vector<uint32_t>{ElementShown | ElementDisplayed, 0}));
        // Unchanged: nothing, not even a log line.
        LogWatch again;
        sprite->setElementVisible(0, true);
        EXPECT_TRUE(again.texts().empty());
    }
    // Hidden, each phase-16 update clears the displayed bit and keeps the shown one.
    EXPECT_TRUE(sprite->updateSubStepLate(CurrentTime{}, 0));
    EXPECT_EQ(elementFlags(*sprite), (std::vector<uint32_t>{ElementShown, 0}));
    {
        LogWatch log;
        // The displayed bit is already gone after the update above, so this call has only the
        // shown bit left to clear.
        sprite->setElementVisible(0, false);
        EXPECT_TRUE(log.saw("Hide sprite element [hall.door] (hall_data)"));
        EXPECT_EQ(elementFlags(*sprite), (std::vector<uint32_t>{0, 0}));
    }
    // Out of range: nothing.
    sprite->setElementVisible(2, true);
    // With two elements, 2 is the first index past the end and -1 the first below the start. Both
    // are ignored, and asking about index 2 answers false.
    sprite->setElementVisible(-1, true);
    EXPECT_EQ(elementFlags(*sprite), (std::vector<uint32_t>{0, 0}));
    EXPECT_FALSE(sprite->isElementVisibleAt(2));
}

TEST_F(SpriteTest, RefusedPushesAndPopsLeaveTheFlags)
{
    SpriteSource source("hall_data", spriteOf({"door"}));
    auto sprite = source.make("hall");
    // `act` is a plain function pointer, so the lambdas in the table cannot capture and get the
    // sprite as an argument.
    struct Case {
        const char* what;
        uint32_t flags;
        bool (*act)(Sprite&);
        const char* message;
    };
    const Case cases[] = {
        {"push hidden", 0, [](Sprite& s) { return s.push(); },
         "Can't push invisible sprite: push only at visible phase"},
        {"push twice", Sprite::ShownFlag | Sprite::PushedFlag, [](Sprite& s) { return s.push(); },
         "Can't push object [hall] twice"},
        {"pop unpushed", Sprite::ShownFlag, [](Sprite& s) { return s.pop(1); }, "Can't pop sprite [hall]: push first"},
        {"pop hidden", 0, [](Sprite& s) { return s.pop(0); }, "Can't pop sprite [hall]: push first"},
    };
    for (const Case& c : cases) {
        // Setting the flags directly reaches states that setVisible would not leave behind, such
        // as shown but not pushed. Both pop cases lack PushedFlag and so share one message,
        // whether the sprite is shown or not.
        sprite->flags = c.flags;
        LogWatch log;
        EXPECT_FALSE(c.act(*sprite)) << c.what;
        EXPECT_TRUE(log.asError(c.message)) << c.what;
        EXPECT_EQ(sprite->flags, c.flags) << c.what;
    }
    // Whichever case stands last in the table, the sprite reaches its destructor neither shown nor
    // pushed.
    sprite->flags = 0;
}

TEST_F(SpriteTest, ShowingPushesAndHidingPopsAndClearsTheDisplayedBits)
{
    SpriteSource source("hall_data", spriteOf({"door", "lamp"}));
    auto sprite = source.make("hall");
    {
        LogWatch log;
        // Neither "door" nor "lamp" starts shown, so this push has no element texture to load and
        // succeeds even without a device.
        sprite->setVisible(true);
        EXPECT_TRUE(log.saw("Show sprite hall"));
        EXPECT_FALSE(sprite->isHidden());
        EXPECT_EQ(sprite->flags, Sprite::ShownFlag | Sprite::PushedFlag);
        LogWatch again;
        sprite->setVisible(true);
        EXPECT_TRUE(again.texts().empty());
    }
    {
        LogWatch log;
        sprite->setVisible(false);
        EXPECT_TRUE(log.saw("Hide sprite hall"));
        EXPECT_TRUE(sprite->isHidden());
        EXPECT_EQ(sprite->flags, 0u);
    }
    // A shown element whose texture cannot be had (no device here): the push
    // reports it and fails, the element stays unregistered, the sprite shown.
    sprite->setElementVisible(0, true);
    {
        LogWatch log;
        sprite->setVisible(true);
        EXPECT_TRUE(log.asError("Fail push sprite [hall.door]"));
        EXPECT_TRUE(log.asError(" Can't push  0 element from sprite [hall]"));
        // One element's failure does not undo the sprite's own push. PushedFlag has to stay set,
        // or the hide below would be refused with "push first".
        EXPECT_EQ(sprite->flags, Sprite::ShownFlag | Sprite::PushedFlag);
        EXPECT_EQ(elementFlags(*sprite), (std::vector<uint32_t>{ElementShown | ElementDisplayed, 0}));
    }
    {
        LogWatch log;
        // The pop also runs over the shown element that never got registered. It reports that
        // element, yet still clears both of the sprite's flags.
        sprite->setVisible(false);
        EXPECT_TRUE(log.asError("Can't pop sprite [hall] element [0]: register first"));
        EXPECT_TRUE(log.asError(" Can't pop 0 element from sprite [hall]"));
        EXPECT_EQ(sprite->flags, 0u);
    }
    // Hiding leaves the element's displayed bit alone; this update, run while the sprite is
    // hidden, is what takes it away.
    EXPECT_TRUE(sprite->updateSubStepLate(CurrentTime{}, 0));
    EXPECT_EQ(elementFlags(*sprite), (std::vector<uint32_t>{ElementShown, 0}));
}

TEST_F(SpriteTest, WithoutItsDataASpriteFindsNothingAndCannotPushElements)
{
    SpriteSource source("hall_data", spriteOf({"door", "lamp"}));
    auto sprite = source.make("hall");
    // The data leaves memory and its file cannot be had again.
    source.slot.entry.releaseData();
    // Ids live in the data and not in the elements, so without the data no name can be matched.
    // The prefix queries still answer 0 and not -1, as the two elements exist and are hidden.
    EXPECT_EQ(sprite->findElement("door"), -1);
    EXPECT_EQ(sprite->isElementVisible("door"), 0);
    EXPECT_EQ(sprite->isElementVisible(static_cast<const char*>(nullptr)), 0);
    {
        LogWatch log;
        sprite->setElementVisible(1, true);
        // The log line falls back to the index 1 in place of the id "lamp", which can no longer be
        // read. The flags change all the same.
        EXPECT_TRUE(log.saw("Show sprite element [hall.1] (hall_data)"));
    }
    {
        // The repository refuses the push: no element loads a texture that no
        // pop would give back.
        LogWatch log;
        sprite->setVisible(true);
        EXPECT_TRUE(log.asResourceError("Can't push sprite data: resourse [hall_data] is invalid"));
        EXPECT_TRUE(log.asError("Can't push sprite data instance to sprite resource repository"));
        // This message belongs to a later step of the push. Its absence shows that the push
        // stopped at the repository's refusal.
        EXPECT_FALSE(log.saw("Sprite push: Can't get sprite source data"));
        EXPECT_EQ(sprite->flags & Sprite::PushedFlag, 0u);
    }
    sprite->setVisible(false);
    EXPECT_EQ(sprite->flags, 0u);
    // Displayed stays until the next hidden-phase update.
    EXPECT_EQ(elementFlags(*sprite), (std::vector<uint32_t>{0, ElementShown | ElementDisplayed}));
}

TEST_F(SpriteTest, ListedHandlesComeAndGo)
{
    // `visible` true takes the handle off the list and false puts it on. Adding a handle already
    // listed, or removing one that is not, leaves the list as it was, so a handle stands in it at
    // most once.
    struct Case {
        std::vector<int32_t> before;
        bool visible;
        uint32_t handle;
        std::vector<int32_t> after;
    };
    const Case cases[] = {
        {{}, false, 7, {7}},          {{7}, false, 7, {7}},    {{}, true, 7, {}},
        {{3, 7, 9}, true, 3, {9, 7}}, // the last entry takes the removed one's place
        {{3, 7, 9}, true, 9, {3, 7}}, {{3}, false, 9, {3, 9}},
    };
    for (const Case& c : cases) {
        IntArray list;
        list.items = c.before;
        Sprite::setListed(c.visible, list, c.handle);
        EXPECT_EQ(list.items, c.after) << c.handle << (c.visible ? " shown" : " hidden");
    }
}

SpriteSave hallSave()
{
    SpriteSave save;
    save.name = "hall";
    save.hiddenObjects = {0x01000012, 5};
    save.hiddenParticles = {9};
    // Each cell gets its own value, so a swapped or shifted cell shows up. The plain steps of 0.25
    // would leave the third row equal to twice the second minus the first, a matrix without an
    // inverse; the change to cell 8 below breaks that. The inverse is not the real inverse of the
    // matrix, and reading does not ask for it to be.
    for (std::size_t n = 0; n < 12; ++n) {
        save.matrix[n] = 0.25f * static_cast<float>(n);
        save.inverse[n] = -0.5f * static_cast<float>(n);
    }
    // The rows span space, as a view's must.
    save.matrix[8] = 3.0f;
    save.flags = Sprite::ShownFlag;
    // Each entry is flags, index and texture. The middle one has no texture, which covers the form
    // of an element that never loaded one.
    save.elements = {{ElementShown | ElementDisplayed, 0, packwriter::textureNamed("hall_door", 0, 0, 0, 1)},
                     {0, 1, std::nullopt},
                     {ElementShown, 2, packwriter::textureNamed("bg_sky", 0, 0, 0, 1)}};
    return save;
}

TEST_F(SpriteTest, TheRecordRestoresEveryFieldAndSavesTheSameBytes)
{
    SpriteSource source("hall_data", spriteOf({"door", "lamp", "bg-sky"}));
    const Bytes record = packwriter::spriteSave(hallSave());
    auto restored = Sprite::create(true, nullptr, {}, source.slot);
    ASSERT_NE(restored, nullptr);
    auto in = streamOf(record);
    // The return value is the number of bytes consumed, so equality means that nothing of the
    // record is left unread.
    ASSERT_EQ(restored->read(*in), static_cast<int>(record.size()));
    EXPECT_STREQ(restored->name(), "hall");
    EXPECT_EQ(restored->hiddenObjects.items, (std::vector<int32_t>{0x01000012, 5}));
    EXPECT_EQ(restored->hiddenParticles.items, (std::vector<int32_t>{9}));
    // Row 1 is cells 3 to 5, so 0.25 times 3, 4 and 5. The translation is cells 9 to 11, so the
    // inverse's is -0.5 times 9, 10 and 11.
    EXPECT_EQ(restored->matrix.axis(1), (Vector{0.75f, 1.0f, 1.25f}));
    EXPECT_EQ(restored->inverse.translation(), (Vector{-4.5f, -5.0f, -5.5f}));
    EXPECT_EQ(restored->flags, Sprite::ShownFlag);
    ASSERT_EQ(restored->elements().size(), 3u);
    EXPECT_EQ(elementFlags(*restored), (std::vector<uint32_t>{ElementShown | ElementDisplayed, 0, ElementShown}));
    EXPECT_STREQ(restored->elements()[0]->texture.name(), "hall_door");
    EXPECT_FALSE(restored->elements()[1]->texture.used);
    EXPECT_EQ(restored->elements()[2]->owner, restored.get());
    EXPECT_EQ(saved(*restored), record);

    // A record saved while pushed and registered comes back neither.
    SpriteSave pushed = hallSave();
    // Pushed and registered describe what is held in the running game, so reading drops both bits.
    // The second read goes into a sprite that is already filled and must replace its lists and
    // elements, not add to them, or the saved bytes would grow.
    pushed.flags |= Sprite::PushedFlag;
    pushed.elements[0].flags |= SpriteElementState::Registered;
    auto again = streamOf(packwriter::spriteSave(pushed));
    ASSERT_GT(restored->read(*again), 0);
    EXPECT_EQ(saved(*restored), record);
}

TEST_F(SpriteTest, ABrokenRecordIsRefusedAndChangesNothing)
{
    SpriteSource source("hall_data", spriteOf({"door"}));
    auto sprite = source.make("hall");
    // The sprite gets a shown element and a listed handle first, so that a refused read which had
    // already cleared or replaced something would change the saved bytes.
    sprite->setElementVisible(0, true);
    sprite->hiddenObjects.append(4);
    const Bytes before = saved(*sprite);

    struct Case {
        const char* what;
        void (*damage)(SpriteSave&);
        const char* message;
    };
    const Case cases[] = {
        {"a name of 128 characters", [](SpriteSave& s) { s.name = std::string(128, 'n'); },
         "Can't read sprite [hall]: the record is broken"},
        {"an infinite matrix", [](SpriteSave& s) { s.matrix[4] = std::numeric_limits<float>::infinity(); },
         "Can't read sprite [hall]: its matrix is not finite"},
        {"a NaN inverse", [](SpriteSave& s) { s.inverse[11] = std::nanf(""); },
         "Can't read sprite [hall]: its matrix is not finite"},
        // The 2D camera takes the matrix as its view.
        {"a matrix with a zero row", [](SpriteSave& s) { s.matrix[3] = s.matrix[4] = s.matrix[5] = 0.0f; },
         "Can't read sprite [hall]: its matrix has no inverse"},
        {"a count past the bytes left", [](SpriteSave& s) { s.elementCount = 1000; },
         "Can't read sprite [hall]: 1000 elements are over the data left"},
        {"a broken texture name", [](SpriteSave& s) { s.elements[2].texture->unterminated = true; },
         "Can't read sprite [hall]: element 2 is broken"},
    };
    for (const Case& c : cases) {
        // Every case starts from a whole record, so its single damage is the only reason for the
        // refusal. In the last case elements 0 and 1 read well before element 2 fails, and still
        // none of them may reach the sprite.
        SpriteSave save = hallSave();
        c.damage(save);
        LogWatch log;
        auto in = streamOf(packwriter::spriteSave(save));
        EXPECT_LT(sprite->read(*in), 0) << c.what;
        // The messages name the sprite being read into, not the name in the record: the first
        // case's record carries 128 letters n, yet the log says [hall].
        EXPECT_TRUE(log.asError(c.message)) << c.what;
        EXPECT_EQ(saved(*sprite), before) << c.what;
    }
    const Bytes whole = packwriter::spriteSave(hallSave());
    // Cuts the record at every length from 0 to one byte short, so each field is missing or
    // incomplete in some round.
    for (std::size_t length = 0; length < whole.size(); ++length) {
        auto in = streamOf(Bytes(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(length)));
        EXPECT_LT(sprite->read(*in), 0) << length;
    }
    // One check after the loop is enough: no read in it succeeds, so a change made by any of them
    // would still be there.
    EXPECT_EQ(saved(*sprite), before);
}

} // namespace
