#pragma once
// Doubles of what the render core's frame reaches above the render layer: a
// camera, the frame services, the still frames and object contexts. Each
// records its calls into the null device's call log, so that one log shows
// the frame's order.

#include <array>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/gfx/null/NullGfx.h"
#include "render/RenderContext.h"
#include "render/RenderFrameServices.h"
#include "render/StillFrameRenderer.h"
#include "render/VertexData.h"

namespace framedoubles {

namespace null = platform::gfx::null;

class DoubleCamera : public RenderCamera {
public:
    explicit DoubleCamera(null::Control& log) : log_(log) {}
    const Matrix43& worldMatrix() const override { return world; }
    int32_t viewKind() const override { return kind; }
    void updateMirror() override { log_.record("Camera.updateMirror"); }
    void setupReflection(const Vector&, const Vector&) override { log_.record("Camera.setupReflection"); }
    void updateMatrices() override { log_.record("Camera.updateMatrices"); }
    void copyViewMatrices(ShaderTransforms& out) const override
    {
        if (transforms)
            out = *transforms;
    }
    void render(int32_t viewKind) override { log_.record("Camera.render(" + std::to_string(viewKind) + ")"); }
    void setFov(float fov) override { log_.record("Camera.setFov(" + std::to_string(static_cast<int>(fov)) + ")"); }
    void update() override { log_.record("Camera.update"); }
    std::array<float, 4> depthOfField() const override { return focus; }

    Matrix43 world;
    int32_t kind = 2;
    // The matrices handed to the shader core; none leaves its own.
    std::optional<ShaderTransforms> transforms;
    // The depth-of-field distances and value the camera hands on.
    std::array<float, 4> focus{0.5f, 6.0f, 50.0f, 0.8f};

private:
    null::Control& log_;
};

class DoubleServices : public RenderFrameServices {
public:
    explicit DoubleServices(null::Control& log) : camera(log), log_(log) {}
    RenderCamera* currentCamera() override { return hasCamera && !isLoading ? &camera : nullptr; }
    bool loading() override { return isLoading; }
    bool sceneNamed() override { return named; }
    int32_t cameraMode() override { return mode; }
    int32_t effectiveCameraMode() override { return stackRunning ? 11 : mode; }
    int32_t screenshotCameraMode() override { return 10; }
    void setCameraMode(int32_t value) override
    {
        log_.record("Services.setCameraMode(" + std::to_string(value) + ")");
        mode = value;
    }
    double gameTime() override { return time; }
    void updateScene(int32_t phase) override { log_.record("Scene.update(" + std::to_string(phase) + ")"); }
    void renderShadows() override { log_.record("Scene.renderShadows"); }
    gfx::Rect sceneViewport(int32_t width, int32_t height) override { return {0, 0, width, height}; }
    void renderObjectsFailed() override { log_.record("Services.renderObjectsFailed"); }

    bool hasCamera = true;
    bool isLoading = false;
    bool named = false;
    int32_t mode = 1;
    // A camera stack runs: the effective mode is Player.
    bool stackRunning = false;
    double time = 0.0;
    DoubleCamera camera;

private:
    null::Control& log_;
};

class DoubleStillFrames : public StillFrameRenderer {
public:
    explicit DoubleStillFrames(null::Control& log) : log_(log) {}
    bool on() override { return stillFramesOn; }
    bool rootVisible() override { return visible; }
    void render(bool effectLayer) override
    {
        log_.record(effectLayer ? "StillFrames.render(effects)" : "StillFrames.render");
        if (onRender)
            onRender(effectLayer);
    }
    bool allocateVertexBuffer() override
    {
        log_.record("StillFrames.allocateVertexBuffer");
        return true;
    }
    void releaseDeviceResources() override { log_.record("StillFrames.releaseDeviceResources"); }
    bool restoreTextures() override { return true; }
    void releaseAll() override { items.clear(); }
    bool showImage(const char* item, const char* image, const StillFrameItemLook& look) override
    {
        items[item] = {image, look};
        return true;
    }
    bool hasItem(const char* item) override { return items.count(item) != 0; }
    void deleteItem(const char* item) override { items.erase(item); }

    struct Item {
        std::string image;
        StillFrameItemLook look;
    };
    std::map<std::string, Item> items;
    bool stillFramesOn = true;
    bool visible = true;
    // Runs after each layer is recorded (the layer may write quads).
    std::function<void(bool)> onRender;

private:
    null::Control& log_;
};

// A context that queues its items and records what the frame does with them.
class DoubleContext : public ObjectContext {
public:
    struct Queued {
        int queue;
        int32_t key;
        float depth;
    };

    DoubleContext(null::Control& log, std::string name, std::vector<Queued> queued, std::recursive_mutex* lock)
        : log_(log), name_(std::move(name)), queued_(std::move(queued)), lock_(lock)
    {
    }
    int32_t kind() const override { return 1; }
    void update(RenderContext& context, const Matrix43&) override
    {
        std::string text = "Context.update(" + name_ + ")";
        if (lock_) {
            // Another thread cannot take the lock while the update holds it.
            const bool free = std::async(std::launch::async, [this] {
                                  const bool got = lock_->try_lock();
                                  if (got)
                                      lock_->unlock();
                                  return got;
                              }).get();
            text += free ? " unlocked" : " locked";
        }
        log_.record(text);
        for (const Queued& q : queued_)
            context.queue(q.queue).add(q.key, RenderQueueItem{entry, q.depth, nullptr, 0});
    }
    bool isVisible() override
    {
        if (graveyard && entry) {
            // The object lets its context go while it is being tested.
            *graveyard = std::move(entry->context);
        }
        return visible;
    }
    int32_t renderItem(const RenderQueueGroup& group, int32_t index, int32_t direction) override
    {
        const RenderQueueItem& item = group.items[static_cast<std::size_t>(index)];
        log_.record("Context.draw(" + name_ + "," + std::to_string(group.key) + "," +
                    std::to_string(static_cast<int>(item.depth)) + ")");
        return index + direction;
    }
    void renderDepth() override { log_.record("Context.depth(" + name_ + ")"); }
    void renderTopDown(int32_t, int32_t, int32_t) override {}
    bool canRelease() override { return true; }

    ObjectContextEntry* entry = nullptr;
    bool visible = true;
    // Where the context goes when it lets itself go during its visibility test.
    std::unique_ptr<ObjectContext>* graveyard = nullptr;

private:
    null::Control& log_;
    std::string name_;
    std::vector<Queued> queued_;
    std::recursive_mutex* lock_;
};

// The records of the log that start with one of the prefixes, in order.
inline std::vector<std::string> filtered(const std::vector<std::string>& log, const std::vector<std::string>& prefixes)
{
    std::vector<std::string> out;
    for (const std::string& record : log) {
        for (const std::string& prefix : prefixes) {
            if (record.rfind(prefix, 0) == 0) {
                out.push_back(record);
                break;
            }
        }
    }
    return out;
}

} // namespace framedoubles
