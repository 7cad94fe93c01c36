// The quads the batch builds: particle billboards turned by their mode in the
// camera's frame, and still-frame records (whole or piece by piece) rotated
// about their pivot on the 1024 x 768 screen.

#include <algorithm>
#include <cmath>
#include <numbers>

#include "core/Prefetch.h"
#include "render/Material.h"
#include "render/QuadBatch.h"
#include "render/RenderCore.h"
#include "render/ShaderCore.h"

namespace {

// Turns particle records and still-frame records into triangle vertices, six to a quad, and passes
// them to addVertices. For particles, addParticles takes the camera's axes, billboardAxes derives
// each quad's side and up vectors from the mode, and all quads go out in one call from arrays the
// batch keeps between calls. Still frames go out one quad at a time, each rotated here and written
// with its record's own state. Both paths settle the screen-space bit first, since changing it
// draws whatever is pending.
constexpr int QuadVertices = 6;
// Billboard corners and their texture factors, vertex by vertex.
constexpr float CornerX[QuadVertices] = {-1.0f, -1.0f, 1.0f, 1.0f, 1.0f, -1.0f};
// Read with CornerX, the triangles are (-1,-1), (-1,1), (1,-1) and (1,1), (1,-1), (-1,1). They
// share a diagonal and wind the same way; reordering one table means reordering all four.
constexpr float CornerY[QuadVertices] = {-1.0f, 1.0f, -1.0f, 1.0f, -1.0f, 1.0f};
// U falls from 1 to 0 as the side factor goes from -1 to 1: with uOffset 0.25 and uExtent 0.25 the
// -side edge gets 0.5 and the +side edge 0.25.
constexpr float TextureU[QuadVertices] = {1.0f, 1.0f, 0.0f, 0.0f, 0.0f, 1.0f};
// V is 0 on the +up edge and 1 on the -up edge, so vOffset belongs to the top of the quad.
constexpr float TextureV[QuadVertices] = {1.0f, 0.0f, 1.0f, 0.0f, 1.0f, 0.0f};
// Still-frame quad corners: index 0 or 1 of the x and the y pair.
constexpr int ItemCornerX[QuadVertices] = {0, 0, 1, 0, 1, 1};
// Paired with ItemCornerX, the triangles share the edge from (0,1) to (1,0). The same indices pick
// texture corners, which ties each position to its coordinates.
constexpr int ItemCornerY[QuadVertices] = {0, 1, 0, 1, 0, 1};
// Screen-space particles: units of 100, y up from the bottom of the 768-high screen.
constexpr float ScreenUnit = 100.0f;
constexpr float ScreenHeight = 768.0f;
// How far ahead of the record it builds the batch asks for the next records' lines.
constexpr std::size_t RecordsAhead = 8;

// Offsets from the particle's position: corners are position ± side ± up, so the vectors' lengths
// are half sizes.
struct Axes {
    Vector side;
    Vector up;
};

// Rows are row vectors; a × b applies a, then b.
using Matrix3 = std::array<Vector, 3>;

// Each row of the result is a row of a used as weights on the rows of b, that is, a's row carried
// into b's frame.
Matrix3 multiplyMatrix3(const Matrix3& a, const Matrix3& b)
{
    Matrix3 out{};
    for (std::size_t r = 0; r < 3; ++r)
        out[r] = a[r].x * b[0] + a[r].y * b[1] + a[r].z * b[2];
    return out;
}

// Pads the matrix with a zero translation to use Matrix43's rotation inverse, then drops the
// fourth row.
Matrix3 invert(const Matrix3& m)
{
    Matrix43 full;
    full.rows = {m[0], m[1], m[2], Vector{}};
    const Matrix43 inverse = Matrix43::invertRotation(full);
    return {inverse.rows[0], inverse.rows[1], inverse.rows[2]};
}

// The rows of rotation are the camera's axes in the space of the particles; position is read by
// the facing mode alone.
struct CameraFrame {
    Matrix3 rotation;
    Vector position;
};

// The side and up axes of one particle's quad.
Axes billboardAxes(const ParticleRecord& p, int32_t mode, const CameraFrame& camera)
{
    const Vector& r0 = camera.rotation[0];
    const Vector& r1 = camera.rotation[1];
    const Vector& r2 = camera.rotation[2];
    const Vector& d = p.direction;
    switch (mode) {
    case BillboardFacing: {
        const Vector v = (p.position - camera.position).normalized();
        // Crossing with the world's up keeps the side horizontal. For v = (0,0,1) the side is
        // (1,0,0) and the up axis (0,1,0).
        const Vector s = cross(Vector{0.0f, 1.0f, 0.0f}, v).normalized();
        return {p.width * s, p.height * cross(v, s)};
    }
    case BillboardStretched:
    case BillboardStretched2: {
        // Only the course of the motion counts; the length comes from height. Up points backwards,
        // so the V = 0 edge trails and the V = 1 edge leads.
        const Vector m = p.motion.normalized();
        return {p.width * cross(m, r2).normalized(), -p.height * m};
    }
    case BillboardSpinning: {
        const Matrix3 spin{Vector{d.x, d.y, d.z}, Vector{-d.y, d.x, 0.0f}, Vector{0.0f, 0.0f, 1.0f}};
        const Vector m = p.motion.normalized();
        const Vector b0 = -m;
        const Vector b1 = cross(m, r2).normalized();
        const Vector b2 = cross(b0, b1).normalized();
        const Matrix3 motionFrame{b0, b1, b2};
        const Matrix3 scaled{p.height * b0, p.width * b1, p.width * b2};
        // Spins the camera's axes, expresses them in the motion frame through its inverse, then
        // rebuilds them with height along the motion and width across it. The stretch therefore
        // stays on the motion while the quad spins. With width and height equal the frame cancels
        // out, leaving a plain spin.
        const Matrix3 turned =
            multiplyMatrix3(multiplyMatrix3(multiplyMatrix3(spin, camera.rotation), invert(motionFrame)), scaled);
        return {turned[0], -turned[1]};
    }
    default: {
        // Mode 0, and the up axis of mode 5: the direction in camera axes.
        const Vector t = d.x * r0 + d.y * r1 + d.z * r2;
        // The direction is not normalized, so its length scales the quad too.
        const Vector up = p.height * t;
        if (mode == BillboardUpright)
            return {Vector{up.z, 0.0f, -up.x}.normalized(), up};
        // For d = (0,1,0) and identity axes the side is (-width,0,0), which puts the U = 0 edge on
        // the low x side.
        return {p.width * cross(r2, t), up};
    }
    }
}

uint32_t packedColour(const std::array<float, 3>& colour, float alpha)
{
    return packColorARGB(colour[0], colour[1], colour[2], alpha);
}

} // namespace

