// The still-frame classes from Lua: "StillFrame" (global "stillframe"),
// "Image" (with "window") and "Frame", each member reaching its operation.

#include <cmath>
#include <string>

#include "platform/physics/Scene.h"
#include "stillframe/StillFramePhysics.h"
#include "tests/stillframe/TextFixture.h"
#include "tests/support/LogWatch.h"

using packwriter::VariableNode;
using sftest::TextTest;
using testsupport::LogWatch;

namespace {

// Every test begins with a started script state holding one item, reachable both as the Lua global
// img and as the C++ pointer of that name. That lets a test write through the script and read the
// field itself, or the reverse.
class ScriptClasses : public TextTest {
protected:
    void SetUp() override
    {
        // The style tree pairs a name and a size under the same key: name 1 is "big" and size 1 is
        // 2.0. A script that asks for the style 'title.big' therefore ends with a text size of 2,
        // which ImageMethodsReachTheirOperations checks.
        VariableNode root("root");
        root.array("menu").wide("title", u"abc");
        VariableNode& title = root.array("style").array("text").array("title");
        title.array("name").text("1", "big");
        title.array("size").number("1", 2.0f);
        gfx.addTexture("rock", 0xFF808080u);
        gfx.addTexture("fog", 0x80FFFFFFu);
        // The handler notes the name of the item it was called with, so a test can read from the
        // global calls both that it ran and for which item.
        start(root, "function act(item) note('act ' .. item.name) end\n");
        run("img = stillframe:create('img')");
        img = data().find("img");
        // A fatal failure in SetUp keeps the test body from running, so the tests use img without
        // checking it again.
        ASSERT_NE(img, nullptr);
    }

    // Looked up in the item data, not owned here. Tests that delete the item from a script do not
    // read this pointer afterwards.
    StillFrameScriptDataItem* img = nullptr;
};

// One step of a table: code is run first and must give no error, then expression is evaluated and
// its result compared as text. Steps with empty code often do their work in the expression, so an
// expression may change state too.
struct Row {
    const char* code;
    const char* expression;
    const char* expected;
};

} // namespace

// The window is an ordinary Image to the script, although its own name is "camera". The effect
// constants are plain numbers in Lua, so a changed value behind one of these names shows up here.
TEST_F(ScriptClasses, ClassesAndGlobals)
{
    EXPECT_EQ(eval("stillframe:classof()"), "StillFrame");
    EXPECT_EQ(eval("img:classof()"), "Image");
    EXPECT_EQ(eval("img.frame:classof()"), "Frame");
    EXPECT_EQ(eval("window:classof()"), "Image");
    EXPECT_EQ(eval("window.width"), "1024");
    EXPECT_EQ(eval("window.height"), "768");
    EXPECT_EQ(eval("window:getName()"), "camera");
    EXPECT_EQ(eval("Image.None"), "0");
    EXPECT_EQ(eval("Image.TextureAnimate"), "8");
    EXPECT_EQ(eval("Image.ScrollMove"), "11");
}

