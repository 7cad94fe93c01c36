#pragma once
// The rain map tracer: the top-down image of the scene's rain-receiving
// surfaces, drawn through the "ProcRainMap" target one square segment of at
// most 1024 x 1024 pixels at a time and read back into memory. Each pixel
// holds the height of the topmost surface above a base, in thousandths of a
// unit spread over the red, green and blue bytes; black is no surface.

#include <cstdint>
#include <memory>
#include <vector>

#include "core/ImageBuffer.h"
#include "core/Vector.h"
#include "render/TextureHandlerRef.h"

class Q7RainMapData;
class RenderCore;

class RainTracer {
public:
    // Render targets are at most this many pixels along a side.
    static constexpr int32_t MaxSegmentSide = 1024;
    // The answer of a height lookup where no surface was traced.
    static constexpr float NoSurface = -1000.0f;

    explicit RainTracer(RenderCore& render);
    // Releases what is still held.
    ~RainTracer();
    RainTracer(const RainTracer&) = delete;
    RainTracer& operator=(const RainTracer&) = delete;

    // The raster of pixelsX x pixelsZ (powers of two) in segments, and the
    // target attached; false (logged) when the target cannot be had.
    bool initialize(int32_t pixelsX, int32_t pixelsZ);
    // Draws and reads back every segment of the area centred on (x, z) of
    // size sizeX x sizeZ between the two heights; false (logged, the tracer
    // released) at the first segment that fails.
    bool render(float x, float z, float sizeX, float sizeZ, float top, float bottom);
    // One segment: drawn, read back into its image and, when anything was
    // drawn, written as an inspection image; false (logged) on failure.
    bool renderSegment(int32_t i, int32_t j, float x, float z, float extentX, float extentZ, float top,
                       float bottom);
    // The traced height at (x, z), NoSurface outside the raster, in a segment
    // without an image or where nothing was drawn.
    float heightAt(float x, float z) const;
    // Deletes every segment image and lets the target go.
    void release();

    TextureHandlerRef target;
    // One image per segment, index i + j x segmentsX; null until drawn.
    std::vector<std::unique_ptr<ImageBuffer>> images;
    int32_t segmentsX = 0;
    int32_t segmentsZ = 0;
    int32_t segmentWidth = 0;
    int32_t segmentHeight = 0;
    int32_t pixelsX = 0;
    int32_t pixelsZ = 0;
    // The corner of the traced area; its y is 0.
    Vector origin{0.0f, 0.0f, 0.0f};
    float pixelsPerUnitX = 0.0f;
    float pixelsPerUnitZ = 0.0f;
    // The height that encodes as zero.
    float base = 0.0f;

private:
    // Copies the target's level 0 into the segment's image; false (logged)
    // when the surface cannot be had or locked.
    bool readSegment(int32_t i, int32_t j, ImageBuffer& image);

    RenderCore& render_;
};

// The raster a generation traces over bounds at n samples per unit: centred
// on them, their sizes rounded up to tens of units, from 10 units below their
// bottom to 10 above their top, each side the smallest power of two not
// below n pixels per unit.
struct RainTraceArea {
    float centreX = 0.0f;
    float centreZ = 0.0f;
    float sizeX = 0.0f;
    float sizeZ = 0.0f;
    float top = 0.0f;
    float bottom = 0.0f;
    int32_t pixelsX = 0;
    int32_t pixelsZ = 0;
};
RainTraceArea rainTraceArea(const Vector& min, const Vector& max, int32_t samplesPerUnit);

// The rain map's grid over the bounds (cells of 10 units around their middle)
// sampled from the tracer, after the map's data is released; true.
bool importRainFromTracer(const Vector& min, Q7RainMapData& data, const Vector& max, const RainTracer& tracer);
// The generation over the detected bounds of a scene: clamped to the
// settings' user bounds, traced from above at the settings' samples per unit
// (the bounds' sizes rounded up to tens, the raster to powers of two) and
// sampled into the height map, which is written in the data form for the rain
// folder's file of the scene's name and released. The game cannot save the
// file: false, logged, after every generation; empty or inverted clamped
// bounds fail (logged) before any target is made.
bool traceRainHeightMap(Q7RainMapData& data, const char* sceneName, Vector min, Vector max, RenderCore& render);
