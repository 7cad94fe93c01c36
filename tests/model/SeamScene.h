#pragma once
// The scene a test model lives in: it answers the model's questions for its
// sky's light mode, for its other models by name and for the model linked to
// another, its camera (at the origin, seeing everything, unless a test moves
// it or gives it a view test), its areas, flags, waypoints and lights, the
// light set of every place, its physics scene and catch-up spot when a test
// gives them, and notes the
// models its shadow pass was asked to draw and the shadow registrations.

#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "model/Model.h"
#include "model/ModelScene.h"

namespace modeltest {

class SeamScene final : public InertGameObject, public ModelScene {
public:
    SeamScene() : InertGameObject("seam") {}
    GameObjectKind kind() const override { return GameObjectKind::Scene; }
    const char* name() const override { return nameField(); }
    ObjectHandle ownerHandle() const override { return {}; }

    GameObject& sceneObject() override { return *this; }
    int32_t skyLightMode() const override { return lightMode; }
    ObjectHandle modelNamed(std::string_view wanted) const override
    {
        for (const Model* model : models) {
            if (wanted == model->name())
                return model->handle();
        }
        return {};
    }
    void renderModelShadowCasters(Model& model) override { shadowPasses.push_back(&model); }
    // The shadow registrations asked for, as "+caster m", "-receiver m" ...
    bool registerShadowCaster(Model& model, bool add) override
    {
        shadowRegistrations.push_back(std::string(add ? "+" : "-") + "caster " + model.name());
        return true;
    }
    bool registerShadowReceiver(Model& model, bool add) override
    {
        shadowRegistrations.push_back(std::string(add ? "+" : "-") + "receiver " + model.name());
        return true;
    }
    PhysicsScene* modelPhysicsScene() const override { return physicsScene; }
    // Every place takes the light set `placeLightSet` when a test names one,
    // with the colours `placeLightSetColors` (zero unless a test sets them).
    const char* selectModelLightSet(const BoundingSphere&) const override
    {
        return placeLightSet.empty() ? nullptr : placeLightSet.c_str();
    }
    bool lightSetColors(const char* set, std::array<LightSetColors, 2>& out) const override
    {
        if (placeLightSet.empty() || !set || placeLightSet != set)
            return false;
        out = placeLightSetColors;
        return true;
    }
    bool cameraAreaSees(const Intersection& shape) const override { return !areaSees || areaSees(shape); }
    bool pickCatchUpSpot(Matrix43& out) const override
    {
        if (!catchUpSpot)
            return false;
        out = *catchUpSpot;
        return true;
    }
    Model* findModelLinkedTo(const Model& parent) const override
    {
        for (const Model* model : models) {
            if (model != &parent && model->link.target == parent.handle())
                return const_cast<Model*>(model);
        }
        return nullptr;
    }

