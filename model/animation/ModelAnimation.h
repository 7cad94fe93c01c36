#pragma once
// The animation block of a model: its skeleton, its body and face animation
// stacks, its look-at target and the root motion of its first bone. Each frame
// it updates the stacks, then evaluates the bones parents first: the body stack,
// for a visible model the face stack, the face morphs and the bone trackers,
// then the bone's model matrix. It is the owner the stacks play for.

#include <cstdint>

#include "model/animation/AnimationOwner.h"
#include "model/animation/AnimationStack.h"
#include "model/animation/BoneTransform.h"
#include "model/animation/LookTarget.h"
#include "model/animation/ModelSkeleton.h"

class AnimationCore;
class DataStream;
class Model;

class ModelAnimation final : public AnimationOwner {
public:
    // Flag bits.
    static constexpr uint32_t StackHoldsInstances = 1u << 1;
    static constexpr uint32_t StackChanged = 1u << 4;
    static constexpr uint32_t TrackerReset = 1u << 5;
    // Blend flags of the passes (the instances' AddOffset, RootMotion, ZeroSamples).
    static constexpr uint32_t RootMotionPass = 0x3;
    // The stack levels body and face sequences play at.
    static constexpr int32_t BodyLevel = 0;
    static constexpr int32_t FaceLevel = 3;

    explicit ModelAnimation(Model& owner);
    ~ModelAnimation() override;
    ModelAnimation(const ModelAnimation&) = delete;
    ModelAnimation& operator=(const ModelAnimation&) = delete;

    // True while either stack of the model plays a finite animation.
    static bool isPlaying(const Model& model);

    // The animation core whose animations, tracker maps and settings the block
    // uses: the game's unless another is given.
    AnimationCore& core() const;
    void setCore(AnimationCore& core) { core_ = &core; }

    // Rebuilds a dirty skeleton, updates both stacks and takes the root motion of
    // the first bone. False when nothing was updated.
    bool update(const CurrentTime& time, bool force);
    // Poses every bone (only the first partial-count bones, or none, for a model
    // out of view unless forced) into its model matrix.
    void evaluate(const CurrentTime& time, bool partial, bool force);
    // Chooses this frame's look target for a visible model with trackers (or
    // `force`, the main character); one out of view has none.
    void updateLookTarget(const CurrentTime& time, bool force);
    // Parents, order, bind matrices, the pushed levels' bone maps and the
    // instances' bone maps, after a change of the bone set.
    void rebuild();
    // Plays a sequence on the body stack, or with `onFace` the face stack, at
    // its level, the stack repeating it when `repeat`; from then on the block
    // updates its stacks. False when an element could not be scheduled.
    bool play(const AnimationSequence& sequence, bool onFace, bool repeat);
    bool pushInstances();
    bool popAll();
    bool isPlaying() const;
    void copyPlaybackState(const ModelAnimation& other);
    // Releases the stacks' instances and forgets the bones.
    void release();

    // A record read apart from the block, for the block to take over whole.
    struct Saved {
        explicit Saved(ModelAnimation& block) : lookTarget(block.owner), body(block), face(block) {}

        uint32_t flags = 0;
        uint8_t rootMotion = 0;
        BoneTransform rootTransform = BoneTransform::zero();
        uint32_t skeletonFlags = 0;
        LookTarget lookTarget;
        AnimationStack body;
        AnimationStack face;
    };

    // The block's record: flags, root motion, skeleton flags, look target, then
    // the body and the face stack. Bytes, or the first negative stream result.
    int write(DataStream& stream) const;
    // Reads a record into `saved`, leaving the block as it is.
    int readSaved(DataStream& stream, Saved& saved);
    // Takes over a record read whole; the skeleton is rebuilt on the next update.
    void adopt(Saved& saved);
    // readSaved, then adopt when the whole record was read.
    int read(DataStream& stream);

    // AnimationOwner.
    const char* objectName() const override;
    const char* modelDataName() const override;
    uint32_t& modelFlags() override;
    AnimationDataManager& animations() override;
    bool bindBones(const Q7AnimData& data, int32_t level, std::vector<int32_t>& boneMap) override;
    void onAnimationEvent(AnimationInstance& instance, const AnimationEvent* event, const CurrentTime& time,
                          int32_t phase) override;
    void placeRoot(const Matrix43& root) override;
    void sequenceEnded() override;
    float trackerResetTime() const override;
    void requestTrackerReset() override { flags |= TrackerReset; }
    void stopSoundGroup(const AnimationInstance& instance) override;
    bool playEventSound(const AnimationInstance& instance, const char* sound, const Vector& position) override;
    void attachParticle(const Q7AnimData::AttachmentRecord& record) override;
    void detachParticle(const Q7AnimData::AttachmentRecord& record) override;

    Model& owner;
    uint32_t flags = 0;
    uint8_t rootMotion = 0;
    BoneTransform rootTransform = BoneTransform::zero();
    ModelSkeleton skeleton;
    LookTarget lookTarget;
    AnimationStack body;
    AnimationStack face;

private:
    // Bone maps of every pushed level's mesh and of every instance with loaded data.
    void remapAll();

    AnimationCore* core_ = nullptr;
};
