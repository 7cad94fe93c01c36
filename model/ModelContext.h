#pragma once
// The render-context side of the models built on one model data: one context
// per model data, made when its first model is pushed and released with its
// last, listing those models. Its items are drawn by the models' render passes;
// until those exist it queues and draws nothing and only steps over its items.

#include <cstdint>
#include <vector>

#include "render/RenderContext.h"

class Model;
class ModelDataSlot;
class Q7ModelDefault;

class ModelContext final : public ObjectContext {
public:
    explicit ModelContext(ModelDataSlot& data) : data_(data) {}

    int32_t kind() const override { return 1; }
    void update(RenderContext& context, const Matrix43& camera) override;
    // True when a model of the list is visible this frame; every model is asked.
    bool isVisible() override;
    // Steps over the run of this context's items from `index`.
    int32_t renderItem(const RenderQueueGroup& group, int32_t index, int32_t direction) override;
    void renderDepth() override;
    void renderTopDown(int32_t, int32_t, int32_t) override {}
    // True with no model listed; otherwise names the models still listed.
    bool canRelease() override;

    // The default model data, loaded and allocated when it is not yet; none when
    // that fails or the data is of another kind.
    Q7ModelDefault* readyData();

    std::vector<Model*> models;

private:
    ModelDataSlot& data_;
};

class ScriptVariable;

// Fills the slot's level-of-detail ranges from the "levelofdetails" group of the
// global script variables (`globals`, none when they are not loaded) that names
// the slot's model data: the "ffp_" names with `fixedPipeline`. Given ranges are
// squared; the others stay -1.
void loadLodRanges(ModelDataSlot& slot, const ScriptVariable* globals, bool fixedPipeline);
