#include "model/ModelContext.h"

#include <algorithm>
#include <cstddef>
#include <string>

#include "core/Logger.h"
#include "core/Prefetch.h"
#include "model/MeshInstance.h"
#include "model/Model.h"
#include "model/ModelDataManager.h"
#include "model/ModelScene.h"
#include "model/Q7ModelDefault.h"
#include "render/Material.h"
#include "render/RenderCore.h"
#include "render/VideoSystem.h"
#include "script/ScriptVariable.h"

Q7ModelDefault* ModelContext::readyData()
{
    auto& entry = data_.entry;
    if (!entry.has(ResourceEntryBase::allocated)) {
        if (entry.has(ResourceEntryBase::unavailable))
            return nullptr;
        if (!entry.has(ResourceEntryBase::headerLoaded) && !entry.loadHeader())
            return nullptr;
        if (!entry.allocate())
            return nullptr;
    }
    return entry.data ? entry.data->defaultModel() : nullptr;
}

namespace {

// Shown, active and in view this frame.
bool eligible(const Model& model)
{
    return model.hasFlag(modelflag::InView) && model.isShownAndActive();
}

// The model's element at `lod`, when its levels are pushed and it is in view.
const ModelElement* eligibleElement(const Model& model, int32_t element, int32_t lod)
{
    if (element < 0 || static_cast<std::size_t>(element) >= model.elements.size())
        return nullptr;
    const ModelElement& state = *model.elements[static_cast<std::size_t>(element)];
    const bool ok = state.has(elementstate::Allocated) && state.has(elementstate::InView) && state.lod == lod;
    return ok ? &state : nullptr;
}

// The element's material of `subset` at `lod`, when it is ready for the queue.
const Material* usableMaterial(const ModelElement& element, int32_t lod, int32_t subset)
{
    const auto& materials = element.lods[static_cast<std::size_t>(lod)].materials;
    if (subset < 0 || static_cast<std::size_t>(subset) >= materials.size())
        return nullptr;
    const Material& material = *materials[static_cast<std::size_t>(subset)];
    return material.ready() ? &material : nullptr;
}

// The frame walks every model of the context in each of its passes, and with
// hundreds of models their state no longer stays in cache from one pass to
// the next. Each pass asks ahead for the lines the coming models will read, a
// step of the chain (model, element list, element, material list, material)
// per model or item ahead, so that their misses overlap the current one's work.
void contextPrefetch(const void* address)
{
    prefetch::line<true>(address);
}

// What a pass reads of each model besides its first line (its flag words,
// visible-set entry, scene and element list, with the vtable pointers).
enum class ModelLines {
    // Nothing more: the queueing.
    FlagLine,
    // The line of its link: the visibility update of a model whose elements
    // it walks, which also reads each element's list of subset boxes.
    Link,
    // The lines of its model data, scale and world matrix: the drawing that
    // places it.
    Placement,
};

void contextPrefetchModel(const Model& model, ModelLines lines)
{
    contextPrefetch(&model.flags);
    if (lines == ModelLines::Placement) {
        contextPrefetch(&model.scale);
        prefetch::lines<true>(&model.world);
    }
}

void contextPrefetchElementList(const Model& model)
{
    if (!model.elements.empty())
        contextPrefetch(model.elements.data());
}

void contextPrefetchElements(const Model& model)
{
    for (const auto& element : model.elements)
        contextPrefetch(element.get());
}

// The material list of each element's current level, and with `boxes` the
// line of the level's list of subset boxes that the view tests read.
void contextPrefetchMaterialLists(const Model& model, bool boxes)
{
    for (const auto& element : model.elements) {
        if (element->lod < 0 || element->lod >= ModelElement::LevelCount)
            continue;
        const ModelElementLod& level = element->lods[static_cast<std::size_t>(element->lod)];
        if (!level.materials.empty())
            contextPrefetch(level.materials.data());
        if (boxes)
            contextPrefetch(&level.boxes);
    }
}

// What the drawing of a subset reads of its material. The shader passes read
// its leading lines (flags, view flag, sphere, header, colours) up to the
// animation values. The fixed-pipeline passes read fewer: the lines of the
// flags, modes, fog factor and fill colour, of the header's environment,
// overlay and sides, and of the ambient colour (a line asked for and never
// read would take the place of one that is read; one asked for twice costs a
// single request). Both read the line of the main texture slot's handler and
// address modes.
void contextPrefetchMaterial(const Material& material, bool fixedPipeline)
{
    if (fixedPipeline) {
        contextPrefetch(&material.flags);
        contextPrefetch(&material.fillColor);
        contextPrefetch(&material.header.environment);
        contextPrefetch(&material.header.sides);
        contextPrefetch(&material.colors[Material::Ambient]);
    } else {
        constexpr std::ptrdiff_t Line = 64;
        const auto* first = reinterpret_cast<const char*>(&material);
        const auto* last = reinterpret_cast<const char*>(&material.animationFps);
        for (std::ptrdiff_t offset = 0; offset <= last - first; offset += Line)
            contextPrefetch(first + offset);
    }
    const TextureHandlerRef& slot = material.slots[Material::DiffuseSlot];
    contextPrefetch(&slot.handler);
}

// The line of the flags and view flag of each material of the elements'
// current levels, which the visibility update reads, and with `sphere` the
// line of its bounding sphere, which the queueing reads too.
void contextPrefetchMaterials(const Model& model, bool sphere)
{
    for (const auto& element : model.elements) {
        if (element->lod < 0 || element->lod >= ModelElement::LevelCount)
            continue;
        for (const auto& material : element->lods[static_cast<std::size_t>(element->lod)].materials) {
            contextPrefetch(&material->flags);
            if (sphere)
                contextPrefetch(&material->sphereCentre);
        }
    }
}

// One step of the chain for each of the next models of a pass, `at(n)`
// being the model n places ahead of the current one (null past the end), two
// models apart (a model outside every visible area is passed too quickly for
// a lead of one): the nearest gets its materials when it has flag `seen`, the
// next ones their elements when the pass will walk them (`walksElements`: a
// model outside every visible area reads none) and then the line of its link
// that the visibility update reads, the farthest its first line.
template <class Ahead>
void contextPrefetchAhead(const Ahead& at, uint32_t seen, bool (*walksElements)(const Model&), ModelLines lines)
{
    if (const Model* model = at(2); model && model->hasFlag(seen))
        contextPrefetchMaterials(*model, lines == ModelLines::FlagLine);
    if (const Model* model = at(4); model && model->hasFlag(seen))
        contextPrefetchMaterialLists(*model, lines == ModelLines::Link);
    if (const Model* model = at(6); model && walksElements(*model))
        contextPrefetchElements(*model);
    if (const Model* model = at(8); model && walksElements(*model)) {
        contextPrefetchElementList(*model);
        if (lines == ModelLines::Link)
            contextPrefetch(&model->link.target);
    }
    if (const Model* model = at(10))
        contextPrefetchModel(*model, ModelLines::FlagLine);
}

// The model `ahead` places after `index` in `models`, null past the end.
auto modelsAhead(const std::vector<Model*>& models, std::size_t index)
{
    return [&models, index](std::size_t ahead) -> const Model* {
        return index + ahead < models.size() ? models[index + ahead] : nullptr;
    };
}

// The queueing walks the elements of a model in view; the visibility update
// those of a model seen last frame or whose elements hold state to clear.
bool queueWalksElements(const Model& model)
{
    return model.hasFlag(modelflag::InView);
}
bool visibilityWalksElements(const Model& model)
{
    return model.hasFlag(modelflag::PotentiallyVisible) || !model.elementsQuiet();
}

} // namespace

