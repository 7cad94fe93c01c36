#pragma once
// The container of the still-frame items (script class "StillFrame", global
// "stillframe"): it names, finds and deletes items, updates them once per frame
// in the order of their attachments, keeps the item under the pointer hovered,
// turns mouse buttons into item events and calls the trigger handlers. Items
// deleted while a walk of the list runs (a handler deleting items) leave hover
// and their children at once and are destroyed when the outermost walk ends.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "render/StillFrameDrawRecord.h"
#include "stillframe/StillFrameDrawBatch.h"
#include "render/streams/Q7MeshStream.h"
#include "script/bind/Lifetime.h"
#include "stillframe/StillFrameScriptDataItem.h"

class CurrentTime;
class InputVirtualPointer;
class RenderCore;
class ScriptEngine;
class StillFramePhysics;
class VariablesCore;

// What the still frames reach outside themselves; each may be absent (tests,
// or before the game connected them): without scripts no handler runs, without
// a pointer nothing is hovered, without the render core nothing is loaded,
// without the variables no text style is found.
struct StillFrameServices {
    ScriptEngine* scripts = nullptr;
    // Scroll drags confine it.
    InputVirtualPointer* pointer = nullptr;
    RenderCore* render = nullptr;
    VariablesCore* variables = nullptr;
};

class StillFrameData : public bind::Lifetime {
public:
    using Item = StillFrameScriptDataItem;
    static constexpr std::size_t MaxName = 127;

    explicit StillFrameData(StillFramePhysics& physics);
    ~StillFrameData();
    StillFrameData(const StillFrameData&) = delete;
    StillFrameData& operator=(const StillFrameData&) = delete;

    void connect(const StillFrameServices& services) { services_ = services; }
    const StillFrameServices& services() const { return services_; }
    // The screens' physics world.
    StillFramePhysics& physics() { return physics_; }

    // A new item at the end of the list, named in lower case; "$auto" gives a
    // name of its own. Null (logged) for a missing or used name.
    Item* create(const char* name);
    // The listed item of that name in any case, and its list index.
    Item* find(const char* name, int32_t* index = nullptr) const;
    // As find, logging a miss.
    Item* get(const char* name) const;
    bool test(const char* name) const;
    // The item the pointer would hover in any camera mode; no event is sent.
    Item* pick() const;
    int32_t count() const;
    bool deleteObject(Item* item);
    bool deleteByName(const char* name);
    // The n-th (from 1) item attached to the parent, in list order.
    Item* getChildObject(const Item* parent, int32_t n) const;
    // The item's text companion, named after it with "_text".
    Item* findTextItem(const Item* item) const;
    // Unlinks every item attached to the given one; true when there was any.
    bool detachChildren(const Item* item);
    // The box around the visible items attached to the parent; false when none.
    bool childrenBounds(const Item* parent, float& minX, float& minY, float& maxX, float& maxY) const;
    Item* findScrollOwner(const Item* item) const;

    // Hover, then every item after its parent; attachment loops are broken.
    bool updateItems(const CurrentTime& time);
    // The hover rule: the top item under the pointer with a mouse handler gets
    // onMouseOver, the one it replaces onMouseOut.
    bool updateHover();
    // Mouse buttons 1 and 2 for the hovered item and the items attached to the
    // mouse; true when an event was sent.
    bool onKey(int32_t action, bool pressed);
    // Calls the enter or leave handler with the trigger's and the other item's names.
    void onTrigger(const char* otherName, const char* triggerName, bool enter);
    void setGravity(float x, float y);

    // The unit quad's device buffer; false without a device or when it fails.
    bool allocateVertexBuffer();
    // Before a device reset: every item's textures and the quad's buffer go.
    void releaseDeviceResources();
    // After a device reset or a loaded game: every item's textures come back.
    bool restoreTextures();
    // Every item released and deleted.
    void releaseAll();

    // Draws the items of the effect layer, or the others, through the quad batch
    // in passes by order from -100, equal orders in list order; an item shows
    // once its texture exists, placed as the hit test places it, with its shadow
    // and blur. Without the render core nothing is drawn; true.
    bool render(bool effectLayer);
    // A copy of the record joins the draw batch; false when it was dropped.
    bool addDrawRecord(const StillFrameDrawRecord& record);
    // Draws what the batch holds, group by group, and empties it.
    void flushDrawBatch();
    void freeDrawBatch();
    const StillFrameDrawBatch& drawBatch() const { return drawBatch_; }

    // The list in order; during a walk it may hold deleted items.
    const std::vector<std::unique_ptr<Item>>& items() const { return items_; }
    Item* hovered() const { return hovered_; }
    // The whole screen as an item ("camera"), not listed.
    Item& window() { return *window_; }
    bool quadReady() const { return quadReady_; }
    // Whether the effective camera mode gives the pointer and buttons to the screens.
    static bool takesPointer();

    bool eventDebug = false;
    // [stillframe] blur_offset_power_multiplier, for the blur's copies.
    BlurConfig blur;
    std::string onTriggerEnter;
    std::string onTriggerLeave;

private:
    // Marks a walk of the list: deletions wait for the outermost one to end.
    class Walk {
    public:
        explicit Walk(StillFrameData& data) : data_(data) { ++data_.walks_; }
        ~Walk();
        Walk(const Walk&) = delete;
        Walk& operator=(const Walk&) = delete;

    private:
        StillFrameData& data_;
    };
    friend class StillFrameScriptDataItem;

    // The hover candidate under the pointer, without the camera-mode test.
    Item* candidate() const;
    // Leaves hover and unlinks children now; destroys now or at the walk's end.
    void remove(std::size_t index);
    // Destroys the items deleted during the walk.
    void purge();
    void logCallSite() const;
    // The lower-cased name cut to 127 characters; false (logged) when null or empty.
    static bool keyOf(const char* name, std::string& key);
    Item* findKey(const std::string& key, int32_t* index) const;

    StillFrameServices services_;
    StillFramePhysics& physics_;
    bool quadReady_ = false;
    Q7MeshStream_Q7MS_D quad_{0};
    std::vector<std::unique_ptr<Item>> items_;
    Item* hovered_ = nullptr;
    std::unique_ptr<Item> window_;
    int walks_ = 0;
    bool pendingDeletes_ = false;
    uint32_t autoNames_ = 0;
    StillFrameDrawBatch drawBatch_;
};
