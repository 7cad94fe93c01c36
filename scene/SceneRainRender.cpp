// The rain's drawing: the field of cells around the camera, the cached cell
// meshes in the rain map's slots, and the drop and streak passes drawing the
// leading part of each shuffled mesh by the cell's distance.

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/Random.h"
#include "render/RenderCore.h"
#include "render/RenderStateCache.h"
#include "render/Shader.h"
#include "render/ShaderCore.h"
#include "render/VideoSystem.h"
#include "render/WeatherRenderer.h"
#include "scene/Scene.h"
#include "scene/SceneRain.h"
#include "scene/camera/CameraCore.h"
#include "script/Intersection.h"

namespace {

using RainVar = ShaderVariablesMapper::Index;

// Vertices of one quad, and the bytes of one vertex of a cell mesh.
constexpr int RainQuadVertices = 4;
// Camera cells are kept this far inside the integer range, so the field around them cannot overflow.
constexpr double RainCellLimit = 1.0e9;

// The cell of a coordinate along one axis, truncated toward zero.
int32_t rainCellOf(float position, float origin)
{
    // Cells are 10 units wide: position 37 with origin 0 gives 3.7 and so cell 3. Because of the
    // truncation, position -7 gives cell 0 as well, so cell 0 reaches 10 units to both sides of
    // the origin.
    const double cell = std::trunc((static_cast<double>(position) - origin) * 0.1);
    // Infinity and NaN have no integer value, so they fall back to cell 0 before the cast.
    if (!std::isfinite(cell))
        return 0;
    return static_cast<int32_t>(std::clamp(cell, -RainCellLimit, RainCellLimit));
}

// Column and row must lie inside the map, since they index validSamples directly; listRainCells
// checks them first. A cell without valid samples has no rain to show, and a null view skips the
// volume test.
bool isRainCellVisible(const RainHeightMap& map, int32_t column, int32_t row, const Intersection* view)
{
    if (map.validSamples[static_cast<std::size_t>(row * map.cellsX + column)] <= 0)
        return false;
    if (!view)
        return true;
    Matrix43 frame = Matrix43::identity();
    // The box is given by its centre and half sizes. Column 2 is centred 25 units from the origin
    // and covers 20 to 30; in height the box runs from the origin to 100 units above it.
    frame.translation() = Vector{map.origin[0] + 10.0f * static_cast<float>(column) + 5.0f, map.origin[1] + 50.0f,
                                 map.origin[2] + 10.0f * static_cast<float>(row) + 5.0f};
    IntersectionOBBox box;
    box.setTransformExtents(frame, Vector{5.0f, 50.0f, 5.0f});
    return view->test(box);
}

void setRainMatrix(Shader* shader, int index, const gfx::Matrix& m, int mode)
{
    // A shader without this variable is passed over, so the same calls serve programs with
    // different variables.
    if (VertexData* v = shaderVariable(shader, index))
        v->setMatrix(m, mode);
}

void setRainWaves(Shader* shader, const MaterialWaves& waves)
{
    // Only the first wave of the material is handed over, along with the common offset.
    setShaderVector(shader, RainVar::WaveOffset, waves.offset, 0.0f);
    setShaderVector(shader, RainVar::Wave1Dir, waves.waves[0].direction, 0.0f);
    const std::array<float, 4>& wave = waves.waves[0].powerFreqAmpScale;
    setShaderVector(shader, RainVar::Wave1PowerFreqAmpScale, wave[0], wave[1], wave[2], wave[3]);
}

} // namespace