TEST_F(ScriptClasses, ContainerMembersReachTheirOperations)
{
    // The rows share one state and depend on their order. The count of 3 is img, second and the
    // item made from '$auto', so the window is not counted; deleting second and then img leaves 1.
    // 'Second' is stored as "second" and found again as 'SECOND', so the case of a name does not
    // matter.
    const Row rows[] = {
        {"", "stillframe:create('Second').name", "second"},
        {"", "stillframe:create('$auto') ~= nil", "true"},
        {"", "stillframe:get('SECOND').name", "second"},
        {"", "stillframe:get('nothing')", "nil"},
        {"", "stillframe:test('second')", "true"},
        {"", "stillframe:count()", "3"},
        {"stillframe:delete(stillframe:get('second'))", "stillframe:test('second')", "false"},
        {"stillframe:delete('IMG')", "stillframe:count()", "1"},
        {"stillframe.event_debug = true", "stillframe.event_debug", "true"},
        {"stillframe.onTriggerEnter = 'entered'", "stillframe.onTriggerEnter", "entered"},
        {"stillframe.onTriggerLeave = 'left'", "stillframe.onTriggerLeave", "left"},
        {"", "stillframe:selected()", "nil"},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(run(row.code), "") << row.code;
        EXPECT_EQ(eval(row.expression), row.expected) << row.code << " / " << row.expression;
    }
    // The rows above read the values back through Lua only; these lines show that they arrived in
    // the C++ data.
    EXPECT_TRUE(data().eventDebug);
    EXPECT_EQ(data().onTriggerLeave, "left");
    // The watch is created just before the call, so that the message it sees belongs to deleting
    // nil.
    LogWatch log;
    run("stillframe:delete(nil)");
    EXPECT_TRUE(log.saw("stillframe:del(obj_image)  -> argument must be not NULL"));
    // setGravity turns the world of the screens' actors; a number that is none is refused.
    ASSERT_EQ(run("ball = stillframe:create('ball')"), "");
    StillFrameScriptDataItem* ball = data().find("ball");
    ASSERT_NE(ball, nullptr);
    // The record has to exist before physics_enable is written, because without one the write has
    // no effect, as the physics test at the end shows.
    ASSERT_TRUE(StillFramePhysics::createActorRecord(*ball, "sphere", 1.0f, "", ""));
    ASSERT_EQ(run("ball.physics_enable = true"), "");
    const platform::physics::Scene* world = gfx.stillFrames.physics().scene();
    ASSERT_NE(world, nullptr);
    run("stillframe:setGravity(10, -20)");
    // The two script arguments become the x and z components and y stays 0, so (10, -20) gives
    // {10, 0, -20}.
    EXPECT_EQ(world->getGravity(), (platform::physics::Vec3{10.0f, 0.0f, -20.0f}));
    run("stillframe:setGravity(0/0, 5)");
    // 0/0 is not a number, and one bad argument refuses the whole call: the valid 5 is not stored
    // either, and the earlier vector stays.
    EXPECT_EQ(world->getGravity(), (platform::physics::Vec3{10.0f, 0.0f, -20.0f}));
}

