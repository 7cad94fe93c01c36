/*
 * Runs one placed object of a scene from creation to release: its transform, elements, textures,
 * visibility and registration for drawing. After construction, initialize places the model and
 * builds its elements, lights and particles; applyVisibility then pushes it to the render context
 * or pops it, depending on whether it is shown and active. Registered means that the model is
 * listed with its data and render context, Pushed that the whole push went well, and the dirty
 * bits put off work on bounds, lighting and visibility. The model data is loaded on demand, so its
 * users test for null. A registered model has to be popped before it is released.
 */
#include "model/Model.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>
#include <utility>

#include "input/ModelController.h"
#include "core/CoreServices.h"
#include "core/GameCore.h"
#include "core/IniFile.h"
#include "core/Logger.h"
#include "core/MatrixRoutines.h"
#include "core/Prefetch.h"
#include "core/Time.h"
#include "model/ModelContext.h"
#include "model/ModelScene.h"
#include "model/MorphPlayer.h"
#include "model/Q7ModelDefault.h"
#include "physics/ClothRenderData.h"
#include "physics/PhysicsModel.h"
#include "render/RenderCore.h"
#include "script/VariablesCore.h"

namespace {

constexpr std::string_view GridDebugPrefix = "grid_";
// The root bone of a character's skeleton.
constexpr const char* SkeletonRootBone = "bip01";
// A model data entry that counts as valid although it is marked unavailable.
constexpr uint32_t ValidDespiteUnavailable = 0x100000;

// The root of the global script variables; none before they are loaded.
const ScriptVariable* scriptGlobals()
{
    return GameCore::instance().variables().globals().root();
}

// [character] interest_distance, 4 when absent.
float interestDistance()
{
    const IniVariable* variable = nullptr;
    if (const IniCategory* character = engineConfig().find("character"))
        variable = character->find("interest_distance");
    float value = 4.0f;
    if (variable)
        variable->getFloat(value, 4.0f);
    return value;
}

} // namespace

// Keeps only a handle to the scene, which ownerHandle returns when there is no scene pointer.
Model::Model(const char* name, ObjectHandle scene) : InertGameObject(name), sceneHandle_(scene)
{
    setName(name ? name : "");
    flags = modelflag::PotentiallyVisible | modelflag::Shown;
    flags2 = modelflag2::Active;
}

Model::Model(ModelScene* scene, ModelDataManager::Slot& data, const char* instanceName)
    : ModelFrameHead(scene, &data), InertGameObject(data.entry.name)
{
    lookDistance = interestDistance();
    if (instanceName) {
        setName(instanceName);
        // The name alone decides this. The bit makes inPvs false, so the model gets no visibility
        // entry unless it is a partial receiver.
        if (std::string_view(name_).starts_with(GridDebugPrefix)) {
            flags |= modelflag::GridDebug;
            engineLog().systemInfo("Registered path finding grid debug render object [%s] in scene", name_);
        }
    }
    flags |= modelflag::PotentiallyVisible | modelflag::Shown | modelflag::LightingDirty | modelflag::VisibilityDirty |
             modelflag::ElementLightsDirty;
    flags2 |= modelflag2::Active;
}

Model::~Model()
{
    release();
    properties.clear();
}

std::unique_ptr<Model> Model::create(ModelDataManager::Slot& data, ModelScene* scene, const char* instanceName,
                                     bool unnamed)
{
    if (data.entry.has(ResourceEntryBase::unavailable)) {
        engineLog().error("Resource for model [%s] is invalid", data.entry.name);
        return nullptr;
    }
    // For an unnamed model the given name is dropped, and the constructor skips both the naming
    // and the grid test.
    return std::make_unique<Model>(scene, data, unnamed ? nullptr : instanceName);
}

void Model::setName(std::string_view text)
{
    // Zeroing the whole array and copying at most one byte less than its size keeps the name
    // terminated; a longer text is cut. The text must not point into name_, which is wiped first.
    std::memset(name_, 0, sizeof name_);
    std::memcpy(name_, text.data(), std::min(text.size(), sizeof name_ - 1));
}

ObjectHandle Model::ownerHandle() const
{
    if (scene_)
        return scene_->sceneObject().handle();
    if (!sceneHandle_.empty())
        return sceneHandle_;
    GameObject::error(this, "Memory broken in GameObject index access");
    return {};
}

// Can load the header on the first call, although it is const. A header that is already loaded is
// used even if the entry is marked unavailable; otherwise that mark or a failed load gives null.
Q7ModelDefault* Model::modelData() const
{
    if (!data_)
        return nullptr;
    auto& entry = data_->entry;
    if (!entry.has(ResourceEntryBase::headerLoaded) &&
        (entry.has(ResourceEntryBase::unavailable) || !entry.loadHeader()))
        return nullptr;
    return entry.data ? entry.data->defaultModel() : nullptr;
}

