#pragma once
// One item of the still-frame screens (script class "Image"): a rotatable
// rectangle of the 1024 x 768 virtual screen with its image and mask, colour,
// shadow, text, link, particles, scroll state, timed effects and up to 24 Lua
// handlers. Items live in their container, StillFrameData, which updates them
// once per frame after their parents and sends them the mouse events.

#include <cstdint>
#include <memory>
#include <string_view>

#include "script/Color.h"
#include "script/ScriptEvent.h"
#include "script/bind/Lifetime.h"
#include "stillframe/StillFrameEffect.h"
#include "stillframe/StillFrameItemImage.h"
#include "stillframe/StillFrameItemLink.h"
#include "stillframe/StillFrameItemText.h"
#include "stillframe/StillFrameParticles.h"
#include "stillframe/StillFrameScroll.h"

class CurrentTime;
class StillFrameData;
struct StillFrameDrawRecord;
class StillFramePhysicsActor;

// The unrotated rectangle of an item: its top-left corner, size, angle in
// degrees and rotation pivot as an offset from its centre.
struct StillFrameRect {
    float x = 0.0f;
    float y = 0.0f;
    float rx = 0.0f;
    float ry = 0.0f;
    float width = 64.0f;
    float height = 64.0f;
    float angle = 0.0f;
};

class StillFrameScriptDataItem : public bind::Lifetime {
public:
    // How handler messages name the class.
    static constexpr const char* ScriptTypeName = "class StillFrameScriptDataItem";
    static constexpr std::size_t NameSize = 128;

    // Bits of flags.
    static constexpr uint32_t Visible = 0x1;
    static constexpr uint32_t InHandler = 0x2;
    static constexpr uint32_t AlphaTest = 0x8;
    static constexpr uint32_t Updated = 0x1000000;

    // An item of `data` with the name as given (at most 127 characters).
    StillFrameScriptDataItem(StillFrameData& data, std::string_view name);
    ~StillFrameScriptDataItem();
    StillFrameScriptDataItem(const StillFrameScriptDataItem&) = delete;
    StillFrameScriptDataItem& operator=(const StillFrameScriptDataItem&) = delete;

    // Unlinks the item and gives back its textures, text, particles, scroll
    // state and effects; tag, state and number become 0.
    void releaseResources();
    // Back to a visible, unlinked 64 x 64 item at (0, 0) with no effect, order 0.
    void reset();

    // Applies the text style "group.sub" of the global script variables; a name
    // beginning with '#' names a variant of the current style. Null clears the
    // style name; false (mostly logged) when the style cannot be applied.
    bool setStyle(const char* name);

    // Whether the screen point lies on the rotated item (and, with alpha_test,
    // on a texel with alpha).
    bool hitTest(int32_t x, int32_t y) const;
    // One frame of the item; false while it waits for its parent.
    bool update(const CurrentTime& time);
    // Draws the item in the pass of order `cur`; true when the item or its
    // particles wait for a later pass, whose order goes to `next`.
    bool draw(int32_t cur, int32_t& next, const CurrentTime& time);
    // Adds the shadow's quad and the item's own, moved by the offset and with
    // their alpha times `factor`, to the container's draw batch.
    void addQuads(StillFrameDrawRecord& record, float offsetX, float offsetY, float factor);
    // Drawn with the render core's full-screen effect items.
    bool inEffectLayer() const;

    // Sends the event to the item's handler, a text item's event going to the
    // item it belongs to; false (logged) for a null item.
    static bool sendEvent(StillFrameScriptDataItem* item, S_EVENT event);
    // Sets a handler once for the item's life.
    bool setHandler(S_EVENT event, const char* functionName);
    bool hasHandler(S_EVENT event) const { return handlers.get(static_cast<int>(event))[0] != '\0'; }
    // Whether any of the six mouse handlers is set.
    bool hasMouseHandler() const;

    const char* name() const { return name_; }
    bool visible() const { return flags & Visible; }
    void setVisible(bool on) { flags = on ? flags | Visible : flags & ~Visible; }
    bool updatedThisFrame() const { return flags & Updated; }
    bool deleted() const { return deleted_; }
    StillFrameData& data() const { return *data_; }

    uint32_t flags = Visible;
    StillFrameRect rect;
    StillFrameItemLink link{*this};
    // On the halved scale: 0.5 is full intensity.
    ARGBColor colour{0.5f, 0.5f, 0.5f, 1.0f};
    StillFrameItemImage image;
    StillFrameItemImage mask;
    StillFrameItemText text{*this};
    float shadowOffset[4] = {1.0f, 1.0f, 0.0f, 0.0f};
    ARGBColor shadowColour;
    StillFrameParticles particles;
    StillFrameScroll scroll{*this};
    StillFrameEffect effect{*this};
    // The item's actor in the screens' physics world; none without physics.
    std::unique_ptr<StillFramePhysicsActor> physics;
    int32_t tag = 0;
    int32_t state = 0;
    float number = 0.0f;
    int32_t order = 0;
    float textHeight = 0.0f;
    char styleName[NameSize] = {};
    ScriptEventHandlers<StillFrameScriptDataItem> handlers;

private:
    friend class StillFrameData;

    // Calls the handler of the event with the item; true when there was none.
    bool callHandler(S_EVENT event);
    void releaseTextures();
    // Link, text, shadow, particles, scroll state, effects and the script values.
    void clearParts();

    StillFrameData* data_;
    char name_[NameSize] = {};
    // Deleted while a walk of the list ran: skipped until the walk ends.
    bool deleted_ = false;
};
