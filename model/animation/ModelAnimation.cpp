/*
 * Runs a model's animation in two steps: update advances the body and face stacks and records in
 * the flags whether they changed, and evaluate then turns their blended samples into bone
 * matrices. A dirty skeleton is rebuilt at the start of either step, before a bone index or map is
 * used. The look target set by updateLookTarget feeds the trackers during evaluate. Saved records
 * are read into a separate object and adopted only when complete, and the remaining methods pass
 * the stacks' requests on to the model, the game and the sound core.
 */
#include "model/animation/ModelAnimation.h"

#include <array>
#include <cstring>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>

#include "core/DataStream.h"
#include "core/GameCore.h"
#include "core/StreamIO.h"
#include "model/Model.h"
#include "model/Q7ModelDefault.h"
#include "model/animation/AnimationCore.h"
#include "model/animation/AnimationDataManager.h"
#include "sound/SoundCore.h"

namespace {

// The record's head: flags, the root-motion flag with three bytes of padding,
// the root transform and the skeleton's flags.
template <class Fields, class Word, class Byte, class Pose>
bool headFields(Fields& io, Word& flags, Byte& rootMotion, Pose& root, Word& skeletonFlags)
{
    // The three reserved bytes fill the flag's byte up to a word, so the root transform starts at
    // byte 8 and the head takes 4 + 1 + 3 + 40 + 4 = 52 bytes.
    return io.field(flags) && io.field(rootMotion) && io.reservedByte() && io.reservedByte() && io.reservedByte() &&
           io.field(root) && io.field(skeletonFlags);
}

// An animation's particle attachment as a particle link, its names ended
// within their fields.
ParticleLink particleLinkOf(const Q7AnimData::AttachmentRecord& record)
{
    static_assert(std::is_trivially_copyable_v<ParticleLink> && sizeof(ParticleLink) == sizeof record);
    ParticleLink link;
    std::memcpy(&link, record.data(), sizeof link);
    // The record's names may fill their fields completely, so the last byte of each is
    // overwritten; a name of full length loses its last character.
    link.name[sizeof link.name - 1] = '\0';
    link.particle[sizeof link.particle - 1] = '\0';
    link.bone[sizeof link.bone - 1] = '\0';
    return link;
}

} // namespace

ModelAnimation::ModelAnimation(Model& model)
    : owner(model), skeleton(model), lookTarget(model), body(*this), face(*this)
{
}

ModelAnimation::~ModelAnimation()
{
    release();
}

bool ModelAnimation::isPlaying(const Model& model)
{
    return model.animation.isPlaying();
}

AnimationCore& ModelAnimation::core() const
{
    return core_ ? *core_ : GameCore::instance().animation();
}

void ModelAnimation::rebuild()
{
    // The order comes first because the maps made by remapAll refer to the rebuilt bones.
    skeleton.rebuildOrder();
    skeleton.flags &= ~ModelSkeleton::Dirty;
    remapAll();
}

void ModelAnimation::remapAll()
{
    const Q7ModelDefault* data = owner.modelData();
    if (!data || data->elements.empty())
        return;
    for (const auto& element : owner.elements) {
        // An element whose index has no entry in the model data is passed over; its bone maps stay
        // as they were.
        if (element->index < 0 || static_cast<std::size_t>(element->index) >= data->elements.size())
            continue;
        const ModelDataElement& record = *data->elements[static_cast<std::size_t>(element->index)];
        for (std::size_t level = 0; level < element->lods.size(); ++level) {
            ModelElementLod& lod = element->lods[level];
            if (lod.has(lodstate::Pushed))
                skeleton.remapMesh(record.lods[level], lod.boneMap);
        }
    }
    for (AnimationStack* stack : {&body, &face}) {
        for (auto& instance : stack->instances) {
            if (const Q7AnimData* animation = AnimationDataManager::data(instance->resource()))
                skeleton.mapAnimationTracks(*animation, instance->boneMap, instance->level);
        }
    }
}