bool Model::initialize(const Matrix43& matrix, uint32_t options)
{
    if (options & HiddenOption)
        flags &= ~modelflag::Shown;
    setTransform(matrix);
    if (name_[0] != '\0') {
        if (!modelData()) {
            engineLog().error("Can't create model [%s]: resource not found", data_ ? data_->entry.name : "");
        } else {
            const int32_t mode = scene_ ? scene_->skyLightMode() : 0;
            // The scene's sky light mode picks the rule by index: mode 2 takes the third one. A
            // mode without a rule leaves the set empty, which instanceKey turns into "UNDEFINED".
            // At most size - 1 characters are copied over the zeroed array, so the end stays
            // terminated.
            std::memset(lightSet, 0, sizeof lightSet);
            if (mode >= 0 && mode < static_cast<int32_t>(properties.lightRules.size())) {
                const auto& rule = properties.lightRules[static_cast<std::size_t>(mode)];
                std::memcpy(lightSet, rule.data(), strnlen(rule.data(), sizeof lightSet - 1));
            }
            // A negative count means that any number of elements is accepted.
            buildElements(-1);
            createParticles();
            createLights(world);
        }
    }
    // -1 stands for no visibility entry. Further down, the visibility update runs only if
    // registration has given the model an index.
    pvsIndex = -1;
    setWorldMatrix(world);
    if (scene_ && inPvs())
        scene_->registerVisibility(*this);
    // The set passed on the next line is the one already stored, so without this bit texture would
    // skip the range check and the elements.
    flags |= modelflag::TextureSetPending;
    texture(properties.textureSet);
    // Has to wait until the light rule and the texture set have been read from the properties.
    if (options & FreeRulesOption)
        properties.clear();
    // The skeleton takes its current pose.
    const CurrentTime still(0.0);
    // A zero time step settles the pose without moving any animation forward.
    animation.update(still, false);
    animation.evaluate(still, true, false);
    actions.update();
    if (scene_ && pvsIndex >= 0)
        scene_->updateVisibility(pvsIndex, true);
    return attachPhysics(nullptr);
}

bool Model::isShownAndActive() const
{
    return hasFlag(modelflag::Shown) && hasFlag2(modelflag2::Active);
}

bool Model::worldMatrix(Matrix43& out)
{
    out = world;
    return true;
}

int32_t Model::findBone(const char* bone)
{
    if (!bone || bone[0] == '\0')
        return -1;
    return animation.skeleton.find(bone);
}

// Refuses the -1 that findBone returns for an unknown name, so the two can be chained without a
// test in between.
bool Model::boneWorldMatrix(Matrix43& out, int32_t bone)
{
    if (bone < 0 || static_cast<std::size_t>(bone) >= animation.skeleton.bones.size())
        return false;
    out = animation.skeleton.bones[static_cast<std::size_t>(bone)].model;
    // The world matrix has unit rows because setTransform splits the scale off, so the scale is
    // put back before the bone's model-space matrix is carried into the world.
    out.multiply(scaleRows(world, scale));
    return true;
}

bool Model::parentBoneWorldMatrix(Matrix43& out, int32_t bone)
{
    if (bone < 0 || static_cast<std::size_t>(bone) >= animation.skeleton.bones.size())
        return false;
    // The parent index goes through the same range test again, so a bone whose parent lies outside
    // the skeleton gives false.
    return boneWorldMatrix(out, animation.skeleton.bones[static_cast<std::size_t>(bone)].parent);
}

void Model::updateElementBones()
{
    // The bit is read and cleared once, and then each shown element gets the same value. Clearing
    // it inside the loop would leave later elements without the update.
    const bool dirty = hasFlag(modelflag::BoundsDirty);
    flags &= ~modelflag::BoundsDirty;
    for (auto& element : elements) {
        if (!element->has(elementstate::Shown))
            continue;
        // A level outside the range can be stored in an element, since validate only reports it,
        // so it is clamped before it is used as an index.
        const int level = std::clamp(element->lod, 0, ModelElement::LevelCount - 1);
        element->lods[static_cast<std::size_t>(level)].updateBones(*element, level, dirty);
    }
}