void ModelContext::QueueBatch::add(int32_t queue, int32_t key, int32_t index, float distance)
{
    items.push_back({index, distance});
    if (runs.empty() || runs.back().queue != queue || runs.back().key != key)
        runs.push_back({queue, key, 0});
    ++runs.back().count;
    depth = std::min(depth, distance);
}

void ModelContext::QueueBatch::queueInto(RenderContext& context, const RenderQueueItem& shared)
{
    RenderQueueItem prototype = shared;
    prototype.depth = depth;
    std::size_t first = 0;
    for (const Run& run : runs) {
        const Item* from = items.data() + first;
        context.queue(run.queue).addRun(run.key, prototype, run.count, [from](std::size_t i, RenderQueueItem& item) {
            item.index = from[i].index;
            item.distance = from[i].distance;
        });
        first += run.count;
    }
    items.clear();
    runs.clear();
    depth = 10000.0f;
}

void ModelContext::update(RenderContext& context, const Matrix43& camera)
{
    Q7ModelDefault* data = readyData();
    if (!data || !data_.renderEntry.visible) {
        inViewKnown_ = false;
        return;
    }
    const Vector eye = camera.translation();
    // One batch per level, element and subset of the data, and one per level
    // and element for the whole-element items: the models are walked once,
    // each filling the batches of its elements' current levels in model order.
    batchStart_.assign(static_cast<std::size_t>(ModelElement::LevelCount) * data->elements.size() + 1, 0);
    std::size_t count = 0;
    for (int32_t lod = 0; lod < ModelElement::LevelCount; ++lod) {
        for (std::size_t element = 0; element < data->elements.size(); ++element) {
            batchStart_[static_cast<std::size_t>(lod) * data->elements.size() + element] = count;
            count += data->elements[element]->lods[static_cast<std::size_t>(lod)].ranges.size() + 1;
        }
    }
    batchStart_.back() = count;
    if (batches_.size() < count)
        batches_.resize(count);
    // Another visibility update since the walk may have brought a model into view.
    if (inViewKnown_ && Model::visibilityUpdateCount() == inViewAfter_) {
        // Only the models the visibility walk left in view can be queued.
        for (std::size_t n = 0; n < inView_.size(); ++n) {
            const auto ahead = [this, n](std::size_t k) -> const Model* {
                return n + k < inView_.size() ? models[inView_[n + k]] : nullptr;
            };
            contextPrefetchAhead(ahead, modelflag::InView, queueWalksElements, ModelLines::FlagLine);
            batchModel(*data, static_cast<int32_t>(inView_[n]), eye);
        }
    } else {
        for (std::size_t i = 0; i < models.size(); ++i) {
            contextPrefetchAhead(modelsAhead(models, i), modelflag::InView, queueWalksElements, ModelLines::FlagLine);
            batchModel(*data, static_cast<int32_t>(i), eye);
        }
    }
    inViewKnown_ = false;
    for (int32_t lod = 0; lod < ModelElement::LevelCount; ++lod) {
        for (std::size_t element = 0; element < data->elements.size(); ++element)
            queueElement(context, *data, static_cast<int32_t>(element), lod, eye);
    }
    RenderCore* render = data_.entry.owner;
    if (!render)
        return;
    const StreamDevice device = render->streamDevice();
    if (device.fixedPipeline || device.shaderLevel == 0 || render->video().settingsInForce().shadows == 0)
        return;
    for (std::size_t i = 0; i < models.size(); ++i) {
        if (!models[i]->hasFlag(modelflag::ShadowReceiver))
            continue;
        RenderQueueItem item;
        item.entry = &data_.renderEntry;
        item.index = static_cast<int32_t>(i);
        context.queue(0).add(ShadowKey, item);
    }
}