bool QuadBatch::addParticles(std::span<const ParticleRecord> particles, int32_t mode, Material* layerMaterial,
                             bool screenSpace)
{
    prefetch::head<false>(particles, RecordsAhead);
    changeScreenSpace(screenSpace);

    // Screen-space particles keep these identity axes, so their directions and positions are taken
    // as screen axes directly.
    CameraFrame camera{{Vector{1.0f, 0.0f, 0.0f}, Vector{0.0f, 1.0f, 0.0f}, Vector{0.0f, 0.0f, 1.0f}}, Vector{}};
    if (!screenSpace) {
        // With row vectors, the first three rows of the inverse view are the camera's axes in the
        // world and the fourth is its position.
        const gfx::Matrix& toWorld = render_.shaders().transforms().inverseView;
        const auto row = [&toWorld](int r) { return Vector{toWorld.at(r, 0), toWorld.at(r, 1), toWorld.at(r, 2)}; };
        camera = {{row(0), row(1), row(2)}, row(3)};
    }

    // One pass over the records builds the quads of the active ones: a second
    // pass to count them first would read every record twice, and records of
    // large systems come from beyond the cache. More active particles than the
    // ring holds are refused.
    const std::size_t room =
        std::min(particles.size(), static_cast<std::size_t>(Capacity / QuadVertices)) * QuadVertices;
    // The three arrays grow together, so testing one is enough. They are sized for every record
    // being active and never shrink here.
    if (particlePositions_.size() < 3 * room) {
        particlePositions_.resize(3 * room);
        particleTexCoords_.resize(2 * room);
        particleColours_.resize(room);
    }
    std::size_t vertex = 0;
    for (std::size_t i = 0; i < particles.size(); ++i) {
        prefetch::ahead<false>(particles, i, RecordsAhead);
        const ParticleRecord& p = particles[i];
        if (!p.active)
            continue;
        // Capacity allows 50000 / 6 = 8333 quads. Inactive records don't count, so 10000 records
        // with 8333 active pass, while one more active particle returns before addVertices is
        // called.
        if (vertex == room)
            return false;
        const Axes axes = billboardAxes(p, mode, camera);
        const uint32_t colour = packedColour(p.colour, p.alpha);
        for (int k = 0; k < QuadVertices; ++k, ++vertex) {
            Vector corner = p.position + CornerX[k] * axes.side + CornerY[k] * axes.up;
            // Position (5.12, 3.84) becomes (512, 384), the middle of the screen. Depth is
            // flattened to 0.
            if (screenSpace)
                corner = {corner.x * ScreenUnit, ScreenHeight - corner.y * ScreenUnit, 0.0f};
            float* position = &particlePositions_[3 * vertex];
            position[0] = corner.x;
            position[1] = corner.y;
            position[2] = corner.z;
            particleTexCoords_[2 * vertex] = TextureU[k] * p.uExtent + p.uOffset;
            particleTexCoords_[2 * vertex + 1] = TextureV[k] * p.vExtent + p.vOffset;
            particleColours_[vertex] = colour;
        }
    }
    if (vertex == 0)
        return false;
    // The arrays may be longer than this call's vertices, so the spans are cut to what was just
    // built.
    return addVertices(Triangles, std::span<const float>(particleTexCoords_).first(2 * vertex), {},
                       std::span<const float>(particlePositions_).first(3 * vertex), {}, static_cast<int>(vertex),
                       std::span<const uint32_t>(particleColours_).first(vertex), layerMaterial, nullptr);
}

