/*
 * Schedules compiled animation sequences as overlapping instances and blends their poses bone by
 * bone. play hands each element to playElement, which gives an instance a fade-in timed from the
 * newest instance and a fade-out timed for the next element. update advances those blenders, and
 * stackBlender serves as the timer that replays repeatSequence or tells the owner that the
 * sequence has ended. blendBone reads the blender values update left and mixes the samples into
 * one transform. New instances join at the back of the vector, and both the timing of new elements
 * and the removal of finished instances depend on that order.
 */
#include "model/animation/AnimationStack.h"

#include <algorithm>
#include <cstring>

#include "core/DataStream.h"
#include "core/Logger.h"
#include "core/Random.h"
#include "core/StreamIO.h"
#include "core/Time.h"
#include "model/animation/AnimationDataManager.h"
#include "model/animation/AnimationOwner.h"

// The stack keeps only a pointer to the owner and passes it on to every instance, so the owner
// must outlive the stack.
AnimationStack::AnimationStack(AnimationOwner& owner) : owner_(&owner) {}

AnimationStack::~AnimationStack()
{
    clear();
}

void AnimationStack::clear()
{
    // The repeat is forgotten and the timer stopped together, so a later update can neither replay
    // the old sequence nor report its end.
    repeatSequence.clear();
    repeatSequence.flags = 0;
    stackBlender.stop();
    scheduledTime = 0.0;
    repeatLevel = -1;
    // Each instance is released before it is destroyed, but unlike destroyInstance this does not
    // rewind or pop it.
    for (auto& instance : instances)
        instance->release();
    instances.clear();
}

// The index must be valid. Later instances move down by one, so a caller that removes several from
// the front passes 0 each time, as update does.
void AnimationStack::destroyInstance(std::size_t index)
{
    AnimationInstance& instance = *instances[index];
    instance.rewind();
    if (instance.has(AnimationInstance::Initialised) && instance.has(AnimationInstance::Pushed))
        instance.pop();
    instance.release();
    instances.erase(instances.begin() + static_cast<std::ptrdiff_t>(index));
}

// Decides what happens when the sequence ends, then schedules its elements in order. armEnd tells
// the last element to start stackBlender as an end timer; when that runs out, update replays
// repeatSequence if it has elements and otherwise notifies the owner. A replay leaves the stored
// repeat alone, since it is the sequence being replayed.
bool AnimationStack::play(const AnimationSequence& given, int32_t level, bool forceRepeat, bool replay,
                          bool keepSame)
{
    // The sequence may be the repeat copy itself, which this call may empty.
    const AnimationSequence sequence = given;
    const bool notify = (sequence.flags & AnimationSequence::NotifyAtEnd) != 0;
    bool armEnd = false;
    if (!replay) {
        // Repeating wins over NotifyAtEnd: with both set, armEnd is already true and
        // repeatSequence is filled, so the end of each round starts a replay and the owner is not
        // told.
        if (forceRepeat || (sequence.flags & AnimationSequence::Repeat)) {
            repeatLevel = level;
            repeatSequence.elements = sequence.elements;
            armEnd = true;
        } else {
            // A new sequence that does not repeat cancels the previous repeat and its timer;
            // otherwise the old sequence would come back in the middle of this one.
            repeatSequence.clear();
            stackBlender.stop();
        }
    } else {
        armEnd = forceRepeat;
    }
    // The repeat must be empty for a notification, because update calls sequenceEnded only when
    // there is nothing to replay.
    if (!armEnd && notify) {
        repeatSequence.clear();
        armEnd = true;
    }
    bool all = true;
    const auto& elements = sequence.elements;
    for (std::size_t i = 0; i < elements.size(); ++i) {
        const AnimationSequenceElement* next = i + 1 < elements.size() ? &elements[i + 1] : nullptr;
        // playElement stands before && so that a failed element does not keep the later ones from
        // being scheduled. An empty sequence returns true.
        all = playElement(elements[i], next, i == 0, level, armEnd, keepSame) && all;
    }
    return all;
}

