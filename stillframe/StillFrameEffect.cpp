/*
 * Advances an item's timed effects, each kept as one bit in active, pending and finished. start()
 * notes the distance to the target, so targets must be set before it is called. update() then
 * interpolates from the clock and marks what has ended, and notifyFinished() clears the marked
 * effects and sends onAction. update() sends no onAction itself, so those handlers run after all
 * effects have been advanced.
 */
#include "stillframe/StillFrameEffect.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <string>

#include "core/CoreServices.h"
#include "core/IniFile.h"
#include "core/Logger.h"
#include "core/Time.h"
#include "input/InputVirtualPointer.h"
#include "stillframe/StillFrameScriptDataItem.h"

namespace {

// An entry's index is the number stored in filter, so the order of the names matters.
constexpr const char* FilterNames[] = {"none", "bw", "sepia"};
constexpr std::size_t MaxFilterName = 127;

constexpr uint32_t bit(int32_t n) { return 1u << n; }

} // namespace

void readBlurConfig(IniFile& config, BlurConfig& out)
{
    config.category("stillframe").variable("blur_offset_power_multiplier", true).getFloat(out.offsetPowerMultiplier, 2.5f);
}

void StillFrameEffect::reset()
{
    // Assigning a fresh object puts every field back to its initializer, finished bits included,
    // so a stopped effect sends no onAction later.
    StillFrameScriptDataItem* owner = owner_;
    *this = StillFrameEffect(*owner);
}

void StillFrameEffect::start(int32_t n, float value)
{
    if (n < 0 || n >= StillFrameEffectCount)
        return;
    active |= bit(n);
    pending |= bit(n);
    // A restarted effect is no longer the one that ended.
    finished &= ~bit(n);
    startTime[n] = 0.0;
    duration[n] = value;
    StillFrameScriptDataItem& item = *owner_;
    switch (n) {
    case SFE_None:
        active = 0;
        pending = 0;
        std::fill(std::begin(startTime), std::end(startTime), 0.0);
        std::fill(std::begin(duration), std::end(duration), 0.0f);
        break;
    case SFE_Show:
        // A fade goes on from the current alpha by counting as partly done. Showing over 2 seconds
        // from alpha 0.25 stores -0.5; a first update at 10 makes the start 9.5, so progress
        // begins at 0.25. Show and Hide both write alpha, so starting one stops the other.
        startTime[n] = -static_cast<double>(value) * item.colour[3];
        active &= ~bit(SFE_Hide);
        break;
    case SFE_Hide:
        startTime[n] = -static_cast<double>(value) * (1.0 - item.colour[3]);
        active &= ~bit(SFE_Show);
        break;
    case SFE_Move:
    case SFE_Trace:
        moveDeltaX = item.rect.x - moveTargetX;
        moveDeltaY = item.rect.y - moveTargetY;
        break;
    case SFE_Size:
        sizeDeltaW = item.rect.width - sizeTargetW;
        sizeDeltaH = item.rect.height - sizeTargetH;
        break;
    case SFE_Rotate:
        rotateDelta = item.rect.angle - rotateTarget;
        break;
    case SFE_ShowPostProcess:
        startTime[n] = -static_cast<double>(value) * amount;
        active &= ~bit(SFE_HidePostProcess);
        break;
    case SFE_HidePostProcess:
        startTime[n] = -static_cast<double>(value) * (1.0 - amount);
        active &= ~bit(SFE_ShowPostProcess);
        break;
    case SFE_ScrollMove:
        // scroll.x and scroll.y hold negated positions while the targets are positive, hence the
        // sign: scroll.x -0.25 with target 0.75 gives a delta of -0.5.
        scrollDeltaX = -item.scroll.x - scrollTargetX;
        scrollDeltaY = -item.scroll.y - scrollTargetY;
        break;
    default:
        break;
    }
}