void ModelContext::batchModel(Q7ModelDefault& data, int32_t index, const Vector& eye)
{
    const Model& model = *models[static_cast<std::size_t>(index)];
    if (!eligible(model))
        return;
    const std::size_t elementCount = std::min(model.elements.size(), data.elements.size());
    for (std::size_t e = 0; e < elementCount; ++e) {
        const ModelElement& state = *model.elements[e];
        const int32_t lod = state.lod;
        if (lod < 0 || lod >= ModelElement::LevelCount || !eligibleElement(model, static_cast<int32_t>(e), lod) ||
            state.has(elementstate::StaticInstance))
            continue;
        const std::size_t first = batchStart_[static_cast<std::size_t>(lod) * data.elements.size() + e];
        const Q7Mesh& mesh = data.elements[e]->lods[static_cast<std::size_t>(lod)];
        if (state.has(elementstate::TextureLevel)) {
            const auto& materials = state.lods[static_cast<std::size_t>(lod)].materials;
            if (materials.empty())
                continue;
            batches_[first + mesh.ranges.size()].add(1, 0, index, materials.front()->queueDistance(eye));
            continue;
        }
        for (std::size_t range = 0; range < mesh.ranges.size(); ++range) {
            const Material* material = usableMaterial(state, lod, static_cast<int32_t>(range));
            if (!material)
                continue;
            batches_[first + range].add(material->queueIndex(), material->queueKey() + state.keyOffset, index,
                                        material->queueDistance(eye));
        }
    }
}

