/*
 * Plays one shared animation for one owner. push() initialises the instance and registers it with
 * its slot; update() then moves the position between 0 and 1 and tells the owner about events, and
 * sampleBone() turns the two frames around that position into a bone's transform. Root motion is
 * gathered in sampleBone() from the root frames update() sets, so the two must take turns. An
 * update that finds the blender stopped rewinds and pops the instance, but release() is still
 * needed before destruction to undo initialize().
 */
#include "model/animation/AnimationInstance.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "core/DataStream.h"
#include "core/Logger.h"
#include "core/StreamIO.h"
#include "core/TextUtils.h"
#include "core/Time.h"
#include "model/animation/AnimationDataManager.h"
#include "model/animation/AnimationOwner.h"

namespace {

bool testBit(uint64_t set, std::size_t i) { return ((set >> i) & 1u) != 0; }
void setBit(uint64_t& set, std::size_t i) { set |= uint64_t{1} << i; }
void clearBit(uint64_t& set, std::size_t i) { set &= ~(uint64_t{1} << i); }
// Clears the bit and answers whether it was set.
bool takeBit(uint64_t& set, std::size_t i)
{
    const bool was = testBit(set, i);
    clearBit(set, i);
    return was;
}

// This bit of the event sets tracks the calls that pass a null event, not an entry of the
// animation's event list.
constexpr std::size_t ReleaseSoundsBit = 63;

// Numbers the instances made while the program runs; each names a sound group.
uint32_t nextInstanceIdentity()
{
    static uint32_t last = 0;
    return ++last;
}

// The blender as the field lists save and load it.
struct BlenderRecord {
    BlenderHeader& blender;
    int save(DataStream& stream) const { return blender.write(stream); }
    int load(DataStream& stream) const { return blender.read(stream); }
};

// The saved pose: rotation x, y, z, w, translation, scale as f32.
template <class Fields, class Pose>
bool poseFields(Fields& io, Pose& pose)
{
    // The order is the layout of the record, and the chain stops at the first field that fails.
    return io.field(pose.rotation.x) && io.field(pose.rotation.y) && io.field(pose.rotation.z) &&
           io.field(pose.rotation.w) && io.field(pose.translation.x) && io.field(pose.translation.y) &&
           io.field(pose.translation.z) && io.field(pose.scale.x) && io.field(pose.scale.y) && io.field(pose.scale.z);
}

// The state block after the name, in one list for both directions.
template <class Fields, class Instance>
bool stateFields(Fields& io, Instance& i)
{
    // The padding and the reserved bytes keep places in the record that belong to no member.
    // Moving or inserting a field here changes the layout for writing and reading alike, so
    // records saved before would no longer load correctly.
    int32_t padding = 0;
    // Writing passes a const instance, and the cast lets one record type serve both directions;
    // save() only calls write().
    BlenderRecord blender{const_cast<BlenderHeader&>(i.blender)};
    return io.field(i.previousPosition) && io.field(i.position) && io.field(i.direction) && io.field(i.speed) &&
           io.field(i.lastFrame) && io.field(padding) && io.field(i.frameStep) && io.field(i.frameA) &&
           io.field(i.frameB) && io.field(i.fraction) && io.object(blender) && io.field(i.level) &&
           io.field(i.flags) && io.field(i.activeEvents) && io.field(i.rootValid) && io.reservedByte() &&
           io.reservedByte() && io.reservedByte() && io.field(i.rootWeight) && io.field(i.rootFrameA) &&
           io.field(i.rootFrameB) && io.field(i.rootFraction) && poseFields(io, i.previousRoot) &&
           poseFields(io, i.rootDelta) && io.field(i.weight);
}

} // namespace

AnimationInstance::AnimationInstance(AnimationSlot& resource, AnimationOwner* owner, uint32_t initialFlags)
    : flags(initialFlags), resource_(&resource), owner_(owner)
{
    copyToField(name_, resource.entry.name);
    // The first instance gets "00000001" and the next "00000002", so two instances of the same
    // animation still have separate sound groups.
    formatText(soundGroup_, sizeof soundGroup_, "%08X", nextInstanceIdentity());
    blender.high = 1.0f;
    blender.coefficient = 1.0f;
    blender.fadeIn.exponent = 1.0f;
    blender.fadeOut.exponent = 1.0f;
}

AnimationInstance::~AnimationInstance()
{
    // The destructor only mends the slot's list. Particles are not detached and sounds are not
    // stopped here, which is why a missing release() is reported.
    if (has(Initialised))
        report("Release before desctructor call");
    if (!has(Pushed))
        return;
    report("Pop before desctructor call");
    // The slot must not keep a pointer to a destroyed instance.
    pop();
}

