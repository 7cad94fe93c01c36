#include "model/ModelContext.h"

#include <string>

#include "core/Logger.h"
#include "model/Model.h"
#include "model/ModelDataManager.h"
#include "model/Q7ModelDefault.h"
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

void ModelContext::update(RenderContext&, const Matrix43&)
{
    readyData();
}

bool ModelContext::isVisible()
{
    bool visible = false;
    for (Model* model : models)
        visible = model->updateVisibility() || visible;
    return visible;
}

int32_t ModelContext::renderItem(const RenderQueueGroup& group, int32_t index, int32_t direction)
{
    while (index >= 0 && index < group.count &&
           group.items[static_cast<std::size_t>(index)].entry == &data_.renderEntry)
        index += direction;
    return index;
}

void ModelContext::renderDepth()
{
    readyData();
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
