#pragma once
// The render-context side of the models built on one model data: one context
// per model data, made when its first model is pushed and released with its
// last, listing those models. Each frame it queues an item per usable material
// subset of each model in view (one per instance group for instanced elements),
// whole-element items for elements at their texture level and the shadow
// items of shadow receivers, and hands its runs of items to the models to draw.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "render/RenderContext.h"

class Model;
class ModelDataSlot;
class Q7ModelDefault;

class ModelContext final : public ObjectContext {
public:
    explicit ModelContext(ModelDataSlot& data) : data_(data) {}

    // The key of shadow items, in queue 0.
    static constexpr int32_t ShadowKey = 100;

    int32_t kind() const override { return 1; }
    // Queues this frame's items while the entry is visible and the data ready.
    void update(RenderContext& context, const Matrix43& camera) override;
    // True when a model of the list is visible this frame; every model is asked.
    bool isVisible() override;
    // Draws the run of this context's items from `index` (only steps over it
    // while the data is not ready); returns the first index of another context
    // or past the group.
    int32_t renderItem(const RenderQueueGroup& group, int32_t index, int32_t direction) override;
    // The depth pass of every eligible element of the models in the PVS that
    // is not reflective, level by level, then once per instance group.
    void renderDepth() override;
    // The rain-map pass of every shown element, with the header loaded only.
    void renderTopDown(int32_t, int32_t, int32_t) override;
    // True with no model listed; otherwise names the models still listed.
    bool canRelease() override;

    // The default model data, loaded and allocated when it is not yet; none when
    // that fails or the data is of another kind.
    Q7ModelDefault* readyData();

    std::vector<Model*> models;

private:
    // The items of one kind queued together: they take the smallest distance
    // among them (at most 10000) as their depth, and go into the queue as runs
    // of one queue and key, each run in one insert. The items of a batch share
    // their element, level and subset, so it keeps only what differs: each is
    // made once, in the queue.
    struct QueueBatch {
        struct Item {
            int32_t index;
            float distance;
        };
        struct Run {
            int32_t queue;
            int32_t key;
            std::size_t count;
        };
        void add(int32_t queue, int32_t key, int32_t index, float distance);
        // Queues the items, made from `shared` (its entry, element, level and
        // subset), and empties the batch.
        void queueInto(RenderContext& context, const RenderQueueItem& shared);

        std::vector<Item> items;
        std::vector<Run> runs;
        float depth = 10000.0f;
    };

    // The model's items for its elements' current levels, into their batches.
    void batchModel(Q7ModelDefault& data, int32_t index, const Vector& eye);
    // One element's items at one level: per subset its instance groups' and its
    // single models' batches, then the whole-element batch.
    void queueElement(RenderContext& context, Q7ModelDefault& data, int32_t element, int32_t lod, const Vector& eye);
    void drawItem(Q7ModelDefault& data, const RenderQueueItem& item);

    ModelDataSlot& data_;
    // The places in `models` of those the last visibility walk left in view,
    // in order, and the count of visibility updates after it. While known and
    // no model's visibility was updated since, the queueing that follows the
    // walk in the same frame reads only these models (the others, asleep or
    // out of view, would each cost a miss).
    std::vector<std::size_t> inView_;
    uint64_t inViewAfter_ = 0;
    bool inViewKnown_ = false;
    // The batches of every level, element and subset (then the whole-element
    // batch) from batchStart_ of (level, element); kept between frames.
    std::vector<QueueBatch> batches_;
    std::vector<std::size_t> batchStart_;
    QueueBatch groups_;
};

class ScriptVariable;

// Fills the slot's level-of-detail ranges from the "levelofdetails" group of the
// global script variables (`globals`, none when they are not loaded) that names
// the slot's model data: the "ffp_" names with `fixedPipeline`. Given ranges are
// squared; the others stay -1.
void loadLodRanges(ModelDataSlot& slot, const ScriptVariable* globals, bool fixedPipeline);