TEST_F(ScriptClasses, ImagePropertiesReachTheItem)
{
    // The text read back is kept apart from the value written because some properties change what
    // they are given: blur 2.7 is cut to 2, scrollX 2 is limited to 1 and scrollX -0.5 to 0. The
    // field function reads the member behind the property, so a setter and getter that agree on
    // the wrong member still fail.
    struct PropertyRow {
        const char* property;
        const char* value;
        const char* readBack;
        std::function<float(const StillFrameScriptDataItem&)> field;
    };
    using I = const StillFrameScriptDataItem&;
    const PropertyRow rows[] = {
        {"tag", "5", "5", [](I i) { return static_cast<float>(i.tag); }},
        {"state", "-2", "-2", [](I i) { return static_cast<float>(i.state); }},
        {"number", "1.5", "1.5", [](I i) { return i.number; }},
        {"order", "7", "7", [](I i) { return static_cast<float>(i.order); }},
        {"particle_order", "9", "9", [](I i) { return static_cast<float>(i.particles.order); }},
        {"angle", "30", "30", [](I i) { return i.rect.angle; }},
        {"x", "11", "11", [](I i) { return i.rect.x; }},
        {"y", "12", "12", [](I i) { return i.rect.y; }},
        {"rx", "3", "3", [](I i) { return i.rect.rx; }},
        {"ry", "4", "4", [](I i) { return i.rect.ry; }},
        {"width", "100", "100", [](I i) { return i.rect.width; }},
        {"height", "50", "50", [](I i) { return i.rect.height; }},
        {"particle_x", "2", "2", [](I i) { return i.particles.x; }},
        {"particle_y", "3", "3", [](I i) { return i.particles.y; }},
        {"particle_mask_power", "0.5", "0.5", [](I i) { return i.particles.maskPower; }},
        {"shadow_dx", "2", "2", [](I i) { return i.shadowOffset[0]; }},
        {"shadow_dy", "3", "3", [](I i) { return i.shadowOffset[1]; }},
        {"shadow_dw", "4", "4", [](I i) { return i.shadowOffset[2]; }},
        {"shadow_dh", "5", "5", [](I i) { return i.shadowOffset[3]; }},
        {"ax", "6", "6", [](I i) { return i.link.ax; }},
        {"ay", "7", "7", [](I i) { return i.link.ay; }},
        {"mx", "8", "8", [](I i) { return i.effect.moveTargetX; }},
        {"my", "9", "9", [](I i) { return i.effect.moveTargetY; }},
        {"sx", "10", "10", [](I i) { return i.effect.sizeTargetW; }},
        {"sy", "11", "11", [](I i) { return i.effect.sizeTargetH; }},
        {"av", "45", "45", [](I i) { return i.effect.rotateTarget; }},
        {"mScrollX", "0.25", "0.25", [](I i) { return i.effect.scrollTargetX; }},
        {"mScrollY", "0.75", "0.75", [](I i) { return i.effect.scrollTargetY; }},
        {"texture_frame_fps", "12", "12", [](I i) { return i.image.textureFrameSpeed; }},
        {"texture_frame_pos", "0.5", "0.5", [](I i) { return i.image.textureFramePosition; }},
        {"anim_frames", "4", "4", [](I i) { return static_cast<float>(i.image.spriteCount); }},
        {"anim_speed", "8", "8", [](I i) { return static_cast<float>(i.image.spriteSpeed); }},
        {"blur", "2.7", "2", [](I i) { return static_cast<float>(i.effect.blurRings); }},
        {"blur_power", "1.5", "1.5", [](I i) { return i.effect.blurPower; }},
        {"blur_speed", "3", "3", [](I i) { return i.effect.blurSpeed; }},
        {"power", "0.25", "0.25", [](I i) { return i.effect.amount; }},
        {"scrollX", "2", "1", [](I i) { return i.scroll.x; }},
        {"scrollX", "-0.5", "0", [](I i) { return i.scroll.x; }},
        {"scrollY", "0.25", "0.25", [](I i) { return i.scroll.y; }},
    };
    for (const PropertyRow& row : rows) {
        // Builds a plain assignment such as "img.x = 11", so the value passes through the same
        // property write a script would use.
        const std::string set = std::string("img.") + row.property + " = " + row.value;
        EXPECT_EQ(run(set), "") << set;
        EXPECT_EQ(eval(std::string("img.") + row.property), row.readBack) << set;
        // Scroll positions are kept negated.
        const float sign = std::string(row.property).rfind("scroll", 0) == 0 ? -1.0f : 1.0f;
        // The sign undoes the negation before comparing: scrollY 0.25 is held as -0.25, and times
        // -1 gives 0.25 again. The prefix test is case-sensitive and anchored at the start, so
        // mScrollX and mScrollY keep their sign.
        EXPECT_FLOAT_EQ(row.field(*img) * sign, std::stof(row.readBack)) << set;
    }
}