bool Model::setWorldMatrix(const Matrix43& matrix)
{
    // Differences within the tolerance are still stored, but they set no dirty bits and leave the
    // element boxes as they are, which spares a resting object the work.
    const bool changed = !nearlyEqual(matrix, world, ChangeTolerance);
    if (changed)
        flags |= modelflag::Moved;
    world = matrix;
    worldInverse = Matrix43::invert(world);
    if (changed) {
        // Only a model with a visibility entry has anything to update there.
        if (pvsIndex >= 0)
            flags |= modelflag::VisibilityDirty;
        flags |= modelflag::ElementLightsDirty | modelflag::LightingDirty | modelflag::PhysicsSync;
        refreshElementBounds();
    }
    return changed;
}

// Splits the matrix into unit axes and a separate scale: a third row of (0, 0, 2) gives scale.z 2
// and axis (0, 0, 1). No row may have zero length, because each is divided by its own. The scale
// is stored first, so it is already current when setWorldMatrix refreshes the boxes.
void Model::setTransform(const Matrix43& matrix)
{
    const Vector lengths = matrix.rowLengths();
    Matrix43 unit = matrix;
    for (int i = 0; i < 3; ++i)
        unit.axis(i) /= lengths[i];
    scale = lengths;
    setWorldMatrix(unit);
}

void Model::setScale(const Vector& value)
{
    scale = value;
    setWorldMatrix(world);
}

// Turns the model about the vertical only and keeps its position. Direction (3, 5, 4) loses its
// height and becomes a first axis of (0.6, 0, 0.8); the second axis points straight up and the
// third is perpendicular to both. The scale is stored apart and is not affected.
bool Model::setDirection(const Vector& direction)
{
    const Vector horizontal{direction.x, 0.0f, direction.z};
    // Without a horizontal part there is no direction to face: the matrix stays.
    if (horizontal.lengthSquared() <= 0.0f)
        return true;
    Matrix43 turned = world;
    turned.axis(0) = horizontal.normalized();
    turned.axis(1) = {0.0f, 1.0f, 0.0f};
    turned.axis(2) = cross(turned.axis(0), turned.axis(1)).normalized();
    setWorldMatrix(turned);
    return true;
}

// A quarter turn about the model's own vertical axis: the old third axis becomes the first, and
// the old first one, negated, the third. The minus sign keeps the handedness, which a plain swap
// would mirror.
void Model::getFacingMatrix(Matrix43& out) const
{
    out = world;
    out.axis(0) = world.axis(2);
    out.axis(2) = -world.axis(0);
}

void Model::setVisible(bool show, float seconds)
{
    if (seconds > 0.0f) {
        fadeTime = seconds;
        // The end is an absolute game time: a fade of 0.5 seconds started at 10 ends at 10.5. With
        // zero seconds the earlier fade values stay untouched.
        fadeEnd = engineClocks().game.time + seconds;
    }
    if (show != hasFlag(modelflag::Shown))
        engineLog().info("%s object %s", show ? "Show" : "Hide", name_);
    flags = show ? flags | modelflag::Shown : flags & ~modelflag::Shown;
    // The flag changes at once, whatever the fade time, and this call pushes or pops the model to
    // match it.
    applyVisibility();
}

bool Model::rename(const char* newName)
{
    const std::string_view wanted(newName ? newName : "");
    // Returns before the scene is searched, because the search would find this very model and
    // refuse the name.
    if (wanted == name_)
        return true;
    if (scene_ && !scene_->modelNamed(wanted).empty())
        return engineLog().error("Model with name [%s] already exist in this scene", name_);
    setName(wanted);
    // Told only after the new name is in place.
    if (scene_)
        scene_->modelRenamed();
    return true;
}

bool Model::validate()
{
    bool ok = true;
    // Reports a bad level without correcting it, so code that indexes by level has to clamp or
    // test it.
    for (const auto& element : elements) {
        if (element->lod < 0 || element->lod > 2)
            ok = engineLog().error("Object element lod index is invalid");
    }
    if (elements.empty())
        ok = engineLog().error("Fail to validate object: Object must has at least 1 element");
    if (name_[0] == '\0')
        return engineLog().error("Fail to validate object: Object must have a name");
    return ok;
}

// Returns an index into the data's elements that also fits the model's own, because buildElements
// makes them in the same order. Only the asked name is lowered, so the names in the data must be
// lower case to match.
int32_t Model::findElement(const char* elementName) const
{
    const Q7ModelDefault* data = modelData();
    if (!data || !elementName)
        return -1;
    std::string lower(elementName, strnlen(elementName, NameSize - 1));
    // The cast is needed because tolower is undefined for the negative values that a signed char
    // can hold.
    for (char& c : lower)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    for (std::size_t i = 0; i < data->elements.size(); ++i) {
        if (lower == data->elements[i]->name)
            return static_cast<int32_t>(i);
    }
    return -1;
}

