#pragma once
// The twelve timed effects of a still-frame item (fades, moves, resizes,
// rotation, sprite and texture-frame animation, post-process fades, scrolling,
// following the pointer), each ending once with the item's onAction; the item's
// post-effect colour filter and its blur settings.

#include <cstdint>
#include <string_view>

class CurrentTime;
class IniFile;
class InputVirtualPointer;
class StillFrameScriptDataItem;
struct StillFrameDrawRecord;

// The effect numbers, which scripts see as the constants of "Image".
enum STILLFRAME_EFFECT : int32_t {
    SFE_None = 0,
    SFE_Show = 1,
    SFE_Hide = 2,
    SFE_Move = 3,
    SFE_Trace = 4,
    SFE_Size = 5,
    SFE_Rotate = 6,
    SFE_Animate = 7,
    SFE_TextureAnimate = 8,
    SFE_ShowPostProcess = 9,
    SFE_HidePostProcess = 10,
    SFE_ScrollMove = 11,
};
constexpr int32_t StillFrameEffectCount = 12;

// [stillframe] blur_offset_power_multiplier, read by readBlurConfig.
struct BlurConfig {
    float offsetPowerMultiplier = 2.5f;
};
void readBlurConfig(IniFile& config, BlurConfig& out);

class StillFrameEffect {
public:
    explicit StillFrameEffect(StillFrameScriptDataItem& owner) : owner_(&owner) {}

    // Every effect stopped silently, no filter, no blur, targets and deltas 0.
    void reset();
    // Starts effect n with its duration in seconds (Trace: its speed), going on
    // from the item's current value; None stops every effect. Unknown numbers
    // change nothing.
    void start(int32_t n, float value);
    // Advances the running effects on the layer's clock.
    bool update(const CurrentTime& time, float& x, float& y, float& width, float& height, float& angle,
                const InputVirtualPointer* pointer);
    // Ends the effects that finished in the last update, each with onAction, by number.
    void notifyFinished();
    // "none", "bw" or "sepia" in any case; others are refused with the list of names.
    bool setPostEffect(std::string_view name);
    // The blur's copies of the item's quads around it, fainter ring by ring;
    // drawn after the item itself.
    void drawBlur(const CurrentTime& time, StillFrameScriptDataItem& item, StillFrameDrawRecord& record);
    bool testEffect(int32_t n) const { return n >= 0 && n < StillFrameEffectCount && (active >> n) & 1u; }

    uint32_t finished = 0;
    int32_t filter = 0;
    float amount = 0.0f;
    // Per effect: the start on the layer's clock or, while its pending bit is
    // set, how long before the next update it counts as started (a fade goes
    // on from its current value).
    double startTime[StillFrameEffectCount] = {};
    // Per effect: the duration in seconds (Trace: the speed).
    float duration[StillFrameEffectCount] = {};
    uint32_t pending = 0;
    uint32_t active = 0;
    int32_t blurRings = 0;
    float blurSpeed = 0.0f;
    float blurPower = 0.0f;
    float moveTargetX = 0.0f, moveTargetY = 0.0f;
    float moveDeltaX = 0.0f, moveDeltaY = 0.0f;
    float sizeTargetW = 0.0f, sizeTargetH = 0.0f;
    float sizeDeltaW = 0.0f, sizeDeltaH = 0.0f;
    float rotateTarget = 0.0f;
    float rotateDelta = 0.0f;
    float scrollTargetX = 0.0f, scrollTargetY = 0.0f;
    float scrollDeltaX = 0.0f, scrollDeltaY = 0.0f;

private:
    // The progress of a running effect from its start at `now`; at least 1 when
    // it has ended (also for a duration that is 0, negative or not finite).
    double progress(int32_t n, double now);
    // Whether a move of the item may run: no parent, or a parent without scroll controls.
    bool canMove() const;

    StillFrameScriptDataItem* owner_;
};