// Lists the field's cells that lie on the map, including those out of view. Hidden cells stay in
// the list with visible false, so updateRainSlots can keep their slots and meshes while the camera
// looks elsewhere.
void SceneRain::listRainCells(Q7RainMapData& data, const RainFieldConfig& field, const Vector& eye,
                              const Intersection* view)
{
    const RainHeightMap& map = data.map;
    const int32_t c0 = rainCellOf(eye.x, map.origin[0]);
    const int32_t r0 = rainCellOf(eye.z, map.origin[2]);
    // The distance in cells from the camera's cell to a corner of the field, which makes the ratio
    // run from 0 at the camera to 1 at the corners. With fieldX and fieldZ of 3 it is about 4.24,
    // so a cell three columns away in the same row gets about 0.71.
    const auto reach = static_cast<float>(
        std::sqrt(static_cast<double>(field.fieldX) * field.fieldX + static_cast<double>(field.fieldZ) * field.fieldZ));
    data.visibleCells.clear();
    for (int32_t c = c0 - field.fieldX; c <= c0 + field.fieldX; ++c) {
        for (int32_t r = r0 - field.fieldZ; r <= r0 + field.fieldZ; ++r) {
            if (c < 0 || c >= map.cellsX || r < 0 || r >= map.cellsZ)
                continue;
            const auto dc = static_cast<float>(c - c0);
            const auto dr = static_cast<float>(r - r0);
            // A field of one cell has only the camera's cell, at ratio 0.
            const float ratio = reach > 0.0f ? std::sqrt(dc * dc + dr * dr) / reach : 0.0f;
            data.visibleCells.push_back({c, r, ratio, isRainCellVisible(map, c, r, view)});
        }
    }
}

// Matches the listed cells to slots in two rounds: cells that already own a slot keep it and its
// mesh, then the rest take over unused ones. The first round has to finish before the second, or a
// new cell could evict a mesh that is still wanted. The visible cell list is used up on the way.
void SceneRain::updateRainSlots(Q7RainMapData& data, const RainFieldConfig& field)
{
    // One slot for each cell of the field, so a field of 3 by 3 gives 7 * 7 = 49 slots. The
    // listing covers the same range, so it cannot hold more cells than there are slots.
    data.slots.resize(static_cast<std::size_t>((2 * field.fieldX + 1) * (2 * field.fieldZ + 1)));
    // Used marks are renewed on each update; a slot left unmarked after the first round may be
    // given away.
    for (RainCellSlot& slot : data.slots)
        slot.flags &= ~RainCellSlot::UsedBit;
    std::vector<RainVisibleCell>& cells = data.visibleCells;
    const auto take = [](RainCellSlot& slot, const RainVisibleCell& cell) {
        slot.ratio = cell.ratio;
        slot.flags |= RainCellSlot::UsedBit;
        slot.flags = cell.visible ? (slot.flags | RainCellSlot::VisibleBit) : (slot.flags & ~RainCellSlot::VisibleBit);
    };
    // Cells that keep their slot; the last cell takes the place of one placed.
    for (std::size_t i = 0; i < cells.size();) {
        auto same = std::find_if(data.slots.begin(), data.slots.end(), [&](const RainCellSlot& slot) {
            return slot.column == cells[i].column && slot.row == cells[i].row;
        });
        if (same == data.slots.end()) {
            ++i;
            continue;
        }
        take(*same, cells[i]);
        // The index stays where it is, because the cell moved in from the end has not been looked
        // at yet.
        cells[i] = cells.back();
        cells.pop_back();
    }
    // The others take the first unused slots, whose meshes go.
    while (!cells.empty()) {
        auto unused = std::find_if(data.slots.begin(), data.slots.end(),
                                   [](const RainCellSlot& slot) { return !(slot.flags & RainCellSlot::UsedBit); });
        if (unused == data.slots.end())
            break;
        unused->mesh.reset();
        // Clearing the flags also drops BuildFailedBit, so the new cell gets its own build
        // attempt. A cell that keeps its slot keeps that bit too.
        unused->flags = 0;
        unused->column = cells.front().column;
        unused->row = cells.front().row;
        take(*unused, cells.front());
        cells.front() = cells.back();
        cells.pop_back();
    }
}

