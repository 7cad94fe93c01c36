// Items built from "sf" variable trees through the "Variable" methods
// image_Create and image_Replace, on the null device with real Lua.

#include <cstdint>
#include <limits>
#include <stdexcept>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "stillframe/StillFrameItemImage.h"
#include "tests/stillframe/TextFixture.h"
#include "tests/support/LogWatch.h"
#include "tools/packwriter/StillFrameTreeWriter.h"

using packwriter::VariableNode;
using testsupport::LogWatch;

namespace {

// A list field of the description: one value per element, the children named
// after the elements.
VariableNode& numbers(VariableNode& sf, const char* field, const std::vector<float>& values)
{
    // Names follow position: {100, 200} becomes e1 = 100 and e2 = 200. Lists built this way match
    // each other element by element.
    VariableNode& list = sf.array(field);
    for (std::size_t i = 0; i < values.size(); ++i)
        list.number("e" + std::to_string(i + 1), values[i]);
    return list;
}

// An empty string still adds an element, so it holds its place in the list and the values after it
// do not shift.
VariableNode& texts(VariableNode& sf, const char* field, const std::vector<std::string>& values)
{
    VariableNode& list = sf.array(field);
    for (std::size_t i = 0; i < values.size(); ++i)
        list.text("e" + std::to_string(i + 1), values[i]);
    return list;
}

// The six required fields for `count` elements: a 64 x 64 image showing
// (16, 8) to (48, 40).
void uvFields(VariableNode& sf, std::size_t count)
{
    const char* const names[] = {"u", "du", "v", "dv", "image_dx", "image_dy"};
    // Parallel to the names above. The values are in pixels and are divided by the image size: u =
    // 16 / 64 = 0.25, du = 32 / 64 = 0.5, v = 8 / 64 = 0.125.
    const float values[] = {16.0f, 32.0f, 8.0f, 32.0f, 64.0f, 64.0f};
    for (int i = 0; i < 6; ++i)
        numbers(sf, names[i], std::vector<float>(count, values[i]));
}

// A test fills the tree through describe(), then calls begin(), which hands the whole tree to the
// scripts, and then builds items through call(). Fields therefore have to be in place before
// begin().
class SfBuild : public sftest::TextTest {
protected:
    // The description of root.scr, ready to be filled.
    VariableNode& describe() { return screen.array("sf"); }

    // Starts with the globals of the root and the localised texts.
    void begin()
    {
        // The style is later named by its path, "title.big": the node "title" and the value in its
        // "name" list. Its size is the entry with the same position.
        VariableNode& title = root.array("style").array("text").array("title");
        title.array("name").text("1", "big");
        title.array("size").number("1", 2.0f);
        VariableNode localeRoot("root");
        localeRoot.array("menu").wide("title", u"abc").wide("other", u"cab");
        auto stream = materialtest::streamOf(packwriter::variableTree(localeRoot));
        // A failing ASSERT leaves begin() but not the test that called it, so the test would go on
        // without started scripts.
        ASSERT_GT(variables.locales().readSingleFile(*stream, "fixture", 0), 0);
        gfx.addTexture("rock", 0xFF808080u);
        gfx.addTexture("fog", 0x80FFFFFFu);
        start(root);
    }

    // The expression runs as a method of the "scr" variable, and tostring turns its boolean into
    // the text "true" or "false" that the tests compare.
    std::string call(const std::string& expression) { return eval("tostring(globals:get('scr'):" + expression + ")"); }

    // Throws when the item is missing, because ASSERT macros cannot be used in a function that
    // returns a value. The test framework reports the exception as a failure of that test.
    StillFrameScriptDataItem& named(const char* name)
    {
        StillFrameScriptDataItem* found = data().find(name);
        if (!found)
            throw std::runtime_error(std::string("no item ") + name);
        return *found;
    }