bool Model::buildElements(int32_t expected)
{
    const Q7ModelDefault* data = modelData();
    const auto count = static_cast<int32_t>(data ? data->elements.size() : 0);
    if (expected >= 0 && expected != count)
        return engineLog().error("Elements count in model [%s] is Invalid. Expected %i, but found %i", name_, count,
                                 expected);
    // From here on the old elements are gone. Without model data the count is 0 and the model ends
    // up with no elements.
    elements.clear();
    markElementsChanged();
    for (int32_t i = 0; i < count; ++i)
        elements.push_back(std::make_unique<ModelElement>(*this, i));
    for (auto& element : elements) {
        if (element->textureSet() != properties.textureSet)
            element->setTextureSet(properties.textureSet);
    }
    // The old boxes belong to the old elements; the refresh makes new ones, slot by slot in the
    // same order.
    elementBounds.clear();
    refreshElementBounds();
    return true;
}

// Sets one texture set for the whole model and so replaces sets given to single elements. A number
// outside 0..99 falls back to 0, whereas setElementTexture refuses it.
bool Model::texture(int32_t set)
{
    if (set != properties.textureSet || hasFlag(modelflag::TextureSetPending)) {
        if (set < 0 || set >= 100) {
            engineLog().error("Invalid texture set [%i] for model [%s]: Choice default value", set, name_);
            set = 0;
        }
        properties.textureSet = set;
        for (auto& element : elements) {
            if (element->textureSet() == set)
                continue;
            // An element on the device is pushed again with the new set.
            const bool pushed = element->has(elementstate::Allocated) && element->has(elementstate::Shown);
            // Popping comes before the change, so the levels leave the device with the set they
            // were pushed with.
            if (pushed)
                element->popLevels(true);
            element->setTextureSet(set);
            if (pushed)
                repushElement(*element);
        }
    }
    flags &= ~modelflag::TextureSetPending;
    // Runs even when the set was already in use, so the call also serves to set up lighting again.
    return setupLighting();
}

bool Model::setElementTexture(const char* elementName, int32_t set)
{
    const std::string name(std::string_view(elementName ? elementName : "").substr(0, NameSize - 1));
    const int32_t index = findElement(name.c_str());
    if (index < 0 || static_cast<std::size_t>(index) >= elements.size())
        return engineLog().error("Can't find element with name [%s] in model [%s]", name.c_str(), name_);
    if (set < 0 || set >= 100)
        return engineLog().error("Invalid texture set [%i] for model [%s] element [%s]", set, name_, name.c_str());
    ModelElement& element = *elements[static_cast<std::size_t>(index)];
    if (element.textureSet() != set) {
        // An element on the device is pushed again with the new set.
        const bool pushed = element.has(elementstate::Allocated) && element.has(elementstate::Shown);
        if (pushed)
            element.popLevels(true);
        element.setTextureSet(set);
        if (pushed)
            repushElement(element);
    }
    // Reached even if the element had this set already. The model's stored set is not changed, so
    // a later texture call with a different one overrides this element.
    refreshLighting();
    return true;
}

int32_t Model::getTexture() const
{
    return elements.empty() ? 0 : elements.front()->textureSet();
}

RenderCore* Model::renderCore() const
{
    return data_ ? data_->entry.owner : nullptr;
}

// Says whether the model takes part in visibility. A shadow receiver or grid debug object normally
// does not, but the partial receiver bit overrides both.
bool Model::inPvs() const
{
    return hasFlag(modelflag::PartialReceiver) || !(hasFlag(modelflag::ShadowReceiver) || hasFlag(modelflag::GridDebug));
}

void Model::refreshElementBounds(bool hiddenToo)
{
    // New slots start null and stay so until their element is first measured. Without model data,
    // all boxes keep what they had.
    elementBounds.resize(elements.size());
    const Q7ModelDefault* data = modelData();
    if (!data)
        return;
    for (std::size_t i = 0; i < elements.size() && i < data->elements.size(); ++i) {
        ModelElement& element = *elements[i];
        // A hidden element keeps its last box unless the caller asks for hidden ones too, and a
        // level out of range has no box to compute.
        if ((!hiddenToo && !element.has(elementstate::Shown)) || element.lod < 0 ||
            element.lod >= ModelElement::LevelCount)
            continue;
        ModelElementLod& level = element.lods[static_cast<std::size_t>(element.lod)];
        level.updateBounds(element, *data->elements[i], element.lod);
        // The slots live as long as the element set, and moving models refresh
        // them every frame: fill them in place.
        if (!elementBounds[i])
            elementBounds[i] = std::make_unique<IntersectionOBBox>();
        auto& bounds = static_cast<IntersectionOBBox&>(*elementBounds[i]);
        bounds.box = level.box.box;
        bounds.bounds = level.box.bounds;
    }
}