// Appends the instance at the back, where playElement looks for the newest one. `start` must
// already be a fraction of the animation, 0 to 1, not seconds. The returned reference is to a heap
// object, so it survives growth of the vector but not destroyInstance.
AnimationInstance& AnimationStack::startInstance(const char* name, float speed, double start, uint32_t flags,
                                                 int32_t level)
{
    AnimationSlot& slot = owner_->animations().findOrCreate(name, true);
    instances.push_back(std::make_unique<AnimationInstance>(slot, owner_, flags));
    AnimationInstance& instance = *instances.back();
    instance.level = level;
    instance.position = instance.previousPosition = instance.direction > 0.0f ? 0.0 : 1.0;
    instance.blender.stop();
    instance.clearRootMotion();
    instance.initDirection(true);
    if (instance.position != start)
        instance.position = start;
    if (instance.speed != speed)
        instance.speed = speed;
    return instance;
}

// Works in three steps: the first element fades out what is playing, then the start, play time and
// offset are worked out, and finally a new or continued instance gets its blender set. On failure
// the new instance is removed again, while the changes to older instances and to scheduledTime
// remain.
bool AnimationStack::playElement(const AnimationSequenceElement& element, const AnimationSequenceElement* next,
                                 bool first, int32_t level, bool armEnd, bool keepSame)
{
    using Element = AnimationSequenceElement;
    // Without a blend period, low equals high at 1, so the element has full weight at once instead
    // of rising from 0.
    const float endLow = element.blendPeriod == 0.0 ? 1.0f : 0.0f;
    float low = endLow;
    if (first) {
        if (instances.empty()) {
            // With nothing to blend from, a fade-in would have no partner, so the first animation
            // on an empty stack starts at full weight.
            low = 1.0f;
        } else {
            for (auto& held : instances) {
                AnimationInstance& old = *held;
                // An instance that contributes nothing needs no fade-out; it is rewound and popped
                // here but stays in the vector until update removes it.
                if (!old.blender.running || old.blender.value == 0.0f) {
                    old.rewind();
                    if (old.has(AnimationInstance::Pushed) && old.has(AnimationInstance::Initialised))
                        old.pop();
                    continue;
                }
                // What is still visible fades to 0 starting now, over the new element's blend
                // period, so old and new cross over the same span.
                old.blender.low = 0.0f;
                old.blender.setStart(0.0, 0.0);
                old.blender.low = 0.0f;
                old.blender.setFinish(0.0, element.blendPeriod);
            }
        }
        scheduledTime = 0.0;
    }

    bool continuing = false;
    if (keepSame && !instances.empty()) {
        const AnimationInstance& newest = *instances.back();
        // The instance stores its speed as a float, so the element's double is narrowed before
        // comparing; 0.2 as a double and as a float are not equal.
        continuing = std::strcmp(newest.name(), element.name) == 0 &&
                     newest.speed == static_cast<float>(element.speed);
        if (continuing && instances.size() == 1)
            scheduledTime = 0.0;
    }

    // An element of no duration (a one-frame animation played directly) starts at 0.
    double start = (element.flags & Element::StartIsFraction) ? element.start
                   : element.duration != 0.0                  ? element.start / element.duration
                                                              : 0.0;
    if (element.flags & Element::RandomStart)
        start = randomFloat();
    double playTime = element.playLength;
    // Repetitions become seconds: 2 repetitions of a 1.2 s animation at speed 0.5 take 2 / 0.5 x
    // 1.2 = 4.8 s.
    if (element.flags & Element::LengthIsRepetitions)
        playTime = element.playLength / element.speed * element.duration;
    if (element.flags & Element::RandomStart) {
        const double rest = 1.0 - (element.duration / element.speed) * start;
        if (playTime - rest >= 0.0)
            playTime -= rest;
    }
    scheduledTime += playTime;

    // The offset is the delay in seconds from now until the element begins. A partial weight
    // element begins with the newest instance, others when it ends: with end 4.0 and elapsed 1.5
    // the delay is 2.5 s. A moment already past gives 0, and so does a continued instance, which
    // is the newest itself.
    double offset = 0.0;
    if (!instances.empty() && !continuing) {
        const BlenderHeader& newest = instances.back()->blender;
        if (element.flags & Element::PartialWeight)
            offset = std::max(newest.start - newest.elapsed, 0.0);
        else
            offset = std::max(newest.end - newest.elapsed, 0.0);
    }

    uint32_t flags = 0;
    if (element.flags & Element::Reverse)
        flags |= AnimationInstance::Reverse;
    if (element.flags & Element::Looped)
        flags |= AnimationInstance::Looped;
    if (element.flags & Element::PlaceRoot)
        flags |= AnimationInstance::PlaceRoot;
    // A continued instance keeps its position, level and flags; only its blender and weight are
    // set anew below.
    AnimationInstance& instance = continuing ? *instances.back()
                                             : startInstance(element.name, static_cast<float>(element.speed), start,
                                                             flags, level);
    BlenderHeader& blender = instance.blender;
    blender.low = low;
    blender.high = 1.0f;
    blender.setStart(offset, element.blendPeriod);
    // The fade-out lasts as long as the next element's fade-in, so the two cross. The last element
    // gets no fade-out here, which leaves its pose in place until a later sequence fades it.
    if (next && offset + playTime >= 0.0) {
        blender.low = 0.0f;
        blender.setFinish(offset + playTime, next->blendPeriod);
    }
    // A continued instance that is already running with some weight is not started again.
    if (blender.value == 0.0f || !blender.running)
        blender.run();

    // stackBlender is used only for its timing: it finishes when the last element's play time is
    // over, counted from now and including the delay. It is armed before the initialisation below,
    // so the end is still reached if that element fails.
    if (!next && armEnd) {
        stackBlender.running = false;
        stackBlender.value = 0.0f;
        stackBlender.low = endLow;
        stackBlender.high = 1.0f;
        stackBlender.setStart(0.0, 0.0);
        stackBlender.setFinish(playTime + offset, 0.0);
        stackBlender.run();
    }
    instance.weight = static_cast<float>(element.weight);

    // Bones are bound here only when the owner is already registered for rendering. The message
    // has to come before destroyInstance, which ends the life of `instance`; a new instance is
    // always the last one, hence the index.
    if (!continuing && (owner_->modelFlags() & AnimationOwner::RenderRegistered) &&
        !instance.has(AnimationInstance::Initialised) && !instance.initialize()) {
        engineLog().error("\r\n\r\nCan't use animation [%s] for model [%s] (object [%s]) - bone name's DIFFERENT",
                          instance.name(), owner_->modelDataName(), owner_->objectName());
        destroyInstance(instances.size() - 1);
        return false;
    }
    return true;
}