bool AnimationInstance::report(const char* what) const
{
    const char* object = owner_ ? owner_->objectName() : "";
    const char* model = owner_ ? owner_->modelDataName() : "";
    return engineLog().error("Animation [%s]->[%s] (%s): %s", name_, object, model, what);
}

Q7AnimData* AnimationInstance::data() const
{
    return AnimationDataManager::data(*resource_);
}

bool AnimationInstance::initialize()
{
    if (has(Failed))
        return false;
    if (has(Initialised))
        return report("Can't initialize twice: already initialized");
    const Q7AnimData* animation = data();
    // A failed load sets Failed, and later calls then give up at once. A missing owner or a failed
    // bone binding does not set it, so the next update() tries again.
    if (!animation) {
        flags |= Failed;
        return false;
    }
    if (!owner_ || !owner_->bindBones(*animation, level, boneMap))
        return false;
    // With 51 frames the last frame is 50 and the step 0.02, so position 1.0 falls on the last
    // frame.
    lastFrame = static_cast<int32_t>(animation->frameCount) - 1;
    // A one-frame animation holds its frame: no step instead of an infinite one.
    frameStep = lastFrame > 0 ? 1.0 / lastFrame : 0.0;
    // The position is left alone, so one taken over by copyPlaybackState() beforehand survives.
    initDirection(false);
    if (!animation->particles.empty()) {
        flags |= Attached;
        for (const Q7AnimData::AttachmentRecord& record : animation->particles)
            owner_->attachParticle(record);
    }
    flags |= Initialised;
    // The flag follows the data, whatever the flags given to the constructor said.
    if (animation->events.empty())
        flags &= ~HasEvents;
    else
        flags |= HasEvents;
    return true;
}

bool AnimationInstance::push()
{
    if (!has(Initialised) && !initialize())
        return report("Can't push animation on stack: Initialize first");
    if (has(Pushed))
        return report("Can't push animation on stack: Already registered");
    return AnimationDataManager::pushInstance(*resource_, *this);
}

bool AnimationInstance::pop()
{
    if (!has(Pushed))
        return report("Can't pop animation from stack: Push first");
    return AnimationDataManager::popInstance(*resource_, *this);
}

void AnimationInstance::release()
{
    if (!has(Initialised))
        return;
    // Each part is undone only if its flag says it was done. Initialised falls last, after which a
    // second call returns at once and initialize() may run again.
    if (has(Pushed))
        pop();
    if (has(Attached) && owner_) {
        if (const Q7AnimData* animation = data()) {
            for (const Q7AnimData::AttachmentRecord& record : animation->particles)
                owner_->detachParticle(record);
        }
    }
    flags &= ~Attached;
    stopEventSounds();
    boneMap.clear();
    flags &= ~Initialised;
}

bool AnimationInstance::playEventSound(const char* sound, const Vector& where)
{
    if (!owner_ || !owner_->playEventSound(*this, sound, where))
        return false;
    // Set only when the owner took the sound; stopEventSounds() and the null-event calls in
    // updateEvents() do nothing without it.
    flags |= HasSounds;
    return true;
}

void AnimationInstance::stopEventSounds()
{
    if (!has(HasEvents) || !has(HasSounds))
        return;
    if (owner_)
        owner_->stopSoundGroup(*this);
    flags &= ~HasSounds;
}

void AnimationInstance::initDirection(bool resetPosition)
{
    // Reverse playback starts at position 1.0 and runs down to 0.0.
    direction = has(Reverse) ? -1.0f : 1.0f;
    if (resetPosition)
        position = previousPosition = direction > 0.0f ? 0.0 : 1.0;
}

void AnimationInstance::clearRootMotion()
{
    rootValid = 0;
    rootWeight = 0.0f;
    // The value -1 makes the next playing update() choose new root frames, and until then
    // sampleBone() gathers no root motion.
    rootFrameA = rootFrameB = -1;
    rootFraction = 0.0;
    previousRoot = BoneTransform::zero();
    rootDelta = BoneTransform::zero();
}

void AnimationInstance::rewind()
{
    position = previousPosition = direction > 0.0f ? 0.0 : 1.0;
    blender.stop();
    clearRootMotion();
}

