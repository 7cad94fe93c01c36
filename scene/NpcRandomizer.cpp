// The NPC group tables of the script variables, the picks over them, and the
// re-creation of a waypoint list's randomised characters.

#include "scene/NpcRandomizer.h"

#include <algorithm>
#include <cmath>
#include <set>
#include <span>

#include "core/GameCore.h"
#include "core/Logger.h"
#include "core/ObjectRepository.h"
#include "core/Prefetch.h"
#include "core/Random.h"
#include "core/TextUtils.h"
#include "model/ModelDataManager.h"
#include "scene/Q7Pose.h"
#include "scene/Scene.h"
#include "scene/WaypointData.h"
#include "script/ScriptVariable.h"
#include "script/VariablesCore.h"
#include "sound/SoundCore.h"

namespace {

// Longest table path: the stored form of the engine kept it in 128 bytes.
constexpr std::size_t MaxNpcPathLength = 127;
constexpr const char* NpcTableRoot = "npcrandomization";
// The spread index's cells run from minus this to this along each axis.
constexpr float NpcLastCell = 1 << 30;

// The spread index of a re-randomisation in progress, or null.
NpcSpreadIndex*& activeSpreadIndex()
{
    static NpcSpreadIndex* index = nullptr;
    return index;
}

// Makes `index` the one the spread picks use while it lives.
class ActiveSpreadIndex {
public:
    explicit ActiveSpreadIndex(NpcSpreadIndex& index) : previous_(activeSpreadIndex())
    {
        activeSpreadIndex() = &index;
    }
    ~ActiveSpreadIndex() { activeSpreadIndex() = previous_; }
    ActiveSpreadIndex(const ActiveSpreadIndex&) = delete;
    ActiveSpreadIndex& operator=(const ActiveSpreadIndex&) = delete;

private:
    NpcSpreadIndex* previous_;
};

std::string cutNpcText(std::string text)
{
    if (text.size() > MaxNpcPathLength)
        text.resize(MaxNpcPathLength);
    return text;
}

const char* npcModelDataName(const Model& model)
{
    return model.dataSlot() ? model.dataSlot()->entry.name : "";
}

// The model of a handle when it is a randomised character.
const Model* randomizedModelOf(ObjectHandle handle)
{
    const GameObject* object = handle.empty() ? nullptr : handle.get();
    const auto* model = object && object->kind() == GameObjectKind::Model ? static_cast<const Model*>(object) : nullptr;
    return model && model->hasFlag2(NpcRandomizedFlag) ? model : nullptr;
}

// The group's table of the current scene's light mode: null without one (a
// missing repository, a refused path and a table of the wrong kind logged).
const ScriptVariable* findNpcTable(std::string_view group, std::string& path)
{
    const Scene* scene = GameCore::instance().currentScene();
    const char* mode = npcLightModeName(scene ? scene->skyLightMode() : 1);
    path = std::string(NpcTableRoot) + "." + (scene ? scene->name() : "") + "." + std::string(group) + "." + mode;
    const ScriptVariable* globals = GameCore::instance().variables().globals().root();
    if (!globals) {
        engineLog().error("\n\nCan't find script variable [%s.%s]", "globals", path.c_str());
        return nullptr;
    }
    if (path.size() > MaxNpcPathLength) {
        static std::set<std::string> reported;
        if (reported.insert(path).second)
            engineLog().error("NPC randomization path [%s] is over %i characters: group [%s] refused", path.c_str(),
                              static_cast<int>(MaxNpcPathLength), std::string(group).c_str());
        return nullptr;
    }
    if (!globals->test(path.c_str()))
        return nullptr;
    const ScriptVariable* table = globals->find(path);
    if (!table || table->type() != ScriptVariable::Array2D) {
        engineLog().error("Expected NPC randomization array at [%s] for group [%s]", path.c_str(),
                          std::string(group).c_str());
        return nullptr;
    }
    return table;
}

const ScriptVariable* npcColumn(const ScriptVariable& table, const char* column)
{
    for (std::size_t i = 0; i < table.childCount(); ++i) {
        if (table.child(i).name() == column)
            return &table.child(i);
    }
    return nullptr;
}

// The columns of a table, each looked up in order; false (logged) at the
// first one missing.
bool findNpcColumns(const ScriptVariable& table, std::span<const char* const> names,
                    std::vector<const ScriptVariable*>& out, const std::string& path, std::string_view group)
{
    out.clear();
    for (const char* column : names) {
        const ScriptVariable* found = npcColumn(table, column);
        if (!found) {
            engineLog().error("Expected NPC randomization field [%s] at [%s] for group [%s]", column, path.c_str(),
                              std::string(group).c_str());
            return false;
        }
        out.push_back(found);
    }
    return true;
}

std::size_t npcVariantCount(const ScriptVariable& table)
{
    return table.childCount() > 0 ? table.child(0).childCount() : 0;
}

// Child i of a column, or null past the column's own children.
const ScriptVariable* npcCell(const ScriptVariable& column, std::size_t i)
{
    return i < column.childCount() ? &column.child(i) : nullptr;
}

std::string npcCellText(const ScriptVariable* cell)
{
    return cell ? cutNpcText(cell->asString()) : std::string();
}

float npcCellNumber(const ScriptVariable* cell)
{
    return cell ? cell->asFloat() : 0.0f;
}

// The character of a "$" model pose, or null.
const Model* randomizedCharacterOf(const Q7Pose& entry)
{
    if (entry.getType() != Q7PoseType::Model)
        return nullptr;
    const auto& pose = static_cast<const Q7Pose_Model&>(entry);
    const GameObject* object = pose.modelName[0] == '$' && !pose.handle.empty() ? pose.handle.get() : nullptr;
    return object && object->kind() == GameObjectKind::Model ? static_cast<const Model*>(object) : nullptr;
}

// Whether the re-creation leaves the object of a "$" pose as it is: hidden or
// inactive, or, unless it makes all, a model in view when that counts or one
// never drawn yet.
bool leftAsItIs(const GameObject& object, bool evenInView, bool all)
{
    if (!object.isShownAndActive())
        return true;
    const auto* model = object.kind() == GameObjectKind::Model ? static_cast<const Model*>(&object) : nullptr;
    return !all && model && ((!evenInView && model->hasFlag(modelflag::InView)) || model->hasFlag2(modelflag2::Unseen));
}

// The model's entry in the scene's visible sets, or null.
const PVSObjectEntry* visibleSetEntryOf(const Scene* scene, const Model& model)
{
    if (!scene || model.pvsIndex < 0)
        return nullptr;
    const auto& entries = scene->pvs.objects;
    const auto at = static_cast<std::size_t>(model.pvsIndex);
    return at < entries.size() ? entries[at].get() : nullptr;
}

// Asks for what the re-making of the characters of the poses after `at`
// touches, each stage a pose nearer than the one before, so that a stage
// reads only lines an earlier stage asked for: the pose's type, the pose, then
// its character's stages, past the first only for a character the re-creation
// will make again.
void prefetchNextCharacters(const WaypointDataInstance& list, std::size_t at, bool evenInView, bool all)
{
    const auto pose = [&list, at](std::size_t ahead) -> const Q7Pose* {
        return at + ahead < list.poses.size() ? list.poses[at + ahead].get() : nullptr;
    };
    constexpr int Stages = Model::ReplacementStages;
    if (const Q7Pose* entry = pose(Stages + 2))
        prefetch::line(entry);
    if (const Q7Pose* entry = pose(Stages + 1); entry && entry->getType() == Q7PoseType::Model)
        prefetch::lines<true>(static_cast<const Q7Pose_Model*>(entry));
    const Scene* scene = GameCore::instance().currentScene();
    for (int stage = 0; stage < Stages; ++stage) {
        const Q7Pose* entry = pose(static_cast<std::size_t>(Stages - stage));
        const Model* model = entry ? randomizedCharacterOf(*entry) : nullptr;
        if (!model || (stage > 0 && leftAsItIs(*model, evenInView, all)))
            continue;
        model->prefetchReplacement(stage);
        // Its entry in the scene's visible sets, which its release clears.
        const PVSObjectEntry* listed = stage > 0 ? visibleSetEntryOf(scene, *model) : nullptr;
        if (listed && stage == 1)
            prefetch::lines<true>(listed);
        else if (listed && stage == 2 && !listed->elements.empty())
            prefetch::lines<true>(listed->elements.data(), listed->elements.size() * sizeof(PVSElement));
    }
}

} // namespace