double StillFrameEffect::progress(int32_t n, double now)
{
    // start() has no clock, so the first call turns the stored offset into a real start time.
    // Clearing the bit makes sure the clock is added only once.
    if (pending & bit(n)) {
        startTime[n] += now;
        pending &= ~bit(n);
    }
    const double length = duration[n];
    // A duration that is 0, negative or not finite ends the effect at once.
    if (!(length > 0.0) || !std::isfinite(length))
        return 1.0;
    return (now - startTime[n]) / length;
}

bool StillFrameEffect::canMove() const
{
    const StillFrameScriptDataItem* parent = owner_->link.target;
    return !parent || !parent->scroll.hasControls();
}

bool StillFrameEffect::update(const CurrentTime& time, float& x, float& y, float& width, float& height, float& angle,
                              const InputVirtualPointer* pointer)
{
    const double now = time.game.time;
    StillFrameScriptDataItem& item = *owner_;
    StillFrameItemImage& image = item.image;
    auto running = [this](int32_t n) { return (active & bit(n)) != 0; };
    // Deltas run from target to start, so progress 0 gives the start value: from 100 to 300 the
    // delta is -200, and a quarter of the way gives 0.75 * -200 + 300 = 150.
    auto towards = [](double p, float delta, float target) {
        return static_cast<float>((1.0 - p) * delta + target);
    };

    if (running(SFE_Rotate)) {
        const double p = progress(SFE_Rotate, now);
        if (p >= 1.0) {
            angle = rotateTarget;
            finished |= bit(SFE_Rotate);
        } else {
            angle = towards(p, rotateDelta, rotateTarget);
        }
    }
    if (running(SFE_TextureAnimate)) {
        const double p = progress(SFE_TextureAnimate, now);
        if (p >= 1.0) {
            image.textureFrameSpeed = 0.0f;
            finished |= bit(SFE_TextureAnimate);
        } else if (image.textureFrameSpeed != 0.0f) {
            const double elapsed = now - startTime[SFE_TextureAnimate];
            // Speed 2 with 3 entries in frames after 5 seconds gives 2 * 5 / 4 = 2.5: looping
            // keeps the fraction 0.5, otherwise the position stops at 1. fabs keeps the fraction
            // positive for a negative speed.
            double position =
                image.textureFrameSpeed * elapsed / (static_cast<double>(image.texture.frames.size()) + 1.0);
            if (!image.textureFrameLoop)
                position = std::clamp(position, 0.0, 1.0);
            else
                position = std::fabs(position - std::trunc(position));
            image.textureFramePosition = static_cast<float>(position);
        }
    }
    if (running(SFE_Animate)) {
        const double p = progress(SFE_Animate, now);
        if (p >= 1.0) {
            finished |= bit(SFE_Animate);
        } else if (image.spriteCount != 0 && image.spriteSpeed != 0) {
            const double elapsed = now - startTime[SFE_Animate];
            // The 64-bit count leaves room for long runs before the modulo: speed 6 after 1.5
            // seconds is 9, which with 8 sprites shows frame 1.
            const auto frame = static_cast<int64_t>(image.spriteSpeed * elapsed);
            image.spriteFrame = static_cast<int32_t>(frame % image.spriteCount);
        }
    }
    if (running(SFE_Show)) {
        const double p = progress(SFE_Show, now);
        item.setVisible(true);
        if (p >= 1.0) {
            item.colour[3] = 1.0f;
            finished |= bit(SFE_Show);
        } else {
            item.colour[3] = static_cast<float>(p);
        }
    }
    if (running(SFE_Hide)) {
        const double p = progress(SFE_Hide, now);
        // The item must be visible while it fades, even if it was hidden before; only the last
        // step hides it.
        item.setVisible(true);
        if (p >= 1.0) {
            item.setVisible(false);
            item.colour[3] = 0.0f;
            finished |= bit(SFE_Hide);
        } else {
            item.colour[3] = static_cast<float>(1.0 - p);
        }
    }
    if (running(SFE_ShowPostProcess)) {
        const double p = progress(SFE_ShowPostProcess, now);
        amount = p >= 1.0 ? 1.0f : static_cast<float>(p);
        if (p >= 1.0)
            finished |= bit(SFE_ShowPostProcess);
    }
    if (running(SFE_HidePostProcess)) {
        const double p = progress(SFE_HidePostProcess, now);
        amount = p >= 1.0 ? 0.0f : static_cast<float>(1.0 - p);
        if (p >= 1.0)
            finished |= bit(SFE_HidePostProcess);
    }
    // While the parent's scroll controls block the move, progress() is not called, so a move still
    // pending starts its clock at the first update that allows it.
    if (running(SFE_Move) && canMove()) {
        const double p = progress(SFE_Move, now);
        if (p >= 1.0) {
            x = moveTargetX;
            y = moveTargetY;
            finished |= bit(SFE_Move);
        } else {
            x = towards(p, moveDeltaX, moveTargetX);
            y = towards(p, moveDeltaY, moveTargetY);
        }
    }
    if (running(SFE_ScrollMove) && canMove()) {
        const double p = progress(SFE_ScrollMove, now);
        float scrollX = scrollTargetX, scrollY = scrollTargetY;
        if (p >= 1.0) {
            finished |= bit(SFE_ScrollMove);
        } else {
            scrollX = towards(p, scrollDeltaX, scrollTargetX);
            scrollY = towards(p, scrollDeltaY, scrollTargetY);
        }
        item.scroll.x = -std::clamp(scrollX, 0.0f, 1.0f);
        item.scroll.y = -std::clamp(scrollY, 0.0f, 1.0f);
    }
    if (running(SFE_Size)) {
        const double p = progress(SFE_Size, now);
        if (p >= 1.0) {
            width = sizeTargetW;
            height = sizeTargetH;
            finished |= bit(SFE_Size);
        } else {
            width = towards(p, sizeDeltaW, sizeTargetW);
            height = towards(p, sizeDeltaH, sizeTargetH);
        }
    }
    if (running(SFE_Trace) && pointer) {
        // Called only to settle the start time; the result is ignored because duration holds a
        // speed here, so time does not end a trace.
        progress(SFE_Trace, now);
        const double elapsed = now - startTime[SFE_Trace];
        const double dx = static_cast<double>(pointer->x) + item.link.ax - item.rect.x;
        const double dy = static_cast<double>(pointer->y) + item.link.ay - item.rect.y;
        const double distance = std::sqrt(dx * dx + dy * dy);
        const double speed = duration[SFE_Trace];
        // At the target, or without a usable speed, the item stays where it is.
        if (distance > 0.0 && std::isfinite(distance) && std::isfinite(speed)) {
            // With an offset of 30, 40 the distance is 50; speed 10 after 0.5 seconds gives a step
            // of 0.1, which moves the item by 3, 4.
            const double step = elapsed * speed / distance;
            x = static_cast<float>(item.rect.x + dx * step);
            y = static_cast<float>(item.rect.y + dy * step);
        }
    }
    return true;
}

void StillFrameEffect::notifyFinished()
{
    for (int32_t n = 0; n < StillFrameEffectCount; ++n) {
        if (!(finished & bit(n)))
            continue;
        // The effect is cleared before its event so that a handler may start the same effect again
        // without losing it. Finished bits are read afresh each turn, so restarting a later effect
        // also cancels its end. The item must outlive its handlers, as the loop goes on reading
        // it.
        startTime[n] = 0.0;
        duration[n] = 0.0f;
        active &= ~bit(n);
        pending &= ~bit(n);
        finished &= ~bit(n);
        StillFrameScriptDataItem::sendEvent(owner_, S_EVENT::onAction);
    }
}

bool StillFrameEffect::setPostEffect(std::string_view name)
{
    std::string lower(name.substr(0, std::min(name.size(), MaxFilterName)));
    for (char& c : lower)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    for (int32_t i = 0; i < 3; ++i) {
        if (lower == FilterNames[i]) {
            filter = i;
            return true;
        }
    }
    engineLog().error("Invalid post-effect name for sf [%s]. POssible values: [%s] [%s] [%s]", owner_->name(),
                      FilterNames[0], FilterNames[1], FilterNames[2]);
    return false;
}