void ModelContext::queueElement(RenderContext& context, Q7ModelDefault& data, int32_t element, int32_t lod,
                                const Vector& eye)
{
    Q7Mesh& mesh = data.elements[static_cast<std::size_t>(element)]->lods[static_cast<std::size_t>(lod)];
    const std::size_t first =
        batchStart_[static_cast<std::size_t>(lod) * data.elements.size() + static_cast<std::size_t>(element)];
    RenderQueueItem item;
    item.entry = &data_.renderEntry;
    item.element = element;
    item.lod = lod;
    for (std::size_t range = 0; range < mesh.ranges.size(); ++range) {
        const auto subset = static_cast<int32_t>(range);
        for (std::size_t g = 0; g < mesh.instanceGroups.size(); ++g) {
            for (const MeshInstanceGroup::Member& member : mesh.instanceGroups[g]->members) {
                const auto* model = dynamic_cast<const Model*>(member.model);
                const ModelElement* state = model && eligible(*model) ? eligibleElement(*model, element, lod) : nullptr;
                const Material* material =
                    state && state->has(elementstate::StaticInstance) ? usableMaterial(*state, lod, subset) : nullptr;
                if (!material)
                    continue;
                groups_.add(material->queueIndex(), material->queueKey() + state->keyOffset,
                            -1 - static_cast<int32_t>(g), material->queueDistance(eye));
                break;
            }
        }
        item.subset = subset;
        groups_.queueInto(context, item);
        batches_[first + range].queueInto(context, item);
    }
    item.subset = -1;
    batches_[first + mesh.ranges.size()].queueInto(context, item);
}

bool ModelContext::isVisible()
{
    bool visible = false;
    inView_.clear();
    const std::size_t count = models.size();
    const uint64_t updatesBefore = Model::visibilityUpdateCount();
    for (std::size_t i = 0; i < models.size(); ++i) {
        // Seen last frame: likely seen again, its materials tested.
        contextPrefetchAhead(modelsAhead(models, i), modelflag::PotentiallyVisible, visibilityWalksElements,
                             ModelLines::Link);
        visible = models[i]->updateVisibility() || visible;
        if (models[i]->hasFlag(modelflag::InView))
            inView_.push_back(i);
    }
    // Only this walk updated the visibility of models, each once, and the list
    // kept its models: a model left out is not in view until it is updated again.
    inViewAfter_ = Model::visibilityUpdateCount();
    inViewKnown_ = models.size() == count && inViewAfter_ - updatesBefore == count;
    return visible;
}

