#pragma once
// A scene data resource's place in the render context while scenes of it are
// pushed: the scenes in push order, the first of which has its sky queued each
// frame. It also makes the scenes of a scene data entry and pushes and pops them
// into the entry.

#include <cstdint>
#include <memory>
#include <vector>

#include "render/RenderContext.h"

class Scene;
class SceneDataSlot;

class SceneContext final : public ObjectContext {
public:
    // Set on a scene data entry whose ".ms4" is missing: its scenes are debug scenes.
    static constexpr uint32_t DebugSceneBit = 1u << 20;
    // The item kinds the context queues.
    static constexpr int32_t SkyItem = 0;
    static constexpr int32_t RainItem = 1;

    explicit SceneContext(SceneDataSlot& data) : data_(data) {}

    // A new scene of the entry with its sky; null (logged) when the sky entry of a
    // valid scene is invalid. An entry without its file gives a debug scene.
    static std::unique_ptr<Scene> createScene(SceneDataSlot& data);
    // Registers the scene in the entry and the entry's context in the render
    // context (made with the first scene); false (logged) while the render
    // context is locked, for a pushed scene or an invalid entry that is no debug scene.
    static bool push(SceneDataSlot& data, Scene& scene);
    // The reverse; the context goes with the last scene.
    static bool pop(SceneDataSlot& data, Scene& scene);
    static bool isDebugScene(const SceneDataSlot& data);

    int32_t kind() const override { return 6; }
    // Queues the first scene's sky (queue 0, key 0) and, when it has rain that
    // asks for it, its rain item.
    void update(RenderContext& context, const Matrix43& camera) override;
    bool isVisible() override { return !scenes.empty(); }
    // Walks this context's items; the sky item draws the first scene's sky.
    int32_t renderItem(const RenderQueueGroup& group, int32_t index, int32_t direction) override;
    void renderDepth() override {}
    void renderTopDown(int32_t, int32_t, int32_t) override {}
    bool canRelease() override { return true; }

    // In push order; not owned.
    std::vector<Scene*> scenes;

private:
    SceneDataSlot& data_;
};
