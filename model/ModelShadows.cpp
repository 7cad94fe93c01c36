// A model's part in its scene's shadows: whether it casts or receives them
// (decided at push, dropped at pop), its registration with the scene, and the
// box and lights the shadows ask of a caster.

#include <algorithm>
#include <string_view>

#include "core/CoreServices.h"
#include "core/Logger.h"
#include "model/Model.h"
#include "model/ModelScene.h"
#include "model/Q7ModelDefault.h"
#include "render/MaterialPasses.h"

namespace {

// Flags of a model data element that make its model cast shadows, receive them
// on every element, or receive them on that element alone.
constexpr uint32_t CastsShadowsElement = 0x10;
constexpr uint32_t ReceivesShadowsElement = 0x20;
constexpr uint32_t PartialReceiverElement = 0x40;

// The registration message, under the resource-log switch.
void logShadowRegistration(const char* role, bool add, const Model& model)
{
    // Tested first, so that with the switch off a registration costs no slot lookup or formatting.
    if (!(engineDebugFlags() & debugflags::ResourceLog))
        return;
    const ModelDataManager::Slot* data = model.dataSlot();
    engineLog().info("%s shadows %s [%s] (%s)", add ? "Register" : "Unregister", role, model.name(),
                     data ? data->entry.name : "");
}

} // namespace

// Starts from the flag already held, so a call can make the model a caster but never takes that
// back; only registerShadowCaster(false) does. Otherwise one of the two bone names, an element
// flag or an element name prefix is enough.
void Model::updateShadowCaster()
{
    bool casts = hasFlag(modelflag::ShadowCaster) || findBone("bip01") >= 0 || findBone("body") >= 0;
    if (const Q7ModelDefault* data = modelData(); data && !casts) {
        casts = std::any_of(data->elements.begin(), data->elements.end(), [](const auto& element) {
            return (element->flags & CastsShadowsElement) || std::string_view(element->name).starts_with("castshadow_");
        });
    }
    registerShadowCaster(casts);
}

// Two kinds of receiver are told apart. The name prefix or a single element with
// ReceivesShadowsElement makes the whole model receive, while PartialReceiverElement marks just
// the element that carries it.
void Model::updateShadowReceiver()
{
    const Q7ModelDefault* data = modelData();
    bool whole = std::string_view(name_).starts_with("shadow_");
    bool receives = whole;
    for (std::size_t i = 0; data && i < data->elements.size(); ++i) {
        const uint32_t elementFlags = data->elements[i]->flags;
        whole = whole || (elementFlags & ReceivesShadowsElement);
        if (elementFlags & PartialReceiverElement) {
            receives = true;
            flags |= modelflag::PartialReceiver;
            // Data and model elements are paired by index, and the model may hold fewer of them
            // than its data.
            if (i < elements.size())
                elements[i]->flags |= elementstate::ReceivesShadows;
        }
    }
    if (whole) {
        receives = true;
        for (auto& element : elements)
            element->flags |= elementstate::ReceivesShadows;
    }
    registerShadowReceiver(receives);
}

void Model::registerShadowCaster(bool on)
{
    // The flag remembers the current registration, so the scene is told only of changes and
    // repeated calls do nothing.
    if (on == hasFlag(modelflag::ShadowCaster))
        return;
    flags = on ? flags | modelflag::ShadowCaster : flags & ~modelflag::ShadowCaster;
    logShadowRegistration("caster", on, *this);
    if (scene_)
        scene_->registerShadowCaster(*this, on);
}

void Model::registerShadowReceiver(bool on)
{
    if (on == hasFlag(modelflag::ShadowReceiver))
        return;
    flags = on ? flags | modelflag::ShadowReceiver : flags & ~modelflag::ShadowReceiver;
    logShadowRegistration("receiver", on, *this);
    if (scene_)
        scene_->registerShadowReceiver(*this, on);
}

// Joins the world boxes of the shown elements, each at its current level. The result is usable
// only when true is returned: for a hidden model min and max are left untouched, and when no
// element has geometry they hold the inverted start box.
bool Model::computeShadowBounds(Vector& min, Vector& max, const Matrix43& matrix) const
{
    if (!isShownAndActive())
        return false;
    // The start box is inside out so that the first real box replaces it: a low x of 5 gives
    // min(10000, 5) = 5. This holds for coordinates within 10000 of the origin.
    min = Vector{10000.0f, 10000.0f, 10000.0f};
    max = Vector{-10000.0f, -10000.0f, -10000.0f};
    bool found = false;
    for (const auto& element : elements) {
        if (!element->has(elementstate::Shown) || element->lod < 0 || element->lod >= ModelElement::LevelCount)
            continue;
        Vector low, high;
        element->lods[static_cast<std::size_t>(element->lod)].worldBox(matrix, low, high);
        // A level without geometry reports an empty box.
        if (low.x > high.x)
            continue;
        min = Vector{std::min(min.x, low.x), std::min(min.y, low.y), std::min(min.z, low.z)};
        max = Vector{std::max(max.x, high.x), std::max(max.y, high.y), std::max(max.z, high.z)};
        found = true;
    }
    return found;
}

// Appends to the list without clearing it, skipping lights already there, so several casters can
// share one list. The result tells whether the list holds anything, including what the caller had
// put in before. The lights come from the elements' own lists, which collectElementLights fills.
bool Model::collectShadowLights(std::vector<uint32_t>& out) const
{
    if (!scene_ || !hasFlag(modelflag::PotentiallyVisible) || !isShownAndActive())
        return false;
    constexpr uint32_t Wanted = lightobject::Pushed | lightobject::Visible | lightobject::Shadow;
    for (const auto& element : elements) {
        if (!element->has(elementstate::Shown))
            continue;
        for (const ObjectHandle light : element->lights) {
            // All three bits must be set; a light with only two of them is passed over.
            if ((scene_->lightFlags(light) & Wanted) == Wanted &&
                std::find(out.begin(), out.end(), light.value()) == out.end())
                out.push_back(light.value());
        }
    }
    return !out.empty();
}