// Outside visibility the arguments are left untouched, so the caller must give them values first.
// With no elements the result is an inverted box, min 10000 and max -10000, which no real box has.
void Model::computeBounds(Vector& min, Vector& max) const
{
    if (!inPvs())
        return;
    min = {10000.0f, 10000.0f, 10000.0f};
    max = {-10000.0f, -10000.0f, -10000.0f};
    for (const auto& element : elements) {
        Vector low, high;
        element->box(low, high);
        min = {std::min(min.x, low.x), std::min(min.y, low.y), std::min(min.z, low.z)};
        max = {std::max(max.x, high.x), std::max(max.y, high.y), std::max(max.z, high.z)};
    }
}

// Shared gate of push and pop. A result other than null also proves that data_ is set, since the
// render core is reached through it, and the callers rely on this.
RenderContext* Model::unlockedRenderContext(const char* action) const
{
    RenderCore* render = renderCore();
    if (!render)
        return nullptr;
    RenderContext& context = render->context();
    if (context.locked()) {
        engineLog().error("Can't %s model [%s] (%s): render context locked", action, name_, data_->entry.name);
        return nullptr;
    }
    return &context;
}

bool Model::pushToRenderContext()
{
    RenderContext* context = unlockedRenderContext("push");
    if (!context)
        return false;
    auto& entry = data_->entry;
    if (hasFlag(modelflag::Registered))
        return engineLog().error("Can't push %s [%s] twice", entry.kindName(), name_);
    const auto& referrers = data_->referrers;
    const bool invalid = entry.has(ResourceEntryBase::unavailable) && !entry.has(ValidDespiteUnavailable);
    // Looks at the remembered place instead of searching the list, and compares the pointer
    // because the number alone may be out of date.
    const bool listed = referrerAt_ < referrers.size() && referrers[referrerAt_] == this;
    if (invalid || listed) {
        if (invalid)
            engineLog().resourceError("Can't push %s: resourse [%s] is invalid", entry.kindName(), entry.name);
        else
            engineLog().resourceError("Can't push %s [%s] to %s [%s]: Already registered", entry.referrerName(), name_,
                                      entry.kindName(), entry.name);
        return engineLog().error("Can't push %s instance to %s resource repository", entry.kindName(),
                                 entry.referrerName());
    }
    // The size before the append is the place this model takes. Should it turn out wrong,
    // takeOutOf falls back to a search.
    referrerAt_ = referrers.size();
    data_->addReferrer(this);
    // The first model of this data creates the shared render object and reads the level ranges;
    // later ones only join its list. popFromRenderContext releases it with the last model.
    if (!data_->renderEntry.context) {
        data_->renderEntry.name = entry.name;
        context->createRenderObject(data_->renderEntry, std::make_unique<ModelContext>(*data_));
        const StreamDevice device = renderCore()->streamDevice();
        loadLodRanges(*data_, scriptGlobals(), device.fixedPipeline || device.shaderLevel == 0);
    }
    auto& models = static_cast<ModelContext&>(*data_->renderEntry.context).models;
    contextAt_ = models.size();
    models.push_back(this);
    // Set last, so a refused push leaves the model unregistered and it can be tried again.
    flags |= modelflag::Registered;
    return true;
}

// Removes this model without shifting the list: the last entry fills the gap. Taking B at place 1
// out of A, B, C, D leaves A, D, C and calls moved(D, 1), so that D can update its stored place.
// The remembered place is only a hint: if it does not point at this model, the list is searched,
// and false means that the model is not in it. Removing the last entry moves nothing, so there is
// no callback.
template <class Entry, class Moved>
bool Model::takeOutOf(std::vector<Entry*>& list, std::size_t& at, Moved moved)
{
    std::size_t place = std::exchange(at, NotListed);
    if (place >= list.size() || list[place] != this) {
        const auto found = std::find(list.begin(), list.end(), this);
        if (found == list.end())
            return false;
        place = static_cast<std::size_t>(found - list.begin());
    }
    list[place] = list.back();
    list.pop_back();
    if (place < list.size())
        moved(list[place], place);
    return true;
}

