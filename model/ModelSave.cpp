// A model's saved record: written field by field in the record's order, read
// into a staged copy first so that a damaged record leaves the model as it was.

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "input/ModelController.h"
#include "core/Logger.h"
#include "core/CoreServices.h"
#include "core/StreamIO.h"
#include "core/Time.h"
#include "model/Model.h"
#include "model/MorphPlayer.h"
#include "model/animation/ModelAnimation.h"

namespace {

// Stored names fill 128-byte fields.
constexpr std::size_t MaxSavedName = 127;
// The reserved string is written empty and read at whatever length it has.
constexpr std::size_t MaxReserved = UINT16_MAX;

void copyStagedName(char* field, std::size_t size, const std::string& text)
{
    std::memset(field, 0, size);
    std::memcpy(field, text.data(), std::min(text.size(), size - 1));
}

// The record as read, applied to the model only once all of it was taken.
struct StagedModel {
    StagedModel(const ModelActionItems& items, ModelAnimation& block) : actions(items), animation(block) {}
    // Rules not taken by the model go with the copy.
    ~StagedModel() { properties.clear(); }
    StagedModel(const StagedModel&) = delete;
    StagedModel& operator=(const StagedModel&) = delete;

    std::string name;
    Matrix43 world = Matrix43::identity();
    Vector scale;
    float lookDistance = 0.0f;
    float walkDistance = 0.0f;
    uint32_t physicsModel = 0;
    int32_t pvsIndex = -1;
    uint32_t flags = 0;
    uint32_t flags2 = 0;
    ModelInstanceProperties properties;
    std::vector<ModelElementRecord> elements;
    int32_t controllerKind = 0;
    std::unique_ptr<ModelController> controller;
    IntArray lights;
    IntArray particles;
    ModelActionItems actions;
    ModelAnimation::Saved animation;
    std::unique_ptr<MorphPlayer> voice;
    std::string lightSet;
};

} // namespace

int Model::write(DataStream& stream)
{
    std::vector<ModelElementRecord> records;
    for (const auto& element : elements)
        records.push_back(element->record());
    const uint16_t reservedLength = 0;
    const int32_t controllerKind = controller_ ? controller_->getType() : 0;
    int total = 0;
    streamio::accumulate(total, streamio::writeString16(stream, std::string_view(name_))) &&
        streamio::accumulate(total,
                             streamio::writeAll(stream, world, scale, lookDistance, walkDistance, physicsModel.value(),
                                                reservedLength, pvsIndex, flags, flags2)) &&
        streamio::accumulate(total, properties.write(stream)) &&
        streamio::accumulate(total, streamio::writeCounted(stream, records)) &&
        streamio::accumulate(total, streamio::write(stream, controllerKind)) &&
        (!controller_ || streamio::accumulate(total, controller_->write(stream))) &&
        streamio::accumulate(total, lights.write(stream)) && streamio::accumulate(total, particles.write(stream)) &&
        streamio::accumulate(total, actions.write(stream)) &&
        streamio::accumulate(total, animation.write(stream)) &&
        streamio::accumulate(total, voice_ ? voice_->write(stream, engineClocks().game.time)
                                           : MorphPlayer::writeNone(stream)) &&
        streamio::accumulate(total, streamio::writeString16(stream, std::string_view(lightSet)));
    return total;
}

int Model::read(DataStream& stream)
{
    StagedModel staged(actions, animation);
    std::string reserved;
    int total = 0;
    const auto step = [&total](int result) { return streamio::accumulate(total, result); };
    if (!step(streamio::readString16(stream, staged.name, MaxSavedName)) ||
        !step(streamio::readAll(stream, staged.world, staged.scale, staged.lookDistance, staged.walkDistance,
                                staged.physicsModel)) ||
        !step(streamio::readString16(stream, reserved, MaxReserved)) ||
        !step(streamio::readAll(stream, staged.pvsIndex, staged.flags, staged.flags2)) ||
        !step(staged.properties.read(stream)) || !step(streamio::readCounted(stream, staged.elements)) ||
        !step(streamio::read(stream, staged.controllerKind)))
        return total;
    if (staged.controllerKind != 0) {
        // A controller of the saved kind takes its own record; a kind that makes none is refused.
        staged.controller.reset(ModelController::create(*this, staged.controllerKind));
        if (!staged.controller) {
            engineLog().error("Can't read model [%s]: controller kind %i can't be restored", name_,
                              staged.controllerKind);
            return -1;
        }
        if (!step(staged.controller->read(stream)))
            return total;
    }
    if (!step(staged.lights.read(stream)) || !step(staged.particles.read(stream)) ||
        !step(staged.actions.read(stream)) || !step(animation.readSaved(stream, staged.animation)) ||
        !step(MorphPlayer::read(stream, *this, staged.voice)))
        return total;
    if (!step(streamio::readString16(stream, staged.lightSet, MaxSavedName)))
        return total;

    copyStagedName(name_, sizeof name_, staged.name);
    world = staged.world;
    scale = staged.scale;
    worldInverse = Matrix43::invert(world);
    lookDistance = staged.lookDistance;
    walkDistance = staged.walkDistance;
    physicsModel = ObjectHandle(staged.physicsModel);
    pvsIndex = staged.pvsIndex;
    flags = (staged.flags | modelflag::LightingDirty | modelflag::ElementLightsDirty | modelflag::VisibilityDirty |
             modelflag::PhysicsSync) &
            ~modelflag::Registered;
    flags2 =
        (staged.flags2 | modelflag2::MaterialParametersPending) & ~(modelflag2::Unseen | modelflag2::NoWaveOverrides);
    properties.clear();
    properties = staged.properties;
    releaseElements();
    for (std::size_t i = 0; i < staged.elements.size(); ++i) {
        elements.push_back(std::make_unique<ModelElement>(*this, static_cast<int>(i)));
        elements.back()->restore(staged.elements[i]);
    }
    lights = std::move(staged.lights);
    particles = std::move(staged.particles);
    actions.items() = std::move(staged.actions.items());
    animation.adopt(staged.animation);
    copyStagedName(lightSet, sizeof lightSet, staged.lightSet);
    adoptController(std::move(staged.controller));
    // The restored line resumes at its next update, once the model is pushed.
    releaseVoice();
    voice_ = std::move(staged.voice);
    if (controller_)
        controller_->smoother.setTarget(world.translation(), 0.0);
    // The restored elements' bounds, which the push tests against the scene's
    // visibility areas: without them every element would leave its areas and
    // the scene would save its table without them.
    refreshElementBounds(true);
    return total;
}