namespace {

// One step of the chain for each of the next subset items of the run after
// `index` (in `direction`), two items apart: the nearest gets its material,
// the farthest its model's own lines.
void contextPrefetchItems(const std::vector<Model*>& models, const RenderQueueGroup& group,
                          const ObjectContextEntry* entry, int32_t index, int32_t direction, bool fixedPipeline)
{
    constexpr int32_t Steps = 5;
    for (int32_t ahead = 1; ahead <= Steps; ++ahead) {
        const int32_t at = index + 2 * ahead * direction;
        if (at < 0 || at >= group.count)
            return;
        const RenderQueueItem& item = group.items[static_cast<std::size_t>(at)];
        if (item.entry != entry)
            return;
        if (item.index < 0 || static_cast<std::size_t>(item.index) >= models.size())
            continue;
        const Model& model = *models[static_cast<std::size_t>(item.index)];
        if (ahead == Steps) {
            contextPrefetchModel(model, ModelLines::Placement);
            continue;
        }
        if (ahead == Steps - 1) {
            contextPrefetchElementList(model);
            continue;
        }
        if (item.element < 0 || static_cast<std::size_t>(item.element) >= model.elements.size())
            continue;
        const ModelElement& element = *model.elements[static_cast<std::size_t>(item.element)];
        if (ahead == Steps - 2) {
            contextPrefetch(&element);
            contextPrefetch(&element.lights);
            continue;
        }
        if (element.lod < 0 || element.lod >= ModelElement::LevelCount)
            continue;
        const auto& materials = element.lods[static_cast<std::size_t>(element.lod)].materials;
        if (item.subset < 0 || static_cast<std::size_t>(item.subset) >= materials.size())
            continue;
        if (ahead == Steps - 3)
            contextPrefetch(materials.data() + item.subset);
        else
            contextPrefetchMaterial(*materials[static_cast<std::size_t>(item.subset)], fixedPipeline);
    }
}

} // namespace

int32_t ModelContext::renderItem(const RenderQueueGroup& group, int32_t index, int32_t direction)
{
    Q7ModelDefault* data = readyData();
    // The subsets draw in the fixed pipeline at details 0.
    RenderCore* render = data_.entry.owner;
    const bool fixedPipeline = render && render->video().settingsInForce().details == 0;
    while (index >= 0 && index < group.count) {
        const RenderQueueItem& item = group.items[static_cast<std::size_t>(index)];
        if (item.entry != &data_.renderEntry)
            break;
        contextPrefetchItems(models, group, &data_.renderEntry, index, direction, fixedPipeline);
        index += direction;
        if (data)
            drawItem(*data, item);
    }
    return index;
}

void ModelContext::drawItem(Q7ModelDefault& data, const RenderQueueItem& item)
{
    if (item.index >= 0) {
        if (static_cast<std::size_t>(item.index) >= models.size())
            return;
        Model& model = *models[static_cast<std::size_t>(item.index)];
        if (item.element < 0) {
            if (ModelScene* scene = model.scene())
                scene->renderModelShadowCasters(model);
        } else if (item.subset < 0 && item.lod >= 0) {
            model.drawElementTextureLevel(item.element);
        } else {
            model.renderElement(item.element, item.distance, item.subset, -1);
        }
        return;
    }
    // An instance group of the element's level: drawn through its first model.
    if (item.element < 0 || static_cast<std::size_t>(item.element) >= data.elements.size() || item.lod < 0 ||
        item.lod >= ModelElement::LevelCount)
        return;
    const Q7Mesh& mesh =
        data.elements[static_cast<std::size_t>(item.element)]->lods[static_cast<std::size_t>(item.lod)];
    const auto group = static_cast<std::size_t>(-1 - static_cast<int64_t>(item.index));
    if (group >= mesh.instanceGroups.size() || mesh.instanceGroups[group]->members.empty())
        return;
    const MeshInstanceGroup::Member& first = mesh.instanceGroups[group]->members.front();
    if (auto* model = dynamic_cast<Model*>(first.model))
        model->renderElement(first.elementIndex, 0.0f, item.subset, static_cast<int32_t>(group));
}