bool Model::popFromRenderContext()
{
    RenderContext* context = unlockedRenderContext("pop");
    if (!context)
        return false;
    auto& entry = data_->entry;
    if (!hasFlag(modelflag::Registered))
        return engineLog().error("Can't pop %s [%s]: push first", entry.kindName(), name_);
    // Every referrer of a model data is a model: the one that fills the place
    // learns it.
    const bool taken = takeOutOf(data_->referrers, referrerAt_, [](GameObject* moved, std::size_t at) {
        static_cast<Model*>(moved)->referrerAt_ = at;
    });
    // Not listed at all: the referrer list logs its own refusal first.
    if (!taken && !data_->removeReferrer(this))
        return engineLog().error("Can't pop %s instance from %s resources repository", entry.kindName(),
                                 entry.referrerName());
    // Cleared only after the referrer list has let go. On a refusal the model stays registered and
    // is still in the context's list.
    flags &= ~modelflag::Registered;
    if (auto* modelContext = static_cast<ModelContext*>(data_->renderEntry.context.get())) {
        auto& models = modelContext->models;
        takeOutOf(models, contextAt_, [](Model* moved, std::size_t at) { moved->contextAt_ = at; });
        if (models.empty())
            context->releaseRenderObject(&data_->renderEntry);
    }
    return true;
}

// Registers the model first and then brings in its parts. A part that fails makes the result false
// but does not stop the rest, so such a model is Registered without being Pushed and still needs a
// pop.
bool Model::push()
{
    if (hasFlag(modelflag::Registered))
        return engineLog().error("Can't push object [%s] twice", name_);
    const std::string_view named(name_);
    const bool groupA = named.starts_with("npc_") || named.starts_with("pb_npc_");
    const bool groupB = named.starts_with("npc2_") || named.starts_with("pb_npc2_");
    if (groupA || groupB) {
        RenderCore* render = renderCore();
        const int level = render ? render->streamDevice().shaderLevel : 0;
        // Without vertex shaders both name groups are hidden, and at level 1 only the second one.
        // This is intended thinning, so the call returns true.
        if (level == 0 || (level == 1 && groupB)) {
            engineLog().info("NPC optimization: Hide object [%s]", name_);
            // Without this bit applyVisibility sees a hidden model, so the call below cannot lead
            // back into push.
            flags2 &= ~modelflag2::Active;
            applyVisibility();
            return true;
        }
        // Brings back an NPC that was switched off earlier. One without the Shown bit still fails
        // the next test.
        if (!isShownAndActive()) {
            engineLog().info("NPC optimization: Restore object [%s]", name_);
            flags2 |= modelflag2::Active;
        }
    }
    if (!isShownAndActive())
        return engineLog().error("Can't push invisible model: push only at visible phase");
    bool ok = pushToRenderContext();
    if (scene_ && pvsIndex >= 0)
        scene_->updateVisibility(pvsIndex, true);
    updateShadowReceiver();
    for (std::size_t i = 0; i < elements.size(); ++i) {
        ModelElement& element = *elements[i];
        if (!element.has(elementstate::Shown))
            continue;
        // Cleared first because pushLevels can set it again, and a value from an earlier push must
        // not survive.
        element.flags &= ~elementstate::Reflective;
        if (!element.pushLevels())
            ok = engineLog().error("Can't push %i element from model [%s]", static_cast<int>(i), name_);
    }
    updateShadowCaster();
    // The pushed levels have brought their bones: a "bip01" is a character's
    // skeleton, a story character's unless the name is an NPC's.
    const bool skeletonRoot = findBone(SkeletonRootBone) >= 0;
    if (skeletonRoot && !groupA && !groupB)
        flags |= modelflag::NonNpcCharacter;
    // The call stands before ok so that it runs even after an earlier failure; the other way
    // round, && would skip it.
    ok = animation.pushInstances() && ok;
    if (voice_ && !voice_->has(MorphPlayer::Pushed))
        voice_->push();
    if (controller_ && !controller_->push())
        ok = false;
    flags = ok ? flags | modelflag::Pushed : flags & ~modelflag::Pushed;
    if (pvsIndex >= 0)
        flags |= modelflag::VisibilityDirty;
    // Nothing computed before the push is relied on: lighting, visibility and physics are all
    // marked to be brought up to date.
    flags |= modelflag::ElementLightsDirty | modelflag::LightingDirty | modelflag::PhysicsSync |
             modelflag::PotentiallyVisible;
    if (skeletonRoot)
        flags |= modelflag::SkeletonRoot;
    if (PhysicsModel* physics = attachedPhysics())
        physics->markRecords(PhysicsModelRecord::OwnerPushedBit);
    flags2 |= modelflag2::MaterialParametersPending;
    setLightsPushed(true);
    return ok;
}

