#include "tests/app/RestoreMarks.h"

#include <algorithm>
#include <cstring>
#include <span>

#include "core/DataStream.h"
#include "core/GameCore.h"
#include "core/ObjectRepository.h"
#include "character/BoatControl.h"
#include "character/Character.h"
#include "character/ControllerTarget.h"
#include "input/ModelController.h"
#include "model/Model.h"
#include "model/ModelElement.h"
#include "model/animation/AnimationInstance.h"
#include "model/animation/AnimationStack.h"
#include "model/animation/ModelSkeleton.h"
#include "render/MaterialPasses.h"
#include "scene/Light.h"
#include "scene/Particle.h"
#include "scene/Scene.h"
#include "scene/camera/CameraAuto.h"
#include "scene/camera/CameraCore.h"
#include "sound/Sound.h"

namespace apptest {

namespace {

std::vector<uint8_t> restoreMarksBits(uint32_t bits)
{
    std::vector<uint8_t> mask(4);
    std::memcpy(mask.data(), &bits, 4);
    return mask;
}

std::vector<uint8_t> restoreMarksWhole(std::size_t size)
{
    return std::vector<uint8_t>(size, 0xFF);
}

// A mark of flag bits: `set` and `clear` are the bits a restore leaves set
// and cleared; `other` those it may leave either way.
RestoreMark restoreMarksFlags(std::string name, std::size_t offset, uint32_t set, uint32_t clear, uint32_t other = 0)
{
    return {std::move(name), offset, restoreMarksBits(set | clear | other), restoreMarksBits(set),
            restoreMarksBits(clear)};
}

// A whole field that a restore leaves zero.
RestoreMark restoreMarksZero(std::string name, std::size_t offset, std::size_t size)
{
    return {std::move(name), offset, restoreMarksWhole(size), {}, restoreMarksWhole(size)};
}

// Bytes the writer gives for one part of an object.
template <class Write>
std::size_t restoreMarksMeasured(Write write)
{
    MemoryStream stream(true);
    write(stream);
    return static_cast<std::size_t>(stream.size());
}

uint16_t restoreMarksU16(const BodyBlocks& body, std::size_t at)
{
    uint16_t value = 0;
    if (at + 2 <= body.body().size())
        std::memcpy(&value, body.body().data() + at, 2);
    return value;
}

uint32_t restoreMarksU32(const BodyBlocks& body, std::size_t at)
{
    uint32_t value = 0;
    if (at + 4 <= body.body().size())
        std::memcpy(&value, body.body().data() + at, 4);
    return value;
}

// The animation instances of a model's stacks: the read clears their pushed
// flag and the push of a registered model pushes every instance again, also
// one that its stack keeps stopped behind a running one and that its next
// update pops again. The animation block begins at `animation` with its head
// and look target, then the body and the face stack, each its head and its
// instance records; an instance record ends with its flags and 116 bytes
// (active events, root motion, weight).
void restoreMarksInstances(Model& model, std::size_t animation, const BodyBlocks& body, const std::string& who,
                           std::vector<RestoreMark>& marks)
{
    ModelAnimation& block = model.animation;
    const auto stackSize = [](const AnimationStack& stack) {
        return restoreMarksMeasured([&](DataStream& out) { return stack.write(out); });
    };
    const auto instanceSize = [](const AnimationInstance& instance) {
        return restoreMarksMeasured([&](DataStream& out) { return instance.write(out); });
    };
    std::size_t stack = animation + restoreMarksMeasured([&](DataStream& out) { return block.write(out); }) -
                        stackSize(block.body) - stackSize(block.face);
    const bool pushed = model.hasFlag(modelflag::Registered);
    for (const auto& [name, live] : {std::pair{"body", &block.body}, std::pair{"face", &block.face}}) {
        std::size_t instance = stack + stackSize(*live);
        for (const auto& each : live->instances)
            instance -= instanceSize(*each);
        for (std::size_t i = 0; i < live->instances.size(); ++i) {
            const std::size_t size = instanceSize(*live->instances[i]);
            const std::size_t flags = instance + size - 120;
            const bool failed = (restoreMarksU32(body, flags) & AnimationInstance::Failed) != 0;
            marks.push_back(restoreMarksFlags(
                "animation " + std::string(name) + " stack instance " + std::to_string(i) + " flags: pushed" + who,
                flags, pushed && !failed ? AnimationInstance::Pushed : 0, 0, AnimationInstance::Pushed));
            instance += size;
        }
        stack += stackSize(*live);
    }
}

// A model's state: string16 name, world (48), scale (12), look and walk
// distances, physics model handle, an empty reserved string16, pvs index,
// flags, flags2, the instance properties, the element records, the
// controller's kind and record, the light and particle lists, the action
// items, then the animation block, whose skeleton flags follow its flags and
// root motion (4 + 44 bytes).
void restoreMarksModel(const BodyRecord& record, Model& model, const BodyBlocks& body, std::vector<RestoreMark>& marks)
{
    const std::size_t state = record.offset + record.headSize();
    const std::size_t flags = state + 2 + restoreMarksU16(body, state) + 48 + 12 + 4 + 4 + 4 + 2 + 4;
    const std::string who = " of model [" + record.name + "] " + std::to_string(record.handle);
    // The read's marks for the next update.
    marks.push_back(restoreMarksFlags("flags: lighting, element lights and visibility dirty, physics sync" + who,
                                      flags,
                                      modelflag::LightingDirty | modelflag::ElementLightsDirty |
                                          modelflag::VisibilityDirty | modelflag::PhysicsSync,
                                      0));
    // The push of the restored scene: a pushed model is potentially visible
    // until its next visibility update, also one saved out of every view.
    if (model.hasFlag(modelflag::Registered))
        marks.push_back(restoreMarksFlags("flags: potentially visible, set by the push" + who, flags,
                                          modelflag::PotentiallyVisible, 0));
    marks.push_back(restoreMarksFlags("flags2: material parameters pending, unseen and no wave overrides cleared" + who,
                                      flags + 4, modelflag2::MaterialParametersPending,
                                      modelflag2::Unseen | modelflag2::NoWaveOverrides));
    const std::size_t elements =
        flags + 8 + restoreMarksMeasured([&](DataStream& out) { return model.properties.write(out); }) + 4;
    for (std::size_t i = 0; i < model.elements.size(); ++i)
        // The push of the restored scene pushes the element's levels.
        marks.push_back(restoreMarksFlags("element " + std::to_string(i) + " flags: level changed, bounds moved" + who,
                                          elements + i * sizeof(ModelElementRecord), 0, 0,
                                          elementstate::LevelChanged | elementstate::BoundsMoved));
    ModelController* controller = model.controller();
    if (controller && controller->getType() == ModelController::CharacterType) {
        // A character's record: its control and move input words, its
        // orientation (16), its eye height cache, its movement encoder, 78
        // bytes in all, then its animator's record: state, flags.
        const std::size_t character = elements + model.elements.size() * sizeof(ModelElementRecord) + 4;
        if (model.hasFlag(modelflag::MainCharacter)) {
            // The input's reset at the restore's resume resets the main
            // character's controls, its eye height cache with them.
            const float unset = -1.0f;
            std::vector<uint8_t> set(4);
            std::memcpy(set.data(), &unset, 4);
            std::vector<uint8_t> clear(4);
            for (std::size_t i = 0; i < 4; ++i)
                clear[i] = static_cast<uint8_t>(~set[i]);
            marks.push_back({"character eye height cache: unset" + who, character + 4 + 4 + 16,
                             restoreMarksWhole(4), set, clear});
        }
        // The animator's read marks it just restored.
        marks.push_back(restoreMarksFlags("character animator flags: just restored" + who, character + 78 + 4,
                                          CharacterAnimator::RestoredBit, 0));
        // The read ends by clearing the move input: the held keys, run and
        // automove bits and the move inputs go, the movement and the
        // direction become idle and none, and the animation control applies
        // that state, choosing its rules anew (its change flags, rule
        // indices, blend-in and play times as the rules have them). A
        // character walking on its animator's command gets its movement,
        // direction and rules again from its animator's next step.
        Character& walker = static_cast<Character&>(*controller);
        marks.push_back(restoreMarksFlags(
            "character control: keys, run, moving and automove cleared" + who, character, 0,
            Character::RunKeyBit | Character::MovingBit | Character::AutomoveBit | Character::ForwardKeyBit |
                Character::BackKeyBit | Character::LeftKeyBit | Character::RightKeyBit));
        marks.push_back(restoreMarksFlags("character move inputs: cleared" + who, character + 4, 0,
                                          Character::ForwardInput | Character::BackInput | Character::LeftInput |
                                              Character::RightInput));
        const std::size_t control =
            character + 78 + restoreMarksMeasured([&](DataStream& out) { return walker.animator.write(out); }) -
            restoreMarksMeasured([&](DataStream& out) { return walker.animator.control.write(out); });
        const auto either = [](std::string name, std::size_t offset, std::size_t size) {
            return RestoreMark{std::move(name), offset, restoreMarksWhole(size), {}, {}};
        };
        marks.push_back(either("character animation control change flags: as its apply left them" + who, control, 4));
        marks.push_back(restoreMarksZero(
            "character animation control movement and direction: from the cleared move input" + who, control + 8, 8));
        marks.push_back(either("character animation control rule indices, blend-in and play times: chosen anew" + who,
                               control + 28, 3 * 4 * AnimationControl::ChannelCount));
    }
    if (controller && controller->getType() == ModelController::BoatControlType) {
        // A boat's record: its orientation (16), control and move input
        // words, eye height cache and two kept values, 40 bytes in all, its
        // encoder, then its animator's record: state and flags, the target's
        // record when it has one, state time, path object and direction (24),
        // and the animation control, whose state begins with its flags and
        // stance before the movement and the direction.
        const BoatControl& boat = static_cast<const BoatControl&>(*controller);
        const std::size_t animator = elements + model.elements.size() * sizeof(ModelElementRecord) + 4 + 40 +
                                     restoreMarksMeasured([&](DataStream& out) { return boat.encoder.write(out); });
        const std::size_t target =
            boat.animator.target ? restoreMarksMeasured([&](DataStream& out) {
                return ControllerTarget::writeRecord(out, boat.animator.target.get());
            })
                                 : 0;
        // The read ends by clearing the move input, which sets the movement
        // and the direction anew from the cleared inputs: idle and none. The
        // animator's next step sets both again in every state that turns or
        // pushes the boat, before the encoder uses the direction.
        marks.push_back(restoreMarksZero("boat animation control movement and direction: from the cleared move input" +
                                             who,
                                         animator + 8 + target + 24 + 8, 8));
    }
    if (controller && controller->getType() == ModelController::PositionControllerType) {
        // A position controller's record: its base frame (48) and limits (12),
        // then its offset smoother, whose load leaves every stage time unset
        // (0): leading bytes and value (20), stage count, stages of 24 bytes
        // whose time is their last 8.
        const std::size_t smoother = elements + model.elements.size() * sizeof(ModelElementRecord) + 4 + 48 + 12;
        const std::size_t stages = restoreMarksU32(body, smoother + 20);
        for (std::size_t s = 0; s < stages && smoother + 24 + (s + 1) * 24 <= body.body().size(); ++s)
            marks.push_back(restoreMarksZero("position controller offset smoother stage " + std::to_string(s) +
                                                 " time" + who,
                                             smoother + 24 + s * 24 + 16, 8));
    }
    const std::size_t animation =
        elements + model.elements.size() * sizeof(ModelElementRecord) + 4 +
        (controller ? restoreMarksMeasured([&](DataStream& out) { return controller->write(out); }) : 0) +
        restoreMarksMeasured([&](DataStream& out) { return model.lights.write(out); }) +
        restoreMarksMeasured([&](DataStream& out) { return model.particles.write(out); }) +
        restoreMarksMeasured([&](DataStream& out) { return model.actionItems().write(out); });
    // The skeleton is built again from the levels the push brings back.
    marks.push_back(restoreMarksFlags("animation skeleton flags: dirty" + who, animation + 48, ModelSkeleton::Dirty, 0));
    restoreMarksInstances(model, animation, body, who, marks);
}

// A particle's state: string16 name, 108 transform bytes, string16 spare
// name, pvs index, flags, layer count, the layers (each beginning with its
// live count).
void restoreMarksParticle(const BodyRecord& record, const Particle& particle, const BodyBlocks& body,
                          std::vector<RestoreMark>& marks)
{
    const std::size_t state = record.offset + record.headSize();
    const std::size_t spare = state + 2 + restoreMarksU16(body, state) + 108;
    const std::size_t flags = spare + 2 + restoreMarksU16(body, spare) + 4;
    const std::string who = " of particle [" + record.name + "] " + std::to_string(record.handle);
    marks.push_back(restoreMarksFlags("flags: refresh pending, pvs update pending, position valid" + who, flags,
                                      particleflags::RefreshPending | particleflags::PvsUpdatePending |
                                          particleflags::PositionValid,
                                      0));
    const bool pushed = (particle.flags & particleflags::Pushed) != 0;
    std::size_t layer = flags + 8;
    for (const auto& each : particle.layers) {
        // The push's preparation of every layer starts its count again.
        const std::string name = "layer " + std::to_string(each->index) + " live count" + who;
        marks.push_back(pushed ? restoreMarksZero(name, layer, 4) : RestoreMark{name, layer, restoreMarksWhole(4), {}, {}});
        layer += restoreMarksMeasured([&](DataStream& out) { return each->write(out); });
    }
}

// The scene's shadows at `at`: caster count, then per caster its handle, its
// projection count and 64-byte projection records. The read starts every
// projection's fade afresh: elapsed 0 (at 48) and a duration of a tenth of a
// second (at 56), so that every saved fade ends soon after the restore.
void restoreMarksShadows(const BodyRecord& record, std::size_t at, const BodyBlocks& body,
                         std::vector<RestoreMark>& marks)
{
    const double tenth = 0.1;
    std::vector<uint8_t> set(8);
    std::memcpy(set.data(), &tenth, 8);
    std::vector<uint8_t> clear(8);
    for (std::size_t i = 0; i < 8; ++i)
        clear[i] = static_cast<uint8_t>(~set[i]);
    const std::size_t end = record.offset + record.size;
    const uint32_t casters = restoreMarksU32(body, at);
    std::size_t caster = at + 4;
    for (uint32_t c = 0; c < casters && caster + 8 <= end; ++c) {
        const uint32_t projections = restoreMarksU32(body, caster + 4);
        for (uint32_t p = 0; p < projections && caster + 8 + (p + 1) * 64 <= end; ++p) {
            const std::size_t projection = caster + 8 + p * 64;
            const std::string who = " of shadow projection " + std::to_string(p) + " of caster " +
                                    std::to_string(restoreMarksU32(body, caster)) + " of scene [" + record.name + "]";
            marks.push_back(restoreMarksZero("fade elapsed" + who, projection + 48, 8));
            marks.push_back({"fade duration: a tenth of a second" + who, projection + 56, restoreMarksWhole(8), set, clear});
        }
        caster += 8 + std::size_t{projections} * 64;
    }
}

// Whether the record holds at `at` a handle list of the live one's handles
// in any order.
bool restoreMarksSameHandles(const BodyBlocks& body, std::size_t at, std::size_t end, std::vector<int32_t> live)
{
    if (at + 4 + live.size() * 4 > end || restoreMarksU32(body, at) != live.size())
        return false;
    std::vector<int32_t> stored(live.size());
    std::memcpy(stored.data(), body.body().data() + at + 4, live.size() * 4);
    std::sort(stored.begin(), stored.end());
    std::sort(live.begin(), live.end());
    return stored == live;
}

// The scene's grid list: the end of a restore makes the background
// character again with the path grid of its walk, and the new grid is
// appended to the list as every made grid is, so the list holds the same
// handles, possibly in another order. The grid list comes right before the
// model list, which is found in the record as its count followed by the live
// scene's model handles in any order (the last such place).
void restoreMarksGridList(const BodyRecord& record, Scene& scene, const BodyBlocks& body,
                          std::vector<RestoreMark>& marks)
{
    const std::vector<int32_t>& models = scene.list(Scene::List::Models).items;
    if (models.empty())
        return;
    const std::size_t state = record.offset + record.headSize();
    const std::size_t end = record.offset + record.size;
    const std::size_t grids = scene.grids.items.size() * 4;
    for (std::size_t at = end; at-- > state + grids + 4;) {
        if (!restoreMarksSameHandles(body, at, end, models))
            continue;
        const std::size_t list = at - grids - 4;
        if (restoreMarksSameHandles(body, list, at, scene.grids.items))
            marks.push_back(
                {"grid list order of scene [" + record.name + "]", list + 4, restoreMarksWhole(grids), {}, {}});
        return;
    }
}

// The automatic camera of each of the scene's cameras: a restore leaves the
// camera mode "Stillframe", and the game's return to its own mode restarts
// it (its changed flag set, its group name cleared). Before its cameras the
// scene's state holds its flags (4 bytes), its light sets (their size grows
// with their trigger and camera entries) and 68 bytes of handles, placement,
// current camera, main character and camera count; each camera's record ends
// with its automatic camera's, its PVS data's and two words; the automatic
// camera's begins with its flags and two poses, then its group name.
void restoreMarksCameras(const BodyRecord& record, Scene& scene, const BodyBlocks& body,
                         std::vector<RestoreMark>& marks)
{
    const std::size_t lightSets = restoreMarksMeasured([&](DataStream& out) { return scene.lightSets.write(out); });
    std::size_t camera = record.offset + record.headSize() + 4 + lightSets + 68;
    for (std::size_t i = 0; i < scene.cameras.size(); ++i) {
        CameraCore& live = *scene.cameras[i];
        CameraAuto& automatic = live.autoCamera();
        const std::size_t autoSize = restoreMarksMeasured([&](DataStream& out) { return automatic.write(out); });
        const std::size_t tail = autoSize + restoreMarksMeasured([&](DataStream& out) { return live.pvs.write(out); }) + 8;
        const std::size_t at = camera + restoreMarksMeasured([&](DataStream& out) { return live.write(out); }) - tail;
        const std::size_t group =
            at + 4 + restoreMarksMeasured([&](DataStream& out) { return automatic.poseA.write(out); }) +
            restoreMarksMeasured([&](DataStream& out) { return automatic.poseB.write(out); });
        const std::size_t stored = restoreMarksU16(body, group);
        const std::string who = " of camera " + std::to_string(i) + " of scene [" + record.name + "]";
        marks.push_back(restoreMarksFlags("automatic camera flags: changed" + who, at, 0, 0, CameraAuto::Changed));
        marks.push_back({"automatic camera group name" + who, group, restoreMarksWhole(2 + stored), {}, {}});
        // Each smoother's load leaves every stage time unset (0): its leading
        // 8 bytes, its value (12), its stage count, then 24-byte stages whose
        // time is their last 8 bytes.
        std::size_t smoother = group + 2 + stored;
        for (const char* part : {"look", "position", "flyer"}) {
            const std::size_t stages = restoreMarksU32(body, smoother + 20);
            for (std::size_t s = 0; s < stages && smoother + 24 + (s + 1) * 24 <= body.body().size(); ++s)
                marks.push_back(restoreMarksZero("automatic camera " + std::string(part) + " smoother stage " +
                                                     std::to_string(s) + " time" + who,
                                                 smoother + 24 + s * 24 + 16, 8));
            smoother += 24 + stages * 24;
        }
        // The next camera begins after this one as the body holds it.
        camera = at + autoSize - automatic.groupName.size() + stored + tail - autoSize;
    }
    restoreMarksShadows(record, camera, body, marks);
}

bool restoreMarksHeld(const std::vector<uint8_t>& bits, std::span<const uint8_t> bytes, bool set)
{
    for (std::size_t i = 0; i < bits.size(); ++i) {
        const uint8_t value = i < bytes.size() ? bytes[i] : 0;
        if ((value & bits[i]) != (set ? bits[i] : 0))
            return false;
    }
    return true;
}

// A sound that the resume plays again while its blender runs has the blender
// stepped (its value, a blender saved before its first step rising at once)
// and restarted: its elapsed time from 0 and its low level at its value.
// After the 64 bytes of 3D parameters, the flags, the volume and the name
// (its length in a byte): the blender's two fades of 20 bytes, value,
// running, start and end.
void restoreMarksSoundBlend(const BodyRecord& record, Sound& sound, std::size_t state, std::vector<RestoreMark>& marks)
{
    if (!sound.is(Sound::Playing) || !sound.script().blend.running)
        return;
    const std::size_t blend = state + 64 + 4 + 4 + 1 + std::strlen(sound.name());
    marks.push_back({"blender value of sound [" + record.name + "]", blend + 40, restoreMarksWhole(4), {}, {}});
    marks.push_back(restoreMarksZero("blender elapsed of sound [" + record.name + "]", blend + 61, 8));
    marks.push_back({"blender low of sound [" + record.name + "]", blend + 69, restoreMarksWhole(4), {}, {}});
}

} // namespace

std::vector<RestoreMark> restoreMarks(const BodyBlocks& body)
{
    std::vector<RestoreMark> marks;
    // The input starts again at the restore's resume.
    const BodyBlock input = body.block("input");
    marks.push_back({"input state", input.offset, restoreMarksWhole(input.size), {}, {}});
    // Each clock's delta is discarded by the read; the world clock runs.
    const BodyBlock clocks = body.block("clocks");
    for (const auto& [name, at] : {std::pair{"game", 0}, std::pair{"fixed", 33}, std::pair{"world", 66}})
        marks.push_back(restoreMarksZero(std::string(name) + " clock delta", clocks.offset + at + 16, 8));
    marks.push_back(restoreMarksZero("world clock paused", clocks.offset + 66 + 24, 1));

    const ObjectRepository& repository = GameCore::instance().objects();
    for (const BodyRecord& record : body.records()) {
        const ObjectHandle handle(record.handle);
        const int32_t index = static_cast<int32_t>(handle.index());
        GameObject* object =
            index >= 1 && index <= repository.count() && !repository.isDead(handle) ? repository.slot(handle) : nullptr;
        if (!object || static_cast<int32_t>(object->kind()) != record.kind)
            continue;
        const std::size_t state = record.offset + record.headSize();
        const std::size_t first = marks.size();
        switch (object->kind()) {
        case GameObjectKind::Scene:
            // The read asks for an update of everything and for the grid's
            // reload, which the push may have done already.
            marks.push_back(restoreMarksFlags("flags: update all, reload grid of scene [" + record.name + "]", state,
                                              Scene::UpdateAllBit, 0, Scene::ReloadGridBit));
            restoreMarksCameras(record, *static_cast<Scene*>(object), body, marks);
            restoreMarksGridList(record, *static_cast<Scene*>(object), body, marks);
            break;
        case GameObjectKind::Model:
            restoreMarksModel(record, *static_cast<Model*>(object), body, marks);
            break;
        case GameObjectKind::Particle:
            restoreMarksParticle(record, *static_cast<const Particle*>(object), body, marks);
            break;
        case GameObjectKind::Light:
            // The push of an active light has it recomputed at the next update.
            marks.push_back(restoreMarksFlags("flags: changed of light [" + record.name + "]", state,
                                              static_cast<Light*>(object)->isActive() ? lightobject::Changed : 0, 0,
                                              lightobject::Changed));
            break;
        case GameObjectKind::Sound:
            // After the 64 bytes of 3D parameters: the read clears connected,
            // pushed, in event and muted and sets restore pending; the push
            // sets pushed again and the resume of the sound may play it
            // again (connected, restore pending cleared).
            marks.push_back(restoreMarksFlags("flags: in event and muted cleared, connected and restore pending of sound [" +
                                                  record.name + "]",
                                              state + 64, 0, Sound::InEvent | Sound::Muted,
                                              Sound::Connected | Sound::RestorePending));
            restoreMarksSoundBlend(record, *static_cast<Sound*>(object), state, marks);
            break;
        default:
            break;
        }
        for (std::size_t i = first; i < marks.size(); ++i)
            marks[i].handle = record.handle;
    }
    return marks;
}

std::vector<uint8_t> withRestoreMarksOf(const BodyBlocks& body, const BodyBlocks& source)
{
    std::vector<uint8_t> bytes(body.body().begin(), body.body().end());
    const std::vector<RestoreMark> from = restoreMarks(source);
    std::vector<RestoreMark> marks = restoreMarks(body);
    // From the end, so that a field of another size moves nothing still to do.
    std::sort(marks.begin(), marks.end(), [](const RestoreMark& a, const RestoreMark& b) { return a.offset > b.offset; });
    const std::span<const uint8_t> sourceBytes = source.body();
    for (const RestoreMark& mark : marks) {
        const auto other = std::find_if(from.begin(), from.end(), [&](const RestoreMark& m) { return m.name == mark.name; });
        if (other == from.end() || mark.offset + mark.mask.size() > bytes.size() ||
            other->offset + other->mask.size() > sourceBytes.size())
            continue;
        const auto at = bytes.begin() + static_cast<std::ptrdiff_t>(mark.offset);
        if (other->mask.size() != mark.mask.size()) {
            // A whole field of another size: the source's field in its place.
            const auto sourceAt = sourceBytes.begin() + static_cast<std::ptrdiff_t>(other->offset);
            bytes.erase(at, at + static_cast<std::ptrdiff_t>(mark.mask.size()));
            bytes.insert(bytes.begin() + static_cast<std::ptrdiff_t>(mark.offset), sourceAt,
                         sourceAt + static_cast<std::ptrdiff_t>(other->mask.size()));
            continue;
        }
        for (std::size_t i = 0; i < mark.mask.size(); ++i) {
            const uint8_t kept = bytes[mark.offset + i] & static_cast<uint8_t>(~mark.mask[i]);
            bytes[mark.offset + i] = kept | (sourceBytes[other->offset + i] & mark.mask[i]);
        }
    }
    return bytes;
}

std::string unmetRestoreMarks(const BodyBlocks& body, const std::vector<uint32_t>& skipped)
{
    std::string unmet;
    for (const RestoreMark& mark : restoreMarks(body)) {
        const std::span<const uint8_t> bytes =
            body.body().subspan(std::min(mark.offset, body.body().size()),
                                std::min(mark.mask.size(), body.body().size() - std::min(mark.offset, body.body().size())));
        if (std::find(skipped.begin(), skipped.end(), mark.handle) != skipped.end())
            continue;
        if (!restoreMarksHeld(mark.set, bytes, true) || !restoreMarksHeld(mark.clear, bytes, false)) {
            unmet += mark.name + " @" + std::to_string(mark.offset) + ":";
            for (const uint8_t byte : bytes.first(std::min<std::size_t>(bytes.size(), 8)))
                unmet += " " + std::to_string(byte);
            unmet += "\n";
        }
    }
    return unmet;
}

} // namespace apptest
