/*
 * Ties an item to the mouse pointer, another item or a model's action point, and works out where
 * that puts it. Every attach starts from clear(), so one link replaces another and a failed attach
 * leaves the item free. The attach stores an offset or a packed object number, and place() later
 * turns it into a position. parentReady() tells whether a parent item has been updated this frame,
 * so that place() can read its current rectangle.
 */
#include "stillframe/StillFrameItemLink.h"

#include <algorithm>
#include <cmath>
#include <string_view>

#include "core/CoreServices.h"
#include "core/GameCore.h"
#include "core/GameObject.h"
#include "core/Logger.h"
#include "input/InputVirtualPointer.h"
#include "model/Model.h"
#include "model/ModelActionItems.h"
#include "scene/Scene.h"
#include "stillframe/StillFrameData.h"
#include "stillframe/StillFrameScriptDataItem.h"

void StillFrameItemLink::clear()
{
    flags = 0;
    gameObject = 0;
    target = nullptr;
    // Zero offsets matter to attachToModel(), which sets none of its own and so puts the item
    // right on the model's point.
    ax = ay = 0.0f;
}

bool StillFrameItemLink::attachToMouse(bool follow, InputVirtualPointer* pointer)
{
    // Clearing comes before both branches, so a call with follow false detaches an item that has
    // no scroll owner.
    clear();
    // A scroll control is dragged along its range instead of following freely.
    if (StillFrameScriptDataItem* scrolled = owner_->data().findScrollOwner(owner_)) {
        scrolled->scroll.startDrag(*owner_, pointer);
        return true;
    }
    if (follow) {
        flags = Linked | Mouse;
        // Keeps the grab distance so the item doesn't jump: item at 120 and pointer at 100 give
        // 20, and a pointer at 150 later puts the item at 170.
        ax = owner_->rect.x - (pointer ? pointer->x : 0.0f);
        ay = owner_->rect.y - (pointer ? pointer->y : 0.0f);
    }
    return true;
}

bool StillFrameItemLink::attachToItem(StillFrameScriptDataItem* parent)
{
    clear();
    if (!parent)
        return false;
    target = parent;
    ax = owner_->rect.x - parent->rect.x;
    ay = owner_->rect.y - parent->rect.y;
    flags |= Linked;
    return true;
}

bool StillFrameItemLink::attachToItemByName(const char* name)
{
    clear();
    StillFrameScriptDataItem* found = name && *name ? owner_->data().find(name) : nullptr;
    if (!found)
        return engineLog().error("Can't attach SF [%s] to [%s]", owner_->name(), name ? name : "");
    return attachToItem(found);
}

bool StillFrameItemLink::attachToModel(const char* modelName, const char* actionName)
{
    clear();
    const char* model = modelName ? modelName : "";
    Scene* scene = GameCore::instance().currentScene();
    ObjectHandle handle;
    if (scene) {
        handle = scene->findModel(model);
        // Models come first and each further list is asked only while nothing was found, so a
        // model hides a light or sprite of the same name.
        for (auto list : {Scene::List::Lights, Scene::List::Particles, Scene::List::Sprites, Scene::List::Dialogs})
            if (handle.empty())
                handle = scene->findNamed(list, model);
    }
    GameObject* object = handle.empty() ? nullptr : handle.slot();
    if (!object)
        return engineLog().error("Can't find game object with name [%s]", model);
    // Stays 0, the first action item, when no action name is given.
    uint32_t action = 0;
    if (actionName) {
        // The items are kept in byte order of their names.
        auto* found = object->kind() == GameObjectKind::Model ? static_cast<Model*>(object) : nullptr;
        const std::string_view wanted(actionName);
        bool known = false;
        if (found) {
            const auto& items = found->actionItems().items();
            const auto place = std::lower_bound(
                items.begin(), items.end(), wanted,
                [](const ModelActionItem& item, std::string_view name) { return std::string_view(item.name) < name; });
            // The position must be below 256 because it is packed into the top eight bits of
            // gameObject. lower_bound gives the first name not less than the wanted one, hence the
            // equality test.
            known = place != items.end() && place->name == wanted && place - items.begin() < 256;
            if (known)
                action = static_cast<uint32_t>(place - items.begin());
        }
        if (!known)
            return engineLog().gameError("Attach2Model[%s]: model [%s] action name invalid: >>[%s]<< ", owner_->name(),
                                         model, actionName);
    }
    // Action 3 on object index 18 becomes 0x03000012; place() takes the two apart again.
    gameObject = action << 24 | (handle.value() & ObjectHandle::IndexMask);
    flags |= Linked;
    return true;
}

bool StillFrameItemLink::parentReady()
{
    // A self link is cut here, since the item would otherwise wait for its own update. Links
    // without a parent item are ready at once.
    if (target == owner_) {
        engineLog().gameError("Stillframe reference loop: [%s] parent to self [SELF LINK REMOVED]", owner_->name());
        target = nullptr;
        return false;
    }
    return !target || target->updatedThisFrame();
}

bool StillFrameItemLink::place(float& x, float& y, const InputVirtualPointer* pointer)
{
    if (!(flags & Linked))
        return true;
    if (gameObject) {
        const auto handle = static_cast<int>(gameObject & ObjectHandle::IndexMask);
        // The object is looked up anew on each call because it may have gone since the attach.
        GameObject* object = ObjectHandle(gameObject & ObjectHandle::IndexMask).slot();
        // The whole link goes, so that the item stays where it was.
        if (!object) {
            engineLog().error("Broken link to game object [%i] at stillframe [%s] : [REMOVE LINK]", handle,
                              owner_->name());
            clear();
            return false;
        }
        // The kind has to be known before the static_cast below.
        if (object->kind() != GameObjectKind::Model) {
            engineLog().error("Linked object [%i] must be a model at stillframe [%s]: [REMOVE LINK]", handle,
                              owner_->name());
            clear();
            return false;
        }
        float baseX = x, baseY = y;
        static_cast<Model*>(object)->actionItems().getScreenPosition(static_cast<int32_t>(gameObject >> 24), baseX,
                                                                     baseY);
        x = baseX + ax;
        y = baseY + ay;
        return true;
    }
    float baseX = x, baseY = y;
    if (target && target->scroll.hasControls()) {
        // A parent with scroll controls decides the child's position itself, so the stored offsets
        // are not used.
        target->scroll.childPosition(*owner_, x, y);
        return true;
    }
    if (target) {
        baseX = target->rect.x;
        baseY = target->rect.y;
    } else if (pointer) {
        baseX = pointer->x;
        baseY = pointer->y;
    } else {
        return true;
    }
    // Each axis is judged alone: an offset of NoOffset or more in size leaves that coordinate as
    // passed in, so an item can follow in x while keeping its y.
    if (std::fabs(ax) < NoOffset)
        x = baseX + ax;
    if (std::fabs(ay) < NoOffset)
        y = baseY + ay;
    return true;
}