// Builds one quad for each valid height sample of the slot's cell, then shuffles the quads. A cell
// outside the map or without samples still gets a mesh, with no quads, which buildRainSlotMesh
// reports as not drawable.
void SceneRain::fillRainSlotMesh(const Q7RainMapData& data, RainCellSlot& slot)
{
    const RainHeightMap& map = data.map;
    const RainSettings& s = data.settings;
    const int32_t n = map.samplesPerUnit;
    const bool inside = slot.column >= 0 && slot.column < map.cellsX && slot.row >= 0 && slot.row < map.cellsZ;
    // A cell of -1 stops the sample loops below before they read the map.
    const int32_t cell = inside ? slot.row * map.cellsX + slot.column : -1;
    const int32_t valid = inside ? map.validSamples[static_cast<std::size_t>(cell)] : 0;

    // The valid samples in the order of the quads: m, e, then the subcells; at
    // most the cell's count, so a count short of the samples cannot overrun the mesh.
    struct Sample {
        int32_t m, e, k, l;
        float height;
    };
    std::vector<Sample> samples;
    samples.reserve(static_cast<std::size_t>(valid));
    for (int32_t m = 0; m < n && cell >= 0; ++m) {
        for (int32_t e = 0; e < n; ++e) {
            for (int32_t k = 0; k < 10; ++k) {
                for (int32_t l = 0; l < 10; ++l) {
                    const int32_t block = map.blockOf(cell, k, l);
                    if (block < 0 || static_cast<int32_t>(samples.size()) == valid)
                        continue;
                    const float h = map.height(block, m, e);
                    if (h > RainHeightMap::NoSurface)
                        samples.push_back({m, e, k, l, h});
                }
            }
        }
    }

    const auto quads = static_cast<int32_t>(samples.size());
    slot.mesh = std::make_unique<Q7MeshStream_Q7MS_LM_N>(RainQuadVertices * quads);
    Q7MeshStream_Q7MS_LM_N& mesh = *slot.mesh;
    // The four vertices of a quad share one position, and only these base coordinates tell its
    // corners apart: -0.5 to 0.5 across and 0 to 1 along the height.
    constexpr StreamUv Corners[RainQuadVertices] = {{-0.5f, 1.0f}, {-0.5f, 0.0f}, {0.5f, 0.0f}, {0.5f, 1.0f}};
    const float cellX = map.origin[0] + 10.0f * static_cast<float>(slot.column);
    const float cellZ = map.origin[2] + 10.0f * static_cast<float>(slot.row);
    const auto samplesPerUnit = static_cast<float>(n);
    for (int32_t t = 0; t < quads; ++t) {
        const Sample& sample = samples[static_cast<std::size_t>(t)];
        const float r1 = randomFloat();
        const float r2 = randomFloat();
        const float r3 = randomFloat();
        const float r4 = randomFloat();
        // The jitter moves a sample by up to about half a sample spacing, which hides the grid.
        // With two samples per unit, k = 3, m = 1 and r1 = 0.25, x is cellX + 3 + (1 + 0.25 - 0.5)
        // / 2 = cellX + 3.375.
        const Vector position{
            cellX + static_cast<float>(sample.k) + (static_cast<float>(sample.m) + r1 - 0.5f) / samplesPerUnit,
            sample.height,
            cellZ + static_cast<float>(sample.l) + (static_cast<float>(sample.e) + r2 - 0.5f) / samplesPerUnit};
        // The length of a drop's cycle in frames: the wait set by its random speed value plus the
        // frames played. A rate of 30, speeds of 0.5 to 1.5, r3 = 0.5 and 8 played frames give 30
        // * 1 + 8 = 38.
        const float period = static_cast<float>(s.dropFrameRate) * (s.speedLow + r3 * (s.speedHigh - s.speedLow)) +
                             static_cast<float>(s.playedFrames);
        // The normal is no direction here: x carries a random offset into the cycle, so the drops
        // do not fall in step.
        const Vector normal{r4 * period, 1.0f, 0.0f};
        // Picks one column of the drop texture; columnsToPick must not be zero. With four columns
        // across, column 1 spans u from 0.25 to 0.5.
        const int32_t column = gameRand() % s.columnsToPick;
        const float u0 = static_cast<float>(column) / static_cast<float>(s.columnsAcross);
        const float u1 = static_cast<float>(column + 1) / static_cast<float>(s.columnsAcross);
        const StreamUv frames[RainQuadVertices] = {{u0, period}, {u0, period}, {u1, period}, {u1, period}};
        for (int corner = 0; corner < RainQuadVertices; ++corner) {
            const int vertex = RainQuadVertices * t + corner;
            mesh.setPosition(vertex, position);
            mesh.setNormal(vertex, normal);
            mesh.setBaseUv(vertex, Corners[corner]);
            mesh.setLightmapUv(vertex, frames[corner]);
        }
    }
    // The shuffle: the density falloff draws a leading part of the quads.
    const std::size_t quadBytes = static_cast<std::size_t>(RainQuadVertices * mesh.stride());
    // Whole quads are swapped, keeping the four vertices of a quad together as the index buffer
    // expects. With no quads the loop does not run, so the remainder has no zero divisor.
    for (int32_t i = 0; i < quads; ++i) {
        const int32_t a = gameRand() % quads;
        const int32_t b = gameRand() % quads;
        if (a != b)
            std::swap_ranges(mesh.data() + a * quadBytes, mesh.data() + (a + 1) * quadBytes,
                             mesh.data() + b * quadBytes);
    }
}

