#pragma once
// The quad batch: particle billboards and still-frame quads written into one
// dynamic ring of vertices and drawn a run at a time, a run being the vertices
// of one primitive kind, material and batch state. Writes inside a run append
// without waiting for the device; every restart begins again at vertex 0 with a
// discarded buffer. The batch owns its vertex stream only: materials, texture
// references and records are the callers'.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "core/Vector.h"
#include "platform/gfx/Types.h"
#include "render/StillFrameDrawRecord.h"
#include "render/streams/DXVertexStream.h"

class Material;
class RenderCore;

// How a particle's quad is turned.
enum BillboardMode : int32_t {
    // Along the particle's direction given in camera axes.
    BillboardDirection = 0,
    // Facing the camera position, the world's up kept.
    BillboardFacing = 1,
    // Stretched along the motion.
    BillboardStretched = 2,
    BillboardStretched2 = 3,
    // Stretched along the motion and spun.
    BillboardSpinning = 4,
    // Upright about the particle's direction.
    BillboardUpright = 5,
};

// The fields of a particle point the batch draws.
struct ParticleRecord {
    uint8_t active = 0;
    // Whether the point's cell is mirrored vertically, which its vOffset and
    // vExtent already hold: the batch does not read it, its owner's steps do,
    // and it takes bytes the record would otherwise leave as padding.
    uint8_t flipV = 0;
    float uOffset = 0.0f;
    float vOffset = 0.0f;
    float uExtent = 0.0f;
    float vExtent = 0.0f;
    std::array<float, 3> colour{};
    float alpha = 0.0f;
    Vector position;
    // Half size along the side axis.
    float width = 0.0f;
    // In the spinning mode x and y hold the cosine and sine of the spin.
    Vector direction;
    // Half size along the up axis.
    float height = 0.0f;
    Vector motion;
};
static_assert(sizeof(ParticleRecord) == 80);

// One vertex of the ring: the layout of vertex format 18.
struct BatchVertex {
    std::array<float, 3> position;
    std::array<float, 3> normal;
    uint32_t colour;
    std::array<float, 2> uv0;
    std::array<float, 2> uv1;
};
static_assert(sizeof(BatchVertex) == 44);

class QuadBatch {
public:
    static constexpr int Capacity = 50000;
    static constexpr int VertexFormat = 18;
    // Flag bits.
    static constexpr uint32_t RestartPending = 0x002;
    static constexpr uint32_t ScreenSpaceParticles = 0x800;
    // Drawing modes callers may set; the still frames draw in none of them.
    static constexpr uint32_t Mode20 = 0x020;
    static constexpr uint32_t Mode40 = 0x040;
    static constexpr uint32_t Mode80 = 0x080;
    static constexpr uint32_t Mode400 = 0x400;
    // Primitive kinds.
    static constexpr int32_t NoKind = -1;
    static constexpr int32_t Points = 0;
    static constexpr int32_t Lines = 1;
    static constexpr int32_t Triangles = 2;

    explicit QuadBatch(RenderCore& render);
    QuadBatch(const QuadBatch&) = delete;
    QuadBatch& operator=(const QuadBatch&) = delete;

    // Appends `count` vertices. Positions are required; the texture-coordinate
    // sets, normals and colours may be empty and are then not written. Vertex i
    // takes colour min(i, colours - 1). False when nothing was written.
    bool addVertices(int32_t kind, std::span<const float> texCoords0, std::span<const float> texCoords1,
                     std::span<const float> positions, std::span<const float> normals, int count,
                     std::span<const uint32_t> colours, Material* material, const BatchState* state);
    // Six vertices per active particle; screen-space particles are placed on the
    // still-frame screen (units of 100, y up). False when no particle is active
    // or the write failed.
    bool addParticles(std::span<const ParticleRecord> particles, int32_t mode, Material* material,
                      bool screenSpace);
    // Draws every record (its pieces, or the whole quad) and empties the list;
    // true when every write succeeded.
    bool addStillFrameItems(std::vector<StillFrameDrawRecord>& items);
    // One quad of a record: piece `pieceIndex`, or the whole record for -1.
    bool addStillFrameItem(int pieceIndex, const StillFrameDrawRecord& item);
    // Draws the pending run; true when there was none or it was drawn.
    bool flush();
    // The end of a pass: the next write restarts the ring; a pending run is drawn.
    bool finishPass();
    // Clears the drawing modes 0x80, 0x40, 0x20 and 0x400, each that is set
    // after the quads pending in it are drawn.
    void clearModes();
    // Forgets the pending run and releases the vertex buffer (device loss,
    // restore); the next write creates it again.
    void release();
    // The same reset, keeping the buffer.
    void reset();
    // As release, keeping the buffer for the next writes (the device stays):
    // the next write discards it and starts at its start, as in a new buffer.
    void restart();
    // The batch stops pointing at a material that goes.
    void forgetMaterial(const Material* gone);

    static bool sameState(const BatchState& a, const BatchState& b);

    uint32_t flags = 0;
    DXVertexStream stream;
    int used = 0;
    int start = 0;
    int32_t kind = NoKind;
    Material* material = nullptr;
    std::optional<BatchState> state;

    bool pending() const { return kind != NoKind && start != used; }

    // The still-frame screen (1024 x 768, y down) to clip space, and the half
    // texel offset of the screen, both as row-vector matrices.
    static const platform::gfx::Matrix& screenViewMatrix();
    static const platform::gfx::Matrix& screenOffsetMatrix();

private:
    // Sets or clears the screen-space bit, drawing what is pending first.
    void changeScreenSpace(bool on);
    void forgetRun();
    bool allocateStream();
    void applyKindState();
    void applyMaterialState();
    void applyStillFrameState();
    void applyPlainState();
    void setTransforms();
    void applyFixedDefaults();

    RenderCore& render_;
    // The particle vertices before they are written, kept between writes.
    std::vector<float> particlePositions_;
    std::vector<float> particleTexCoords_;
    std::vector<uint32_t> particleColours_;
};