bool ModelAnimation::update(const CurrentTime& time, bool force)
{
    if (skeleton.has(ModelSkeleton::Dirty))
        rebuild();
    // With both stacks empty there is nothing to advance unless a model flag demands it; force
    // alone does not get past this test. The rebuild above has already run, so a dirty skeleton
    // does not wait for an animation.
    if (!(flags & StackHoldsInstances) && !owner.hasFlag(modelflag::ForceAnimationUpdate) &&
        !owner.hasFlag2(modelflag2::ForceVisible))
        return false;
    // Both bits are worked out afresh from the two stacks: one changed or filled stack is enough
    // to set them.
    flags &= ~(StackHoldsInstances | StackChanged);
    for (AnimationStack* stack : {&body, &face}) {
        if (stack->update(time, force))
            flags |= StackChanged;
        if (!stack->instances.empty())
            flags |= StackHoldsInstances;
        if (stack->takeDirty())
            owner.flags |= modelflag::BoundsDirty;
    }
    // The first bone in the order is blended here for its root motion, which goes into
    // rootTransform. Its local pose is only a by-product, since evaluate blends that bone again
    // when it poses it.
    if (!skeleton.order.empty() && !force) {
        SkeletonBone& first = skeleton.bones[static_cast<std::size_t>(skeleton.order.front())];
        if (first.has(SkeletonBone::RootMotion))
            rootMotion = body.blendBone(first.local, rootTransform, first.bind, skeleton.order.front(),
                                        first.levelWeights, RootMotionPass)
                             ? 1
                             : 0;
    }
    return true;
}

void ModelAnimation::evaluate(const CurrentTime& time, bool partial, bool force)
{
    if (skeleton.has(ModelSkeleton::Dirty))
        rebuild();
    owner.flags |= modelflag::BonesEvaluated;
    // With no change in the stacks the matrices of the last pass still hold, so the work is
    // skipped. A pending tracker reset stays set for a later pass.
    if (!(flags & StackChanged) && !owner.hasFlag(modelflag::ForceAnimationUpdate) &&
        !owner.hasFlag2(modelflag2::ForceVisible))
        return;
    const bool full = owner.hasFlag(modelflag::PotentiallyVisible) || force;
    bool morphs = false;
    bool tracking = false;
    if (full) {
        for (const float weight : skeleton.morphWeights)
            morphs = morphs || weight != 0.0f;
        tracking = !skeleton.trackers.empty();
    }
    auto count = static_cast<int32_t>(skeleton.order.size());
    // Parents precede children in the order, so a leading part of it can be posed without the
    // rest. The flag set above is taken back because not every bone gets a new matrix.
    if (!owner.hasFlag(modelflag::InView) && !force) {
        count = partial ? skeleton.partialCount : 0;
        owner.flags &= ~modelflag::BonesEvaluated;
    }
    // The hand bones, looked up once for the whole pass on its first tracked bone.
    std::optional<std::array<int32_t, 2>> hands;
    for (int32_t k = 0; k < count; ++k) {
        const int32_t index = skeleton.order[static_cast<std::size_t>(k)];
        SkeletonBone& bone = skeleton.bones[static_cast<std::size_t>(index)];
        uint32_t blendFlags = 0;
        // A root motion bone has its samples zeroed here, as update takes its motion separately;
        // only a bone without a parent gets the offset.
        if (bone.has(SkeletonBone::RootMotion))
            blendFlags |= AnimationInstance::ZeroSamples;
        if (bone.parent < 0)
            blendFlags |= AnimationInstance::AddOffset;
        // A bone that the body stack does not drive falls back to its bind pose, so the face,
        // morph and tracker steps below never build on the pose of an earlier frame.
        if (!body.blendBone(bone.local, rootTransform, bone.bind, index, bone.levelWeights, blendFlags))
            bone.local = bone.bind;
        if (full) {
            face.blendBone(bone.local, rootTransform, bone.bind, index, bone.levelWeights, blendFlags);
            if (morphs && bone.morph >= 0)
                skeleton.applyMorphPoses(bone.local, skeleton.morphs[static_cast<std::size_t>(bone.morph)]);
            if (tracking && bone.tracker >= 0) {
                BoneTracker& tracker = *skeleton.trackers[static_cast<std::size_t>(bone.tracker)];
                if (flags & TrackerReset)
                    tracker.flags &= ~BoneTracker::SmootherInitialised;
                if (!hands)
                    hands = skeleton.handBones();
                // bone.model is not rewritten until after this call, so the hands' distance is
                // measured from where the bone stood after its previous evaluation.
                tracker.apply(*this, bone.local, bone.bind, index, time,
                              skeleton.handsFactor(bone.model.translation(), *hands));
            }
        }
        bone.model = poseMatrix(bone.local);
        // This needs the parent's matrix from the same pass, which the parents-first order
        // provides.
        if (bone.parent >= 0)
            bone.model.multiply(skeleton.bones[static_cast<std::size_t>(bone.parent)].model);
    }
    // Cleared after the loop and not at the first tracker, so that every tracker reached in this
    // pass restarts its smoothing.
    flags &= ~TrackerReset;
}