TEST_F(ScriptClasses, FlagPropertiesAndMemberObjects)
{
    struct FlagRow {
        const char* property;
        std::function<bool(const StillFrameScriptDataItem&)> field;
    };
    using I = const StillFrameScriptDataItem&;
    // The image and the mask use the same wrap bits in separate flag words, so each has its own
    // rows; a property bound to the wrong word would fail.
    const FlagRow rows[] = {
        {"wrap_imageU", [](I i) { return (i.image.flags & StillFrameItemImage::WrapU) != 0; }},
        {"wrap_imageV", [](I i) { return (i.image.flags & StillFrameItemImage::WrapV) != 0; }},
        {"wrap_maskU", [](I i) { return (i.mask.flags & StillFrameItemImage::WrapU) != 0; }},
        {"wrap_maskV", [](I i) { return (i.mask.flags & StillFrameItemImage::WrapV) != 0; }},
        {"alpha_test", [](I i) { return (i.flags & StillFrameScriptDataItem::AlphaTest) != 0; }},
        {"auto", [](I i) { return i.text.automaticWidth(); }},
        {"texture_frame_loop", [](I i) { return i.image.textureFrameLoop; }},
    };
    for (const FlagRow& row : rows) {
        EXPECT_EQ(run(std::string("img.") + row.property + " = true"), "") << row.property;
        EXPECT_TRUE(row.field(*img)) << row.property;
        EXPECT_EQ(eval(std::string("img.") + row.property), "true") << row.property;
        // Clearing is tested as well as setting, since a setter that only ever adds its bit would
        // pass the first half.
        run(std::string("img.") + row.property + " = false");
        EXPECT_FALSE(row.field(*img)) << row.property;
    }
    run("img.visible = false");
    EXPECT_FALSE(img->visible());
    EXPECT_EQ(eval("img.attached"), "false");

    // Colours and frames are the item's own members, changed in place.
    run("img.color.r = 0.25 img.color:setHex('ff00ff00') img.shadow_color.a = 0.75");
    // The hex colour is written after r and replaces its 0.25 with 0. The green byte ff arrives as
    // 0.5, so a full byte is one half on this scale, not one.
    EXPECT_FLOAT_EQ(img->colour.r, 0.0f);
    EXPECT_FLOAT_EQ(img->colour.g, 0.5f);
    EXPECT_FLOAT_EQ(img->shadowColour.a, 0.75f);
    run("f = img.frame f.x = 0.25 f.y = 0.5 f.dx = 0.5 f.dy = 0.25 f.sx = 1 f.sy = 2 f.sdx = 3 f.sdy = 4");
    // The frame's x, y, dx and dy are the picture's u, v, du and dv, while sx, sy, sdx and sdy
    // fill uvVelocity in that order; its first and last elements are checked.
    EXPECT_FLOAT_EQ(img->image.u, 0.25f);
    EXPECT_FLOAT_EQ(img->image.v, 0.5f);
    EXPECT_FLOAT_EQ(img->image.du, 0.5f);
    EXPECT_FLOAT_EQ(img->image.dv, 0.25f);
    EXPECT_FLOAT_EQ(img->image.uvVelocity[0], 1.0f);
    EXPECT_FLOAT_EQ(img->image.uvVelocity[3], 4.0f);
    run("img.mask_frame.dx = 2");
    EXPECT_FLOAT_EQ(img->mask.du, 2.0f);
    // A frame held by a script dies with its item.
    run("stillframe:delete(img)");
    // The global f still exists in Lua, but reading through it must give an error, which run
    // returns as non-empty text, rather than reach the deleted item.
    EXPECT_NE(run("return f.x"), "");
}

TEST_F(ScriptClasses, NumbersThatAreNotFiniteAreRefused)
{
    // Known values are stored first, so the checks after the loop can tell a refused write from
    // one that reset the field.
    run("img.x = 40 img.frame.x = 0.5 img.blur = 3");
    // The cases cover not-a-number and both infinities, on an item property, a frame member and a
    // property held as a whole number.
    for (const char* code : {"img.x = 0/0", "img.x = 1/0", "img.frame.x = -1/0", "img.blur = 0/0"}) {
        LogWatch log;
        // A refused write is not a script error: run still returns empty text and the script goes
        // on, so the log is the only sign. Each pass has its own watch, so every case must log its
        // own message.
        EXPECT_EQ(run(code), "") << code;
        EXPECT_FALSE(log.texts().empty()) << code;
    }
    EXPECT_FLOAT_EQ(img->rect.x, 40.0f);
    EXPECT_FLOAT_EQ(img->image.u, 0.5f);
    // Blur is held as an integer, and converting a not-a-number value to an integer is undefined
    // in C++, so it has to be refused before the conversion.
    EXPECT_EQ(img->effect.blurRings, 3);
    LogWatch log;
    run("img:setEffect(Image.Move, 0/0)");
    // The refusal covers the whole call: the effect is not started with some substitute value.
    EXPECT_FALSE(img->effect.testEffect(SFE_Move));
    EXPECT_TRUE(log.saw("Stillframe [img]: setEffect can't be set to a value that is not a finite number"));
}