bool AnimationStack::update(const CurrentTime& time, bool eventsHeld)
{
    // The end of the sequence is handled before the instances are updated, so a replay's new
    // instances already get this frame's update.
    scheduledTime = std::max(scheduledTime - time.game.delta, 0.0);
    if (stackBlender.running) {
        stackBlender.update(time);
        if (!stackBlender.running) {
            if (!repeatSequence.elements.empty())
                play(repeatSequence, repeatLevel, true, true, false);
            else
                owner_->sequenceEnded();
        }
    }
    if (instances.empty())
        return false;
    if (eventsHeld)
        owner_->modelFlags() |= AnimationOwner::BoundsDirty;
    const float resetTime = owner_->trackerResetTime();
    if (resetTime > 0.0f && instances.size() >= 2) {
        const BlenderHeader& second = instances[1]->blender;
        // The inverse of the rate is the fade-in time: a rate of 5 gives 0.2 s, which is below a
        // reset time of 0.3 and asks for a reset. A longer fade leaves the trackers alone.
        const double fadeIn = 1.0 / second.fadeIn.rate;
        if (second.running && second.value > 0.0f && fadeIn > 0.0 && fadeIn < resetTime)
            owner_->requestTrackerReset();
    }
    bool any = false;
    for (auto& instance : instances)
        any = instance->update(time, eventsHeld) || any;

    // Only the unbroken run of stopped instances at the front goes. With stopped, stopped,
    // running, stopped, the first two are destroyed and the last stays until the running one has
    // finished.
    std::size_t firstRunning = 0;
    while (firstRunning < instances.size() && !instances[firstRunning]->blender.running)
        ++firstRunning;
    for (std::size_t i = 0; i < firstRunning; ++i)
        destroyInstance(0);
    return any;
}