// Spread index

int64_t NpcSpreadIndex::cellOf(const Vector& position)
{
    // Places past the last cells share them, and a coordinate that is not a
    // number counts as 0: distances are measured from the positions, so a
    // shared cell only costs comparisons.
    const float width = std::sqrt(NpcRandomizationEntry::FarDistance);
    const auto cell = [width](float coordinate) {
        const float at = std::floor(coordinate / width);
        return static_cast<int64_t>(std::isnan(at) ? 0.0f : std::clamp(at, -NpcLastCell, NpcLastCell));
    };
    return (cell(position.x) << 32) ^ (cell(position.z) & 0xFFFFFFFF);
}

void NpcSpreadIndex::build(const Scene& scene)
{
    cells_.clear();
    cellOfHandle_.clear();
    for (int32_t word : scene.list(Scene::List::Models).items)
        update(ObjectHandle(static_cast<uint32_t>(word)));
}

void NpcSpreadIndex::insert(Item item)
{
    const int64_t cell = cellOf(item.position);
    cellOfHandle_[item.handle] = cell;
    cells_[cell].push_back(std::move(item));
}

void NpcSpreadIndex::remove(ObjectHandle handle)
{
    const auto found = cellOfHandle_.find(handle.value());
    if (found == cellOfHandle_.end())
        return;
    std::vector<Item>& items = cells_[found->second];
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (items[i].handle == handle.value()) {
            items[i] = std::move(items.back());
            items.pop_back();
            break;
        }
    }
    cellOfHandle_.erase(found);
}

