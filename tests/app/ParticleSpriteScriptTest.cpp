// The script classes "Particle" and "Sprite" on the game's own Lua state, over
// a current scene made from written data: a fire effect, the scene's own sprite
// "yard" and a second one "sign" of the same sprite data, a point waypoint and
// a camera waypoint, and a model with a bone.

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "core/GameCore.h"
#include "core/Matrix43.h"
#include "core/Time.h"
#include "render/RenderCore.h"
#include "scene/Particle.h"
#include "scene/ParticleData.h"
#include "scene/Scene.h"
#include "scene/Sprite.h"
#include "scene/WaypointData.h"
#include "script/bind/Bind.h"
#include "tests/app/SceneScriptFixture.h"
#include "tests/app/SteadyEffect.h"
#include "tests/core/GameObjectFixture.h"
#include "tests/support/LogWatch.h"
#include "tools/packwriter/PackWriter.h"
#include "tools/packwriter/ParticleWriter.h"
#include "tools/packwriter/PoseWriter.h"
#include "tools/packwriter/SceneDataWriter.h"
#include "tools/packwriter/SpriteWriter.h"

namespace {

using objecttest::TestObject;
using testsupport::LogWatch;

// The well looks along -z: its first row points that way.
packwriter::PoseSpec wellPose()
{
    packwriter::PoseSpec pose;
    pose.type = 0;
    pose.name = "well";
    // Twelve floats, read as four rows of three: the axes (0, 0, -1), (0, 1, 0) and (1, 0, 0),
    // then the position (4, 0, 1). The teleport test works out its expected place from these
    // numbers, so change both together.
    pose.matrix = {0, 0, -1, 0, 1, 0, 1, 0, 0, 4, 0, 1};
    return pose;
}

// The pose that a teleport must turn down: its name can be found in the scene, but its type is 3
// where the well's is 0.
packwriter::PoseSpec cameraPose()
{
    packwriter::PoseSpec pose;
    pose.type = 3;
    pose.name = "gatecam";
    // Index 9 opens the fourth row, so this sets the x of the position to 9 and leaves the rest of
    // the matrix at its default.
    pose.matrix[9] = 9.0f;
    return pose;
}

// Every test starts from a fresh scene built in SetUp and reaches its objects in two ways: through
// the C++ pointers below and through Lua globals. The tests act through Lua and then check the C++
// state, or the other way round.
class ScriptParticlesSprites : public apptest::SceneScriptTest {
protected:
    void SetUp() override
    {
        // The base must be set up first. The steps after it depend on each other too: the package
        // is filled, the scene starts from it, objects are made in that scene, and only then can
        // they be handed to Lua.
        SceneScriptTest::SetUp();
        packwriter::Package package;
        // Points at fifty a second, each living two seconds.
        package.add(".effect", "", "fire", apptest::steadyEffectFile(), packwriter::BlockMode::Raw);
        // The order of the elements matters: "background" gets index 0, "door" 1 and "window" 2,
        // and the element test asks for them by these indexes.
        packwriter::SpriteRecord board;
        for (const char* id : {"background", "door", "window"})
            board.elements.push_back({id, "sky_tex"});
        package.add(".sprite", "", "board", packwriter::spriteFile(board), packwriter::BlockMode::Raw);
        packwriter::SceneDataSpec spec;
        spec.name = "yard";
        // Both placements name the same "board" data, so a test can change one sprite and check
        // that the other keeps its own state.
        for (const char* instance : {"yard", "sign"}) {
            packwriter::SpritePlacementSpec sprite;
            sprite.instance = instance;
            sprite.sprite = "board";
            spec.sprites.push_back(sprite);
        }
        package.add(".ms4", "", "yard", packwriter::sceneDataFile(spec));
        package.add(".wp", "", "yard", packwriter::waypointFile({wellPose(), cameraPose()}),
                    packwriter::BlockMode::Raw);
        // A fatal assertion inside a helper only returns from that helper. The wrapper stops SetUp
        // as well, so nothing below runs against a scene that failed to start.
        ASSERT_NO_FATAL_FAILURE(startScene(package, "yard", ".effect >> effects\r\n.sprite >> sprite\r\n"));
        GameObject* made = scene->createParticle("fire", "fire", {1.0f, 1.0f, 1.0f}, Matrix43::identity());
        ASSERT_NE(made, nullptr);
        fire = static_cast<Particle*>(made);
        yard = spriteNamed("yard");
        sign = spriteNamed("sign");
        ASSERT_NE(yard, nullptr);
        ASSERT_NE(sign, nullptr);
        // The model carries a world matrix and a bone "hand", which the link test names. It gets
        // no Lua global, so scripts reach it only by the name "guard".
        auto model = std::make_unique<TestObject>("guard", GameObjectKind::Model);
        model->world = std::make_unique<Matrix43>(Matrix43::identity());
        model->bones.emplace_back("hand", Matrix43::identity());
        // Ownership moves to the scene here. The reference that adopt returns is kept as a plain
        // pointer, since the unique_ptr is empty afterwards.
        guard = &static_cast<TestObject&>(scene->adopt(Scene::List::Models, std::move(model)));
        lua_State* L = state();
        bind::setGlobal(L, "fire", fire);
        bind::setGlobal(L, "yard", yard);
        bind::setGlobal(L, "sign", sign);
    }