// The first pass sets every running instance's weight and their sum, the second samples and
// accumulates. When the sum is not 0 but no instance has the bone, the result is false, yet the
// base still gets unit scale and a normalised rotation.
bool AnimationStack::blendBone(BoneTransform& base, BoneTransform& motion, const BoneTransform& offset, int32_t bone,
                               std::span<const float> levelWeights, uint32_t blendFlags)
{
    float sum = 0.0f;
    for (auto& instance : instances) {
        if (!instance->blender.running)
            continue;
        const auto level = static_cast<std::size_t>(instance->level);
        // A level beyond the given weights counts as 0; a negative level becomes a huge index in
        // the cast and ends up there too.
        const float levelWeight = level < levelWeights.size() ? levelWeights[level] : 0.0f;
        instance->blendWeight = instance->blender.value * levelWeight * instance->weight;
        sum += instance->blendWeight;
    }
    if (sum == 0.0f)
        return false;
    const float normaliser = 1.0f / sum;
    Quaternion rotation{};
    Vector translation;
    BoneTransform sample;
    bool sampled = false;
    for (auto& held : instances) {
        AnimationInstance& instance = *held;
        const BlenderHeader& blender = instance.blender;
        // An instance whose start delay has not yet passed is not sampled, though its weight is
        // already part of the sum.
        if (!blender.running || (blender.start > 0.0 ? blender.elapsed - blender.start : blender.elapsed) < 0.0)
            continue;
        if (!instance.sampleBone(bone, sample, normaliser, blendFlags))
            continue;
        sampled = true;
        if (blendFlags & AnimationInstance::RootMotion) {
            // Root motion is added unweighted and then zeroed, so each stretch of movement is
            // handed over once.
            addScaled(motion, instance.rootDelta, 1.0f);
            instance.rootDelta = BoneTransform::zero();
        }
        if (blendFlags & AnimationInstance::AddOffset)
            addScaled(sample, offset, 1.0f);
        // Differences are taken from the unchanged base and added only after the loop, so no
        // instance sees another's result. A base x of 2 with samples 4 and 6 at weight 0.5 each
        // gives 2 + 1 + 2 = 5.
        const BoneTransform d = difference(sample, base);
        const float w = instance.blendWeight;
        rotation.x += d.rotation.x * w;
        rotation.y += d.rotation.y * w;
        rotation.z += d.rotation.z * w;
        rotation.w += d.rotation.w * w;
        translation += d.translation * w;
    }
    if (sampled) {
        base.rotation.x += rotation.x;
        base.rotation.y += rotation.y;
        base.rotation.z += rotation.z;
        base.rotation.w += rotation.w;
        base.translation += translation;
    }
    base.scale = {1.0f, 1.0f, 1.0f};
    // Adding quaternions component by component does not keep unit length, so it is restored here.
    base.rotation.normalize();
    return sampled;
}

bool AnimationStack::takeDirty()
{
    constexpr uint32_t Always =
        AnimationOwner::SkeletonRoot | AnimationOwner::Controlled | AnimationOwner::MainCharacter;
    bool dirty = (owner_->modelFlags() & Always) != 0;
    for (auto& instance : instances) {
        // The loop runs to the end even once dirty is true, because every Changed flag has to be
        // cleared.
        dirty = dirty || instance->has(AnimationInstance::Changed);
        instance->flags &= ~AnimationInstance::Changed;
    }
    return dirty;
}

// An instance standing exactly at position 0 does not count as playing, even when its blender is
// enabled.
bool AnimationStack::isPlaying() const
{
    for (const auto& instance : instances) {
        if (instance->has(AnimationInstance::Initialised) && instance->blender.isEnabled() &&
            instance->position != 0.0)
            return true;
    }
    return false;
}

// With several instances on the level the oldest in the vector answers, even while it fades out; 0
// means there is none.
float AnimationStack::levelSpeed(int32_t level) const
{
    for (const auto& instance : instances) {
        if (instance->has(AnimationInstance::Initialised) && instance->level == level)
            return instance->speed;
    }
    return 0.0f;
}

float AnimationStack::levelDirection(int32_t level) const
{
    for (const auto& instance : instances) {
        if (instance->has(AnimationInstance::Initialised) && instance->level == level)
            return instance->direction;
    }
    return 0.0f;
}

float AnimationStack::levelPosition(int32_t level) const
{
    float sum = 0.0f;
    for (const auto& instance : instances) {
        if (instance->has(AnimationInstance::Initialised) && instance->level == level)
            sum += instance->blendWeight * static_cast<float>(instance->position);
    }
    return sum;
}

