// The particle and sprite contexts in the game's render context: made by the
// first push of their data and released by the last pop, refused pushes and
// pops that change nothing, the items a particle context queues for the layers
// in view and the runs it draws, its release check, and the 2D view that alone
// shows sprites.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "core/CoreServices.h"
#include "scene/camera/CameraCore.h"
#include "tests/scene/EffectContextFixture.h"
#include "tests/support/LogWatch.h"

namespace {

using effecttest::recordOf;
using testsupport::LogWatch;

// The fixture writes one package of small effects and a sprite, and the tests restore particles of
// them, push them and read the result from the data slot. A push registers the particle with its
// slot and lists it in the slot's context; an update of the render context then tests visibility
// and queues the layers in view. The helpers look at the three places that must agree: the slot's
// context, the render context's entries and the queue. Render orders differ between layers of an
// effect, so a queue key tells which layer an item belongs to.
class EffectContexts : public effecttest::EffectContextTest {
protected:
    void SetUp() override
    {
        // The base class empties the particle and sprite repositories here, so the tests load
        // their data from the package written below.
        EffectContextTest::SetUp();
        packwriter::Package package;
        packwriter::ParticleLayerSpec low;
        low.name = "low";
        low.renderOrder = 3;
        // A copy of the first layer with another name and order, so nothing else distinguishes the
        // two layers of "twin".
        packwriter::ParticleLayerSpec high = low;
        high.name = "high";
        high.renderOrder = 7;
        package.add(".effect", "", "twin", packwriter::particleEffectFile(effectOf({low, high})),
                    packwriter::BlockMode::Raw);
        package.add(".effect", "", "fire", packwriter::particleEffectFile(effectOf({low})), packwriter::BlockMode::Raw);
        // A layer that emits nothing: its points are those restored.
        packwriter::ParticleLayerSpec quiet;
        // Both emission curves are constant zero. Any change in the number of points then comes
        // from points dying, which lets a test count them.
        quiet.cumulativeA = quiet.cumulativeB = packwriter::particleConstant(0.0);
        package.add(".effect", "", "drift", packwriter::particleEffectFile(effectOf({quiet})),
                    packwriter::BlockMode::Raw);
        // More layers than the queueing notes per particle: orders 0 to 33.
        std::vector<packwriter::ParticleLayerSpec> many(34, low);
        // Layer k has order k, so looking under one key finds one layer.
        for (std::size_t k = 0; k < many.size(); ++k)
            many[k].renderOrder = static_cast<int32_t>(k);
        package.add(".effect", "", "many", packwriter::particleEffectFile(effectOf(many)),
                    packwriter::BlockMode::Raw);
        packwriter::SpriteRecord board;
        board.elements.push_back({"door", "door_tex"});
        package.add(".sprite", "", "board", packwriter::spriteFile(board), packwriter::BlockMode::Raw);
        // Written last, once every effect and the sprite have been added.
        writePackage(package);
    }

    static packwriter::ParticleEffectSpec effectOf(std::vector<packwriter::ParticleLayerSpec> layers)
    {
        packwriter::ParticleEffectSpec effect;
        effect.layers = std::move(layers);
        return effect;
    }

    // A particle of "fire" with one point in view.
    Particle& fire(const char* name) { return restored("fire", name, recordOf({{{0.0f, 0.0f, 0.0f}}})); }

    // Gives null both when the slot has no context and when the context is of another kind, so
    // tests check the pointer before reading its list.
    static ParticleContext* contextOf(ParticleDataSlot& slot)
    {
        return dynamic_cast<ParticleContext*>(slot.renderEntry.context.get());
    }
    static bool listed(const ObjectContextEntry& entry)
    {
        // Compares addresses: it is this very entry that must be registered, not one with the same
        // name.
        const auto& entries = context().entries();
        return std::find(entries.begin(), entries.end(), &entry) != entries.end();
    }