    // Must be declared before "screen", whose initialiser adds a node to this tree and keeps a
    // reference to it.
    VariableNode root{"root"};
    VariableNode& screen = root.array("scr");
};

TEST_F(SfBuild, EveryElementIsAttemptedAndAFailingOneKeepsItsEarlierSteps)
{
    VariableNode& sf = describe();
    texts(sf, "name", {"", "", ""});
    texts(sf, "image", {"rock", "rock", "fog"});
    numbers(sf, "r", {0.1f, 0.2f, 0.3f});
    numbers(sf, "x", {100.0f, 200.0f, 300.0f});
    uvFields(sf, 3);
    // The third element has no u.
    for (VariableNode& field : sf.children) {
        // Dropping the last value leaves e1 and e2 with a u and e3 without. A value missing in the
        // middle would instead need an empty placeholder.
        if (field.name == "u")
            field.children.pop_back();
    }
    begin();

    LogWatch log;
    EXPECT_EQ(call("image_Create()"), "false");
    EXPECT_TRUE(log.saw("Expected field [u] in stillframe [e3]"));
    // The failing element leaves its half-built item behind, so there are three items although the
    // call returned false.
    EXPECT_EQ(data().count(), 3);
    // The two complete elements must be built in full, each with its own x and red value, whatever
    // happens to the third.
    for (const auto& [name, x, red] : {std::tuple{"e1", 100.0f, 0.1f}, std::tuple{"e2", 200.0f, 0.2f}}) {
        StillFrameScriptDataItem& built = named(name);
        EXPECT_EQ(picture(built), "rock") << name;
        EXPECT_FLOAT_EQ(built.colour.r, red) << name;
        EXPECT_EQ(built.rect.x, x) << name;
        EXPECT_EQ(built.image.u, 0.25f) << name;
        EXPECT_EQ(built.image.du, 0.5f) << name;
        EXPECT_EQ(built.image.v, 0.125f) << name;
        EXPECT_EQ(built.image.dv, 0.5f) << name;
    }
    StillFrameScriptDataItem& failed = named("e3");
    EXPECT_EQ(picture(failed), "fog") << "image and colour came before the failing step";
    EXPECT_FLOAT_EQ(failed.colour.r, 0.3f);
    EXPECT_EQ(failed.rect.x, 0.0f) << "the position comes after it";
    // The item still has the default du of 1; the description's 32 / 64 = 0.5 was never applied.
    EXPECT_EQ(failed.image.du, 1.0f);
}

TEST_F(SfBuild, AWrittenDescriptionLinesItsListsUpByElement)
{
    using packwriter::SfElement;
    const auto uv = [](SfElement& element) {
        // 4 of 4 pixels in each direction, so these elements show the whole image.
        element.number("u", 0.0f).number("du", 4.0f).number("v", 0.0f).number("dv", 4.0f);
        element.number("image_dx", 4.0f).number("image_dy", 4.0f);
    };
    SfElement first("first");
    first.text("image", "rock").number("x", 5.0f);
    uv(first);
    // No x: an empty value keeps the third element's x in third place.
    SfElement second("second");
    // The name value "menu" has no tag beside it, so the item is still found as "second" below.
    second.text("name", "menu").text("image", "fog");
    uv(second);
    // No u, as the last element: the list ends before it.
    SfElement third("third");
    third.text("image", "rock").number("x", 7.0f).number("du", 4.0f).number("v", 0.0f).number("dv", 4.0f);
    // The writer turns per-element descriptions into one list per field, which is the form the
    // builder reads by position.
    root.children.push_back(packwriter::sfDescription("written", {first, second, third}));
    begin();

    LogWatch log;
    EXPECT_EQ(eval("tostring(globals:get('written'):image_Create())"), "false");
    EXPECT_TRUE(log.saw("Expected field [u] in stillframe [third]"));
    EXPECT_EQ(named("first").rect.x, 5.0f);
    // The gap is read as "no x given" and leaves the default 0; it must not pick up the 7 that
    // belongs to the third element.
    EXPECT_EQ(named("second").rect.x, 0.0f);
    EXPECT_EQ(picture(named("second")), "fog");
    // The image is set before u is read, so it survives the failure.
    EXPECT_EQ(picture(named("third")), "rock");
}

TEST_F(SfBuild, ANameIsTheValueWithItsTagOrElseTheElementNode)
{
    VariableNode& sf = describe();
    sf.array("name").text("first", "menu").text("second", "other").text("third", "").text("fourth", "x");
    texts(sf, "image", {"rock", "rock", "rock", "rock"});
    // One value for four elements: the first gets tag 3 and becomes "menu" + "3" = "menu3", the
    // others have no tag.
    numbers(sf, "tag", {3.0f});
    texts(sf, "onDown", {"down", "down", "down"});
    VariableNode& ignore = sf.array("ignore");
    // Fields are matched by position and not by child name: a to d stand for first to fourth, so d
    // = true skips the fourth element.
    ignore.flag("a", false).flag("b", false).flag("c", false).flag("d", true);
    uvFields(sf, 4);
    begin();

    EXPECT_EQ(call("image_Create()"), "true");
    EXPECT_EQ(data().count(), 3) << "the ignored element is skipped";
    EXPECT_NE(data().find("menu3"), nullptr);
    EXPECT_NE(data().find("second"), nullptr) << "without a tag the element node names the item";
    EXPECT_NE(data().find("third"), nullptr) << "an empty name value takes the element node's name";
    EXPECT_EQ(named("menu3").tag, 3);
    EXPECT_TRUE(named("menu3").hasHandler(S_EVENT::onMouseDown));
}

TEST_F(SfBuild, TheCoordinateBaseScalesTheGivenValues)
{
    struct Case {
        float xBase;
        const char* result;
        float x;
        float width;
        const char* message;
    };
    // A base of 512 doubles what was given: x 100 becomes 200 and dx 50 becomes 100. A base of 0.5
    // is refused and the call fails, but the item keeps the unscaled 100 and 50. The 768 in the
    // message is the vertical base, which the description leaves out.
    const Case cases[] = {
        {512.0f, "true", 200.0f, 100.0f, nullptr},
        {0.5f, "false", 100.0f, 50.0f, "Invalid base values [0.500000, 768.000000]"},
    };
    VariableNode& sf = describe();
    texts(sf, "name", {"a", "b"});
    texts(sf, "image", {"rock", "rock"});
    numbers(sf, "x", {100.0f, 100.0f});
    numbers(sf, "dx", {50.0f, 50.0f});
    numbers(sf, "x_base", {cases[0].xBase, cases[1].xBase});
    uvFields(sf, 2);
    begin();

    for (int n = 1; n <= 2; ++n) {
        const Case& c = cases[n - 1];
        LogWatch log;
        // Numbers select elements counting from 1, so n matches cases[n - 1] and the node e1 or
        // e2. The nil target asks for a new item.
        EXPECT_EQ(call("image_Replace(nil, " + std::to_string(n) + ", true)"), c.result) << c.xBase;
        StillFrameScriptDataItem& built = named(n == 1 ? "e1" : "e2");
        EXPECT_EQ(built.rect.x, c.x) << c.xBase;
        EXPECT_EQ(built.rect.width, c.width) << c.xBase;
        EXPECT_EQ(built.rect.height, 64.0f) << "dy not given, not scaled";
        if (c.message)
            EXPECT_TRUE(log.saw(c.message)) << c.xBase;
    }
}

TEST_F(SfBuild, SingleFormFieldsAndWrapFlags)
{
    VariableNode& sf = describe();
    // The fields are plain values here, not lists. With no element node to name the item, it takes
    // the name of the field node itself, which is "name".
    sf.text("name", "single").text("image", "rock").flag("wrapU", false).flag("wrapV", true);
    sf.number("u", 0.0f).number("du", 64.0f).number("v", 0.0f).number("dv", 64.0f);
    sf.number("image_dx", 64.0f).number("image_dy", 64.0f);
    begin();

    EXPECT_EQ(call("image_Replace(nil, 0, true)"), "true");
    const StillFrameScriptDataItem& built = named("name");
    // Masking both bits checks that false leaves WrapU off and that true sets WrapV.
    EXPECT_EQ(built.image.flags & (StillFrameItemImage::WrapU | StillFrameItemImage::WrapV),
              StillFrameItemImage::WrapV);
}

TEST_F(SfBuild, ColourChannelsAreRawAndHexIsHalved)
{
    struct Case {
        const char* name;
        ARGBColor expected;
    };
    // Channels that no field sets keep their defaults of 0.5 for red, green and blue and 1 for
    // alpha.
    const Case cases[] = {
        {"e1", {1.0f, 0.5f, 0.5f, 1.0f}},  // r alone, stored as given
        {"e2", {0.5f, 0.0f, 0.25f, 1.0f}}, // rgb after r: ff0080 halved
        {"e3", {0.5f, 0.5f, 0.5f, 0.25f}}, // a alone
    };
    VariableNode& sf = describe();
    texts(sf, "name", {"", "", ""});
    texts(sf, "image", {"rock", "rock", "rock"});
    // The 0.9 of e2 is there to be overwritten, which shows that rgb is applied after r.
    sf.array("r").number("e1", 1.0f).number("e2", 0.9f);
    // Halving ff0080 gives 255 / 255 / 2 = 0.5, then 0, then 128 / 255 / 2 = 0.251. The empty leaf
    // keeps e1 from taking this colour.
    sf.array("rgb").leaf("e1", VariableNode::Empty).text("e2", "ff0080");
    sf.array("a").leaf("e1", VariableNode::Empty).leaf("e2", VariableNode::Empty).number("e3", 0.25f);
    uvFields(sf, 3);
    begin();

    EXPECT_EQ(call("image_Create()"), "true");
    for (const Case& c : cases) {
        const ARGBColor& colour = named(c.name).colour;
        // The tolerance covers the step of 8-bit hex colours: 0.251 against the expected 0.25.
        EXPECT_NEAR(colour.r, c.expected.r, 0.002f) << c.name;
        EXPECT_NEAR(colour.g, c.expected.g, 0.002f) << c.name;
        EXPECT_NEAR(colour.b, c.expected.b, 0.002f) << c.name;
        EXPECT_NEAR(colour.a, c.expected.a, 0.002f) << c.name;
    }
}

TEST_F(SfBuild, FieldsOfAnotherTypeReadThroughTheConversions)
{
    VariableNode& sf = describe();
    sf.array("name").text("main", "menu");
    texts(sf, "image", {"rock"});
    texts(sf, "tag", {"7"});
    texts(sf, "x", {"12.5"});
    // A number is read as a flag here: 0 hides the item. Below, the text "false" turns the alpha
    // test off and the flag true gives order 1.
    numbers(sf, "visible", {0.0f});
    texts(sf, "alpha_test", {"false"});
    sf.array("order").flag("e1", true);
    uvFields(sf, 1);
    begin();

    EXPECT_EQ(call("image_Create()"), "true");
    // The tag was given as the text "7" and is used both as a number and as the end of the name,
    // "menu" + "7".
    const StillFrameScriptDataItem& built = named("menu7");
    EXPECT_EQ(built.tag, 7);
    EXPECT_EQ(built.rect.x, 12.5f);
    EXPECT_FALSE(built.visible());
    EXPECT_EQ(built.flags & StillFrameScriptDataItem::AlphaTest, 0u);
    EXPECT_EQ(built.order, 1);
    // The particle sits two above its item: 1 + 2 = 3.
    EXPECT_EQ(built.particles.order, 3);
}

// The text and the particle are drawn above their item; an item of the highest
// orders keeps them there rather than wrapping below every other item.
TEST_F(SfBuild, TheTextAndParticleOrdersStayAboveTheItemUpToTheHighestOrder)
{
    struct Case {
        const char* name;
        float order;
        int32_t text;
        int32_t particles;
    };
    constexpr int32_t Highest = std::numeric_limits<int32_t>::max();
    // Text is order + 1 and particles order + 2, so -5 gives -4 and -3. 2147483520 is the largest
    // float below the int32 limit and leaves room for both steps. 3e9 does not fit an int32, so
    // the order is held at the highest value and the additions must stop there too.
    const Case cases[] = {
        {"low", -5.0f, -4, -3},
        {"high", 2147483520.0f, 2147483521, 2147483522},
        {"highest", 3e9f, Highest, Highest},
    };
    VariableNode& sf = describe();
    VariableNode& names = sf.array("name");
    std::vector<float> orders;
    for (const Case& c : cases) {
        // The name value is empty, so the item takes the node name, "low" for example, and its
        // text item is found as "low_text".
        names.text(c.name, "");
        orders.push_back(c.order);
    }
    const std::size_t count = orders.size();
    texts(sf, "image", std::vector<std::string>(count, "rock"));
    texts(sf, "text", std::vector<std::string>(count, "menu.title"));
    texts(sf, "font", std::vector<std::string>(count, "arial"));
    numbers(sf, "order", orders);
    uvFields(sf, count);
    begin();

    ASSERT_EQ(call("image_Create()"), "true");
    for (const Case& c : cases) {
        const StillFrameScriptDataItem& built = named(c.name);
        EXPECT_EQ(named((std::string(c.name) + "_text").c_str()).order, c.text) << c.name;
        EXPECT_EQ(built.particles.order, c.particles) << c.name;
    }
}

TEST_F(SfBuild, AReplaceWithoutTextRebuildStillSetsTheMaskAndStyleOfTheText)
{
    VariableNode& sf = describe();
    sf.array("name").text("main", "").text("second", "");
    texts(sf, "image", {"rock", "rock"});
    // The empty leaf gives "main" no mask, so the "fog" found on the text later can only come from
    // the second element.
    sf.array("mask_image").leaf("e1", VariableNode::Empty).text("e2", "fog");
    texts(sf, "text", {"menu.title", "menu.missing"});
    texts(sf, "font", {"arial", "arial"});
    numbers(sf, "text_x", {10.0f, 10.0f});
    // A base of 512 doubles the horizontal text position as well: text_x 10 becomes 20.
    numbers(sf, "x_base", {512.0f, 512.0f});
    sf.array("style").leaf("e1", VariableNode::Empty).text("e2", "title.big");
    uvFields(sf, 2);
    begin();
    // An element can also be chosen by its node name, here "main" in the "name" list.
    ASSERT_EQ(call("image_Replace(nil, 'main', true)"), "true");
    StillFrameScriptDataItem& companion = named("main_text");
    EXPECT_EQ(companion.rect.x, 20.0f);
    EXPECT_EQ(companion.link.target, &named("main"));
    EXPECT_EQ(companion.order, 1);
    EXPECT_TRUE(companion.text.hasText());

    // The second element's text path does not exist: only a rebuild reads it.
    LogWatch log;
    // The first argument names the item to change and the second the element to read. With false
    // as the third, the text is not rebuilt, but mask and style still reach the existing text
    // item.
    EXPECT_EQ(call("image_Replace('main', 'second', false)"), "true");
    EXPECT_TRUE(log.texts().empty());
    // Still the item and its text item: the replace changed "main" in place and created nothing
    // called "second".
    EXPECT_EQ(data().count(), 2);
    EXPECT_EQ(std::string(companion.mask.texture.name()), "fog");
    EXPECT_EQ(std::string(companion.styleName), "title.big");
    EXPECT_EQ(std::string(named("main").styleName), "title.big");

    // The same call with a rebuild does read the text path and fails on it.
    EXPECT_EQ(call("image_Replace('main', 'second', true)"), "false");
    EXPECT_TRUE(log.saw("Can't find localization path [menu.missing] for stillframe [second]"));
}

TEST_F(SfBuild, AReplaceOfAnUnknownTargetBuildsANewItem)
{
    VariableNode& sf = describe();
    sf.array("name").text("main", "menu");
    texts(sf, "image", {"rock"});
    uvFields(sf, 1);
    begin();

    LogWatch log;
    // The unknown target is logged but is not a failure: the call goes on as if none had been
    // given and returns true.
    EXPECT_EQ(call("image_Replace('nosuch', 'main', true)"), "true");
    EXPECT_TRUE(log.saw(" stillframe:get(nosuch) -> Can't find stillframe"));
    // Named after the element node, since "menu" has no tag; the name "nosuch" is not taken over.
    EXPECT_NE(data().find("main"), nullptr);
}

TEST_F(SfBuild, ARebuildWithoutParticleRemovesIt)
{
    VariableNode& sf = describe();
    sf.array("name").text("main", "");
    texts(sf, "image", {"rock"});
    uvFields(sf, 1);
    begin();
    ASSERT_EQ(call("image_Create()"), "true");
    StillFrameScriptDataItem& built = named("main");
    // The effect is put on the item directly, since the description has no particle field that the
    // rebuild could restore it from.
    ASSERT_TRUE(built.particles.setEffect(built, "show", true));

    EXPECT_EQ(call("image_Replace('main', 'main', true)"), "true");
    // "built" is still the same object after the replace, which reuses the item and does not
    // delete and recreate it.
    EXPECT_EQ(built.particles.playEffects, 0u);
    EXPECT_EQ(built.particles.particle(), nullptr);
}

TEST_F(SfBuild, ARefusedParticleEndsTheBuild)
{
    VariableNode& sf = describe();
    sf.array("name").text("main", "");
    texts(sf, "image", {"rock"});
    // This particle is refused during the build. "show" is handled after it, so the missing effect
    // below marks where the build stopped.
    texts(sf, "particle", {"sparks"});
    numbers(sf, "show", {2.0f});
    uvFields(sf, 1);
    begin();

    LogWatch log;
    EXPECT_EQ(call("image_Create()"), "false");
    EXPECT_TRUE(log.saw("Fail execute string func [imageSF->particle.setParticle] for stillframe [main]"));
    // The item itself stays: named() would throw if the failed build had removed it.
    EXPECT_FALSE(named("main").effect.testEffect(SFE_Show)) << "later steps did not run";
}

TEST_F(SfBuild, FailuresAndSkippedElements)
{
    struct Case {
        const char* expression;
        const char* result;
        const char* message;
        int items;
    };
    // The cases share one tree and run in order. Each expects 0 items, so none may leave an item
    // behind, not even the one that returns true.
    const Case cases[] = {
        {"image_Replace(nil, 'nosuch', true)", "false", "Can't replace SF image [NULL] : element [nosuch] not found",
         0},
        {"image_Replace('x', 'nosuch', true)", "false", "Can't replace SF image [x] : element [nosuch] not found", 0},
        {"image_Replace(nil, 'noimage', true)", "true", nullptr, 0},
        {"image_Replace(nil, 4, true)", "false", "Expected field [image] for sf root", 0},
        {"get('inner'):image_Create()", "false", "Can't find variable child [sf]", 0},
        {"get('inner'):image_Replace(nil, 1, true)", "false", "Can't find stillframe root node [sf]", 0},
    };
    VariableNode& sf = describe();
    sf.array("name").text("main", "").text("noimage", "").text("third", "");
    // "noimage" has an empty image value, which counts as an element to skip and not as an error.
    // Index 4 lies past the three names and finds no image at all, which is an error.
    sf.array("image").text("e1", "rock").text("e2", "");
    uvFields(sf, 3);
    // Has no "sf" child, so both methods fail at their first lookup, each with its own message.
    screen.array("inner");
    begin();

    for (const Case& c : cases) {
        LogWatch log;
        EXPECT_EQ(call(c.expression), c.result) << c.expression;
        if (c.message)
            EXPECT_TRUE(log.saw(c.message)) << c.expression;
        EXPECT_EQ(data().count(), c.items) << c.expression;
    }
}

TEST_F(SfBuild, LongNamesAreCut)
{
    const std::string longName(200, 'n');
    VariableNode& sf = describe();
    sf.array("name").text("main", longName);
    texts(sf, "image", {"rock"});
    // The tag would add a "1" after the 200 letters, so the cut is tested on the combined name.
    numbers(sf, "tag", {1.0f});
    uvFields(sf, 1);
    begin();

    EXPECT_EQ(call("image_Create()"), "true");
    ASSERT_EQ(data().count(), 1);
    // The first 127 characters are kept; the tag digit lies beyond the cut and is lost.
    EXPECT_EQ(std::string(data().items().front()->name()), std::string(127, 'n'));
}

} // namespace