bool AnimationStack::popAll()
{
    bool all = true;
    for (auto& instance : instances) {
        // pop comes before && so that one failure does not leave the remaining instances pushed.
        // The instances stay on the stack.
        if (instance->has(AnimationInstance::Pushed))
            all = instance->pop() && all;
    }
    return all;
}

// Instances are paired by index, and resources are compared by address. With different counts
// nothing is copied.
void AnimationStack::copyPlaybackState(const AnimationStack& other)
{
    if (instances.empty() || instances.size() != other.instances.size())
        return;
    for (std::size_t i = 0; i < instances.size(); ++i) {
        if (&instances[i]->resource() == &other.instances[i]->resource())
            instances[i]->copyPlaybackState(*other.instances[i]);
    }
}

int AnimationStack::write(DataStream& stream) const
{
    int total = 0;
    // The order must match read step for step, since the record carries no field names.
    if (!streamio::accumulate(total, streamio::write(stream, scheduledTime)) ||
        !streamio::accumulate(total, stackBlender.write(stream)) ||
        !streamio::accumulate(total, streamio::write(stream, repeatLevel)) ||
        !streamio::accumulate(total, repeatSequence.write(stream)) ||
        !streamio::accumulate(total, streamio::write(stream, static_cast<int32_t>(instances.size()))))
        return total;
    for (const auto& instance : instances) {
        if (!streamio::accumulate(total, instance->write(stream)))
            return total;
    }
    return total;
}

int AnimationStack::read(DataStream& stream)
{
    // The stack is emptied before anything is read, so a failed read does not bring back its
    // former content.
    clear();
    int total = 0;
    int32_t count = 0;
    if (!streamio::accumulate(total, streamio::read(stream, scheduledTime)) ||
        !streamio::accumulate(total, stackBlender.read(stream)) ||
        !streamio::accumulate(total, streamio::read(stream, repeatLevel)) ||
        !streamio::accumulate(total, repeatSequence.read(stream)) ||
        !streamio::accumulate(total, streamio::read(stream, count)))
        return total;
    // Every instance record holds at least its name's length.
    if (count < 0 || static_cast<int64_t>(count) * 2 > stream.size() - stream.tell())
        return engineLog().resourceError("Invalid animation stack record: %i instances", count), -1;
    // Empty records leave empty slots, each filled with the last instance at the end.
    std::vector<std::unique_ptr<AnimationInstance>> slots;
    // Closes the gaps and hands the instances over, on failure too, so those read so far stay on
    // the stack. A, empty, B, C becomes A, C, B: the order can change. The index stays put after a
    // move because the slot moved in may be empty itself.
    const auto finish = [&](int result) {
        for (std::size_t i = 0; i < slots.size();) {
            if (slots[i]) {
                ++i;
                continue;
            }
            slots[i] = std::move(slots.back());
            slots.pop_back();
        }
        instances = std::move(slots);
        return result;
    };
    for (int32_t i = 0; i < count; ++i) {
        uint16_t length = 0;
        if (!streamio::accumulate(total, streamio::read(stream, length)))
            return finish(total);
        if (length == 0) {
            slots.emplace_back();
            continue;
        }
        // A length below NameSize leaves at least one zero byte in the buffer, which terminates
        // the name.
        if (length >= AnimationInstance::NameSize) {
            engineLog().resourceError("Invalid animation stack record: name of %i characters",
                                      static_cast<int>(length));
            return finish(-1);
        }
        char name[AnimationInstance::NameSize] = {};
        const int got = stream.read(name, length);
        // A short read counts as a failure, since the rest of the name would be missing.
        if (!streamio::accumulate(total, got == length ? got : -1))
            return finish(total);
        // A zero byte inside the name would cut it short and find a different animation.
        if (strnlen(name, length) != length) {
            engineLog().resourceError("Invalid animation stack record: name with a zero byte");
            return finish(-1);
        }
        AnimationSlot& slot = owner_->animations().findOrCreate(name, true);
        // The instance needs its slot at construction, so the length and name are read here and
        // only the remaining state is left to readState.
        slots.push_back(std::make_unique<AnimationInstance>(slot, owner_, 0u));
        if (!streamio::accumulate(total, slots.back()->readState(stream)))
            return finish(total);
    }
    return finish(total);
}