void NpcSpreadIndex::update(ObjectHandle handle)
{
    remove(handle);
    if (const Model* model = randomizedModelOf(handle))
        insert({handle.value(), npcModelDataName(*model), model->getTexture(), model->world.translation()});
}

void NpcSpreadIndex::measure(const Vector& position, std::vector<NpcRandomizationEntry>& variants) const
{
    const int64_t centre = cellOf(position);
    const int64_t x = centre >> 32;
    const auto z = static_cast<int64_t>(static_cast<int32_t>(centre & 0xFFFFFFFF));
    for (int64_t dx = -1; dx <= 1; ++dx) {
        for (int64_t dz = -1; dz <= 1; ++dz) {
            const auto cell = cells_.find(((x + dx) << 32) ^ ((z + dz) & 0xFFFFFFFF));
            if (cell == cells_.end())
                continue;
            for (const Item& item : cell->second) {
                for (NpcRandomizationEntry& variant : variants) {
                    if (variant.textureSet != static_cast<float>(item.textureSet) || variant.model != item.model)
                        continue;
                    const Vector d = item.position - position;
                    const float squared = dot(d, d);
                    if (squared < variant.distance)
                        variant.distance = squared;
                }
            }
        }
    }
}

const char* npcLightModeName(int32_t mode)
{
    static constexpr const char* Names[] = {"morning", "day", "evening", "nighttime"};
    return mode >= 0 && mode < 4 ? Names[mode] : "day";
}

std::optional<NpcRandomizationEntry> pickNpcRandomization(std::string_view group, std::string_view modelName,
                                                          int32_t textureSet, bool firstOnly)
{
    std::string path;
    const ScriptVariable* table = findNpcTable(group, path);
    std::vector<const ScriptVariable*> columns;
    static constexpr const char* Names[] = {"anim", "texture", "face-anim"};
    // The columns are looked up for the first variant: a table of none reports nothing.
    if (!table || npcVariantCount(*table) == 0 || !findNpcColumns(*table, Names, columns, path, group))
        return std::nullopt;
    std::vector<NpcRandomizationEntry> matches;
    for (std::size_t i = 0, count = npcVariantCount(*table); i < count; ++i) {
        const ScriptVariable* anim = npcCell(*columns[0], i);
        if (!anim || anim->name() != modelName)
            continue;
        // Negative, or the set asked for: a texture that is not a number is neither.
        const float texture = npcCellNumber(npcCell(*columns[1], i));
        if (!(texture < 0.0f) && texture != static_cast<float>(textureSet))
            continue;
        NpcRandomizationEntry entry;
        entry.model = cutNpcText(anim->name());
        entry.animation = npcCellText(anim);
        entry.textureSet = texture < 0.0f ? 0.0f : texture;
        entry.faceAnimation = npcCellText(npcCell(*columns[2], i));
        if (firstOnly)
            return entry;
        matches.push_back(std::move(entry));
    }
    if (matches.empty())
        return std::nullopt;
    return matches[static_cast<std::size_t>(gameRand()) % matches.size()];
}

std::optional<NpcRandomizationEntry> pickNpcRandomizationSpread(std::string_view group, const Matrix43& pose)
{
    std::string path;
    const ScriptVariable* table = findNpcTable(group, path);
    std::vector<const ScriptVariable*> columns;
    static constexpr const char* Names[] = {"anim", "texture", "face-anim", "frequency"};
    if (!table || npcVariantCount(*table) == 0 || !findNpcColumns(*table, Names, columns, path, group))
        return std::nullopt;
    std::vector<NpcRandomizationEntry> variants(npcVariantCount(*table));
    for (std::size_t i = 0; i < variants.size(); ++i) {
        NpcRandomizationEntry& entry = variants[i];
        const ScriptVariable* anim = npcCell(*columns[0], i);
        entry.model = anim ? cutNpcText(anim->name()) : std::string();
        entry.animation = npcCellText(anim);
        entry.textureSet = npcCellNumber(npcCell(*columns[1], i));
        entry.faceAnimation = npcCellText(npcCell(*columns[2], i));
        const float frequency = npcCell(*columns[3], i) ? npcCellNumber(npcCell(*columns[3], i)) : 1.0f;
        // A weight that is not a number counts as the least one.
        entry.frequency = std::isfinite(frequency) && frequency > 1.0f ? frequency : 1.0f;
    }
    if (const Scene* scene = GameCore::instance().currentScene()) {
        if (const NpcSpreadIndex* index = activeSpreadIndex()) {
            index->measure(pose.translation(), variants);
        } else {
            NpcSpreadIndex made;
            made.build(*scene);
            made.measure(pose.translation(), variants);
        }
    }
    std::vector<float> cumulative(variants.size());
    float sum = 0.0f;
    for (std::size_t i = 0; i < variants.size(); ++i) {
        sum += variants[i].distance * variants[i].frequency;
        cumulative[i] = sum;
    }
    const float r = randomFloat() * sum;
    for (std::size_t i = 0; i < variants.size(); ++i) {
        if (cumulative[i] >= r)
            return variants[i];
    }
    return variants[static_cast<std::size_t>(gameRand()) % variants.size()];
}