// A mesh whose vertices are already filled is only put on the device again, so its random
// positions and order stay as they were.
bool SceneRain::buildRainSlotMesh(Q7RainMapData& data, RainCellSlot& slot, const StreamDevice& device)
{
    if (!device.device)
        return false;
    if (!slot.mesh)
        fillRainSlotMesh(data, slot);
    return slot.mesh->count() > 0 && slot.mesh->allocateDevice(device, 0);
}

// Selects the programs and states of one pass, and has to run before drawRainSlots, which puts its
// matrices into the current vertex shader and draws with the pass state set here.
void SceneRain::setPass(RenderCore& render, const Q7RainMapData& data, bool drops)
{
    const RainSettings& s = data.settings;
    ShaderCore& core = render.shaders();
    Shader* vertex = core.selectVertexShader(drops ? DropProgram : RippleProgram);
    Shader* pixel = core.selectShader(RenderProgram);
    RenderPassState& state = core.passState();
    state.setDepthFunction(depthfunc::LessEqual);
    state.setAlphaMode(alphamode::Smooth);
    state.setBlendMode(drops ? blendmode::Alpha : blendmode::Additive);
    state.setCullMode(cullmode::None);
    state.setFog(fogmode::Off, 0.0f, 0.0f);
    render.stateCache().setRenderState(RenderStateCache::FillMode, static_cast<uint32_t>(gfx::FillMode::SOLID));

    const auto played = static_cast<float>(s.playedFrames);
    const std::array<float, 4>& color = drops ? s.dropColor : s.streakColor;
    // Time is counted in frames, the same unit as the period stored in the meshes: a rate of 30 at
    // a shader time of 2 gives 60.
    const float time = static_cast<float>(drops ? s.dropFrameRate : s.streakFrameRate) * core.shaderTime()[0];
    for (Shader* shader : {vertex, pixel}) {
        setShaderVector(shader, RainVar::ColorAmbient, color[0], color[1], color[2], color[3]);
        // The third value depends on the pass: for drops the width of one texture column, for
        // streaks their fall. playedFrames is divided by here, so the settings must not hold zero.
        setShaderVector(shader, RainVar::Falloff, played, 1.0f / played,
                        drops ? 1.0f / static_cast<float>(s.columnsAcross) : s.streakFall, 0.0f);
        setShaderVector(shader, RainVar::TT0, drops ? s.dropWidth : s.streakWidth,
                        drops ? s.dropHeight : s.streakHeight, 0.0f, 0.0f);
        setShaderVector(shader, RainVar::Time, time, time, time, time);
    }
    setRainWaves(vertex, drops ? dropWaves_ : rippleWaves_);
    if (VertexData* v = shaderVariable(vertex, RainVar::ViewInverse))
        v->setCameraMatrix(cameratransform::InverseView);
    bindSamplerTextureAllocating(render, shaderVariable(pixel, RainVar::DiffuseMap), drops ? drops_ : ripple_, 0,
                                 false);
}