void ModelContext::renderDepth()
{
    Q7ModelDefault* data = readyData();
    if (!data)
        return;
    for (int32_t lod = 0; lod < ModelElement::LevelCount; ++lod) {
        for (std::size_t e = 0; e < data->elements.size(); ++e) {
            const auto element = static_cast<int32_t>(e);
            bool drawn = false;
            for (Model* model : models) {
                const ModelElement* state =
                    eligible(*model) && model->inPvs() ? eligibleElement(*model, element, lod) : nullptr;
                if (!state || state->has(elementstate::Reflective))
                    continue;
                model->drawElementDepth(element, -1);
                drawn = true;
            }
            const Q7Mesh& mesh = data->elements[e]->lods[static_cast<std::size_t>(lod)];
            for (std::size_t g = 0; drawn && g < mesh.instanceGroups.size(); ++g) {
                const auto& members = mesh.instanceGroups[g]->members;
                const bool seen = std::any_of(members.begin(), members.end(), [&](const auto& member) {
                    const auto* model = dynamic_cast<const Model*>(member.model);
                    const ModelElement* state = model ? eligibleElement(*model, member.elementIndex, lod) : nullptr;
                    return state != nullptr;
                });
                if (auto* first = members.empty() ? nullptr : dynamic_cast<Model*>(members.front().model); seen && first)
                    first->drawElementDepth(members.front().elementIndex, static_cast<int32_t>(g));
            }
        }
    }
}

void ModelContext::renderTopDown(int32_t, int32_t, int32_t)
{
    auto& entry = data_.entry;
    if (!entry.has(ResourceEntryBase::headerLoaded) &&
        (entry.has(ResourceEntryBase::unavailable) || !entry.loadHeader()))
        return;
    if (!entry.data || !entry.data->defaultModel())
        return;
    for (Model* model : models) {
        for (std::size_t element = 0; element < model->elements.size(); ++element)
            model->drawElementTopDown(static_cast<int32_t>(element));
    }
}

bool ModelContext::canRelease()
{
    if (models.empty())
        return true;
    engineLog().error("Not all model references release for model [%s]", data_.entry.name);
    for (std::size_t i = 0; i < models.size(); ++i)
        engineLog().info("%2i) %s", static_cast<int>(i), models[i]->name());
    return false;
}

void loadLodRanges(ModelDataSlot& slot, const ScriptVariable* globals, bool fixedPipeline)
{
    static constexpr const char* Names[LodRanges::Count] = {"lod1",       "lod2",     "hide",
                                                            "fill_light", "no_light", "texture_lod"};
    static constexpr const char* FixedNames[LodRanges::Count] = {"ffp_lod1",       "ffp_lod2",     "ffp_hide",
                                                                 "ffp_fill_light", "ffp_no_light", "ffp_texture_lod"};
    LodRanges& ranges = slot.lodRanges;
    ranges = LodRanges{};
    const char* const* names = fixedPipeline ? FixedNames : Names;
    if (!globals) {
        engineLog().error("\n\nCan't find script variable [%s.%s]", "globals", "levelofdetails");
        return;
    }
    const ScriptVariable* group = globals->find("levelofdetails");
    if (!group)
        return;
    const auto pathOf = [&slot](const char* name) { return std::string("range.") + name + "." + slot.entry.name; };
    const ScriptVariable* chosen = nullptr;
    for (std::size_t i = 0; i < group->childCount() && !chosen; ++i) {
        if (group->child(i).find(pathOf(names[0])))
            chosen = &group->child(i);
    }
    if (!chosen)
        return;
    for (int i = 0; i < LodRanges::Count; ++i) {
        float& range = ranges.values[static_cast<std::size_t>(i)];
        const ScriptVariable* variable = chosen->find(pathOf(names[i]));
        if (variable && variable->type() != ScriptVariable::Empty) {
            range = variable->asFloat();
            if (range > 0.0f)
                range *= range;
        }
        const bool levelRange = i == LodRanges::Lod1 || i == LodRanges::Lod2 || i == LodRanges::Hide;
        if ((levelRange && range > 0.0f) || (i == LodRanges::TextureLod && range >= 0.0f))
            ranges.hasRanges = true;
    }
}