void ModelAnimation::updateLookTarget(const CurrentTime& time, bool force)
{
    if (skeleton.trackers.empty() || (!owner.hasFlag(modelflag::PotentiallyVisible) && !force))
        return;
    // Out of view the target is only marked invalid, which makes getPoint refuse every bone; the
    // timers keep their values.
    if (owner.hasFlag(modelflag::InView))
        lookTarget.choose(time);
    else
        lookTarget.valid = false;
}

bool ModelAnimation::pushInstances()
{
    bool all = true;
    for (AnimationStack* stack : {&body, &face}) {
        for (auto& instance : stack->instances) {
            // push stands to the left of the && so that one failed instance does not keep the
            // later ones from being pushed.
            if (!instance->has(AnimationInstance::Pushed))
                all = instance->push() && all;
        }
    }
    return all;
}

bool ModelAnimation::play(const AnimationSequence& sequence, bool onFace, bool repeat)
{
    AnimationStack& stack = onFace ? face : body;
    const bool played = stack.play(sequence, onFace ? FaceLevel : BodyLevel, repeat, false, false);
    // Set whatever play returned, because update would otherwise return early and not advance the
    // stacks; the next update corrects the bit if they turn out empty.
    flags |= StackHoldsInstances;
    return played;
}

bool ModelAnimation::popAll()
{
    // The body's result is kept in a variable so that the face stack is popped even when the
    // body's pop fails.
    const bool bodyPopped = body.popAll();
    return face.popAll() && bodyPopped;
}

bool ModelAnimation::isPlaying() const
{
    return body.isPlaying() || face.isPlaying();
}

void ModelAnimation::copyPlaybackState(const ModelAnimation& other)
{
    body.copyPlaybackState(other.body);
    face.copyPlaybackState(other.face);
}

void ModelAnimation::release()
{
    body.clear();
    face.clear();
    skeleton.clear();
}

int ModelAnimation::write(DataStream& stream) const
{
    streamio::Writer out(stream);
    headFields(out, flags, rootMotion, rootTransform, skeleton.flags);
    int total = out.total();
    // The parts are written in the order readSaved expects, and the first one to fail ends the
    // record with its negative result in total.
    if (total < 0 || !streamio::accumulate(total, lookTarget.write(stream)) ||
        !streamio::accumulate(total, body.write(stream)))
        return total;
    streamio::accumulate(total, face.write(stream));
    return total;
}

int ModelAnimation::readSaved(DataStream& stream, Saved& saved)
{
    streamio::Reader in(stream);
    headFields(in, saved.flags, saved.rootMotion, saved.rootTransform, saved.skeletonFlags);
    int total = in.total();
    if (total >= 0 && streamio::accumulate(total, saved.lookTarget.read(stream)) &&
        streamio::accumulate(total, saved.body.read(stream)))
        streamio::accumulate(total, saved.face.read(stream));
    return total;
}

