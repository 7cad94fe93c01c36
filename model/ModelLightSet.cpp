// The light set a model is lit with: chosen by its instance properties for
// the scene's time of day, taken over from the parent model it is linked to,
// or found from the scene's light areas around it; then given to its
// elements' materials and to its own lights.

#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <string_view>

#include "core/Logger.h"
#include "core/Prefetch.h"
#include "core/TextUtils.h"
#include "model/Model.h"
#include "model/ModelScene.h"
#include "model/ModelSettings.h"
#include "render/Material.h"
#include "script/Intersection.h"

namespace {

// Light-set names hold at most this many characters.
constexpr std::size_t LightSetNameLimit = 127;

std::string lightSetRule(const ModelInstanceProperties& properties, int32_t mode)
{
    if (mode < 0 || static_cast<std::size_t>(mode) >= properties.lightRules.size())
        return {};
    const auto& rule = properties.lightRules[static_cast<std::size_t>(mode)];
    return asciiLowerCase(std::string_view(rule.data(), strnlen(rule.data(), LightSetNameLimit)));
}

// A light set gives colours without alpha: each colour keeps its own (colour
// 0's is the opacity), the colours themselves doubled by the material.
void applyLightSetColors(Material& material, const std::array<ModelScene::LightSetColors, 2>& colors)
{
    std::array<MaterialColorSet, 2> table{};
    for (std::size_t kind = 0; kind < table.size(); ++kind) {
        for (std::size_t c = 0; c < table[kind].size(); ++c) {
            const auto& rgb = colors[kind][c];
            table[kind][c] = {rgb[0], rgb[1], rgb[2], 0.0f};
        }
    }
    std::array<float, 6> alphas{};
    for (std::size_t c = 0; c < alphas.size(); ++c)
        alphas[c] = material.colors[c][3];
    material.applyColorSet(table);
    for (std::size_t c = 0; c < alphas.size(); ++c)
        material.colors[c][3] = alphas[c];
}

} // namespace

bool Model::refreshLighting()
{
    flags &= ~modelflag::LightingDirty;
    std::string chosen = lightSetRule(properties, scene_ ? scene_->skyLightMode() : 0);
    if (const auto* parent = dynamic_cast<const Model*>(link.target.get()))
        chosen = parent->lightSet;
    if (chosen.empty()) {
        // The test point: the pelvis (else the body bone) where the skeleton
        // places it, lowered by its height in the bind pose.
        Vector point = world.translation();
        const int32_t bone = animation.skeleton.lightBone();
        Matrix43 boneWorld;
        if (bone >= 0 && animation.skeleton.bones[static_cast<std::size_t>(bone)].has(SkeletonBone::SkinOffsetValid) &&
            boneWorldMatrix(boneWorld, bone)) {
            point = boneWorld.translation();
            point.y -= animation.skeleton.bones[static_cast<std::size_t>(bone)].skinOffset.translation().y;
        }
        // The scene's light areas are tested with a sphere about that point.
        BoundingSphere place;
        buildSphereAt(place, point, modelConfig().lightAreaTestSphereRadius);
        const char* found = scene_ ? scene_->selectModelLightSet(place) : nullptr;
        if (!found)
            return engineLog().error("Can't setup dynamic lightset for model [%s]", name_);
        chosen = found;
    } else {
        std::array<ModelScene::LightSetColors, 2> colors{};
        if (!scene_ || !scene_->lightSetColors(chosen.c_str(), colors))
            return engineLog().error("Cannot find lightset with name [%s] for object [%s] (model [%s])",
                                     chosen.c_str(), name_, data_ ? data_->entry.name : "");
    }
    if (chosen.empty())
        return engineLog().systemError("Try to set model [%s] lightset to %s", name_, "NULL");
    chosen.resize(std::min(chosen.size(), LightSetNameLimit));
    // Another set: the elements' light lists follow it in this render phase
    // rather than keep the old set's lights until their next collection. The
    // same set leaves the name's lines unwritten.
    if (chosen != std::string_view(lightSet, strnlen(lightSet, sizeof lightSet))) {
        flags |= modelflag::ElementLightsDirty;
        std::memset(lightSet, 0, sizeof lightSet);
        std::memcpy(lightSet, chosen.data(), chosen.size());
    }
    return applyLightset();
}

bool Model::applyLightset()
{
    std::array<ModelScene::LightSetColors, 2> colors{};
    if (lightSet[0] == '\0' || !scene_ || !scene_->lightSetColors(lightSet, colors))
        return false;
    // Every frame of a model in view comes here: the materials are written
    // only when the colours changed or a material was set up or failed since.
    const uint32_t resets = Material::colorResets();
    if (!colorsApplied_ || resets != appliedColorResets_ || colors != appliedColors_) {
        giveMaterialsColors(colors);
        appliedColors_ = colors;
        appliedColorResets_ = resets;
        colorsApplied_ = true;
    }
    for (const int32_t light : lights.items) {
        if (light != 0)
            scene_->setModelLightSet(ObjectHandle(static_cast<uint32_t>(light)), lightSet);
    }
    return true;
}

void Model::giveMaterialsColors(const std::array<std::array<std::array<float, 3>, 6>, 2>& colors)
{
    // Their colours are asked for together, the misses overlapping, before
    // they are written.
    for (auto& element : elements) {
        for (ModelElementLod& level : element->lods) {
            for (auto& material : level.materials) {
                prefetch::line<true>(&material->flags);
                prefetch::line<true>(&material->colors.front());
                prefetch::line<true>(&material->colors.back());
                prefetch::line(&material->header.environment);
            }
        }
    }
    for (auto& element : elements) {
        for (ModelElementLod& level : element->lods) {
            for (auto& material : level.materials)
                applyLightSetColors(*material, colors);
        }
    }
}
