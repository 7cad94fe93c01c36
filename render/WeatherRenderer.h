#pragma once
// The render core's part for what is drawn around and over the scene: the quad
// batch that particles and still frames write into, and the sky dome every
// scene's sky draws, one mesh stream of [sky] segments with its 16-bit index
// buffer on the device.

#include <cstdint>

#include "render/QuadBatch.h"
#include "render/streams/DXIndexStream.h"
#include "render/streams/Q7MeshStream.h"

class IniFile;
class RenderCore;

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

class WeatherRenderer {
public:
    explicit WeatherRenderer(RenderCore& render) : batch(render), render_(render) {}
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

    QuadBatch batch;
    SkyDomeConfig skyConfig;

private:
    RenderCore& render_;
    Q7MeshStream_Q7MS_D skyStream_;
    DXIndexStream skyIndices_;
    double skyLastUse_ = -1.0;
    bool skyAllocated_ = false;
    // The dome layout the index buffer was filled for.
    SkyDomeConfig indexedFor_;
};
