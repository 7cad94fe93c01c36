#pragma once
// The registry of every texture the renderer knows by name: packed ".dds"
// files, ".jpg"/".png" pairs, files outside the packages and the procedural
// maps. It owns the handlers (sorted by name, found by bisection), counts the
// texture references that hold each, and decides when device textures are made
// and released: at attach, at first bind with caching on, by the allocate-all
// pass, and by a cache tick that drops idle textures.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/gfx/Device.h"
#include "render/textures/DXTextureHandler.h"

class FilePackageData;
class IniFile;
class LoadProgress;
class MovieDataManager;
class TextureHandlerRef;
class Time;

// What the creation ladders read of the video settings in force.
struct TextureAdapter {
    uint32_t shaderLevel = 2;
    uint32_t textureQuality = 1;
};

// Settings of sections "debug" and "render".
struct TextureConfig {
    std::string debugTextureName = "ProcMirror";
    bool caching = false;
    float cacheTime = 30.0f;
};
void readTextureConfig(IniFile& config, TextureConfig& out);

// What the manager uses of the rest of the engine; any of them may be missing
// in which case nothing is found, no time passes, or nothing is imported.
struct TextureServices {
    FilePackageData* packages = nullptr;
    // The real clock: last-use stamps, release times and the tick.
    const Time* clock = nullptr;
    // The executable's folder, where external textures are looked for.
    std::string executableFolder;
    MovieDataManager* movies = nullptr;
};

class TextureManager {
public:
    // Lookup kinds beyond the handler kinds.
    static constexpr int32_t KindImagePair = 2;
    static constexpr int32_t KindAny = 6;
    // Handlers visited by one cache pass.
    static constexpr int32_t TickBudget = 50;

    explicit TextureManager(TextureServices services = {});
    ~TextureManager();
    TextureManager(const TextureManager&) = delete;
    TextureManager& operator=(const TextureManager&) = delete;

    // The handler of a name; kinds 0/1 and 2 create packed and compressed
    // handlers, 6 creates what the packages hold. With probe set nothing is
    // created and a non-null answer only tells that a handler exists or would.
    DXTextureHandler* lookup(std::string_view name, int32_t kind, bool probe);
    bool attach(TextureHandlerRef& reference, uint32_t creationFlags, DXTextureHandler* handler, int32_t index);
    bool attachByName(TextureHandlerRef& reference, uint32_t creationFlags, int32_t index, std::string_view name);
    bool detach(DXTextureHandler* handler, int32_t index, TextureHandlerRef& reference, bool release);
    bool allocateAll(bool all, LoadProgress* progress);
    void deallocateAll();
    void releaseUnreferenced(LoadProgress* progress);
    void update();
    bool importExternal(std::string_view name, bool report);
    void destroyAll();

    // Registers a handler under its name (replacing none); false when the name is taken.
    bool insert(std::unique_ptr<DXTextureHandler> handler);

    // The handlers' names and whether each had its texture, for a pass that
    // must leave the registry as it found it (a check that makes objects only
    // to read them).
    struct Mark {
        std::vector<std::pair<std::string, bool>> handlers;
    };
    Mark mark() const;
    // Back to the mark for every handler nothing references: one registered
    // since is released and destroyed; one whose texture was made since
    // releases it again. Referenced handlers stay as they are.
    void restoreMark(const Mark& mark);

    // The device textures are made on, and the settings in force; none: nothing is made.
    void setDevice(gfx::Device* device, TextureAdapter adapter);
    gfx::Device* device() const { return device_; }
    const TextureAdapter& adapter() const { return adapter_; }
    void setResourceLog(bool on) { resourceLog_ = on; }
    bool resourceLog() const { return resourceLog_; }
    TextureConfig& config() { return config_; }
    TextureServices& services() { return services_; }
    // The real clock's time in seconds (0 without a clock).
    double now() const;

    int32_t count() const { return static_cast<int32_t>(handlers_.size()); }
    DXTextureHandler& handler(int32_t index) const { return *handlers_[static_cast<std::size_t>(index)]; }
    bool allocated() const { return allocated_; }
    // The next allocateAll pass counts every texture as not allocated yet.
    void clearAllocated() { allocated_ = false; }
    int32_t cursor() const { return cursor_; }
    double tickAccumulator() const { return tickAccumulator_; }

    float keepTime = 15.0f;

private:
    // The position where `name` is or would be inserted.
    std::size_t position(std::string_view name) const;
    // Makes the handler's texture now unless caching defers it to the first bind.
    bool createOnAttach(DXTextureHandler& handler);

    int32_t cursor_ = 0;
    double tickAccumulator_ = 0.0;
    std::vector<std::unique_ptr<DXTextureHandler>> handlers_;
    bool allocated_ = false;
    gfx::Device* device_ = nullptr;
    TextureAdapter adapter_;
    TextureConfig config_;
    TextureServices services_;
    bool resourceLog_ = false;
    // The answer of a probe for a name that would be created; never registered.
    std::unique_ptr<DXTextureHandler> probeAnswer_;
};