    // The (particle index, layer) of every item this slot's context queued in
    // queue 0 under `key`, in queue order.
    static std::vector<std::pair<int32_t, int32_t>> itemsUnder(int32_t key, const ParticleDataSlot& slot)
    {
        std::vector<std::pair<int32_t, int32_t>> out;
        for (const RenderQueueGroup& group : context().queue(0).groups()) {
            // The key is part of the loop condition, so a group under another key is skipped
            // whole. The group's count, not the size of its vector, bounds the items read.
            for (int32_t i = 0; group.key == key && i < group.count; ++i) {
                const RenderQueueItem& item = group.items[static_cast<std::size_t>(i)];
                // Contexts of other slots may queue under the same key, so their items are left
                // out.
                if (item.entry == &slot.renderEntry)
                    out.emplace_back(item.index, item.element);
            }
        }
        return out;
    }
};

TEST_F(EffectContexts, TheFirstPushMakesTheContextAndTheLastPopReleasesIt)
{
    ParticleDataSlot& slot = effectSlot("fire");
    Particle& a = fire("a");
    Particle& b = fire("b");
    // Creating and restoring a particle does not register it; that is left to push().
    EXPECT_TRUE(slot.referrers.empty()) << "only pushed particles are the slot's references";
    ASSERT_TRUE(a.push());
    // Kept to show that the second push joins this context instead of making another.
    ParticleContext* made = contextOf(slot);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->kind(), 2);
    EXPECT_TRUE(listed(slot.renderEntry));
    EXPECT_EQ(slot.renderEntry.name, "fire");
    ASSERT_TRUE(b.push());
    EXPECT_EQ(contextOf(slot), made);
    // The context's list and the slot's references both follow the order of pushing.
    EXPECT_EQ(made->particles, (std::vector<Particle*>{&a, &b}));
    EXPECT_EQ(slot.referrers, (std::vector<GameObject*>{&a, &b}));

    ASSERT_TRUE(a.pop(0));
    // One particle is still listed, so the context stays the same object with a shorter list.
    EXPECT_EQ(contextOf(slot), made);
    EXPECT_EQ(made->particles, (std::vector<Particle*>{&b}));
    // This pop empties the list and releases the context. `made` must not be read from here on.
    ASSERT_TRUE(b.pop(0));
    EXPECT_EQ(slot.renderEntry.context, nullptr);
    EXPECT_FALSE(listed(slot.renderEntry));
    EXPECT_TRUE(slot.referrers.empty());
    EXPECT_FALSE(a.hasFlag(particleflags::Pushed));
}

TEST_F(EffectContexts, AnUpdateFindsItsParticlesPlaceInTheListAgainAfterPopsAndRemovals)
{
    ParticleDataSlot& slot = effectSlot("fire");
    packwriter::ParticleSaveSpec record = recordOf({{{0.0f, 0.0f, 0.0f}}});
    record.flags |= particleflags::Active;
    // Plain pointers in the order of making. The fixture's own list holds the particles, and an
    // entry here dangles once its particle is erased there.
    std::vector<Particle*> made;
    for (const char* name : {"a", "b", "c", "d", "e"}) {
        made.push_back(&restored("fire", name, record));
        ASSERT_TRUE(made.back()->push()) << name;
    }
    ParticleContext* listing = contextOf(slot);
    ASSERT_NE(listing, nullptr);
    double clock = 1.0;
    // One frame moves the clock on by 0.1, updates every listed particle and then checks that each
    // one's stored place is its index in the list. A stale place would make a particle act on its
    // neighbour's slot.
    const auto frame = [&] {
        clock += 0.1;
        CurrentTime time;
        time.game = time.world = time.real = {clock, 0.1, 0.0};
        for (Particle* particle : listing->particles)
            particle->updateRender(time, 0);
        for (std::size_t i = 0; i < listing->particles.size(); ++i)
            EXPECT_EQ(listing->particles[i]->contextPlace, static_cast<int32_t>(i)) << listing->particles[i]->name();
    };
    // Run once before any change, so that every particle has a stored place that can go stale.
    frame();
    // A pop moves the last particle into the hole; a particle destroyed while
    // the render context is locked, its pop refused, leaves the list by a
    // removal that moves every one after it a place down; a push goes last.
    ASSERT_TRUE(made[0]->pop(0));
    // The fixture's owning pointer is looked up, because erasing that pointer is what destroys the
    // particle.
    const auto owned =
        std::find_if(particles.begin(), particles.end(), [&](const auto& p) { return p.get() == made[1]; });
    ASSERT_NE(owned, particles.end());
    // The lock lasts only for the destruction. Left on, it would refuse the push below too.
    context().setLocked(true);
    particles.erase(owned);
    context().setLocked(false);
    // From a b c d e, popping a moves e into its place: e b c d. Destroying b then closes the gap
    // in order: e c d. The push below puts a at the end.
    ASSERT_EQ(listing->particles, (std::vector<Particle*>{made[4], made[2], made[3]}));
    ASSERT_TRUE(made[0]->push());
    // In the first frame the particles must recover from outdated places; in the second they must
    // still be right with the places just found.
    frame();
    frame();
}