bool QuadBatch::addStillFrameItems(std::vector<StillFrameDrawRecord>& items)
{
    finishPass();
    bool written = true;
    for (const StillFrameDrawRecord& item : items) {
        if (!item.pieces || item.pieces->empty()) {
            // The call stands before && so that one failed write doesn't stop the remaining
            // records from being drawn.
            written = addStillFrameItem(-1, item) && written;
            continue;
        }
        for (std::size_t k = 0; k < item.pieces->size(); ++k)
            written = addStillFrameItem(static_cast<int>(k), item) && written;
    }
    // Draws the last record's quads before the batch forgets their state and the list is emptied.
    finishPass();
    state.reset();
    items.clear();
    return written;
}

bool QuadBatch::addStillFrameItem(int pieceIndex, const StillFrameDrawRecord& item)
{
    changeScreenSpace(false);
    float x[2] = {0.0f, item.width};
    float y[2] = {0.0f, item.height};
    Vector image[2] = {Vector{0.0f, 0.0f, 0.0f}, Vector{1.0f, 1.0f, 0.0f}};
    if (pieceIndex >= 0) {
        if (!item.pieces || static_cast<std::size_t>(pieceIndex) >= item.pieces->size())
            return false;
        const StillFramePiece& piece = (*item.pieces)[static_cast<std::size_t>(pieceIndex)];
        // Piece edges are fractions measured from the record's centre: with width 200, left =
        // -0.25 gives 50 and right = 0.5 gives 200.
        x[0] = (piece.left + 0.5f) * item.width;
        x[1] = (piece.right + 0.5f) * item.width;
        y[0] = (piece.top + 0.5f) * item.height;
        y[1] = (piece.bottom + 0.5f) * item.height;
        image[0] = {piece.texLeft, piece.texTop, 0.0f};
        image[1] = {piece.texRight, piece.texBottom, 0.0f};
    }
    // The mask spans the full unit square for a piece as well; only the image coordinates follow
    // the piece.
    Vector mask[2] = {Vector{0.0f, 0.0f, 0.0f}, Vector{1.0f, 1.0f, 0.0f}};
    for (int k = 0; k < 2; ++k) {
        // Two opposite corners are transformed and the other two are mixed from their x and y,
        // which suits scales and offsets.
        image[k].transform(item.imageTransform);
        mask[k].transform(item.maskTransform);
    }

    const float radians = item.angle * std::numbers::pi_v<float> / 180.0f;
    const float cosine = std::cos(radians);
    const float sine = std::sin(radians);
    // The pivot is an offset from the whole record's centre, even for a piece, so all pieces turn
    // together as one picture.
    const float centreX = item.width / 2.0f + item.pivotX;
    const float centreY = item.height / 2.0f + item.pivotY;
    float positions[3 * QuadVertices];
    float texCoords0[2 * QuadVertices];
    float texCoords1[2 * QuadVertices];
    for (int k = 0; k < QuadVertices; ++k) {
        const int ix = ItemCornerX[k];
        const int iy = ItemCornerY[k];
        const float px = x[ix] - centreX;
        const float py = y[iy] - centreY;
        // With y down, a positive angle turns clockwise. A 100 x 50 record at 90 degrees with no
        // pivot offset has its centre at (50,25), and its corner (0,0) lands on (75,-25) before
        // item.x and item.y are added.
        positions[3 * k] = px * cosine - py * sine + centreX + item.x;
        positions[3 * k + 1] = px * sine + py * cosine + centreY + item.y;
        positions[3 * k + 2] = 0.0f;
        texCoords0[2 * k] = image[ix].x;
        texCoords0[2 * k + 1] = image[iy].y;
        texCoords1[2 * k] = mask[ix].x;
        texCoords1[2 * k + 1] = mask[iy].y;
    }
    const uint32_t colour = packedColour(item.colour, item.alpha);
    return addVertices(Triangles, texCoords0, texCoords1, positions, {}, QuadVertices, {&colour, 1}, nullptr,
                       &item.state);
}