void ModelAnimation::adopt(Saved& saved)
{
    // The saved flags carry the bit for filled stacks, so the next update advances the adopted
    // instances without a call to play.
    flags = saved.flags;
    rootMotion = saved.rootMotion;
    rootTransform = saved.rootTransform;
    // The bones come back with the model's levels: parents, order and maps are built again.
    skeleton.flags = saved.skeletonFlags | ModelSkeleton::Dirty;
    lookTarget.saved = saved.lookTarget.saved;
    lookTarget.point = saved.lookTarget.point;
    lookTarget.valid = saved.lookTarget.valid;
    lookTarget.useDistance = saved.lookTarget.useDistance;
    for (auto [to, from] : {std::pair{&body, &saved.body}, std::pair{&face, &saved.face}}) {
        // The block's own instances are released before the saved ones move in. The record gives
        // its instances up here, so it can be adopted only once.
        to->clear();
        to->scheduledTime = from->scheduledTime;
        to->stackBlender = from->stackBlender;
        to->repeatLevel = from->repeatLevel;
        to->repeatSequence = from->repeatSequence;
        to->instances = std::move(from->instances);
    }
}

int ModelAnimation::read(DataStream& stream)
{
    Saved saved(*this);
    const int total = readSaved(stream, saved);
    // After a failed read the block keeps its playing state, and whatever was read goes away with
    // the local record.
    if (total >= 0)
        adopt(saved);
    return total;
}

const char* ModelAnimation::objectName() const
{
    return owner.name();
}

const char* ModelAnimation::modelDataName() const
{
    return owner.dataSlot() ? owner.dataSlot()->entry.name : "";
}

uint32_t& ModelAnimation::modelFlags()
{
    return owner.flags;
}

AnimationDataManager& ModelAnimation::animations()
{
    return core().animations();
}

bool ModelAnimation::bindBones(const Q7AnimData& data, int32_t level, std::vector<int32_t>& boneMap)
{
    return skeleton.mapAnimationTracks(data, boneMap, level);
}

void ModelAnimation::onAnimationEvent(AnimationInstance& instance, const AnimationEvent* event,
                                      const CurrentTime& time, int32_t phase)
{
    // Playback always forces the event through; no event stands for the
    // release of the instance's sounds. A name filling its whole field has no
    // end within it: it is taken as far as the field goes.
    const std::string text = event ? std::string(event->name, strnlen(event->name, sizeof event->name))
                                   : std::string("release_sounds");
    owner.onAnimationEvent(&instance, text.c_str(), time, phase == 1, true);
}

void ModelAnimation::sequenceEnded()
{
    owner.goTrajectoryAfterStack();
}

void ModelAnimation::stopSoundGroup(const AnimationInstance& instance)
{
    GameCore::instance().stopSoundGroup(instance.soundGroup());
}

bool ModelAnimation::playEventSound(const AnimationInstance& instance, const char* sound, const Vector& position)
{
    SoundCore& sounds = GameCore::instance().sound();
    // The sound group is a setting of the shared sound core, so the lock is held from setting it
    // until it is put back; without the reset, later sounds would join this instance's group.
    SoundLock hold(sounds);
    sounds.setSoundGroup(instance.soundGroup());
    const bool played = GameCore::instance().playEventSound(sound, position, 0);
    sounds.setSoundGroup({});
    return played;
}

void ModelAnimation::attachParticle(const Q7AnimData::AttachmentRecord& record)
{
    ObjectHandle made;
    // The handle is not kept, as detachParticle finds the particle again by its link name.
    owner.createModelParticle(made, particleLinkOf(record));
}

void ModelAnimation::detachParticle(const Q7AnimData::AttachmentRecord& record)
{
    // Going through the same conversion shortens an overlong name exactly as attachParticle did,
    // so the two still match.
    owner.deleteModelParticle(particleLinkOf(record).name);
}

void ModelAnimation::placeRoot(const Matrix43& root)
{
    owner.setWorldMatrix(root);
}

float ModelAnimation::trackerResetTime() const
{
    return core().tracker().trackerResetTime;
}