void listNpcRandomizationGroups(std::vector<std::string>& out)
{
    const Scene* scene = GameCore::instance().currentScene();
    const std::string path = std::string(NpcTableRoot) + "." + (scene ? scene->name() : "");
    const ScriptVariable* globals = GameCore::instance().variables().globals().root();
    if (!globals) {
        engineLog().error("\n\nCan't find script variable [%s.%s]", "globals", path.c_str());
        return;
    }
    const ScriptVariable* groups = globals->test(path.c_str()) ? globals->find(path) : nullptr;
    if (!groups || groups->type() != ScriptVariable::Array)
        return;
    for (std::size_t i = 0; i < groups->childCount(); ++i)
        out.push_back(cutNpcText("$" + groups->child(i).name()));
}

bool applyNpcRandomization(Scene& scene, const Model& model, std::string_view models, const char* poseName,
                           bool apply)
{
    if (models.empty() || models[0] != '$')
        return false;
    const auto entry = pickNpcRandomization(models.substr(1), npcModelDataName(model), model.getTexture(), !apply);
    if (!entry)
        return false;
    if (apply) {
        Q7Pose* found = scene.findWaypointOfType(poseName ? poseName : "", 2, false);
        if (found && found->getType() == Q7PoseType::Model) {
            auto* pose = static_cast<Q7Pose_Model*>(found);
            copyToField(pose->animation, entry->animation);
            copyToField(pose->faceAnimation, entry->faceAnimation);
        }
    }
    return true;
}

void updateNpcRandomizer(WaypointDataInstance& list, bool evenInView, bool all)
{
    GameCore& core = GameCore::instance();
    NpcSpreadIndex index;
    if (const Scene* scene = core.currentScene())
        index.build(*scene);
    const ActiveSpreadIndex active(index);
    for (std::size_t at = 0; at < list.poses.size(); ++at) {
        const auto& entry = list.poses[at];
        prefetchNextCharacters(list, at, evenInView, all);
        if (entry->getType() != Q7PoseType::Model)
            continue;
        auto& pose = static_cast<Q7Pose_Model&>(*entry);
        if (pose.modelName[0] != '$')
            continue;
        GameObject* object = pose.handle.empty() ? nullptr : pose.handle.get();
        auto* old = object && object->kind() == GameObjectKind::Model ? static_cast<Model*>(object) : nullptr;
        if (object && leftAsItIs(*object, evenInView, all))
            continue;
        const SoundLock lock(core.sound());
        ModelActionItem ranges;
        ranges.setDefaultRanges();
        const ObjectHandle kept = old ? old->handle() : ObjectHandle();
        if (old) {
            if (!old->actionItems().items().empty())
                ranges = old->actionItems().items().front();
            // Its companions go in the reverse of their making (the path grid
            // of its walk, made after its physics model, first): the
            // repository hands out the last freed handle first, so the new
            // character's companions take back the handles the old one's had.
            old->releaseController();
            core.objects().forceHandle(static_cast<int32_t>(kept.value()));
            pose.releaseObject();
        }
        // The released character no longer stands near its replacement's pick.
        index.remove(kept);
        pose.createObject(0);
        // Whatever was made, the slot is no longer promised: an object made
        // later must not take a handle scripts may still hold.
        core.objects().forceHandle(0);
        index.update(pose.handle);
        GameObject* made = pose.handle.empty() ? nullptr : pose.handle.get();
        auto* model = made && made->kind() == GameObjectKind::Model ? static_cast<Model*>(made) : nullptr;
        if (old && model && !model->actionItems().items().empty()) {
            ModelActionItem& first = model->actionItems().items().front();
            first.maxRange3d = ranges.maxRange3d;
            first.minRange3d = ranges.minRange3d;
            first.minRange2d = ranges.minRange2d;
            first.maxRange2d = ranges.maxRange2d;
            first.minSize2d = ranges.minSize2d;
        }
    }
}