TEST_F(ScriptClasses, ImageMethodsReachTheirOperations)
{
    // The positions are chosen so that attaching gives a known offset: 130 - 100 = 30 and 70 - 50
    // = 20, read back as ax and ay.
    run("other = stillframe:create('other') other.x = 100 other.y = 50 img.x = 130 img.y = 70");
    // The rows form one sequence and cannot be reordered freely. Setting the same event a second
    // time returns false, and call_event must come before calls is read. A failed attachSF also
    // drops the link that was there, so getAttachedImage is nil after 'nobody'. The last row
    // multiplies 10 by the unmeasured overflow of -1.
    const Row rows[] = {
        {"", "img:getName()", "img"},
        {"", "img:setEvent(3, 'act')", "true"},
        {"", "img:setEvent(3, 'act')", "false"},
        {"", "img:getEvent(3)", "act"},
        {"", "img:getEvent(4)", ""},
        {"", "img:setEvent(99, 'act')", "false"},
        {"", "img:call_event(3)", "true"},
        {"", "calls", "act img;"},
        {"", "img:set('rock')", "true"},
        {"", "img:setIndex('rock', 0)", "true"},
        {"", "img:setMask('fog')", "true"},
        {"", "img:setParticleMask('fog')", "true"},
        {"", "img:attachImage(other)", "true"},
        {"", "img.ax .. ',' .. img.ay", "30,20"},
        {"", "img:getAttachedImage():getName()", "other"},
        {"", "other:childsCount()", "1"},
        {"", "other:childsObject(1):getName()", "img"},
        {"img:deattach()", "img:getAttachedImage()", "nil"},
        {"", "img:attachImage(nil)", "false"},
        {"", "img:attachSF('OTHER')", "true"},
        {"", "img:getAttachedImage():getName()", "other"},
        {"", "img:attachSF('nobody')", "false"},
        {"", "img:getAttachedImage()", "nil"},
        {"", "img:attachModel('nomodel')", "false"},
        {"", "img:attachModel('nomodel', 'use')", "false"},
        {"", "img:setParticle('nothing')", "false"},
        {"", "img:resetParticle()", "false"},
        {"", "img:pauseParticle(true)", "false"},
        {"", "img:attach(true)", "true"},
        {"", "img.attached", "true"},
        {"img:deattach()", "img.attached", "false"},
        {"img:setEffect(Image.Show, 2)", "img:testEffect(Image.Show)", "true"},
        {"img:setEffect(Image.None, 0)", "img:testEffect(Image.Show)", "false"},
        {"", "img:setEffect('sepia')", "true"},
        {"", "img:setText('abc', 1, 'arial')", "true"},
        {"", "img:setStyle('title.big')", "true"},
        {"", "img:setupScroll('other', nil, '')", "true"},
        {"", "img:getScrollX():getName()", "other"},
        {"", "img:getScrollY()", "nil"},
        {"", "img:getScrollXY()", "nil"},
        // The overflow is -1 until the scroll first measures it.
        {"", "img:wrapScrollX(10)", "-10"},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(run(row.code), "") << row.code;
        EXPECT_EQ(eval(row.expression), row.expected) << row.code << " / " << row.expression;
    }
    // setText came after set('rock') in the rows, so the item's picture is now the font and no
    // longer the rock texture.
    EXPECT_EQ(picture(*img), "arial");
    // The item's mask and its particles' mask are separate members, though both rows loaded the
    // same texture.
    EXPECT_STREQ(img->mask.texture.name(), "fog");
    EXPECT_STREQ(img->particles.mask.texture.name(), "fog");
    EXPECT_EQ(img->effect.filter, 2);
    EXPECT_STREQ(img->styleName, "title.big");
    // The size comes from the style tree built in SetUp, where the key of "big" holds 2.0.
    EXPECT_FLOAT_EQ(img->text.size, 2.0f);
}

TEST_F(ScriptClasses, PictureKindsAndParticleEffects)
{
    // Masks out just the two picture-kind bits, so the other bits in the same word, such as the
    // wrap flags, do not affect the comparisons.
    constexpr uint32_t Kinds = StillFrameItemImage::Video | StillFrameItemImage::Animated;
    EXPECT_EQ(eval("img:setAnim('rock')"), "true");
    EXPECT_STREQ(img->image.kindWord(), "animated texture");
    // A video over an animated texture keeps both flags.
    run("img:setVideo('rock')");
    EXPECT_EQ(img->image.flags & Kinds, Kinds);
    // With both bits set, the word for the kind names the video, so video takes precedence over
    // animated.
    EXPECT_STREQ(img->image.kindWord(), "video");
    EXPECT_EQ(eval("img:set('rock')"), "true");
    // Setting a plain texture clears both kind bits; that is why the later setVideo leaves Video
    // alone set, without Animated.
    EXPECT_EQ(img->image.flags & Kinds, 0u);
    EXPECT_STREQ(img->image.kindWord(), "texture");
    run("img:setMask('fog') img:setVideo('rock')");
    // The mask was set just before the video, so this shows that the kind goes to the image's
    // flags and not to the mask's.
    EXPECT_EQ(img->mask.flags & Kinds, 0u);
    EXPECT_EQ(img->image.flags & Kinds, StillFrameItemImage::Video);

    // The second argument chooses between playing (true) and paused (false). Effect 3 is played
    // and then paused, so it must leave the first set for the second, while effect 5 stays in the
    // first.
    run("img:setParticleEffect(3, true) img:setParticleEffect(5, true) img:setParticleEffect(3, false)");
    EXPECT_EQ(eval("img:testParticleEffect(3, true)"), "false");
    EXPECT_EQ(eval("img:testParticleEffect(3, false)"), "true");
    EXPECT_EQ(eval("img:testParticleEffect(5, true)"), "true");
    EXPECT_EQ(eval("img:testParticleEffect(5, false)"), "false");
    run("img:resetParticleEffect()");
    // Joining the two sets with a bitwise or checks in one step that both are empty.
    EXPECT_EQ(img->particles.playEffects | img->particles.pauseEffects, 0u);
}

