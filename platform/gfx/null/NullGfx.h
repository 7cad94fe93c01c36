#pragma once
// The null graphics backend: a complete device without a display. Resources
// live in memory (buffers hold their bytes, textures their pixels), every call
// is recorded in a text log ("SetRenderState(7,1)", resources as "#id", a
// failed call ends with " = ResultName"), and a Control object lets a test
// configure the adapters, make named calls fail and lose the devices.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/gfx/Gfx.h"

namespace platform::gfx::null {

struct MultiSampleEntry {
    MultiSampleType type = 0;
    std::uint32_t qualityLevels = 1;
};

struct AdapterConfig {
    AdapterIdentifier identifier;
    DisplayMode desktop;
    std::vector<DisplayMode> modes;  // listed per format in this order
    Caps caps;                        // of the HAL device; REF and SW copy it
    Result halCaps = Result::Ok;      // what deviceCaps answers per device type
    Result refCaps = Result::NotAvailable;
    Result swCaps = Result::NotAvailable;
    std::vector<Format> backBufferFormats;
    std::vector<Format> depthFormats;
    std::vector<Format> textureFormats;
    std::vector<Format> renderTargetFormats;
    std::vector<MultiSampleEntry> multiSamples;
    std::int64_t videoMemory = 0;  // bytes; the default pool counts against it
};

// One adapter with common desktop modes, X8R8G8B8 and A8R8G8B8 back buffers,
// the usual depth and texture formats, 128 MB of video memory and fixed-function
// capabilities only (no vertex or pixel shaders).
AdapterConfig standardAdapter(std::string description = "Null Graphics Adapter");

struct Config {
    std::vector<AdapterConfig> adapters;
    static Config standard() { return Config{{standardAdapter()}}; }
};

// Shared by an Api, its devices and the test that drives them.
class Control {
public:
    explicit Control(Config config = Config::standard()) : config_(std::move(config)) {}

    Config& config() { return config_; }

    std::vector<std::string> log() const;
    void clearLog();
    // Whether calls are written to the log; on unless turned off. A program
    // that never reads the log (a benchmark) spares the texts of its calls.
    void setRecording(bool on) { recording_.store(on, std::memory_order_relaxed); }
    bool recording() const { return recording_.load(std::memory_order_relaxed); }
    // Whether some record equals the text.
    bool logged(std::string_view text) const;
    // How many records start with the call name followed by '('.
    std::size_t callCount(std::string_view name) const;

    // The next `times` calls of that name (e.g. "CreateTexture") answer `result`.
    void failCall(std::string name, unsigned times, Result result = Result::Fail);
    // Every device alive now is lost: DeviceLost until allowRecreate().
    void loseDevices();
    // Lost devices report DeviceNotReset from now on.
    void allowRecreate();
    unsigned liveDevices() const;
    // The devices' presents stop pacing frames: each frame should last
    // `seconds` (0, as at the start: presenting paces them).
    void setMinimumFrameTime(double seconds);
    double minimumFrameTime() const;

    // Used by the backend; nothing is written while recording is off.
    void record(std::string text);
    // Consumes one injected failure of that call, Ok when none is pending.
    Result injected(std::string_view name);
    std::uint64_t lossEpoch() const;
    bool recreateAllowed() const;
    void deviceCreated();
    void deviceDestroyed();
    std::uint32_t nextId();
    std::int64_t defaultPoolBytes(std::uint32_t adapter) const;
    void addDefaultPoolBytes(std::uint32_t adapter, std::int64_t bytes);

private:
    Config config_;
    mutable std::mutex mutex_;
    std::vector<std::string> log_;
    std::atomic<bool> recording_{true};
    std::unordered_map<std::string, std::pair<unsigned, Result>> failures_;
    std::uint64_t lossEpoch_ = 0;
    bool recreateAllowed_ = false;
    unsigned liveDevices_ = 0;
    double minimumFrameTime_ = 0.0;
    std::uint32_t nextId_ = 1;
    std::unordered_map<std::uint32_t, std::int64_t> defaultPoolBytes_;
};

std::unique_ptr<Api> createApi(std::shared_ptr<Control> control);
// Registers the backend as "null"; every Api it creates shares the control.
void registerBackend(std::shared_ptr<Control> control);

// The log name of a null-backend object ("#7"); "0" for none.
std::string idOf(const Resource* object);
std::string idOf(const VertexDeclaration* object);
std::string idOf(const Shader* object);

}  // namespace platform::gfx::null
