#pragma once
// The render core's part for what is drawn around and over the scene: the quad
// batch that particles and still frames write into, the sky dome every
// scene's sky draws, one mesh stream of [sky] segments with its 16-bit index
// buffer on the device, and the rain maps the scenes' rain draws from.

#include <cstdint>
#include <memory>

#include "render/QuadBatch.h"
#include "render/streams/DXIndexStream.h"
#include "render/streams/Q7MeshStream.h"

class IniFile;
class RainMapDataManager;
class RenderCore;
struct ResourceServices;

// Section [sky]: the dome's rings, columns and size.
struct SkyDomeConfig {
    // At most this many vertices: 16-bit indices reach 65536, a device vertex
    // stream holds one less.
    static constexpr int64_t MaxVertices = DXVertexStream::MaxVertices;

    int32_t hSegments = 30;   // rings from the horizon ring to the zenith
    int32_t wSegments = 20;   // vertices around each ring (first and last coincide)
    float radius = 2000.0f;   // radius of the sphere the dome is cut from
    float height = 200.0f;    // height of the dome cap
    float eyeHeight = 200.0f; // height of the zenith above the camera
    float noise = 0.1f;       // random jitter of the texture angle, in column steps

    int32_t vertexCount() const { return hSegments * wSegments; }
    int32_t triangleCount() const { return 2 * (wSegments - 1) * (hSegments - 1); }
};

// Reads [sky]; a key whose value would break the dome (segments below 2, more
// vertices than a vertex stream holds, sizes that are not finite or cut no cap
// from the sphere) is logged by its key and keeps its default.
void readSkyConfig(IniFile& config, SkyDomeConfig& out);

// Section [rain]: the cells drawn on each side of the camera's cell and the
// base of the density falloff.
struct RainFieldConfig {
    // More cells on a side than this are refused: the field is rebuilt every frame.
    static constexpr int32_t MaxField = 32;

    int32_t fieldX = 3;
    int32_t fieldZ = 3;
    float minPower = 1.1f;
};

// Reads [rain]; a field outside 0 to 32 or a power that is not finite is
// logged by its key and keeps its default.
void readRainConfig(IniFile& config, RainFieldConfig& out);

class WeatherRenderer {
public:
    explicit WeatherRenderer(RenderCore& render);
    ~WeatherRenderer();
    WeatherRenderer(const WeatherRenderer&) = delete;
    WeatherRenderer& operator=(const WeatherRenderer&) = delete;

    // The dome's vertices from the [sky] settings; texture angles jittered by
    // the engine's random generator.
    void buildSkySphere();
    // The dome's vertex and index buffers on the device, once per device; false
    // (logged) when one cannot be made.
    bool allocateSkySphere();
    void releaseSkySphere();
    // Binds the dome, applies the pass state, the current programs with their
    // constants, and draws every triangle; true when the draw succeeded.
    bool drawSkySphere();

    bool skySphereAllocated() const { return skyAllocated_; }
    const Q7MeshStream_Q7MS_D& skyStream() const { return skyStream_; }
    const DXIndexStream& skyIndices() const { return skyIndices_; }
    // The real-clock time of the dome's last draw; -1 before the first.
    double skyLastUse() const { return skyLastUse_; }

    // The rain map repository, reading from the game's packages; none until made.
    void createRainMaps(const ResourceServices& services);
    RainMapDataManager* rainMaps() { return rainMaps_.get(); }

    QuadBatch batch;
    SkyDomeConfig skyConfig;
    RainFieldConfig rainConfig;

private:
    RenderCore& render_;
    Q7MeshStream_Q7MS_D skyStream_;
    DXIndexStream skyIndices_;
    double skyLastUse_ = -1.0;
    bool skyAllocated_ = false;
    // The dome layout the index buffer was filled for.
    SkyDomeConfig indexedFor_;
    std::unique_ptr<RainMapDataManager> rainMaps_;
};