    bool cameraPosition(Vector& out) const override
    {
        if (!camera)
            return false;
        out = *camera;
        return true;
    }
    bool seesShape(const Intersection& shape) const override { return !sees || sees(shape); }
    // Registered models take the next index of the visible sets.
    bool registerVisibility(GameObject& object) override
    {
        auto* model = dynamic_cast<Model*>(&object);
        if (!model)
            return false;
        model->pvsIndex = static_cast<int32_t>(registered.size());
        registered.push_back(model);
        return true;
    }
    void unregisterVisibility(GameObject& object) override
    {
        for (const Model*& model : registered) {
            if (model == &object)
                model = nullptr;
        }
    }
    bool elementAreaVisible(int32_t pvsIndex, int32_t element) const override
    {
        if (pvsIndex >= 0 && static_cast<std::size_t>(pvsIndex) < hiddenEntries.size()) {
            const auto& entry = hiddenEntries[static_cast<std::size_t>(pvsIndex)];
            if (element >= 0 && static_cast<std::size_t>(element) < entry.size() &&
                entry[static_cast<std::size_t>(element)] != 0)
                return false;
        }
        const Model* model = pvsIndex >= 0 && static_cast<std::size_t>(pvsIndex) < registered.size()
                                 ? registered[static_cast<std::size_t>(pvsIndex)]
                                 : nullptr;
        return !hiddenAreas.contains(element) && !hiddenModels.contains(model);
    }
    // An entry hidden whole by hideEntry answers from one byte; the others
    // element by element.
    bool entryHidden(int32_t pvsIndex, int32_t elements) const override
    {
        const bool whole = pvsIndex >= 0 && static_cast<std::size_t>(pvsIndex) < hiddenWholeEntries.size() &&
                           static_cast<int32_t>(hiddenWholeEntries[static_cast<std::size_t>(pvsIndex)]) >= elements;
        return whole || ModelScene::entryHidden(pvsIndex, elements);
    }
    // Puts every one of the entry's `elements` elements outside every visible area.
    void hideEntry(std::size_t entry, std::size_t elements)
    {
        if (hiddenEntries.size() <= entry)
            hiddenEntries.resize(entry + 1);
        hiddenEntries[entry].assign(elements, 1);
        if (hiddenWholeEntries.size() <= entry)
            hiddenWholeEntries.resize(entry + 1, 0);
        hiddenWholeEntries[entry] = static_cast<uint8_t>(std::min<std::size_t>(elements, 255));
    }
    bool hasSceneFlag(uint32_t bit) const override { return (sceneFlags & bit) != 0; }
    bool findWaypoint(std::string_view wanted, Matrix43& out) const override
    {
        const auto found = waypoints.find(std::string(wanted));
        if (found == waypoints.end())
            return false;
        out = found->second;
        return true;
    }
    void collectLinkedLights(const char* set, const Intersection&, std::vector<ObjectHandle>& out) const override
    {
        collectedSets.emplace_back(set ? set : "");
        out = lights;
    }
    int32_t maxLightPasses(int32_t) const override { return lightPassLimit; }
    uint32_t lightFlags(ObjectHandle light) const override
    {
        const auto found = lightWords.find(light.value());
        return found == lightWords.end() ? 0 : found->second;
    }
    // Each folded light adds 0.25 to every channel.
    void addFillLight(RenderCore&, ObjectHandle light, int32_t, std::array<float, 3>& fill) override
    {
        folded.push_back(light.value());
        for (float& channel : fill)
            channel += 0.25f;
    }

    int32_t lightMode = 0;
    // The current camera's position (the origin unless a test moves it); none
    // without a camera.
    std::optional<Vector> camera = Vector{};
    // The camera's view test; every shape is seen without one.
    std::function<bool(const Intersection&)> sees;
    // Elements (by index, of every model) and models outside every visible area.
    std::set<int32_t> hiddenAreas;
    std::unordered_set<const Model*> hiddenModels;
    // The visible-set table as the scene keeps it: by entry index, a byte per
    // element, set for an element outside every visible area.
    std::vector<std::vector<uint8_t>> hiddenEntries;
    // By entry index, the count of leading elements hideEntry hid (0 for none).
    std::vector<uint8_t> hiddenWholeEntries;
    std::vector<const Model*> registered;
    uint32_t sceneFlags = 0;
    std::map<std::string, Matrix43> waypoints;
    // The lights every element collects, and the light sets asked for.
    std::vector<ObjectHandle> lights;
    mutable std::vector<std::string> collectedSets;
    int32_t lightPassLimit = 8;
    // The flag words of the lights by handle value, and the lights folded into
    // fill colours.
    std::map<uint32_t, uint32_t> lightWords;
    std::vector<uint32_t> folded;
    std::vector<const Model*> models;
    std::vector<const Model*> shadowPasses;
    std::vector<std::string> shadowRegistrations;
    std::string placeLightSet;
    std::array<LightSetColors, 2> placeLightSetColors{};
    // The physics scene models attach their physics models in; none by default.
    PhysicsScene* physicsScene = nullptr;
    // The camera's area test in sprite view; every shape passes without one.
    std::function<bool(const Intersection&)> areaSees;
    // Where a companion left behind is moved to; none by default.
    std::optional<Matrix43> catchUpSpot;
};

} // namespace modeltest