TEST_F(EffectContexts, ASpriteContextFollowsItsShownSpritesTheSameWay)
{
    SpriteDataSlot& slot = spriteSlot("board");
    // Showing a sprite is what pushes it, and hiding it pops it, so this test has no explicit push
    // or pop.
    Sprite& a = shownSprite("board", "a");
    Sprite& b = shownSprite("board", "b");
    auto* made = dynamic_cast<SpriteContext*>(slot.renderEntry.context.get());
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->kind(), 5);
    EXPECT_EQ(made->sprites, (std::vector<Sprite*>{&a, &b}));
    // Unlike a particle context, a sprite context may be released while sprites are still listed.
    EXPECT_TRUE(made->canRelease());
    a.setVisible(false);
    EXPECT_EQ(made->sprites, (std::vector<Sprite*>{&b}));
    // Hiding the last sprite releases the context and takes its entry off the render context.
    b.setVisible(false);
    EXPECT_EQ(slot.renderEntry.context, nullptr);
    EXPECT_FALSE(listed(slot.renderEntry));
    EXPECT_TRUE(slot.referrers.empty());
}

TEST_F(EffectContexts, RefusedPushesChangeNoListAndNoFlag)
{
    ParticleDataSlot& slot = effectSlot("fire");
    ParticleDataSlot& absent = effectSlot("absent");
    // One particle stays pushed throughout, so a refused push has a context and a list it could
    // damage.
    Particle& held = fire("held");
    ASSERT_TRUE(held.push());
    Particle& other = fire("other");
    // The package has no effect called "absent", so this particle's data cannot be loaded.
    Particle& lost = *particles.emplace_back(std::make_unique<Particle>("lost", &absent));
    // `push` prepares the obstacle and tries the push, and `undo` takes the obstacle away so that
    // the next case starts from the same state.
    struct Case {
        const char* what;
        std::function<bool()> push;
        std::function<void()> undo;
        std::vector<std::pair<std::string, bool>> messages; // text, as a resource error
    };
    // The second case calls the context's push directly with a particle already pushed. The fourth
    // enters the reference by hand, so the slot knows the particle while its Pushed flag is still
    // clear. The last two cases expect two messages, one for the cause and one from the caller
    // that gave up.
    const Case cases[] = {
        {"locked render context",
         [&] {
             context().setLocked(true);
             return other.push();
         },
         [] { context().setLocked(false); },
         {{"Can't push particle [other] (fire): render context locked", false}}},
        {"pushed already",
         [&] { return ParticleContext::push(slot, held); },
         [] {},
         {{"Can't push particle data [held] twice", false}}},
        {"data that cannot be had",
         [&] { return lost.push(); },
         [] {},
         {{"Can't push particle data: resourse [absent] is invalid", true},
          {"Can't push particle data instance to particle resource repository", false}}},
        {"registered without the pushed flag",
         [&] {
             slot.addReferrer(&other);
             return other.push();
         },
         [&] { slot.removeReferrer(&other); },
         {{"Can't push particle [other] to particle data [fire]: Already registered", false},
          {"Can't push particle data instance to particle resource repository", false}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Taken before the push. The fourth case adds a reference itself, so the comparison is
        // made only after its undo.
        const std::vector<GameObject*> references = slot.referrers;
        LogWatch log;
        EXPECT_FALSE(c.push());
        // Resource errors and plain errors are logged differently, so the flag selects which kind
        // the text must have been.
        for (const auto& [text, resource] : c.messages)
            EXPECT_TRUE(resource ? log.asResourceError(text) : log.asError(text)) << text;
        c.undo();
        EXPECT_EQ(slot.referrers, references);
        ASSERT_NE(contextOf(slot), nullptr);
        EXPECT_EQ(contextOf(slot)->particles, (std::vector<Particle*>{&held}));
        EXPECT_FALSE(other.hasFlag(particleflags::Pushed));
        EXPECT_FALSE(lost.hasFlag(particleflags::Pushed));
        // A slot whose data cannot be had must not gain a context from the attempt.
        EXPECT_EQ(absent.renderEntry.context, nullptr);
    }
}

TEST_F(EffectContexts, RefusedPopsKeepTheParticlePushedAndListed)
{
    ParticleDataSlot& slot = effectSlot("fire");
    Particle& a = fire("a");
    ASSERT_TRUE(a.push());
    {
        LogWatch log;
        context().setLocked(true);
        EXPECT_FALSE(a.pop(0));
        // Unlocked again so that the next refusal has a cause of its own.
        context().setLocked(false);
        EXPECT_TRUE(log.asError("Can't pop particle [a] (fire): render context locked"));
    }
    {
        // Pushed, but missing from the slot's references.
        LogWatch log;
        // Takes the reference away behind the particle's back: its flag and its place in the
        // context's list remain, but the slot no longer knows it.
        ASSERT_TRUE(slot.removeReferrer(&a));
        EXPECT_FALSE(a.pop(0));
        EXPECT_TRUE(log.asResourceError("Can't delete particle [a] from particle data references list [fire]"));
        EXPECT_TRUE(log.asError("Can't pop particle data instance from particle resources repository"));
    }
    // After both refusals the particle is as pushed as before, so a later pop can still succeed.
    EXPECT_TRUE(a.hasFlag(particleflags::Pushed));
    ASSERT_NE(contextOf(slot), nullptr);
    EXPECT_EQ(contextOf(slot)->particles, (std::vector<Particle*>{&a}));
    // With the reference back, the same pop works and, being the last, releases the context.
    slot.addReferrer(&a);
    EXPECT_TRUE(a.pop(0));
    EXPECT_EQ(slot.renderEntry.context, nullptr);
    {
        LogWatch log;
        // Called directly on the context class for a particle no longer pushed, which has to be
        // refused with a message although the slot has no context left.
        EXPECT_FALSE(ParticleContext::pop(a, slot));
        EXPECT_TRUE(log.asError("Can't pop particle data [a]: push first"));
    }
}

TEST_F(EffectContexts, APushRefusedForAChangedLayerCountUndoesItsRegistration)
{
    ParticleDataSlot& slot = effectSlot("twin");
    // A record of two layers without points, matching the two layers of "twin", so this push is
    // accepted.
    Particle& good = restored("twin", "good", recordOf({{}, {}}));
    ASSERT_TRUE(good.push());
    // A record of one layer for data of two.
    Particle& stale = restored("twin", "stale", recordOf({{}}));
    LogWatch log;
    // The layer counts differ, 1 in the record and 2 in the data. Whatever the push had registered
    // by then must be taken back, which the lists below show.
    EXPECT_FALSE(stale.push());
    EXPECT_TRUE(log.asError("Can't push particle [stale]: particle layers is changed from [1] to [2]"));
    EXPECT_FALSE(stale.hasFlag(particleflags::Pushed));
    EXPECT_EQ(slot.referrers, (std::vector<GameObject*>{&good}));
    ASSERT_NE(contextOf(slot), nullptr);
    EXPECT_EQ(contextOf(slot)->particles, (std::vector<Particle*>{&good}));
    // Removes the last accepted particle, so the next refused push starts with no context at all.
    ASSERT_TRUE(good.pop(0));
    EXPECT_EQ(slot.renderEntry.context, nullptr);
    // Alone, the refused push leaves no context behind.
    EXPECT_FALSE(stale.push());
    // If the refused push kept a context, an empty one would stay registered with nothing left to
    // pop it.
    EXPECT_EQ(slot.renderEntry.context, nullptr);
    EXPECT_TRUE(slot.referrers.empty());
}

TEST_F(EffectContexts, TheReleaseCheckNamesTheParticlesStillListed)
{
    ParticleDataSlot& slot = effectSlot("fire");
    ASSERT_TRUE(fire("first").push());
    ASSERT_TRUE(fire("second").push());
    LogWatch log;
    // The check fails while particles are listed, and it logs each of them with its index in the
    // list, in the order of pushing.
    EXPECT_FALSE(contextOf(slot)->canRelease());
    EXPECT_TRUE(log.asError("Not all particle references release for model [fire]"));
    EXPECT_TRUE(log.saw(" 0) first"));
    EXPECT_TRUE(log.saw(" 1) second"));
}

TEST_F(EffectContexts, EachDrawnLayerInViewIsQueuedUnderItsRenderOrder)
{
    ParticleDataSlot& slot = effectSlot("twin");
    const std::vector<Vector> near = {{0.0f, 0.0f, 0.0f}, {1.0f, 0.0f, 0.0f}};
    // The camera is at z = 10 looking down -z, so a point at z = 20 is behind it.
    const std::vector<Vector> behind = {{0.0f, 0.0f, 20.0f}};
    struct Case {
        const char* name;
        packwriter::ParticleSaveSpec record;
    };
    // The position in this table becomes the particle's index in the context, since the particles
    // are pushed in this order. The expected items below use those indices.
    std::vector<Case> cases = {
        {"both", recordOf({near, near})},
        {"hidden", recordOf({near, near})},
        {"still frame", recordOf({near, near})},
        {"first disabled", recordOf({near, near})},
        {"behind the camera", recordOf({behind, behind})},
        {"second empty", recordOf({near, {}})},
    };
    // Each change is made on the case's own copy of the record: case 1 loses its Shown flag, case
    // 2 becomes a still frame, and case 3 has only its first layer disabled.
    cases[1].record.flags &= ~particleflags::Shown;
    cases[2].record.flags |= particleflags::StillFrame;
    cases[3].record.layers[0].flags &= ~particlelayerflags::Enabled;
    for (const Case& c : cases)
        ASSERT_TRUE(restored("twin", c.name, c.record).push()) << c.name;

    // A single update both tests the particles against the camera and queues what was found.
    context().update(&camera().matrix);
    EXPECT_TRUE(slot.renderEntry.visible);
    // Particles 0, 3 and 5 in view; layer 0 (order 3) of 0 and 5, layer 1
    // (order 7) of 0 and 3. A later item of equal depth goes first.
    EXPECT_EQ(itemsUnder(3, slot), (std::vector<std::pair<int32_t, int32_t>>{{5, 0}, {0, 0}}));
    // Particle 5 is missing here because its second layer has no points, and particle 3 is present
    // because only its first layer is disabled.
    EXPECT_EQ(itemsUnder(7, slot), (std::vector<std::pair<int32_t, int32_t>>{{3, 1}, {0, 1}}));
    EXPECT_TRUE(particles[2]->hasFlag(particleflags::Drawn)) << "a still-frame particle is tested, not queued";
    // Being shown is not enough; with every point behind the camera the particle is not marked as
    // drawn.
    EXPECT_FALSE(particles[4]->hasFlag(particleflags::Drawn));

    // Nothing drawn: the entry is not visible and nothing is queued.
    for (std::size_t i : {0u, 2u, 3u, 5u})
        particles[i]->setVisible(false, true);
    // Particle 1 was hidden from the start and particle 4 is behind the camera, so hiding the
    // other four leaves nothing to draw. The update must clear the earlier items as well as add
    // none.
    context().update(&camera().matrix);
    EXPECT_FALSE(slot.renderEntry.visible);
    EXPECT_TRUE(itemsUnder(3, slot).empty());
    EXPECT_TRUE(itemsUnder(7, slot).empty());
}

// The queueing follows what the visibility test found of each particle, for
// its first layers from the test's notes and for the others from the layers
// themselves: either way each drawn layer is queued once under its order.
TEST_F(EffectContexts, EveryDrawnLayerOfAManyLayeredEffectIsQueued)
{
    ParticleDataSlot& slot = effectSlot("many");
    const std::vector<Vector> near = {{0.0f, 0.0f, 0.0f}};
    // One point in view for each of the 34 layers, so only the two cleared below should be absent
    // from the queue.
    std::vector<std::vector<Vector>> layers(34, near);
    // Empty layers have no visible points: one among the noted, one beyond.
    layers[1].clear();
    layers[33].clear();
    ASSERT_TRUE(restored("many", "shown", recordOf(layers)).push());
    // A second particle of the same effect behind the camera. Its index is 1, so any item of it
    // would show up in the lists compared below.
    ASSERT_TRUE(restored("many", "behind", recordOf(std::vector<std::vector<Vector>>(34, {{0.0f, 0.0f, 20.0f}})))
                    .push());
    // The second round shows that the queue is built anew: items left from the first would appear
    // twice.
    for (int frame = 0; frame < 2; ++frame) {
        context().update(&camera().matrix);
        ASSERT_TRUE(slot.renderEntry.visible);
        for (int32_t k = 0; k < 34; ++k) {
            // Layers 1 and 33 were emptied and expect nothing. Every other layer expects exactly
            // one item, for particle 0.
            const auto expected = k == 1 || k == 33 ? std::vector<std::pair<int32_t, int32_t>>{}
                                                    : std::vector<std::pair<int32_t, int32_t>>{{0, k}};
            EXPECT_EQ(itemsUnder(k, slot), expected) << "frame " << frame << ", layer " << k;
        }
    }
}

TEST_F(EffectContexts, TheRunOfItemsEndsAtAnotherContextsItem)
{
    startDevice();
    // A failed ASSERT inside startDevice() only leaves that helper, so the test has to stop itself
    // here.
    if (HasFatalFailure())
        return;
    ParticleDataSlot& slot = effectSlot("fire");
    Particle& a = fire("a");
    ASSERT_TRUE(a.push());
    // No update of the render context runs in this test, so the visibility of the points is worked
    // out by hand before drawing.
    ASSERT_TRUE(a.testVisibility());
    // Stands for another context's entry in the group. Only its address matters.
    ObjectContextEntry other;
    const auto item = [](ObjectContextEntry* entry, int32_t index, int32_t layer) {
        RenderQueueItem out;
        out.entry = entry;
        out.index = index;
        out.element = layer;
        return out;
    };
    RenderQueueGroup group;
    // Particles past the list and layers past the particle's are stepped over.
    group.items = {item(&slot.renderEntry, 0, 0), item(&slot.renderEntry, 4, 0), item(&slot.renderEntry, 0, 3),
                   item(&other, 0, 0), item(&slot.renderEntry, 0, 0)};
    // The group is built here by hand and not by a queue, so its count is set to match the items.
    group.count = static_cast<int32_t>(group.items.size());
    QuadBatch& batch = GameCore::instance().render().quadBatch();
    // Finishes what the batch holds, so that the use counted below comes from this run alone.
    ASSERT_TRUE(batch.finishPass());
    // Starting at item 0 and stepping by 1, it draws item 0, steps over items 1 and 2, whose
    // particle or layer does not exist, and stops at item 3, which has another entry. The result
    // is the index where the run ended, for the caller to go on from.
    EXPECT_EQ(contextOf(slot)->renderItem(group, 0, 1), 3);
    EXPECT_EQ(batch.used, 6) << "one quad of the one point, once";
    // The same from item 4 backwards: the run takes item 4 and ends at item 3. Forwards from item
    // 4 it ends at 5, one past the last item.
    EXPECT_EQ(contextOf(slot)->renderItem(group, 4, -1), 3);
    EXPECT_EQ(contextOf(slot)->renderItem(group, 4, 1), 5);
}

// The camera at z = 10 looks down -z: a point is in view while it lies well
// before z = 10 and out of it well behind. Points cross over, die and come back
// restored; each record's drawn flag must follow its own point.
TEST_F(EffectContexts, EachPointsVisibleFlagFollowsItThroughMovesDeathsAndRestores)
{
    startDevice();
    if (HasFatalFailure())
        return;
    struct Mover {
        Vector at;
        float speed;
        float invLife;
    };
    // Still, coming into view, leaving it, dying in the first frame, still.
    const std::vector<Mover> movers = {{{0.0f, 0.0f, 0.0f}, 0.0f, 0.1f},
                                       {{0.0f, 0.0f, 25.0f}, -50.0f, 0.1f},
                                       {{0.0f, 0.0f, 0.0f}, 50.0f, 0.1f},
                                       {{1.0f, 0.0f, 0.0f}, 0.0f, 20.0f},
                                       {{-1.0f, 0.0f, 0.0f}, 0.0f, 0.1f}};
    packwriter::ParticleSaveSpec record = recordOf({{}});
    record.flags |= particleflags::Active;
    record.layers[0].emitting = 0;
    for (const Mover& m : movers) {
        packwriter::ParticlePointSpec point = effecttest::pointAt(m.at);
        point.localPosition = point.position;
        point.velocity = {0.0f, 0.0f, m.speed};
        point.invLife = m.invLife;
        record.layers[0].points.push_back(point);
    }
    // Derives the expected flag from where each point is now, so it holds after any number of
    // frames and whatever order the points are in.
    const auto expectFlagsByPlace = [](const Particle& particle, const std::string& when) {
        const ParticleLayer& layer = *particle.layers[0];
        for (std::size_t i = 0; i < layer.points.size(); ++i) {
            const float z = layer.boundsPosition(i).z;
            // Points between 7 and 13 are ruled out: they have a size, so near the eye the sign of
            // the distance alone would not tell whether they are in view.
            ASSERT_TRUE(z < 7.0f || z > 13.0f) << when << ": point " << i << " too near the eye at " << z;
            EXPECT_EQ(layer.points[i].active, z < 10.0f ? 1 : 0) << when << ": point " << i << " at " << z;
        }
    };
    Particle& particle = restored("drift", "drift", record);
    ASSERT_TRUE(particle.push());
    double clock = 1.0;
    // The points are moved and placed before the render context tests them, so the flags read
    // afterwards belong to this frame's places.
    const auto frames = [&](Particle& p, int count) {
        for (int i = 0; i < count; ++i) {
            clock += 0.1;
            CurrentTime time;
            time.game = time.world = time.real = {clock, 0.1, 0.0};
            p.updateFrame(time, 0);
            p.updateRender(time, 0);
            context().update(&camera().matrix);
        }
    };
    // Tests the points exactly as restored, before any frame has moved them.
    context().update(&camera().matrix);
    expectFlagsByPlace(particle, "restored");
    frames(particle, 1);
    // Five points less the one whose life is shorter than the frame. "drift" emits nothing, so
    // none takes its place.
    ASSERT_EQ(particle.layers[0]->pointCount(), 4) << "the short-lived point is gone";
    expectFlagsByPlace(particle, "first frame");
    frames(particle, 3);
    expectFlagsByPlace(particle, "fourth frame");
    // After four frames this point is at z = 5 and the next one at z = 20. Both crossed the eye,
    // one in each direction.
    EXPECT_EQ(particle.layers[0]->points[1].active, 1) << "the point that came into view";
    EXPECT_EQ(particle.layers[0]->points[2].active, 0) << "the point that left it";

    // The live particle is written out and read into a second one, so the next checks start from
    // flags and points that passed through a save.
    MemoryStream saved;
    ASSERT_GT(particle.write(saved), 0);
    particles.push_back(std::make_unique<Particle>("again", &effectSlot("drift")));
    Particle& again = *particles.back();
    auto stream = scenetest::streamOf(scenetest::bytesOf(saved));
    ASSERT_GT(again.read(*stream), 0);
    // The first particle leaves before the second is pushed, so only the restored one is listed.
    ASSERT_TRUE(particle.pop(0));
    ASSERT_TRUE(again.push());
    // Every flag is turned to the wrong value, 0 to 1 and anything else to 0. The update must work
    // each one out again; trusting a restored flag would fail for every point.
    for (ParticleRecord& point : again.layers[0]->points)
        point.active = point.active != 0 ? 0 : 1;
    context().update(&camera().matrix);
    expectFlagsByPlace(again, "restored again");
    frames(again, 1);
    expectFlagsByPlace(again, "a frame after the restore");
}

// The pass that places the points answers each one's drawn flag for the
// camera's view of that moment; a camera moved or turned before the visibility
// test must be asked again, and an unchanged one keeps the answers.
TEST_F(EffectContexts, DrawnFlagsFollowTheCameraMovedBetweenPlacingAndTesting)
{
    startDevice();
    if (HasFatalFailure())
        return;
    // Two still points before the eye at z = 10 and two behind it, long-lived.
    packwriter::ParticleSaveSpec record = recordOf({{}});
    record.flags |= particleflags::Active;
    record.layers[0].emitting = 0;
    // Two points at z = 0 and 2 and two at z = 20 and 18, well away from the eye at 10. With an
    // inverse life of 0.01 they last 100 seconds, longer than all the cases together.
    for (const Vector at : {Vector{0.0f, 0.0f, 0.0f}, Vector{0.5f, 0.0f, 2.0f}, Vector{0.0f, 0.0f, 20.0f},
                            Vector{-0.5f, 0.0f, 18.0f}}) {
        packwriter::ParticlePointSpec point = effecttest::pointAt(at);
        point.localPosition = point.position;
        point.invLife = 0.01f;
        record.layers[0].points.push_back(point);
    }
    struct Case {
        const char* what;
        Vector eye;
        Vector look;
        // Whether the points before z = 10 and those behind it are drawn.
        uint8_t before;
        uint8_t behind;
    };
    // The eye at z = 30 looking down -z has all four points ahead of it, and so has the eye at z =
    // -5 looking up +z. Turning round at z = 10 swaps the two pairs.
    const Case cases[] = {
        {"unchanged", {0.0f, 0.0f, 10.0f}, {0.0f, 0.0f, -1.0f}, 1, 0},
        {"turned around", {0.0f, 0.0f, 10.0f}, {0.0f, 0.0f, 1.0f}, 0, 1},
        {"moved behind the far points", {0.0f, 0.0f, 30.0f}, {0.0f, 0.0f, -1.0f}, 1, 1},
        {"moved before the near points, turned", {0.0f, 0.0f, -5.0f}, {0.0f, 0.0f, 1.0f}, 1, 1},
    };
    // The clock runs on through all cases, so time never goes back for the camera or the game.
    double clock = 1.0;
    for (const Case& c : cases) {
        Particle& particle = restored("drift", c.what, record);
        ASSERT_TRUE(particle.push()) << c.what;
        // Puts the camera back to the starting view, since the previous case left it moved.
        camera().setMatrix(cameratest::looking({0.0f, 0.0f, 10.0f}, {0.0f, 0.0f, -1.0f}), at(clock));
        // Two ordinary frames first, so the flags hold settled answers for the starting view
        // before the camera changes.
        for (int frame = 0; frame < 2; ++frame) {
            clock += 0.1;
            const CurrentTime time = at(clock, 0.1);
            particle.updateFrame(time, 0);
            particle.updateRender(time, 0);
            context().update(&camera().matrix);
        }
        clock += 0.1;
        const CurrentTime time = at(clock, 0.1);
        // The points are placed while the camera still has the starting view, and the camera moves
        // only afterwards. The order matters: moving it first would let the placing pass see the
        // new view and nothing would be left to ask again.
        particle.updateRender(time, 0);
        camera().setMatrix(cameratest::looking(c.eye, c.look), time);
        context().update(&camera().matrix);
        const ParticleLayer& layer = *particle.layers[0];
        ASSERT_EQ(layer.pointCount(), 4) << c.what;
        // The expectation is chosen by where the point is, not by its index, so the order of the
        // points does not matter.
        for (std::size_t i = 0; i < layer.points.size(); ++i) {
            const bool before = layer.boundsPosition(i).z < 10.0f;
            EXPECT_EQ(layer.points[i].active, before ? c.before : c.behind) << c.what << ": point " << i;
        }
        // Every case leaves at least two points in view, so the particle as a whole is drawn.
        EXPECT_TRUE(particle.hasFlag(particleflags::Drawn)) << c.what;
        // Popped so that the next case has the context to itself.
        ASSERT_TRUE(particle.pop(0)) << c.what;
    }
}

TEST_F(EffectContexts, SpritesAreVisibleOnlyThroughTheTwoDimensionalView)
{
    SpriteDataSlot& slot = spriteSlot("board");
    // The sprite is shown so that its data has a context to ask.
    shownSprite("board", "picture");
    ASSERT_NE(slot.renderEntry.context, nullptr);
    GameCore& core = GameCore::instance();
    struct Case {
        const char* what;
        uint32_t source;
        int32_t mode;
        uint32_t state;
        bool visible;
    };
    // The camera's source is looked at first: the sprite source shows sprites even in mode 5, and
    // a camera on its own matrix hides them even in mode 9. Only a camera that follows the mode
    // depends on it, and then a running camera stack hides the sprites in mode 9 too.
    const Case cases[] = {
        {"the 2D sprite source", camerasource::Sprite2d, 5, 0, true},
        {"its own matrix", camerasource::Own, 9, 0, false},
        {"following the 2d mode", camerasource::FollowMode, 9, 0, true},
        {"following a running camera stack", camerasource::FollowMode, 9, stateflags::CameraStackActive, false},
        {"following another mode", camerasource::FollowMode, 5, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        camera().source = c.source;
        core.cameraMode() = c.mode;
        core.stateFlags() = c.state;
        EXPECT_EQ(slot.renderEntry.context->isVisible(), c.visible);
    }
    // Goes back to the source that shows sprites, so that the missing scene is the only reason
    // left for the answer to be false.
    camera().source = camerasource::Sprite2d;
    core.saveGame().setCurrentScene(nullptr);
    EXPECT_FALSE(slot.renderEntry.context->isVisible()) << "no current scene";
    // The scene is made current again before the fixture tears down.
    core.saveGame().setCurrentScene(scene.get());
}

TEST(RenderQueueGroups, ItemsOfOneDepthGoInTheReverseOfTheirAdding)
{
    RenderQueue queue;
    // A thousand items of equal depth, numbered as they are added, so a sort that leaves equal
    // items in arbitrary order would be noticed; a handful might come out right by chance.
    for (int32_t value = 0; value < 1000; ++value)
        queue.add(0, RenderQueueItem{nullptr, 0.0f, nullptr, value});
    // Added last but with a greater depth. It must end behind the others, so the reversal applies
    // only within one depth.
    queue.add(0, RenderQueueItem{nullptr, 1.0f, nullptr, -1});
    const RenderQueueGroup& group = queue.groups().front();
    ASSERT_EQ(group.count, 1001);
    // Index 0 holds 999, the last item added at depth 0, and index 999 holds 0.
    for (int32_t i = 0; i < 1000; ++i)
        ASSERT_EQ(group.items[static_cast<std::size_t>(i)].value, 999 - i);
    EXPECT_EQ(group.items.back().value, -1);
}

} // namespace