TEST_F(ScriptClasses, ScrollBarsDragWhenAttachedToTheMouse)
{
    run("bar = stillframe:create('bar') bar.x = 100 bar.y = 200 bar.width = 50 bar.height = 10");
    run("img.x = 100 img.y = 100 img.width = 200 img.height = 100");
    ASSERT_EQ(eval("img:setupScroll('bar', '', '')"), "true");
    // The pointer is placed inside the bar before attaching, 10 to the right of its left edge, and
    // the limit checked below depends on that distance.
    pointer.set(110.0f, 205.0f);
    EXPECT_EQ(eval("bar:attach(false)"), "true");
    EXPECT_EQ(eval("bar.attached"), "true");
    // The bar may move until its right edge meets the image's: the image ends at 100 + 200 = 300,
    // so the bar's left edge stops at 300 - 50 = 250. Adding the grab distance of 10 gives 260 for
    // the pointer.
    EXPECT_FLOAT_EQ(pointer.maxX, 260.0f);
}

TEST_F(ScriptClasses, PhysicsFlagsNeedARecordAndEnablingMakesAndRemovesTheActor)
{
    // Without a record the writes are dropped without creating one, and the flags read as false.
    run("img.physics_dynamic = true img.physics_enable = true");
    EXPECT_EQ(eval("img.physics_dynamic"), "false");
    EXPECT_EQ(eval("img.physics_enable"), "false");
    EXPECT_EQ(img->physics, nullptr);

    // A record of a dynamic box: the flags reach it, and enabling makes and removes its actor.
    ASSERT_TRUE(StillFramePhysics::createActorRecord(*img, "box", 2.0f, "", ""));
    // A new record starts out dynamic, without gravity and not enabled; the actor appears only
    // when physics_enable is set.
    EXPECT_EQ(eval("img.physics_dynamic"), "true");
    EXPECT_EQ(eval("img.physics_gravity"), "false");
    EXPECT_EQ(eval("img.physics_enable"), "false");
    run("img.physics_enable = true");
    EXPECT_EQ(eval("img.physics_enable"), "true");
    ASSERT_NE(img->physics->actor, nullptr);
    // A frame applies the settings; a flag written afterwards marks them changed again.
    gfx.stillFrames.update(CurrentTime{});
    // The update has to clear this mark first, otherwise the check after the gravity write would
    // pass even if that write marked nothing.
    EXPECT_FALSE(img->physics->flags & StillFramePhysicsActor::SettingsChanged);
    run("img.physics_gravity = true");
    EXPECT_EQ(eval("img.physics_gravity"), "true");
    EXPECT_TRUE(img->physics->flags & StillFramePhysicsActor::SettingsChanged);
    run("img.physics_trigger = true");
    EXPECT_EQ(eval("img.physics_trigger"), "true");
    // Turning an item into a trigger makes both dynamic and gravity read false, although gravity
    // was switched on just before.
    EXPECT_EQ(eval("img.physics_dynamic"), "false");
    EXPECT_EQ(eval("img.physics_gravity"), "false");
    run("img.physics_enable = false");
    EXPECT_EQ(eval("img.physics_enable"), "false");
    // Disabling removes the actor but keeps the record, which is why img->physics can still be
    // followed here.
    EXPECT_EQ(img->physics->actor, nullptr);
}