// Undoes push part by part and goes on after a failure, so that as little as possible stays
// behind. The force value reaches only the elements' levels: applyVisibility passes 1, release
// passes 0.
bool Model::pop(int32_t force)
{
    if (!hasFlag(modelflag::Registered))
        return engineLog().error("Can't pop object [%s]: push first", name_);
    flags &= ~modelflag::Pushed;
    bool ok = popFromRenderContext();
    // Without model data the levels are not popped, but the lights and the Allocated bit are still
    // cleared.
    const bool available = modelData() != nullptr;
    for (auto& element : elements) {
        if (available)
            element->popLevels(force != 0);
        element->lights.clear();
        element->flags &= ~elementstate::Allocated;
    }
    registerShadowCaster(false);
    registerShadowReceiver(false);
    const bool popped = animation.popAll();
    if (voice_)
        voice_->pop();
    flags &= ~(modelflag::PotentiallyVisible | modelflag::InView);
    flags2 &= ~modelflag2::Unseen;
    setLightsPushed(false);
    if (controller_ && !controller_->pop())
        ok = false;
    return ok && popped;
}

// The destructor runs this too. Popping has to come first, because it walks the elements that
// releaseElements destroys at the end.
bool Model::release()
{
    if (hasFlag(modelflag::Registered)) {
        engineLog().error("Model Destructor: Object [%s] is registered: Unregister before release", name_);
        pop(0);
    }
    if (scene_ && pvsIndex >= 0)
        scene_->unregisterVisibility(*this);
    deleteLights();
    deleteParticles();
    detachPhysics();
    releaseController();
    releaseVoice();
    releaseElements();
    return true;
}

// Follows the pointers one level per call: the object, then its elements and arrays, then the
// arrays of each level, then the materials. Called in order with other work in between, each stage
// reads only pointers that the one before has already brought into the cache. Any stage other than
// 0, 1 or 2 runs the last one.
void Model::prefetchReplacement(int stage) const
{
    // For writing: the release writes flags and lists, and the model made in
    // its place fills the blocks it freed.
    const auto arrayOf = [](const auto& items) {
        if (!items.empty())
            prefetch::lines<true>(items.data(), items.size() * sizeof(items[0]));
    };
    switch (stage) {
    case 0: prefetch::lines<true>(this); break;
    case 1:
        for (const auto& element : elements)
            prefetch::lines<true>(element.get());
        arrayOf(animation.skeleton.order);
        arrayOf(animation.skeleton.bones);
        arrayOf(animation.body.instances);
        arrayOf(animation.face.instances);
        arrayOf(actions.items());
        arrayOf(elementBounds);
        break;
    case 2:
        for (const auto& element : elements) {
            for (const ModelElementLod& level : element->lods) {
                arrayOf(level.materials);
                arrayOf(level.bones);
                arrayOf(level.boxes);
            }
        }
        for (const auto& bounds : elementBounds) {
            // One line is enough for now: the last stage reads the type from it before it fetches
            // the rest.
            if (bounds)
                prefetch::line<true>(bounds.get());
        }
        break;
    default:
        for (const auto& element : elements) {
            for (const ModelElementLod& level : element->lods) {
                for (const auto& material : level.materials)
                    prefetch::lines<true>(material.get());
            }
        }
        // The rest of each box, now that its kind can be read.
        for (const auto& bounds : elementBounds) {
            if (bounds && bounds->type() == IntersectionType::OBBox)
                prefetch::lines<true>(static_cast<const IntersectionOBBox*>(bounds.get()));
        }
        break;
    }
}

void Model::releaseElements()
{
    for (auto& element : elements) {
        // The bit means that an instance group still lists this model by pointer, so the group has
        // to remove it before the elements go.
        if (element->has(elementstate::StaticInstance))
            engineLog().error("Can't release model [%s] element [%s]: Release static instance first", name_,
                              element->getName());
        element->flags &= ~elementstate::Shown;
        element->lights.clear();
        for (ModelElementLod& level : element->lods)
            level.checkReleased();
    }
    animation.release();
    elements.clear();
}

bool Model::repushElement(ModelElement& element)
{
    // Cleared before the push so that the test below reports only what this push has set.
    element.flags &= ~elementstate::Reflective;
    const bool ok = element.pushLevels();
    if (element.has(elementstate::Reflective))
        engineLog().systemInfo("Connected reflection for %s:%s (%s)", name_, element.getName(),
                               data_ ? data_->entry.name : "");
    return ok;
}

// Compares what is wanted with what is registered and acts only on a difference, so it can be
// called after any change to Shown or Active.
void Model::applyVisibility()
{
    const bool registered = hasFlag(modelflag::Registered);
    if (isShownAndActive() && !registered) {
        push();
        flags |= modelflag::VisibilityDirty | modelflag::ElementLightsDirty | modelflag::PhysicsSync;
    } else if (!isShownAndActive() && registered) {
        pop(1);
    }
}