void AnimationInstance::advance(double dt)
{
    previousPosition = position;
    // At speed 1 a delta of 0.04 moves one frame: with a last frame of 50 the step is 0.02 * 0.04
    // * 25 = 0.02 of the length. A negative direction turns the step around.
    double step = speed * direction * frameStep * dt * 25.0;
    // Only where a step lands within the length matters: a looped animation
    // wraps, another stops at its end. A step of more than the whole length (a
    // huge speed) is cut to that, so it neither overflows nor stalls the wrap.
    if (!std::isfinite(step))
        step = 0.0;
    else if (std::fabs(step) > 1.0)
        step = has(Looped) ? std::fmod(step, 1.0) : std::copysign(1.0, step);
    position += static_cast<float>(step);
    // After the cut above, a position within the length needs at most one wrap. Exactly 1.0 is not
    // wrapped, so a loop can still show its last frame.
    if (has(Looped)) {
        while (position > 1.0)
            position -= 1.0;
        while (position < 0.0)
            position += 1.0;
    } else {
        position = std::clamp(position, 0.0, 1.0);
    }
    // With a last frame of 50, position 0.25 lies at 12.5: frames 12 and 13 are chosen, and the
    // fraction is (0.25 - 12 * 0.02) * 50 = 0.5.
    frameA = static_cast<int32_t>(lastFrame * position);
    frameB = frameA + 1;
    fraction = (position - frameA * frameStep) * lastFrame;
}

bool AnimationInstance::update(const CurrentTime& time, bool eventsHeld)
{
    const float valueBefore = blender.value;
    const double positionBefore = position;
    blender.update(time);
    // A stopped blender is the normal end of playing, so the result is true. The position returns
    // to its start for the next play, and the instance leaves its slot but stays initialised.
    if (!blender.running) {
        blender.value = 0.0f;
        position = previousPosition = direction > 0.0f ? 0.0 : 1.0;
        clearRootMotion();
        if (has(Initialised) && has(Pushed))
            pop();
        return true;
    }
    if (blender.value != valueBefore)
        flags |= Changed;
    // This is the only case that returns false; the instance is rewound and its blender stopped.
    if (!has(Initialised) && !initialize()) {
        rewind();
        return false;
    }
    // At zero weight neither events nor position move on, so playing continues from the same place
    // once the value rises.
    if (blender.value == 0.0f)
        return true;

    Q7AnimData* animation = data();
    if (has(PlaceRoot) && animation) {
        // Cleared before the attempt, so the root is placed at most once per request, even when
        // the animation has no transform to give.
        flags &= ~PlaceRoot;
        Matrix43 root;
        if (animation->rootTransform(root, true) && owner_)
            owner_->placeRoot(root);
    }
    // Events are handled before advance(), so they cover the step the previous update made, from
    // previousPosition to position.
    if (has(HasEvents) && animation && !animation->events.empty())
        updateEvents(*animation, time, eventsHeld);

    const double dt = CurrentTime::clampDelta(time, blender.elapsed, blender.start).game.delta;
    const bool rootUnset = rootFrameA == -1 || rootFrameB == -1;
    // Without earlier frames, root motion starts at the frame just reached and this step adds no
    // movement. Otherwise unset root frames take the frames from before advance(), so the
    // difference sampleBone() finds includes this step.
    if (frameA == -1 || frameB == -1) {
        advance(dt);
        if (rootUnset) {
            rootFrameA = frameA;
            rootFrameB = frameB;
            rootFraction = fraction;
        }
    } else {
        if (rootUnset) {
            rootFrameA = frameA;
            rootFrameB = frameB;
            rootFraction = fraction;
        }
        advance(dt);
    }
    if (position != positionBefore)
        flags |= Changed;
    return true;
}