// Runs in a fixed order: the cells around the camera, their slots, then both passes over the same
// slots. Meshes built for the drops are reused by the streaks, and without map data or a camera
// the slots are left untouched.
void SceneRain::renderRain(RenderCore& render, Scene& scene)
{
    Q7RainMapData* map = data();
    CameraCore* camera = scene.camera();
    if (!map || !camera)
        return;
    const RainFieldConfig& field = render.weather().rainConfig;
    listRainCells(*map, field, camera->matrix.translation(), &camera->viewVolume());
    updateRainSlots(*map, field);
    setPass(render, *map, true);
    drawRainSlots(render, *map, true);
    setPass(render, *map, false);
    drawRainSlots(render, *map, false);
}

void SceneRain::drawRainSlots(RenderCore& render, Q7RainMapData& data, bool drops)
{
    const float p = render.weather().rainConfig.minPower;
    const float scale = data.settings.intensityScale;
    bool started = false;
    for (RainCellSlot& slot : data.slots) {
        const uint32_t wanted = RainCellSlot::UsedBit | RainCellSlot::VisibleBit;
        if ((slot.flags & wanted) != wanted)
            continue;
        // Drops thin out faster with distance than streaks. With a minPower of 1, a scale of 1 and
        // a ratio of 0.5, drops get 0.25 and streaks 0.75.
        const float intensity =
            drops ? (p - slot.ratio) * (p - slot.ratio) * scale : (p - slot.ratio * slot.ratio) * scale;
        if (intensity == 0.0f)
            continue;
        // The matrices and index buffer are set once in a pass, at the first slot with any
        // intensity. The meshes hold world positions, so the world matrix is the identity for all
        // of them.
        if (!started) {
            started = true;
            Shader* vertex = render.shaders().currentVertexShader();
            const gfx::Matrix world = gfx::Matrix::identity();
            setRainMatrix(vertex, RainVar::World, world, matrixmode::AsIs);
            setRainMatrix(vertex, RainVar::WorldView, world, matrixmode::View);
            setRainMatrix(vertex, RainVar::WorldViewProjection, world, matrixmode::ViewProjection);
            if (!data.indices.buffer || !data.indices.bind(render.stateCache()))
                return;
        }
        drawRainSlot(render, data, slot, intensity);
    }
}

void SceneRain::drawRainSlot(RenderCore& render, Q7RainMapData& data, RainCellSlot& slot, float intensity)
{
    if (slot.flags & RainCellSlot::BuildFailedBit)
        return;
    const StreamDevice device = render.streamDevice();
    // Meshes are made when a slot is first drawn, not when it is assigned, so cells out of view
    // cost nothing until they are seen. One whose device part is gone passes through here again,
    // but is not counted as newly built.
    if (!slot.mesh || !slot.mesh->deviceAllocated) {
        if (!slot.mesh && device.device)
            ++meshesBuilt_;
        if (!buildRainSlotMesh(data, slot, device)) {
            slot.flags |= RainCellSlot::BuildFailedBit;
            return;
        }
    }
    gfx::Device* target = render.video().device().device();
    if (!target || !slot.mesh->deviceStream.bind(render.stateCache()))
        return;
    render.prepareDraw(render.shaders().passState(), false);
    const int32_t quads = slot.mesh->count() / RainQuadVertices;
    // A map whose samples per unit outgrow its settings' must not draw past the index buffer.
    const int32_t indexed = data.indices.indexCount / Q7RainMapData::IndicesPerQuad;
    // The share of the shuffled quads to draw: 1000 quads at intensity 0.25 give 250, or 500
    // triangles.
    const double wanted = std::trunc(static_cast<double>(quads) * intensity);
    // Written as a negation so that NaN ends here too, along with negative values and shares below
    // one quad.
    if (!(wanted >= 1.0))
        return;
    // An intensity above 1 draws the whole mesh and no more. The limits apply before the cast, so
    // the value fits the integer.
    const auto drawn =
        static_cast<uint32_t>(std::min<double>({wanted, static_cast<double>(quads), static_cast<double>(indexed)}));
    device.device->drawIndexedPrimitive(gfx::PrimitiveType::TRIANGLELIST, 0, 0,
                                        static_cast<uint32_t>(slot.mesh->count()), 0, 2 * drawn);
}
