/*
 * Connects scenes to the renderer through the data slot they were made from. The first push into a
 * slot creates one render object, later pushes join its list of scenes, and the pop that empties
 * the list releases it. In between, update queues a sky item and, when wanted, a rain item, and
 * renderItem draws them. Both work from the front scene of the list only. Push and pop are refused
 * while the render context is locked.
 */
#include "scene/SceneContext.h"

#include <algorithm>

#include "core/GameCore.h"
#include "core/Logger.h"
#include "render/RenderCore.h"
#include "render/VideoSystem.h"
#include "scene/Scene.h"
#include "scene/SceneDataManager.h"
#include "scene/SceneRain.h"
#include "scene/SceneSky.h"

bool SceneContext::isDebugScene(const SceneDataSlot& data)
{
    return data.entry.has(DebugSceneBit);
}

std::unique_ptr<Scene> SceneContext::createScene(SceneDataSlot& data)
{
    SkyDataManager& skies = GameCore::instance().skyData();
    SkyDataManager::Slot* sky = nullptr;
    if (!data.entry.has(ResourceEntryBase::unavailable)) {
        sky = skies.sceneSky(data.entry.name, true);
        if (!sky) {
            engineLog().error("Required sky settings sky for scene [%s]", data.entry.name);
            return nullptr;
        }
    } else {
        engineLog().systemInfo("Can't find resource for scene [%s]. Create debug scene", data.entry.name);
        // Push rejects an unavailable entry unless this bit is set, so the mark is what lets the
        // debug scene through later.
        data.entry.flags |= DebugSceneBit;
        sky = skies.sceneSky(data.entry.name, false);
    }
    // Only the debug branch can arrive here without a sky, since the other one has already
    // returned.
    if (!sky) {
        engineLog().error("Required sky settings sky for scene [%s]", data.entry.name);
        return nullptr;
    }
    return std::make_unique<Scene>(data, std::make_unique<SceneSky>(*sky));
}

bool SceneContext::push(SceneDataSlot& data, Scene& scene)
{
    RenderContext& context = GameCore::instance().render().context();
    if (context.locked())
        return engineLog().error("Can't push scene [%s] (%s): render context locked", scene.name(), data.entry.name);
    // The bit lives on the scene, not the slot, so a scene must be popped before it can be pushed
    // into another slot.
    if (scene.flags & Scene::PushedBit)
        return engineLog().error("Can't push %s [%s] twice", data.entry.kindName(), scene.name());
    if (data.entry.has(ResourceEntryBase::unavailable) && !isDebugScene(data)) {
        engineLog().resourceError("Can't push %s: resourse [%s] is invalid", data.entry.kindName(), data.entry.name);
        return engineLog().error("Can't push %s instance to %s resource repository", data.entry.kindName(),
                                 data.entry.referrerName());
    }
    if (std::find(data.referrers.begin(), data.referrers.end(), &scene) != data.referrers.end()) {
        engineLog().resourceError("Can't push %s [%s] to %s [%s]: Already registered", data.entry.referrerName(),
                                  scene.name(), data.entry.kindName(), data.entry.name);
        return engineLog().error("Can't push %s instance to %s resource repository", data.entry.kindName(),
                                 data.entry.referrerName());
    }
    // Runs before the scene is registered, so a failure here leaves the referrers, the scene list
    // and the pushed bit as they were.
    if (!data.renderEntry.context) {
        data.renderEntry.name = data.entry.name;
        if (!context.createRenderObject(data.renderEntry, std::make_unique<SceneContext>(data)))
            return false;
    }
    data.addReferrer(&scene);
    static_cast<SceneContext&>(*data.renderEntry.context).scenes.push_back(&scene);
    scene.flags |= Scene::PushedBit;
    return true;
}

bool SceneContext::pop(SceneDataSlot& data, Scene& scene)
{
    RenderContext& context = GameCore::instance().render().context();
    if (context.locked())
        return engineLog().error("Can't pop scene [%s] (%s): render context locked", scene.name(), data.entry.name);
    if (!(scene.flags & Scene::PushedBit))
        return engineLog().error("Can't pop %s [%s]: push first", data.entry.kindName(), scene.name());
    // On failure the pushed bit stays set and the scene list is unchanged.
    if (!data.removeReferrer(&scene))
        return engineLog().error("Can't pop %s instance from %s resources repository", data.entry.kindName(),
                                 data.entry.referrerName());
    scene.flags &= ~Scene::PushedBit;
    if (auto* own = static_cast<SceneContext*>(data.renderEntry.context.get())) {
        std::vector<Scene*>& held = own->scenes;
        auto at = std::find(held.begin(), held.end(), &scene);
        // The last scene fills the gap, so order is not kept: popping A from A, B, C leaves C, B,
        // and C now supplies the sky and rain.
        if (at != held.end()) {
            *at = held.back();
            held.pop_back();
        }
        // Comes after the removal, because held belongs to the context being released.
        if (held.empty())
            context.releaseRenderObject(&data.renderEntry);
    }
    return true;
}

void SceneContext::update(RenderContext& context, const Matrix43&)
{
    if (scenes.empty())
        return;
    RenderQueueItem item;
    // The entry pointer marks the item as this context's own; renderItem compares it to know where
    // its run ends.
    item.entry = &data_.renderEntry;
    item.value = SkyItem;
    context.queue(0).add(0, item);
    const SceneRain* rain = scenes.front()->rain.get();
    int32_t key = 0;
    // A negative queue means no rain item this time; otherwise key receives the sort key within
    // that queue.
    const int32_t queue = rain ? rain->queueKey(key, GameCore::instance().render()) : -1;
    if (queue >= 0) {
        item.value = RainItem;
        context.queue(queue).add(key, item);
    }
}

int32_t SceneContext::renderItem(const RenderQueueGroup& group, int32_t index, int32_t direction)
{
    // The sky item draws the first scene's sky unless it is hidden: through the
    // sky programs when the adapter runs shaders, else the fixed pipeline.
    RenderCore& render = GameCore::instance().render();
    // Handles a run of neighbouring items and returns the first index not consumed. With own items
    // at 4 and 5, starting at 4 with direction 1 returns 6, and starting at 5 with direction -1
    // returns 3. Direction must not be zero, or the loop would not advance.
    while (index >= 0 && index < group.count && group.items[static_cast<std::size_t>(index)].entry == &data_.renderEntry) {
        SceneSky* sky = scenes.empty() ? nullptr : scenes.front()->sky();
        if (group.items[static_cast<std::size_t>(index)].value == SkyItem && sky && sky->visible()) {
            if (render.video().device().isFixedPipeline())
                sky->renderFixed(render);
            else
                sky->renderShader(render);
        }
        // Looked up again at draw time, so an item whose scene or rain has gone is skipped yet
        // still counted as consumed.
        SceneRain* rain = scenes.empty() ? nullptr : scenes.front()->rain.get();
        if (group.items[static_cast<std::size_t>(index)].value == RainItem && rain)
            rain->render(render, *scenes.front());
        index += direction;
    }
    return index;
}