void AnimationInstance::updateEvents(Q7AnimData& animation, const CurrentTime& time, bool eventsHeld)
{
    const double previousFrame = std::round(lastFrame * previousPosition);
    const double currentFrame = std::round(lastFrame * position);
    // A step from frame 10 to 12 crosses 10, 11 and 12. The next step begins at 12 and crosses it
    // again, so the active bit below is what keeps a running event from being started twice.
    const auto crossed = [&](double frame) {
        return frame >= previousFrame && (currentFrame >= frame || currentFrame < previousFrame);
    };
    // Only an animation with more than 0.7 of the blend reports events at once. In a weaker or
    // held one the crossings wait in the pending bits until it dominates.
    const bool dominant = !eventsHeld && blender.running && blender.value > 0.7f;
    const std::size_t count = animation.events.size();
    // The mark lies in the shared data, so the error is logged once per loaded animation and not
    // once per instance or update. Events beyond the limit are ignored.
    if (count > MaxEvents && !animation.eventLimitReported) {
        animation.eventLimitReported = true;
        engineLog().error("Can't set bit %i: out of data range [0..%i]", MaxEvents, MaxEvents);
    }
    for (std::size_t i = 0; i < std::min<std::size_t>(count, MaxEvents); ++i) {
        const AnimationEvent& event = animation.events[i];
        bool startCrossed = crossed(event.from);
        bool endCrossed = crossed(event.to);
        if (dominant) {
            // takeBit() has to stand first: after a true left side the || would skip it, and the
            // pending bit would survive to fire again later.
            startCrossed = takeBit(pendingStart, i) || startCrossed;
            endCrossed = takeBit(pendingEnd, i) || endCrossed;
            if (startCrossed && !testBit(activeEvents, i)) {
                if (owner_)
                    owner_->onAnimationEvent(*this, &event, time, 0);
                setBit(activeEvents, i);
            }
            // An end is announced only for an event whose start was announced, so the owner gets
            // its calls in pairs.
            if (endCrossed && testBit(activeEvents, i)) {
                if (owner_)
                    owner_->onAnimationEvent(*this, &event, time, 1);
                clearBit(activeEvents, i);
            }
        } else {
            // The later crossing replaces the earlier one. When a held step crosses both start and
            // end, only the end stays pending, and it does nothing later unless the event was
            // already active.
            if (startCrossed) {
                clearBit(pendingEnd, i);
                setBit(pendingStart, i);
            }
            if (endCrossed) {
                clearBit(pendingStart, i);
                setBit(pendingEnd, i);
            }
        }
    }
    if (!has(HasSounds))
        return;
    bool endReached = lastFrame >= previousFrame && (currentFrame >= lastFrame || currentFrame < previousFrame);
    bool startReached = previousFrame < 1 && (currentFrame >= 0 || currentFrame < previousFrame);
    endReached = takeBit(pendingStart, ReleaseSoundsBit) || endReached;
    startReached = takeBit(pendingEnd, ReleaseSoundsBit) || startReached;
    // Reaching the last frame calls the owner with a null event and 0, and passing the start calls
    // it with 1. The active bit makes the two alternate, however many updates stay on the same
    // frame.
    if (endReached && !testBit(activeEvents, ReleaseSoundsBit)) {
        if (owner_)
            owner_->onAnimationEvent(*this, nullptr, time, 0);
        setBit(activeEvents, ReleaseSoundsBit);
    }
    if (startReached && testBit(activeEvents, ReleaseSoundsBit)) {
        if (owner_)
            owner_->onAnimationEvent(*this, nullptr, time, 1);
        clearBit(activeEvents, ReleaseSoundsBit);
    }
}

void AnimationInstance::interpolate(const Q7AnimData& animation, int32_t track, int32_t a, int32_t b, double t,
                                    BoneTransform& out) const
{
    // At exactly 0 or 1, or with equal frames, one sample is the whole answer, so the second
    // sample and the slerp are saved.
    if (t == 0.0 || a == b) {
        animation.sampleTrack(a, track, out);
        return;
    }
    if (t == 1.0) {
        animation.sampleTrack(b, track, out);
        return;
    }
    BoneTransform first;
    BoneTransform second;
    animation.sampleTrack(a, track, first);
    animation.sampleTrack(b, track, second);
    const auto f = static_cast<float>(t);
    out.translation = first.translation + (second.translation - first.translation) * f;
    out.scale = first.scale + (second.scale - first.scale) * f;
    // The result is the middle argument here, between the start and end rotations.
    quaternionSlerp(first.rotation, out.rotation, second.rotation, f);
}

