#include "model/Model.h"

#include <cctype>
#include <cstring>
#include <string>

#include "core/CoreServices.h"
#include "core/IniFile.h"
#include "core/Logger.h"
#include "core/MatrixRoutines.h"
#include "core/Time.h"
#include "model/ModelScene.h"
#include "model/Q7ModelDefault.h"

namespace {

constexpr std::string_view GridDebugPrefix = "grid_";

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

Model::Model(const char* name, ObjectHandle scene) : InertGameObject(name), sceneHandle_(scene)
{
    setName(name ? name : "");
    flags = modelflag::PotentiallyVisible | modelflag::Shown;
    flags2 = modelflag2::Active;
}

Model::Model(ModelScene* scene, ModelDataManager::Slot& data, const char* instanceName)
    : InertGameObject(data.entry.name), data_(&data), scene_(scene)
{
    lookDistance = interestDistance();
    if (instanceName) {
        setName(instanceName);
        if (std::string_view(name_).starts_with(GridDebugPrefix)) {
            flags |= modelflag::GridDebug;
            engineLog().systemInfo("Registered path finding grid debug render object [%s] in scene", name_);
        }
    }
    flags |= modelflag::PotentiallyVisible | modelflag::Shown | modelflag::LightingDirty | modelflag::VisibilityDirty |
             modelflag::ElementLightsDirty;
    flags2 |= modelflag2::Active;
}

Model::~Model() = default;

std::unique_ptr<Model> Model::create(ModelDataManager::Slot& data, ModelScene* scene, const char* instanceName,
                                     bool unnamed)
{
    if (data.entry.has(ResourceEntryBase::unavailable)) {
        engineLog().error("Resource for model [%s] is invalid", data.entry.name);
        return nullptr;
    }
    return std::make_unique<Model>(scene, data, unnamed ? nullptr : instanceName);
}

void Model::setName(std::string_view text)
{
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
            std::memset(lightSet, 0, sizeof lightSet);
            if (mode >= 0 && mode < static_cast<int32_t>(properties.lightRules.size())) {
                const auto& rule = properties.lightRules[static_cast<std::size_t>(mode)];
                std::memcpy(lightSet, rule.data(), strnlen(rule.data(), sizeof lightSet - 1));
            }
            buildElements(-1);
        }
    }
    pvsIndex = -1;
    setWorldMatrix(world);
    flags |= modelflag::TextureSetPending;
    texture(properties.textureSet);
    if (options & FreeRulesOption)
        properties.clear();
    actions.rebuild();
    return true;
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

bool Model::setWorldMatrix(const Matrix43& matrix)
{
    const bool changed = !nearlyEqual(matrix, world, ChangeTolerance);
    if (changed)
        flags |= modelflag::Moved;
    world = matrix;
    worldInverse = Matrix43::invert(world);
    if (changed) {
        if (pvsIndex >= 0)
            flags |= modelflag::VisibilityDirty;
        flags |= modelflag::ElementLightsDirty | modelflag::LightingDirty | modelflag::PhysicsSync;
    }
    return changed;
}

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
        fadeEnd = engineClocks().game.time + seconds;
    }
    if (show != hasFlag(modelflag::Shown))
        engineLog().info("%s object %s", show ? "Show" : "Hide", name_);
    flags = show ? flags | modelflag::Shown : flags & ~modelflag::Shown;
}

bool Model::rename(const char* newName)
{
    const std::string_view wanted(newName ? newName : "");
    if (wanted == name_)
        return true;
    if (scene_ && !scene_->modelNamed(wanted).empty())
        return engineLog().error("Model with name [%s] already exist in this scene", name_);
    setName(wanted);
    return true;
}

bool Model::validate()
{
    bool ok = true;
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

int32_t Model::findElement(const char* elementName) const
{
    const Q7ModelDefault* data = modelData();
    if (!data || !elementName)
        return -1;
    std::string lower(elementName, strnlen(elementName, NameSize - 1));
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
    elements.clear();
    for (int32_t i = 0; i < count; ++i)
        elements.push_back(std::make_unique<ModelElement>(*this, i));
    for (auto& element : elements) {
        if (element->textureSet() != properties.textureSet)
            element->setTextureSet(properties.textureSet);
    }
    return true;
}

bool Model::texture(int32_t set)
{
    if (set != properties.textureSet || hasFlag(modelflag::TextureSetPending)) {
        if (set < 0 || set >= 100) {
            engineLog().error("Invalid texture set [%i] for model [%s]: Choice default value", set, name_);
            set = 0;
        }
        properties.textureSet = set;
        for (auto& element : elements) {
            if (element->textureSet() != set)
                element->setTextureSet(set);
        }
    }
    flags &= ~modelflag::TextureSetPending;
    return setupLighting();
}

int32_t Model::getTexture() const
{
    return elements.empty() ? 0 : elements.front()->textureSet();
}
