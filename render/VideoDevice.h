#pragma once
// The graphics device: the choice of adapter, the resolution list, the present
// parameters built from the settings in force, the device and its life cycle
// after loss or failure, the frame calls, the gamma ramp and the texture-filter
// tables that the render passes read.

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "render/D3DEnumeration.h"
#include "render/VideoTypes.h"

class QuadBatch;
class RenderFrameServices;
class VideoSetupRecords;
class VideoSystem;

enum class VideoDeviceState : int32_t {
    Create = 0,
    CreateSafe = 1,
    Recreate = 2,
    RecreateSafe = 3,
    Ready = 4,
    Failed = 5,
    // Neither the requested nor the safe settings could be set: a window the
    // display offers is tried before giving up.
    CreateWindowed = 6,
};

// Filters of one sampler kind: each a gfx::TextureFilter value.
struct TextureFilterEntry {
    uint32_t mip = 2;
    uint32_t min = 2;
    uint32_t mag = 2;
    bool operator==(const TextureFilterEntry&) const = default;
};

// The texture address modes the adapter offers, as gfx::TextureAddress values.
struct TextureAddressModes {
    uint32_t clamp = 1;
    uint32_t wrap = 1;
    uint32_t mirror = 1;
    uint32_t border = 1;
};

constexpr int SamplerKindCount = 18;

// Packs three colour channels (each limited to 1 from above) as 0x00RRGGBB.
uint32_t packColorRGB(float r, float g, float b);

class VideoDevice {
public:
    explicit VideoDevice(VideoSystem& system);
    ~VideoDevice();
    VideoDevice(const VideoDevice&) = delete;
    VideoDevice& operator=(const VideoDevice&) = delete;

    // Start-up: enumeration, adapter and device type, shader or fixed path.
    bool selectAdapter(gfx::Api* api);
    int classifyAdapter(const AdapterRecord& adapter);
    void checkLowVideoMemory(const AdapterRecord& adapter);
    // Local video memory of the adapter in MB, -1 when it cannot be measured.
    int queryVideoMemoryMB(const AdapterRecord& adapter) const;

    bool buildResolutionList();
    int findResolution(int32_t width, int32_t height) const;
    std::span<const ResolutionRecord> resolutions() const { return resolutions_; }

    // Creates the device for the settings in force; true when it is ready.
    bool initialize();
    // The per-frame test; true when the device can be used.
    bool checkDevice();
    // One step of the life cycle; true when the state is then Ready.
    bool step();
    VideoDeviceState state() const { return state_; }
    // No graphics layer: nothing can be created.
    void setFailed() { state_ = VideoDeviceState::Failed; }

    bool beginFrame();
    bool beginScene();
    void clearDepth();
    // Both end the scene: the quad batch's pending quads are drawn first.
    bool endScene();
    bool present();
    // The batch drawn before the scene ends; none detaches it.
    void setQuadBatch(QuadBatch* batch) { quadBatch_ = batch; }
    // The layers above, which fit the scene's part of the back buffer to the
    // display's aspect; without them the scene has the whole buffer.
    void setFrameServices(RenderFrameServices* services) { frameServices_ = services; }

    bool buildPresentParameters();
    bool createDevice();
    // The owners' device objects, then the device itself.
    void releaseDevice();
    bool reloadAfterRecreate();
    uint32_t behaviourFlagsFor(int32_t vertexProcessing) const;

    void buildGammaRamp(float gamma);
    void setupTextureFiltering();
    // The options' preview: for the committed copy and then the edited one, its
    // gamma goes into the safe (0) or requested (1) settings record, filtering,
    // the gamma ramp and post-processing are derived again and its sound
    // options reach the sound core; the ramp (the edited gamma's) then goes to
    // the device at once.
    void previewSettings(VideoSetupRecords& setup);
    // Compares the copies into the edited copy's change flags, then previews;
    // true when neither flag is set.
    bool applySettings(VideoSetupRecords& setup);
    TextureFilterEntry chooseFilters(int kind, int level) const;

    bool isFixedPipeline() const;
    const gfx::Caps& deviceCaps() const;
    gfx::Device* device() { return device_.get(); }
    const gfx::PresentParameters& presentParameters() const { return params_; }
    int32_t vertexProcessing() const { return vertexProcessing_; }

    AdapterFlags flags;
    int32_t adapterOrdinal = 0;
    gfx::DeviceType deviceType = gfx::DeviceType::HAL;
    std::array<TextureFilterEntry, SamplerKindCount> filters;
    std::array<TextureFilterEntry, SamplerKindCount> maxFilters;
    uint32_t anisotropy = 1;
    uint32_t maxAnisotropy = 1;
    TextureAddressModes addressModes;
    gfx::GammaRamp gammaRamp;
    float screenWidth = 0.0f;
    float screenHeight = 0.0f;
    float backBufferWidth = 0.0f;
    float backBufferHeight = 0.0f;

    D3DEnumeration& enumeration() { return enumeration_; }

private:
    const DeviceRecord* selectedDevice() const;
    bool setViewportAndClear(bool clear);
    bool createWindowedFallback();

    D3DEnumeration enumeration_;
    VideoSystem& system_;
    gfx::PresentParameters params_;
    std::unique_ptr<gfx::Device> device_;
    RenderFrameServices* frameServices_ = nullptr;
    int32_t vertexProcessing_ = 0;
    std::vector<ResolutionRecord> resolutions_;
    VideoDeviceState state_ = VideoDeviceState::Create;
    // The settings in force are the windowed fallback: its window takes their
    // size rather than the desktop's.
    bool fallbackWindow_ = false;
    QuadBatch* quadBatch_ = nullptr;
};