bool AnimationInstance::sampleBone(int32_t bone, BoneTransform& out, float normaliser, uint32_t blendFlags)
{
    // The weight is scaled in place before the bone is checked, so it changes on every call, even
    // one that returns false.
    blendWeight *= normaliser;
    if (bone < 0 || bone >= static_cast<int32_t>(boneMap.size()))
        return false;
    // A negative entry means that the animation has no track for this bone.
    const int32_t track = boneMap[static_cast<std::size_t>(bone)];
    if (track < 0)
        return false;
    const Q7AnimData* animation = data();
    if (!animation || track >= static_cast<int32_t>(animation->tracks.size()))
        return false;
    interpolate(*animation, track, frameA, frameB, fraction, out);

    if ((blendFlags & RootMotion) && rootFrameA != -1 && rootFrameB != -1) {
        // After a clear there is no reference pose yet, so it is sampled at the root frames
        // update() remembered.
        if (!rootValid) {
            previousRoot = BoneTransform::identity();
            interpolate(*animation, track, rootFrameA, rootFrameB, rootFraction, previousRoot);
            rootValid = 1;
            rootWeight = blendWeight;
        }
        // Forward from root frame 49 to frame 1 means the loop wrapped. The movement is then added
        // in two parts, from the old pose to the end and from the start to the new pose; a single
        // difference would pull the model back by the whole length.
        const bool wrapped = direction > 0.0f ? frameA < rootFrameA : rootFrameA < frameA;
        if (wrapped) {
            BoneTransform end = BoneTransform::identity();
            animation->sampleTrack(direction > 0.0f ? lastFrame + 1 : 0, track, end);
            addScaled(rootDelta, difference(end, previousRoot), blendWeight);
            previousRoot = BoneTransform::identity();
            animation->sampleTrack(direction > 0.0f ? 0 : lastFrame + 1, track, previousRoot);
        }
        addScaled(rootDelta, difference(out, previousRoot), blendWeight);
        // The sampled pose is kept before out is zeroed below, since the next difference is
        // measured from it.
        previousRoot = out;
        rootFrameA = frameA;
        rootFrameB = frameB;
        rootFraction = fraction;
        rootWeight = blendWeight;
    } else if (blendFlags & RootMotion) {
        // Root frames that are unset again make the old reference pose worthless, so it is dropped
        // together with the gathered delta.
        if (rootValid)
            clearRootMotion();
    }
    // The movement now lies in rootDelta, so the bone gets a zero transform and does not add it a
    // second time. ZeroSamples alone zeroes the result without gathering anything.
    if (blendFlags & (RootMotion | ZeroSamples))
        out = BoneTransform::zero();
    return true;
}

void AnimationInstance::copyPlaybackState(const AnimationInstance& other)
{
    // Flags, level, weight, bone map and event bits stay this instance's own, so copying neither
    // registers nor initialises it. The last frame and frame step are copied too, so the other
    // instance should play an animation of the same length.
    previousPosition = other.previousPosition;
    position = other.position;
    direction = other.direction;
    speed = other.speed;
    lastFrame = other.lastFrame;
    frameStep = other.frameStep;
    frameA = other.frameA;
    frameB = other.frameB;
    fraction = other.fraction;
    blender = other.blender;
    rootValid = other.rootValid;
    rootWeight = other.rootWeight;
    rootFrameA = other.rootFrameA;
    rootFrameB = other.rootFrameB;
    rootFraction = other.rootFraction;
    previousRoot = other.previousRoot;
    rootDelta = other.rootDelta;
}

int AnimationInstance::write(DataStream& stream) const
{
    const auto length = static_cast<int>(strnlen(name_, NameSize - 1));
    int total = 0;
    // An empty name ends the record after its length, with no state block behind it.
    if (!streamio::accumulate(total, streamio::write(stream, static_cast<uint16_t>(length))) || length == 0)
        return total;
    const int wrote = stream.write(name_, length);
    // A short write of the name counts as a failure, because the state would otherwise follow a
    // cut name.
    if (!streamio::accumulate(total, wrote == length ? wrote : -1))
        return total;
    streamio::Writer out(stream);
    stateFields(out, *this);
    streamio::accumulate(total, out.total());
    return total;
}

int AnimationInstance::readState(DataStream& stream)
{
    streamio::Reader in(stream);
    // Reading starts behind the name, so the caller must already have consumed the length and the
    // name's bytes.
    stateFields(in, *this);
    // The saved flags may say Pushed although reading registers nothing with a slot; with the bit
    // cleared, push() can register the instance.
    flags &= ~Pushed;
    if (in.total() < 0)
        return in.total();
    // The playback the next update takes on: positions within the length, one
    // of the two directions, a frame step of at most the whole length and a last
    // frame whose next one is a frame; every number a number.
    const auto within = [](double value, double low, double high) { return value >= low && value <= high; };
    // Comparisons with NaN are false, so within() refuses it too. The last frame stays below the
    // largest int32_t because sampleBone() adds one to it.
    const bool playable = within(previousPosition, 0.0, 1.0) && within(position, 0.0, 1.0) &&
                          (direction == 1.0f || direction == -1.0f) && std::isfinite(speed) &&
                          within(frameStep, 0.0, 1.0) && lastFrame >= 0 &&
                          lastFrame < std::numeric_limits<int32_t>::max() && std::isfinite(fraction) &&
                          std::isfinite(rootFraction) && std::isfinite(rootWeight) && std::isfinite(weight);
    // The fields were read straight into this instance, so after a refusal it holds the bad values
    // and must not be played.
    if (!playable) {
        engineLog().resourceError("Invalid animation stack record: instance [%s] out of range", name_);
        return -1;
    }
    return in.total();
}
