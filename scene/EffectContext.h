#pragma once
// The render-context side of particles and sprites: one context per particle
// or sprite data resource, made when the first object of that data is pushed
// and released with the pop of the last, listing those objects in push order.
// A particle context tests its particles' visibility, queues one item per
// drawn layer of each particle in view and draws its runs of items; a sprite
// context only tells whether the 2D view shows one of its sprites.

#include <cstdint>
#include <vector>

#include "render/RenderContext.h"

class Particle;
class ParticleDataSlot;
class Sprite;
class SpriteDataSlot;

class ParticleContext final : public ObjectContext {
public:
    explicit ParticleContext(ParticleDataSlot& data) : data_(data) {}

    // Registers the particle in the slot's references and in the slot's
    // context (made by the first push) and flags it pushed; false (logged,
    // nothing changed) while the render context is locked, for a pushed
    // particle, an invalid slot not allocated or a particle already registered.
    static bool push(ParticleDataSlot& data, Particle& particle);
    // The reverse; the context goes with the last particle. False (logged)
    // while locked, for a particle not pushed or missing from the references.
    static bool pop(Particle& particle, ParticleDataSlot& data);
    // Out of the references and the context's list whatever its flags say,
    // without a message: what a particle being destroyed does last.
    static void forget(Particle& particle, ParticleDataSlot& data);

    static constexpr int32_t Kind = 2;
    int32_t kind() const override { return Kind; }
    // Queue 0 gets, layer by layer, an item for each drawn particle whose layer
    // is enabled with visible points, keyed by the layer's render order plus
    // the particle's sort key; nothing while the entry is not visible or the
    // data cannot be had.
    void update(RenderContext& context, const Matrix43& camera) override;
    // Every listed particle runs its visibility test; true when one is drawn.
    bool isVisible() override;
    // Draws the run of this context's items from `index`; returns the first
    // index of another context or past the group.
    int32_t renderItem(const RenderQueueGroup& group, int32_t index, int32_t direction) override;
    void renderDepth() override {}
    void renderTopDown(int32_t, int32_t, int32_t) override {}
    // True with no particle listed; otherwise names the particles still listed.
    bool canRelease() override;

    // Asks for what the updates of the particles listed after `particle` read
    // first, the nearer ones further along the stages of
    // Particle::prefetchStage. A scene updates the particles of one effect
    // mostly in the order they were pushed, and an update begins with a chain
    // of reads (the particle, its layer list, its layers, their points) each
    // of which waits for the one before when none was asked for.
    void prefetchFollowing(Particle& particle) const;

    // In push order; not owned.
    std::vector<Particle*> particles;

private:
    // Asks for the stages of the particles of the items ahead of `index`.
    void prefetchItems(const RenderQueueGroup& group, int32_t index, int32_t direction) const;
    // Whether the queueing takes layer `layer` of `particle`.
    static bool queues(const Particle& particle, int32_t layer);

    ParticleDataSlot& data_;
    // What the visibility test found of each listed particle, in list order,
    // for the queueing that follows it: the layers it queues (bit k for layer
    // k, of the first LayersNoted) and its sort key, so that the queueing reads
    // this list instead of every particle and its layers once per layer. Good
    // for the one update after the test.
    static constexpr int32_t LayersNoted = 32;
    struct Queued {
        uint32_t layers = 0;
        int32_t sortKey = 0;
    };
    std::vector<Queued> queued_;
    bool queuedFresh_ = false;
};

class SpriteContext final : public ObjectContext {
public:
    // The context holds nothing of its slot: the sprites know their data.
    explicit SpriteContext(SpriteDataSlot&) {}

    // As for particles, with the sprite's messages and its pushed flag.
    static bool push(SpriteDataSlot& data, Sprite& sprite);
    static bool pop(Sprite& sprite, SpriteDataSlot& data);
    static void forget(Sprite& sprite, SpriteDataSlot& data);

    int32_t kind() const override { return 5; }
    // Sprites queue nothing: what draws them is the 2D view.
    void update(RenderContext&, const Matrix43&) override {}
    // Only while the current scene's camera takes its view from the 2D sprite:
    // true when a listed sprite is shown.
    bool isVisible() override;
    // Steps over the item.
    int32_t renderItem(const RenderQueueGroup&, int32_t index, int32_t direction) override { return index + direction; }
    void renderDepth() override {}
    void renderTopDown(int32_t, int32_t, int32_t) override {}
    bool canRelease() override { return true; }

    // In push order; not owned.
    std::vector<Sprite*> sprites;
};