// Returns false both for a bad index and when the element is already in the wanted state, so false
// does not have to mean an error.
bool Model::setElementVisible(int32_t index, bool show)
{
    if (index < 0 || static_cast<std::size_t>(index) >= elements.size())
        return false;
    ModelElement& element = *elements[static_cast<std::size_t>(index)];
    if (element.has(elementstate::Shown) == show)
        return false;
    engineLog().systemInfo("%s object element [%s.%s] (%s)", show ? "Show" : "Hide", name_, element.getName(),
                           data_ ? data_->entry.name : "");
    markElementsChanged();
    if (show) {
        element.flags |= elementstate::Shown;
        element.flags = inPvs() ? element.flags | elementstate::InView : element.flags & ~elementstate::InView;
    } else {
        element.flags &= ~(elementstate::Shown | elementstate::InView);
    }
    // While the whole model is hidden only the flags change; the next push takes in every element
    // marked as shown.
    if (isShownAndActive()) {
        if (show) {
            repushElement(element);
            flags |= modelflag::BoundsDirty;
            flags2 |= modelflag2::MaterialParametersPending;
        } else {
            element.popLevels(true);
        }
    }
    if (show)
        flags |= modelflag::ElementLightsDirty | modelflag::LightingDirty;
    return true;
}

// Models may share a merged buffer only if texture set, visibility area and light set agree. Set 2
// in area 5 without a light set gives 2, 5 and "UNDEFINED"; without a scene the area is -1.
MeshInstanceKey Model::instanceKey(int elementIndex) const
{
    MeshInstanceKey key;
    if (elementIndex >= 0 && static_cast<std::size_t>(elementIndex) < elements.size())
        key.value0 = elements[static_cast<std::size_t>(elementIndex)]->textureSet();
    key.value1 = scene_ ? scene_->visibilityArea(pvsIndex, elementIndex) : -1;
    const char* set = lightSet[0] != '\0' ? lightSet : "UNDEFINED";
    std::memcpy(key.name, set, strnlen(set, sizeof key.name - 1));
    return key;
}

// MeshInstanceGroup bakes this matrix into its vertices. The element's placement applies first,
// then the model's scale and world matrix; if no placement can be found, identity puts the element
// at the model's own origin.
Matrix43 Model::elementWorldMatrix(int elementIndex) const
{
    Matrix43 out = Matrix43::identity();
    const Q7ModelDefault* data = modelData();
    if (data && elementIndex >= 0 && static_cast<std::size_t>(elementIndex) < elements.size() &&
        static_cast<std::size_t>(elementIndex) < data->elements.size()) {
        // A saved level outside 0..2 is only reported by validate: it names no placement.
        const int32_t level = elements[static_cast<std::size_t>(elementIndex)]->lod;
        if (level >= 0 && level < ModelElement::LevelCount)
            out =
                data->elements[static_cast<std::size_t>(elementIndex)]->lods[static_cast<std::size_t>(level)].placement;
    }
    out.multiply(scaleRows(world, scale));
    return out;
}

// Set by MeshInstanceGroup when it takes the model in and cleared when it lets it go;
// releaseElements logs an error if it is still on.
void Model::setElementInstanced(int elementIndex, bool instanced)
{
    if (elementIndex < 0 || static_cast<std::size_t>(elementIndex) >= elements.size())
        return;
    uint32_t& bits = elements[static_cast<std::size_t>(elementIndex)]->flags;
    bits = instanced ? bits | elementstate::StaticInstance : bits & ~elementstate::StaticInstance;
}

std::unique_ptr<ClothRenderData>* Model::clothRenderData(const char* elementName, bool create)
{
    const int32_t index = findElement(elementName);
    // The index comes from the model data, which can list elements before buildElements has made
    // them, so it is checked against the model's own list as well.
    if (index < 0 || static_cast<std::size_t>(index) >= elements.size())
        return nullptr;
    return elements[static_cast<std::size_t>(index)]->createCloth(create);
}

void Model::releaseCloth(const char* elementName)
{
    const int32_t index = findElement(elementName);
    if (index >= 0 && static_cast<std::size_t>(index) < elements.size())
        elements[static_cast<std::size_t>(index)]->releaseCloth();
}

const char* Model::elementName(int elementIndex) const
{
    // Gives the text "NULL", not a null pointer, so callers can pass the result straight to a %s
    // in a log line.
    if (elementIndex < 0 || static_cast<std::size_t>(elementIndex) >= elements.size())
        return "NULL";
    return elements[static_cast<std::size_t>(elementIndex)]->getName();
}