    // Gives null both when there is no such sprite and when the object found is of another type,
    // so SetUp checks the result before any test uses it.
    Sprite* spriteNamed(const char* name)
    {
        return dynamic_cast<Sprite*>(scene->findSprite(name).get());
    }

    // Counts entries equal to the whole text, repeats included, for tests where it matters how
    // often a message was logged.
    static int timesLogged(const LogWatch& watch, const std::string& text)
    {
        const std::vector<std::string> texts = watch.texts();
        return static_cast<int>(std::count(texts.begin(), texts.end(), text));
    }

    // Frames of the scene's render and frame phases.
    void frames(int count)
    {
        // Each pass is a step of 0.05 seconds, so frames(10) covers half a second. At fifty points
        // a second that is about 25 points, none of them near the end of its two seconds.
        for (int i = 0; i < count; ++i) {
            // The time is a member, so a second call carries on from where the first stopped and
            // the clocks never run backwards.
            now += 0.05;
            CurrentTime time;
            for (CurrentTime::Clock* clock : {&time.game, &time.world, &time.real}) {
                clock->time = now;
                clock->delta = 0.05;
            }
            scene->updateRender(time, 0);
            scene->updateFrame(time, 0);
        }
    }

    double now = 10.0;
    // Plain pointers that do not keep their objects alive. Once a test has deleted the particle or
    // the sprite through the scene, the matching pointer must not be followed again.
    Particle* fire = nullptr;
    Sprite* yard = nullptr;
    Sprite* sign = nullptr;
    TestObject* guard = nullptr;
};

TEST_F(ScriptParticlesSprites, AParticleShowsHidesPausesAndResetsFromLua)
{
    expectAnswers({{"fire:classof()", "Particle"},
                   {"fire.visible", "true"},
                   {"fire.pause", "false"},
                   {"world:particle('fire') == fire", "true"},
                   {"world:sprite('yard') == yard", "true"}});
    {
        LogWatch watch;
        // eval answers the value of an expression, and a Lua assignment is not one. The assignment
        // is therefore wrapped in a function called on the spot, which reads the property back.
        EXPECT_EQ(eval("(function() fire.visible = false; return fire.visible end)()"), "false");
        EXPECT_FALSE(fire->hasFlag(particleflags::Shown));
        EXPECT_FALSE(fire->hasFlag(particleflags::Pushed));
        EXPECT_TRUE(watch.saw("Hide particle [fire] (fire)"));
    }
    EXPECT_EQ(eval("(function() fire.visible = true; return fire.visible end)()"), "true");
    {
        LogWatch watch;
        EXPECT_EQ(eval("(function() fire.pause = true; return fire.pause end)()"), "true");
        EXPECT_TRUE(fire->hasFlag(particleflags::Paused));
        EXPECT_TRUE(watch.saw("Pause particle [fire] (fire)"));
    }
    EXPECT_EQ(eval("(function() fire.pause = false; return fire.pause end)()"), "false");

    // Without these frames the layer would have no points, and the check after the reset would
    // pass even if reset did nothing.
    frames(10);
    ASSERT_FALSE(fire->layers.at(0)->points.empty());
    // The outer parentheses cut the call's results to exactly one value, so a method that returns
    // nothing also reads as "nil".
    EXPECT_EQ(eval("(fire:reset())"), "nil");
    EXPECT_TRUE(fire->layers.at(0)->points.empty());
}

TEST_F(ScriptParticlesSprites, ATeleportTakesOnlyAPointWaypointAndAFiniteDistance)
{
    // At distance 0 the particle takes the waypoint's whole matrix, axes as well as position.
    EXPECT_EQ(eval("fire:teleport('well', 0)"), "true");
    EXPECT_EQ(fire->matrix, scene->findWaypoint("well", false)->matrix);
    // Two units along the well's first row, -z.
    EXPECT_EQ(eval("fire:teleport('well', 2)"), "true");
    // From (4, 0, 1), two steps of (0, 0, -1) lead to (4, 0, -1).
    EXPECT_EQ(fire->matrix.translation(), (Vector{4.0f, 0.0f, -1.0f}));
    EXPECT_EQ(fire->matrix.axis(0), (Vector{0.0f, 0.0f, -1.0f}));

    // Every refused call below must leave the particle exactly here, so one copy taken before the
    // loop serves all cases.
    const Matrix43 before = fire->matrix;
    struct Case {
        const char* call;
        const char* message;
    };
    // The cases cover a waypoint of the wrong type, an unknown name, an empty and a nil name, and
    // three bad distances. 0/0 is NaN in Lua and math.huge is infinite; 1e300 is finite as a Lua
    // double but far beyond the float range of about 3.4e38, and gets the same answer.
    const Case refused[] = {
        {"fire:teleport('gatecam', 0)",
         "Required waypoint with name [gatecam] to execute TELEPORT for particle object [fire]"},
        {"fire:teleport('nowhere', 1)",
         "Required waypoint with name [nowhere] to execute TELEPORT for particle object [fire]"},
        {"fire:teleport('', 1)", "Fail teleport particle to empty destination: [fire]->NULL"},
        {"fire:teleport(nil, 1)", "Fail teleport particle to empty destination: [fire]->NULL"},
        {"fire:teleport('well', 0/0)", "Can't teleport particle [fire] to [well]: distance is not a number"},
        {"fire:teleport('well', math.huge)", "Can't teleport particle [fire] to [well]: distance is not a number"},
        {"fire:teleport('well', 1e300)", "Can't teleport particle [fire] to [well]: distance is not a number"},
    };
    for (const Case& c : refused) {
        SCOPED_TRACE(c.call);
        // A new watch for each case, so a message logged by an earlier case can't satisfy this
        // one.
        LogWatch watch;
        EXPECT_EQ(eval(c.call), "false");
        EXPECT_TRUE(watch.saw(c.message));
        EXPECT_EQ(fire->matrix, before);
    }
}

TEST_F(ScriptParticlesSprites, AParticleLinksOnlyToAModelAndUnlinks)
{
    EXPECT_EQ(eval("fire:link_object('guard', 'hand')"), "true");
    // The link stores the model's handle, not a pointer, next to the bone's name. Unlinking must
    // clear both.
    EXPECT_EQ(fire->link.target, guard->handle());
    EXPECT_STREQ(fire->link.bone, "hand");
    EXPECT_EQ(eval("fire:unlink()"), "true");
    EXPECT_TRUE(fire->link.target.empty());
    EXPECT_STREQ(fire->link.bone, "");

    // A sprite's name is no model's.
    LogWatch watch;
    EXPECT_EQ(eval("fire:link_object('sign', 'hand')"), "false");
    // Two errors are expected for one call: one from the search by name and one from the link that
    // needed its result.
    EXPECT_TRUE(watch.asError("Can't find game object with name [sign]"));
    EXPECT_TRUE(watch.asError("Particle [fire] link: Can't find parent object [sign] to link"));
    EXPECT_TRUE(fire->link.target.empty());
}

TEST_F(ScriptParticlesSprites, HidingAParticleForASpriteListsItOnce)
{
    // The sprite's list holds handle indexes as signed 32-bit numbers, hence the cast before
    // comparing.
    const auto listed = static_cast<int32_t>(fire->handle().index());
    {
        LogWatch watch;
        EXPECT_EQ(eval("fire:hide_sprite('yard')"), "true");
        // The second call also succeeds and logs again, but adds no second entry. That is why the
        // log count is 2 while the list has one item.
        EXPECT_EQ(eval("fire:hide_sprite('yard')"), "true");
        EXPECT_EQ(yard->hiddenParticles.items, (std::vector<int32_t>{listed}));
        EXPECT_EQ(timesLogged(watch, "Script call: Hide particle [fire] for sprite [yard]"), 2);
        EXPECT_FALSE(GameCore::instance().isOutsideSceneSprite(*fire));
    }
    // The list belongs to one sprite: hiding for "yard" leaves "sign" alone, although both use the
    // same data.
    EXPECT_TRUE(sign->hiddenParticles.empty());
    {
        LogWatch watch;
        EXPECT_EQ(eval("fire:show_sprite('yard')"), "true");
        EXPECT_TRUE(yard->hiddenParticles.empty());
        EXPECT_TRUE(watch.saw("Script call: Show particle [fire] for sprite [yard]"));
    }
    {
        LogWatch watch;
        // Showing a particle that isn't listed still answers true but logs nothing, unlike a
        // repeated hide.
        EXPECT_EQ(eval("fire:show_sprite('yard')"), "true");
        EXPECT_TRUE(watch.texts().empty());
    }
    LogWatch watch;
    expectAnswers(watch, Logged::AsError,
                  {
                      {"fire:hide_sprite('nothing')", "false",
                       "Can't hide particle  [fire] for sprite [nothing]: Sprite NOT found"},
                      {"fire:show_sprite('nothing')", "false",
                       "Can't show particle [fire] for sprite [nothing]: Sprite NOT found"},
                  });
}

TEST_F(ScriptParticlesSprites, AStillFrameParticleRefusesSpritesAndADeletedOneIsALuaError)
{
    ParticleDataSlot& slot = particleDataManager(GameCore::instance().render())->request("fire", true);
    // This particle is owned by the test and not by the scene, so the test decides when it dies
    // while Lua still holds the global.
    std::unique_ptr<Particle> glow = Particle::createForStillFrame(false, slot, "glow");
    ASSERT_NE(glow, nullptr);
    bind::setGlobal(state(), "glow", glow.get());
    {
        LogWatch watch;
        expectAnswers(watch, Logged::AsError,
                      {
                          {"glow:hide_sprite('yard')", "false", "script_hide_sprite: Particle [glow] is NOT 3d object"},
                          {"glow:show_sprite('yard')", "false", "script_show_sprite: Particle [glow] is NOT 3d object"},
                      });
        EXPECT_TRUE(yard->hiddenParticles.empty());
    }
    // The Lua global outlives the object. A call through it must come back as a script error
    // instead of reaching freed memory.
    glow.reset();
    // rfind with start 0 can only match at the very beginning, so this checks that the answer
    // starts with "error: " whatever text follows.
    EXPECT_EQ(eval("glow:classof()").rfind("error: ", 0), 0u);

    ASSERT_TRUE(scene->deleteParticle(fire));
    EXPECT_EQ(eval("fire:classof()").rfind("error: ", 0), 0u);
    // Reading a property goes through the same check as calling a method, so both are tried on the
    // deleted particle.
    EXPECT_EQ(eval("fire.visible").rfind("error: ", 0), 0u);
}

TEST_F(ScriptParticlesSprites, ASpriteShowsAndHidesWhateverNumberItIsGiven)
{
    EXPECT_EQ(eval("sign:classof()"), "Sprite");
    // The number has no say in the result: 7 and 0 both show the sprite, while -2.5 and NaN both
    // hide it.
    EXPECT_EQ(eval("(sign:show(7))"), "nil");
    EXPECT_FALSE(sign->isHidden());
    {
        LogWatch watch;
        EXPECT_EQ(eval("(sign:hide(-2.5))"), "nil");
        EXPECT_TRUE(sign->isHidden());
        EXPECT_EQ(sign->flags & Sprite::PushedFlag, 0u);
        EXPECT_TRUE(watch.saw("Hide sprite sign"));
    }
    LogWatch watch;
    EXPECT_EQ(eval("(sign:hide(0/0))"), "nil");
    EXPECT_TRUE(watch.texts().empty()) << "hiding a hidden sprite logs nothing";
    EXPECT_EQ(eval("(sign:show(0))"), "nil");
    EXPECT_FALSE(sign->isHidden());
}

TEST_F(ScriptParticlesSprites, ElementsAreFoundLowerCasedAndSwitchOnlyWhenTheyChange)
{
    // "background" starts shown, the others hidden.
    EXPECT_EQ(eval("sign:element_count()"), "3");
    EXPECT_EQ(eval("sign:element_name(1)"), "door");
    // The valid indexes are 0 to 2, so these are one below, one above and NaN, which fits no index
    // at all.
    for (const char* outside : {"sign:element_name(-1)", "sign:element_name(3)", "sign:element_name(0/0)"}) {
        SCOPED_TRACE(outside);
        EXPECT_EQ(eval(outside), "NOT LOADED");
    }
    EXPECT_EQ(eval("sign:element_visible('background')"), "true");
    EXPECT_EQ(eval("sign:element_visible('DOOR')"), "false");
    {
        LogWatch watch;
        // The answer tells whether the element changed: true here because the door was hidden,
        // false for the next call because it is already shown. The log line appears both times and
        // keeps the caller's spelling, "DOOR" or "door".
        EXPECT_EQ(eval("sign:element_show('DOOR', 1)"), "true");
        EXPECT_TRUE(watch.saw("Script call: Show element [DOOR] for sprite [sign]"));
        EXPECT_TRUE(sign->isElementVisibleAt(1));
    }
    {
        LogWatch watch;
        EXPECT_EQ(eval("sign:element_show('door', 0)"), "false");
        EXPECT_TRUE(watch.saw("Script call: Show element [door] for sprite [sign]"));
    }
    EXPECT_EQ(eval("sign:element_hide('DOOR', 0)"), "true");
    EXPECT_FALSE(sign->isElementVisibleAt(1));
    EXPECT_EQ(eval("sign:element_hide('door', 0)"), "false");
    LogWatch watch;
    // An unknown name also answers false, the same as "nothing changed" or "hidden", so only the
    // logged error tells these apart.
    expectAnswers(watch, Logged::AsError,
                  {
                      {"sign:element_show('gate', 0)", "false",
                       "ELEMENT_SHOW: Can't find element with name [gate] in sprite [sign]"},
                      {"sign:element_hide('gate', 0)", "false",
                       "ELEMENT_HIDE: Can't find element with name [gate] in sprite [sign]"},
                      {"sign:element_visible('gate')", "false",
                       "ELEMENT_VISIBLE: Can't find element with name [gate] in sprite [sign]"},
                  });
}

TEST_F(ScriptParticlesSprites, TheHiddenModelListTakesEachModelOnce)
{
    const auto listed = static_cast<int32_t>(guard->handle().index());
    // Passing false hides the model by listing it. The repeat answers true as well but leaves one
    // entry.
    expectAnswers({{"sign:object_visible('guard', false)", "true"}, {"sign:object_visible('guard', false)", "true"}});
    EXPECT_EQ(sign->hiddenObjects.items, (std::vector<int32_t>{listed}));
    expectAnswers({{"sign:object_count()", "1"}, {"sign:object_name(0)", "guard"}});
    for (const char* outside : {"sign:object_name(1)", "sign:object_name(-1)", "sign:object_name(0/0)"}) {
        SCOPED_TRACE(outside);
        LogWatch watch;
        EXPECT_EQ(eval(outside), "none");
        EXPECT_TRUE(watch.saw("Sprite [sign]: Invalid hide object list index"));
    }
    EXPECT_EQ(eval("sign:object_visible('guard', true)"), "true");
    EXPECT_TRUE(sign->hiddenObjects.empty());
    // Showing a model that is no longer listed still counts as success and leaves the list empty.
    EXPECT_EQ(eval("sign:object_visible('guard', true)"), "true");
    EXPECT_TRUE(sign->hiddenObjects.empty());

    LogWatch watch;
    // "fire" names a particle, so the search for a model fails and nothing is listed.
    EXPECT_EQ(eval("sign:object_visible('fire', false)"), "false");
    EXPECT_TRUE(watch.asError("Can't find game object with name [fire]"));
    EXPECT_TRUE(watch.saw("Sprite [sign]: cant change object [fire] visibility"));
    EXPECT_TRUE(sign->hiddenObjects.empty());

    // A listed handle whose object is gone reads as "none".
    sign->hiddenObjects.append(0x00FFFFF0);
    // The list was empty before the append, so index 0 is in range and "none" comes from the
    // handle that finds no object, not from the range check.
    EXPECT_EQ(eval("sign:object_name(0)"), "none");
}

TEST_F(ScriptParticlesSprites, TheHiddenParticleListTakesParticlesByName)
{
    const auto listed = static_cast<int32_t>(fire->handle().index());
    // This fills the same list as hide_sprite called on the particle, here from the sprite's side
    // and with the particle given by name.
    expectAnswers({{"yard:particle_visible('fire', false)", "true"}, {"yard:particle_visible('fire', false)", "true"}});
    EXPECT_EQ(yard->hiddenParticles.items, (std::vector<int32_t>{listed}));
    expectAnswers({{"yard:particle_count()", "1"}, {"yard:particle_name(0)", "fire"}});
    {
        LogWatch watch;
        EXPECT_EQ(eval("yard:particle_name(1)"), "none");
        EXPECT_TRUE(watch.saw("Sprite [yard]: Invalid hide particle list index"));
    }
    EXPECT_EQ(eval("yard:particle_visible('fire', true)"), "true");
    EXPECT_EQ(eval("yard:particle_count()"), "0");

    LogWatch watch;
    // The reverse of the model list's case: "guard" is a model, so the search among particles
    // fails and the list stays empty.
    EXPECT_EQ(eval("yard:particle_visible('guard', false)"), "false");
    EXPECT_TRUE(watch.asError("Can't find particle with name [guard]"));
    EXPECT_TRUE(watch.saw("Sprite [yard]: cant change particle [guard] visibility"));
    EXPECT_TRUE(yard->hiddenParticles.empty());
}

TEST_F(ScriptParticlesSprites, ADeletedSpriteIsALuaError)
{
    ASSERT_TRUE(scene->deleteSprite(sign));
    EXPECT_EQ(eval("sign:classof()").rfind("error: ", 0), 0u);
    // The remaining sprite shares its data with the deleted one and must go on answering.
    EXPECT_EQ(eval("yard:classof()"), "Sprite");
}

} // namespace
